// Metafile pictures: EMF converted to SVG by libemf2svg, WMF by libwmf, and the SVG drawn by
// librsvg at the size the picture is drawn. Each part is built only where its libraries are
// installed; elsewhere such pictures are skipped.
#include "present/draw/codecs.h"
#include "present/draw/render_internal.h"

#if defined(CORVASSE_HAVE_EMF) || defined(CORVASSE_HAVE_WMF)
#define CORVASSE_HAVE_SVG 1
#include <librsvg/rsvg.h>

#include <array>
#include <cmath>
#include <optional>

#include "present/base/bytes.h"
#include "present/base/errors.h"
#include <mutex>
#include <string>
#endif

#ifdef CORVASSE_HAVE_WMF
#include <fontconfig/fontconfig.h>
#include <libwmf/api.h>

#include <vector>
#include <libwmf/svg.h>
#endif

#ifdef CORVASSE_HAVE_EMF
#include <emf2svg.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace corvasse::draw {

#ifdef CORVASSE_HAVE_SVG
namespace {

struct HandleDeleter {
    void operator()(RsvgHandle* h) const noexcept { g_object_unref(h); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, HandleDeleter>;

HandlePtr parseSvg(const char* svg, std::size_t length) {
    GError* error = nullptr;
    HandlePtr h(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), length, &error));
    if (error) g_error_free(error);
    return h;
}

bool intrinsicSize(RsvgHandle* h, double* w, double* hgt) {
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h, w, hgt)) return false;
    return std::isfinite(*w) && std::isfinite(*hgt) && *w >= 1 && *hgt >= 1;
}

std::optional<std::pair<int, int>> svgSize(RsvgHandle* h) {
    double w, hgt;
    if (!h || !intrinsicSize(h, &w, &hgt)) return std::nullopt;
    return std::pair{int(std::min(w, 1e9)), int(std::min(hgt, 1e9))};
}

// Vector pictures are drawn at the size wanted (their own size when none is given), within
// the decoded-picture limit and the surface's size limit.
// background: a colour painted first, under the picture; otherwise it lies on transparency.
std::unique_ptr<DecodedPicture> drawSvg(RsvgHandle* h, double wantW, double wantH,
                                        std::optional<std::array<std::uint8_t, 3>> background = std::nullopt) {
    double iw, ih;
    if (!h || !intrinsicSize(h, &iw, &ih)) return nullptr;
    double w = wantW >= 1 && std::isfinite(wantW) ? wantW : iw;
    double hgt = wantH >= 1 && std::isfinite(wantH) ? wantH : ih;
    double cap = std::min(1.0, std::min(8192.0 / w, 8192.0 / hgt));
    double area = w * hgt * cap * cap;
    double limit = double(std::min<std::uint64_t>(limits::kMaxPicturePixels, 16u << 20));
    if (area > limit) cap *= std::sqrt(limit / area);
    int pw = std::max(1, int(std::ceil(w * cap))), ph = std::max(1, int(std::ceil(hgt * cap)));
    auto d = makeDecodedSurface(pw, ph);
    if (!d) return nullptr;
    cairo_t* cr = cairo_create(d->surface.get());
    if (background) {
        cairo_set_source_rgb(cr, (*background)[0] / 255.0, (*background)[1] / 255.0, (*background)[2] / 255.0);
        cairo_paint(cr);
    }
    RsvgRectangle viewport{0, 0, double(pw), double(ph)};
    GError* error = nullptr;
    gboolean ok;
    {
        // Metafiles hold text, drawn through the process's shared glyph caches.
        std::lock_guard<std::mutex> hold(glyphLock());
        ok = rsvg_handle_render_document(h, cr, &viewport, &error);
    }
    cairo_destroy(cr);
    if (error) g_error_free(error);
    if (!ok) return nullptr;
    cairo_surface_flush(d->surface.get());
    d->fullWidth = int(std::min(iw, 1e9));
    d->fullHeight = int(std::min(ih, 1e9));
    d->vector = true;
    return d;
}

}  // namespace
#endif

