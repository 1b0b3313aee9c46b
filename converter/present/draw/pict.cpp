// Macintosh PICT (version 2) pictures, as legacy presentations keep Mac pictures: a bounded
// reader for the bitmap opcodes (BitsRect, PackBitsRect, DirectBitsRect and their region
// forms) and the plain QuickDraw shapes, lines, colours and text, drawn with cairo. Patterns
// are drawn as the blend of their colours; transfer modes other than copying are drawn as
// copies; regions are their bounding boxes.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "present/base/errors.h"
#include "present/draw/codecs.h"
#include "present/draw/picture.h"

namespace corvasse::draw {

namespace {

// Big-endian reads over the checked reader.
std::uint16_t be16(ByteReader& r) {
    // The casts to 8 and then 16 bits keep the arithmetic unsigned until the result is built, so
    // 0x01 0x2c gives 300; bes16() reinterprets the same word as two's complement.
    ByteSpan b = r.bytes(2);
    return std::uint16_t((b[0] << 8) | b[1]);
}
std::int16_t bes16(ByteReader& r) { return std::int16_t(be16(r)); }
std::uint32_t be32(ByteReader& r) {
    // The high word is read in its own statement because the operands of | have no fixed
    // evaluation order, and both reads move the reader.
    std::uint32_t hi = be16(r);
    return (hi << 16) | be16(r);
}

// Half-open integer rectangle in picture units. Corners come from signed 16-bit words, so width()
// and height() fit an int easily but are negative for an inverted rectangle; test empty() before
// using them as sizes.
struct QRect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

// The stored order is top, left, bottom, right, vertical before horizontal. Each read is a
// separate statement so that the order holds.
QRect readRect(ByteReader& r) {
    QRect q;
    q.top = bes16(r);
    q.left = bes16(r);
    q.bottom = bes16(r);
    q.right = bes16(r);
    return q;
}

// Channels run from 0 to 1, the range cairo takes; a stored 65535 becomes exactly 1.0.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb readRgb(ByteReader& r) {
    Rgb c;
    c.r = be16(r) / 65535.0;
    c.g = be16(r) / 65535.0;
    c.b = be16(r) / 65535.0;
    return c;
}

// Mac OS Roman 0x80..0xFF.
constexpr std::array<char16_t, 128> kMacRoman = {
    0xc4, 0xc5, 0xc7, 0xc9, 0xd1, 0xd6, 0xdc, 0xe1, 0xe0, 0xe2, 0xe4, 0xe3, 0xe5, 0xe7, 0xe9, 0xe8,
    0xea, 0xeb, 0xed, 0xec, 0xee, 0xef, 0xf1, 0xf3, 0xf2, 0xf4, 0xf6, 0xf5, 0xfa, 0xf9, 0xfb, 0xfc,
    0x2020, 0xb0, 0xa2, 0xa3, 0xa7, 0x2022, 0xb6, 0xdf, 0xae, 0xa9, 0x2122, 0xb4, 0xa8, 0x2260, 0xc6, 0xd8,
    0x221e, 0xb1, 0x2264, 0x2265, 0xa5, 0xb5, 0x2202, 0x2211, 0x220f, 0x3c0, 0x222b, 0xaa, 0xba, 0x3a9, 0xe6, 0xf8,
    0xbf, 0xa1, 0xac, 0x221a, 0x192, 0x2248, 0x2206, 0xab, 0xbb, 0x2026, 0xa0, 0xc0, 0xc3, 0xd5, 0x152, 0x153,
    0x2013, 0x2014, 0x201c, 0x201d, 0x2018, 0x2019, 0xf7, 0x25ca, 0xff, 0x178, 0x2044, 0x20ac, 0x2039, 0x203a, 0xfb01, 0xfb02,
    0x2021, 0xb7, 0x201a, 0x201e, 0x2030, 0xc2, 0xca, 0xc1, 0xcb, 0xc8, 0xcd, 0xce, 0xcf, 0xcc, 0xd3, 0xd4,
    0xf8ff, 0xd2, 0xda, 0xdb, 0xd9, 0x131, 0x2c6, 0x2dc, 0xaf, 0x2d8, 0x2d9, 0x2da, 0xb8, 0x2dd, 0x2db, 0x2c7};

// Bytes below 0x80 pass as ASCII and the rest go through the table, whose entries all fit in 16
// bits, so three UTF-8 bytes are enough. For example 0x8e maps to 0xe9 and comes out as c3 a9.
std::string macRomanToUtf8(ByteSpan s) {
    std::string out;
    for (std::uint8_t ch : s) {
        char32_t c = ch < 0x80 ? ch : kMacRoman[ch - 0x80];
        // Control characters are dropped, NUL among them, so the result can be handed on as a C
        // string without being cut short.
        if (c < 0x20) continue;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xc0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3f)));
        } else {
            out.push_back(char(0xe0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

// PackBits: a count byte n, then n+1 literal bytes (n < 128) or one byte repeated 257-n
// times (n > 128); `unit` is 2 for the 16-bit pixel form, which repeats words.
void unpackBits(ByteSpan in, std::vector<std::uint8_t>& out, std::size_t want, int unit) {
    // The caller passes the same buffer for each row, so the previous row has to go first.
    out.clear();
    ByteReader r(in);
    while (!r.atEnd() && out.size() < want) {
        std::uint8_t n = r.u8();
        if (n < 128) {
            // The count is in units, not bytes: n = 1 takes 2 bytes in the byte form and 4 in the
            // word form.
            ByteSpan lit = r.bytes(std::size_t(n + 1) * unit);
            out.insert(out.end(), lit.begin(), lit.end());
        } else if (n > 128) {
            ByteSpan v = r.bytes(unit);
            // n = 254 repeats the unit 3 times. A value of exactly 128 matches neither branch and
            // is skipped as a filler.
            for (int i = 0; i < 257 - n; ++i) out.insert(out.end(), v.begin(), v.end());
        }
    }
    // A last run may overshoot `want` and is cut here; a row that ends early is padded with zeros.
    // Either way the row has exactly `want` bytes, which readPixels() relies on when it indexes
    // it.
    out.resize(want, 0);
}

// The defaults describe a one-bit bitmap, which stores no more than rowBytes and bounds;
// readPixMap() overwrites the rest for pixel maps.
struct PixMapHeader {
    bool pixMap = false;  // colour pixel map rather than a one-bit bitmap
    int rowBytes = 0;
    QRect bounds;
    int packType = 0, pixelSize = 1, cmpCount = 1;
};

// rowBytes and bounds, then for pixel maps the rest of the PixMap record.
PixMapHeader readPixMap(ByteReader& r, bool withBaseAddr) {
    if (withBaseAddr) r.skip(4);
    PixMapHeader h;
    std::uint16_t rb = be16(r);
    // The top bit of the rowBytes word tells a pixel map from a bitmap, so it is tested before the
    // mask removes the top two bits from the length.
    h.pixMap = (rb & 0x8000) != 0;
    h.rowBytes = rb & 0x3fff;
    h.bounds = readRect(r);
    if (h.pixMap) {
        r.skip(2);  // version
        h.packType = be16(r);
        r.skip(4 + 8);  // packSize, resolutions
        r.skip(2);      // pixelType
        h.pixelSize = be16(r);
        h.cmpCount = be16(r);
        r.skip(2 + 4 + 4 + 4);  // cmpSize, planeBytes, table, reserved
    }
    return h;
}

std::vector<std::uint32_t> readColorTable(ByteReader& r) {
    r.skip(4);  // seed
    std::uint16_t flags = be16(r);
    // The count is stored less one: 255 means 256 entries, and 0xffff gives an empty table.
    int n = bes16(r) + 1;
    // The table always has 256 slots, opaque black until set, so an index of up to 8 bits stays in
    // range even when the file lists fewer colours.
    std::vector<std::uint32_t> table(256, 0xff000000u);
    // Entries may be placed by their position, so more than 256 would write past the table.
    if (n < 0 || n > 256) throw FormatError("PICT colour table of " + std::to_string(n) + " entries");
    for (int i = 0; i < n; ++i) {
        std::uint16_t value = be16(r);
        Rgb c = readRgb(r);
        // With the flag set an entry's place is its position in the list; otherwise it is the low
        // byte of its own value, and a later entry with the same value wins.
        std::size_t at = (flags & 0x8000) ? std::size_t(i) : value & 0xff;
        table[at] = 0xff000000u | (std::uint32_t(std::lround(c.r * 255)) << 16) |
                    (std::uint32_t(std::lround(c.g * 255)) << 8) | std::uint32_t(std::lround(c.b * 255));
    }
    return table;
}

// Builds a pixel as cairo's ARGB32 holds it, alpha in the top byte of a native 32-bit word. Alpha
// is full, so premultiplied and plain colour are the same.
std::uint32_t packRgb(const Rgb& c) {
    return 0xff000000u | (std::uint32_t(std::lround(std::clamp(c.r, 0.0, 1.0) * 255)) << 16) |
           (std::uint32_t(std::lround(std::clamp(c.g, 0.0, 1.0) * 255)) << 8) |
           std::uint32_t(std::lround(std::clamp(c.b, 0.0, 1.0) * 255));
}

// Reads the pixel rows of a pixel map into an opaque ARGB32 surface; null when the sizes are
// out of range.
SurfacePtr readPixels(ByteReader& r, const PixMapHeader& h, const std::vector<std::uint32_t>& table, bool packed,
                      const Rgb& fg, const Rgb& bg) {
    const int w = h.bounds.width(), ht = h.bounds.height();
    // An inverted rectangle has a negative width, which would turn into a huge number in the
    // unsigned cast; it is raised to 0 first.
    if (!pictureSizeAllowed(std::uint64_t(std::max(0, w)), std::uint64_t(std::max(0, ht))))
        throw FormatError("PICT pixel map of " + std::to_string(w) + "x" + std::to_string(ht));
    // A bitmap has one bit per pixel whatever pixelSize says.
    const int bits = h.pixMap ? h.pixelSize : 1;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32)
        throw FormatError("PICT pixel size " + std::to_string(bits));
    // The pixel loop indexes the row by x, so rowBytes must hold w pixels: 100 pixels of 8 bits
    // need 100 bytes. Pack type 2 counts 24 bits per pixel, as it stores no filler byte. The
    // 32-bit planar form is exempt because its row length is worked out from the width further
    // down.
    if (std::uint64_t(h.rowBytes) * 8 < std::uint64_t(w) * (bits == 32 && h.packType == 2 ? 24 : bits) &&
        !(bits == 32 && (h.packType == 0 || h.packType == 4)))
        throw FormatError("PICT row of " + std::to_string(h.rowBytes) + " bytes for " + std::to_string(w) + " pixels");
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, ht));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* base = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    // In a one-bit bitmap set bits take the foreground colour and clear bits the background; pixel
    // maps use neither.
    const std::uint32_t one = packRgb(fg), zero = packRgb(bg);
    // How one row is stored.
    int pack = h.packType;
    // Pack type 0 stands for the default of the depth: separate colour planes for 32 bits, runs of
    // 16-bit words for 16 bits.
    if (bits == 32 && pack == 0) pack = 4;
    if (bits == 16 && pack == 0) pack = 3;
    // Rows shorter than 8 bytes are stored without run lengths even in the packed opcodes, so they
    // carry no count in front.
    const bool unpacked = !packed || h.rowBytes < 8 || pack == 1 || pack == 2;
    std::size_t rowLen = std::size_t(h.rowBytes);
    // In the planar form a row is one plane after another, each w bytes: 100 pixels with 3
    // components unpack to 300 bytes. The clamp guarantees at least the three planes that the loop
    // reads.
    if (bits == 32 && pack == 4) rowLen = std::size_t(w) * std::size_t(std::clamp(h.cmpCount, 3, 4));
    if (bits == 32 && pack == 2) rowLen = std::size_t(w) * 3;
    std::vector<std::uint8_t> row;
    for (int y = 0; y < ht; ++y) {
        if (unpacked) {
            ByteSpan raw = r.bytes(rowLen);
            row.assign(raw.begin(), raw.end());
        } else {
            // The packed length in front of each row is a word when rowBytes is above 250 and a
            // single byte otherwise. Choosing wrongly would put every later row out of step.
            std::size_t count = h.rowBytes > 250 ? be16(r) : r.u8();
            unpackBits(r.bytes(count), row, rowLen, bits == 16 ? 2 : 1);
        }
        auto* out = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < w; ++x) {
            std::uint32_t px = 0xff000000u;
            switch (bits) {
            case 32:
                if (pack == 4) {
                    // With four components the first plane is not colour and is stepped over; red,
                    // green and blue follow it.
                    const std::size_t off = h.cmpCount >= 4 ? std::size_t(w) : 0;
                    px = 0xff000000u | (std::uint32_t(row[off + x]) << 16) | (std::uint32_t(row[off + w + x]) << 8) |
                         row[off + 2 * std::size_t(w) + x];
                } else if (pack == 2) {
                    px = 0xff000000u | (std::uint32_t(row[3 * x]) << 16) | (std::uint32_t(row[3 * x + 1]) << 8) |
                         row[3 * x + 2];
                } else {
                    // Four bytes per pixel, the first of them unused.
                    px = 0xff000000u | (std::uint32_t(row[4 * x + 1]) << 16) | (std::uint32_t(row[4 * x + 2]) << 8) |
                         row[4 * x + 3];
                }
                break;
            case 16: {
                unsigned v = (unsigned(row[2 * x]) << 8) | row[2 * x + 1];
                // Five bits per channel below an unused top bit. Repeating the upper bits in the
                // low ones stretches the range fully: 31 becomes 255 and 16 becomes 132.
                unsigned r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
                px = 0xff000000u | (((r5 << 3) | (r5 >> 2)) << 16) | (((g5 << 3) | (g5 >> 2)) << 8) | ((b5 << 3) | (b5 >> 2));
                break;
            }
            default: {
                // Pixels are packed from the high bits down. With 2 bits per pixel, x = 5 lies in
                // byte 1 at shift 8 - 2 * 2 = 4.
                const int perByte = 8 / bits;
                unsigned byte = row[std::size_t(x / perByte)];
                unsigned shift = unsigned(8 - bits * (x % perByte + 1));
                unsigned index = (byte >> shift) & ((1u << bits) - 1);
                // A one-bit pixel map still goes through its colour table; the foreground and
                // background apply to plain bitmaps.
                px = h.pixMap ? table[index] : (index ? one : zero);
            }
            }
            out[x] = px;
        }
    }
    // The pixels were written behind cairo's back, so it has to be told before the surface is used
    // as a source.
    cairo_surface_mark_dirty(s.get());
    return s;
}

