/*
 * Builds small PowerPoint files in memory with the deck builder, loads them through CompoundFile
 * and SlideShow, and checks what comes out: slide ids, page size, notes text, shapes, or the kind
 * of exception. A test fills a Deck, sets its options where it wants damage or an odd layout, and
 * only then builds the bytes, since the options shape what is written. Some tests skip the full
 * build and assemble the container from separate streams, so that one stream can be cut, replaced
 * or nested in a storage. The last test goes below the slide show and feeds raw records straight
 * to the parser.
 */
#include <gtest/gtest.h>

#include <climits>

#include "present/base/errors.h"
#include "present/base/limits.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/records.h"
#include "present/ppt/slideshow.h"
#include "support/ppt_builder.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;

// The handle to the compound file ends with this function, so the tests work through the returned
// show alone. Exceptions from opening the container and from loading the show both reach the
// caller.
std::shared_ptr<const ppt::SlideShow> load(const Bytes& ole) {
    auto file = ole2::CompoundFile::open(ole);
    return ppt::SlideShow::load(*file);
}
std::shared_ptr<const ppt::SlideShow> load(const pb::Deck& deck) { return load(deck.build()); }

// Collects the ids in the order of getSlides(), so one vector comparison checks number, order and
// values of the slides together.
std::vector<std::int32_t> ids(const ppt::SlideShow& show) {
    std::vector<std::int32_t> out;
    for (const auto& s : show.getSlides()) out.push_back(s.sheetNumber());
    return out;
}

// Slide ids come from the persist atoms in presentation order: never sorted or renumbered.
TEST(SlideShow, SlideIdsInPresentationOrder) {
    // Besides plain order these cover a gap (256, 258), ids below 256 including zero and
    // negatives, the smallest 32-bit value, and a deck without slides, which must load and give an
    // empty list rather than throw.
    const std::vector<std::vector<std::int32_t>> cases = {
        {256, 257, 258}, {258, 256, 257}, {256, 258}, {INT32_MIN}, {255, 0, -1}, {}};
    for (const auto& order : cases) {
        pb::Deck deck;
        for (std::int32_t id : order) deck.addSlide(id);
        EXPECT_EQ(ids(*load(deck)), order);
    }
}

TEST(SlideShow, PageSizeTruncatesMasterUnits) {
    struct Case {
        std::int32_t w, h, pw, ph;
    };
    // Eight master units make one point and the remainder is dropped: 5763 / 8 is 720.375 and
    // gives 720, 4327 / 8 is 540.875 and gives 540, and 7 gives 0. The negative width divides
    // evenly, so it shows that the sign is kept but says nothing about rounding below zero.
    for (Case c : {Case{5760, 4320, 720, 540}, Case{5763, 4327, 720, 540}, Case{7680, 4320, 960, 540},
                   Case{7, 7, 0, 0}, Case{-5760, 4320, -720, 540}}) {
        pb::Deck deck;
        deck.options.slideWidth = c.w;
        deck.options.slideHeight = c.h;
        PageSize p = load(deck)->getPageSize();
        EXPECT_EQ(p.width, c.pw) << c.w;
        EXPECT_EQ(p.height, c.ph) << c.h;
    }
}

TEST(SlideShow, SlideListKeepsTheShowAlive) {
    pb::Deck deck;
    deck.addSlide(256).notes({"kept"});
    // The show returned by load() is a temporary that dies at the end of this statement. From here
    // on only the slide list can keep alive what the slides refer to, and the reads below would
    // touch freed memory if it did not.
    std::shared_ptr<const std::vector<ppt::Slide>> slides = load(deck)->slideList();
    ASSERT_EQ(slides->size(), 1u);
    ASSERT_NE(slides->front().getNotesSheet(), nullptr);
    EXPECT_EQ(slides->front().getNotesSheet()->getTextRuns()->front().getText(), "kept");
}

