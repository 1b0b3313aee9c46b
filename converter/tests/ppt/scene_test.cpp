#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <zlib.h>

#include "present/draw/model.h"
#include "present/ole2/compound_file.h"
#include "present/ppt/metafile.h"
#include "present/ppt/slideshow.h"
#include "support/ppt_builder.h"

namespace corvasse {
namespace {

namespace pb = test::ppt_builder;
using Props = std::vector<std::pair<std::uint16_t, std::uint32_t>>;

std::shared_ptr<const ppt::SlideShow> load(const pb::Deck& deck) {
    auto file = ole2::CompoundFile::open(deck.build());
    return ppt::SlideShow::load(*file);
}

const std::vector<std::uint32_t> kScheme = {0xFFFFFF, 0x000000, 0x808080, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF};
constexpr std::uint32_t kSchemeFill = 0x08000004;  // scheme colour 4
constexpr std::uint16_t kFillColor = 0x0181, kFillBooleans = 0x01BF, kLineBooleans = 0x01FF, kRotation = 0x0004;

pb::Deck deckWithMaster() {
    pb::Deck deck;
    deck.options.masterRecords = {pb::colorScheme(kScheme), pb::textMasterStyle(ppt::Body, 40)};
    deck.options.masterShapes = {pb::shape(1, 0, 0, 576, 576, {{kFillColor, 0x000000FF}}),
                                 pb::placeholderShape(1, "Click to edit the title", ppt::Title)};
    deck.options.masterBackground = pb::backgroundShape({{kFillColor, 0x08000005}});
    return deck;
}

TEST(SlideScene, MasterShapesSchemeAndBackground) {
    pb::Deck deck = deckWithMaster();
    deck.addSlide(256).shape(pb::shape(1, 576, 576, 1152, 1152, {{kFillColor, kSchemeFill}}));
    auto& own = deck.addSlide(257);
    own.slideFlags = 0;  // own scheme and background, no master objects
    own.extraRecords = {pb::colorScheme({0x000000, 0xFFFFFF, 0, 0, 0x123456, 0, 0, 0})};
    own.background = pb::backgroundShape({{kFillColor, 0x08000004}});
    own.shape(pb::shape(1, 0, 0, 576, 576, {{kFillColor, kSchemeFill}}));
    deck.options.slideWidth = 7680;
    auto show = load(deck);

    draw::Scene a = show->getSlides()[0].toScene();
    EXPECT_EQ(a.width, 960);
    EXPECT_EQ(a.height, 540);
    ASSERT_EQ(a.background.kind, draw::Fill::Kind::Solid);
    EXPECT_EQ(a.background.color, (draw::Color{0, 0, 255, 1}));  // master scheme 5, stored as 0x00BBGGRR
    // The master's rectangle first, its title placeholder left out, then the slide's shape.
    ASSERT_EQ(a.shapes.size(), 2u);
    EXPECT_EQ(a.shapes[0].fill.color, (draw::Color{255, 0, 0, 1}));
    EXPECT_EQ(a.shapes[1].fill.color, (draw::Color{0, 255, 0, 1}));
    EXPECT_DOUBLE_EQ(a.shapes[1].box.x, 72);
    EXPECT_DOUBLE_EQ(a.shapes[1].box.w, 72);

    draw::Scene b = show->getSlides()[1].toScene();
    ASSERT_EQ(b.shapes.size(), 1u);
    EXPECT_EQ(b.shapes[0].fill.color, (draw::Color{0x56, 0x34, 0x12, 1}));
    EXPECT_EQ(b.background.color, (draw::Color{0x56, 0x34, 0x12, 1}));
}

// fillFocus places the fill colour along the gradient; fillAngle 0 runs from bottom to top.
// Bands (focus strictly inside) turn counterclockwise: the other way round put diagonal bands
// across the wrong diagonal. Two-colour ramps keep the fill colour at the top for 0 and at the
// left for -90; a reversed mapping turned "from the top" shadings upside down.
TEST(SlideScene, LinearGradientFocusAndAngle) {
    constexpr std::uint32_t red = 0x0000FF, blue = 0xFF0000;
    struct Case {
        std::int32_t focus, angle;
        double drawAngle;
        std::vector<std::pair<double, bool>> stops;  // position, is the fill colour
    };
    const std::vector<Case> cases = {
        {0, 0, 270, {{0, true}, {1, false}}},
        {100, 0, 270, {{0, false}, {1, true}}},
        {100, -90, 180, {{0, false}, {1, true}}},
        {50, -90, 0, {{0, false}, {0.5, true}, {1, false}}},
        {-50, 45, 225, {{0, true}, {0.5, false}, {1, true}}},
        {-50, -135, 45, {{0, true}, {0.5, false}, {1, true}}},
        {50, -210, 120, {{0, false}, {0.5, true}, {1, false}}},
    };
    pb::Deck deck;
    for (const Case& c : cases)
        deck.addSlide(256).shape(pb::shape(1, 0, 0, 80, 80,
                                           {{0x0180, 7}, {kFillColor, red}, {0x0183, blue},
                                            {0x018C, std::uint32_t(c.focus)}, {0x018B, std::uint32_t(c.angle * 65536)}}));
    auto show = load(deck);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        draw::Scene s = show->getSlides()[i].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        const draw::Fill& f = s.shapes[0].fill;
        ASSERT_EQ(f.kind, draw::Fill::Kind::LinearGradient);
        EXPECT_DOUBLE_EQ(f.angle, cases[i].drawAngle);
        EXPECT_FALSE(f.scaleWithShape);
        ASSERT_EQ(f.stops.size(), cases[i].stops.size());
        for (std::size_t k = 0; k < f.stops.size(); ++k) {
            EXPECT_DOUBLE_EQ(f.stops[k].position, cases[i].stops[k].first);
            draw::Color want = cases[i].stops[k].second ? draw::Color{255, 0, 0, 1} : draw::Color{0, 0, 255, 1};
            EXPECT_EQ(f.stops[k].color, want);
        }
    }
}

// A freeform's vertices and segments are IMsoArrays whose stated lengths some writers give
// without the 6-byte array header: the data then runs on, and both arrays must still be whole.
TEST(SlideScene, FreeformArraysWithOrWithoutTheirHeaderInTheLength) {
    Bytes vertices = pb::cat({pb::u16(4), pb::u16(4), pb::u16(0xFFF0), pb::u16(0), pb::u16(0), pb::u16(100), pb::u16(0),
                              pb::u16(100), pb::u16(50), pb::u16(0), pb::u16(50)});
    Bytes segments = pb::cat({pb::u16(4), pb::u16(4), pb::u16(2), pb::u16(0x4000), pb::u16(0x0003), pb::u16(0x6001), pb::u16(0x8000)});
    pb::Deck deck;
    for (bool headerCounted : {true, false}) {
        std::uint32_t vlen = std::uint32_t(vertices.size() - (headerCounted ? 0 : 6));
        std::uint32_t slen = std::uint32_t(segments.size() - (headerCounted ? 0 : 6));
        Bytes table = pb::cat({pb::u16(0x0142), pb::u32(100), pb::u16(0x0143), pb::u32(50),  // geoRight, geoBottom
                               pb::u16(0xC145), pb::u32(vlen), pb::u16(0xC146), pb::u32(slen)});
        Bytes fopt = pb::atom(0xF00B, pb::cat({table, vertices, segments}), 4, 3);
        Bytes fsp = pb::atom(0xF00A, pb::cat({pb::u32(headerCounted ? 0x500 : 0x501), pb::u32(0xA00)}), 0, 2);
        Bytes anchor = pb::atom(0xF010, pb::cat({pb::u16(0), pb::u16(0), pb::u16(800), pb::u16(400)}));
        deck.addSlide(256).shape(pb::container(0xF004, {fsp, fopt, anchor}));
    }
    auto show = load(deck);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        draw::Scene s = show->getSlides()[i].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        const auto& custom = s.shapes[0].geometry.custom;
        ASSERT_EQ(custom.size(), 1u);
        const auto& c = custom[0].commands;
        ASSERT_EQ(c.size(), 5u);  // move, three lines, close
        EXPECT_DOUBLE_EQ(c[2].x1, 100);
        EXPECT_DOUBLE_EQ(c[2].y1, 50);
        EXPECT_DOUBLE_EQ(c[3].x1, 0);
        EXPECT_EQ(c[4].op, draw::PathCommand::Op::Close);
    }
}

