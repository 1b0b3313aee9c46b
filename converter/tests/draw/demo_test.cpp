// A showcase scene, written out for looking at (CORVASSE_DRAW_OUT) and drawn without failure.
#include <gtest/gtest.h>

#include "draw/draw_helpers.h"
#include "present/draw/preset.h"

namespace corvasse::draw {
namespace {
using namespace testing;

// Builds scenes in memory, renders them with cairo and checks only that enough non-white pixels
// come out, so the look itself is left to a person viewing the dumped pictures. Each test fills a
// Scene with shapes from the draw helpers, makes a Canvas that starts white, and calls render,
// then dump, then inkIn. Dumping and counting both read the canvas surface, so they must follow
// render. The tests share no state; each has its own scene, canvas and renderer.
TEST(RendererDemo, ShowcaseSceneDraws) {
    Scene scene;
    scene.background.kind = Fill::Kind::LinearGradient;
    scene.background.stops = {{0, rgb(0xf0f4ff)}, {1, rgb(0xc8d4f0)}};
    scene.background.angle = 90;

    // The empty Fill is passed on purpose: without a third argument the helper fills the shape
    // with solid red.
    Shape title = shape("rect", {36, 20, 648, 60}, Fill{});
    TextFrame tf;
    Paragraph p;
    p.align = Paragraph::Align::Center;
    p.runs = {run("Quarterly ", 32, 0x203060), run("results", 32, 0xc03030)};
    p.runs[1].bold = true;
    tf.paragraphs.push_back(p);
    tf.anchor = TextFrame::Anchor::Middle;
    title.text = tf;
    // push_back copies the shape, so text, fill and line must all be set before this point; later
    // changes to the local would not reach the scene.
    scene.shapes.push_back(title);

    Shape rr = shape("roundRect", {40, 100, 200, 120}, solid(0x4472c4));
    rr.line = line(0x203060, 2);
    // Adjust values are in 1/100000 of the shorter side, so 25000 on a 200 x 120 box gives a
    // corner radius of 30.
    rr.geometry.adjust = {{"adj", 25000}};
    TextFrame bt;
    for (int i = 0; i < 3; ++i) {
        Paragraph bp;
        bp.marginLeft = 18;
        // The negative indent cancels the margin for the first line: 18 - 18 = 0, so the bullet
        // hangs at the left and wrapped lines start at 18.
        bp.indent = -18;
        bp.bullet.kind = Bullet::Kind::Char;
        bp.bullet.character = "\u2022";
        bp.runs = {run("Bullet item number " + std::to_string(i + 1), 14, 0xffffff)};
        bt.paragraphs.push_back(bp);
    }
    rr.text = bt;
    scene.shapes.push_back(rr);

    Shape el = shape("ellipse", {270, 100, 160, 120}, Fill{});
    el.fill.kind = Fill::Kind::PathGradient;
    el.fill.stops = {{0, rgb(0xffffff)}, {1, rgb(0x70ad47)}};
    el.line = line(0x385723, 1);
    scene.shapes.push_back(el);

    Shape star = shape("star5", {460, 100, 120, 120}, solid(0xffc000));
    star.rotation = 15;
    star.line = line(0x806000, 1.5);
    scene.shapes.push_back(star);

    Shape arrow = shape("rightArrow", {600, 120, 90, 60}, solid(0xed7d31));
    // The mirrored right arrow points left, which makes a missed flip easy to see.
    arrow.flipH = true;
    scene.shapes.push_back(arrow);

    Shape ln = shape("line", {40, 250, 300, 40}, Fill{});
    ln.line = line(0x000000, 2);
    ln.line.tail.kind = LineEnd::Kind::Triangle;
    ln.line.head.kind = LineEnd::Kind::Oval;
    ln.line.dash = {4, 3};
    scene.shapes.push_back(ln);

    Shape pic;
    pic.kind = Shape::Kind::Picture;
    pic.box = {380, 240, 120, 90};
    pic.geometry.preset = "rect";
    pic.fill.kind = Fill::Kind::Picture;
    // The 80 x 60 source fills a 120 x 90 box, a scale of 1.5 both ways, and its four differently
    // coloured quadrants would show up a turned or mirrored picture.
    pic.fill.picture = picture(Picture::Format::Png, quadrantsPng(80, 60));
    pic.line = line(0x000000, 1);
    scene.shapes.push_back(pic);

    Shape pat = shape("rect", {520, 240, 160, 90}, Fill{});
    pat.fill.kind = Fill::Kind::Pattern;
    pat.fill.pattern = "diagCross";
    pat.fill.color = rgb(0x2050a0);
    pat.fill.background = rgb(0xffffff);
    scene.shapes.push_back(pat);

    Shape group;
    group.kind = Shape::Kind::Group;
    group.box = {40, 350, 300, 150};
    // Children are placed in this 100 x 100 space, which maps onto the 300 x 150 box: 3 times
    // across and 1.5 times down. The 50 x 50 triangle thus comes out 150 x 75.
    group.childBox = {0, 0, 100, 100};
    group.children.push_back(shape("triangle", {0, 0, 50, 50}, solid(0x7030a0)));
    group.children.push_back(shape("heart", {50, 50, 50, 50}, solid(0xc00000)));
    group.children.push_back(shape("cloud", {50, 0, 50, 50}, solid(0x00b0f0)));
    scene.shapes.push_back(group);

    Shape body = shape("rect", {380, 350, 300, 170}, solid(0xffffff));
    body.line = line(0x808080, 0.75);
    TextFrame bf;
    bf.wrap = true;
    Paragraph bp;
    bp.align = Paragraph::Align::Justify;
    bp.runs = {run("The quick brown fox jumps over the lazy dog. ", 12), run("Italic text", 12, 0x0000c0),
               run(" and H", 12), run("2", 12), run("O with x", 12), run("2", 12)};
    bp.runs[1].italic = true;
    // The indices count the runs listed above: 3 is the "2" after "H", lowered, and 5 is the "2"
    // after "x", raised. Adding or removing an earlier run shifts them.
    bp.runs[3].baseline = -25;
    bp.runs[5].baseline = 30;
    bf.paragraphs.push_back(bp);
    Paragraph np;
    np.marginLeft = 24;
    np.indent = -24;
    np.spaceBefore = {Spacing::Unit::Points, 6};
    np.bullet.kind = Bullet::Kind::AutoNumber;
    np.bullet.numberScheme = "romanUcPeriod";
    np.autoNumber = 3;
    np.runs = {run("Numbered paragraph with a hanging indent that wraps onto a second line", 12)};
    bf.paragraphs.push_back(np);
    Paragraph cp;
    cp.align = Paragraph::Align::Right;
    cp.runs = {run("Right \u4e2d\u6587 text", 12, 0x008000)};
    bf.paragraphs.push_back(cp);
    body.text = bf;
    scene.shapes.push_back(body);

    Canvas c(720, 540);
    Renderer r;
    c.render(r, scene);
    c.dump("showcase");
    EXPECT_GT(c.inkIn(0, 0, 720, 540), 1000);
}

}  // namespace
}  // namespace corvasse::draw

