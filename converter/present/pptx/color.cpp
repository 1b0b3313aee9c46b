/*
 * Turns a DrawingML colour element into an 8-bit draw::Color. parseColorChild finds the first
 * child that yields a colour, parseColorElement reads it by its colour model into floating-point
 * sRGB, applyModifiers then changes that value step by step, and toColor rounds it once at the
 * end. Scheme names go through the caller's ColorContext, first its map and then its scheme, while
 * preset names come from a fixed table. The functions keep no state between calls; an empty
 * optional means that no colour could be determined, which callers must tell apart from black.
 */
#include "present/pptx/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "present/opc/package.h"

namespace corvasse::pptx {

using opc::localName;

namespace {

// Working colour: components 0..1 in sRGB, alpha 0..1.
struct Rgbf {
    double r = 0, g = 0, b = 0, a = 1;
};

// NaN and both infinities become 0, since std::clamp would pass NaN through and the later rounding
// to an integer needs a finite value.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// The sRGB transfer curve and its inverse: linear near black, a power of 2.4 above that. tint,
// shade and the per-channel modifiers calculate on linear values, so they go through this pair;
// the HSL modifiers work directly on the sRGB components.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

struct Hsl {
    double h = 0, s = 0, l = 0;  // h in degrees 0..360, s and l 0..1
};

// For a grey, hue and saturation stay 0, which also avoids dividing by a zero difference. The hue
// is therefore lost: raising the saturation of mid grey to 1 gives red, the colour at hue 0.
Hsl toHsl(const Rgbf& c) {
    double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    Hsl o;
    o.l = (mx + mn) / 2;
    double d = mx - mn;
    if (d <= 1e-12) return o;
    o.s = o.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // The largest channel picks the sector of the colour circle. When red leads and green is below
    // blue, 6 is added to keep the hue positive: (1, 0, 0.5) gives -0.5 + 6 = 5.5, hence 330
    // degrees.
    if (mx == c.r)
        o.h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    else if (mx == c.g)
        o.h = (c.b - c.r) / d + 2;
    else
        o.h = (c.r - c.g) / d + 4;
    o.h *= 60;
    return o;
}

// One channel of fromHsl, with t as its position on the colour circle in turns. A single wrap each
// way is enough because fromHsl passes a hue in 0..1 shifted by at most a third.
double hue2rgb(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

Rgbf fromHsl(const Hsl& hsl, double a) {
    Rgbf c;
    c.a = a;
    // The hue may lie outside one turn after hueOff, hueMod or comp, so it is wrapped here: -30
    // becomes 330 and 400 becomes 40. Saturation and lightness are clamped instead.
    double h = std::fmod(hsl.h, 360.0);
    if (h < 0) h += 360;
    h /= 360;
    double s = clamp01(hsl.s), l = clamp01(hsl.l);
    if (s <= 0) {
        c.r = c.g = c.b = l;
        return c;
    }
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    double p = 2 * l - q;
    c.r = hue2rgb(p, q, h + 1.0 / 3);
    c.g = hue2rgb(p, q, h);
    c.b = hue2rgb(p, q, h - 1.0 / 3);
    return c;
}

// Reads a number and gives fallback when the attribute is missing or does not start with one. Text
// after the number is ignored, apart from a percent sign.
double intAttr(const pugi::xml_node& n, const char* name, double fallback = 0) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) return fallback;
    std::string_view s = a.value();
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc()) return fallback;
    // ST_Percentage may also be written as "50%" in strict files.
    if (p != s.data() + s.size() && *p == '%') v *= 1000;
    // Both spellings of a percentage end up on the same scale: "50%" gives 50 * 1000 = 50000, the
    // same as a plain "50000", so callers divide by 100000 either way.
    return std::isfinite(v) ? v : fallback;
}

std::optional<Rgbf> hexColor(std::string_view s) {
    // Exactly six hex digits are accepted, without a prefix. The end pointer check below rejects a
    // string such as "12G456", where parsing stops early.
    if (s.size() != 6) return std::nullopt;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + 6, v, 16);
    if (ec != std::errc() || p != s.data() + 6) return std::nullopt;
    return Rgbf{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}

Rgbf fromColor(const draw::Color& c) { return Rgbf{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.alpha}; }

draw::Color toColor(const Rgbf& c) {
    // Rounds to the nearest step instead of truncating, so 0.75 becomes 191 (from 191.25) and a
    // colour read from hex returns to the same bytes when nothing changed it.
    auto b = [](double v) { return std::uint8_t(std::lround(clamp01(v) * 255)); };
    return draw::Color{b(c.r), b(c.g), b(c.b), clamp01(c.a)};
}

