/*
 * Builds small presentations in memory, writes them out as compound files and loads them back to
 * check which shapes count as movies and which path each one yields. A shape holds only a numeric
 * reference; the path sits in a document-wide list of external-object records, so the tests vary
 * the two sides separately. The path tests go through moviePaths, which filters by isMovieShape
 * before asking for a path, while the classification test asks the shapes directly.
 */
#include <gtest/gtest.h>

#include "present/base/errors.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"
#include "support/ppt_builder.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;

// The movie paths of every slide's top-level shapes, as the video section lists them.
std::vector<std::string> moviePaths(const pb::Deck& deck) {
    auto file = ole2::CompoundFile::open(deck.build());
    auto show = ppt::SlideShow::load(*file);
    // Paths are copied out as strings, so the result stays valid after the show and its shapes are
    // gone.
    std::vector<std::string> out;
    for (const auto& slide : show->getSlides())
        for (const ppt::Shape* s : slide.getShapes())
            if (s->isMovieShape())
                if (auto p = s->getMoviePath()) out.push_back(*p);
    return out;
}

TEST(MovieShape, PathsInSlideAndDrawingOrder) {
    pb::Deck deck;
    deck.addSlide(256).shape(pb::movieShape(1)).shape(pb::movieShape(2, 201));
    deck.addSlide(257).shape(pb::movieShape(1));
    // Records are added in the reverse order of their ids, so matching by position instead of by
    // id would swap the paths.
    deck.addMovie(2, "C:\\videos\\b.avi", 0x1006).addMovie(1, "C:\\videos\\\xC3\xA9t\xC3\xA9.mpg");
    // Id 1 is used on both slides and is listed twice: repeats are kept. The accented name must
    // come back as UTF-8.
    EXPECT_EQ(moviePaths(deck), (std::vector<std::string>{"C:\\videos\\\xC3\xA9t\xC3\xA9.mpg", "C:\\videos\\b.avi",
                                                          "C:\\videos\\\xC3\xA9t\xC3\xA9.mpg"}));
}

TEST(MovieShape, WhatIsAndIsNotAMovie) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::movieShape(1, 75, 6))    // picture frame, media action
        .shape(pb::movieShape(1, 75, 4))    // hyperlink action
        .shape(pb::movieShape(1, 1, 6))     // rectangle
        .shape(pb::shape(75))               // plain picture without client data
        .shape(pb::groupShape({pb::movieShape(1)}));  // inside a group: the group is examined only
    deck.addMovie(1, "a.avi");
    auto file = ole2::CompoundFile::open(deck.build());
    auto show = ppt::SlideShow::load(*file);
    std::vector<bool> movie;
    for (const ppt::Shape* s : show->getSlides()[0].getShapes()) movie.push_back(s->isMovieShape());
    EXPECT_EQ(movie, (std::vector<bool>{true, false, false, false, false}));
    // The child is a movie in its own right, so the group's false above shows that the check does
    // not descend.
    EXPECT_TRUE(show->getSlides()[0].getShapes()[4]->children()[0].isMovieShape());
}

TEST(MovieShape, MissingPiecesGiveNoPath) {
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::optional<std::int32_t> ref;
        std::vector<std::string> expected;
    };
    // An incomplete movie record ahead of the match ends the search with no path, whereas records
    // of other kinds are skipped. An empty path still counts as a path and is listed as "".
    const std::vector<Case> cases = {
        {"no matching media id", {pb::movieRecord(2, "b.avi")}, 1, {}},
        {"no external-object reference", {pb::movieRecord(1, "a.avi")}, std::nullopt, {}},
        {"earlier movie without media atom", {pb::movieRecord(2, "b.avi", 0x1007, true, false), pb::movieRecord(1, "a.avi")}, 1, {}},
        {"earlier movie without container", {pb::movieRecord(2, "b.avi", 0x1006, false), pb::movieRecord(1, "a.avi")}, 1, {}},
        {"match without path", {pb::movieRecord(1, "a.avi", 0x1007, true, true, false)}, 1, {}},
        {"other records passed over", {pb::atom(0x0FBA, {}), pb::container(0x1003, {}), pb::movieRecord(1, "a.avi")}, 1, {"a.avi"}},
        {"first match wins", {pb::movieRecord(1, "a.avi", 0x1006), pb::movieRecord(1, "b.avi")}, 1, {"a.avi"}},
        {"empty path", {pb::movieRecord(1, "")}, 1, {""}},
    };
    for (const Case& c : cases) {
        pb::Deck deck;
        // Two shapes share the reference, so a second lookup must give the same answer as the
        // first.
        deck.addSlide(256).shape(pb::movieShape(c.ref)).shape(pb::movieShape(c.ref));
        for (const Bytes& r : c.records) deck.addExObjRecord(r);
        std::vector<std::string> expected;
        // One expected entry per shape: {"a.avi"} becomes {"a.avi", "a.avi"}, and an empty list
        // stays empty.
        for (const auto& e : c.expected) expected.insert(expected.end(), {e, e});
        EXPECT_EQ(moviePaths(deck), expected) << c.name;
    }
}

TEST(MovieShape, NoExternalObjectList) {
    pb::Deck deck;
    deck.addSlide(256).shape(pb::movieShape(1));
    deck.addMovie(1, "a.avi");
    // Must be set before moviePaths builds the deck. Loading still has to succeed, as an exception
    // would fail the test.
    deck.options.noExObjList = true;
    EXPECT_TRUE(moviePaths(deck).empty());
}

}  // namespace
}  // namespace corvasse
