#pragma once
// The thumbnail job's window on the presentation library: loading either kind of
// presentation, lowering one slide to a scene, and drawing a scene. Everything the job needs
// of the readers and the renderer passes through here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/thread_with_result.h"
#include "present/base/page_size.h"

typedef struct _cairo cairo_t;

namespace corvasse::draw {
struct Scene;
}

namespace corvasse::slides {

// A loaded presentation as the workers see it: the page size and the slides in presentation
// order. The slide list keeps the loaded presentation alive.
struct Loaded {
    std::shared_ptr<const PageSize> pageSize;
    PptSlideList pptSlides;
    PptxSlideList pptxSlides;
    std::size_t slideCount = 0;
};

// A legacy binary presentation: the whole file read into memory, its compound file opened and
// the slide show loaded from it.
Loaded loadLegacy(const std::string& inputFile);
// An Office Open XML package, opened by its absolute path.
Loaded loadPackage(const std::string& inputFile);

// Slide `index` of a list, lowered to a scene. IndexOutOfRange outside the list.
draw::Scene legacyScene(const PptSlideList& slides, std::size_t index);
draw::Scene packageScene(const PptxSlideList& slides, std::size_t index);

// One renderer per worker thread.
class SlideRenderer {
public:
    SlideRenderer();
    ~SlideRenderer();
    SlideRenderer(const SlideRenderer&) = delete;
    SlideRenderer& operator=(const SlideRenderer&) = delete;
    void render(const draw::Scene& scene, cairo_t* cr);
    // Lines at least this wide, in points (see draw::Renderer).
    void setMinimumLineWidth(double points);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvasse::slides