TEST(SlideShow, NewestEditWins) {
    pb::Deck deck;
    deck.options.olderEdit = true;  // an older edit maps the document to one without slides
    deck.addSlide(256);
    deck.addSlide(257);
    // Had the older edit won, the list would be empty instead of holding both ids.
    EXPECT_EQ(ids(*load(deck)), (std::vector<std::int32_t>{256, 257}));
}

TEST(Notes, RunsInSheetOrderWithLineBreakRules) {
    pb::Deck deck;
    deck.addSlide(256).notes({"run one", "run two"});
    deck.addSlide(257);  // no notes
    // Each carriage return becomes a line feed, and the two at the end are kept, not trimmed.
    deck.addSlide(258).notes({"line one\rline two\r\r"});
    // The same text goes in under four text types because the vertical tab depends on the type: it
    // becomes a line feed in Title and CenterTitle, and a space in Body and NotesText.
    deck.addSlide(259).notes({"a\vb"}, ppt::Title);
    deck.addSlide(260).notes({"a\vb"}, ppt::CenterTitle);
    deck.addSlide(261).notes({"a\vb"}, ppt::Body);
    deck.addSlide(262).notes({"a\vb"}, ppt::NotesText);
    deck.addSlide(263).notesShapes({pb::shape(1)});  // a sheet without text
    deck.addSlide(264).notesShapes({pb::textShape("caf\xC3\xA9 \xE2\x80\x99", ppt::NotesText, true)});
    // Text inside a group must be found and come before the shape that follows the group. The
    // empty text shape must still yield a run, holding an empty string.
    deck.addSlide(265).notesShapes({pb::groupShape({pb::textShape("in a group", ppt::NotesText)}),
                                    pb::textShape("", ppt::NotesText)});
    auto show = load(deck);
    const auto& slides = show->getSlides();
    // Gives an empty vector both for a missing notes sheet and for a sheet without runs. Slides 1
    // and 7 are therefore checked on the pointers directly, as this helper could not tell them
    // apart.
    auto texts = [&](std::size_t i) {
        std::vector<std::string> out;
        const ppt::Notes* n = slides.at(i).getNotesSheet();
        if (!n || !n->getTextRuns()) return out;
        for (const auto& r : *n->getTextRuns()) out.push_back(r.getText());
        return out;
    };
    EXPECT_EQ(texts(0), (std::vector<std::string>{"run one", "run two"}));
    EXPECT_EQ(slides[1].getNotesSheet(), nullptr);
    EXPECT_EQ(texts(2), (std::vector<std::string>{"line one\nline two\n\n"}));
    EXPECT_EQ(texts(3), (std::vector<std::string>{"a\nb"}));
    EXPECT_EQ(texts(4), (std::vector<std::string>{"a\nb"}));
    EXPECT_EQ(texts(5), (std::vector<std::string>{"a b"}));
    EXPECT_EQ(texts(6), (std::vector<std::string>{"a b"}));
    // Notes without text differ from no notes at all: the sheet exists here, but its run list is
    // null, so callers must test both pointers.
    ASSERT_NE(slides[7].getNotesSheet(), nullptr);
    EXPECT_EQ(slides[7].getNotesSheet()->getTextRuns(), nullptr);
    // Text bytes are the low bytes of UTF-16 code units (Latin-1): U+2019 cannot be stored there.
    EXPECT_EQ(texts(8), (std::vector<std::string>{"caf\xC3\xA9 \x19"}));
    EXPECT_EQ(texts(9), (std::vector<std::string>{"in a group", ""}));
    // The notes of slide 0 were added without naming a text type, and the run reports NotesText.
    EXPECT_EQ(slides[0].getNotesSheet()->getTextRuns()->front().textType(), ppt::NotesText);
}

