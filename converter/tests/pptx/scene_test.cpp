// Lowering package slides into the draw model: inheritance, colours, geometry, fills, text, tables.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "present/base/errors.h"
#include "present/pptx/color.h"
#include "present/pptx/slideshow.h"
#include "support/pptx_builder.h"

namespace corvasse::pptx {
namespace {

using pptx_builder::Deck;
using pptx_builder::TempDir;

// Builds decks from XML snippets, opens them and checks the draw model that toScene() gives for a
// slide; the colour test alone calls the parser directly. Small helpers write transforms, shapes
// and paragraphs, the tests add them to a Deck along with any master, layout or raw parts, and the
// fixture saves the deck and opens it. Shapes are then looked up by the name given in the XML.
// Boxes and widths come back in points while the XML is in EMU, 12700 to the point, so 127000 is
// expected as 10.
std::string xfrm(long x, long y, long cx, long cy, const std::string& attrs = "") {
    return "<a:xfrm" + attrs + "><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
           std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm>";
}

// A p:sp; ph is the content of p:nvPr (e.g. <p:ph type="title"/>).
std::string sp(const std::string& name, const std::string& spPr, const std::string& txBody = "", const std::string& ph = "",
               const std::string& extra = "", const std::string& cNvPrAttrs = "") {
    // An empty txBody leaves out the text body altogether instead of writing an empty one. extra
    // goes between the shape properties and the text, where p:style belongs. cNvPrAttrs follows
    // the name attribute directly, so it must begin with a space. All these shapes share one id;
    // the tests tell them apart by name.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"" + name + "\"" + cNvPrAttrs + "/><p:cNvSpPr/><p:nvPr>" + ph +
           "</p:nvPr></p:nvSpPr><p:spPr>" + spPr + "</p:spPr>" + extra +
           (txBody.empty() ? "" : "<p:txBody><a:bodyPr/><a:lstStyle/>" + txBody + "</p:txBody>") + "</p:sp>";
}

std::string para(const std::string& text, const std::string& rPr = "", const std::string& pPr = "") {
    // rPr is a list of attributes and must begin with a space, whereas pPr is a whole a:pPr
    // element. text goes in unescaped.
    return "<a:p>" + pPr + "<a:r><a:rPr lang=\"en-US\"" + rPr + "/><a:t>" + text + "</a:t></a:r></a:p>";
}

const std::string kSolidRed = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";

class SceneTest : public ::testing::Test {
protected:
    TempDir dir;
    // Gives each deck that a test saves a file name of its own.
    int n = 0;
    // Returns the open show, for tests that draw several slides of one deck or compare them.
    std::shared_ptr<const XMLSlideShow> load(const Deck& d) {
        auto p = dir.file("deck" + std::to_string(n++) + ".pptx");
        d.write(p);
        return XMLSlideShow::open(p.string());
    }
    // Writes and opens the deck again at each call, then draws one slide. at() throws for a slide
    // that is not there, which fails the test instead of reading past the end.
    draw::Scene scene(const Deck& d, std::size_t slide = 0) {
        auto show = load(d);
        return show->getSlides().at(slide).toScene();
    }
};

// Goes depth first and returns the first match, so of two shapes with one name the earlier in the
// tree wins. The pointer reaches into the given vector: keep the scene in a variable, because one
// found in a temporary scene would dangle after the statement.
const draw::Shape* find(const std::vector<draw::Shape>& shapes, const std::string& name) {
    for (const auto& s : shapes) {
        if (s.name == name) return &s;
        if (auto c = find(s.children, name)) return c;
    }
    return nullptr;
}

TEST(PackageColors, ModelsAndModifiers) {
    // dk2 is in the scheme, but the map below has no entry for tx2, so that case has to fall back
    // on the usual pairing of the two.
    ColorScheme scheme{{"dk1", {0, 0, 0}}, {"lt1", {255, 255, 255}}, {"accent1", {0x4F, 0x81, 0xBD}}, {"dk2", {0x1F, 0x49, 0x7D}}};
    // Swaps dark and light on purpose. Without the map tx1 would end up as dk1, black; through it,
    // tx1 is lt1, white.
    ColorMap map{{"tx1", "lt1"}, {"bg1", "dk1"}};
    // Percentages are in thousandths, so 50000 is 50%, and hues in 60000ths of a degree, so
    // 7200000 is 120 degrees, green. Shade and tint work on linear light: half of full red is 0.5,
    // which is 0xBC once encoded as sRGB. In the same way the scrgbClr value 21404, or 0.21404
    // linear, encodes to 128. The last case gives 0.5 times 0.5, an alpha of 0.25.
    struct Case {
        const char* xml;
        draw::Color expected;
    } cases[] = {
        {"<a:srgbClr val=\"4F81BD\"/>", {0x4F, 0x81, 0xBD, 1}},
        {"<a:schemeClr val=\"accent1\"/>", {0x4F, 0x81, 0xBD, 1}},
        {"<a:schemeClr val=\"tx1\"/>", {255, 255, 255, 1}},  // through the colour map
        {"<a:schemeClr val=\"tx2\"/>", {0x1F, 0x49, 0x7D, 1}},  // unmapped: the usual mapping
        {"<a:srgbClr val=\"4F81BD\"><a:alpha val=\"50000\"/></a:srgbClr>", {0x4F, 0x81, 0xBD, 0.5}},
        {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"75000\"/></a:srgbClr>", {0x37, 0x60, 0x92, 1}},
        {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:srgbClr>", {0x95, 0xB3, 0xD7, 1}},
        {"<a:srgbClr val=\"FF0000\"><a:shade val=\"50000\"/></a:srgbClr>", {0xBC, 0, 0, 1}},
        {"<a:srgbClr val=\"000000\"><a:tint val=\"50000\"/></a:srgbClr>", {0xBC, 0xBC, 0xBC, 1}},
        {"<a:sysClr val=\"windowText\" lastClr=\"112233\"/>", {0x11, 0x22, 0x33, 1}},
        {"<a:sysClr val=\"window\"/>", {255, 255, 255, 1}},
        {"<a:prstClr val=\"dkBlue\"/>", {0, 0, 0x8B, 1}},
        {"<a:hslClr hue=\"0\" sat=\"100000\" lum=\"50000\"/>", {255, 0, 0, 1}},
        {"<a:hslClr hue=\"7200000\" sat=\"100000\" lum=\"25000\"/>", {0, 128, 0, 1}},
        {"<a:scrgbClr r=\"100000\" g=\"0\" b=\"21404\"/>", {255, 0, 128, 1}},
        {"<a:srgbClr val=\"FF0000\"><a:comp/></a:srgbClr>", {0, 255, 255, 1}},
        {"<a:srgbClr val=\"FF0000\"><a:inv/></a:srgbClr>", {0, 255, 255, 1}},
        // Modifiers apply in document order: alpha then alphaMod.
        {"<a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/><a:alphaMod val=\"50000\"/></a:srgbClr>", {0, 0, 0, 0.25}},
    };
    for (const auto& c : cases) {
        pugi::xml_document doc;
        // pugixml does not check namespaces, so the a: prefix needs no declaration here.
        ASSERT_TRUE(doc.load_string(c.xml));
        auto got = parseColorElement(doc.first_child(), ColorContext{&scheme, &map, std::nullopt});
        ASSERT_TRUE(got) << c.xml;
        // One step of 255 is allowed for rounding on the way through the other colour spaces.
        EXPECT_NEAR(got->r, c.expected.r, 1) << c.xml;
        EXPECT_NEAR(got->g, c.expected.g, 1) << c.xml;
        EXPECT_NEAR(got->b, c.expected.b, 1) << c.xml;
        EXPECT_NEAR(got->alpha, c.expected.alpha, 0.01) << c.xml;
    }
    pugi::xml_document bad;
    // XYZ is not a hexadecimal number, so no colour is expected rather than black.
    bad.load_string("<a:srgbClr val=\"XYZ\"/>");
    EXPECT_FALSE(parseColorElement(bad.first_child(), ColorContext{}));
    // phClr stands for the colour that a style reference passes in. Without one there is nothing
    // to put in its place, so the result is empty.
    bad.load_string("<a:schemeClr val=\"phClr\"/>");
    EXPECT_FALSE(parseColorElement(bad.first_child(), ColorContext{}));
    // The third member supplies that colour, which has to come back unchanged.
    ColorContext withPh{&scheme, &map, draw::Color{1, 2, 3, 1}};
    EXPECT_EQ(parseColorElement(bad.first_child(), withPh), (draw::Color{1, 2, 3, 1}));
}

// Follows each property up the chain from slide to layout to master. Every level leaves something
// out, so a value found on the slide's shape shows which level it was taken from.
TEST_F(SceneTest, PlaceholdersInheritFromLayoutAndMaster) {
    Deck d;
    // MTitle holds the position and the red fill that the slide's title must end up with. Logo is
    // no placeholder, so it is drawn as part of the master.
    d.masterShapes(sp("MTitle", xfrm(12700 * 10, 12700 * 20, 12700 * 600, 12700 * 80) + kSolidRed, "",
                      "<p:ph type=\"title\"/>") +
                   sp("MBody", xfrm(12700 * 10, 12700 * 120, 12700 * 600, 12700 * 300), "", "<p:ph type=\"body\" idx=\"1\"/>") +
                   sp("Logo", xfrm(0, 0, 12700 * 50, 12700 * 50) + kSolidRed));
    // Sizes are in hundredths of a point, so 4400 is 44. The typeface +mj-lt names the theme's
    // major Latin font, which has to be resolved to a real name, Calibri Light in this deck.
    d.masterTextStyles(
        "<p:txStyles><p:titleStyle><a:lvl1pPr algn=\"ctr\"><a:defRPr sz=\"4400\" b=\"1\"><a:solidFill><a:schemeClr val=\"accent1\"/>"
        "</a:solidFill><a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl1pPr></p:titleStyle>"
        "<p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"&#8226;\"/><a:defRPr sz=\"3200\"/></a:lvl1pPr>"
        "<a:lvl2pPr marL=\"742950\"><a:buChar char=\"-\"/><a:defRPr sz=\"2800\"/></a:lvl2pPr></p:bodyStyle>"
        "<p:otherStyle/></p:txStyles>");
    // The layout moves the body; the title keeps the master's position.
    int layout = d.addLayout(sp("LTitle", "", "", "<p:ph type=\"title\"/>") +
                             sp("LBody", xfrm(12700 * 100, 12700 * 150, 12700 * 400, 12700 * 200), "",
                                "<p:ph idx=\"1\"/>"));
    // The slide says ctrTitle while layout and master say title, so the two types must be treated
    // as a match. Body names only an idx and no type. Both Body and Oval ask for an ellipse, but
    // only Oval, which is no placeholder, is expected to keep it.
    d.addSlide().layout(layout).shapes(
        sp("Title", "", para("Hello"), "<p:ph type=\"ctrTitle\"/>") +
        sp("Body", "<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom>", para("one") + para("two", "", "<a:pPr lvl=\"1\"/>"),
           "<p:ph idx=\"1\"/>") +
        sp("Oval", xfrm(0, 0, 12700, 12700) + "<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom>"));
    auto s = scene(d);

    EXPECT_TRUE(find(s.shapes, "Logo")) << "master shapes are drawn";
    EXPECT_FALSE(find(s.shapes, "MTitle")) << "master placeholders are not";
    EXPECT_FALSE(find(s.shapes, "LTitle"));
    const draw::Shape* title = find(s.shapes, "Title");
    ASSERT_TRUE(title);
    // Neither the slide nor the layout gives the title a position, so 10 and 600 can only be the
    // master's.
    EXPECT_DOUBLE_EQ(title->box.x, 10);
    EXPECT_DOUBLE_EQ(title->box.w, 600);
    EXPECT_EQ(title->fill.kind, draw::Fill::Kind::Solid) << "fill from the master placeholder";
    ASSERT_TRUE(title->text);
    const auto& run = title->text->paragraphs.at(0).runs.at(0);
    // Size, weight, font, colour and alignment all come from the master's title style; the run
    // itself names only a language.
    EXPECT_EQ(run.size, 44);
    EXPECT_TRUE(run.bold);
    EXPECT_EQ(run.font, "Calibri Light");
    EXPECT_EQ(run.color, (draw::Color{0x4F, 0x81, 0xBD, 1}));
    EXPECT_EQ(title->text->paragraphs[0].align, draw::Paragraph::Align::Center);

    const draw::Shape* body = find(s.shapes, "Body");
    ASSERT_TRUE(body);
    EXPECT_DOUBLE_EQ(body->box.x, 100) << "position from the layout placeholder with the same idx";
    EXPECT_EQ(body->geometry.preset, "rect") << "placeholders are drawn as rectangles";
    EXPECT_EQ(find(s.shapes, "Oval")->geometry.preset, "ellipse");
    ASSERT_EQ(body->text->paragraphs.size(), 2u);
    const auto& p1 = body->text->paragraphs[0];
    const auto& p2 = body->text->paragraphs[1];
    EXPECT_EQ(p1.runs[0].size, 32);
    EXPECT_EQ(p1.bullet.kind, draw::Bullet::Kind::Char);
    // The UTF-8 bytes of U+2022, which the style gives as the character reference 8226.
    EXPECT_EQ(p1.bullet.character, "\xE2\x80\xA2");
    // 342900 EMU is 27 points. The negative indent of the same size puts the bullet back at the
    // left edge while the text hangs at 27.
    EXPECT_DOUBLE_EQ(p1.marginLeft, 27);
    EXPECT_DOUBLE_EQ(p1.indent, -27);
    // Levels count from 0, so lvl 1 takes its size and its dash from lvl2pPr.
    EXPECT_EQ(p2.level, 1);
    EXPECT_EQ(p2.runs[0].size, 28);
    EXPECT_EQ(p2.bullet.character, "-");
}

// Draws two slides under one master. The first takes over the master's shapes and background, and
// the second turns the shapes off and sets a background of its own.
TEST_F(SceneTest, MasterShapesHiddenShapesAndBackgrounds) {
    Deck d;
    d.masterShapes(sp("Logo", xfrm(0, 0, 12700, 12700) + kSolidRed));
    d.masterBackground("<p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"accent1\"/></p:bgRef></p:bg>");
    // Hidden differs from Shown only in its hidden attribute. BgFilled has no fill element at all,
    // only useBgFill, so the colour it ends up with can only be the background's.
    d.addSlide().shapes(sp("Hidden", xfrm(0, 0, 12700, 12700), "", "", "", " hidden=\"1\"") +
                        sp("Shown", xfrm(0, 0, 12700, 12700)) +
                        "<p:sp useBgFill=\"1\"><p:nvSpPr><p:cNvPr id=\"9\" name=\"BgFilled\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
                        "<p:spPr>" + xfrm(0, 0, 12700, 12700) + "</p:spPr></p:sp>");
    // Written as raw XML because showMasterSp stands on the p:sld element and the background
    // outside the shape tree.
    d.addSlide().xml("<p:sld xmlns:a=\"" + d.nsA() + "\" xmlns:p=\"" + d.nsP() + "\" showMasterSp=\"0\"><p:cSld>"
                     "<p:bg><p:bgPr>" + kSolidRed + "</p:bgPr></p:bg><p:spTree/></p:cSld></p:sld>");
    auto show = load(d);
    auto s1 = show->getSlides()[0].toScene();
    EXPECT_TRUE(find(s1.shapes, "Logo"));
    EXPECT_FALSE(find(s1.shapes, "Hidden"));
    EXPECT_TRUE(find(s1.shapes, "Shown"));
    // bgRef 1001: the first background fill style with phClr = accent1.
    EXPECT_EQ(s1.background.kind, draw::Fill::Kind::Solid);
    EXPECT_EQ(s1.background.color, (draw::Color{0x4F, 0x81, 0xBD, 1}));
    ASSERT_TRUE(find(s1.shapes, "BgFilled"));
    // The background itself comes from the master, so the shape must take the resolved fill and
    // not look for one on its own slide.
    EXPECT_EQ(find(s1.shapes, "BgFilled")->fill.color, (draw::Color{0x4F, 0x81, 0xBD, 1})) << "useBgFill";

    auto s2 = show->getSlides()[1].toScene();
    EXPECT_FALSE(find(s2.shapes, "Logo")) << "showMasterSp=0";
    // The slide's own background wins over the master's reference.
    EXPECT_EQ(s2.background.color, (draw::Color{255, 0, 0, 1}));
}

TEST_F(SceneTest, ColorMapOverride) {
    Deck d;
    // Raw XML again, since clrMapOvr stands outside the shape tree. The usual mapping makes bg1
    // the light colour, lt1; this slide maps it to dk1, so the shape must turn black.
    d.addSlide().xml("<p:sld xmlns:a=\"" + d.nsA() + "\" xmlns:p=\"" + d.nsP() + "\"><p:cSld><p:spTree>" +
                     sp("S", xfrm(0, 0, 12700, 12700) + "<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>") +
                     "</p:spTree></p:cSld><p:clrMapOvr><a:overrideClrMapping bg1=\"dk1\" tx1=\"lt1\" bg2=\"dk2\" "
                     "tx2=\"lt2\"/></p:clrMapOvr></p:sld>");
    auto s = scene(d);
    EXPECT_EQ(find(s.shapes, "S")->fill.color, (draw::Color{0, 0, 0, 1}));
}

TEST_F(SceneTest, GeometryTransformsAndGroups) {
    Deck d;
    // Three shapes for three kinds of geometry: a preset with an adjustment, a path with a guide,
    // and a group whose children have a coordinate space of their own.
    d.addSlide().shapes(
        sp("Round", xfrm(0, 0, 127000, 254000, " rot=\"5400000\" flipH=\"1\"") +
                        "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 25000\"/></a:avLst></a:prstGeom>") +
        sp("Custom", xfrm(0, 0, 127000, 127000) +
                         "<a:custGeom><a:gdLst><a:gd name=\"half\" fmla=\"*/ w 1 2\"/></a:gdLst><a:pathLst><a:path w=\"100\" h=\"100\">"
                         "<a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"half\" y=\"100\"/></a:lnTo>"
                         "<a:arcTo wR=\"10\" hR=\"20\" stAng=\"0\" swAng=\"5400000\"/>"
                         "<a:quadBezTo><a:pt x=\"1\" y=\"2\"/><a:pt x=\"3\" y=\"4\"/></a:quadBezTo>"
                         "<a:cubicBezTo><a:pt x=\"1\" y=\"2\"/><a:pt x=\"3\" y=\"4\"/><a:pt x=\"5\" y=\"6\"/></a:cubicBezTo>"
                         "<a:close/></a:path></a:pathLst></a:custGeom>") +
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
        "<a:xfrm><a:off x=\"127000\" y=\"127000\"/><a:ext cx=\"254000\" cy=\"254000\"/><a:chOff x=\"0\" y=\"0\"/>"
        "<a:chExt cx=\"127000\" cy=\"127000\"/></a:xfrm></p:grpSpPr>" +
        sp("Child", xfrm(12700, 12700, 12700, 12700) + kSolidRed) + "</p:grpSp>");
    auto s = scene(d);
    const auto* round = find(s.shapes, "Round");
    ASSERT_TRUE(round);
    EXPECT_EQ(round->geometry.preset, "roundRect");
    ASSERT_EQ(round->geometry.adjust.size(), 1u);
    EXPECT_EQ(round->geometry.adjust[0].first, "adj");
    EXPECT_EQ(round->geometry.adjust[0].second, 25000);
    // Angles are in 60000ths of a degree, so 5400000 is 90.
    EXPECT_DOUBLE_EQ(round->rotation, 90);
    EXPECT_TRUE(round->flipH);
    // The box holds the size before turning: 254000 EMU is 20 points and stays the height although
    // the shape is turned by 90 degrees.
    EXPECT_DOUBLE_EQ(round->box.h, 20);

    const auto* cust = find(s.shapes, "Custom");
    ASSERT_TRUE(cust);
    // An empty preset is what marks the geometry as a custom path.
    EXPECT_TRUE(cust->geometry.preset.empty());
    ASSERT_EQ(cust->geometry.custom.size(), 1u);
    const auto& cmds = cust->geometry.custom[0].commands;
    // One command for each path element: move, line, arc, quadratic curve, cubic curve and close.
    ASSERT_EQ(cmds.size(), 6u);
    using Op = draw::PathCommand::Op;
    EXPECT_EQ(cmds[1].op, Op::LineTo);
    // The guide multiplies w by 1 and divides by 2, which gives 63500. The path's own w of 100
    // does not enter into it, so guide values and plain coordinates stand side by side in one
    // path.
    EXPECT_DOUBLE_EQ(cmds[1].x1, 127000 / 2.0) << "guides evaluate in the shape's EMU size";
    EXPECT_EQ(cmds[2].op, Op::ArcTo);
    EXPECT_DOUBLE_EQ(cmds[2].swAng, 90);
    EXPECT_EQ(cmds[3].op, Op::QuadTo);
    EXPECT_EQ(cmds[4].op, Op::CubicTo);
    EXPECT_DOUBLE_EQ(cmds[4].y3, 6);
    EXPECT_EQ(cmds[5].op, Op::Close);

    const auto* group = find(s.shapes, "Group");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->kind, draw::Shape::Kind::Group);
    EXPECT_DOUBLE_EQ(group->box.w, 20);
    // The child space is 10 wide and the group 20, so the content is drawn at twice its size. Both
    // boxes are kept and the scaling is left to whoever draws the group.
    EXPECT_DOUBLE_EQ(group->childBox.w, 10);
    ASSERT_EQ(group->children.size(), 1u);
    // The child's box stays in the group's child space: 12700 EMU is 1 point, neither moved nor
    // doubled.
    EXPECT_DOUBLE_EQ(group->children[0].box.x, 1);
}

// Gradients of several stops are drawn with the neighbouring pair that differs most in colour,
// spread over the whole fill; mirrored (axial) lists stay whole; gradient lines take the
// middle stop of the file's list as one colour.
TEST_F(SceneTest, GradientsDrawTwoColours) {
    // pos is text and goes in as it is, so a case can write 35 as well as 73000.
    auto gs = [](const char* pos, const char* rgb) {
        return std::string("<a:gs pos=\"") + pos + "\"><a:srgbClr val=\"" + rgb + "\"/></a:gs>";
    };
    auto grad = [](const std::string& stops) {
        return "<a:gradFill><a:gsLst>" + stops + "</a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>";
    };
    // Widest keeps its second pair, 202020 to F0F0F0, and moves it to 0 and 1. Unsorted runs blue,
    // FF8080, green, white once sorted, and green to white is the pair expected; in the order of
    // the file those two are not even neighbours. Inner has only two stops, at 20% and 80%, which
    // are spread to the ends. Axial begins and ends in the same colour and keeps its three stops,
    // with 50000 as 0.5.
    struct Case {
        const char* name;
        std::string stops;
        std::vector<draw::GradientStop> want;
    } cases[] = {
        {"Widest", gs("0", "101010") + gs("35", "202020") + gs("100", "F0F0F0"),
         {{0, {0x20, 0x20, 0x20, 1}}, {1, {0xF0, 0xF0, 0xF0, 1}}}},
        {"Unsorted", gs("73000", "00FF00") + gs("23000", "0000FF") + gs("100000", "FFFFFF") + gs("46000", "FF8080"),
         {{0, {0, 255, 0, 1}}, {1, {255, 255, 255, 1}}}},
        {"Inner", gs("20000", "000000") + gs("80000", "FFFFFF"), {{0, {0, 0, 0, 1}}, {1, {255, 255, 255, 1}}}},
        {"Axial", gs("0", "000000") + gs("50000", "FFFFFF") + gs("100000", "000000"),
         {{0, {0, 0, 0, 1}}, {0.5, {255, 255, 255, 1}}, {1, {0, 0, 0, 1}}}},
    };
    Deck d;
    std::string shapes;
    for (const auto& c : cases) shapes += sp(c.name, xfrm(0, 0, 12700, 12700) + grad(c.stops));
    // The middle of this list as written is 102030, although its position, 15000, is the lowest.
    // Sorted by position the middle stop would be white, so the result shows that the order of the
    // file counts here.
    shapes += sp("Line", xfrm(0, 0, 12700, 12700) + "<a:ln w=\"12700\">" +
                             grad(gs("45000", "FFFFFF") + gs("15000", "102030") + gs("90000", "FF0000")) + "</a:ln>");
    d.addSlide().shapes(shapes);
    auto s = scene(d);
    for (const auto& c : cases) {
        const auto* shape = find(s.shapes, c.name);
        ASSERT_TRUE(shape) << c.name;
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(shape->fill.stops.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_DOUBLE_EQ(shape->fill.stops[i].position, c.want[i].position) << c.name << " " << i;
            EXPECT_EQ(shape->fill.stops[i].color, c.want[i].color) << c.name << " " << i;
        }
    }
    const auto* line = find(s.shapes, "Line");
    ASSERT_TRUE(line);
    // The line turns into a plain solid colour; nothing of the gradient is left on it.
    EXPECT_EQ(line->line.fill.kind, draw::Fill::Kind::Solid);
    EXPECT_EQ(line->line.fill.color, (draw::Color{0x10, 0x20, 0x30, 1}));
}

// Five shapes cover the sources of fill and line: properties on the shape itself, references into
// the theme's style lists, and neither of the two.
TEST_F(SceneTest, FillsLinesAndStyleReferences) {
    Deck d;
    d.addSlide().shapes(
        sp("Grad", xfrm(0, 0, 12700, 12700) +
                       "<a:gradFill><a:gsLst><a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs><a:gs pos=\"0\">"
                       "<a:srgbClr val=\"FF0000\"/></a:gs></a:gsLst><a:lin ang=\"5400000\" scaled=\"1\"/></a:gradFill>"
                       "<a:ln w=\"25400\" cap=\"rnd\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>"
                       "<a:prstDash val=\"dash\"/><a:bevel/><a:tailEnd type=\"triangle\" w=\"lg\"/></a:ln>") +
        sp("Radial", xfrm(0, 0, 12700, 12700) +
                         "<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FFFFFF\"/></a:gs><a:gs pos=\"100000\">"
                         "<a:srgbClr val=\"000000\"/></a:gs></a:gsLst><a:path path=\"circle\"><a:fillToRect l=\"50000\" "
                         "t=\"50000\" r=\"50000\" b=\"50000\"/></a:path></a:gradFill>") +
        sp("Pattern", xfrm(0, 0, 12700, 12700) +
                          "<a:pattFill prst=\"ltHorz\"><a:fgClr><a:srgbClr val=\"000000\"/></a:fgClr><a:bgClr>"
                          "<a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill><a:ln><a:noFill/></a:ln>") +
        sp("Styled", xfrm(0, 0, 12700, 12700), para("txt"), "",
           "<p:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent2\"/></a:lnRef><a:fillRef idx=\"3\"><a:srgbClr val=\"FF0000\"/>"
           "</a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef idx=\"minor\">"
           "<a:schemeClr val=\"lt1\"/></a:fontRef></p:style>") +
        sp("Plain", xfrm(0, 0, 12700, 12700)));
    auto s = scene(d);
    const auto* grad = find(s.shapes, "Grad");
    // The stops are written with the end first, and red, at position 0, must still come out first.
    EXPECT_EQ(grad->fill.kind, draw::Fill::Kind::LinearGradient);
    ASSERT_EQ(grad->fill.stops.size(), 2u);
    EXPECT_EQ(grad->fill.stops[0].color, (draw::Color{255, 0, 0, 1})) << "stops sorted by position";
    EXPECT_DOUBLE_EQ(grad->fill.angle, 90);
    EXPECT_FALSE(grad->fill.scaleWithShape) << "the angle is not stretched with the shape, scaled or not";
    EXPECT_EQ(grad->line.fill.color, (draw::Color{0, 255, 0, 1}));
    // 25400 EMU is 2 points.
    EXPECT_DOUBLE_EQ(grad->line.width, 2);
    EXPECT_EQ(grad->line.cap, draw::Line::Cap::Round);
    EXPECT_EQ(grad->line.join, draw::Line::Join::Bevel);
    // The preset dash becomes a list of lengths, 4 drawn and 3 left blank.
    EXPECT_EQ(grad->line.dash, (std::vector<double>{4, 3}));
    EXPECT_EQ(grad->line.tail.kind, draw::LineEnd::Kind::Triangle);
    EXPECT_EQ(grad->line.tail.width, 2);

    const auto* radial = find(s.shapes, "Radial");
    EXPECT_EQ(radial->fill.kind, draw::Fill::Kind::PathGradient);
    // fillToRect cuts 50% from each side, which leaves a rectangle of no width at the centre: x is
    // 0.5 and w is 1 - 0.5 - 0.5 = 0.
    EXPECT_DOUBLE_EQ(radial->fill.focus.x, 0.5);
    EXPECT_DOUBLE_EQ(radial->fill.focus.w, 0);

    const auto* pattern = find(s.shapes, "Pattern");
    EXPECT_EQ(pattern->fill.kind, draw::Fill::Kind::Pattern);
    EXPECT_EQ(pattern->fill.pattern, "ltHorz");
    // The line element is there but says noFill, so no outline may be drawn.
    EXPECT_EQ(pattern->line.fill.kind, draw::Fill::Kind::None);

    // The default theme: fill style 3 is phClr shaded 50%, line style 2 is 2 pt of phClr.
    const auto* styled = find(s.shapes, "Styled");
    EXPECT_EQ(styled->fill.kind, draw::Fill::Kind::Solid);
    // The reference passes in FF0000, and a shade of 50% takes full red to 0xBC, the same value as
    // in the colour test.
    EXPECT_NEAR(styled->fill.color.r, 0xBC, 1);
    EXPECT_EQ(styled->line.fill.color, (draw::Color{0xC0, 0x50, 0x4D, 1}));
    EXPECT_DOUBLE_EQ(styled->line.width, 2);
    EXPECT_EQ(styled->text->paragraphs[0].runs[0].color, (draw::Color{255, 255, 255, 1})) << "fontRef colour";
    // The fontRef asks for the minor font, which is Calibri in this theme.
    EXPECT_EQ(styled->text->paragraphs[0].runs[0].font, "Calibri");

    const auto* plain = find(s.shapes, "Plain");
    // Without properties or a style, a shape gets neither fill nor line; no default may creep in.
    EXPECT_EQ(plain->fill.kind, draw::Fill::Kind::None);
    EXPECT_EQ(plain->line.fill.kind, draw::Fill::Kind::None);
}

// Only the first eight bytes, the signature, are those of a PNG file; what follows is no image
// data. The tests can therefore check a picture's format and identity, but not its pixels.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// Two slides refer to one media part, each through its own relationship, and each also has one
// picture whose target climbs out of the package and one whose target is a web address.
TEST_F(SceneTest, PicturesAreSharedPerPart) {
    Deck d;
    for (int i = 0; i < 2; ++i) {
        auto& s = d.addSlide();
        std::string rid = s.rel("image", "../media/image1.png");
        s.part("ppt/media/image1.png", kPng);
        std::string outside = s.rel("image", "../../../../etc/passwd");
        std::string linked = s.rel("image", "http://example.com/x.png", true);
        // The three pictures differ in name and relationship only, so a shape that is left out is
        // left out because of its target.
        auto pic = [&](const std::string& name, const std::string& r) {
            return "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"" + name + "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
                   "<a:blip r:embed=\"" + r + "\"/><a:srcRect l=\"10000\" r=\"20000\"/><a:stretch><a:fillRect/></a:stretch>"
                   "</p:blipFill><p:spPr>" + xfrm(0, 0, 12700, 12700) + "<a:prstGeom prst=\"ellipse\"/></p:spPr></p:pic>";
        };
        s.shapes(pic("Pic", rid) + pic("Outside", outside) + pic("Linked", linked));
    }
    auto show = load(d);
    auto a = show->getSlides()[0].toScene(), b = show->getSlides()[1].toScene();
    const auto* pa = find(a.shapes, "Pic");
    const auto* pb = find(b.shapes, "Pic");
    // Both must be found before either is dereferenced.
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->kind, draw::Shape::Kind::Picture);
    EXPECT_EQ(pa->fill.kind, draw::Fill::Kind::Picture);
    EXPECT_EQ(pa->fill.picture->format, draw::Picture::Format::Png);
    // Compares addresses, not content: equal bytes in two objects would fail this.
    EXPECT_EQ(pa->fill.picture.get(), pb->fill.picture.get()) << "one picture object per part";
    // srcRect is in thousandths of a percent, so 10000 is a tenth cut from the left and 20000 a
    // fifth from the right.
    EXPECT_DOUBLE_EQ(pa->fill.crop.left, 0.1);
    EXPECT_DOUBLE_EQ(pa->fill.crop.right, 0.2);
    EXPECT_EQ(pa->geometry.preset, "ellipse");
    EXPECT_FALSE(find(a.shapes, "Outside")) << "a target outside the package is never read";
    EXPECT_FALSE(find(a.shapes, "Linked"));
}

// Blip colour effects reach the model: a picture drawn in its own colours where the file
// asks for grey, two-level or duotone pictures looked plainly wrong.
TEST_F(SceneTest, PictureColourEffects) {
    Deck d;
    auto& s = d.addSlide();
    std::string rid = s.rel("image", "../media/image1.png");
    s.part("ppt/media/image1.png", kPng);
    // Every shape embeds the same picture part with another effect. The effect is therefore read
    // from the shape's fill, as the picture object is shared between them.
    auto pic = [&](const std::string& name, const std::string& effects) {
        return "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"" + name + "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
               "<a:blip r:embed=\"" + rid + "\">" + effects + "</a:blip><a:stretch><a:fillRect/></a:stretch>"
               "</p:blipFill><p:spPr>" + xfrm(0, 0, 12700, 12700) + "</p:spPr></p:pic>";
    };
    // Brightness and contrast are in thousandths of a percent: 20000 is 0.2 and -40000 is -0.4.
    s.shapes(pic("Plain", "") + pic("Grey", "<a:grayscl/>") + pic("Bi", "<a:biLevel thresh=\"50000\"/>") +
             pic("Lum", "<a:lum bright=\"20000\" contrast=\"-40000\"/>") +
             pic("Duo", "<a:duotone><a:srgbClr val=\"333333\"/><a:srgbClr val=\"CCCCCC\"/></a:duotone>") +
             pic("Negative", "<a:duotone><a:srgbClr val=\"FFFFFF\"/><a:srgbClr val=\"000000\"/></a:duotone>"));
    auto sc = scene(d);
    using R = draw::Fill::Recolor;
    const auto* plain = find(sc.shapes, "Plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->fill.recolor, R::None);
    EXPECT_EQ(plain->fill.brightness, 0);
    EXPECT_EQ(find(sc.shapes, "Grey")->fill.recolor, R::Grayscale);
    EXPECT_EQ(find(sc.shapes, "Bi")->fill.recolor, R::BiLevel);
    const auto* lum = find(sc.shapes, "Lum");
    EXPECT_DOUBLE_EQ(lum->fill.brightness, 0.2);
    EXPECT_DOUBLE_EQ(lum->fill.contrast, -0.4);
    // The duotone maps black to 0x33 and white to 0xCC through the renderer's
    // (x + brightness - 0.5) * (1 + contrast) + 0.5.
    const auto* duo = find(sc.shapes, "Duo");
    EXPECT_EQ(duo->fill.recolor, R::Grayscale);
    // Takes 0x33 as 0.2 and 0xCC as 0.8. The slope between them is 0.6, so contrast is -0.4, and
    // black reaches 0.2 with a brightness of 0: (0 + 0 - 0.5) * 0.6 + 0.5 = 0.2.
    auto map = [&](double x) { return (x + duo->fill.brightness - 0.5) * (1 + duo->fill.contrast) + 0.5; };
    EXPECT_NEAR(map(0), 0x33 / 255.0, 1e-6);
    EXPECT_NEAR(map(1), 0xCC / 255.0, 1e-6);
    // White for black and black for white needs a slope of -1. The effect is dropped and the
    // picture keeps its own colours.
    EXPECT_EQ(find(sc.shapes, "Negative")->fill.recolor, R::None) << "a negative cannot be expressed";
}

// One text box with four paragraphs: a formatted one with mixed runs, a numbered one with a
// highlight, an empty one, and one with a hyperlink and an uncached field.
TEST_F(SceneTest, TextBodyAndRuns) {
    Deck d;
    // Gives 20 points and Arial to text that names neither, which below is the run holding a
    // single space.
    d.presentationExtra("<p:defaultTextStyle><a:lvl1pPr><a:defRPr sz=\"2000\"><a:latin typeface=\"Arial\"/></a:defRPr>"
                        "</a:lvl1pPr></p:defaultTextStyle>");
    // The units differ by property: sizes and point spacing are in hundredths of a point, so 600
    // is 6 and spc 100 is 1, while percentages are in thousandths, so a baseline of 30000 is 30.
    d.addSlide(260).shapes(
        sp("T", xfrm(0, 0, 12700 * 100, 12700 * 100),
           "<a:p><a:pPr algn=\"r\"><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"600\"/></a:spcBef>"
           "<a:buFont typeface=\"Wingdings\"/><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>"
           "<a:r><a:rPr lang=\"en-US\" sz=\"1200\" i=\"1\" u=\"sng\" strike=\"sngStrike\" baseline=\"30000\" cap=\"all\" spc=\"100\">"
           "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/></a:rPr><a:t>A</a:t></a:r>"
           "<a:br/><a:fld type=\"slidenum\" id=\"{1}\"><a:t>99</a:t></a:fld><a:r><a:t> </a:t></a:r></a:p>"
           "<a:p><a:pPr><a:spcAft><a:spcPct val=\"60000\"/></a:spcAft><a:buSzPts val=\"1400\"/><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:rPr><a:highlight>"
        "<a:srgbClr val=\"FFFF00\"/></a:highlight></a:rPr><a:t>second</a:t></a:r></a:p>"
           "<a:p><a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:endParaRPr sz=\"4000\"/></a:p>"
           "<a:p><a:r><a:rPr><a:hlinkClick r:id=\"\"/></a:rPr><a:t>link</a:t></a:r><a:fld type=\"slidenum\" id=\"{2}\"/></a:p>"));
    auto s = scene(d);
    const auto* t = find(s.shapes, "T");
    ASSERT_TRUE(t && t->text);
    const auto& ps = t->text->paragraphs;
    ASSERT_EQ(ps.size(), 4u);
    const auto& p = ps[0];
    EXPECT_EQ(p.align, draw::Paragraph::Align::Right);
    EXPECT_EQ(p.lineSpacing.unit, draw::Spacing::Unit::Percent);
    // Line spacing keeps the percentage of the file, unlike the percentage after a paragraph,
    // which is converted below.
    EXPECT_DOUBLE_EQ(p.lineSpacing.value, 90);
    EXPECT_EQ(p.spaceBefore.unit, draw::Spacing::Unit::Points);
    EXPECT_DOUBLE_EQ(p.spaceBefore.value, 6);
    EXPECT_EQ(ps[1].spaceAfter.unit, draw::Spacing::Unit::Percent);
    EXPECT_DOUBLE_EQ(ps[1].spaceAfter.value, 50) << "60% of the font size is half a single line (1.2 x the size)";
    EXPECT_EQ(p.bullet.kind, draw::Bullet::Kind::AutoNumber);
    EXPECT_EQ(p.bullet.font, "Wingdings");
    // Set on the paragraph and not the bullet: the number is already counted out here, so a
    // renderer does not have to count.
    EXPECT_EQ(p.autoNumber, 1);
    // The letter, the line break, the field and the space. A break is a run of its own that holds
    // a newline.
    ASSERT_EQ(p.runs.size(), 4u);
    const auto& a = p.runs[0];
    EXPECT_EQ(a.size, 12);
    EXPECT_TRUE(a.italic && a.underline && a.strike && a.allCaps);
    EXPECT_DOUBLE_EQ(a.baseline, 30);
    EXPECT_DOUBLE_EQ(a.spacing, 1);
    EXPECT_EQ(a.color, (draw::Color{0, 255, 0, 1}));
    // +mn-lt names the theme's minor Latin font and overrides the Arial of the default style.
    EXPECT_EQ(a.font, "Calibri");
    EXPECT_EQ(p.runs[1].text, "\n");
    // This is the first slide, so 99 can only be the cached text and not the slide's number.
    EXPECT_EQ(p.runs[2].text, "99") << "fields show their cached text";
    EXPECT_EQ(p.runs[3].text, " ");
    EXPECT_EQ(p.runs[3].font, "Arial") << "defaultTextStyle for a text box";
    EXPECT_EQ(p.runs[3].size, 20);
    // The numbering runs on from the first paragraph, since both use the same type at the same
    // level.
    EXPECT_EQ(ps[1].autoNumber, 2);
    // buSzPts is in hundredths of a point, so 1400 is 14.
    EXPECT_EQ(ps[1].bullet.sizePoints, 14);
    EXPECT_EQ(ps[1].runs[0].highlight, (draw::Color{255, 255, 0, 1}));
    // Without a highlight element there is no colour at all, which differs from a white or clear
    // one.
    EXPECT_FALSE(p.runs[0].highlight);
    EXPECT_EQ(ps[2].bullet.kind, draw::Bullet::Kind::None) << "an empty paragraph shows no bullet";
    // The paragraph has no runs, so the size from endParaRPr is the only one that can tell how
    // high its line is.
    EXPECT_EQ(ps[2].endSize, 40);
    // The run names no colour and no underline; both come from its being a link.
    EXPECT_EQ(ps[3].runs[0].color, (draw::Color{0, 0, 0xFF, 1})) << "hyperlinks take the theme's hyperlink colour";
    EXPECT_TRUE(ps[3].runs[0].underline);
    // The number is the slide's place in the deck, 1, and not the 260 given to addSlide.
    EXPECT_EQ(ps[3].runs.at(1).text, "1") << "a slide number field without cached text shows the slide's number";
}

// B sets nearly every body property, each inset to a different value so that a mix-up of sides
// would show. C and D differ only in how the text is fitted to its shape.
TEST_F(SceneTest, BodyProperties) {
    Deck d;
    d.addSlide().shapes(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"B\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" +
        xfrm(0, 0, 12700, 12700) +
        "</p:spPr><p:txBody><a:bodyPr lIns=\"0\" tIns=\"12700\" rIns=\"25400\" bIns=\"38100\" anchor=\"ctr\" anchorCtr=\"1\" "
        "wrap=\"none\" vert=\"vert270\" numCol=\"2\"><a:normAutofit fontScale=\"62500\" lnSpcReduction=\"20000\"/></a:bodyPr>"
        "<a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>"
        "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"C\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" +
        xfrm(0, 0, 12700, 12700) +
        "</p:spPr><p:txBody><a:bodyPr><a:normAutofit/></a:bodyPr><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>"
        "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"D\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" +
        xfrm(0, 0, 12700, 12700) +
        "</p:spPr><p:txBody><a:bodyPr><a:spAutoFit/></a:bodyPr><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>");
    auto s = scene(d);
    // normAutofit stands here without a fontScale, and the expected result is no shrinking. B,
    // which has a scale, is expected to shrink.
    EXPECT_FALSE(find(s.shapes, "C")->text->shrinkOnOverflow) << "text the writer did not shrink is not shrunk";
    EXPECT_FALSE(find(s.shapes, "C")->text->growShape);
    EXPECT_TRUE(find(s.shapes, "D")->text->growShape) << "spAutoFit: the shape follows its text";
    const auto& tf = *find(s.shapes, "B")->text;
    // The insets of 0, 12700, 25400 and 38100 EMU come out as 0, 1, 2 and 3 points.
    EXPECT_DOUBLE_EQ(tf.insetLeft, 0);
    EXPECT_DOUBLE_EQ(tf.insetTop, 1);
    EXPECT_DOUBLE_EQ(tf.insetRight, 2);
    EXPECT_DOUBLE_EQ(tf.insetBottom, 3);
    EXPECT_EQ(tf.anchor, draw::TextFrame::Anchor::Middle);
    EXPECT_TRUE(tf.anchorCenter);
    EXPECT_FALSE(tf.wrap);
    EXPECT_EQ(tf.vertical, draw::TextFrame::Vertical::Vertical270);
    EXPECT_EQ(tf.columns, 2);
    // 62500 thousandths of a percent is a factor of 0.625.
    EXPECT_DOUBLE_EQ(tf.fontScale, 0.625);
    // The file asks for a reduction of 20000; it is left out because the shrinking works out the
    // spacing anew.
    EXPECT_DOUBLE_EQ(tf.lineSpaceReduction, 0) << "shrunk text is fitted again instead";
    EXPECT_TRUE(tf.shrinkOnOverflow);
}

// A table of two rows and two columns, with a merged first row and one cell that has its own fill
// and left border.
TEST_F(SceneTest, TablesBecomeCellsAndBorders) {
    Deck d;
    // attrs must begin with a space, and tcPr is a whole element. The default is an empty one, so
    // such a cell takes its look from the table style.
    auto cell = [](const std::string& text, const std::string& attrs = "", const std::string& tcPr = "<a:tcPr/>") {
        return "<a:tc" + attrs + "><a:txBody><a:bodyPr/><a:lstStyle/>" + para(text) + "</a:txBody>" + tcPr + "</a:tc>";
    };
    d.addSlide().shapes(
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x=\"127000\" y=\"127000\"/><a:ext cx=\"254000\" cy=\"254000\"/></p:xfrm><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>"
        "<a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>"
        "<a:tblGrid><a:gridCol w=\"127000\"/><a:gridCol w=\"254000\"/></a:tblGrid>"
        "<a:tr h=\"127000\">" + cell("wide", " gridSpan=\"2\"") + cell("", " hMerge=\"1\"") + "</a:tr>"
        "<a:tr h=\"127000\">" + cell("a") +
        cell("b", "", "<a:tcPr><a:lnL w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnL>" + kSolidRed + "</a:tcPr>") +
        "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>");
    auto s = scene(d);
    const auto* t = find(s.shapes, "table");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, draw::Shape::Kind::Group);
    EXPECT_DOUBLE_EQ(t->box.x, 10);
    // The frame is only 20 points wide, but the grid columns add up to 10 + 20 = 30, so the grid
    // decides the width.
    EXPECT_DOUBLE_EQ(t->box.w, 30);
    std::vector<const draw::Shape*> cells, borders;
    // Any child not named cell counts as a border, and the loop below then asks each of them to be
    // a line.
    for (const auto& c : t->children) (c.name == "cell" ? cells : borders).push_back(&c);
    // Four cells are written, but the one marked hMerge is covered by its neighbour and gets no
    // shape.
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_DOUBLE_EQ(cells[0]->box.w, 30) << "gridSpan covers both columns";
    EXPECT_TRUE(cells[0]->text->paragraphs[0].runs[0].bold) << "first row text style";
    // White text and the accent fill of the first row come from the table style, as the cell sets
    // neither.
    EXPECT_EQ(cells[0]->text->paragraphs[0].runs[0].color, (draw::Color{255, 255, 255, 1}));
    EXPECT_EQ(cells[0]->fill.color, (draw::Color{0x4F, 0x81, 0xBD, 1}));
    EXPECT_EQ(cells[1]->fill.kind, draw::Fill::Kind::Solid) << "band row fill";
    EXPECT_EQ(cells[2]->fill.color, (draw::Color{255, 0, 0, 1})) << "the cell's own fill wins";
    bool redBorder = false;
    for (const auto* b : borders) {
        EXPECT_EQ(b->geometry.preset, "line");
        // One match is enough, since the place of the edge in the list is not fixed.
        redBorder = redBorder || b->line.fill.color == draw::Color{255, 0, 0, 1};
    }
    EXPECT_TRUE(redBorder);
}

// The first two rows declare a height of 0, so their height can come only from the text. The third
// declares 254000, or 20 points, more than its text needs.
TEST_F(SceneTest, TableRowsGrowToTheirTextButNotToMergedCells) {
    Deck d;
    // With no margin above or below, the row is as high as its text: one line of 10 points at 1.2
    // times the size is 12.
    const std::string small = "<a:txBody><a:bodyPr/><a:p><a:r><a:rPr sz=\"1000\"/><a:t>x</a:t></a:r></a:p></a:txBody>"
                              "<a:tcPr marT=\"0\" marB=\"0\"/>";
    // A covered cell holds an empty paragraph of the default size; it must not size the row.
    const std::string covered = "<a:txBody><a:bodyPr/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></a:txBody><a:tcPr/>";
    d.addSlide().shapes(
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"254000\" cy=\"254000\"/></p:xfrm><a:graphic>"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr/>"
        "<a:tblGrid><a:gridCol w=\"127000\"/><a:gridCol w=\"127000\"/></a:tblGrid>"
        "<a:tr h=\"0\"><a:tc gridSpan=\"2\">" + small + "</a:tc><a:tc hMerge=\"1\">" + covered + "</a:tc></a:tr>"
        "<a:tr h=\"0\"><a:tc>" + small + "</a:tc><a:tc>" + small + "</a:tc></a:tr>"
        "<a:tr h=\"254000\"><a:tc>" + small + "</a:tc><a:tc>" + small + "</a:tc></a:tr>"
        "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>");
    auto s = scene(d);
    const auto* t = find(s.shapes, "table");
    ASSERT_TRUE(t);
    std::vector<const draw::Shape*> cells;
    for (const auto& c : t->children)
        if (c.name == "cell") cells.push_back(&c);
    // One merged cell in the first row and two in each of the others. Index 0 is thus the first
    // row, 1 the second and 3 the third.
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_NEAR(cells[0]->box.h, 12, 1e-9) << "one line of 10 points";
    EXPECT_NEAR(cells[1]->box.h, 12, 1e-9);
    EXPECT_NEAR(cells[3]->box.h, 20, 1e-9) << "a row higher than its text keeps its height";
}

// Three slides in one deck with different damage: malformed XML, absurd numbers beside a sound
// shape, and a layout that has been removed.
TEST_F(SceneTest, DamagedInputDrawsWhatItCan) {
    Deck d;
    d.addSlide().xml("<p:sld><broken");  // malformed slide
    // The numbers fail in different ways: 1e300 is a valid double but far too large, the x offset
    // is beyond 64 bits, 1e400 overflows a double, the width is negative, and rot is no number at
    // all. Fine comes last, so finding it shows that the shapes before it did not stop the slide.
    d.addSlide().shapes(sp("Huge", xfrm(0, 0, 12700, 12700) +
                                       "<a:prstGeom prst=\"rect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 1e300\"/></a:avLst></a:prstGeom>") +
                        "<p:unknownElement/>" +
                        sp("Absurd", "<a:xfrm rot=\"abc\"><a:off x=\"99999999999999999999\" y=\"-1\"/><a:ext cx=\"-5\" cy=\"1e400\"/></a:xfrm>") +
                        sp("Fine", xfrm(0, 0, 12700, 12700)));
    d.addSlide().layout(0);
    d.removePart("ppt/slideLayouts/slideLayout1.xml");  // every slide's layout is gone
    auto show = load(d);
    // The malformed slide still counts and is drawn empty, so the slides after it keep their
    // numbers.
    ASSERT_EQ(show->getSlides().size(), 3u);
    auto s0 = show->getSlides()[0].toScene();
    EXPECT_TRUE(s0.shapes.empty());
    auto s1 = show->getSlides()[1].toScene();
    EXPECT_TRUE(find(s1.shapes, "Fine"));
    const auto* absurd = find(s1.shapes, "Absurd");
    ASSERT_TRUE(absurd);
    // The shape itself must survive, but with a box that can be drawn: finite, and with no
    // negative width.
    EXPECT_TRUE(std::isfinite(absurd->box.x) && std::isfinite(absurd->box.h));
    EXPECT_GE(absurd->box.w, 0);
    const auto* huge = find(s1.shapes, "Huge");
    ASSERT_TRUE(huge);
    // The value is held within a bound instead of being passed on as 1e300, where later arithmetic
    // could overflow.
    EXPECT_LE(huge->geometry.adjust.at(0).second, 1e9);
    // With its layout gone the slide has nothing to inherit from; this only asks that drawing it
    // does not throw.
    EXPECT_NO_THROW(show->getSlides()[2].toScene());
}

TEST_F(SceneTest, ATableBeyondTheCellLimitIsLeftOut) {
    Deck d;
    std::string grid, rows;
    // 1000 columns by 101 rows make 101000 cells, and the test needs that to be above the limit.
    // The rows hold no cell elements, so the size has to be worked out from the grid and the rows,
    // not from the cells present.
    for (int i = 0; i < 1000; ++i) grid += "<a:gridCol w=\"12700\"/>";
    for (int i = 0; i < 101; ++i) rows += "<a:tr h=\"12700\"/>";
    d.addSlide().shapes(
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"127000\" cy=\"127000\"/></p:xfrm><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>" + grid + "</a:tblGrid>" + rows +
        "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>" + sp("After", xfrm(0, 0, 12700, 12700)));
    auto s = scene(d);
    EXPECT_FALSE(find(s.shapes, "table"));
    // Only the table is dropped; the shape after it is still drawn.
    EXPECT_TRUE(find(s.shapes, "After"));
}

// Draws eight slides of one open show from four threads, two slides each, to check that concurrent
// toScene() calls give complete and correct results.
TEST_F(SceneTest, FourThreadsDrawOnePresentation) {
    Deck d;
    for (int i = 0; i < 8; ++i) {
        auto& s = d.addSlide();
        std::string rid = s.rel("image", "../media/image1.png");
        // All slides name the same part, so the threads meet at one shared picture.
        s.part("ppt/media/image1.png", kPng);
        s.shapes("<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Pic\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
                 rid + "\"/></p:blipFill><p:spPr>" + xfrm(0, 0, 12700, 12700) + "</p:spPr></p:pic>" +
                 sp("T", xfrm(0, 0, 12700, 12700), para("text " + std::to_string(i))));
    }
    auto show = load(d);
    // The list is fetched once, before the threads start, and they only read from it.
    auto list = show->slideList();
    std::vector<std::thread> threads;
    // The threads count their failures here and the assertion follows on the main thread. The
    // counter is atomic because several threads may add to it at once.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t draws slides 2t and 2t + 1, so no slide is drawn by two threads. t is
            // captured by value, as the loop variable changes while the threads run.
            for (int i = t * 2; i < t * 2 + 2; ++i) {
                auto s = (*list)[i].toScene();
                // The slide's own number is in its text, so a result mixed up between threads
                // would show as well as a missing shape.
                const auto* txt = find(s.shapes, "T");
                if (!find(s.shapes, "Pic") || !txt || txt->text->paragraphs[0].runs[0].text != "text " + std::to_string(i)) ++bad;
            }
        });
    // Must come before the check and the end of the test: the threads use local variables by
    // reference, and destroying a thread that is still joinable ends the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace corvasse::pptx

