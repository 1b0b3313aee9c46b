// Lowering of a legacy slide into the draw model: master, colour scheme, background, shapes,
// fills, lines, pictures and text with the master text styles resolved.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "present/draw/model.h"
#include "present/draw/preset.h"
#include "present/ppt/metafile.h"
#include "present/ppt/slideshow.h"
#include "present/ppt/symbol_font.h"
#include "present/ppt/text_style.h"

namespace corvasse::ppt {

namespace {

// OfficeArt property ids (MS-ODRAW 2.3).
namespace pid {
constexpr std::uint16_t rotation = 0x0004;
constexpr std::uint16_t dxTextLeft = 0x0081, dyTextTop = 0x0082, dxTextRight = 0x0083, dyTextBottom = 0x0084;
constexpr std::uint16_t wrapText = 0x0085, anchorText = 0x0087, txflTextFlow = 0x0088, textBooleans = 0x00BF;
constexpr std::uint16_t cropFromTop = 0x0100, cropFromBottom = 0x0101, cropFromLeft = 0x0102, cropFromRight = 0x0103;
constexpr std::uint16_t pib = 0x0104;
constexpr std::uint16_t pictureTransparent = 0x0107, pictureContrast = 0x0108, pictureBrightness = 0x0109;
constexpr std::uint16_t blipBooleans = 0x013F;
constexpr std::uint16_t geoLeft = 0x0140, geoTop = 0x0141, geoRight = 0x0142, geoBottom = 0x0143;
constexpr std::uint16_t pVertices = 0x0145, pSegmentInfo = 0x0146, adjustValue = 0x0147;
constexpr std::uint16_t fillType = 0x0180, fillColor = 0x0181, fillOpacity = 0x0182, fillBackColor = 0x0183;
constexpr std::uint16_t fillBackOpacity = 0x0184, fillBlip = 0x0186, fillAngle = 0x018B, fillFocus = 0x018C;
constexpr std::uint16_t fillToLeft = 0x018D, fillToTop = 0x018E, fillToRight = 0x018F, fillToBottom = 0x0190;
constexpr std::uint16_t fillShadeColors = 0x0197, fillBooleans = 0x01BF;
constexpr std::uint16_t lineColor = 0x01C0, lineOpacity = 0x01C1, lineBackColor = 0x01C2, lineWidth = 0x01CB;
constexpr std::uint16_t lineStyle = 0x01CD, lineDashing = 0x01CE;
constexpr std::uint16_t lineStartArrowhead = 0x01D0, lineEndArrowhead = 0x01D1;
constexpr std::uint16_t lineStartArrowWidth = 0x01D2, lineStartArrowLength = 0x01D3;
constexpr std::uint16_t lineEndArrowWidth = 0x01D4, lineEndArrowLength = 0x01D5;
constexpr std::uint16_t lineJoinStyle = 0x01D6, lineEndCapStyle = 0x01D7, lineBooleans = 0x01FF;
constexpr std::uint16_t shadowColor = 0x0201, shadowOpacity = 0x0204, shadowOffsetX = 0x0205, shadowOffsetY = 0x0206;
constexpr std::uint16_t shadowBooleans = 0x023F;
constexpr std::uint16_t groupBooleans = 0x03BF;
}  // namespace pid

// OfficeArt shape types to DrawingML preset names; empty where no preset fits.
const char* presetName(int type) {
    static const char* const kNames[203] = {
        "", "rect", "roundRect", "ellipse", "diamond", "triangle", "rtTriangle", "parallelogram", "trapezoid",
        "hexagon", "octagon", "plus", "star5", "rightArrow", "rightArrow", "homePlate", "cube",
        "wedgeRoundRectCallout", "star16", "arc", "line", "plaque", "can", "donut", "rect", "rect", "rect", "rect",
        "rect", "rect", "rect", "rect", "straightConnector1", "bentConnector2", "bentConnector3", "bentConnector4",
        "bentConnector5", "curvedConnector2", "curvedConnector3", "curvedConnector4", "curvedConnector5", "callout1",
        "callout2", "callout3", "accentCallout1", "accentCallout2", "accentCallout3", "borderCallout1",
        "borderCallout2", "borderCallout3", "accentBorderCallout1", "accentBorderCallout2", "accentBorderCallout3",
        "ribbon", "ribbon2", "chevron", "pentagon", "noSmoking", "star8", "star16", "star32", "wedgeRectCallout",
        "wedgeRoundRectCallout", "wedgeEllipseCallout", "wave", "foldedCorner", "leftArrow", "downArrow", "upArrow",
        "leftRightArrow", "upDownArrow", "irregularSeal1", "irregularSeal2", "lightningBolt", "heart", "rect",
        "quadArrow", "leftArrowCallout", "rightArrowCallout", "upArrowCallout", "downArrowCallout",
        "leftRightArrowCallout", "upDownArrowCallout", "quadArrowCallout", "bevel", "leftBracket", "rightBracket",
        "leftBrace", "rightBrace", "leftUpArrow", "bentUpArrow", "bentArrow", "star24", "stripedRightArrow",
        "notchedRightArrow", "blockArc", "smileyFace", "verticalScroll", "horizontalScroll", "circularArrow",
        "circularArrow", "uturnArrow", "curvedRightArrow", "curvedLeftArrow", "curvedUpArrow", "curvedDownArrow",
        "cloudCallout", "ellipseRibbon", "ellipseRibbon2", "flowChartProcess", "flowChartDecision",
        "flowChartInputOutput", "flowChartPredefinedProcess", "flowChartInternalStorage", "flowChartDocument",
        "flowChartMultidocument", "flowChartTerminator", "flowChartPreparation", "flowChartManualInput",
        "flowChartManualOperation", "flowChartConnector", "flowChartPunchedCard", "flowChartPunchedTape",
        "flowChartSummingJunction", "flowChartOr", "flowChartCollate", "flowChartSort", "flowChartExtract",
        "flowChartMerge", "flowChartOfflineStorage", "flowChartOnlineStorage", "flowChartMagneticTape",
        "flowChartMagneticDisk", "flowChartMagneticDrum", "flowChartDisplay", "flowChartDelay",
        // 136..175: WordArt text shapes, drawn as their box
        "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect",
        "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect",
        "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect", "rect",
        "flowChartAlternateProcess", "flowChartOffpageConnector", "callout1", "accentCallout1", "borderCallout1",
        "accentBorderCallout1", "leftRightUpArrow", "sun", "moon", "bracketPair", "bracePair", "star4", "doubleWave",
        "actionButtonBlank", "actionButtonHome", "actionButtonHelp", "actionButtonInformation",
        "actionButtonForwardNext", "actionButtonBackPrevious", "actionButtonEnd", "actionButtonBeginning",
        "actionButtonReturn", "actionButtonDocument", "actionButtonSound", "actionButtonMovie", "rect", "rect"};
    if (type < 0 || type > 202) return "rect";
    return kNames[type];
}

// Shapes whose first adjust value is a length in the 21600 geometry space along the shorter
// side (or the width), as DrawingML's "adj" is in 100000ths.
bool scalesFirstAdjust(int type) {
    switch (type) {
    case 2: case 5: case 7: case 8: case 9: case 10: case 11: case 16: case 21: case 22: case 23: case 65: case 84:
    case 85: case 86: case 185:
        return true;
    default:
        return false;
    }
}

struct Context {
    const SlideShow* show = nullptr;
    std::vector<std::uint32_t> scheme;  // 8 colours 0x00BBGGRR
    const MasterSheet* master = nullptr;  // main master: text styles
    MasterStyle styles[9];
    bool haveStyle[9] = {};
    int slideNumber = 0;
};

draw::Color rgb(std::uint32_t bgr) {
    return draw::Color{std::uint8_t(bgr & 0xFF), std::uint8_t((bgr >> 8) & 0xFF), std::uint8_t((bgr >> 16) & 0xFF), 1.0};
}

// An OfficeArtCOLORREF (MS-ODRAW 2.2.2) resolved against the scheme; `base` stands in for the
// shape's own colours that system-index colours refer to.
draw::Color resolveColor(std::uint32_t v, const Context& ctx, std::optional<draw::Color> base = std::nullopt) {
    std::uint8_t flags = std::uint8_t(v >> 24);
    if (flags & 0x08) {  // scheme index
        std::uint32_t i = v & 0xFF;
        if (i < ctx.scheme.size()) return rgb(ctx.scheme[i]);
        return draw::Color{0, 0, 0, 1};
    }
    if (flags & 0x10) {  // system index with a modification
        // Red names the colour (0xF0 and up: the shape's own colours), the low half of green
        // the modification, blue its parameter: 0x107F01F0 is the fill colour darkened to half.
        draw::Color c = base.value_or(draw::Color{255, 255, 255, 1});
        std::uint32_t op = (v >> 8) & 0x0F;
        std::uint32_t param = (v >> 16) & 0xFF;
        auto mix = [&](int target) {
            c.r = std::uint8_t((c.r * param + target * (255 - param)) / 255);
            c.g = std::uint8_t((c.g * param + target * (255 - param)) / 255);
            c.b = std::uint8_t((c.b * param + target * (255 - param)) / 255);
        };
        if (op == 1) mix(0);         // darken
        else if (op == 2) mix(255);  // lighten
        return c;
    }
    return rgb(v & 0xFFFFFF);
}

draw::Color colorIndex(std::uint32_t cis, const Context& ctx) {
    std::uint8_t index = std::uint8_t(cis >> 24);
    if (index < 8 && index < ctx.scheme.size()) return rgb(ctx.scheme[index]);
    // 0xFE names an RGB colour; writers store their RGB colour under the "undefined" index
    // 0xFF too, and office suites show that colour.
    return rgb(cis & 0xFFFFFF);
}

// Property lookup: the shape's tables, then those of the master shapes it inherits from.
struct Props {
    const Shape* shape;
    const SlideShow* show;

