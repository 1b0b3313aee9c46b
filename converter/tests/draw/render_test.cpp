// The renderer on small scenes built here: pixels where the shapes should be, with tolerances
// for antialiased edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "draw/draw_helpers.h"
#include "present/base/limits.h"
#include "present/draw/picture.h"

namespace corvasse::draw {
namespace {
using namespace testing;

class RendererTest : public ::testing::Test {
protected:
    // Renders the scene on a fresh w x h canvas.
    std::unique_ptr<Canvas> draw(const Scene& s, int w = 200, int h = 200, const char* name = nullptr) {
        auto c = std::make_unique<Canvas>(w, h);
        c->render(renderer_, s);
        if (name) c->dump(name);
        return c;
    }
    static Scene sceneOf(std::vector<Shape> shapes, double w = 200, double h = 200) {
        Scene s;
        s.width = w, s.height = h;
        s.shapes = std::move(shapes);
        return s;
    }
    Renderer renderer_;
};

TEST_F(RendererTest, SolidRectCoversItsBoxExactly) {
    auto c = draw(sceneOf({shape("rect", {20, 30, 100, 50}, solid(0x3366cc))}), 200, 200, "rect");
    EXPECT_TRUE(near(c->at(21, 31), 0x3366cc));
    EXPECT_TRUE(near(c->at(118, 78), 0x3366cc));
    EXPECT_EQ(c->at(19, 50), 0xffffffu);
    EXPECT_EQ(c->at(121, 50), 0xffffffu);
    EXPECT_EQ(c->at(60, 29), 0xffffffu);
    EXPECT_EQ(c->at(60, 81), 0xffffffu);
    auto b = c->ink();
    EXPECT_EQ(b.x0, 20);
    EXPECT_EQ(b.y0, 30);
    EXPECT_EQ(b.x1, 120);
    EXPECT_EQ(b.y1, 80);
}

TEST_F(RendererTest, FillAlphaBlendsWithWhatIsBelow) {
    auto c = draw(sceneOf({shape("rect", {0, 0, 100, 100}, solid(0x000000, 0.5))}));
    EXPECT_TRUE(near(c->at(50, 50), 0x808080, 2));
}

TEST_F(RendererTest, BackgroundFillsThePage) {
    Scene s = sceneOf({});
    s.background = solid(0x102030);
    auto c = draw(s);
    EXPECT_TRUE(near(c->at(0, 0), 0x102030, 1));
    EXPECT_TRUE(near(c->at(199, 199), 0x102030, 1));
}

TEST_F(RendererTest, RoundRectCornersFollowTheAdjustValue) {
    struct Case {
        double adj;
        bool cornerInked;
    };
    for (Case k : {Case{0, true}, Case{16667, false}, Case{50000, false}}) {
        Shape s = shape("roundRect", {20, 20, 160, 100}, solid(0xff0000));
        s.geometry.adjust = {{"adj", k.adj}};
        auto c = draw(sceneOf({s}), 200, 200, "roundrect");
        EXPECT_EQ(c->at(21, 21) != 0xffffffu, k.cornerInked) << k.adj;
        EXPECT_TRUE(near(c->at(100, 70), 0xff0000));
        EXPECT_TRUE(near(c->at(100, 22), 0xff0000)) << k.adj;  // the edge's middle is always inside
    }
    // adj 50000 on a 160 x 100 box: corner radius 50, so (25, 30) lies outside the arc.
    Shape s = shape("roundRect", {20, 20, 160, 100}, solid(0xff0000));
    s.geometry.adjust = {{"adj", 50000}};
    auto c = draw(sceneOf({s}));
    EXPECT_EQ(c->at(25, 30), 0xffffffu);
    EXPECT_TRUE(near(c->at(70, 30), 0xff0000));
}

TEST_F(RendererTest, EllipseAndLinePresets) {
    Shape e = shape("ellipse", {50, 50, 100, 100}, solid(0x00ff00));
    Shape l = shape("line", {0, 190, 200, 0}, Fill{});
    l.line = line(0x0000ff, 4);
    auto c = draw(sceneOf({e, l}), 200, 200, "ellipse_line");
    EXPECT_TRUE(near(c->at(100, 100), 0x00ff00));
    EXPECT_EQ(c->at(55, 55), 0xffffffu);   // outside the circle, inside its box
    EXPECT_TRUE(near(c->at(100, 52), 0x00ff00));
    EXPECT_TRUE(near(c->at(100, 190), 0x0000ff));  // a horizontal line of zero height
    EXPECT_EQ(c->at(100, 186), 0xffffffu);
}

TEST_F(RendererTest, RotationTurnsAboutTheCentre) {
    Shape s = shape("rect", {50, 90, 100, 20}, solid(0x000000));
    s.rotation = 90;
    auto c = draw(sceneOf({s}), 200, 200, "rotated");
    auto b = c->ink();
    EXPECT_NEAR(b.x0, 90, 1);
    EXPECT_NEAR(b.x1, 110, 1);
    EXPECT_NEAR(b.y0, 50, 1);
    EXPECT_NEAR(b.y1, 150, 1);
}

TEST_F(RendererTest, FlipsMirrorTheGeometry) {
    // rtTriangle has its right angle at the bottom left.
    struct Case {
        bool flipH, flipV;
        int inkX, inkY;   // a corner that must be inked
        int blankX, blankY;
    };
    const Case cases[] = {
        {false, false, 22, 178, 178, 22},
        {true, false, 178, 178, 22, 22},
        {false, true, 22, 22, 178, 178},
        {true, true, 178, 22, 22, 178},
    };
    for (const Case& k : cases) {
        Shape s = shape("rtTriangle", {20, 20, 160, 160}, solid(0x000000));
        s.flipH = k.flipH;
        s.flipV = k.flipV;
        auto c = draw(sceneOf({s}));
        EXPECT_NE(c->at(k.inkX, k.inkY), 0xffffffu) << k.flipH << k.flipV;
        EXPECT_EQ(c->at(k.blankX, k.blankY), 0xffffffu) << k.flipH << k.flipV;
    }
}

TEST_F(RendererTest, GroupsMapChildSpaceOntoTheirBox) {
    Shape g;
    g.kind = Shape::Kind::Group;
    g.box = {100, 100, 100, 50};
    g.childBox = {1000, 1000, 200, 200};
    g.children.push_back(shape("rect", {1100, 1100, 100, 100}, solid(0xff0000)));
    auto c = draw(sceneOf({g}), 200, 200, "group");
    auto b = c->ink();
    EXPECT_EQ(b.x0, 150);
    EXPECT_EQ(b.y0, 125);
    EXPECT_EQ(b.x1, 200);
    EXPECT_EQ(b.y1, 150);

    // Regression: a child space in EMU (beyond the page's point range) drew nothing.
    Shape emu = g;
    emu.childBox = {304800, 435934, 8382000, 6269666};
    emu.children = {shape("rect", {304800 + 4191000, 435934, 4191000, 6269666}, solid(0xff0000))};
    c = draw(sceneOf({emu}));
    b = c->ink();
    EXPECT_EQ(b.x0, 150);
    EXPECT_EQ(b.y0, 100);
    EXPECT_EQ(b.x1, 200);
    EXPECT_EQ(b.y1, 150);

    // Nested: an outer group flipped horizontally mirrors its inner group's child.
    Shape inner = g;
    inner.box = {0, 0, 100, 100};
    Shape outer;
    outer.kind = Shape::Kind::Group;
    outer.box = {0, 0, 200, 200};
    outer.childBox = {0, 0, 100, 100};
    outer.flipH = true;
    outer.children.push_back(inner);
    c = draw(sceneOf({outer}));
    b = c->ink();
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 100);
    EXPECT_EQ(b.y0, 100);
    EXPECT_EQ(b.y1, 200);
}

TEST_F(RendererTest, GroupNestingBeyondTheLimitIsCut) {
    Shape leaf = shape("rect", {0, 0, 10, 10}, solid(0));
    Shape node = leaf;
    for (int i = 0; i < limits::kMaxGroupDepth + 20; ++i) {
        Shape g;
        g.kind = Shape::Kind::Group;
        g.box = g.childBox = {0, 0, 10, 10};
        g.children.push_back(std::move(node));
        node = std::move(g);
    }
    auto c = draw(sceneOf({node}));
    EXPECT_EQ(c->inkIn(0, 0, 200, 200), 0);
}

TEST_F(RendererTest, LinearGradientEndsHaveTheStopColours) {
    struct Case {
        double angle;
        int x0, y0, x1, y1;  // where stop 0 and stop 1 show
    };
    for (Case k : {Case{0, 2, 100, 197, 100}, Case{90, 100, 2, 100, 197}, Case{180, 197, 100, 2, 100}}) {
        Fill f;
        f.kind = Fill::Kind::LinearGradient;
        f.angle = k.angle;
        f.stops = {{0, rgb(0xff0000)}, {1, rgb(0x0000ff)}};
        auto c = draw(sceneOf({shape("rect", {0, 0, 200, 200}, f)}), 200, 200, "gradient");
        EXPECT_TRUE(near(c->at(k.x0, k.y0), 0xff0000, 12)) << k.angle << " " << std::hex << c->at(k.x0, k.y0);
        EXPECT_TRUE(near(c->at(k.x1, k.y1), 0x0000ff, 12)) << k.angle << " " << std::hex << c->at(k.x1, k.y1);
        EXPECT_TRUE(near(c->at(100, 100), 0x800080, 12)) << k.angle;
    }
}

TEST_F(RendererTest, PathGradientRunsFromFocusToEdge) {
    Fill f;
    f.kind = Fill::Kind::PathGradient;
    f.stops = {{0, rgb(0xffffff)}, {1, rgb(0x000000)}};
    for (auto shapeKind : {Fill::PathShape::Circle, Fill::PathShape::Rect}) {
        f.pathShape = shapeKind;
        auto c = draw(sceneOf({shape("rect", {0, 0, 200, 200}, f)}), 200, 200, "pathgradient");
        EXPECT_GT(green(c->at(100, 100)), 230);
        EXPECT_LT(green(c->at(1, 1)), 40);
    }
    // A focus above the shape, as theme backgrounds have it: light at the top, dark below.
    f.pathShape = Fill::PathShape::Circle;
    f.focus = {0.5, -0.8, 0, 0};
    auto c = draw(sceneOf({shape("rect", {0, 0, 200, 200}, f)}));
    EXPECT_GT(green(c->at(100, 1)), green(c->at(100, 198)) + 40);
    EXPECT_GT(green(c->at(100, 1)), 80);
}

TEST_F(RendererTest, PatternFillMixesForegroundAndBackground) {
    Fill f;
    f.kind = Fill::Kind::Pattern;
    f.pattern = "pct50";
    f.color = rgb(0x000000);
    f.background = rgb(0xffffff);
    auto c = draw(sceneOf({shape("rect", {0, 0, 64, 64}, f)}), 200, 200, "pattern");
    EXPECT_NEAR(c->inkIn(0, 0, 64, 64), 64 * 64 / 2, 64);
    f.pattern = "horz";
    c = draw(sceneOf({shape("rect", {0, 0, 64, 64}, f)}));
    EXPECT_NEAR(c->inkIn(0, 0, 64, 64), 64 * 8, 64);
}

Shape pictureShape(PictureRef p, Rect box) {
    Shape s;
    s.kind = Shape::Kind::Picture;
    s.box = box;
    s.fill.kind = Fill::Kind::Picture;
    s.fill.picture = std::move(p);
    return s;
}

TEST_F(RendererTest, PictureStretchesIntoItsBox) {
    auto pic = picture(Picture::Format::Png, quadrantsPng());
    auto c = draw(sceneOf({pictureShape(pic, {0, 0, 200, 100})}), 200, 200, "picture");
    EXPECT_TRUE(near(c->at(50, 25), 0xff0000));
    EXPECT_TRUE(near(c->at(150, 25), 0x00ff00));
    EXPECT_TRUE(near(c->at(50, 75), 0x0000ff));
    EXPECT_TRUE(near(c->at(150, 75), 0x000000));
    EXPECT_EQ(c->at(100, 110), 0xffffffu);
}

TEST_F(RendererTest, CroppedPictureShowsOnlyTheKeptPart) {
    auto pic = picture(Picture::Format::Png, quadrantsPng());
    Shape s = pictureShape(pic, {0, 0, 100, 100});
    s.fill.crop = {0.5, 0.5, 0, 0};  // only the black quadrant is left
    auto c = draw(sceneOf({s}), 200, 200, "cropped");
    EXPECT_TRUE(near(c->at(5, 5), 0x000000));
    EXPECT_TRUE(near(c->at(95, 95), 0x000000));
    s.fill.crop = {0, 0, 0.5, 0};  // the left half: red over blue
    c = draw(sceneOf({s}));
    EXPECT_TRUE(near(c->at(90, 20), 0xff0000));
    EXPECT_TRUE(near(c->at(90, 80), 0x0000ff));
    s.fill.crop = {-1, 0, 0, 0};  // a negative crop leaves the left half of the box empty
    c = draw(sceneOf({s}));
    EXPECT_EQ(c->at(20, 20), 0xffffffu);
    EXPECT_TRUE(near(c->at(60, 20), 0xff0000));
    EXPECT_TRUE(near(c->at(90, 80), 0x000000));
}

TEST_F(RendererTest, TransparentColourLetsWhatIsBelowShow) {
    Shape below = shape("rect", {0, 0, 100, 100}, solid(0xffff00));
    Shape s = pictureShape(picture(Picture::Format::Png, quadrantsPng()), {0, 0, 100, 100});
    s.fill.transparentColor = rgb(0xff0000);
    auto c = draw(sceneOf({below, s}), 200, 200, "transparent_colour");
    EXPECT_TRUE(near(c->at(25, 25), 0xffff00));  // the red quadrant is gone
    EXPECT_TRUE(near(c->at(75, 25), 0x00ff00));
    // The same picture without the key, on the same renderer: its own cache entry.
    s.fill.transparentColor.reset();
    c = draw(sceneOf({below, s}));
    EXPECT_TRUE(near(c->at(25, 25), 0xff0000));
}

TEST_F(RendererTest, PicturesAreRecoloured) {
    auto pic = picture(Picture::Format::Png, quadrantsPng());
    struct Case {
        Fill::Recolor recolor;
        double brightness, contrast;
        std::uint32_t red, green;  // what the red and green quadrants become
    };
    const Case cases[] = {
        {Fill::Recolor::Grayscale, 0, 0, 0x4c4c4c, 0x959595},
        {Fill::Recolor::BiLevel, 0, 0, 0x000000, 0xffffff},
        {Fill::Recolor::None, 0.7, -0.7, 0xdb8f8f, 0x8fdb8f},  // washout: light, low contrast
        {Fill::Recolor::None, -1, 0, 0x000000, 0x000000},
    };
    for (const Case& k : cases) {
        Shape s = pictureShape(pic, {0, 0, 100, 100});
        s.fill.recolor = k.recolor;
        s.fill.brightness = k.brightness;
        s.fill.contrast = k.contrast;
        auto c = draw(sceneOf({s}), 200, 200, "recolour");
        EXPECT_TRUE(near(c->at(25, 25), k.red, 6)) << std::hex << c->at(25, 25);
        EXPECT_TRUE(near(c->at(75, 25), k.green, 6)) << std::hex << c->at(75, 25);
    }
}

TEST_F(RendererTest, PictureIsClippedToItsGeometry) {
    Shape s = pictureShape(picture(Picture::Format::Png, quadrantsPng()), {0, 0, 100, 100});
    s.geometry.preset = "ellipse";
    auto c = draw(sceneOf({s}));
    EXPECT_EQ(c->at(2, 2), 0xffffffu);
    EXPECT_TRUE(near(c->at(30, 30), 0xff0000));
}

TEST_F(RendererTest, UndecodablePictureIsSkippedAndTheSlideStillDrawn) {
    Bytes junk = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
    Bytes truncated = quadrantsPng();
    truncated.resize(truncated.size() / 2);
    for (auto [format, data] : {std::pair{Picture::Format::Png, junk}, std::pair{Picture::Format::Png, truncated},
                                std::pair{Picture::Format::Jpeg, Bytes{0xff, 0xd8, 0xff, 0xe0}},
                                std::pair{Picture::Format::Emf, Bytes(100, 7)}, std::pair{Picture::Format::Unknown, Bytes{}}}) {
        Scene s = sceneOf({pictureShape(picture(format, data), {0, 0, 100, 100}),
                           shape("rect", {150, 150, 20, 20}, solid(0xff0000))});
        auto c = draw(s);
        EXPECT_TRUE(near(c->at(160, 160), 0xff0000));
    }
}

TEST_F(RendererTest, HostileValuesDoNotCrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Shape> shapes;
    for (Rect r : {Rect{nan, 0, 10, 10}, Rect{0, 0, 1e12, 1e12}, Rect{-1e12, -1e12, 2e12, 2e12}, Rect{0, 0, 0, 0},
                   Rect{10, 10, -50, -50}, Rect{0, 0, inf, 10}}) {
        for (const char* preset : {"rect", "roundRect", "star32", "cloud", "arc", "blockArc", "line", "wave"}) {
            Shape s = shape(preset, r, solid(0x00ff00));
            s.line = line(0, 2);
            s.line.dash = {1e-9, 1e-9};
            shapes.push_back(s);
        }
    }
    Shape odd = shape("blockArc", {10, 10, 100, 100});
    odd.geometry.adjust = {{"adj1", 1e300}, {"adj2", -1e300}, {"adj3", nan}};
    odd.rotation = 1e300;
    odd.line = line(0, 1e300);
    shapes.push_back(odd);
    Shape grad = shape("rect", {0, 0, 50, 50}, Fill{});
    grad.fill.kind = Fill::Kind::LinearGradient;
    grad.fill.angle = nan;
    grad.fill.stops = {{nan, rgb(0)}, {inf, rgb(0xffffff)}};
    shapes.push_back(grad);
    Shape custom = shape("", {0, 0, 50, 50});
    Path p;
    p.w = nan;
    p.commands = {{PathCommand::Op::LineTo, 1, 1}, {PathCommand::Op::MoveTo, 0, 0},
                  {PathCommand::Op::ArcTo, 0, 0, 0, 0, 0, 0, 1e300, 5, 0, 1e9},
                  {PathCommand::Op::ArcTo, 0, 0, 0, 0, 0, 0, 10, 10, 0, 1e9}, {PathCommand::Op::Close}};
    custom.geometry.custom = {p};
    shapes.push_back(custom);
    Shape text = shape("rect", {0, 0, 1e12, nan});
    TextFrame tf;
    Paragraph para;
    para.runs = {run("text", nan), run(std::string("\xff\xfe bad utf8"), 1e12)};
    para.lineSpacing = {Spacing::Unit::Points, nan};
    para.marginLeft = 1e300;
    tf.paragraphs = {para};
    text.text = tf;
    shapes.push_back(text);
    Scene s = sceneOf(shapes);
    s.shapes.push_back(shape("rect", {150, 150, 20, 20}, solid(0xff0000)));
    auto c = draw(s);
    EXPECT_TRUE(near(c->at(160, 160), 0xff0000));
}

TEST_F(RendererTest, LineDashesAndArrowEnds) {
    Shape l = shape("line", {20, 100, 160, 0}, Fill{});
    l.line = line(0x000000, 4);
    l.line.dash = {3, 1};  // 12 on, 4 off
    auto c = draw(sceneOf({l}), 200, 200, "dash");
    int inked = 0;
    for (int x = 20; x < 180; ++x) inked += c->at(x, 100) != 0xffffffu;
    EXPECT_NEAR(inked, 120, 8);

    l.line.dash.clear();
    l.line.tail.kind = LineEnd::Kind::Triangle;
    l.line.tail.width = 2;
    c = draw(sceneOf({l}), 200, 200, "arrow");
    // A wide head on a 4 pt line: 20 wide, 12 long, so it reaches y = 106 near its base.
    EXPECT_NE(c->at(170, 106), 0xffffffu);
    EXPECT_EQ(c->at(100, 106), 0xffffffu);

    // A thick line ends under its pointed head: nothing of it beside the tip.
    l.line = line(0x000000, 10);
    l.line.tail.kind = LineEnd::Kind::Triangle;
    c = draw(sceneOf({l}));
    EXPECT_EQ(c->at(178, 104), 0xffffffu);
    EXPECT_NE(c->at(178, 100), 0xffffffu);
    EXPECT_NE(c->at(140, 104), 0xffffffu);
}

TEST_F(RendererTest, ShadowsAreOffsetAndSoftened) {
    Shape s = shape("rect", {40, 40, 80, 80}, solid(0xffffff));
    s.shadow.present = true;
    s.shadow.color = rgb(0x000000, 1.0);
    s.shadow.dx = s.shadow.dy = 20;
    s.shadow.blur = 0;
    auto hard = draw(sceneOf({s}), 200, 200, "shadow_hard");
    EXPECT_TRUE(near(hard->at(130, 130), 0x000000));   // under the offset outline
    EXPECT_TRUE(near(hard->at(100, 100), 0xffffff));   // the shape itself covers its shadow
    EXPECT_EQ(hard->at(141, 130), 0xffffffu);          // a hard edge at x = 140
    s.shadow.blur = 12;
    auto soft = draw(sceneOf({s}), 200, 200, "shadow_soft");
    int edge = green(soft->at(140, 100));
    EXPECT_GT(edge, 60);  // half-covered at the edge
    EXPECT_LT(edge, 200);
    EXPECT_LT(green(soft->at(125, 125)), 60);           // dark well inside
    EXPECT_EQ(soft->at(190, 190), 0xffffffu);

    // A filled shape's line widens its shadow by the line's outer half.
    s.shadow.blur = 0;
    s.line = line(0xffffff, 10);
    auto lined = draw(sceneOf({s}), 200, 200, "shadow_lined");
    EXPECT_TRUE(near(lined->at(143, 130), 0x000000));  // within the line's outer half, offset
    EXPECT_EQ(lined->at(147, 130), 0xffffffu);
}

TEST_F(RendererTest, CompoundLineHasAGap) {
    Shape s = shape("rect", {50, 50, 100, 100}, Fill{});
    s.line = line(0x000000, 9);
    s.line.compound = Line::Compound::Double;
    auto c = draw(sceneOf({s}), 200, 200, "compound");
    EXPECT_NE(c->at(100, 47), 0xffffffu);
    EXPECT_EQ(c->at(100, 50), 0xffffffu);
    EXPECT_NE(c->at(100, 53), 0xffffffu);
}

TEST(PictureDecoding, JpegDecodesScaledWhenDrawnSmall) {
    // A JPEG made here: libjpeg is what the renderer uses anyway.
    Bytes jpeg = testing::jpegOf(320, 240);
    Picture p{Picture::Format::Jpeg, jpeg, "t"};
    auto size = pictureSize(p);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 320);
    auto full = decodePicture(p, 0, 0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 320);
    auto eighth = decodePicture(p, 40, 30);
    ASSERT_TRUE(eighth);
    EXPECT_EQ(eighth->width, 40);
    EXPECT_EQ(eighth->fullWidth, 320);
    auto half = decodePicture(p, 150, 100);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 160);
}

