// WMF playback: records are placed as GDI maps the window to the viewport, with the mapping
// saved and restored around parts of the picture, and arcs drawn as flattened paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "present/base/limits.h"
#include "present/draw/model.h"
#include "present/ppt/metafile.h"
#include "support/ppt_builder.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;

Bytes rec(std::uint16_t fn, std::initializer_list<int> params) {
    Bytes b = pb::cat({pb::u32(std::uint32_t(3 + params.size())), pb::u16(fn)});
    for (int p : params) {
        Bytes v = pb::u16(std::uint16_t(p));
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

// A plain (not placeable) metafile: the standard header, the records, the end record.
Bytes plainWmf(const std::vector<Bytes>& records) {
    std::vector<Bytes> parts{pb::cat({pb::u16(1), pb::u16(9), pb::u16(0x300), pb::u32(0), pb::u16(4), pb::u32(0), pb::u16(0)})};
    for (const Bytes& r : records) parts.push_back(r);
    parts.push_back(rec(0, {}));
    return pb::cat(parts);
}

// The extent of all path points of the group's children, in the group's child space.
draw::Rect extent(const draw::Shape& g) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const draw::Shape& c : g.children)
        for (const draw::Path& p : c.geometry.custom)
            for (const draw::PathCommand& cmd : p.commands) {
                if (cmd.op == draw::PathCommand::Op::Close) continue;
                x0 = std::min(x0, cmd.x1), x1 = std::max(x1, cmd.x1);
                y0 = std::min(y0, cmd.y1), y1 = std::max(y1, cmd.y1);
            }
    return {x0, y0, x1 - x0, y1 - y0};
}

