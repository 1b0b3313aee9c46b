// Hostile inputs through the real converter: each must give the failure lines of its job (or
// draw what it can), end normally, stay within a memory bound and leave the input unchanged.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostile/bounded_run.h"
#include "hostile/fixtures.h"
#include "support/process.h"

namespace corvasse::test {
namespace {

namespace h = hostile;

// What a job must do with the input.
enum class Outcome {
    // Thumbs proves this by the untouched file at its output path, and Info by a fourth line of
    // "0" in the information file.
    Fails,     // the job's failure lines; no thumbnail file / no slide identifiers
    Succeeds,  // no failure line at all
    // Neither result is pinned, but the checks that depend on whether a failure line appeared
    // still run, so a failed job that wrote its output is caught here too.
    Either,    // one of the two, consistently
};

// One row of the table, run once by Thumbs and once by Info. The build function gets the test's
// temporary directory so that a fixture can place a companion file there and refer to it by path.
struct HostileCase {
    std::string name;
    std::string fileName;  // its extension steers detection's fallback
    std::function<std::string(const TempDir&)> build;
    Outcome thumbs;
    Outcome info;
    // Only Thumbs reads this, and only after the job has failed. An empty text skips the check.
    std::string mentions = {};  // a text that a failure's description must hold (a limit's kind)
};

// Googletest finds this by argument-dependent lookup and prints the name instead of the object's
// raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Splits on CRLF alone, so a lone line feed stays inside its line. A final CRLF adds no empty
// line: "a\r\nb\r\n" gives a and b, while "a\r\n\r\nb" gives a, an empty line and b. Empty text
// gives no lines at all.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// What every run must show, whatever the input: it ended by itself, no sanitizer spoke, no
// failure reached the entry, and detection said what it found or why it fell back.
void expectOrderlyRun(const ProcessResult& r, const std::string& fileName) {
    EXPECT_EQ(r.status, 0) << "the converter did not end normally (crash, limit or a failure at the entry)\n" << r.err;
    EXPECT_FALSE(has(r.err, "Sanitizer") || has(r.err, "runtime error:")) << r.err;
    EXPECT_FALSE(has(r.err, "Exception in thread")) << r.err;
    auto out = lines(r.out);
    // Guards the call to back() below. A fatal assertion leaves only this function, so the calling
    // test goes on with its own checks.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "done");
    bool detected = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A search from the end that may start no later than position 0 can match only at the
        // front, so this is a starts-with test.
        if (out[i].rfind("class ", 0) == 0) detected = true;
        if (out[i].rfind("Exception investigating filetype: ", 0) == 0) {
            detected = true;
            // The length test keeps the subtraction from wrapping on short names. "deck.ppt" ends
            // in ".ppt" and gives true; the last four characters of "deck.pptx" are "pptx", which
            // gives false.
            const bool ppt = fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".ppt";
            // The fallback message must directly follow the exception line, so that line has to
            // exist before it is read.
            ASSERT_LT(i + 1, out.size());
            EXPECT_EQ(out[i + 1], ppt ? "Checked filename, this could be a ppt" : "Checked filename, this could be a pptx");
        }
    }
    EXPECT_TRUE(detected) << r.out;
    // The error stream holds the jobs' failure lines and their traces, nothing else (no
    // library's own warnings).
    for (const std::string& line : lines(r.err)) {
        const bool failureLine = line == "Could not write thumbs" || line == "no valid slideshow" ||
                                 line.rfind("Could not get slide ids: ", 0) == 0 ||
                                 line.rfind("Could not write to file ", 0) == 0;
        // Besides indented stack frames this accepts a heading such as "LimitExceeded: ...": a
        // capital first letter, a colon and blank before column 24, and no blank in the part
        // before them. A sentence such as "Warning about x: y" fails on the blanks in its prefix.
        // An empty line has no colon, so the evaluation stops before line[0] is looked at, and the
        // line counts as stray.
        const bool traceLine = line.rfind("\tat ", 0) == 0 ||
                               (line.find(": ") != std::string::npos && line.find(": ") < 24 &&
                                std::isupper(static_cast<unsigned char>(line[0])) &&
                                line.substr(0, line.find(": ")).find(' ') == std::string::npos);
        EXPECT_TRUE(failureLine || traceLine) << "stray line on the error stream: " << line;
    }
}

// Fixtures are built once per test process; some take a moment (the ZIP bomb).
const std::string& fixture(const HostileCase& c, const TempDir& dir) {
    // Keyed by case name, so two cases with one name would share the first one's bytes. Map nodes
    // do not move, which keeps the returned reference valid when later fixtures are added.
    static std::map<std::string, std::string> built;
    auto it = built.find(c.name);
    if (it == built.end()) it = built.emplace(c.name, c.build(dir)).first;
    return it->second;
}

// Only the table is made here. The builders are stored as lambdas and run when a test's SetUp asks
// for its fixture, so listing the tests does not build the large inputs.
std::vector<HostileCase> cases() {
    using O = Outcome;
    std::vector<HostileCase> all = {
        // Sound decks first: they show that the damaged ones fail for their damage alone.
        {"LegacySound", "deck.ppt", [](auto&) { return h::legacyDeck(); }, O::Succeeds, O::Succeeds},
        {"PackageSound", "deck.pptx", [](auto&) { return h::packageDeck(); }, O::Succeeds, O::Succeeds},

        {"LegacyRecordBeyondParent", "deck.ppt", [](auto&) { return h::legacyRecordBeyondParent(); }, O::Fails, O::Fails},
        // Repaired: the slide whose persist entry points beyond the stream is left out.
        {"LegacySlideBeyondStream", "deck.ppt", [](auto&) { return h::legacySlideBeyondStream(); }, O::Succeeds,
         O::Succeeds},
        // The repair reads the directory's entries up to the end of its record, which here are
        // all of them: the deck loads whole.
        {"LegacyPersistCountBeyondRecord", "deck.ppt", [](auto&) { return h::legacyPersistCountBeyondRecord(); },
         O::Succeeds, O::Succeeds},
        {"LegacyUserEditCycle", "deck.ppt", [](auto&) { return h::legacyEditCycle(); }, O::Either, O::Either},
        {"LegacyTitleMasterIsItsOwnMaster", "deck.ppt", [](auto&) { return h::legacyMasterCycle(); }, O::Either, O::Either},
        {"LegacySectorChainLoop", "deck.ppt", [](auto&) { return h::legacySectorLoop(); }, O::Fails, O::Fails},
        {"LegacyDirectoryChainLoop", "deck.ppt", [](auto&) { return h::legacyDirectoryLoop(); }, O::Either, O::Either},
        {"LegacyMiniChainLoop", "deck.ppt", [](auto&) { return h::legacyMiniChainLoop(); }, O::Fails, O::Fails},
        {"LegacyHugePage", "deck.ppt", [](auto&) { return h::legacyHugePage(); }, O::Fails, O::Succeeds, "LimitExceeded"},
        {"LegacyNegativePage", "deck.ppt", [](auto&) { return h::legacyNegativePage(); }, O::Fails, O::Succeeds},
        {"LegacyDeeplyNestedGroups", "deck.ppt", [](auto&) { return h::legacyNestedGroups(50000); }, O::Either, O::Either},
        {"LegacyMetafilesClaimHugeSizes", "deck.ppt", [](auto&) { return h::legacyMetafilesClaimHugeSizes(); },
         O::Succeeds, O::Succeeds},
        {"LegacyMetafileBomb", "deck.ppt", [](auto&) { return h::legacyMetafileBomb(); }, O::Succeeds, O::Succeeds},
        {"LegacyTooManySlides", "deck.ppt", [](auto&) { return h::legacyManySlides(10001); }, O::Fails, O::Fails,
         "LimitExceeded"},

        {"PackageZipBomb", "deck.pptx", [](auto&) { return h::packageZipBomb(); }, O::Either, O::Either},
        {"PackageZipBombDeclaresLittle", "deck.pptx", [](auto&) { return h::packageBombDeclaredSmall(); }, O::Either,
         O::Either},
        {"PackageDeclaredSizeLies", "deck.pptx", [](auto&) { return h::packageLyingSize(); }, O::Either, O::Either},
        {"PackageBillionLaughs", "deck.pptx", [](auto&) { return h::packageBillionLaughs(); }, O::Either, O::Either},
        {"PackageExternalEntity", "deck.pptx",
         [](const TempDir& d) {
             // The file really exists at the path the entity names, so a parser that followed the
             // entity would find text to insert. Info then searches its output for the start of
             // this text.
             d.write("secret.txt", "SECRET-CONTENT-OF-ANOTHER-FILE");
             return h::packageExternalEntity(d.file("secret.txt"));
         },
         O::Either, O::Either},
        {"PackageHugePage", "deck.pptx", [](auto&) { return h::packageHugePage(); }, O::Fails, O::Succeeds, "LimitExceeded"},
        {"PackageWidePage", "deck.pptx", [](auto&) { return h::packageWidePage(); }, O::Fails, O::Succeeds, "LimitExceeded"},
        {"PackageJpegClaimsHugeSize", "deck.pptx", [](auto&) { return h::packageHugeJpeg(); }, O::Either, O::Succeeds},
        {"PackageWmfClaimsHugeRecord", "deck.pptx", [](auto&) { return h::packageWmfHugeRecord(); }, O::Succeeds,
         O::Succeeds},
        {"PackageTargetOutsidePackage", "deck.pptx", [](auto&) { return h::packageTargetOutside(); }, O::Either, O::Either},
        {"PackageExternalSlideTarget", "deck.pptx", [](auto&) { return h::packageExternalSlide(); }, O::Either, O::Either},
        {"PackageSlideIsItsOwnLayout", "deck.pptx", [](auto&) { return h::packageRelationshipLoop(); }, O::Either, O::Either},
        {"PackageLayoutIsItsOwnMaster", "deck.pptx", [](auto&) { return h::packageLayoutLoop(); }, O::Either, O::Either},
        {"PackageDeeplyNestedGroups", "deck.pptx", [](auto&) { return h::packageNestedGroups(100000); }, O::Either,
         O::Either},
        {"PackageDeepXml", "deck.pptx", [](auto&) { return h::packageDeepXml(200000); }, O::Either, O::Either},
        {"PackageTooManySlides", "deck.pptx", [](auto&) { return h::packageManySlides(10001); }, O::Fails, O::Either,
         "LimitExceeded"},
    };
    // Truncated files: inside the header, the directory, the streams, and one byte short.
    for (std::size_t at : {0, 1, 7, 8, 100, 511, 512, 513, 1024, 1500, 2048, 2600, 3000, 4000, 5000}) {
        // The offset is captured by value because the lambda runs long after the loop has ended.
        // Offset 0 gives an empty input file.
        all.push_back({"LegacyTruncatedAt" + std::to_string(at), "deck.ppt",
                       [at](auto&) { return h::truncated(h::legacyDeck(), at); }, O::Either, O::Either});
    }
    all.push_back({"LegacyOneByteShort", "deck.ppt",
                   [](auto&) {
                       std::string f = h::legacyDeck();
                       return h::truncated(f, f.size() - 1);
                   },
                   O::Either, O::Either});
    // Fractions rather than offsets, so the cuts spread over the package whatever its size.
    for (double fraction : {0.0005, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99}) {
        // Scaling to ten-thousandths keeps the decimal point out of the test name, where
        // Googletest allows no such character: 0.25 becomes PackageTruncatedAt2500PerTenThousand.
        // Fractions that scale to the same whole number would collide.
        all.push_back({"PackageTruncatedAt" + std::to_string(int(fraction * 10000)) + "PerTenThousand", "deck.pptx",
                       [fraction](auto&) {
                           std::string f = h::packageDeck();
                           return h::truncated(f, std::size_t(double(f.size()) * fraction));
                       },
                       O::Either, O::Either});
    }
    all.push_back({"PackageOneByteShort", "deck.pptx",
                   [](auto&) {
                       std::string f = h::packageDeck();
                       return h::truncated(f, f.size() - 1);
                   },
                   O::Either, O::Either});
    return all;
}

// Puts the case's bytes into the test's directory before the converter runs and compares them
// afterwards. Both tests rely on input being the path of that file and on bytes being its exact
// content.
class Hostile : public ::testing::TestWithParam<HostileCase> {
protected:
    TempDir dir;
    std::string input;
    // The content as it was written, kept in memory as the reference for the comparison in
    // TearDown and for the size that Info expects.
    std::string bytes;