TEST(PictureDecoding, DeclaredSizeBeyondTheLimitFailsBeforeDecoding) {
    Bytes jpeg = testing::jpegOf(16, 16);
    testing::patchJpegSize(jpeg, 60000, 60000);
    Picture p{Picture::Format::Jpeg, jpeg, "huge"};
    auto size = pictureSize(p);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 60000);
    EXPECT_FALSE(decodePicture(p, 0, 0));
}

TEST(PictureDecoding, LargePicturesAreKeptNearTheSizeTheyAreDrawn) {
    auto pic = picture(Picture::Format::Png, quadrantsPng(1000, 800));
    PictureCache cache;
    const DecodedPicture* d = cache.get(pic, 50, 40);
    ASSERT_TRUE(d);
    EXPECT_LE(d->width, 63);
    EXPECT_EQ(d->fullWidth, 1000);
    // Drawn larger later: decoded again, larger.
    const DecodedPicture* big = cache.get(pic, 400, 320);
    ASSERT_TRUE(big);
    EXPECT_GE(big->width, 400);
    // And the small copy still shows the quadrants.
    Renderer r;
    Canvas c(100, 100);
    Scene s;
    s.shapes = {pictureShape(pic, {0, 0, 50, 40})};
    c.render(r, s);
    EXPECT_TRUE(near(c.at(10, 10), 0xff0000, 12));
    EXPECT_TRUE(near(c.at(40, 30), 0x000000, 12));
}