TEST(WmfMapping, InnerWindowsDrawIntoTheirViewport) {
    // The picture's space: 1000 x 500 at (100, 50). The left half of the viewport then shows an
    // inner window of 100 x 100 units; a rectangle filling that window fills the left half.
    Bytes m = plainWmf({
        rec(0x020B, {50, 100}),            // SETWINDOWORG y, x
        rec(0x020C, {500, 1000}),          // SETWINDOWEXT y, x
        rec(0x001E, {}),                   // SAVEDC
        rec(0x0412, {1, 1, 2, 1}),         // SCALEVIEWPORTEXT: x by 1/2
        rec(0x020B, {0, 0}),
        rec(0x020C, {100, 100}),
        rec(0x041B, {100, 100, 0, 0}),     // RECTANGLE b, r, t, l
        rec(0x0127, {-1}),                 // RESTOREDC
        rec(0x041B, {550, 1100, 500, 1050}),  // back in the picture's own units
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 200, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 2u);
    EXPECT_DOUBLE_EQ(g->childBox.w, 1000);
    EXPECT_DOUBLE_EQ(g->childBox.h, 500);
    draw::Shape first = *g;
    first.children.resize(1);
    draw::Rect r = extent(first);
    EXPECT_DOUBLE_EQ(r.x, 0);
    EXPECT_DOUBLE_EQ(r.y, 0);
    EXPECT_DOUBLE_EQ(r.w, 500);
    EXPECT_DOUBLE_EQ(r.h, 500);
    draw::Shape second = *g;
    second.children.erase(second.children.begin());
    r = extent(second);
    EXPECT_DOUBLE_EQ(r.x, 950);
    EXPECT_DOUBLE_EQ(r.y, 450);
}

TEST(WmfMapping, PiesArcsAndPatternFills) {
    // A quarter pie of the circle in 0..100: from the radial at three o'clock counterclockwise
    // to twelve o'clock, closed through the centre; an arc stays open; PATBLT fills a rectangle.
    Bytes m = plainWmf({
        rec(0x020B, {0, 0}),
        rec(0x020C, {100, 100}),
        rec(0x081A, {0, 50, 50, 100, 100, 100, 0, 0}),  // PIE y2, x2, y1, x1, b, r, t, l
        rec(0x0817, {0, 50, 50, 100, 100, 100, 0, 0}),  // ARC
        rec(0x061D, {0x0021, 0x00F0, 10, 20, 80, 5}),   // PATBLT PATCOPY h 10, w 20 at (5, 80)
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 3u);
    draw::Shape pie = *g;
    pie.children.resize(1);
    draw::Rect r = extent(pie);
    EXPECT_NEAR(r.x, 50, 1e-6);
    EXPECT_NEAR(r.y, 0, 1e-6);
    EXPECT_NEAR(r.w, 50, 1e-6);
    EXPECT_NEAR(r.h, 50, 1e-6);
    const auto& pieCmds = g->children[0].geometry.custom.at(0).commands;
    EXPECT_EQ(pieCmds.back().op, draw::PathCommand::Op::Close);
    EXPECT_NE(g->children[1].geometry.custom.at(0).commands.back().op, draw::PathCommand::Op::Close);
    draw::Shape blt = *g;
    blt.children.erase(blt.children.begin(), blt.children.begin() + 2);
    r = extent(blt);
    EXPECT_DOUBLE_EQ(r.x, 5);
    EXPECT_DOUBLE_EQ(r.y, 80);
    EXPECT_DOUBLE_EQ(r.w, 20);
    EXPECT_DOUBLE_EQ(r.h, 10);
    EXPECT_EQ(g->children[2].line.fill.kind, draw::Fill::Kind::None);
}

TEST(WmfMapping, ThinPatternFillsBecomeRules) {
    // A 1000-unit-wide picture drawn 100 points wide: a PATBLT bar 8 units (0.8 pt) high is a
    // table rule, drawn as a line of that thickness; a 100-unit bar stays a filled rectangle.
    Bytes m = plainWmf({
        rec(0x020C, {1000, 1000}),
        rec(0x02FC, {0, 0, 0, 0}),  // CREATEBRUSHINDIRECT: solid black
        rec(0x012D, {0}),
        rec(0x061D, {0x0021, 0x00F0, 8, 600, 100, 200}),
        rec(0x061D, {0x0021, 0x00F0, 100, 600, 300, 200}),
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 2u);
    const draw::Shape& rule = g->children[0];
    ASSERT_EQ(rule.line.fill.kind, draw::Fill::Kind::Solid);
    EXPECT_NEAR(rule.line.width, 0.8, 1e-9);
    EXPECT_EQ(rule.geometry.custom.at(0).fillMode, draw::Path::FillMode::None);
    EXPECT_EQ(g->children[1].line.fill.kind, draw::Fill::Kind::None);
    EXPECT_EQ(g->children[1].fill.kind, draw::Fill::Kind::Solid);
}

// CREATEFONTINDIRECT: height, width, escapement, orientation, weight, then the face name.
Bytes fontRecord(int height, int escapement) {
    Bytes params = pb::cat({pb::u16(std::uint16_t(height)), pb::u16(0), pb::u16(std::uint16_t(escapement)), pb::u16(0),
                            pb::u16(400), Bytes(8, 0), Bytes{'A', 'r', 'i', 'a', 'l', 0}});
    return pb::cat({pb::u32(std::uint32_t((6 + params.size()) / 2)), pb::u16(0x02FB), params});
}

Bytes textOut(int x, int y, const char* text) {
    const std::size_t n = std::strlen(text);
    Bytes chars(text, text + n);
    if (n & 1) chars.push_back(0);
    Bytes params = pb::cat({pb::u16(std::uint16_t(n)), chars, pb::u16(std::uint16_t(y)), pb::u16(std::uint16_t(x))});
    return pb::cat({pb::u32(std::uint32_t((6 + params.size()) / 2)), pb::u16(0x0521), params});
}

TEST(WmfMapping, TurnedFontsAndClippedText) {
    Bytes m = plainWmf({
        rec(0x020C, {1000, 1000}),
        fontRecord(40, 900),  // a baseline turned a quarter counterclockwise
        rec(0x012D, {0}),
        textOut(100, 500, "axis"),
        rec(0x001E, {}),
        rec(0x0416, {600, 600, 400, 400}),  // INTERSECTCLIPRECT b, r, t, l
        textOut(800, 800, "gone"),         // outside the clipping rectangle
        textOut(450, 450, "kept"),
        rec(0x0127, {-1}),
        textOut(800, 800, "back"),          // the clipping went with the restored state
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    std::vector<std::string> texts;
    for (const draw::Shape& c : g->children)
        if (c.text) texts.push_back(c.text->paragraphs.at(0).runs.at(0).text);
    EXPECT_EQ(texts, (std::vector<std::string>{"axis", "kept", "back"}));
    const draw::Shape& axis = g->children.at(0);
    EXPECT_DOUBLE_EQ(axis.rotation, 270);
    // Turned about its start: the text runs upwards from (100, 500), its box centred above it.
    EXPECT_LT(axis.box.y + axis.box.h / 2, 500);
    EXPECT_NEAR(axis.box.x + axis.box.w / 2, 100, 40);
}

// A bottom-up DIB: BITMAPINFOHEADER, palette, rows padded to four bytes.
Bytes dibOf(int w, int h, int bpp, const std::vector<std::uint32_t>& palette, const Bytes& rows) {
    Bytes b = pb::cat({pb::u32(40), pb::i32(w), pb::i32(h), pb::u16(1), pb::u16(std::uint16_t(bpp)), pb::u32(0),
                       pb::u32(std::uint32_t(rows.size())), pb::u32(0), pb::u32(0), pb::u32(std::uint32_t(palette.size())),
                       pb::u32(0)});
    for (std::uint32_t c : palette) b = pb::cat({b, pb::u32(c)});
    return pb::cat({b, rows});
}

// META_DIBSTRETCHBLT: rop, source h, w, y, x, destination h, w, y, x, then the DIB.
Bytes stretchBlt(std::uint32_t rop, int sh, int sw, int dh, int dw, int dy, int dx, const Bytes& dib) {
    Bytes params = pb::cat({pb::u32(rop), pb::u16(std::uint16_t(sh)), pb::u16(std::uint16_t(sw)), pb::u16(0), pb::u16(0),
                            pb::u16(std::uint16_t(dh)), pb::u16(std::uint16_t(dw)), pb::u16(std::uint16_t(dy)),
                            pb::u16(std::uint16_t(dx)), dib});
    return pb::cat({pb::u32(std::uint32_t((6 + params.size()) / 2)), pb::u16(0x0B41), params});
}

TEST(WmfMapping, IconBitmapsArePlacedWithTheirMask) {
    // An icon as drawn for an embedded object: a 2 x 4 monochrome mask (two masks stacked; the
    // top one is used: its left column set, so transparent), then 2 x 2 colours; a label below.
    // Rows are bottom up: the first two rows stored are the unused lower mask.
    Bytes mask = dibOf(2, 4, 1, {0x000000, 0xFFFFFF}, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0});
    Bytes colours = dibOf(2, 2, 24, {}, Bytes{0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0});
    std::vector<Bytes> records{
        rec(0x020C, {100, 100}),
        stretchBlt(0x008800C6, 2, 2, 40, 40, 10, 30, mask),
        stretchBlt(0x00660046, 2, 2, 40, 40, 10, 30, colours),
        fontRecord(10, 0),
        rec(0x012D, {0}),
        textOut(20, 70, "file.txt"),
    };
    Bytes m = plainWmf(records);
    EXPECT_FALSE(ppt::metafileBitmapOf(m, false));  // drawn as a whole, not as its bitmap
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 2u);
    const draw::Shape& icon = g->children[0];
    EXPECT_EQ(icon.kind, draw::Shape::Kind::Picture);
    EXPECT_DOUBLE_EQ(icon.box.x, 30);
    EXPECT_DOUBLE_EQ(icon.box.y, 10);
    EXPECT_DOUBLE_EQ(icon.box.w, 40);
    ASSERT_TRUE(icon.fill.picture);
    // The colours came out as 32 bits with the mask's transparency: left column clear.
    const Bytes& px = icon.fill.picture->data;
    ASSERT_EQ(px.size(), 40u + 2 * 2 * 4);
    EXPECT_EQ(px[40 + 3], 0);       // top left: transparent
    EXPECT_EQ(px[40 + 4 + 3], 255);  // top right: opaque red
    EXPECT_EQ(px[40 + 4 + 2], 255);
    // Without the label, the metafile is a frame around its bitmap.
    records.resize(3);
    EXPECT_TRUE(ppt::metafileBitmapOf(plainWmf(records), false));
}

// An EMF record: type, size, then 32-bit parameters.
Bytes emfRecord(std::uint32_t type, std::initializer_list<std::int32_t> params) {
    Bytes b = pb::cat({pb::u32(type), pb::u32(std::uint32_t(8 + 4 * params.size()))});
    for (std::int32_t p : params) b = pb::cat({b, pb::i32(p)});
    return b;
}

TEST(WmfMapping, EmfPiesAreDrawn) {
    // Header (bounds 0,0 - 99,99, the " EMF" signature), a quarter pie, the end record.
    Bytes header = emfRecord(1, {0, 0, 99, 99, 0, 0, 2000, 2000, 0x464D4520, 0x10000, 0, 3, 1, 0, 0, 0, 0, 1024, 768, 320, 240});
    Bytes m = pb::cat({header, emfRecord(47, {0, 0, 100, 100, 100, 50, 50, 0}), emfRecord(14, {0, 0, 0})});
    auto g = ppt::metafileShape(m, true, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 1u);
    draw::Rect r = extent(*g);
    EXPECT_NEAR(r.x, 50, 1e-6);
    EXPECT_NEAR(r.y, 0, 1e-6);
    EXPECT_NEAR(r.w, 50, 1e-6);
    EXPECT_NEAR(r.h, 50, 1e-6);
}

TEST(WmfMapping, TextAtTheCurrentPosition) {
    // With TA_UPDATECP the text goes where MOVETO left the pen, not to its own coordinates,
    // and moves the pen on: the second text starts after the first.
    Bytes m = plainWmf({
        rec(0x020C, {1000, 1000}),
        fontRecord(-40, 0),
        rec(0x012D, {0}),
        rec(0x012E, {1}),         // SETTEXTALIGN: TA_UPDATECP
        rec(0x0214, {500, 300}),  // MOVETO y, x
        textOut(0, 0, "ab"),
        textOut(0, 0, "cd"),
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 2u);
    EXPECT_DOUBLE_EQ(g->children[0].box.x, 300);
    EXPECT_DOUBLE_EQ(g->children[0].box.y, 500);
    EXPECT_GT(g->children[1].box.x, 300 + 20);
    EXPECT_DOUBLE_EQ(g->children[1].box.y, 500);
}

// Text sizes: a negative font height is the em, a positive one the cell with its leading; a
// frame narrower than the picture's own proportions sets the text smaller with it.
TEST(WmfMapping, FontHeightsAsEmOrCellAndSqueezedFrames) {
    struct Case {
        int height;
        draw::Rect box;  // the frame of a 1000 x 1000 picture
        double size;     // points, to the quarter point
    } cases[] = {
        {-40, {0, 0, 100, 100}, 4.0},
        {40, {0, 0, 100, 100}, 3.4},
        {-40, {0, 0, 50, 100}, 2.0},   // half as wide: glyphs half as wide
        {-40, {0, 0, 200, 100}, 4.0},  // stretched wide: the height rules
    };
    for (const Case& k : cases) {
        Bytes m = plainWmf({rec(0x020C, {1000, 1000}), fontRecord(k.height, 0), rec(0x012D, {0}), textOut(100, 500, "x")});
        auto g = ppt::metafileShape(m, false, k.box);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->children.size(), 1u);
        ASSERT_TRUE(g->children[0].text);
        ASSERT_FALSE(g->children[0].text->paragraphs.empty());
        ASSERT_FALSE(g->children[0].text->paragraphs[0].runs.empty());
        EXPECT_NEAR(g->children[0].text->paragraphs[0].runs[0].size, k.size, 0.125) << k.height << " " << k.box.w;
    }
}

// Pens thinner than a device pixel are drawn at their width in the picture; wider ones may be
// widened like any line.
TEST(WmfMapping, ThinPensKeepTheirWidth) {
    for (int penWidth : {0, 50}) {
        Bytes pen = pb::cat({pb::u32(8), pb::u16(0x02FA), pb::u16(0), pb::u16(std::uint16_t(penWidth)), pb::u16(0), pb::u32(0)});
        Bytes m = plainWmf({rec(0x020C, {1000, 1000}), pen, rec(0x012D, {0}), rec(0x0325, {2, 100, 100, 900, 100})});
        auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
        ASSERT_TRUE(g);
        ASSERT_EQ(g->children.size(), 1u);
        EXPECT_EQ(g->children[0].line.atWidth, penWidth == 0) << penWidth;
    }
}

TEST(WmfMapping, OnlyGeometricPensAreDashed) {
    // A dotted cosmetic pen (CREATEPENINDIRECT) draws a plain line; an EMF geometric pen keeps
    // its dashes.
    Bytes w = plainWmf({
        rec(0x020C, {100, 100}),
        rec(0x02FA, {2, 0, 0, 0, 0}),  // CREATEPENINDIRECT: PS_DOT, width 0, black
        rec(0x012D, {0}),
        rec(0x0325, {2, 0, 50, 100, 50}),  // POLYLINE
    });
    auto g = ppt::metafileShape(w, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->children.size(), 1u);
    EXPECT_TRUE(g->children[0].line.dash.empty());

    Bytes header = emfRecord(1, {0, 0, 99, 99, 0, 0, 2000, 2000, 0x464D4520, 0x10000, 0, 3, 1, 0, 0, 0, 0, 1024, 768, 320, 240});
    Bytes pen = emfRecord(95, {1, 0, 0, 0, 0, 0x00010001, 4, 0, 0, 0, 0});  // PS_GEOMETRIC | PS_DASH
    Bytes select = emfRecord(37, {1});
    Bytes line = emfRecord(87, {0, 0, 100, 100, 2, (50 << 16) | 0, (50 << 16) | 100});
    auto e = ppt::metafileShape(pb::cat({header, pen, select, line, emfRecord(14, {0, 0, 0})}), true,
                                draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(e);
    ASSERT_EQ(e->children.size(), 1u);
    EXPECT_FALSE(e->children[0].line.dash.empty());
}

// EXTTEXTOUT: y, x, count, options, the string (padded to even), then the advances if any.
Bytes extTextOut(int x, int y, const char* text, const std::vector<int>& dx) {
    const std::size_t n = std::strlen(text);
    Bytes chars(text, text + n);
    if (n & 1) chars.push_back(0);
    Bytes params = pb::cat({pb::u16(std::uint16_t(y)), pb::u16(std::uint16_t(x)), pb::u16(std::uint16_t(n)), pb::u16(0), chars});
    for (int d : dx) params = pb::cat({params, pb::u16(std::uint16_t(d))});
    return pb::cat({pb::u32(std::uint32_t((6 + params.size()) / 2)), pb::u16(0x0A32), params});
}

// Text with its character advances puts each character where the advances place it (spaces
// take their room and draw nothing), from the start that the alignment gives the whole run;
// without advances it stays one run.
TEST(WmfMapping, CharacterAdvancesPlaceEachCharacter) {
    struct Case {
        const char* name;
        int align;                      // SETTEXTALIGN
        std::vector<int> dx;
        std::vector<std::string> texts;  // the text shapes, in order
        std::vector<double> lefts;       // their left edges (left-aligned each)
    } cases[] = {
        {"left", 0, {100, 150, 200}, {"a", "c"}, {300, 550}},
        {"centred", 6, {100, 150, 200}, {"a", "c"}, {75, 325}},
        {"right", 2, {100, 150, 200}, {"a", "c"}, {-150, 100}},
        {"no advances", 0, {}, {"a c"}, {300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes m = plainWmf({rec(0x020C, {1000, 1000}), fontRecord(-40, 0), rec(0x012D, {0}), rec(0x012E, {c.align}),
                            extTextOut(300, 500, "a c", c.dx)});
        auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
        ASSERT_TRUE(g);
        ASSERT_EQ(g->children.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            const draw::Shape& t = g->children[i];
            ASSERT_TRUE(t.text);
            EXPECT_EQ(t.text->paragraphs.at(0).runs.at(0).text, c.texts[i]);
            EXPECT_EQ(t.text->paragraphs.at(0).align, draw::Paragraph::Align::Left);
            EXPECT_DOUBLE_EQ(t.box.x, c.lefts[i]);
        }
    }
}

// EMR_EXTTEXTOUTW with its advances: the same placement, 32-bit advances after the string.
TEST(WmfMapping, EmfCharacterAdvancesPlaceEachCharacter) {
    Bytes header = emfRecord(1, {0, 0, 999, 999, 0, 0, 2000, 2000, 0x464D4520, 0x10000, 0, 3, 1, 0, 0, 0, 0, 1024, 768, 320, 240});
    Bytes font = pb::cat({pb::u32(82), pb::u32(332), pb::u32(1), pb::i32(-40), Bytes(316, 0)});  // EXTCREATEFONTINDIRECTW
    // Bounds, graphics mode, scales; reference (100, 200), 2 characters at 76, no options,
    // no rectangle, advances at 80.
    Bytes text = pb::cat({pb::u32(84), pb::u32(88), Bytes(16, 0), pb::u32(1), pb::u32(0), pb::u32(0), pb::i32(100),
                          pb::i32(200), pb::u32(2), pb::u32(76), pb::u32(0), Bytes(16, 0), pb::u32(80),
                          pb::utf16("xy"), pb::i32(250), pb::i32(250)});
    Bytes m = pb::cat({header, font, emfRecord(37, {1}), text, emfRecord(14, {0, 0, 0})});
    auto g = ppt::metafileShape(m, true, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    std::vector<std::pair<std::string, double>> got;
    for (const draw::Shape& c : g->children)
        if (c.text) got.emplace_back(c.text->paragraphs.at(0).runs.at(0).text, c.box.x);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, "x");
    EXPECT_EQ(got[1].first, "y");
    EXPECT_DOUBLE_EQ(got[1].second - got[0].second, 250);
}

// Text with advances makes a shape of each character: records of many characters still stop
// at the picture's bound on shapes, however few records there are.
TEST(WmfMapping, CharacterAdvancesStayWithinTheShapeBound) {
    const std::string many(30000, 'x');
    Bytes wmf = plainWmf({rec(0x020C, {1000, 1000}), fontRecord(-40, 0), extTextOut(0, 500, many.c_str(), std::vector<int>(many.size(), 0))});
    // EMR_EXTTEXTOUTW of 4096 characters, advances after the string; the picture has ten.
    Bytes header = emfRecord(1, {0, 0, 999, 999, 0, 0, 2000, 2000, 0x464D4520, 0x10000, 0, 3, 1, 0, 0, 0, 0, 1024, 768, 320, 240});
    Bytes font = pb::cat({pb::u32(82), pb::u32(332), pb::u32(1), pb::i32(-40), Bytes(316, 0)});
    const std::uint32_t n = 4096;
    Bytes text = pb::cat({pb::u32(84), pb::u32(76 + 6 * n), Bytes(16, 0), pb::u32(1), pb::u32(0), pb::u32(0), pb::i32(100),
                          pb::i32(200), pb::u32(n), pb::u32(76), pb::u32(0), Bytes(16, 0), pb::u32(76 + 2 * n),
                          pb::utf16(std::string(n, 'x')), Bytes(4 * n, 0)});
    std::vector<Bytes> parts{header, font, emfRecord(37, {1})};
    for (int i = 0; i < 10; ++i) parts.push_back(text);
    parts.push_back(emfRecord(14, {0, 0, 0}));
    const Bytes emf = pb::cat(parts);
    struct Case {
        const char* name;
        const Bytes& metafile;
        bool emf;
    } cases[] = {{"WMF, one record", wmf, false}, {"EMF, ten records", emf, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = ppt::metafileShape(c.metafile, c.emf, draw::Rect{0, 0, 100, 100});
        ASSERT_TRUE(g);
        EXPECT_GT(g->children.size(), 1000u);
        EXPECT_LE(g->children.size(), limits::kMaxMetafileShapes + 1);
    }
}

TEST(WmfMapping, RestoringMoreThanWasSavedIsHarmless) {
    Bytes m = plainWmf({
        rec(0x020C, {100, 100}),
        rec(0x0127, {-5}),
        rec(0x0127, {3}),
        rec(0x0412, {0, 0, 0, 0}),  // zero scales are ignored
        rec(0x041B, {100, 100, 0, 0}),
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 100});
    ASSERT_TRUE(g);
    draw::Rect r = extent(*g);
    EXPECT_DOUBLE_EQ(r.w, 100);
}

}  // namespace
}  // namespace corvasse