#ifdef CORVASSE_HAVE_EMF
namespace {

// An EMF starts with its header record: type 1, and the " EMF" signature at offset 40.
bool looksLikeEmf(ByteSpan data) {
    return data.size() >= 88 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
           std::memcmp(data.data() + 40, " EMF", 4) == 0;
}

// libemf2svg trusts the sizes inside the file: a record or an EMF+ record (inside a comment)
// that claims more bytes than there are makes it read past the buffer. Such a picture is
// refused before the converter sees it.
bool recordsWellFormed(ByteSpan data) {
    auto u32 = [&](std::size_t at) { return readU32(data, at); };
    std::size_t at = 0;
    while (at < data.size()) {
        if (data.size() - at < 8) return false;
        const std::uint32_t type = u32(at), size = u32(at + 4);
        if (size < 8 || size % 4 != 0 || size > data.size() - at) return false;
        if (type == 70 && size >= 16) {  // EMR_COMMENT: cbData, then the data
            const std::uint32_t cbData = u32(at + 8);
            if (cbData > size - 12) return false;
            if (cbData >= 4 && std::memcmp(data.data() + at + 12, "EMF+", 4) == 0) {
                std::size_t p = at + 16;
                const std::size_t end = at + 12 + cbData;
                while (p < end) {
                    if (end - p < 12) return false;
                    const std::uint32_t recSize = u32(p + 4), dataSize = u32(p + 8);
                    if (recSize < 12 || recSize > end - p || dataSize > recSize - 12) return false;
                    p += recSize;
                }
            }
        }
        at += size;
        if (type == 14) break;  // EMR_EOF
    }
    return true;
}

HandlePtr svgOf(ByteSpan data) {
    if (!looksLikeEmf(data) || !recordsWellFormed(data)) return nullptr;
    // The converter takes a non-const buffer; give it a copy.
    std::vector<char> copy(data.begin(), data.end());
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    char* svg = nullptr;
    std::size_t length = 0;
    int ok;
    {
        // The converter keeps some static state and does not say it is reentrant: one
        // conversion at a time across the workers. Drawing the SVG needs no lock.
        static std::mutex converterLock;
        std::lock_guard<std::mutex> hold(converterLock);
        ok = emf2svg(copy.data(), copy.size(), &svg, &length, &options);
    }
    if (!ok || !svg) {
        std::free(svg);
        return nullptr;
    }
    HandlePtr h = parseSvg(svg, length);
    std::free(svg);
    return h;
}

}  // namespace

std::optional<std::pair<int, int>> emfSize(ByteSpan data) { return svgSize(svgOf(data).get()); }

std::unique_ptr<DecodedPicture> decodeEmf(ByteSpan data, double wantW, double wantH) {
    return drawSvg(svgOf(data).get(), wantW, wantH);
}

#else

std::optional<std::pair<int, int>> emfSize(ByteSpan) { return std::nullopt; }
std::unique_ptr<DecodedPicture> decodeEmf(ByteSpan, double, double) { return nullptr; }

#endif


#ifdef CORVASSE_HAVE_WMF
namespace {

// The PostScript base fonts that libwmf maps a metafile's fonts onto, as installed files.
struct WmfFonts {
    std::string files[13];
    wmfMapping map[14];
    bool any = false;
};

const WmfFonts& wmfFonts() {
    static const WmfFonts fonts = [] {
        WmfFonts f{};
        static const char* const kPs[13] = {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic",
                                            "Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
                                            "Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique", "Symbol"};
        static const char* const kPatterns[13] = {
            "Liberation Serif:style=Regular", "Liberation Serif:style=Italic", "Liberation Serif:style=Bold",
            "Liberation Serif:style=Bold Italic", "Liberation Sans:style=Regular", "Liberation Sans:style=Italic",
            "Liberation Sans:style=Bold", "Liberation Sans:style=Bold Italic", "Liberation Mono:style=Regular",
            "Liberation Mono:style=Italic", "Liberation Mono:style=Bold", "Liberation Mono:style=Bold Italic",
            "DejaVu Sans:style=Book"};
        for (int i = 0; i < 13; ++i) {
            FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(kPatterns[i]));
            if (!pat) continue;
            FcConfigSubstitute(nullptr, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result;
            FcPattern* match = FcFontMatch(nullptr, pat, &result);
            FcChar8* file = nullptr;
            if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) f.files[i] = reinterpret_cast<char*>(file);
            if (match) FcPatternDestroy(match);
            FcPatternDestroy(pat);
        }
        int n = 0;
        for (int i = 0; i < 13; ++i) {
            if (f.files[i].empty()) continue;
            f.map[n++] = wmfMapping{const_cast<char*>(kPs[i]), const_cast<char*>(f.files[i].c_str()), FT_ENCODING_NONE};
        }
        f.map[n] = wmfMapping{nullptr, nullptr, FT_ENCODING_NONE};
        f.any = n > 0;
        return f;
    }();
    return fonts;
}

struct WmfApi {
    wmfAPI* api = nullptr;
    ~WmfApi() {
        if (api) wmf_api_destroy(api);
    }
};

