// Document-kind detection over small fixtures: every row of both tables and the fallbacks.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/extractor.h"
#include "support/ppt_builder.h"
#include "support/pptx_builder.h"
#include "support/process.h"

namespace corvasse::test {
namespace {

// The two results of one detection: the returned kind, with its leading dot, and the exact text
// printed to stdout.
struct Detected {
    std::string kind;
    std::string out;
};

// Runs one detection on a new extractor, so no state carries over between rows. The kind is stored
// before the capture is fetched, because the printed text is complete only once detection has
// returned.
Detected detect(const std::string& path) {
    PowerPointExtractor extractor;
    testing::internal::CaptureStdout();
    std::string kind = extractor.detectFileTypeForTest(path);
    return {kind, testing::internal::GetCapturedStdout()};
}

// Expected output for a presentation package: the class line, then the kind without the dot that
// the returned value carries.
const std::string kPptxClass = "class org.apache.poi.xslf.extractor.XSLFPowerPointExtractor\r\npptx\r\n";
const std::string kNeither =
    "Exception investigating filetype: InvalidArgument: Your File was neither an OLE2 file, nor an OOXML file\r\n";

// The main part's content type alone must decide here, as the file name has no extension to fall
// back on. Spreadsheet and word processing packages are recognised too and print their class line,
// but no kind line follows and the returned kind is empty.
TEST(Detect, PackageContentTypes) {
    TempDir dir;
    struct Row {
        std::string type;
        std::string kind;
        std::string classLine;
    };
    const std::vector<Row> rows = {
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", ".pptx", kPptxClass},
        {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", ".pptx", kPptxClass},
        {"application/vnd.ms-powerpoint.template.macroEnabled.main+xml", ".pptx", kPptxClass},
        {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", ".pptx", kPptxClass},
        {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml", ".pptx", kPptxClass},
        {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", ".pptx", kPptxClass},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", "",
         "class org.apache.poi.xssf.extractor.XSSFExcelExtractor\r\n"},
        {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", "",
         "class org.apache.poi.xssf.extractor.XSSFExcelExtractor\r\n"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", "",
         "class org.apache.poi.xwpf.extractor.XWPFWordExtractor\r\n"},
        {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", "",
         "class org.apache.poi.xwpf.extractor.XWPFWordExtractor\r\n"},
    };
    for (const auto& row : rows) {
        pptx_builder::Deck deck;
        deck.addSlide();
        deck.mainContentType(row.type);
        // The rows share one path, so each deck replaces the one before it.
        const std::string path = dir.file("noextension");
        deck.write(path);
        auto got = detect(path);
        EXPECT_EQ(got.kind, row.kind) << row.type;
        EXPECT_EQ(got.out, row.classLine) << row.type;
    }
}

// The .bin extension gives the name fallback nothing to work with, so the expected output can only
// come from the content.
TEST(Detect, StrictPackageIsDetectedByContent) {
    TempDir dir;
    pptx_builder::Deck deck;
    deck.addSlide();
    deck.strict();
    deck.write(dir.file("strict.bin"));
    EXPECT_EQ(detect(dir.file("strict.bin")).out, kPptxClass);
}

// When the content cannot be identified, a failure line is printed and the extension decides. A
// second line follows only if that extension is ppt or pptx.
TEST(Detect, FallsBackToTheFileName) {
    TempDir dir;
    // Three packages that fail at different points: no core relationship to follow, a main content
    // type that is in no table, and presentation XML whose elements are never closed.
    pptx_builder::Deck noCore;
    noCore.addSlide();
    noCore.noCoreRelationship();
    pptx_builder::Deck unknownType;
    unknownType.addSlide();
    unknownType.mainContentType("application/x-unknown");
    pptx_builder::Deck badPresentation;
    badPresentation.addSlide();
    badPresentation.setPart("ppt/presentation.xml", "<p:presentation><unclosed>");

    struct Row {
        std::string name;
        std::string content;  // empty with deck set: write the deck
        // Points at one of the decks above, which must outlive the rows; null means that content
        // is written instead.
        const pptx_builder::Deck* deck;
        std::string kind;
        std::string tail;  // what follows the failure line
    };
    const std::string ppt = "Checked filename, this could be a ppt\r\n";
    const std::string pptx = "Checked filename, this could be a pptx\r\n";
    // The names cover the rules for the extension: it is taken after the last dot, so a.b.pptx
    // gives pptx; its case does not matter; and ppsx, a trailing dot or no dot give no kind. The
    // unknown.ppt row holds a package but still gives .ppt, since after a failure only the name
    // counts. The three.pptx row stops one byte short of the four-byte zip signature.
    const std::vector<Row> rows = {
        {"text.ppt", "just some text", nullptr, ".ppt", ppt},
        {"EMPTY.PPT", "", nullptr, ".ppt", ppt},
        {"three.pptx", "PK\x03", nullptr, ".pptx", pptx},
        {"a.b.pptx", "hello", nullptr, ".pptx", pptx},
        {"Mixed.PpTx", "hello", nullptr, ".pptx", pptx},
        {"show.ppsx", "hello", nullptr, "", ""},
        {"trailing.", "hello", nullptr, "", ""},
        {"nodot", "hello", nullptr, "", ""},
        {"nocore.pptx", "", &noCore, ".pptx", pptx},
        {"unknown.ppt", "", &unknownType, ".ppt", ppt},
        {"broken.pptx", "", &badPresentation, ".pptx", pptx},
    };
    for (const auto& row : rows) {
        const std::string path = dir.file(row.name);
        if (row.deck) row.deck->write(path);
        else writeFileBytes(path, row.content);
        auto got = detect(path);
        EXPECT_EQ(got.kind, row.kind) << row.name;
        EXPECT_EQ(got.out.rfind("Exception investigating filetype: ", 0), 0u) << row.name << ": " << got.out;
        // The failure text differs from row to row, so only its prefix is checked. The line is
        // then cut off with its two-byte ending, and the remainder must match exactly, which also
        // catches extra output.
        auto firstEnd = got.out.find("\r\n");
        ASSERT_NE(firstEnd, std::string::npos) << row.name;
        EXPECT_EQ(got.out.substr(firstEnd + 2), row.tail) << row.name;
    }
    // One case is compared in full, to pin the wording of the failure line that the loop leaves
    // open.
    writeFileBytes(dir.file("text.ppt"), "just some text");
    EXPECT_EQ(detect(dir.file("text.ppt")).out, kNeither + ppt);
}

// A folder and a missing file cannot be read as documents, yet detection must still return an
// answer from the name instead of letting the error escape.
TEST(Detect, UnreadableInputFallsBack) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.pptx"));
    auto got = detect(dir.file("folder.pptx"));
    EXPECT_EQ(got.kind, ".pptx");
    EXPECT_NE(got.out.find("IoError"), std::string::npos) << got.out;
    got = detect(dir.file("gone.ppt"));
    EXPECT_EQ(got.kind, ".ppt");
}

}  // namespace
}  // namespace corvasse::test

namespace corvasse::test {
namespace {

// Builds the start of a WordDocument stream, just enough for detection to tell the variants apart.
// The fields are little-endian: the signature 0xA5EC is stored as EC A5, nFib goes to bytes 2 and
// 3, so 193 becomes C1 00, and the flags go to bytes 10 and 11, so 0x0100 sets byte 11 to 1.
Bytes wordStream(std::uint16_t nFib, std::uint16_t flags = 0) {
    Bytes fib(64, 0);
    fib[0] = 0xEC, fib[1] = 0xA5;
    fib[2] = std::uint8_t(nFib), fib[3] = std::uint8_t(nFib >> 8);
    fib[10] = std::uint8_t(flags), fib[11] = std::uint8_t(flags >> 8);
    return fib;
}

// The names of the streams in the root decide the kind of a compound file. The files are named
// .bin, so the fallback cannot produce the expected kinds.
TEST(Detect, CompoundFileRootEntries) {
    TempDir dir;
    ppt_builder::Deck deck;
    deck.addSlide(256);
    // The streams are taken from the deck one by one, so that rows can leave one out, damage it or
    // combine it with a Word stream.
    const Bytes pptStream = deck.documentStream();
    const Bytes userStream = deck.currentUserStream();
    pptx_builder::Deck package;
    package.addSlide();
    const auto zip = package.bytes();
    const Bytes packageBytes(zip.begin(), zip.end());

    struct Row {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> streams;
        std::string kind;
        std::string out;
    };
    const std::string excel = "class org.apache.poi.hssf.extractor.ExcelExtractor\r\n";
    const std::string word = "class org.apache.poi.hwpf.extractor.WordExtractor\r\n";
    const std::string word6 = "class org.apache.poi.hwpf.extractor.Word6Extractor\r\n";
    const std::string ppt = "class org.apache.poi.hslf.extractor.PowerPointExtractor\r\nppt\r\n";
    // The two Word rows differ only in nFib: 193 gives WordExtractor and 104 gives Word6Extractor.
    // The row with both Word and presentation streams must come out as Word, which fixes the
    // precedence between them. A Current User stream of 28 filler bytes, or none at all, must not
    // stop a presentation from being recognised. The Package row holds a whole zip package and
    // must give the same output as that package would as a plain file.
    const std::vector<Row> rows = {
        {"workbook", {{"Workbook", Bytes(16, 0)}}, "", excel},
        {"word", {{"WordDocument", wordStream(193)}}, "", word},
        {"word 6", {{"WordDocument", wordStream(104)}}, "", word6},
        {"word before presentation", {{"PowerPoint Document", pptStream}, {"Current User", userStream}, {"WordDocument", wordStream(193)}}, "", word},
        {"presentation", {{"PowerPoint Document", pptStream}, {"Current User", userStream}}, ".ppt", ppt},
        {"presentation repaired", {{"PowerPoint Document", pptStream}, {"Current User", Bytes(28, 0x41)}}, ".ppt", ppt},
        {"presentation without Current User", {{"PowerPoint Document", pptStream}}, ".ppt", ppt},
        {"drawing", {{"VisioDocument", Bytes(16, 0)}}, "", "class org.apache.poi.hdgf.extractor.VisioTextExtractor\r\n"},
        {"mail", {{"__substg1.0_0037001F", Bytes(4, 0x41)}}, "", "class org.apache.poi.hsmf.extractor.OutlookTextExtactor\r\n"},
        {"embedded package", {{"Package", packageBytes}}, ".pptx", kPptxClass},
    };
    for (const auto& row : rows) {
        const std::string path = dir.file(std::string(row.name) + ".bin");
        auto ole = ppt_builder::writeOle(row.streams);
        writeFileBytes(path, std::string(ole.begin(), ole.end()));
        auto got = detect(path);
        EXPECT_EQ(got.kind, row.kind) << row.name;
        EXPECT_EQ(got.out, row.out) << row.name;
    }
}

// These files are compound files, or the first half of one, that detection must refuse. The
// failure line comes first and the kind is then taken from the file name, as for plain unreadable
// content.
TEST(Detect, RejectedCompoundFilesFallBack) {
    TempDir dir;
    struct Row {
        const char* name;
        Bytes data;
        const char* failure;  // kind of the failure in the line
        std::string kind;
    };
    ppt_builder::Deck encrypted;
    encrypted.addSlide(256);
    encrypted.options.encryptSession = true;
    // A broken user-edit chain or a missing Current User stream is repaired (and so detected by
    // content); a document container that does not parse is not.
    ppt_builder::Deck cyclic;
    cyclic.addSlide(256);
    cyclic.options.editCycle = true;
    cyclic.options.atomBeyondParent = true;
    // Written below under a .pptx name although it is a compound file, so the expected .pptx can
    // only come from the name.
    ppt_builder::Deck noUser;
    noUser.addSlide(256);
    noUser.options.noCurrentUser = true;
    noUser.options.atomBeyondParent = true;
    auto good = ppt_builder::Deck{};
    good.addSlide(256);
    // Half of a valid file keeps the signature at the start, so it still looks like a compound
    // file but lacks much of its data.
    Bytes truncated = good.build();
    truncated.resize(truncated.size() / 2);
    // The encryptedword row sets flag 0x0100 in the Word header and must fail as encrypted instead
    // of printing a Word class line; its name then gives .ppt although the content is a Word
    // stream. The nothing.doc row is a well-formed container without a known stream, and its
    // extension gives no kind either.
    const std::vector<Row> rows = {
        {"encrypted.ppt", encrypted.build(), "EncryptedDocument", ".ppt"},
        {"cyclic.PPT", cyclic.build(), "FormatError", ".ppt"},
        {"nouser.pptx", noUser.build(), "", ".pptx"},
        {"truncated.ppt", truncated, "", ".ppt"},
        {"nothing.doc", ppt_builder::writeOle({{"Other", Bytes(8, 1)}}), "InvalidArgument", ""},
        {"encryptedword.ppt", ppt_builder::writeOle({{"WordDocument", wordStream(193, 0x0100)}}), "EncryptedDocument", ".ppt"},
    };
    for (const auto& row : rows) {
        const std::string path = dir.file(row.name);
        writeFileBytes(path, std::string(row.data.begin(), row.data.end()));
        auto got = detect(path);
        EXPECT_EQ(got.kind, row.kind) << row.name;
        EXPECT_EQ(got.out.rfind("Exception investigating filetype: ", 0), 0u) << row.name << got.out;
        // The kind of failure is looked for anywhere in the output, so the rest of the message may
        // change freely.
        EXPECT_NE(got.out.find(row.failure), std::string::npos) << row.name << got.out;
    }
}

}  // namespace
}  // namespace corvasse::test
