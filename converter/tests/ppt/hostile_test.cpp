/*
 * Builds one deck in memory, overwrites a few bytes of its document stream at random, and loads
 * the result, 300 times over. What loads is also walked through: scenes, movie paths and notes
 * text.
 */
#include <gtest/gtest.h>

#include <random>

#include "present/base/errors.h"
#include "present/draw/model.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"
#include "support/ppt_builder.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;

// Damaged bytes anywhere in the presentation stream: loading fails as an ordinary failure or
// succeeds, and whatever loads can be listed and lowered. Never a crash or a hang.
TEST(HostileDeck, RandomDamageFailsCleanly) {
    // The deck mixes notes, a group, a movie, placeholders and shapes with extra properties, so
    // that damage can land in the data of many different readers.
    pb::Deck deck;
    deck.options.masterRecords = {pb::colorScheme({0xFFFFFF, 0, 0x808080, 0, 0xFF, 0xFF00, 0xFF0000, 0}),
                                  pb::textMasterStyle(ppt::Body, 30)};
    deck.options.masterShapes = {pb::shape(1), pb::placeholderShape(8, "*", ppt::Other)};
    deck.addSlide(256)
        .notes({"one", "two"})
        .shape(pb::groupShape({pb::shape(3), pb::textShape("grouped", ppt::Other)}))
        .shape(pb::movieShape(1))
        .shape(pb::placeholderShape(14, "body\rsecond", ppt::Body))
        .shape(pb::shape(0, 0, 0, 576, 576, {{0x0180, 4}, {0x018B, 45u << 16}}));
    deck.addSlide(257).shape(pb::shape(2, 0, 0, 100, 100, {{0x0147, 5000}, {0x0004, 200u << 16}}));
    deck.addMovie(1, "clip.avi");
    Bytes stream = deck.documentStream();
    Bytes user = deck.currentUserStream();
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 rng(12345);
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        // Starts from the intact stream each time, so damage doesn't add up over the rounds.
        Bytes damaged = stream;
        // Between 1 and 8 bytes; positions may repeat.
        int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; ++k) damaged[rng() % damaged.size()] = std::uint8_t(rng());
        try {
            // The container is written afresh around the damaged stream, so it stays intact itself
            // and the damage reaches the presentation reader.
            auto file = ole2::CompoundFile::open(pb::writeOle({{"Current User", user}, {"PowerPoint Document", damaged}}));
            auto show = ppt::SlideShow::load(*file);
            // Counted before the slides are lowered, so a deck that loads and fails later still
            // counts.
            ++loaded;
            for (const auto& slide : show->getSlides()) {
                (void)slide.toScene();
                for (const ppt::Shape* s : slide.getShapes())
                    if (s->isMovieShape()) (void)s->getMoviePath();
                if (const ppt::Notes* n = slide.getNotesSheet())
                    if (n->getTextRuns())
                        for (const auto& r : *n->getTextRuns()) (void)r.getText();
            }
        } catch (const Failure&) {
        }
    }
    // Most single-byte damage hits text or values, not structure.
    EXPECT_GT(loaded, 30);
}

}  // namespace
}  // namespace corvasse