TEST(RendererOptions, WithoutAntialiasingEdgesAreHard) {
    Shape s = shape("ellipse", {10, 10, 80, 80}, solid(0x000000));
    Scene scene;
    scene.shapes = {s};
    Renderer r;
    r.setAntialias(false);
    Canvas c(100, 100);
    c.render(r, scene);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_TRUE(c.at(x, y) == 0 || c.at(x, y) == 0xffffff) << x << "," << y;
    r.setAntialias(true);
    Canvas a(100, 100);
    a.render(r, scene);
    int grey = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) grey += a.at(x, y) != 0 && a.at(x, y) != 0xffffff;
    EXPECT_GT(grey, 50);
}

TEST(RendererOptions, MinimumLineWidthWidensHairlinesOnly) {
    // A horizontal hairline and a thick line; rows of ink across each tell their drawn width.
    Shape thin = shape("line", {10, 20, 80, 0}, Fill{});
    thin.line = line(0x000000, 0.25);
    Shape thick = shape("line", {10, 60, 80, 0}, Fill{});
    thick.line = line(0x000000, 8);
    Scene scene;
    scene.shapes = {thin, thick};
    auto rows = [](const Canvas& c, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) n += c.at(50, y) != 0xffffff;
        return n;
    };
    Renderer plain;
    Canvas a(100, 100);
    a.render(plain, scene);
    Renderer widened;
    widened.setMinimumLineWidth(4);
    Canvas b(100, 100);
    b.render(widened, scene);
    EXPECT_LE(rows(a, 10, 30), 2);
    EXPECT_GE(rows(b, 10, 30), 4);
    EXPECT_EQ(rows(a, 50, 70), rows(b, 50, 70));
}

