// Lowering a slide into the draw model: slide ← layout ← master ← theme.
//
// Whatever a part holds that cannot be read (an unknown element, a missing target, absurd
// numbers) is skipped; the rest of the slide is still drawn.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "present/base/errors.h"
#include "present/pptx/chart.h"
#include "present/pptx/lower.h"

namespace corvasse::pptx {

using opc::child;
using opc::localName;

namespace lower {

namespace {

// Coordinates beyond this many points (about 14 km) are damage, not layout.
constexpr double kMaxCoordinate = 4e7;

// The limit is applied in raw attribute units: 4e7 points times 12700 is 5.08e11, and every number
// read through num has to stay within it, whether it is EMU, an angle or a percentage. NaN,
// infinity and larger magnitudes give the fallback, which is not checked itself.
double finiteOr(double v, double fallback) {
    return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate * kEmuPerPoint ? v : fallback;
}

}  // namespace

// from_chars accepts neither leading blanks nor a plus sign, so both are stripped first; it also
// ignores the locale's decimal separator. Text after the number is ignored, apart from a percent
// sign right behind it: "12abc" gives 12, while "50%" gives 50 * 1000 = 50000, the value that
// callers divide by 100000 to get 0.5. Empty or non-numeric text gives the fallback.
double num(const pugi::xml_attribute& a, double fallback) {
    if (!a) return fallback;
    std::string_view s = a.value();
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc()) return fallback;
    // Strict files may write percentages as "50%".
    if (p != s.data() + s.size() && *p == '%') v *= 1000;
    return finiteOr(v, fallback);
}

// The fallback is in points. It is scaled up to EMU before num and scaled down again with the
// result, so an unreadable attribute gives the same fallback as an absent one. For example
// "914400" gives 72.
double emu(const pugi::xml_attribute& a, double fallback) {
    if (!a) return fallback;
    return num(a, fallback * kEmuPerPoint) / kEmuPerPoint;
}

// Spellings are matched exactly, so "TRUE" or "1 " counts as unreadable and gives the caller's
// default, just as an absent attribute does.
bool boolAttr(const pugi::xml_attribute& a, bool fallback) {
    if (!a) return fallback;
    std::string_view v = a.value();
    if (v == "1" || v == "true" || v == "on") return true;
    if (v == "0" || v == "false" || v == "off") return false;
    return fallback;
}

// Returning the element itself lets callers tell noFill, which is found and draws nothing, from an
// empty node, which means that the fill may still be inherited. When a node holds several fill
// elements, the first in document order wins.
pugi::xml_node fillElement(const pugi::xml_node& node) {
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        auto ln = localName(n);
        if (ln == "noFill" || ln == "solidFill" || ln == "gradFill" || ln == "blipFill" || ln == "pattFill" ||
            ln == "grpFill")
            return n;
    }
    return {};
}

pugi::xml_node themeStyle(const pugi::xml_node& list, long idx) {
    // Index 0 and negative indexes name no entry and give an empty node, as does an index past the
    // end of the list. Callers test the node before they use it.
    if (idx < 1) return {};
    long i = 1;
    for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling()) {
        // Text and comment nodes between the entries must not be counted, or the index would point
        // at the wrong entry.
        if (n.type() != pugi::node_element) continue;
        if (i == idx) return n;
        ++i;
    }
    return {};
}

namespace {

// The embed id is looked up in the relationships of the part that holds the fill, so a fill taken
// from the theme must come with the theme's part in its Src, not the slide's. A null result makes
// parseFill return an empty fill rather than nullopt, so a picture that cannot be found does not
// fall through to an inherited fill.
draw::PictureRef blipPicture(const Ctx& ctx, const Src& blipFill) {
    pugi::xml_node blip = child(blipFill.node, "blip");
    if (!blip || !blipFill.part) return nullptr;
    std::string target = blipFill.part->target(opc::relAttr(blip, "embed").value());
    if (target.empty()) return nullptr;  // linked pictures are not fetched
    return ctx.m.picture(target);
}

// Gradients are drawn with two colours, as the office suites whose pictures the thumbnails
// match draw DrawingML fills: of the stops in position order, the neighbouring pair that
// differs most in colour, spread over the whole fill. A mirrored list (dark, light, dark) is
// kept whole: it is an axial gradient, which those suites draw as such.
// A gradient's stops, in position order (stable: equal positions keep their file order) or as
// the file lists them.
std::vector<draw::GradientStop> gradientStops(const pugi::xml_node& gradFill, const ColorContext& colors,
                                              bool sorted = true) {
    std::vector<draw::GradientStop> stops;
    for (pugi::xml_node gs : child(gradFill, "gsLst").children()) {
        if (localName(gs) != "gs") continue;
        auto c = parseColorChild(gs, colors);
        // A stop whose colour cannot be read is left out, so the result can be shorter than the
        // file's list and even empty. Both callers check for that.
        if (!c) continue;
        // Positions are in thousandths of a percent: pos="35000" becomes 0.35. A stop without a
        // position lands at 0, and values outside the range move to the nearer end.
        stops.push_back({std::clamp(num(gs.attribute("pos")) / 100000.0, 0.0, 1.0), *c});
    }
    if (sorted)
        std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    return stops;
}

// The stops must already be in position order, because neighbours are compared. With white at 0,
// (200,200,200) at 0.5 and black at 1, the squared distances are 3 * 55² = 9075 and 3 * 200² =
// 120000, so the second pair wins and the result runs from the grey at 0 to black at 1.
std::vector<draw::GradientStop> twoColourStops(const std::vector<draw::GradientStop>& stops) {
    if (stops.size() < 2) return stops;
    // Two stops are spread over the whole fill as well: positions 0.2 and 0.7 become 0 and 1.
    if (stops.size() == 2) return {{0.0, stops[0].color}, {1.0, stops[1].color}};
    // Colours count as equal when their channel differences add up to at most 3 and their alphas
    // differ by less than 0.02, so rounding in colour transforms does not break the symmetry.
    auto same = [](const draw::Color& a, const draw::Color& b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 3 && std::fabs(a.alpha - b.alpha) < 0.02;
    };
    // The list is compared from both ends inwards, colour with colour, and the two positions must
    // add up to 1 within 0.02, such as 0.25 with 0.75. The middle stop of an odd list has no
    // partner and is not compared.
    bool mirrored = true;
    for (std::size_t i = 0, j = stops.size() - 1; i < j && mirrored; ++i, --j)
        mirrored = same(stops[i].color, stops[j].color) && std::fabs(stops[i].position + stops[j].position - 1) < 0.02;
    if (mirrored) return stops;
    // Alpha is scaled by 255 so that going from opaque to transparent weighs as much as a full
    // change of one colour channel.
    auto distance = [](const draw::Color& a, const draw::Color& b) {
        double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = 255 * (a.alpha - b.alpha);
        return dr * dr + dg * dg + db * db + da * da;
    };
    std::size_t best = 0;
    // Starting below zero lets the first pair win even when all colours are equal and each
    // distance is 0. On a tie the earlier pair stays, because the comparison is strict.
    double most = -1;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        double d = distance(stops[i].color, stops[i + 1].color);
        if (d > most) most = d, best = i;
    }
    return {{0.0, stops[best].color}, {1.0, stops[best + 1].color}};
}

// The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part.
double grey(const draw::Color& c) { return (c.r * 0.299 + c.g * 0.587 + c.b * 0.114) / 255.0; }

