// Every presentation of the sample corpus is detected by its content; nothing there crashes
// detection or the "videos" command.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/extractor.h"
#include "support/process.h"

namespace corvasse::test {
namespace {

namespace fs = std::filesystem;

// The folder name doubles as the expected answer: a deck under ppt must give ".ppt".
TEST(CorpusDetect, EveryPresentationByContent) {
    const fs::path corpus = CORVASSE_CORPUS;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int seen = 0;
    for (const char* folder : {"ppt", "pptx"}) {
        for (const auto& entry : fs::directory_iterator(corpus / folder)) {
            PowerPointExtractor extractor;
            // Detection prints its findings, so stdout is captured. GoogleTest allows one capture
            // at a time, so each must be fetched before the next begins.
            testing::internal::CaptureStdout();
            std::string kind = extractor.detectFileTypeForTest(entry.path().string());
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(kind, std::string(".") + folder) << entry.path();
            // rfind with position 0 is a starts-with test. Detection that falls back to the file
            // name prints a failure line first, so this proves that the content decided.
            EXPECT_EQ(out.rfind("class org.apache.poi.", 0), 0u) << entry.path() << ": " << out;
            ++seen;
        }
    }
    // Without this, a corpus with empty folders would pass unnoticed.
    EXPECT_GT(seen, 0);
}

TEST(CorpusDetect, OtherFilesNeverCrash) {
    const fs::path corpus = CORVASSE_CORPUS;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    for (const auto& entry : fs::directory_iterator(corpus / "other")) {
        PowerPointExtractor extractor;
        testing::internal::CaptureStdout();
        std::string kind = extractor.detectFileTypeForTest(entry.path().string());
        // The text is thrown away; the call is still needed to end the capture before the next
        // round.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(kind == "" || kind == ".ppt" || kind == ".pptx");
        auto r = runConverter({"videos", entry.path().string(), ""});
        EXPECT_EQ(r.out, "done\r\n") << entry.path();
        EXPECT_EQ(r.status, 0) << entry.path();
    }
}

}  // namespace
}  // namespace corvasse::test
