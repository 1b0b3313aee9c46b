// The package and its presentation model: open a ZIP, read the presentation part, its slide
// identifiers and notes, load the full model and lower each slide into the draw model.
#include <cstdint>

#include "present/draw/model.h"
#include "present/opc/package.h"
#include "present/pptx/slideshow.h"
#include "support/containers.h"
#include "support/fuzz_support.h"

using namespace corvasse;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
    return fuzz::mutateContainer(data, size, maxSize, seed,
                                 {"presentation.xml", "slides/slide", ".rels", "[Content_Types]", "slideLayout",
                                  "slideMaster", "theme", "notesSlide"});
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::tolerateOrdinaryFailures([&] {
        auto package = opc::Package::openMemory(Bytes(data, data + size));
        for (const auto& rel : package->coreDocumentRelationships()) (void)rel.targetPart;
        fuzz::tolerateOrdinaryFailures([&] {
            auto presentation = pptx::XSLFSlideShow::open(package);
            for (const auto& entry : presentation->getSlideReferences())
                fuzz::tolerateOrdinaryFailures([&] { (void)presentation->notesParagraphs(entry); });
        });
        auto show = pptx::XMLSlideShow::open(package);
        (void)show->getPageSize();
        for (const auto& slide : show->getSlides())
            fuzz::tolerateOrdinaryFailures([&] { (void)slide.toScene(); });
    });
    return 0;
}
