// Charts (ECMA-376 Part 1, 21.2) drawn from the chart part's cached values.
//
// The picture is approximate: sizes of labels are estimated from character counts, since the
// text is measured only by the renderer. Whatever a chart holds that cannot be read (missing
// caches, values that are not numbers, unknown chart types) is left out; the rest is drawn.
#include "present/pptx/chart.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <cmath>
#include <limits>
#include <map>

#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse::pptx::lower {

using opc::child;
using opc::localName;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Marks a missing or unreadable number throughout. The readers fill gaps with it, and the drawing
// code tests std::isfinite before it uses a value. New code that takes vals, xs or sizes needs the
// same test, since NaN would otherwise run through sums and positions into the shapes.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Entries of one legend that are laid out; more would not be readable in the frame anyway.
constexpr std::size_t kMaxLegendEntries = 256;
// Tick labels of one axis.
constexpr int kMaxTicks = 1000;

// The fallback stands in for an absent element and is also handed to num for the attribute.
// Callers that must tell "not given" from a number pass kNaN, as manual does for its four
// fractions.
double valOf(const pugi::xml_node& parent, std::string_view name, double fallback) {
    pugi::xml_node n = child(parent, name);
    return n ? num(n.attribute("val"), fallback) : fallback;
}
bool boolOf(const pugi::xml_node& parent, std::string_view name, bool fallback) {
    pugi::xml_node n = child(parent, name);
    // CT_Boolean's val defaults to true when the element is present without it.
    return n ? boolAttr(n.attribute("val"), true) : fallback;
}
// pugixml's null nodes and attributes yield an empty string, so a missing element and an empty val
// look the same here. Callers test for the empty string and then apply their own default, such as
// "r" for the legend position.
std::string strOf(const pugi::xml_node& parent, std::string_view name) {
    return child(parent, name).attribute("val").value();
}

// Leading spaces and plus signs are stripped first because std::from_chars accepts neither. The
// result does not depend on the locale. Empty text, text without a leading number, overflow and
// infinities become kNaN, so the point is treated as a blank; characters after a valid number are
// ignored.
double parseNumber(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return kNaN;
    return v;
}

// Counts UTF-8 bytes that are not continuation bytes (10xxxxxx), which gives the number of code
// points. A two-byte letter such as é counts once, so width estimates do not grow with the
// encoding. Combining marks still count separately.
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// ---- text ------------------------------------------------------------------------------------

struct Font {
    // These values hold until run puts the theme's minor font and text colour into the builder's
    // font. Titles, axes, legend and labels then start from that font and layer their own
    // properties over it. Sizes are in points.
    double size = 10;
    bool bold = false, italic = false;
    draw::Color color{0, 0, 0, 1};
    std::string face = "Calibri";
};

// Turns a theme reference into a real face name. An empty name or "+mn-lt" gives the minor Latin
// face and "+mj-lt" the major one; without a theme, references become Calibri. A name that does
// not begin with "+" passes through unchanged.
std::string themeFace(const Ctx& ctx, std::string_view face) {
    if (!ctx.theme) return face.empty() || face.front() == '+' ? "Calibri" : std::string(face);
    if (face.empty() || face == "+mn-lt") return ctx.theme->minorLatin;
    if (face == "+mj-lt") return ctx.theme->majorLatin;
    if (face.front() == '+') return ctx.theme->minorLatin;
    return std::string(face);
}

// Run properties (a:rPr, a:defRPr) over a font.
Font applyRunProps(const Ctx& ctx, const XmlPart*, Font f, const pugi::xml_node& r) {
    // The font comes in by value and each property replaces a field only when it is given, so
    // calls can be chained: chart text, then the title's txPr, then the paragraph's defRPr, then
    // the run's rPr. A missing node returns the font untouched.
    if (!r) return f;
    // sz counts hundredths of a point, so "1400" becomes 14. The fallback is multiplied by 100 so
    // that an unreadable value comes back as the inherited size after the division. The clamp to
    // 1..400 keeps later layout sums within reason, since row heights and label boxes scale with
    // this size.
    if (pugi::xml_attribute sz = r.attribute("sz")) f.size = std::clamp(num(sz, f.size * 100) / 100.0, 1.0, 400.0);
    f.bold = boolAttr(r.attribute("b"), f.bold);
    f.italic = boolAttr(r.attribute("i"), f.italic);
    if (pugi::xml_node fill = child(r, "solidFill"))
        if (auto c = parseColorChild(fill, ctx.colors())) f.color = *c;
    if (pugi::xml_node latin = child(r, "latin"))
        if (*latin.attribute("typeface").value()) f.face = themeFace(ctx, latin.attribute("typeface").value());
    return f;
}

// The default run properties of a text properties element (c:txPr): its first paragraph's defRPr.
Font applyTextProps(const Ctx& ctx, const XmlPart* part, Font f, const pugi::xml_node& txPr) {
    if (!txPr) return f;
    for (pugi::xml_node p : txPr.children()) {
        // The loop returns at the first paragraph, so later paragraphs of a txPr have no
        // influence. A txPr without a paragraph leaves the font as it was passed in.
        if (localName(p) != "p") continue;
        return applyRunProps(ctx, part, f, child(child(p, "pPr"), "defRPr"));
    }
    return f;
}

draw::TextRun makeRun(const std::string& text, const Font& f) {
    draw::TextRun r;
    r.text = text;
    r.font = f.face;
    r.size = f.size;
    r.bold = f.bold;
    r.italic = f.italic;
    r.color = f.color;
    return r;
}

// Estimates a width as characters times size times an average advance of 0.47 em, or 0.52 em for
// bold. "Total" at 10 points comes to 5 * 10 * 0.47 = 23.5 points. Legend columns, axis margins,
// label turning and title wrapping rest on this figure, so changing the factors shifts the whole
// layout.
double textWidth(std::string_view s, const Font& f) { return double(codePoints(s)) * f.size * (f.bold ? 0.52 : 0.47); }

// Builds a text box without fill, outline or insets. The insets are zero because callers compute
// the box from estimated text widths and expect the text to start exactly at its edge; a default
// inset would push tightly sized labels out of place.
draw::Shape label(const std::string& text, const Font& f, const draw::Rect& box, draw::Paragraph::Align align,
                  draw::TextFrame::Anchor anchor, bool wrap) {
    draw::Shape s;
    s.name = "chart text";
    s.box = box;
    s.fill.kind = draw::Fill::Kind::None;
    s.line.fill.kind = draw::Fill::Kind::None;
    draw::TextFrame t;
    t.insetLeft = t.insetRight = t.insetTop = t.insetBottom = 0;
    t.anchor = anchor;
    t.wrap = wrap;
    draw::Paragraph p;
    p.align = align;
    // The end size and face apply to the paragraph itself, so its line height follows the label's
    // font even when the run is empty.
    p.endSize = f.size;
    p.endFont = f.face;
    p.runs.push_back(makeRun(text, f));
    t.paragraphs.push_back(std::move(p));
    s.text = std::move(t);
    return s;
}

// ---- number formats --------------------------------------------------------------------------

// A date format (d, m, y codes) applied to a spreadsheet day number (1900 date system).
std::optional<std::string> formatDate(double v, std::string_view code) {
    // The first pass decides whether the code is a date at all. A 0 or # outside quotes and
    // brackets means a plain number format, and a d or y is needed to call it a date. The letter m
    // alone does not count. Bracketed parts such as [$-409] are skipped so that their digits do
    // not rule a date out.
    bool date = false;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"') quoted = !quoted;
        else if (c == '[') i = std::min(code.find(']', i), code.size());
        else if (!quoted && (c == '0' || c == '#')) return std::nullopt;
        else if (!quoted && (c == 'y' || c == 'Y' || c == 'd' || c == 'D')) date = true;
    }
    // NaN fails the range test as well as negative numbers do, so a blank falls back to the number
    // path. The upper bound keeps the integer calendar arithmetic below far from overflow.
    if (!date || !(v >= 0 && v < 3e6)) return std::nullopt;
    // Day 1 is 1900-01-01; day 60 is the 29 February 1900 that never was, so days from 61 on
    // count from 1899-12-30. Then the civil date of a count of days (H. Hinnant's algorithm).
    long unixDays = long(std::floor(v)) - (v < 61 ? 25568 : 25569);
    // The shift by 719468 moves the origin to 1 March of year 0, so that a leap day falls at the
    // end of a counted year. Day 45000 gives unixDays 19431, which comes out as 15 March 2023. Day
    // 60 and day 61 both come out as 1 March 1900, because of the two offsets above.
    long z = unixDays + 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    z = unixDays;  // 1970-01-01 was a Thursday
    static const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};
    std::string out;
    // The second pass writes the text. Runs of the same letter are taken together, since their
    // length selects the form: for 15 March 2023, "d-mmm-yy" gives "15-Mar-23" and "dddd" gives
    // "Wednesday". A semicolon outside the skipped parts ends the pass, so the first section alone
    // is written.
    quoted = false;
    for (std::size_t i = 0; i < code.size();) {
        char c = code[i];
        if (c == ';') break;
        if (c == '"') {
            quoted = !quoted, ++i;
            continue;
        }
        if (quoted) {
            out += c, ++i;
            continue;
        }
        if (c == '[') {
            i = std::min(code.find(']', i), code.size()) + 1;
            continue;
        }
        // A backslash writes the next character as it stands. An underscore or asterisk is layout
        // advice for a spreadsheet cell (padding or filling with the next character), so both it
        // and its operand are dropped.
        if (c == '\\' || c == '_' || c == '*') {
            if (c == '\\' && i + 1 < code.size()) out += code[i + 1];
            i += 2;
            continue;
        }
        char lc = char(std::tolower(static_cast<unsigned char>(c)));
        std::size_t n = 1;
        while (i + n < code.size() && std::tolower(static_cast<unsigned char>(code[i + n])) == lc) ++n;
        char buf[32];
        if (lc == 'y') {
            std::snprintf(buf, sizeof buf, n <= 2 ? "%02ld" : "%04ld", n <= 2 ? y % 100 : y);
            out += buf;
        } else if (lc == 'm') {
            if (n >= 4) out += months[m - 1];
            else if (n == 3) out += std::string(months[m - 1]).substr(0, 3);
            else std::snprintf(buf, sizeof buf, n == 2 ? "%02ld" : "%ld", m), out += buf;
        } else if (lc == 'd') {
            if (n >= 3) {
                static const char* wd[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
                // Day 0, 1 January 1970, was a Thursday, which is index 4 here, hence the + 4. The
                // extra + 7 and second modulo keep the index within 0..6 for dates before 1970,
                // where C++'s remainder is negative. Day 19431 gives 19435 % 7 = 3, Wednesday.
                std::string w = wd[((z + 4) % 7 + 7) % 7];
                out += n == 3 ? w.substr(0, 3) : w;
            } else {
                std::snprintf(buf, sizeof buf, n == 2 ? "%02ld" : "%ld", d), out += buf;
            }
        } else if (lc == 'h' || lc == 's' || c == 'A' || c == 'P' || lc == 'a' || lc == 'p') {
            // Times are not drawn on chart axes this way often enough to format them.
        } else {
            out.append(code.substr(i, n));
        }
        i += n;
    }
    return out;
}

// Number formats roughly: General, fixed decimals, thousands separators, percent, and literal
// prefixes and suffixes such as currency signs.
std::string formatNumber(double v, std::string_view code) {
    // A blank yields empty text, which label code skips. Dates are tried before numbers, because a
    // date code has no digit placeholders and would otherwise be taken for General and show the
    // raw day number.
    if (!std::isfinite(v)) return "";
    if (auto d = formatDate(v, code)) return *d;
    // The first section is the positive format; a second one is for negatives.
    std::string_view sec = code.substr(0, code.find(';'));
    // Codes without a digit placeholder are treated as General, since there is nothing to cut
    // prefix, digits and suffix from. The slicing below relies on this test: past it,
    // find_first_of and find_last_of are sure to find a position.
    bool general = sec.empty() || sec == "General" || sec == "general" ||
                   sec.find_first_of("0#?") == std::string_view::npos;
    std::string prefix, suffix;
    bool percent = false, thousands = false;
    int decimals = -1;
    if (!general) {
        // The section is split at its first and last placeholder. For "$"#,##0.00 the prefix is $,
        // the digit part is #,##0.00 with two decimals and a thousands comma, and the suffix is
        // empty, so 1234.5 becomes $1,234.50 and -1234.5 becomes -$1,234.50.
        std::size_t first = sec.find_first_of("0#?"), last = sec.find_last_of("0#?");
        auto literal = [](std::string_view s) {
            std::string out;
            for (std::size_t i = 0; i < s.size(); ++i) {
                char c = s[i];
                // Quotes are dropped while the text between them is kept. For an underscore or
                // asterisk the following character is skipped too, as it is an operand and not
                // text to show.
                if (c == '"' || c == '_' || c == '*') {
                    if (c == '_' || c == '*') ++i;
                    continue;
                }
                if (c == '\\') {
                    if (i + 1 < s.size()) out += s[++i];
                    continue;
                }
                if (c == '[') {
                    // [$€-407] keeps its symbol; colours and conditions go.
                    auto end = s.find(']', i);
                    std::string_view in = s.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
                    // Takes the text between the dollar sign and the hyphen. Without a hyphen find
                    // returns npos, and npos - 1 is still a huge count, so the rest of the bracket
                    // is kept: [$kr] gives "kr".
                    if (!in.empty() && in.front() == '$') out += std::string(in.substr(1, in.find('-') - 1));
                    i = end == std::string_view::npos ? s.size() : end;
                    continue;
                }
                if (c == '%') continue;
                out += c;
            }
            return out;
        };
        prefix = literal(sec.substr(0, first));
        suffix = literal(sec.substr(last + 1));
        std::string_view digits = sec.substr(first, last - first + 1);
        percent = sec.find('%') != std::string_view::npos;
        thousands = digits.find(',') != std::string_view::npos;
        auto dot = digits.find('.');
        // Counts the characters after the point inside the digit part, so "0.00" gives 4 - 1 - 1 =
        // 2. Without a point it is 0, which differs from the -1 that marks General.
        decimals = dot == std::string_view::npos ? 0 : int(digits.size() - dot - 1);
        if (percent) suffix += "%";
    }
    // The scaling must come before the formatting and before the sign test, since both work on the
    // number as shown: 0.256 with "0%" becomes 25.6 and prints as 26%.
    if (percent) v *= 100;
    char buf[64];
    if (decimals < 0) {
        // General: up to ten significant digits, no trailing zeros.
        double a = std::fabs(v);
        if (a != 0 && (a >= 1e11 || a < 1e-9)) {
            std::snprintf(buf, sizeof buf, "%.5E", v);
        } else {
            // Steps such as 0.1 add up to long tails (0.30000000000000004): nine decimals at most.
            double r = a < 1e6 ? std::round(v * 1e9) / 1e9 : v;
            std::snprintf(buf, sizeof buf, "%.10g", r);
        }
    } else {
        // The magnitude is printed without its sign so that the minus can go in front of the
        // prefix, as in -$5 rather than $-5. The General branch above keeps the sign that snprintf
        // writes.
        std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 15), std::fabs(v));
    }
    std::string s = buf;
    // The minus is dropped when the shown digits round to zero: -0.004 with two decimals prints
    // 0.00, not -0.00. General values are left out by decimals >= 0, as their text already has its
    // sign and would get a second one.
    bool negative = decimals >= 0 && v < 0 && std::round(std::fabs(v) * std::pow(10, std::min(decimals, 15))) != 0;
    if (thousands) {
        std::size_t end = s.find('.');
        if (end == std::string::npos) end = s.size();
        // Walks left from the decimal point and inserts a comma before each group of three. Since
        // insertions happen to the right of the next position, the indices stay valid: 1234567.50
        // becomes 1234,567.50 and then 1,234,567.50. The digits carry no sign here.
        for (std::size_t i = end; i > 3; i -= 3) s.insert(i - 3, ",");
    }
    // Negative zero is finite and formats as "-0" under General, so it is put right here.
    if (s == "-0") s = "0";
    return (negative ? "-" : "") + prefix + s + suffix;
}