TEST(Slide, TopLevelShapesInDrawingOrder) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::shape(1))
        .shape(pb::groupShape({pb::shape(2), pb::groupShape({pb::shape(3)})}))
        .shape(pb::textShape("hello", ppt::Body));
    auto show = load(deck);
    auto shapes = show->getSlides()[0].getShapes();
    // A group counts as one top-level shape, so shape 2, the inner group and shape 3 do not add to
    // the three.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0]->shapeType(), 1);
    EXPECT_TRUE(shapes[1]->isGroup());
    // The children are counted one level deep: shape 2 and the inner group make two, while shape 3
    // belongs to the inner group.
    EXPECT_EQ(shapes[1]->children().size(), 2u);
    EXPECT_EQ(shapes[2]->shapeType(), 202);
    ASSERT_NE(shapes[2]->textRun(), nullptr);
    EXPECT_EQ(shapes[2]->textRun()->getText(), "hello");
}

// What the recovery cannot mend stays rejected: encrypted files are never "recovered", old
// formats stay old, and a document container that does not parse has nothing to recover.
TEST(SlideShow, RejectsEncryptedOldAndDamagedFiles) {
    struct Case {
        const char* name;
        void (*tweak)(pb::DeckOptions&);
        enum { Format, Encrypted, Old } kind;
    };
    // The combined cases also break the Current User or the edit chain, so that the load has to go
    // through recovery and must still end in the same rejection as the plain case.
    const Case cases[] = {
        {"encrypted header token", [](pb::DeckOptions& o) { o.headerToken = 0xF3D1C4DF; }, Case::Encrypted},
        {"encryption session", [](pb::DeckOptions& o) { o.encryptSession = true; }, Case::Encrypted},
        {"encryption session behind a garbage Current User",
         [](pb::DeckOptions& o) { o.encryptSession = o.garbageCurrentUser = true; }, Case::Encrypted},
        {"encryption session behind a broken chain",
         [](pb::DeckOptions& o) { o.encryptSession = o.editCycle = true; }, Case::Encrypted},
        {"PowerPoint 95 file version", [](pb::DeckOptions& o) { o.docFileVersion = 0x03F3; }, Case::Old},
        {"atom longer than its parent", [](pb::DeckOptions& o) { o.atomBeyondParent = true; }, Case::Format},
        {"atom longer than its parent behind a garbage Current User",
         [](pb::DeckOptions& o) { o.atomBeyondParent = o.garbageCurrentUser = true; }, Case::Format},
    };
    for (const Case& c : cases) {
        pb::Deck deck;
        deck.addSlide(256).notes({"x"});
        c.tweak(deck.options);
        Bytes ole = deck.build();
        // C++ takes the first handler that matches, so the specific types stand ahead of
        // FormatError; if one of them derives from it, the reverse order would hide the difference
        // under test.
        try {
            load(ole);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EncryptedDocument&) {
            EXPECT_EQ(c.kind, Case::Encrypted) << c.name;
        } catch (const OldFormat&) {
            EXPECT_EQ(c.kind, Case::Old) << c.name;
        } catch (const FormatError& e) {
            EXPECT_EQ(c.kind, Case::Format) << c.name << ": " << e.what();
        }
    }
}