namespace corvasse::pptx {
namespace {

// Three kinds of content that need more than the shape's own XML: a shadow effect, an embedded
// object whose preview lies in a VML drawing, and a diagram whose shapes lie in a drawing part of
// their own.
TEST_F(SceneTest, ShadowsObjectPreviewsAndDiagramText) {
    Deck d;
    auto& s = d.addSlide();
    std::string vml = s.rel("vmlDrawing", "../drawings/vmlDrawing1.vml");
    // The object finds its preview through the shape id _x0000_s1025, which its spid repeats. The
    // image is named by o:relid, an id from the drawing's relationships and not the slide's.
    s.part("ppt/drawings/vmlDrawing1.vml",
           "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
           "<v:shape id=\"_x0000_s1025\"><v:imagedata o:relid=\"rId1\" o:title=\"\"/></v:shape></xml>");
    // The target is relative to ppt/drawings, so it leads to ppt/media/image9.png.
    s.part("ppt/drawings/_rels/vmlDrawing1.vml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
           "Type=\"" + d.relType("image") + "\" Target=\"../media/image9.png\"/></Relationships>");
    s.part("ppt/media/image9.png", kPng);
    std::string dgm = s.rel("http://schemas.microsoft.com/office/2007/relationships/diagramDrawing", "../diagrams/drawing1.xml");
    // The node is turned by 90 degrees and its text transform by -90, with a box of its own, so
    // text and shape cannot share one box.
    s.part("ppt/diagrams/drawing1.xml",
           "<dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" xmlns:a=\"" + d.nsA() +
           "\"><dsp:spTree><dsp:sp><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"Node\"/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>"
           "<a:xfrm rot=\"5400000\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"12700\" cy=\"25400\"/></a:xfrm></dsp:spPr>"
           "<dsp:txBody><a:bodyPr/><a:p><a:r><a:t>node</a:t></a:r></a:p></dsp:txBody><dsp:txXfrm rot=\"-5400000\">"
           "<a:off x=\"12700\" y=\"0\"/><a:ext cx=\"25400\" cy=\"12700\"/></dsp:txXfrm></dsp:sp></dsp:spTree></dsp:drawing>");
    // rId99 and rId98 are given no relationship in this test. The object must therefore be found
    // by its spid, and the diagram by the drawing relationship of the slide.
    s.shapes(sp("Shadowed", xfrm(0, 0, 12700, 12700) + kSolidRed +
                                "<a:effectLst><a:outerShdw blurRad=\"38100\" dist=\"25400\" dir=\"5400000\"><a:srgbClr val=\"000000\">"
                                "<a:alpha val=\"40000\"/></a:srgbClr></a:outerShdw></a:effectLst>") +
             "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"7\" name=\"Object\"/><p:cNvGraphicFramePr/><p:nvPr/>"
             "</p:nvGraphicFramePr><p:xfrm><a:off x=\"127000\" y=\"0\"/><a:ext cx=\"254000\" cy=\"127000\"/></p:xfrm><a:graphic>"
             "<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj spid=\"_x0000_s1025\" "
             "r:id=\"rId99\"><p:embed/></p:oleObj></a:graphicData></a:graphic></p:graphicFrame>"
             "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"8\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/>"
             "</p:nvGraphicFramePr><p:xfrm><a:off x=\"127000\" y=\"127000\"/><a:ext cx=\"254000\" cy=\"127000\"/></p:xfrm><a:graphic>"
             "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
             "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId98\"/></a:graphicData></a:graphic>"
             "</p:graphicFrame>");
    auto sc = scene(d);
    const auto* shadowed = find(sc.shapes, "Shadowed");
    ASSERT_TRUE(shadowed);
    EXPECT_TRUE(shadowed->shadow.present);
    EXPECT_NEAR(shadowed->shadow.dx, 0, 1e-9);
    // The direction of 90 degrees points down, and the distance of 25400 EMU is 2 points, so dx is
    // 2 * cos 90 = 0 and dy is 2 * sin 90 = 2.
    EXPECT_NEAR(shadowed->shadow.dy, 2, 1e-9);
    // 38100 EMU is 3 points.
    EXPECT_NEAR(shadowed->shadow.blur, 3, 1e-9);
    EXPECT_NEAR(shadowed->shadow.color.alpha, 0.4, 0.01);

    const auto* object = find(sc.shapes, "Object");
    ASSERT_TRUE(object) << "the object's preview picture from the VML drawing";
    EXPECT_EQ(object->kind, draw::Shape::Kind::Picture);
    // The size is that of the graphic frame, 254000 EMU, as the VML shape gives none.
    EXPECT_DOUBLE_EQ(object->box.w, 20);

    const auto* node = find(sc.shapes, "Node");
    // The text comes out as a second shape, named after the node, so that it can have its own box
    // and rotation; the node keeps no text.
    const auto* text = find(sc.shapes, "Node text");
    ASSERT_TRUE(node && text);
    EXPECT_FALSE(node->text);
    EXPECT_DOUBLE_EQ(node->rotation, 90);
    // The sum of both rotations, 90 - 90 = 0, so the text is upright.
    EXPECT_DOUBLE_EQ(text->rotation, 0) << "txXfrm turns relative to its shape";
    // The offset from txXfrm, 12700 EMU, and not the node's own 0.
    EXPECT_DOUBLE_EQ(text->box.x, 1);
    EXPECT_EQ(text->text->paragraphs.at(0).runs.at(0).text, "node");
}

}  // namespace
}  // namespace corvasse::pptx