// ---- data ------------------------------------------------------------------------------------

struct Series {
    // A handle into the chart part's document, not a copy. Styles, labels, markers and explosions
    // are looked up through it while drawing, so the XmlPart has to outlive the series.
    pugi::xml_node node;  // c:ser
    int index = 0;        // c:idx: the automatic colour
    std::string name;
    std::vector<std::string> cats;
    std::string catFormat;
    // The vectors are indexed by the cache's idx, so equal positions belong to the same point and
    // gaps hold kNaN. Their lengths may differ between vectors and between series; loops over one
    // must check the bounds of the others.
    std::vector<double> vals, xs, sizes;
    std::string format;  // of the values
};

enum class Kind { Bar, Line, Area, Pie, Doughnut, Scatter, Radar, Bubble };

struct Group {
    Kind kind = Kind::Bar;
    pugi::xml_node node;
    std::vector<Series> series;
    bool horizontal = false;  // bar charts with barDir bar
    // readGroup keeps this default for bars and replaces it by "standard" for other kinds when the
    // XML gives none. Neither counts as stacked.
    std::string grouping = "clustered";
    bool varyColors = false;
    std::vector<std::string> axIds;
    bool stacked() const { return grouping == "stacked" || grouping == "percentStacked"; }
    bool percent() const { return grouping == "percentStacked"; }
};

// Reads cached strings and numbers within the chart's point budget.
class Reader {
public:
    explicit Reader(std::size_t budget) : budget_(budget) {}

    // The cache of a data source element (c:tx, c:cat, c:val, c:xVal, c:yVal, c:bubbleSize).
    pugi::xml_node cache(const pugi::xml_node& source) const {
        // The first child of a known form decides. References lead to their cached copy, as the
        // workbook itself is not read; literals hold their points directly. An unknown or empty
        // source gives a null node, which the callers turn into an empty vector.
        for (pugi::xml_node c = source.first_child(); c; c = c.next_sibling()) {
            auto ln = localName(c);
            if (ln == "strRef") return child(c, "strCache");
            if (ln == "numRef") return child(c, "numCache");
            if (ln == "strLit" || ln == "numLit") return c;
            if (ln == "multiLvlStrRef") {
                // The first level is the innermost, the one next to the axis.
                return child(child(child(c, "multiLvlStrCache"), "lvl"), "pt") ? child(child(c, "multiLvlStrCache"), "lvl")
                                                                                : pugi::xml_node();
            }
        }
        return {};
    }

    // Returns one string for each slot of the cache, with empty strings where no point was stored;
    // categoryLabels later fills those with numbers. Numeric categories, such as dates, are
    // formatted here, so from this point on categories are plain text.
    std::vector<std::string> strings(const pugi::xml_node& source) {
        std::vector<std::string> out;
        pugi::xml_node c = cache(source);
        if (!c) return out;
        bool numeric = localName(c) == "numCache" || localName(c) == "numLit";
        std::string fmt = child(c, "formatCode").text().get();
        std::size_t n = count(c);
        out.resize(n);
        for (pugi::xml_node pt : c.children()) {
            if (localName(pt) != "pt") continue;
            double idx = num(pt.attribute("idx"), -1);
            // An index that is missing, unreadable, negative or beyond the counted slots is
            // ignored. This keeps a bad idx from writing outside the vector, also when the budget
            // cut the vector short. If an idx occurs twice, the later point wins.
            if (idx < 0 || idx >= double(n)) continue;
            std::string v = child(pt, "v").text().get();
            if (v.size() > 1000) v.resize(1000);
            if (numeric) {
                // A point's own format code goes before the one of the whole cache.
                std::string f = pt.attribute("formatCode") ? pt.attribute("formatCode").value() : fmt;
                v = formatNumber(parseNumber(v), f);
            }
            out[std::size_t(idx)] = std::move(v);
        }
        return out;
    }

    // Like strings, but gaps stay kNaN so that drawing can tell a missing value from zero. The
    // optional format receives the cache's format code, which axes and labels use when they are
    // linked to the source.
    std::vector<double> numbers(const pugi::xml_node& source, std::string* format = nullptr) {
        std::vector<double> out;
        pugi::xml_node c = cache(source);
        if (!c) return out;
        if (format) *format = child(c, "formatCode").text().get();
        std::size_t n = count(c);
        out.assign(n, kNaN);
        for (pugi::xml_node pt : c.children()) {
            if (localName(pt) != "pt") continue;
            double idx = num(pt.attribute("idx"), -1);
            if (idx < 0 || idx >= double(n)) continue;
            out[std::size_t(idx)] = parseNumber(child(pt, "v").text().get());
        }
        return out;
    }

private:
    // Points of a cache: ptCount, else the highest idx + 1, within what is left of the budget.
    std::size_t count(const pugi::xml_node& c) {
        double n = -1;
        if (pugi::xml_node pc = child(c, "ptCount")) n = num(pc.attribute("val"), -1);
        // A level of a multi-level cache has no ptCount of its own, so the count comes from the
        // points: indices 0, 1 and 4 give five slots, two of them blank.
        if (n < 0) {
            n = 0;
            for (pugi::xml_node pt : c.children())
                if (localName(pt) == "pt") n = std::max(n, num(pt.attribute("idx"), -1) + 1);
        }
        // The budget is shared by the whole chart and shrinks with each cache read, so a declared
        // ptCount cannot force a huge allocation. Five categories and five values take ten. When
        // it is used up, later caches come back with fewer slots or none, and the order of reading
        // decides who gets them.
        std::size_t k = std::size_t(std::clamp(n, 0.0, double(budget_)));
        budget_ -= k;
        return k;
    }
    std::size_t budget_;
};

std::string seriesName(Reader& rd, const pugi::xml_node& ser) {
    pugi::xml_node tx = child(ser, "tx");
    // A literal name is taken as it is. Otherwise the cells of a referenced range are joined with
    // single spaces, skipping empty ones, so "North" and "2023" in two cells become "North 2023".
    if (pugi::xml_node v = child(tx, "v")) return v.text().get();
    auto s = rd.strings(tx);
    std::string out;
    for (const auto& p : s) {
        if (!out.empty() && !p.empty()) out += " ";
        out += p;
    }
    return out;
}

// Turns one child of the plot area into a group. An element that is no known chart type, such as
// an axis or the layout, gives nullopt, which is how run can pass all the children through it. 3-D
// forms are read as their flat counterparts.
std::optional<Group> readGroup(Reader& rd, const pugi::xml_node& n) {
    auto ln = localName(n);
    Group g;
    g.node = n;
    if (ln == "barChart" || ln == "bar3DChart") g.kind = Kind::Bar;
    else if (ln == "lineChart" || ln == "line3DChart" || ln == "stockChart") g.kind = Kind::Line;
    else if (ln == "areaChart" || ln == "area3DChart") g.kind = Kind::Area;
    else if (ln == "pieChart" || ln == "pie3DChart" || ln == "ofPieChart") g.kind = Kind::Pie;
    else if (ln == "doughnutChart") g.kind = Kind::Doughnut;
    else if (ln == "scatterChart") g.kind = Kind::Scatter;
    else if (ln == "bubbleChart") g.kind = Kind::Bubble;
    else if (ln == "radarChart") g.kind = Kind::Radar;
    else return std::nullopt;
    // Set for bar groups alone, so a horizontal first group implies categories that run up the
    // side.
    g.horizontal = g.kind == Kind::Bar && strOf(n, "barDir") == "bar";
    std::string grouping = strOf(n, "grouping");
    if (!grouping.empty()) g.grouping = grouping;
    if (g.kind != Kind::Bar && grouping.empty()) g.grouping = "standard";
    // The default applies when the element is absent: pies and doughnuts then vary colours by
    // point, other kinds do not.
    g.varyColors = boolOf(n, "varyColors", g.kind == Kind::Pie || g.kind == Kind::Doughnut);
    for (pugi::xml_node c : n.children()) {
        if (localName(c) == "axId") g.axIds.push_back(c.attribute("val").value());
        if (localName(c) != "ser") continue;
        Series s;
        s.node = c;
        // The idx picks the automatic colour and marker and may differ from the position in the
        // group, for example after a series was removed. Without one the position is used. The
        // clamp keeps the conversion to int defined.
        s.index = int(std::clamp(valOf(c, "idx", double(g.series.size())), 0.0, 1e6));
        s.name = seriesName(rd, c);
        if (g.kind == Kind::Scatter || g.kind == Kind::Bubble) {
            pugi::xml_node x = child(c, "xVal");
            s.xs = rd.numbers(x);
            s.vals = rd.numbers(child(c, "yVal"), &s.format);
            bool textX = localName(rd.cache(x)) == "strCache" || localName(rd.cache(x)) == "strLit";
            // When the x values are text or missing, the points are spaced 1, 2, 3 and so on. The
            // numbers parsed from a text cache are thrown away, since a text such as "2020 plan"
            // would otherwise give a partly numeric axis.
            if (textX || s.xs.empty()) {
                s.xs.clear();
                for (std::size_t i = 0; i < s.vals.size(); ++i) s.xs.push_back(double(i + 1));
            }
            if (g.kind == Kind::Bubble) s.sizes = rd.numbers(child(c, "bubbleSize"));
        } else {
            s.cats = rd.strings(child(c, "cat"));
            s.vals = rd.numbers(child(c, "val"), &s.format);
        }
        g.series.push_back(std::move(s));
    }
    return g;
}

// ---- colours and styles ----------------------------------------------------------------------

draw::Color scale(draw::Color c, double f) {
    auto ch = [&](std::uint8_t v) { return std::uint8_t(std::clamp(std::lround(v * f), 0L, 255L)); };
    return draw::Color{ch(c.r), ch(c.g), ch(c.b), c.alpha};
}
draw::Color mixWhite(draw::Color c, double keep) {
    auto ch = [&](std::uint8_t v) { return std::uint8_t(std::clamp(std::lround(v * keep + 255 * (1 - keep)), 0L, 255L)); };
    return draw::Color{ch(c.r), ch(c.g), ch(c.b), c.alpha};
}

// The index wraps after six, so callers may pass any series or point number; autoColor varies the
// brightness for the repeats. The fixed colours apply when the scheme lacks the accent.
draw::Color accent(const Ctx& ctx, std::size_t k) {
    static const char* names[] = {"accent1", "accent2", "accent3", "accent4", "accent5", "accent6"};
    static const draw::Color fallback[] = {{0x4F, 0x81, 0xBD, 1}, {0xC0, 0x50, 0x4D, 1}, {0x9B, 0xBB, 0x59, 1},
                                           {0x80, 0x64, 0xA2, 1}, {0x4B, 0xAC, 0xC6, 1}, {0xF7, 0x96, 0x46, 1}};
    return schemeColor(names[k % 6], ctx.colors()).value_or(fallback[k % 6]);
}

// The automatic colour of series (or point) n of count. The chart style (c:style 1..48) picks
// the palette by its place in each row of eight: greys, the accents in turn, or shades of one
// accent; the accents after the sixth come back darker, then lighter.
draw::Color autoColor(const Ctx& ctx, std::size_t n, std::size_t count, int style) {
    // Style 2 gives palette 1, the accents in turn; style 1 gives the greys; styles 3 to 8 give
    // the shades of accents 1 to 6, and the pattern repeats every eight styles.
    int palette = (std::clamp(style, 1, 48) - 1) % 8;
    if (palette == 0) {
        static const std::uint8_t greys[] = {0x59, 0xB2, 0x80, 0xD9, 0x40, 0x99, 0x26, 0xBF};
        std::uint8_t g = greys[n % 8];
        return draw::Color{g, g, g, 1};
    }
    if (palette >= 2) {
        draw::Color c = accent(ctx, std::size_t(palette - 2));
        if (count <= 1) return c;
        // Dark to light across the series.
        double p = (double(n % count) + 1) / (double(count) + 1);
        // Three series give p = 0.25, 0.5 and 0.75: the first is darkened to 0.75 of the accent,
        // the second is the accent itself and the third keeps 0.7 of it mixed with white. Both
        // formulas meet at p = 0.5, so the steps have no jump. The modulo above keeps p below 1
        // when an index exceeds the count.
        return p < 0.5 ? scale(c, 0.5 + p) : mixWhite(c, 1 - (p - 0.5) * 1.2);
    }
    draw::Color c = accent(ctx, n);
    // Accents repeat after six, so the round decides the brightness. Series 7 (counted from 0) is
    // the second accent scaled to 0.6; series 13 is the same accent mixed with white.
    switch ((n / 6) % 4) {
    case 1: return scale(c, 0.6);
    case 2: return mixWhite(c, 0.6);
    case 3: return scale(c, 0.8);
    default: return c;
    }
}

draw::Fill solid(draw::Color c) {
    draw::Fill f;
    f.kind = draw::Fill::Kind::Solid;
    f.color = c;
    return f;
}

draw::Line solidLine(draw::Color c, double width) {
    draw::Line l;
    l.fill = solid(c);
    l.width = width;
    return l;
}

draw::Line noLine() {
    draw::Line l;
    l.fill.kind = draw::Fill::Kind::None;
    return l;
}

struct Style {
    draw::Fill fill;
    draw::Line line;
};

