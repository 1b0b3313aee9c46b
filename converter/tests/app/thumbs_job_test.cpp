// The thumbnail job: slide ranges, result collection, the one file write, worker failures,
// thumbnail sizes, and the whole "thumbs" run through the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/extractor.h"
#include "app/slide_sources.h"
#include "app/thumbnail.h"
#include "image/image.h"
#include "present/base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tiff/tiff_reader.h"

namespace corvasse {

// Drives the private steps of the job the way createThumbs does.
struct ThumbsJobProbe {
    // Sets what later steps depend on: the output path that the fourth delivery writes to, and the
    // slide count from which the range marks come. Call it before createWorkers or any setter.
    static void prepare(PowerPointExtractor& x, std::int32_t slides, const std::string& out) {
        x.thumbFilePath = out;
        x.prepareResults(slides);
    }
    // The workers are built but not started. The empty Loaded means there are no slides behind
    // them, which is enough to look at their ranges.
    static void createWorkers(PowerPointExtractor& x, const std::string& kind) {
        x.createWorkers("input", kind, slides::Loaded{});
    }
    static std::int32_t halfWay(const PowerPointExtractor& x) { return x.halfWay; }
    static std::int32_t quarterWay(const PowerPointExtractor& x) { return x.quarterWay; }
    static std::int32_t doneThreads(const PowerPointExtractor& x) { return x.doneThreads; }
    // Worker i handles range i. The extractor owns the workers, so these pointers must not outlive
    // it.
    static std::array<const ThreadWithResult*, 4> workers(const PowerPointExtractor& x) {
        return {x.thread.get(), x.thread2.get(), x.thread3.get(), x.thread4.get()};
    }
    // Setter i files its thumbnails under range i, whichever thread calls it. The pointers refer
    // to members of x.
    static std::array<ResultSetter*, 4> setters(PowerPointExtractor& x) {
        return {&x.setter, &x.setter2, &x.setter3, &x.setter4};
    }
};

namespace {

namespace fs = std::filesystem;

using test::TempDir;
using test::writeFileBytes;

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A thumbnail whose first pixel names its slide.
ImageRef thumbFor(int slide) {
    auto img = image::IndexedImage::create(200, 150);
    // The mark is one byte, so it tells slides apart only below 256.
    img->row(0)[0] = std::uint8_t(slide);
    return img;
}

// The range is half open: from 2 to 5 gives slides 2, 3 and 4, and equal bounds give an empty
// vector.
std::vector<ImageRef> thumbsFor(int from, int to) {
    std::vector<ImageRef> v;
    for (int i = from; i < to; ++i) v.push_back(thumbFor(i));
    return v;
}

struct Range {
    std::int32_t from, to;
    bool operator==(const Range&) const = default;
};

TEST(ThumbsJobRanges, FourConsecutiveRangesEndingAtTheQuarterMarks) {
    struct Case {
        std::int32_t slides, half, quarter;
        std::array<Range, 4> ranges;
    };
    // Half is slides / 2 and quarter is half / 2, both rounded down. The ranges are cut at
    // quarter, half and half + quarter, so the last takes the remainder: 7 slides give marks 1, 3
    // and 4, hence [0,1), [1,3), [3,4), [4,7). With fewer than four slides some ranges are empty.
    const Case cases[] = {
        {0, 0, 0, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}},  {1, 0, 0, {{{0, 0}, {0, 0}, {0, 0}, {0, 1}}}},
        {2, 1, 0, {{{0, 0}, {0, 1}, {1, 1}, {1, 2}}}},  {3, 1, 0, {{{0, 0}, {0, 1}, {1, 1}, {1, 3}}}},
        {4, 2, 1, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}}}},  {7, 3, 1, {{{0, 1}, {1, 3}, {3, 4}, {4, 7}}}},
        {10, 5, 2, {{{0, 2}, {2, 5}, {5, 7}, {7, 10}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slides);
        PowerPointExtractor x;
        ThumbsJobProbe::prepare(x, c.slides, "unused");
        ThumbsJobProbe::createWorkers(x, ".ppt");
        EXPECT_EQ(ThumbsJobProbe::halfWay(x), c.half);
        EXPECT_EQ(ThumbsJobProbe::quarterWay(x), c.quarter);
        const auto workers = ThumbsJobProbe::workers(x);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ((Range{workers[i]->firstSlide(), workers[i]->endSlideExclusive()}), c.ranges[i]) << "worker " << i;
    }
}