namespace corvasse::pptx {
namespace {

// A control has no position or picture of its own in the slide XML. Both must come from the VML
// shape that its spid points to.
TEST_F(SceneTest, ControlsTakeTheirPictureFromVml) {
    Deck d;
    auto& s = d.addSlide();
    // The returned id is not kept: nothing in the slide XML names this drawing, so it has to be
    // found by the type of its relationship.
    s.rel("vmlDrawing", "../drawings/vmlDrawing1.vml");
    // Office writes conditional comments into VML, which no XML parser accepts as they are.
    s.part("ppt/drawings/vmlDrawing1.vml",
           "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
           "<v:shape id=\"Player1\" o:spid=\"_x0000_s3074\" style='position:absolute;left:10pt;top:0.5in;width:100pt;"
           "height:50pt'>\n  <![if gte mso 9]><v:imagedata o:relid=\"rId1\" o:title=\"\"/>\n  <![endif]></v:shape></xml>");
    s.part("ppt/drawings/_rels/vmlDrawing1.vml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
           "Type=\"" + d.relType("image") + "\" Target=\"../media/image9.png\"/></Relationships>");
    s.part("ppt/media/image9.png", kPng);
    // The number 3074 matches the end of o:spid, not the id attribute, which is Player1 here. 9999
    // matches no VML shape.
    s.xml("<p:sld xmlns:a=\"" + d.nsA() + "\" xmlns:p=\"" + d.nsP() + "\" xmlns:r=\"" + d.nsR() +
          "\"><p:cSld><p:spTree/><p:controls><p:control spid=\"3074\" name=\"Player\" r:id=\"rId77\"/>"
          "<p:control spid=\"9999\" name=\"Unknown\"/></p:controls></p:cSld></p:sld>");
    auto sc = scene(d);
    // Only Player is drawn; a control without a VML shape is left out and does no other harm.
    ASSERT_EQ(sc.shapes.size(), 1u);
    const auto& player = sc.shapes[0];
    // The name is the one from p:control, not the id of the VML shape.
    EXPECT_EQ(player.name, "Player");
    EXPECT_EQ(player.kind, draw::Shape::Kind::Picture);
    EXPECT_DOUBLE_EQ(player.box.x, 10);
    // The style mixes units: half an inch is 36 points, while left, width and height are already
    // in points.
    EXPECT_DOUBLE_EQ(player.box.y, 36);
    EXPECT_DOUBLE_EQ(player.box.w, 100);
    EXPECT_DOUBLE_EQ(player.box.h, 50);
}

}  // namespace
}  // namespace corvasse::pptx