// A small filled marker keeps its fill under the minimum line width; a large filled shape's
// outline still widens to the full pixel.
TEST(RendererOptions, MinimumLineWidthSparesSmallFilledShapes) {
    Shape dot = shape("ellipse", {20, 20, 8, 8}, solid(0xffff00));
    dot.line = line(0x000000, 0.5);
    Shape wide = shape("ellipse", {-250, 40, 600, 600}, solid(0xffff00));
    wide.line = line(0x000000, 0.5);
    Scene scene;
    scene.width = scene.height = 100;
    scene.shapes = {dot, wide};
    Renderer r;
    r.setMinimumLineWidth(4);
    Canvas c(100, 100);
    c.render(r, scene);
    EXPECT_EQ(c.at(21, 24), 0xffff00u);  // a pixel-wide outline would cover this
    EXPECT_EQ(c.at(24, 24), 0xffff00u);
    int ink = 0;  // the big ellipse's top edge at y = 40, widened to about 4 rows
    for (int y = 34; y < 46; ++y) ink += c.at(50, y) == 0x000000u;
    EXPECT_GE(ink, 3);
}

// With a thumbnail grid (the minimum line width, one thumbnail pixel of 4 device pixels here),
// outlines of about a pixel that run along it sit on whole pixels; slanted lines and narrow
// boxes stay where they are.
TEST(RendererOptions, ThinStraightLinesSitOnThumbnailPixels) {
    Shape box = shape("rect", {10.7, 30.9, 50, 40}, Fill{});
    box.line = line(0x000000, 0.5);
    Shape narrow = shape("rect", {70.7, 30.9, 6, 40}, Fill{});
    narrow.line = line(0x000000, 0.5);
    Scene scene;
    scene.width = scene.height = 100;
    scene.shapes = {box, narrow};
    Renderer r;
    r.setMinimumLineWidth(4);
    Canvas c(100, 100);
    c.render(r, scene);
    // Left edge at 10.7: the pixel column 12..16 (round(10.7 / 4) = 3, one pixel wide).
    for (int x : {12, 13, 14, 15}) EXPECT_EQ(c.at(x, 50), 0x000000u) << x;
    EXPECT_EQ(c.at(11, 50), 0xffffffu);
    EXPECT_EQ(c.at(16, 50), 0xffffffu);
    // Top edge at 30.9: rows 32..36.
    for (int y : {32, 33, 34, 35}) EXPECT_EQ(c.at(30, y), 0x000000u) << y;
    EXPECT_EQ(c.at(30, 31), 0xffffffu);
    EXPECT_EQ(c.at(30, 36), 0xffffffu);
    // The narrow box keeps its left edge at 70.7, two device pixels either side.
    EXPECT_NE(c.at(69, 50), 0xffffffu);
    EXPECT_NE(c.at(71, 50), 0xffffffu);
}

