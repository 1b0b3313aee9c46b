#include "present/draw/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "present/base/limits.h"
#include "present/draw/preset.h"
#include "present/draw/render_internal.h"
#include "present/draw/resolution.h"

namespace corvasse::draw {
namespace {

// Coordinates beyond this (points) are not drawn: cairo's fixed-point space ends near 8e6.
constexpr double kMaxCoord = 1e6;

bool finite(double v) { return std::isfinite(v); }
// A group's child coordinate space: 32-bit coordinates in any unit.
constexpr double kMaxChildCoord = 4.3e9;
bool usable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoord; }
bool usable(const Rect& r) { return usable(r.x) && usable(r.y) && usable(r.w) && usable(r.h); }

double clampCoord(double v) { return std::clamp(v, -kMaxCoord, kMaxCoord); }

void setColor(cairo_t* cr, const Color& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, bounded(c.alpha * alpha, 0.0, 1.0, 1.0));
}

// Where an open path starts and ends, and the direction it leaves and arrives in, for arrow
// heads.
struct PathEnds {
    bool valid = false;
    double sx = 0, sy = 0, sdx = 0, sdy = 0;  // start point; direction pointing out of the line
    double ex = 0, ey = 0, edx = 0, edy = 0;  // end point; direction pointing out of the line
};

// Appends one model path to cr, mapping path space onto 0..w x 0..h. Returns false (and clears
// the path) when a coordinate is not finite.
class PathBuilder {
public:
    PathBuilder(cairo_t* cr, const Path& path, double w, double h) : cr_(cr) {
        sx_ = path.w > 0 && finite(path.w) ? w / path.w : 1.0;
        sy_ = path.h > 0 && finite(path.h) ? h / path.h : 1.0;
    }

    bool build(const Path& path, PathEnds* ends) {
        bool started = false;
        for (const PathCommand& c : path.commands) {
            switch (c.op) {
            case PathCommand::Op::MoveTo:
                if (!point(c.x1, c.y1)) return fail();
                cairo_move_to(cr_, px_, py_);
                subStartX_ = curX_, subStartY_ = curY_;
                started = true;
                if (ends) noteMove();
                break;
            case PathCommand::Op::LineTo:
            {
                if (!started) started = implicitStart(ends);
                double x0 = lastX_, y0 = lastY_;
                if (!point(c.x1, c.y1)) return fail();
                noteSegment(x0, y0, px_, py_);
                cairo_line_to(cr_, px_, py_);
                break;
            }
            case PathCommand::Op::QuadTo: {
                if (!started) started = implicitStart(ends);
                double x0 = lastX_, y0 = lastY_;
                if (!point(c.x1, c.y1)) return fail();
                double qx = px_, qy = py_;
                if (!point(c.x2, c.y2)) return fail();
                noteSegment(x0, y0, qx, qy, px_, py_);
                cairo_curve_to(cr_, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), px_ + 2.0 / 3 * (qx - px_),
                               py_ + 2.0 / 3 * (qy - py_), px_, py_);
                break;
            }
            case PathCommand::Op::CubicTo: {
                if (!started) started = implicitStart(ends);
                double x0 = lastX_, y0 = lastY_;
                if (!point(c.x1, c.y1)) return fail();
                double ax = px_, ay = py_;
                if (!point(c.x2, c.y2)) return fail();
                double bx = px_, by = py_;
                if (!point(c.x3, c.y3)) return fail();
                noteCurve(x0, y0, ax, ay, bx, by, px_, py_);
                cairo_curve_to(cr_, ax, ay, bx, by, px_, py_);
                break;
            }
            case PathCommand::Op::ArcTo:
                if (!started) started = implicitStart(ends);
                if (!arc(c)) return fail();
                break;
            case PathCommand::Op::Close:
                if (started) {
                    cairo_close_path(cr_);
                    curX_ = subStartX_, curY_ = subStartY_;
                    px_ = curX_ * sx_, py_ = curY_ * sy_;
                    lastX_ = px_, lastY_ = py_;
                    closed_ = true;
                }
                break;
            }
        }
        if (ends && haveEnd_ && !closed_) {
            *ends = ends_;
            ends->valid = true;
        }
        return true;
    }

