/*
 * Builds small presentation packages with Deck, writes them to a temporary directory and reopens
 * them to check slide order, notes text, page size and error types. The fixture carries a deck
 * through write, Package::open and XSLFSlideShow::open; tests of the full model pass the written
 * path to XMLSlideShow::open. Entries from getSlideReferences are the keys that notesParagraphs
 * takes, so most notes tests fetch them first. Damaged packages are made by replacing or removing
 * a part before the deck is written.
 */
#include <gtest/gtest.h>

#include "present/base/errors.h"
#include "present/pptx/slideshow.h"
#include "support/pptx_builder.h"

namespace corvasse::pptx {
namespace {

using pptx_builder::Deck;
using pptx_builder::TempDir;

// GoogleTest constructs a new fixture for each test, so tests don't share a directory.
class SlideShowTest : public ::testing::Test {
protected:
    TempDir dir;
    // Decks written without a name in one test use the same file name; pass another name when an
    // earlier show is still open.
    std::string write(const Deck& d, const std::string& name = "deck.pptx") {
        auto p = dir.file(name);
        d.write(p);
        return p.string();
    }
    std::unique_ptr<XSLFSlideShow> openShow(const Deck& d) { return XSLFSlideShow::open(Package::open(write(d))); }
};

// The namespace URIs come from the deck, so hand-written notes agree with the flavour the deck was
// built in. The content goes in unescaped and may use the prefixes a, p and r.
std::string notesWith(const Deck& d, const std::string& spTreeContent) {
    return "<p:notes xmlns:a=\"" + d.nsA() + "\" xmlns:p=\"" + d.nsP() + "\" xmlns:r=\"" + d.nsR() +
           "\"><p:cSld><p:spTree>" + spTreeContent + "</p:spTree></p:cSld></p:notes>";
}

// Paragraphs are inserted as raw XML and need the prefixes that notesWith declares. Every body has
// shape id 3, so a tree with several bodies repeats it.
std::string body(const std::string& paragraphs) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"b\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" +
           paragraphs + "</p:txBody></p:sp>";
}

TEST_F(SlideShowTest, SlideReferencesInDocumentOrder) {
    Deck d;
    d.addSlide(300);
    d.addSlide(256);
    d.addSlide().noId();
    auto show = openShow(d);
    auto refs = show->getSlideReferences();
    ASSERT_EQ(refs.size(), 3u);
    EXPECT_EQ(refs[0].id, 300);
    EXPECT_EQ(refs[1].id, 256);
    EXPECT_EQ(refs[2].id, 0) << "a missing id attribute reads as 0";
    EXPECT_EQ(refs[0].relId, d.slide(0).relId);
    EXPECT_EQ(refs[2].relId, d.slide(2).relId);
}

TEST_F(SlideShowTest, NoSlideIdListGivesNoReferences) {
    Deck d;
    d.addSlide();
    // The slide was added, but without the list in the presentation part it must not be reported.
    // The second deck reaches the same result by having no slides.
    d.noSldIdLst();
    EXPECT_TRUE(openShow(d)->getSlideReferences().empty());
    Deck empty;
    EXPECT_TRUE(openShow(empty)->getSlideReferences().empty());
}

TEST_F(SlideShowTest, NotesParagraphs) {
    Deck d;
    d.addSlide(256).notes({"para 1", "para 2"});
    d.addSlide(257);  // no notes part
    // A slide-number placeholder: its field gives no text, so the last paragraph is empty.
    d.addSlide(258).notesXml(notesWith(d, body("<a:p><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>") +
                                              body("<a:p><a:fld id=\"{1}\" type=\"slidenum\"><a:t>3</a:t></a:fld></a:p>")));
    // Bodies inside groups count in tree order; shapes without text bodies add nothing.
    d.addSlide(259).notesXml(notesWith(d, body("<a:p><a:r><a:t>first</a:t></a:r></a:p>") +
                                              "<p:grpSp>" + body("<a:p><a:r><a:t>in group</a:t></a:r></a:p>") +
                                              "</p:grpSp><p:sp/>" + body("<a:p><a:r><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r></a:p><a:p/>")));
    d.addSlide(260).notesXml(notesWith(d, "<p:sp/>"));   // notes without any text body
    d.addSlide(261).notesXml("<p:sld xmlns:p=\"" + d.nsP() + "\"/>");  // not a notes slide
    auto show = openShow(d);
    auto refs = show->getSlideReferences();
    ASSERT_EQ(refs.size(), 6u);

    EXPECT_EQ(show->notesParagraphs(refs[0]), (std::vector<std::string>{"para 1", "para 2"}));
    EXPECT_EQ(show->notesParagraphs(refs[1]), std::nullopt);
    // The line break becomes a newline inside one paragraph, while the second body still
    // contributes its own, empty, entry.
    EXPECT_EQ(show->notesParagraphs(refs[2]), (std::vector<std::string>{"one\ntwo", ""}));
    // Adjacent runs join without a separator, giving "ab", and the childless paragraph after them
    // counts as "".
    EXPECT_EQ(show->notesParagraphs(refs[3]), (std::vector<std::string>{"first", "in group", "ab", ""}));
    // An empty list means that notes exist but hold no text body; nullopt means there is no usable
    // notes slide. Callers can tell the two apart.
    EXPECT_EQ(show->notesParagraphs(refs[4]), std::vector<std::string>{});
    EXPECT_EQ(show->notesParagraphs(refs[5]), std::nullopt);
}

TEST_F(SlideShowTest, DamagedNotesFail) {
    Deck d;
    d.addSlide(256).notesXml("<p:notes><unclosed>");
    // Opening has to succeed here: the broken notes XML is reported when its paragraphs are
    // requested.
    auto show = openShow(d);
    auto refs = show->getSlideReferences();
    EXPECT_THROW(show->notesParagraphs(refs[0]), FormatError);
    // Slide id 256 does exist in the deck, so the failure comes from the relationship id, which
    // resolves to nothing.
    SlideIdEntry unknown{256, "rId999"};
    EXPECT_THROW(show->notesParagraphs(unknown), MissingObject);
}

TEST_F(SlideShowTest, DanglingSlideHasNoNotes) {
    Deck d;
    d.addSlide(256).notes({"x"});
    d.removePart("ppt/slides/slide1.xml");
    auto show = openShow(d);
    // The list entry outlives the removed part. A known relationship with an absent target yields
    // nullopt, unlike the unknown relationship id in DamagedNotesFail, which throws.
    EXPECT_EQ(show->notesParagraphs(show->getSlideReferences()[0]), std::nullopt);
}

TEST_F(SlideShowTest, StrictPackage) {
    Deck d;
    d.strict();
    d.addSlide(256).notes({"strict notes"});
    d.addSlide(300);
    auto show = openShow(d);
    auto refs = show->getSlideReferences();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].id, 300);
    EXPECT_EQ(show->notesParagraphs(refs[0]), (std::vector<std::string>{"strict notes"}));
    auto full = XMLSlideShow::open(write(d, "strict2.pptx"));
    EXPECT_EQ(full->getSlides().size(), 2u);
    EXPECT_EQ(full->getPageSize().width, 720);
}

