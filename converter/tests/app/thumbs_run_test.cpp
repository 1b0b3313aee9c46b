// The thumbnail job on real packages, from createThumbs to the file: page counts for the
// range table's slide counts, thumbnail widths from page sizes, and pages that cannot be
// drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/extractor.h"
#include "tests/support/pptx_builder.h"
#include "tests/tiff/tiff_reader.h"

namespace corvasse {
namespace {

namespace fs = std::filesystem;
using pptx_builder::Deck;
using pptx_builder::TempDir;

std::vector<std::uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
    std::string err;
    std::vector<std::uint8_t> file;
};

// createThumbs, then the wait that the entry leaves to the end of the process.
RunResult thumbs(const fs::path& input, const fs::path& output) {
    PowerPointExtractor x;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    x.createThumbs(input.string(), output.string());
    x.joinWorkers();
    testing::internal::GetCapturedStdout();
    return {testing::internal::GetCapturedStderr(), bytesOf(output)};
}

TEST(ThumbsRun, EverySlideCountGivesOnePagePerSlide) {
    for (int slides : {0, 1, 2, 3, 4, 7, 10}) {
        SCOPED_TRACE(slides);
        TempDir dir;
        Deck deck;
        for (int i = 0; i < slides; ++i) deck.addSlide();
        deck.write(dir.file("deck.pptx"));
        const RunResult r = thumbs(dir.file("deck.pptx"), dir.file("out.tif"));
        EXPECT_EQ(r.err, "");
        const auto file = tifftest::parse(r.file);
        ASSERT_EQ(file.pages.size(), std::size_t(slides));
        for (const auto& p : file.pages) {
            EXPECT_EQ(p.value(256), 200u);
            EXPECT_EQ(p.value(257), 150u);
            EXPECT_EQ(p.value(262), 3u);
        }
    }
}

TEST(ThumbsRun, ThumbnailWidthFollowsThePageSize) {
    struct Case {
        std::int64_t cx, cy;  // EMU, 12700 per point
        std::uint32_t width;
    };
    const Case cases[] = {{720 * 12700, 540 * 12700, 200}, {960 * 12700, 540 * 12700, 266},
                          {540 * 12700, 720 * 12700, 112}, {594 * 12700, 405 * 12700, 219},
                          {456 * 12700, 400 * 12700, 170}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        TempDir dir;
        Deck deck;
        deck.slideSize(c.cx, c.cy).addSlide();
        deck.write(dir.file("deck.pptx"));
        const RunResult r = thumbs(dir.file("deck.pptx"), dir.file("out.tif"));
        EXPECT_EQ(r.err, "");
        const auto file = tifftest::parse(r.file);
        ASSERT_EQ(file.pages.size(), 1u);
        EXPECT_EQ(file.pages[0].value(256), c.width);
        EXPECT_EQ(file.pages[0].value(257), 150u);
    }
}

// Pages that give no thumbnail: a failure of the worker that draws them, reported, with the
// old file left in place; a page that would need gigabytes is refused before allocating.
TEST(ThumbsRun, PagesWithoutAThumbnailLeaveTheOldFile) {
    struct Case {
        std::int64_t cx, cy;
        const char* kind;
    };
    const Case cases[] = {
        {12700, 200 * 12700, "InvalidArgument"},          // 1 x 200 points: width 0
        {12699, 540 * 12700, "InvalidArgument"},          // 0 points wide
        {720 * 12700, 0, "InvalidArgument"},              // 0 points high
        {20000LL * 12700, 20000LL * 12700, "LimitExceeded"},  // 400 million pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy));
        TempDir dir;
        Deck deck;
        deck.slideSize(c.cx, c.cy);
        for (int i = 0; i < 5; ++i) deck.addSlide();
        deck.write(dir.file("deck.pptx"));
        {
            std::ofstream(dir.file("out.tif")) << "old";
        }
        const RunResult r = thumbs(dir.file("deck.pptx"), dir.file("out.tif"));
        EXPECT_EQ(r.err.rfind("Could not write thumbs\r\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.kind), std::string::npos) << r.err;
        EXPECT_EQ(std::string(r.file.begin(), r.file.end()), "old");
    }
}

TEST(ThumbsRun, UnloadablePresentationIsReportedBeforeAnyWorker) {
    TempDir dir;
    {
        std::ofstream(dir.file("broken.pptx")) << "PK\x03\x04 but nothing of a package";
        std::ofstream(dir.file("out.tif")) << "old";
    }
    const RunResult r = thumbs(dir.file("broken.pptx"), dir.file("out.tif"));
    EXPECT_EQ(r.err.rfind("Could not write thumbs\r\n", 0), 0u) << r.err;
    EXPECT_EQ(std::string(r.file.begin(), r.file.end()), "old");
}

}  // namespace
}  // namespace corvasse