// A damaged Current User record, user-edit chain or persist directory is rebuilt from the
// stream's records; a slide whose persist entry leads nowhere is left out, and the slide list,
// the slide ids and the drawings stay in step.
TEST(SlideShow, RecoversDamagedChainsAndDirectories) {
    struct Case {
        const char* name;
        void (*tweak)(pb::DeckOptions&);
        std::vector<std::int32_t> ids;
    };
    const std::vector<std::int32_t> all{256, 257, 258};
    // The two slide options damage the entry of the first slide, so 256 drops out and the others
    // keep their ids and order.
    const std::vector<std::int32_t> lastTwo{257, 258};
    const Case cases[] = {
        {"garbage Current User", [](pb::DeckOptions& o) { o.garbageCurrentUser = true; }, all},
        {"unknown header token", [](pb::DeckOptions& o) { o.headerToken = 0x12345678; }, all},
        {"no Current User stream", [](pb::DeckOptions& o) { o.noCurrentUser = true; }, all},
        {"edit chain cycle", [](pb::DeckOptions& o) { o.editCycle = true; }, all},
        {"persist directory offset names the document", [](pb::DeckOptions& o) { o.badDirectoryOffset = true; }, all},
        // The older edit maps the document to one without slides: the later directory wins.
        {"older edit behind a garbage Current User",
         [](pb::DeckOptions& o) { o.olderEdit = o.garbageCurrentUser = true; }, all},
        {"older edit behind a cycle", [](pb::DeckOptions& o) { o.olderEdit = o.editCycle = true; }, all},
        // No user edit names the document: the last document container that the scan met.
        {"no user edit", [](pb::DeckOptions& o) { o.noUserEdit = true; }, all},
        {"slide persist offset beyond stream", [](pb::DeckOptions& o) { o.slideBeyondStream = true; }, lastTwo},
        {"slide persist offset names the master", [](pb::DeckOptions& o) { o.slideWrongRecord = true; }, lastTwo},
        {"slide beyond stream behind a garbage Current User",
         [](pb::DeckOptions& o) { o.slideBeyondStream = o.garbageCurrentUser = true; }, lastTwo},
    };
    for (const Case& c : cases) {
        pb::Deck deck;
        // Shape text and notes both carry the id of their slide. If 256 were dropped from the ids
        // but not from the drawings, slide 257 would show "slide 256" and the comparison below
        // would fail.
        for (std::int32_t id : all) deck.addSlide(id).shape(pb::textShape("slide " + std::to_string(id), ppt::Body)).notes({"notes " + std::to_string(id)});
        c.tweak(deck.options);
        std::shared_ptr<const ppt::SlideShow> show;
        try {
            show = load(deck);
        } catch (const FormatError& e) {
            // Reports the failure and moves on, so the remaining cases still run; a failed ASSERT
            // further down ends the whole test instead.
            ADD_FAILURE() << c.name << ": " << describe(e);
            continue;
        }
        EXPECT_EQ(ids(*show), c.ids) << c.name;
        // The width comes from the document's own data, so this shows that recovery found a usable
        // document and not just the slides.
        EXPECT_EQ(show->getPageSize().width, 720) << c.name;
        for (const ppt::Slide& slide : show->getSlides()) {
            const std::string id = std::to_string(slide.sheetNumber());
            auto shapes = slide.getShapes();
            ASSERT_EQ(shapes.size(), 1u) << c.name;
            ASSERT_NE(shapes[0]->textRun(), nullptr) << c.name;
            EXPECT_EQ(shapes[0]->textRun()->getText(), "slide " + id) << c.name;
            ASSERT_NE(slide.getNotesSheet(), nullptr) << c.name;
            EXPECT_EQ(slide.getNotesSheet()->getTextRuns()->front().getText(), "notes " + id) << c.name;
            EXPECT_NE(slide.master(), nullptr) << c.name;
        }
    }
}

// A PowerPoint 95 file with a PowerPoint 97 copy: the root streams are the older format's, and
// the copy in PP97_DUALSTORAGE is read instead. A readable root stays what is read.
TEST(SlideShow, DualFormatFileReadsItsPowerPoint97Copy) {
    pb::Deck copy;
    copy.addSlide(256);
    copy.addSlide(300);
    const std::vector<std::pair<std::string, Bytes>> inner = {{"Current User", copy.currentUserStream()},
                                                               {"PowerPoint Document", copy.documentStream()}};
    // The length field of a record header starts at byte 4 and is little-endian, so the two 0xFF
    // bytes below claim 65535 bytes, far more than the 2992 that follow the 8-byte header.
    Bytes old95(3000, 0);
    old95[0] = 0x03;
    old95[4] = 0xFF, old95[5] = 0xFF;  // a record claiming more than the stream holds
    const std::vector<std::pair<std::string, Bytes>> root95 = {{"Current User", Bytes(28, 0x41)},
                                                               {"PowerPoint Document", old95}};
    EXPECT_EQ(ids(*load(pb::writeOleWithStorage(root95, "PP97_DUALSTORAGE", inner))),
              (std::vector<std::int32_t>{256, 300}));
    // The same root streams without the storage must fail, which proves that the ids above came
    // from the copy.
    EXPECT_THROW(load(pb::writeOle(root95)), FormatError);

    // The root gets an id that the copy lacks, so the result tells which of the two was read.
    pb::Deck root;
    root.addSlide(400);
    const std::vector<std::pair<std::string, Bytes>> readable = {{"Current User", root.currentUserStream()},
                                                                 {"PowerPoint Document", root.documentStream()}};
    EXPECT_EQ(ids(*load(pb::writeOleWithStorage(readable, "PP97_DUALSTORAGE", inner))), (std::vector<std::int32_t>{400}));
}

