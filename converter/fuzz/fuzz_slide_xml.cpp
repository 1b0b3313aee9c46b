// One package slide's XML, wrapped in a sound package (master, layout, theme, a picture), then
// loaded, lowered into the draw model and drawn. Mutations reach the DrawingML directly
// instead of getting lost in the ZIP container.
#include <cstdint>
#include <string>

#include "hostile/pictures.h"
#include "present/opc/package.h"
#include "present/pptx/slideshow.h"
#include "support/containers.h"
#include "support/draw_small.h"
#include "support/fuzz_support.h"
#include "support/pptx_builder.h"

using namespace corvasse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string jpeg = test::jpegClaiming(8, 8, 8, 8);
    pptx_builder::Deck deck;
    auto& slide = deck.addSlide();
    // Picture relationships rId3 (JPEG) and rId4 (missing target) for r:embed to find.
    slide.rel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image", "../media/image1.jpeg");
    slide.rel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image", "../media/missing.png");
    slide.part("ppt/media/image1.jpeg", jpeg).xml(std::string(reinterpret_cast<const char*>(data), size));
    fuzz::Members members;
    for (auto& [name, bytes] : deck.parts()) members.emplace_back(name, bytes);
    const std::string zip = fuzz::writeZip(members);
    fuzz::tolerateOrdinaryFailures([&] {
        auto show = pptx::XMLSlideShow::open(opc::Package::openMemory(Bytes(zip.begin(), zip.end())));
        for (const auto& s : show->getSlides()) fuzz::drawSmall(s.toScene());
    });
    return 0;
}
