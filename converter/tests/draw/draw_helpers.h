#pragma once
// Small scene builders and pixel checks for the renderer tests.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "present/draw/model.h"
#include "present/draw/renderer.h"

namespace corvasse::draw::testing {

struct Canvas {
    cairo_surface_t* surface = nullptr;
    int w = 0, h = 0;
    Canvas(int width, int height) : w(width), h(height) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    ~Canvas() { cairo_surface_destroy(surface); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void render(Renderer& r, const Scene& s) {
        cairo_t* cr = cairo_create(surface);
        r.render(s, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    // 0xRRGGBB at (x, y)
    std::uint32_t at(int x, int y) const {
        const unsigned char* d = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const std::uint32_t*>(d + y * stride)[x] & 0xffffff;
    }
    // Writes the canvas to $CORVASSE_DRAW_OUT/name.png when that variable is set, for looking.
    void dump(const std::string& name) const {
        if (const char* dir = std::getenv("CORVASSE_DRAW_OUT"))
            cairo_surface_write_to_png(surface, (std::string(dir) + "/" + name + ".png").c_str());
    }
    // Pixels in the rectangle that are not white.
    int inkIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                if (at(x, y) != 0xffffff) ++n;
        return n;
    }
    // Bounding box of non-white pixels: {x0, y0, x1, y1} (exclusive), all -1 when blank.
    struct Box {
        int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    };
    Box ink() const {
        Box b;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) != 0xffffff) {
                    if (b.x0 < 0 || x < b.x0) b.x0 = x;
                    if (b.y0 < 0) b.y0 = y;
                    b.x1 = std::max(b.x1, x + 1);
                    b.y1 = y + 1;
                }
        return b;
    }
};

inline int red(std::uint32_t c) { return int(c >> 16) & 0xff; }
inline int green(std::uint32_t c) { return int(c >> 8) & 0xff; }
inline int blue(std::uint32_t c) { return int(c) & 0xff; }
inline bool near(std::uint32_t c, std::uint32_t want, int tol = 8) {
    return std::abs(red(c) - red(want)) <= tol && std::abs(green(c) - green(want)) <= tol &&
           std::abs(blue(c) - blue(want)) <= tol;
}

inline Color rgb(std::uint32_t v, double alpha = 1.0) {
    return Color{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), alpha};
}
inline Fill solid(std::uint32_t v, double alpha = 1.0) {
    Fill f;
    f.kind = Fill::Kind::Solid;
    f.color = rgb(v, alpha);
    return f;
}
inline Shape shape(const std::string& preset, Rect box, Fill fill = solid(0xff0000)) {
    Shape s;
    s.geometry.preset = preset;
    s.box = box;
    s.fill = fill;
    return s;
}
inline Line line(std::uint32_t color, double width) {
    Line l;
    l.fill = solid(color);
    l.width = width;
    return l;
}
inline TextRun run(const std::string& text, double size = 18, std::uint32_t color = 0x000000) {
    TextRun r;
    r.text = text;
    r.size = size;
    r.color = rgb(color);
    return r;
}

// Encodes a w x h picture made by paint(cr) as PNG bytes.
template <class Paint>
Bytes pngOf(int w, int h, Paint paint) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    paint(cr);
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

inline PictureRef picture(Picture::Format f, Bytes data) {
    auto p = std::make_shared<Picture>();
    p->format = f;
    p->data = std::move(data);
    p->name = "test";
    return p;
}

// A picture of four coloured quadrants: red, green / blue, black.
inline Bytes quadrantsPng(int w = 40, int h = 40) {
    return pngOf(w, h, [&](cairo_t* cr) {
        auto q = [&](double x, double y, double r, double g, double b) {
            cairo_set_source_rgb(cr, r, g, b);
            cairo_rectangle(cr, x, y, w / 2.0, h / 2.0);
            cairo_fill(cr);
        };
        q(0, 0, 1, 0, 0);
        q(w / 2.0, 0, 0, 1, 0);
        q(0, h / 2.0, 0, 0, 1);
        q(w / 2.0, h / 2.0, 0, 0, 0);
    });
}

}  // namespace corvasse::draw::testing

#include <jpeglib.h>