TEST_F(SlideShowTest, OpenFailures) {
    Deck noCore;
    noCore.noCoreRelationship();
    EXPECT_THROW(openShow(noCore), FormatError);

    Deck malformed;
    malformed.setPart("ppt/presentation.xml", "<p:presentation><oops>");
    EXPECT_THROW(openShow(malformed), FormatError);

    Deck notPresentation;
    // Well-formed XML with the wrong root element must be refused as well as XML that doesn't
    // parse.
    notPresentation.setPart("ppt/presentation.xml", "<w:document xmlns:w=\"x\"/>");
    EXPECT_THROW(openShow(notPresentation), FormatError);

    Deck missing;
    missing.removePart("ppt/presentation.xml");
    EXPECT_THROW(openShow(missing), FormatError);

    Deck outside;
    // The target climbs above the package root, so it must be rejected even though the deck has a
    // presentation part.
    outside.setPart("_rels/.rels",
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/officeDocument\" Target=\"../../ppt/presentation.xml\"/></Relationships>");
    EXPECT_THROW(openShow(outside), FormatError);

    Deck badId;
    badId.addSlide();
    // The id starts with digits, so a parser that stopped at the first bad character would return
    // 12 and fail this test.
    badId.setPart("ppt/presentation.xml",
                  "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"12ab\" r:id=\"rId100\"/>"
                  "</p:sldIdLst></p:presentation>");
    EXPECT_THROW(openShow(badId)->getSlideReferences(), FormatError);
}