TEST(SlideShow, OlderFormatsWithoutDocumentStream) {
    // A PP40 stream in place of the document stream is enough to be reported as an old format,
    // while a file with an unrelated stream is a plain format error.
    EXPECT_THROW(load(pb::writeOle({{"PP40", Bytes(600, 1)}})), OldFormat);
    EXPECT_THROW(load(pb::writeOle({{"WordDocument", Bytes(600, 1)}})), FormatError);
}

TEST(SlideShow, ManySlidesHitTheLimit) {
    pb::Deck deck;
    // The bound is inclusive, so the deck holds one slide more than kMaxSlides, the smallest
    // number that must be refused.
    for (std::size_t i = 0; i <= limits::kMaxSlides; ++i) deck.addSlide(std::int32_t(256 + i));
    EXPECT_THROW(load(deck), LimitExceeded);
}

TEST(SlideShow, TruncatedDeckNeverLoadsGarbage) {
    pb::Deck deck;
    for (int i = 0; i < 40; ++i) deck.addSlide(256 + i).notes({"some notes text " + std::to_string(i)});
    Bytes stream = deck.documentStream();
    // The Current User stream stays whole and still describes the uncut document. The added 1
    // keeps the step above zero and limits the loop to 37 cuts: 3700 bytes would give a step of
    // 101 and cuts at 0, 101 and so on up to 3636. The full length is never tried, as it would
    // load.
    Bytes cu = deck.currentUserStream();
    // Cut the document stream at many places: every load fails as a FormatError.
    for (std::size_t keep = 0; keep < stream.size(); keep += stream.size() / 37 + 1) {
        Bytes cut(stream.begin(), stream.begin() + std::ptrdiff_t(keep));
        EXPECT_THROW(load(pb::writeOle({{"Current User", cu}, {"PowerPoint Document", cut}})), FormatError) << keep;
    }
}

TEST(Records, NestingAndLengthsAreChecked) {
    using namespace pb;
    // A child that claims more than its parent holds.
    Bytes child = atom(0x0FA0, Bytes(10, 0));
    Bytes parent = container(0x03E8, {child});
    // The parent's header takes bytes 0 to 7, so the child starts at offset 8. Its length now says
    // 100 while only 10 bytes of data follow, and the error must name the child's type and offset,
    // not the parent's.
    patchLength(parent, 8, 100);
    try {
        ppt::parseRecord(parent, 0);
        ADD_FAILURE() << "parsed";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("RT_TextCharsAtom"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("offset 8"), std::string::npos) << e.what();
    }
    // Containers nested beyond the depth limit.
    Bytes deep = atom(0x0FA0, {});
    // Runs kMaxRecordDepth + 1 times, wrapping the atom in one container more than the limit.
    for (int i = 0; i <= limits::kMaxRecordDepth; ++i) deep = container(0xF003, {deep});
    EXPECT_THROW(ppt::parseRecord(deep, 0), FormatError);
    // A header beyond the stream.
    EXPECT_THROW(ppt::parseRecord(Bytes(7, 0), 0), FormatError);
    // An offset equal to the size leaves no byte for a header and must be refused, not read past
    // the end.
    EXPECT_THROW(ppt::parseRecord(parent, parent.size()), FormatError);
    EXPECT_STREQ(ppt::recordTypeName(0x03E8), "RT_Document");
}

}  // namespace
}  // namespace corvasse
