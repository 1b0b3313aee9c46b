// One legacy slide's drawing: the input is the shape records inside the slide's group
// (OfficeArtSpContainer and SpgrContainer records), wrapped in a sound deck, then loaded,
// lowered into the draw model and drawn.
#include <cstdint>

#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"
#include "support/draw_small.h"
#include "support/fuzz_support.h"
#include "support/ppt_builder.h"

using namespace corvasse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    test::ppt_builder::Deck deck;
    deck.addSlide(256).shape(Bytes(data, data + size)).notes({"notes"});
    const Bytes file = deck.build();
    fuzz::tolerateOrdinaryFailures([&] {
        auto ole = ole2::CompoundFile::open(file);
        auto show = ppt::SlideShow::load(*ole);
        for (const auto& s : show->getSlides()) {
            fuzz::tolerateOrdinaryFailures([&] {
                for (const auto* shape : s.getShapes())
                    if (shape->isMovieShape()) (void)shape->getMoviePath();
            });
            fuzz::drawSmall(s.toScene());
        }
    });
    return 0;
}