// A preset shape's vertices draw it only together with segment information: an arc that keeps
// only the points of its ends is drawn as its preset arc, a freeform of any type by its path.
TEST(SlideScene, PresetVerticesWithoutSegmentsKeepThePreset) {
    Bytes vertices = pb::cat({pb::u16(3), pb::u16(3), pb::u16(0xFFF0), pb::u16(0), pb::u16(0), pb::u16(100),
                              pb::u16(0), pb::u16(100), pb::u16(50)});
    Bytes segments = pb::cat({pb::u16(3), pb::u16(3), pb::u16(2), pb::u16(0x4000), pb::u16(0x0002), pb::u16(0x8000)});
    struct Case {
        int type;
        bool withSegments;
        bool custom;
    } cases[] = {{19, false, false}, {19, true, true}, {1, false, false}, {0, false, true}};
    for (const Case& k : cases) {
        Bytes table = pb::cat({pb::u16(0x0142), pb::u32(100), pb::u16(0x0143), pb::u32(50), pb::u16(0xC145),
                               pb::u32(std::uint32_t(vertices.size()))});
        Bytes data = vertices;
        std::uint16_t count = 3;
        if (k.withSegments) {
            table = pb::cat({table, pb::u16(0xC146), pb::u32(std::uint32_t(segments.size()))});
            data = pb::cat({vertices, segments});
            count = 4;
        }
        Bytes fopt = pb::atom(0xF00B, pb::cat({table, data}), count, 3);
        Bytes fsp = pb::atom(0xF00A, pb::cat({pb::u32(0x500), pb::u32(0xA00)}), std::uint16_t(k.type), 2);
        Bytes anchor = pb::atom(0xF010, pb::cat({pb::u16(0), pb::u16(0), pb::u16(800), pb::u16(400)}));
        pb::Deck deck;
        deck.addSlide(256).shape(pb::container(0xF004, {fsp, fopt, anchor}));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        ASSERT_EQ(s.shapes.size(), 1u) << k.type;
        const draw::Shape& shape = s.shapes[0].kind == draw::Shape::Kind::Group && !s.shapes[0].children.empty()
                                       ? s.shapes[0].children[0]
                                       : s.shapes[0];
        EXPECT_EQ(!shape.geometry.custom.empty(), k.custom) << k.type << " " << k.withSegments;
        if (!k.custom) EXPECT_EQ(shape.geometry.preset, k.type == 19 ? "arc" : "rect") << k.type;
    }
}

// A pattern fill shows as the mix of its cells: the clear bits of the 1-bit pattern bitmap take
// the fill colour, the set bits the back colour.
TEST(SlideScene, PatternFillsMixByTheirBitmap) {
    Bytes dibHeader = pb::cat({pb::u32(40), pb::i32(8), pb::i32(8), pb::u16(1), pb::u16(1), pb::u32(0), pb::u32(32),
                               pb::u32(0), pb::u32(0), pb::u32(2), pb::u32(2), pb::u32(0x00FFFFFF), pb::u32(0)});
    Bytes rows;
    for (int y = 0; y < 8; ++y) rows = pb::cat({rows, pb::u8(y < 2 ? 0xFF : 0x00), Bytes(3, 0)});  // 16 of 64 bits set
    pb::Deck deck;
    deck.options.blips = {pb::bitmapBlip(pb::cat({dibHeader, rows}), 0xF01F, 0x7A8)};
    deck.addSlide(256)
        .shape(pb::shape(1, 0, 0, 80, 80, {{0x0180, 1}, {kFillColor, 0x0000FF}, {0x0183, 0xFF0000}, {0x0186, 1}}))
        .shape(pb::shape(1, 0, 0, 80, 80, {{0x0180, 1}, {kFillColor, 0x0000FF}, {0x0183, 0xFF0000}, {0x0186, 9}}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    EXPECT_EQ(s.shapes[0].fill.kind, draw::Fill::Kind::Solid);
    EXPECT_EQ(s.shapes[0].fill.color, (draw::Color{191, 0, 64, 1}));
    EXPECT_EQ(s.shapes[1].fill.color, (draw::Color{127, 0, 127, 1}));  // no bitmap: half and half
}

// The legacy trapezoid is the package preset upside down, with its adjust in 21600ths of the
// width: a flipped one is the unflipped preset, its text upright.
TEST(SlideScene, LegacyTrapezoidIsThePresetTurnedOver) {
    pb::Deck deck;
    Bytes flipped = pb::shape(8, 0, 0, 800, 200, {{0x0147, 2700}});
    flipped[20] = std::uint8_t(flipped[20] | 0x80);  // flipV
    deck.addSlide(256).shape(pb::shape(8, 0, 0, 800, 400)).shape(flipped);
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    EXPECT_EQ(s.shapes[0].geometry.preset, "trapezoid");
    EXPECT_TRUE(s.shapes[0].flipV);
    ASSERT_EQ(s.shapes[0].geometry.adjust.size(), 1u);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[0].second, 50000, 1e-6);  // a quarter of the width, half the height
    EXPECT_FALSE(s.shapes[1].flipV);
    EXPECT_NEAR(s.shapes[1].geometry.adjust[0].second, 50000, 1e-6);  // an eighth of the width, half the height
}

// Elbow and curved connectors: each legacy adjust places a bend in 21600ths of the box, also
// outside it (a step drawn with its riser just before the start); unset ones keep the middle.
TEST(SlideScene, LegacyConnectorBendsFromTheirAdjusts) {
    struct Case {
        int type;
        std::vector<std::pair<std::uint16_t, std::uint32_t>> props;
        const char* preset;
        std::vector<std::pair<std::string, double>> adjust;
    } cases[] = {
        {34, {{0x0147, 5400}}, "bentConnector3", {{"adj1", 25000}}},
        {34, {{0x0147, std::uint32_t(-2160)}}, "bentConnector3", {{"adj1", -10000}}},
        {34, {}, "bentConnector3", {}},
        {35, {{0x0147, 2160}, {0x0148, 23760}}, "bentConnector4", {{"adj1", 10000}, {"adj2", 110000}}},
        {38, {{0x0147, 16200}}, "curvedConnector3", {{"adj1", 75000}}},
    };
    for (const Case& k : cases) {
        pb::Deck deck;
        deck.addSlide(256).shape(pb::shape(k.type, 0, 0, 800, 400, k.props));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        EXPECT_EQ(s.shapes[0].geometry.preset, k.preset);
        ASSERT_EQ(s.shapes[0].geometry.adjust.size(), k.adjust.size()) << k.type;
        for (std::size_t i = 0; i < k.adjust.size(); ++i) {
            EXPECT_EQ(s.shapes[0].geometry.adjust[i].first, k.adjust[i].first);
            EXPECT_NEAR(s.shapes[0].geometry.adjust[i].second, k.adjust[i].second, 1e-6) << k.type;
        }
    }
}

// Line dashing (MS-ODRAW MSOLINEDASHING) in multiples of the line width; the system dot is
// drawn as short dashes, as office renderings of legacy files show it.
TEST(SlideScene, LineDashingPatterns) {
    struct Case {
        std::uint32_t dashing;
        std::vector<double> dash;
    } cases[] = {{0, {}}, {1, {3, 1}}, {2, {3, 1}}, {3, {3, 1, 1, 1}}, {5, {1, 3}}};
    for (const Case& k : cases) {
        pb::Deck deck;
        deck.addSlide(256).shape(pb::shape(1, 0, 0, 800, 400, {{0x01CE, k.dashing}}));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        EXPECT_EQ(s.shapes[0].line.dash, k.dash) << k.dashing;
    }
}

// Callout wedges: the legacy adjusts place the tip in 21600ths of the box, the preset's adjusts
// offset it from the centre in 100000ths; the legacy defaults put it below the left side.
TEST(SlideScene, LegacyCalloutTipFromItsPoint) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::shape(62, 0, 0, 800, 400, {{0x0147, std::uint32_t(-10800)}, {0x0148, 16200}}))
        .shape(pb::shape(61, 0, 0, 800, 400));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    EXPECT_EQ(s.shapes[0].geometry.preset, "wedgeRoundRectCallout");
    ASSERT_EQ(s.shapes[0].geometry.adjust.size(), 2u);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[0].second, -100000, 1e-6);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[1].second, 25000, 1e-6);
    ASSERT_EQ(s.shapes[1].geometry.adjust.size(), 2u);
    EXPECT_NEAR(s.shapes[1].geometry.adjust[0].second, -43750, 1e-6);
    EXPECT_NEAR(s.shapes[1].geometry.adjust[1].second, 70000, 1e-6);
}

// Block arrows: the legacy adjusts are where the head starts and the shaft's edge, in 21600ths of
// the box; the presets take the shaft's width across and the head's length by the shorter side.
TEST(SlideScene, LegacyBlockArrowsFromTheirPoints) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::shape(13, 0, 0, 1600, 400))                                        // right, defaults
        .shape(pb::shape(68, 0, 0, 400, 800, {{0x0147, 10800}, {0x0148, 2700}}));  // up
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    ASSERT_EQ(s.shapes[0].geometry.adjust.size(), 2u);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[0].second, 50000, 1e-6);   // half the height
    EXPECT_NEAR(s.shapes[0].geometry.adjust[1].second, 100000, 1e-6);  // a quarter of 4:1 = the height
    EXPECT_EQ(s.shapes[1].geometry.preset, "upArrow");
    EXPECT_NEAR(s.shapes[1].geometry.adjust[0].second, 75000, 1e-6);
    EXPECT_NEAR(s.shapes[1].geometry.adjust[1].second, 100000, 1e-6);  // half of 1:2 = the width

    // Pentagons and chevrons: where the point starts; double arrows: where the first head ends.
    pb::Deck more;
    more.addSlide(256)
        .shape(pb::shape(15, 0, 0, 1600, 400))                     // default: the last quarter
        .shape(pb::shape(69, 0, 0, 1600, 400, {{0x0147, 2160}}));  // heads a tenth of the width
    draw::Scene m = load(more)->getSlides()[0].toScene();
    ASSERT_EQ(m.shapes.size(), 2u);
    EXPECT_EQ(m.shapes[0].geometry.preset, "homePlate");
    EXPECT_NEAR(m.shapes[0].geometry.adjust.at(0).second, 100000, 1e-6);
    EXPECT_NEAR(m.shapes[1].geometry.adjust.at(1).second, 40000, 1e-6);
}