// The look of an element with c:spPr: its own fill and line over the given defaults.
Style styleOf(const Ctx& ctx, const XmlPart* part, const pugi::xml_node& spPr, Style def) {
    // Works as a layer: whatever the element does not set stays as in def. Callers chain it from
    // automatic look to series to point. A fill that parseFill cannot read also leaves the default
    // in place.
    if (!spPr) return def;
    if (pugi::xml_node f = fillElement(spPr))
        if (auto fill = parseFill(ctx, Src{f, part}, std::nullopt, nullptr)) def.fill = *fill;
    if (pugi::xml_node ln = child(spPr, "ln")) {
        // The parsed line replaces the default one, after which fill and width are taken back from
        // the default unless the XML sets them. Without this, a c:spPr with just a width would
        // lose the automatic colour, and one with just a colour would lose the automatic width.
        draw::Line base = def.line;
        draw::Line l = parseLine(ctx, {Src{ln, part}}, std::nullopt);
        if (!fillElement(ln)) l.fill = base.fill;  // a width alone keeps the automatic colour
        if (!ln.attribute("w")) l.width = base.width;
        def.line = l;
    }
    return def;
}

// ---- the chart -------------------------------------------------------------------------------

struct Axis {
    // An Axis is used by value: drawing copies it, then fills in scale and format on the copy, so
    // the list in axes_ keeps what was read. An empty node means that the chart has no such axis,
    // and the child lookups on it then find nothing.
    pugi::xml_node node;
    std::string id;
    bool value = false;  // valAx
    bool deleted = false;
    char pos = 'b';
    bool reverse = false;
    double lo = 0, hi = 1, step = 1;
    // Stays "General" for an axis that the chart does not define. For one that it does, run stores
    // either the axis' own code or an empty string, which later means "take the format of the
    // data".
    std::string format = "General";
    bool have = false;
};

struct Builder {
    const Ctx& ctx;
    const XmlPart* part;
    draw::Rect frame;  // in the group's own space: 0,0,w,h
    Font font;
    // Shapes are painted in the order of this list, so the order of calls is the stacking order.
    // Code that needs something painted later collects it elsewhere, as legend does by swapping
    // this vector out for a while.
    std::vector<draw::Shape> out;

    void rect(const draw::Rect& r, const Style& st, const std::string& name) {
        // Written as a negated comparison so that NaN sizes are refused too. Bars of value zero
        // and bars clipped away completely arrive with a zero side and produce no shape.
        if (!(r.w > 0 && r.h > 0) || !std::isfinite(r.x) || !std::isfinite(r.y)) return;
        draw::Shape s;
        s.name = name;
        s.box = r;
        s.fill = st.fill;
        s.line = st.line;
        out.push_back(std::move(s));
    }

    void line(double x1, double y1, double x2, double y2, const draw::Line& l, const std::string& name) {
        if (l.fill.kind == draw::Fill::Kind::None) return;
        draw::Shape s;
        s.name = name;
        s.geometry.preset = "line";
        s.box = draw::Rect{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
        // The box has no direction, and the preset runs from its top left to its bottom right. A
        // line that rises to the right needs a flip: from (0,10) to (10,0) just one of the two
        // comparisons holds, so flipH is set. Horizontal and vertical lines look the same either
        // way.
        s.flipH = (x2 < x1) != (y2 < y1) && x1 != x2 && y1 != y2;
        s.fill.kind = draw::Fill::Kind::None;
        s.line = l;
        out.push_back(std::move(s));
    }

    // A custom path in frame coordinates.
    void path(std::vector<draw::PathCommand> cmds, const Style& st, bool closed, const std::string& name) {
        if (cmds.size() < 2) return;
        draw::Shape s;
        s.name = name;
        // The shape covers the whole frame and the path's own size equals it, so commands can use
        // frame coordinates without scaling. A tight box would need each point shifted to match.
        s.box = draw::Rect{0, 0, frame.w, frame.h};
        s.geometry.preset.clear();
        draw::Path p;
        p.w = frame.w;
        p.h = frame.h;
        // closed selects filling, not the closing of the outline. Radar rings and unfilled radar
        // series end in a close command yet pass false, so they are drawn as loops without a fill.
        p.fillMode = closed ? draw::Path::FillMode::Norm : draw::Path::FillMode::None;
        p.commands = std::move(cmds);
        s.geometry.custom.push_back(std::move(p));
        s.fill = closed ? st.fill : draw::Fill{};
        s.line = st.line;
        out.push_back(std::move(s));
    }

    void text(const std::string& t, const Font& f, const draw::Rect& box, draw::Paragraph::Align a,
              draw::TextFrame::Anchor anchor, bool wrap = false) {
        if (t.empty()) return;
        out.push_back(label(t, f, box, a, anchor, wrap));
    }
};

draw::PathCommand moveTo(double x, double y) { return {draw::PathCommand::Op::MoveTo, x, y}; }
draw::PathCommand lineTo(double x, double y) { return {draw::PathCommand::Op::LineTo, x, y}; }
draw::PathCommand closePath() { return {draw::PathCommand::Op::Close}; }
// Angles are in degrees, as pie passes them, and grow clockwise. No centre is given, so the
// current point has to lie on the circle at angle st already; pie moves or draws a line there
// first. A negative sweep runs backwards.
draw::PathCommand arcTo(double r, double st, double sw) {
    draw::PathCommand c;
    c.op = draw::PathCommand::Op::ArcTo;
    c.wR = c.hR = r;
    c.stAng = st;
    c.swAng = sw;
    return c;
}

// Nice axis bounds and step for data in [lo, hi] drawn over len points, with labels of the
// font size up the side (across: the room one label takes along the axis).
void autoScale(Axis& ax, double lo, double hi, double len, double fontSize, bool includeZero, bool headroom = true,
               double across = 0) {
    pugi::xml_node sc = child(ax.node, "scaling");
    std::optional<double> fixedMin, fixedMax, major;
    if (pugi::xml_node n = child(sc, "min")) fixedMin = num(n.attribute("val"), kNaN);
    if (pugi::xml_node n = child(sc, "max")) fixedMax = num(n.attribute("val"), kNaN);
    if (pugi::xml_node n = child(ax.node, "majorUnit")) major = num(n.attribute("val"), kNaN);
    // Unreadable limits are dropped, not replaced, so that end of the axis is scaled
    // automatically. A major unit must also be positive, since it becomes a divisor and the loop
    // increment for ticks.
    if (fixedMin && !std::isfinite(*fixedMin)) fixedMin.reset();
    if (fixedMax && !std::isfinite(*fixedMax)) fixedMax.reset();
    if (major && !(std::isfinite(*major) && *major > 0)) major.reset();
    // valueRange returns an infinite, inverted range when a group has no finite value; the axis
    // then runs from 0 to 1.
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    if (includeZero) {
        // Zero is shown unless the data sit far from it, as spreadsheet charts do.
        if (lo >= 0 && lo < hi * 5 / 6) lo = 0;
        if (hi <= 0 && hi > lo * 5 / 6) hi = 0;
    }
    // A twentieth of the range above (and below) the data, so that the extremes do not touch the frame.
    if (headroom && hi > lo) {
        double room = (hi - lo) * 0.05;
        if (hi > 0 || lo < 0) {
            // An end that sits at zero is kept there, so bars stand on the axis without a gap. For
            // 0..47 the room is 2.35 and only the top moves, to 49.35.
            if (hi != 0) hi += room;
            if (lo != 0) lo -= room;
        }
    }
    if (fixedMin) lo = *fixedMin;
    if (fixedMax) hi = *fixedMax;
    if (hi < lo) std::swap(lo, hi);
    // One value, or equal fixed limits, would give a zero span, and the logarithm and divisions
    // below need a positive one. A single value of 50 becomes 0..60, a negative one reaches up to
    // 0, and limits fixed at 5 and 5 become 5..6.
    if (hi == lo) {
        if (hi == 0) hi = 1;
        else if (hi > 0) lo = fixedMin ? lo : 0, hi = fixedMax ? hi : hi * 1.2;
        else hi = fixedMax ? hi : 0;
        if (hi == lo) hi = lo + 1;
    }
    double span = hi - lo;
    double step;
    if (major) {
        step = *major;
    } else {
        // The smallest step of 1, 2 or 5 times a power of ten that makes at most ten intervals
        // (fewer on a short axis).
        double maxIntervals = std::clamp(std::floor(len / (across > 0 ? across : fontSize * 1.1)), 2.0, 10.0);
        double raw = span / maxIntervals;
        double mag = std::pow(10, std::floor(std::log10(raw)));
        step = mag * 10;
        // For 0..49.35 with ten intervals raw is 4.935 and mag is 1. Steps 1 and 2 need 50 and 25
        // intervals, step 5 needs exactly 10, so the axis becomes 0..50 by 5. The test uses the
        // rounded ends, because rounding outward can add an interval.
        for (double m : {1.0, 2.0, 5.0, 10.0}) {
            double st = m * mag;
            double a = fixedMin ? lo : std::floor(lo / st + 1e-9) * st, b = fixedMax ? hi : std::ceil(hi / st - 1e-9) * st;
            if ((b - a) / st <= maxIntervals + 1e-9) {
                step = st;
                break;
            }
        }
    }
    // A tiny major unit on a wide range would ask for too many ticks: 0.001 over 0..100 means
    // 100000. Such steps are replaced by a tenth of the span, which keeps the tick loops within
    // kMaxTicks.
    if (!(step > 0) || !std::isfinite(step) || span / step > kMaxTicks) step = span / 10;
    // Ends move outward to whole steps unless they are fixed. The 1e-9 absorbs rounding errors:
    // 0.3 / 0.1 is slightly below 3 in doubles, and a bare floor would add an empty interval below
    // the data.
    if (!fixedMin) lo = std::floor(lo / step + 1e-9) * step;
    if (!fixedMax) hi = std::ceil(hi / step - 1e-9) * step;
    if (hi <= lo) hi = lo + step;
    ax.lo = lo;
    ax.hi = hi;
    ax.step = step;
}

class ChartLowering {
public:
    ChartLowering(const Ctx& ctx, const XmlPart& part, const draw::Rect& box)
        : ctx_(ctx), part_(part), b_{ctx, &part, draw::Rect{0, 0, box.w, box.h}, {}, {}}, rd_(limits::kMaxChartPoints) {}

    // The steps depend on one another. Font, chart style and blank handling come first, then
    // groups and axes, because title and legend need the series with their colours. Title and
    // legend each shrink inner, and the plot area takes what is left. An instance gathers state as
    // it goes, so it serves a single run.
    std::optional<draw::Shape> run(const draw::Rect& box) {
        pugi::xml_node space = part_.root();
        if (localName(space) != "chartSpace") return std::nullopt;
        pugi::xml_node chart = child(space, "chart");
        const double W = box.w, H = box.h;
        if (!(W > 0 && H > 0)) return std::nullopt;

        // Default text: 10 points in the theme's minor font, unless the chart says otherwise.
        b_.font.face = themeFace(ctx_, "+mn-lt");
        b_.font.color = schemeColor("tx1", ctx_.colors()).value_or(draw::Color{0, 0, 0, 1});
        b_.font = applyTextProps(ctx_, &part_, b_.font, child(space, "txPr"));

        // The chart area.
        Style area = styleOf(ctx_, &part_, child(space, "spPr"), Style{draw::Fill{}, noLine()});
        b_.rect(draw::Rect{0, 0, W, H}, area, "chart area");

        // The chart style; newer writers put it in a compatibility choice with a fallback.
        pugi::xml_node styleNode = child(space, "style");
        if (!styleNode) styleNode = child(child(child(space, "AlternateContent"), "Fallback"), "style");
        // Sets the palette that autoColor uses for series and points. Without a style element the
        // value is 2, the accents in turn.
        style_ = int(std::clamp(num(styleNode.attribute("val"), 2), 1.0, 48.0));

        if (pugi::xml_node b = child(chart, "dispBlanksAs")) blanks_ = b.attribute("val").value();

        pugi::xml_node plot = child(chart, "plotArea");
        // Groups are read in document order, which is also the order in which they are drawn over
        // one another and in which they draw on the point budget.
        for (pugi::xml_node c : plot.children())
            if (auto g = readGroup(rd_, c)) groups_.push_back(std::move(*g));
        for (pugi::xml_node c : plot.children()) {
            auto ln = localName(c);
            if (ln != "valAx" && ln != "catAx" && ln != "dateAx") continue;
            Axis a;
            a.node = c;
            a.id = strOf(c, "axId");
            a.value = ln == "valAx";
            a.deleted = boolOf(c, "delete", false);
            std::string p = strOf(c, "axPos");
            a.pos = p.empty() ? 'b' : p[0];
            // "maxMin" turns the axis round; the position functions then use 1 - t, and nothing
            // else needs to know about it.
            a.reverse = strOf(child(c, "scaling"), "orientation") == "maxMin";
            pugi::xml_node nf = child(c, "numFmt");
            if (nf && !boolAttr(nf.attribute("sourceLinked"), false)) a.format = nf.attribute("formatCode").value();
            else a.format = "";  // from the data
            axes_.push_back(a);
        }

        // Three per cent of the shorter side, kept between 2 and 8 points: a 400 by 300 chart
        // would get 9 and is held at 8.
        const double pad = std::clamp(std::min(W, H) * 0.03, 2.0, 8.0);
        draw::Rect inner{pad, pad, W - 2 * pad, H - 2 * pad};

        // Title.
        title(chart, inner, pad);
        // Legend.
        legend(chart, inner, pad);

        // The plot area: its manual layout, else what title and legend leave.
        pugi::xml_node ml = child(child(plot, "layout"), "manualLayout");
        bool innerTarget = false;
        draw::Rect plotRect = inner;
        if (auto r = manual(ml, W, H)) {
            // With the "inner" target the rectangle is the bare plot, and axis labels go outside
            // it. Otherwise it includes the labels, and axesAndSeries or pie makes room for them
            // within it.
            plotRect = *r;
            innerTarget = strOf(ml, "layoutTarget") == "inner";
        }
        Style plotStyle = styleOf(ctx_, &part_, child(plot, "spPr"), Style{draw::Fill{}, noLine()});

        // The three ways of drawing exclude each other. Pies need no axes and the web needs a
        // polar one, so both are used only if all the groups fit. A radar group mixed with other
        // kinds is drawn as lines along the category axis instead.
        bool radial = !groups_.empty() && std::all_of(groups_.begin(), groups_.end(), [](const Group& g) {
            return g.kind == Kind::Pie || g.kind == Kind::Doughnut;
        });
        if (radial) {
            b_.rect(plotRect, plotStyle, "plot area");
            for (const Group& g : groups_) pie(g, plotRect, !innerTarget);
        } else {
            bool web = !groups_.empty() && std::all_of(groups_.begin(), groups_.end(), [](const Group& g) { return g.kind == Kind::Radar; });
            if (web) radar(plotRect, plotStyle);
            else axesAndSeries(plotRect, innerTarget, plotStyle);
        }
        // Data labels go over the series, and title and legend over everything, whatever the order
        // in which they were laid out.
        for (auto& s : labels_) b_.out.push_back(std::move(s));
        for (auto& s : deferred_) b_.out.push_back(std::move(s));
        if (b_.out.empty()) return std::nullopt;

        draw::Shape g;
        g.kind = draw::Shape::Kind::Group;
        g.name = "chart";
        g.box = box;
        // The child space has the size of the target box, so the children keep their size and are
        // merely moved to the chart's place.
        g.childBox = draw::Rect{0, 0, W, H};
        g.children = std::move(b_.out);
        return g;
    }

private:
    static std::optional<draw::Rect> manual(const pugi::xml_node& ml, double W, double H) {
        if (!ml) return std::nullopt;
        // The four values are fractions of the chart's size, and all are needed; if one is missing
        // the automatic layout is used. The clamps keep the rectangle inside the frame: x = 0.9
        // with w = 0.5 leaves w = 0.1.
        double x = valOf(ml, "x", kNaN), y = valOf(ml, "y", kNaN), w = valOf(ml, "w", kNaN), h = valOf(ml, "h", kNaN);
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
        x = std::clamp(x, 0.0, 1.0), y = std::clamp(y, 0.0, 1.0);
        w = std::clamp(w, 0.0, 1.0 - x), h = std::clamp(h, 0.0, 1.0 - y);
        if (w <= 0 || h <= 0) return std::nullopt;
        return draw::Rect{x * W, y * H, w * W, h * H};
    }

