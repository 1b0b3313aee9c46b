// Rendering of a synthetic 720 x 540 slide: background, shapes, pictures and text, onto a
// fresh white canvas as the slide-range worker makes it.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "present/draw/renderer.h"

namespace {
using namespace corvasse;
using namespace corvasse::draw;

// Splits 0xRRGGBB into bytes; the narrowing casts drop the higher bits. 0x1f3864 becomes 0x1f,
// 0x38 and 0x64, with alpha 1.0.
Color rgb(std::uint32_t v) { return Color{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 1.0}; }

// Compresses a generated pattern in memory, row by row, and returns the JPEG bytes. Width and
// height must be positive. The pattern depends only on the size, so each run decodes the same
// data.
Bytes jpegPhoto(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // With a null buffer and zero length, libjpeg allocates the output itself and enlarges it as
    // needed; the caller must free it.
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so this follows in_color_space; the quality
    // is set after it, or the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            // The sine keeps this between 1 and 255, so the cast cannot wrap. The green value
            // below grows from 0 at the top to 254 on the last of 1200 rows.
            row[std::size_t(x) * 3] = static_cast<unsigned char>(128 + 127 * std::sin(x * 0.02 + y * 0.01));
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(y * 255 / h);
            row[std::size_t(x) * 3 + 2] = static_cast<unsigned char>((x ^ y) & 0xff);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes out the remaining data and sets buf and len, so both are read only after
    // it. Destroying the compressor does not release buf, which needs its own free.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

// Draws one disc on a transparent surface and collects the PNG bytes. For 256 x 256 the radius is
// 102.4, so the corners stay transparent, and the disc itself is slightly see-through: the picture
// needs blending.
Bytes pngLogo(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0.8, 0.2, 0.1, 0.9);
    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    Bytes out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* o = static_cast<Bytes*>(closure);
            o->insert(o->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

PictureRef pictureOf(Picture::Format f, const Bytes& data) {
    auto p = std::make_shared<Picture>();
    p->format = f;
    p->data = data;
    return p;
}

TextRun run(const std::string& t, double size, std::uint32_t color = 0x202020) {
    TextRun r;
    r.text = t;
    r.size = size;
    r.color = rgb(color);
    return r;
}

Scene slide(const PictureRef& photo, const PictureRef& logo) {
    Scene s;
    s.background.kind = Fill::Kind::LinearGradient;
    s.background.stops = {{0, rgb(0xffffff)}, {1, rgb(0xdde6f5)}};
    s.background.angle = 90;

    Shape title;
    title.box = {36, 24, 648, 70};
    TextFrame tf;
    tf.anchor = TextFrame::Anchor::Bottom;
    Paragraph tp;
    tp.runs = {run("Quarterly review of the synthetic benchmark", 32, 0x1f3864)};
    tf.paragraphs = {tp};
    title.text = tf;
    s.shapes.push_back(title);

    Shape body;
    body.box = {36, 110, 360, 380};
    TextFrame bf;
    bf.fontScale = 0.925;
    for (int i = 0; i < 7; ++i) {
        Paragraph p;
        p.marginLeft = 22;
        // The negative indent cancels the margin for the first line, where the bullet stands: it
        // starts at 0 and the wrapped lines at 22. On odd items the margin is 46, so the two are
        // 24 and 46.
        p.indent = -22;
        p.level = i % 2;
        if (p.level) p.marginLeft += 24;
        p.bullet.kind = Bullet::Kind::Char;
        p.bullet.character = "\u2022";
        p.spaceBefore = {Spacing::Unit::Percent, 20};
        p.lineSpacing = {Spacing::Unit::Percent, 90};
        p.runs = {run("Bullet point with some words that wrap onto the next line ", 20),
                  run("emphasis " + std::to_string(i), 20, 0xc00000)};
        p.runs[1].bold = true;
        bf.paragraphs.push_back(p);
    }
    body.text = bf;
    s.shapes.push_back(body);

    Shape pic;
    pic.kind = Shape::Kind::Picture;
    pic.box = {420, 110, 264, 198};
    pic.fill.kind = Fill::Kind::Picture;
    pic.fill.picture = photo;
    pic.line.fill.kind = Fill::Kind::Solid;
    pic.line.width = 1;
    s.shapes.push_back(pic);

    Shape lg = pic;
    lg.box = {620, 470, 60, 50};
    lg.fill.picture = logo;
    lg.line.fill.kind = Fill::Kind::None;
    s.shapes.push_back(lg);

    const char* presets[] = {"roundRect", "ellipse", "rightArrow", "star5", "chevron", "cloud"};
    for (int i = 0; i < 6; ++i) {
        Shape sh;
        sh.geometry.preset = presets[i];
        // Three columns and two rows by remainder and integer division: i = 4 gives x = 510 and y
        // = 400.
        sh.box = {420.0 + (i % 3) * 90, 330.0 + (i / 3) * 70, 80, 60};
        sh.fill.kind = Fill::Kind::Solid;
        sh.fill.color = rgb(0x4472c4);
        sh.line.fill.kind = Fill::Kind::Solid;
        sh.line.fill.color = rgb(0x2f528f);
        sh.shadow.present = true;  // as theme effect styles give them
        sh.shadow.blur = 4;
        TextFrame t;
        t.anchor = TextFrame::Anchor::Middle;
        Paragraph p;
        p.align = Paragraph::Align::Center;
        p.runs = {run("Step " + std::to_string(i + 1), 12, 0xffffff)};
        t.paragraphs = {p};
        sh.text = t;
        s.shapes.push_back(sh);
    }
    return s;
}

// dumpDir: where to write the picture for looking at, or null.
void renderOnce(Renderer& r, const Scene& s, const char* dumpDir = nullptr) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 720, 540);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    r.render(s, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    if (dumpDir) cairo_surface_write_to_png(surface, (std::string(dumpDir) + "/bench_slide.png").c_str());
    cairo_surface_destroy(surface);
}

// A renderer drawing slide after slide that share pictures (decoded once).
void BM_RenderSlide(benchmark::State& state) {
    Bytes photo = jpegPhoto(1600, 1200), logo = pngLogo(256, 256);
    Scene s = slide(pictureOf(Picture::Format::Jpeg, photo), pictureOf(Picture::Format::Png, logo));
    Renderer r;
    // This untimed pass takes the first picture decoding out of the measurement, and is the only
    // one that may write the PNG file; without the environment variable the pointer is null and
    // nothing is written.
    renderOnce(r, s, std::getenv("CORVASSE_DRAW_OUT"));
    for (auto _ : state) renderOnce(r, s);
}
BENCHMARK(BM_RenderSlide)->Unit(benchmark::kMillisecond);

// Every slide with pictures of its own: the decoding is part of every iteration.
void BM_RenderSlideDecodingPictures(benchmark::State& state) {
    Bytes photo = jpegPhoto(1600, 1200), logo = pngLogo(256, 256);
    Renderer r;
    for (auto _ : state) {
        // New Picture objects are made each time although the bytes are the same, while the
        // renderer stays. Building the scene is kept out of the time.
        state.PauseTiming();
        Scene s = slide(pictureOf(Picture::Format::Jpeg, photo), pictureOf(Picture::Format::Png, logo));
        state.ResumeTiming();
        renderOnce(r, s);
    }
}
BENCHMARK(BM_RenderSlideDecodingPictures)->Unit(benchmark::kMillisecond);

// Making a renderer: its own font map and context.
void BM_RendererSetUp(benchmark::State& state) {
    for (auto _ : state) {
        Renderer r;
        benchmark::DoNotOptimize(&r);
    }
}
BENCHMARK(BM_RendererSetUp)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main for the benchmarks; the other bench files here only register theirs.
BENCHMARK_MAIN();
