/*
 * Turns encoded picture bytes into cairo surfaces and keeps the results in a cache with a byte
 * budget. A lookup in PictureCache::get first searches the stored surfaces; on a miss it decodes,
 * applies the look, shrinks raster results and stores the outcome, in that order. The decoder is
 * chosen from the leading bytes of the data: PNG and JPEG are handled here, other formats go to
 * the codec functions. Failures travel as null pictures or empty sizes, and the cache remembers a
 * failed decode too.
 */
#include "present/draw/picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "present/base/limits.h"
#include "present/draw/codecs.h"

namespace corvasse::draw {
namespace {

bool sizeAllowed(std::uint64_t w, std::uint64_t h) { return pictureSizeAllowed(w, h); }
std::unique_ptr<DecodedPicture> makeSurface(int w, int h) { return makeDecodedSurface(w, h); }

// ---- PNG: the simplified libpng API, which handles its own errors.

std::optional<std::pair<int, int>> pngSize(const Bytes& data) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return std::nullopt;
    // The dimensions are known once the header is read. No finish call follows, so the read state
    // has to be freed by hand.
    std::pair<int, int> s{int(img.width), int(img.height)};
    png_image_free(&img);
    return s;
}

std::unique_ptr<DecodedPicture> decodePng(const Bytes& data) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return nullptr;
    // Checked before the surface is allocated, so a header that declares huge dimensions costs no
    // pixel memory.
    if (!sizeAllowed(img.width, img.height)) {
        png_image_free(&img);
        return nullptr;
    }
    // Premultiplied BGRA is cairo's ARGB32 on little-endian machines.
    img.format = PNG_FORMAT_BGRA | PNG_FORMAT_FLAG_ASSOCIATED_ALPHA;
    auto d = makeSurface(int(img.width), int(img.height));
    if (!d) {
        png_image_free(&img);
        return nullptr;
    }
    cairo_surface_t* s = d->surface.get();
    // Cairo requires a flush before its pixel memory is touched directly and a mark_dirty
    // afterwards; without them it may work from stale contents.
    cairo_surface_flush(s);
    int stride = cairo_image_surface_get_stride(s);
    // libpng counts the stride in components, which are one byte each in this format, so cairo's
    // byte stride fits unchanged. No background is needed because alpha is kept, and no colour map
    // because the format has none.
    if (!png_image_finish_read(&img, nullptr, cairo_image_surface_get_data(s), stride, nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    cairo_surface_mark_dirty(s);
    return d;
}

// ---- JPEG: libjpeg-turbo, decoded scaled by 1/2, 1/4 or 1/8 when drawn that small.

struct JpegError {
    // Must stay the first member: jpegErrorExit gets a pointer to mgr and casts it to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's default handler ends the process. This one jumps back to the setjmp in jpegDecodeRaw
// instead, since libjpeg requires that error_exit does not return.
extern "C" void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}
// Warnings are dropped rather than treated as errors, so a truncated file can still give a partial
// picture.
extern "C" void jpegSilent(j_common_ptr, int) {}
extern "C" void jpegNoMessage(j_common_ptr) {}

// Everything between setjmp and the end uses only plain C objects, so the jump skips no
// destructor. Returns the surface (or null); *fullW/*fullH get the declared size.
cairo_surface_t* jpegDecodeRaw(const Bytes& data, int denom, bool headerOnly, int* fullW, int* fullH) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // Both pointers change after setjmp and are read after the jump. Without volatile their values
    // would be indeterminate there, and the cleanup could leak or free the wrong thing.
    cairo_surface_t* volatile surface = nullptr;
    JSAMPLE* volatile cmykRow = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilent;
    err.mgr.output_message = jpegNoMessage;
    // Has to be armed before the first libjpeg call that can fail. Any later libjpeg error lands
    // here and releases whatever has been allocated so far.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (surface) cairo_surface_destroy(surface);
        std::free(cmykRow);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    *fullW = int(cinfo.image_width);
    *fullH = int(cinfo.image_height);
    // The declared size is already stored at this point, so a header-only caller gets its answer
    // through the pointers even though the return value is null.
    if (headerOnly || !sizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // libjpeg turns YCCK into CMYK but converts neither to RGB, so these files are read as CMYK
    // and converted row by row below. Other files are written straight into the surface as BGRX,
    // which is cairo's RGB24 on little-endian machines.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(denom);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    // The output size is the declared size divided by denom and rounded up: 1001 pixels at 1/8
    // give 126.
    int w = int(cinfo.output_width), h = int(cinfo.output_height);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    // Cairo reports a failed allocation through the status of a non-null error surface, so a null
    // test would miss it.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    if (cmyk) cmykRow = static_cast<JSAMPLE*>(std::malloc(std::size_t(w) * 4));
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned y = cinfo.output_scanline;
        if (cmyk) {
            JSAMPROW row = cmykRow;
            // Leaving early with rows unread makes jpeg_finish_decompress raise an error, so a
            // failed malloc ends in the setjmp cleanup and a null result.
            if (!row) break;
            jpeg_read_scanlines(&cinfo, &row, 1);
            auto* out = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * std::size_t(stride));
            // Adobe writes CMYK inverted, which is what nearly every such file is.
            for (int x = 0; x < w; ++x) {
                unsigned c = row[x * 4], m = row[x * 4 + 1], yy = row[x * 4 + 2], k = row[x * 4 + 3];
                // With inverted values 255 means no ink, so multiplying by k darkens: c = 128 and
                // k = 128 give r = 64, while 255 and 255 give 255.
                unsigned r = c * k / 255, g = m * k / 255, b = yy * k / 255;
                out[x] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        } else {
            JSAMPROW row = base + std::size_t(y) * std::size_t(stride);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Takes ownership of the raw surface. width and height describe the scaled pixels, fullWidth and
// fullHeight the size declared in the file.
std::unique_ptr<DecodedPicture> decodeJpeg(const Bytes& data, int denom) {
    int fw = 0, fh = 0;
    cairo_surface_t* s = jpegDecodeRaw(data, denom, false, &fw, &fh);
    if (!s) return nullptr;
    auto d = std::make_unique<DecodedPicture>();
    d->surface.reset(s);
    d->width = cairo_image_surface_get_width(s);
    d->height = cairo_image_surface_get_height(s);
    d->fullWidth = fw;
    d->fullHeight = fh;
    return d;
}

// The signature in the data wins over the declared format, which is used only when nothing
// matches. Dib and Pict have no test here, so they are reached only through the declared format.
// Each size check comes first so that short data is not read past its end.
Picture::Format sniff(const Picture& p) {
    const Bytes& d = p.data;
    if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return Picture::Format::Png;
    if (d.size() >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return Picture::Format::Jpeg;
    if (d.size() >= 6 && (std::memcmp(d.data(), "GIF87a", 6) == 0 || std::memcmp(d.data(), "GIF89a", 6) == 0))
        return Picture::Format::Gif;
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return Picture::Format::Bmp;
    if (d.size() >= 4 && ((d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) ||
                          (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42)))
        return Picture::Format::Tiff;
    // The tag compared last sits at offset 40, hence the minimum of 44 bytes.
    if (d.size() >= 44 && d[0] == 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && std::memcmp(d.data() + 40, " EMF", 4) == 0)
        return Picture::Format::Emf;
    if (d.size() >= 4 && d[0] == 0xd7 && d[1] == 0xcd && d[2] == 0xc6 && d[3] == 0x9a) return Picture::Format::Wmf;
    return p.format;
}

}  // namespace

std::optional<std::pair<int, int>> pictureSize(const Picture& picture) {
    switch (sniff(picture)) {
    case Picture::Format::Png: return pngSize(picture.data);
    case Picture::Format::Jpeg: {
        int w = 0, h = 0;
        jpegDecodeRaw(picture.data, 1, true, &w, &h);
        // A header that could not be read leaves both values at zero, which is how failure is told
        // apart from the null returned on success.
        if (w <= 0 || h <= 0) return std::nullopt;
        return std::pair{w, h};
    }
    case Picture::Format::Gif: return gifSize(picture.data);
    case Picture::Format::Bmp: return bmpSize(picture.data, false);
    case Picture::Format::Dib: return bmpSize(picture.data, true);
    case Picture::Format::Tiff: return tiffSize(picture.data);
    case Picture::Format::Emf: return emfSize(picture.data);
    case Picture::Format::Wmf: return wmfSize(picture.data);
    case Picture::Format::Pict: return pictSize(picture.data);
    default: return std::nullopt;
    }
}

// The wanted size is a hint: JPEG uses it to pick a reduced scale, and EMF, WMF and PICT receive
// it, while the other formats ignore it. Returns null when the format is unknown or decoding
// fails.
std::unique_ptr<DecodedPicture> decodePicture(const Picture& picture, double wantW, double wantH,
                                              double minLinePixels) {
    switch (sniff(picture)) {
    case Picture::Format::Png: return decodePng(picture.data);
    case Picture::Format::Jpeg: {
        int denom = 1;
        auto size = pictureSize(picture);
        if (size && wantW > 0 && wantH > 0) {
            // Tries the strongest reduction first and keeps the first that still covers the wanted
            // size on both axes. For 1000x600 wanted at 200x100, 1/8 gives only 125 wide, and 1/4
            // gives 250x150 and is taken. If none fits, the full size is decoded.
            for (int d : {8, 4, 2}) {
                if ((size->first + d - 1) / d >= wantW && (size->second + d - 1) / d >= wantH) {
                    denom = d;
                    break;
                }
            }
        }
        return decodeJpeg(picture.data, denom);
    }
    case Picture::Format::Gif: return decodeGif(picture.data);
    case Picture::Format::Bmp: return decodeBmp(picture.data, false);
    case Picture::Format::Dib: return decodeBmp(picture.data, true);
    case Picture::Format::Tiff: return decodeTiff(picture.data);
    case Picture::Format::Emf: return decodeEmf(picture.data, wantW, wantH);
    case Picture::Format::Wmf: return decodeWmf(picture.data, wantW, wantH);
    case Picture::Format::Pict: return decodePict(picture.data, wantW, wantH, minLinePixels);
    default: return nullptr;
    }
}

static std::unique_ptr<DecodedPicture> shrinkTo(std::unique_ptr<DecodedPicture> d, double wantW, double wantH) {
    // Only worth it for pictures at least twice as large as drawn; the result keeps some
    // margin above the drawn size so that the final filter still has pixels to work with.
    if (!(wantW >= 1) || !(wantH >= 1) || d->width < 2 * wantW || d->height < 2 * wantH) return d;
    int w = int(std::ceil(wantW * 1.25)), h = int(std::ceil(wantH * 1.25));
    // Rounding up can cancel the gain for tiny pictures: a width of 2 wanted at 1 gives ceil(1.25)
    // = 2, so nothing would shrink.
    if (w >= d->width || h >= d->height) return d;
    auto small = std::make_unique<DecodedPicture>();
    small->surface.reset(cairo_image_surface_create(cairo_image_surface_get_format(d->surface.get()), w, h));
    if (cairo_surface_status(small->surface.get()) != CAIRO_STATUS_SUCCESS) return d;
    cairo_t* cr = cairo_create(small->surface.get());
    cairo_scale(cr, double(w) / d->width, double(h) / d->height);
    cairo_set_source_surface(cr, d->surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Padding repeats the edge pixels, so the filter does not blend transparency from outside the
    // picture into its border.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(small->surface.get());
    small->width = w;
    small->height = h;
    // The full size still refers to the original picture, because the cache derives its scale key
    // from it.
    small->fullWidth = d->fullWidth;
    small->fullHeight = d->fullHeight;
    return small;
}

PictureLook PictureLook::of(const Fill& f) {
    PictureLook l;
    l.transparent = f.transparentColor;
    l.recolor = f.recolor;
    // std::clamp would let NaN through, so values that are not finite become 0, meaning no change.
    l.brightness = std::isfinite(f.brightness) ? std::clamp(f.brightness, -1.0, 1.0) : 0.0;
    l.contrast = std::isfinite(f.contrast) ? std::clamp(f.contrast, -1.0, 1.0) : 0.0;
    return l;
}

// Edits the pixels in place, in the order colour key, recolour, then brightness and contrast. If
// the ARGB32 copy cannot be made, the picture stays as it was.
void applyLook(DecodedPicture& picture, const PictureLook& look) {
    if (look.plain()) return;
    cairo_surface_t* s = picture.surface.get();
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24) {
        // An RGB24 surface has no alpha to clear: copy it into ARGB32 first.
        auto argb = makeDecodedSurface(picture.width, picture.height);
        if (!argb) return;
        cairo_t* cr = cairo_create(argb->surface.get());
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        picture.surface = std::move(argb->surface);
        s = picture.surface.get();
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // One table for each channel: brightness shifts, contrast stretches about the middle.
    std::uint8_t lut[256];
    // Negative contrast flattens and positive contrast steepens: -0.5 gives k = 0.5 and 0.5 gives
    // k = 2. The floor of 1e-3 avoids dividing by zero at contrast 1. With brightness 0.2 and
    // contrast -0.5, v = 100 moves to 151 and then to 139.
    double k = look.contrast >= 0 ? 1 / std::max(1e-3, 1 - look.contrast) : 1 + look.contrast;
    for (int v = 0; v < 256; ++v) {
        double x = v / 255.0 + look.brightness;
        x = (x - 0.5) * k + 0.5;
        lut[v] = std::uint8_t(std::lround(std::clamp(x, 0.0, 1.0) * 255));
    }
    const bool key = look.transparent.has_value();
    const std::uint32_t keyRgb = key ? (std::uint32_t(look.transparent->r) << 16) |
                                           (std::uint32_t(look.transparent->g) << 8) | look.transparent->b
                                     : 0;
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < picture.width; ++x) {
            std::uint32_t p = row[x];
            unsigned a = p >> 24;
            // Fully transparent pixels have no colour to change, and skipping them also keeps the
            // divisions by a below valid.
            if (a == 0) continue;
            // Only opaque pixels are compared, because for them the stored premultiplied value is
            // the real colour.
            if (key && a == 0xff && (p & 0xffffff) == keyRgb) {
                row[x] = 0;
                continue;
            }
            // Work on unpremultiplied values.
            unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (a != 0xff) r = r * 255 / a, g = g * 255 / a, b = b * 255 / a;
            // A channel larger than its alpha would exceed 255 after the division and index past
            // the end of lut.
            r = std::min(r, 255u), g = std::min(g, 255u), b = std::min(b, 255u);
            if (look.recolor != Fill::Recolor::None) {
                // The weights add up to 256, so white stays 255. Pure red gives 76, which BiLevel
                // turns to black.
                unsigned lum = (r * 77 + g * 150 + b * 29) >> 8;
                if (look.recolor == Fill::Recolor::BiLevel) lum = lum >= 128 ? 255 : 0;
                r = g = b = lum;
            }
            r = lut[r], g = lut[g], b = lut[b];
            if (a != 0xff) r = r * a / 255, g = g * a / 255, b = b * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
}

// Entries match by picture address and look, not by picture contents. The returned pointer belongs
// to the cache, and a later call may drop its entry, so use it before asking again.
const DecodedPicture* PictureCache::get(const PictureRef& picture, double wantW, double wantH,
                                        const PictureLook& look) {
    if (!picture) return nullptr;
    // The best entry for this picture: one at least as large as wanted, or a failure.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->picture.get() != picture.get() || !(it->look == look)) continue;
        const DecodedPicture* d = it->decoded.get();
        // A null entry is a remembered failure and answers for any size, which avoids repeating a
        // hopeless decode. The size test forgives one pixel, so 99 wide serves a wanted 100.
        bool enough = !d || (it->scaleKey == 1 && !d->vector) ||
                      (d->width + 1 >= wantW && d->height + 1 >= wantH);
        if (enough) {
            // Moves the entry to the front, which keeps the list in order of use. Splicing relinks
            // the node, so the decoded picture stays where it is.
            entries_.splice(entries_.begin(), entries_, it);
            return d;
        }
    }
    std::unique_ptr<DecodedPicture> d = decodePicture(*picture, wantW, wantH, minLinePixels_);
    // The colour key applies to the pixels as decoded, before any filtering blends them.
    if (d) applyLook(*d, look);
    if (d && !d->vector) d = shrinkTo(std::move(d), wantW, wantH);
    int key = 1;
    // A failed decode is charged a small nominal cost, so remembered failures count towards the
    // budget too.
    std::size_t bytes = 64;
    if (d) {
        key = d->fullWidth > 0 ? std::max(1, d->fullWidth / std::max(1, d->width)) : 1;
        bytes = std::size_t(cairo_image_surface_get_stride(d->surface.get())) * std::size_t(d->height);
    }
    // Drop smaller decodes of the same picture, then the least recently used beyond the budget.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->picture.get() == picture.get() && it->look == look) {
            // Subtract the same byte count that was added on insertion, before the entry is gone,
            // or used_ drifts from the real total. Entries with another look are kept.
            used_ -= it->bytes;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    entries_.push_front(Entry{picture, look, key, std::move(d), bytes});
    used_ += bytes;
    // The newest entry is at the front and survives even if it alone exceeds the budget, so
    // front() below is valid.
    while (used_ > budget_ && entries_.size() > 1) {
        used_ -= entries_.back().bytes;
        entries_.pop_back();
    }
    return entries_.front().decoded.get();
}

}  // namespace corvasse::draw