    std::size_t seriesCount() const {
        std::size_t n = 0;
        for (const auto& g : groups_) n += g.series.size();
        return n;
    }

    // Lays out the title at the top of inner and then moves inner down by the height it took,
    // unless the title overlays the plot. It must run before legend, which centres itself in the
    // remaining space. The shape goes to deferred_, so it is painted last.
    void title(const pugi::xml_node& chart, draw::Rect& inner, double pad) {
        pugi::xml_node t = child(chart, "title");
        bool autoDeleted = boolOf(chart, "autoTitleDeleted", false);
        Font f = b_.font;
        // Titles without a size of their own: 18 points, or a fifth larger than the chart text.
        f.size = std::max(18.0, b_.font.size * 1.2);
        f.bold = true;
        f = applyTextProps(ctx_, &part_, f, child(t, "txPr"));
        // One entry for each line of the title, with the font of that line. Paragraphs and
        // explicit breaks both end a line.
        std::vector<std::pair<std::string, Font>> lines;
        pugi::xml_node rich = child(child(t, "tx"), "rich");
        if (rich) {
            for (pugi::xml_node p : rich.children()) {
                if (localName(p) != "p") continue;
                Font pf = applyRunProps(ctx_, &part_, f, child(child(p, "pPr"), "defRPr"));
                std::string text;
                Font rf = pf;
                bool first = true;
                for (pugi::xml_node r : p.children()) {
                    auto ln = localName(r);
                    if (ln == "r" || ln == "fld") {
                        // The first run sets the font for its whole paragraph, including lines
                        // after a break, as a line here has a single font. Later runs add their
                        // text without their formatting.
                        if (first) rf = applyRunProps(ctx_, &part_, pf, child(r, "rPr")), first = false;
                        text += child(r, "t").text().get();
                    } else if (ln == "br") {
                        lines.push_back({text, rf});
                        text.clear();
                    }
                }
                lines.push_back({text, rf});
            }
        } else if (t || !autoDeleted) {
            // An automatic title: the series name when there is one series.
            // Without a title element only when autoTitleDeleted says so explicitly.
            if (seriesCount() == 1 && (t || child(chart, "autoTitleDeleted"))) {
                for (const auto& g : groups_)
                    if (!g.series.empty()) lines.push_back({g.series[0].name, f});
            }
        }
        bool any = std::any_of(lines.begin(), lines.end(), [](const auto& l) { return !l.first.empty(); });
        if (!any) return;
        // Titles wrap at four fifths of the chart's width, as the office suites lay them out.
        double w = std::min(inner.w, b_.frame.w * 0.8);
        // Sums the estimated height of each line after wrapping. A bold 18-point line of 40
        // characters is about 374 points wide; at w = 288 that makes two rows, 18 * 1.2 * 2 = 43.2
        // points. The cap of 20 rows limits what an extremely long title can take.
        double h = 0;
        for (const auto& l : lines)
            h += l.second.size * 1.2 * std::clamp(std::ceil(textWidth(l.first, l.second) / std::max(w, 1.0)), 1.0, 20.0);
        draw::Rect box{inner.x + (inner.w - w) / 2, inner.y, w, h};
        if (auto r = manual(child(child(t, "layout"), "manualLayout"), b_.frame.w, b_.frame.h)) {
            box.x = r->x, box.y = r->y;
        }
        // label is used for the empty frame with its anchor, wrapping and zero insets; its one
        // paragraph is then replaced by the title's lines, which may have different fonts.
        draw::Shape s = label("", f, box, draw::Paragraph::Align::Center, draw::TextFrame::Anchor::Top, true);
        s.text->paragraphs.clear();
        for (const auto& l : lines) {
            draw::Paragraph p;
            p.align = draw::Paragraph::Align::Center;
            p.endSize = l.second.size;
            p.endFont = l.second.face;
            if (!l.first.empty()) p.runs.push_back(makeRun(l.first, l.second));
            s.text->paragraphs.push_back(std::move(p));
        }
        deferred_.push_back(std::move(s));
        if (!boolOf(t, "overlay", false)) {
            inner.y += h + pad;
            inner.h -= h + pad;
        }
    }

    struct Entry {
        std::string text;
        Style style;
        bool lineKey = false;
    };

    // The order of entries matters: the idx of a c:legendEntry refers to positions in this list.
    // Charts that vary colours by point list the points of their first series, others list the
    // series by name.
    std::vector<Entry> legendEntries() {
        std::vector<Entry> out;
        for (const auto& g : groups_) {
            bool perPoint = g.varyColors && g.series.size() == 1 &&
                            (g.kind == Kind::Pie || g.kind == Kind::Doughnut || g.kind == Kind::Bar);
            if (g.kind == Kind::Pie || g.kind == Kind::Doughnut) perPoint = !g.series.empty();
            if (perPoint) {
                const Series& s = g.series[0];
                // Categories without a value and values without a category both get an entry. A
                // point without a name is shown by its number, counted from 1.
                std::size_t n = std::max(s.vals.size(), s.cats.size());
                for (std::size_t i = 0; i < n && out.size() < kMaxLegendEntries; ++i) {
                    std::string t = i < s.cats.size() && !s.cats[i].empty() ? s.cats[i] : std::to_string(i + 1);
                    out.push_back({t, pointStyle(g, s, i), false});
                }
            } else {
                for (const auto& s : g.series) {
                    if (out.size() >= kMaxLegendEntries) break;
                    bool lineKey = g.kind == Kind::Line || g.kind == Kind::Scatter || g.kind == Kind::Radar;
                    out.push_back({s.name, seriesStyle(g, s), lineKey});
                }
            }
        }
        return out;
    }