private:
    // A path that draws before any moveTo starts at the origin of its space.
    bool implicitStart(PathEnds* ends) {
        point(0, 0);
        cairo_move_to(cr_, px_, py_);
        subStartX_ = curX_, subStartY_ = curY_;
        if (ends) noteMove();
        return true;
    }
    bool fail() {
        cairo_new_path(cr_);
        return false;
    }
    // Path-space point to shape space; keeps the path-space current point for arcs.
    bool point(double x, double y) {
        if (!finite(x) || !finite(y)) return false;
        curX_ = x, curY_ = y;
        px_ = clampCoord(x * sx_);
        py_ = clampCoord(y * sy_);
        if (!finite(px_) || !finite(py_)) return false;
        lastX_ = px_, lastY_ = py_;
        return true;
    }
    void noteMove() {
        haveStart_ = false;
        haveEnd_ = false;
        closed_ = false;
    }
    void noteSegment(double x0, double y0, double x1, double y1) { noteCurve(x0, y0, x1, y1, x1, y1, x1, y1); }
    void noteSegment(double x0, double y0, double qx, double qy, double x1, double y1) {
        noteCurve(x0, y0, qx, qy, qx, qy, x1, y1);
    }
    // Records the first direction leaving the start and the last arriving at the end.
    void noteCurve(double x0, double y0, double ax, double ay, double bx, double by, double x1, double y1) {
        auto dir = [](double fx, double fy, double tx, double ty, double& dx, double& dy) {
            double l = std::hypot(tx - fx, ty - fy);
            if (!(l > 1e-9)) return false;
            dx = (tx - fx) / l, dy = (ty - fy) / l;
            return true;
        };
        if (!haveStart_) {
            double dx, dy;
            if (dir(ax, ay, x0, y0, dx, dy) || dir(bx, by, x0, y0, dx, dy) || dir(x1, y1, x0, y0, dx, dy)) {
                ends_.sx = x0, ends_.sy = y0, ends_.sdx = dx, ends_.sdy = dy;
                haveStart_ = true;
            }
        }
        double dx, dy;
        if (dir(bx, by, x1, y1, dx, dy) || dir(ax, ay, x1, y1, dx, dy) || dir(x0, y0, x1, y1, dx, dy)) {
            ends_.ex = x1, ends_.ey = y1, ends_.edx = dx, ends_.edy = dy;
            haveEnd_ = haveStart_;
        }
    }

    // DrawingML arcTo: the current point lies on the ellipse at angle stAng; the angles are
    // those seen on the ellipse (not its parametric angles).
    bool arc(const PathCommand& c) {
        double wR = c.wR, hR = c.hR, st = c.stAng, sw = c.swAng;
        if (!finite(wR) || !finite(hR) || !finite(st) || !finite(sw)) return false;
        wR = std::fabs(wR), hR = std::fabs(hR);
        sw = std::clamp(sw, -360.0, 360.0);
        st = std::fmod(st, 360.0);
        const double toRad = M_PI / 180;
        auto param = [&](double deg) {
            double a = deg * toRad;
            return std::atan2(wR * std::sin(a), hR * std::cos(a));
        };
        double t1 = param(st);
        double t2 = param(st + sw);
        double swr = sw * toRad;
        double dt = t2 - t1;
        // Pick the turn count that matches the sweep's direction and size.
        double k = std::round((swr - dt) / (2 * M_PI));
        dt += k * 2 * M_PI;
        double cx = curX_ - wR * std::cos(t1), cy = curY_ - hR * std::sin(t1);
        int segs = std::max(1, int(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9)));
        double step = dt / segs;
        double kk = 4.0 / 3.0 * std::tan(step / 4);
        double a = t1;
        double x0 = lastX_, y0 = lastY_;
        for (int i = 0; i < segs; ++i) {
            double b = a + step;
            double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
            double p1x = (cx + wR * (ca - kk * sa)) * sx_, p1y = (cy + hR * (sa + kk * ca)) * sy_;
            double p2x = (cx + wR * (cb + kk * sb)) * sx_, p2y = (cy + hR * (sb - kk * cb)) * sy_;
            double ex = cx + wR * cb, ey = cy + hR * sb;
            if (!point(ex, ey)) return false;
            p1x = clampCoord(p1x), p1y = clampCoord(p1y), p2x = clampCoord(p2x), p2y = clampCoord(p2y);
            noteCurve(x0, y0, p1x, p1y, p2x, p2y, px_, py_);
            cairo_curve_to(cr_, p1x, p1y, p2x, p2y, px_, py_);
            x0 = px_, y0 = py_;
            a = b;
        }
        return true;
    }

    cairo_t* cr_;
    double sx_ = 1, sy_ = 1;
    double curX_ = 0, curY_ = 0;     // path space
    double px_ = 0, py_ = 0;         // shape space of the last point()
    double lastX_ = 0, lastY_ = 0;   // shape space current point
    double subStartX_ = 0, subStartY_ = 0;
    bool haveStart_ = false, haveEnd_ = false, closed_ = false;
    PathEnds ends_;
};

// ---- Pattern fills: the DrawingML preset patterns as 8 x 8 bitmaps (bit 7 = left pixel).