// Braces: the curls' depth by the height (the preset's by the shorter side), the point's place
// down the brace.
TEST(SlideScene, LegacyBracesFromTheHeight) {
    pb::Deck deck;
    deck.addSlide(256).shape(pb::shape(87, 0, 0, 100, 800, {{0x0148, 5400}}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 1u);
    ASSERT_EQ(s.shapes[0].geometry.adjust.size(), 2u);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[0].second, 1800.0 / 21600 * 8 * 100000, 1e-6);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[1].second, 25000, 1e-6);
}

// The legacy can's adjust is the depth of its top in 21600ths of the height.
TEST(SlideScene, LegacyCanTopByTheHeight) {
    pb::Deck deck;
    deck.addSlide(256).shape(pb::shape(22, 0, 0, 200, 800, {{0x0147, 2160}}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 1u);
    EXPECT_EQ(s.shapes[0].geometry.preset, "can");
    ASSERT_EQ(s.shapes[0].geometry.adjust.size(), 1u);
    EXPECT_NEAR(s.shapes[0].geometry.adjust[0].second, 40000, 1e-6);  // a tenth of the height, 0.4 of the width
}

// A legacy arc's box bounds the arc itself: the default quarter from the top to the right lies on
// the ellipse centred on the box's bottom left corner, drawn in a group over the box.
TEST(SlideScene, LegacyArcBoxBoundsTheArc) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::shape(19, 0, 0, 800, 400))
        .shape(pb::shape(19, 0, 0, 800, 400, {{0x0147, 180u << 16}, {0x0148, 270u << 16}, {kRotation, 30u << 16}}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    const draw::Shape& g = s.shapes[0];
    ASSERT_EQ(g.kind, draw::Shape::Kind::Group);
    ASSERT_EQ(g.children.size(), 1u);
    const draw::Shape& arc = g.children[0];
    EXPECT_EQ(arc.geometry.preset, "arc");
    EXPECT_NEAR(arc.box.x, -100, 1e-9);
    EXPECT_NEAR(arc.box.y, 0, 1e-9);
    EXPECT_NEAR(arc.box.w, 200, 1e-9);
    EXPECT_NEAR(arc.box.h, 100, 1e-9);
    ASSERT_EQ(arc.geometry.adjust.size(), 2u);
    EXPECT_NEAR(arc.geometry.adjust[0].second, 16200000, 1e-3);
    // The upper left quarter: its ellipse centred on the box's bottom right corner; the group
    // carries the turn.
    const draw::Shape& h = s.shapes[1];
    EXPECT_DOUBLE_EQ(h.rotation, 30);
    EXPECT_DOUBLE_EQ(h.children.at(0).rotation, 0);
    EXPECT_NEAR(h.children[0].box.x, 0, 1e-9);
    EXPECT_NEAR(h.children[0].box.w, 200, 1e-9);
}

// A shape flipped along one axis turns the other way; flipped along both, or not at all, as stored.
TEST(SlideScene, FlippedShapesTurnTheOtherWay) {
    pb::Deck deck;
    for (std::uint8_t flips : {0x00, 0x40, 0x80, 0xC0}) {
        Bytes b = pb::shape(3, 0, 0, 800, 400, {{kRotation, 30u << 16}});
        b[20] = std::uint8_t(b[20] | flips);
        deck.addSlide(256).shape(b);
    }
    auto show = load(deck);
    const double want[4] = {30, 330, 330, 30};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(show->getSlides()[i].toScene().shapes.at(0).rotation, want[i]);
    }
}

// Shadings to the shape or its centre start at the outline: the fill colour lies there (for
// focus 0 and 100 alike) and the back colour at the focus, where the model's path gradients start.
TEST(SlideScene, PathShadingsRunFromTheOutlineToTheFocus) {
    constexpr std::uint32_t red = 0x0000FF, blue = 0xFF0000;
    struct Case {
        std::uint32_t type;
        std::int32_t focus;
        std::vector<std::pair<double, bool>> stops;  // position from the focus, is the fill colour
    };
    const std::vector<Case> cases = {
        {6, 0, {{0, false}, {1, true}}},
        {6, 100, {{0, false}, {1, true}}},
        {5, -100, {{0, false}, {1, true}}},
        {5, 30, {{0, false}, {0.7, true}, {1, false}}},
    };
    pb::Deck deck;
    for (const Case& c : cases)
        deck.addSlide(256).shape(pb::shape(1, 0, 0, 80, 80,
                                           {{0x0180, c.type}, {kFillColor, red}, {0x0183, blue}, {0x018C, std::uint32_t(c.focus)}}));
    auto show = load(deck);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        draw::Scene s = show->getSlides()[i].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        const draw::Fill& f = s.shapes[0].fill;
        ASSERT_EQ(f.kind, draw::Fill::Kind::PathGradient);
        ASSERT_EQ(f.stops.size(), cases[i].stops.size());
        for (std::size_t k = 0; k < f.stops.size(); ++k) {
            EXPECT_NEAR(f.stops[k].position, cases[i].stops[k].first, 1e-9);
            draw::Color want = cases[i].stops[k].second ? draw::Color{255, 0, 0, 1} : draw::Color{0, 0, 255, 1};
            EXPECT_EQ(f.stops[k].color, want);
        }
    }
}

// A shading keeps its direction on the page when its shape is turned or flipped: the renderer
// turns and flips fills with their shapes, so the lowered angle undoes both.
TEST(SlideScene, ShadingStaysOnThePageUnderTurnsAndFlips) {
    struct Case {
        std::uint32_t rotation, flips;  // degrees; shape flags 0x40 flipH, 0x80 flipV
        double drawAngle;
    };
    // fillAngle -90: a ramp drawn at 180 degrees on the page.
    const std::vector<Case> cases = {{0, 0, 180}, {90, 0, 90}, {270, 0x80, 270}, {0, 0x40, 0}, {180, 0xC0, 180}};
    pb::Deck deck;
    for (const Case& c : cases) {
        Bytes b = pb::shape(1, 0, 0, 80, 80, {{0x0180, 7}, {0x018B, std::uint32_t(-90 * 65536)}, {kRotation, c.rotation << 16}});
        b[20] = std::uint8_t(b[20] | c.flips);  // the FSP flags' low byte
        deck.addSlide(256).shape(b);
    }
    auto show = load(deck);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        draw::Scene s = show->getSlides()[i].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        EXPECT_EQ(s.shapes[0].flipH, (cases[i].flips & 0x40) != 0);
        EXPECT_NEAR(s.shapes[0].fill.angle, cases[i].drawAngle, 1e-9);
    }
}

// Text booleans bit 2 asks for text shrunk until it fits, unless bit 1 grows the shape instead;
// without it overflowing text keeps its size.
TEST(SlideScene, ShrinkTextOnOverflowFromTheTextBooleans) {
    auto textBox = [](std::uint32_t booleans) {
        Bytes box = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, pb::utf16("long text"))});
        return pb::shape(1, 0, 0, 576, 96, {{0x00BF, booleans}}, {}, {box});
    };
    pb::Deck deck;
    deck.addSlide(256).shape(textBox(0x00040004)).shape(textBox(0x00060002)).shape(textBox(0x00000004)).shape(textBox(0x00060006));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 4u);
    for (const auto& sh : s.shapes) ASSERT_TRUE(sh.text);
    EXPECT_TRUE(s.shapes[0].text->shrinkOnOverflow);
    EXPECT_FALSE(s.shapes[1].text->shrinkOnOverflow);  // fit shape to text only
    EXPECT_FALSE(s.shapes[2].text->shrinkOnOverflow);  // the bit without its "use" bit
    EXPECT_FALSE(s.shapes[3].text->shrinkOnOverflow);  // the shape grows to fit instead

    // Body text shrinks unless the shape says otherwise (the older versions' default); titles
    // and centred body text do not.
    pb::Deck bodies;
    bodies.addSlide(256)
        .shape(pb::placeholderShape(14, "body", ppt::Body))
        .shape(pb::placeholderShape(13, "title", ppt::Title))
        .shape(pb::placeholderShape(18, "subtitle", ppt::CenterBody));
    draw::Scene b = load(bodies)->getSlides()[0].toScene();
    ASSERT_EQ(b.shapes.size(), 3u);
    ASSERT_TRUE(b.shapes[0].text && b.shapes[1].text && b.shapes[2].text);
    EXPECT_TRUE(b.shapes[0].text->shrinkOnOverflow);
    EXPECT_FALSE(b.shapes[1].text->shrinkOnOverflow);
    EXPECT_FALSE(b.shapes[2].text->shrinkOnOverflow);
}

