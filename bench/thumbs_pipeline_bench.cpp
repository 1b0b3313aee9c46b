// The per-slide work of a thumbnail worker on a synthetic 720 x 540 slide (gradient
// background, shapes, a picture and text): canvas, drawing, scaling to 150 px high and the
// palette reduction; and the writing of a 200-page thumbnail file.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/thumbnail.h"
#include "image/image.h"
#include "present/draw/model.h"
#include "present/draw/renderer.h"
#include "tiff/tif_convert.h"

namespace {
using namespace corvasse;
using namespace corvasse::draw;

// 0xffc000 gives red 255, green 192 and blue 0; the alpha is fixed at 1.0.
Color colour(std::uint32_t v) { return Color{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 1.0}; }

// Fills the surface's memory directly, encodes it as PNG and returns the bytes. Both sizes must be
// positive; the pattern is the same on each call.
Bytes photoPng(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto r = std::uint32_t(128 + 127 * std::sin(x * 0.02 + y * 0.01));
            auto g = std::uint32_t(y * 255 / h);
            auto b = std::uint32_t((x ^ y) & 0xff);
            // The stride counts bytes, so the row offset is added before the cast to 32-bit
            // pixels. In RGB24 each pixel is one native-order word with red in bits 16 to 23,
            // green in 8 to 15 and blue in 0 to 7.
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = (r << 16) | (g << 8) | b;
        }
    // Cairo must be told that pixels were changed outside its own drawing before it uses the
    // surface again.
    cairo_surface_mark_dirty(s);
    Bytes out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* d, unsigned int n) {
            static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), d, d + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

Scene syntheticSlide() {
    // Static, so the PNG is encoded on the first call only; later calls copy the stored bytes into
    // a new Picture.
    static const Bytes photo = photoPng(800, 600);
    Scene s;
    s.background.kind = Fill::Kind::LinearGradient;
    s.background.stops = {{0, colour(0x1f3864)}, {1, colour(0x4472c4)}};
    s.background.angle = 90;
    // One paragraph stays plain; with several, each gets its number and a bullet, so a count of 6
    // gives texts ending in 1 to 6.
    auto textShape = [](Rect box, const std::string& text, double size, int paragraphs) {
        Shape sh;
        sh.box = box;
        TextFrame tf;
        for (int i = 0; i < paragraphs; ++i) {
            Paragraph p;
            TextRun r;
            r.text = text + (paragraphs > 1 ? " " + std::to_string(i + 1) : "");
            r.size = size;
            r.color = colour(0xffffff);
            p.runs = {r};
            if (paragraphs > 1) {
                p.bullet.kind = Bullet::Kind::Char;
                p.bullet.character = "\u2022";
                p.marginLeft = 20;
                p.indent = -20;
            }
            tf.paragraphs.push_back(p);
        }
        sh.text = tf;
        return sh;
    };
    s.shapes.push_back(textShape({36, 24, 648, 60}, "Quarterly review of the synthetic slide", 32, 1));
    s.shapes.push_back(textShape({36, 110, 330, 380}, "A bullet point with words that wrap onto a second line", 18, 6));
    Shape pic;
    pic.kind = Shape::Kind::Picture;
    pic.box = {390, 130, 300, 225};
    pic.fill.kind = Fill::Kind::Picture;
    auto p = std::make_shared<Picture>();
    p->format = Picture::Format::Png;
    p->data = photo;
    pic.fill.picture = p;
    s.shapes.push_back(pic);
    Shape box;
    box.box = {390, 380, 140, 90};
    box.geometry.preset = "roundRect";
    box.fill.kind = Fill::Kind::Solid;
    box.fill.color = colour(0xffc000);
    box.line.fill.kind = Fill::Kind::Solid;
    box.line.fill.color = colour(0xed7d31);
    box.line.width = 3;
    s.shapes.push_back(box);
    return s;
}

// The caller owns the returned canvas. White goes down before the scene, and the context is
// destroyed before the flush, so the pixels are complete for whoever reads them next.
std::unique_ptr<image::RgbImage> drawnCanvas(Renderer& renderer, const Scene& scene) {
    auto canvas = image::RgbImage::create(720, 540);
    cairo_t* cr = cairo_create(canvas->surface());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, 720, 540);
    cairo_fill(cr);
    renderer.render(scene, cr);
    cairo_destroy(cr);
    canvas->flush();
    return canvas;
}

// The renderer and the scene are reused, so the loop times a new canvas, the drawing and the
// thumbnail, but not their construction.
void BM_WorkerSlideToPaletteThumbnail(benchmark::State& state) {
    Renderer renderer;
    const Scene scene = syntheticSlide();
    for (auto _ : state) {
        auto canvas = drawnCanvas(renderer, scene);
        benchmark::DoNotOptimize(makePaletteThumbnail(*canvas));
    }
}
BENCHMARK(BM_WorkerSlideToPaletteThumbnail)->Unit(benchmark::kMillisecond);

void BM_ScaleAndPaletteOnly(benchmark::State& state) {
    Renderer renderer;
    // Drawn once before the loop, which leaves only the thumbnail step to be timed.
    auto canvas = drawnCanvas(renderer, syntheticSlide());
    for (auto _ : state) benchmark::DoNotOptimize(makePaletteThumbnail(*canvas));
}
BENCHMARK(BM_ScaleAndPaletteOnly)->Unit(benchmark::kMillisecond);

void BM_WriteTwoHundredPageTiff(benchmark::State& state) {
    Renderer renderer;
    auto canvas = drawnCanvas(renderer, syntheticSlide());
    // One thumbnail fills all 200 places, so the loop times the file writing without any drawing;
    // the count passed to convert equals the list's size.
    tiff::ImageList pages(200, makePaletteThumbnail(*canvas));
    for (auto _ : state)
        benchmark::DoNotOptimize(tiff::TIFConvert::convert(pages, 200, tiff::TIFConvert::COMPRESSION_NONE, 0.25f));
}
BENCHMARK(BM_WriteTwoHundredPageTiff)->Unit(benchmark::kMillisecond);

}  // namespace
