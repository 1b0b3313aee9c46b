/*
 * Turns BMP or bare DIB, GIF and TIFF bytes into premultiplied 32-bit cairo surfaces, and reads
 * their dimensions without decoding pixels. The three decoders follow one path: parse the header,
 * check the size, make the surface, write pixels through raw row pointers, then mark the surface
 * dirty so that cairo sees them. BMP and GIF are parsed here, with a FormatError during parsing
 * turned into an empty result. TIFF goes through libtiff, fed by callbacks over a memory span. The
 * size check and the surface maker are also shared with code outside this unit.
 */
#include "present/draw/codecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "present/base/limits.h"

namespace corvasse::draw {

// The side limits are tested before the product, so w * h stays below 2^30 and cannot overflow
// even for hostile 64-bit arguments. 32767 is also the largest side cairo accepts for an image
// surface.
bool pictureSizeAllowed(std::uint64_t w, std::uint64_t h) {
    return w > 0 && h > 0 && w <= 0x7fff && h <= 0x7fff && w * h <= limits::kMaxPicturePixels;
}

std::unique_ptr<DecodedPicture> makeDecodedSurface(int w, int h) {
    auto d = std::make_unique<DecodedPicture>();
    d->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    // cairo reports a failed allocation through the status of the surface it returns, not through
    // a null pointer, so the status is what has to be tested.
    if (cairo_surface_status(d->surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(d->surface.get());
    // The full size starts out equal to the surface size; a caller that draws at another scale
    // overwrites it afterwards.
    d->width = d->fullWidth = w;
    d->height = d->fullHeight = h;
    return d;
}

namespace {

// The stride is in bytes and may exceed width * 4, so the offset is added before the cast. Callers
// must keep y inside the surface and call cairo_surface_mark_dirty once they have finished
// writing.
std::uint32_t* rowOf(DecodedPicture& d, int y) {
    unsigned char* base = cairo_image_surface_get_data(d.surface.get());
    int stride = cairo_image_surface_get_stride(d.surface.get());
    return reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * std::size_t(stride));
}

std::uint32_t opaque(unsigned r, unsigned g, unsigned b) { return 0xff000000u | (r << 16) | (g << 8) | b; }

// cairo's ARGB32 holds colours already multiplied by alpha. Adding 127 before dividing rounds to
// nearest: r = 200 with a = 128 gives (25600 + 127) / 255 = 100.
std::uint32_t premul(unsigned r, unsigned g, unsigned b, unsigned a) {
    if (a == 255) return opaque(r, g, b);
    return (a << 24) | ((r * a + 127) / 255 << 16) | ((g * a + 127) / 255 << 8) | ((b * a + 127) / 255);
}

// ---- BMP / DIB

struct BmpHeader {
    // Kept in 64 bits so that negating the most negative 32-bit height cannot overflow.
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = 0;
    std::size_t paletteAt = 0, paletteEntries = 0, paletteEntrySize = 4;
    std::size_t pixelsAt = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
};

// Fills in the geometry and the offsets of palette and pixels, all relative to the start of data.
// The offsets are not compared with the data size here; decodeBmp does that before it uses them.
std::optional<BmpHeader> readBmpHeader(ByteSpan data, bool dib) {
    try {
        ByteReader r(data);
        std::size_t start = 0;
        std::size_t fileOffset = 0;
        if (!dib) {
            if (r.u8() != 'B' || r.u8() != 'M') return std::nullopt;
            // Skips the file size and the reserved fields, which puts the reader at byte 10, where
            // the pixel offset is stored.
            r.skip(8);
            fileOffset = r.u32();
            start = 14;
        }
        r.seek(start);
        BmpHeader h;
        std::uint32_t hsize = r.u32();
        // The old 12-byte header has 16-bit dimensions, no compression field and palette entries
        // of three bytes instead of four.
        if (hsize == 12) {
            h.width = r.u16();
            h.height = r.i16();
            r.skip(2);
            h.bpp = r.u16();
            h.paletteEntrySize = 3;
        } else if (hsize >= 40 && hsize <= 1024) {
            h.width = r.i32();
            h.height = r.i32();
            r.skip(2);
            h.bpp = r.u16();
            h.compression = r.u32();
            // Skips the image byte count and the two resolution fields; the next value is the
            // number of palette colours used.
            r.skip(12);
            std::uint32_t used = r.u32();
            r.skip(4);
            h.paletteEntries = used;
            if (h.compression == 3 || h.compression == 6) {
                // The masks follow the 40-byte header (inside it for V2 and later headers).
                r.seek(start + 40);
                for (int i = 0; i < (h.compression == 6 || hsize >= 56 ? 4 : 3); ++i) h.masks[i] = r.u32();
                // With a plain 40-byte header the masks sit between header and palette, so start
                // moves past them. For a bare DIB with three masks, paletteAt becomes 12 + 40 =
                // 52.
                if (hsize == 40) start += h.compression == 6 ? 16 : 12;
            }
        } else {
            return std::nullopt;
        }
        // A negative height marks rows stored from the top down. It is made positive here, so
        // later code only looks at topDown.
        if (h.height < 0) {
            h.topDown = true;
            h.height = -h.height;
        }
        // A count of zero means a full palette for the depth, so 8 bits per pixel gives 256
        // entries.
        if (h.bpp <= 8 && h.paletteEntries == 0) h.paletteEntries = std::size_t(1) << h.bpp;
        // Keeps the palette loop in decodeBmp within its 256-element vector.
        h.paletteEntries = std::min<std::size_t>(h.paletteEntries, 256);
        h.paletteAt = start + hsize;
        // A bare DIB has no file header to give the pixel offset, so the pixels are taken to
        // follow the palette: a 40-byte header with 256 four-byte entries puts them at 40 + 1024 =
        // 1064. A file whose offset field is zero is handled the same way.
        h.pixelsAt = !dib && fileOffset != 0 ? fileOffset : h.paletteAt + h.paletteEntries * h.paletteEntrySize;
        return h;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

int maskShift(std::uint32_t m) {
    // Without this test the loop below would never end, since a zero mask has no set bit to find.
    if (!m) return 0;
    int s = 0;
    while (!(m & 1)) m >>= 1, ++s;
    return s;
}
unsigned maskValue(std::uint32_t px, std::uint32_t m) {
    if (!m) return 0;
    int s = maskShift(m);
    std::uint32_t max = m >> s;
    // Scales the field to 0..255 with rounding: in a 5-bit mask, 31 gives 255 and 16 gives (4080 +
    // 15) / 31 = 132. The product is 64-bit because a wide mask times 255 would not fit in 32
    // bits.
    return unsigned((std::uint64_t((px & m) >> s) * 255 + max / 2) / max);
}

}  // namespace

std::optional<std::pair<int, int>> bmpSize(ByteSpan data, bool dib) {
    auto h = readBmpHeader(data, dib);
    if (!h || h->width <= 0 || h->height <= 0) return std::nullopt;
    // The cap makes the conversion to int valid even for a height of 2^31, which negation can
    // produce.
    return std::pair{int(std::min<std::int64_t>(h->width, 1 << 30)), int(std::min<std::int64_t>(h->height, 1 << 30))};
}

std::unique_ptr<DecodedPicture> decodeBmp(ByteSpan data, bool dib) {
    auto ho = readBmpHeader(data, dib);
    if (!ho) return nullptr;
    const BmpHeader& h = *ho;
    if (!pictureSizeAllowed(std::uint64_t(std::max<std::int64_t>(0, h.width)), std::uint64_t(h.height))) return nullptr;
    const int w = int(h.width), ht = int(h.height);
    // All 256 entries exist and start black, so an 8-bit index from damaged pixels, or one beyond
    // a short palette, still reads a valid colour.
    std::vector<std::uint32_t> palette(256, opaque(0, 0, 0));
    for (std::size_t i = 0; i < h.paletteEntries; ++i) {
        std::size_t at = h.paletteAt + i * h.paletteEntrySize;
        if (at + 3 > data.size()) break;
        // Palette entries are stored blue, green, red.
        palette[i] = opaque(data[at + 2], data[at + 1], data[at]);
    }
    auto d = makeDecodedSurface(w, ht);
    if (!d) return nullptr;
    // Maps a stored row number to its surface row, so the loops below can count rows in file order
    // whichever way the picture runs.
    auto rowFor = [&](int y) { return rowOf(*d, h.topDown ? y : ht - 1 - y); };
    // Pixels that the data never reaches, through truncation or RLE skips, keep this white.
    for (int y = 0; y < ht; ++y) std::fill_n(rowOf(*d, y), w, opaque(0xff, 0xff, 0xff));
    if (h.pixelsAt > data.size()) return nullptr;
    ByteSpan px = data.subspan(h.pixelsAt);

    if (h.compression == 1 || h.compression == 2) {
        // RLE8 / RLE4: runs and absolute stretches; rows bottom up.
        bool four = h.compression == 2;
        int x = 0, y = 0;
        std::size_t i = 0;
        // Writes one pixel if it lies on the surface, but advances x either way, so an overlong
        // stretch is clipped at the right edge and does not wrap into the next row.
        auto put = [&](int idx) {
            if (x < w && y < ht) rowFor(y)[x] = palette[std::size_t(idx) & 0xff];
            ++x;
        };
        while (i + 1 < px.size() && y < ht) {
            int n = px[i], v = px[i + 1];
            i += 2;
            if (n > 0) {
                // An RLE4 run alternates the two nibbles of its byte, high one first: n = 3 with v
                // = 0x12 writes 1, 2, 1.
                for (int k = 0; k < n && x < w; ++k) put(four ? (k & 1 ? v & 15 : v >> 4) : v);
            } else if (v == 0) {
                // A zero count makes the second byte an escape: 0 ends the row, 1 ends the bitmap,
                // 2 moves the position by the next two bytes, and larger values announce that many
                // literal pixels.
                x = 0, ++y;
            } else if (v == 1) {
                break;
            } else if (v == 2) {
                if (i + 1 >= px.size()) break;
                x += px[i], y += px[i + 1];
                i += 2;
            } else {
                std::size_t bytes = four ? (std::size_t(v) + 1) / 2 : std::size_t(v);
                if (i + bytes > px.size()) break;
                for (int k = 0; k < v; ++k) {
                    int b = px[i + (four ? std::size_t(k / 2) : std::size_t(k))];
                    put(four ? (k & 1 ? b & 15 : b >> 4) : b);
                }
                // Literal stretches are padded to an even length. Five RLE4 pixels take 3 bytes,
                // and i moves on by 4.
                i += (bytes + 1) & ~std::size_t(1);
            }
        }
    } else if (h.compression == 0 || h.compression == 3 || h.compression == 6) {
        if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) return nullptr;
        // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 9 bytes of data in
        // a stride of 12.
        std::size_t stride = ((std::size_t(w) * std::size_t(h.bpp) + 31) / 32) * 4;
        std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
        bool bitfields = h.compression != 0;
        // Uncompressed 16-bit pixels carry no masks of their own and are read as five bits per
        // channel.
        if (!bitfields && h.bpp == 16) masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f, bitfields = true;
        bool anyAlpha = false;
        for (int y = 0; y < ht; ++y) {
            std::size_t at = std::size_t(y) * stride;
            if (at + stride > px.size()) break;  // truncated: the rest stays white
            const std::uint8_t* s = px.data() + at;
            std::uint32_t* out = rowFor(y);
            for (int x = 0; x < w; ++x) {
                switch (h.bpp) {
                // The leftmost pixel is in the highest bit: x = 10 reads byte 1, bit 5.
                case 1: out[x] = palette[(s[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: out[x] = palette[(s[x >> 1] >> (x & 1 ? 0 : 4)) & 15]; break;
                case 8: out[x] = palette[s[x]]; break;
                case 16: {
                    std::uint32_t v = s[x * 2] | (s[x * 2 + 1] << 8);
                    out[x] = opaque(maskValue(v, masks[0]), maskValue(v, masks[1]), maskValue(v, masks[2]));
                    break;
                }
                case 24: out[x] = opaque(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]); break;
                case 32: {
                    const std::uint8_t* p = s + x * 4;
                    if (bitfields) {
                        std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                                          (std::uint32_t(p[3]) << 24);
                        unsigned a = masks[3] ? maskValue(v, masks[3]) : 255;
                        out[x] = premul(maskValue(v, masks[0]), maskValue(v, masks[1]), maskValue(v, masks[2]), a);
                    } else {
                        // Whether the fourth byte is alpha is only known once the rows have been
                        // read, so its use is recorded here and settled after the loop.
                        anyAlpha |= p[3] != 0;
                        out[x] = premul(p[2], p[1], p[0], p[3]);
                    }
                    break;
                }
                }
            }
        }
        if (h.bpp == 32 && !bitfields && !anyAlpha) {
            // The fourth byte is padding in most files: all zero means opaque.
            for (int y = 0; y < ht; ++y) {
                // The colours are read again from the file data because premultiplying by a zero
                // alpha has already wiped them from the surface.
                std::size_t at = std::size_t(y) * stride;
                if (at + stride > px.size()) break;
                const std::uint8_t* s = px.data() + at;
                std::uint32_t* out = rowFor(y);
                for (int x = 0; x < w; ++x) out[x] = opaque(s[x * 4 + 2], s[x * 4 + 1], s[x * 4]);
            }
        }
    } else {
        return nullptr;  // JPEG/PNG inside a BMP and other compressions
    }
    cairo_surface_mark_dirty(d->surface.get());
    return d;
}

// ---- GIF: the first frame, on the logical screen.

namespace {

// What readGif collects for decodeGif: the logical screen, the first image's rectangle and
// colours, and its still compressed indices.
struct GifFrame {
    int screenW = 0, screenH = 0;
    int x = 0, y = 0, w = 0, h = 0;
    bool interlaced = false;
    // -1 matches no 8-bit index, so a picture without a transparent colour draws all its pixels.
    int transparent = -1;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> lzw;
    int minCodeSize = 0;
};

void readColors(ByteReader& r, int count, std::vector<std::uint32_t>& out) {
    // Always 256 entries, whatever count is, so an index byte can be used without a range check.
    // Callers pass at most 1 << 8.
    out.assign(256, opaque(0, 0, 0));
    for (int i = 0; i < count; ++i) {
        unsigned cr = r.u8(), cg = r.u8(), cb = r.u8();
        out[std::size_t(i)] = opaque(cr, cg, cb);
    }
}

// Reads length-prefixed blocks up to the zero-length one. With a null out the data is dropped, but
// the reader still advances past it.
void readSubBlocks(ByteReader& r, std::vector<std::uint8_t>* out) {
    for (;;) {
        std::uint8_t n = r.u8();
        if (n == 0) return;
        ByteSpan b = r.bytes(n);
        if (out) out->insert(out->end(), b.begin(), b.end());
    }
}

// headerOnly: stop after the logical screen descriptor.
std::optional<GifFrame> readGif(ByteSpan data, bool headerOnly) {
    try {
        ByteReader r(data);
        ByteSpan sig = r.bytes(6);
        if (std::memcmp(sig.data(), "GIF87a", 6) != 0 && std::memcmp(sig.data(), "GIF89a", 6) != 0) return std::nullopt;
        GifFrame f;
        f.screenW = r.u16();
        f.screenH = r.u16();
        std::uint8_t flags = r.u8();
        // Skips the background colour index and the pixel aspect ratio, neither of which is used.
        r.skip(2);
        if (headerOnly) return f;
        std::vector<std::uint32_t> global(256, opaque(0, 0, 0));
        // The low three bits encode the table size: 7 means 1 << 8 = 256 colours.
        if (flags & 0x80) readColors(r, 1 << ((flags & 7) + 1), global);
        for (;;) {
            std::uint8_t tag = r.u8();
            if (tag == 0x21) {
                std::uint8_t label = r.u8();
                if (label == 0xf9) {
                    std::uint8_t n = r.u8();
                    ByteSpan b = r.bytes(n);
                    // Bit 0 of the packed byte says whether the fourth byte is a transparent
                    // index. The setting comes before the image it applies to, so it is kept in f
                    // until the image descriptor arrives.
                    if (n >= 4 && (b[0] & 1)) f.transparent = b[3];
                    readSubBlocks(r, nullptr);
                } else {
                    readSubBlocks(r, nullptr);
                }
            } else if (tag == 0x2c) {
                f.x = r.u16();
                f.y = r.u16();
                f.w = r.u16();
                f.h = r.u16();
                std::uint8_t lf = r.u8();
                f.interlaced = (lf & 0x40) != 0;
                // A local colour table replaces the global one for this image.
                if (lf & 0x80) readColors(r, 1 << ((lf & 7) + 1), f.palette);
                else f.palette = global;
                f.minCodeSize = r.u8();
                readSubBlocks(r, &f.lzw);
                return f;
            } else {
                return std::nullopt;  // trailer or damage before any image
            }
        }
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// LZW as GIF uses it: variable code width from minCodeSize + 1 up to 12 bits.
std::vector<std::uint8_t> gifLzw(const std::vector<std::uint8_t>& in, int minCodeSize, std::size_t want) {
    // Returns at most want indices, and fewer when the data ends early or is damaged; what was
    // decoded up to that point is kept.
    std::vector<std::uint8_t> out;
    // The first code width is one more than this, so the upper bound keeps codes within 12 bits
    // and the 4096-entry tables.
    if (minCodeSize < 1 || minCodeSize > 11) return out;
    out.reserve(want);
    const int clear = 1 << minCodeSize, eoi = clear + 1;
    // Each table entry is a string stored as the code of its prefix plus one last byte. The stack
    // has one extra place because the unwinding loop may fill 4096 before the final literal is
    // pushed.
    std::vector<std::uint16_t> prefix(4096);
    std::vector<std::uint8_t> suffix(4096), stack(4097);
    for (int i = 0; i < clear; ++i) suffix[std::size_t(i)] = std::uint8_t(i);
    // The clear and end codes take the two values after the literals, so new entries start at
    // clear + 2. prev = -1 means that no code has been seen since the last clear.
    int codeSize = minCodeSize + 1, next = clear + 2, prev = -1;
    std::uint8_t first = 0;
    std::uint32_t bits = 0;
    int nbits = 0;
    std::size_t pos = 0;
    while (out.size() < want) {
        // Codes are packed from the lowest bit up, so new bytes go in above the bits still
        // waiting.
        while (nbits < codeSize && pos < in.size()) {
            bits |= std::uint32_t(in[pos++]) << nbits;
            nbits += 8;
        }
        if (nbits < codeSize) break;
        int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        nbits -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1, next = clear + 2, prev = -1;
            continue;
        }
        if (code == eoi) break;
        // The first code after a clear must be a literal, and it adds no table entry because there
        // is no previous string to extend.
        if (prev < 0) {
            if (code >= clear) break;
            out.push_back(std::uint8_t(code));
            first = std::uint8_t(code);
            prev = code;
            continue;
        }
        int in_code = code;
        std::size_t sp = 0;
        // A code equal to next names the entry this very step will create: the previous string
        // followed by its own first byte. With minCodeSize 2, code 1 and then code 6 gives 1
        // followed by 1, 1.
        if (code >= next) {
            if (code > next) break;  // damaged
            stack[sp++] = first;
            code = prev;
        }
        // Following the prefixes yields the string from its end, so it goes onto the stack and is
        // popped in the right order.
        while (code >= clear && sp < 4096) {
            stack[sp++] = suffix[std::size_t(code)];
            code = prefix[std::size_t(code)];
        }
        if (code >= clear) break;
        first = std::uint8_t(code);
        stack[sp++] = first;
        while (sp > 0 && out.size() < want) out.push_back(stack[--sp]);
        // Once the table is full, no entries are added and the width stays at 12 until a clear
        // code resets both.
        if (next < 4096) {
            prefix[std::size_t(next)] = std::uint16_t(prev);
            suffix[std::size_t(next)] = first;
            ++next;
            // Widens the code as soon as the next entry needs another bit: when next reaches 8,
            // 3-bit codes become 4-bit.
            if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        }
        // code was changed by the unwinding, so the saved original is what the next entry must
        // extend.
        prev = in_code;
    }
    return out;
}

}  // namespace

std::optional<std::pair<int, int>> gifSize(ByteSpan data) {
    // Stops after the screen descriptor, so the size is found without reading colour tables or
    // image data.
    auto f = readGif(data, true);
    if (!f || f->screenW <= 0 || f->screenH <= 0) return std::nullopt;
    return std::pair{f->screenW, f->screenH};
}

std::unique_ptr<DecodedPicture> decodeGif(ByteSpan data) {
    auto head = readGif(data, true);
    if (!head) return nullptr;
    // The logical screen may be 0 in odd files; the frame then decides.
    auto fo = readGif(data, false);
    if (!fo) return nullptr;
    GifFrame& f = *fo;
    int sw = f.screenW > 0 ? f.screenW : f.x + f.w, sh = f.screenH > 0 ? f.screenH : f.y + f.h;
    // Both sizes are checked because the screen sets the surface allocation and the frame sets the
    // index buffer. Raising frame sides to at least 1 lets an empty frame pass, which leaves the
    // picture transparent.
    if (!pictureSizeAllowed(std::uint64_t(std::max(sw, 0)), std::uint64_t(std::max(sh, 0))) ||
        !pictureSizeAllowed(std::uint64_t(std::max(f.w, 1)), std::uint64_t(std::max(f.h, 1))))
        return nullptr;
    auto d = makeDecodedSurface(sw, sh);
    if (!d) return nullptr;
    // Starts fully transparent, so screen areas outside the frame and pixels with the transparent
    // index need no writing.
    for (int y = 0; y < sh; ++y) std::fill_n(rowOf(*d, y), sw, 0u);
    std::vector<std::uint8_t> idx = gifLzw(f.lzw, f.minCodeSize, std::size_t(f.w) * std::size_t(f.h));
    // Row order: four passes when interlaced.
    std::vector<int> rows;
    rows.reserve(std::size_t(f.h));
    if (f.interlaced) {
        for (int pass = 0; pass < 4; ++pass) {
            // For a frame 10 rows high the passes give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
            // 9.
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int y = start[pass]; y < f.h; y += step[pass]) rows.push_back(y);
        }
    } else {
        for (int y = 0; y < f.h; ++y) rows.push_back(y);
    }
    std::size_t i = 0;
    for (int r = 0; r < f.h && i < idx.size(); ++r) {
        int y = f.y + rows[std::size_t(r)];
        for (int x = 0; x < f.w && i < idx.size(); ++x, ++i) {
            int px = f.x + x;
            // Pixels outside the screen are skipped, but the loop header still advances i, so the
            // indices stay aligned with their positions.
            if (y >= sh || px >= sw) continue;
            int c = idx[i];
            if (c != f.transparent) rowOf(*d, y)[px] = f.palette[std::size_t(c)];
        }
    }
    cairo_surface_mark_dirty(d->surface.get());
    return d;
}

// ---- TIFF through libtiff, reading from memory.

namespace {

// libtiff holds a pointer to this for as long as the TIFF is open, so it must outlive the handle.
// Callers declare it before the TiffPtr, which is therefore destroyed first.
struct MemoryFile {
    ByteSpan data;
    toff_t pos = 0;
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoryFile*>(h);
    // Reading at or past the end gives 0 bytes, which also keeps the subtraction below from
    // wrapping.
    if (n <= 0 || m->pos >= m->data.size()) return 0;
    tmsize_t avail = tmsize_t(std::min<toff_t>(toff_t(n), m->data.size() - m->pos));
    std::memcpy(buf, m->data.data() + m->pos, std::size_t(avail));
    m->pos += toff_t(avail);
    return avail;
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    // toff_t is unsigned, so a backward seek arrives as a wrapped value and the addition wraps
    // back to the right position. A position past the end is accepted here; memRead then returns
    // nothing.
    m->pos = base + off;
    return m->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
// Returning 0 says that the file cannot be mapped, so libtiff reads through memRead.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}
// Returning 1 tells libtiff that the message has been handled, so it does not go on to the global
// handler. Being set per open, it leaves other users of libtiff in the process unaffected.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const noexcept { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openTiff(MemoryFile& file) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
    TIFF* t = TIFFClientOpenExt("picture", "rm", &file, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                memUnmap, opts);
    // The options are only needed during the open call and can be freed before the handle is used.
    TIFFOpenOptionsFree(opts);
    return TiffPtr(t);
}

}  // namespace

std::optional<std::pair<int, int>> tiffSize(ByteSpan data) {
    MemoryFile file{data};
    TiffPtr t = openTiff(file);
    if (!t) return std::nullopt;
    // The zeros matter: a tag that is missing leaves its variable alone, and the check below then
    // rejects the picture.
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
    return std::pair{int(w), int(h)};
}

std::unique_ptr<DecodedPicture> decodeTiff(ByteSpan data) {
    MemoryFile file{data};
    TiffPtr t = openTiff(file);
    if (!t) return nullptr;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    // Must come before the raster is allocated, since the dimensions are whatever the file
    // declares.
    if (!pictureSizeAllowed(w, h)) return nullptr;
    std::vector<std::uint32_t> raster(std::size_t(w) * std::size_t(h));
    // The final 0 asks libtiff to carry on after a read error, so a partly damaged picture can
    // still come out. The top-left orientation makes raster row 0 the top row, matching the
    // surface.
    if (!TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return nullptr;
    auto d = makeDecodedSurface(int(w), int(h));
    if (!d) return nullptr;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint32_t* out = rowOf(*d, int(y));
        const std::uint32_t* in = raster.data() + std::size_t(y) * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            // ABGR, which libtiff has already premultiplied, as cairo wants it.
            std::uint32_t p = in[x];
            // Only the channel order changes: 0xff332211 has red 0x11 in its lowest byte and
            // becomes 0xff112233.
            out[x] = (std::uint32_t(TIFFGetA(p)) << 24) | (std::uint32_t(TIFFGetR(p)) << 16) |
                     (std::uint32_t(TIFFGetG(p)) << 8) | std::uint32_t(TIFFGetB(p));
        }
    }
    cairo_surface_mark_dirty(d->surface.get());
    return d;
}

}  // namespace corvasse::draw
