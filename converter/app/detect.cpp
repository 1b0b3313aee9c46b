// Document-kind detection: from the container signature and what the container holds; from the
// file name's extension whenever that content test fails for an ordinary reason.
#include <array>
#include <cstdio>
#include <string_view>

#include "app/arguments.h"
#include "app/extractor.h"
#include "app/readers.h"
#include "platform/platform.h"
#include "present/base/bytes.h"
#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse {

namespace {

// Eight bytes is the longer of the two signatures, and so the number of bytes contentTest reads.
constexpr std::array<std::uint8_t, 8> kOle2Signature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<std::uint8_t, 4> kZipSignature{0x50, 0x4B, 0x03, 0x04};

// What the content test found: the extractor's full type name and the kind it stands for.
struct Extractor {
    std::string typeName;
    std::string kind;
};

// detectFileType compares the found type name with these two constants to choose the returned
// extension, so the judging functions must hand out the same ones.
constexpr const char* kLegacyPresentationExtractor = "org.apache.poi.hslf.extractor.PowerPointExtractor";
constexpr const char* kPackagePresentationExtractor = "org.apache.poi.xslf.extractor.XSLFPowerPointExtractor";

bool oneOf(std::string_view value, std::initializer_list<std::string_view> list) {
    for (auto v : list)
        if (value == v) return true;
    return false;
}

// Step for a ZIP container: the core document's content type decides.
Extractor judgePackage(const opc::Package& package) {
    // None or several core parts are refused, since no single part could then decide the type; the
    // exception ends the content test.
    auto cores = corePartsOf(package);
    if (cores.size() != 1)
        throw InvalidArgument("package has " + std::to_string(cores.size()) +
                              " core document relationships, exactly one is required");
    const std::string& mainPart = cores.front();
    // A part without a content type becomes an empty text, which matches neither list below and
    // gets its own wording in the final message.
    std::string type = package.contentType(mainPart).value_or("");
    if (pptx::isPresentationMainContentType(type)) {
        // The presentation reader must be able to parse the presentation part.
        validatePresentationPart(package);
        return {kPackagePresentationExtractor, ".pptx"};
    }
    if (oneOf(type, {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
                     "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
                     "application/vnd.ms-excel.template.macroEnabled.main+xml",
                     "application/vnd.ms-excel.addin.macroEnabled.main+xml"}))
        return {"org.apache.poi.xssf.extractor.XSSFExcelExtractor", ""};
    if (oneOf(type, {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
                     "application/vnd.ms-word.document.macroEnabled.main+xml",
                     "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"}))
        return {"org.apache.poi.xwpf.extractor.XWPFWordExtractor", ""};
    throw InvalidArgument("No supported documents found in the OOXML package (found " +
                          (type.empty() ? std::string("no content type") : type) + ")");
}

// The word-processing format: the file information block's version tells Word 6/95 files
// (nFib below 106) from later ones; an encrypted document is rejected like any unreadable one.
std::string wordExtractor(const ole2::CompoundFile& file) {
    Bytes stream = file.readStream("WordDocument");
    ByteReader fib(stream);
    // The last field read sits at offset 10 and takes two bytes, so 12 is the least that covers
    // the reads below.
    if (fib.size() < 12) throw FormatError("WordDocument stream too short for its file information block");
    std::uint16_t ident = fib.u16();
    std::uint16_t nFib = fib.u16();
    if (ident != 0xA5EC && ident != 0xA5DC) throw FormatError("WordDocument stream has no word-processing signature");
    fib.seek(10);
    std::uint16_t flags = fib.u16();
    // The version is judged before the encryption bit, so a file below 106 is named without that
    // bit being looked at.
    if (nFib < 106) return "org.apache.poi.hwpf.extractor.Word6Extractor";
    if (flags & 0x0100) throw EncryptedDocument("the word-processing document is encrypted");
    return "org.apache.poi.hwpf.extractor.WordExtractor";
}

Extractor judgeCompoundFile(const ole2::CompoundFile& file) {
    // The first match wins: a container with both a Workbook and a PowerPoint Document entry
    // counts as a spreadsheet and is not validated as a presentation.
    if (file.hasRootEntry("Workbook")) return {"org.apache.poi.hssf.extractor.ExcelExtractor", ""};
    if (file.hasRootEntry("WordDocument")) return {wordExtractor(file), ""};
    if (file.hasRootEntry("PowerPoint Document")) {
        // Runs before the result is given, so an exception here replaces the legacy answer with a
        // failed content test.
        validateLegacyPresentation(file);
        return {kLegacyPresentationExtractor, ".ppt"};
    }
    if (file.hasRootEntry("VisioDocument")) return {"org.apache.poi.hdgf.extractor.VisioTextExtractor", ""};
    if (file.hasRootEntry("Quill")) return {"org.apache.poi.hpbf.extractor.PublisherTextExtractor", ""};
    for (const char* mail : {"__substg1.0_1000001E", "__substg1.0_1000001F", "__substg1.0_0047001E",
                             "__substg1.0_0047001F", "__substg1.0_0037001E", "__substg1.0_0037001F"})
        if (file.hasRootEntry(mail)) return {"org.apache.poi.hsmf.extractor.OutlookTextExtactor", ""};
    // A package stored as a stream inside the compound file is opened from memory and judged by
    // the same rules as a ZIP file on disk.
    if (file.hasRootEntry("Package")) {
        auto package = opc::Package::openMemory(file.readStream("Package"));
        return judgePackage(*package);
    }
    throw InvalidArgument("No supported documents found in the OLE2 stream");
}

// The content test: the container's signature, then what the container holds.
Extractor contentTest(const std::string& inputFile) {
    // Zero-filled, so a file shorter than eight bytes leaves zeros behind and cannot match the
    // eight-byte signature, while four bytes are enough for the ZIP one.
    std::array<std::uint8_t, 8> head{};
    {
        std::string native = platform::toNative(inputFile);
        std::FILE* f = std::fopen(native.c_str(), "rb");
        if (!f) throw IoError(inputFile + " (cannot be opened)");
        std::size_t got = std::fread(head.data(), 1, head.size(), f);
        bool failed = std::ferror(f) != 0;
        std::fclose(f);
        // Some platforms let a folder be opened and only the read yields nothing, so that case is
        // told apart from an empty file. An empty file goes on and fails both signature tests.
        if (failed || (got == 0 && platform::isDirectory(inputFile))) throw IoError(inputFile + " (cannot be read)");
    }
    if (std::equal(kOle2Signature.begin(), kOle2Signature.end(), head.begin())) {
        auto file = ole2::CompoundFile::open(platform::readFile(inputFile, limits::kMaxInputBytes));
        return judgeCompoundFile(*file);
    }
    if (std::equal(kZipSignature.begin(), kZipSignature.end(), head.begin())) {
        auto package = opc::Package::open(inputFile);
        return judgePackage(*package);
    }
    throw InvalidArgument("Your File was neither an OLE2 file, nor an OOXML file");
}

}  // namespace