// Modifiers in document order (20.1.2.3.*), each a fraction in 1/100000.
void applyModifiers(Rgbf& c, const pugi::xml_node& e) {
    // Each modifier sees the result of the one before it, so the order counts. White with lumMod
    // 50% and then lumOff 50% goes 1, 0.5, 1 and stays white; in the reverse order the sum is
    // clamped to 1 first and the result is mid grey.
    for (pugi::xml_node m = e.first_child(); m; m = m.next_sibling()) {
        if (m.type() != pugi::node_element) continue;
        std::string_view n = localName(m);
        // A missing val reads as 0, so a bare lumMod gives black. comp, inv, gray, gamma and
        // invGamma ignore the value.
        double v = intAttr(m, "val") / 100000.0;
        if (n == "alpha") c.a = clamp01(v);
        else if (n == "alphaMod") c.a = clamp01(c.a * v);
        else if (n == "alphaOff") c.a = clamp01(c.a + v);
        else if (n == "lumMod" || n == "lumOff" || n == "satMod" || n == "satOff" || n == "hueMod" || n == "hueOff" ||
                 n == "lum" || n == "sat" || n == "hue") {
            // The colour is converted to HSL and back for each modifier. Hue offsets and absolute
            // hues are in 60000ths of a degree, so a hueOff of 1800000 turns the hue by 30
            // degrees, while hueMod is a plain fraction.
            Hsl h = toHsl(c);
            if (n == "lumMod") h.l *= v;
            else if (n == "lumOff") h.l += v;
            else if (n == "lum") h.l = v;
            else if (n == "satMod") h.s *= v;
            else if (n == "satOff") h.s += v;
            else if (n == "sat") h.s = v;
            else if (n == "hueMod") h.h *= v;
            else if (n == "hueOff") h.h += intAttr(m, "val") / 60000.0;
            else if (n == "hue") h.h = intAttr(m, "val") / 60000.0;
            double a = c.a;
            c = fromHsl(Hsl{h.h, clamp01(h.s), clamp01(h.l)}, a);
        } else if (n == "tint") {
            // Lightens towards white in linear light.
            for (double* ch : {&c.r, &c.g, &c.b}) *ch = toSrgb(clamp01(toLinear(*ch) * v + (1 - v)));
        } else if (n == "shade") {
            // v is the share of the colour that is kept, in tint as well as here. Black with a
            // tint of 40% becomes 0.6 in linear light, about 203 of 255; a shade of 100% changes
            // nothing.
            for (double* ch : {&c.r, &c.g, &c.b}) *ch = toSrgb(clamp01(toLinear(*ch) * v));
        } else if (n == "comp") {
            // Half a turn of the hue with saturation and lightness kept, so red becomes cyan. A
            // sum above 360 is wrapped by fromHsl.
            Hsl h = toHsl(c);
            h.h += 180;
            c = fromHsl(h, c.a);
        } else if (n == "inv") {
            c.r = 1 - c.r, c.g = 1 - c.g, c.b = 1 - c.b;
        } else if (n == "gray") {
            // The weights add up to 1, so white stays white; they are applied to the sRGB
            // components without linearising them.
            double y = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
            c.r = c.g = c.b = y;
        } else if (n == "red") c.r = toSrgb(clamp01(v));
        else if (n == "redMod") c.r = toSrgb(clamp01(toLinear(c.r) * v));
        else if (n == "redOff") c.r = toSrgb(clamp01(toLinear(c.r) + v));
        else if (n == "green") c.g = toSrgb(clamp01(v));
        else if (n == "greenMod") c.g = toSrgb(clamp01(toLinear(c.g) * v));
        else if (n == "greenOff") c.g = toSrgb(clamp01(toLinear(c.g) + v));
        else if (n == "blue") c.b = toSrgb(clamp01(v));
        else if (n == "blueMod") c.b = toSrgb(clamp01(toLinear(c.b) * v));
        else if (n == "blueOff") c.b = toSrgb(clamp01(toLinear(c.b) + v));
        else if (n == "gamma") {
            for (double* ch : {&c.r, &c.g, &c.b}) *ch = toSrgb(clamp01(*ch));
        } else if (n == "invGamma") {
            for (double* ch : {&c.r, &c.g, &c.b}) *ch = toLinear(clamp01(*ch));
        }
        // Clamping after every modifier means that the next one starts from a displayable colour
        // and that an overshoot is not carried along.
        c.r = clamp01(c.r), c.g = clamp01(c.g), c.b = clamp01(c.b);
    }
}

struct Named {
    const char* name;
    unsigned rgb;
};

