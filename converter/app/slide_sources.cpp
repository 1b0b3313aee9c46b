// Adapter between the thumbnail job and the presentation library. Each part is compiled in
// once its library headers are present, so the job builds while they are being written.
#include "app/slide_sources.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "present/base/errors.h"
#include "present/base/limits.h"
#include "present/draw/model.h"

#if __has_include("present/ppt/slideshow.h") && __has_include("present/ole2/compound_file.h")
// Needs both headers, because loading goes through the compound file to the slide show. Without
// the macro the legacy functions still link, but throw IllegalState when called.
#define CORVASSE_HAS_LEGACY 1
#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"
#endif
#if __has_include("present/pptx/slideshow.h")
#define CORVASSE_HAS_PACKAGE 1
#include "present/pptx/slideshow.h"
#endif
#if __has_include("present/draw/renderer.h")
#define CORVASSE_HAS_RENDERER 1
#include "present/draw/renderer.h"
#endif

namespace corvasse::slides {

namespace {

// Lets a caller write deref(x) whether the library returns an object or a smart pointer to one.
// For a smart pointer the compiler prefers the two more specialised overloads below, which turn
// null into MissingObject instead of dereferencing it.
template <class T>
const T& deref(const T& v) { return v; }
template <class T>
const T& deref(const std::shared_ptr<T>& p) { if (!p) throw MissingObject("presentation not loaded"); return *p; }
template <class T>
const T& deref(const std::unique_ptr<T>& p) { if (!p) throw MissingObject("presentation not loaded"); return *p; }

// A slide list that also owns the presentation it came from.
template <class Show, class Slide>
std::shared_ptr<const std::vector<Slide>> holdingShow(std::shared_ptr<const Show> show,
                                                      std::shared_ptr<const std::vector<Slide>> list) {
    if (!list) throw MissingObject("presentation has no slide list");
    // The pair holds one reference to the show and one to the list. Its members are destroyed in
    // reverse order, so the list's reference goes before the show's.
    auto both = std::make_shared<std::pair<std::shared_ptr<const Show>, std::shared_ptr<const std::vector<Slide>>>>(
        std::move(show), std::move(list));
    // Aliasing constructor: the result points at the list but counts references on the pair. Any
    // copy of it therefore keeps the show loaded, and the last copy to go releases both.
    return std::shared_ptr<const std::vector<Slide>>(both, both->second.get());
}

// Returns a reference into the list, valid only while the caller still holds that list.
template <class List>
const auto& slideAt(const List& slides, std::size_t index) {
    if (!slides) throw MissingObject("no slide list for this document kind");
    // The index is unsigned, so one upper test is enough: with 3 slides, 0 to 2 pass and 3 throws.
    if (index >= slides->size())
        throw IndexOutOfRange("slide " + std::to_string(index) + " of " + std::to_string(slides->size()));
    return (*slides)[index];
}

}  // namespace

// Fills only the legacy slide list; the package list stays null, and slideAt reports a null list
// as MissingObject.
Loaded loadLegacy(const std::string& inputFile) {
#ifdef CORVASSE_HAS_LEGACY
    Bytes bytes = platform::readFile(platform::absolutePath(inputFile), limits::kMaxInputBytes);
    auto cf = ole2::CompoundFile::open(std::move(bytes));
    std::shared_ptr<const ppt::SlideShow> show = ppt::SlideShow::load(deref(cf));
    if (!show) throw MissingObject("legacy slide show not loaded");
    Loaded l;
    l.pageSize = std::make_shared<const PageSize>(show->getPageSize());
    // show is copied, not moved: the order in which arguments are evaluated is unspecified, so a
    // move could empty it before show->slideList() runs.
    l.pptSlides = holdingShow<ppt::SlideShow, ppt::Slide>(show, show->slideList());
    // Taken from the list itself, so every index below slideCount is one that slideAt accepts.
    l.slideCount = l.pptSlides->size();
    return l;
#else
    throw IllegalState("the legacy presentation reader is not built into this converter (" + inputFile + ")");
#endif
}

// Mirrors loadLegacy for packages, except that the library opens the path itself instead of
// receiving the file's bytes. Here pptSlides is the list that stays null.
Loaded loadPackage(const std::string& inputFile) {
#ifdef CORVASSE_HAS_PACKAGE
    std::shared_ptr<const pptx::XMLSlideShow> show = pptx::XMLSlideShow::open(platform::absolutePath(inputFile));
    if (!show) throw MissingObject("package slide show not loaded");
    Loaded l;
    l.pageSize = std::make_shared<const PageSize>(show->getPageSize());
    l.pptxSlides = holdingShow<pptx::XMLSlideShow, pptx::XSLFSlide>(show, show->slideList());
    l.slideCount = l.pptxSlides->size();
    return l;
#else
    throw IllegalState("the package presentation reader is not built into this converter (" + inputFile + ")");
#endif
}

draw::Scene legacyScene(const PptSlideList& slides, std::size_t index) {
#ifdef CORVASSE_HAS_LEGACY
    return slideAt(slides, index).toScene();
#else
    throw IllegalState("the legacy presentation reader is not built into this converter (slide " +
                       std::to_string(index) + ")");
#endif
}

draw::Scene packageScene(const PptxSlideList& slides, std::size_t index) {
#ifdef CORVASSE_HAS_PACKAGE
    return slideAt(slides, index).toScene();
#else
    throw IllegalState("the package presentation reader is not built into this converter (slide " +
                       std::to_string(index) + ")");
#endif
}

#ifdef CORVASSE_HAS_RENDERER
// Keeps the renderer's type out of the header, whose users need only the forward declarations
// there.
struct SlideRenderer::Impl {
    draw::Renderer renderer;
};
SlideRenderer::SlideRenderer() : impl_(std::make_unique<Impl>()) {}
void SlideRenderer::render(const draw::Scene& scene, cairo_t* cr) { impl_->renderer.render(scene, cr); }
void SlideRenderer::setMinimumLineWidth(double points) { impl_->renderer.setMinimumLineWidth(points); }
#else
struct SlideRenderer::Impl {};
SlideRenderer::SlideRenderer() = default;
// Does nothing, so a worker can still set up its renderer in a build without one; the failure
// appears at the first render call.
void SlideRenderer::setMinimumLineWidth(double) {}
void SlideRenderer::render(const draw::Scene&, cairo_t*) {
    throw IllegalState("the slide renderer is not built into this converter");
}
#endif
// Defined here because unique_ptr can delete an Impl only where that type is complete. It stands
// outside the conditional block and serves both variants.
SlideRenderer::~SlideRenderer() = default;

}  // namespace corvasse::slides