namespace corvasse::draw {
namespace {
using namespace testing;

// Every preset in a grid, for looking at; each must leave ink in its cell.
TEST(RendererDemo, EveryPresetLeavesInkInItsCell) {
    auto names = presetNames();
    Scene scene;
    const int cols = 16, cell = 60;
    // Rounds up so that a partly filled last row still gets its height: 16 names give 31 / 16 = 1
    // row, 17 give 32 / 16 = 2.
    int rows = int(names.size() + cols - 1) / cols;
    scene.width = cols * cell, scene.height = rows * cell;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // i / cols must stay an integer division inside the cast to give the row: i = 17 lands in
        // column 1, row 1, at (68, 68). The 44 x 36 box leaves a margin in the 60-unit cell for
        // the outline.
        Shape s = shape(names[i], {double(i % cols) * cell + 8, double(i / cols) * cell + 8, 44, 36}, solid(0x9dc3e6));
        s.line = line(0x1f4e79, 1);
        scene.shapes.push_back(s);
    }
    Canvas c(int(scene.width), int(scene.height));
    Renderer r;
    c.render(r, scene);
    c.dump("presets");
    for (std::size_t i = 0; i < names.size(); ++i) {
        int x = int(i % cols) * cell, y = int(i / cols) * cell;
        // The far bounds are exclusive, so neighbouring cells share no pixels. The name is printed
        // on failure to tell which preset came out blank.
        EXPECT_GT(c.inkIn(x, y, x + cell, y + cell), 20) << names[i];
    }
}

// Lines: every end kind at three widths, dashes and compounds, for looking at.
TEST(RendererDemo, LineEndsAndStyles) {
    Scene scene;
    scene.width = 400, scene.height = 300;
    const LineEnd::Kind kinds[] = {LineEnd::Kind::Triangle, LineEnd::Kind::Stealth, LineEnd::Kind::Diamond,
                                   LineEnd::Kind::Oval, LineEnd::Kind::Arrow};
    // The bound repeats the length of kinds. A sixth row would span y 220 to 240 and run into the
    // shapes placed at 230.
    for (int k = 0; k < 5; ++k) {
        for (int wi = 0; wi < 3; ++wi) {
            Shape l = shape("line", {20.0 + wi * 130, 20.0 + k * 40, 100, 20}, Fill{});
            l.line = line(0x1f4e79, 1.0 + wi * 3);
            l.line.head.kind = kinds[k];
            l.line.tail.kind = kinds[k];
            // Only the tail steps through the sizes 0, 1 and 2; the head keeps its default size,
            // while the line itself goes through widths 1, 4 and 7.
            l.line.tail.width = l.line.tail.length = wi;
            scene.shapes.push_back(l);
        }
    }
    Shape bent = shape("bentConnector3", {20, 230, 150, 50}, Fill{});
    bent.line = line(0xc00000, 2);
    bent.line.tail.kind = LineEnd::Kind::Triangle;
    bent.line.dash = {3, 1, 1, 1};
    scene.shapes.push_back(bent);
    Shape tri = shape("rect", {220, 230, 150, 50}, Fill{});
    // Three strokes with two gaps between them need a wide line to be told apart.
    tri.line = line(0x000000, 8);
    tri.line.compound = Line::Compound::Triple;
    scene.shapes.push_back(tri);
    Canvas c(400, 300);
    Renderer r;
    c.render(r, scene);
    c.dump("lines");
    EXPECT_GT(c.inkIn(0, 0, 400, 300), 1000);
}

// Vertical text directions, for looking at.
TEST(RendererDemo, VerticalTextDirections) {
    Scene scene;
    scene.width = 400, scene.height = 300;
    const TextFrame::Vertical kinds[] = {TextFrame::Vertical::Horizontal, TextFrame::Vertical::Vertical,
                                         TextFrame::Vertical::Vertical270, TextFrame::Vertical::EastAsian,
                                         TextFrame::Vertical::Stacked};
    for (int k = 0; k < 5; ++k) {
        // Frames 70 wide at a step of 78 leave gaps of 8; the fifth ends at 10 + 312 + 70 = 392,
        // inside the 400-wide scene.
        Shape s = shape("rect", {10.0 + k * 78, 10, 70, 280}, Fill{});
        s.line = line(0x808080, 0.5);
        TextFrame tf;
        tf.vertical = kinds[k];
        Paragraph p;
        // East Asian and Latin characters share one run because vertical directions can turn the
        // two differently.
        p.runs = {run("\u7e26\u66f8\u304d Text \u4e2d\u6587", 16)};
        tf.paragraphs = {p};
        s.text = tf;
        scene.shapes.push_back(s);
    }
    Canvas c(400, 300);
    Renderer r;
    c.render(r, scene);
    c.dump("vertical");
    EXPECT_GT(c.inkIn(0, 0, 400, 300), 1000);
}

}  // namespace
}  // namespace corvasse::draw