// Interpreter for the opcode stream. State opcodes change the members (pen, colours, patterns,
// origin, last shapes) and drawing opcodes use whatever is set at that moment, so opcodes must run
// in file order. The cairo context is borrowed: the caller sets its scale beforehand and destroys
// it afterwards.
class PictPainter {
public:
    // pixelsPerUnit2: canvas pixels covered by one unit square of the picture's space;
    // minLine: the thinnest line, in units of that space.
    PictPainter(cairo_t* cr, double pixelsPerUnit2, double budget, double minLine)
        : cr_(cr), pixelsPerUnit2_(pixelsPerUnit2), budget_(budget), minLine_(minLine) {}

    // Stays valid after run() has thrown, which lets decodePict() tell a picture damaged halfway
    // from one that drew nothing.
    std::size_t drawn() const { return drawn_; }

    // Reads and draws the opcodes from the reader's position.
    void run(ByteReader& r) {
        for (;;) {
            // Opcodes start on even offsets, so an operand of odd length is followed by a pad
            // byte. The position counts from the start of the data, and both places where a
            // picture may start are even.
            if (r.pos() & 1) r.skip(1);
            if (r.remaining() < 2) break;
            const std::uint16_t op = be16(r);
            if (op == 0x00ff) break;
            opcode(op, r);
            // The limits are checked after each opcode, so a single operation may overshoot the
            // budget before the loop stops.
            if (drawn_ > limits::kMaxPictureDrawOps || budget_ < 0) break;
        }
    }

private:
    // Colour of a pattern drawn with the foreground on its set bits.
    Rgb patternColor(const std::array<std::uint8_t, 8>& pat) const {
        // Counts the set bits among the pattern's 64 and mixes the colours in that share: eight
        // bytes of 0xaa give 32 / 64, halfway between background and foreground, and all 0xff
        // gives the pure foreground.
        int ones = 0;
        for (std::uint8_t b : pat) ones += std::popcount(b);
        double k = ones / 64.0;
        return Rgb{bg_.r + (fg_.r - bg_.r) * k, bg_.g + (fg_.g - bg_.g) * k, bg_.b + (fg_.b - bg_.b) * k};
    }