// Tries the content first and turns to the file name only when contentTest throws an exception
// that is not severe. A document recognised as another kind returns an empty text at once, so a
// word-processing file named talk.ppt is not taken for a presentation.
std::string PowerPointExtractor::detectFileType(const std::string& inputFile) {
    try {
        Extractor found = contentTest(inputFile);
        platform::printOut("class " + found.typeName);
        if (found.typeName == kLegacyPresentationExtractor) {
            platform::printOut("ppt");
            return ".ppt";
        }
        if (found.typeName == kPackagePresentationExtractor) {
            platform::printOut("pptx");
            return ".pptx";
        }
        return "";
    } catch (const std::exception& e) {
        // Severe failures go on to the caller; the rest are printed and lead to the name test.
        if (isSevere(e)) throw;
        platform::printOut("Exception investigating filetype: " + describe(e));
    }
    std::string name = platform::fileName(inputFile);
    auto dot = name.rfind('.');
    // Cut at the last dot, which is kept: deck.v2.PPT gives .PPT and matches .ppt without regard
    // to case. A name without a dot gives an empty text, which matches neither extension.
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (equalsIgnoreCase(extension, ".ppt")) {
        platform::printOut("Checked filename, this could be a ppt");
        return ".ppt";
    }
    if (equalsIgnoreCase(extension, ".pptx")) {
        platform::printOut("Checked filename, this could be a pptx");
        return ".pptx";
    }
    return "";
}

}  // namespace corvasse
