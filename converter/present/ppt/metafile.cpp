/*
 * Pulls pictures out of WMF and EMF metafiles in two ways. The first unpacks a metafile blip and
 * walks its records for the largest bitmap they carry, as a packed DIB with its header in front.
 * The second plays the records: a player keeps the drawing state (pen, brush, font, mapping, clip,
 * saved states), turns drawing records into draw shapes, and finish() gathers these into one group
 * fitted to the frame. Playback runs twice, because the scale of pens and fonts depends on the
 * window that a first pass finds. Damaged input ends a walk early or gives an empty result rather
 * than an exception for the FormatError cases.
 */
#include "present/ppt/metafile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <tuple>

#include "present/ppt/slideshow.h"
#include "present/ppt/symbol_font.h"

#include "present/base/errors.h"
#include "present/draw/codecs.h"
#include "present/base/limits.h"

namespace corvasse::ppt {

namespace {

// Decompressed metafiles larger than this are left alone; real pictures are far smaller.
constexpr std::size_t kMaxMetafileBytes = 64u << 20;

// Unpacks a zlib stream to at most `expected` bytes. The result may be shorter than that, so the
// record walks check sizes against the bytes they were really given.
std::optional<Bytes> inflate(ByteSpan in, std::size_t expected) {
    // A declared size of zero is refused as well, since the loop below would then not run at all.
    if (expected == 0 || expected > kMaxMetafileBytes) return std::nullopt;
    // The declared size bounds the output but is not what is allocated: a blip of a few bytes
    // may declare the largest size there is. The buffer grows with what the data gives.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    Bytes out;
    int rc = Z_OK;
    while (out.size() < expected) {
        const std::size_t at = out.size();
        // The buffer doubles from a first step of 64 KiB and stops at the declared size. For 200
        // KiB the steps are 64, 64 and 72 KiB.
        const std::size_t chunk = std::min(expected - at, std::max<std::size_t>(at, 64u << 10));
        out.resize(at + chunk);
        z.next_out = out.data() + at;
        z.avail_out = static_cast<uInt>(chunk);
        // The leading :: names zlib's function rather than the one being defined here.
        rc = ::inflate(&z, Z_NO_FLUSH);
        // Cut back to what was really written, so that out.size() is the true output length when
        // the next step starts from it.
        out.resize(at + chunk - z.avail_out);
        // Z_STREAM_END leaves here too. Input that runs out gives Z_BUF_ERROR on the call that can
        // make no progress, which also ends the loop.
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    // A stream cut short (Z_BUF_ERROR), or one longer than declared (still Z_OK when the buffer is
    // full), keeps what was unpacked. Corrupt data or a missing dictionary gives nothing.
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    out.shrink_to_fit();
    return out;
}

// A packed DIB from a BITMAPINFO and bits, checked; its pixel count for choosing the largest.
struct Dib {
    // The BITMAPINFO and, directly after it, the pixel bits. There is no BMP file header in front.
    Bytes data;
    std::uint64_t pixels = 0;
};

// Joins info and bits into one DIB after checking the header, or returns nothing. The ranges
// themselves must already lie inside the record; the callers check that.
std::optional<Dib> makeDib(ByteSpan info, ByteSpan bits) {
    // 40 bytes is the smallest accepted header and covers the fields read below.
    if (info.size() < 40 || bits.empty()) return std::nullopt;
    std::uint32_t headerSize = readU32(info, 0);
    // The sizes of BITMAPINFOHEADER and of its V4 and V5 extensions.
    if (headerSize != 40 && headerSize != 108 && headerSize != 124) return std::nullopt;
    std::int32_t w = readI32(info, 4), h = readI32(info, 8);
    // A negative height marks a top-down bitmap, so magnitudes count. Widening to 64 bits before
    // abs() keeps the smallest 32-bit value representable, and the product is at most 2^62.
    std::uint64_t pixels = std::uint64_t(std::abs(std::int64_t(w))) * std::uint64_t(std::abs(std::int64_t(h)));
    if (w == 0 || h == 0 || pixels > limits::kMaxPicturePixels) return std::nullopt;
    Dib d;
    d.data.assign(info.begin(), info.end());
    d.data.insert(d.data.end(), bits.begin(), bits.end());
    d.pixels = pixels;
    return d;
}

// Replaces best when d has strictly more pixels, so of two equally large bitmaps the earlier one
// stays. An empty d changes nothing.
void keepLarger(std::optional<Dib>& best, std::optional<Dib> d) {
    if (d && (!best || d->pixels > best->pixels)) best = std::move(d);
}

// Records that draw vectors or text, besides bitmaps.
bool emfDrawsVectors(std::uint32_t type) {
    // Records that set state, create objects or copy bitmaps fall to the default, so a metafile
    // made of just those still counts as a plain bitmap.
    switch (type) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 42: case 43: case 44: case 45: case 46: case 47:
    case 54: case 55: case 62: case 63: case 64: case 84: case 85: case 86: case 87: case 88: case 89: case 90:
    case 91: return true;
    default: return false;
    }
}
// The WMF counterpart. These are the function numbers that WmfPlayer::record() turns into paths,
// ellipses or text; a PATBLT fill (0x061D) is not counted.
bool wmfDrawsVectors(std::uint16_t fn) {
    switch (fn) {
    case 0x0324: case 0x0325: case 0x0538: case 0x041B: case 0x061C: case 0x0418: case 0x0213: case 0x0521:
    case 0x0A32: case 0x0817: case 0x081A: case 0x0830: return true;
    default: return false;
    }
}

// Walks the records, each starting with a 32-bit type and a 32-bit size in bytes, and returns the
// largest bitmap found. `vectors` is set when a drawing record is met and is not cleared here, so
// the caller starts it at false.
std::optional<Dib> scanEmf(ByteSpan m, bool& vectors) {
    std::optional<Dib> best;
    std::size_t pos = 0;
    for (int guard = 0; pos + 8 <= m.size() && guard < 1'000'000; ++guard) {
        std::uint32_t type = readU32(m, pos), size = readU32(m, pos + 4);
        // A size under 8 could not carry the walk past the record's own header, and one beyond the
        // remaining bytes is damage. Either ends the walk, and the bitmap found so far is still
        // returned.
        if (size < 8 || size > m.size() - pos) break;
        ByteSpan rec = m.subspan(pos, size);
        // Offset of four consecutive fields: offset and size of the BITMAPINFO, then offset and
        // size of the bits. Zero means that the record holds no bitmap.
        std::size_t at = 0;
        if (type == 81) at = 48;                      // EMR_STRETCHDIBITS
        else if (type == 76 || type == 77) at = 84;   // EMR_BITBLT, EMR_STRETCHBLT
        vectors = vectors || emfDrawsVectors(type);
        if (at && rec.size() >= at + 16) {
            std::uint32_t offBmi = readU32(rec, at), cbBmi = readU32(rec, at + 4);
            std::uint32_t offBits = readU32(rec, at + 8), cbBits = readU32(rec, at + 12);
            // The offsets count from the start of the record. Sizes are compared with what remains
            // after the offset, so no sum can wrap: in a record of 200 bytes, an offBmi of 80
            // allows a cbBmi of up to 120.
            if (cbBmi && offBmi <= rec.size() && cbBmi <= rec.size() - offBmi && offBits <= rec.size() &&
                cbBits <= rec.size() - offBits)
                keepLarger(best, makeDib(rec.subspan(offBmi, cbBmi), rec.subspan(offBits, cbBits)));
        }
        if (type == 14) break;  // EMR_EOF
        pos += size;
    }
    return best;
}

// The DIB of a META_STRETCHDIB, META_DIBSTRETCHBLT or META_DIBBITBLT record's parameters
// starting at `at`: the header, its colour table, then the bits.
std::optional<Dib> wmfDib(ByteSpan rec, std::size_t at) {
    // Room for the 40-byte header and at least one byte more.
    if (rec.size() <= at + 40) return std::nullopt;
    ByteSpan dib = rec.subspan(at);
    std::uint32_t hs = readU32(dib, 0);
    if (hs != 40 && hs != 108 && hs != 124) return std::nullopt;
    // Fields of BITMAPINFOHEADER: bits per pixel at 14, compression at 16, number of colours used
    // at 32.
    std::uint16_t bpp = readU16(dib, 14);
    std::uint32_t used = readU32(dib, 32);
    std::uint32_t compression = readU32(dib, 16);
    // With no count given, a palette bitmap has its full table: 16 entries at 4 bits per pixel,
    // 256 at 8. Deeper formats have none unless they state a count, and that count is capped at
    // 256.
    std::size_t colours = used ? std::min<std::size_t>(used, 256) : (bpp <= 8 ? (1u << bpp) : 0);
    // Compression 3 (BI_BITFIELDS) puts three 4-byte colour masks behind a 40-byte header; the
    // longer headers contain them. An 8-bit bitmap with a full table gives 40 + 256 * 4 = 1064
    // bytes before the bits.
    std::size_t infoSize = hs + colours * 4 + (compression == 3 && hs == 40 ? 12 : 0);
    // Nothing would be left for the bits.
    if (infoSize >= dib.size()) return std::nullopt;
    return makeDib(dib.first(infoSize), dib.subspan(infoSize));
}

// The same walk for a WMF, whose record sizes count 16-bit words and whose records start with a
// 32-bit size and a 16-bit function number.
std::optional<Dib> scanWmf(ByteSpan m, bool& vectors) {
    std::optional<Dib> best;
    std::size_t pos = 0;
    if (m.size() >= 22 && readU32(m, 0) == 0x9AC6CDD7u) pos = 22;  // placeable header
    // The standard header of 18 bytes must follow, since its size field is read next.
    if (m.size() < pos + 18) return best;
    // A value of 9 words moves on by 18 bytes to the first record.
    pos += std::size_t(readU16(m, pos + 2)) * 2;  // header size in words
    for (int guard = 0; pos + 6 <= m.size() && guard < 1'000'000; ++guard) {
        // Doubled in 64 bits, because a 32-bit word count times two may not fit in 32.
        std::uint64_t size = std::uint64_t(readU32(m, pos)) * 2;
        std::uint16_t fn = readU16(m, pos + 4);
        // Six bytes are the record's own size and function fields; less than that would not get
        // past them.
        if (size < 6 || size > m.size() - pos) break;
        ByteSpan rec = m.subspan(pos, std::size_t(size));
        // Where the DIB begins, counted from the start of the record: the 6-byte record header,
        // then the raster operation and the source and target coordinates.
        std::size_t at = 0;
        if (fn == 0x0F43) at = 28;       // META_STRETCHDIB
        else if (fn == 0x0B41) at = 26;  // META_DIBSTRETCHBLT
        else if (fn == 0x0940) at = 22;  // META_DIBBITBLT
        vectors = vectors || wmfDrawsVectors(fn);
        if (at) keepLarger(best, wmfDib(rec, at));
        if (fn == 0) break;  // META_EOF
        pos += std::size_t(size);
    }
    return best;
}

}  // namespace

// Works on an unpacked metafile and gives its bitmap when bitmaps are all that it draws.
// metafileBitmap() below differs on this point: it gives the largest bitmap even when vectors are
// drawn around it.
std::optional<Bytes> metafileBitmapOf(ByteSpan plain, bool emf) {
    try {
        // A metafile that also draws vectors or text is played, its bitmaps placed where drawn.
        bool vectors = false;
        std::optional<Dib> d = emf ? scanEmf(plain, vectors) : scanWmf(plain, vectors);
        // With vectors present the caller gets nothing here and can play the metafile with
        // metafileShape() instead.
        if (!d || vectors) return std::nullopt;
        return std::move(d->data);
    } catch (const FormatError&) {
        // A read that fails inside the scan counts as no bitmap.
        return std::nullopt;
    }
}

// Unpacks the blip's metafile without looking at its records. The blip starts with a 34-byte
// header: unpacked size at 0, stored size at 28, compression at 32.
std::optional<Bytes> metafileData(ByteSpan blip) {
    try {
        if (blip.size() < 34) return std::nullopt;
        std::uint32_t cbSize = readU32(blip, 0);
        std::uint32_t cbSave = readU32(blip, 28);
        std::uint8_t compression = blip[32];
        ByteSpan data = blip.subspan(34);
        // The stored size may cut off trailing bytes but cannot reach beyond the blip: with 500
        // bytes there and a cbSave of 900, the 500 are used.
        if (cbSave < data.size()) data = data.first(cbSave);
        // 0 marks deflated data and 0xFE data stored as it is. Other values are refused.
        if (compression == 0) return inflate(data, cbSize);
        if (compression == 0xFE) return Bytes(data.begin(), data.end());
        return std::nullopt;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// Reads the same 34-byte header as metafileData(), then scans the unpacked records for the largest
// bitmap.
std::optional<Bytes> metafileBitmap(ByteSpan blip, bool emf) {
    try {
        if (blip.size() < 34) return std::nullopt;
        std::uint32_t cbSize = readU32(blip, 0);
        std::uint32_t cbSave = readU32(blip, 28);
        std::uint8_t compression = blip[32];
        ByteSpan data = blip.subspan(34);
        if (cbSave < data.size()) data = data.first(cbSave);
        // Stays empty for an unknown compression value or when unpacking fails, and the check
        // below covers both.
        std::optional<Bytes> plain;
        if (compression == 0) plain = inflate(data, cbSize);
        else if (compression == 0xFE) plain = Bytes(data.begin(), data.end());
        if (!plain) return std::nullopt;
        // Filled in by the scan but not consulted here.
        bool vectors = false;
        std::optional<Dib> d = emf ? scanEmf(*plain, vectors) : scanWmf(*plain, vectors);
        if (!d) return std::nullopt;
        return std::move(d->data);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

namespace {

// A COLORREF keeps red in its lowest byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
// The top byte is dropped and the colour is opaque.
draw::Color colorRef(std::uint32_t v) {
    return draw::Color{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), 1.0};
}

// Playback state of a WMF: the object table and what is selected.
struct WmfObject {
    // Free marks a slot that addObject() may fill again. Other stands for objects that are not
    // drawn with but still take up a slot, so that later object numbers stay right.
    enum Kind { Free, Pen, Brush, Font, Other };
    WmfObject() = default;
    explicit WmfObject(Kind k, draw::Color c = {0, 0, 0, 1}, int s = 0, double w = 0, double h = 0)
        : kind(k), color(c), style(s), width(w), height(h) {}
    Kind kind = Free;
    draw::Color color;
    // For pens 0 is solid, 1 to 4 are dashed and 5 draws nothing. For brushes 1 is hollow, and
    // pathShape() paints the other values in the solid colour.
    int style = 0;
    // Pens: in logical units; pathShape() turns it into points.
    double width = 0;
    // The sign matters: textUtf8() takes a negative height as the em and a positive one as the
    // cell.
    double height = 0;  // fonts
    double escapement = 0;  // fonts: the baseline's angle, tenths of a degree counterclockwise
    bool geometric = false;  // pens: drawn with their width and dashes rather than device pixels
    bool bold = false, italic = false;
    std::string face;
};

// Plays a WMF into shapes. play() walks the records and record() applies each one: it changes the
// state below or maps its coordinates to the picture's space and appends a shape. Paths keep
// absolute coordinates in that space until finish() makes them relative to the window. The caller
// sets m, scale and textSquash before play(), and one player serves one pass.
struct WmfPlayer {
    // A view of the unpacked metafile, which must outlive the player.
    ByteSpan m;
    // The part of the picture's space that the frame shows. Its extents may be negative, which
    // finish() turns into a flip.
    draw::Rect window{0, 0, 0, 0};
    // Set once a header or a window record has given the extents. Without it there is no picture.
    bool haveWindow = false;
    // Objects by slot number, as SELECTOBJECT and DELETEOBJECT refer to them.
    std::vector<WmfObject> objects;
    // The pen, brush and font in force before a record selects others: a thin black pen, a white
    // brush and a font 12 units high. They are copies, so deleting an object leaves the selected
    // one in use.
    WmfObject pen{WmfObject::Pen, {0, 0, 0, 1}, 0, 0};
    WmfObject brush{WmfObject::Brush, {255, 255, 255, 1}, 0, 0};
    WmfObject font{WmfObject::Font, {0, 0, 0, 1}, 0, 0, 12};
    draw::Color textColor{0, 0, 0, 1};
    // GDI text alignment bits: 0x1 uses and moves the current position, 0x6 is horizontal, 0x18
    // vertical.
    std::uint16_t textAlign = 0;
    // The current position, in logical units; it is mapped when something is drawn from it.
    double curX = 0, curY = 0;
    std::vector<draw::Shape> shapes;
    double scale = 1;  // points per logical unit
    // Glyphs of a picture squeezed across its frame come out narrower: text is set no larger
    // than the narrower of the two scales allows, so that it keeps to its cells.
    double textSquash = 1;

    // The mapping of the records' logical coordinates to the picture's own space (the window
    // that the metafile first sets up), as GDI maps window to viewport. Until a record draws
    // or touches the viewport, setting the window sets up that space.
    struct Mapping {
        // Origin and extents of the window (logical units) and of the viewport (the picture's
        // space). The defaults make the mapping one to one.
        double winX = 0, winY = 0, winW = 1, winH = 1;
        double vpX = 0, vpY = 0, vpW = 1, vpH = 1;
    };
    Mapping map;
    // Once set, window records change just the mapping and leave the picture's space as it is.
    bool mapFixed = false;
    // The clipping rectangle in the picture's space; text outside it is not drawn.
    std::optional<draw::Rect> clip;
    void intersectClip(double l, double t, double r, double b) {
        // The corners may come in either order, as under a mirroring mapping.
        draw::Rect c{std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t)};
        if (clip) {
            double x0 = std::max(c.x, clip->x), y0 = std::max(c.y, clip->y);
            double x1 = std::min(c.x + c.w, clip->x + clip->w), y1 = std::min(c.y + c.h, clip->y + clip->h);
            // Rectangles that do not meet leave an empty clip rather than a negative one: 0 to 10
            // with 20 to 30 gives a width of max(0, 10 - 20) = 0.
            c = draw::Rect{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
        }
        clip = c;
    }
    // Tests a single point, so a shape is kept or dropped whole by its reference point or centre.
    bool clippedOut(double x, double y) const {
        if (!clip) return false;
        // A unit of slack: text is often placed on the clipping edge.
        return x < clip->x - 1 || y < clip->y - 1 || x > clip->x + clip->w + 1 || y > clip->y + clip->h + 1;
    }
    // What SAVEDC keeps. The object table, the current position and mapFixed are not part of it
    // and stay as they are on a restore.
    struct SavedDc {
        std::optional<draw::Rect> clip;
        Mapping map;
        WmfObject pen, brush, font;
        draw::Color textColor;
        std::uint16_t textAlign;
    };
    std::vector<SavedDc> saved;

    // Picture units per logical unit. The factor is negative when the mapping mirrors, so widths
    // and heights use its magnitude. The records that set extents refuse zero, which would make
    // this divide by zero.
    double sx() const { return map.vpW / map.winW; }
    double sy() const { return map.vpH / map.winH; }
    // Drawing fixes the picture's space.
    std::pair<double, double> mapped(double x, double y) {
        mapFixed = true;
        // With a window origin of 100 and extent of 200 on a viewport origin of 0 and extent of
        // 100, x = 150 becomes (150 - 100) * 0.5 + 0 = 25.
        return {(x - map.winX) * sx() + map.vpX, (y - map.winY) * sy() + map.vpY};
    }
    void mapAll(std::vector<std::pair<double, double>>& pts) {
        for (auto& [x, y] : pts) std::tie(x, y) = mapped(x, y);
    }

    // Puts the object in the first free slot, as GDI does. WMF records do not name the slot they
    // create, so this order is what makes the numbers in later SELECTOBJECT records point at the
    // right object.
    void addObject(WmfObject o) {
        for (auto& slot : objects)
            if (slot.kind == WmfObject::Free) {
                slot = std::move(o);
                return;
            }
        // Slot numbers in the records have 16 bits, so a slot beyond 65536 could not be selected.
        if (objects.size() < 65536) objects.push_back(std::move(o));
    }

    // Makes one shape from figures in the picture's space, with the current brush and pen.
    // `closed` joins each figure's end to its start, and `filled` lets the brush paint it. Several
    // figures stay in one path, so they are painted together.
    draw::Shape pathShape(std::vector<std::vector<std::pair<double, double>>> polys, bool closed, bool filled) {
        draw::Shape s;
        // Box and path size are provisional: the window may still change during playback, and
        // finish() sets them again.
        s.box = window;
        s.geometry.preset.clear();
        draw::Path path;
        path.w = window.w;
        path.h = window.h;
        for (auto& poly : polys) {
            for (std::size_t i = 0; i < poly.size(); ++i) {
                draw::PathCommand c;
                c.op = i == 0 ? draw::PathCommand::Op::MoveTo : draw::PathCommand::Op::LineTo;
                c.x1 = poly[i].first;
                c.y1 = poly[i].second;
                path.commands.push_back(c);
            }
            if (closed && !poly.empty()) path.commands.push_back(draw::PathCommand{draw::PathCommand::Op::Close});
        }
        // A hollow brush is noted on the path, which is why ellipse(), which discards the path,
        // has to repeat the test.
        if (!filled || brush.style == 1) path.fillMode = draw::Path::FillMode::None;
        else {
            s.fill.kind = draw::Fill::Kind::Solid;
            s.fill.color = brush.color;
        }
        // The null pen strokes nothing. Otherwise the width goes through the mapping and then into
        // points: 20 logical units at a mapping factor of 1 and a scale of 0.05 give 1 point.
        if (pen.style == 5) {
            path.stroke = false;
        } else {
            s.line.fill.kind = draw::Fill::Kind::Solid;
            s.line.fill.color = pen.color;
            // GDI draws thinner pens one device pixel wide: 0.75 points at the usual 96 dpi.
            s.line.width = std::max(0.75, pen.width * std::abs(sx()) * scale);
            // Pens of a device pixel belong to the picture's own resolution: a small picture
            // outlined with them would drown in lines widened to a thumbnail pixel each.
            s.line.atWidth = pen.width * std::abs(sx()) * scale <= 0.75;
            // Only geometric pens have dashes of their own size. GDI draws cosmetic ones a device
            // pixel wide with dashes of a few pixels, which at thumbnail size blend into a line.
            if (pen.geometric && pen.style >= 1 && pen.style <= 4)
                s.line.dash = pen.style == 2 ? std::vector<double>{1, 2} : std::vector<double>{4, 2};
        }
        s.geometry.custom.push_back(std::move(path));
        return s;
    }

    // Reads n points of two 16-bit values, x first. Separate statements fix that order, which the
    // arguments of a single call would not.
    std::vector<std::pair<double, double>> points(ByteReader& rd, std::size_t n) {
        std::vector<std::pair<double, double>> pts;
        for (std::size_t i = 0; i < n; ++i) {
            double x = rd.i16();
            double y = rd.i16();
            pts.emplace_back(x, y);
        }
        return pts;
    }

    // Takes two opposite corners in the picture's space, in either order.
    void ellipse(double l, double t, double r, double b) {
        // An empty path is built just to take over the current fill and line.
        draw::Shape s = pathShape({}, true, true);
        // Without a custom path finish() leaves the box alone, so it must already be right in the
        // picture's space.
        s.geometry.custom.clear();
        s.geometry.preset = "ellipse";
        s.box = draw::Rect{std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t)};
        if (brush.style == 1) s.fill.kind = draw::Fill::Kind::None;
        shapes.push_back(std::move(s));
    }

    // Takes single-byte text at a position in the picture's space. Bytes become the code points of
    // the same value, or go through symbolToUnicode() for a symbol font. Control characters are
    // dropped, though the width estimate still counts them.
    void text(double x, double y, std::string str) {
        std::u16string wide;
        bool symbol = isSymbolFont(font.face);
        for (unsigned char ch : str)
            if (ch >= 0x20) wide.push_back(symbol ? symbolToUnicode(ch) : char16_t(ch));
        textUtf8(x, y, utf16ToUtf8(wide), str.size());
    }

    // A negative font height is the em itself; a positive one the cell, leading included.
    static constexpr double kEmOfCellHeight = 0.85, kEmOfCharHeight = 1.0;
    void textUtf8(double x, double y, std::string utf, std::size_t chars) {
        // Text is clipped by its reference point alone.
        if (utf.empty() || font.height == 0 || clippedOut(x, y)) return;
        double h = std::abs(font.height);
        // An estimate of 0.6 of the height per character. `chars` is passed separately because the
        // byte length of UTF-8 text would overstate it.
        double w = h * 0.6 * double(chars);
        draw::Shape s;
        s.geometry.preset = "rect";
        double bx = x, by = y;
        int horiz = textAlign & 0x6;
        // Centred is 6 and contains the bit of right-aligned, 2, so the whole field is compared.
        if (horiz == 6) bx -= w / 2;       // TA_CENTER
        else if (horiz == 2) bx -= w;      // TA_RIGHT
        // Baseline alignment, 0x18, contains the bit of bottom, 0x8, so it is tested first. A
        // height of 20 moves the box up by 20 * 0.8 = 16; a height of -20 by 16 / 0.85, about
        // 18.8, because its em is larger for the same number.
        const double em = font.height < 0 ? kEmOfCharHeight : kEmOfCellHeight;
        if ((textAlign & 0x18) == 0x18) by -= h * 0.8 * em * textSquash / kEmOfCellHeight;  // TA_BASELINE
        else if (textAlign & 0x8) by -= h;              // TA_BOTTOM
        s.box = draw::Rect{bx, by, w, h * 1.3};
        // Escapement counts tenths of a degree counterclockwise, while the rotation here runs
        // clockwise: 900 gives a turn of -90, stored as 270.
        if (font.escapement != 0 && std::isfinite(font.escapement)) {
            // The baseline turns about the reference point: the box turns with it.
            const double turn = std::fmod(-font.escapement / 10.0, 360.0), rad = turn * M_PI / 180;
            // From the reference point to the box's centre; 0.65 is half of the 1.3 heights that
            // the box measures.
            const double dx = bx + w / 2 - x, dy = by + h * 0.65 - y;
            // The centre is turned and an upright box is laid around it, since the shape's
            // rotation turns about its centre. With a turn of -90 degrees, an offset of (10, 0)
            // becomes (0, -10): text that ran to the right now runs upwards.
            const double cx = x + dx * std::cos(rad) - dy * std::sin(rad), cy = y + dx * std::sin(rad) + dy * std::cos(rad);
            s.box = draw::Rect{cx - w / 2, cy - h * 0.65, w, h * 1.3};
            s.rotation = turn < 0 ? turn + 360 : turn;
        }
        draw::TextFrame tf;
        // Without insets and wrapping, neither padding nor the estimated width can shift or break
        // the text.
        tf.insetLeft = tf.insetRight = tf.insetTop = tf.insetBottom = 0;
        tf.wrap = false;
        draw::Paragraph p;
        // The paragraph is aligned like the box, so the text stays anchored at its reference point
        // even when its real width differs from the estimate.
        p.align = horiz == 6 ? draw::Paragraph::Align::Center : horiz == 2 ? draw::Paragraph::Align::Right
                                                                            : draw::Paragraph::Align::Left;
        draw::TextRun r;
        // For the size set below: a height of 100 at a scale of 0.113 with an em of 0.85 is 9.605
        // points, kept as 9.5. Nothing goes under 1 point.
        r.text = std::move(utf);
        r.font = font.face.empty() ? "Arial" : font.face;
        // To the quarter point: the pieces of an equation come in as many sizes as their
        // frames have scales, and each new size costs a font lookup; a quarter point does not
        // show at thumbnail size.
        r.size = std::max(1.0, std::round(h * scale * em * textSquash * 4) / 4);
        r.bold = font.bold;
        r.italic = font.italic;
        r.color = textColor;
        p.endSize = r.size;
        p.runs.push_back(std::move(r));
        tf.paragraphs.push_back(std::move(p));
        s.text = std::move(tf);
        s.line.fill.kind = draw::Fill::Kind::None;
        shapes.push_back(std::move(s));
    }

    // Walks the WMF records and hands the parameters of each to record().
    void play() {
        std::size_t pos = 0;
        // The placeable header's bounding box serves as the window until a window record replaces
        // it.
        if (m.size() >= 22 && readU32(m, 0) == 0x9AC6CDD7u) {
            double l = readI16(6), t = readI16(8), r = readI16(10), b = readI16(12);
            window = draw::Rect{std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t)};
            haveWindow = window.w > 0 && window.h > 0;
            pos = 22;
        }
        if (m.size() < pos + 18) return;
        pos += std::size_t(readU16(m, pos + 2)) * 2;
        // The number of records is bounded, and the shape bound below stops a picture that grows
        // too large.
        for (int guard = 0; pos + 6 <= m.size() && guard < 200000; ++guard) {
            std::uint64_t size = std::uint64_t(readU32(m, pos)) * 2;
            std::uint16_t fn = readU16(m, pos + 4);
            if (size < 6 || size > m.size() - pos) break;
            // The reader sees the parameters alone, after the size and function fields.
            ByteReader rd(m.subspan(pos + 6, std::size_t(size) - 6));
            // Moved on before the record is played, so one that throws is still passed.
            pos += std::size_t(size);
            try {
                record(fn, rd);
            } catch (const FormatError&) {
                // A short record: passed over.
            }
            if (fn == 0) break;
            if (shapes.size() > limits::kMaxMetafileShapes) break;
        }
    }

    // Reads at an offset into the whole metafile; used for the placeable header.
    std::int16_t readI16(std::size_t at) const { return static_cast<std::int16_t>(readU16(m, at)); }

    // Bitmaps drawn with a raster operation. An icon is a monochrome mask ANDed onto the page,
    // then its colours XORed (or ORed) onto the same place: together, a picture with
    // transparency.
    struct Mask {
        // The mask's DIB, where it was drawn, and which part of it was used.
        Bytes dib;
        draw::Rect at;
        std::optional<draw::Rect> source;
    };
    // A mask waiting for its colours. The next bitmap that is placed takes it or discards it.
    std::optional<Mask> mask;

    // The raster operations SRCAND, SRCINVERT and SRCPAINT.
    static constexpr std::uint32_t kSrcAnd = 0x008800C6, kSrcInvert = 0x00660046, kSrcPaint = 0x00EE0086;

    // source: the part of the bitmap drawn, in its pixels from its top left (all when empty).
    void placeBitmap(Bytes dib, std::uint32_t rop, double l, double t, double r, double b,
                     std::optional<draw::Rect> source = std::nullopt) {
        const draw::Rect at{std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t)};
        // An empty target draws nothing, and a bitmap whose centre lies outside the clip is left
        // out whole.
        if (at.w <= 0 || at.h <= 0 || clippedOut(at.x + at.w / 2, at.y + at.h / 2)) return;
        // Bits per pixel sit at offset 14 of the DIB header.
        const bool mono = dib.size() >= 16 && readU16(dib, 14) == 1;
        // A one-bit AND is held back rather than drawn, in expectation of the colours that follow
        // it.
        if (rop == kSrcAnd && mono) {
            mask = Mask{std::move(dib), at, source};
            return;
        }
        // The two halves of an icon may be mapped with small differences, so under one unit in
        // position and size counts as the same place.
        auto near = [](const draw::Rect& a, const draw::Rect& c) {
            return std::abs(a.x - c.x) < 1 && std::abs(a.y - c.y) < 1 && std::abs(a.w - c.w) < 1 && std::abs(a.h - c.h) < 1;
        };
        if (mask && (rop == kSrcInvert || rop == kSrcPaint) && near(mask->at, at)) {
            // When the two cannot be combined, the colours are drawn without transparency.
            if (auto masked = withMask(dib, mask->dib, mask->source)) dib = std::move(*masked);
        }
        mask.reset();
        draw::Shape s;
        s.kind = draw::Shape::Kind::Picture;
        s.geometry.preset = "rect";
        s.box = at;
        // `at` has lost the order of the corners, so mirroring is read from the original ones.
        s.flipH = r < l;
        s.flipV = b < t;
        auto picture = std::make_shared<draw::Picture>();
        picture->format = draw::Picture::Format::Dib;
        picture->data = std::move(dib);
        picture->name = "metafile bitmap";
        s.fill.kind = draw::Fill::Kind::Picture;
        // A part of the bitmap: the rest is cropped away.
        if (source && source->w > 0 && source->h > 0) {
            if (auto size = draw::bmpSize(picture->data, true); size && size->first > 0 && size->second > 0) {
                // The crop is the share cut off on each side: for x = 16 and w = 16 in a bitmap 64
                // wide, 0.25 on the left and 1 - 32 / 64 = 0.5 on the right.
                const double W = size->first, H = std::abs(size->second);
                s.fill.crop = draw::Crop{std::clamp(source->x / W, 0.0, 1.0), std::clamp(source->y / H, 0.0, 1.0),
                                         std::clamp(1 - (source->x + source->w) / W, 0.0, 1.0),
                                         std::clamp(1 - (source->y + source->h) / H, 0.0, 1.0)};
            }
        }
        s.fill.picture = std::move(picture);
        s.line.fill.kind = draw::Fill::Kind::None;
        shapes.push_back(std::move(s));
    }

    // The colour bitmap as a 32-bit top-down DIB whose pixels are transparent where the mask is
    // set (white).
    static std::optional<Bytes> withMask(const Bytes& colour, const Bytes& maskDib, std::optional<draw::Rect> source) {
        // The two bitmaps may differ in size: the result has the size of the colours, and the mask
        // is sampled to fit.
        auto c = draw::decodeBmp(colour, true);
        auto m = draw::decodeBmp(maskDib, true);
        if (!c || !m || m->width <= 0 || m->height <= 0) return std::nullopt;
        // Cairo requires a flush before the pixels of a surface are read directly.
        cairo_surface_flush(c->surface.get());
        cairo_surface_flush(m->surface.get());
        const unsigned char* cb = cairo_image_surface_get_data(c->surface.get());
        const unsigned char* mb = cairo_image_surface_get_data(m->surface.get());
        // Rows are stepped by the stride, which cairo chooses and which need not be the width
        // times four.
        const int cs = cairo_image_surface_get_stride(c->surface.get()), ms = cairo_image_surface_get_stride(m->surface.get());
        const int w = c->width, h = c->height;
        // The mask's part that covers the colours (an icon's mask bitmap may hold two masks).
        draw::Rect part{0, 0, double(m->width), double(m->height)};
        // The source rectangle is used if it lies wholly inside the mask; otherwise the whole mask
        // applies.
        if (source && source->w > 0 && source->h > 0 && source->x >= 0 && source->y >= 0 &&
            source->x + source->w <= m->width && source->y + source->h <= m->height)
            part = *source;
        Bytes out;
        // DIB fields are little-endian, lowest byte first.
        auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
        };
        // The 40-byte header, with a negative height because the rows follow from the top down.
        put32(40), put32(std::uint32_t(w)), put32(std::uint32_t(-h));
        // One plane and 32 bits per pixel, as two 16-bit fields.
        out.push_back(1), out.push_back(0), out.push_back(32), out.push_back(0);
        // Compression, image size, two resolutions and two colour counts, all zero. They complete
        // the 40 bytes: 16 before them and 24 here.
        for (int i = 0; i < 6; ++i) put32(0);
        out.reserve(out.size() + std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            const auto* crow = reinterpret_cast<const std::uint32_t*>(cb + std::size_t(y) * std::size_t(cs));
            // Samples at pixel centres. For colours 32 high on a mask part that starts at 32 and
            // is 32 high, row 0 reads mask row int(32.5) = 32.
            const int my = std::clamp(int(part.y + (y + 0.5) * part.h / h), 0, m->height - 1);
            const auto* mrow = reinterpret_cast<const std::uint32_t*>(mb + std::size_t(my) * std::size_t(ms));
            for (int x = 0; x < w; ++x) {
                const int mx = std::clamp(int(part.x + (x + 0.5) * part.w / w), 0, m->width - 1);
                // A white mask pixel leaves the page unchanged under AND, so it becomes
                // transparent. Elsewhere alpha is forced to opaque, whatever the decoded pixel
                // holds there.
                const bool clear = (mrow[mx] & 0xffffff) == 0xffffff;
                const std::uint32_t px = clear ? 0 : (crow[x] | 0xff000000u);
                out.push_back(std::uint8_t(px)), out.push_back(std::uint8_t(px >> 8));
                out.push_back(std::uint8_t(px >> 16)), out.push_back(std::uint8_t(px >> 24));
            }
        }
        return out;
    }

    // A rectangle (its corners in the picture's space) filled with the brush, as PATBLT and
    // BITBLT without a bitmap paint. A rule thinner than a point and a half (table borders)
    // becomes a line of its thickness, so that it stays visible however small it is drawn.
    draw::Shape brushRectangle(const std::vector<std::pair<double, double>>& pts) {
        // pts holds the corners in order around the rectangle: 0 to 1 is its width and 1 to 2 its
        // height. The pen is borrowed to shape the result and put back before returning.
        const WmfObject savedPen = pen;
        const double pw = std::abs(pts[1].first - pts[0].first), ph = std::abs(pts[2].second - pts[1].second);
        draw::Shape s;
        if (std::min(pw, ph) * scale < 1.5 && sx() != 0) {
            const double cx = (pts[0].first + pts[2].first) / 2, cy = (pts[0].second + pts[2].second) / 2;
            std::vector<std::pair<double, double>> rule =
                pw >= ph ? std::vector<std::pair<double, double>>{{pts[0].first, cy}, {pts[1].first, cy}}
                         : std::vector<std::pair<double, double>>{{cx, pts[1].second}, {cx, pts[2].second}};
            // pathShape() multiplies pen widths by the mapping factor, so it is divided out here:
            // a rule 4 units thick under a factor of 2 gets a pen of width 2.
            pen = WmfObject{WmfObject::Pen, brush.color, 0, std::min(pw, ph) / std::abs(sx())};
            s = pathShape({rule}, false, false);
        } else {
            // The null pen, so that the filled area gets no outline.
            pen.style = 5;
            s = pathShape({pts}, true, true);
        }
        pen = savedPen;
        return s;
    }

    // Text whose characters have their advances given (EXTTEXTOUT's dx array, in logical units):
    // each character is drawn on its own at its place, as GDI spaces them, rather than at the
    // advances of the face that stands in for the metafile's font. Text that moves the current
    // position or runs at an angle is left to the caller (false).
    // draw(x, y, i) draws the i-th character.
    template <typename Draw>
    bool placeEach(double x, double y, std::size_t count, const std::vector<double>& dx, Draw draw) {
        // One advance per character is required. The current-position bit (0x1) and an escapement
        // are the two cases left to the caller.
        if (dx.size() != count || count == 0 || (textAlign & 1) || font.escapement != 0) return false;
        double total = 0;
        for (double d : dx) total += d;
        const std::uint16_t align = textAlign;
        const int horiz = align & 0x6;
        // Horizontal alignment applies to the string as a whole. Advances of 10, 12 and 8 centred
        // on x = 100 start at 100 - 15 = 85, then 95 and 107.
        if (horiz == 6) x -= total / 2;       // TA_CENTER
        else if (horiz == 2) x -= total;      // TA_RIGHT
        // Now that x is the left edge, the characters must not be centred or right-aligned again
        // one by one. The vertical bits stay in force, and the full value is put back after the
        // loop.
        textAlign = std::uint16_t(align & ~0x6);
        double at = x;
        // One shape a character: a single record must not pass the picture's bound many times over.
        for (std::size_t i = 0; i < count && shapes.size() <= limits::kMaxMetafileShapes; ++i) {
            draw(at, y, i);
            at += dx[i];
        }
        textAlign = align;
        return true;
    }

    // Text at a logical position, its font height mapped as well.
    void mappedText(double x, double y, std::string str) {
        // TA_UPDATECP: text starts at the current position and moves it along.
        const bool updateCp = textAlign & 1;
        if (updateCp) x = curX, y = curY;
        const std::size_t chars = str.size();
        // The position is mapped here, while the font height is scaled for the one call and then
        // restored, so the selected font stays in logical units.
        auto [mx, my] = mapped(x, y);
        const double height = font.height;
        font.height *= std::abs(sy());
        text(mx, my, std::move(str));
        font.height = height;
        // The advance is the same estimate of 0.6 heights per character, converted to logical x
        // units. Five characters at height 20 move it by 60 when both factors are equal.
        if (updateCp && sx() != 0) curX += std::abs(font.height) * 0.6 * double(chars) * std::abs(sy() / sx());
    }

    // An arc of the ellipse in l, t, r, b from its radial through (x1, y1) counterclockwise to
    // the one through (x2, y2); a pie closes it through the centre, a chord straight.
    void arc(std::uint16_t fn, double l, double t, double r, double b, double x1, double y1, double x2, double y2) {
        // Works in logical coordinates and maps the finished points, so a mirroring or uneven
        // mapping carries over to the curve.
        const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
        if (rx <= 0 || ry <= 0) return;
        // Dividing by the radii turns the ellipse into a unit circle, so the angles fit the cosine
        // and sine below even when the box is not square.
        double a1 = std::atan2((y1 - cy) / ry, (x1 - cx) / rx), a2 = std::atan2((y2 - cy) / ry, (x2 - cx) / rx);
        // Counterclockwise on a y-down page: the angle decreases.
        if (a2 >= a1) a2 -= 2 * M_PI;
        // Start and end on the same radial mean the whole ellipse rather than nothing.
        if (a1 - a2 < 1e-9) a2 = a1 - 2 * M_PI;
        std::vector<std::pair<double, double>> pts;
        // A pie starts its outline at the centre, and closing it later draws the second radius.
        if (fn == 0x081A) pts.emplace_back(cx, cy);
        // One segment for about every 1/64 of a turn: a quarter gives 16 + 1 = 17. The bounds keep
        // the count between 2 and 65.
        const int steps = std::clamp(int((a1 - a2) / (M_PI / 32)) + 1, 2, 65);
        for (int i = 0; i <= steps; ++i) {
            double a = a1 + (a2 - a1) * i / steps;
            pts.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
        }
        mapAll(pts);
        // The arc (0x0817) is an open line. Chord and pie are closed and filled.
        shapes.push_back(pathShape({pts}, fn != 0x0817, fn != 0x0817));
    }

    // Applies one WMF record. Parameters are stored with the last argument of the GDI call first,
    // so the order of the reads below is the file's layout and must not be changed. A short record
    // throws, and play() goes on with the next one.
    void record(std::uint16_t fn, ByteReader& rd) {
        switch (fn) {
        case 0x020B: {  // SETWINDOWORG: y, x
            double y = rd.i16(), x = rd.i16();
            map.winX = x, map.winY = y;
            // Until the space is fixed, the viewport follows the window, which keeps the mapping
            // one to one.
            if (!mapFixed) {
                map.vpX = x, map.vpY = y;
                window.x = x, window.y = y;
            }
            break;
        }
        case 0x020C: {  // SETWINDOWEXT: y, x
            double h = rd.i16(), w = rd.i16();
            // Zero extents would make the scale factors divide by zero, so the record is ignored.
            if (w == 0 || h == 0) break;
            map.winW = w, map.winH = h;
            if (!mapFixed) {
                map.vpW = w, map.vpH = h;
                window.w = w, window.h = h;
                haveWindow = true;
            }
            break;
        }
        case 0x020F: {  // OFFSETWINDOWORG: y, x
            double y = rd.i16(), x = rd.i16();
            // Fixing the space here makes the offset move what is drawn later instead of the
            // visible window.
            mapFixed = true;
            map.winX += x, map.winY += y;
            break;
        }
        case 0x0410: case 0x0412: {  // SCALEWINDOWEXT, SCALEVIEWPORTEXT: yDenom, yNum, xDenom, xNum
            double yd = rd.i16(), yn = rd.i16(), xd = rd.i16(), xn = rd.i16();
            // Besides a zero denominator, a zero numerator is refused, as it would leave a zero
            // extent.
            if (xd == 0 || yd == 0 || xn == 0 || yn == 0) break;
            mapFixed = true;
            if (fn == 0x0410) map.winW = map.winW * xn / xd, map.winH = map.winH * yn / yd;
            else map.vpW = map.vpW * xn / xd, map.vpH = map.vpH * yn / yd;
            break;
        }
        case 0x020D: case 0x0211: {  // SETVIEWPORTORG, OFFSETVIEWPORTORG: y, x (device units)
            double y = rd.i16(), x = rd.i16();
            mapFixed = true;
            // Device units of the picture's space are its own logical units.
            if (fn == 0x020D) map.vpX = window.x + x, map.vpY = window.y + y;
            else map.vpX += x, map.vpY += y;
            break;
        }
        case 0x020E: {  // SETVIEWPORTEXT: y, x
            double h = rd.i16(), w = rd.i16();
            if (w == 0 || h == 0) break;
            // From here on window and viewport extents can differ, which is where scaling comes
            // from.
            mapFixed = true;
            map.vpW = w, map.vpH = h;
            break;
        }
        case 0x001E:  // SAVEDC
            // Saves nested deeper than 1024 are not recorded.
            if (saved.size() < 1024) saved.push_back(SavedDc{clip, map, pen, brush, font, textColor, textAlign});
            break;
        case 0x0127: {  // RESTOREDC: -n pops n states, n > 0 returns to the n-th
            int n = rd.i16();
            // With three states saved, -1 keeps two and returns to the third, 1 keeps none and
            // returns to the first, and -5 is cut to the first.
            std::size_t keep = n < 0 ? (std::size_t(-n) > saved.size() ? 0 : saved.size() - std::size_t(-n))
                                     : std::size_t(std::max(0, n - 1));
            // Nothing is saved at that level, so the state stays as it is.
            if (keep >= saved.size()) break;
            const SavedDc& d = saved[keep];
            clip = d.clip, map = d.map, pen = d.pen, brush = d.brush, font = d.font;
            textColor = d.textColor, textAlign = d.textAlign;
            // Must come after the copies, since d refers into the vector that is being cut.
            saved.resize(keep);
            break;
        }
        case 0x0F43: case 0x0B41: case 0x0940: {  // STRETCHDIB, DIBSTRETCHBLT, DIBBITBLT
            const ByteSpan params = rd.data();
            const std::uint32_t rop = rd.u32();
            // Where the DIB starts within the parameters. The values are 6 less than those in
            // scanWmf(), which count the record header as well: 16, 22 and 20 against 22, 28 and
            // 26.
            std::size_t at = 16;
            std::optional<draw::Rect> source;
            if (fn == 0x0940) {
                // The source origin is skipped, so this record draws the whole bitmap.
                rd.skip(4);
            } else {
                // A word that tells how the colour table is meant, present in this record alone.
                if (fn == 0x0F43) rd.skip(2);
                double sh = rd.i16(), sw = rd.i16(), sy = rd.i16(), sx = rd.i16();
                // Stored as height, width, y, x and turned round here.
                source = draw::Rect{sx, sy, sw, sh};
                at = fn == 0x0F43 ? 22 : 20;
            }
            double h = rd.i16(), w = rd.i16(), y = rd.i16(), x = rd.i16();
            std::optional<Dib> d = wmfDib(params, at);
            // A record without a usable bitmap draws nothing.
            if (!d) break;
            // Both corners are mapped, so a negative extent or a mirroring mapping arrives in
            // placeBitmap() as swapped corners and becomes a flip.
            auto [l, t] = mapped(x, y);
            auto [r, b] = mapped(x + w, y + h);
            placeBitmap(std::move(d->data), rop, l, t, r, b, source);
            break;
        }
        case 0x0416: {  // INTERSECTCLIPRECT: b, r, t, l
            double b = rd.i16(), r = rd.i16(), t = rd.i16(), l = rd.i16();
            // Kept in the picture's space, so later changes of the mapping do not move the clip.
            auto [ml, mt] = mapped(l, t);
            auto [mr, mb] = mapped(r, b);
            intersectClip(ml, mt, mr, mb);
            break;
        }
        case 0x061D: {  // PATBLT: rop, height, width, y, x; fills with the brush
            std::uint32_t rop = rd.u32();
            double h = rd.i16(), w = rd.i16(), y = rd.i16(), x = rd.i16();
            // BLACKNESS and WHITENESS put a brush of their own in place of the selected one, so it
            // has to be restored after drawing.
            WmfObject savedBrush = brush, savedPen = pen;
            if (rop == 0x00000042) brush = WmfObject{WmfObject::Brush, {0, 0, 0, 1}};
            else if (rop == 0x00FF0062) brush = WmfObject{WmfObject::Brush, {255, 255, 255, 1}};
            else if (rop != 0x00F00021) break;  // only PATCOPY, BLACKNESS and WHITENESS paint
            std::vector<std::pair<double, double>> pts{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
            mapAll(pts);
            shapes.push_back(brushRectangle(pts));
            brush = savedBrush;
            pen = savedPen;
            break;
        }
        case 0x0817: case 0x081A: case 0x0830: {  // ARC, PIE, CHORD
            // End radial, start radial, then the box. arc() does the mapping itself.
            double y2 = rd.i16(), x2 = rd.i16(), y1 = rd.i16(), x1 = rd.i16();
            double b = rd.i16(), r = rd.i16(), t = rd.i16(), l = rd.i16();
            arc(fn, l, t, r, b, x1, y1, x2, y2);
            break;
        }
        case 0x02FA: {  // CREATEPENINDIRECT
            WmfObject o{WmfObject::Pen};
            // The low four bits hold the dash style; cap and join flags above them are dropped.
            o.style = rd.u16() & 0xF;
            // The width is stored as a point. Its x counts, and y is skipped.
            o.width = rd.i16();
            rd.skip(2);
            o.color = colorRef(rd.u32());
            addObject(o);
            break;
        }
        case 0x02FC: {  // CREATEBRUSHINDIRECT
            WmfObject o{WmfObject::Brush};
            // The style decides just between hollow and painted, so a hatched brush comes out as
            // its solid colour.
            o.style = rd.u16();
            o.color = colorRef(rd.u32());
            addObject(o);
            break;
        }
        case 0x02FB: {  // CREATEFONTINDIRECT
            WmfObject o{WmfObject::Font};
            // The fields of a 16-bit LOGFONT: the skips pass over the average width, the
            // orientation and, after the italic flag, seven single-byte fields up to the face
            // name.
            o.height = rd.i16();
            rd.skip(2);
            o.escapement = rd.i16();
            rd.skip(2);
            // Weights run from 100 to 900, with 400 normal and 700 bold, so semi-bold at 600
            // already counts as bold.
            o.bold = rd.i16() >= 600;
            o.italic = rd.u8() != 0;
            rd.skip(7);
            // The name ends at its zero byte or with the record.
            while (!rd.atEnd()) {
                char c = char(rd.u8());
                if (!c) break;
                o.face.push_back(c);
            }
            addObject(o);
            break;
        }
        case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF:  // palettes, pattern brushes, regions
            // Not drawn with, but the slot must be taken, or the numbers of later objects would be
            // off by one.
            addObject(WmfObject{WmfObject::Other});
            break;
        case 0x012D: {  // SELECTOBJECT
            std::uint16_t i = rd.u16();
            // A number past the table is ignored, and a freed or Other slot leaves the selection
            // as it was.
            if (i < objects.size()) {
                const WmfObject& o = objects[i];
                if (o.kind == WmfObject::Pen) pen = o;
                else if (o.kind == WmfObject::Brush) brush = o;
                else if (o.kind == WmfObject::Font) font = o;
            }
            break;
        }
        case 0x01F0: {  // DELETEOBJECT
            std::uint16_t i = rd.u16();
            // The slot stays in the table so that the numbers after it do not shift; addObject()
            // will reuse it.
            if (i < objects.size()) objects[i].kind = WmfObject::Free;
            break;
        }
        case 0x0209: textColor = colorRef(rd.u32()); break;  // SETTEXTCOLOR
        case 0x012E: textAlign = rd.u16(); break;            // SETTEXTALIGN
        case 0x0324: case 0x0325: {                           // POLYGON, POLYLINE
            // A negative count is taken as no points.
            std::size_t n = std::size_t(std::max<std::int16_t>(0, rd.i16()));
            auto pts = points(rd, n);
            mapAll(pts);
            // A single point draws nothing. The polygon is closed and filled, the polyline
            // neither.
            if (pts.size() >= 2) shapes.push_back(pathShape({pts}, fn == 0x0324, fn == 0x0324));
            break;
        }
        case 0x0538: {  // POLYPOLYGON
            std::uint16_t np = rd.u16();
            std::vector<std::uint16_t> counts;
            // The point counts of the figures come first, then the points of one figure after
            // another.
            for (std::uint16_t i = 0; i < np; ++i) counts.push_back(rd.u16());
            std::vector<std::vector<std::pair<double, double>>> polys;
            for (std::uint16_t c : counts) {
                polys.push_back(points(rd, c));
                mapAll(polys.back());
            }
            shapes.push_back(pathShape(polys, true, true));
            break;
        }
        case 0x041B: case 0x061C: {  // RECTANGLE, ROUNDRECT
            // The corner size is passed over: a rounded rectangle is drawn with square corners.
            if (fn == 0x061C) rd.skip(4);
            double b = rd.i16(), r = rd.i16(), t = rd.i16(), l = rd.i16();
            std::vector<std::pair<double, double>> pts{{l, t}, {r, t}, {r, b}, {l, b}};
            mapAll(pts);
            shapes.push_back(pathShape({pts}, true, true));
            break;
        }
        case 0x0418: {  // ELLIPSE
            double b = rd.i16(), r = rd.i16(), t = rd.i16(), l = rd.i16();
            // Two opposite corners are enough, since ellipse() sorts them.
            auto [ml, mt] = mapped(l, t);
            auto [mr, mb] = mapped(r, b);
            ellipse(ml, mt, mr, mb);
            break;
        }
        // y is stored first. Two statements keep the reads in that order.
        case 0x0214: curY = rd.i16(); curX = rd.i16(); break;  // MOVETO
        case 0x0213: {                                         // LINETO
            double y = rd.i16(), x = rd.i16();
            // The current position is mapped with the mapping in force now, not the one at the
            // time it was set.
            std::vector<std::pair<double, double>> pts{{curX, curY}, {x, y}};
            mapAll(pts);
            shapes.push_back(pathShape({pts}, false, false));
            curX = x;
            curY = y;
            break;
        }
        case 0x0521: {  // TEXTOUT
            std::size_t n = std::size_t(std::max<std::int16_t>(0, rd.i16()));
            ByteSpan s = rd.bytes(n);
            // Strings are padded to whole words, so the position after an odd-length one starts a
            // byte later.
            if (n & 1) rd.skip(1);
            double y = rd.i16(), x = rd.i16();
            mappedText(x, y, std::string(s.begin(), s.end()));
            break;
        }
        case 0x0A32: {  // EXTTEXTOUT
            double y = rd.i16(), x = rd.i16();
            std::size_t n = std::size_t(std::max<std::int16_t>(0, rd.i16()));
            std::uint16_t opts = rd.u16();
            // An opaque or clipped text carries a rectangle of four 16-bit values before the
            // string.
            if (opts & 0x6) rd.skip(8);
            ByteSpan s = rd.bytes(n);
            // The pad byte may be missing when the string ends the record, hence the limit.
            if (n & 1) rd.skip(std::min<std::size_t>(1, rd.remaining()));
            // The character advances, when given, place each character where GDI puts it.
            std::vector<double> dx;
            // The advances are optional: five characters need 10 more bytes. With fewer, dx stays
            // empty and placeEach() declines, unless the bytes are there for the whole string.
            if (rd.remaining() >= 2 * n)
                for (std::size_t i = 0; i < n; ++i) dx.push_back(rd.i16());
            // Blanks and control characters draw no shape, while placeEach() still adds their
            // advance.
            auto one = [&](double cx, double cy, std::size_t i) {
                if (s[i] > 0x20) mappedText(cx, cy, std::string(1, char(s[i])));
            };
            if (!placeEach(x, y, n, dx, one)) mappedText(x, y, std::string(s.begin(), s.end()));
            break;
        }
        default:
            break;
        }
    }
};

// EMF playback (MS-EMF 2.3) on the same drawing helpers.
struct EmfPlayer : WmfPlayer {
    // This player shares the drawing state and helpers of WmfPlayer but has its own play() and
    // record(), which hide the base ones without being virtual. EMF records leave `map` at one to
    // one, so logical coordinates are the picture's space and sx() and sy() are 1.
    std::vector<std::vector<std::pair<double, double>>> path;  // figures of an open path bracket
    bool inPath = false;
    // EMF records name the number of the object they create, so a map replaces the slot table and
    // no free slot has to be found.
    std::map<std::uint32_t, WmfObject> table;

    // Draws the figures at once, or collects them while a path bracket is open. In the bracket
    // `closed` and `filled` are dropped, because the record that later paints the path decides
    // them for all its figures.
    void emit(std::vector<std::vector<std::pair<double, double>>> polys, bool closed, bool filled) {
        if (inPath) {
            for (auto& p : polys) path.push_back(std::move(p));
            return;
        }
        shapes.push_back(pathShape(std::move(polys), closed, filled));
    }

    std::vector<std::pair<double, double>> points16(ByteReader& rd, std::size_t n) {
        // The count is cut to what the record can hold, at 4 bytes a point, so a huge one neither
        // throws nor allocates.
        if (n > rd.remaining() / 4) n = rd.remaining() / 4;
        return points(rd, n);
    }
    // As points16(), with 8 bytes a point.
    std::vector<std::pair<double, double>> points32(ByteReader& rd, std::size_t n) {
        std::vector<std::pair<double, double>> pts;
        if (n > rd.remaining() / 8) n = rd.remaining() / 8;
        for (std::size_t i = 0; i < n; ++i) {
            double x = rd.i32();
            double y = rd.i32();
            pts.emplace_back(x, y);
        }
        return pts;
    }
    // Beziers as their control polygons' curves, flattened to lines through the end points.
    static std::vector<std::pair<double, double>> bezier(const std::vector<std::pair<double, double>>& cp,
                                                         std::pair<double, double> start, bool hasStart) {
        std::vector<std::pair<double, double>> out;
        std::size_t i = 0;
        std::pair<double, double> p0 = start;
        // Without a start point the first control point is the start, and the groups of three
        // begin after it.
        if (!hasStart) {
            if (cp.empty()) return out;
            p0 = cp[0];
            i = 1;
        }
        out.push_back(p0);
        // Each group gives 8 line segments, and leftover points are ignored. Seven control points
        // without a start make 1 + 2 * 8 = 17 points.
        for (; i + 2 < cp.size(); i += 3) {
            auto p1 = cp[i], p2 = cp[i + 1], p3 = cp[i + 2];
            for (int k = 1; k <= 8; ++k) {
                double t = k / 8.0, u = 1 - t;
                out.emplace_back(u * u * u * p0.first + 3 * u * u * t * p1.first + 3 * u * t * t * p2.first + t * t * t * p3.first,
                                 u * u * u * p0.second + 3 * u * u * t * p1.second + 3 * u * t * t * p2.second +
                                     t * t * t * p3.second);
            }
            p0 = p3;
        }
        return out;
    }

    // Makes a copy of the object current. A handle with the top bit set names a stock object,
    // which exists without being created: 0 to 5 are brushes, 6 to 8 pens.
    void select(std::uint32_t ih) {
        if (ih & 0x80000000u) {
            switch (ih & 0xFF) {
            case 0: brush = WmfObject{WmfObject::Brush, {255, 255, 255, 1}}; break;
            case 1: brush = WmfObject{WmfObject::Brush, {192, 192, 192, 1}}; break;
            case 2: brush = WmfObject{WmfObject::Brush, {128, 128, 128, 1}}; break;
            case 3: brush = WmfObject{WmfObject::Brush, {64, 64, 64, 1}}; break;
            case 4: brush = WmfObject{WmfObject::Brush, {0, 0, 0, 1}}; break;
            // The hollow brush: its style counts, not its colour.
            case 5: brush = WmfObject{WmfObject::Brush, {0, 0, 0, 1}, 1}; break;
            case 6: pen = WmfObject{WmfObject::Pen, {255, 255, 255, 1}}; break;
            case 7: pen = WmfObject{WmfObject::Pen, {0, 0, 0, 1}}; break;
            // The null pen, style 5, which pathShape() leaves unstroked.
            case 8: pen = WmfObject{WmfObject::Pen, {0, 0, 0, 1}, 5}; break;
            // Other stock objects leave the selection unchanged.
            default: break;
            }
            return;
        }
        auto it = table.find(ih);
        if (it == table.end()) return;
        if (it->second.kind == WmfObject::Pen) pen = it->second;
        else if (it->second.kind == WmfObject::Brush) brush = it->second;
        else if (it->second.kind == WmfObject::Font) font = it->second;
    }

    // Walks the EMF records by their 32-bit type and byte size, up to the end record (14), a
    // damaged size or the shape bound.
    void play() {
        std::size_t pos = 0;
        for (int guard = 0; pos + 8 <= m.size() && guard < 400000; ++guard) {
            std::uint32_t type = readU32(m, pos), size = readU32(m, pos + 4);
            if (size < 8 || size > m.size() - pos) break;
            ByteSpan rec = m.subspan(pos, size);
            // The reader starts behind type and size. The whole record is passed along too,
            // because bitmap and text offsets count from its start.
            ByteReader rd(rec.subspan(8));
            // Moved on first, so a record that throws is skipped.
            pos += size;
            try {
                record(type, rd, rec);
            } catch (const FormatError&) {
            }
            if (type == 14 || shapes.size() > limits::kMaxMetafileShapes) break;
        }
    }

    void record(std::uint32_t type, ByteReader& rd, ByteSpan rec) {
        switch (type) {
        case 1: {  // HEADER: bounds in device units
            double l = rd.i32(), t = rd.i32(), r = rd.i32(), b = rd.i32();
            if (!haveWindow && r > l && b > t) {
                // The bounds include their last row and column: 0 to 99 is 100 units wide.
                window = draw::Rect{l, t, r - l + 1, b - t + 1};
                boundsX = l;
                boundsY = t;
                haveWindow = true;
            }
            break;
        }
        case 9: {  // SETWINDOWEXTEX
            double w = rd.i32(), h = rd.i32();
            // Zero extents are ignored. A later record replaces the extents that the header's
            // bounds gave.
            if (w != 0 && h != 0) window.w = w, window.h = h, haveWindow = true, windowSet = true;
            break;
        }
        case 10: {  // SETWINDOWORGEX
            double x = rd.i32(), y = rd.i32();
            // Whether an extent has been set decides how the origin is read. Without one, a left
            // bound of 50 and an origin of 10 give a window starting at 60.
            if (windowSet) {
                window.x = x;
                window.y = y;
            } else {
                // Without a window extent the mapping is one to one: logical = device + origin.
                window.x = boundsX + x;
                window.y = boundsY + y;
            }
            break;
        }
        case 45: case 46: case 47: {  // ARC, CHORD, PIE: box, start and end radials
            double l = rd.i32(), t = rd.i32(), r = rd.i32(), b = rd.i32();
            double x1 = rd.i32(), y1 = rd.i32(), x2 = rd.i32(), y2 = rd.i32();
            // arc() tells the three forms apart by their WMF function numbers, so the EMF types
            // are translated.
            arc(type == 45 ? 0x0817 : type == 46 ? 0x0830 : 0x081A, l, t, r, b, x1, y1, x2, y2);
            break;
        }
        case 81: {  // STRETCHDIBITS
            // The fixed part of the record, up to the target height at 76, must be there before
            // the direct reads.
            if (rec.size() < 80) break;
            double x = readI32(rec, 24), y = readI32(rec, 28), w = readI32(rec, 72), h = readI32(rec, 76);
            std::uint32_t offBmi = readU32(rec, 48), cbBmi = readU32(rec, 52), offBits = readU32(rec, 56),
                          cbBits = readU32(rec, 60);
            // The same range check as in scanEmf(), with sizes held against what remains so that
            // no sum wraps.
            if (!cbBmi || offBmi > rec.size() || cbBmi > rec.size() - offBmi || offBits > rec.size() ||
                cbBits > rec.size() - offBits)
                break;
            // The source rectangle at 32 to 44 becomes a crop, and the raster operation at 68
            // tells masks and their colours apart.
            if (auto d = makeDib(rec.subspan(offBmi, cbBmi), rec.subspan(offBits, cbBits)))
                placeBitmap(std::move(d->data), readU32(rec, 68), x, y, x + w, y + h,
                            draw::Rect{double(readI32(rec, 32)), double(readI32(rec, 36)), double(readI32(rec, 40)),
                                       double(readI32(rec, 44))});
            break;
        }
        case 77:  // STRETCHBLT: with a source bitmap, placed like BITBLT's
            // The fixed part ends at 108 with the source size, which BITBLT does not have.
            if (rec.size() >= 108 && readU32(rec, 88) != 0) {
                double x = readI32(rec, 24), y = readI32(rec, 28), w = readI32(rec, 32), h = readI32(rec, 36);
                std::uint32_t offBmi = readU32(rec, 84), cbBmi = readU32(rec, 88), offBits = readU32(rec, 92),
                              cbBits = readU32(rec, 96);
                if (offBmi <= rec.size() && cbBmi <= rec.size() - offBmi && offBits <= rec.size() &&
                    cbBits <= rec.size() - offBits)
                    if (auto d = makeDib(rec.subspan(offBmi, cbBmi), rec.subspan(offBits, cbBits)))
                        placeBitmap(std::move(d->data), readU32(rec, 40), x, y, x + w, y + h,
                                    draw::Rect{double(readI32(rec, 44)), double(readI32(rec, 48)),
                                               double(readI32(rec, 100)), double(readI32(rec, 104))});
            }
            break;
        case 76: {  // BITBLT: without a source bitmap it fills the rectangle with the brush
            // Skips the record's bounds; the target rectangle follows.
            rd.skip(16);
            double x = rd.i32(), y = rd.i32(), w = rd.i32(), h = rd.i32();
            std::uint32_t rop = rd.u32();
            // BITBLT copies without scaling and states no source size, so no source rectangle is
            // passed on and the bitmap is placed whole.
            if (rec.size() >= 100 && readU32(rec, 88) != 0) {  // with a source bitmap: placed
                std::uint32_t offBmi = readU32(rec, 84), cbBmi = readU32(rec, 88), offBits = readU32(rec, 92),
                              cbBits = readU32(rec, 96);
                if (offBmi <= rec.size() && cbBmi <= rec.size() - offBmi && offBits <= rec.size() &&
                    cbBits <= rec.size() - offBits)
                    if (auto d = makeDib(rec.subspan(offBmi, cbBmi), rec.subspan(offBits, cbBits)))
                        placeBitmap(std::move(d->data), rop, x, y, x + w, y + h);
                break;
            }
            WmfObject saved = brush, savedPen = pen;
            if (rop == 0x00000042) brush = WmfObject{WmfObject::Brush, {0, 0, 0, 1}};
            else if (rop == 0x00FF0062) brush = WmfObject{WmfObject::Brush, {255, 255, 255, 1}};
            else if (rop != 0x00F00021) break;  // only PATCOPY, BLACKNESS and WHITENESS paint
            // In a path bracket the rectangle is one more figure, so the thin-rule handling of
            // brushRectangle() does not apply.
            if (inPath) {
                pen.style = 5;
                emit({{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}, true, true);
            } else {
                shapes.push_back(brushRectangle({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}));
            }
            brush = saved;
            pen = savedPen;
            break;
        }
        case 38: {  // CREATEPEN
            std::uint32_t ih = rd.u32();
            WmfObject o{WmfObject::Pen};
            // Stored as style, width as a point, and colour; the y of the point is skipped.
            o.style = int(rd.u32() & 0xF);
            o.width = rd.i32();
            rd.skip(4);
            o.color = colorRef(rd.u32());
            table[ih] = o;
            break;
        }
        case 95: {  // EXTCREATEPEN
            std::uint32_t ih = rd.u32();
            // Four fields that locate a pattern bitmap, which is not used here.
            rd.skip(16);
            WmfObject o{WmfObject::Pen};
            const std::uint32_t style = rd.u32();
            o.style = int(style & 0xF);
            // Lets pathShape() draw the dashes, which it leaves out for pens without this flag.
            o.geometric = (style & 0x00010000u) != 0;  // PS_GEOMETRIC
            o.width = rd.u32();
            // The brush style of the pen is passed over, and its colour is used as a solid one.
            rd.skip(4);
            o.color = colorRef(rd.u32());
            table[ih] = o;
            break;
        }
        case 39: {  // CREATEBRUSHINDIRECT
            std::uint32_t ih = rd.u32();
            WmfObject o{WmfObject::Brush};
            o.style = int(rd.u32());
            o.color = colorRef(rd.u32());
            table[ih] = o;
            break;
        }
        case 82: {  // EXTCREATEFONTINDIRECTW
            std::uint32_t ih = rd.u32();
            WmfObject o{WmfObject::Font};
            // A LOGFONTW: the order of fields is that of the WMF font, with 32-bit numbers and a
            // UTF-16 face name.
            o.height = rd.i32();
            rd.skip(4);
            o.escapement = rd.i32();
            rd.skip(4);
            o.bold = rd.i32() >= 600;
            o.italic = rd.u8() != 0;
            rd.skip(7);
            std::u16string face;
            // The name takes up to 32 units and may fill them without a closing zero.
            for (int i = 0; i < 32; ++i) {
                char16_t c = char16_t(rd.u16());
                if (!c) break;
                face.push_back(c);
            }
            // Characters beyond ASCII become '?', so a face named with them is looked up under a
            // changed name.
            for (char16_t c : face) o.face.push_back(c < 0x80 ? char(c) : '?');
            table[ih] = o;
            break;
        }
        case 37: select(rd.u32()); break;  // SELECTOBJECT
        // A selected object is a copy and stays in use after this.
        case 40: table.erase(rd.u32()); break;  // DELETEOBJECT
        case 24: textColor = colorRef(rd.u32()); break;
        case 22: textAlign = std::uint16_t(rd.u32()); break;
        case 86: case 87: case 89: {  // POLYGON16, POLYLINE16, POLYLINETO16
            rd.skip(16);
            // The count is read before points16() runs, so the limit there is taken from the bytes
            // behind it.
            auto pts = points16(rd, rd.u32());
            // The LINETO forms start from the current position, which is not stored among their
            // points.
            if (type == 89) pts.insert(pts.begin(), {curX, curY});
            if (!pts.empty()) curX = pts.back().first, curY = pts.back().second;
            if (pts.size() >= 2) emit({pts}, type == 86, type == 86);
            break;
        }
        case 3: case 4: case 6: {  // POLYGON, POLYLINE, POLYLINETO
            rd.skip(16);
            auto pts = points32(rd, rd.u32());
            if (type == 6) pts.insert(pts.begin(), {curX, curY});
            if (!pts.empty()) curX = pts.back().first, curY = pts.back().second;
            if (pts.size() >= 2) emit({pts}, type == 3, type == 3);
            break;
        }
        case 85: case 88: {  // POLYBEZIER16, POLYBEZIERTO16
            rd.skip(16);
            auto cp = points16(rd, rd.u32());
            // POLYBEZIERTO starts at the current position, POLYBEZIER at its first control point.
            auto pts = bezier(cp, {curX, curY}, type == 88);
            if (!pts.empty()) curX = pts.back().first, curY = pts.back().second;
            if (pts.size() >= 2) emit({pts}, false, false);
            break;
        }
        case 91: case 90: case 8: case 7: {  // POLYPOLYGON16, POLYPOLYLINE16, POLYPOLYGON, POLYPOLYLINE
            rd.skip(16);
            std::uint32_t n = rd.u32();
            // The total number of points; the counts of the figures give it as well.
            rd.skip(4);
            // The counts must fit in the record before a list of them is built.
            if (n > rd.remaining() / 4) break;
            std::vector<std::uint32_t> counts;
            for (std::uint32_t i = 0; i < n; ++i) counts.push_back(rd.u32());
            std::vector<std::vector<std::pair<double, double>>> polys;
            for (std::uint32_t c : counts)
                polys.push_back(type == 91 || type == 90 ? points16(rd, c) : points32(rd, c));
            // Polygons are closed and filled, polylines neither.
            bool closed = type == 91 || type == 8;
            emit(polys, closed, closed);
            break;
        }
        case 43: case 44: {  // RECTANGLE, ROUNDRECT
            double l = rd.i32(), t = rd.i32(), r = rd.i32(), b = rd.i32();
            // The corner size of a rounded rectangle is left unread, and it is drawn with square
            // corners.
            emit({{{l, t}, {r, t}, {r, b}, {l, b}}}, true, true);
            break;
        }
        case 42: {  // ELLIPSE
            double l = rd.i32(), t = rd.i32(), r = rd.i32(), b = rd.i32();
            if (!inPath) ellipse(l, t, r, b);
            break;
        }
        case 27: curX = rd.i32(); curY = rd.i32(); break;  // MOVETOEX
        case 54: {                                         // LINETO
            double x = rd.i32(), y = rd.i32();
            emit({{{curX, curY}, {x, y}}}, false, false);
            curX = x;
            curY = y;
            break;
        }
        // Starts afresh, dropping figures that were collected but not painted.
        case 59: inPath = true; path.clear(); break;  // BEGINPATH
        // The figures stay for the fill or stroke record that follows.
        case 60: inPath = false; break;               // ENDPATH
        case 62: case 63: case 64: {                  // FILLPATH, STROKEANDFILLPATH, STROKEPATH
            inPath = false;
            if (!path.empty()) {
                // The collected figures become one shape. STROKEPATH (64) leaves them open and
                // unfilled; the other two close and fill them.
                draw::Shape s = pathShape(path, type != 64, type != 64);
                // FILLPATH paints no outline, so the line is taken off both the shape and its
                // paths.
                if (type == 62) {
                    s.line.fill.kind = draw::Fill::Kind::None;
                    for (auto& p : s.geometry.custom) p.stroke = false;
                }
                shapes.push_back(std::move(s));
            }
            // Painting uses up the path, so a second paint record draws nothing.
            path.clear();
            break;
        }
        case 30: {  // INTERSECTCLIPRECT: left, top, right, bottom
            double l = rd.i32(), t = rd.i32(), r = rd.i32(), b = rd.i32();
            intersectClip(l, t, r, b);
            break;
        }
        case 75: {  // EXTSELECTCLIPRGN: copying no region removes the clipping
            std::uint32_t size = rd.u32(), mode = rd.u32();
            // Mode 5 is RGN_COPY. Other regions and modes leave the clip as it is.
            if (mode == 5 && size == 0) clip.reset();
            break;
        }
        case 33:  // SAVEDC
            if (saved.size() < 1024) saved.push_back(SavedDc{clip, map, pen, brush, font, textColor, textAlign});
            break;
        case 34: {  // RESTOREDC: relative, -1 for the last saved
            const std::int32_t n = rd.i32();
            // Relative values alone are accepted, and not past the oldest saved state. Negating in
            // 64 bits keeps the smallest 32-bit value in range.
            if (n >= 0 || std::size_t(-std::int64_t(n)) > saved.size()) break;
            // With three states saved, -1 keeps two and returns to the third.
            const std::size_t keep = saved.size() - std::size_t(-std::int64_t(n));
            const SavedDc& d = saved[keep];
            // The mapping is not copied back, as no record here changes it. The copies precede
            // resize(), which ends the life of d.
            clip = d.clip, pen = d.pen, brush = d.brush, font = d.font;
            textColor = d.textColor, textAlign = d.textAlign;
            saved.resize(keep);
            break;
        }
        case 84: {  // EXTTEXTOUTW
            // The bounds, then the graphics mode and two scale factors.
            rd.skip(16 + 12);
            double x = rd.i32(), y = rd.i32();
            std::uint32_t n = rd.u32(), off = rd.u32();
            // Two bytes a character are checked by division, so the product cannot overflow.
            // Strings over 4096 characters are left out.
            if (off > rec.size() || n > (rec.size() - off) / 2 || n > 4096) break;
            std::u16string s;
            // UTF-16 is put together from bytes, low one first, as the offset need not be aligned.
            for (std::uint32_t i = 0; i < n; ++i) s.push_back(char16_t(rec[off + 2 * i] | (rec[off + 2 * i + 1] << 8)));
            bool symbol = isSymbolFont(font.face);
            // The character advances (with ETO_PDY, x and y pairs), when given.
            const std::uint32_t options = rd.u32();
            // The clipping or opaquing rectangle.
            rd.skip(16);
            const std::uint32_t offDx = rd.u32();
            // With pairs, an entry takes 8 bytes and the x half alone is read.
            const std::size_t step = (options & 0x2000) ? 8 : 4;
            std::vector<double> dx;
            if (offDx >= 8 && offDx <= rec.size() && n <= (rec.size() - offDx) / step)
                for (std::uint32_t i = 0; i < n; ++i) dx.push_back(readI32(rec, offDx + i * step));
            // One shape per visible character, while blanks just take up their advance.
            auto one = [&](double cx, double cy, std::size_t i) {
                if (s[i] > 0x20) textUtf8(cx, cy, utf16ToUtf8(std::u16string(1, symbol ? symbolToUnicode(s[i]) : s[i])), 1);
            };
            if (placeEach(x, y, n, dx, one)) break;
            // The string as a whole, for when advances are missing or placeEach() declines.
            std::u16string clean;
            for (char16_t c : s)
                if (c >= 0x20) clean.push_back(symbol ? symbolToUnicode(c) : c);
            // Such text starts at the current position, whatever the record says, and moves it by
            // the estimated width.
            if (textAlign & 1) {  // TA_UPDATECP
                x = curX, y = curY;
                curX += std::abs(font.height) * 0.6 * double(clean.size());
            }
            textUtf8(x, y, utf16ToUtf8(clean), clean.size());
            break;
        }
        default:
            break;
        }
    }
    // Set by a window extent record. The header's bounds do not count, although they set
    // haveWindow too.
    bool windowSet = false;
    double boundsX = 0, boundsY = 0;
};

// Declared ahead because metafileShape(), outside the unnamed namespace, calls it before its
// definition.
std::optional<draw::Shape> finish(WmfPlayer& p, const draw::Rect& box);

}  // namespace

namespace {
// How much narrower across than down the frame draws its picture (1 when not narrower).
double squash(const draw::Rect& box, const draw::Rect& window) {
    // A box of 100 by 100 for a window of 2000 by 1000 draws at 0.05 across and 0.1 down, which
    // gives 0.5.
    const double across = std::abs(box.w / window.w), down = std::abs(box.h / window.h);
    // Written as negated comparisons so that NaN from a zero window fails them too.
    if (!(across > 0) || !(down > 0) || !std::isfinite(across / down)) return 1;
    return std::clamp(across / down, 0.05, 1.0);
}
}  // namespace

// Plays the metafile into a group that fills `box`. pointsPerUnit converts the box's units to
// points. The result is empty if no window is found or nothing is drawn.
std::optional<draw::Shape> metafileShape(ByteSpan metafile, bool emf, const draw::Rect& box, double pointsPerUnit) {
    if (emf) {
        EmfPlayer p;
        p.m = metafile;
        try {
            // The probe runs at a scale of 1 for its window alone, and its shapes are thrown away.
            // Window records may come anywhere in the stream, so the scale is not known before the
            // end.
            EmfPlayer probe;
            probe.m = metafile;
            probe.play();
            if (!probe.haveWindow || probe.window.w == 0 || probe.window.h == 0) return std::nullopt;
            // Points per logical unit, taken from the height: a box 100 high at 1 point a unit on
            // a window of 1000 gives 0.1. The window may be negative, hence the magnitude.
            p.scale = std::abs(box.h * pointsPerUnit / probe.window.h);
            p.textSquash = squash(box, probe.window);
            p.play();
            // The window that the scale was computed from is the one the group is fitted to.
            p.window = probe.window;
        } catch (const FormatError&) {
            return std::nullopt;
        }
        return finish(p, box);
    }
    WmfPlayer p;
    p.m = metafile;
    try {
        // A first pass finds the window, which sets the scale of pens and fonts.
        WmfPlayer probe;
        probe.m = metafile;
        probe.play();
        // A window without an extent would divide by zero below.
        if (!probe.haveWindow || probe.window.w == 0 || probe.window.h == 0) return std::nullopt;
        p.scale = std::abs(box.h * pointsPerUnit / probe.window.h);
        p.textSquash = squash(box, probe.window);
        p.play();
    } catch (const FormatError&) {
        return std::nullopt;
    }
    return finish(p, box);
}

namespace {
// Wraps the player's shapes in a group that maps the window to the box. It moves the shapes out,
// so the player is spent afterwards.
std::optional<draw::Shape> finish(WmfPlayer& p, const draw::Rect& box) {
    if (p.shapes.empty() || !p.haveWindow) return std::nullopt;
    draw::Shape g;
    g.kind = draw::Shape::Kind::Group;
    g.box = box;
    // The children keep their own coordinates, and the group's child box scales them to the frame.
    g.childBox = p.window;
    // A window with negative extents mirrors the picture.
    if (g.childBox.w < 0) {
        // A window at x = 100 with a width of -100 covers 0 to 100: the box becomes x = 0, width
        // 100, and the group is flipped.
        g.childBox.x += g.childBox.w;
        g.childBox.w = -g.childBox.w;
        g.flipH = true;
    }
    if (g.childBox.h < 0) {
        g.childBox.y += g.childBox.h;
        g.childBox.h = -g.childBox.h;
        g.flipV = true;
    }
    // Paths were recorded in logical coordinates; each spans the whole window.
    for (auto& s : p.shapes) {
        // Ellipses, bitmaps and text have no custom path and already carry a box in the window's
        // space.
        if (s.geometry.custom.empty()) continue;
        s.box = g.childBox;
        for (auto& path : s.geometry.custom) {
            path.w = g.childBox.w;
            path.h = g.childBox.h;
            for (auto& c : path.commands) {
                // Path coordinates count from the shape's own corner. Shifting the first point of
                // a command is enough, because pathShape() emits just moves, lines and closes.
                c.x1 -= g.childBox.x;
                c.y1 -= g.childBox.y;
            }
        }
    }
    g.children = std::move(p.shapes);
    return g;
}
}  // namespace

}  // namespace corvasse::ppt