// The blip's colour effects (20.1.8): grayscl, biLevel, lum and duotone. The draw model knows
// grey and two-level recolouring and a brightness/contrast pair; a duotone (each pixel's
// luminance mapped linearly from clr1 to clr2) becomes grey recolouring mapped onto the two
// colours' grey levels, which keeps its light and dark where the hue cannot be kept.
void blipLook(const pugi::xml_node& blip, const ColorContext& colors, draw::Fill& fill) {
    // Effects are taken in file order and write to the same few fields, so a later effect replaces
    // what an earlier one set: a biLevel after a grayscl leaves BiLevel, and a duotone overwrites
    // the brightness and contrast of a lum before it.
    for (pugi::xml_node e = blip.first_child(); e; e = e.next_sibling()) {
        auto n = localName(e);
        if (n == "grayscl") {
            fill.recolor = draw::Fill::Recolor::Grayscale;
        } else if (n == "biLevel") {
            fill.recolor = draw::Fill::Recolor::BiLevel;
        } else if (n == "lum") {
            // Both attributes are in thousandths of a percent, so bright="20000" gives 0.2; an
            // absent one gives 0.
            fill.brightness = std::clamp(num(e.attribute("bright")) / 100000.0, -1.0, 1.0);
            fill.contrast = std::clamp(num(e.attribute("contrast")) / 100000.0, -1.0, 1.0);
        } else if (n == "duotone") {
            std::vector<draw::Color> cs;
            for (pugi::xml_node c = e.first_child(); c && cs.size() < 2; c = c.next_sibling())
                if (c.type() == pugi::node_element)
                    if (auto col = parseColorElement(c, colors)) cs.push_back(*col);
            // A duotone needs two readable colours. With fewer, the picture keeps the look that it
            // had before this effect.
            if (cs.size() != 2) continue;
            double lo = grey(cs[0]), hi = grey(cs[1]);
            // The renderer maps x to (x + brightness - 0.5) * k + 0.5 with k = 1 + contrast for a
            // negative contrast; solve for x → lo + x (hi - lo). A reversed pair (a negative)
            // cannot be expressed and is left as it is.
            double k = hi - lo;
            // The limit also keeps the division by k below away from zero, for two colours of
            // nearly the same grey level.
            if (k < 0.02) continue;
            fill.recolor = draw::Fill::Recolor::Grayscale;
            // With grey levels 0.4 and 0.9, k is 0.5, the contrast is -0.5 and the brightness is
            // (0.4 - 0.5 + 0.25) / 0.5 = 0.3. Checked against the renderer's formula, black maps
            // to (0 + 0.3 - 0.5) * 0.5 + 0.5 = 0.4 and white to 0.9.
            fill.contrast = k - 1;
            fill.brightness = std::clamp((lo - 0.5 + 0.5 * k) / k, -1.0, 1.0);
        }
    }
}

}  // namespace

// The two kinds of empty result differ. nullopt means that there is no fill here, so callers go on
// to the next level of inheritance; an engaged but empty Fill means that a fill was given and
// draws nothing, which ends the search. Keep this distinction when adding fill types, or shapes
// will pick up inherited fills that they had overridden.
std::optional<draw::Fill> parseFill(const Ctx& ctx, const Src& src, std::optional<draw::Color> phClr,
                                    const draw::Fill* groupFill) {
    pugi::xml_node f = src.node;
    if (!f) return std::nullopt;
    // phClr stands in for the placeholder colour inside theme style entries. Callers pass the
    // colour of the style reference for those, and nullopt for fills that stand directly in a
    // shape.
    auto colors = ctx.colors(phClr);
    draw::Fill fill;
    auto ln = localName(f);
    if (ln == "noFill") {
        fill.kind = draw::Fill::Kind::None;
    } else if (ln == "solidFill") {
        auto c = parseColorChild(f, colors);
        if (!c) return draw::Fill{};  // an unreadable colour draws nothing
        fill.kind = draw::Fill::Kind::Solid;
        fill.color = *c;
    } else if (ln == "gradFill") {
        fill.stops = gradientStops(f, colors);
        if (fill.stops.empty()) return draw::Fill{};
        if (pugi::xml_node path = child(f, "path")) {
            fill.kind = draw::Fill::Kind::PathGradient;
            std::string_view p = path.attribute("path").value();
            fill.pathShape = p == "rect" ? draw::Fill::PathShape::Rect
                             : p == "shape" ? draw::Fill::PathShape::Shape
                                            : draw::Fill::PathShape::Circle;
            pugi::xml_node r = child(path, "fillToRect");
            // fillToRect gives insets from the four edges, while the focus is a rectangle with a
            // width and height as fractions of the shape. Insets of 50000 on each side become
            // {0.5, 0.5, 0, 0}, a point in the centre; without a fillToRect the focus is the whole
            // shape, {0, 0, 1, 1}.
            double l = num(r.attribute("l")) / 100000.0, t = num(r.attribute("t")) / 100000.0;
            double rr = num(r.attribute("r")) / 100000.0, b = num(r.attribute("b")) / 100000.0;
            fill.focus = draw::Rect{l, t, 1 - l - rr, 1 - t - b};
        } else {
            fill.kind = draw::Fill::Kind::LinearGradient;
            pugi::xml_node lin = child(f, "lin");
            // Angles are in 60000ths of a degree: ang="5400000" is 90. fmod keeps the sign, so a
            // negative angle stays negative.
            fill.angle = std::fmod(num(lin.attribute("ang")) / 60000.0, 360.0);
            // The angle applies to the shape as drawn, whatever "scaled" says: the office
            // suites that the thumbnails match do not stretch it with the shape's proportions.
            fill.scaleWithShape = false;
            // Linear gradients are reduced here, whereas path gradients keep their full list of
            // stops. The list is already sorted, as twoColourStops needs.
            fill.stops = twoColourStops(fill.stops);
        }
        // A gradient with one usable stop has nothing to blend and becomes a solid fill. The
        // colour is copied out first because resetting the fill destroys the stops that hold it.
        if (fill.stops.size() == 1) {
            draw::Color c = fill.stops[0].color;
            fill = draw::Fill{};
            fill.kind = draw::Fill::Kind::Solid;
            fill.color = c;
        }
    } else if (ln == "blipFill") {
        fill.picture = blipPicture(ctx, src);
        // The picture is checked before the kind is set, so a fill of kind Picture that leaves
        // this function has a picture. The picture branch of Lowerer::shape relies on the kind
        // alone.
        if (!fill.picture) return draw::Fill{};
        fill.kind = draw::Fill::Kind::Picture;
        if (pugi::xml_node s = child(f, "srcRect")) {
            // The crop is given as fractions cut from each edge: l="25000" removes the left
            // quarter. The values are not clamped, so a negative inset is passed on as it stands.
            fill.crop = draw::Crop{num(s.attribute("l")) / 100000.0, num(s.attribute("t")) / 100000.0,
                                   num(s.attribute("r")) / 100000.0, num(s.attribute("b")) / 100000.0};
        }
        if (pugi::xml_node tile = child(f, "tile")) {
            fill.tile = true;
            // An absent scale means full size, hence the fallback of 100000, which becomes 1. The
            // offsets are lengths and go through emu into points.
            fill.tileScaleX = num(tile.attribute("sx"), 100000) / 100000.0;
            fill.tileScaleY = num(tile.attribute("sy"), 100000) / 100000.0;
            fill.tileOffsetX = emu(tile.attribute("tx"));
            fill.tileOffsetY = emu(tile.attribute("ty"));
        }
        pugi::xml_node blip = child(f, "blip");
        // The picture's opacity is kept apart from its recolouring: alphaModFix sets the alpha of
        // the fill as a whole, and a missing amt counts as opaque.
        if (pugi::xml_node a = child(blip, "alphaModFix")) fill.alpha = std::clamp(num(a.attribute("amt"), 100000) / 100000.0, 0.0, 1.0);
        blipLook(blip, colors, fill);
    } else if (ln == "pattFill") {
        fill.kind = draw::Fill::Kind::Pattern;
        // A pattern is drawn even if its parts cannot be read: the preset falls back to "pct5",
        // the foreground to opaque black and the background to opaque white.
        fill.pattern = f.attribute("prst") ? f.attribute("prst").value() : "pct5";
        fill.color = parseColorChild(child(f, "fgClr"), colors).value_or(draw::Color{0, 0, 0, 1});
        fill.background = parseColorChild(child(f, "bgClr"), colors).value_or(draw::Color{255, 255, 255, 1});
    } else if (ln == "grpFill") {
        // The enclosing group's fill is copied whole. Outside a group that has a fill, grpFill
        // draws nothing and does not fall back to the shape's style.
        if (groupFill) return *groupFill;
        return draw::Fill{};
    } else {
        // An element that is not a known fill counts as no fill at all, so the caller may still
        // inherit one.
        return std::nullopt;
    }
    return fill;
}