    void SetUp() override {
        // Built before the input is written, since a builder may put its own files into the same
        // directory.
        bytes = fixture(GetParam(), dir);
        input = dir.file(GetParam().fileName);
        dir.write(GetParam().fileName, bytes);
    }
    // Googletest calls this even when a fatal assertion has ended the test body early, so the
    // input is compared in those runs as well.
    void TearDown() override { EXPECT_EQ(readFileBytes(input), bytes) << "the input was written"; }
};

TEST_P(Hostile, Thumbs) {
    const HostileCase& c = GetParam();
    const std::string output = dir.file("thumbs.tif");
    const std::string sentinel = "a file that stands at the output path";
    // With a known file already in place, a failed job that truncates, replaces or removes the
    // output shows up as a difference. A job that reports success must have replaced it.
    writeFileBytes(output, sentinel);

    ProcessResult r = runBounded({"thumbs", input, output});
    expectOrderlyRun(r, c.fileName);

    // The error stream decides which set of checks applies, and the expected outcome is compared
    // only at the end. That lets Either cases be held to the rules of the result they had.
    const bool failed = has(r.err, "Could not write thumbs");
    const std::string after = readFileBytes(output);
    if (failed) {
        EXPECT_EQ(after, sentinel) << "a failed job touched the output path";
        EXPECT_GE(lines(r.err).size(), 2u) << "the failure line needs its trace:\n" << r.err;
        if (!c.mentions.empty()) {
            EXPECT_TRUE(has(r.err, c.mentions)) << r.err;
        }
    } else {
        // The length is passed because the literal holds a zero byte, at which the string would
        // otherwise end after "MM". These four bytes open a big-endian TIFF. The sentinel starts
        // differently, so a job that silently wrote nothing fails here.
        EXPECT_EQ(after.substr(0, 4), std::string("MM\0*", 4)) << "no failure line, but no thumbnail file\n" << r.err;
    }
    // Either matches neither this test nor the next, which leaves the result open.
    if (c.thumbs == Outcome::Fails) {
        EXPECT_TRUE(failed) << r.out << r.err;
    }
    if (c.thumbs == Outcome::Succeeds) {
        EXPECT_FALSE(failed) << r.err;
    }
}

TEST_P(Hostile, Info) {
    const HostileCase& c = GetParam();
    const std::string output = dir.file("deck.info");

    ProcessResult r = runBounded({"info", input, output});
    expectOrderlyRun(r, c.fileName);

    auto file = lines(readFileBytes(output));
    // Fatal, because the fixed indexes below would read past the end of a shorter file. It applies
    // to failed jobs too: even then the information file must have its full frame.
    ASSERT_GE(file.size(), 5u) << "the information file is incomplete\n" << r.out << r.err;
    EXPECT_EQ(file[0], "1");
    // The third line is the input's size in bytes, which holds for damaged decks as well because
    // it does not depend on parsing.
    EXPECT_EQ(file[2], std::to_string(bytes.size()));
    const bool idsFailed = has(r.err, "Could not get slide ids: ");
    if (idsFailed) {
        // A failed reading of the slide identifiers must leave "0" in the fourth line, and a case
        // expected to succeed must have something else there.
        EXPECT_EQ(file[3], "0");
    }
    const bool videosFailed = has(r.out, "Could not write to file ");
    if (!videosFailed) {
        EXPECT_EQ(file.back(), "</videos>");
    }
    if (c.info == Outcome::Fails) {
        EXPECT_TRUE(idsFailed) << r.err;
    }
    if (c.info == Outcome::Succeeds) {
        EXPECT_FALSE(idsFailed) << r.err;
        // Here the write failure is looked for on both streams, so a successful case may report it
        // on neither.
        EXPECT_FALSE(videosFailed || has(r.err, "Could not write to file ")) << r.out << r.err;
        EXPECT_NE(file[3], "0");
    }
    // Entities are never expanded: not from another file, not a billion times.
    const std::string text = readFileBytes(output);
    EXPECT_FALSE(has(text, "SECRET-CONTENT"));
    // The bound is 1,048,576 bytes. Nested entities that were expanded into the output would push
    // it past that.
    EXPECT_LT(text.size(), 1u << 20);
}

// The case name becomes the last part of the test name, as in Inputs/Hostile.Thumbs/LegacySound,
// so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvasse::test