    // The order is fixed by the format: opcode() casts the low three bits of a shape opcode
    // straight to this type.
    enum class Verb { Frame, Paint, Erase, Invert, Fill };

    // Sets the source for a verb; false when the verb draws nothing here.
    // Counts an operation and the canvas it may cover (in unit squares).
    void count(double area) {
        ++drawn_;
        // Each operation costs at least one pixel, so a long run of empty or tiny shapes still
        // uses up the budget.
        budget_ -= std::max(1.0, std::abs(area) * pixelsPerUnit2_);
    }

    // A colour from a pixel pattern takes precedence over the 8x8 bit pattern. Every path that
    // returns false does so before count(), so a skipped verb neither spends budget nor makes the
    // picture count as drawn.
    bool source(Verb v, double area) {
        Rgb c;
        switch (v) {
        case Verb::Frame:
        case Verb::Paint:
            if (penMode_ == 10 || penMode_ == 14) return false;  // xor modes
            c = penPixColor_ ? *penPixColor_ : patternColor(penPat_);
            break;
        case Verb::Fill: c = fillPixColor_ ? *fillPixColor_ : patternColor(fillPat_); break;
        case Verb::Erase: c = bkPixColor_ ? *bkPixColor_ : bg_; break;
        case Verb::Invert: return false;
        }
        cairo_set_source_rgb(cr_, c.r, c.g, c.b);
        count(area);
        return true;
    }

    void strokeWidth() {
        // One line width stands for the pen's two sides: their integer mean, at least 1 and at
        // least minLine_. A pen 4 wide and 2 high strokes at 3. The width is in picture units and
        // scales with the context.
        cairo_set_line_width(cr_, std::max<double>(std::max(1, (penW_ + penH_) / 2), minLine_));
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    }