namespace {

// The lists alternate dash and gap, in the same units as the custDash values in parseLine after
// their division. An unknown name and "solid" both give an empty list, which stands for an
// unbroken line.
std::vector<double> presetDash(std::string_view name) {
    if (name == "dot") return {1, 3};
    if (name == "dash") return {4, 3};
    if (name == "lgDash") return {8, 3};
    if (name == "dashDot") return {4, 3, 1, 3};
    if (name == "lgDashDot") return {8, 3, 1, 3};
    if (name == "lgDashDotDot") return {8, 3, 1, 3, 1, 3};
    if (name == "sysDash") return {3, 1};
    if (name == "sysDot") return {1, 1};
    if (name == "sysDashDot") return {3, 1, 1, 1};
    if (name == "sysDashDotDot") return {3, 1, 1, 1, 1, 1};
    return {};
}

// An absent or unknown type gives None, and this still counts as an answer in parseLine: a headEnd
// with type="none" on the shape switches off an arrow head from its theme line.
draw::LineEnd lineEnd(const pugi::xml_node& e) {
    draw::LineEnd end;
    std::string_view t = e.attribute("type").value();
    using K = draw::LineEnd::Kind;
    end.kind = t == "triangle" ? K::Triangle
               : t == "stealth" ? K::Stealth
               : t == "diamond" ? K::Diamond
               : t == "oval"    ? K::Oval
               : t == "arrow"   ? K::Arrow
                                : K::None;
    // Sizes are 0 for small, 1 for medium and 2 for large. An absent or unknown size is medium.
    auto size = [](std::string_view v) { return v == "sm" ? 0 : v == "lg" ? 2 : 1; };
    end.width = size(e.attribute("w").value());
    end.length = size(e.attribute("len").value());
    return end;
}

}  // namespace

// Each property is settled on its own by the first node in the list that states it, with one
// "have" flag per property. A shape that gives just a width thus still takes its colour and dash
// from the theme line further down the list. The order of lns is therefore the order of
// precedence, and a line for which no node gives a fill ends with the kind None set below.
draw::Line parseLine(const Ctx& ctx, const std::vector<Src>& lns, std::optional<draw::Color> phClr) {
    draw::Line line;
    line.fill.kind = draw::Fill::Kind::None;
    bool haveFill = false, haveWidth = false, haveDash = false, haveCap = false, haveJoin = false, haveCmpd = false;
    bool haveHead = false, haveTail = false;
    for (const Src& s : lns) {
        pugi::xml_node ln = s.node;
        if (!ln) continue;
        // The flag rather than the value marks the width as settled, so an explicit w="0" is kept
        // and does not give way to an inherited width.
        if (!haveWidth && ln.attribute("w")) {
            line.width = std::clamp(emu(ln.attribute("w")), 0.0, 1000.0);
            haveWidth = true;
        }
        if (!haveCap && ln.attribute("cap")) {
            std::string_view c = ln.attribute("cap").value();
            line.cap = c == "rnd" ? draw::Line::Cap::Round : c == "sq" ? draw::Line::Cap::Square : draw::Line::Cap::Flat;
            haveCap = true;
        }
        if (!haveCmpd && ln.attribute("cmpd")) {
            std::string_view c = ln.attribute("cmpd").value();
            using C = draw::Line::Compound;
            line.compound = c == "dbl" ? C::Double : c == "thickThin" ? C::ThickThin : c == "thinThick" ? C::ThinThick
                            : c == "tri" ? C::Triple : C::Single;
            haveCmpd = true;
        }
        if (!haveFill) {
            if (pugi::xml_node f = fillElement(ln)) {
                // The colour stored with the node wins over the phClr argument, because each theme
                // line in the list belongs to a style reference of its own. A noFill is a valid
                // answer too: it sets haveFill and keeps an inherited line from appearing.
                if (auto fill = parseFill(ctx, Src{f, s.part}, s.phClr ? s.phClr : phClr, nullptr)) {
                    line.fill = *fill;
                    haveFill = true;
                }
                // Gradient lines are drawn in one colour, the middle one of the stop list as the
                // file gives it, as the office suites that the thumbnails match draw them.
                if (localName(f) == "gradFill" && line.fill.kind != draw::Fill::Kind::None) {
                    // The stops are read again in file order because parseFill has sorted them and
                    // may have cut them down to two. The index is size / 2: the second of two or
                    // three stops, the third of four.
                    auto stops = gradientStops(f, ctx.colors(s.phClr ? s.phClr : phClr), false);
                    if (!stops.empty()) {
                        line.fill = draw::Fill{};
                        line.fill.kind = draw::Fill::Kind::Solid;
                        line.fill.color = stops[stops.size() / 2].color;
                    }
                }
            }
        }
        if (!haveDash) {
            if (pugi::xml_node d = child(ln, "prstDash")) {
                // "solid" gives an empty list but still sets the flag, so a shape can replace a
                // dashed theme line with an unbroken one.
                line.dash = presetDash(d.attribute("val").value());
                haveDash = true;
            } else if (pugi::xml_node cd = child(ln, "custDash")) {
                for (pugi::xml_node ds : cd.children()) {
                    if (localName(ds) != "ds") continue;
                    // Each ds adds one dash and one gap, so the list keeps an even length.
                    // d="300000" with sp="100000" gives {3, 1}, the same as the preset sysDash;
                    // negative lengths become 0.
                    line.dash.push_back(std::max(0.0, num(ds.attribute("d")) / 100000.0));
                    line.dash.push_back(std::max(0.0, num(ds.attribute("sp")) / 100000.0));
                }
                haveDash = true;
            }
        }
        if (!haveJoin) {
            if (child(ln, "round")) line.join = draw::Line::Join::Round, haveJoin = true;
            else if (child(ln, "bevel")) line.join = draw::Line::Join::Bevel, haveJoin = true;
            else if (child(ln, "miter")) line.join = draw::Line::Join::Miter, haveJoin = true;
        }
        if (!haveHead) {
            if (pugi::xml_node h = child(ln, "headEnd")) line.head = lineEnd(h), haveHead = true;
        }
        if (!haveTail) {
            if (pugi::xml_node t = child(ln, "tailEnd")) line.tail = lineEnd(t), haveTail = true;
        }
    }
    // 0.75 points is 9525 EMU, the width of a line for which no node in the list gives a w.
    if (!haveWidth) line.width = 0.75;
    return line;
}

