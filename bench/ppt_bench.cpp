// Reading a legacy deck from its file bytes, as detection and each section of the information
// job do: compound file, user edits, persist directory, document, slides, notes and masters.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"

namespace {

corvasse::Bytes largestLegacyDeck() {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(CORVASSE_CORPUS) / "ppt";
    fs::path best;
    std::uintmax_t size = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.file_size() > size) {
            size = e.file_size();
            best = e.path();
        }
    if (best.empty()) return {};
    std::ifstream in(best, std::ios::binary);
    return corvasse::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_LoadLegacyDeck(benchmark::State& state) {
    corvasse::Bytes data = largestLegacyDeck();
    if (data.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    for (auto _ : state) {
        auto file = corvasse::ole2::CompoundFile::open(data);
        auto show = corvasse::ppt::SlideShow::load(*file);
        benchmark::DoNotOptimize(show->getSlides().size());
    }
}
BENCHMARK(BM_LoadLegacyDeck)->Unit(benchmark::kMillisecond);

}  // namespace
