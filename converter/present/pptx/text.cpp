// Text bodies (ECMA-376 Part 1, 21.1.2): paragraphs and runs with their style inheritance.
//
// A property of a paragraph at level L is taken from the first of: the paragraph's own pPr,
// the shape's lstStyle, the layout and master placeholders' lstStyle, the master's text style
// for the placeholder type, the presentation's defaultTextStyle. The shape style's fontRef sits
// between the shape's own lists and the master's.
#include <algorithm>
#include <cmath>

#include "present/base/errors.h"
#include "present/pptx/lower.h"

namespace corvasse::pptx::lower {

using opc::child;
using opc::localName;

namespace {

// Everything a paragraph's properties can come from, collected once per paragraph and shared by
// its runs, bullet and spacing.
struct Chain {
    std::vector<pugi::xml_node> pPrs;  // nearest first
    std::size_t boundary = 0;          // where fontRef and cell text style rank
    pugi::xml_node fontRef;
    pugi::xml_node cellText;
};

// Levels count from 0 in the code and from 1 in element names, so level 0 reads lvl1pPr and level
// 8 reads lvl9pPr.
pugi::xml_node levelOf(const pugi::xml_node& list, int level) {
    if (!list) return {};
    std::string name = "lvl" + std::to_string(level + 1) + "pPr";
    return child(list, name);
}

// Sources that lack the level are skipped rather than stored empty, so the position of the
// boundary varies. It relies on inheritedBodies being ordered nearest first.
Chain paragraphChain(const TextSources& src, const pugi::xml_node& pPr, int level, const pugi::xml_node& defaultTextStyle) {
    Chain c;
    if (pPr) c.pPrs.push_back(pPr);
    if (pugi::xml_node l = levelOf(child(src.body.node, "lstStyle"), level)) c.pPrs.push_back(l);
    for (const auto& b : src.inheritedBodies)
        if (pugi::xml_node l = levelOf(child(b.node, "lstStyle"), level)) c.pPrs.push_back(l);
    // Taken at this exact point: entries before it come from the paragraph, the shape and its
    // placeholders, entries from it on come from the master style and the defaults. With a pPr, an
    // own lstStyle level and one layout level, the boundary is 3.
    c.boundary = c.pPrs.size();
    c.fontRef = src.fontRef;
    c.cellText = src.cellTextStyle;
    if (pugi::xml_node l = levelOf(src.masterStyle, level)) c.pPrs.push_back(l);
    if (src.useDefaultTextStyle) {
        if (pugi::xml_node l = levelOf(defaultTextStyle, level)) c.pPrs.push_back(l);
        // defPPr has no level, so it ranks behind the level's own entry as the last resort.
        if (pugi::xml_node l = child(defaultTextStyle, "defPPr")) c.pPrs.push_back(l);
    }
    return c;
}

// The first properties element of a chain with the attribute.
pugi::xml_attribute firstAttr(const std::vector<pugi::xml_node>& chain, const char* name) {
    // An attribute that is present but empty still ends the search, because pugixml tests for
    // existence and not for a value.
    for (const auto& p : chain)
        if (pugi::xml_attribute a = p.attribute(name)) return a;
    return {};
}

// The first pPr of the chain with the attribute.
pugi::xml_attribute pAttr(const Chain& c, const char* name) { return firstAttr(c.pPrs, name); }
// The nearest element wins as a whole; its children are not merged with those of farther ones.
pugi::xml_node pChild(const Chain& c, std::string_view name) {
    for (const auto& p : c.pPrs)
        if (pugi::xml_node n = child(p, name)) return n;
    return {};
}

// Run properties: the run's rPr first, then each level's defRPr; fontRef and cell styles at the boundary.
struct RunChain {
    // The boundary is an index into rPrs and generally differs from the one in Chain, because a
    // run may add its own rPr and some pPrs have no defRPr.
    std::vector<pugi::xml_node> rPrs;
    std::size_t boundary = 0;
};

RunChain runChain(const Chain& c, const pugi::xml_node& rPr) {
    RunChain r;
    if (rPr) r.rPrs.push_back(rPr);
    for (std::size_t i = 0; i < c.pPrs.size(); ++i) {
        // Recorded before the entry at the boundary is added, so it counts just the nearer
        // sources. Two nearer pPrs of which one has a defRPr, plus a run's rPr, give 2.
        if (i == c.boundary) r.boundary = r.rPrs.size();
        if (pugi::xml_node d = child(c.pPrs[i], "defRPr")) r.rPrs.push_back(d);
    }
    // When nothing follows the boundary, the loop never reaches it, and fontRef and cell text
    // style rank after every entry.
    if (c.boundary >= c.pPrs.size()) r.boundary = r.rPrs.size();
    return r;
}

pugi::xml_attribute rAttr(const RunChain& r, const char* name) { return firstAttr(r.rPrs, name); }

// Faces that start with + are references to theme fonts; all others are returned as they are. East
// Asian and complex slots are often empty in a theme, so they fall back to the Latin font of the
// same major or minor set, and an unknown reference falls back to the minor Latin font.
std::string themeFont(const Ctx& ctx, std::string_view face) {
    if (face.size() < 2 || face[0] != '+') return std::string(face);
    const Theme* t = ctx.theme;
    if (!t) return "Calibri";
    if (face == "+mj-lt") return t->majorLatin;
    if (face == "+mn-lt") return t->minorLatin;
    if (face == "+mj-ea") return t->majorEa.empty() ? t->majorLatin : t->majorEa;
    if (face == "+mn-ea") return t->minorEa.empty() ? t->minorLatin : t->minorEa;
    if (face == "+mj-cs") return t->majorCs.empty() ? t->majorLatin : t->majorCs;
    if (face == "+mn-cs") return t->minorCs.empty() ? t->minorLatin : t->minorCs;
    return t->minorLatin;
}

// The font of a script element (latin, ea, cs) along the chain; fontRef gives the theme font.
std::string runFont(const Ctx& ctx, const RunChain& r, const Chain& c, std::string_view script) {
    // The loop runs one step past the last entry, because the boundary may equal the size of the
    // list. Stopping earlier would miss fontRef for text with no properties beyond it.
    for (std::size_t i = 0; i <= r.rPrs.size(); ++i) {
        // An idx other than major or minor names no theme font, so the search goes on to the
        // farther entries.
        if (i == r.boundary && c.fontRef && script == "latin") {
            std::string_view idx = c.fontRef.attribute("idx").value();
            if (idx == "major") return themeFont(ctx, "+mj-lt");
            if (idx == "minor") return themeFont(ctx, "+mn-lt");
        }
        if (i == r.rPrs.size()) break;
        pugi::xml_node f = child(r.rPrs[i], script);
        // An empty typeface counts as not given and lets a farther entry decide.
        if (f && *f.attribute("typeface").value()) return themeFont(ctx, f.attribute("typeface").value());
    }
    // Only Latin has a final default. An empty result for ea or cs means that the chain named no
    // font for that script.
    return script == "latin" ? themeFont(ctx, "+mn-lt") : std::string();
}

// nullopt tells runColor to keep looking, while noFill returns a fully transparent colour that
// ends the search. Other fills, such as patterns, have no single colour here, so the inherited one
// applies.
std::optional<draw::Color> fillColor(const Ctx& ctx, const pugi::xml_node& holder) {
    pugi::xml_node f = fillElement(holder);
    if (!f) return std::nullopt;
    auto ln = localName(f);
    if (ln == "solidFill") return parseColorChild(f, ctx.colors());
    if (ln == "noFill") return draw::Color{0, 0, 0, 0};
    if (ln == "gradFill") {
        // Gradient text: its first stop stands for it.
        for (pugi::xml_node gs : child(f, "gsLst").children())
            if (auto col = parseColorChild(gs, ctx.colors())) return col;
    }
    return std::nullopt;
}

draw::Color runColor(const Ctx& ctx, const RunChain& r, const Chain& c) {
    // The walk matches runFont, with the extra step for a boundary at the end. At the boundary the
    // table's cell text colour is asked before the fontRef colour, and either beats the master's
    // text style.
    for (std::size_t i = 0; i <= r.rPrs.size(); ++i) {
        if (i == r.boundary) {
            if (c.cellText)
                if (auto col = parseColorChild(c.cellText, ctx.colors())) return *col;
            if (c.fontRef)
                if (auto col = parseColorChild(c.fontRef, ctx.colors())) return *col;
        }
        if (i == r.rPrs.size()) break;
        if (auto col = fillColor(ctx, r.rPrs[i])) return *col;
    }
    // Text with no colour anywhere takes the theme's main text colour, or opaque black if the
    // scheme cannot resolve it.
    return schemeColor("tx1", ctx.colors()).value_or(draw::Color{0, 0, 0, 1});
}

// Percentages are stored in thousandths and points in hundredths: 90000 becomes 90 percent and 600
// becomes 6 points. An element with neither child leaves the fallback in place.
draw::Spacing spacing(const pugi::xml_node& n, draw::Spacing fallback) {
    if (!n) return fallback;
    if (pugi::xml_node p = child(n, "spcPct"))
        return draw::Spacing{draw::Spacing::Unit::Percent, std::clamp(num(p.attribute("val"), 100000) / 1000.0, 0.0, 10000.0)};
    if (pugi::xml_node p = child(n, "spcPts"))
        return draw::Spacing{draw::Spacing::Unit::Points, std::clamp(num(p.attribute("val")) / 100.0, 0.0, 10000.0)};
    return fallback;
}

// Serves breaks, fields and the paragraph end as well as plain runs, so all of them resolve size,
// font and colour in the same way. rPr may be empty, in which case everything is inherited.
draw::TextRun makeRun(const Ctx& ctx, const Chain& c, const pugi::xml_node& rPr, std::string text) {
    RunChain r = runChain(c, rPr);
    draw::TextRun run;
    run.text = std::move(text);
    // A vertical tab in the text is a line break within the paragraph, so it takes the same form
    // as a br element.
    for (char& ch : run.text)
        if (ch == '\v') ch = '\n';
    run.font = runFont(ctx, r, c, "latin");
    run.eastAsianFont = runFont(ctx, r, c, "ea");
    run.complexFont = runFont(ctx, r, c, "cs");
    // Sizes are in hundredths of a point: 1800 gives 18 pt, and the lower bound keeps a size of 0
    // out of layout.
    run.size = std::clamp(num(rAttr(r, "sz"), 1800) / 100.0, 0.5, 4000.0);
    // An explicit off in the chain is an answer and stops the search, so a run with b="0" stays
    // regular in a bold header row. The cell text style is asked only when no entry has the
    // attribute.
    auto flag = [&](const char* name) {
        pugi::xml_attribute a = rAttr(r, name);
        if (a) return boolAttr(a, false);
        if (c.cellText) return boolAttr(c.cellText.attribute(name), false);
        return false;
    };
    run.bold = flag("b");
    run.italic = flag("i");
    std::string_view u = rAttr(r, "u").value();
    run.underline = !u.empty() && u != "none";
    std::string_view st = rAttr(r, "strike").value();
    run.strike = !st.empty() && st != "noStrike";
    run.color = runColor(ctx, r, c);
    // Stored in thousandths of a percent: 30000 gives 30 for superscript, and a negative value
    // lowers the text.
    run.baseline = std::clamp(num(rAttr(r, "baseline")) / 1000.0, -1000.0, 1000.0);
    std::string_view cap = rAttr(r, "cap").value();
    run.allCaps = cap == "all";
    run.smallCaps = cap == "small";
    run.spacing = std::clamp(num(rAttr(r, "spc")) / 100.0, -1000.0, 1000.0);
    run.language = rAttr(r, "lang").value();
    // Hyperlinks show in the theme's hyperlink colour, underlined.
    if (rPr && child(rPr, "hlinkClick")) {
        // This must follow runColor, because the hyperlink colour replaces even a colour set on
        // the run. The link is looked for on the run itself and is not inherited.
        if (auto h = schemeColor("hlink", ctx.colors())) run.color = *h;
        run.underline = true;
    }
    for (const auto& p : r.rPrs)
        if (pugi::xml_node h = child(p, "highlight")) {
            run.highlight = parseColorChild(h, ctx.colors());
            break;
        }
    return run;
}

// The kind of bullet is settled first, and then font, colour and size are each searched over the
// whole chain again. A paragraph can thus change the colour of a bullet whose character comes from
// the master.
draw::Bullet bullet(const Ctx& ctx, const Chain& c) {
    draw::Bullet b;
    for (const auto& p : c.pPrs) {
        // Returns at once, so a paragraph can switch off a bullet that its list styles define.
        if (child(p, "buNone")) return b;
        if (pugi::xml_node ch = child(p, "buChar")) {
            b.kind = draw::Bullet::Kind::Char;
            b.character = ch.attribute("char").value();
            break;
        }
        if (pugi::xml_node an = child(p, "buAutoNum")) {
            b.kind = draw::Bullet::Kind::AutoNumber;
            b.numberScheme = an.attribute("type").value();
            b.startAt = int(std::clamp(num(an.attribute("startAt"), 1), 1.0, 32767.0));
            break;
        }
        if (pugi::xml_node bl = child(p, "buBlip")) {
            b.kind = draw::Bullet::Kind::Picture;
            (void)bl;
            // Only the kind is set here; lowerText finds the image, since that needs the part that
            // holds the relationship.
            break;
        }
    }
    if (b.kind == draw::Bullet::Kind::None) return b;
    for (const auto& p : c.pPrs) {
        // An explicit wish to follow the text stops the search with the font left unset, which
        // keeps a farther buFont from applying. Colour and size below work the same way.
        if (child(p, "buFontTx")) break;
        if (pugi::xml_node f = child(p, "buFont")) {
            b.font = themeFont(ctx, f.attribute("typeface").value());
            break;
        }
    }
    for (const auto& p : c.pPrs) {
        if (child(p, "buClrTx")) break;
        if (pugi::xml_node col = child(p, "buClr")) {
            b.color = parseColorChild(col, ctx.colors());
            break;
        }
    }
    for (const auto& p : c.pPrs) {
        if (child(p, "buSzTx")) break;
        if (pugi::xml_node s = child(p, "buSzPct")) {
            // 100000 gives 100 percent of the text size. Percent and points are alternatives, so
            // the first entry with either one ends the search.
            b.sizePercent = std::clamp(num(s.attribute("val"), 100000) / 1000.0, 1.0, 1000.0);
            break;
        }
        if (pugi::xml_node s = child(p, "buSzPts")) {
            b.sizePoints = std::clamp(num(s.attribute("val"), 1800) / 100.0, 0.5, 4000.0);
            break;
        }
    }
    return b;
}

}  // namespace

// Resolves the frame first, then each paragraph in document order, which the autonumber counters
// depend on. A source without a body gives nullopt, as opposed to a frame with no paragraphs.
std::optional<draw::TextFrame> lowerText(const Ctx& ctx, const TextSources& src) {
    pugi::xml_node body = src.body.node;
    if (!body) return std::nullopt;
    draw::TextFrame tf;

    // Body properties: attributes from the nearest bodyPr that has them.
    std::vector<pugi::xml_node> bodyPrs;
    if (pugi::xml_node b = child(body, "bodyPr")) bodyPrs.push_back(b);
    for (const auto& ib : src.inheritedBodies)
        if (pugi::xml_node b = child(ib.node, "bodyPr")) bodyPrs.push_back(b);
    // Each attribute is inherited on its own: a shape that sets only lIns still takes tIns from
    // its layout.
    auto bAttr = [&](const char* name) {
        for (const auto& b : bodyPrs)
            if (pugi::xml_attribute a = b.attribute(name)) return a;
        return pugi::xml_attribute();
    };
    tf.insetLeft = std::clamp(emu(bAttr("lIns"), 7.2), 0.0, 1e5);
    tf.insetTop = std::clamp(emu(bAttr("tIns"), 3.6), 0.0, 1e5);
    tf.insetRight = std::clamp(emu(bAttr("rIns"), 7.2), 0.0, 1e5);
    tf.insetBottom = std::clamp(emu(bAttr("bIns"), 3.6), 0.0, 1e5);
    std::string_view anchor = bAttr("anchor").value();
    tf.anchor = anchor == "ctr" ? draw::TextFrame::Anchor::Middle
                : anchor == "b" ? draw::TextFrame::Anchor::Bottom
                                : draw::TextFrame::Anchor::Top;
    tf.anchorCenter = boolAttr(bAttr("anchorCtr"), false);
    // Wrapping is on unless it is switched off, so a missing attribute, which reads as an empty
    // string, wraps.
    tf.wrap = std::string_view(bAttr("wrap").value()) != "none";
    std::string_view vert = bAttr("vert").value();
    using V = draw::TextFrame::Vertical;
    tf.vertical = vert == "vert" ? V::Vertical : vert == "vert270" ? V::Vertical270 : vert == "wordArtVert" ? V::Stacked
                  : (vert == "eaVert" || vert == "mongolianVert" || vert == "wordArtVertRtl") ? V::EastAsian
                                                                                               : V::Horizontal;
    // Angles are in 60000ths of a degree: 5400000 gives 90. fmod keeps the sign, so a negative
    // angle stays negative.
    tf.rotation = std::fmod(num(bAttr("rot")) / 60000.0, 360.0);
    tf.upright = boolAttr(bAttr("upright"), false);
    tf.columns = int(std::clamp(num(bAttr("numCol"), 1), 1.0, 16.0));
    tf.columnSpacing = std::clamp(emu(bAttr("spcCol")), 0.0, 1e5);
    // The nearest bodyPr that names any autofit mode decides, and noAutofit counts as a choice
    // that blocks an inherited one.
    for (const auto& b : bodyPrs) {
        if (pugi::xml_node na = child(b, "normAutofit")) {
            // The stored scale and line reduction are the writer's fit with its own fonts. Text
            // that was shrunk starts at the stored scale and shrinks further until it fits our
            // layout; the line reduction is not applied, as the office suites' own fit keeps
            // full line spacing and takes the room from the font size.
            tf.fontScale = std::clamp(num(na.attribute("fontScale"), 100000) / 100000.0, 0.01, 1.0);
            // The reduction serves only as a sign that the writer had to shrink the text. A
            // normAutofit with full scale and no reduction leaves shrinkOnOverflow off.
            double reduction = std::clamp(num(na.attribute("lnSpcReduction")) / 100000.0, 0.0, 0.9);
            tf.shrinkOnOverflow = tf.fontScale < 1 || reduction > 0;
            break;
        }
        if (child(b, "spAutoFit")) {
            tf.growShape = true;
            break;
        }
        if (child(b, "noAutofit")) break;
    }

    pugi::xml_node dts = ctx.m.defaultTextStyle;
    double firstSlideNum = num(ctx.m.presentation->presentation().attribute("firstSlideNum"), 1);
    // Autonumbering runs on per level while paragraphs at that level keep the same scheme.
    struct Counter {
        std::string scheme;
        int next = 0;
        bool active = false;
    };
    // One counter for each level from 0 to 8, matching the clamp on lvl below, which keeps the
    // index in range.
    Counter counters[9];

    for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling()) {
        if (localName(p) != "p") continue;
        pugi::xml_node pPr = child(p, "pPr");
        int level = int(std::clamp(num(pPr.attribute("lvl")), 0.0, 8.0));
        Chain c = paragraphChain(src, pPr, level, dts);
        draw::Paragraph para;
        para.level = level;

        for (pugi::xml_node r = p.first_child(); r; r = r.next_sibling()) {
            auto ln = localName(r);
            if (ln == "r") {
                para.runs.push_back(makeRun(ctx, c, child(r, "rPr"), child(r, "t").text().get()));
            } else if (ln == "br") {
                // A break becomes a run of its own, so its size and font can differ from the text
                // around it.
                para.runs.push_back(makeRun(ctx, c, child(r, "rPr"), "\n"));
            } else if (ln == "fld") {
                std::string text = child(r, "t").text().get();
                // Fields show the text that the writer cached; a slide number without one is computed.
                if (text.empty() && std::string_view(r.attribute("type").value()) == "slidenum")
                    text = std::to_string(std::int64_t(firstSlideNum) + std::int64_t(ctx.slideIndex));
                para.runs.push_back(makeRun(ctx, c, child(r, "rPr"), text));
            }
            if (para.runs.size() > limits::kMaxTextLength) break;
        }
        // The end mark is resolved like a run, which gives an empty paragraph a size and font for
        // its line.
        draw::TextRun end = makeRun(ctx, c, child(p, "endParaRPr"), "");
        para.endSize = end.size;
        para.endFont = end.font;

        std::string_view algn = pAttr(c, "algn").value();
        using A = draw::Paragraph::Align;
        para.align = algn == "ctr" ? A::Center : algn == "r" ? A::Right : algn == "just" ? A::Justify
                     : (algn == "dist" || algn == "thaiDist" || algn == "justLow") ? A::Distributed : A::Left;
        // Both may be negative. A hanging bullet typically pairs a positive margin with an equal
        // negative indent, such as 342900 and -342900, which are 27 and -27 pt.
        para.marginLeft = std::clamp(emu(pAttr(c, "marL")), -1e5, 1e5);
        para.indent = std::clamp(emu(pAttr(c, "indent")), -1e5, 1e5);
        para.rtl = boolAttr(pAttr(c, "rtl"), false);
        para.lineSpacing = spacing(pChild(c, "lnSpc"), para.lineSpacing);
        // Space before and after in percent is of the text size (ECMA-376 21.1.2.2.11), where the
        // model's percent is of a single line (1.2 x the first run's size).
        auto paragraphSpace = [&](const char* name, draw::Spacing fallback) {
            // With 20 pt text, 60 percent means 12 pt. The model measures against a line of 24 pt,
            // so 60 / 1.2 = 50 percent gives the same 12 pt.
            draw::Spacing sp = spacing(pChild(c, name), fallback);
            if (sp.unit == draw::Spacing::Unit::Percent) sp.value /= 1.2;
            return sp;
        };
        para.spaceBefore = paragraphSpace("spcBef", para.spaceBefore);
        para.spaceAfter = paragraphSpace("spcAft", para.spaceAfter);
        // Set only when given, so the model's own default survives otherwise. The lower bound of 1
        // keeps tab steps from being zero.
        if (pugi::xml_attribute dt = pAttr(c, "defTabSz")) para.defaultTab = std::clamp(emu(dt, 72), 1.0, 1e4);
        // The nearest list replaces farther ones entirely; stops are not merged.
        if (pugi::xml_node tabs = pChild(c, "tabLst"))
            for (pugi::xml_node t : tabs.children())
                if (localName(t) == "tab") para.tabStops.push_back(std::clamp(emu(t.attribute("pos")), 0.0, 1e5));

        bool hasText = false;
        // A run holding just a line break counts as text here, because its string is not empty.
        for (const auto& r : para.runs) hasText = hasText || !r.text.empty();
        // An empty paragraph shows no bullet, even if its list style defines one.
        para.bullet = hasText ? bullet(ctx, c) : draw::Bullet{};
        if (para.bullet.kind == draw::Bullet::Kind::Picture) {
            for (const auto& pp : c.pPrs) {
                if (pugi::xml_node bl = child(pp, "buBlip")) {
                    // The picture's relationship belongs to the part of the list that named it; the
                    // shape's own part is the usual one.
                    if (src.body.part) {
                        std::string target = src.body.part->target(opc::relAttr(child(bl, "blip"), "embed").value());
                        para.bullet.picture = ctx.m.picture(target);
                    }
                    break;
                }
            }
            // A picture that cannot be found leaves no bullet at all instead of a bullet with
            // nothing to draw.
            if (!para.bullet.picture) para.bullet.kind = draw::Bullet::Kind::None;
        }
        // Any paragraph ends the numbering of the levels below it, so a sublist starts afresh
        // under each new parent item.
        for (int l = level + 1; l < 9; ++l) counters[l].active = false;
        if (para.bullet.kind == draw::Bullet::Kind::AutoNumber) {
            Counter& k = counters[level];
            // A fresh counter begins at startAt and then runs on: startAt 3 gives 3, 4, 5. While
            // the scheme stays the same, startAt on later paragraphs is not read again.
            if (!k.active || k.scheme != para.bullet.numberScheme) k = Counter{para.bullet.numberScheme, para.bullet.startAt, true};
            para.autoNumber = k.next++;
        } else if (hasText) {
            // Text without a number breaks the list at its level. An empty paragraph reaches
            // neither branch, so numbering continues across a blank line.
            counters[level].active = false;
        }
        tf.paragraphs.push_back(std::move(para));
    }
    return tf;
}

}  // namespace corvasse::pptx::lower
