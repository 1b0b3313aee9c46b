// Text frames: one pango layout per paragraph, stacked with the DrawingML spacing rules
// (single line = 1.2 x font size, space before/after, percent or exact line spacing).
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <cstring>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "present/base/limits.h"
#include "present/draw/render_internal.h"

namespace corvasse::draw {

namespace {

// The family fontconfig picks for a face on its own, as the office suites fall back when a font
// is missing: its alias rules give serif faces a serif and the rest a sans. Asked once per name.
std::string fontconfigMatch(const std::string& family) {
    static std::mutex lock;
    static std::map<std::string, std::string> cache;
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = cache.find(family); it != cache.end()) return it->second;
    std::string out = family;
    if (cache.size() < limits::kMaxFontNames) {
        if (FcPattern* pattern = FcPatternCreate()) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
                FcChar8* name = nullptr;
                if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
                    out = reinterpret_cast<const char*>(name);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        cache.emplace(family, out);
    }
    return out;
}

}  // namespace

std::string substituteFont(const std::string& family) {
    struct Sub {
        const char* from;
        const char* to;
    };
    static constexpr Sub kSubs[] = {
        {"calibri", "Carlito"},
        {"calibri light", "Carlito"},
        {"cambria", "Caladea"},
        {"cambria math", "Caladea"},
        {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"arial narrow", "Liberation Sans Narrow"},
        {"arial black", "DejaVu Sans"},  // far wider than Arial: the wide sans keeps its lines
        {"times new roman", "Liberation Serif"},
        {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
        {"courier", "Liberation Mono"},
        {"tahoma", "Liberation Sans"},
        {"tw cen mt", "DejaVu Sans Condensed"},  // a narrow face: the fallback stays narrow
        {"ms gothic", "WenQuanYi Micro Hei"},
        {"ms mincho", "WenQuanYi Micro Hei"},
        {"simsun", "WenQuanYi Micro Hei"},
        {"simhei", "WenQuanYi Micro Hei"},
        {"microsoft yahei", "WenQuanYi Micro Hei"},
        {"mingliu", "WenQuanYi Micro Hei"},
        {"pmingliu", "WenQuanYi Micro Hei"},
        {"malgun gothic", "WenQuanYi Micro Hei"},
        {"gulim", "WenQuanYi Micro Hei"},
        {"meiryo", "WenQuanYi Micro Hei"},
        {"yu gothic", "WenQuanYi Micro Hei"},
    };
    std::string lower;
    for (char c : family) lower += char(std::tolower(static_cast<unsigned char>(c)));
    while (!lower.empty() && lower.back() == ' ') lower.pop_back();
    if (lower.empty()) return "Carlito";
    for (const auto& s : kSubs)
        if (lower == s.from) return s.to;
    // Weights and widths named in the family ("Segoe UI Semibold", "Arial Black"): the
    // substitute of the base family.
    static constexpr const char* kSuffixes[] = {" light", " semilight", " semibold", " bold", " black",
                                                " condensed", " narrow", " medium", " heavy", " thin"};
    for (const char* suffix : kSuffixes) {
        std::size_t l = std::strlen(suffix);
        if (lower.size() > l && lower.compare(lower.size() - l, l, suffix) == 0) {
            std::string base = lower.substr(0, lower.size() - l);
            std::string sub = substituteFont(base);
            if (sub != base) return sub;
        }
    }
    // Theme font references that were not resolved, and "+mn-lt" style names.
    if (lower[0] == '+') return "Carlito";
    return fontconfigMatch(family);
}

namespace {

bool finite(double v) { return std::isfinite(v); }

// How far lines are drawn above the baseline their line box gives, in points.
constexpr double kBaselineLift = 1.0;

// A bullet smaller than its text is raised by this share of the size difference: office suites
// draw it near the middle of the capitals rather than sitting on the baseline.
constexpr double kSmallBulletRaise = 0.8;

// The largest font size the office suites offer; larger sizes fail in the font rasteriser.
constexpr double kMaxFontSize = 4000;

// Symbol fonts' bullet characters, as the Unicode characters they look like.
std::string bulletText(const Bullet& b) {
    std::string font;
    for (char c : b.font) font += char(std::tolower(static_cast<unsigned char>(c)));
    const std::string& s = b.character;
    if (s.empty()) return "\u2022";
    // Decode the first character.
    unsigned cp = static_cast<unsigned char>(s[0]);
    if (cp >= 0xc0 && s.size() >= 2) {
        if (cp < 0xe0) cp = ((cp & 0x1f) << 6) | (s[1] & 0x3f);
        else if (cp < 0xf0 && s.size() >= 3) cp = ((cp & 0x0f) << 12) | ((s[1] & 0x3f) << 6) | (s[2] & 0x3f);
    }
    if (cp >= 0xf000 && cp <= 0xf0ff) cp -= 0xf000;  // symbol fonts' private-use range
    bool wingdings = font.find("wingdings") != std::string::npos;
    bool symbol = font == "symbol";
    if (wingdings) {
        switch (cp) {
        case 0x6c: return "\u25cf";
        case 0x6e: return "\u25aa";
        case 0x71: return "\u274f";
        case 0x75: return "\u25c6";
        case 0x76: return "\u2756";
        case 0x77: return "\u25c6";
        case 0xa7: return "\u25aa";
        case 0xa8: return "\u25fb";
        case 0xd8: return "\u27a2";
        case 0xe0: return "\u2192";
        case 0xe8: return "\u2794";
        case 0xfc: return "\u2714";
        case 0xfb: return "\u2718";
        default: return "\u2022";
        }
    }
    // Zapf-style dingbat fonts: their layout is the Unicode Dingbats block, except where that
    // block points to the geometric shapes and card suits.
    if (font.find("sorts") != std::string::npos || font.find("dingbats") != std::string::npos) {
        switch (cp) {
        case 0x48: return "\u2605";
        case 0x6c: return "\u2022";
        case 0x6e: return "\u25a0";
        case 0x73: return "\u25b2";
        case 0x74: return "\u25bc";
        case 0x75: return "\u25c6";
        case 0x77: return "\u25d7";
        case 0xa7: return "\u2663";
        case 0xa8: return "\u2666";
        case 0xa9: return "\u2665";
        case 0xaa: return "\u2660";
        default: break;
        }
        if (cp > 0x20 && cp < 0x7f) {
            char buf[4] = {char(0xe2), char(0x9c), char(0x80 + (cp - 0x20)), 0};
            if (cp - 0x20 >= 0x40) buf[1] = char(0x9d), buf[2] = char(0x80 + (cp - 0x20 - 0x40));
            return buf;
        }
        return "\u2022";
    }
    if (symbol) {
        if (cp == 0xb7) return "\u2022";
        if (cp == 0xa8) return "\u2666";
        return "\u2022";
    }
    if (cp < 0x20) return "\u2022";
    return s;
}

std::string roman(int n, bool upper) {
    if (n <= 0 || n >= 4000) return std::to_string(n);
    static const std::pair<int, const char*> kTable[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                          {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                          {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
    std::string out;
    for (const auto& [v, s] : kTable)
        while (n >= v) out += s, n -= v;
    if (upper)
        for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string alpha(int n, bool upper) {
    if (n <= 0) return std::to_string(n);
    // a..z, then aa..zz, as the office suites count.
    int letter = (n - 1) % 26, repeat = (n - 1) / 26 + 1;
    return std::string(std::size_t(std::min(repeat, 64)), char((upper ? 'A' : 'a') + letter));
}

}  // namespace

std::string autoNumberText(const std::string& scheme, int n) {
    std::string body;
    bool upper = scheme.find("Uc") != std::string::npos;
    if (scheme.rfind("alpha", 0) == 0) body = alpha(n, upper);
    else if (scheme.rfind("roman", 0) == 0) body = roman(n, upper);
    else body = std::to_string(n);
    auto ends = [&](const char* suffix) {
        std::size_t l = std::strlen(suffix);
        return scheme.size() >= l && scheme.compare(scheme.size() - l, l, suffix) == 0;
    };
    if (ends("ParenBoth")) return "(" + body + ")";
    if (ends("ParenR")) return body + ")";
    if (ends("Period")) return body + ".";
    if (ends("Minus")) return "- " + body + " -";
    return body;
}

namespace {

struct RunSpan {
    int start, end;  // bytes in the paragraph's text
    double size;     // points, scaled
    bool risen = false;  // superscript or subscript
};

// One paragraph, laid out.
struct LaidParagraph {
    LayoutPtr layout;
    double originX = 0;  // layout's left edge, from the frame's left
    std::vector<RunSpan> spans;
    double firstSize = 18;   // scaled size of the first run (or the end mark)
    double spaceBefore = 0, spaceAfter = 0;
    struct LineBox {
        double top, baseline, height;
        double lift;  // drawn this far above the baseline
        double x;  // line start from the layout's left, for manual alignment
    };
    std::vector<LineBox> lines;
    double height = 0;
    // Bullet: a text layout or a picture
    LayoutPtr bullet;
    PictureRef bulletPicture;
    double bulletX = 0, bulletWidth = 0, bulletSize = 0, bulletGap = 0.25, bulletLift = 0;
};

PangoAttribute* ranged(PangoAttribute* a, int start, int end) {
    a->start_index = guint(start);
    a->end_index = guint(end);
    return a;
}

std::string upper(const std::string& s) {
    gchar* u = g_utf8_strup(s.c_str(), gssize(s.size()));
    std::string out = u ? u : s;
    g_free(u);
    return out;
}

// Text with invalid UTF-8 replaced, so that pango accepts it.
std::string validUtf8(const std::string& s) {
    if (g_utf8_validate(s.c_str(), gssize(s.size()), nullptr)) return s;
    gchar* v = g_utf8_make_valid(s.c_str(), gssize(s.size()));
    std::string out = v ? v : "";
    g_free(v);
    return out;
}

void addFontAttrs(PangoAttrList* attrs, const TextRun& run, double size, int start, int end) {
    std::string family = substituteFont(run.font);
    if (!run.eastAsianFont.empty()) family += "," + substituteFont(run.eastAsianFont);
    if (!run.complexFont.empty()) family += "," + substituteFont(run.complexFont);
    // A generic face before the CJK fallback: fontconfig ranks an exact family match above any
    // alias, so a font that is not installed would otherwise come out in the CJK face, which
    // has no bold weight. The reference renderings show such fonts in a plain sans face, serif
    // names included.
    family += ",DejaVu Sans";
    family += ",WenQuanYi Micro Hei";
    pango_attr_list_insert(attrs, ranged(pango_attr_family_new(family.c_str()), start, end));
    pango_attr_list_insert(attrs, ranged(pango_attr_size_new_absolute(int(size * PANGO_SCALE)), start, end));
    if (run.bold) pango_attr_list_insert(attrs, ranged(pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end));
    if (run.italic) pango_attr_list_insert(attrs, ranged(pango_attr_style_new(PANGO_STYLE_ITALIC), start, end));
    if (!run.kerning) pango_attr_list_insert(attrs, ranged(pango_attr_font_features_new("kern 0"), start, end));
}

}  // namespace

namespace {

// A run of blanks holding a tab breaks where it reaches the right margin: the tabs and spaces
// that fit stay on the line and the rest start the next one, still taking their room. Pango
// breaks only before or after such a run, so a line separator is put in where it should break.
// Left and justified text only. Each try lays the paragraph out again: work is what the frame's
// layout may still spend on that, in bytes.
void breakInsideTabRuns(PangoLayout* layout, std::string& text, std::vector<RunSpan>& spans, double width,
                        std::size_t& work) {
    // Paragraphs laid out in columns by tabs are short; long ones are not worth the tries.
    if (text.size() > limits::kMaxTabBreakParagraphBytes || text.find('\t') == std::string::npos) return;
    static constexpr char kSeparator[] = "\xE2\x80\xA8";  // U+2028: a new line, not a new paragraph
    const int sepLen = 3;
    const bool justified = pango_layout_get_justify(layout);
    pango_layout_set_justify(layout, FALSE);
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Lays out t, whose bytes at 'at' were 'removed' long and are now 'added' long; the
    // attributes move with the text behind them.
    auto relayout = [&](const std::string& t, int at, int removed, int added) {
        PangoAttrList* a = pango_layout_get_attributes(layout);
        PangoAttrList* copy = a ? pango_attr_list_copy(a) : pango_attr_list_new();
        pango_attr_list_update(copy, at, removed, added);
        pango_layout_set_attributes(layout, copy);
        pango_attr_list_unref(copy);
        pango_layout_set_text(layout, t.c_str(), int(t.size()));
    };
    auto setText = [&](const std::string& t, int at) { relayout(t, at, 0, sepLen); };
    auto restore = [&](int at) { relayout(text, at, sepLen, 0); };
    // With a separator at 'at': does line 'index' end there, within the width?
    auto fitsWith = [&](int index, int at) {
        work -= std::min(work, std::max<std::size_t>(256, 2 * text.size()));
        std::string t = text;
        t.insert(std::size_t(at), kSeparator);
        setText(t, at);
        bool ok = false;
        if (PangoLayoutLine* next = pango_layout_get_line_readonly(layout, index + 1)) {
            if (next->start_index == at + sepLen) {
                PangoLayoutLine* line = pango_layout_get_line_readonly(layout, index);
                PangoRectangle logical{};
                pango_layout_line_get_extents(line, nullptr, &logical);
                ok = (logical.x + logical.width) / double(PANGO_SCALE) <= width + 0.01;
            }
        }
        restore(at);
        return ok;
    };
    for (int index = 0; work > 0 && index + 1 < pango_layout_get_line_count(layout); ++index) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, index);
        PangoLayoutLine* next = pango_layout_get_line_readonly(layout, index + 1);
        if (!line || !next) break;
        const int lineStart = line->start_index, e = next->start_index;
        const int total = int(text.size());
        if (e <= lineStart || e >= total || text[std::size_t(e - 1)] == '\n' ||
            (e >= sepLen && text.compare(std::size_t(e - sepLen), sepLen, kSeparator) == 0))
            continue;
        auto holdsTab = [&](int from, int to) { return to > from && text.find('\t', std::size_t(from)) < std::size_t(to); };
        // The line ends with such a run, which may reach past the margin...
        int runStart = e, runEnd = e;
        while (runStart > lineStart && blank(text[std::size_t(runStart - 1)])) --runStart;
        if (!holdsTab(runStart, runEnd)) {
            // ... or the next line starts with a word followed by one: the word may fit here.
            runStart = e;
            while (runStart < total && !blank(text[std::size_t(runStart)]) && text[std::size_t(runStart)] != '\n') ++runStart;
            runEnd = runStart;
            while (runEnd < total && blank(text[std::size_t(runEnd)])) ++runEnd;
        }
        if (runEnd >= total || !holdsTab(runStart, runEnd)) continue;
        // The most blanks that fit (the fit shrinks as blanks are added).
        if (!fitsWith(index, runStart)) continue;
        int lo = 0, hi = runEnd - runStart;
        while (lo < hi && work > 0) {
            int mid = (lo + hi + 1) / 2;
            if (fitsWith(index, runStart + mid)) lo = mid;
            else hi = mid - 1;
        }
        if (runStart + lo == e) continue;  // pango's own break
        int at = runStart + lo;
        std::string t = text;
        t.insert(std::size_t(at), kSeparator);
        setText(t, at);
        text = std::move(t);
        for (RunSpan& sp : spans) {
            if (sp.start >= at) sp.start += sepLen;
            if (sp.end >= at) sp.end += sepLen;
        }
    }
    pango_layout_set_justify(layout, justified);
}

// Points of the frame's height that text shrunk to fit leaves free (measured against office
// renderings: scales that fill the frame to within a point are one step too large).
constexpr double kShrinkSlack = 1.0;

struct FrameLayout {
    std::vector<LaidParagraph> paragraphs;
    double height = 0;
    double width = 0;  // the widest line
    double fitHeight = 0;  // the height that must fit: without trailing empty paragraphs
};

// Spaces that end a paragraph do not carry its last word onto a new line: where they do not
// fit, they wrap onto a line of their own. The runs without them, and their count; nullptr when
// the paragraph does not end in spaces or holds nothing else.
std::unique_ptr<std::vector<TextRun>> withoutTrailingSpaces(const std::vector<TextRun>& runs, int& spaces,
                                                             double& size) {
    spaces = 0;
    size = 0;
    auto last = std::find_if(runs.rbegin(), runs.rend(), [](const TextRun& r) { return !r.text.empty(); });
    if (last == runs.rend() || last->text.back() != ' ') return nullptr;
    bool visible = false;
    for (const TextRun& r : runs)
        if (r.text.find_first_not_of(' ') != std::string::npos) visible = true;
    if (!visible) return nullptr;
    auto out = std::make_unique<std::vector<TextRun>>(runs);
    for (auto it = out->rbegin(); it != out->rend(); ++it) {
        if (!it->text.empty() && it->text.back() == ' ') size = std::max(size, it->size);
        while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back(), ++spaces;
        if (!it->text.empty()) break;
    }
    return out;
}

// stacked: one character a line, upright (stacked vertical text).
// indentScale: the share of their size that indents and tab stops keep (text shrunk to fit).
FrameLayout layoutFrame(PangoContext* context, const TextFrame& frame, double width, double fontScale,
                        double reduction, bool stacked = false, double indentScale = 1.0) {
    FrameLayout out;
    bool first = true;
    std::size_t budget = limits::kMaxDrawnTextBytes;
    std::size_t tabWork = limits::kMaxTabBreakRelayoutBytes;
    for (const Paragraph& para : frame.paragraphs) {
        if (budget == 0) break;
        LaidParagraph lp;
        lp.layout.reset(pango_layout_new(context));
        PangoLayout* layout = lp.layout.get();
        std::string text;
        PangoAttrList* attrs = pango_attr_list_new();
        double firstSize = 0;
        const TextRun* firstRun = nullptr;
        // Trailing spaces hang past the right margin of left-aligned text; centred and
        // right-aligned lines keep them in their width.
        int trailingSpaces = 0;
        double trailingSize = 0;  // the spaces still size the last line
        const bool hangSpaces = frame.wrap && !stacked && width > 0 && !para.rtl &&
                                (para.align == Paragraph::Align::Left || para.align == Paragraph::Align::Justify);
        const std::unique_ptr<std::vector<TextRun>> trimmed = hangSpaces ? withoutTrailingSpaces(para.runs, trailingSpaces, trailingSize) : nullptr;
        trailingSize = std::min(kMaxFontSize, bounded(trailingSize, 0.5, kMaxFontSize, 18) * fontScale);
        const TextRun* lastRun = nullptr;
        double lastSize = 0;
        for (const TextRun& run : trimmed ? *trimmed : para.runs) {
            if (budget == 0) break;
            std::string t = validUtf8(run.text.size() > budget ? run.text.substr(0, budget) : run.text);
            if (t.size() > budget) t.resize(budget);
            // A cut inside a character: drop its lead bytes.
            while (!t.empty() && !g_utf8_validate(t.c_str(), gssize(t.size()), nullptr)) t.pop_back();
            budget -= t.size();
            if (t.empty()) continue;
            if (run.allCaps) t = upper(t);
            // Breaks arrive as '\n' (or the legacy vertical tab); other control characters are
            // not shown, where pango would draw boxes for them.
            t.erase(std::remove_if(t.begin(), t.end(),
                                   [](char c) {
                                       auto u = static_cast<unsigned char>(c);
                                       return u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\v';
                                   }),
                    t.end());
            for (char& c : t)
                if (c == '\v') c = '\n';
            // A hyphen between a letter and a digit ("IL-12") is a place to break, as the office
            // suites break it; the line-breaking rules pango follows keep "-12" together as a
            // number. A zero-width space after the hyphen allows the break.
            if (t.find('-') != std::string::npos) {
                std::string broken;
                broken.reserve(t.size() + 8);
                for (std::size_t k = 0; k < t.size(); ++k) {
                    broken.push_back(t[k]);
                    if (t[k] == '-' && k > 0 && k + 1 < t.size() && std::isalpha(static_cast<unsigned char>(t[k - 1])) &&
                        std::isdigit(static_cast<unsigned char>(t[k + 1])))
                        broken += "\u200B";
                }
                t = std::move(broken);
            }
            if (t.empty()) continue;
            double size = std::min(kMaxFontSize, bounded(run.size, 0.5, kMaxFontSize, 18) * fontScale);
            double drawn = size;
            if (run.baseline != 0 && finite(run.baseline)) drawn = size * 2 / 3;  // super/subscript
            int start = int(text.size());
            text += t;
            int end = int(text.size());
            addFontAttrs(attrs, run, drawn, start, end);
            if (run.underline)
                pango_attr_list_insert(attrs, ranged(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end));
            if (run.strike) pango_attr_list_insert(attrs, ranged(pango_attr_strikethrough_new(TRUE), start, end));
            pango_attr_list_insert(attrs, ranged(pango_attr_foreground_new(guint16(run.color.r * 257),
                                                                           guint16(run.color.g * 257),
                                                                           guint16(run.color.b * 257)),
                                                 start, end));
            double a = finite(run.color.alpha) ? std::clamp(run.color.alpha, 0.0, 1.0) : 1.0;
            if (a < 1) pango_attr_list_insert(attrs, ranged(pango_attr_foreground_alpha_new(guint16(std::max(1.0, a * 65535))), start, end));
            if (run.baseline != 0 && finite(run.baseline))
                pango_attr_list_insert(attrs, ranged(pango_attr_rise_new(int(std::clamp(run.baseline, -100.0, 100.0) / 100 * size * PANGO_SCALE)), start, end));
            if (run.highlight) {
                const Color& hc = *run.highlight;
                pango_attr_list_insert(attrs, ranged(pango_attr_background_new(guint16(hc.r * 257), guint16(hc.g * 257),
                                                                               guint16(hc.b * 257)),
                                                     start, end));
                double ha = finite(hc.alpha) ? std::clamp(hc.alpha, 0.0, 1.0) : 1.0;
                if (ha < 1)
                    pango_attr_list_insert(attrs, ranged(pango_attr_background_alpha_new(guint16(std::max(1.0, ha * 65535))), start, end));
            }
            if (run.smallCaps)
                pango_attr_list_insert(attrs, ranged(pango_attr_variant_new(PANGO_VARIANT_SMALL_CAPS), start, end));
            if (run.spacing != 0 && finite(run.spacing))
                pango_attr_list_insert(attrs, ranged(pango_attr_letter_spacing_new(int(std::clamp(run.spacing, -100.0, 1000.0) * fontScale * PANGO_SCALE)), start, end));
            if (!run.language.empty()) {
                PangoLanguage* lang = pango_language_from_string(run.language.c_str());
                pango_attr_list_insert(attrs, ranged(pango_attr_language_new(lang), start, end));
            }
            lp.spans.push_back({start, end, size, run.baseline != 0 && finite(run.baseline)});
            lastRun = &run, lastSize = drawn;
            if (!firstRun) firstRun = &run, firstSize = size;
        }
        if (!firstRun) {
            // An empty paragraph takes the height of its end mark.
            firstSize = std::min(kMaxFontSize, bounded(para.endSize, 0.5, kMaxFontSize, 18) * fontScale);
            TextRun mark;
            mark.font = para.endFont;
            addFontAttrs(attrs, mark, firstSize, 0, 1);
            lp.spans.push_back({0, 1, firstSize});
        }
        lp.firstSize = firstSize;
        // Words broken at the frame's edge get no hyphen, as in the office suites.
        pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_text(layout, text.c_str(), int(text.size()));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);

        // Horizontal placement: first line at marginLeft + indent, the others at marginLeft.
        double marginLeft = finite(para.marginLeft) ? std::clamp(para.marginLeft, 0.0, 1e5) * indentScale : 0;
        double indent = finite(para.indent) ? std::clamp(para.indent, -1e5, 1e5) * indentScale : 0;
        double firstStart = std::max(0.0, marginLeft + indent);
        // An empty paragraph shows no bullet.
        const bool bulleted = firstRun != nullptr;
        const double bulletGap = finite(para.bullet.gap) ? std::clamp(para.bullet.gap, 0.0, 4.0) : 0.25;
        lp.bulletGap = bulletGap;
        auto placeAfterBullet = [&](double bw) {
            lp.bulletX = firstStart;
            lp.bulletWidth = bw;
            // Hanging indent: the text starts at marginLeft unless the bullet reaches past it.
            if (firstStart + bw <= marginLeft && indent < 0) firstStart = marginLeft;
            else firstStart = firstStart + bw + firstSize * bulletGap;
        };
        double bulletPct = finite(para.bullet.sizePercent) ? std::clamp(para.bullet.sizePercent, 10.0, 400.0) : 100;
        if (!bulleted) {
        } else if (para.bullet.kind == Bullet::Kind::Picture && para.bullet.picture) {
            lp.bulletPicture = para.bullet.picture;
            lp.bulletSize = firstSize * bulletPct / 100;
            placeAfterBullet(lp.bulletSize);
        } else if (para.bullet.kind == Bullet::Kind::Char || para.bullet.kind == Bullet::Kind::AutoNumber) {
            std::string btext = para.bullet.kind == Bullet::Kind::Char
                                    ? bulletText(para.bullet)
                                    : autoNumberText(para.bullet.numberScheme, para.autoNumber > 0 ? para.autoNumber : para.bullet.startAt);
            TextRun br;
            if (firstRun) br = *firstRun;
            br.underline = br.strike = false;
            br.baseline = 0;
            if (para.bullet.kind == Bullet::Kind::Char && !para.bullet.font.empty()) br.font = para.bullet.font;
            if (para.bullet.color) br.color = *para.bullet.color;
            lp.bullet.reset(pango_layout_new(context));
            pango_layout_set_text(lp.bullet.get(), btext.c_str(), int(btext.size()));
            PangoAttrList* ba = pango_attr_list_new();
            double bsize = firstSize * bulletPct / 100;
            if (para.bullet.sizePoints && finite(*para.bullet.sizePoints))
                bsize = bounded(*para.bullet.sizePoints, 1.0, kMaxFontSize, 18) * fontScale;
            bsize = std::min(bsize, kMaxFontSize);
            if (bsize < firstSize) lp.bulletLift = (firstSize - bsize) * kSmallBulletRaise;
            addFontAttrs(ba, br, bsize, 0, int(btext.size()));
            pango_attr_list_insert(ba, ranged(pango_attr_foreground_new(guint16(br.color.r * 257), guint16(br.color.g * 257),
                                                                        guint16(br.color.b * 257)),
                                              0, int(btext.size())));
            pango_layout_set_attributes(lp.bullet.get(), ba);
            pango_attr_list_unref(ba);
            PangoRectangle logical;
            pango_layout_get_extents(lp.bullet.get(), nullptr, &logical);
            placeAfterBullet(logical.width / double(PANGO_SCALE));
        }
        double restStart = marginLeft;
        lp.originX = std::min(firstStart, restStart);
        pango_layout_set_indent(layout, firstStart >= restStart ? int((firstStart - restStart) * PANGO_SCALE)
                                                                : -int((restStart - firstStart) * PANGO_SCALE));
        double layoutWidth = width - lp.originX;
        if (stacked) {
            pango_layout_set_width(layout, 1);
            pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
            pango_layout_set_indent(layout, 0);
        } else if (frame.wrap && width > 0) {
            pango_layout_set_width(layout, int(std::max(1.0, layoutWidth) * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            switch (para.align) {
            case Paragraph::Align::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
            case Paragraph::Align::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
            case Paragraph::Align::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
            case Paragraph::Align::Justify:
            case Paragraph::Align::Distributed:
                pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
                pango_layout_set_justify(layout, TRUE);
                // Distributed spreads the last line as well.
                pango_layout_set_justify_last_line(layout, para.align == Paragraph::Align::Distributed);
                break;
            }
        } else {
            pango_layout_set_width(layout, -1);
        }
        pango_layout_set_auto_dir(layout, para.rtl ? TRUE : FALSE);

        // Tab stops from marginLeft, then the default interval.
        {
            double def = (finite(para.defaultTab) && para.defaultTab >= 4 ? std::min(para.defaultTab, 1e4) : 72) * indentScale;
            std::vector<double> stops;
            for (double t : para.tabStops)
                if (finite(t) && t > 0 && t < 1e5) stops.push_back(t * indentScale);
            std::sort(stops.begin(), stops.end());
            if (stops.size() > 64) stops.resize(64);
            double last = stops.empty() ? 0 : stops.back();
            for (int i = 1; stops.size() < 80; ++i) {
                double t = std::ceil((last + 1e-3) / def) * def + (i - 1) * def;
                stops.push_back(t);
            }
            // A hanging indent's margin is a stop of its own: a tab on the first line goes there
            // before the stops beyond it.
            if (firstStart + 0.5 < marginLeft) stops.insert(stops.begin(), 0.0);
            PangoTabArray* tabs = pango_tab_array_new(int(stops.size()), FALSE);
            for (std::size_t i = 0; i < stops.size(); ++i)
                pango_tab_array_set_tab(tabs, int(i), PANGO_TAB_LEFT,
                                        int(std::clamp(marginLeft + stops[i] - lp.originX, 0.0, 1e6) * PANGO_SCALE));
            pango_layout_set_tabs(layout, tabs);
            pango_tab_array_free(tabs);
        }
        if (frame.wrap && !stacked && width > 0 &&
            (para.align == Paragraph::Align::Left || para.align == Paragraph::Align::Justify))
            breakInsideTabRuns(layout, text, lp.spans, std::max(1.0, layoutWidth), tabWork);

        // Lines: DrawingML single spacing is 1.2 x the line's largest font size.
        double pct = 1.0;
        bool exact = para.lineSpacing.unit == Spacing::Unit::Points;
        if (!exact) pct = std::max(0.0, (finite(para.lineSpacing.value) ? para.lineSpacing.value : 100) / 100 - reduction);
        // Reduced spacing does not pull up an empty line at the top of the frame: the text
        // under it starts where single spacing puts it.
        if (!firstRun && first && pct < 1) pct = 1;
        double y = 0;
        const bool anyRisen = std::any_of(lp.spans.begin(), lp.spans.end(), [](const RunSpan& s) { return s.risen; });
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            int base = pango_layout_iter_get_baseline(it);
            double asc = (base - logical.y) / double(PANGO_SCALE);
            double desc = (logical.y + logical.height - base) / double(PANGO_SCALE);
            double maxSize = 0;
            for (const RunSpan& s : lp.spans)
                if (s.start < line->start_index + std::max(1, line->length) && s.end > line->start_index)
                    maxSize = std::max(maxSize, s.size);
            // The empty line after a break at the paragraph's end is as high as the break.
            if (maxSize == 0)
                for (const RunSpan& s : lp.spans)
                    if (s.start < line->start_index && s.end >= line->start_index) maxSize = s.size;
            if (maxSize == 0) maxSize = firstSize;
            if (trailingSpaces > 0 && pango_layout_iter_at_last_line(it)) maxSize = std::max(maxSize, trailingSize);
            double hgt = exact ? bounded(para.lineSpacing.value * fontScale, 0.0, 1e5, 1.2 * maxSize) : 1.2 * maxSize * pct;
            // Superscripts and subscripts raised or lowered out of the line's own ascent and
            // descent make the line taller by what sticks out (proportional spacing only).
            double riseAbove = 0, riseBelow = 0;
            if (!exact && pct >= 1 && anyRisen) {
                double plainAsc = 0, plainDesc = 0;
                bool plain = false, risen = false;
                for (GSList* r = line->runs; r; r = r->next) {
                    auto* run = static_cast<PangoLayoutRun*>(r->data);
                    if (!run || !run->item) continue;
                    // The span holding the run's first byte (spans are in text order).
                    auto sp = std::upper_bound(lp.spans.begin(), lp.spans.end(), run->item->offset,
                                               [](int at, const RunSpan& s) { return at < s.start; });
                    const bool up = sp != lp.spans.begin() && run->item->offset < std::prev(sp)->end && std::prev(sp)->risen;
                    PangoRectangle rl;
                    pango_glyph_string_extents(run->glyphs, run->item->analysis.font, nullptr, &rl);
                    int rise = run->y_offset;  // pango's own shift of the run, up positive
                    double top = (-rl.y + rise) / double(PANGO_SCALE), bottom = (rl.y + rl.height - rise) / double(PANGO_SCALE);
                    if (up) {
                        riseAbove = std::max(riseAbove, top);
                        riseBelow = std::max(riseBelow, bottom);
                        risen = true;
                    } else {
                        plainAsc = std::max(plainAsc, top);
                        plainDesc = std::max(plainDesc, bottom);
                        plain = true;
                    }
                }
                if (risen && plain && plainAsc + plainDesc > 0) {
                    double above = hgt * plainAsc / (plainAsc + plainDesc), below = hgt - above;
                    riseAbove = std::max(0.0, riseAbove - above);
                    riseBelow = std::max(0.0, riseBelow - below);
                    asc = plainAsc;
                    desc = plainDesc;
                } else {
                    riseAbove = riseBelow = 0;
                }
            }
            double total = asc + desc;
            // Spacing wider than single goes above the line: its text sits at the bottom.
            double single = exact ? hgt : 1.2 * maxSize * std::min(pct, 1.0);
            double baseline = y + riseAbove + (hgt - single) + (total > 0 ? single * asc / total : single * 0.8);
            hgt += riseAbove + riseBelow;
            // Faces whose ascent and descent reach well beyond the em (Arial, Times and their
            // twins) are drawn a little higher; faces that fill the em exactly are not.
            double lift = total > 1.05 * maxSize ? kBaselineLift : 0.0;
            lp.lines.push_back({y, baseline, hgt, lift, logical.x / double(PANGO_SCALE)});
            out.width = std::max(out.width, lp.originX + (logical.x + logical.width) / double(PANGO_SCALE));
            y += hgt;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        // The logical extents of the paragraph's last line.
        auto lastLine = [&] {
            PangoRectangle last{};
            if (PangoLayoutLine* ll = pango_layout_get_line_readonly(layout, pango_layout_get_line_count(layout) - 1))
                pango_layout_line_get_extents(ll, nullptr, &last);
            return last;
        };
        // One more line like the last, for blanks that wrap onto a line of their own.
        auto addLineLikeLast = [&] {
            const auto l = lp.lines.back();  // a copy: push_back may move the lines
            lp.lines.push_back({y, y + (l.baseline - l.top), l.height, l.lift, 0});
            y += l.height;
        };
        // Tabs at the end of a paragraph that run past the right margin wrap onto a line of
        // their own, which takes room like any other line.
        if (frame.wrap && !stacked && width > 0 && !text.empty() && text.back() == '\t' && !lp.lines.empty()) {
            const PangoRectangle last = lastLine();
            if ((last.x + last.width) / double(PANGO_SCALE) > layoutWidth + 0.5) addLineLikeLast();
        }
        // One space hangs in the margin; more that run past it take a line of their own.
        if (trailingSpaces > 1 && lastRun && !lp.lines.empty()) {
            const PangoRectangle last = lastLine();
            LayoutPtr sp(pango_layout_new(context));
            const std::string blanks(std::size_t(std::min(trailingSpaces - 1, 1000)), ' ');
            pango_layout_set_text(sp.get(), blanks.c_str(), int(blanks.size()));
            PangoAttrList* sa = pango_attr_list_new();
            addFontAttrs(sa, *lastRun, lastSize, 0, int(blanks.size()));
            pango_layout_set_attributes(sp.get(), sa);
            pango_attr_list_unref(sa);
            PangoRectangle blank{};
            pango_layout_get_extents(sp.get(), nullptr, &blank);
            if ((last.x + last.width + blank.width) / double(PANGO_SCALE) > layoutWidth + 0.5) addLineLikeLast();
        }
        lp.height = y;

        auto space = [&](const Spacing& s) {
            double v = finite(s.value) ? std::clamp(s.value, 0.0, 1e5) : 0;
            if (s.unit == Spacing::Unit::Points) return v * fontScale;
            return std::max(0.0, v / 100 - reduction) * 1.2 * firstSize;
        };
        // The first paragraph's space before is not applied, as in the office suites.
        lp.spaceBefore = first ? 0 : space(para.spaceBefore);
        lp.spaceAfter = space(para.spaceAfter);
        out.height += lp.spaceBefore + lp.height + lp.spaceAfter;
        first = false;
        out.paragraphs.push_back(std::move(lp));
    }
    if (!out.paragraphs.empty()) out.height -= out.paragraphs.back().spaceAfter;
    // Empty paragraphs at the end take room but show nothing: overflow is judged without them
    // (and without the space after the last one that shows).
    out.fitHeight = out.height;
    std::size_t shown = out.paragraphs.size();
    auto isEmpty = [&](std::size_t i) {
        for (const TextRun& r : frame.paragraphs[i].runs)
            if (!r.text.empty()) return false;
        return true;
    };
    while (shown > 1 && isEmpty(shown - 1)) --shown;
    if (shown < out.paragraphs.size()) {
        double h = 0;
        for (std::size_t i = 0; i < shown; ++i) {
            const LaidParagraph& lp = out.paragraphs[i];
            h += lp.spaceBefore + lp.height + (i + 1 < shown ? lp.spaceAfter : 0);
        }
        out.fitHeight = h;
    }
    return out;
}

}  // namespace

void TextPainter::drawBulletPicture(cairo_t* cr, const PictureRef& picture, double x, double baseline, double size) {
    if (!(size > 0)) return;
    double dw = size, dh = size;
    cairo_user_to_device_distance(cr, &dw, &dh);
    const DecodedPicture* d = pictures_->get(picture, std::fabs(dw), std::fabs(dh));
    if (!d || d->width <= 0 || d->height <= 0) return;
    // Square box of the bullet size, the picture fitted inside, its bottom on the baseline.
    double aspect = double(d->fullWidth) / std::max(1, d->fullHeight);
    double w = aspect >= 1 ? size : size * aspect, h = aspect >= 1 ? size / aspect : size;
    cairo_save(cr);
    cairo_translate(cr, x + (size - w) / 2, baseline - h * 0.85);
    cairo_scale(cr, w / d->width, h / d->height);
    cairo_set_source_surface(cr, d->surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, d->width, d->height);
    cairo_fill(cr);
    cairo_restore(cr);
}

std::mutex& glyphLock() {
    static std::mutex lock;
    return lock;
}

double TextPainter::measure(const TextFrame& frame, double width, double fontScale, double spacingReduction) {
    std::lock_guard<std::mutex> hold(glyphLock());
    return layoutFrame(context_, frame, width, fontScale, spacingReduction).height;
}

void TextPainter::draw(cairo_t* cr, const Shape& shape, double w, double h, const Rect* geometryText, double rotation,
                       bool flipH, bool flipV) {
    const TextFrame& frame = *shape.text;
    if (frame.paragraphs.empty()) return;
    std::lock_guard<std::mutex> hold(glyphLock());
    bool anyText = false;
    for (const auto& p : frame.paragraphs)
        for (const auto& r : p.runs)
            if (!r.text.empty()) anyText = true;
    if (!anyText && frame.paragraphs.size() == 1 && frame.paragraphs[0].bullet.kind == Bullet::Kind::None) return;

    Rect box{0, 0, w, h};
    auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e6; };
    auto usableRect = [&](const Rect& r) { return usable(r.x) && usable(r.y) && usable(r.w) && usable(r.h); };
    if (shape.textBox) {
        if (usableRect(*shape.textBox)) box = *shape.textBox;
    } else if (geometryText && usableRect(*geometryText) && geometryText->w >= 0 && geometryText->h >= 0) {
        box = *geometryText;
    }
    // The insets belong to the shape's sides, whatever the text direction.
    auto inset = [](double v) { return std::isfinite(v) ? std::clamp(v, -1e5, 1e5) : 0.0; };
    double insL = inset(frame.insetLeft), insR = inset(frame.insetRight);
    double insT = inset(frame.insetTop), insB = inset(frame.insetBottom);
    double innerW = std::max(0.0, box.w - insL - insR);
    double innerH = std::max(0.0, box.h - insT - insB);
    cairo_save(cr);
    cairo_translate(cr, box.x + insL + innerW / 2, box.y + insT + innerH / 2);
    if (frame.upright) {
        // Upright text ignores the shape's rotation and flips.
        cairo_scale(cr, flipH ? -1 : 1, flipV ? -1 : 1);
        cairo_rotate(cr, -rotation * M_PI / 180);
    } else if (flipH != flipV) {
        // Text is never mirrored: a horizontal flip is undone, a vertical one turns it over.
        cairo_scale(cr, -1, 1);
    }
    double extra = std::isfinite(frame.rotation) ? frame.rotation : 0;
    const bool stacked = frame.vertical == TextFrame::Vertical::Stacked;
    switch (frame.vertical) {
    case TextFrame::Vertical::Stacked: break;  // upright letters, one under the other
    case TextFrame::Vertical::Vertical:
    case TextFrame::Vertical::EastAsian:
        extra += 90;
        std::swap(innerW, innerH);
        break;
    case TextFrame::Vertical::Vertical270:
        extra += 270;
        std::swap(innerW, innerH);
        break;
    case TextFrame::Vertical::Horizontal: break;
    }
    if (extra != 0) cairo_rotate(cr, std::fmod(extra, 360.0) * M_PI / 180);
    cairo_translate(cr, -innerW / 2, -innerH / 2);
    const double left = 0, top = 0;


    // Columns share the width; lines flow into the next column at the frame's bottom.
    int columns = std::clamp(frame.columns, 1, 16);
    double gap = std::isfinite(frame.columnSpacing) ? std::clamp(frame.columnSpacing, 0.0, 1e5) : 0.0;
    double colW = (innerW - (columns - 1) * gap) / columns;
    if (!(colW > 1) || stacked) columns = 1, colW = innerW;

    double scale = std::isfinite(frame.fontScale) ? std::clamp(frame.fontScale, 0.01, 100.0) : 1.0;
    double reduction = std::isfinite(frame.lineSpaceReduction) ? std::clamp(frame.lineSpaceReduction, 0.0, 0.9) : 0.0;
    FrameLayout fl = layoutFrame(context_, frame, colW, scale, reduction, stacked);
    const double room = innerH * columns;
    if (frame.shrinkOnOverflow && fl.fitHeight > room - kShrinkSlack && innerH > 0) {
        // Shrink until the text fits: a few steps of bisection on the font scale. Shrunk text
        // keeps a point to spare: a scale that only just fits is not taken.
        double lo = 0.05 * scale, hi = scale;
        const double shrunkRoom = room - kShrinkSlack;
        for (int i = 0; i < 7; ++i) {
            double mid = (lo + hi) / 2;
            if (layoutFrame(context_, frame, colW, mid, reduction, stacked).fitHeight > shrunkRoom) hi = mid;
            else lo = mid;
        }
        // Shrunk text is drawn as if the whole frame were scaled down about its top left corner:
        // the insets, indents and tab stops shrink with the font, which leaves the lines a
        // little more room. The scale itself is the one found with them at full size.
        const double f = std::clamp(lo / scale, 0.0, 1.0);
        if (columns == 1 && frame.vertical == TextFrame::Vertical::Horizontal) {
            cairo_translate(cr, -insL * (1 - f), -insT * (1 - f));
            colW += (insL + insR) * (1 - f);
            innerH += (insT + insB) * (1 - f);
        }
        fl = layoutFrame(context_, frame, colW, lo, reduction, stacked, f);
    }

    double y = top;
    if (fl.height <= innerH || columns == 1) {
        if (frame.anchor == TextFrame::Anchor::Middle) y = top + (innerH - fl.height) / 2;
        else if (frame.anchor == TextFrame::Anchor::Bottom) y = top + innerH - fl.height;
    }
    double x0 = left;
    if (frame.anchorCenter && columns == 1) x0 = left + std::max(0.0, (innerW - fl.width) / 2);
    int column = 0;

    for (std::size_t pi = 0; pi < fl.paragraphs.size(); ++pi) {
        LaidParagraph& lp = fl.paragraphs[pi];
        const Paragraph& para = frame.paragraphs[pi];
        y += lp.spaceBefore;
        double base = y;  // the paragraph's top; moves when its lines go to the next column
        PangoLayout* layout = lp.layout.get();
        const bool manualAlign = stacked || !(frame.wrap && colW > 0);
        const Paragraph::Align align = stacked ? Paragraph::Align::Center : para.align;
        int index = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            if (index >= int(lp.lines.size())) break;
            const auto& lb = lp.lines[std::size_t(index)];
            if (column + 1 < columns && base + lb.top + lb.height > top + innerH + 0.01 && base + lb.top > top) {
                ++column;
                x0 = left + column * (colW + gap);
                base = top - lb.top;
            }
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            double lx = x0 + lp.originX + logical.x / double(PANGO_SCALE);
            if (manualAlign) {
                double lw = logical.width / double(PANGO_SCALE);
                double avail = colW - lp.originX;
                if (align == Paragraph::Align::Center) lx = x0 + lp.originX + (avail - lw) / 2;
                else if (align == Paragraph::Align::Right) lx = x0 + lp.originX + avail - lw;
            }
            // Measured against office renderings of both formats, lines of most faces sit about
            // a point higher than the ascent share of their line box alone puts them.
            double baseline = base + lb.baseline - lb.lift;
            cairo_move_to(cr, lx, baseline);
            pango_cairo_show_layout_line(cr, line);
            if (index == 0 && (lp.bullet || lp.bulletPicture)) {
                double bx = x0 + lp.bulletX;
                // Centred and right-aligned text takes its bullet along, just before it.
                if (align == Paragraph::Align::Center || align == Paragraph::Align::Right)
                    bx = lx - lp.bulletWidth - lp.firstSize * lp.bulletGap;
                if (lp.bullet) {
                    if (PangoLayoutLine* bl = pango_layout_get_line_readonly(lp.bullet.get(), 0)) {
                        cairo_move_to(cr, bx, baseline - lp.bulletLift);
                        pango_cairo_show_layout_line(cr, bl);
                    }
                } else if (pictures_) {
                    drawBulletPicture(cr, lp.bulletPicture, bx, baseline, lp.bulletSize);
                }
            }
            ++index;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        y = base + lp.height + lp.spaceAfter;
    }
    cairo_restore(cr);
}

}  // namespace corvasse::draw