// A system-index back colour modifies the fill colour: red byte 0xF0 names it, green's low half
// the operation, blue the amount. Read the other way round the modification was lost.
TEST(SlideScene, BackColourDerivedFromTheFillColour) {
    pb::Deck deck;
    for (std::uint32_t back : {0x107F01F0u, 0x106602F0u, 0x100000F0u})
        deck.addSlide(256).shape(pb::shape(1, 0, 0, 80, 80, {{0x0180, 7}, {kFillColor, 0x0000C8}, {0x0183, back}}));
    auto show = load(deck);
    const draw::Color want[] = {{99, 0, 0, 1}, {233, 153, 153, 1}, {200, 0, 0, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        draw::Scene s = show->getSlides()[i].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        ASSERT_EQ(s.shapes[0].fill.stops.size(), 2u);
        EXPECT_EQ(s.shapes[0].fill.stops[0].color, (draw::Color{200, 0, 0, 1}));
        EXPECT_EQ(s.shapes[0].fill.stops[1].color, want[i]);
    }
}

// Text boxes take the document's own text style before the master's "other" style: with the
// master's, text boxes of decks that carry both came out a size too large.
TEST(SlideScene, TextBoxesTakeTheDocumentTextStyle) {
    pb::Deck deck;
    deck.options.masterRecords = {pb::textMasterStyle(ppt::Other, 40), pb::textMasterStyle(ppt::Body, 32)};
    deck.options.documentRecords = {pb::container(0x03F2, {pb::textMasterStyle(ppt::Other, 24)})};
    deck.addSlide(256).shape(pb::textShape("box", ppt::Other)).shape(pb::placeholderShape(14, "body", ppt::Body));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    ASSERT_TRUE(s.shapes[0].text && s.shapes[1].text);
    EXPECT_DOUBLE_EQ(s.shapes[0].text->paragraphs.at(0).runs.at(0).size, 24);
    EXPECT_DOUBLE_EQ(s.shapes[1].text->paragraphs.at(0).runs.at(0).size, 32);

    pb::Deck masterOnly;
    masterOnly.options.masterRecords = {pb::textMasterStyle(ppt::Other, 40)};
    masterOnly.addSlide(256).shape(pb::textShape("box", ppt::Other));
    draw::Scene m = load(masterOnly)->getSlides()[0].toScene();
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(m.shapes[0].text->paragraphs.at(0).runs.at(0).size, 40);
}

TEST(SlideScene, GeometryFlagsAndVisibility) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::shape(2, 0, 0, 800, 400, {{0x0147, 3600}}))               // round rectangle, adjust
        .shape(pb::shape(3, 0, 0, 800, 400, {{kRotation, 90u << 16}}))       // ellipse turned 90 degrees
        .shape(pb::shape(1, 0, 0, 8, 8, {{kFillBooleans, 0x00100000}, {kLineBooleans, 0x00080000}}))
        .shape(pb::shape(1, 0, 0, 8, 8, {{0x03BF, 0x00020002}}))             // hidden
        .shape(pb::groupShape({pb::shape(1), pb::textShape("in group", ppt::Other)}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 4u);
    EXPECT_EQ(s.shapes[0].geometry.preset, "roundRect");
    ASSERT_EQ(s.shapes[0].geometry.adjust.size(), 1u);
    EXPECT_EQ(s.shapes[0].geometry.adjust[0].first, "adj");
    EXPECT_NEAR(s.shapes[0].geometry.adjust[0].second, 16667, 1);
    EXPECT_EQ(s.shapes[1].geometry.preset, "ellipse");
    EXPECT_DOUBLE_EQ(s.shapes[1].rotation, 90);
    // A box stored for a quarter turn is the unturned box swapped about its centre.
    EXPECT_DOUBLE_EQ(s.shapes[1].box.w, 50);
    EXPECT_DOUBLE_EQ(s.shapes[1].box.h, 100);
    EXPECT_DOUBLE_EQ(s.shapes[1].box.x, 25);
    EXPECT_EQ(s.shapes[2].fill.kind, draw::Fill::Kind::None);
    EXPECT_EQ(s.shapes[2].line.fill.kind, draw::Fill::Kind::None);
    const draw::Shape& g = s.shapes[3];
    EXPECT_EQ(g.kind, draw::Shape::Kind::Group);
    EXPECT_DOUBLE_EQ(g.childBox.w, 576);
    ASSERT_EQ(g.children.size(), 2u);
    ASSERT_TRUE(g.children[1].text);
    EXPECT_EQ(g.children[1].text->paragraphs.at(0).runs.at(0).text, "in group");
}

// A group's child space is its stored rectangle (0..576 here), widened to the children that reach
// beyond it, so that the whole drawing fits the group's box; children inside it leave it as stored.
TEST(SlideScene, GroupChildSpaceCoversItsChildren) {
    struct Case {
        const char* name;
        std::int32_t l, t, r, b;     // the child's anchor
        draw::Rect childBox;         // the group's child space
    } cases[] = {
        {"inside", 100, 100, 300, 200, {0, 0, 576, 576}},
        {"beyond right and bottom", 288, 288, 1152, 864, {0, 0, 1152, 864}},
        {"beyond left and top", -288, -144, 288, 288, {-288, -144, 864, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pb::Deck deck;
        deck.addSlide(256).shape(pb::groupShape({pb::shape(1, 0, 0, 576, 576), pb::shape(1, c.l, c.t, c.r, c.b)}));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        const draw::Shape& g = s.shapes[0];
        ASSERT_EQ(g.kind, draw::Shape::Kind::Group);
        EXPECT_DOUBLE_EQ(g.box.w, 72);  // the group's own anchor: 576 master units
        EXPECT_DOUBLE_EQ(g.childBox.x, c.childBox.x);
        EXPECT_DOUBLE_EQ(g.childBox.y, c.childBox.y);
        EXPECT_DOUBLE_EQ(g.childBox.w, c.childBox.w);
        EXPECT_DOUBLE_EQ(g.childBox.h, c.childBox.h);
    }
}

// A placeholder is drawn as a rectangle: for an ellipse, the one its text is placed in, not the
// ellipse's box. Shapes that are not placeholders keep their geometry.
TEST(SlideScene, PlaceholderIsDrawnAsItsTextRectangle) {
    pb::Deck deck;
    deck.addSlide(256)
        .shape(pb::placeholderShape(14, "body", ppt::Body, 3))
        .shape(pb::placeholderShape(14, "body", ppt::Body, 1))
        .shape(pb::shape(3, 0, 0, 576, 576));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 3u);
    const double inset = 72 * (1 - std::sqrt(0.5)) / 2;  // the ellipse's inscribed square
    EXPECT_EQ(s.shapes[0].geometry.preset, "rect");
    EXPECT_NEAR(s.shapes[0].box.x, inset, 0.01);
    EXPECT_NEAR(s.shapes[0].box.y, inset, 0.01);
    EXPECT_NEAR(s.shapes[0].box.w, 72 - 2 * inset, 0.01);
    EXPECT_NEAR(s.shapes[0].box.h, 72 - 2 * inset, 0.01);
    EXPECT_TRUE(s.shapes[0].text);
    EXPECT_EQ(s.shapes[1].geometry.preset, "rect");
    EXPECT_DOUBLE_EQ(s.shapes[1].box.w, 72);
    EXPECT_EQ(s.shapes[2].geometry.preset, "ellipse");
    EXPECT_DOUBLE_EQ(s.shapes[2].box.w, 72);
}

TEST(SlideScene, TextTakesTheMasterStyleOfItsType) {
    pb::Deck deck = deckWithMaster();
    deck.addSlide(256)
        .shape(pb::placeholderShape(14, "body one\rbody\vtwo", ppt::Body))
        .shape(pb::placeholderShape(13, "title", ppt::Title))
        .shape(pb::placeholderShape(16, "centred body", ppt::CenterBody));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 4u);  // the master's rectangle and three placeholders
    const auto& body = s.shapes[1].text->paragraphs;
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body[0].runs.at(0).text, "body one");
    EXPECT_EQ(body[1].runs.at(0).text, "body\ntwo");
    EXPECT_DOUBLE_EQ(body[0].runs[0].size, 40);
    EXPECT_DOUBLE_EQ(s.shapes[2].text->paragraphs.at(0).runs.at(0).size, 18);   // no title style
    EXPECT_DOUBLE_EQ(s.shapes[3].text->paragraphs.at(0).runs.at(0).size, 40);   // inherits the body style
    // Placeholders that say nothing about fill or line have neither.
    EXPECT_EQ(s.shapes[1].fill.kind, draw::Fill::Kind::None);
    EXPECT_EQ(s.shapes[1].line.fill.kind, draw::Fill::Kind::None);
}

