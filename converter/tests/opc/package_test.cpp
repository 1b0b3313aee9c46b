/*
 * Checks how a package is opened, how its parts are found, typed, size-limited and parsed, and how
 * relationships lead from one part to another. The fixture's tests write small archives into a
 * temporary folder, open them, and look at the results or at the type of the exception. A package
 * opens only with a content types part, so archives meant to open begin with the shared kTypes.
 * Read limits are given at open and govern the reads that follow.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "present/base/errors.h"
#include "present/opc/package.h"
#include "support/pptx_builder.h"

namespace corvasse::opc {
namespace {

using pptx_builder::Entry;
using pptx_builder::TempDir;
using pptx_builder::writeZip;

// The override's part name and the PNG extension are spelled in a different case from the archive
// entries, so a lookup that compared names exactly would miss both.
const std::string kTypes =
    "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"PNG\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/Word/Doc.XML\" ContentType=\"text/main\"/></Types>";

// The body goes in unescaped, so callers pass finished Relationship elements with their attribute
// values already valid XML.
std::string rels(const std::string& body) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
           "</Relationships>";
}

// GoogleTest constructs a new fixture for each test, so the default name p.zip can't clash between
// tests. Two archives in one test need different names, since the same name means the same path.
class PackageTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string zipOf(const std::vector<Entry>& entries, const std::string& name = "p.zip") {
        auto path = dir.file(name);
        writeZip(path, entries);
        return path.string();
    }
};

TEST_F(PackageTest, OpenFailuresAreTyped) {
    EXPECT_THROW(Package::open(dir.file("absent.pptx").string()), IoError);
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before Package::open reads it.
        std::ofstream(dir.file("text.pptx")) << "just some text, not an archive";
    }
    EXPECT_THROW(Package::open(dir.file("text.pptx").string()), FormatError);
    {
        std::ofstream(dir.file("empty.pptx"));
    }
    EXPECT_THROW(Package::open(dir.file("empty.pptx").string()), FormatError);
    // A ZIP archive is no package without its content types part.
    EXPECT_THROW(Package::open(zipOf({{"a.xml", "<a/>"}})), FormatError);
    // Begins with the signature of a ZIP local file header and then breaks off, so the right first
    // bytes alone must not be enough.
    EXPECT_THROW(Package::openMemory(Bytes{'P', 'K', 3, 4, 0, 0}), FormatError);
}

TEST_F(PackageTest, PartsAndContentTypesIgnoreLetterCase) {
    auto pkg = Package::open(zipOf({{"[Content_Types].xml", kTypes}, {"word/doc.xml", "<d/>"}, {"media/Image1.png", "x"},
                                    {"media/noext", "y"}, {"folder/", ""}}));
    EXPECT_EQ(pkg->contentType("/word/doc.xml"), "text/main");
    EXPECT_EQ(pkg->contentType("/WORD/DOC.xml"), "text/main");
    EXPECT_EQ(pkg->contentType("/media/image1.png"), "image/png");
    // No entry has this name: the type comes from the extension alone, whether or not the part
    // exists.
    EXPECT_EQ(pkg->contentType("/media/x.Png"), "image/png");
    EXPECT_EQ(pkg->contentType("/media/noext"), std::nullopt);
    // The only dot belongs to the folder name, so the part has no extension and no default
    // applies.
    EXPECT_EQ(pkg->contentType("/a.b/noext"), std::nullopt);
    EXPECT_TRUE(pkg->hasPart("/MEDIA/image1.PNG"));
    // The leading slash may be left out.
    EXPECT_TRUE(pkg->hasPart("word/doc.xml"));
    EXPECT_FALSE(pkg->hasPart("/folder/"));
    EXPECT_FALSE(pkg->hasPart("/word/other.xml"));
    EXPECT_EQ(pkg->readPart("/media/image1.png"), (Bytes{'x'}));
    EXPECT_THROW(pkg->readPart("/word/other.xml"), MissingObject);
    // An empty name is what relationships() gives for external targets and for targets above the
    // root, so reading one without checking ends here.
    EXPECT_THROW(pkg->readPart(""), MissingObject);
}

TEST_F(PackageTest, PercentEncodedTargetsFindBlankNames) {
    auto pkg = Package::open(zipOf({{"[Content_Types].xml", kTypes}, {"media/my image.png", "z"}}));
    EXPECT_TRUE(pkg->hasPart("/media/my%20image.png"));
    EXPECT_EQ(pkg->readPart("/media/my%20image.png"), (Bytes{'z'}));
}

TEST_F(PackageTest, MemoryPackageReadsLikeAFile) {
    std::string path = zipOf({{"[Content_Types].xml", kTypes}, {"a.xml", "<a>text</a>"}});
    std::string data = pptx_builder::readFile(path);
    auto pkg = Package::openMemory(Bytes(data.begin(), data.end()));
    EXPECT_EQ(std::string(pkg->parsePart("/a.xml").child("a").text().get()), "text");
}

TEST_F(PackageTest, DeclaredSizeBeyondTheLimitFailsBeforeInflating) {
    std::string big(5000, 'a');
    // The first limit is for a single part, the second for the whole package. 5000 declared bytes
    // exceed 1000, while the total of 1 MiB is far from reached.
    auto pkg = Package::open(zipOf({{"[Content_Types].xml", kTypes}, {"big.bin", big}, {"small.bin", "ok"}}),
                             ReadLimits{1000, 1u << 20});
    EXPECT_THROW(pkg->readPart("/big.bin"), LimitExceeded);
    // The refused part leaves the package usable.
    EXPECT_EQ(pkg->readPart("/small.bin").size(), 2u);
}

TEST_F(PackageTest, LyingDeclaredSizeStopsWhileInflating) {
    std::string bomb(300000, '\0');
    std::string path = zipOf({{"[Content_Types].xml", kTypes}, {"bomb.bin", bomb}});
    // The declared 10 bytes pass a check made up front, so only counting the output while
    // inflating can notice the real 300000.
    pptx_builder::patchDeclaredSize(path, "bomb.bin", 10);
    auto pkg = Package::open(path, ReadLimits{100000, 1u << 30});
    // Either the inflater stops at the limit or libzip refuses the inconsistent entry.
    EXPECT_THROW(pkg->readPart("/bomb.bin"), FormatError);
    // Reads once more to narrow the check above, which also accepts a plain FormatError.
    // LimitExceeded satisfies that check only by deriving from FormatError, so its handler has to
    // come first here.
    try {
        pkg->readPart("/bomb.bin");
    } catch (const LimitExceeded&) {
    } catch (const FormatError& e) {
        ADD_FAILURE() << "expected the inflate limit, got " << e.what();
    }
}

TEST_F(PackageTest, RunningTotalLimitsThePackage) {
    std::string part(700, 'b');
    auto pkg = Package::open(zipOf({{"[Content_Types].xml", kTypes}, {"a.bin", part}, {"b.bin", part}}),
                             ReadLimits{1000, 1600});
    // [Content_Types].xml was read at open and counts too.
    EXPECT_NO_THROW(pkg->readPart("/a.bin"));
    // The content types take 271 bytes, so the total after a.bin is 971, and b.bin would bring it
    // to 1671, over 1600. The two parts alone come to 1400 and would fit, so this also shows that
    // the part read at open is counted.
    EXPECT_THROW(pkg->readPart("/b.bin"), LimitExceeded);
}

TEST_F(PackageTest, XmlIsParsedSafely) {
    // Fully expanded, lol3 is ten times lol2, which is ten times "lol": 300 characters, well above
    // the 100 allowed below.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]><lolz>&lol3;</lolz>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><x>&xxe;</x>";
    // Well-formed apart from its nesting, so the depth limit is the only reason to refuse it, and
    // the failure is LimitExceeded rather than the FormatError of bad.xml.
    std::string deep;
    for (int i = 0; i < limits::kMaxXmlDepth + 5; ++i) deep += "<a>";
    for (int i = 0; i < limits::kMaxXmlDepth + 5; ++i) deep += "</a>";
    auto pkg = Package::open(zipOf({{"[Content_Types].xml", kTypes}, {"laughs.xml", laughs}, {"ext.xml", external},
                                    {"bad.xml", "<a><b></a>"}, {"deep.xml", deep}, {"none.xml", "   "},
                                    {"blank.xml", "<a:t xmlns:a=\"x\"> </a:t>"}}));
    // Entities stay unexpanded: no growth, no file read.
    auto doc = pkg->parsePart("/laughs.xml");
    EXPECT_LT(std::string(doc.child("lolz").text().get()).size(), 100u);
    auto ext = pkg->parsePart("/ext.xml");
    EXPECT_EQ(std::string(ext.child("x").text().get()).find("root:"), std::string::npos);
    EXPECT_THROW(pkg->parsePart("/bad.xml"), FormatError);
    EXPECT_THROW(pkg->parsePart("/deep.xml"), LimitExceeded);
    // Blanks alone hold no root element, which counts as malformed rather than as an empty
    // document.
    EXPECT_THROW(pkg->parsePart("/none.xml"), FormatError);
    // A run of blanks is text.
    EXPECT_STREQ(pkg->parsePart("/blank.xml").first_child().text().get(), " ");
}

TEST_F(PackageTest, RelationshipsResolveAgainstTheirSource) {
    auto pkg = Package::open(zipOf(
        {{"[Content_Types].xml", kTypes},
         {"_rels/.rels",
          rels("<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" "
               "Target=\"ppt/presentation.xml\"/>")},
         {"ppt/presentation.xml", "<p/>"},
         {"ppt/_rels/presentation.xml.rels",
          rels("<Relationship Id=\"rId1\" Type=\"t/slide\" Target=\"slides/slide1.xml\"/>"
               "<Relationship Id=\"rId2\" Type=\"t/link\" Target=\"http://example.com/x\" TargetMode=\"External\"/>"
               "<Relationship Id=\"rId3\" Type=\"t/slide\" Target=\"../../../etc/passwd\"/>"
               "<Relationship Id=\"rId4\" Type=\"t/theme\" Target=\"/ppt/theme/theme1.xml\"/>")}}));
    // The type in _rels/.rels is the Strict form of the URI, so the main document must be found by
    // that one as well as by the more common Transitional form.
    auto core = pkg->coreDocumentRelationships();
    ASSERT_EQ(core.size(), 1u);
    EXPECT_EQ(core[0].targetPart, "/ppt/presentation.xml");

    // The checks by index rely on the relationships coming back in the order of the file.
    auto r = pkg->relationships("/ppt/presentation.xml");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].targetPart, "/ppt/slides/slide1.xml");
    EXPECT_FALSE(r[0].external);
    EXPECT_TRUE(r[1].external);
    EXPECT_EQ(r[1].targetPart, "");
    EXPECT_EQ(r[1].target, "http://example.com/x");
    EXPECT_FALSE(r[2].external);
    EXPECT_EQ(r[2].targetPart, "") << "a target above the root is outside the package";
    EXPECT_EQ(r[3].targetPart, "/ppt/theme/theme1.xml");
    // rId3 is counted although its targetPart is empty: relationships that lead nowhere stay in
    // the list, so callers must test targetPart before reading.
    EXPECT_EQ(pkg->relationshipsOfType("/ppt/presentation.xml", "t/slide").size(), 2u);
    // A part without a relationships part gives an empty list, not an exception.
    EXPECT_TRUE(pkg->relationships("/ppt/slides/slide1.xml").empty());
}

// A relative target starts from the folder of its source: from /ppt/slides/slide1.xml, "../" leads
// to /ppt and "../../" to the root, which is still allowed. One step further gives an empty string
// rather than stopping at the root, and a leading slash doesn't change that. A fragment such as
// "#tag" is dropped.
TEST(PackageResolve, PartNames) {
    struct Case {
        const char* source;
        const char* target;
        const char* expected;
    } cases[] = {
        {"/", "ppt/presentation.xml", "/ppt/presentation.xml"},
        {"/ppt/presentation.xml", "slides/slide1.xml", "/ppt/slides/slide1.xml"},
        {"/ppt/slides/slide1.xml", "../slideLayouts/slideLayout1.xml", "/ppt/slideLayouts/slideLayout1.xml"},
        {"/ppt/slides/slide1.xml", "./../media/./image1.png", "/ppt/media/image1.png"},
        {"/ppt/slides/slide1.xml", "/ppt/media/image1.png", "/ppt/media/image1.png"},
        {"/ppt/slides/slide1.xml", "slide2.xml#tag", "/ppt/slides/slide2.xml"},
        {"/ppt/slides/slide1.xml", "../../x.xml", "/x.xml"},
        {"/ppt/slides/slide1.xml", "../../../x.xml", ""},
        {"/ppt/slides/slide1.xml", "/../x.xml", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Package::resolve(c.source, c.target), c.expected) << c.source << " + " << c.target;
    EXPECT_EQ(Package::relationshipsPartName("/"), "/_rels/.rels");
    // The folder _rels goes in before the file name and .rels after it. For "/" the file name is
    // empty, which gives /_rels/.rels.
    EXPECT_EQ(Package::relationshipsPartName("/ppt/slides/slide1.xml"), "/ppt/slides/_rels/slide1.xml.rels");
}

TEST_F(PackageTest, ConcurrentReadsGiveWholeParts) {
    std::vector<Entry> entries{{"[Content_Types].xml", kTypes}};
    // Each part has its own letter and its own length, so bytes mixed between parts or a part cut
    // short would show up in the comparison.
    for (int i = 0; i < 8; ++i) entries.push_back({"p" + std::to_string(i) + ".xml", "<r>" + std::string(20000 + i, 'a' + i) + "</r>"});
    auto pkg = Package::open(zipOf(entries));
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        // The loop variable t is copied because it changes while the threads run; the package and
        // the counter are shared by reference and must outlive the join.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Threads overlap on different parts and can also meet on the same one: thread 0
                // in round 1 and thread 1 in round 0 both read p1.
                int i = (t + round) % 8;
                auto doc = pkg->parsePart("/p" + std::to_string(i) + ".xml");
                if (std::string(doc.child("r").text().get()) != std::string(20000 + i, 'a' + i)) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace corvasse::opc