// The metafile as SVG text, or empty.
// Whether every device-independent bitmap the records carry declares a size libwmf can
// allocate: it sizes its pixel buffer by the bitmap header alone (a 60000 x 60000 header in a
// tiny record asks for gigabytes). Records: MS-WMF 2.3, size in 16-bit words, then the function.
bool wmfBitmapsAreBounded(ByteSpan data, std::size_t start) {
    constexpr std::uint64_t kMaxBitmapPixels = 16u << 20;
    try {
        ByteReader r(data);
        r.seek(start);
        r.skip(2);
        std::size_t pos = start + std::size_t(r.u16()) * 2;
        for (int n = 0; n < 1000000 && pos + 6 <= data.size(); ++n) {
            r.seek(pos);
            std::uint64_t words = r.u32();
            unsigned fn = r.u16();
            if (words < 3 || words > (data.size() - pos) / 2) break;
            std::size_t dib = 0;  // offset of the bitmap header in the parameters
            switch (fn) {
            case 0x0940: dib = 16; break;  // DIBBITBLT
            case 0x0B41: dib = 20; break;  // DIBSTRETCHBLT
            case 0x0F43: dib = 22; break;  // STRETCHDIB
            case 0x0D33: dib = 18; break;  // SETDIBTODEV
            case 0x0142: dib = 4; break;   // DIBCREATEPATTERNBRUSH
            default: break;
            }
            const std::size_t params = pos + 6, end = pos + std::size_t(words) * 2;
            if (dib && params + dib + 12 <= end) {
                r.seek(params + dib);
                std::uint32_t size = r.u32();
                std::uint64_t w = 0, h = 0;
                if (size == 12) {
                    w = r.u16(), h = r.u16();
                } else {
                    std::int32_t sw = r.i32(), sh = r.i32();
                    w = std::uint64_t(std::abs(std::int64_t(sw))), h = std::uint64_t(std::abs(std::int64_t(sh)));
                }
                if (w * h > kMaxBitmapPixels) return false;
            }
            if (fn == 0) break;
            pos = end;
        }
    } catch (const FormatError&) {
        return false;
    }
    return true;
}