// ST_PresetColorVal (20.1.10.48).
constexpr Named kPresetColors[] = {
    {"aliceBlue", 0xF0F8FF}, {"antiqueWhite", 0xFAEBD7}, {"aqua", 0x00FFFF}, {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4}, {"black", 0x000000},
    {"blanchedAlmond", 0xFFEBCD}, {"blue", 0x0000FF}, {"blueViolet", 0x8A2BE2}, {"brown", 0xA52A2A},
    {"burlyWood", 0xDEB887}, {"cadetBlue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerBlue", 0x6495ED}, {"cornsilk", 0xFFF8DC}, {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF}, {"dkBlue", 0x00008B}, {"dkCyan", 0x008B8B}, {"dkGoldenrod", 0xB8860B},
    {"dkGray", 0xA9A9A9}, {"dkGreen", 0x006400}, {"dkKhaki", 0xBDB76B}, {"dkMagenta", 0x8B008B},
    {"dkOliveGreen", 0x556B2F}, {"dkOrange", 0xFF8C00}, {"dkOrchid", 0x9932CC}, {"dkRed", 0x8B0000},
    {"dkSalmon", 0xE9967A}, {"dkSeaGreen", 0x8FBC8F}, {"dkSlateBlue", 0x483D8B}, {"dkSlateGray", 0x2F4F4F},
    {"dkTurquoise", 0x00CED1}, {"dkViolet", 0x9400D3}, {"darkBlue", 0x00008B}, {"darkCyan", 0x008B8B},
    {"darkGray", 0xA9A9A9}, {"darkGreen", 0x006400}, {"darkRed", 0x8B0000}, {"deepPink", 0xFF1493},
    {"deepSkyBlue", 0x00BFFF}, {"dimGray", 0x696969}, {"dodgerBlue", 0x1E90FF}, {"firebrick", 0xB22222},
    {"floralWhite", 0xFFFAF0}, {"forestGreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC},
    {"ghostWhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenYellow", 0xADFF2F}, {"honeydew", 0xF0FFF0}, {"hotPink", 0xFF69B4},
    {"indianRed", 0xCD5C5C}, {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0}, {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA}, {"lavenderBlush", 0xFFF0F5}, {"lawnGreen", 0x7CFC00}, {"lemonChiffon", 0xFFFACD},
    {"ltBlue", 0xADD8E6}, {"ltCoral", 0xF08080}, {"ltCyan", 0xE0FFFF}, {"ltGoldenrodYellow", 0xFAFAD2},
    {"ltGray", 0xD3D3D3}, {"ltGreen", 0x90EE90}, {"ltPink", 0xFFB6C1}, {"ltSalmon", 0xFFA07A},
    {"ltSeaGreen", 0x20B2AA}, {"ltSkyBlue", 0x87CEFA}, {"ltSlateGray", 0x778899}, {"ltSteelBlue", 0xB0C4DE},
    {"ltYellow", 0xFFFFE0}, {"lightGray", 0xD3D3D3}, {"lime", 0x00FF00}, {"limeGreen", 0x32CD32},
    {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000}, {"medAquamarine", 0x66CDAA},
    {"medBlue", 0x0000CD}, {"medOrchid", 0xBA55D3}, {"medPurple", 0x9370DB}, {"medSeaGreen", 0x3CB371},
    {"medSlateBlue", 0x7B68EE}, {"medSpringGreen", 0x00FA9A}, {"medTurquoise", 0x48D1CC},
    {"medVioletRed", 0xC71585}, {"midnightBlue", 0x191970}, {"mintCream", 0xF5FFFA}, {"mistyRose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5}, {"navajoWhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldLace", 0xFDF5E6},
    {"olive", 0x808000}, {"oliveDrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangeRed", 0xFF4500},
    {"orchid", 0xDA70D6}, {"paleGoldenrod", 0xEEE8AA}, {"paleGreen", 0x98FB98}, {"paleTurquoise", 0xAFEEEE},
    {"paleVioletRed", 0xDB7093}, {"papayaWhip", 0xFFEFD5}, {"peachPuff", 0xFFDAB9}, {"peru", 0xCD853F},
    {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD}, {"powderBlue", 0xB0E0E6}, {"purple", 0x800080},
    {"red", 0xFF0000}, {"rosyBrown", 0xBC8F8F}, {"royalBlue", 0x4169E1}, {"saddleBrown", 0x8B4513},
    {"salmon", 0xFA8072}, {"sandyBrown", 0xF4A460}, {"seaGreen", 0x2E8B57}, {"seaShell", 0xFFF5EE},
    {"sienna", 0xA0522D}, {"silver", 0xC0C0C0}, {"skyBlue", 0x87CEEB}, {"slateBlue", 0x6A5ACD},
    {"slateGray", 0x708090}, {"snow", 0xFFFAFA}, {"springGreen", 0x00FF7F}, {"steelBlue", 0x4682B4},
    {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8}, {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3}, {"white", 0xFFFFFF},
    {"whiteSmoke", 0xF5F5F5}, {"yellow", 0xFFFF00}, {"yellowGreen", 0x9ACD32},
};

}  // namespace

// An exact, case-sensitive match. The casts keep the low byte of each shift: dkOrange, 0xFF8C00,
// gives 255, 140 and 0.
std::optional<draw::Color> presetColor(std::string_view name) {
    for (const auto& n : kPresetColors)
        if (name == n.name) return draw::Color{std::uint8_t(n.rgb >> 16), std::uint8_t(n.rgb >> 8), std::uint8_t(n.rgb), 1};
    return std::nullopt;
}

std::optional<draw::Color> schemeColor(std::string_view name, const ColorContext& ctx) {
    // The placeholder colour is already resolved, so it bypasses map and scheme. It is empty when
    // the context supplies none.
    if (name == "phClr") return ctx.phClr;
    std::string_view mapped = name;
    if (ctx.map) {
        // The map is applied once and its result is not looked up in it again. With bg1 mapped to
        // dk1, the scheme is asked for dk1; a name that the map lacks goes on unchanged.
        if (auto it = ctx.map->find(name); it != ctx.map->end()) mapped = it->second;
    }
    // Without a map, the usual one: text dark on light background.
    if (mapped == "bg1") mapped = "lt1";
    else if (mapped == "tx1") mapped = "dk1";
    else if (mapped == "bg2") mapped = "lt2";
    else if (mapped == "tx2") mapped = "dk2";
    if (ctx.scheme) {
        if (auto it = ctx.scheme->find(mapped); it != ctx.scheme->end()) return it->second;
    }
    // Even without a scheme entry, basic text and background stay drawable as black and white.
    // Other names, such as accent1, give no colour.
    if (mapped == "dk1") return draw::Color{0, 0, 0, 1};
    if (mapped == "lt1") return draw::Color{255, 255, 255, 1};
    return std::nullopt;
}

std::optional<draw::Color> parseColorElement(const pugi::xml_node& e, const ColorContext& ctx) {
    std::string_view n = localName(e);
    std::optional<Rgbf> c;
    if (n == "srgbClr") {
        c = hexColor(e.attribute("val").value());
    } else if (n == "schemeClr") {
        if (auto s = schemeColor(e.attribute("val").value(), ctx)) c = fromColor(*s);
    } else if (n == "sysClr") {
        // The colour that was last stored for the system colour wins over its name. Without a
        // valid one, names of light surfaces become white and the rest black.
        c = hexColor(e.attribute("lastClr").value());
        if (!c) {
            std::string_view v = e.attribute("val").value();
            if (v == "window" || v == "highlightText" || v == "btnHighlight" || v == "menu" || v == "infoBk")
                c = Rgbf{1, 1, 1, 1};
            else
                c = Rgbf{0, 0, 0, 1};
        }
    } else if (n == "prstClr") {
        if (auto p = presetColor(e.attribute("val").value())) c = fromColor(*p);
    } else if (n == "hslClr") {
        Hsl h{intAttr(e, "hue") / 60000.0, intAttr(e, "sat") / 100000.0, intAttr(e, "lum") / 100000.0};
        c = fromHsl(h, 1);
    } else if (n == "scrgbClr") {
        // These components are given in linear light and must be encoded as sRGB: 50000 becomes
        // 0.5, then about 0.735, or 188 of 255.
        c = Rgbf{toSrgb(clamp01(intAttr(e, "r") / 100000.0)), toSrgb(clamp01(intAttr(e, "g") / 100000.0)),
                 toSrgb(clamp01(intAttr(e, "b") / 100000.0)), 1};
    } else {
        // An unknown element yields nothing instead of a default colour, which lets
        // parseColorChild pass over children that are not colours.
        return std::nullopt;
    }
    if (!c) return std::nullopt;
    // Modifiers on a scheme colour apply to what the scheme colour already carries (its alpha).
    applyModifiers(*c, e);
    return toColor(*c);
}

std::optional<draw::Color> parseColorChild(const pugi::xml_node& node, const ColorContext& ctx) {
    for (pugi::xml_node e = node.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element) continue;
        // A colour element that cannot be resolved does not end the search; the next sibling is
        // tried.
        if (auto c = parseColorElement(e, ctx)) return c;
    }
    return std::nullopt;
}

}  // namespace corvasse::pptx
