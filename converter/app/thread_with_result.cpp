/*
 * Renders a range of slides on a separate thread and delivers the thumbnails in one call. The
 * owner constructs the worker, sets the result callback and then calls start, which executes run
 * on the new thread. For each slide, run draws a scene on a page-sized canvas and reduces it to a
 * palette thumbnail. An ordinary failure is logged and delivers nothing, not even the slides
 * already finished; a severe one leaves run and is reported by the thread's body.
 */
#include "app/thread_with_result.h"

#include <cairo.h>

#include <atomic>
#include <system_error>

#include "app/arguments.h"
#include "app/slide_sources.h"
#include "app/thumbnail.h"
#include "image/image.h"
#include "platform/platform.h"
#include "present/base/errors.h"
#include "present/draw/model.h"

namespace corvasse {

namespace {

struct CairoContext {
    explicit CairoContext(cairo_surface_t* s) : cr(cairo_create(s)) {}
    ~CairoContext() { cairo_destroy(cr); }
    CairoContext(const CairoContext&) = delete;
    CairoContext& operator=(const CairoContext&) = delete;
    cairo_t* cr;
};

// Memory exhaustion becomes std::bad_alloc, keeping it distinct from other cairo failures, which
// carry the slide's index and cairo's own text.
void checkContext(cairo_t* cr, std::size_t slide) {
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) return;
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    throw InvalidArgument("drawing slide " + std::to_string(slide) + " failed: " + cairo_status_to_string(status));
}

// Atomic, so workers started from different threads still get distinct numbers for their failure
// reports.
std::atomic<int> threadNumber{0};

// Thinnest line on a thumbnail, in thumbnail pixels.
constexpr double kMinLineThumbnailPixels = 1.0;

}  // namespace

ThreadWithResult::ThreadWithResult(std::string slideShow, std::int32_t startSlide, std::int32_t endSlide,
                                   std::shared_ptr<const PageSize> pgsize, std::string fileType,
                                   PptSlideList pptSlides, PptxSlideList pptxSlides, std::string thumbFilePath)
    : slideShow(std::move(slideShow)),
      startSlide(startSlide),
      endSlide(endSlide),
      pgsize(std::move(pgsize)),
      fileType(std::move(fileType)),
      pptSlides(std::move(pptSlides)),
      pptxSlides(std::move(pptxSlides)),
      thumbFilePath(std::move(thumbFilePath)) {}

// The thread uses this object's members through the captured pointer, so they must outlive run.
ThreadWithResult::~ThreadWithResult() { join(); }

// Stores a bare pointer: the callback must outlive the thread, and has to be set before start
// because run reads it without a lock.
void ThreadWithResult::setResultSetter(ResultSetter& s) { setter = &s; }

void ThreadWithResult::start() {
    const int number = threadNumber++;
    try {
        thread_ = std::thread([this, number] {
            // What run() lets pass (a severe condition) ends this thread only, reported as the
            // platform reports a thread's uncaught failure; the other workers go on.
            try {
                run();
            } catch (const std::exception& e) {
                // Reporting can itself throw, and an exception that leaves a thread's function
                // terminates the whole process.
                try {
                    platform::printErrLines("Exception in thread \"Thread-" + std::to_string(number) + "\" " + trace(e));
                } catch (...) {
                }
            } catch (...) {
            }
        });
    } catch (const std::system_error& e) {
        throw SevereError(std::string("cannot create a worker thread: ") + e.what());
    }
}

void ThreadWithResult::join() {
    // A thread that waits for itself would deadlock, hence the identity test. After a completed
    // join the thread is no longer joinable, so a repeated call returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ThreadWithResult::run() {
    try {
        if (endSlide < startSlide) throw IndexOutOfRange("slide range " + std::to_string(startSlide) + " to " + std::to_string(endSlide));
        // Slides 3 to 6 give three entries, with slide 3 at position 0. An empty range skips the
        // drawing but still reports an empty result.
        std::vector<ImageRef> result(std::size_t(endSlide - startSlide));
        const bool legacy = equalsIgnoreCase(fileType, ".ppt");
        const bool package = !legacy && equalsIgnoreCase(fileType, ".pptx");
        if ((legacy || package) && !result.empty()) {
            if (!pgsize) throw MissingObject("page size of a " + fileType + " presentation");
            slides::SlideRenderer renderer;
            // Converts thumbnail pixels to page units: if the page is ten times as high as the
            // thumbnail, lines are at least 10 units wide and shrink to about one pixel.
            renderer.setMinimumLineWidth(kMinLineThumbnailPixels * double(pgsize->height) / kThumbnailHeight);
            for (std::size_t k = 0; k < result.size(); ++k) {
                const std::size_t index = std::size_t(startSlide) + k;
                auto canvas = image::RgbImage::create(pgsize->width, pgsize->height);
                {
                    CairoContext ctx(canvas->surface());
                    cairo_set_source_rgb(ctx.cr, 1, 1, 1);
                    cairo_rectangle(ctx.cr, 0, 0, pgsize->width, pgsize->height);
                    cairo_fill(ctx.cr);
                    const draw::Scene scene =
                        legacy ? slides::legacyScene(pptSlides, index) : slides::packageScene(pptxSlides, index);
                    renderer.render(scene, ctx.cr);
                    // A cairo context keeps its first error and ignores later drawing, so one
                    // check covers everything since cairo_create.
                    checkContext(ctx.cr, index);
                }
                // Runs after the inner block has destroyed the context, so drawing has ended
                // before the pixels are read.
                canvas->flush();
                result[k] = makePaletteThumbnail(*canvas);
            }
        }
        // Nothing more is drawn: this worker's hold on the presentation ends here.
        pptSlides.reset();
        pptxSlides.reset();
        if (!setter) throw IllegalState("worker has no result callback");
        setter->setResult(result);
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
        platform::printErr("Could not write thumbs");
        platform::printErrLines(trace(e));
    }
}

}  // namespace corvasse