namespace corvasse::pptx {
namespace {

// The style refers to the theme for its background and border instead of spelling them out, so the
// table is right only if the reference's index and colour are both used.
TEST_F(SceneTest, TableStylesFromThePackage) {
    Deck d;
    // Index 2 of the theme's line styles gives the width and the scheme colour beside it gives the
    // colour. The whole-table part sets noFill, so the cells must not hide the background.
    d.presentationPart("tableStyles", "tableStyles.xml",
                       "<a:tblStyleLst xmlns:a=\"" + d.nsA() + "\" def=\"{X}\"><a:tblStyle styleId=\"{X}\" styleName=\"Themed\">"
                       "<a:tblBg><a:fillRef idx=\"1\"><a:schemeClr val=\"accent2\"/></a:fillRef></a:tblBg><a:wholeTbl><a:tcStyle>"
                       "<a:tcBdr><a:left><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\"/></a:lnRef></a:left></a:tcBdr>"
                       "<a:fill><a:noFill/></a:fill></a:tcStyle></a:wholeTbl></a:tblStyle></a:tblStyleLst>");
    // The cell's tcPr is empty, so whatever the table shows has to come from the style.
    d.addSlide().shapes(
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
        "<p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"127000\" cy=\"127000\"/></p:xfrm><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr><a:tableStyleId>{X}</a:tableStyleId>"
        "</a:tblPr><a:tblGrid><a:gridCol w=\"127000\"/></a:tblGrid><a:tr h=\"127000\"><a:tc><a:txBody><a:bodyPr/><a:p/>"
        "</a:txBody><a:tcPr/></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>");
    auto s = scene(d);
    const auto* t = find(s.shapes, "table");
    ASSERT_TRUE(t);
    // The background is a shape of its own among the table's children, beside the cells.
    const auto* bg = find(t->children, "table background");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->fill.color, (draw::Color{0xC0, 0x50, 0x4D, 1})) << "fillRef with the reference's colour";
    EXPECT_EQ(find(t->children, "cell")->fill.kind, draw::Fill::Kind::None);
    const auto* border = find(t->children, "border");
    ASSERT_TRUE(border);
    EXPECT_EQ(border->line.fill.color, (draw::Color{0x4F, 0x81, 0xBD, 1})) << "lnRef with the reference's colour";
    // The theme's second line style is 2 points wide, as it is for the shape with a style
    // reference in the fills test.
    EXPECT_DOUBLE_EQ(border->line.width, 2);
}

}  // namespace
}  // namespace corvasse::pptx