struct PatternBits {
    const char* name;
    std::array<std::uint8_t, 8> rows;
};
constexpr PatternBits kPatterns[] = {
    {"horz", {0xff, 0, 0, 0, 0, 0, 0, 0}},
    {"vert", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    {"ltHorz", {0xff, 0, 0, 0, 0xff, 0, 0, 0}},
    {"ltVert", {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}},
    {"dkHorz", {0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0}},
    {"dkVert", {0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc, 0xcc}},
    {"narHorz", {0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0}},
    {"narVert", {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}},
    {"dashHorz", {0xf0, 0, 0, 0, 0x0f, 0, 0, 0}},
    {"dashVert", {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08}},
    {"dnDiag", {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
    {"upDiag", {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
    {"ltDnDiag", {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}},
    {"ltUpDiag", {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}},
    {"dkDnDiag", {0xcc, 0x66, 0x33, 0x99, 0xcc, 0x66, 0x33, 0x99}},
    {"dkUpDiag", {0x33, 0x66, 0xcc, 0x99, 0x33, 0x66, 0xcc, 0x99}},
    {"wdDnDiag", {0xc1, 0xe0, 0x70, 0x38, 0x1c, 0x0e, 0x07, 0x83}},
    {"wdUpDiag", {0x83, 0x07, 0x0e, 0x1c, 0x38, 0x70, 0xe0, 0xc1}},
    {"dashDnDiag", {0x88, 0x44, 0x22, 0x11, 0, 0, 0, 0}},
    {"dashUpDiag", {0x11, 0x22, 0x44, 0x88, 0, 0, 0, 0}},
    {"cross", {0xff, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    {"lgGrid", {0xff, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    {"smGrid", {0xff, 0x88, 0x88, 0x88, 0xff, 0x88, 0x88, 0x88}},
    {"dotGrid", {0xaa, 0, 0x80, 0, 0x80, 0, 0x80, 0}},
    {"diagCross", {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
    {"smCheck", {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99}},
    {"lgCheck", {0xf0, 0xf0, 0xf0, 0xf0, 0x0f, 0x0f, 0x0f, 0x0f}},
    {"openDmnd", {0x80, 0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41}},
    {"solidDmnd", {0x08, 0x1c, 0x3e, 0x7f, 0x3e, 0x1c, 0x08, 0x00}},
    {"dotDmnd", {0x80, 0, 0x22, 0, 0x08, 0, 0x22, 0}},
    {"smConfetti", {0x80, 0x04, 0x40, 0x02, 0x10, 0x01, 0x20, 0x08}},
    {"lgConfetti", {0xc0, 0xcc, 0x0c, 0x60, 0x66, 0x06, 0x30, 0x33}},
    {"horzBrick", {0xff, 0x80, 0x80, 0x80, 0xff, 0x08, 0x08, 0x08}},
    {"diagBrick", {0x80, 0x40, 0x20, 0x10, 0x18, 0x24, 0x42, 0x81}},
    {"weave", {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51}},
    {"plaid", {0xaa, 0x55, 0xaa, 0x55, 0xf0, 0xf0, 0xf0, 0xf0}},
    {"divot", {0x00, 0x08, 0x04, 0x08, 0x00, 0x80, 0x40, 0x80}},
    {"shingle", {0x03, 0x84, 0x48, 0x30, 0x0c, 0x02, 0x01, 0x01}},
    {"wave", {0x00, 0x18, 0xa4, 0x03, 0x00, 0x18, 0xa4, 0x03}},
    {"zigZag", {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18}},
    {"sphere", {0x77, 0x98, 0xf8, 0xf8, 0x77, 0x89, 0x8f, 0x8f}},
    {"trellis", {0xff, 0x66, 0xff, 0x99, 0xff, 0x66, 0xff, 0x99}},
};

// The pctN patterns: an ordered dither with N percent of the pixels set.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

bool patternBits(const std::string& name, std::array<std::uint8_t, 8>& rows) {
    if (name.size() > 3 && name.compare(0, 3, "pct") == 0) {
        int pct = std::atoi(name.c_str() + 3);
        if (pct <= 0 || pct > 100) return false;
        int on = (pct * 64 + 50) / 100;
        for (int y = 0; y < 8; ++y) {
            rows[y] = 0;
            for (int x = 0; x < 8; ++x)
                if (kBayer[y][x] < on) rows[y] |= std::uint8_t(0x80 >> x);
        }
        return true;
    }
    for (const auto& p : kPatterns) {
        if (name == p.name) {
            rows = p.rows;
            return true;
        }
    }
    return false;
}

std::uint32_t premultiplied(const Color& c, double alpha) {
    double a = bounded(c.alpha * alpha, 0.0, 1.0, 1.0);
    auto ch = [&](std::uint8_t v) { return std::uint32_t(std::lround(v * a)); };
    return (std::uint32_t(std::lround(a * 255)) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

PatternPtr patternFill(const Fill& fill) {
    std::array<std::uint8_t, 8> rows{};
    if (!patternBits(fill.pattern, rows)) rows = {0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55};
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    int stride = cairo_image_surface_get_stride(s.get());
    std::uint32_t fg = premultiplied(fill.color, fill.alpha), bg = premultiplied(fill.background, fill.alpha);
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) row[x] = (rows[y] & (0x80 >> x)) ? fg : bg;
    }
    cairo_surface_mark_dirty(s.get());
    PatternPtr p(cairo_pattern_create_for_surface(s.get()));
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_NEAREST);
    return p;
}

void addStops(cairo_pattern_t* p, const Fill& fill, bool reverse = false) {
    if (fill.stops.empty()) {
        cairo_pattern_add_color_stop_rgba(p, 0, fill.color.r / 255.0, fill.color.g / 255.0, fill.color.b / 255.0,
                                          bounded(fill.color.alpha * fill.alpha, 0.0, 1.0, 1.0));
        return;
    }
    for (const auto& s : fill.stops) {
        double pos = finite(s.position) ? std::clamp(s.position, 0.0, 1.0) : 0.0;
        if (reverse) pos = 1 - pos;
        cairo_pattern_add_color_stop_rgba(p, pos, s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0,
                                          bounded(s.color.alpha * fill.alpha, 0.0, 1.0, 1.0));
    }
}

// Linear gradient over the box (0,0,w,h): the gradient line runs through the centre at the
// given angle and spans the projection of the box's corners onto it.
PatternPtr linearGradient(const Fill& fill, double w, double h) {
    double angle = finite(fill.angle) ? fill.angle : 0;
    double a = angle * M_PI / 180;
    double dx = std::cos(a), dy = std::sin(a);
    double bw = w, bh = h;
    if (fill.scaleWithShape) bw = 1, bh = 1;  // the angle applies to the unit square, then scales
    double half = (std::fabs(bw * dx) + std::fabs(bh * dy)) / 2;
    double cx = bw / 2, cy = bh / 2;
    PatternPtr p(cairo_pattern_create_linear(cx - dx * half, cy - dy * half, cx + dx * half, cy + dy * half));
    addStops(p.get(), fill);
    if (fill.scaleWithShape && w > 0 && h > 0) {
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, 1 / w, 1 / h);
        cairo_pattern_set_matrix(p.get(), &m);
    }
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    return p;
}

// Path gradient: position 0 at the focus rectangle, 1 at the shape's edge.
PatternPtr pathGradient(const Fill& fill, double w, double h) {
    Rect f = fill.focus;
    if (!usable(f)) f = Rect{0.5, 0.5, 0, 0};
    // The focus stays inside the shape (a theme background's focus above the top edge
    // becomes the middle of the top edge), where the rectangle's patches are well formed.
    double fx0 = std::clamp(f.x, 0.0, 1.0) * w, fy0 = std::clamp(f.y, 0.0, 1.0) * h;
    double fx1 = std::clamp(f.x + std::max(0.0, f.w), 0.0, 1.0) * w, fy1 = std::clamp(f.y + std::max(0.0, f.h), 0.0, 1.0) * h;
    if (fill.pathShape == Fill::PathShape::Circle) {
        // The circle has the radius of the shape's half diagonal wherever its centre lies, as
        // the office suites that the thumbnails match draw it: beyond it, the last stop.
        double cx = (fx0 + fx1) / 2, cy = (fy0 + fy1) / 2;
        double r = std::hypot(w, h) / 2;
        PatternPtr p(cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(r, 1e-3)));
        addStops(p.get(), fill);
        cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
        return p;
    }
    // Rectangle (and shape, drawn the same): four patches from the focus to the box's edges.
    PatternPtr p(cairo_pattern_create_mesh());
    // The stops in position order (cairo sorts its own; the patches need them sorted here).
    std::vector<GradientStop> sorted = fill.stops;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    auto stopColor = [&](double t, double* rgba) {
        const auto& st = sorted;
        if (st.empty()) {
            rgba[0] = fill.color.r / 255.0, rgba[1] = fill.color.g / 255.0, rgba[2] = fill.color.b / 255.0,
            rgba[3] = bounded(fill.color.alpha, 0.0, 1.0, 1.0);
            return;
        }
        const GradientStop* lo = &st.front();
        const GradientStop* hi = &st.back();
        for (std::size_t i = 0; i + 1 < st.size(); ++i)
            if (st[i].position <= t && t <= st[i + 1].position) {
                lo = &st[i], hi = &st[i + 1];
                break;
            }
        double span = hi->position - lo->position;
        double k = span > 1e-9 ? std::clamp((t - lo->position) / span, 0.0, 1.0) : (t >= hi->position ? 1.0 : 0.0);
        rgba[0] = (lo->color.r + k * (hi->color.r - lo->color.r)) / 255.0;
        rgba[1] = (lo->color.g + k * (hi->color.g - lo->color.g)) / 255.0;
        rgba[2] = (lo->color.b + k * (hi->color.b - lo->color.b)) / 255.0;
        rgba[3] = bounded(lo->color.alpha + k * (hi->color.alpha - lo->color.alpha), 0.0, 1.0, 1.0);
    };
    double inner[4][2] = {{fx0, fy0}, {fx1, fy0}, {fx1, fy1}, {fx0, fy1}};
    double outer[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // Several rings so that multi-stop gradients keep their stops.
    constexpr int kRings = 8;
    for (int ring = 0; ring < kRings; ++ring) {
        double t0 = double(ring) / kRings, t1 = double(ring + 1) / kRings;
        double c0[4], c1[4];
        stopColor(t0, c0);
        stopColor(t1, c1);
        for (int side = 0; side < 4; ++side) {
            int n = (side + 1) % 4;
            auto lerp = [&](int i, double t, int k) { return inner[i][k] + t * (outer[i][k] - inner[i][k]); };
            cairo_mesh_pattern_begin_patch(p.get());
            cairo_mesh_pattern_move_to(p.get(), lerp(side, t0, 0), lerp(side, t0, 1));
            cairo_mesh_pattern_line_to(p.get(), lerp(n, t0, 0), lerp(n, t0, 1));
            cairo_mesh_pattern_line_to(p.get(), lerp(n, t1, 0), lerp(n, t1, 1));
            cairo_mesh_pattern_line_to(p.get(), lerp(side, t1, 0), lerp(side, t1, 1));
            double a = bounded(fill.alpha, 0.0, 1.0, 1.0);
            cairo_mesh_pattern_set_corner_color_rgba(p.get(), 0, c0[0], c0[1], c0[2], c0[3] * a);
            cairo_mesh_pattern_set_corner_color_rgba(p.get(), 1, c0[0], c0[1], c0[2], c0[3] * a);
            cairo_mesh_pattern_set_corner_color_rgba(p.get(), 2, c1[0], c1[1], c1[2], c1[3] * a);
            cairo_mesh_pattern_set_corner_color_rgba(p.get(), 3, c1[0], c1[1], c1[2], c1[3] * a);
            cairo_mesh_pattern_end_patch(p.get());
        }
    }
    return p;
}

// Size in device pixels of a w x h rectangle drawn with cr's current matrix.
void deviceSize(cairo_t* cr, double w, double h, double* dw, double* dh) {
    double ax = w, ay = 0, bx = 0, by = h;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    *dw = std::hypot(ax, ay);
    *dh = std::hypot(bx, by);
}

}  // namespace

struct Renderer::Impl {
    std::unique_ptr<PangoFontMap, FontMapDeleter> fontMap;
    std::unique_ptr<PangoContext, ContextDeleter> context;
    PictureCache pictures;
    std::unique_ptr<TextPainter> text;

    Impl() {
        fontMap.reset(pango_cairo_font_map_new());
        context.reset(pango_font_map_create_context(fontMap.get()));
        pango_cairo_context_set_resolution(context.get(), 72);  // 1 pt = 1 px
        setFontOptions();
        pango_context_set_round_glyph_positions(context.get(), FALSE);
        text = std::make_unique<TextPainter>(context.get(), &pictures);
    }

    void setFontOptions() {
        cairo_font_options_t* fo = cairo_font_options_create();
        cairo_font_options_set_antialias(fo, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);  // fractional metrics
        pango_cairo_context_set_font_options(context.get(), fo);
        cairo_font_options_destroy(fo);
    }

    bool antialias = true;
    double minLineWidth = 0;

    // Sets cr's source to the fill over the box 0..w x 0..h and paints it through the current
    // path (kept). Returns false when nothing was painted.
    bool paintFill(cairo_t* cr, const Fill& fill, double w, double h) {
        switch (fill.kind) {
        case Fill::Kind::None: return false;
        case Fill::Kind::Solid:
            setColor(cr, fill.color, fill.alpha);
            cairo_fill_preserve(cr);
            return true;
        case Fill::Kind::LinearGradient: {
            PatternPtr p = linearGradient(fill, w, h);
            cairo_set_source(cr, p.get());
            cairo_fill_preserve(cr);
            return true;
        }
        case Fill::Kind::PathGradient: {
            PatternPtr p = pathGradient(fill, w, h);
            cairo_set_source(cr, p.get());
            cairo_fill_preserve(cr);
            return true;
        }
        case Fill::Kind::Pattern: {
            PatternPtr p = patternFill(fill);
            if (!p) return false;
            // Patterns stay in device pixels, like the office suites draw them.
            cairo_matrix_t m;
            cairo_get_matrix(cr, &m);
            cairo_pattern_set_matrix(p.get(), &m);
            cairo_set_source(cr, p.get());
            cairo_fill_preserve(cr);
            return true;
        }
        case Fill::Kind::Picture: return paintPicture(cr, fill, w, h);
        }
        return false;
    }

    bool paintPicture(cairo_t* cr, const Fill& fill, double w, double h) {
        if (!fill.picture) return false;
        const Crop& c = fill.crop;
        double cl = finite(c.left) ? c.left : 0, ct = finite(c.top) ? c.top : 0;
        double cr_ = finite(c.right) ? c.right : 0, cb = finite(c.bottom) ? c.bottom : 0;
        double fracW = 1 - cl - cr_, fracH = 1 - ct - cb;
        if (!(fracW > 1e-6) || !(fracH > 1e-6)) return false;
        double alpha = finite(fill.alpha) ? std::clamp(fill.alpha, 0.0, 1.0) : 1.0;
        if (fill.tile) {
            const DecodedPicture* d = pictures.get(fill.picture, 0, 0, PictureLook::of(fill));
            if (!d) return false;
            // The picture's own size at the resolution it declares (96 pixels per inch when it
            // declares none), scaled.
            auto ppi = pictureResolution(*fill.picture).value_or(std::pair{96.0, 96.0});
            double sx = bounded(fill.tileScaleX, 1e-2, 1e2, 1) * 72 / ppi.first * d->fullWidth / d->width;
            double sy = bounded(fill.tileScaleY, 1e-2, 1e2, 1) * 72 / ppi.second * d->fullHeight / d->height;
            PatternPtr p(cairo_pattern_create_for_surface(d->surface.get()));
            cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
            // Tiles are textures near their own size: bilinear is enough, and the convolution
            // filter over a repeating pattern costs tens of milliseconds a page.
            cairo_pattern_set_filter(p.get(), CAIRO_FILTER_BILINEAR);
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, 1 / sx, 1 / sy);
            // The offset only matters modulo one tile; that also keeps pixman's fixed point in range.
            double tw = d->width * sx, th = d->height * sy;
            double ox = std::fmod(bounded(fill.tileOffsetX, -kMaxCoord, kMaxCoord, 0), tw);
            double oy = std::fmod(bounded(fill.tileOffsetY, -kMaxCoord, kMaxCoord, 0), th);
            cairo_matrix_translate(&m, -ox, -oy);
            cairo_pattern_set_matrix(p.get(), &m);
            cairo_set_source(cr, p.get());
        } else {
            double fullW = w / fracW, fullH = h / fracH;  // the whole picture in shape space
            double dw, dh;
            deviceSize(cr, fullW, fullH, &dw, &dh);
            const DecodedPicture* d = pictures.get(fill.picture, dw, dh, PictureLook::of(fill));
            if (!d || d->width <= 0 || d->height <= 0) return false;
            if (!(fullW > 1e-9) || !(fullH > 1e-9)) return false;
            PatternPtr p(cairo_pattern_create_for_surface(d->surface.get()));
            cairo_matrix_t m;  // shape space -> picture pixels
            cairo_matrix_init_scale(&m, d->width / fullW, d->height / fullH);
            cairo_matrix_translate(&m, cl * fullW, ct * fullH);
            cairo_pattern_set_matrix(p.get(), &m);
            // Large pictures arrive decoded near the drawn size (scaled JPEG decoding, the
            // cache's shrinking); bilinear then suffices. The convolution filter is kept for
            // the rest, drawn at less than half their decoded size.
            bool farDown = d->width > 2 * dw || d->height > 2 * dh;
            cairo_pattern_set_filter(p.get(), farDown ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
            // Negative crops leave room around the picture, which stays empty.
            bool extends = cl < 0 || ct < 0 || cr_ < 0 || cb < 0;
            cairo_pattern_set_extend(p.get(), extends ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
            cairo_set_source(cr, p.get());
        }
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        return true;
    }

    // The thumbnail's pixel grid on the device (0 when unknown): lines of about one pixel
    // that run along it are moved onto pixel centres, so that the reduction keeps them one
    // crisp pixel wide instead of two faint ones, as the office suites' pictures show them.
    double gridX = 0, gridY = 0;
    static constexpr double kSnapMinBoxPixels = 4;

    // Snaps the current path (kept) when it is made of horizontal and vertical segments and the
    // line is at most a grid pixel and a half wide; returns the width to stroke with.
    double snapToGrid(cairo_t* cr, double width) {
        if (!(gridX > 0) || !(gridY > 0)) return width;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
        if (!(scale > 0) || width * scale > 1.5 * std::max(gridX, gridY)) return width;
        std::unique_ptr<cairo_path_t, void (*)(cairo_path_t*)> path(cairo_copy_path(cr), cairo_path_destroy);
        if (!path || path->status != CAIRO_STATUS_SUCCESS || path->num_data <= 0) return width;
        constexpr int kMaxPoints = 64;  // outlines of rectangles, lines and tables' borders
        std::vector<std::pair<double, double>> pts;
        std::vector<cairo_path_data_type_t> ops;
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t& d = path->data[i];
            if (d.header.length < 1 || i + d.header.length > path->num_data) return width;
            if (d.header.type == CAIRO_PATH_CURVE_TO) return width;
            ops.push_back(d.header.type);
            if (d.header.type == CAIRO_PATH_CLOSE_PATH) continue;
            if (d.header.length < 2 || int(pts.size()) >= kMaxPoints) return width;
            double x = path->data[i + 1].point.x, y = path->data[i + 1].point.y;
            cairo_user_to_device(cr, &x, &y);
            pts.push_back({x, y});
        }
        // Every segment horizontal or vertical on the device.
        std::pair<double, double> start{0, 0}, prev{0, 0};
        std::size_t k = 0;
        bool have = false;
        auto aligned = [](std::pair<double, double> a, std::pair<double, double> b) {
            return std::fabs(a.first - b.first) < 0.01 || std::fabs(a.second - b.second) < 0.01;
        };
        for (auto op : ops) {
            if (op == CAIRO_PATH_CLOSE_PATH) {
                if (have && !aligned(prev, start)) return width;
                prev = start;
                continue;
            }
            auto p = pts[k++];
            if (op == CAIRO_PATH_MOVE_TO) start = p, have = true;
            else if (!have || !aligned(prev, p)) return width;
            prev = p;
        }
        // Narrow boxes (a chart's bars) keep their outlines where they are: moved apart onto
        // pixel centres, their sides would part from the fill.
        double x0 = pts[0].first, x1 = x0, y0 = pts[0].second, y1 = y0;
        for (const auto& p : pts) {
            x0 = std::min(x0, p.first), x1 = std::max(x1, p.first);
            y0 = std::min(y0, p.second), y1 = std::max(y1, p.second);
        }
        auto narrow = [](double extent, double g) { return extent > 0.01 && extent < kSnapMinBoxPixels * g; };
        if (narrow(x1 - x0, gridX) || narrow(y1 - y0, gridY)) return width;
        // A line between one and one and a half pixels wide takes the rows (columns) from the
        // pixel its top edge rounds to up to the one before its bottom edge's, as a picture drawn
        // at the thumbnail's size on whole pixels shows it: two where its span straddles a pixel
        // edge. Those lines go onto that edge, two pixels wide.
        const double across = width * scale / std::min(gridX, gridY);
        auto rowsOf = [across](double v, double g) {
            return std::round(v / g + across / 2) - std::round(v / g - across / 2);
        };
        bool two = false;
        if (across > 1.0) {
            std::size_t j = 0;
            std::pair<double, double> first{0, 0}, last{0, 0};
            auto segment = [&](std::pair<double, double> a, std::pair<double, double> b) {
                bool flat = std::fabs(a.second - b.second) < 0.01, upright = std::fabs(a.first - b.first) < 0.01;
                if (flat && !upright) two = two || rowsOf(a.second, gridY) >= 2;
                else if (upright && !flat) two = two || rowsOf(a.first, gridX) >= 2;
            };
            for (auto op : ops) {
                if (op == CAIRO_PATH_CLOSE_PATH) {
                    segment(last, first);
                    last = first;
                    continue;
                }
                auto q = pts[j++];
                if (op == CAIRO_PATH_MOVE_TO) first = q;
                else segment(last, q);
                last = q;
            }
        }
        auto snap = [two, across](double v, double g) {
            return two ? (std::round(v / g - across / 2) + 1) * g : (std::round(v / g) + 0.5) * g;
        };
        cairo_new_path(cr);
        k = 0;
        for (auto op : ops) {
            if (op == CAIRO_PATH_CLOSE_PATH) {
                cairo_close_path(cr);
                continue;
            }
            double x = snap(pts[k].first, gridX), y = snap(pts[k].second, gridY);
            ++k;
            cairo_device_to_user(cr, &x, &y);
            if (op == CAIRO_PATH_MOVE_TO) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        return std::max(width, (two ? 2 : 1) * std::min(gridX, gridY) / scale);
    }

    static constexpr double kFullWidenPixels = 100;

    void strokeLine(cairo_t* cr, const Line& line, const PathEnds& ends, double w, double h, bool filled = false) {
        if (line.fill.kind == Fill::Kind::None) return;
        double width = line.width;
        if (!finite(width) || width < 0 || width > kMaxCoord) return;
        if (width == 0) width = 0.5;  // hairline, as the office suites draw a zero width
        // Widened to a whole pixel, the outline of a filled shape a few pixels across covers its
        // fill (small markers come out in their line colour): below kFullWidenPixels across
        // (found on the sample decks), a filled shape's outline widens in proportion to its size.
        double widen = minLineWidth;
        if (filled && finite(w) && finite(h) && w > 0 && h > 0)
            widen = std::min(widen, std::max(w, h) / kFullWidenPixels);
        if (line.atWidth) widen = 0;
        width = std::max(width, widen);
        if (line.compound == Line::Compound::Single) width = snapToGrid(cr, width);
        cairo_set_line_width(cr, width);
        switch (line.cap) {
        case Line::Cap::Flat: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
        case Line::Cap::Round: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
        case Line::Cap::Square: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
        }
        switch (line.join) {
        case Line::Join::Miter: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
        case Line::Join::Round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
        case Line::Join::Bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
        }
        cairo_set_miter_limit(cr, 8);
        std::vector<double> dash;
        double total = 0;
        for (double d : line.dash) {
            if (!finite(d) || d < 0) { dash.clear(); total = 0; break; }
            dash.push_back(std::min(d * width, kMaxCoord));
            total += dash.back();
        }
        // A dash too fine for the device is drawn solid rather than as millions of dashes.
        if (!dash.empty() && total > 0.25 && dash.size() <= 64)
            cairo_set_dash(cr, dash.data(), int(dash.size()), 0);
        else
            cairo_set_dash(cr, nullptr, 0, 0);

        Color color = line.fill.kind == Fill::Kind::Solid ? line.fill.color
                      : !line.fill.stops.empty()          ? line.fill.stops.front().color
                                                          : line.fill.color;
        double alpha = finite(line.fill.alpha) ? line.fill.alpha : 1.0;
        bool gradient = line.fill.kind == Fill::Kind::LinearGradient || line.fill.kind == Fill::Kind::PathGradient;
        auto source = [&] {
            if (gradient) {
                PatternPtr p = line.fill.kind == Fill::Kind::LinearGradient ? linearGradient(line.fill, w, h)
                                                                             : pathGradient(line.fill, w, h);
                cairo_set_source(cr, p.get());
            } else {
                setColor(cr, color, alpha);
            }
        };

        // Under a pointed head the line stops short, so that a wide line does not stick out
        // around the head's tip: that part of the stroke is clipped away.
        bool clipped = false;
        if (ends.valid) {
            cairo_path_t* path = cairo_copy_path(cr);
            cairo_save(cr);
            cairo_new_path(cr);
            double x1, y1, x2, y2;
            cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
            double m = width * 4 + 1;
            cairo_rectangle(cr, x1 - m, y1 - m, x2 - x1 + 2 * m, y2 - y1 + 2 * m);
            clipped |= cutUnderHead(cr, line.head, width, ends.sx, ends.sy, ends.sdx, ends.sdy);
            clipped |= cutUnderHead(cr, line.tail, width, ends.ex, ends.ey, ends.edx, ends.edy);
            if (clipped) {
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_clip(cr);
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
            } else {
                cairo_new_path(cr);
                cairo_restore(cr);
            }
            cairo_append_path(cr, path);
            cairo_path_destroy(path);
        }

        if (line.compound == Line::Compound::Single) {
            source();
            cairo_stroke_preserve(cr);
        } else {
            // Compound lines: the full width, with gaps cut out of it.
            cairo_push_group(cr);
            source();
            cairo_stroke_preserve(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            bool triple = line.compound == Line::Compound::Triple;
            cairo_set_line_width(cr, width * (triple ? 0.6 : 1.0 / 3));
            cairo_stroke_preserve(cr);
            if (triple) {
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                source();
                cairo_set_line_width(cr, width * 0.2);
                cairo_stroke_preserve(cr);
            }
            cairo_pop_group_to_source(cr);
            cairo_save(cr);
            cairo_reset_clip(cr);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        if (clipped) cairo_restore(cr);
        if (ends.valid) {
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            setColor(cr, color, alpha);
            if (line.head.kind != LineEnd::Kind::None) arrowHead(cr, line.head, width, ends.sx, ends.sy, ends.sdx, ends.sdy);
            if (line.tail.kind != LineEnd::Kind::None) arrowHead(cr, line.tail, width, ends.ex, ends.ey, ends.edx, ends.edy);
            cairo_restore(cr);
        }
    }

    static void headSize(const LineEnd& end, double width, double* hw, double* len) {
        static constexpr double kSizes[] = {2, 3, 5};
        // Thin lines still get visible heads: sizes count from at least 2 pt.
        double base = std::max(width, 2.0);
        *hw = base * kSizes[std::clamp(end.width, 0, 2)] / 2;
        *len = base * kSizes[std::clamp(end.length, 0, 2)];
    }

    // Adds the part of the line that a pointed head covers (from inside the head to beyond its
    // tip) to the current path; false for ends that need no cut.
    static bool cutUnderHead(cairo_t* cr, const LineEnd& end, double width, double x, double y, double dx, double dy) {
        double from;
        if (end.kind == LineEnd::Kind::Triangle) from = 0.8;
        else if (end.kind == LineEnd::Kind::Stealth) from = 0.5;
        else return false;
        double hw, len;
        headSize(end, width, &hw, &len);
        double nx = -dy, ny = dx, a = -len * from, b = width * 2 + 1, c = width;
        cairo_move_to(cr, x + dx * a + nx * c, y + dy * a + ny * c);
        cairo_line_to(cr, x + dx * b + nx * c, y + dy * b + ny * c);
        cairo_line_to(cr, x + dx * b - nx * c, y + dy * b - ny * c);
        cairo_line_to(cr, x + dx * a - nx * c, y + dy * a - ny * c);
        cairo_close_path(cr);
        return true;
    }

    // An arrow end at (x, y), pointing along (dx, dy).
    static void arrowHead(cairo_t* cr, const LineEnd& end, double width, double x, double y, double dx, double dy) {
        double hw, len;
        headSize(end, width, &hw, &len);
        double nx = -dy, ny = dx;  // normal
        auto pt = [&](double along, double across) {
            return std::pair{x + dx * along + nx * across, y + dy * along + ny * across};
        };
        cairo_new_path(cr);
        switch (end.kind) {
        case LineEnd::Kind::None: return;
        case LineEnd::Kind::Triangle: {
            auto [ax, ay] = pt(-len, hw);
            auto [bx, by] = pt(-len, -hw);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        case LineEnd::Kind::Stealth: {
            auto [ax, ay] = pt(-len, hw);
            auto [mx, my] = pt(-len * 0.6, 0);
            auto [bx, by] = pt(-len, -hw);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, ax, ay);
            cairo_line_to(cr, mx, my);
            cairo_line_to(cr, bx, by);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        case LineEnd::Kind::Diamond: {
            auto [ax, ay] = pt(len / 2, 0);
            auto [bx, by] = pt(0, hw);
            auto [cx, cy] = pt(-len / 2, 0);
            auto [ex, ey] = pt(0, -hw);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, bx, by);
            cairo_line_to(cr, cx, cy);
            cairo_line_to(cr, ex, ey);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        case LineEnd::Kind::Oval: {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_rotate(cr, std::atan2(dy, dx));
            cairo_scale(cr, len / 2, hw);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            cairo_fill(cr);
            break;
        }
        case LineEnd::Kind::Arrow: {
            auto [ax, ay] = pt(-len, hw);
            auto [bx, by] = pt(-len, -hw);
            cairo_move_to(cr, ax, ay);
            cairo_line_to(cr, x, y);
            cairo_line_to(cr, bx, by);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
            cairo_stroke(cr);
            break;
        }
        }
    }

    // Clips cr to the device-space bounds of the box 0..w x 0..h grown by margin; false when
    // that is empty or absurd (the caller then draws without the intermediate surface).
    static bool clipToDeviceBox(cairo_t* cr, double w, double h, double margin) {
        double xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
        }
        if (!finite(margin)) return false;
        x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
        double cx0, cy0, cx1, cy1;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        x0 = std::max(x0, cx0), y0 = std::max(y0, cy0), x1 = std::min(x1, cx1), y1 = std::min(y1, cy1);
        bool ok = x1 > x0 && y1 > y0 && (x1 - x0) * (y1 - y0) < 64e6;
        if (ok) {
            cairo_rectangle(cr, std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0), std::ceil(y1) - std::floor(y0));
            cairo_clip(cr);
        }
        cairo_set_matrix(cr, &m);
        return ok;
    }

    // Three box blurs of radius r over an A8 (or ARGB32 alpha) image: close to a Gaussian.
    static void boxBlur(cairo_surface_t* surface, int r) {
        if (r < 1) return;
        cairo_surface_flush(surface);
        int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        int stride = cairo_image_surface_get_stride(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        cairo_format_t format = cairo_image_surface_get_format(surface);
        if (!data || w <= 0 || h <= 0) return;
        int step = format == CAIRO_FORMAT_A8 ? 1 : format == CAIRO_FORMAT_ARGB32 ? 4 : 0;
        int offset = format == CAIRO_FORMAT_ARGB32 ? 3 : 0;  // alpha byte on little-endian
        if (!step) return;
        r = std::min(r, std::max(w, h));
        std::vector<int> line(std::size_t(std::max(w, h)));
        auto pass = [&](int count, int length, auto at) {
            for (int k = 0; k < count; ++k) {
                for (int i = 0; i < length; ++i) line[std::size_t(i)] = *at(k, i);
                int sum = 0;
                for (int i = -r; i <= r; ++i) sum += i >= 0 && i < length ? line[std::size_t(i)] : 0;
                for (int i = 0; i < length; ++i) {
                    *at(k, i) = static_cast<unsigned char>(sum / (2 * r + 1));
                    int out = i - r, in = i + r + 1;
                    if (out >= 0) sum -= line[std::size_t(out)];
                    if (in < length) sum += line[std::size_t(in)];
                }
            }
        };
        for (int n = 0; n < 3; ++n) {
            pass(h, w, [&](int y, int x) { return data + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(step) + std::size_t(offset); });
            pass(w, h, [&](int x, int y) { return data + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(step) + std::size_t(offset); });
        }
        cairo_surface_mark_dirty(surface);
    }

    void overlayFillMode(cairo_t* cr, Path::FillMode mode) {
        switch (mode) {
        case Path::FillMode::Darken: cairo_set_source_rgba(cr, 0, 0, 0, 0.4); break;
        case Path::FillMode::DarkenLess: cairo_set_source_rgba(cr, 0, 0, 0, 0.2); break;
        case Path::FillMode::Lighten: cairo_set_source_rgba(cr, 1, 1, 1, 0.4); break;
        case Path::FillMode::LightenLess: cairo_set_source_rgba(cr, 1, 1, 1, 0.2); break;
        default: return;
        }
        cairo_fill_preserve(cr);
    }

    // Draws the shape's outline, fill and line; returns the preset's text rectangle (empty for
    // custom geometry).
    std::optional<Rect> drawGeometry(cairo_t* cr, const Shape& shape, double w, double h) {
        const std::vector<Path>* paths = &shape.geometry.custom;
        std::optional<PresetGeometry> preset;
        if (!shape.geometry.preset.empty() || shape.geometry.custom.empty()) {
            // An unknown preset, or none without custom paths, draws as a rectangle.
            static const Geometry kRect{"rect", {}, {}};
            if (!shape.geometry.preset.empty()) preset = evaluatePreset(shape.geometry, w, h);
            if (!preset) preset = evaluatePreset(kRect, w, h);
            paths = &preset->paths;
        }
        const bool isPicture = shape.kind == Shape::Kind::Picture;

        if (shape.shadow.present && usable(shape.shadow.dx) && usable(shape.shadow.dy)) {
            // The filled outline (or the line, for unfilled paths), offset and blurred.
            cairo_save(cr);
            double dx = shape.shadow.dx, dy = shape.shadow.dy;
            cairo_device_to_user_distance(cr, &dx, &dy);
            cairo_translate(cr, dx, dy);
            double blur = finite(shape.shadow.blur) ? std::clamp(shape.shadow.blur, 0.0, 100.0) : 0.0;
            // Blur only over the shape's own box (plus the blur's reach), in device pixels.
            bool blurred = blur >= 1 && clipToDeviceBox(cr, w, h, blur * 1.5 + shape.line.width);
            if (blurred) cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
            setColor(cr, blurred ? Color{0, 0, 0, 1} : shape.shadow.color);
            for (const Path& path : *paths) {
                cairo_new_path(cr);
                PathBuilder b(cr, path, w, h);
                if (!b.build(path, nullptr)) continue;
                if (path.fillMode != Path::FillMode::None && (shape.fill.kind != Fill::Kind::None || isPicture))
                    cairo_fill_preserve(cr);
                // The line's outer half belongs to the silhouette too.
                if (path.stroke && shape.line.fill.kind != Fill::Kind::None && usable(shape.line.width)) {
                    cairo_set_line_width(cr, std::clamp(shape.line.width, 0.5, kMaxCoord));
                    cairo_stroke(cr);
                }
            }
            cairo_new_path(cr);
            if (blurred) {
                PatternPtr mask(cairo_pop_group(cr));
                cairo_surface_t* surface = nullptr;
                if (cairo_pattern_get_surface(mask.get(), &surface) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE)
                    boxBlur(surface, int(std::lround(blur / 3)));
                setColor(cr, shape.shadow.color);
                cairo_mask(cr, mask.get());
            }
            cairo_restore(cr);
        }

        for (const Path& path : *paths) {
            cairo_new_path(cr);
            PathBuilder b(cr, path, w, h);
            PathEnds ends;
            if (!b.build(path, &ends)) continue;
            if (path.fillMode != Path::FillMode::None) {
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                if (paintFill(cr, shape.fill, w, h)) overlayFillMode(cr, path.fillMode);
            }
            if (path.stroke)
                strokeLine(cr, shape.line, ends, w, h,
                           path.fillMode != Path::FillMode::None && shape.fill.kind != Fill::Kind::None);
        }
        cairo_new_path(cr);
        if (!preset) return std::nullopt;
        return preset->textRect;
    }

    // A shape that follows its text (a rectangle of horizontal, wrapped text) takes the height
    // of the text as we lay it out, its top kept.
    double fittedHeight(const Shape& shape, double w, double h) {
        const TextFrame& tf = *shape.text;
        if (shape.textBox || shape.geometry.preset != "rect" || !tf.wrap || tf.vertical != TextFrame::Vertical::Horizontal ||
            tf.columns > 1)
            return h;
        double insL = finite(tf.insetLeft) ? tf.insetLeft : 0, insR = finite(tf.insetRight) ? tf.insetRight : 0;
        double insT = finite(tf.insetTop) ? tf.insetTop : 0, insB = finite(tf.insetBottom) ? tf.insetBottom : 0;
        double innerW = w - insL - insR;
        if (!(innerW > 1)) return h;
        double scale = finite(tf.fontScale) ? std::clamp(tf.fontScale, 0.01, 100.0) : 1.0;
        double textH = text->measure(tf, innerW, scale, 0);
        if (!(textH > 0) || !finite(textH)) return h;
        double fitted = std::min(textH + insT + insB, 1e5);
        return fitted;
    }

    void drawShape(cairo_t* cr, const Shape& shape, const Rect& box, int depth) {
        if (depth > limits::kMaxGroupDepth) return;
        if (!usable(box) || !finite(shape.rotation)) return;
        double w = std::max(0.0, box.w), h = std::max(0.0, box.h);
        double top = box.y;
        if (shape.kind != Shape::Kind::Group && shape.text && shape.text->growShape) h = fittedHeight(shape, w, h);
        else if (shape.kind != Shape::Kind::Group && shape.text && shape.text->growToText) {
            double fitted = std::max(h, fittedHeight(shape, w, h));
            if (shape.text->anchor == TextFrame::Anchor::Middle) top -= (fitted - h) / 2;
            else if (shape.text->anchor == TextFrame::Anchor::Bottom) top -= fitted - h;
            h = fitted;
        }
        cairo_save(cr);
        cairo_translate(cr, box.x + w / 2, top + h / 2);
        double rot = std::fmod(shape.rotation, 360.0);
        if (rot != 0) cairo_rotate(cr, rot * M_PI / 180);
        cairo_scale(cr, shape.flipH ? -1 : 1, shape.flipV ? -1 : 1);
        cairo_translate(cr, -w / 2, -h / 2);

        if (shape.kind == Shape::Kind::Group) {
            const Rect& cb = shape.childBox;
            // Child spaces may be in EMU (legacy groups of pasted package shapes): far beyond
            // the page's point range, yet fine once mapped onto the group's box.
            auto childUsable = [](double v) { return std::isfinite(v) && std::fabs(v) <= kMaxChildCoord; };
            bool cbOk = childUsable(cb.x) && childUsable(cb.y) && childUsable(cb.w) && childUsable(cb.h);
            double sx = cbOk && cb.w > 0 ? w / cb.w : 1, sy = cbOk && cb.h > 0 ? h / cb.h : 1;
            double ox = cbOk ? cb.x : 0, oy = cbOk ? cb.y : 0;
            for (const Shape& child : shape.children) {
                Rect m{(child.box.x - ox) * sx, (child.box.y - oy) * sy, child.box.w * sx, child.box.h * sy};
                drawShape(cr, child, m, depth + 1);
            }
        } else {
            std::optional<Rect> textRect = drawGeometry(cr, shape, w, h);
            if (shape.text) text->draw(cr, shape, w, h, textRect ? &*textRect : nullptr, rot, shape.flipH, shape.flipV);
        }
        cairo_restore(cr);
    }

    void render(const Scene& scene, cairo_t* cr) {
        cairo_save(cr);
        // The thumbnail is the page scaled to minLineWidth-sized pixels down (one thumbnail
        // pixel), its width truncated to whole pixels.
        gridX = gridY = 0;
        if (minLineWidth > 0 && usable(scene.width) && usable(scene.height) && scene.width > 0 && scene.height > 0) {
            double across = std::floor(scene.width / minLineWidth + 1e-6);
            double sx = scene.width, sy = minLineWidth, o = 0;
            cairo_user_to_device_distance(cr, &sx, &o);
            o = 0;
            cairo_user_to_device_distance(cr, &o, &sy);
            if (across >= 1 && across < 1e5) gridX = std::fabs(sx) / across, gridY = std::fabs(sy);
        }
        cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_BEST : CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        if (scene.background.kind != Fill::Kind::None && usable(scene.width) && usable(scene.height) &&
            scene.width > 0 && scene.height > 0) {
            cairo_new_path(cr);
            cairo_rectangle(cr, 0, 0, scene.width, scene.height);
            paintFill(cr, scene.background, scene.width, scene.height);
            cairo_new_path(cr);
        }
        for (const Shape& s : scene.shapes) drawShape(cr, s, s.box, 0);
        cairo_restore(cr);
    }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

void Renderer::setMinimumLineWidth(double points) {
    impl_->minLineWidth = std::isfinite(points) && points > 0 ? std::min(points, 100.0) : 0.0;
    // Pictures are decoded at their size on the canvas, whose pixels are points.
    impl_->pictures.setMinimumLinePixels(impl_->minLineWidth);
}

void Renderer::setAntialias(bool on) {
    if (impl_->antialias == on) return;
    impl_->antialias = on;
    impl_->setFontOptions();
}

void Renderer::render(const Scene& scene, cairo_t* cr) {
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    impl_->render(scene, cr);
}

}  // namespace corvasse::draw