TEST(SlideScene, PicturesFromTheStore) {
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    pb::Deck deck;
    deck.options.blips = {pb::bitmapBlip(png)};
    deck.addSlide(256)
        .shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 1}, {0x0102, 0x8000}}))
        .shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 7}}))  // no such blip
        .shape(pb::shape(1, 0, 0, 80, 80, {{0x0180, 3}, {0x0186, 1}}));
    auto show = load(deck);
    draw::Scene s = show->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 3u);
    EXPECT_EQ(s.shapes[0].kind, draw::Shape::Kind::Picture);
    ASSERT_TRUE(s.shapes[0].fill.picture);
    EXPECT_EQ(s.shapes[0].fill.picture->format, draw::Picture::Format::Png);
    EXPECT_EQ(s.shapes[0].fill.picture->data, png);
    EXPECT_DOUBLE_EQ(s.shapes[0].fill.crop.left, 0.5);
    EXPECT_EQ(s.shapes[1].fill.kind, draw::Fill::Kind::None);
    EXPECT_EQ(s.shapes[2].fill.kind, draw::Fill::Kind::Picture);
    EXPECT_EQ(s.shapes[2].fill.picture, s.shapes[0].fill.picture);  // one decoded copy, shared
}

// Serif faces that are seldom installed fall back to Times New Roman, symbol fonts never; text
// in the Symbol font shows the Greek letters it stands for.
TEST(SlideScene, FontsOfTheFontCollection) {
    auto entity = [](const std::string& name, std::uint8_t charset, std::uint8_t pitchAndFamily) {
        Bytes face = pb::utf16(name);
        face.resize(64, 0);
        return pb::atom(0x0FB7, pb::cat({face, pb::u8(charset), pb::u8(0), pb::u8(4), pb::u8(pitchAndFamily)}));
    };
    auto styled = [](const std::string& text, std::uint16_t fontRef) {
        std::uint32_t n = std::uint32_t(text.size() + 1);
        Bytes style = pb::atom(0x0FA1, pb::cat({pb::u32(n), pb::u16(0), pb::u32(0), pb::u32(n), pb::u32(0x10000), pb::u16(fontRef)}));
        Bytes box = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, pb::utf16(text)), style});
        return pb::shape(202, 0, 0, 576, 576, {}, {}, {box});
    };
    pb::Deck deck;
    deck.options.documentRecords = {pb::container(
        0x03F2, {pb::container(0x07D5, {entity("Arial", 0, 0x22), entity("Palatino", 0, 0x12), entity("Symbol", 2, 0x12)})})};
    deck.addSlide(256).shape(styled("serif", 1)).shape(styled("abp", 2)).shape(styled("sans", 0));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 3u);
    auto run = [&](std::size_t i) { return s.shapes[i].text->paragraphs.at(0).runs.at(0); };
    EXPECT_EQ(run(0).font, "DejaVu Serif");  // a roman face that is seldom installed
    EXPECT_EQ(run(1).font, "Symbol");
    EXPECT_EQ(run(1).text, "\u03B1\u03B2\u03C0");  // alpha, beta, pi
    EXPECT_EQ(run(2).font, "Arial");
}

// Private-use characters (U+F020..U+F0FF) show the shapes of the run's symbol font, which the
// character format names apart from the text font; whole runs set in a symbol font show its
// shapes too.
TEST(SlideScene, SymbolFontCharactersAmongText) {
    auto entity = [](const std::string& name) {
        Bytes face = pb::utf16(name);
        face.resize(64, 0);
        return pb::atom(0x0FB7, pb::cat({face, pb::u8(2), pb::u8(0), pb::u8(4), pb::u8(0x02)}));
    };
    // One character run: text font `font`, symbol font `symbol` (none when negative).
    auto styled = [](const std::u16string& text, std::uint16_t font, int symbol) {
        std::uint32_t n = std::uint32_t(text.size() + 1);
        Bytes cf = symbol >= 0 ? pb::cat({pb::u32(0x810000), pb::u16(font), pb::u16(std::uint16_t(symbol))})
                               : pb::cat({pb::u32(0x10000), pb::u16(font)});
        Bytes style = pb::atom(0x0FA1, pb::cat({pb::u32(n), pb::u16(0), pb::u32(0), pb::u32(n), cf}));
        Bytes chars;
        for (char16_t c : text) chars = pb::cat({chars, pb::u16(c)});
        Bytes box = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, chars), style});
        return pb::shape(202, 0, 0, 576, 576, {}, {}, {box});
    };
    struct Case {
        std::u16string text;
        std::uint16_t font;
        int symbol;
        const char* shown;
    };
    // Fonts: 0 Arial, 1 Symbol, 2 Wingdings, 3 Monotype Sorts.
    const Case cases[] = {
        {u"\uF0D6 Task", 0, 1, "\u221A Task"},  // radical sign from Symbol among Arial text
        {u"a\uF0B3b", 0, 1, "a\u2265b"},        // greater-or-equal
        {u"\uF0FC done", 0, 2, "\u2714 done"},  // Wingdings check mark
        {u"\uF06C", 0, 3, "\u25CF"},            // Monotype Sorts round dot
        {u"\uF0FC", 2, -1, "\u2714"},           // the run itself in Wingdings
        {u"ab", 1, -1, "\u03B1\u03B2"},         // the run itself in Symbol: Greek letters
        {u"\uF0D6 ab", 0, -1, "\uF0D6 ab"},     // no symbol font: left as stored
        {u"ab", 0, 1, "ab"},                    // a symbol font leaves ordinary characters alone
    };
    pb::Deck deck;
    deck.options.documentRecords = {pb::container(
        0x03F2, {pb::container(0x07D5, {entity("Arial"), entity("Symbol"), entity("Wingdings"), entity("Monotype Sorts")})})};
    auto& slide = deck.addSlide(256);
    for (const Case& c : cases) slide.shape(styled(c.text, c.font, c.symbol));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(s.shapes[i].text) << i;
        EXPECT_EQ(s.shapes[i].text->paragraphs.at(0).runs.at(0).text, cases[i].shown) << i;
    }
}
// Picture bullets of the later versions: the document's bullet pictures in its ___PPT9 tag, the
// master's choice per level (TextMasterStyle9Atom) and a text box's own entries, which its
// character runs select (pp9rt); a negative reference turns the picture off.
TEST(SlideScene, PictureBulletsFromTheLaterVersionTags) {
    auto pp9 = [](const std::vector<Bytes>& records) {
        Bytes blob = pb::atom(0x138B, pb::cat(records));
        return pb::container(0x1388, {pb::container(0x138A, {pb::atom(0x0FBA, pb::utf16("___PPT9")), blob})});
    };
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
    Bytes blip = pb::atom(0xF01E, pb::cat({Bytes(16, 0x22), pb::u8(0xFF), png}), 0x6E0);
    Bytes collection = pb::container(0x07F8, {pb::atom(0x07F9, pb::cat({pb::u8(6), pb::u8(0), blip}))});
    // TextPFException9 with a bullet picture reference, empty TextCFException9 (and TextSIException).
    auto pf9 = [](std::int16_t blipRef, bool withSpecialInfo) {
        Bytes b = pb::cat({pb::u32(0x800000), pb::u16(std::uint16_t(blipRef)), pb::u32(0)});
        return withSpecialInfo ? pb::cat({b, pb::u32(0)}) : b;
    };
    // Body text style: bullets on at both levels; level 0 takes picture 0 in the master.
    Bytes bodyStyle = pb::atom(0x0FA3, pb::cat({pb::u16(2), pb::u32(0x1), pb::u16(1), pb::u32(0), pb::u32(0x1), pb::u16(1), pb::u32(0)}),
                               ppt::Body);
    Bytes bodyStyle9 = pb::atom(0x0FAD, pb::cat({pb::u16(2), pf9(0, false), pb::cat({pb::u32(0), pb::u32(0)})}), ppt::Body);

    // A text box with two bulleted paragraphs; the second one's run selects entry 1 (pp9rt 1).
    std::u16string text = u"one\rtwo";
    Bytes chars;
    for (char16_t c : text) chars = pb::cat({chars, pb::u16(c)});
    Bytes style = pb::atom(0x0FA1, pb::cat({pb::u32(4), pb::u16(0), pb::u32(0x1), pb::u16(1),  // "one\r": bullet on
                                            pb::u32(4), pb::u16(0), pb::u32(0x1), pb::u16(1),  // "two" and the end mark
                                            pb::u32(4), pb::u32(0x400), pb::u16(0),            // pp9rt 0
                                            pb::u32(4), pb::u32(0x400), pb::u16(0x400)}));     // pp9rt 1
    Bytes box = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, chars), style});
    Bytes ownEntries = pp9({pb::atom(0x0FAC, pb::cat({pf9(-1, true), pf9(0, true)}))});

    pb::Deck deck;
    deck.options.documentRecords = {pb::container(0x07D0, {pp9({collection})})};
    deck.options.masterRecords = {bodyStyle, pp9({bodyStyle9})};
    deck.addSlide(256)
        .shape(pb::placeholderShape(14, "first\rsecond", ppt::Body))
        .shape(pb::shape(202, 0, 0, 576, 576, {}, {ownEntries}, {box}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    ASSERT_TRUE(s.shapes[0].text && s.shapes[1].text);
    const auto& body = s.shapes[0].text->paragraphs;
    ASSERT_FALSE(body.empty());
    ASSERT_EQ(body[0].bullet.kind, draw::Bullet::Kind::Picture);  // the master's level 0
    ASSERT_TRUE(body[0].bullet.picture);
    EXPECT_EQ(body[0].bullet.picture->format, draw::Picture::Format::Png);
    EXPECT_EQ(body[0].bullet.picture->data, png);
    const auto& own = s.shapes[1].text->paragraphs;
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].bullet.kind, draw::Bullet::Kind::Char);     // entry 0 turns the picture off
    EXPECT_EQ(own[1].bullet.kind, draw::Bullet::Kind::Picture);  // entry 1 names picture 0
}

