#pragma once
// Pieces of the renderer shared between its source files.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "present/draw/model.h"
#include "present/draw/picture.h"

namespace corvasse::draw {

// Held while glyphs are measured or drawn (text frames, metafiles with text). The workers' font
// maps are their own, but cairo's glyph caches behind them are shared by the whole process,
// and this cairo (1.16) corrupts them when several threads measure and draw glyphs at once
// (a crash in cairo_scaled_font_glyph_extents under four workers).
std::mutex& glyphLock();

struct FontMapDeleter {
    void operator()(PangoFontMap* m) const noexcept { g_object_unref(m); }
};
struct ContextDeleter {
    void operator()(PangoContext* c) const noexcept { g_object_unref(c); }
};
struct LayoutDeleter {
    void operator()(PangoLayout* l) const noexcept { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// v limited to [lo, hi]; fallback when v is not a number or infinite.
inline double bounded(double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// The installed family to use for a document's font name (metric-compatible substitutes).
std::string substituteFont(const std::string& family);

// The label of an autonumber bullet (ECMA-376 ST_TextAutonumberScheme: arabic, alpha and
// roman schemes with their Period, ParenR, ParenBoth, Plain and Minus forms).
std::string autoNumberText(const std::string& scheme, int n);

// Text of a shape: frame in the shape's own space (0,0 = box origin, box w x h), with the
// shape's transform already on cr.
class TextPainter {
public:
    // pictures: for picture bullets; may be null (they are then left out).
    TextPainter(PangoContext* context, PictureCache* pictures) : context_(context), pictures_(pictures) {}
    // geometryText: the geometry's text rectangle, used when the shape gives no text box.
    void draw(cairo_t* cr, const Shape& shape, double w, double h, const Rect* geometryText, double rotation,
              bool flipH, bool flipV);
    // Height of the laid-out text for a frame width, at the given font scale (for tests and
    // shrink-on-overflow).
    double measure(const TextFrame& frame, double width, double fontScale, double spacingReduction);

private:
    void drawBulletPicture(cairo_t* cr, const PictureRef& picture, double x, double baseline, double size);

    PangoContext* context_;
    PictureCache* pictures_;
};

}  // namespace corvasse::draw