std::string wmfToSvg(ByteSpan data) {
    // Placeable metafiles start with 0x9AC6CDD7; plain ones with a type of 1 or 2 and a header
    // size of 9 words.
    bool placeable = data.size() >= 22 && data[0] == 0xd7 && data[1] == 0xcd && data[2] == 0xc6 && data[3] == 0x9a;
    bool plain = data.size() >= 18 && (data[0] == 1 || data[0] == 2) && data[1] == 0 && data[2] == 9 && data[3] == 0;
    if (!placeable && !plain) return {};
    if (!wmfBitmapsAreBounded(data, placeable ? 22 : 0)) return {};
    const WmfFonts& fonts = wmfFonts();
    if (!fonts.any) return {};
    // libwmf is not known to be reentrant: one conversion at a time.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    options.font.ps = const_cast<wmfMapping*>(fonts.map);
    unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_FONTMAP | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    WmfApi w;
    if (wmf_api_create(&w.api, flags, &options) != wmf_E_None || !w.api) return {};
    std::vector<unsigned char> copy(data.begin(), data.end());
    // libwmf allocates a record buffer of the header's mtMaxRecord words before it reads a
    // record: no record can be larger than the file, so the copy's value is capped at that.
    const std::size_t header = placeable ? 22 : 0;
    if (copy.size() >= header + 18) {
        const std::uint32_t maxRecord = readU32(copy, header + 12);
        const std::uint32_t cap = std::uint32_t(std::min<std::size_t>(copy.size() / 2, 0xFFFFFFFFu));
        if (maxRecord > cap)
            for (int i = 0; i < 4; ++i) copy[header + 12 + i] = std::uint8_t(cap >> (8 * i));
    }
    wmfD_Rect bbox{};
    unsigned int width = 0, height = 0;
    if (wmf_mem_open(w.api, copy.data(), long(copy.size())) != wmf_E_None) return {};
    if (wmf_scan(w.api, 0, &bbox) != wmf_E_None) return {};
    if (wmf_display_size(w.api, &width, &height, 72, 72) != wmf_E_None || width == 0 || height == 0) return {};
    wmf_svg_t* device = WMF_SVG_GetData(w.api);
    device->out = wmf_stream_create(w.api, nullptr);
    device->Description = const_cast<char*>("picture");
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    device->flags |= WMF_SVG_INLINE_IMAGES;
    wmf_error_t played = wmf_play(w.api, 0, &bbox);
    char* buffer = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(w.api, device->out, &buffer, &length);
    std::string svg;
    if (played == wmf_E_None && buffer) svg.assign(buffer, length);
    if (buffer) wmf_free(w.api, buffer);
    if (svg.empty()) return svg;
    // The writer leaves out the xlink namespace of its inline images, and writes the
    // metafile's 8-bit text as it is: say so in the prolog.
    std::size_t at = svg.find("<svg");
    if (at != std::string::npos && svg.find("xmlns:xlink") == std::string::npos)
        svg.insert(at + 4, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    if (svg.compare(0, 5, "<?xml") == 0) {
        std::size_t end = svg.find("?>");
        if (end != std::string::npos) svg.replace(0, end + 2, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    }
    return svg;
}

// The colour of a PatBlt that fills the whole window with a solid brush before anything else
// is drawn (OLE object previews start so), which libwmf's SVG writer leaves out. Records
// (MS-WMF 2.3): size in 16-bit words, function; object table slots taken lowest first.
std::optional<std::array<std::uint8_t, 3>> wmfBackground(ByteSpan data) {
    try {
        ByteReader r(data);
        std::size_t start = 0;
        if (data.size() >= 4 && data[0] == 0xd7 && data[1] == 0xcd && data[2] == 0xc6 && data[3] == 0x9a) start = 22;
        r.seek(start);
        r.skip(2);
        std::size_t headerWords = r.u16();
        std::size_t pos = start + headerWords * 2;
        std::vector<std::optional<std::array<std::uint8_t, 3>>> objects;  // solid brushes; empty for others
        std::vector<bool> used;
        std::optional<std::array<std::uint8_t, 3>> brush;
        int extX = 0, extY = 0;
        constexpr int kLeadingRecords = 64;  // the background comes first or not at all
        for (int n = 0; n < kLeadingRecords && pos + 6 <= data.size(); ++n) {
            r.seek(pos);
            std::uint32_t words = r.u32();
            unsigned fn = r.u16();
            if (words < 3 || words > (data.size() - pos) / 2) break;
            auto take = [&](std::optional<std::array<std::uint8_t, 3>> v) {
                std::size_t i = 0;
                while (i < used.size() && used[i]) ++i;
                if (i == used.size()) used.push_back(false), objects.emplace_back();
                used[i] = true;
                objects[i] = v;
            };
            // The low byte names the function (MS-WMF 2.1.1.1); writers differ in the high one.
            switch (fn & 0xff) {
            case 0x0c:  // SETWINDOWEXT: y, x
                extY = r.i16(), extX = r.i16();
                break;
            case 0xfc: {  // CREATEBRUSHINDIRECT: style, colorref, hatch
                std::uint16_t style = r.u16();
                std::array<std::uint8_t, 3> c{r.u8(), r.u8(), r.u8()};
                take(style == 0 ? std::optional(c) : std::nullopt);
                break;
            }
            case 0xf7: case 0xf9: case 0xfa: case 0xfb: case 0xff: case 0x42:
                take(std::nullopt);
                break;
            case 0xf0: {  // DELETEOBJECT
                std::uint16_t i = r.u16();
                if (i < used.size()) used[i] = false;
                break;
            }
            case 0x2d: {  // SELECTOBJECT: brushes replace the brush, other objects leave it
                std::uint16_t i = r.u16();
                if (i < used.size() && used[i] && objects[i]) brush = objects[i];
                break;
            }
            case 0x1d: {  // PATBLT: rop, height, width, y, x
                std::uint32_t rop = r.u32();
                int h = r.i16(), w = r.i16();
                if (rop == 0x00f00021 && brush && extX != 0 && extY != 0 && std::abs(w) >= std::abs(extX) * 9 / 10 &&
                    std::abs(h) >= std::abs(extY) * 9 / 10)
                    return brush;
                return std::nullopt;
            }
            case 0x18: case 0x1b: case 0x24: case 0x25: case 0x38: case 0x32: case 0x21:
            case 0x41: case 0x43: case 0x40: case 0x17: case 0x1a: case 0x13:
                return std::nullopt;  // drawing started without a background
            default: break;
            }
            pos += std::size_t(words) * 2;
        }
    } catch (const FormatError&) {
    }
    return std::nullopt;
}

HandlePtr wmfSvg(ByteSpan data) {
    std::string svg = wmfToSvg(data);
    if (svg.empty()) return nullptr;
    return parseSvg(svg.data(), svg.size());
}

}  // namespace

std::optional<std::pair<int, int>> wmfSize(ByteSpan data) { return svgSize(wmfSvg(data).get()); }

std::unique_ptr<DecodedPicture> decodeWmf(ByteSpan data, double wantW, double wantH) {
    return drawSvg(wmfSvg(data).get(), wantW, wantH, wmfBackground(data));
}

#else

std::optional<std::pair<int, int>> wmfSize(ByteSpan) { return std::nullopt; }
std::unique_ptr<DecodedPicture> decodeWmf(ByteSpan, double, double) { return nullptr; }

#endif

}  // namespace corvasse::draw