// Damaged ___PPT9 tags: records that run past their blob, a blip entry too short for its blip,
// a truncated level list. What can be read is used; the rest is left out without failing.
TEST(SlideScene, DamagedLaterVersionTagsAreLeftOut) {
    auto pp9 = [](const Bytes& blobBody) {
        return pb::container(0x1388, {pb::container(0x138A, {pb::atom(0x0FBA, pb::utf16("___PPT9")), pb::atom(0x138B, blobBody)})});
    };
    Bytes pastEnd = pb::atom(0x07F8, Bytes(4, 0));
    pb::patchLength(pastEnd, 0, 4000);  // the collection claims more than the blob holds
    Bytes shortBlip = pb::container(0x07F8, {pb::atom(0x07F9, pb::cat({pb::u8(6), pb::u8(0), pb::u32(0x6E00F01E)}))});
    Bytes truncatedLevels = pb::atom(0x0FAD, pb::cat({pb::u16(5), pb::u32(0x800000)}), ppt::Body);  // blip ref missing
    Bytes bodyStyle = pb::atom(0x0FA3, pb::cat({pb::u16(1), pb::u32(0x1), pb::u16(1), pb::u32(0)}), ppt::Body);
    for (const Bytes& docBlob : {pastEnd, shortBlip}) {
        pb::Deck deck;
        deck.options.documentRecords = {pb::container(0x07D0, {pp9(docBlob)})};
        deck.options.masterRecords = {bodyStyle, pp9(truncatedLevels)};
        deck.addSlide(256).shape(pb::placeholderShape(14, "item", ppt::Body));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        ASSERT_EQ(s.shapes.size(), 1u);
        ASSERT_TRUE(s.shapes[0].text);
        EXPECT_EQ(s.shapes[0].text->paragraphs.at(0).bullet.kind, draw::Bullet::Kind::Char);
    }
}

// Numbered lists of the later versions (TextPFException9 autonumber scheme and start): numbers
// count on at a level, a deeper level starts its own count and leaves the outer one going.
TEST(SlideScene, NumberedParagraphsFromTheLaterVersionTags) {
    // Paragraphs: level 0, 0, 1, 1, 0; all bulleted, all selecting entry 0 (pp9rt 0).
    const int levels[] = {0, 0, 1, 1, 0};
    std::u16string text = u"a\rb\rc\rd\re";
    Bytes chars, paras;
    for (char16_t c : text) chars = pb::cat({chars, pb::u16(c)});
    for (int l : levels) paras = pb::cat({paras, pb::u32(2), pb::u16(std::uint16_t(l)), pb::u32(0x1), pb::u16(1)});
    Bytes style = pb::atom(0x0FA1, pb::cat({paras, pb::u32(10), pb::u32(0x400), pb::u16(0)}));
    Bytes box = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, chars), style});
    // Entry 0: numbered, scheme 3 (arabic with a period) from 6; no picture.
    Bytes entry = pb::cat({pb::u32(0x03800000), pb::u16(0xFFFF), pb::u16(1), pb::u16(3), pb::u16(6), pb::u32(0), pb::u32(0)});
    Bytes blob = pb::atom(0x138B, pb::atom(0x0FAC, entry));
    Bytes tags = pb::container(0x1388, {pb::container(0x138A, {pb::atom(0x0FBA, pb::utf16("___PPT9")), blob})});
    pb::Deck deck;
    deck.addSlide(256).shape(pb::shape(202, 0, 0, 576, 576, {}, {tags}, {box}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 1u);
    ASSERT_TRUE(s.shapes[0].text);
    const auto& ps = s.shapes[0].text->paragraphs;
    ASSERT_EQ(ps.size(), 5u);
    const int want[] = {6, 7, 6, 7, 8};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ps[i].bullet.kind, draw::Bullet::Kind::AutoNumber) << i;
        EXPECT_EQ(ps[i].bullet.numberScheme, "arabicPeriod") << i;
        EXPECT_EQ(ps[i].autoNumber, want[i]) << i;
    }
}

// Washout, greyscale and a transparent colour, as the picture properties store them.
TEST(SlideScene, PictureModes) {
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pb::Deck deck;
    deck.options.blips = {pb::bitmapBlip(png)};
    deck.addSlide(256)
        .shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 1}, {0x0109, 0x599A}, {0x0108, 0x4CCD}, {0x013F, 0x00040004},
                                            {0x0107, 0x00FFFFFF}}))
        .shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 1}, {0x0108, 0x20000}}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    const draw::Fill& washed = s.shapes[0].fill;
    EXPECT_NEAR(washed.brightness, 0.7, 0.01);
    EXPECT_NEAR(washed.contrast, -0.7, 0.01);
    EXPECT_EQ(washed.recolor, draw::Fill::Recolor::Grayscale);
    ASSERT_TRUE(washed.transparentColor);
    EXPECT_EQ(*washed.transparentColor, (draw::Color{255, 255, 255, 1}));
    EXPECT_DOUBLE_EQ(s.shapes[1].fill.contrast, 0.5);  // twice the contrast
    EXPECT_DOUBLE_EQ(s.shapes[1].fill.brightness, 0);
    EXPECT_FALSE(s.shapes[1].fill.transparentColor);
}

TEST(SlideScene, HyperlinksAndSlideNumberFields) {
    pb::Deck deck = deckWithMaster();
    Bytes textbox = pb::container(
        0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, pb::utf16("see here, page *")),
                 pb::container(0x0FF2, {pb::atom(0x0FF3, Bytes(16, 0))}), pb::atom(0x0FDF, pb::cat({pb::u32(4), pb::u32(8)})),
                 pb::atom(0x0FD8, pb::u32(15))});
    deck.addSlide(256);
    deck.addSlide(257).shape(pb::shape(202, 0, 0, 576, 576, {}, {}, {textbox}));
    draw::Scene s = load(deck)->getSlides()[1].toScene();
    const auto& runs = s.shapes.back().text->paragraphs.at(0).runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "see ");
    EXPECT_EQ(runs[1].text, "here");
    EXPECT_TRUE(runs[1].underline);
    EXPECT_EQ(runs[1].color, (draw::Color{0xFF, 0xFF, 0x00, 1}));  // scheme 6 (0x00FFFF as 0x00BBGGRR)
    EXPECT_FALSE(runs[2].underline);
    EXPECT_EQ(runs[2].text, ", page 2");
}

// Character colours: scheme indexes take the scheme's colour; the RGB index and the
// "undefined" index 0xFF, which writers store with an RGB colour, take the stored colour.
TEST(SlideScene, CharacterColoursByIndex) {
    pb::Deck deck = deckWithMaster();
    auto colourRun = [](std::uint32_t count, std::uint32_t colour) {
        return pb::cat({pb::u32(count), pb::u32(0x00040000), pb::u32(colour)});
    };
    Bytes style = pb::cat({pb::u32(4), pb::u16(0), pb::u32(0),  // one paragraph run, no exceptions
                           colourRun(1, 0x04000000), colourRun(1, 0xFE0000FF), colourRun(2, 0xFFFFFFFF)});
    Bytes textbox = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, pb::utf16("abc")),
                                           pb::atom(0x0FA1, style)});
    deck.addSlide(256).shape(pb::shape(202, 0, 0, 576, 576, {}, {}, {textbox}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    const auto& runs = s.shapes.back().text->paragraphs.at(0).runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].color, (draw::Color{0, 0xFF, 0, 1}));  // scheme 4
    EXPECT_EQ(runs[1].color, (draw::Color{0xFF, 0, 0, 1}));
    EXPECT_EQ(runs[2].color, (draw::Color{0xFF, 0xFF, 0xFF, 1}));
}