// Lines between one and one and a half thumbnail pixels wide take the pixels between their
// edges rounded to the pixel grid: two where they straddle a pixel edge, else one.
TEST(RendererOptions, SlightlyWideLinesTakeThePixelsBetweenTheirRoundedEdges) {
    struct Case {
        double y, width;   // device units; one thumbnail pixel is 4 of them
        int first, last;   // device rows fully inked
    } cases[] = {
        {40.0, 5.0, 36, 43},  // 1.25 pixels from 37.5 to 42.5: edges round to 36 and 44
        {61.2, 5.0, 60, 63},  // 1.25 pixels from 58.7 to 63.7: edges round to 60 and 64
        {80.0, 3.6, 80, 83},  // under a pixel: one pixel, as before
    };
    for (const Case& k : cases) {
        Shape l = shape("line", {10, k.y, 80, 0}, Fill{});
        l.line = line(0x000000, k.width);
        Scene scene;
        scene.width = scene.height = 100;
        scene.shapes = {l};
        Renderer r;
        r.setMinimumLineWidth(4);
        Canvas c(100, 100);
        c.render(r, scene);
        for (int y = k.first; y <= k.last; ++y) EXPECT_EQ(c.at(50, y), 0x000000u) << k.y << " row " << y;
        EXPECT_EQ(c.at(50, k.first - 2), 0xffffffu) << k.y;
        EXPECT_EQ(c.at(50, k.last + 2), 0xffffffu) << k.y;
    }
}

