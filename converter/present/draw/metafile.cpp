// EMF pictures: converted to SVG by libemf2svg and drawn by librsvg, at the size they are
// drawn. Built only where both libraries are installed; elsewhere EMF pictures are skipped.
#include "present/draw/codecs.h"

#ifdef CORVASSE_HAVE_EMF
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#endif

namespace corvasse::draw {

#ifdef CORVASSE_HAVE_EMF
namespace {

struct HandleDeleter {
    void operator()(RsvgHandle* h) const noexcept { g_object_unref(h); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, HandleDeleter>;

// An EMF starts with its header record: type 1, and the " EMF" signature at offset 40.
bool looksLikeEmf(ByteSpan data) {
    return data.size() >= 88 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
           std::memcmp(data.data() + 40, " EMF", 4) == 0;
}

HandlePtr svgOf(ByteSpan data) {
    if (!looksLikeEmf(data)) return nullptr;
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
    GError* error = nullptr;
    HandlePtr h(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg), length, &error));
    std::free(svg);
    if (error) g_error_free(error);
    return h;
}

bool intrinsicSize(RsvgHandle* h, double* w, double* hgt) {
    if (!rsvg_handle_get_intrinsic_size_in_pixels(h, w, hgt)) return false;
    return std::isfinite(*w) && std::isfinite(*hgt) && *w >= 1 && *hgt >= 1;
}

}  // namespace

std::optional<std::pair<int, int>> emfSize(ByteSpan data) {
    HandlePtr h = svgOf(data);
    double w, hgt;
    if (!h || !intrinsicSize(h.get(), &w, &hgt)) return std::nullopt;
    return std::pair{int(std::min(w, 1e9)), int(std::min(hgt, 1e9))};
}

std::unique_ptr<DecodedPicture> decodeEmf(ByteSpan data, double wantW, double wantH) {
    HandlePtr h = svgOf(data);
    double iw, ih;
    if (!h || !intrinsicSize(h.get(), &iw, &ih)) return nullptr;
    // Vector pictures are drawn at the size wanted (their own size when none is given),
    // within the decoded-picture limit and the surface's size limit.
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
    RsvgRectangle viewport{0, 0, double(pw), double(ph)};
    GError* error = nullptr;
    gboolean ok = rsvg_handle_render_document(h.get(), cr, &viewport, &error);
    cairo_destroy(cr);
    if (error) g_error_free(error);
    if (!ok) return nullptr;
    cairo_surface_flush(d->surface.get());
    d->fullWidth = int(std::min(iw, 1e9));
    d->fullHeight = int(std::min(ih, 1e9));
    d->vector = true;
    return d;
}

#else

std::optional<std::pair<int, int>> emfSize(ByteSpan) { return std::nullopt; }
std::unique_ptr<DecodedPicture> decodeEmf(ByteSpan, double, double) { return nullptr; }

#endif

}  // namespace corvasse::draw