namespace {

// ---- geometry --------------------------------------------------------------------------------

// Guide formulas of custom geometry (20.1.9.11), evaluated in path units of the shape's size.
class Guides {
public:
    // These are the names that formulas may use without defining them. Angles are in 60000ths of a
    // degree, so cd4, a quarter of a circle, is 5400000 and 3cd4 is 16200000. The sizes are in
    // whatever unit the caller passes; customGeometry passes EMU.
    Guides(double w, double h) {
        double ss = std::min(w, h), ls = std::max(w, h);
        vals_ = {{"w", w}, {"h", h}, {"l", 0}, {"t", 0}, {"r", w}, {"b", h}, {"hc", w / 2}, {"vc", h / 2},
                 {"wd2", w / 2}, {"hd2", h / 2}, {"wd3", w / 3}, {"hd3", h / 3}, {"wd4", w / 4}, {"hd4", h / 4},
                 {"wd5", w / 5}, {"hd5", h / 5}, {"wd6", w / 6}, {"hd6", h / 6}, {"wd8", w / 8}, {"hd8", h / 8},
                 {"wd10", w / 10}, {"hd10", h / 10}, {"wd12", w / 12}, {"wd32", w / 32}, {"ss", ss}, {"ls", ls},
                 {"ssd2", ss / 2}, {"ssd4", ss / 4}, {"ssd6", ss / 6}, {"ssd8", ss / 8}, {"ssd16", ss / 16},
                 {"ssd32", ss / 32}, {"cd2", 10800000}, {"cd4", 5400000}, {"cd8", 2700000}, {"3cd4", 16200000},
                 {"3cd8", 8100000}, {"5cd8", 13500000}, {"7cd8", 18900000}};
    }
    // A token is either a number or the name of a guide. An unknown name gives 0, so one broken
    // formula does not cost the whole outline.
    double get(std::string_view token) const {
        double v = 0;
        auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        // The number must use up the whole token. Names such as "3cd4" begin with a digit, and
        // from_chars would read them as 3 and stop; the check on the end pointer sends them to the
        // name lookup instead.
        if (ec == std::errc() && p == token.data() + token.size()) return std::isfinite(v) ? v : 0;
        auto it = vals_.find(std::string(token));
        return it == vals_.end() ? 0 : it->second;
    }
    // Stores one guide under its name, evaluated at once from the values known so far. Guides must
    // therefore be defined in file order: a formula sees the guides before it, and a name defined
    // again replaces the earlier value, a built-in one included.
    void define(const pugi::xml_node& gd) {
        std::string name = gd.attribute("name").value();
        std::string_view f = gd.attribute("fmla").value();
        std::vector<std::string_view> a;
        // The formula is split at blanks, and runs of blanks leave no empty tokens. The operator
        // ends up in a[0] and its operands in a[1] to a[3]; the views point into the attribute's
        // text, so nothing is copied.
        while (!f.empty()) {
            auto sp = f.find(' ');
            std::string_view tok = f.substr(0, sp);
            if (!tok.empty()) a.push_back(tok);
            if (sp == std::string_view::npos) break;
            f.remove_prefix(sp + 1);
        }
        if (a.empty() || name.empty()) return;
        // A missing operand counts as 0, so a formula that is cut short still gives a value.
        auto x = [&](std::size_t i) { return i < a.size() ? get(a[i]) : 0.0; };
        // Turns 60000ths of a degree into radians. The trigonometric operators multiply by it, and
        // at2 divides by it to return an angle in the file's unit: "at2 1 1" gives 45 degrees,
        // that is 2700000.
        constexpr double kDeg = 3.14159265358979323846 / 180.0 / 60000.0;
        std::string_view op = a[0];
        double v = 0;
        if (op == "val") v = x(1);
        else if (op == "*/") v = x(3) != 0 ? x(1) * x(2) / x(3) : 0;
        else if (op == "+-") v = x(1) + x(2) - x(3);
        else if (op == "+/") v = x(3) != 0 ? (x(1) + x(2)) / x(3) : 0;
        else if (op == "?:") v = x(1) > 0 ? x(2) : x(3);
        else if (op == "abs") v = std::fabs(x(1));
        else if (op == "at2") v = std::atan2(x(2), x(1)) / kDeg;
        else if (op == "cat2") v = x(1) * std::cos(std::atan2(x(3), x(2)));
        else if (op == "cos") v = x(1) * std::cos(x(2) * kDeg);
        else if (op == "max") v = std::max(x(1), x(2));
        else if (op == "min") v = std::min(x(1), x(2));
        else if (op == "mod") v = std::sqrt(x(1) * x(1) + x(2) * x(2) + x(3) * x(3));
        else if (op == "pin") v = x(2) < x(1) ? x(1) : x(2) > x(3) ? x(3) : x(2);
        else if (op == "sat2") v = x(1) * std::sin(std::atan2(x(3), x(2)));
        else if (op == "sin") v = x(1) * std::sin(x(2) * kDeg);
        else if (op == "sqrt") v = x(1) > 0 ? std::sqrt(x(1)) : 0;
        else if (op == "tan") v = x(1) * std::tan(x(2) * kDeg);
        // Overflow and NaN are stored as 0, so that they do not spread into the guides and points
        // computed from this one.
        vals_[name] = std::isfinite(v) ? v : 0;
    }

private:
    std::map<std::string, double> vals_;
};

std::vector<draw::Path> customGeometry(const pugi::xml_node& cust, double shapeW, double shapeH) {
    std::vector<draw::Path> paths;
    // Guides refer to the shape's size in EMU, as the paths' default coordinate space does.
    Guides g(shapeW * kEmuPerPoint, shapeH * kEmuPerPoint);
    // Adjust values come first because the formulas in gdLst refer to them by name, and both must
    // be in place before a path point is evaluated.
    for (pugi::xml_node gd : child(cust, "avLst").children()) g.define(gd);
    for (pugi::xml_node gd : child(cust, "gdLst").children()) g.define(gd);
    // The count runs over all paths of the shape. When it passes the limit, the paths already
    // finished are returned and the one being read is dropped with the rest.
    std::size_t commands = 0;
    for (pugi::xml_node p : child(cust, "pathLst").children()) {
        if (localName(p) != "path") continue;
        draw::Path path;
        path.w = num(p.attribute("w"));
        path.h = num(p.attribute("h"));
        // A path without a size of its own is drawn in the shape's size in EMU, the unit in which
        // the guides were computed. A path with w and h has its own coordinate space, which
        // travels with it in path.w and path.h.
        if (path.w == 0 && path.h == 0) {
            path.w = shapeW * kEmuPerPoint;
            path.h = shapeH * kEmuPerPoint;
        }
        std::string_view fill = p.attribute("fill").value();
        using FM = draw::Path::FillMode;
        path.fillMode = fill == "none" ? FM::None : fill == "lighten" ? FM::Lighten : fill == "lightenLess" ? FM::LightenLess
                        : fill == "darken" ? FM::Darken : fill == "darkenLess" ? FM::DarkenLess : FM::Norm;
        path.stroke = boolAttr(p.attribute("stroke"), true);
        // Coordinates may be numbers or guide names, so they go through the guides rather than
        // through num.
        auto pt = [&](const pugi::xml_node& n, double& x, double& y) {
            x = g.get(n.attribute("x").value());
            y = g.get(n.attribute("y").value());
        };
        for (pugi::xml_node c : p.children()) {
            auto ln = localName(c);
            draw::PathCommand cmd;
            std::vector<pugi::xml_node> pts;
            for (pugi::xml_node q : c.children())
                if (localName(q) == "pt") pts.push_back(q);
            using Op = draw::PathCommand::Op;
            // A command is taken when it has at least the points that it needs, and surplus points
            // are ignored. One with too few falls through to the last branch and is skipped, while
            // the commands around it are kept.
            if (ln == "moveTo" && pts.size() >= 1) {
                cmd.op = Op::MoveTo;
                pt(pts[0], cmd.x1, cmd.y1);
            } else if (ln == "lnTo" && pts.size() >= 1) {
                cmd.op = Op::LineTo;
                pt(pts[0], cmd.x1, cmd.y1);
            } else if (ln == "cubicBezTo" && pts.size() >= 3) {
                cmd.op = Op::CubicTo;
                pt(pts[0], cmd.x1, cmd.y1);
                pt(pts[1], cmd.x2, cmd.y2);
                pt(pts[2], cmd.x3, cmd.y3);
            } else if (ln == "quadBezTo" && pts.size() >= 2) {
                cmd.op = Op::QuadTo;
                pt(pts[0], cmd.x1, cmd.y1);
                pt(pts[1], cmd.x2, cmd.y2);
            } else if (ln == "arcTo") {
                cmd.op = Op::ArcTo;
                // The radii stay in path units, while the angles are turned into degrees:
                // swAng="cd4" resolves to 5400000 and becomes 90.
                cmd.wR = g.get(c.attribute("wR").value());
                cmd.hR = g.get(c.attribute("hR").value());
                cmd.stAng = g.get(c.attribute("stAng").value()) / 60000.0;
                cmd.swAng = g.get(c.attribute("swAng").value()) / 60000.0;
            } else if (ln == "close") {
                cmd.op = Op::Close;
            } else {
                continue;
            }
            path.commands.push_back(cmd);
            if (++commands > limits::kMaxPathCommands) return paths;  // the rest of a runaway freeform is dropped
        }
        if (!path.commands.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

// The geometry of the nearest spPr in the chain that has one; a rectangle otherwise.
draw::Geometry geometry(const std::vector<Src>& spPrs, double w, double h) {
    // The search ends at the first spPr that has a geometry, so adjust values are not merged
    // across levels. A preset is tried before a custom outline within the same spPr.
    draw::Geometry geo;
    for (const Src& s : spPrs) {
        if (pugi::xml_node prst = child(s.node, "prstGeom")) {
            geo.preset = prst.attribute("prst") ? prst.attribute("prst").value() : "rect";
            for (pugi::xml_node gd : child(prst, "avLst").children()) {
                std::string_view f = gd.attribute("fmla").value();
                // Adjust values of presets are plain constants, such as "val 16667". Other
                // formulas are skipped, which leaves that adjustment out of the list.
                if (f.substr(0, 4) != "val ") continue;
                double v = 0;
                std::string_view t = f.substr(4);
                auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
                if (ec != std::errc() || !std::isfinite(v)) continue;
                // Adjust values beyond any sensible range are clamped, not passed on.
                geo.adjust.emplace_back(gd.attribute("name").value(), std::clamp(v, -1e9, 1e9));
            }
            return geo;
        }
        if (pugi::xml_node cust = child(s.node, "custGeom")) {
            geo.preset.clear();
            geo.custom = customGeometry(cust, w, h);
            return geo;
        }
    }
    return geo;
}

// ---- shapes --------------------------------------------------------------------------------

enum class Level { Slide, Layout, Master };

// A position as the file gives it, in points and degrees. box lies in the parent's coordinates,
// and child is the coordinate space that a group sets up for its children. present tells a missing
// xfrm from one that is all zeros, which callers need in order to go on to an inherited position.
struct Xfrm {
    bool present = false;
    draw::Rect box;
    double rotation = 0;
    bool flipH = false, flipV = false;
    draw::Rect child;
};

Xfrm readXfrm(const pugi::xml_node& x) {
    Xfrm out;
    if (!x) return out;
    out.present = true;
    pugi::xml_node off = child(x, "off"), ext = child(x, "ext");
    // Negative extents become 0. The child extents below are not clamped; group checks them before
    // use.
    out.box = draw::Rect{emu(off.attribute("x")), emu(off.attribute("y")), std::max(0.0, emu(ext.attribute("cx"))),
                         std::max(0.0, emu(ext.attribute("cy")))};
    // rot="2700000" is 45 degrees. Whole turns are dropped and the sign is kept.
    out.rotation = std::fmod(num(x.attribute("rot")) / 60000.0, 360.0);
    out.flipH = boolAttr(x.attribute("flipH"), false);
    out.flipV = boolAttr(x.attribute("flipV"), false);
    pugi::xml_node choff = child(x, "chOff"), chext = child(x, "chExt");
    out.child = draw::Rect{emu(choff.attribute("x")), emu(choff.attribute("y")), emu(chext.attribute("cx")),
                           emu(chext.attribute("cy"))};
    return out;
}

struct Placeholders {
    std::string type;
    std::optional<std::int64_t> idx;
    bool present = false;
};

// The non-visual properties have a different name for each kind of shape, such as nvSpPr, nvPicPr
// or nvGraphicFramePr, so they are found by the start and end of the name. A ph without a type
// counts as "obj", the standard's default.
Placeholders placeholderOf(const pugi::xml_node& shape) {
    Placeholders p;
    pugi::xml_node nv;
    for (pugi::xml_node n = shape.first_child(); n; n = n.next_sibling()) {
        auto ln = localName(n);
        if (ln.size() > 2 && ln.substr(0, 2) == "nv" && ln.substr(ln.size() - 2) == "Pr") {
            nv = n;
            break;
        }
    }
    pugi::xml_node ph = child(child(nv, "nvPr"), "ph");
    if (!ph) return p;
    p.present = true;
    p.type = ph.attribute("type") ? ph.attribute("type").value() : "obj";
    if (ph.attribute("idx")) {
        // A negative or unreadable idx leaves the optional empty, so an index that could not be
        // read is not mistaken for index 0.
        double v = num(ph.attribute("idx"), -1);
        if (v >= 0) p.idx = std::int64_t(v);
    }
    return p;
}

pugi::xml_node cNvPr(const pugi::xml_node& shape) {
    for (pugi::xml_node n = shape.first_child(); n; n = n.next_sibling()) {
        auto ln = localName(n);
        if (ln.size() > 2 && ln.substr(0, 2) == "nv") return child(n, "cNvPr");
    }
    return {};
}

// Walks a shape tree and appends the lowered shapes to a list in file order. tree hands each child
// to element, which sends it to shape, group or frame; groups and diagrams call tree again for
// their content. The class keeps a reference and a pointer to its context and background, so both
// must outlive it.
class Lowerer {
public:
    Lowerer(const Ctx& ctx, const draw::Fill* background) : ctx_(ctx), background_(background) {}

    void tree(const pugi::xml_node& spTree, const XmlPart* part, Level level, bool skipPlaceholders,
              std::vector<draw::Shape>& out, const draw::Fill* groupFill, int depth) {
        // The depth grows with each group, alternate content and diagram, which bounds the
        // recursion on deeply nested files. Content beyond the limit is dropped.
        if (depth > limits::kMaxGroupDepth) return;
        for (pugi::xml_node n = spTree.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            // The catch sits inside the loop so that reading goes on with the next sibling. Shapes
            // that were appended before the failure stay in the list.
            try {
                element(n, part, level, skipPlaceholders, out, groupFill, depth);
            } catch (const Failure&) {
                // One unreadable shape does not cost the slide.
            }
        }
    }

private:
    void element(const pugi::xml_node& n, const XmlPart* part, Level level, bool skipPlaceholders,
                 std::vector<draw::Shape>& out, const draw::Fill* groupFill, int depth) {
        auto ln = localName(n);
        if (ln == "AlternateContent") {
            // The fallback is what a reader of the original standard is meant to draw.
            pugi::xml_node branch = child(n, "Fallback");
            if (!branch) branch = child(n, "Choice");
            // The branch is walked as a tree of its own because it may hold several shapes. If
            // neither branch exists, the node is empty and the loop in tree does nothing.
            tree(branch, part, level, skipPlaceholders, out, groupFill, depth + 1);
            return;
        }
        if (ln != "sp" && ln != "grpSp" && ln != "pic" && ln != "cxnSp" && ln != "graphicFrame") return;
        if (boolAttr(cNvPr(n).attribute("hidden"), false)) return;
        Placeholders ph = placeholderOf(n);
        // Placeholders on a master or layout are templates: slides inherit from them through
        // chain, but their own content must not show on the slide.
        if (skipPlaceholders && ph.present) return;
        if (ln == "grpSp") group(n, part, level, out, groupFill, depth);
        else if (ln == "graphicFrame") frame(n, part, level, out, groupFill, depth);
        else shape(n, part, level, ph, out, groupFill);
    }

    // The inheritance chain of a shape: itself, then the layout's and the master's placeholder.
    std::vector<Src> chain(const pugi::xml_node& n, const XmlPart* part, Level level, const Placeholders& ph) {
        // The shape itself is entry 0, and each entry carries its own part because relationship
        // ids differ between parts. Shapes that are not placeholders inherit nothing here, so
        // their chain has this one entry.
        std::vector<Src> c{{n, part}};
        if (!ph.present) return c;
        if (level == Level::Slide && ctx_.layout) {
            if (pugi::xml_node l = findPlaceholder(ctx_.layout->placeholders, ph.type, ph.idx, false))
                c.push_back({l, ctx_.layout->part.get()});
        }
        if ((level == Level::Slide || level == Level::Layout) && ctx_.master) {
            // The layout placeholder's own type decides which master placeholder it follows.
            std::string type = ph.type;
            // A slide placeholder often gives just an idx, which makes its type "obj". If that idx
            // leads to a layout placeholder of type "body", the master is searched for "body".
            // Without a match in the layout, the shape's own type is used.
            if (c.size() > 1) {
                Placeholders lp = placeholderOf(c[1].node);
                if (lp.present) type = lp.type;
            }
            if (pugi::xml_node m = findPlaceholder(ctx_.master->placeholders, type, std::nullopt, true))
                c.push_back({m, ctx_.master->part.get()});
        }
        return c;
    }

    // Levels without shape properties are left out, so positions in this list do not match
    // positions in the chain. The part is copied along for each entry.
    static std::vector<Src> spPrs(const std::vector<Src>& chain) {
        std::vector<Src> out;
        for (const auto& s : chain) {
            pugi::xml_node sp = child(s.node, "spPr");
            if (!sp) sp = child(s.node, "grpSpPr");
            if (sp) out.push_back({sp, s.part});
        }
        return out;
    }

    // Colour of a style reference (fillRef, lnRef, fontRef): its colour child.
    std::optional<draw::Color> refColor(const pugi::xml_node& ref) {
        return parseColorChild(ref, ctx_.colors());
    }

    void shape(const pugi::xml_node& n, const XmlPart* part, Level level, const Placeholders& ph,
               std::vector<draw::Shape>& out, const draw::Fill* groupFill) {
        std::vector<Src> c = chain(n, part, level, ph);
        std::vector<Src> pr = spPrs(c);
        draw::Shape s;
        s.name = cNvPr(n).attribute("name").value();
        Xfrm x;
        // The nearest xfrm is taken whole: position, size, rotation and flips come from the same
        // level. A shape without any keeps an empty box at the origin.
        for (const auto& p : pr) {
            x = readXfrm(child(p.node, "xfrm"));
            if (x.present) break;
        }
        s.box = x.box;
        s.rotation = x.rotation;
        s.flipH = x.flipH;
        s.flipV = x.flipV;
        // Placeholders are drawn as rectangles, whatever geometry they were given, as the
        // office suites that the thumbnails match draw their text placeholders.
        if (!ph.present || localName(n) != "sp") s.geometry = geometry(pr, s.box.w, s.box.h);

        // Each level of the chain gives its spPr first, then its own style references: a
        // shape's style outranks what its placeholders inherit.
        pugi::xml_node style;
        for (const auto& l : c)
            if ((style = child(l.node, "style"))) break;
        // Gives the fill of a style's fillRef. Index 0 means explicitly no fill and ends the
        // search, while a missing reference, theme or entry gives nullopt and lets the search go
        // on. Indexes from 1001 count through the background fills, so 1002 is the second of them.
        // The colour of the reference takes the place of phClr in the entry.
        auto styleFill = [&](const pugi::xml_node& st) -> std::optional<draw::Fill> {
            pugi::xml_node ref = child(st, "fillRef");
            long idx = long(num(ref.attribute("idx")));
            if (!ref || !ctx_.theme) return std::nullopt;
            if (idx == 0) return draw::Fill{};
            pugi::xml_node entry = idx >= 1001 ? themeStyle(ctx_.theme->bgFillStyles, idx - 1000)
                                               : themeStyle(ctx_.theme->fillStyles, idx);
            if (!entry) return std::nullopt;
            return parseFill(ctx_, Src{entry, ctx_.theme->part.get()}, refColor(ref), groupFill);
        };

        std::optional<draw::Fill> fill;
        bool isPic = localName(n) == "pic";
        if (isPic) {
            pugi::xml_node bf = child(n, "blipFill");
            // A picture takes its fill from its own blipFill and does not look at the chain. If
            // the image cannot be found, the whole shape is dropped, its outline and text
            // included.
            fill = parseFill(ctx_, Src{bf, part}, std::nullopt, groupFill);
            if (!fill || fill->kind != draw::Fill::Kind::Picture) return;  // nothing to show
            s.kind = draw::Shape::Kind::Picture;
        } else {
            for (const auto& l : c) {
                pugi::xml_node spPr = child(l.node, "spPr");
                // A noFill gives an engaged fill and so ends the loop, which keeps the style and
                // the placeholders from filling a shape that was explicitly left empty.
                if (pugi::xml_node f = fillElement(spPr)) fill = parseFill(ctx_, Src{f, l.part}, std::nullopt, groupFill);
                if (!fill)
                    if (pugi::xml_node st = child(l.node, "style")) fill = styleFill(st);
                if (fill) break;
            }
        }
        if (fill) s.fill = *fill;
        // useBgFill: the shape shows the slide's background where it lies.
        if (!isPic && boolAttr(n.attribute("useBgFill"), false) && background_) s.fill = *background_;

        // Line: the same order, merged property by property.
        std::vector<Src> lns;
        for (const auto& l : c) {
            if (pugi::xml_node ln = child(child(l.node, "spPr"), "ln")) lns.push_back({ln, l.part});
            pugi::xml_node ref = child(child(l.node, "style"), "lnRef");
            long idx = long(num(ref.attribute("idx")));
            // A lnRef with index 0 adds nothing to the list. The colour of the reference is stored
            // with the entry, since a list can hold theme lines from several levels, each with a
            // colour of its own.
            if (ref && ctx_.theme && idx > 0)
                if (pugi::xml_node entry = themeStyle(ctx_.theme->lineStyles, idx))
                    lns.push_back({entry, ctx_.theme->part.get(), refColor(ref)});
        }
        s.line = parseLine(ctx_, lns, std::nullopt);
        if (lns.empty()) s.line.fill.kind = draw::Fill::Kind::None;

        // Outer shadow: the nearest effect list, the shape's own or its style's.
        for (const auto& l : c) {
            pugi::xml_node effects = child(child(l.node, "spPr"), "effectLst");
            std::optional<draw::Color> ph;
            if (!effects) {
                pugi::xml_node ref = child(child(l.node, "style"), "effectRef");
                long idx = long(num(ref.attribute("idx")));
                // A level with neither an effect list nor a usable reference says nothing about
                // effects, so the next level is asked.
                if (!ref || !ctx_.theme) continue;
                effects = child(themeStyle(ctx_.theme->effectStyles, idx), "effectLst");
                ph = refColor(ref);
                // A reference that leads to no effect list, such as one with index 0, is an answer
                // too: no shadow, and no look at the placeholders.
                if (!effects) break;
            }
            if (pugi::xml_node sh = child(effects, "outerShdw")) {
                auto color = parseColorChild(sh, ctx_.colors(ph));
                if (color) {
                    double dist = std::clamp(emu(sh.attribute("dist")), 0.0, 1000.0);
                    // The direction is turned from 60000ths of a degree into radians. Since y
                    // grows downwards, dir="5400000" (90 degrees) with dist="38100" (3 points)
                    // gives dx of about 0 and dy = 3, a shadow straight below the shape.
                    double dir = num(sh.attribute("dir")) / 60000.0 * 3.14159265358979323846 / 180.0;
                    s.shadow.present = true;
                    s.shadow.color = *color;
                    s.shadow.dx = dist * std::cos(dir);
                    s.shadow.dy = dist * std::sin(dir);
                    s.shadow.blur = std::clamp(emu(sh.attribute("blurRad")), 0.0, 1000.0);
                }
            }
            // An effect list ends the search even when it has no outer shadow, so an empty
            // effectLst on a shape switches off the shadow of its style.
            break;
        }

        // Text.
        TextSources ts;
        ts.body = Src{child(n, "txBody"), part};
        // Starts at 1 because entry 0 is the shape itself, whose text is already in ts.body. A
        // placeholder without a txBody still adds an entry, with an empty node.
        for (std::size_t i = 1; i < c.size(); ++i) ts.inheritedBodies.push_back({child(c[i].node, "txBody"), c[i].part});
        if (style) ts.fontRef = child(style, "fontRef");
        if (ph.present && ctx_.master) {
            pugi::xml_node tx = child(ctx_.master->part->root(), "txStyles");
            const std::string& t = ph.type;
            // Titles take the title style, and date, footer, slide number and header take the
            // other style. Every other placeholder type, "obj" included, takes the body style.
            if (t == "title" || t == "ctrTitle") ts.masterStyle = child(tx, "titleStyle");
            else if (t == "dt" || t == "ftr" || t == "sldNum" || t == "hdr") ts.masterStyle = child(tx, "otherStyle");
            else ts.masterStyle = child(tx, "bodyStyle");
        } else if (level == Level::Master && ctx_.master) {
            ts.masterStyle = child(child(ctx_.master->part->root(), "txStyles"), "otherStyle");
        }
        // Text is drawn when the shape has a body of its own. The inherited bodies supply
        // properties, so a layout's prompt text does not show on the slide.
        if (ts.body.node) s.text = lowerText(ctx_, ts);

        // Diagram drawings place the text in a box of its own (dsp:txXfrm), which does not turn
        // with the shape.
        Xfrm tx = readXfrm(child(n, "txXfrm"));
        if (tx.present && s.text) {
            draw::Shape t;
            t.name = s.name + " text";
            t.box = tx.box;
            // The 360 added turns a small negative sum positive: -90 + 0 becomes 270. A shape at
            // 270 with a text box at 180 gives 810, which comes out as 90.
            t.rotation = std::fmod(s.rotation + tx.rotation + 360.0, 360.0);  // txXfrm turns relative to the shape
            t.fill.kind = draw::Fill::Kind::None;
            t.line.fill.kind = draw::Fill::Kind::None;
            t.text = std::move(s.text);
            // Moving out of an optional leaves it engaged with a moved-from value, so it has to be
            // reset or the shape would keep an empty text frame. The shape is then added before
            // its text, which puts the text on top.
            s.text.reset();
            out.push_back(std::move(s));
            out.push_back(std::move(t));
            return;
        }
        out.push_back(std::move(s));
    }

    void group(const pugi::xml_node& n, const XmlPart* part, Level level, std::vector<draw::Shape>& out,
               const draw::Fill* groupFill, int depth) {
        pugi::xml_node pr = child(n, "grpSpPr");
        Xfrm x = readXfrm(child(pr, "xfrm"));
        draw::Shape g;
        g.kind = draw::Shape::Kind::Group;
        g.name = cNvPr(n).attribute("name").value();
        g.box = x.box;
        g.rotation = x.rotation;
        g.flipH = x.flipH;
        g.flipV = x.flipV;
        g.childBox = x.child;
        // Without a usable child size the group would have no scale. Taking the group's own size
        // makes the scale 1 and keeps the child offset as it was read.
        if (g.childBox.w <= 0 || g.childBox.h <= 0) g.childBox = draw::Rect{g.childBox.x, g.childBox.y, g.box.w, g.box.h};
        std::optional<draw::Fill> own;
        // The outer fill is passed in so that a group whose own fill is grpFill takes it from the
        // group around it.
        if (pugi::xml_node f = fillElement(pr)) own = parseFill(ctx_, Src{f, part}, std::nullopt, groupFill);
        // Points either into the local own or at the caller's fill, and both live until tree has
        // returned. A group with noFill counts as having a fill, so children with grpFill draw
        // none.
        const draw::Fill* fillForChildren = own ? &*own : groupFill;
        // The group node itself is walked as a tree; its property children are passed over because
        // element accepts shape names alone.
        tree(n, part, level, false, g.children, fillForChildren, depth + 1);
        if (!g.children.empty()) out.push_back(std::move(g));
    }

    void frame(const pugi::xml_node& n, const XmlPart* part, Level level, std::vector<draw::Shape>& out,
               const draw::Fill* groupFill, int depth) {
        // A graphicFrame holds its xfrm as a direct child, while the placeholders that it may
        // inherit from hold theirs inside spPr, so the two are looked up in different ways.
        Xfrm x = readXfrm(child(n, "xfrm"));
        if (!x.present) {
            // A placeholder frame may take its position from the layout.
            Placeholders ph = placeholderOf(n);
            for (const auto& s : chain(n, part, level, ph)) {
                x = readXfrm(child(child(s.node, "spPr"), "xfrm"));
                if (x.present) break;
            }
        }
        pugi::xml_node data = child(child(n, "graphic"), "graphicData");
        std::string_view uri = data.attribute("uri").value();
        // Tables are recognised by their element and the other kinds by the uri, so a table is
        // lowered whatever uri the frame gives.
        if (pugi::xml_node tbl = child(data, "tbl")) {
            if (auto t = lowerTable(ctx_, Src{tbl, part}, x.box)) out.push_back(std::move(*t));
            return;
        }
        if (uri.ends_with("/chart")) {  // drawingml/2006/chart, or drawingml/chart in strict packages
            chart(data, part, x, out);
            return;
        }
        if (uri.find("/diagram") != std::string_view::npos) {
            diagram(data, part, x, out, depth);
            return;
        }
        // OLE objects: the picture that the frame carries, if any (charts carry none).
        std::vector<pugi::xml_node> oles;
        // An object may stand directly in the data or inside alternate content, where the fallback
        // is preferred as in element. Both forms are collected first and then handled alike.
        for (pugi::xml_node c = data.first_child(); c; c = c.next_sibling()) {
            pugi::xml_node node = c;
            if (localName(c) == "AlternateContent") {
                pugi::xml_node branch = child(c, "Fallback");
                if (!branch) branch = child(c, "Choice");
                node = child(branch, "oleObj");
            }
            if (localName(node) == "oleObj") oles.push_back(node);
        }
        // Pictures go to a list of their own first, so that their boxes can be checked before they
        // reach the output. A picture inside the object is preferred to the VML preview.
        std::vector<draw::Shape> pics;
        for (const auto& ole : oles) {
            if (pugi::xml_node pic = child(ole, "pic")) {
                shape(pic, part, level, Placeholders{}, pics, groupFill);
            } else if (auto preview = olePreview(ole, part)) {
                draw::Shape s;
                s.kind = draw::Shape::Kind::Picture;
                s.name = cNvPr(n).attribute("name").value();
                s.box = x.box;
                s.fill.kind = draw::Fill::Kind::Picture;
                s.fill.picture = preview;
                s.line.fill.kind = draw::Fill::Kind::None;
                pics.push_back(std::move(s));
            }
        }
        for (auto& s : pics) {
            // The picture of an object fills the frame.
            if (s.box.w <= 0 || s.box.h <= 0) s.box = x.box;
            out.push_back(std::move(s));
        }
    }

    // The VML shape of an object or control (by its spid; controls give only the number).
    pugi::xml_node vmlShape(const std::string& spid, const XmlPart* part, const XmlPart*& vml) {
        // vml is set even when no shape is found. Callers need the VML part as well as the shape,
        // because the picture's id resolves against that part's relationships and not the slide's.
        vml = part ? ctx_.m.part(part->targetOfType("vmlDrawing")) : nullptr;
        if (spid.empty() || !vml || !vml->root()) return {};
        // A control's bare number such as "1026" becomes "_x0000_s1026", the form used in the
        // drawing. An id that already contains an underscore is used as it is.
        std::string full = spid.find('_') == std::string::npos ? "_x0000_s" + spid : spid;
        return vml->root().find_node([&](const pugi::xml_node& e) {
            if (localName(e) != "shape") return false;
            for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute())
                if ((localName(a.name()) == "spid" || std::string_view(a.name()) == "id") && full == a.value()) return true;
            return false;
        });
    }

    // Objects written before pictures went into the frame keep their preview in the slide's VML
    // drawing: the VML shape with the object's spid names the picture.
    draw::PictureRef olePreview(const pugi::xml_node& ole, const XmlPart* part) {
        const XmlPart* vml = nullptr;
        pugi::xml_node shape = vmlShape(ole.attribute("spid").value(), part, vml);
        // A shape that was found implies a VML part, so the pointer may be used after this check.
        if (!shape) return nullptr;
        pugi::xml_node data = child(shape, "imagedata");
        return ctx_.m.picture(vml->target(opc::relAttr(data, "relid").value()));
    }

public:
    // ActiveX controls (p:controls): their picture, placed where the VML shape's style says.
    void controls(const pugi::xml_node& cSld, const XmlPart* part, std::vector<draw::Shape>& out) {
        for (pugi::xml_node c : child(cSld, "controls").children()) {
            if (localName(c) != "control") continue;
            // Each control has its own try, so a Failure in one leaves the others to be read.
            try {
                if (pugi::xml_node pic = child(c, "pic")) {
                    shape(pic, part, Level::Slide, Placeholders{}, out, nullptr);
                    continue;
                }
                const XmlPart* vml = nullptr;
                pugi::xml_node v = vmlShape(c.attribute("spid").value(), part, vml);
                if (!v) continue;
                draw::PictureRef pic = ctx_.m.picture(vml->target(opc::relAttr(child(v, "imagedata"), "relid").value()));
                // A control has no frame to give it a position, so without a usable box in the VML
                // style it is not drawn.
                std::optional<draw::Rect> box = vmlBox(v.attribute("style").value());
                if (!pic || !box) continue;
                draw::Shape s;
                s.kind = draw::Shape::Kind::Picture;
                s.name = c.attribute("name").value();
                s.box = *box;
                s.fill.kind = draw::Fill::Kind::Picture;
                s.fill.picture = pic;
                s.line.fill.kind = draw::Fill::Kind::None;
                out.push_back(std::move(s));
            } catch (const Failure&) {
            }
        }
    }

private:
    // "position:absolute;left:292.25pt;top:145.125pt;width:339.75pt;height:300.75pt" → points.
    static std::optional<draw::Rect> vmlBox(std::string_view style) {
        // Left and top may be missing and then count as 0, but width and height have to be there
        // and be positive, or there is no box.
        double v[4] = {0, 0, 0, 0};
        bool have[4] = {false, false, false, false};
        const char* keys[4] = {"left", "top", "width", "height"};
        while (!style.empty()) {
            auto semi = style.find(';');
            std::string_view item = style.substr(0, semi);
            style = semi == std::string_view::npos ? std::string_view() : style.substr(semi + 1);
            auto colon = item.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view key = item.substr(0, colon), val = item.substr(colon + 1);
            while (!key.empty() && (key.front() == ' ' || key.front() == '\n' || key.front() == '\r')) key.remove_prefix(1);
            while (!val.empty() && val.front() == ' ') val.remove_prefix(1);
            for (int k = 0; k < 4; ++k) {
                // The whole key is compared, so "margin-left" is not taken for "left". If a key
                // occurs twice, the later value wins.
                if (key != keys[k]) continue;
                double x = 0;
                auto [p, ec] = std::from_chars(val.data(), val.data() + val.size(), x);
                if (ec != std::errc() || !std::isfinite(x)) break;
                std::string_view unit = val.substr(std::size_t(p - val.data()));
                // Factors to points: "1in" gives 72 and "96px" gives 72. "pt" falls through to the
                // factor 1, as do a missing and an unknown unit.
                double f = unit.substr(0, 2) == "in" ? 72 : unit.substr(0, 2) == "px" ? 0.75 : unit.substr(0, 2) == "cm" ? 72 / 2.54
                           : unit.substr(0, 2) == "mm" ? 72 / 25.4 : unit.substr(0, 3) == "emu" ? 1 / kEmuPerPoint : 1;
                v[k] = std::clamp(x * f, -kMaxCoordinate, kMaxCoordinate);
                have[k] = true;
            }
        }
        if (!have[2] || !have[3] || v[2] <= 0 || v[3] <= 0) return std::nullopt;
        return draw::Rect{v[0], v[1], v[2], v[3]};
    }


    void chart(const pugi::xml_node& data, const XmlPart* part, const Xfrm& x, std::vector<draw::Shape>& out) {
        if (!part) return;
        // The chart is a part of its own, reached by the id in the frame. It is passed to
        // lowerChart together with the frame's box, and the result is added to the output as a
        // single shape.
        const XmlPart* c = ctx_.m.part(part->target(opc::relAttr(child(data, "chart"), "id").value()));
        if (!c) return;
        if (auto g = lowerChart(ctx_, *c, x.box)) out.push_back(std::move(*g));
    }

    // SmartArt: the drawing part that the writer stored with the diagram's data.
    void diagram(const pugi::xml_node& data, const XmlPart* part, const Xfrm& x, std::vector<draw::Shape>& out, int depth) {
        if (!part) return;
        pugi::xml_node ids = child(data, "relIds");
        // The frame names the data part, and the model's table leads from there to the stored
        // drawing. If the table has no entry, the first internal relationship of type
        // diagramDrawing is taken instead.
        std::string dataPart = part->target(opc::relAttr(ids, "dm").value());
        std::string drawingPart;
        if (auto it = ctx_.m.diagramDrawings.find(dataPart); it != ctx_.m.diagramDrawings.end()) drawingPart = it->second;
        if (drawingPart.empty()) {
            for (const auto& r : part->rels)
                if (!r.external && r.type.find("diagramDrawing") != std::string::npos) {
                    drawingPart = r.targetPart;
                    break;
                }
        }
        const XmlPart* drawing = ctx_.m.part(drawingPart);
        if (!drawing) return;
        pugi::xml_node spTree = child(drawing->root(), "spTree");
        draw::Shape g;
        g.kind = draw::Shape::Kind::Group;
        g.name = "diagram";
        g.box = x.box;
        // The child space has the frame's own size and starts at 0, so the drawing is moved into
        // place without being scaled.
        g.childBox = draw::Rect{0, 0, x.box.w, x.box.h};
        // The drawing part is passed on so that picture ids inside the diagram resolve against its
        // relationships rather than the slide's.
        tree(spTree, drawing, Level::Slide, true, g.children, nullptr, depth + 1);
        if (!g.children.empty()) out.push_back(std::move(g));
    }

    const Ctx& ctx_;
    const draw::Fill* background_;
};

// ---- backgrounds ------------------------------------------------------------------------------

std::optional<draw::Fill> background(const Ctx& ctx, const pugi::xml_node& root, const XmlPart* part) {
    // Returns nullopt when this level gives no background, and toScene then asks the next one. A
    // background that is given but draws nothing comes back as an engaged fill and ends that
    // search.
    pugi::xml_node bg = child(child(root, "cSld"), "bg");
    if (!bg) return std::nullopt;
    if (pugi::xml_node pr = child(bg, "bgPr")) {
        if (pugi::xml_node f = fillElement(pr)) return parseFill(ctx, Src{f, part}, std::nullopt, nullptr);
        return std::nullopt;
    }
    if (pugi::xml_node ref = child(bg, "bgRef")) {
        long idx = long(num(ref.attribute("idx")));
        auto color = parseColorChild(ref, ctx.colors());
        pugi::xml_node entry;
        if (ctx.theme)
            entry = idx >= 1001 ? themeStyle(ctx.theme->bgFillStyles, idx - 1000) : themeStyle(ctx.theme->fillStyles, idx);
        // Without a theme or a matching entry, the colour of the reference is used as a plain
        // fill. An entry that is not empty came from the theme, so ctx.theme can be used after
        // this block.
        if (!entry) {
            if (color) {
                draw::Fill f;
                f.kind = draw::Fill::Kind::Solid;
                f.color = *color;
                return f;
            }
            return std::nullopt;
        }
        // The entry comes from the theme, so its pictures resolve against the theme's part, while
        // its placeholder colour is the one given in this slide, layout or master.
        return parseFill(ctx, Src{entry, ctx.theme->part.get()}, color, nullptr);
    }
    return std::nullopt;
}

}  // namespace

}  // namespace lower

draw::Scene XSLFSlide::toScene() const {
    using namespace lower;
    const XMLSlideShow::Model& m = show_->model();
    const SlideRec& slide = m.slides.at(index_);
    Ctx ctx{m, slide, index_, nullptr, nullptr, nullptr, {}};
    // Each link of the chain may be missing, and each is tested before the next is followed. A
    // slide without a layout is thus still drawn, with no master and no theme.
    ctx.layout = slide.layout;
    ctx.master = ctx.layout ? ctx.layout->master : nullptr;
    ctx.theme = ctx.master ? ctx.master->theme : nullptr;
    // The nearest colour map wins and replaces the others as a whole. It has to be settled before
    // the first colour is resolved, because the colour contexts point at ctx.clrMap.
    if (ctx.master) ctx.clrMap = ctx.master->clrMap;
    if (ctx.layout && ctx.layout->clrMapOvr) ctx.clrMap = *ctx.layout->clrMapOvr;
    if (slide.clrMapOvr) ctx.clrMap = *slide.clrMapOvr;

    draw::Scene scene;
    PageSize size = show_->getPageSize();
    scene.width = size.width;
    scene.height = size.height;

    pugi::xml_node sroot = slide.part->root();
    const XmlPart* lpart = ctx.layout ? ctx.layout->part.get() : nullptr;
    const XmlPart* mpart = ctx.master ? ctx.master->part.get() : nullptr;
    try {
        // The first level that gives a background wins. The scene is written last, so a Failure on
        // the way leaves the background as it was constructed.
        std::optional<draw::Fill> bg = background(ctx, sroot, slide.part.get());
        if (!bg && lpart) bg = background(ctx, lpart->root(), lpart);
        if (!bg && mpart) bg = background(ctx, mpart->root(), mpart);
        if (bg) scene.background = *bg;
    } catch (const Failure&) {
    }

    // The pointer refers to the scene's own background, which is final by now and stays in place
    // while the trees are walked.
    Lowerer lw(ctx, &scene.background);
    // The slide's flag governs the shapes of both the master and the layout, while the layout's
    // flag governs those of the master. The shapes are added in the order master, layout, slide
    // and controls, so what comes later lies on top.
    bool showMaster = boolAttr(sroot.attribute("showMasterSp"), true);
    if (showMaster && lpart && mpart && ctx.layout->showMasterSp)
        lw.tree(child(child(mpart->root(), "cSld"), "spTree"), mpart, Level::Master, true, scene.shapes, nullptr, 0);
    if (showMaster && lpart)
        lw.tree(child(child(lpart->root(), "cSld"), "spTree"), lpart, Level::Layout, true, scene.shapes, nullptr, 0);
    lw.tree(child(child(sroot, "cSld"), "spTree"), slide.part.get(), Level::Slide, false, scene.shapes, nullptr, 0);
    lw.controls(child(sroot, "cSld"), slide.part.get(), scene.shapes);
    return scene;
}

}  // namespace corvasse::pptx