// Text kept in the slide list is laid out with the ruler of the shape that refers to it.
TEST(SlideScene, OutlineTextTakesTheShapesRuler) {
    pb::Deck deck = deckWithMaster();
    Bytes ruler = pb::cat({pb::u32(0x108), pb::u16(288), pb::u16(0)});  // leftMargin1, indent1
    Bytes textbox = pb::container(0xF00D, {pb::atom(0x0F9E, pb::i32(0)), pb::atom(0x0FA6, ruler)});
    deck.addSlide(256).outline("outline text", ppt::Body).shape(pb::shape(202, 0, 0, 576, 576, {}, {}, {textbox}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_TRUE(s.shapes.back().text);
    const draw::Paragraph& p = s.shapes.back().text->paragraphs.at(0);
    EXPECT_EQ(p.runs.at(0).text, "outline text");
    EXPECT_DOUBLE_EQ(p.marginLeft, 36);
    EXPECT_DOUBLE_EQ(p.indent, -36);
}

// The ruler's default tab and tab stops apply to the text; a ruler whose stops run past its end
// keeps what came before them.
TEST(SlideScene, RulerTabStops) {
    auto tabsOf = [](const Bytes& ruler) {
        pb::Deck deck = deckWithMaster();
        Bytes textbox = pb::container(0xF00D, {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, pb::utf16("a\tb")),
                                               pb::atom(0x0FA6, ruler)});
        deck.addSlide(256).shape(pb::shape(202, 0, 0, 576, 576, {}, {}, {textbox}));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        return s.shapes.back().text->paragraphs.at(0);
    };
    draw::Paragraph p = tabsOf(pb::cat({pb::u32(0x5), pb::u16(288), pb::u16(2), pb::u16(144), pb::u16(0), pb::u16(432), pb::u16(0)}));
    EXPECT_DOUBLE_EQ(p.defaultTab, 36);
    EXPECT_EQ(p.tabStops, (std::vector<double>{18, 54}));
    draw::Paragraph cut = tabsOf(pb::cat({pb::u32(0x5), pb::u16(288), pb::u16(9), pb::u16(144), pb::u16(0)}));
    EXPECT_DOUBLE_EQ(cut.defaultTab, 36);
    EXPECT_TRUE(cut.tabStops.empty());
}

// Tab stops that only the master's text style gives are not set: such text tabs at the default
// interval. The text's own paragraph format and ruler set stops.
TEST(SlideScene, MasterStyleTabStopsAreNotSet) {
    // TxMasterStyleAtom for text boxes: one level whose paragraph format has stops at 36 and 54 pt.
    Bytes masterTabs = pb::atom(0x0FA3, pb::cat({pb::u16(1), pb::u32(0x100000), pb::u16(2), pb::u16(288), pb::u16(0), pb::u16(432),
                                                 pb::u16(0), pb::u32(0)}),
                                ppt::Other);
    auto paragraphOf = [&](const Bytes& paragraphFormat, const std::optional<Bytes>& ruler) {
        pb::Deck deck;
        deck.options.masterRecords = {masterTabs};
        Bytes style = pb::atom(0x0FA1, pb::cat({pb::u32(4), pb::u16(0), paragraphFormat, pb::u32(4), pb::u32(0)}));
        std::vector<Bytes> records = {pb::atom(0x0F9F, pb::u32(ppt::Other)), pb::atom(0x0FA0, pb::utf16("a\tb")), style};
        if (ruler) records.push_back(pb::atom(0x0FA6, *ruler));
        deck.addSlide(256).shape(pb::shape(202, 0, 0, 576, 576, {}, {}, {pb::container(0xF00D, records)}));
        draw::Scene s = load(deck)->getSlides()[0].toScene();
        return s.shapes.back().text->paragraphs.at(0);
    };
    EXPECT_TRUE(paragraphOf(pb::u32(0), std::nullopt).tabStops.empty());
    EXPECT_EQ(paragraphOf(pb::cat({pb::u32(0x100000), pb::u16(1), pb::u16(144), pb::u16(0)}), std::nullopt).tabStops,
              (std::vector<double>{18}));
    EXPECT_EQ(paragraphOf(pb::u32(0), pb::cat({pb::u32(0x4), pb::u16(1), pb::u16(720), pb::u16(0)})).tabStops,
              (std::vector<double>{90}));
}

TEST(SlideScene, FootersAsTheSettingsAsk) {
    auto footerDeck = [](std::uint16_t flags) {
        pb::Deck deck;
        deck.options.masterShapes = {pb::placeholderShape(8, "page *", ppt::Other),
                                     pb::placeholderShape(9, "", ppt::Other)};
        deck.options.documentRecords = {pb::container(
            0x0FD9, {pb::atom(0x0FDA, pb::cat({pb::u16(0), pb::u16(flags)})), pb::atom(0x0FBA, pb::utf16("Workshop"), 2)}, 3)};
        deck.addSlide(256);
        deck.addSlide(257);
        return load(deck);
    };
    auto texts = [](const draw::Scene& s) {
        std::vector<std::string> out;
        for (const auto& sh : s.shapes)
            if (sh.text && !sh.text->paragraphs.empty() && !sh.text->paragraphs[0].runs.empty())
                out.push_back(sh.text->paragraphs[0].runs[0].text);
        return out;
    };
    auto shown = footerDeck(0x28);  // slide number and footer
    EXPECT_EQ(texts(shown->getSlides()[0].toScene()), (std::vector<std::string>{"page 1", "Workshop"}));
    EXPECT_EQ(texts(shown->getSlides()[1].toScene()), (std::vector<std::string>{"page 2", "Workshop"}));
    EXPECT_TRUE(texts(footerDeck(0)->getSlides()[0].toScene()).empty());
}

// Four workers lower slides of one loaded deck at once; every result is the same.
TEST(SlideScene, LoweringFromManyThreads) {
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pb::Deck deck = deckWithMaster();
    deck.options.blips = {pb::bitmapBlip(png)};
    for (int i = 0; i < 8; ++i) deck.addSlide(256 + i).shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 1}}));
    auto show = load(deck);
    std::vector<std::size_t> counts(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (const auto& slide : show->getSlides()) counts[std::size_t(t)] += slide.toScene().shapes.size();
        });
    for (auto& th : threads) th.join();
    for (std::size_t c : counts) EXPECT_EQ(c, 16u);
}

// --- Metafiles ------------------------------------------------------------------------------

Bytes wmfRecord(std::uint16_t fn, const Bytes& params) {
    return pb::cat({pb::u32(std::uint32_t((6 + params.size()) / 2)), pb::u16(fn), params});
}

Bytes wmf(const std::vector<Bytes>& records) {
    // Placeable header (bounds 0,0 - 1000,500), then the standard header.
    Bytes placeable = pb::cat({pb::u32(0x9AC6CDD7u), pb::u16(0), pb::u16(0), pb::u16(0), pb::u16(1000), pb::u16(500),
                               pb::u16(1440), pb::u32(0), pb::u16(0)});
    Bytes header = pb::cat({pb::u16(1), pb::u16(9), pb::u16(0x300), pb::u32(0), pb::u16(4), pb::u32(0), pb::u16(0)});
    std::vector<Bytes> parts{placeable, header};
    for (const Bytes& r : records) parts.push_back(r);
    parts.push_back(wmfRecord(0, {}));
    return pb::cat(parts);
}

Bytes dib(std::int32_t w, std::int32_t h) {
    Bytes header = pb::cat({pb::u32(40), pb::i32(w), pb::i32(h), pb::u16(1), pb::u16(24), pb::u32(0), pb::u32(0),
                            pb::u32(0), pb::u32(0), pb::u32(0), pb::u32(0)});
    return pb::cat({header, Bytes(std::size_t(((w * 3 + 3) & ~3) * h), 0x7F)});
}

TEST(Metafile, VectorWmfBecomesAGroupOverTheFrame) {
    Bytes m = wmf({
        wmfRecord(0x02FC, pb::cat({pb::u16(0), pb::u32(0x0000FF), pb::u16(0)})),  // red brush
        wmfRecord(0x012D, pb::u16(0)),                                            // select it
        wmfRecord(0x0324, pb::cat({pb::u16(3), pb::u16(0), pb::u16(0), pb::u16(1000), pb::u16(0), pb::u16(500), pb::u16(500)})),
        wmfRecord(0x0418, pb::cat({pb::u16(400), pb::u16(300), pb::u16(100), pb::u16(200)})),  // ellipse
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{10, 20, 200, 100});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, draw::Shape::Kind::Group);
    EXPECT_DOUBLE_EQ(g->childBox.w, 1000);
    EXPECT_DOUBLE_EQ(g->childBox.h, 500);
    ASSERT_EQ(g->children.size(), 2u);
    EXPECT_EQ(g->children[0].fill.color, (draw::Color{255, 0, 0, 1}));
    ASSERT_EQ(g->children[0].geometry.custom.size(), 1u);
    EXPECT_EQ(g->children[0].geometry.custom[0].commands.size(), 4u);  // move, two lines, close
    EXPECT_EQ(g->children[1].geometry.preset, "ellipse");
    EXPECT_DOUBLE_EQ(g->children[1].box.x, 200);
    EXPECT_DOUBLE_EQ(g->children[1].box.h, 300);
}

Bytes i16(int v) { return pb::u16(std::uint16_t(v)); }