    // A closed shape: framed inside its outline by the pen, otherwise filled.
    void shape(Verb v, const QRect& q, int kind, int startAngle = 0, int arcAngle = 0) {
        // Testing for an empty rectangle first keeps it from being counted as a drawn operation.
        if (q.empty() || !source(v, double(q.width()) * q.height())) return;
        // Cairo centres a stroke on its path, so the path moves in by half the pen to keep the
        // frame within the rectangle. From 0 to 100 with a pen of 4 the path runs from 2 to 98 and
        // the ink from 0 to 100.
        const double inset = v == Verb::Frame ? std::max(1, (penW_ + penH_) / 2) / 2.0 : 0;
        double x = q.left + ox_ + inset, y = q.top + oy_ + inset;
        double w = q.width() - 2 * inset, h = q.height() - 2 * inset;
        // A pen as thick as the shape leaves no room for an outline: 3 wide less a pen of 4 is -1.
        // The whole shape is filled instead, and the source already set still fits because Frame
        // and Paint share the pen's colour.
        if (w <= 0 || h <= 0) {
            x = q.left + ox_, y = q.top + oy_, w = q.width(), h = q.height();
            v = Verb::Paint;
        }
        cairo_new_path(cr_);
        if (kind == 0) {
            cairo_rectangle(cr_, x, y, w, h);
        } else if (kind == 1) {  // rounded rectangle with the oval size
            // The corner radii are half the oval size, held to half the box so that opposite
            // corners cannot overlap.
            double rx = std::min(w / 2, std::abs(ovW_) / 2.0), ry = std::min(h / 2, std::abs(ovH_) / 2.0);
            // A zero radius would make the scale below singular and put the cairo context into an
            // error state, after which nothing more is drawn.
            if (rx <= 0 || ry <= 0) {
                cairo_rectangle(cr_, x, y, w, h);
            } else {
                cairo_save(cr_);
                cairo_translate(cr_, x, y);
                cairo_scale(cr_, rx, ry);
                // Scaled by the radii, each corner is a quarter of a unit circle, and W and H are
                // the box's sides in those units.
                const double W = w / rx, H = h / ry;
                cairo_arc(cr_, W - 1, 1, 1, -M_PI / 2, 0);
                cairo_arc(cr_, W - 1, H - 1, 1, 0, M_PI / 2);
                cairo_arc(cr_, 1, H - 1, 1, M_PI / 2, M_PI);
                cairo_arc(cr_, 1, 1, 1, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr_);
                // Restoring brings back the scale but leaves the path, so finish() strokes with an
                // undistorted pen.
                cairo_restore(cr_);
            }
        } else {  // oval, or an arc of it (angles clockwise from twelve o'clock)
            cairo_save(cr_);
            cairo_translate(cr_, x + w / 2, y + h / 2);
            cairo_scale(cr_, w / 2, h / 2);
            if (kind == 2) {
                cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
                cairo_close_path(cr_);
            } else {
                // Cairo measures from three o'clock, hence the 90 degrees taken off. A start of 0
                // and an arc of 90 run from -90 to 0, the upper right quarter.
                double a0 = (startAngle - 90) * M_PI / 180, a1 = (startAngle + arcAngle - 90) * M_PI / 180;
                // A filled arc is a wedge, so its path starts at the centre and is closed; a
                // framed one is the bare curve.
                if (v != Verb::Frame) cairo_move_to(cr_, 0, 0);
                // cairo_arc() turns an end angle below the start into a sweep the other way round,
                // so negative arcs need the negative call.
                if (arcAngle >= 0) cairo_arc(cr_, 0, 0, 1, a0, a1);
                else cairo_arc_negative(cr_, 0, 0, 1, a0, a1);
                if (v != Verb::Frame) cairo_close_path(cr_);
            }
            cairo_restore(cr_);
        }
        finish(v);
    }

    // Ends a shape begun by shape() or polygon(), with the source already set by source(). Both
    // the stroke and the fill consume the path.
    void finish(Verb v) {
        if (v == Verb::Frame) {
            strokeWidth();
            cairo_stroke(cr_);
        } else {
            // Under the even-odd rule, areas that a self-crossing polygon encloses twice stay
            // open.
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_fill(cr_);
        }
    }

    void polygon(Verb v) {
        if (poly_.size() < 2) return;
        // The bounding box is only an estimate for the budget; the added 1 keeps a flat polygon
        // from having no area.
        int x0 = poly_[0].first, x1 = x0, y0 = poly_[0].second, y1 = y0;
        for (const auto& [x, y] : poly_) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (!source(v, double(x1 - x0 + 1) * (y1 - y0 + 1))) return;
        cairo_new_path(cr_);
        // The pen hangs below and to the right of the outline.
        const double d = v == Verb::Frame ? std::max(1, (penW_ + penH_) / 2) / 2.0 : 0;
        for (std::size_t i = 0; i < poly_.size(); ++i) {
            double x = poly_[i].first + ox_ + d, y = poly_[i].second + oy_ + d;
            if (i == 0) cairo_move_to(cr_, x, y);
            else cairo_line_to(cr_, x, y);
        }
        // A framed polygon is not closed here: its outline ends at the last point listed.
        if (v != Verb::Frame) cairo_close_path(cr_);
        finish(v);
    }

    void line(int x0, int y0, int x1, int y1) {
        // The pen moves before source() can refuse the line, so a line skipped for its xor mode
        // still leaves the right start for the next one.
        penX_ = x1, penY_ = y1;
        if (!source(Verb::Frame, std::hypot(x1 - x0, y1 - y0) * std::max(1, penW_ + penH_))) return;
        // The coordinates name the pen's top left corner; half its size leads to the centre of the
        // stroke. A 4 by 4 pen shifts the line by 2 each way.
        const double d = std::max(1, (penW_ + penH_) / 2) / 2.0;
        cairo_new_path(cr_);
        cairo_move_to(cr_, x0 + ox_ + d, y0 + oy_ + d);
        cairo_line_to(cr_, x1 + ox_ + d, y1 + oy_ + d);
        strokeWidth();
        // Square caps carry the ends on by half the width, as the pen's own box would. The butt
        // cap is put back afterwards because framed arcs and polygons are stroked on the same
        // context without setting one.
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
        cairo_stroke(cr_);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    }

    void text(ByteSpan bytes) {
        std::string s = macRomanToUtf8(bytes);
        if (s.empty() || txSize_ <= 0) return;
        // Counts a square of the font size for each byte: 10 characters at size 12 cost 1440 unit
        // squares.
        count(double(txSize_) * txSize_ * double(bytes.size()));
        cairo_select_font_face(cr_, fontName_.empty() ? "sans-serif" : fontName_.c_str(),
                               (txFace_ & 2) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               (txFace_ & 1) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, txSize_);
        cairo_set_source_rgb(cr_, fg_.r, fg_.g, fg_.b);
        // The text position is the baseline start and is not advanced by the drawing, so the
        // offsets of opcodes 0x29 to 0x2b count from where the previous text began.
        cairo_move_to(cr_, txX_ + ox_, txY_ + oy_);
        cairo_show_text(cr_, s.c_str());
        // cairo_show_text() leaves a current point behind the last glyph; clearing it keeps it out
        // of later paths.
        cairo_new_path(cr_);
    }