// Each range's callback takes that range's thumbnails; the order in which the four arrive does
// not matter, and only the fourth touches the output path.
TEST(ThumbsJobCollection, AnyDeliveryOrderWritesOneFileInSlideOrder) {
    const std::array<Range, 4> ranges{{{0, 2}, {2, 5}, {5, 7}, {7, 10}}};
    // next_permutation stops after the last order in sorting sequence, so this must start sorted
    // for the loop to cover all 24 orders.
    std::array<int, 4> order{0, 1, 2, 3};
    do {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) + std::to_string(order[3]));
        TempDir dir;
        const auto out = dir.file("thumbs.tif");
        writeFileBytes(out, "old content");
        PowerPointExtractor x;
        ThumbsJobProbe::prepare(x, 10, out.string());
        const auto setters = ThumbsJobProbe::setters(x);
        for (int n = 0; n < 4; ++n) {
            const int w = order[n];
            setters[w]->setResult(thumbsFor(ranges[w].from, ranges[w].to));
            // The counter stops at 3: the fourth delivery writes the file instead of raising it.
            EXPECT_EQ(ThumbsJobProbe::doneThreads(x), std::min(n + 1, 3));
            if (n < 3) {
                const auto bytes = readAll(out);
                ASSERT_EQ(std::string(bytes.begin(), bytes.end()), "old content") << "after delivery " << n;
            }
        }
        const auto bytes = readAll(out);
        const auto file = tifftest::parse(bytes);
        ASSERT_EQ(file.pages.size(), 10u);
        // Tag 273 is the offset of a page's pixel data in the file. The byte found there is the
        // first pixel, which thumbFor set to the slide number, so this proves the page order.
        for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(bytes[file.pages[i].value(273)], i) << "page " << i;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ThumbsJobCollection, NoSlidesWritesAFileWithoutPages) {
    TempDir dir;
    const auto out = dir.file("t.tif");
    writeFileBytes(out, std::string(5000, 'x'));
    PowerPointExtractor x;
    ThumbsJobProbe::prepare(x, 0, out.string());
    // Empty deliveries count too. All four are needed, since the write hangs on the fourth.
    for (auto* s : ThumbsJobProbe::setters(x)) s->setResult({});
    // Just a TIFF header whose offset to the first page is zero. Its eight bytes also show that
    // the 5000 old ones were cut off.
    EXPECT_EQ(readAll(out), (std::vector<std::uint8_t>{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 0}));
}