namespace corvasse::draw::testing {

// A w x h baseline JPEG of a colour ramp.
inline Bytes jpegOf(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x) {
            row[std::size_t(x) * 3] = static_cast<unsigned char>(x * 255 / std::max(1, w - 1));
            row[std::size_t(x) * 3 + 1] = static_cast<unsigned char>(c.next_scanline * 255 / std::max(1, h - 1));
            row[std::size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buf, buf + len);
    free(buf);
    return out;
}

// Rewrites the frame header's declared size.
inline void patchJpegSize(Bytes& jpeg, int w, int h) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            jpeg[i + 5] = std::uint8_t(h >> 8), jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8), jpeg[i + 8] = std::uint8_t(w);
            return;
        }
    }
}

}  // namespace corvasse::draw::testing

namespace corvasse::draw::testing {

inline void le16(Bytes& b, unsigned v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); }
inline void le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A small EMF: a header, a red solid brush, a rectangle over the whole frame.
inline Bytes emf(int w, int h) {
    Bytes body;
    auto record = [&](std::uint32_t type, std::initializer_list<std::uint32_t> fields) {
        le32(body, type);
        le32(body, std::uint32_t(8 + 4 * fields.size()));
        for (auto f : fields) le32(body, f);
    };
    record(39, {1, 0, 0x000000ff, 0});      // EMR_CREATEBRUSHINDIRECT: solid red
    record(37, {1});                         // EMR_SELECTOBJECT
    record(37, {0x80000008});                // the null pen (a stock object)
    record(43, {0, 0, std::uint32_t(w), std::uint32_t(h)});  // EMR_RECTANGLE
    record(14, {0, 16, 20});                 // EMR_EOF
    Bytes b;
    le32(b, 1);
    le32(b, 108);
    for (std::uint32_t v : {0u, 0u, std::uint32_t(w - 1), std::uint32_t(h - 1)}) le32(b, v);  // bounds
    for (std::uint32_t v : {0u, 0u, std::uint32_t(w * 2646 / 100), std::uint32_t(h * 2646 / 100)}) le32(b, v);
    le32(b, 0x464d4520);  // " EMF"
    le32(b, 0x10000);
    le32(b, std::uint32_t(108 + body.size()));
    le32(b, 6);
    le16(b, 2), le16(b, 0);
    le32(b, 0), le32(b, 0), le32(b, 0);
    le32(b, 1024), le32(b, 768), le32(b, 271), le32(b, 203);  // device pixels, millimetres
    le32(b, 0), le32(b, 0), le32(b, 0);
    le32(b, 271000), le32(b, 203000);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A small placeable WMF: one inch by half an inch, a red rectangle over all of it.
// background: the window is first filled with a green brush by a PatBlt, as OLE previews
// start, and the red rectangle covers only the left half.
inline Bytes wmf(bool background = false) {
    Bytes records;
    std::uint32_t largest = 0;
    auto record = [&](unsigned function, std::initializer_list<unsigned> params) {
        largest = std::max(largest, std::uint32_t(3 + params.size()));
        le32(records, std::uint32_t(3 + params.size()));
        le16(records, function);
        for (auto p : params) le16(records, p);
    };
    record(0x020b, {0, 0});             // META_SETWINDOWORG (y, x)
    record(0x020c, {720, 1440});        // META_SETWINDOWEXT (y, x)
    record(0x02fc, {0, 0x00ff, 0, 0});  // META_CREATEBRUSHINDIRECT: solid, red (COLORREF low word first)
    record(0x012d, {0});                // META_SELECTOBJECT
    record(0x01fa, {5, 0, 0, 0, 0});    // META_CREATEPENINDIRECT: the null pen
    record(0x012d, {1});
    if (background) {
        record(0x02fc, {0, 0xff00, 0, 0});            // green brush, slot 2
        record(0x012d, {2});
        record(0x061d, {0x0021, 0x00f0, 720, 1440, 0, 0});  // META_PATBLT PATCOPY (rop, h, w, y, x)
        record(0x012d, {0});
    }
    record(0x041b, {720, background ? 720u : 1440u, 0, 0});  // META_RECTANGLE (bottom, right, top, left)
    record(0x0000, {});                 // META_EOF
    Bytes b;
    le32(b, 0x9ac6cdd7);
    le16(b, 0);
    for (unsigned v : {0u, 0u, 1440u, 720u}) le16(b, v);
    le16(b, 1440);
    le32(b, 0);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2) checksum ^= unsigned(b[i] | (b[i + 1] << 8));
    le16(b, checksum);
    le16(b, 1), le16(b, 9), le16(b, 0x0300);
    le32(b, std::uint32_t(9 + records.size() / 2));
    le16(b, background ? 3 : 2);  // objects
    le32(b, largest);
    le16(b, 0);
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

}  // namespace corvasse::draw::testing
