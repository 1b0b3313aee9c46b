#pragma once
// Decoding of the draw model's pictures into cairo image surfaces, at the size they are drawn.
#include <cairo.h>

#include <cstddef>
#include <list>
#include <memory>
#include <optional>

#include "present/draw/model.h"

namespace corvasse::draw {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const noexcept { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// A decoded picture: an ARGB32 (premultiplied) surface, possibly smaller than the picture's
// full size when the format decodes scaled (JPEG).
struct DecodedPicture {
    SurfacePtr surface;
    int width = 0, height = 0;          // of the surface
    int fullWidth = 0, fullHeight = 0;  // the picture's own pixel size
    bool vector = false;                // drawn from a metafile: can be drawn again larger
};

// Pixel size the picture declares, read from its header without decoding; empty when the
// format is unknown or the header is damaged.
std::optional<std::pair<int, int>> pictureSize(const Picture& picture);

// Decodes the picture so that it is at least wantW x wantH pixels where the format allows a
// smaller decode (0 = full size). Null when it does not decode (unsupported, damaged, or
// larger than limits::kMaxPicturePixels). minLinePixels: the thinnest line, in pixels of a
// picture decoded at the wanted size, for the formats drawn here from their lines (PICT).
std::unique_ptr<DecodedPicture> decodePicture(const Picture& picture, double wantW, double wantH,
                                              double minLinePixels = 0);

// How a fill changes a picture's pixels: its transparent colour and recolouring.
struct PictureLook {
    std::optional<Color> transparent;
    Fill::Recolor recolor = Fill::Recolor::None;
    double brightness = 0, contrast = 0;
    bool operator==(const PictureLook&) const = default;
    bool plain() const { return !transparent && recolor == Fill::Recolor::None && brightness == 0 && contrast == 0; }
    static PictureLook of(const Fill& f);
};

// Applies the look to a decoded picture (an RGB24 picture becomes ARGB32).
void applyLook(DecodedPicture& picture, const PictureLook& look);

// Decoded pictures of one renderer, by picture and decode scale. A renderer belongs to one
// thread, so the cache needs no lock; the pictures themselves are shared read-only.
class PictureCache {
public:
    explicit PictureCache(std::size_t budgetBytes = 48u << 20) : budget_(budgetBytes) {}
    // Null when the picture does not decode (the failure is remembered).
    // look: the fill's colour key and recolouring, applied to the pixels as decoded.
    const DecodedPicture* get(const PictureRef& picture, double wantW, double wantH, const PictureLook& look = {});
    // The thinnest line of pictures drawn from lines, in pixels of the size they are drawn at.
    void setMinimumLinePixels(double px) { minLinePixels_ = px; }

private:
    struct Entry {
        PictureRef picture;
        PictureLook look;
        int scaleKey;
        std::unique_ptr<DecodedPicture> decoded;
        std::size_t bytes;
    };
    std::list<Entry> entries_;  // most recently used first
    std::size_t budget_;
    std::size_t used_ = 0;
    double minLinePixels_ = 0;
};

}  // namespace corvasse::draw
