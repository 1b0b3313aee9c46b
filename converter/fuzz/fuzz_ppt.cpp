// The legacy presentation model: load a compound file, then everything the jobs ask of it
// (page size, slides, identifiers, notes, movie paths) and each slide's draw-model scene.
#include <cstdint>

#include "present/draw/model.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"
#include "support/containers.h"
#include "support/fuzz_support.h"

using namespace corvasse;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
    // These names steer the mutator towards the streams that hold the slides and the pointer to
    // the current edit.
    return fuzz::mutateContainer(data, size, maxSize, seed, {"PowerPoint Document", "Current User"});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A failure while opening, loading or reading notes leaves the slide loop and ends the run for
    // this input.
    fuzz::tolerateOrdinaryFailures([&] {
        auto file = ole2::CompoundFile::open(Bytes(data, data + size));
        auto show = ppt::SlideShow::load(*file);
        (void)show->getPageSize();
        for (const auto& slide : show->getSlides()) {
            (void)slide.sheetNumber();
            if (const auto* notes = slide.getNotesSheet())
                if (const auto* runs = notes->getTextRuns())
                    for (const auto& run : *runs) (void)run.getText();
            // Each shape gets its own guard, so that one bad movie reference does not keep the
            // remaining shapes from being tried.
            for (const auto* shape : slide.getShapes())
                fuzz::tolerateOrdinaryFailures([&] {
                    if (shape->isMovieShape()) (void)shape->getMoviePath();
                });
            // Guarded separately as well: a slide that cannot be lowered must not hide the slides
            // after it.
            fuzz::tolerateOrdinaryFailures([&] { (void)slide.toScene(); });
        }
    });
    return 0;
}
