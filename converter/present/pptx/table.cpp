// Tables (ECMA-376 Part 1, 21.1.3) lowered to cell rectangles and border lines.
#include <algorithm>
#include <cmath>

#include "present/base/errors.h"
#include "present/pptx/lower.h"

namespace corvasse::pptx::lower {

using opc::child;
using opc::localName;

namespace {

// The style that new tables get when the package does not carry its definition.
const char* kDefaultTableStyle =
    "<a:tblStyle xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "styleId=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\" styleName=\"Medium Style 2 - Accent 1\">"
    "<a:wholeTbl><a:tcTxStyle><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef><a:schemeClr val=\"dk1\"/></a:tcTxStyle>"
    "<a:tcStyle><a:tcBdr>"
    "<a:left><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:left>"
    "<a:right><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:right>"
    "<a:top><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:top>"
    "<a:bottom><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:bottom>"
    "<a:insideH><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:insideH>"
    "<a:insideV><a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:insideV>"
    "</a:tcBdr><a:fill><a:solidFill><a:schemeClr val=\"accent1\"><a:tint val=\"20000\"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:wholeTbl>"
    "<a:band1H><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val=\"accent1\"><a:tint val=\"40000\"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1H>"
    "<a:band2H><a:tcStyle><a:tcBdr/></a:tcStyle></a:band2H>"
    "<a:band1V><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val=\"accent1\"><a:tint val=\"40000\"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1V>"
    "<a:band2V><a:tcStyle><a:tcBdr/></a:tcStyle></a:band2V>"
    "<a:lastCol><a:tcTxStyle b=\"on\"><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef><a:schemeClr val=\"lt1\"/></a:tcTxStyle>"
    "<a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:fill></a:tcStyle></a:lastCol>"
    "<a:firstCol><a:tcTxStyle b=\"on\"><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef><a:schemeClr val=\"lt1\"/></a:tcTxStyle>"
    "<a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:fill></a:tcStyle></a:firstCol>"
    "<a:lastRow><a:tcTxStyle b=\"on\"><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef><a:schemeClr val=\"lt1\"/></a:tcTxStyle>"
    "<a:tcStyle><a:tcBdr><a:top><a:ln w=\"38100\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:top></a:tcBdr>"
    "<a:fill><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:fill></a:tcStyle></a:lastRow>"
    "<a:firstRow><a:tcTxStyle b=\"on\"><a:fontRef idx=\"minor\"><a:prstClr val=\"black\"/></a:fontRef><a:schemeClr val=\"lt1\"/></a:tcTxStyle>"
    "<a:tcStyle><a:tcBdr><a:bottom><a:ln w=\"38100\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></a:bottom></a:tcBdr>"
    "<a:fill><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>"
    "</a:tblStyle>";

// Parses the built-in style on the first call and keeps the document for the life of the process.
// It is never deleted because the returned node, like every pugixml node, is only a handle into
// the document that owns it.
pugi::xml_node defaultTableStyle() {
    static const pugi::xml_document* doc = [] {
        auto* d = new pugi::xml_document();
        d->load_string(kDefaultTableStyle);
        return d;
    }();
    return doc->document_element();
}

// A definition carried by the package wins over the built-in one, even for the default id. An id
// found in neither place gives an empty node, which lowerTable treats as a table without a style.
pugi::xml_node findStyle(const Ctx& ctx, std::string_view id) {
    if (ctx.m.tableStyles) {
        for (pugi::xml_node s : ctx.m.tableStyles->root().children())
            if (localName(s) == "tblStyle" && std::string_view(s.attribute("styleId").value()) == id) return s;
    }
    if (id == "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}") return defaultTableStyle();
    return {};
}

// The fill of a table style's tblBg or tcStyle: its own fill, else the theme fill style its fillRef names.
std::optional<draw::Fill> styleFill(const Ctx& ctx, pugi::xml_node holder, const XmlPart* part) {
    // An explicit fill ends the search here, so a fillRef beside it is not read.
    if (pugi::xml_node f = fillElement(child(holder, "fill"))) return parseFill(ctx, Src{f, part}, std::nullopt, nullptr);
    // The reference's own colour goes along to parseFill, since theme fill styles usually leave a
    // placeholder colour for the referrer to supply. Without a theme, or when idx names no entry,
    // the result is nullopt and the caller goes on to a weaker style part.
    if (pugi::xml_node ref = child(holder, "fillRef"))
        if (ctx.theme)
            if (pugi::xml_node e = themeStyle(ctx.theme->fillStyles, long(num(ref.attribute("idx")))))
                return parseFill(ctx, Src{e, ctx.theme->part.get()}, parseColorChild(ref, ctx.colors()), nullptr);
    return std::nullopt;
}

// A cell that will be drawn, with indices into the column and row edges. The spans are clamped
// when it is filled, so row + rowSpan never passes the last row and col + colSpan never passes the
// last column.
struct Cell {
    pugi::xml_node tc;
    int row = 0, col = 0, rowSpan = 1, colSpan = 1;
};

}  // namespace

// Only the position of box is used: the size comes from the column widths and the row heights,
// which may have grown to hold text. The steps depend on each other in order: heights, then edges,
// then cells, then shapes. A table without columns or rows, or with too many cells, gives nullopt.
std::optional<draw::Shape> lowerTable(const Ctx& ctx, const Src& tblSrc, const draw::Rect& box) {
    pugi::xml_node tbl = tblSrc.node;
    std::vector<double> widths, heights;
    // Clamping keeps negative or absurd widths from producing edges that run backwards or sums
    // that grow without bound.
    for (pugi::xml_node g : child(tbl, "tblGrid").children())
        if (localName(g) == "gridCol") widths.push_back(std::clamp(emu(g.attribute("w")), 0.0, 1e5));
    std::vector<pugi::xml_node> rows;
    for (pugi::xml_node r : tbl.children())
        if (localName(r) == "tr") {
            // rows and heights are filled together, so the same index serves both.
            rows.push_back(r);
            heights.push_back(std::clamp(emu(r.attribute("h")), 0.0, 1e5));
        }
    // This runs before any per-cell work, so the later loops and the shape list are bounded by
    // kMaxTableCells.
    if (widths.empty() || rows.empty() || widths.size() * rows.size() > limits::kMaxTableCells) return std::nullopt;
    // A row is at least as high as its text: writers store 0 and leave the rest to layout.
    // Lines are counted without wrapping, which is what can be known without measuring.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (pugi::xml_node tc : rows[r].children()) {
            // Cells covered by a merge show nothing; the merge's first cell holds the text.
            if (localName(tc) != "tc" || num(tc.attribute("rowSpan"), 1) > 1 || boolAttr(tc.attribute("hMerge"), false) ||
                boolAttr(tc.attribute("vMerge"), false))
                continue;
            pugi::xml_node tcPr = child(tc, "tcPr");
            // The estimate starts with the vertical margins and adds one term per paragraph. A
            // cell with default margins and one line at 18 pt needs 3.6 + 3.6 + 18 x 1.2 = 28.8
            // pt.
            double h = emu(tcPr.attribute("marT"), 3.6) + emu(tcPr.attribute("marB"), 3.6);
            for (pugi::xml_node p : child(tc, "txBody").children()) {
                if (localName(p) != "p") continue;
                double size = 0;
                int lines = 1;
                // The largest size given directly on a run, a break or the paragraph end stands
                // for every line of the paragraph. Inherited sizes are not looked up here.
                for (pugi::xml_node run : p.children()) {
                    auto ln = localName(run);
                    if (ln == "br") ++lines;
                    pugi::xml_node rPr = child(run, ln == "br" ? "rPr" : "rPr");
                    // endParaRPr is itself the properties element, not a holder of one. It matters
                    // for empty paragraphs, where it may be the only place that gives a size.
                    if (ln == "endParaRPr") rPr = run;
                    if (pugi::xml_attribute sz = rPr.attribute("sz")) size = std::max(size, num(sz) / 100.0);
                }
                // The same 18 pt that makeRun falls back to when no sz is found.
                if (size <= 0) size = 18;
                double spacing = 1.0;
                // The value is in thousandths of a percent, so 90000 becomes 0.9. The clamp keeps
                // a zero or huge value from erasing or exploding the row.
                if (pugi::xml_node pct = child(child(child(p, "pPr"), "lnSpc"), "spcPct"))
                    spacing = std::clamp(num(pct.attribute("val"), 100000) / 100000.0, 0.1, 10.0);
                // Three lines at 20 pt with 90% spacing add 3 x 20 x 1.2 x 0.9 = 64.8 pt. The cap
                // on lines limits what a paragraph full of breaks can add.
                h += std::min(lines, 1000) * size * 1.2 * spacing;
            }
            // The stored height is a minimum: text can raise it but never lower it, and the
            // tallest cell decides for the row.
            heights[r] = std::max(heights[r], std::min(h, 1e5));
        }
    }
    // Running sums turn sizes into edges, with one more entry than there are columns or rows.
    // Widths 100 and 50 give 0, 100, 150, so the far edge of the last cell can be read without a
    // special case. The heights must be final by now.
    std::vector<double> xs{0}, ys{0};
    for (double w : widths) xs.push_back(xs.back() + w);
    for (double h : heights) ys.push_back(ys.back() + h);
    const int nRows = int(rows.size()), nCols = int(widths.size());

    pugi::xml_node tblPr = child(tbl, "tblPr");
    bool firstRow = boolAttr(tblPr.attribute("firstRow"), false), lastRow = boolAttr(tblPr.attribute("lastRow"), false);
    bool firstCol = boolAttr(tblPr.attribute("firstCol"), false), lastCol = boolAttr(tblPr.attribute("lastCol"), false);
    bool bandRow = boolAttr(tblPr.attribute("bandRow"), false), bandCol = boolAttr(tblPr.attribute("bandCol"), false);
    // From here on an empty style node simply means that no style part applies.
    pugi::xml_node style = findStyle(ctx, child(tblPr, "tableStyleId").text().get());

    // Style parts that apply to a cell, lowest priority first.
    auto parts = [&](int r, int c) {
        // The list runs from weakest to strongest, and readers walk it from the back. The order of
        // the add calls below is therefore the precedence rule.
        std::vector<pugi::xml_node> out;
        if (!style) return out;
        // Parts that the style does not define are left out, so every node in the list is a real
        // element.
        auto add = [&](const char* name) {
            if (pugi::xml_node n = child(style, name)) out.push_back(n);
        };
        add("wholeTbl");
        // With a single row and both flags set, that row counts as first and last alike, and both
        // parts are added below.
        bool headerRow = (firstRow && r == 0) || (lastRow && r == nRows - 1);
        bool headerCol = (firstCol && c == 0) || (lastCol && c == nCols - 1);
        // Header columns take no banding, and the count starts after the first column if that is a
        // header. With firstCol set, column 1 gives (1 - 1) % 2 = 0 and so band1V; without it,
        // column 0 is the first band1V.
        if (bandCol && !headerCol) add(((c - (firstCol ? 1 : 0)) % 2 == 0) ? "band1V" : "band2V");
        // Rows follow the same rule. They come after the column bands, so where both bands set a
        // property the row band wins.
        if (bandRow && !headerRow) add(((r - (firstRow ? 1 : 0)) % 2 == 0) ? "band1H" : "band2H");
        // Header parts follow the bands, and rows follow columns. In a top left corner with both
        // firstRow and firstCol on, firstRow is added last and prevails.
        if (lastCol && c == nCols - 1) add("lastCol");
        if (firstCol && c == 0) add("firstCol");
        if (lastRow && r == nRows - 1) add("lastRow");
        if (firstRow && r == 0) add("firstRow");
        return out;
    };

    std::vector<Cell> cells;
    for (int r = 0; r < nRows; ++r) {
        int c = 0;
        for (pugi::xml_node tc : rows[r].children()) {
            if (localName(tc) != "tc") continue;
            // Cells beyond the grid have no column edges to sit between, so the rest of the row is
            // dropped.
            if (c >= nCols) break;
            Cell cell;
            cell.tc = tc;
            cell.row = r;
            cell.col = c;
            // The span is cut at the edge of the grid: a gridSpan of 5 at column 2 of 4 becomes 2.
            // Since c < nCols here, the upper bound is at least 1 and the clamp is valid.
            cell.colSpan = int(std::clamp(num(tc.attribute("gridSpan"), 1), 1.0, double(nCols - c)));
            cell.rowSpan = int(std::clamp(num(tc.attribute("rowSpan"), 1), 1.0, double(nRows - r)));
            bool merged = boolAttr(tc.attribute("hMerge"), false) || boolAttr(tc.attribute("vMerge"), false);
            if (!merged) cells.push_back(cell);
            c += merged ? 1 : cell.colSpan;
        }
    }

    draw::Shape group;
    group.kind = draw::Shape::Kind::Group;
    group.name = "table";
    // The group has the same size inside and out, so children are placed in table coordinates from
    // 0,0 without scaling, and only the group carries the position on the slide.
    group.box = draw::Rect{box.x, box.y, xs.back(), ys.back()};
    group.childBox = draw::Rect{0, 0, xs.back(), ys.back()};
    // Borders are gathered apart and appended after all the cells. Added cell by cell, they would
    // be partly covered by the fill of the next neighbour.
    std::vector<draw::Shape> borders;

    // The style's table background lies under every cell.
    if (pugi::xml_node bg = child(style, "tblBg")) {
        std::optional<draw::Fill> fill = styleFill(ctx, bg, tblSrc.part);
        if (fill && fill->kind != draw::Fill::Kind::None) {
            draw::Shape b;
            b.name = "table background";
            b.box = draw::Rect{0, 0, xs.back(), ys.back()};
            b.fill = *fill;
            // Without this the shape could show an outline of its own; table lines are drawn
            // separately as borders.
            b.line.fill.kind = draw::Fill::Kind::None;
            group.children.push_back(std::move(b));
        }
    }

    for (const Cell& cell : cells) {
        pugi::xml_node tcPr = child(cell.tc, "tcPr");
        std::vector<pugi::xml_node> sp = parts(cell.row, cell.col);
        draw::Shape s;
        s.name = "cell";
        // Size is the distance between two edges, so a merged cell takes in all the rows and
        // columns it spans.
        s.box = draw::Rect{xs[cell.col], ys[cell.row], xs[cell.col + cell.colSpan] - xs[cell.col],
                           ys[cell.row + cell.rowSpan] - ys[cell.row]};
        s.line.fill.kind = draw::Fill::Kind::None;
        std::optional<draw::Fill> fill;
        if (pugi::xml_node f = fillElement(tcPr)) fill = parseFill(ctx, Src{f, tblSrc.part}, std::nullopt, nullptr);
        // The strongest style part that yields a fill wins, and only if the cell gave none. In the
        // built-in style band2H has no fill, so such a row falls through to the lighter tint of
        // wholeTbl.
        for (auto it = sp.rbegin(); !fill && it != sp.rend(); ++it) fill = styleFill(ctx, child(*it, "tcStyle"), tblSrc.part);
        if (fill) s.fill = *fill;

        TextSources ts;
        ts.body = Src{child(cell.tc, "txBody"), tblSrc.part};
        // The text style is taken whole from the strongest part that has one; attributes are not
        // combined across parts. In the built-in style a first row cell gets the bold lt1 text of
        // firstRow and nothing from wholeTbl.
        for (auto it = sp.rbegin(); it != sp.rend(); ++it)
            if (pugi::xml_node tx = child(*it, "tcTxStyle")) {
                ts.cellTextStyle = tx;
                break;
            }
        // A cell without a txBody still gets its box, fill and borders.
        if (ts.body.node) {
            s.text = lowerText(ctx, ts);
            if (s.text) {
                // In a table the margins belong to tcPr, so these replace the insets that
                // lowerText took from bodyPr. This has to come after the call.
                s.text->insetLeft = std::clamp(emu(tcPr.attribute("marL"), 7.2), 0.0, 1e5);
                s.text->insetRight = std::clamp(emu(tcPr.attribute("marR"), 7.2), 0.0, 1e5);
                s.text->insetTop = std::clamp(emu(tcPr.attribute("marT"), 3.6), 0.0, 1e5);
                s.text->insetBottom = std::clamp(emu(tcPr.attribute("marB"), 3.6), 0.0, 1e5);
                // The vertical anchor is likewise taken from tcPr and replaces the one from
                // bodyPr; a missing value means top.
                std::string_view a = tcPr.attribute("anchor").value();
                s.text->anchor = a == "ctr" ? draw::TextFrame::Anchor::Middle
                                 : a == "b" ? draw::TextFrame::Anchor::Bottom
                                            : draw::TextFrame::Anchor::Top;
            }
        }
        // s is moved from here, so the box is read back from the stored shape below. That
        // reference stays valid because nothing more is added to group.children until the edges
        // are done.
        group.children.push_back(std::move(s));

        // Borders: the cell's own, else the style's outer or inside border for that edge.
        const draw::Rect& b = group.children.back().box;
        // One side of the cell: the element name in tcPr, the name in the style's tcBdr, and the
        // two end points. Spans count in the outer tests, so a cell at column 2 with colSpan 2
        // touches the right side of a four column table.
        struct Edge {
            const char* own;
            const char* styleName;
            double x1, y1, x2, y2;
        } edges[] = {
            {"lnL", cell.col == 0 ? "left" : "insideV", b.x, b.y, b.x, b.y + b.h},
            {"lnR", cell.col + cell.colSpan == nCols ? "right" : "insideV", b.x + b.w, b.y, b.x + b.w, b.y + b.h},
            {"lnT", cell.row == 0 ? "top" : "insideH", b.x, b.y, b.x + b.w, b.y},
            {"lnB", cell.row + cell.rowSpan == nRows ? "bottom" : "insideH", b.x, b.y + b.h, b.x + b.w, b.y + b.h},
        };
        for (const Edge& e : edges) {
            // Line sources for parseLine, nearest first: the cell's own line, then at most one
            // from the style.
            std::vector<Src> lns;
            if (pugi::xml_node own = child(tcPr, e.own)) lns.push_back({own, tblSrc.part});
            for (auto it = sp.rbegin(); it != sp.rend(); ++it) {
                pugi::xml_node side = child(child(child(*it, "tcStyle"), "tcBdr"), e.styleName);
                if (pugi::xml_node ln = child(side, "ln")) {
                    lns.push_back({ln, tblSrc.part});
                    break;
                }
                if (pugi::xml_node ref = child(side, "lnRef")) {
                    // A reference settles the style's choice even when the theme has no such
                    // entry. The loop stops either way and weaker parts are not asked.
                    if (ctx.theme)
                        if (pugi::xml_node entry = themeStyle(ctx.theme->lineStyles, long(num(ref.attribute("idx")))))
                            lns.push_back({entry, ctx.theme->part.get(), parseColorChild(ref, ctx.colors())});
                    break;
                }
            }
            if (lns.empty()) continue;
            draw::Line line = parseLine(ctx, lns, std::nullopt);
            // An invisible line needs no shape, and leaving it out keeps the group small.
            if (line.fill.kind == draw::Fill::Kind::None) continue;
            draw::Shape l;
            l.name = "border";
            l.geometry.preset = "line";
            // The box of a line is flat: vertical edges have width 0 and horizontal ones height 0.
            l.box = draw::Rect{e.x1, e.y1, e.x2 - e.x1, e.y2 - e.y1};
            l.fill.kind = draw::Fill::Kind::None;
            l.line = line;
            borders.push_back(std::move(l));
        }
    }
    // Appended in cell order, so where two neighbours both give a line for their shared edge, the
    // later cell's line lies on top.
    for (auto& l : borders) group.children.push_back(std::move(l));
    return group;
}

}  // namespace corvasse::pptx::lower