namespace corvasse::pptx {
namespace {

// Strict packages use other namespace and relationship names than transitional ones. A reader that
// knew only the transitional names would find neither the theme nor the picture.
TEST_F(SceneTest, StrictPackagesDrawLikeTransitionalOnes) {
    Deck d;
    d.strict();
    auto& s = d.addSlide();
    std::string rid = s.rel("image", "../media/image1.png");
    s.part("ppt/media/image1.png", kPng);
    // accent2 can be resolved only through the theme, and the picture only through its image
    // relationship, so each shape checks one kind of lookup.
    s.shapes(sp("Accent", xfrm(0, 0, 12700, 12700) + "<a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill>") +
             "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Pic\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
             rid + "\"/></p:blipFill><p:spPr>" + xfrm(0, 0, 12700, 12700) + "</p:spPr></p:pic>");
    auto sc = scene(d);
    ASSERT_TRUE(find(sc.shapes, "Accent"));
    EXPECT_EQ(find(sc.shapes, "Accent")->fill.color, (draw::Color{0xC0, 0x50, 0x4D, 1})) << "theme through strict relationships";
    ASSERT_TRUE(find(sc.shapes, "Pic"));
    // The format is read from the picture's data, so this shows that the part was reached and not
    // just named.
    EXPECT_EQ(find(sc.shapes, "Pic")->fill.picture->format, draw::Picture::Format::Png);
}

}  // namespace
}  // namespace corvasse::pptx
