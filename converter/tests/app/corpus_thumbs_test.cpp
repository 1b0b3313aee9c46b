// "thumbs" over every deck of the sample corpus: the process ends normally and the TIFF has
// one page 150 pixels high per slide.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "app/readers.h"
#include "support/process.h"
#include "tiff/tiff_reader.h"

namespace corvasse::test {
namespace {

namespace fs = std::filesystem;

// Gives the expected page count by opening the deck inside the test process, apart from the
// converter run. The kind is a folder name without a dot, and whatever is not "ppt" is opened as a
// package.
std::size_t slideCount(const fs::path& deck, const std::string& kind) {
    if (kind == "ppt") return loadLegacyPresentation(deck.string())->getSlides().size();
    return openPresentationPart(deck.string())->getSlideReferences().size();
}

TEST(CorpusThumbs, OnePagePerSlide) {
    const fs::path corpus = CORVASSE_CORPUS;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    TempDir out;
    std::vector<std::pair<fs::path, std::string>> decks;
    for (const char* folder : {"ppt", "pptx"})
        for (const auto& entry : fs::directory_iterator(corpus / folder)) decks.emplace_back(entry.path(), folder);
    // A few decks at a time: each run has four workers of its own.
    const std::size_t batch = 3;
    // The last batch may be short, hence the min in both inner loops: seven decks run as 0 to 2, 3
    // to 5 and 6.
    for (std::size_t start = 0; start < decks.size(); start += batch) {
        std::vector<std::future<ProcessResult>> runs;
        for (std::size_t i = start; i < std::min(decks.size(), start + batch); ++i) {
            // Named by index, so decks with the same name in both folders do not overwrite each
            // other's output.
            const std::string tif = out.file(std::to_string(i) + ".tif");
            // Both strings are captured by value, since tif goes out of scope while the task may
            // still be running.
            runs.push_back(std::async(std::launch::async, [deck = decks[i].first, tif] {
                return runConverter({"thumbs", deck.string(), tif});
            }));
        }
        for (std::size_t i = start; i < std::min(decks.size(), start + batch); ++i) {
            const auto& [deck, kind] = decks[i];
            // Waits for the run to end before its TIFF is read. The list of runs is new in each
            // batch, hence the index i - start.
            ProcessResult r = runs[i - start].get();
            EXPECT_EQ(r.status, 0) << deck << "\n" << r.err;
            EXPECT_EQ(r.err, "") << deck;
            const std::string data = readFileBytes(out.file(std::to_string(i) + ".tif"));
            const std::vector<std::uint8_t> bytes(data.begin(), data.end());
            tifftest::File file;
            // A failure here leaves the test at once. Futures from std::async wait in their
            // destructors, so the rest of the batch finishes before out is destroyed.
            ASSERT_NO_THROW(file = tifftest::parse(bytes)) << deck;
            EXPECT_EQ(file.pages.size(), slideCount(deck, kind)) << deck;
            // Tag 257 is ImageLength, the page height in pixels.
            for (const auto& page : file.pages) EXPECT_EQ(page.value(257), 150u) << deck;
        }
    }
}

}  // namespace
}  // namespace corvasse::test