    void readPoly(ByteReader& r) {
        std::uint16_t size = be16(r);
        // The size counts its own 2 bytes and the 8 of the bounding box, so 10 means a polygon
        // without points. A smaller value could not hold the box.
        if (size < 10) throw FormatError("PICT polygon of " + std::to_string(size) + " bytes");
        ByteReader p = r.sub(size - 2);
        // The stored box is read only to get past it; polygon() works out its own from the points.
        readRect(p);
        poly_.clear();
        // Points are pairs of words, vertical first. A size of 26 leaves 16 bytes after the box,
        // which is 4 points.
        while (p.remaining() >= 4) {
            int y = bes16(p);
            int x = bes16(p);
            poly_.emplace_back(x, y);
        }
    }

    // A region: its bounding box, then (when larger than a rectangle) its rows as inversion
    // points: each row lists where the inside changes against the row above, ended by 0x7FFF;
    // the last row is 0x7FFF itself. rects (when given) receives its bands.
    QRect readRegion(ByteReader& r, std::vector<QRect>* rects = nullptr) {
        std::uint16_t size = be16(r);
        if (size < 10) throw FormatError("PICT region of " + std::to_string(size) + " bytes");
        ByteReader p = r.sub(size - 2);
        QRect box = readRect(p);
        // Callers that want only the box stop here; the rows lie within the sub-reader's record
        // and need no parsing.
        if (!rects) return box;
        // bits() passes a list that already holds the destination rectangle, which the region
        // replaces.
        rects->clear();
        // Nothing after the box means a plain rectangle, which is its own single band.
        if (p.remaining() < 2) {
            rects->push_back(box);
            return box;
        }
        std::vector<int> edges;  // where the inside changes along the current row, sorted
        int y = 0;
        bool first = true;
        // Row 0 listing 0, 10 sets the edges to {0, 10}. Row 5 listing 10, 20 first emits the band
        // 0..5 by 0..10, then cancels 10 and adds 20, leaving {0, 20}. Row 8 listing 0, 20 emits
        // 5..8 by 0..20 and empties the edges.
        while (p.remaining() >= 2) {
            const int rowY = bes16(p);
            if (rowY == 0x7fff) break;
            // The band from the previous row down to this one.
            if (!first)
                for (std::size_t i = 0; i + 1 < edges.size(); i += 2)
                    rects->push_back(QRect{y, edges[i], rowY, edges[i + 1]});
            first = false;
            y = rowY;
            while (p.remaining() >= 2) {
                const int x = bes16(p);
                if (x == 0x7fff) break;
                // Each point toggles: one already present is removed and a new one is inserted in
                // order, so neighbouring pairs of edges stay the insides of the row.
                auto it = std::lower_bound(edges.begin(), edges.end(), x);
                if (it != edges.end() && *it == x) edges.erase(it);
                else edges.insert(it, x);
            }
        }
        return box;
    }

    // The clipping region: every drawing operation is limited to it.
    void setClip(const std::vector<QRect>& rects) {
        // cairo_clip() can only narrow the current clip, so the old one is dropped first. A list
        // without usable rectangles clips everything away. The clip is fixed with the origin of
        // this moment, and a later origin change does not move it.
        cairo_reset_clip(cr_);
        cairo_new_path(cr_);
        for (const QRect& q : rects)
            if (!q.empty()) cairo_rectangle(cr_, q.left + ox_, q.top + oy_, q.width(), q.height());
        cairo_clip(cr_);
    }

    // A pixel pattern (PixPat): drawn as its average colour.
    std::optional<Rgb> readPixPat(ByteReader& r, std::array<std::uint8_t, 8>& pat) {
        std::uint16_t type = be16(r);
        ByteSpan p = r.bytes(8);
        // The plain 8x8 pattern comes first in every type and is kept in `pat`, so source() has a
        // fallback whenever no colour is returned here.
        std::copy(p.begin(), p.end(), pat.begin());
        if (type == 2) return readRgb(r);  // dithered colour
        if (type != 1) return std::nullopt;
        PixMapHeader h = readPixMap(r, false);
        std::vector<std::uint32_t> table = readColorTable(r);
        SurfacePtr s = readPixels(r, h, table, true, fg_, bg_);
        if (!s) return std::nullopt;
        const int w = cairo_image_surface_get_width(s.get()), ht = cairo_image_surface_get_height(s.get());
        const unsigned char* base = cairo_image_surface_get_data(s.get());
        const int stride = cairo_image_surface_get_stride(s.get());
        double sum[3] = {0, 0, 0};
        for (int y = 0; y < ht; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t px = reinterpret_cast<const std::uint32_t*>(base + std::size_t(y) * stride)[x];
                sum[0] += (px >> 16) & 0xff, sum[1] += (px >> 8) & 0xff, sum[2] += px & 0xff;
            }
        // Dividing by 255 times the pixel count brings the sums to 0..1; the minimum of 1 avoids
        // dividing by zero.
        const double n = 255.0 * std::max(1, w * ht);
        return Rgb{sum[0] / n, sum[1] / n, sum[2] / n};
    }