TEST_F(SlideShowTest, PageSizeInPoints) {
    // Sizes are in EMU, 12700 to a point, and the fraction is dropped: 12699 gives 0, 12700 gives
    // 1, and 9144000 + 12699 still gives 720.
    struct Case {
        std::int64_t cx, cy;
        std::int32_t w, h;
    } cases[] = {
        {9144000, 6858000, 720, 540},
        {12192000, 6858000, 960, 540},
        {12699, 12700, 0, 1},
        {9144000 + 12699, 6858000, 720, 540},
    };
    for (const auto& c : cases) {
        Deck d;
        d.slideSize(c.cx, c.cy);
        auto show = XMLSlideShow::open(write(d));
        EXPECT_EQ(show->getPageSize().width, c.w) << c.cx;
        EXPECT_EQ(show->getPageSize().height, c.h) << c.cy;
    }
    Deck tooBig;
    // 5000000000 doesn't fit in 32 bits, so it must be refused and not wrapped, although its value
    // in points would fit.
    tooBig.slideSize(5000000000LL, 6858000);
    EXPECT_THROW(XMLSlideShow::open(write(tooBig)), FormatError);
}

TEST_F(SlideShowTest, SlidesFollowTheSlideIdList) {
    Deck d;
    d.addSlide(300);
    d.addSlide(256);
    d.addSlide(257);
    // Listed order is the presentation order, whatever the part names say.
    d.setPart("ppt/_rels/presentation.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId100\" Type=\"" + d.relType("slide") + "\" Target=\"slides/slide3.xml\"/>"
              "<Relationship Id=\"rId101\" Type=\"" + d.relType("slide") + "\" Target=\"slides/slide1.xml\"/>"
              "<Relationship Id=\"rId102\" Type=\"" + d.relType("slide") + "\" Target=\"slides/absent.xml\"/>"
              "</Relationships>");
    // Declared outside the block so that it outlives the show pointer, which is destroyed at the
    // closing brace.
    std::shared_ptr<const std::vector<XSLFSlide>> list;
    {
        auto show = XMLSlideShow::open(write(d));
        list = show->slideList();
    }
    // The list keeps the presentation alive; the slide whose part is absent is left out.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].partName(), "/ppt/slides/slide3.xml");
    EXPECT_EQ((*list)[1].partName(), "/ppt/slides/slide1.xml");
    // The page width belongs to the presentation, so this checks that a slide can still reach it
    // once the show pointer is gone.
    EXPECT_EQ((*list)[0].toScene().width, 720);
}

TEST_F(SlideShowTest, MainContentTypes) {
    for (auto t : kPresentationMainContentTypes) EXPECT_TRUE(isPresentationMainContentType(t));
    // The word-processing main type has the same shape as the accepted ones, so a loose match on
    // prefix or suffix would let it through.
    EXPECT_FALSE(isPresentationMainContentType("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
    Deck d;
    d.mainContentType("application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml");
    auto pkg = Package::open(write(d));
    auto core = pkg->coreDocumentRelationships();
    ASSERT_EQ(core.size(), 1u);
    // The type is looked up through the core relationship's target, which ties the relationship
    // and the content type to the same part.
    EXPECT_EQ(pkg->contentType(core[0].targetPart), "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml");
}

}  // namespace
}  // namespace corvasse::pptx
