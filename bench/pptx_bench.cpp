// Opening a package and reading its presentation part, as detection and each section of the
// information job do.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "present/pptx/slideshow.h"

namespace {

// Walks the folder once and keeps the path of the biggest regular file; on a tie the first one met
// stays, because the comparison is strict. A missing folder, or one with nothing but empty files,
// gives an empty path.
std::string largestDeck() {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(CORVASSE_CORPUS) / "pptx";
    std::string best;
    std::uintmax_t size = 0;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields an end iterator instead of an
    // exception, so the loop body does not run.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.file_size() > size) {
            size = e.file_size();
            best = e.path().string();
        }
    return best;
}

void BM_OpenPresentationPart(benchmark::State& state) {
    std::string path = largestDeck();
    if (path.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state) {
        auto show = corvasse::pptx::XSLFSlideShow::open(corvasse::opc::Package::open(path));
        benchmark::DoNotOptimize(show->getSlideReferences());
    }
}
BENCHMARK(BM_OpenPresentationPart)->Unit(benchmark::kMillisecond);

void BM_NotesOfAllSlides(benchmark::State& state) {
    std::string path = largestDeck();
    if (path.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state) {
        auto show = corvasse::pptx::XSLFSlideShow::open(corvasse::opc::Package::open(path));
        // The package is opened again in each iteration, so the time covers opening plus the notes
        // of each referenced slide.
        for (const auto& r : show->getSlideReferences()) benchmark::DoNotOptimize(show->notesParagraphs(r));
    }
}
BENCHMARK(BM_NotesOfAllSlides)->Unit(benchmark::kMillisecond);

void BM_LoadForDrawing(benchmark::State& state) {
    std::string path = largestDeck();
    if (path.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(corvasse::pptx::XMLSlideShow::open(path));
}
BENCHMARK(BM_LoadForDrawing)->Unit(benchmark::kMillisecond);

}  // namespace


