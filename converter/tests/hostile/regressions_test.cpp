// Inputs that the fuzz targets found to break the readers or the renderer, as small fixtures
// built here. Each is loaded, lowered and drawn in process, as the workers do; the sanitizer
// build turns any undefined behaviour back into a failure.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "present/base/errors.h"
#include "present/draw/picture.h"
#include "present/draw/renderer.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/slideshow.h"
#include "support/ppt_builder.h"
#include "support/process.h"

namespace corvasse::test {
namespace {

namespace pb = ppt_builder;

struct Regression {
    std::string name;
    std::string what;  // what the input did before the fix
    std::function<void()> exercise;
};

void PrintTo(const Regression& r, std::ostream* os) { *os << r.name; }

// A top-level shape that has only a child anchor, with the given corners (RectStruct, 32-bit).
Bytes childAnchoredShape(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    return pb::container(0xF004, {pb::atom(0xF00A, pb::cat({pb::u32(3000), pb::u32(0xA00)}), 1, 2),
                                  pb::atom(0xF00F, pb::cat({pb::i32(l), pb::i32(t), pb::i32(r), pb::i32(b)}))});
}

void drawSmall(const draw::Scene& scene);

// Loads, lowers and draws every slide; a clean refusal is a sound outcome.
void drawLegacy(const Bytes& file) {
    try {
        auto ole = ole2::CompoundFile::open(file);
        auto show = ppt::SlideShow::load(*ole);
        for (const auto& slide : show->getSlides()) drawSmall(slide.toScene());
    } catch (const Failure&) {
    }
}

// Reads its size and decodes it, full size and scaled, as the renderer does.
void decode(draw::Picture::Format format, const std::string& fixture) {
    draw::Picture picture;
    picture.format = format;
    std::string bytes = readFileBytes((std::filesystem::path(__FILE__).parent_path() / "fixtures" / fixture).string());
    ASSERT_FALSE(bytes.empty()) << fixture;
    picture.data.assign(bytes.begin(), bytes.end());
    (void)draw::pictureSize(picture);
    (void)draw::decodePicture(picture, 0, 0);
    (void)draw::decodePicture(picture, 20, 15);
}

std::vector<Regression> regressions() {
    return {
        {"LegacyAnchorCornersFarApart", "right minus left overflowed 32 bits in the lowering (undefined behaviour)",
         [] {
             pb::Deck d;
             d.addSlide(256).shape(childAnchoredShape(-2130706431, 0, 197197824, 100));
             d.addSlide(257).shape(pb::groupShape({childAnchoredShape(-2147483647, -2147483647, 2147483647, 2147483647)}));
             drawLegacy(d.build());
         }},
        {"EmfPlusRecordBeyondItsComment", "libemf2svg read past the picture's buffer (heap-buffer-overflow)",
         [] { decode(draw::Picture::Format::Emf, "emfplus-record-beyond-comment.emf"); }},
        {"WmfBitmapLargerThanLimits", "libwmf sized a bitmap's pixels by its header alone (11 GB allocation)",
         [] { decode(draw::Picture::Format::Wmf, "wmf-bitmap-larger-than-limits.wmf"); }},
    };
}

void drawSmall(const draw::Scene& scene) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 120), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    if (scene.width > 0 && scene.height > 0) cairo_scale(cr.get(), 160 / scene.width, 120 / scene.height);
    draw::Renderer renderer;
    renderer.render(scene, cr.get());
}

class Regressions : public ::testing::TestWithParam<Regression> {};

TEST_P(Regressions, RunsWithoutFault) { GetParam().exercise(); }

INSTANTIATE_TEST_SUITE_P(Found, Regressions, ::testing::ValuesIn(regressions()),
                         [](const ::testing::TestParamInfo<Regression>& info) { return info.param.name; });

}  // namespace
}  // namespace corvasse::test