    void bits(std::uint16_t op, ByteReader& r) {
        const bool direct = op == 0x9a || op == 0x9b;
        // The odd opcode of each pair is the region form.
        const bool region = op & 1;
        PixMapHeader h = readPixMap(r, direct);
        std::vector<std::uint32_t> table;
        // Direct pixels hold their own colours and bitmaps use the current ones, so only indexed
        // pixel maps have a table here.
        if (h.pixMap && !direct) table = readColorTable(r);
        QRect src = readRect(r), dst = readRect(r);
        std::uint16_t mode = be16(r);
        // The region forms draw through a mask region as well.
        std::vector<QRect> mask{dst};
        if (region) readRegion(r, &mask);
        // The pixels are read even when the rectangles turn out empty, because the next opcode
        // starts after them.
        SurfacePtr s = readPixels(r, h, table, op != 0x90 && op != 0x91, fg_, bg_);
        if (!s || src.empty() || dst.empty()) return;
        // Transparent copies and one-bit "or" copies leave the background colour out.
        if (mode == 36 || (mode == 1 && !h.pixMap)) keyOut(s.get(), packRgb(bg_));
        // The destination's area is what the budget pays for, whatever the size of the source
        // bitmap.
        count(double(dst.width()) * dst.height());
        cairo_save(cr_);
        cairo_new_path(cr_);
        for (const QRect& q : mask)
            if (!q.empty()) cairo_rectangle(cr_, q.left + ox_, q.top + oy_, q.width(), q.height());
        // Within the save and restore pair this narrows the picture's own clip, which comes back
        // for the next opcode.
        cairo_clip(cr_);
        cairo_translate(cr_, dst.left + ox_, dst.top + oy_);
        cairo_scale(cr_, double(dst.width()) / src.width(), double(dst.height()) / src.height());
        // After the scale, user units are source pixels with the corner of `src` at 0,0. With
        // bounds from 0 and `src` from 20 to 70, the surface is placed at -20, so its pixel 20
        // meets the left edge of `dst`; 50 pixels drawn 100 wide give a scale of 2.
        cairo_set_source_surface(cr_, s.get(), h.bounds.left - src.left, h.bounds.top - src.top);
        // The filter belongs to the source pattern, so it has to be set after each new source.
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr_, 0, 0, src.width(), src.height());
        cairo_fill(cr_);
        cairo_restore(cr_);
    }

    // A QuickTime-compressed image (CompressedQuickTime): a transform, the source rectangle,
    // an image description and the compressed data. JPEG is drawn; other codecs are skipped.
    void quickTime(ByteReader& r) {
        r.skip(2);  // version
        double m[9];
        // Values are 16.16 fixed point: 0x00018000 is 1.5. Only the first two columns of the
        // matrix are used.
        for (double& v : m) v = std::int32_t(be32(r)) / 65536.0;
        const std::uint32_t matteSize = be32(r);
        r.skip(8 + 2);  // matte rectangle, mode
        QRect src = readRect(r);
        r.skip(4);  // accuracy
        const std::uint32_t maskSize = be32(r);
        r.skip(matteSize);
        r.skip(maskSize);
        const std::size_t descAt = r.pos();
        const std::uint32_t descSize = be32(r);
        ByteSpan codec = r.bytes(4);
        // The 8 bytes of size and codec are already read, so the rest of the description must
        // still fit. Returning early is harmless to the stream, since the caller hands over a
        // sub-reader for this opcode alone.
        if (descSize < 86 || descSize - 8 > r.remaining()) return;
        r.seek(descAt + 44);
        const std::uint32_t dataSize = be32(r);
        r.seek(descAt + descSize);
        if (std::memcmp(codec.data(), "jpeg", 4) != 0 || src.empty()) return;
        Picture jpeg;
        jpeg.format = Picture::Format::Jpeg;
        // A data size of 0 takes all that remains, and a larger size than remains is cut to it.
        ByteSpan data = r.bytes(std::min<std::size_t>(dataSize ? dataSize : r.remaining(), r.remaining()));
        jpeg.data.assign(data.begin(), data.end());
        auto d = decodePicture(jpeg, 0, 0);
        if (!d) return;
        cairo_matrix_t t;
        // The file's matrix multiplies row vectors, so its rows go in as cairo's pairs: (m0, m1)
        // and (m3, m4) are the images of the two axes and (m6, m7) is the shift.
        cairo_matrix_init(&t, m[0], m[1], m[3], m[4], m[6], m[7]);
        // A matrix without an inverse would put the context into an error state and lose all later
        // drawing, so such an image is left out.
        if (!std::isfinite(t.xx) || !std::isfinite(t.yy) || t.xx * t.yy - t.xy * t.yx == 0) return;
        // The determinant is the factor by which the transform changes area: a scale of 2 both
        // ways counts four times the source rectangle.
        count(double(src.width()) * src.height() * std::abs(t.xx * t.yy - t.xy * t.yx));
        cairo_save(cr_);
        cairo_translate(cr_, ox_, oy_);
        cairo_transform(cr_, &t);
        cairo_rectangle(cr_, src.left, src.top, src.width(), src.height());
        cairo_clip(cr_);
        cairo_translate(cr_, src.left, src.top);
        // The decoded image is stretched over the source rectangle, whatever its own pixel size.
        cairo_scale(cr_, double(src.width()) / d->width, double(src.height()) / d->height);
        cairo_set_source_surface(cr_, d->surface.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_paint(cr_);
        cairo_restore(cr_);
    }

    // Clears pixels that equal the key exactly. The key must come from packRgb(), which gives the
    // same opaque layout as readPixels(); 0 is full transparency in premultiplied ARGB.
    static void keyOut(cairo_surface_t* s, std::uint32_t key) {
        cairo_surface_flush(s);
        unsigned char* base = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * stride);
            for (int x = 0; x < w; ++x)
                if (row[x] == key) row[x] = 0;
        }
        cairo_surface_mark_dirty(s);
    }

    static std::array<std::uint8_t, 8> readPattern(ByteReader& r) {
        ByteSpan p = r.bytes(8);
        std::array<std::uint8_t, 8> a{};
        std::copy(p.begin(), p.end(), a.begin());
        return a;
    }

    // Old-style colours (QuickDraw's eight constants).
    static Rgb oldColor(std::uint32_t c) {
        // A value outside the list gives black.
        switch (c) {
        case 30: return {1, 1, 1};
        case 205: return {1, 0, 0};
        case 341: return {0, 1, 0};
        case 409: return {0, 0, 1};
        case 273: return {0, 1, 1};
        case 137: return {1, 0, 1};
        case 69: return {1, 1, 0};
        default: return {0, 0, 0};
        }
    }

    void opcode(std::uint16_t op, ByteReader& r) {
        // The shape opcodes come in families of five verbs, then five "same shape" forms.
        if (op >= 0x30 && op <= 0x6c && (op & 7) <= 4) {
            // Example: 0x59 has low bits 1 (Paint), bit 3 set (same shape), and (0x59 - 0x30) >> 4
            // = 2, so it paints the last oval again.
            const Verb v = Verb(op & 7);
            const bool same = op & 8;
            const int family = (op - 0x30) >> 4;  // rect, rrect, oval, arc
            QRect& last = family == 0 ? lastRect_ : family == 1 ? lastRRect_ : family == 2 ? lastOval_ : lastArc_;
            // Each family remembers its own rectangle, and it is stored even when nothing is
            // drawn, since a later "same" form refers to it.
            if (!same) last = readRect(r);
            if (family == 3) {
                // The angles are present in the "same" arc forms too; only the rectangle is left
                // out there.
                int a0 = bes16(r), a1 = bes16(r);
                shape(v, last, 3, a0, a1);
            } else {
                // The family number doubles as the `kind` argument of shape().
                shape(v, last, family);
            }
            return;
        }
        if (op >= 0x70 && op <= 0x7c && (op & 7) <= 4) {
            if (!(op & 8)) readPoly(r);
            polygon(Verb(op & 7));
            return;
        }
        if (op >= 0x80 && op <= 0x8c && (op & 7) <= 4) {
            // Without a list to fill, readRegion() gives the bounding box, which is drawn as a
            // plain rectangle.
            if (!(op & 8)) lastRegion_ = readRegion(r);
            shape(Verb(op & 7) == Verb::Frame ? Verb::Paint : Verb(op & 7), lastRegion_, 0);
            return;
        }
        switch (op) {
        case 0x00: case 0x1c: case 0x1e: return;
        case 0x01: {  // clip
            std::vector<QRect> rects;
            readRegion(r, &rects);
            setClip(rects);
            return;
        }
        case 0x02: readPattern(r); bkPixColor_.reset(); return;
        case 0x03: case 0x05: case 0x0d: {
            // All three opcodes carry one word, but only the text size is kept.
            int v = bes16(r);
            if (op == 0x0d) txSize_ = v;
            return;
        }
        case 0x04: txFace_ = r.u8(); return;
        case 0x06: r.skip(4); return;
        // The height comes before the width, here and in the oval size of 0x0b.
        case 0x07: penH_ = bes16(r); penW_ = bes16(r); return;
        case 0x08: penMode_ = be16(r); return;
        // Dropping the pixel pattern's colour lets the new bit pattern take effect, as source()
        // would otherwise prefer the colour.
        case 0x09: penPat_ = readPattern(r); penPixColor_.reset(); return;
        case 0x0a: fillPat_ = readPattern(r); fillPixColor_.reset(); return;
        case 0x0b: ovH_ = bes16(r); ovW_ = bes16(r); return;
        case 0x0c: {  // origin: moves what follows
            int dh = bes16(r), dv = bes16(r);
            // Moving the origin right shifts the drawing left, and the changes add up: two moves
            // by 10 leave ox_ at -20.
            ox_ -= dh, oy_ -= dv;
            return;
        }
        case 0x0e: fg_ = oldColor(be32(r)); return;
        case 0x0f: bg_ = oldColor(be32(r)); return;
        case 0x10: r.skip(8); return;
        case 0x11: r.skip(1); return;
        case 0x12: bkPixColor_ = readPixPat(r, bkPat_); return;
        case 0x13: penPixColor_ = readPixPat(r, penPat_); return;
        case 0x14: fillPixColor_ = readPixPat(r, fillPat_); return;
        case 0x15: case 0x16: r.skip(2); return;
        case 0x1a: fg_ = readRgb(r); return;
        case 0x1b: bg_ = readRgb(r); return;
        case 0x1d: case 0x1f: r.skip(6); return;
        case 0x20: {
            int y0 = bes16(r), x0 = bes16(r), y1 = bes16(r), x1 = bes16(r);
            line(x0, y0, x1, y1);
            return;
        }
        case 0x21: {
            int y1 = bes16(r), x1 = bes16(r);
            line(penX_, penY_, x1, y1);
            return;
        }
        case 0x22: {
            int y0 = bes16(r), x0 = bes16(r);
            // The short form stores signed byte offsets, horizontal first, unlike the point before
            // them; 0xff is -1.
            int dh = std::int8_t(r.u8()), dv = std::int8_t(r.u8());
            line(x0, y0, x0 + dh, y0 + dv);
            return;
        }
        case 0x23: {
            int dh = std::int8_t(r.u8()), dv = std::int8_t(r.u8());
            line(penX_, penY_, penX_ + dh, penY_ + dv);
            return;
        }
        case 0x28: {
            // The comma sequences the two reads, vertical first.
            txY_ = bes16(r), txX_ = bes16(r);
            text(r.bytes(r.u8()));
            return;
        }
        // The offsets are unsigned bytes, so these forms move the text right or down, by up to
        // 255. The position is updated even if text() then draws nothing.
        case 0x29: txX_ += r.u8(); text(r.bytes(r.u8())); return;
        case 0x2a: txY_ += r.u8(); text(r.bytes(r.u8())); return;
        case 0x2b: {
            txX_ += r.u8();
            txY_ += r.u8();
            text(r.bytes(r.u8()));
            return;
        }
        case 0x2c: {  // font name: old id, then a Pascal string
            // The record's own length bounds the name, so a wrong string length cannot run into
            // the next opcode.
            ByteReader f = r.sub(be16(r));
            f.skip(2);
            fontName_ = macRomanToUtf8(f.bytes(f.u8()));
            return;
        }
        case 0x2d: case 0x2e: r.skip(be16(r)); return;
        case 0x90: case 0x91: case 0x98: case 0x99: case 0x9a: case 0x9b: bits(op, r); return;
        case 0x8200: {
            // The sub-reader covers the whole operand, so the stream continues after it however
            // much quickTime() reads.
            ByteReader q = r.sub(be32(r));
            quickTime(q);
            return;
        }
        case 0xa0: r.skip(2); return;
        case 0xa1: r.skip(2); r.skip(be16(r)); return;
        case 0x02ff: r.skip(2); return;
        // This is normally the first opcode met, since opcodesAt points just past the version;
        // readHeader() has already taken the rectangle out of it.
        case 0x0c00: r.skip(24); return;
        default: break;
        }
        // Reserved opcodes, sized by their range.
        if ((op >= 0x17 && op <= 0x19) || (op >= 0x3d && op <= 0x3f) || (op >= 0x4d && op <= 0x4f) ||
            (op >= 0x5d && op <= 0x5f) || (op >= 0x7d && op <= 0x7f) || (op >= 0x8d && op <= 0x8f) ||
            (op >= 0xb0 && op <= 0xcf) || (op >= 0x8000 && op <= 0x80ff))
            return;
        // The unused verbs of the rectangle, rounded rectangle and oval families still carry a
        // rectangle of 8 bytes; for arcs two angles make it 12, and the "same" arc forms have the
        // angles alone.
        if ((op >= 0x35 && op <= 0x37) || (op >= 0x45 && op <= 0x47) || (op >= 0x55 && op <= 0x57)) return r.skip(8);
        if (op >= 0x65 && op <= 0x67) return r.skip(12);
        if (op >= 0x6d && op <= 0x6f) return r.skip(4);
        if ((op >= 0x75 && op <= 0x77) || (op >= 0x85 && op <= 0x87)) {
            // The size includes its own word, which is already read.
            std::uint16_t size = be16(r);
            return r.skip(size >= 2 ? size - 2 : 0);
        }
        if ((op >= 0x24 && op <= 0x27) || (op >= 0x2f && op <= 0x2f) || (op >= 0x92 && op <= 0x97) ||
            (op >= 0x9c && op <= 0x9f) || (op >= 0xa2 && op <= 0xaf))
            return r.skip(be16(r));
        // The range 0x8000 to 0x80ff has returned above, so what arrives here has a 32-bit length
        // in front of its data.
        if ((op >= 0xd0 && op <= 0xfe) || op >= 0x8100) return r.skip(be32(r));
        // The high byte gives the operand's length in words: 0x0300 skips 6 bytes.
        if (op >= 0x100 && op <= 0x7fff) return r.skip(std::size_t(op >> 8) * 2);
        // Without a known length the next opcode cannot be found, so reading ends here and
        // decodePict() keeps what has been drawn.
        throw FormatError("PICT opcode " + std::to_string(op));
    }

    cairo_t* cr_;
    // budget_ is in canvas pixels and counts down; minLine_ is in picture units.
    double pixelsPerUnit2_, budget_, minLine_;
    std::size_t drawn_ = 0;
    Rgb fg_{0, 0, 0}, bg_{1, 1, 1};
    // All bits set, so pen and fill start as the pure foreground colour.
    std::array<std::uint8_t, 8> penPat_{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::array<std::uint8_t, 8> fillPat_{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::array<std::uint8_t, 8> bkPat_{};
    std::optional<Rgb> penPixColor_, fillPixColor_, bkPixColor_;
    int penW_ = 1, penH_ = 1, penMode_ = 8;
    int ovW_ = 0, ovH_ = 0;
    // Added to every coordinate when it is drawn; stored shapes stay without it, so a "same" shape
    // follows a changed origin.
    int ox_ = 0, oy_ = 0;
    int penX_ = 0, penY_ = 0, txX_ = 0, txY_ = 0;
    int txSize_ = 12, txFace_ = 0;
    std::string fontName_;
    // Empty until first read, so a "same" form without a predecessor draws nothing.
    QRect lastRect_, lastRRect_, lastOval_, lastArc_, lastRegion_;
    std::vector<std::pair<int, int>> poly_;
};

struct PictHeader {
    std::size_t opcodesAt = 0;  // after the version opcode
    QRect space;                // the rectangle the opcodes draw in
};

// The picture may keep the 512-byte file header of a PICT file or start at its size word.
std::optional<PictHeader> readHeader(ByteSpan data) {
    // The start at 0 is tried first. A missing version mark or a FormatError there moves on to
    // 512.
    for (std::size_t start : {std::size_t(0), std::size_t(512)}) {
        try {
            ByteReader r(data);
            r.seek(start);
            // The picture's size word is passed over and not relied on.
            r.skip(2);
            QRect frame = readRect(r);
            if (be16(r) != 0x0011 || be16(r) != 0x02ff) continue;
            PictHeader h;
            h.space = frame;
            // The extended header names the rectangle of the picture at its own resolution.
            if (be16(r) == 0x0c00) {
                std::int16_t version = bes16(r);
                if (version == -2) {
                    // Steps over a reserved word and the two resolutions.
                    r.skip(2 + 8);
                    QRect src = readRect(r);
                    // An empty rectangle in the extended header leaves the frame in force.
                    if (!src.empty()) h.space = src;
                }
            }
            // Size word 2, frame 8, version opcode 2 and version 2 make 14 bytes.
            h.opcodesAt = start + 14;
            if (h.space.empty() || !pictureSizeAllowed(std::uint64_t(h.space.width()), std::uint64_t(h.space.height())))
                return std::nullopt;
            return h;
        } catch (const FormatError&) {
        }
    }
    return std::nullopt;
}

}  // namespace

