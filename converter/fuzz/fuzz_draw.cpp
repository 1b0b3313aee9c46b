// Drawing: one slide of a loaded presentation (either kind, by its signature) drawn into a
// small canvas, the page scaled to fit as a thumbnail is.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "present/draw/model.h"
#include "present/ole2/compound_file.h"
#include "present/opc/package.h"
#include "present/ppt/slideshow.h"
#include "present/pptx/slideshow.h"
#include "support/containers.h"
#include "support/draw_small.h"
#include "support/fuzz_support.h"

using namespace corvasse;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
    return fuzz::mutateContainer(data, size, maxSize, seed,
                                 {"PowerPoint Document", "Pictures", "slides/slide", "media/", "slideLayout",
                                  "slideMaster", "theme"});
}


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The last byte picks the slide.
    const std::size_t choice = data[size - 1];
    fuzz::tolerateOrdinaryFailures([&] {
        if (fuzz::looksLikeOle(data, size)) {
            auto file = ole2::CompoundFile::open(Bytes(data, data + size));
            auto show = ppt::SlideShow::load(*file);
            const auto& slides = show->getSlides();
            if (!slides.empty()) fuzz::drawSmall(slides[choice % slides.size()].toScene());
        } else if (fuzz::looksLikeZip(data, size)) {
            auto show = pptx::XMLSlideShow::open(opc::Package::openMemory(Bytes(data, data + size)));
            const auto& slides = show->getSlides();
            if (!slides.empty()) fuzz::drawSmall(slides[choice % slides.size()].toScene());
        }
    });
    return 0;
}