TEST(RendererConcurrency, FourRenderersDrawTheSameSceneAtOnce) {
    Scene s;
    s.width = 300, s.height = 200;
    auto pic = picture(Picture::Format::Png, quadrantsPng(64, 64));
    auto jpg = picture(Picture::Format::Jpeg, testing::jpegOf(128, 96));
    auto emfPic = picture(Picture::Format::Emf, testing::emf(40, 20));
    auto wmfPic = picture(Picture::Format::Wmf, testing::wmf());
    const PictureRef pics[] = {pic, jpg, emfPic, wmfPic};
    for (int i = 0; i < 10; ++i) {
        s.shapes.push_back(pictureShape(pics[i % 4], {double(i * 25), 10, 40, 40}));
        Shape t = shape("roundRect", {double(i * 25), 80, 60, 40}, solid(0x336699));
        TextFrame tf;
        Paragraph p;
        p.runs = {run("Text " + std::to_string(i), 12)};
        tf.paragraphs = {p};
        t.text = tf;
        s.shapes.push_back(t);
    }
    std::vector<std::unique_ptr<Canvas>> canvases;
    for (int i = 0; i < 4; ++i) canvases.push_back(std::make_unique<Canvas>(300, 200));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            Renderer r;
            for (int k = 0; k < 5; ++k) canvases[std::size_t(i)]->render(r, s);
        });
    for (auto& t : threads) t.join();
    for (int i = 1; i < 4; ++i)
        for (int y = 0; y < 200; y += 7)
            for (int x = 0; x < 300; x += 5) ASSERT_EQ(canvases[0]->at(x, y), canvases[std::size_t(i)]->at(x, y));
}

}  // namespace
}  // namespace corvasse::draw