    void legend(const pugi::xml_node& chart, draw::Rect& inner, double pad) {
        pugi::xml_node lg = child(chart, "legend");
        if (!lg) return;
        std::vector<Entry> entries = legendEntries();
        // Entries that the legend deletes.
        for (pugi::xml_node le : lg.children()) {
            if (localName(le) != "legendEntry" || !boolOf(le, "delete", false)) continue;
            // Deleted entries are first marked and erased afterwards in one go. Erasing at once
            // would shift the positions that the remaining idx values refer to. The control
            // character serves as the mark because an ordinary name does not consist of it.
            double idx = valOf(le, "idx", -1);
            if (idx >= 0 && idx < double(entries.size())) entries[std::size_t(idx)].text = "\x01";
        }
        std::erase_if(entries, [](const Entry& e) { return e.text == "\x01"; });
        if (entries.empty()) return;
        Font f = applyTextProps(ctx_, &part_, b_.font, child(lg, "txPr"));
        std::string pos = strOf(lg, "legendPos");
        if (pos.empty()) pos = "r";
        const double rowH = f.size * 1.25, key = f.size * 0.7, gap = f.size * 0.4;
        // Line keys are twice as wide as square ones. If a chart mixes both, the wider size is
        // used for all, so that the texts line up.
        const double keyW = key * (std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.lineKey; }) ? 2 : 1);
        double maxText = 0;
        for (const auto& e : entries) maxText = std::max(maxText, textWidth(e.text, f));
        bool vertical = pos == "r" || pos == "l" || pos == "tr";
        draw::Rect box;
        std::vector<std::pair<double, double>> at;  // entry origins
        if (vertical) {
            // A side legend may take at most 45 per cent of the width, so a long series name
            // cannot squeeze out the plot. Rows beyond the height are dropped when the entries are
            // drawn.
            double w = std::min(keyW + gap + maxText + gap, inner.w * 0.45);
            double h = std::min(rowH * double(entries.size()), inner.h);
            box = draw::Rect{pos == "l" ? inner.x : inner.x + inner.w - w, pos == "tr" ? inner.y : inner.y + (inner.h - h) / 2, w, h};
            for (std::size_t i = 0; i < entries.size(); ++i) at.push_back({box.x, box.y + rowH * double(i)});
        } else {
            // One centred row of entries; when they do not fit, a grid of equal columns.
            std::vector<std::vector<std::size_t>> rows(1);
            std::vector<double> widths(1, 0);
            double total = 0, widest = 0;
            for (const auto& e : entries) {
                double ew = keyW + gap + textWidth(e.text, f) + gap * 2;
                total += ew, widest = std::max(widest, ew);
            }
            std::size_t columns = entries.size();
            // If one row is too wide, the entries go into equal columns as wide as the widest
            // entry. With 300 points, five entries and a widest of 80, there are floor(300 / 80) =
            // 3 columns, giving rows of three and two. The lower bound of 1 holds even if a single
            // entry is wider than the chart.
            if (total > inner.w) columns = std::size_t(std::clamp(std::floor(inner.w / std::max(widest, 1.0)), 1.0, double(entries.size())));
            for (std::size_t i = 0; i < entries.size(); ++i) {
                double ew = columns < entries.size() ? widest : keyW + gap + textWidth(entries[i].text, f) + gap * 2;
                if (rows.back().size() == columns) rows.emplace_back(), widths.push_back(0);
                rows.back().push_back(i);
                widths.back() += ew;
            }
            // In a grid the widths are set to that of a full row, here 240, so a shorter last row
            // starts at the same x as the rows above instead of being centred by itself.
            if (columns < entries.size())
                for (auto& w : widths) w = widest * double(columns);
            at.resize(entries.size());
            double h = std::min(rowH * double(rows.size()), inner.h / 2);
            box = draw::Rect{inner.x, pos == "t" ? inner.y : inner.y + inner.h - h, inner.w, h};
            for (std::size_t r = 0; r < rows.size(); ++r) {
                double x = inner.x + (inner.w - widths[r]) / 2;
                for (std::size_t i : rows[r]) {
                    at[i] = {x, box.y + rowH * double(r)};
                    x += columns < entries.size() ? widest : keyW + gap + textWidth(entries[i].text, f) + gap * 2;
                }
            }
        }
        // A manual position moves the box and the origins together and leaves inner as it is.
        // Otherwise the side on which the legend stands gives up the box plus the padding.
        if (auto r = manual(child(child(lg, "layout"), "manualLayout"), b_.frame.w, b_.frame.h)) {
            double dx = r->x - box.x, dy = r->y - box.y;
            box.x += dx, box.y += dy;
            for (auto& p : at) p.first += dx, p.second += dy;
        } else if (!boolOf(lg, "overlay", false)) {
            if (pos == "r" || pos == "tr") inner.w -= box.w + pad;
            else if (pos == "l") inner.x += box.w + pad, inner.w -= box.w + pad;
            else if (pos == "t") inner.y += box.h + pad, inner.h -= box.h + pad;
            else inner.h -= box.h + pad;
        }
        Style st = styleOf(ctx_, &part_, child(lg, "spPr"), Style{draw::Fill{}, noLine()});
        if (st.fill.kind != draw::Fill::Kind::None || st.line.fill.kind != draw::Fill::Kind::None) {
            std::vector<draw::Shape> keep;
            // The builder can only append to b_.out, so that list is set aside, the legend's
            // shapes are caught in an empty one and moved to deferred_, and the list is put back.
            // The entries below do the same. The background is moved first, so it lies beneath
            // them.
            std::swap(keep, b_.out);
            b_.rect(box, st, "legend");
            for (auto& s : b_.out) deferred_.push_back(std::move(s));
            b_.out = std::move(keep);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto [x, y] = at[i];
            // Stops at the first entry that would leave the box; half a point of tolerance keeps
            // rounding from dropping the last row.
            if (y + rowH > box.y + box.h + 0.5) break;
            const Entry& e = entries[i];
            std::vector<draw::Shape> keep;
            std::swap(keep, b_.out);
            if (e.lineKey) {
                double cy = y + rowH / 2;
                b_.line(x, cy, x + keyW, cy, e.style.line, "legend key");
                if (e.style.fill.kind != draw::Fill::Kind::None) {
                    Style m{e.style.fill, noLine()};
                    b_.rect(draw::Rect{x + keyW / 2 - key / 3, cy - key / 3, key * 2 / 3, key * 2 / 3}, m, "legend marker");
                }
            } else {
                Style k = e.style;
                b_.rect(draw::Rect{x + (keyW - key) / 2, y + (rowH - key) / 2, key, key}, k, "legend key");
            }
            // The box is at least as wide as the estimated text, even where the legend was
            // narrowed, so the name stays on one line.
            b_.text(e.text, f, draw::Rect{x + keyW + gap, y, std::max(box.x + box.w - (x + keyW + gap), textWidth(e.text, f) + gap), rowH},
                    draw::Paragraph::Align::Left, draw::TextFrame::Anchor::Middle);
            for (auto& s : b_.out) deferred_.push_back(std::move(s));
            b_.out = std::move(keep);
        }
    }

    // The fill and line of a series: its spPr over the automatic colour.
    Style seriesStyle(const Group& g, const Series& s) const {
        // Colours count over all the groups of the chart, so a bar and a line series in a combined
        // chart get different shades.
        draw::Color c = autoColor(ctx_, std::size_t(s.index), seriesCount(), style_);
        Style def;
        bool lineLike = g.kind == Kind::Line || g.kind == Kind::Scatter || g.kind == Kind::Radar;
        def.fill = solid(c);
        def.line = lineLike ? solidLine(c, 2.25) : noLine();
        if (lineLike) {
            def.line.cap = draw::Line::Cap::Round;
            def.line.join = draw::Line::Join::Round;
        }
        // Line charts: the marker takes the series colour, the line the spPr's.
        Style st = styleOf(ctx_, &part_, child(s.node, "spPr"), def);
        if (lineLike) {
            // For line-like series the fill serves as the marker colour. It follows a solid line
            // colour and otherwise goes back to the automatic one, so a fill in the series' spPr
            // does not colour the markers.
            if (st.line.fill.kind == draw::Fill::Kind::Solid) st.fill = st.line.fill;
            else st.fill = def.fill;
        }
        return st;
    }

    Style pointStyle(const Group& g, const Series& s, std::size_t i) const {
        Style st;
        if (g.varyColors) {
            // With varied colours the point number takes the role of the series index, and the
            // white edge separates neighbouring slices. The series' spPr can still change the line
            // or switch the fill off with noFill; any other fill is put back to the automatic
            // colour. A c:dPt for the point has the last word.
            st.fill = solid(autoColor(ctx_, i, s.vals.size(), style_));
            st.line = g.kind == Kind::Pie || g.kind == Kind::Doughnut ? solidLine(draw::Color{255, 255, 255, 1}, 0.75) : noLine();
            st = styleOf(ctx_, &part_, child(s.node, "spPr"), st);
            // spPr's own fill applies to every point only without varied colours.
            if (pugi::xml_node f = fillElement(child(s.node, "spPr")); f && localName(f) != "noFill") st.fill = solid(autoColor(ctx_, i, s.vals.size(), style_));
        } else {
            st = seriesStyle(g, s);
        }
        for (pugi::xml_node d : s.node.children()) {
            if (localName(d) != "dPt" || valOf(d, "idx", -1) != double(i)) continue;
            st = styleOf(ctx_, &part_, child(d, "spPr"), st);
            break;
        }
        return st;
    }

    // A series' look with a dPt override of point i.
    Style dptStyle(const Group& g, const Series& s, std::size_t i) const {
        // Differs from pointStyle in that varyColors is not looked at: bars uses it when several
        // series share a chart, where each keeps one colour and just explicitly formatted points
        // stand out.
        Style st = seriesStyle(g, s);
        for (pugi::xml_node d : s.node.children())
            if (localName(d) == "dPt" && valOf(d, "idx", -1) == double(i)) return styleOf(ctx_, &part_, child(d, "spPr"), st);
        return st;
    }

    // Data labels of a series: its own c:dLbls, else the group's.
    struct Labels {
        bool val = false, percent = false, cat = false, ser = false;
        std::string pos, format, separator = ", ";
        Font font;
        pugi::xml_node node;
    };
    Labels labelsOf(const Group& g, const Series& s) const {
        Labels l;
        // A series' own c:dLbls replaces the group's completely; the two are not merged. If it
        // says delete, the flags stay false and the callers draw no label, even when the group has
        // labels switched on.
        pugi::xml_node d = child(s.node, "dLbls");
        if (!d) d = child(g.node, "dLbls");
        if (!d || boolOf(d, "delete", false)) return l;
        l.node = d;
        l.val = boolOf(d, "showVal", false);
        // Percentages need a share of a total, which pie alone computes. The other callers pass a
        // fraction of 0 and rely on this flag being off for them.
        l.percent = boolOf(d, "showPercent", false) && (g.kind == Kind::Pie || g.kind == Kind::Doughnut);
        l.cat = boolOf(d, "showCatName", false);
        l.ser = boolOf(d, "showSerName", false);
        l.pos = strOf(d, "dLblPos");
        // Pie labels put the category name and its figure on lines of their own.
        if (pugi::xml_node sep = child(d, "separator")) l.separator = sep.text().get();
        else if (g.kind == Kind::Pie || g.kind == Kind::Doughnut) l.separator = "\n";
        pugi::xml_node nf = child(d, "numFmt");
        l.format = nf && !boolAttr(nf.attribute("sourceLinked"), false) ? nf.attribute("formatCode").value() : s.format;
        l.font = applyTextProps(ctx_, &part_, b_.font, child(d, "txPr"));
        return l;
    }

    std::string labelText(const Labels& l, const Series& s, std::size_t i, double fraction) const {
        // A point's own c:dLbl may delete its label.
        for (pugi::xml_node d : l.node.children())
            if (localName(d) == "dLbl" && valOf(d, "idx", -1) == double(i) && boolOf(d, "delete", false)) return "";
        std::string out;
        // Empty parts are skipped along with their separator, so a blank category does not leave a
        // stray comma. Parts come in the order series, category, value, percentage; a pie slice
        // might read "North", a line break, "25%".
        auto add = [&](const std::string& t) {
            if (t.empty()) return;
            if (!out.empty()) out += l.separator;
            out += t;
        };
        if (l.ser) add(s.name);
        if (l.cat && i < s.cats.size()) add(s.cats[i]);
        if (l.val && i < s.vals.size()) add(formatNumber(s.vals[i], l.format));
        if (l.percent) add(formatNumber(fraction, "0%"));
        return out;
    }

    // A label next to (x, y) on the side that pos names: t, b, l, r or the centre.
    void placeLabel(const std::string& text, const Font& f, double x, double y, char side) {
        if (text.empty()) return;
        double lines = 1, widest = 0;
        // Splits at line breaks to find the widest line and the number of lines, since a pie label
        // may hold several. The end of the text counts as a break, and a + 1 then ends the loop.
        for (std::size_t a = 0; a <= text.size();) {
            std::size_t b = std::min(text.find('\n', a), text.size());
            widest = std::max(widest, textWidth(std::string_view(text).substr(a, b - a), f));
            if (b < text.size()) ++lines;
            a = b + 1;
        }
        double w = widest + f.size, h = f.size * 1.3 * lines;
        draw::Rect r{x - w / 2, y - h / 2, w, h};
        // The box touches the point with the edge that faces it: for 't' its bottom is at y, for
        // 'l' its right edge is at x. The text is aligned towards the point as well, so a box
        // wider than the text leaves no gap there.
        if (side == 't') r.y = y - h;
        else if (side == 'b') r.y = y;
        else if (side == 'l') r.x = x - w;
        else if (side == 'r') r.x = x;
        labels_.push_back(label(text, f, r, side == 'l' ? draw::Paragraph::Align::Right
                                            : side == 'r' ? draw::Paragraph::Align::Left : draw::Paragraph::Align::Center,
                                draw::TextFrame::Anchor::Middle, false));
    }

    // The pointer refers into axes_, which is filled completely before drawing starts, so it stays
    // valid. Ids are compared as text, and nullptr means that a group names an axis the chart
    // lacks.
    const Axis* axis(const std::string& id) const {
        for (const auto& a : axes_)
            if (a.id == id) return &a;
        return nullptr;
    }

    // Pie and doughnut: the first series, slices clockwise from the top.
    // outer: the rectangle includes room for labels around the pie, as a default layout does.
    void pie(const Group& g, const draw::Rect& plot, bool outer = true) {
        if (g.series.empty()) return;
        const Series& s = g.series[0];
        // Shares are taken of the sum of absolute values, so a negative value gets a slice of its
        // size. If the total is zero there is nothing to divide by, and no pie is drawn.
        double total = 0;
        for (double v : s.vals)
            if (std::isfinite(v)) total += std::fabs(v);
        if (!(total > 0) || !std::isfinite(total)) return;
        // Room for labels around the pie only when the pie has labels.
        Labels shown = labelsOf(g, s);
        bool labelled = shown.val || shown.percent || shown.cat || shown.ser;
        double r = std::min(plot.w, plot.h) / 2 * (outer && labelled ? 0.85 : 1.0);
        // Slices pulled out of the pie (c:explosion, in percent of the radius) shrink it to fit.
        auto explosion = [&](std::size_t i) {
            double e = valOf(s.node, "explosion", 0);
            for (pugi::xml_node d : s.node.children())
                if (localName(d) == "dPt" && valOf(d, "idx", -1) == double(i)) e = valOf(d, "explosion", e);
            return std::clamp(e, 0.0, 400.0) / 100.0;
        };
        double maxExplosion = 0;
        for (std::size_t i = 0; i < s.vals.size(); ++i) maxExplosion = std::max(maxExplosion, explosion(i));
        // With an explosion of 25 per cent the radius is divided by 1.25. The slice is moved out
        // by a quarter of the new radius, so its edge reaches exactly the radius available before.
        r /= 1 + maxExplosion;
        if (!(r > 0)) return;
        const double pcx = plot.x + plot.w / 2, pcy = plot.y + plot.h / 2;
        double hole = 0;
        if (g.kind == Kind::Doughnut) hole = std::clamp(valOf(g.node, "holeSize", 50), 10.0, 90.0) / 100.0;
        // Angles grow clockwise, because y grows downwards, and -90 is the top. Values 1 and 3
        // give a slice from -90 to 0 and one from 0 to 270.
        double start = -90 + std::fmod(valOf(g.node, "firstSliceAng", 0), 360.0);
        for (std::size_t i = 0; i < s.vals.size(); ++i) {
            double v = s.vals[i];
            // Skipped slices leave start where it is, which is right because their share is zero.
            // The index i still counts them, so colours and labels stay with their points.
            if (!std::isfinite(v) || v == 0) continue;
            double sweep = std::fabs(v) / total * 360.0;
            double a0 = start * kPi / 180, a1 = (start + sweep) * kPi / 180, am = (a0 + a1) / 2;
            double cx = pcx + r * explosion(i) * std::cos(am), cy = pcy + r * explosion(i) * std::sin(am);
            std::vector<draw::PathCommand> cmds;
            // A ring segment is one outline: along the outer arc, in to the inner radius, and back
            // along the inner arc with a negative sweep. A pie slice starts at the centre instead.
            // The sines need radians while arcTo takes degrees, hence the two sets of angles.
            if (hole > 0) {
                double ri = r * hole;
                cmds.push_back(moveTo(cx + r * std::cos(a0), cy + r * std::sin(a0)));
                cmds.push_back(arcTo(r, start, sweep));
                cmds.push_back(lineTo(cx + ri * std::cos(a1), cy + ri * std::sin(a1)));
                cmds.push_back(arcTo(ri, start + sweep, -sweep));
            } else {
                cmds.push_back(moveTo(cx, cy));
                cmds.push_back(lineTo(cx + r * std::cos(a0), cy + r * std::sin(a0)));
                cmds.push_back(arcTo(r, start, sweep));
            }
            cmds.push_back(closePath());
            b_.path(std::move(cmds), pointStyle(g, s, i), true, "slice");
            Labels l = labelsOf(g, s);
            if (l.val || l.percent || l.cat || l.ser) {
                double mid = (start + sweep / 2) * kPi / 180;
                bool outside = l.pos == "outEnd";
                // A label sits just outside the rim for "outEnd", in the middle of the ring for a
                // doughnut (0.75 r with a 50 per cent hole), and otherwise at 0.62 r, where a
                // slice is wide enough for text.
                double at = outside ? r * 1.12 : hole > 0 ? r * (1 + hole) / 2 : r * 0.62;
                char side = outside ? (std::cos(mid) >= 0 ? 'r' : 'l') : 'c';
                placeLabel(labelText(l, s, i, std::fabs(v) / total), l.font, cx + at * std::cos(mid), cy + at * std::sin(mid), side);
            }
            start += sweep;
        }
    }

    // Number of categories of the groups drawn along a category axis.
    std::size_t categoryCount() const {
        std::size_t n = 0;
        for (const auto& g : groups_) {
            if (g.kind == Kind::Scatter || g.kind == Kind::Bubble || g.kind == Kind::Pie || g.kind == Kind::Doughnut) continue;
            // The longest series or category list decides, so points without a name and names
            // without a value both get a slot.
            for (const auto& s : g.series) n = std::max({n, s.vals.size(), s.cats.size()});
        }
        return n;
    }

    std::vector<std::string> categoryLabels(std::size_t n) const {
        // The first text found for a position wins, in the order of groups and series; positions
        // that remain empty get their number, counted from 1. The result has exactly n entries,
        // which the label loops rely on.
        std::vector<std::string> out(n);
        for (const auto& g : groups_)
            for (const auto& s : g.series)
                for (std::size_t i = 0; i < std::min(n, s.cats.size()); ++i)
                    if (out[i].empty()) out[i] = s.cats[i];
        for (std::size_t i = 0; i < n; ++i)
            if (out[i].empty()) out[i] = std::to_string(i + 1);
        return out;
    }

    // The value range of a group: per category sums when stacked, fractions when percent.
    std::pair<double, double> valueRange(const Group& g) const {
        // Starts inverted, so a group without a finite value returns +infinity and -infinity.
        // Merging that with another group's range by min and max changes nothing, and autoScale
        // replaces it if it is all there is.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        auto take = [&](double v) {
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        };
        if (g.stacked() && g.kind != Kind::Scatter) {
            std::size_t n = 0;
            for (const auto& s : g.series) n = std::max(n, s.vals.size());
            for (std::size_t i = 0; i < n; ++i) {
                // Positive and negative values stack away from zero on their own sides. The values
                // 4, -2 and 5 give the range -2..9; as percentages they are divided by 11, the sum
                // of absolute values. Both sums start at 0, so a stacked range includes zero.
                double pos = 0, neg = 0, abs = 0;
                for (const auto& s : g.series) {
                    double v = i < s.vals.size() ? s.vals[i] : kNaN;
                    if (!std::isfinite(v)) continue;
                    (v >= 0 ? pos : neg) += v;
                    abs += std::fabs(v);
                }
                if (g.percent()) {
                    if (abs > 0) take(pos / abs), take(neg / abs);
                } else {
                    take(pos), take(neg);
                }
            }
        } else {
            for (const auto& s : g.series)
                for (double v : s.vals) take(v);
        }
        return {lo, hi};
    }

    // Works from ranges to positions: scale the axes, format the tick labels, shrink the plot by
    // the room those labels need, then set the position functions and draw gridlines, series, axis
    // lines and labels in that order. bars, lines, areas and bubbles read the members set here, so
    // they cannot be called before it.
    void axesAndSeries(draw::Rect plot, bool innerTarget, const Style& plotStyle) {
        if (groups_.empty()) return;
        const Group& first = groups_[0];
        bool scatter = first.kind == Kind::Scatter || first.kind == Kind::Bubble;
        bool horizontal = first.horizontal;
        // The category (or x) axis and the value axis of the first group.
        Axis catAx, valAx;
        if (first.axIds.size() >= 2) {
            if (const Axis* a = axis(first.axIds[0])) catAx = *a;
            if (const Axis* a = axis(first.axIds[1])) valAx = *a;
        }
        if (!catAx.node) catAx.pos = horizontal ? 'l' : 'b';
        if (!valAx.node) valAx.pos = horizontal ? 'b' : 'l';
        catAx.value = scatter;
        Font catFont = applyTextProps(ctx_, &part_, b_.font, child(catAx.node, "txPr"));
        Font valFont = applyTextProps(ctx_, &part_, b_.font, child(valAx.node, "txPr"));

        // Value range over every group on this value axis.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        double xlo = lo, xhi = hi;
        bool percent = false;
        std::string dataFormat;
        // True if the group uses another existing value axis than the first group. Such groups are
        // left out of the shared range and scaled separately, so a series in thousands does not
        // flatten one in per cent.
        auto secondary = [&](const Group& g) {
            return g.axIds.size() >= 2 && valAx.node && g.axIds[1] != valAx.id && axis(g.axIds[1]) != nullptr;
        };
        for (const auto& g : groups_) {
            if (g.kind == Kind::Pie || g.kind == Kind::Doughnut || secondary(g)) continue;
            auto [l, h] = valueRange(g);
            lo = std::min(lo, l), hi = std::max(hi, h);
            percent = percent || g.percent();
            for (const auto& s : g.series) {
                if (dataFormat.empty()) dataFormat = s.format;
                for (double x : s.xs)
                    if (std::isfinite(x)) xlo = std::min(xlo, x), xhi = std::max(xhi, x);
            }
        }
        if (valAx.format.empty()) valAx.format = percent ? "0%" : dataFormat;
        if (catAx.format.empty()) catAx.format = "General";

        // Room for the axis labels when the layout is of the outer plot area.
        bool valVertical = !horizontal;  // value axis runs up the side
        double valLen = valVertical ? plot.h : plot.w;
        // Along a horizontal axis a label takes its width (the wider of the data's ends'),
        // which the office suites pack without a gap before they take a larger step.
        auto across = [](const Font& f, const std::string& format, double a, double b) {
            double w = 0;
            for (double v : {a, b})
                if (std::isfinite(v)) w = std::max(w, textWidth(formatNumber(v, format), f));
            return w;
        };
        // Percent stacks get no headroom, so that the axis ends at exactly 100% instead of going
        // on to the next step.
        autoScale(valAx, lo, hi, valLen, valFont.size, true, !percent,
                  valVertical ? 0 : across(valFont, valAx.format, percent ? 1.0 : lo, percent ? 1.0 : hi));
        if (scatter)
            autoScale(catAx, xlo, xhi, valVertical ? plot.w : plot.h, catFont.size, true, true,
                      valVertical ? across(catFont, catAx.format, xlo, xhi) : 0);

        std::vector<double> ticks;
        for (int i = 0; i <= kMaxTicks; ++i) {
            // Each tick is computed from its number, so rounding errors do not add up. Values next
            // to zero are set to it: -0.3 + 0.1 * 3 leaves about 5.6e-17, which would otherwise
            // show up as a long label. The small tolerance on the line below keeps the last tick.
            double v = valAx.lo + valAx.step * i;
            if (v > valAx.hi + valAx.step * 1e-6) break;
            ticks.push_back(std::fabs(v) < valAx.step * 1e-9 ? 0 : v);
        }
        std::vector<std::string> valLabels;
        double valLabelW = 0;
        for (double v : ticks) {
            valLabels.push_back(formatNumber(v, valAx.format));
            valLabelW = std::max(valLabelW, textWidth(valLabels.back(), valFont));
        }
        std::size_t nCat = scatter ? 0 : categoryCount();
        std::vector<std::string> catLabels = categoryLabels(nCat);
        std::vector<double> xticks;
        std::vector<std::string> xLabels;
        double catLabelW = 0;
        if (scatter) {
            for (int i = 0; i <= kMaxTicks; ++i) {
                double v = catAx.lo + catAx.step * i;
                if (v > catAx.hi + catAx.step * 1e-6) break;
                xticks.push_back(std::fabs(v) < catAx.step * 1e-9 ? 0 : v);
                xLabels.push_back(formatNumber(xticks.back(), catAx.format.empty() ? "General" : catAx.format));
                catLabelW = std::max(catLabelW, textWidth(xLabels.back(), catFont));
            }
        } else {
            for (const auto& l : catLabels) catLabelW = std::max(catLabelW, textWidth(l, catFont));
        }
        bool showVal = valAx.node && !valAx.deleted && strOf(valAx.node, "tickLblPos") != "none";
        // Categories are labelled even when the group's category axis is missing from the chart; a
        // scatter chart without an x axis gets no labels there.
        bool showCat = (catAx.node && !catAx.deleted && strOf(catAx.node, "tickLblPos") != "none") || (!catAx.node && !scatter);
        if (!catAx.node && scatter) showCat = false;
        // Category labels under the plot: one line, two wrapped lines, or turned when they do not
        // fit their slot; the axis' bodyPr rot turns them as it says (-60000000 is automatic).
        double skipAttr = valOf(catAx.node, "tickLblSkip", 0);
        double labelAngle = 0;
        int labelLines = 1;
        if (valVertical && !scatter && nCat > 0 && showCat) {
            // The width of a slot is an estimate, as the plot has not been shrunk yet; the value
            // labels are taken off in advance. An explicit skip gives the shown labels the room of
            // those left out.
            double slotEst = (plot.w - (showVal ? valLabelW : 0)) / double(nCat) * std::max(1.0, skipAttr);
            double maxWord = 0;
            for (const auto& l : catLabels) {
                std::size_t a = 0;
                while (a <= l.size()) {
                    std::size_t b = l.find(' ', a);
                    if (b == std::string::npos) b = l.size();
                    maxWord = std::max(maxWord, textWidth(std::string_view(l).substr(a, b - a), catFont));
                    a = b + 1;
                }
            }
            // rot counts 60000ths of a degree, so -2700000 means -45. A given angle wins over the
            // automatic choice and is limited to a quarter turn either way.
            pugi::xml_attribute rot = child(child(catAx.node, "txPr"), "bodyPr").attribute("rot");
            double r = num(rot, -60000000);
            if (rot && r != -60000000) labelAngle = std::clamp(r / 60000.0, -90.0, 90.0);
            else if (catLabelW <= slotEst * 0.95) labelAngle = 0;
            else if (maxWord <= slotEst * 0.95 && catLabelW <= slotEst * 3.6)
                labelLines = int(std::clamp(std::ceil(catLabelW / (slotEst * 0.9)), 2.0, 4.0));
            else labelAngle = -45;
        }
        const double turn = std::fabs(labelAngle) * kPi / 180;
        // The height of a turned label is its width times the sine plus its line height times the
        // cosine: 80 points wide at 10 points and 45 degrees needs about 66. It may take at most
        // 40 per cent of the plot's height.
        const double catBand = labelAngle != 0 ? std::min(catLabelW * std::sin(turn) + catFont.size * 1.3 * std::cos(turn), plot.h * 0.4)
                                               : catFont.size * 1.3 * labelLines;
        if (!innerTarget) {
            double gapL = valFont.size * 0.4;
            if (valVertical) {
                double left = showVal ? valLabelW + gapL : 0;
                double bottom = showCat ? catBand + gapL : 0;
                if (valAx.pos == 'r') plot.w -= left;
                else plot.x += left, plot.w -= left;
                plot.h -= bottom;
            } else {
                double left = showCat ? std::min(catLabelW, plot.w * 0.4) + gapL : 0;
                double bottom = showVal ? valFont.size * 1.3 + gapL : 0;
                plot.x += left, plot.w -= left;
                plot.h -= bottom;
            }
            // Labels of a secondary value axis on the far side.
            if (valVertical && std::any_of(groups_.begin(), groups_.end(), secondary)) plot.w -= valLabelW + gapL;
            // The top label sticks out half a line.
            if (valVertical && showVal) plot.y += valFont.size * 0.5, plot.h -= valFont.size * 0.5;
        }
        // Labels can use up a small frame. The positions below divide by the plot's size or scale
        // with it, so nothing of the axes or series is drawn when no usable area is left.
        if (!(plot.w > 1 && plot.h > 1)) return;
        // Scale again for the final length, so that the step suits the axis actually drawn.
        plot_ = plot;
        b_.rect(plot, plotStyle, "plot area");

        auto valPos = [&](double v) {
            // y grows downwards, so the vertical case counts up from the bottom edge. On an axis
            // 0..50 in a plot with top 20 and height 200, the value 25 gives t = 0.5 and y = 120.
            double t = (v - valAx.lo) / (valAx.hi - valAx.lo);
            if (valAx.reverse) t = 1 - t;
            return valVertical ? plot.y + plot.h - t * plot.h : plot.x + t * plot.w;
        };
        // valPos refers to plot and valAx by reference, so this member may be called only while
        // the present call is running. catPos_ and xPos_ hold copies of what they need.
        valPos_ = valPos;
        valLo_ = valAx.lo;
        valHi_ = valAx.hi;

        // Gridlines.
        draw::Line gridDefault = gridLine();
        if (pugi::xml_node mg = child(valAx.node, "majorGridlines")) {
            draw::Line gl = styleOf(ctx_, &part_, child(mg, "spPr"), Style{draw::Fill{}, gridDefault}).line;
            for (double v : ticks) {
                double p = valPos(v);
                if (valVertical) b_.line(plot.x, p, plot.x + plot.w, p, gl, "gridline");
                else b_.line(p, plot.y, p, plot.y + plot.h, gl, "gridline");
            }
        }
        if (pugi::xml_node mg = child(catAx.node, "majorGridlines")) {
            draw::Line gl = styleOf(ctx_, &part_, child(mg, "spPr"), Style{draw::Fill{}, gridDefault}).line;
            // Categories have one boundary more than there are slots. The second loop condition
            // stops the case without categories, where i / nCat would divide zero by zero.
            std::size_t n = scatter ? xticks.size() : nCat + 1;
            for (std::size_t i = 0; i < n && nCat + xticks.size() > 0; ++i) {
                double t = scatter ? (xticks[i] - catAx.lo) / (catAx.hi - catAx.lo) : double(i) / double(nCat);
                if (valVertical) b_.line(plot.x + t * plot.w, plot.y, plot.x + t * plot.w, plot.y + plot.h, gl, "gridline");
                else b_.line(plot.x, plot.y + plot.h - t * plot.h, plot.x + plot.w, plot.y + plot.h - t * plot.h, gl, "gridline");
            }
        }

        // Categories: slots along the axis, centred between ticks or on them (midCat).
        bool between = strOf(valAx.node, "crossBetween") != "midCat";
        catPos_ = [=](double i) {
            double t;
            // Four categories on a 200-point plot lie at 25, 75, 125 and 175 when centred in their
            // slots, and at 0, 66.7, 133.3 and 200 with midCat. A single category is centred
            // either way, since nCat - 1 would be zero. Horizontal charts count from the bottom
            // up.
            if (between || nCat < 2) t = (i + 0.5) / double(std::max<std::size_t>(nCat, 1));
            else t = i / double(nCat - 1);
            if (catAx.reverse) t = 1 - t;
            return valVertical ? plot.x + t * plot.w : plot.y + plot.h - t * plot.h;
        };
        // The width that belongs to one category, used for bar widths and label boxes. It has to
        // follow the same rule as catPos_: 50 points when centred in the example above, 66.7 with
        // midCat.
        slot_ = (valVertical ? plot.w : plot.h) / double(std::max<std::size_t>(nCat, 1));
        if (!between && nCat >= 2) slot_ = (valVertical ? plot.w : plot.h) / double(nCat - 1);
        xPos_ = [=](double x) {
            double t = (x - catAx.lo) / (catAx.hi - catAx.lo);
            if (catAx.reverse) t = 1 - t;
            return plot.x + t * plot.w;
        };
        valVertical_ = valVertical;

        for (const auto& g : groups_) {
            // A group on a secondary value axis is scaled to its own data, labelled on the far side.
            bool second = secondary(g);
            if (second) {
                Axis ax2 = *axis(g.axIds[1]);
                auto [l, h] = valueRange(g);
                autoScale(ax2, l, h, valLen, valFont.size, true, !g.percent());
                // Captures by copy, since ax2 ends with this block while the function is still
                // needed for drawing the group below.
                valPos_ = [=](double v) {
                    double t = (v - ax2.lo) / (ax2.hi - ax2.lo);
                    if (ax2.reverse) t = 1 - t;
                    return valVertical ? plot.y + plot.h - t * plot.h : plot.x + t * plot.w;
                };
                valLo_ = ax2.lo, valHi_ = ax2.hi;
                if (!ax2.deleted && strOf(ax2.node, "tickLblPos") != "none") {
                    std::string fmt = ax2.format.empty() ? (g.percent() ? "0%" : g.series.empty() ? "" : g.series[0].format) : ax2.format;
                    Font f2 = applyTextProps(ctx_, &part_, b_.font, child(ax2.node, "txPr"));
                    for (int i = 0; i <= kMaxTicks; ++i) {
                        double v = ax2.lo + ax2.step * i;
                        if (v > ax2.hi + ax2.step * 1e-6) break;
                        double p = valPos_(std::fabs(v) < ax2.step * 1e-9 ? 0 : v);
                        if (valVertical) placeLabel(formatNumber(v, fmt), f2, plot.x + plot.w + f2.size * 0.4, p, 'r');
                        else placeLabel(formatNumber(v, fmt), f2, p, plot.y - f2.size * 0.4, 't');
                    }
                }
            }
            switch (g.kind) {
            case Kind::Bar: bars(g); break;
            case Kind::Line: case Kind::Radar: lines(g, false); break;
            case Kind::Area: areas(g); break;
            case Kind::Scatter: case Kind::Bubble: lines(g, true); break;
            default: break;
            }
            // Puts the primary scale back, so that a following group on the first axis is not
            // drawn on the secondary one. The base value that bars uses depends on valLo_ and
            // valHi_, so the three belong together.
            if (second) valPos_ = valPos, valLo_ = valAx.lo, valHi_ = valAx.hi;
        }

        // Axis lines: the category axis crosses the value axis at zero (or its nearer end).
        draw::Line axisDefault = solidLine(draw::Color{0x86, 0x86, 0x86, 1}, 0.75);
        // Clamping zero into the range gives the nearest end when zero is not on the axis: on
        // -20..30 the line runs through the plot, on 90..100 it lies at 90.
        double cross = valPos(std::clamp(0.0, valAx.lo, valAx.hi));
        if (catAx.node && !catAx.deleted) {
            draw::Line al = styleOf(ctx_, &part_, child(catAx.node, "spPr"), Style{draw::Fill{}, axisDefault}).line;
            if (scatter) cross = valPos(std::clamp(0.0, valAx.lo, valAx.hi));
            if (valVertical) b_.line(plot.x, cross, plot.x + plot.w, cross, al, "axis");
            else b_.line(cross, plot.y, cross, plot.y + plot.h, al, "axis");
        }
        if (valAx.node && !valAx.deleted) {
            draw::Line al = styleOf(ctx_, &part_, child(valAx.node, "spPr"), Style{draw::Fill{}, axisDefault}).line;
            double at = valVertical ? (valAx.pos == 'r' ? plot.x + plot.w : plot.x) : plot.y + plot.h;
            // In scatter charts the value axis stands where x is zero, or at the nearer end, in
            // the same way as the x axis does.
            if (scatter) at = xPos_(std::clamp(0.0, catAx.lo, catAx.hi));
            if (valVertical) b_.line(at, plot.y, at, plot.y + plot.h, al, "axis");
            else b_.line(plot.x, at, plot.x + plot.w, at, al, "axis");
        }

        // Tick labels.
        double gapL = valFont.size * 0.4;
        if (showVal) {
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                double p = valPos(ticks[i]);
                if (valVertical) {
                    double w = valLabelW + gapL;
                    if (valAx.pos == 'r')
                        b_.text(valLabels[i], valFont, draw::Rect{plot.x + plot.w + gapL, p - valFont.size * 0.7, w, valFont.size * 1.4},
                                draw::Paragraph::Align::Left, draw::TextFrame::Anchor::Middle);
                    else
                        b_.text(valLabels[i], valFont, draw::Rect{plot.x - gapL - w, p - valFont.size * 0.7, w, valFont.size * 1.4},
                                draw::Paragraph::Align::Right, draw::TextFrame::Anchor::Middle);
                } else {
                    double w = std::max(textWidth(valLabels[i], valFont) + 4, 8.0);
                    b_.text(valLabels[i], valFont, draw::Rect{p - w / 2, plot.y + plot.h + gapL, w, valFont.size * 1.3},
                            draw::Paragraph::Align::Center, draw::TextFrame::Anchor::Top);
                }
            }
        }
        if (showCat && scatter) {
            for (std::size_t i = 0; i < xticks.size(); ++i) {
                double p = xPos_(xticks[i]);
                double w = std::max(textWidth(xLabels[i], catFont) + 4, 8.0);
                b_.text(xLabels[i], catFont, draw::Rect{p - w / 2, plot.y + plot.h + gapL, w, catFont.size * 1.3},
                        draw::Paragraph::Align::Center, draw::TextFrame::Anchor::Top);
            }
        } else if (showCat && nCat > 0) {
            // Labels that would overlap are thinned out, as the skip a spreadsheet chooses.
            double skip = skipAttr;
            // An explicit skip is followed as it is, even if labels then overlap. Otherwise k
            // follows from the room that one label needs along the axis.
            std::size_t k = skip >= 1 ? std::size_t(std::min(skip, 1e6)) : 1;
            if (skip < 1) {
                double need = !valVertical || labelAngle != 0 ? catFont.size * 1.3
                              : labelLines > 1               ? catLabelW / labelLines + catFont.size * 0.5
                                                             : catLabelW + catFont.size * 0.5;
                // Parallel labels turned by an angle need their line height divided by its sine
                // along the axis. At 10 points and 45 degrees that is 13 / 0.707 = 18.4; with
                // slots of 8 points every third label is shown.
                if (labelAngle != 0 && std::fabs(labelAngle) < 89) need /= std::sin(turn);
                if (slot_ > 0) k = std::size_t(std::clamp(std::ceil(need / slot_), 1.0, 1e6));
            }
            for (std::size_t i = 0; i < nCat; i += k) {
                double p = catPos_(double(i));
                if (valVertical && labelAngle != 0) {
                    // Turned about the box's centre so that the label ends at its tick.
                    double w = std::min(textWidth(catLabels[i], catFont) + 2, catBand / std::max(std::sin(turn), 0.2)), h = catFont.size * 1.3;
                    double cx = p - w / 2 * std::cos(turn) + (labelAngle > 0 ? w * std::cos(turn) : 0);
                    double cy = plot.y + plot.h + gapL + w / 2 * std::sin(turn);
                    draw::Shape t = label(catLabels[i], catFont, draw::Rect{cx - w / 2, cy - h / 2, w, h},
                                          labelAngle < 0 ? draw::Paragraph::Align::Right : draw::Paragraph::Align::Left,
                                          draw::TextFrame::Anchor::Middle, false);
                    // Brought into 0..360, so -45 is stored as 315.
                    t.rotation = std::fmod(labelAngle + 360, 360);
                    b_.out.push_back(std::move(t));
                } else if (valVertical)
                    b_.text(catLabels[i], catFont,
                            draw::Rect{p - slot_ * k / 2, plot.y + plot.h + gapL, slot_ * k, catFont.size * 1.3 * labelLines},
                            draw::Paragraph::Align::Center, draw::TextFrame::Anchor::Top, labelLines > 1);
                else {
                    double w = std::min(catLabelW, plot.x) + 2;
                    b_.text(catLabels[i], catFont, draw::Rect{plot.x - gapL - w, p - slot_ * k / 2, w, slot_ * k},
                            draw::Paragraph::Align::Right, draw::TextFrame::Anchor::Middle);
                }
            }
        }
    }

    // Gridlines without spPr: grey, darker than later chart styles draw them, which store their
    // lighter lines in spPr anyway.
    draw::Line gridLine() const { return solidLine(draw::Color{0x86, 0x86, 0x86, 1}, 0.75); }

    // Radar charts: a spoke per category, value rings as polygons, series as closed outlines.
    void radar(const draw::Rect& area, const Style& plotStyle) {
        const Group& g = groups_[0];
        Axis valAx;
        if (g.axIds.size() >= 2)
            if (const Axis* a = axis(g.axIds[1])) valAx = *a;
        std::size_t n = categoryCount();
        // Fewer than three spokes do not span an area, so no web is drawn.
        if (n < 3) return;
        std::vector<std::string> cats = categoryLabels(n);
        double catW = 0;
        for (const auto& c : cats) catW = std::max(catW, textWidth(c, b_.font));
        // The labels stand outside the web, so their widest width is taken off at the sides and
        // one and a half lines at top and bottom. A radius of 4 points or less leaves the chart
        // without a web.
        double r = std::min(area.w / 2 - catW - 4, area.h / 2 - b_.font.size * 1.5);
        if (!(r > 4)) return;
        double cx = area.x + area.w / 2, cy = area.y + area.h / 2;
        b_.rect(area, plotStyle, "plot area");
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto& gr : groups_) {
            auto [l, h] = valueRange(gr);
            lo = std::min(lo, l), hi = std::max(hi, h);
        }
        autoScale(valAx, lo, hi, r, b_.font.size, true);
        if (valAx.format.empty()) valAx.format = g.series.empty() ? "General" : g.series[0].format;
        auto at = [&](double i, double v) {
            // The axis minimum is at the centre and the maximum on the rim. The clamp keeps values
            // beyond fixed limits on the web, since a negative distance would land on the opposite
            // spoke. Spoke 0 points up and the rest follow clockwise.
            double t = std::clamp((v - valAx.lo) / (valAx.hi - valAx.lo), 0.0, 1.0);
            double a = (-90 + 360 * i / double(n)) * kPi / 180;
            return std::pair{cx + r * t * std::cos(a), cy + r * t * std::sin(a)};
        };
        draw::Line grid = gridLine();
        if (pugi::xml_node mg = child(valAx.node, "majorGridlines"))
            grid = styleOf(ctx_, &part_, child(mg, "spPr"), Style{draw::Fill{}, grid}).line;
        Style ring{draw::Fill{}, grid};
        // Starts at 1 because the ring at the axis minimum would shrink to the centre point.
        for (int k = 1; k <= kMaxTicks; ++k) {
            double v = valAx.lo + valAx.step * k;
            if (v > valAx.hi + valAx.step * 1e-6) break;
            std::vector<draw::PathCommand> cmds;
            for (std::size_t i = 0; i < n; ++i) {
                auto [x, y] = at(double(i), v);
                cmds.push_back(i ? lineTo(x, y) : moveTo(x, y));
            }
            cmds.push_back(closePath());
            b_.path(std::move(cmds), ring, false, "gridline");
            if (valAx.node && !valAx.deleted) {
                auto [x, y] = at(0, v);
                placeLabel(formatNumber(v, valAx.format), b_.font, x - 2, y, 'l');
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            auto [x, y] = at(double(i), valAx.hi);
            b_.line(cx, cy, x, y, grid, "spoke");
            double a = (-90 + 360 * double(i) / double(n)) * kPi / 180;
            double lx = cx + (r + 3) * std::cos(a), ly = cy + (r + 3) * std::sin(a);
            // Picks the side that faces away from the web. With four categories the labels go to
            // the top, right, bottom and left; spokes within about 11 degrees of the vertical
            // count as top or bottom.
            char side = std::fabs(std::cos(a)) < 0.2 ? (std::sin(a) < 0 ? 't' : 'b') : std::cos(a) > 0 ? 'r' : 'l';
            placeLabel(cats[i], b_.font, lx, ly, side);
        }
        bool filled = strOf(g.node, "radarStyle") == "filled";
        for (const auto& gr : groups_) {
            auto values = stackedValues(gr);
            for (std::size_t k = 0; k < gr.series.size(); ++k) {
                const Series& s = gr.series[k];
                Style st = seriesStyle(gr, s);
                // Filled radars take the spPr over a solid area without an outline, in place of
                // the line look that seriesStyle gives, and they get no markers.
                if (filled) st = styleOf(ctx_, &part_, child(s.node, "spPr"), Style{solid(autoColor(ctx_, std::size_t(s.index), seriesCount(), style_)), noLine()});
                std::vector<draw::PathCommand> cmds;
                std::vector<std::pair<double, double>> pts;
                for (std::size_t i = 0; i < values[k].size() && i < n; ++i) {
                    // A missing value is drawn at the centre, because the outline is closed and
                    // cannot have a gap.
                    double v = std::isfinite(values[k][i]) ? values[k][i] : valAx.lo;
                    auto p = at(double(i), v);
                    cmds.push_back(i ? lineTo(p.first, p.second) : moveTo(p.first, p.second));
                    pts.push_back(p);
                }
                if (cmds.size() < 2) continue;
                cmds.push_back(closePath());
                b_.path(std::move(cmds), st, filled, "series line");
                if (!filled)
                    for (auto [x, y] : pts) marker(gr, s, x, y, st);
            }
        }
    }

    // Places the bars of one group inside the slots that catPos_ and slot_ describe, on the scale
    // now in valPos_. Stacked groups put their series on top of one another at one place; others
    // set them side by side.
    void bars(const Group& g) {
        std::size_t nSer = g.series.size();
        if (nSer == 0 || !(slot_ > 0)) return;
        double gap = std::clamp(valOf(g.node, "gapWidth", 150), 0.0, 500.0) / 100.0;
        double overlap = std::clamp(valOf(g.node, "overlap", g.stacked() ? 100 : 0), -100.0, 100.0) / 100.0;
        double clusters = g.stacked() ? 1 : double(nSer);
        if (g.stacked()) overlap = 1;
        // Solves for the bar width so that bars, overlaps and one gap fill a slot; the gap is
        // measured in bar widths. Two series in a slot of 100 with gap 150 and no overlap give 100
        // / 3.5 = 28.6 each, with half the gap of 42.9 on either side.
        double bw = slot_ / (clusters - (clusters - 1) * overlap + gap);
        std::size_t n = 0;
        for (const auto& s : g.series) n = std::max(n, s.vals.size());
        std::vector<double> pos(n, 0), neg(n, 0), total(n, 0);
        if (g.percent())
            for (const auto& s : g.series)
                for (std::size_t i = 0; i < s.vals.size(); ++i)
                    if (std::isfinite(s.vals[i])) total[i] += std::fabs(s.vals[i]);
        // Unstacked bars grow from zero, or from the nearest end of the axis when zero is out of
        // range, so they stay attached to the plot's edge.
        double base = valPos_(std::clamp(0.0, valLo_, valHi_));
        for (std::size_t k = 0; k < nSer; ++k) {
            const Series& s = g.series[k];
            for (std::size_t i = 0; i < s.vals.size(); ++i) {
                double v = s.vals[i];
                if (!std::isfinite(v)) continue;
                if (g.percent()) v = total[i] > 0 ? v / total[i] : 0;
                double from = 0, to = v;
                if (g.stacked()) {
                    // Positive and negative values have running sums of their own. For 4, -2 and 5
                    // the bars span 0..4, 0..-2 and 4..9, which matches the range from valueRange.
                    // The series order is thus the order from the axis outwards.
                    double& acc = v >= 0 ? pos[i] : neg[i];
                    from = acc;
                    acc += v;
                    to = acc;
                }
                double p0 = g.stacked() ? valPos_(from) : base, p1 = valPos_(to);
                double centre = catPos_(double(i));
                double start = centre - slot_ / 2 + gap * bw / 2 + double(g.stacked() ? 0 : k) * bw * (1 - overlap);
                draw::Rect r;
                if (valVertical_) r = draw::Rect{start, std::min(p0, p1), bw, std::fabs(p1 - p0)};
                else {
                    // Horizontal bars: categories run bottom up, the first series lowest.
                    double top = centre + slot_ / 2 - gap * bw / 2 - double(g.stacked() ? 0 : k) * bw * (1 - overlap) - bw;
                    r = draw::Rect{std::min(p0, p1), top, std::fabs(p1 - p0), bw};
                }
                // Fixed axis limits may be narrower than the data, so a bar of 120 on an axis up
                // to 100 ends at the plot's edge. The clipped rectangle also places the label,
                // which keeps it with the visible bar.
                r = clip(r);
                // Points vary in colour only in a chart of one series.
                Style st = g.varyColors && nSer == 1 ? pointStyle(g, s, i) : dptStyle(g, s, i);
                b_.rect(r, st, "bar");
                Labels l = labelsOf(g, s);
                if (l.val || l.cat || l.ser) {
                    std::string pos = l.pos.empty() ? (g.stacked() ? "ctr" : "outEnd") : l.pos;
                    // Compared in drawn positions, not by the sign of the value, so a reversed
                    // axis puts "outEnd" labels on the correct side too.
                    bool up = valVertical_ ? p1 <= p0 : p1 >= p0;  // the bar grows up (or right)
                    double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
                    char side = 'c';
                    if (valVertical_) {
                        double end = up ? r.y : r.y + r.h, baseEdge = up ? r.y + r.h : r.y;
                        if (pos == "outEnd") cy = end, side = up ? 't' : 'b';
                        else if (pos == "inEnd") cy = end, side = up ? 'b' : 't';
                        else if (pos == "inBase") cy = baseEdge, side = up ? 't' : 'b';
                    } else {
                        double end = up ? r.x + r.w : r.x, baseEdge = up ? r.x : r.x + r.w;
                        if (pos == "outEnd") cx = end, side = up ? 'r' : 'l';
                        else if (pos == "inEnd") cx = end, side = up ? 'l' : 'r';
                        else if (pos == "inBase") cx = baseEdge, side = up ? 'r' : 'l';
                    }
                    placeLabel(labelText(l, s, i, 0), l.font, cx, cy, side);
                }
            }
        }
    }

    draw::Rect clip(draw::Rect r) const {
        // Intersects with the plot. A rectangle completely outside would get a negative size; it
        // is set to zero instead, and Builder::rect then drops it.
        double x0 = std::max(r.x, plot_.x), y0 = std::max(r.y, plot_.y);
        double x1 = std::min(r.x + r.w, plot_.x + plot_.w), y1 = std::min(r.y + r.h, plot_.y + plot_.h);
        return draw::Rect{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
    }


    // Values of a series as drawn: stacked on the series before it, or as fractions.
    std::vector<std::vector<double>> stackedValues(const Group& g) const {
        std::size_t n = 0;
        for (const auto& s : g.series) n = std::max(n, s.vals.size());
        std::vector<std::vector<double>> out;
        // acc carries the running total of each category from series to series and is as long as
        // the longest series, so shorter ones may be mixed in.
        std::vector<double> acc(n, 0), total(n, 0);
        if (g.percent())
            for (const auto& s : g.series)
                for (std::size_t i = 0; i < s.vals.size(); ++i)
                    if (std::isfinite(s.vals[i])) total[i] += std::fabs(s.vals[i]);
        for (const auto& s : g.series) {
            std::vector<double> v(s.vals);
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (!std::isfinite(v[i])) {
                    // A blank in a stack takes the total so far, as if its value were zero, so the
                    // series above rest on a defined height. In unstacked groups blanks stay NaN
                    // for the caller to deal with.
                    if (g.stacked()) v[i] = acc[i];
                    continue;
                }
                double x = g.percent() ? (total[i] > 0 ? v[i] / total[i] : 0) : v[i];
                if (g.stacked()) {
                    // Unlike bars, lines and areas add both signs into one total: 4, -2 and 5 are
                    // drawn at 4, 2 and 7. These sums cannot leave the -2..9 that valueRange
                    // reports, so the axis still covers them.
                    acc[i] += x;
                    v[i] = acc[i];
                } else {
                    v[i] = x;
                }
            }
            out.push_back(std::move(v));
        }
        return out;
    }

    std::pair<double, double> point(double cat, double v) const {
        double c = catPos_(cat), p = valPos_(v);
        // The functions give positions along the axes; for horizontal charts the value position is
        // the x coordinate, so the pair is swapped.
        return valVertical_ ? std::pair{c, p} : std::pair{p, c};
    }

    void marker(const Group& g, const Series& s, double x, double y, const Style& st) {
        pugi::xml_node m = child(s.node, "marker");
        std::string sym = strOf(m, "symbol");
        bool groupMarkers = boolOf(g.node, "marker", true);
        // An explicit symbol wins over the chart type's default. Without one, markers are left out
        // for scatter styles "line" and "smooth", for radars whose style is not "marker", and for
        // groups that switch markers off.
        if (g.kind == Kind::Scatter) {
            std::string style = strOf(g.node, "scatterStyle");
            if (sym.empty() && (style == "line" || style == "smooth")) sym = "none";
        } else if (g.kind == Kind::Radar) {
            if (sym.empty() && strOf(g.node, "radarStyle") != "marker") sym = "none";
        } else if (!groupMarkers && sym.empty()) {
            sym = "none";
        }
        if (sym == "none") return;
        static const char* cycle[] = {"diamond", "square", "triangle", "x", "star", "circle"};
        // Automatic symbols go round by the series index, as the colours do, so they stay the same
        // when another series is left out.
        if (sym.empty() || sym == "auto") sym = cycle[std::size_t(s.index) % 6];
        double size = std::clamp(valOf(m, "size", 5), 2.0, 72.0);
        Style ms{st.fill, noLine()};
        ms = styleOf(ctx_, &part_, child(m, "spPr"), ms);
        draw::Shape sh;
        sh.name = "marker";
        sh.box = draw::Rect{x - size / 2, y - size / 2, size, size};
        // Symbols are mapped to preset shapes, with a diamond for those not listed. The "x" is a
        // plus turned by 45 degrees and the dash a rectangle of a quarter of the height.
        sh.geometry.preset = sym == "square" ? "rect" : sym == "triangle" ? "triangle" : sym == "circle" || sym == "dot" ? "ellipse"
                             : sym == "star" ? "star5" : sym == "x" || sym == "plus" ? "plus" : sym == "dash" ? "rect" : "diamond";
        if (sym == "dash") sh.box = draw::Rect{x - size / 2, y - size / 8, size, size / 4};
        sh.fill = ms.fill;
        sh.line = ms.line;
        if (sym == "x") sh.rotation = 45;
        b_.out.push_back(std::move(sh));
    }

    void lines(const Group& g, bool xy) {
        auto values = stackedValues(g);
        // Scatter and bubble groups are not stacked, so they use the raw values; each series
        // brings its own x values. In the other groups x is the category number.
        if (xy) values.clear();
        for (std::size_t k = 0; k < g.series.size(); ++k) {
            const Series& s = g.series[k];
            const std::vector<double>& v = xy ? s.vals : values[k];
            Style st = seriesStyle(g, s);
            std::vector<std::pair<double, double>> pts;
            std::vector<draw::PathCommand> cmds;
            bool pen = false;
            for (std::size_t i = 0; i < v.size(); ++i) {
                double x = xy ? (i < s.xs.size() ? s.xs[i] : kNaN) : double(i);
                double y = v[i];
                // Blanks: a gap in the line, a line across them (span), or zero (dispBlanksAs).
                if (!std::isfinite(y) && blanks_ == "zero" && !xy) y = 0;
                if (!std::isfinite(y) || !std::isfinite(x)) {
                    // Lifting the pen makes the next point start a new piece. The values 3, blank,
                    // 5 give two separate moves and so no line for "gap", and one line from 3 to 5
                    // for "span".
                    if (blanks_ != "span") pen = false;
                    continue;
                }
                std::pair<double, double> p = xy ? std::pair{xPos_(x), valPos_(y)} : point(x, y);
                cmds.push_back(pen ? lineTo(p.first, p.second) : moveTo(p.first, p.second));
                pen = true;
                pts.push_back(p);
            }
            bool drawLine = st.line.fill.kind != draw::Fill::Kind::None && g.kind != Kind::Bubble;
            if (g.kind == Kind::Scatter && strOf(g.node, "scatterStyle") == "marker" && !child(child(s.node, "spPr"), "ln"))
                drawLine = false;
            // A path of moves alone draws nothing, as with a single point or isolated ones, so it
            // is left out; their markers are still drawn. The test has to come before the commands
            // are moved away.
            bool segment = std::any_of(cmds.begin(), cmds.end(), [](const auto& c) { return c.op == draw::PathCommand::Op::LineTo; });
            if (drawLine && segment) b_.path(std::move(cmds), st, false, "series line");
            if (g.kind == Kind::Bubble) bubbles(g, s, st);
            else
                for (auto [x, y] : pts) marker(g, s, x, y, st);
            Labels l = labelsOf(g, s);
            if (l.val || l.cat || l.ser) {
                std::string pos = l.pos.empty() ? "r" : l.pos;
                char side = pos == "t" ? 't' : pos == "b" ? 'b' : pos == "l" ? 'l' : pos == "ctr" ? 'c' : 'r';
                // Counts the points drawn, since pts has no entries for blanks. The conditions
                // that skip a point below must match those of the first loop, or the labels would
                // slip to other points. This k hides the series number of the outer loop.
                std::size_t k = 0;
                for (std::size_t i = 0; i < v.size() && k < pts.size(); ++i) {
                    double x = xy ? (i < s.xs.size() ? s.xs[i] : kNaN) : double(i);
                    bool zero = !std::isfinite(v[i]) && blanks_ == "zero" && !xy;
                    if ((!std::isfinite(v[i]) && !zero) || !std::isfinite(x)) continue;
                    auto [px, py] = pts[k++];
                    placeLabel(labelText(l, s, i, 0), l.font, px + (side == 'r' ? 3 : side == 'l' ? -3 : 0), py, side);
                }
            }
        }
    }

    // Bubbles: the largest is a quarter of the plot's shorter side across (bubbleScale 100), the
    // others by area, or by width when sizeRepresents says so.
    void bubbles(const Group& g, const Series& s, const Style& st) {
        // The maximum is taken over the whole group, so bubbles of different series can be
        // compared by size.
        double maxSize = 0;
        for (const auto& ser : g.series)
            for (double z : ser.sizes)
                if (std::isfinite(z)) maxSize = std::max(maxSize, std::fabs(z));
        if (!(maxSize > 0)) return;
        double scaleF = std::clamp(valOf(g.node, "bubbleScale", 100), 0.0, 300.0) / 100.0;
        bool byWidth = strOf(g.node, "sizeRepresents") == "w";
        double full = std::min(plot_.w, plot_.h) * 0.25 * scaleF;
        Style bs = styleOf(ctx_, &part_, child(s.node, "spPr"), Style{st.fill, noLine()});
        for (std::size_t i = 0; i < s.vals.size() && i < s.xs.size() && i < s.sizes.size(); ++i) {
            double z = s.sizes[i];
            if (!std::isfinite(s.vals[i]) || !std::isfinite(s.xs[i]) || !std::isfinite(z) || z <= 0) continue;
            // By area, a value of 25 against a maximum of 100 gives sqrt(0.25), half the diameter;
            // by width it gives a quarter. Bubbles with a size of zero or less are skipped above.
            double d = full * (byWidth ? z / maxSize : std::sqrt(z / maxSize));
            double x = xPos_(s.xs[i]), y = valPos_(s.vals[i]);
            draw::Shape sh;
            sh.name = "bubble";
            sh.geometry.preset = "ellipse";
            sh.box = draw::Rect{x - d / 2, y - d / 2, d, d};
            sh.fill = bs.fill;
            sh.line = bs.line;
            b_.out.push_back(std::move(sh));
        }
    }

    void areas(const Group& g) {
        auto values = stackedValues(g);
        std::size_t n = 0;
        for (const auto& v : values) n = std::max(n, v.size());
        // The upper edge of the series drawn so far, which is the lower edge of the next one in a
        // stack. It changes only for stacked groups; others close at zero.
        std::vector<double> below(n, 0);
        const double zero = 0;
        // Overlapping (unstacked) areas: the first series in front, the way the office suites
        // draw them; stacked ones bottom up.
        for (std::size_t j = 0; j < g.series.size(); ++j) {
            const std::size_t k = g.stacked() ? j : g.series.size() - 1 - j;
            const std::vector<double>& v = values[k];
            Style st = seriesStyle(g, g.series[k]);
            std::vector<draw::PathCommand> cmds;
            std::vector<std::pair<double, double>> top;
            // The outline runs along the top from left to right and back along the lower edge,
            // then closes. Blanks are drawn at zero. A series with fewer than two points has no
            // area and is skipped.
            for (std::size_t i = 0; i < v.size(); ++i) top.push_back(point(double(i), std::isfinite(v[i]) ? v[i] : 0));
            if (top.size() < 2) continue;
            for (std::size_t i = 0; i < top.size(); ++i)
                cmds.push_back(i == 0 ? moveTo(top[i].first, top[i].second) : lineTo(top[i].first, top[i].second));
            for (std::size_t i = top.size(); i-- > 0;) {
                auto p = point(double(i), g.stacked() ? below[i] : zero);
                cmds.push_back(lineTo(p.first, p.second));
            }
            cmds.push_back(closePath());
            b_.path(std::move(cmds), st, true, "series area");
            if (g.stacked())
                for (std::size_t i = 0; i < v.size() && i < below.size(); ++i)
                    if (std::isfinite(v[i])) below[i] = v[i];
        }
    }

    const Ctx& ctx_;
    const XmlPart& part_;
    Builder b_;
    Reader rd_;
    std::vector<Group> groups_;
    std::vector<Axis> axes_;
    // Title, legend background and entries wait here until the plot is finished. They have to be
    // laid out before it, as they decide its size, but painted after it.
    std::vector<draw::Shape> deferred_;
    std::vector<draw::Shape> labels_;    // data labels, over every series  // title and legend, drawn last
    draw::Rect plot_;
    // From data to drawing positions, set by axesAndSeries. valPos_ changes for the time a
    // secondary group is drawn. They are empty until then, and calling an empty std::function
    // throws.
    std::function<double(double)> valPos_, catPos_, xPos_;
    double slot_ = 0, valLo_ = 0, valHi_ = 1;
    int style_ = 2;
    std::string blanks_ = "gap";
    bool valVertical_ = true;
};

}  // namespace