    // The shape, then the master shapes it inherits from (hspMaster), at most a few deep.
    template <typename F>
    const Property* walk(std::uint16_t id, F accept) const {
        const Shape* s = shape;
        for (int depth = 0; s && depth < 4; ++depth) {
            if (const Property* p = s->property(id); p && accept(*p)) return p;
            const Property* m = s->property(kHspMaster);
            if (!m || !(s->flags() & kHaveMaster)) break;
            const Shape* next = show->masterShape(m->value);
            if (next == s) break;
            s = next;
        }
        // The drawing group's default properties are for shapes drawn anew, not a layer that
        // stored shapes inherit: what a shape leaves out takes the format's own defaults.
        return nullptr;
    }
    static constexpr std::uint16_t kHspMaster = 0x0301;
    static constexpr std::uint32_t kHaveMaster = 0x20;

    const Property* find(std::uint16_t id) const {
        return walk(id, [](const Property&) { return true; });
    }
    std::optional<std::uint32_t> get(std::uint16_t id) const {
        const Property* p = find(id);
        return p ? std::optional<std::uint32_t>(p->value) : std::nullopt;
    }
    std::uint32_t get(std::uint16_t id, std::uint32_t def) const { return get(id).value_or(def); }
    std::int32_t geti(std::uint16_t id, std::int32_t def) const { return static_cast<std::int32_t>(get(id, std::uint32_t(def))); }
    // A flag of a boolean property set: bit `bit` with its "use" bit at bit + 16.
    bool flag(std::uint16_t id, int bit, bool def) const {
        const Property* p = walk(id, [bit](const Property& q) { return (q.value >> (bit + 16) & 1) != 0; });
        return p ? (p->value >> bit & 1) != 0 : def;
    }
    // Whether the shape or a master shape sets the property at all.
    bool own(std::uint16_t id) const {
        const Shape* s = shape;
        for (int depth = 0; s && depth < 4; ++depth) {
            if (s->property(id)) return true;
            const Property* m = s->property(kHspMaster);
            if (!m || !(s->flags() & kHaveMaster)) break;
            s = show->masterShape(m->value);
        }
        return false;
    }
};

double fixed(std::uint32_t v) { return static_cast<std::int32_t>(v) / 65536.0; }

// The share of a two-colour pattern bitmap's pixels that take the fill colour: as in GDI's
// monochrome pattern brushes, the clear bits of the 1-bit DIB take the foreground colour.
std::optional<double> patternShare(const draw::Picture& pic) {
    if (pic.format != draw::Picture::Format::Dib) return std::nullopt;
    try {
        ByteSpan d(pic.data);
        std::uint32_t hs = readU32(d, 0);
        if (hs < 40 || hs > d.size()) return std::nullopt;
        std::int32_t w = static_cast<std::int32_t>(readU32(d, 4)), h = static_cast<std::int32_t>(readU32(d, 8));
        h = h < 0 ? -h : h;
        if (readU16(d, 14) != 1 || w <= 0 || h <= 0 || w > 64 || h > 64) return std::nullopt;
        std::uint32_t used = readU32(d, 32);
        std::size_t bits = hs + std::size_t(used ? used : 2) * 4;
        std::size_t stride = (std::size_t(w) + 31) / 32 * 4;
        if (bits + stride * std::size_t(h) > d.size()) return std::nullopt;
        int ones = 0;
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) ones += (d[bits + std::size_t(y) * stride + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
        return 1 - double(ones) / double(w * h);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

draw::Fill lowerFill(const Props& p, const Context& ctx, const draw::Rect& box) {
    draw::Fill f;
    if (!p.flag(pid::fillBooleans, 4, true)) return f;
    draw::Color color = resolveColor(p.get(pid::fillColor, 0xFFFFFF), ctx);
    color.alpha = std::clamp(fixed(p.get(pid::fillOpacity, 0x10000)), 0.0, 1.0);
    draw::Color back = resolveColor(p.get(pid::fillBackColor, 0xFFFFFF), ctx, color);
    back.alpha = std::clamp(fixed(p.get(pid::fillBackOpacity, 0x10000)), 0.0, 1.0);
    std::uint32_t type = p.get(pid::fillType, 0);
    switch (type) {
    case 1: {  // pattern: a bitmap of two colours
        f.kind = draw::Fill::Kind::Pattern;
        f.color = color;
        f.background = back;
        f.pattern = "pct50";
        auto pic = p.show->picture(p.get(pid::fillBlip, 0));
        std::optional<double> share = pic ? patternShare(*pic) : std::nullopt;
        if (share) {
            // Thumbnails show a pattern's cells as their mix: the fill colour over its share.
            double w = *share;
            auto mix = [w](std::uint8_t a, std::uint8_t b) { return std::uint8_t(std::lround(a * w + b * (1 - w))); };
            f.kind = draw::Fill::Kind::Solid;
            f.color = draw::Color{mix(color.r, back.r), mix(color.g, back.g), mix(color.b, back.b), color.alpha};
            return f;
        }
        if (!pic) {
            f.kind = draw::Fill::Kind::Solid;
            f.color = draw::Color{std::uint8_t((color.r + back.r) / 2), std::uint8_t((color.g + back.g) / 2),
                                  std::uint8_t((color.b + back.b) / 2), color.alpha};
        }
        return f;
    }
    case 2:    // texture
    case 3: {  // picture
        auto pic = p.show->picture(p.get(pid::fillBlip, 0));
        if (!pic) {
            f.kind = draw::Fill::Kind::Solid;
            f.color = color;
            return f;
        }
        f.kind = draw::Fill::Kind::Picture;
        f.picture = std::move(pic);
        f.tile = type == 2;
        return f;
    }
    case 4: case 5: case 6: case 7: case 8: {  // gradients
        std::vector<draw::GradientStop> stops;
        if (const Property* sc = p.find(pid::fillShadeColors); sc && sc->complex && sc->data.size() >= 6) {
            ByteReader rd(sc->data);
            std::uint16_t n = rd.u16();
            rd.skip(4);
            for (std::uint16_t i = 0; i < n && rd.remaining() >= 8; ++i) {
                std::uint32_t c = rd.u32();
                double pos = std::clamp(fixed(rd.u32()), 0.0, 1.0);
                draw::Color col = resolveColor(c, ctx, color);
                stops.push_back({pos, col});
            }
        }
        if (stops.size() < 2) {
            stops.clear();
            // fillFocus: where along the gradient the fill colour lies, in percent (0 at the
            // start, 100 at the end, 50 in the middle with the back colour at both ends);
            // negative values swap the colours.
            // Shadings to a shape or its centre start at the outline, and files show the fill
            // colour there for focus 100 as for 0.
            int focus = std::clamp(p.geti(pid::fillFocus, 0), -100, 100);
            if (focus == 100 && (type == 5 || type == 6)) focus = 0;
            if (focus == 0) stops = {{0, color}, {1, back}};
            else if (focus == 100) stops = {{0, back}, {1, color}};
            else if (focus == -100) stops = {{0, color}, {1, back}};
            else if (focus > 0) stops = {{0, back}, {focus / 100.0, color}, {1, back}};
            else stops = {{0, color}, {-focus / 100.0, back}, {1, color}};
        }
        std::sort(stops.begin(), stops.end(), [](auto& a, auto& b) { return a.position < b.position; });
        f.stops = std::move(stops);
        if (type == 4 || type == 7 || type == 8) {
            f.kind = draw::Fill::Kind::LinearGradient;
            // fillAngle 0 is a vector from bottom to top that the angle turns counterclockwise
            // (MS-ODRAW 2.3.7.14): banded shadings (the fill colour inside the shape, focus
            // strictly between the ends) lie on that axis, as diagonal bands saved at -45 and
            // -135 degrees show. Two-colour ramps (focus 0 or 100) keep the order files show
            // for them: the fill colour at the top for angle 0 and at the left for -90.
            double angle = fixed(p.get(pid::fillAngle, 0));
            int focus = std::abs(std::clamp(p.geti(pid::fillFocus, 0), -100, 100));
            bool band = focus != 0 && focus != 100;
            f.angle = std::fmod((band ? 270.0 - angle : 270.0 + angle) + 720.0, 360.0);
            // The angle is on the page, not stretched with the box: a diagonal band across a
            // wide background runs at its stored angle.
            f.scaleWithShape = false;
        } else {
            f.kind = draw::Fill::Kind::PathGradient;
            f.pathShape = type == 5 ? draw::Fill::PathShape::Rect : draw::Fill::PathShape::Shape;
            double l = fixed(p.get(pid::fillToLeft, 0)), t = fixed(p.get(pid::fillToTop, 0));
            double r = fixed(p.get(pid::fillToRight, 0)), b = fixed(p.get(pid::fillToBottom, 0));
            f.focus = draw::Rect{l, t, std::max(0.0, r - l), std::max(0.0, b - t)};
            // Shadings to a shape or its centre run from the outline (position 0, where focus 0
            // puts the fill colour) in to the focus; the model's path gradients run from the
            // focus out.
            for (auto& st : f.stops) st.position = 1 - st.position;
            std::reverse(f.stops.begin(), f.stops.end());
        }
        (void)box;
        return f;
    }
    case 9:  // background: drawn by the slide's background
        return f;
    default:
        f.kind = draw::Fill::Kind::Solid;
        f.color = color;
        return f;
    }
}

draw::LineEnd lineEnd(std::uint32_t head, std::uint32_t width, std::uint32_t length) {
    draw::LineEnd e;
    using K = draw::LineEnd::Kind;
    switch (head) {
    case 1: e.kind = K::Triangle; break;
    case 2: e.kind = K::Stealth; break;
    case 3: e.kind = K::Diamond; break;
    case 4: e.kind = K::Oval; break;
    case 5: e.kind = K::Arrow; break;
    default: e.kind = K::None; break;
    }
    e.width = int(std::min<std::uint32_t>(width, 2));
    e.length = int(std::min<std::uint32_t>(length, 2));
    return e;
}

draw::Line lowerLine(const Props& p, const Context& ctx, std::optional<draw::Color> fill) {
    draw::Line l;
    if (!p.flag(pid::lineBooleans, 3, true)) return l;
    draw::Color c = resolveColor(p.get(pid::lineColor, 0), ctx, fill);
    c.alpha = std::clamp(fixed(p.get(pid::lineOpacity, 0x10000)), 0.0, 1.0);
    l.fill.kind = draw::Fill::Kind::Solid;
    l.fill.color = c;
    l.width = p.get(pid::lineWidth, 9525) / 12700.0;
    switch (p.get(pid::lineDashing, 0)) {
    case 1: l.dash = {3, 1}; break;            // dash (system)
    case 2: l.dash = {3, 1}; break;            // dot (system): drawn as short dashes, as office renderings show it
    case 3: l.dash = {3, 1, 1, 1}; break;      // dash dot
    case 4: l.dash = {3, 1, 1, 1, 1, 1}; break;
    case 5: l.dash = {1, 3}; break;            // dot
    case 6: l.dash = {4, 3}; break;            // dash
    case 7: l.dash = {8, 3}; break;            // long dash
    case 8: l.dash = {4, 3, 1, 3}; break;
    case 9: l.dash = {8, 3, 1, 3}; break;
    case 10: l.dash = {8, 3, 1, 3, 1, 3}; break;
    default: break;
    }
    switch (p.get(pid::lineStyle, 0)) {
    case 1: l.compound = draw::Line::Compound::Double; break;
    case 2: l.compound = draw::Line::Compound::ThickThin; break;
    case 3: l.compound = draw::Line::Compound::ThinThick; break;
    case 4: l.compound = draw::Line::Compound::Triple; break;
    default: break;
    }
    switch (p.get(pid::lineJoinStyle, 2)) {
    case 0: l.join = draw::Line::Join::Bevel; break;
    case 1: l.join = draw::Line::Join::Miter; break;
    default: l.join = draw::Line::Join::Round; break;
    }
    switch (p.get(pid::lineEndCapStyle, 2)) {
    case 0: l.cap = draw::Line::Cap::Round; break;
    case 1: l.cap = draw::Line::Cap::Square; break;
    default: l.cap = draw::Line::Cap::Flat; break;
    }
    l.head = lineEnd(p.get(pid::lineStartArrowhead, 0), p.get(pid::lineStartArrowWidth, 1),
                     p.get(pid::lineStartArrowLength, 1));
    l.tail = lineEnd(p.get(pid::lineEndArrowhead, 0), p.get(pid::lineEndArrowWidth, 1), p.get(pid::lineEndArrowLength, 1));
    return l;
}

// Freeform paths from pVertices and pSegmentInfo (MS-ODRAW 2.3.6).
std::vector<draw::Path> freeform(const Props& p) {
    std::vector<draw::Path> out;
    const Property* vp = p.shape ? p.shape->property(pid::pVertices) : nullptr;
    if (!vp || !vp->complex || vp->data.size() < 6) return out;
    ByteReader vr(vp->data);
    std::uint16_t nv = vr.u16();
    vr.skip(2);
    std::uint16_t cb = vr.u16();
    std::size_t elem = cb == 0xFFF0 ? 4 : cb;
    if (elem != 4 && elem != 8) return out;
    std::vector<std::pair<double, double>> pts;
    for (std::uint16_t i = 0; i < nv && vr.remaining() >= elem; ++i) {
        if (elem == 4) {
            double x = vr.i16(), y = vr.i16();
            pts.emplace_back(x, y);
        } else {
            double x = vr.i32(), y = vr.i32();
            pts.emplace_back(x, y);
        }
    }
    double gl = p.geti(pid::geoLeft, 0), gt = p.geti(pid::geoTop, 0);
    double gr = p.geti(pid::geoRight, 21600), gb = p.geti(pid::geoBottom, 21600);
    draw::Path path;
    path.w = std::max(1.0, gr - gl);
    path.h = std::max(1.0, gb - gt);
    std::size_t k = 0;
    auto point = [&](double& x, double& y) {
        if (k >= pts.size()) return false;
        x = pts[k].first - gl;
        y = pts[k].second - gt;
        ++k;
        return true;
    };
    using Op = draw::PathCommand::Op;
    const Property* sp = p.shape->property(pid::pSegmentInfo);
    std::vector<std::uint16_t> segs;
    if (sp && sp->complex && sp->data.size() >= 6) {
        ByteReader sr(sp->data);
        std::uint16_t ns = sr.u16();
        sr.skip(2);
        std::uint16_t scb = sr.u16();
        std::size_t se = scb == 0xFFF0 ? 2 : scb;
        for (std::uint16_t i = 0; i < ns && sr.remaining() >= se && se >= 2; ++i) {
            segs.push_back(sr.u16());
            if (se > 2) sr.skip(se - 2);
        }
    }
    if (segs.empty()) {
        // No segment information: one polyline through every vertex.
        segs.push_back(0x4000);
        segs.push_back(std::uint16_t(std::max<std::size_t>(pts.size(), 1) - 1));
    }
    bool open = false;
    for (std::uint16_t s : segs) {
        int type = s >> 13;
        int count = s & 0x1FFF;
        draw::PathCommand c;
        switch (type) {
        case 0:  // lines
            for (int i = 0; i < std::max(count, 1); ++i) {
                c.op = open ? Op::LineTo : Op::MoveTo;
                if (!point(c.x1, c.y1)) break;
                path.commands.push_back(c);
                open = true;
            }
            break;
        case 1:  // cubic curves
            for (int i = 0; i < std::max(count, 1); ++i) {
                c.op = Op::CubicTo;
                if (!point(c.x1, c.y1) || !point(c.x2, c.y2) || !point(c.x3, c.y3)) break;
                path.commands.push_back(c);
            }
            break;
        case 2:  // move
            c.op = Op::MoveTo;
            if (point(c.x1, c.y1)) path.commands.push_back(c);
            open = true;
            break;
        case 3:  // close
            c.op = Op::Close;
            path.commands.push_back(c);
            break;
        case 4:  // end
            open = false;
            break;
        case 5: {  // escapes
            int code = (s >> 8) & 0x1F;
            if (code == 0x0A) path.fillMode = draw::Path::FillMode::None;
            else if (code == 0x0B) path.stroke = false;
            else if (code == 0x01 || code == 0x02 || code == 0x03 || code == 0x04 || code == 0x05 || code == 0x06 ||
                     code == 0x07 || code == 0x08 || code == 0x09) {
                // Arcs and other escapes consume vertices; approximate them by lines.
                int used = count ? count : 1;
                for (int i = 0; i < used && k < pts.size(); ++i) {
                    c.op = open ? Op::LineTo : Op::MoveTo;
                    point(c.x1, c.y1);
                    path.commands.push_back(c);
                    open = true;
                }
            }
            break;
        }
        default:
            break;
        }
        if (path.commands.size() > 200000) break;
    }
    if (!path.commands.empty() && path.commands.front().op != Op::MoveTo) {
        draw::PathCommand m{Op::MoveTo, path.commands.front().x1, path.commands.front().y1};
        path.commands.insert(path.commands.begin(), m);
    }
    if (!path.commands.empty()) out.push_back(std::move(path));
    return out;
}

// The legacy arc's box is the bounding box of the arc itself (the default quarter from the top
// to the right has its ellipse centred on the box's bottom left corner); the package preset draws
// the arc on the ellipse inscribed in its box. The arc is drawn on its whole ellipse inside a
// group over the legacy box, which carries the turn and flips.
draw::Shape legacyArc(draw::Shape out, const Shape& s) {
    auto angle = [&](std::uint16_t id, double def) {
        const Property* a = s.property(id);
        double v = a ? static_cast<std::int32_t>(a->value) / 65536.0 : def;
        if (!std::isfinite(v)) v = def;
        v = std::fmod(v, 360.0);
        return v < 0 ? v + 360 : v;
    };
    double st = angle(0x0147, 270), en = angle(0x0148, 0);
    double sweep = en - st;
    if (sweep <= 0) sweep += 360;
    // Bounding box of the arc on the unit circle (y down, angles clockwise from +x).
    double x0 = 1, x1 = -1, y0 = 1, y1 = -1;
    auto take = [&](double deg) {
        double r = deg * M_PI / 180;
        x0 = std::min(x0, std::cos(r)); x1 = std::max(x1, std::cos(r));
        y0 = std::min(y0, std::sin(r)); y1 = std::max(y1, std::sin(r));
    };
    take(st);
    take(st + sweep);
    for (int q = 0; q < 4; ++q) {
        double a = q * 90.0;
        double d = std::fmod(a - st + 720.0, 360.0);
        if (d <= sweep) take(a);
    }
    const draw::Rect b = out.box;
    if (x1 - x0 < 1e-6 || y1 - y0 < 1e-6 || !(b.w > 0) || !(b.h > 0)) return out;
    double rx = b.w / (x1 - x0), ry = b.h / (y1 - y0);
    draw::Shape arc = out;
    arc.box = draw::Rect{b.x - (1 + x0) * rx, b.y - (1 + y0) * ry, 2 * rx, 2 * ry};
    arc.rotation = 0;
    arc.flipH = arc.flipV = false;
    arc.geometry.adjust = {{"adj1", st * 60000}, {"adj2", en * 60000}};
    draw::Shape g;
    g.kind = draw::Shape::Kind::Group;
    g.box = b;
    g.childBox = b;
    g.rotation = out.rotation;
    g.flipH = out.flipH;
    g.flipV = out.flipV;
    g.children.push_back(std::move(arc));
    return g;
}

draw::Geometry lowerGeometry(const Shape& s, const Props& p) {
    draw::Geometry g;
    int type = s.shapeType();
    // A preset shape's vertices without segment information are not a path of their own (arcs
    // keep the points of their ends there): the preset draws it.
    const Property* vertices = s.property(pid::pVertices);
    const bool ownPath = vertices && vertices->complex && (s.property(pid::pSegmentInfo) || type == 0);
    if (type == 0 || ownPath) {
        g.custom = freeform(p);
        if (!g.custom.empty()) {
            g.preset.clear();
            return g;
        }
    }
    g.preset = presetName(type);
    if (g.preset.empty()) g.preset = "rect";
    if (scalesFirstAdjust(type))
        if (const Property* a = s.property(pid::adjustValue)) {
            double v = static_cast<std::int32_t>(a->value) * 100000.0 / 21600.0;
            g.adjust.emplace_back("adj", v);
        }
    // Elbow and curved connectors with bends: each adjust value places a bend in 21600ths of
    // the box (across, down, across), as the presets' adj1..adj3 do in 100000ths; values may
    // lie outside the box.
    if ((type >= 34 && type <= 36) || (type >= 38 && type <= 40)) {
        const int count = type <= 36 ? type - 33 : type - 37;
        for (int i = 0; i < count; ++i)
            if (const Property* a = s.property(std::uint16_t(pid::adjustValue + i))) {
                double v = static_cast<std::int32_t>(a->value) * 100000.0 / 21600.0;
                g.adjust.emplace_back("adj" + std::to_string(i + 1), std::clamp(v, -1e6, 1e6));
            }
    }
    return g;
}

// --- Text -----------------------------------------------------------------------------------

int baseTextType(int t) {
    switch (t) {
    case CenterTitle: return Title;
    case CenterBody: case HalfBody: case QuarterBody: return Body;
    default: return t;
    }
}

struct ResolvedText {
    ParagraphFormat pf;
    CharFormat cf;
};

// Formatting of a level from the master styles: the document's defaults, the base type's style
// and the type's own, each for levels 0..level.
void masterFormat(const Context& ctx, int textType, int level, ParagraphFormat& pf, CharFormat& cf) {
    auto applyStyle = [&](const MasterStyle& st) {
        for (int l = 0; l <= level && l < int(st.pf.size()); ++l) {
            pf.apply(st.pf[std::size_t(l)]);
            cf.apply(st.cf[std::size_t(l)]);
        }
    };
    // Placeholder text does not inherit the text-box style ("Other"); each type has its own.
    int types[3] = {baseTextType(textType), textType, textType};
    int last = -1;
    for (int t : types) {
        if (t == last || t < 0 || t > 8) continue;
        last = t;
        if (ctx.haveStyle[t]) applyStyle(ctx.styles[t]);
    }
}

std::string fontName(const Context& ctx, std::optional<std::uint16_t> ref) {
    const auto& fonts = ctx.show->fonts();
    std::size_t i = ref.value_or(0);
    if (i >= fonts.size() || fonts[i].empty()) i = 0;
    if (fonts.empty()) return "Arial";
    std::string name = fonts[i];
    // Serif faces (the font entity says "roman") other than the common ones are seldom
    // installed, and a missing face falls back to a sans face: they are drawn in the wide
    // serif face that stands in for missing serif faces, as office renderings show them.
    int family = i < ctx.show->fontFamilies().size() ? ctx.show->fontFamilies()[i] : 0;
    if (family == 1 && name != "Times" && name != "Times New Roman" && name != "Cambria" && !isSymbolFont(name))
        name = "DejaVu Serif";
    return name;
}

std::string utf8(const std::u16string& s) { return utf16ToUtf8(s); }

constexpr double kPictureBulletShare = 0.8;

// TextAutoNumberSchemeEnum (MS-PPT 2.13.36) as the numbering scheme names of the draw model;
// nullptr for the East Asian schemes, which are left as plain bullets.
const char* autoNumberScheme(std::uint16_t v) {
    static const char* const kSchemes[] = {"alphaLcPeriod",   "alphaUcPeriod",  "arabicParenR",    "arabicPeriod",
                                           "romanLcParenBoth", "romanLcParenR", "romanLcPeriod",   "romanUcPeriod",
                                           "alphaLcParenBoth", "alphaLcParenR", "alphaUcParenBoth", "alphaUcParenR",
                                           "arabicParenBoth",  "arabicPlain",   "romanUcParenBoth", "romanUcParenR"};
    return v < std::size(kSchemes) ? kSchemes[v] : nullptr;
}

// The master's later-version paragraph additions for the level: each level's own, the base text
// type's first.
ParagraphFormat9 masterFormat9(const Context& ctx, int textType, int level) {
    ParagraphFormat9 f;
    int types[2] = {baseTextType(textType), textType};
    for (int k = 0; k < 2; ++k) {
        int t = types[k];
        if (!ctx.master || t < 0 || t > 8 || (k == 1 && t == types[0])) continue;
        // The master's picture bullets and numbering by level, read once with the deck.
        const std::vector<ParagraphFormat9>& levels = ctx.master->textStyle9(t);
        if (std::size_t(level) < levels.size()) f.apply(levels[std::size_t(level)]);
    }
    return f;
}

// The StyleTextProp9Atom of a shape's own text: in the ___PPT9 tag of its client data.
std::vector<ParagraphFormat9> shapeTextProps9(const Shape* s) {
    if (!s || !s->clientData()) return {};
    if (auto r = pp9Record(*s->clientData(), rt::StyleTextProp9Atom)) return readStyleTextProps9(*r);
    return {};
}

std::optional<draw::TextFrame> lowerText(const TextRun& run, int textType, const Props& p, const Context& ctx,
                                         double scale) {
    const std::u16string& raw = run.rawText();
    std::vector<ParagraphRun> pruns;
    std::vector<CharRun> cruns;
    if (run.styleAtom()) readStyleTextProps(*run.styleAtom(), run.styledLength(), pruns, cruns);
    TextRuler ruler;
    if (run.rulerAtom()) ruler = readTextRuler(*run.rulerAtom());
    const std::vector<ParagraphFormat9> props9 = shapeTextProps9(p.shape);

    draw::TextFrame frame;
    frame.insetLeft = p.get(pid::dxTextLeft, 91440) / 12700.0;
    frame.insetTop = p.get(pid::dyTextTop, 45720) / 12700.0;
    frame.insetRight = p.get(pid::dxTextRight, 91440) / 12700.0;
    frame.insetBottom = p.get(pid::dyTextBottom, 45720) / 12700.0;
    frame.wrap = p.get(pid::wrapText, 0) != 2;
    // Bit 2 of the text booleans, which MS-ODRAW leaves unnamed, is what later versions store
    // for "shrink text on overflow"; body text that leaves it unset shrinks, as the older
    // versions' "autofit body text" default does. Centred body text (the subtitle of a title
    // slide, or a box placed by hand) overflows its box instead.
    // A shape that grows to fit its text (bit 1) has nothing to shrink for.
    frame.shrinkOnOverflow = p.flag(pid::textBooleans, 2, textType == Body || textType == HalfBody || textType == QuarterBody) &&
                             !p.flag(pid::textBooleans, 1, false);
    frame.growToText = p.flag(pid::textBooleans, 1, false);
    switch (p.get(pid::anchorText, 0)) {
    case 1: case 4: case 7: frame.anchor = draw::TextFrame::Anchor::Middle; break;
    case 2: case 5: case 8: frame.anchor = draw::TextFrame::Anchor::Bottom; break;
    default: frame.anchor = draw::TextFrame::Anchor::Top; break;
    }
    std::uint32_t anchor = p.get(pid::anchorText, 0);
    frame.anchorCenter = anchor >= 3 && anchor <= 5;
    switch (p.get(pid::txflTextFlow, 0)) {
    case 1: case 5: frame.vertical = draw::TextFrame::Vertical::Vertical; break;
    case 2: frame.vertical = draw::TextFrame::Vertical::Vertical270; break;
    default: break;
    }

    struct Counter {
        std::string scheme;
        int next = 1;
        bool active = false;
    } counters[5];

    // Walk the paragraphs (ended by CR) with their paragraph and character runs.
    std::size_t pos = 0;
    std::size_t pi = 0, pleft = pruns.empty() ? SIZE_MAX : pruns[0].count;
    std::size_t ci = 0, cleft = cruns.empty() ? SIZE_MAX : cruns[0].count;
    auto advanceP = [&](std::size_t n) {
        while (n > 0 && pi < pruns.size()) {
            std::size_t step = std::min(n, pleft);
            pleft -= step;
            n -= step;
            if (pleft == 0 && pi + 1 < pruns.size()) pleft = pruns[++pi].count;
            else if (pleft == 0) break;
        }
    };
    while (pos <= raw.size()) {
        std::size_t end = raw.find(u'\r', pos);
        if (end == std::u16string::npos) end = raw.size();
        const ParagraphRun* pr = pi < pruns.size() ? &pruns[pi] : nullptr;
        int level = pr ? std::min<int>(pr->indentLevel, 4) : 0;
        ParagraphFormat pf;
        CharFormat baseCf;
        masterFormat(ctx, textType, level, pf, baseCf);
        if (pr) pf.apply(pr->pf);
        if (ruler.leftMargin[level]) pf.leftMargin = ruler.leftMargin[level];
        if (ruler.indent[level]) pf.indent = ruler.indent[level];
        // Tab stops come from the text's own ruler or paragraph format: the office renderings
        // that the thumbnails match set tabs of text that only its master styles give stops
        // at the default interval.
        if (!(pr && pr->pf.tabs)) pf.tabs.reset();
        if (ruler.tabs) pf.tabs = ruler.tabs;
        if (ruler.defaultTab) pf.defaultTab = ruler.defaultTab;

        draw::Paragraph para;
        para.level = level;
        switch (pf.align.value_or(0)) {
        case 1: para.align = draw::Paragraph::Align::Center; break;
        case 2: para.align = draw::Paragraph::Align::Right; break;
        case 3: case 6: para.align = draw::Paragraph::Align::Justify; break;
        case 4: case 5: para.align = draw::Paragraph::Align::Distributed; break;
        default: para.align = draw::Paragraph::Align::Left; break;
        }
        double left = pf.leftMargin.value_or(0) / 8.0 * scale;
        double indent = pf.indent.value_or(0) / 8.0 * scale;
        // The format stores where the first line starts (indent) and where the others start
        // (leftMargin), both from the text box's edge.
        para.marginLeft = left;
        para.indent = indent - left;
        auto spacing = [&](std::optional<std::int16_t> v, double def) {
            draw::Spacing s;
            if (!v) {
                s.unit = draw::Spacing::Unit::Percent;
                s.value = def;
            } else if (*v >= 0) {
                s.unit = draw::Spacing::Unit::Percent;
                s.value = *v;
            } else {
                s.unit = draw::Spacing::Unit::Points;
                s.value = -*v / 8.0 * scale;
            }
            return s;
        };
        para.lineSpacing = spacing(pf.lineSpacing, 100);
        para.spaceBefore = spacing(pf.spaceBefore, 0);
        para.spaceAfter = spacing(pf.spaceAfter, 0);
        if (pf.defaultTab) para.defaultTab = *pf.defaultTab / 8.0 * scale;
        if (pf.tabs)
            for (const TabStop& t : *pf.tabs) para.tabStops.push_back(t.position / 8.0 * scale);

        // Character runs of the paragraph.
        std::size_t at = pos;
        CharFormat firstCf = baseCf;
        bool first = true;
        while (at < end) {
            std::size_t stop = end;
            const CharRun* cr = ci < cruns.size() ? &cruns[ci] : nullptr;
            if (cr && cleft != SIZE_MAX) stop = std::min(end, at + cleft);
            // Hyperlinks split runs too: they take the scheme's hyperlink colour, underlined.
            bool link = false;
            for (const auto& [b, e] : run.links()) {
                if (at >= b && at < e) {
                    link = true;
                    stop = std::min<std::size_t>(stop, e);
                } else if (b > at) {
                    stop = std::min<std::size_t>(stop, b);
                }
            }
            CharFormat cf = baseCf;
            // Text longer than its runs keeps the last run's format.
            if (cr) cf.apply(cr->cf);
            else if (!cruns.empty()) cf.apply(cruns.back().cf);
            if (first) firstCf = cf, first = false;
            std::u16string piece = raw.substr(at, stop - at);
            std::string text;
            // Text set in a symbol font shows that font's shapes; characters of the private-use
            // range U+F020..U+F0FF take the run's symbol font where it names one (MS-PPT
            // TextCFException symbolFontRef), as a check mark in Symbol among Latin text.
            const std::string runFont = fontName(ctx, cf.font);
            const bool symbolRun = isSymbolFont(runFont) || isDingbatFont(runFont) || isWingdingsFont(runFont);
            const std::string privateFont =
                cf.symbolFont && *cf.symbolFont < ctx.show->fonts().size() ? fontName(ctx, cf.symbolFont) : runFont;
            for (char16_t& ch : piece) {
                if (ch >= 0xF020 && ch <= 0xF0FF) ch = symbolCharToUnicode(privateFont, ch);
                else if (symbolRun) ch = symbolCharToUnicode(runFont, ch);
                if (ch == 0x0B) ch = u'\n';
                else if (ch < 0x20 && ch != u'\t' && ch != u'\n') ch = u' ';
            }
            text = utf8(piece);
            draw::TextRun tr;
            tr.text = std::move(text);
            // Legacy character formatting has no kerning setting; the text is set without it.
            tr.kerning = false;
            tr.font = fontName(ctx, cf.font);
            tr.size = std::max(1.0, cf.size.value_or(18) * scale);
            tr.bold = cf.bold.value_or(false);
            tr.italic = cf.italic.value_or(false);
            tr.underline = cf.underline.value_or(false);
            tr.color = cf.color ? colorIndex(*cf.color, ctx)
                                : rgb(ctx.scheme.size() > 1 ? ctx.scheme[textType == Title || textType == CenterTitle ? 3 : 1] : 0);
            if (cf.position) tr.baseline = *cf.position;
            if (link) {
                if (ctx.scheme.size() > 6) tr.color = rgb(ctx.scheme[6]);
                tr.underline = true;
            }
            if (!tr.text.empty()) para.runs.push_back(std::move(tr));
            std::size_t used = stop - at;
            at = stop;
            if (cr && cleft != SIZE_MAX) {
                cleft -= used;
                if (cleft == 0) {
                    ++ci;
                    cleft = ci < cruns.size() ? cruns[ci].count : SIZE_MAX;
                }
            }
        }
        // An empty paragraph is as high as its paragraph mark's character format says.
        if (first) {
            firstCf = baseCf;
            if (ci < cruns.size()) firstCf.apply(cruns[ci].cf);
        }
        // The paragraph mark takes one character of the character runs too.
        if (ci < cruns.size() && cleft != SIZE_MAX && end < raw.size()) {
            if (--cleft == 0) {
                ++ci;
                cleft = ci < cruns.size() ? cruns[ci].count : SIZE_MAX;
            }
        }
        para.endSize = std::max(1.0, firstCf.size.value_or(18) * scale);
        para.endFont = fontName(ctx, firstCf.font);

        // A picture bullet (MS-PPT TextPFException9 bulletBlipRef): the master level's, or the
        // entry that the paragraph's first character run selects.
        ParagraphFormat9 pf9 = masterFormat9(ctx, textType, level);
        if (firstCf.pp9rt && *firstCf.pp9rt < props9.size()) pf9.apply(props9[*firstCf.pp9rt]);
        std::shared_ptr<const draw::Picture> bulletPicture;
        if (pf9.bulletBlip && *pf9.bulletBlip >= 0) bulletPicture = ctx.show->bulletPicture(*pf9.bulletBlip);
        const char* numbering = pf9.hasAutoNumber.value_or(false) ? autoNumberScheme(pf9.numberScheme.value_or(3)) : nullptr;
        if (pf.hasBullet.value_or(false) && !para.runs.empty() && numbering) {
            para.bullet.kind = draw::Bullet::Kind::AutoNumber;
            para.bullet.numberScheme = numbering;
            para.bullet.startAt = std::max<int>(1, pf9.startAt.value_or(1));
            para.bullet.gap = 0;
            if (pf.bulletHasFont.value_or(false) && pf.bulletFont) para.bullet.font = fontName(ctx, pf.bulletFont);
            if (pf.bulletHasColor.value_or(false) && pf.bulletColor) para.bullet.color = colorIndex(*pf.bulletColor, ctx);
            if (pf.bulletHasSize.value_or(false) && pf.bulletSize && *pf.bulletSize > 0)
                para.bullet.sizePercent = *pf.bulletSize;
        } else if (pf.hasBullet.value_or(false) && !para.runs.empty() && bulletPicture) {
            para.bullet.kind = draw::Bullet::Kind::Picture;
            para.bullet.picture = bulletPicture;
            para.bullet.gap = 0;
            if (pf.bulletHasSize.value_or(false) && pf.bulletSize && *pf.bulletSize > 0)
                para.bullet.sizePercent = *pf.bulletSize;
            // Office renderings draw these pictures at about four fifths of the bullet size.
            para.bullet.sizePercent *= kPictureBulletShare;
        } else if (pf.hasBullet.value_or(false) && !para.runs.empty()) {
            para.bullet.kind = draw::Bullet::Kind::Char;
            char16_t ch = pf.bulletChar.value_or(0x2022);
            std::string fontOfBullet;
            if (pf.bulletHasFont.value_or(false) && pf.bulletFont) fontOfBullet = fontName(ctx, pf.bulletFont);
            // Symbol-font bullets (Wingdings, Symbol) go to the renderer as stored, with their
            // font: it knows which characters they look like.
            // Dingbat fonts are rarely installed: their bullets go as the Unicode shapes.
            if (isDingbatFont(fontOfBullet)) {
                ch = dingbatToUnicode(ch);
                fontOfBullet.clear();
            }
            para.bullet.character = utf8(std::u16string(1, ch));
            // Legacy text follows its bullet directly unless the indents set them apart.
            para.bullet.gap = 0;
            para.bullet.font = fontOfBullet;
            if (pf.bulletHasColor.value_or(false) && pf.bulletColor) para.bullet.color = colorIndex(*pf.bulletColor, ctx);
            if (pf.bulletHasSize.value_or(false) && pf.bulletSize && *pf.bulletSize > 0)
                para.bullet.sizePercent = *pf.bulletSize;
        }
        // Numbered paragraphs count on at their level until a paragraph of a higher level or an
        // unnumbered one with text at theirs; deeper levels start afresh.
        for (int l = level + 1; l < 5; ++l) counters[l].active = false;
        if (para.bullet.kind == draw::Bullet::Kind::AutoNumber) {
            Counter& k = counters[level];
            if (!k.active || k.scheme != para.bullet.numberScheme) k = Counter{para.bullet.numberScheme, para.bullet.startAt, true};
            para.autoNumber = k.next++;
        } else if (!para.runs.empty()) {
            counters[level].active = false;
        }
        frame.paragraphs.push_back(std::move(para));
        std::size_t consumed = end - pos + (end < raw.size() ? 1 : 0);
        advanceP(consumed);
        if (end >= raw.size()) break;
        pos = end + 1;
    }
    return frame;
}

// --- Shapes ---------------------------------------------------------------------------------

bool hidden(const Props& p) { return p.flag(pid::groupBooleans, 1, false); }

// Placeholders are drawn as the rectangle their geometry gives the text, whatever geometry they
// were given, as the office suites that the thumbnails match draw them.
void placeholderAsRectangle(draw::Shape& out) {
    if (out.geometry.preset.empty() || out.geometry.preset == "rect" || out.fill.kind == draw::Fill::Kind::Picture) return;
    const double w = out.box.w, h = out.box.h;
    if (!(w > 0 && h > 0)) return;
    auto g = draw::evaluatePreset(out.geometry, w, h);
    if (!g) return;
    draw::Rect tr = g->textRect;
    if (!(tr.w > 0 && tr.h > 0 && std::isfinite(tr.x) && std::isfinite(tr.y))) return;
    // The box is drawn mirrored: so is the text rectangle within it.
    if (out.flipH) tr.x = w - tr.x - tr.w;
    if (out.flipV) tr.y = h - tr.y - tr.h;
    out.box = {out.box.x + tr.x, out.box.y + tr.y, tr.w, tr.h};
    out.geometry = draw::Geometry{};
}

struct Lowerer {
    const Context& ctx;
    bool onMaster = false;
    const TextRun* textOverride = nullptr;  // text that replaces the shape's own

    // Lowers a shape whose box is given in its parent's space (points for top-level shapes).
    // `unit`: points per unit of the box's space (1 on the slide; inside groups, their scale).
    std::optional<draw::Shape> lower(const Shape& s, draw::Rect box, double textScale, double unit = 1.0) const {
        Props p{&s, ctx.show};
        if (s.flags() & Shape::kDeleted) return std::nullopt;
        if (hidden(p)) return std::nullopt;
        draw::Shape out;
        out.box = box;
        out.flipH = s.flags() & Shape::kFlipH;
        out.flipV = s.flags() & Shape::kFlipV;
        double rot = fixed(p.get(pid::rotation, 0));
        rot = std::fmod(std::fmod(rot, 360.0) + 360.0, 360.0);
        // A shape flipped along one axis stores its turn as seen before the flip: drawn after it,
        // the turn goes the other way (mirrored orbits of a globe come out mirrored).
        if (out.flipH != out.flipV && rot != 0) rot = 360 - rot;
        out.rotation = rot;
        // Shapes turned by 45..135 or 225..315 degrees store their box turned by 90 degrees.
        if ((rot >= 45 && rot < 135) || (rot >= 225 && rot < 315)) {
            double cx = box.x + box.w / 2, cy = box.y + box.h / 2;
            out.box = draw::Rect{cx - box.h / 2, cy - box.w / 2, box.h, box.w};
        }
        if (s.isGroup()) {
            out.kind = draw::Shape::Kind::Group;
            const RectI& g = s.groupRect();
            // The child space is the group's rectangle, widened to the children's anchors where
            // they reach beyond it: the whole drawing fits the group's box, as office suites
            // draw groups that a writer saved with a rectangle too small for their content.
            double l = g.left, t = g.top, r = g.right, b = g.bottom;
            for (const Shape& c : s.children()) {
                const std::optional<RectI>& a = c.childAnchor() ? c.childAnchor() : c.clientAnchor();
                if (!a || (c.flags() & Shape::kDeleted) || r < l || b < t) continue;
                l = std::min({l, double(a->left), double(a->right)});
                t = std::min({t, double(a->top), double(a->bottom)});
                r = std::max({r, double(a->left), double(a->right)});
                b = std::max({b, double(a->top), double(a->bottom)});
            }
            out.childBox = draw::Rect{l, t, r - l, b - t};
            // Children's boxes are in the group's space; text sizes and line widths stay points.
            double childTextScale = textScale;
            double childUnit = out.childBox.h != 0 ? unit * std::abs(out.box.h / out.childBox.h) : unit;
            if (!std::isfinite(childUnit)) childUnit = unit;
            for (const Shape& c : s.children()) {
                // Children are placed by their child anchors; a writer that gave a client
                // anchor instead meant the same space.
                const std::optional<RectI>& anchor = c.childAnchor() ? c.childAnchor() : c.clientAnchor();
                if (!anchor) continue;
                const RectI& a = *anchor;
                draw::Rect cb{double(a.left), double(a.top), double(a.right) - a.left, double(a.bottom) - a.top};
                if (auto child = lower(c, cb, childTextScale, childUnit)) out.children.push_back(std::move(*child));
            }
            return out;
        }
        // Placeholders of masters are layout, not content.
        if (onMaster && s.placeholderId() >= 0) return std::nullopt;

        out.geometry = lowerGeometry(s, p);
        if (s.shapeType() == 61 || s.shapeType() == 62 || s.shapeType() == 63) {
            // Callout wedges: the legacy adjusts are the tip's point in 21600ths of the box,
            // the preset's its offset from the centre in 100000ths.
            auto tip = [&](std::uint16_t id, double def) {
                const Property* v = s.property(id);
                return ((v ? static_cast<std::int32_t>(v->value) : def) - 10800) * 100000 / 21600;
            };
            double x = tip(pid::adjustValue, 1350), y = tip(std::uint16_t(pid::adjustValue + 1), 25920);
            out.geometry.adjust = {{"adj1", x}, {"adj2", y}};
        }
        if (s.shapeType() == 13 || (s.shapeType() >= 66 && s.shapeType() <= 68)) {
            // Block arrows: the legacy adjusts are the point where the head starts along the
            // arrow and the shaft's edge across it, in 21600ths of the box; the presets take the
            // shaft's width (100000ths across) and the head's length (100000ths of the shorter
            // side).
            int type = s.shapeType();
            bool horizontal = type == 13 || type == 66, forward = type == 13 || type == 67;
            auto adj = [&](std::uint16_t id, double def) {
                const Property* v = s.property(id);
                return std::clamp(v ? double(static_cast<std::int32_t>(v->value)) : def, 0.0, 21600.0);
            };
            double head = adj(pid::adjustValue, forward ? 16200 : 5400), edge = std::min(adj(std::uint16_t(pid::adjustValue + 1), 5400), 10800.0);
            double along = std::abs(horizontal ? out.box.w : out.box.h);
            double ss = std::min(std::abs(out.box.w), std::abs(out.box.h));
            if (ss > 0) {
                double length = (forward ? 21600 - head : head) / 21600 * along / ss * 100000;
                out.geometry.adjust = {{"adj1", (21600 - 2 * edge) / 21600 * 100000}, {"adj2", length}};
            }
        }
        if (s.shapeType() == 69 || s.shapeType() == 70 || s.shapeType() == 15 || s.shapeType() == 55) {
            // Double arrows, pentagons and chevrons: the legacy adjusts are where the (first) head
            // or point starts and the shaft's edge, in 21600ths of the box.
            int type = s.shapeType();
            bool vertical = type == 70;
            auto adj = [&](std::uint16_t id, double def) {
                const Property* v = s.property(id);
                return std::clamp(v ? double(static_cast<std::int32_t>(v->value)) : def, 0.0, 21600.0);
            };
            bool pointed = type == 15 || type == 55;
            double head = adj(pid::adjustValue, pointed ? 16200 : 4320);
            double along = std::abs(vertical ? out.box.h : out.box.w);
            double ss = std::min(std::abs(out.box.w), std::abs(out.box.h));
            if (ss > 0) {
                double length = (pointed ? 21600 - head : std::min(head, 10800.0)) / 21600 * along / ss * 100000;
                if (pointed) out.geometry.adjust = {{"adj", length}};
                else {
                    double edge = std::min(adj(std::uint16_t(pid::adjustValue + 1), 5400), 10800.0);
                    out.geometry.adjust = {{"adj1", (21600 - 2 * edge) / 21600 * 100000}, {"adj2", length}};
                }
            }
        }
        if (s.shapeType() == 87 || s.shapeType() == 88) {
            // Braces: the legacy adjusts are the curls' depth and the point's place down the
            // brace, in 21600ths of the height; the preset's depth is by the shorter side.
            auto adj = [&](std::uint16_t id, double def) {
                const Property* v = s.property(id);
                return std::clamp(v ? double(static_cast<std::int32_t>(v->value)) : def, 0.0, 21600.0);
            };
            double curl = std::min(adj(pid::adjustValue, 1800), 5400.0), point = adj(std::uint16_t(pid::adjustValue + 1), 10800);
            double ss = std::min(std::abs(out.box.w), std::abs(out.box.h));
            if (ss > 0) out.geometry.adjust = {{"adj1", curl / 21600 * std::abs(out.box.h) / ss * 100000}, {"adj2", point / 21600 * 100000}};
        }
        if (s.shapeType() == 22) {
            // The legacy can's adjust is the depth of its top in 21600ths of the height, the
            // preset's in 100000ths of the shorter side.
            double a = 5400;
            if (const Property* v = s.property(pid::adjustValue)) a = static_cast<std::int32_t>(v->value);
            double ss = std::min(std::abs(out.box.w), std::abs(out.box.h));
            out.geometry.adjust.clear();
            if (ss > 0) out.geometry.adjust.emplace_back("adj", std::clamp(a, 0.0, 10800.0) / 21600 * std::abs(out.box.h) / ss * 100000);
        }
        if (s.shapeType() == 8) {
            // The legacy trapezoid has its wide side on top, the package preset below: the same
            // outline flipped, text upright. Its adjust insets the short side in 21600ths of the
            // width, the preset's in 100000ths of the shorter side.
            out.flipV = !out.flipV;
            double a = 5400;
            if (const Property* v = s.property(pid::adjustValue)) a = static_cast<std::int32_t>(v->value);
            double ss = std::min(std::abs(out.box.w), std::abs(out.box.h));
            out.geometry.adjust.clear();
            if (ss > 0) out.geometry.adjust.emplace_back("adj", std::clamp(a, 0.0, 10800.0) / 21600 * std::abs(out.box.w) / ss * 100000);
        }

        std::uint32_t pic = p.get(pid::pib, 0);
        if (s.shapeType() == 75 || (pic && s.property(pid::pib))) {
            out.kind = draw::Shape::Kind::Picture;
            out.fill.kind = draw::Fill::Kind::None;
            bool emf = false;
            if (const Bytes* mf = ctx.show->picture(pic) ? nullptr : ctx.show->metafile(pic, emf)) {
                // A vector metafile: its drawing as a group over the frame.
                if (auto g = metafileShape(*mf, emf, out.box, unit)) {
                    g->rotation = out.rotation;
                    g->flipH = g->flipH != out.flipH;
                    g->flipV = g->flipV != out.flipV;
                    // The frame's own line, when it asks for one, goes round the drawing.
                    if (p.own(pid::lineBooleans)) {
                        draw::Shape frame;
                        frame.box = g->childBox;
                        frame.line = lowerLine(p, ctx, std::nullopt);
                        if (frame.line.fill.kind != draw::Fill::Kind::None) g->children.push_back(std::move(frame));
                    }
                    return g;
                }
            }
            if (auto picture = ctx.show->picture(pic)) {
                out.fill.kind = draw::Fill::Kind::Picture;
                out.fill.picture = std::move(picture);
                out.fill.crop = draw::Crop{fixed(p.get(pid::cropFromLeft, 0)), fixed(p.get(pid::cropFromTop, 0)),
                                           fixed(p.get(pid::cropFromRight, 0)), fixed(p.get(pid::cropFromBottom, 0))};
                // Picture modes (MS-ODRAW blip properties): a transparent colour, grey or black and
                // white, brightness (-0x8000..0x8000) and contrast (16.16, 1 = unchanged).
                if (auto t = p.get(pid::pictureTransparent); t && *t != 0xFFFFFFFFu)
                    out.fill.transparentColor = resolveColor(*t, ctx);
                if (p.flag(pid::blipBooleans, 1, false)) out.fill.recolor = draw::Fill::Recolor::BiLevel;
                else if (p.flag(pid::blipBooleans, 2, false)) out.fill.recolor = draw::Fill::Recolor::Grayscale;
                out.fill.brightness = std::clamp(p.geti(pid::pictureBrightness, 0) / 32768.0, -1.0, 1.0);
                double contrast = fixed(p.get(pid::pictureContrast, 0x10000));
                out.fill.contrast = contrast <= 0 ? -1.0 : contrast < 1 ? contrast - 1 : 1 - 1 / contrast;
            }
            // Picture frames draw a line only when one is asked for.
            if (p.own(pid::lineBooleans)) out.line = lowerLine(p, ctx, std::nullopt);
        } else {
            out.fill = lowerFill(p, ctx, box);
            // A shaded fill keeps its direction on the page: turning or flipping a shape moves
            // its outline over the shading, as saved files show for turned and flipped bars.
            // The renderer turns and flips the fill with the shape, so undo both here.
            if (out.fill.kind == draw::Fill::Kind::LinearGradient && (out.rotation != 0 || out.flipH || out.flipV)) {
                double a = out.fill.angle - out.rotation;
                if (out.flipH) a = 180 - a;
                if (out.flipV) a = -a;
                out.fill.angle = std::fmod(std::fmod(a, 360.0) + 360.0, 360.0);
            }
            std::optional<draw::Color> fc;
            if (out.fill.kind == draw::Fill::Kind::Solid) fc = out.fill.color;
            out.line = lowerLine(p, ctx, fc);
            // Text boxes and placeholders that say nothing about fill or line have neither.
            if (s.shapeType() == 202 || s.placeholderId() >= 0) {
                if (!p.own(pid::fillBooleans)) out.fill.kind = draw::Fill::Kind::None;
                if (!p.own(pid::lineBooleans)) out.line.fill.kind = draw::Fill::Kind::None;
            }
        }
        if (p.flag(pid::shadowBooleans, 1, false)) {
            out.shadow.present = true;
            out.shadow.color = resolveColor(p.get(pid::shadowColor, 0x808080), ctx);
            out.shadow.color.alpha = std::clamp(fixed(p.get(pid::shadowOpacity, 0x10000)), 0.0, 1.0);
            out.shadow.dx = static_cast<std::int32_t>(p.get(pid::shadowOffsetX, 25400)) / 12700.0;
            out.shadow.dy = static_cast<std::int32_t>(p.get(pid::shadowOffsetY, 25400)) / 12700.0;
            out.shadow.blur = 0;
        }
        if (const TextRun* run = textOverride ? textOverride : s.textRun()) {
            // Slide-number fields: the stored '*' at each SlideNumberMCAtom's position.
            std::optional<TextRun> numbered;
            if (!textOverride && s.clientTextbox() && ctx.slideNumber > 0) {
                std::vector<std::uint32_t> fields;
                for (const Record& c : s.clientTextbox()->children)
                    if (c.type == rt::SlideNumberMCAtom && c.body.size() >= 4) fields.push_back(readU32(c.body, 0));
                // From the end, so that longer numbers do not move the fields still to come.
                std::sort(fields.rbegin(), fields.rend());
                std::u16string t = run->rawText();
                std::u16string number;
                for (char ch : std::to_string(ctx.slideNumber)) number.push_back(char16_t(ch));
                bool changed = false;
                for (std::uint32_t at : fields)
                    if (at < t.size() && t[at] == u'*') {
                        t = t.substr(0, at) + number + t.substr(at + 1);
                        changed = true;
                    }
                if (changed) numbered = run->withText(std::move(t));
            }
            if (numbered) run = &*numbered;
            if (!run->rawText().empty()) {
                int type = run->textType();
                out.text = lowerText(*run, type, p, ctx, textScale);
            }
        }
        if (s.shapeType() == 19 && out.geometry.preset == "arc") return legacyArc(std::move(out), s);
        if (s.placeholderId() >= 0) placeholderAsRectangle(out);
        return out;
    }

    std::optional<draw::Shape> lowerTop(const Shape& s) const {
        if (!s.clientAnchor()) {
            if (!s.childAnchor()) return std::nullopt;
        }
        const RectI a = s.clientAnchor() ? *s.clientAnchor() : *s.childAnchor();
        // Differences in double: stored corners can lie 2^31 apart.
        draw::Rect box{a.left / 8.0, a.top / 8.0, (double(a.right) - a.left) / 8.0, (double(a.bottom) - a.top) / 8.0};
        return lower(s, box, 1.0);
    }
};

// The sheets whose content shows under a slide: the slide's master chain.
std::vector<const Sheet*> masterChain(const Slide& slide) {
    std::vector<const Sheet*> chain;
    const MasterSheet* m = slide.master();
    for (int guard = 0; m && guard < 4; ++guard) {
        if (std::find(chain.begin(), chain.end(), m) != chain.end()) break;  // a master naming itself
        chain.push_back(m);
        if (!m->isTitleMaster()) break;
        m = slide.show().masterById(m->masterIdRef());
    }
    return chain;
}

// Date, slide number and footer: the master's placeholders, shown as the slide's (or the
// document's) headers-and-footers settings ask, unless the slide has placeholders of its own.
void lowerFooters(const Slide& slide, const std::vector<const Sheet*>& chain, const Context& ctx, draw::Scene& scene) {
    const SlideShow& show = slide.show();
    const Record* hf = slide.record().child(rt::HeadersFooters);
    if (!hf) hf = show.document().child(rt::HeadersFooters, 3);
    if (!hf) return;
    const Record* atom = hf->child(rt::HeadersFootersAtom);
    if (!atom || atom->body.size() < 4) return;
    std::uint16_t flags = readU16(atom->body, 2);
    if (show.omitTitlePlace() && slide.record().child(rt::SlideAtom) &&
        readU32(slide.record().child(rt::SlideAtom)->body, 0) == 0)  // SL_TitleSlide
        return;
    auto cstring = [&](std::uint16_t inst) -> std::optional<std::u16string> {
        const Record* r = hf->child(rt::CString, inst);
        if (!r) return std::nullopt;
        std::u16string t(r->body.size() / 2, u'\0');
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = char16_t(r->body[2 * k] | (r->body[2 * k + 1] << 8));
        return t;
    };
    std::vector<int> own;
    for (const Shape* s : slide.getShapes()) own.push_back(s->placeholderId());
    const Sheet* master = chain.empty() ? nullptr : chain.front();
    if (!master) return;
    for (const Shape* s : master->getShapes()) {
        int type = s->placeholderId();
        std::optional<std::u16string> text;
        if (type == 7 && (flags & 0x1) && (flags & 0x4)) text = cstring(0);
        else if (type == 8 && (flags & 0x8)) {
            std::u16string number;
            for (char c : std::to_string(show.firstSlideNumber() + int(slide.index()))) number.push_back(char16_t(c));
            std::u16string t = s->textRun() ? s->textRun()->rawText() : u"*";
            std::u16string out;
            for (char16_t c : t) {
                if (c == u'*') out += number;
                else out.push_back(c);
            }
            text = out;
        } else if (type == 9 && (flags & 0x20)) text = cstring(2);
        if (!text || text->empty()) continue;
        if (std::find(own.begin(), own.end(), type) != own.end()) continue;
        TextRun run = s->textRun() ? s->textRun()->withText(*text) : TextRun().withText(*text);
        Lowerer l{ctx, false, &run};
        if (auto d = l.lowerTop(*s)) scene.shapes.push_back(std::move(*d));
    }
}



}  // namespace

draw::Scene Slide::toScene() const {
    draw::Scene scene;
    PageSize page = show_->getPageSize();
    scene.width = page.width;
    scene.height = page.height;

    std::vector<const Sheet*> chain = masterChain(*this);
    std::vector<const Sheet*> sheets{this};
    sheets.insert(sheets.end(), chain.begin(), chain.end());
    auto isMain = [](const Sheet* s) { return s->record().type == rt::MainMaster; };

    Context ctx;
    ctx.show = show_;
    ctx.slideNumber = show_->firstSlideNumber() + int(index_);
    // Colour scheme and background: the first sheet that has its own and does not follow its
    // master's; a main master always has its own.
    for (const Sheet* s : sheets)
        if (!s->colorScheme().empty() && (isMain(s) || !s->followsMasterScheme())) {
            ctx.scheme = s->colorScheme();
            break;
        }
    if (ctx.scheme.size() < 8)
        ctx.scheme = {0xFFFFFF, 0x000000, 0x808080, 0x000000, 0xBBE0E3, 0x993333, 0x009999, 0x99CC00};
    const Shape* background = nullptr;
    for (const Sheet* s : sheets)
        if (s->backgroundShape() && (isMain(s) || !s->followsMasterBackground())) {
            background = s->backgroundShape();
            break;
        }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (isMain(*it)) ctx.master = static_cast<const MasterSheet*>(*it);
    for (int t = 0; t <= 8; ++t) {
        const Record* atom = ctx.master ? ctx.master->textMasterStyle(t) : nullptr;
        // Text boxes follow the document's default text style when it has one, not the
        // master's copy of it.
        if (t == Other)
            if (const Record* doc = show_->documentTextStyle(Other)) atom = doc;
        if (atom) {
            ctx.styles[t] = readMasterStyle(*atom);
            ctx.haveStyle[t] = true;
        }
    }

    if (background) {
        Props p{background, show_};
        draw::Rect full{0, 0, scene.width, scene.height};
        scene.background = lowerFill(p, ctx, full);
    }

    // Master shapes behind the slide's own, the main master's first.
    Lowerer masterLowerer{ctx, true};
    std::vector<const Sheet*> shown;
    if (followsMasterObjects())
        for (const Sheet* m : chain) {
            shown.push_back(m);
            if (!m->followsMasterObjects() || isMain(m)) break;
        }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        for (const Shape* s : (*it)->getShapes())
            if (auto d = masterLowerer.lowerTop(*s)) scene.shapes.push_back(std::move(*d));
    Lowerer own{ctx, false};
    for (const Shape* s : getShapes())
        if (auto d = own.lowerTop(*s)) scene.shapes.push_back(std::move(*d));
    lowerFooters(*this, chain, ctx, scene);
    return scene;
}

}  // namespace corvasse::ppt