TEST(ThumbsJobCollection, ShortDeliveryIsNotCountedAndNothingIsWritten) {
    TempDir dir;
    const auto out = dir.file("t.tif");
    writeFileBytes(out, "keep");
    PowerPointExtractor x;
    ThumbsJobProbe::prepare(x, 7, out.string());
    const auto setters = ThumbsJobProbe::setters(x);
    setters[0]->setResult(thumbsFor(0, 1));
    setters[2]->setResult(thumbsFor(3, 4));
    setters[3]->setResult(thumbsFor(4, 7));
    // The second range is [1, 3); an array of one ends the copy before the count.
    EXPECT_THROW(setters[1]->setResult(thumbsFor(1, 2)), IndexOutOfRange);
    // Three is also the count after a complete set, so the unchanged file below is what shows that
    // no write took place.
    EXPECT_EQ(ThumbsJobProbe::doneThreads(x), 3);
    const auto bytes = readAll(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep");
}

// Real worker threads: three deliver, the fourth fails while drawing; its failure is reported
// and the file at the output path stays as it was.
TEST(ThumbsJobWorkers, OneFailingWorkerLeavesTheOutputUntouched) {
    TempDir dir;
    const auto out = dir.file("t.tif");
    writeFileBytes(out, "keep");
    PowerPointExtractor x;
    // A single slide belongs wholly to the fourth range, [0,1). The first three ranges are empty.
    ThumbsJobProbe::prepare(x, 1, out.string());
    const auto setters = ThumbsJobProbe::setters(x);
    auto page = std::make_shared<const PageSize>(PageSize{720, 540});
    std::vector<std::unique_ptr<ThreadWithResult>> workers;
    for (int i = 0; i < 3; ++i) {
        // An empty range has nothing to draw, so these workers deliver without needing any slides.
        workers.push_back(std::make_unique<ThreadWithResult>("in", 0, 0, page, ".ppt", nullptr, nullptr, out.string()));
        // These workers are built by hand rather than by createWorkers, so each has to be given
        // its setter before it starts.
        workers.back()->setResultSetter(*setters[i]);
    }
    // A legacy range without its slide list: the drawing step fails.
    workers.push_back(std::make_unique<ThreadWithResult>("in", 0, 1, page, ".ppt", nullptr, nullptr, out.string()));
    workers.back()->setResultSetter(*setters[3]);
    // Capturing begins before the first start and ends after the last join, so the text is
    // complete and no worker writes while the stream is being switched.
    testing::internal::CaptureStderr();
    for (auto& w : workers) w->start();
    for (auto& w : workers) w->join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Could not write thumbs\r\n", 0), 0u) << err;
    EXPECT_NE(err.find("\tat "), std::string::npos) << err;
    // The three counted deliveries come from the empty ranges. The failing worker never reached
    // its setter.
    EXPECT_EQ(ThumbsJobProbe::doneThreads(x), 3);
    const auto bytes = readAll(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep");
}

// A kind other than the two presentation kinds draws nothing: a non-empty range delivers empty
// entries, which the file step then refuses with its own report.
TEST(ThumbsJobWorkers, OtherKindDeliversEmptyEntries) {
    TempDir dir;
    const auto out = dir.file("t.tif");
    PowerPointExtractor x;
    // Two slides fall into ranges [0,1) and [1,2), so two of the four workers deliver an empty
    // entry.
    ThumbsJobProbe::prepare(x, 2, out.string());
    ThumbsJobProbe::createWorkers(x, "");
    testing::internal::CaptureStderr();
    // The probe returns pointers to const because most tests only look at the workers, while
    // start() changes them.
    for (auto* w : ThumbsJobProbe::workers(x)) const_cast<ThreadWithResult*>(w)->start();
    x.joinWorkers();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Could not write to file \r\nInvalidArgument: ", 0), 0u) << err;
    // All four workers delivered here. The failure comes afterwards, in the write that the last
    // delivery sets off.
    EXPECT_EQ(ThumbsJobProbe::doneThreads(x), 3);
}

TEST(ThumbsJobSizes, ThumbnailWidthDividesFirst) {
    struct Case {
        std::int32_t w, h, expected;
    };
    // Width over height is taken first in floating point, then multiplied by 150 and cut to a
    // whole number. 594 / 405 * 150 lands just under 220 and gives 219, though 594 * 150 / 405 is
    // exactly 220; 456 x 400 likewise gives 170, not 171. 1 x 200 gives 0.75, hence 0, and a
    // result beyond 32 bits stops at 2147483647.
    const Case cases[] = {{720, 540, 200}, {960, 540, 266}, {540, 720, 112}, {594, 405, 219},
                          {456, 400, 170}, {1, 200, 0},     {2147483647, 1, 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(thumbnailWidth(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(ThumbsJobSizes, PaletteThumbnailsAreOneHundredFiftyHigh) {
    auto canvas = image::RgbImage::create(594, 405);
    auto thumb = makePaletteThumbnail(*canvas);
    EXPECT_EQ(thumb->width(), 219);
    EXPECT_EQ(thumb->height(), 150);
    // Addresses are compared: the thumbnail must refer to the shared default palette, not to an
    // equal copy.
    EXPECT_EQ(&thumb->palette(), &image::defaultPalette());
    // This page's width works out as 0, which no image can have.
    EXPECT_THROW(makePaletteThumbnail(*image::RgbImage::create(1, 200)), InvalidArgument);
    // A page too wide for any thumbnail: an ordinary failure, not an allocation.
    EXPECT_THROW(makePaletteThumbnail(*image::RgbImage::create(30000, 2)), Failure);
}

// ---- the whole run through the program -----------------------------------------------------

struct RunResult {
    std::string out, err;
};

// Runs the built program through the shell with both streams sent to files in dir. Arguments are
// wrapped in single quotes, so spaces are fine but an argument must not contain a single quote
// itself.
RunResult runConverter(const std::vector<std::string>& args, const TempDir& dir) {
    const auto outFile = dir.file("stdout.txt"), errFile = dir.file("stderr.txt");
    std::string cmd = std::string("'") + CORVASSE_EXE + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >'" + outFile.string() + "' 2>'" + errFile.string() + "'";
    const int status = std::system(cmd.c_str());
    // Only a failure to launch the command is caught here. The program's own exit status is not
    // checked, so tests judge by the streams and the output file.
    EXPECT_NE(status, -1);
    auto text = [](const fs::path& p) {
        auto b = readAll(p);
        return std::string(b.begin(), b.end());
    };
    return {text(outFile), text(errFile)};
}

TEST(ThumbsJobProgram, NonPresentationGivesAnEmptyTiffAfterDone) {
    TempDir dir;
    const auto in = dir.file("notes.txt");
    writeFileBytes(in, "just some text, no presentation");
    const auto out = dir.file("thumbs.tif");
    // Longer than the result, so leftover bytes would show up in the exact comparison at the end.
    writeFileBytes(out, std::string(20000, 'z'));
    const auto r = runConverter({"thumbs", in.string(), out.string()}, dir);
    // Detection may say why the file is no presentation; "done" is the job's last line.
    EXPECT_TRUE(r.out.ends_with("done\r\n")) << r.out;
    // Whatever detection has to say goes to standard output, so the error stream stays empty.
    EXPECT_EQ(r.err, "");
    // The program has exited by now, so the file must be complete even though "done" was printed
    // as the job's last line.
    EXPECT_EQ(readAll(out), (std::vector<std::uint8_t>{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 0}));
}

TEST(ThumbsJobProgram, OutputInMissingFolderIsReportedOnTheErrorStream) {
    TempDir dir;
    const auto in = dir.file("notes.txt");
    writeFileBytes(in, "text");
    const auto r = runConverter({"thumbs", in.string(), (dir.file("missing") / "t.tif").string()}, dir);
    EXPECT_TRUE(r.out.ends_with("done\r\n")) << r.out;
    // The reason follows on the line after the message, and nothing may come before the two.
    EXPECT_EQ(r.err.rfind("Could not write to file \r\nIoError: ", 0), 0u) << r.err;
    // The missing folder is not created on the way.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

}  // namespace
}  // namespace corvasse