std::optional<draw::Shape> lowerChart(const Ctx& ctx, const XmlPart& chart, const draw::Rect& box) {
    // The chart's own colour map (c:clrMapOvr) and theme colours (a theme override part) stand in
    // for the slide's.
    pugi::xml_node ovrMap = child(chart.root(), "clrMapOvr");
    // Without overrides the slide's context is used directly and nothing is copied.
    const XmlPart* ovr = ctx.m.part(chart.targetOfType("themeOverride"));
    pugi::xml_node scheme = ovr ? child(ovr->root(), "clrScheme") : pugi::xml_node();
    pugi::xml_node fonts = ovr ? child(ovr->root(), "fontScheme") : pugi::xml_node();
    if (!ovrMap && !scheme && !fonts) {
        ChartLowering cl(ctx, chart, box);
        return cl.run(box);
    }
    Ctx local = ctx;
    // Has to live until run has finished, because the local context keeps a pointer to it. The
    // slide's theme is copied first so that the override replaces just the entries it holds, and
    // the slide's own theme stays unchanged for other shapes.
    Theme theme;
    if (ctx.theme) {
        theme.scheme = ctx.theme->scheme;
        theme.majorLatin = ctx.theme->majorLatin, theme.minorLatin = ctx.theme->minorLatin;
        theme.majorEa = ctx.theme->majorEa, theme.minorEa = ctx.theme->minorEa;
        theme.majorCs = ctx.theme->majorCs, theme.minorCs = ctx.theme->minorCs;
        theme.fillStyles = ctx.theme->fillStyles, theme.lineStyles = ctx.theme->lineStyles;
        theme.effectStyles = ctx.theme->effectStyles, theme.bgFillStyles = ctx.theme->bgFillStyles;
    }
    for (pugi::xml_node c = scheme.first_child(); c; c = c.next_sibling()) {
        // The scheme's own entries are read with an empty context, since they define the theme
        // colours and must not be resolved through the slide's.
        ColorContext none;
        if (auto col = parseColorChild(c, none)) theme.scheme[std::string(localName(c))] = *col;
    }
    // ... and its theme fonts.
    auto face = [&](const char* which, const char* script, std::string& out) {
        pugi::xml_node f = child(child(fonts, which), script);
        // An empty typeface does not replace the inherited face; theme files commonly leave the ea
        // and cs entries empty.
        if (f && *f.attribute("typeface").value()) out = f.attribute("typeface").value();
    };
    face("majorFont", "latin", theme.majorLatin);
    face("minorFont", "latin", theme.minorLatin);
    face("majorFont", "ea", theme.majorEa);
    face("minorFont", "ea", theme.minorEa);
    face("majorFont", "cs", theme.majorCs);
    face("minorFont", "cs", theme.minorCs);
    local.theme = &theme;
    // The map is taken over only if it has the accent1 attribute; without it the slide's mapping
    // stays in force.
    if (ovrMap && ovrMap.attribute("accent1")) local.clrMap = parseColorMap(ovrMap);
    ChartLowering cl(local, chart, box);
    return cl.run(box);
}

}  // namespace corvasse::pptx::lower
