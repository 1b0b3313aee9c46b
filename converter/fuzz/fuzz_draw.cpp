// Drawing: one slide of a loaded presentation (either kind, by its signature) drawn into a
// small canvas, the page scaled to fit as a thumbnail is.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "present/draw/model.h"
#include "present/draw/renderer.h"
#include "present/ole2/compound_file.h"
#include "present/opc/package.h"
#include "present/ppt/slideshow.h"
#include "present/pptx/slideshow.h"
#include "support/containers.h"
#include "support/fuzz_support.h"

using namespace corvasse;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
    return fuzz::mutateContainer(data, size, maxSize, seed,
                                 {"PowerPoint Document", "Pictures", "slides/slide", "media/", "slideLayout",
                                  "slideMaster", "theme"});
}

namespace {
void drawSmall(const draw::Scene& scene) {
    if (!(scene.width > 0 && scene.height > 0)) return;
    const double scale = std::min(200.0 / scene.width, 150.0 / scene.height);
    const int w = std::max(1, int(scene.width * scale)), h = std::max(1, int(scene.height * scale));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    static draw::Renderer renderer;
    renderer.render(scene, cr.get());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The last byte picks the slide.
    const std::size_t choice = data[size - 1];
    fuzz::tolerateOrdinaryFailures([&] {
        if (fuzz::looksLikeOle(data, size)) {
            auto file = ole2::CompoundFile::open(Bytes(data, data + size));
            auto show = ppt::SlideShow::load(*file);
            const auto& slides = show->getSlides();
            if (!slides.empty()) drawSmall(slides[choice % slides.size()].toScene());
        } else if (fuzz::looksLikeZip(data, size)) {
            auto show = pptx::XMLSlideShow::open(opc::Package::openMemory(Bytes(data, data + size)));
            const auto& slides = show->getSlides();
            if (!slides.empty()) drawSmall(slides[choice % slides.size()].toScene());
        }
    });
    return 0;
}