// Writers move the window origin between the parts of a drawing (and save and restore it):
// each part is placed by the origin in force when it was drawn.
TEST(Metafile, PartsFollowTheWindowOriginOfTheirTime) {
    auto org = [](std::int16_t x, std::int16_t y) { return wmfRecord(0x020B, pb::cat({i16(y), i16(x)})); };
    auto rect = [](std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b) {
        return wmfRecord(0x041B, pb::cat({i16(b), i16(r), i16(t), i16(l)}));
    };
    Bytes m = wmf({
        wmfRecord(0x020C, pb::cat({i16(500), i16(1000)})),  // window extent 1000 x 500
        org(100, 50),
        rect(100, 50, 200, 150),        // at the frame's corner
        wmfRecord(0x001E, {}),          // save
        org(-300, -100),                // a part drawn about its own origin
        rect(0, 0, 10, 10),             // 300, 100 into the frame
        wmfRecord(0x020F, pb::cat({i16(-100), i16(-100)})),  // moved once more
        rect(0, 0, 10, 10),             // 400, 200
        wmfRecord(0x0127, i16(-1)),  // restore: back to 100, 50
        rect(200, 50, 300, 150),        // 100 into the frame
    });
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 200, 100});
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->childBox.w, 1000);
    ASSERT_EQ(g->children.size(), 4u);
    const double want[4][2] = {{0, 0}, {300, 100}, {400, 200}, {100, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& c = g->children[i].geometry.custom.at(0).commands.at(0);
        EXPECT_DOUBLE_EQ(c.x1 + g->children[i].box.x - g->childBox.x, want[i][0]);
        EXPECT_DOUBLE_EQ(c.y1 + g->children[i].box.y - g->childBox.y, want[i][1]);
    }
}

// A picture frame drawn from a vector metafile keeps the line it asks for, round the drawing.
TEST(Metafile, FrameLineGoesRoundTheDrawing) {
    Bytes m = wmf({wmfRecord(0x041B, pb::cat({pb::u16(400), pb::u16(900), pb::u16(100), pb::u16(100)}))});
    Bytes blip = pb::atom(0xF01B, pb::cat({Bytes(16, 0x22), pb::u32(std::uint32_t(m.size())), Bytes(24, 0),
                                           pb::u32(std::uint32_t(m.size())), pb::u8(0xFE), pb::u8(0xFE), m}), 0x216);
    Bytes header = pb::cat({pb::u8(3), pb::u8(3), Bytes(16, 0x22), pb::u16(0), pb::u32(std::uint32_t(blip.size())), pb::u32(1),
                            pb::u32(0), pb::u8(0), pb::u8(0), pb::u8(0), pb::u8(0)});
    pb::Deck deck;
    deck.options.blips = {pb::atom(0xF007, pb::cat({header, blip}), 3, 2)};
    deck.addSlide(256)
        .shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 1}}))
        .shape(pb::shape(75, 0, 0, 80, 80, {{0x0104, 1}, {kLineBooleans, 0x00080008}, {0x01C0, 0x000000FF}}));
    draw::Scene s = load(deck)->getSlides()[0].toScene();
    ASSERT_EQ(s.shapes.size(), 2u);
    ASSERT_EQ(s.shapes[0].kind, draw::Shape::Kind::Group);
    ASSERT_EQ(s.shapes[1].kind, draw::Shape::Kind::Group);
    EXPECT_EQ(s.shapes[1].children.size(), s.shapes[0].children.size() + 1);
    const draw::Shape& frame = s.shapes[1].children.back();
    EXPECT_EQ(frame.line.fill.color, (draw::Color{255, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(frame.box.w, s.shapes[1].childBox.w);
    EXPECT_EQ(frame.fill.kind, draw::Fill::Kind::None);
}

// Text sizes are points: a metafile drawn inside a group (whose units are not points) scales its
// fonts by the group's units.
// Once drawing has fixed the frame, a part drawn later in a window of its own, with the
// viewport scaled and the state saved and restored around it, lands in its place in the frame.
TEST(Metafile, LaterWindowsMapOntoTheFrame) {
    auto org = [](int x, int y) { return wmfRecord(0x020B, pb::cat({pb::u16(std::uint16_t(y)), pb::u16(std::uint16_t(x))})); };
    auto ext = [](int w, int h) { return wmfRecord(0x020C, pb::cat({pb::u16(std::uint16_t(h)), pb::u16(std::uint16_t(w))})); };
    auto rect = [](int l, int t, int r, int b) {
        return wmfRecord(0x041B, pb::cat({pb::u16(std::uint16_t(b)), pb::u16(std::uint16_t(r)), pb::u16(std::uint16_t(t)),
                                          pb::u16(std::uint16_t(l))}));
    };
    Bytes m = wmf({org(0, 0), ext(1000, 500),
                   rect(500, 250, 1000, 500),              // frame units: the lower right quarter
                   wmfRecord(0x001E, {}),                  // save
                   org(2000, 1000), ext(500, 250),         // a window half the size of the frame ...
                   wmfRecord(0x0412, pb::cat({pb::u16(2), pb::u16(1), pb::u16(2), pb::u16(1)})),  // ... over half the viewport
                   rect(2000, 1000, 2500, 1250),           // the window's whole area: the upper left quarter
                   wmfRecord(0x0127, pb::u16(0xFFFF)),     // restore
                   rect(0, 250, 500, 500)});               // frame units again: the lower left quarter
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 100, 50});
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->childBox.w, 1000);
    EXPECT_DOUBLE_EQ(g->childBox.h, 500);
    ASSERT_EQ(g->children.size(), 3u);
    auto corner = [&](std::size_t shape, std::size_t point) {
        const auto& c = g->children[shape].geometry.custom.at(0).commands.at(point);
        return std::pair<double, double>{c.x1, c.y1};
    };
    using P = std::pair<double, double>;
    EXPECT_EQ(corner(0, 0), (P{500, 250}));
    EXPECT_EQ(corner(0, 2), (P{1000, 500}));
    EXPECT_EQ(corner(1, 0), (P{0, 0}));
    EXPECT_EQ(corner(1, 2), (P{500, 250}));
    EXPECT_EQ(corner(2, 0), (P{0, 250}));
    EXPECT_EQ(corner(2, 2), (P{500, 500}));
}

TEST(Metafile, FontsFollowThePointsOfTheFrame) {
    Bytes font = pb::cat({pb::u16(100), pb::u16(0), pb::u16(0), pb::u16(0), pb::u16(400), pb::u8(0), pb::u8(0), pb::u8(0),
                          pb::u8(0), pb::u8(0), pb::u8(0), pb::u8(0), pb::u8(0), Bytes{'A', 'r', 'i', 'a', 'l', 0}});
    Bytes m = wmf({wmfRecord(0x02FB, font), wmfRecord(0x012D, pb::u16(0)),
                   wmfRecord(0x0521, pb::cat({pb::u16(2), Bytes{'h', 'i'}, pb::u16(50), pb::u16(60)}))});
    auto size = [&](double pointsPerUnit) {
        auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 200, 100}, pointsPerUnit);
        return g ? g->children.at(0).text->paragraphs.at(0).runs.at(0).size : 0.0;
    };
    EXPECT_GT(size(1), 0);
    EXPECT_DOUBLE_EQ(size(0.5), size(1) / 2);
    auto g = ppt::metafileShape(m, false, draw::Rect{0, 0, 200, 100});
    EXPECT_EQ(g->children.at(0).text->paragraphs.at(0).runs.at(0).text, "hi");
}

TEST(Metafile, EmbeddedBitmapAndCompression) {
    Bytes bits = dib(4, 2);
    Bytes stretch = pb::cat({pb::u32(0xCC0020), pb::u16(0), pb::u16(2), pb::u16(4), pb::u16(0), pb::u16(0), pb::u16(2),
                             pb::u16(4), pb::u16(0), pb::u16(0), bits});
    Bytes m = wmf({wmfRecord(0x0F43, stretch)});
    auto found = ppt::metafileBitmapOf(m, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, bits);

    // The blip form: a 34-byte header naming the sizes, then the deflated metafile.
    uLongf packedSize = compressBound(uLong(m.size()));
    Bytes packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, m.data(), uLong(m.size())), Z_OK);
    packed.resize(packedSize);
    Bytes blip = pb::cat({pb::u32(std::uint32_t(m.size())), Bytes(24, 0), pb::u32(std::uint32_t(packed.size())), pb::u8(0),
                          pb::u8(0xFE), packed});
    auto plain = ppt::metafileData(blip);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, m);
}

TEST(Metafile, DamagedMetafilesGiveNothing) {
    Bytes m = wmf({wmfRecord(0x0324, pb::cat({pb::u16(30000), pb::u16(1)}))});  // more points than bytes
    m.resize(m.size() - 3);
    EXPECT_FALSE(ppt::metafileShape(m, false, draw::Rect{0, 0, 10, 10}));
    EXPECT_FALSE(ppt::metafileShape(Bytes(5, 0xFF), true, draw::Rect{0, 0, 10, 10}));
    EXPECT_FALSE(ppt::metafileBitmapOf(Bytes(100, 0xFF), false));
    Bytes blip(40, 0);
    blip[0] = 0xFF;  // claims more than the limit allows
    blip[3] = 0x7F;
    EXPECT_FALSE(ppt::metafileData(blip));
}

}  // namespace
}  // namespace corvasse