// Gives the size in picture units without drawing. It uses the same rectangle as decodePict(), so
// it agrees with the full size reported there.
std::optional<std::pair<int, int>> pictSize(ByteSpan data) {
    auto h = readHeader(data);
    if (!h) return std::nullopt;
    return std::pair{h->space.width(), h->space.height()};
}

std::unique_ptr<DecodedPicture> decodePict(ByteSpan data, double wantW, double wantH, double minLinePixels) {
    auto h = readHeader(data);
    if (!h) return nullptr;
    const int sw = h->space.width(), sh = h->space.height();
    // Drawn at about the wanted size (vectors stay sharp), within the canvas limit.
    double k = 1;
    if (wantW > 0 && wantH > 0 && std::isfinite(wantW) && std::isfinite(wantH))
        k = std::clamp(std::max(wantW / sw, wantH / sh), 1.0 / 64, 8.0);
    const double maxPixels = double(limits::kMaxPictCanvasPixels);
    // Solves k * k * sw * sh = maxPixels for k, which shrinks both sides alike. Without the limit,
    // a 200 by 100 picture wanted at 400 by 300 has ratios 2 and 3, takes the larger, and gets a
    // canvas of 600 by 300.
    if (k * k * sw * sh > maxPixels) k = std::sqrt(maxPixels / (double(sw) * sh));
    const int w = std::max(1, int(std::lround(sw * k))), ht = std::max(1, int(std::lround(sh * k)));
    auto d = makeDecodedSurface(w, ht);
    if (!d) return nullptr;
    cairo_t* cr = cairo_create(d->surface.get());
    // The scale uses the rounded canvas size rather than k, so the picture reaches the edges
    // exactly; the shift then puts the corner of its space at 0,0.
    cairo_scale(cr, double(w) / sw, double(ht) / sh);
    cairo_translate(cr, -h->space.left, -h->space.top);
    // Pixels that may be painted in all, so that a hostile picture cannot repaint the canvas
    // without end.
    // The thinnest line holds for the picture drawn at the wanted size only.
    const bool atWantedSize = wantW > 0 && wantH > 0 && std::isfinite(minLinePixels) && minLinePixels > 0;
    // Turns canvas pixels into picture units: with sw = 200 and w = 600, a minimum of 3 pixels is
    // 1 unit.
    const double minLine = atWantedSize ? std::min(minLinePixels, 100.0) * sw / w : 0;
    // For the same sizes one unit square covers 600 * 300 / (200 * 100) = 9 pixels. The budget is
    // the canvas area times the number of repaints allowed.
    PictPainter painter(cr, double(w) * ht / (double(sw) * sh), double(w) * ht * limits::kMaxPictRepaints, minLine);
    // The reader spans all the data rather than starting at the opcodes, so the even-offset rule
    // in run() is measured from the right place.
    ByteReader r(data);
    try {
        r.seek(h->opcodesAt);
        painter.run(r);
    } catch (const FormatError&) {
        // A damaged picture keeps what was drawn before the damage.
    }
    const bool drawn = painter.drawn() > 0;
    cairo_destroy(cr);
    cairo_surface_flush(d->surface.get());
    if (!drawn) return nullptr;
    // The full size is the picture's own, not that of the canvas it was drawn on.
    d->fullWidth = sw;
    d->fullHeight = sh;
    d->vector = true;
    return d;
}

}  // namespace corvasse::draw
