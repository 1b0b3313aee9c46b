// The preset geometry table and its guide-formula engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <pugixml.hpp>

#include "present/draw/preset.h"

namespace corvasse::draw {
namespace {

// Guide formulas are checked one at a time on a GuideCalculator. Whole presets are then evaluated
// by name, at ordinary and absurd sizes, against the shape definitions file, and for a few shapes
// down to single commands and path attributes. Each FormulaCase pairs a formula with the number it
// must give.
struct FormulaCase {
    const char* formula;
    double expected;
};

TEST(GuideCalculator, EvaluatesEveryOperatorAndBuiltin) {
    GuideCalculator g(200, 100);
    g.define("adj", "val 25000");
    // Angles are in 60000ths of a degree, so the quarter turn cd4 is 90 * 60000 = 5400000. "+/"
    // adds before it divides, (200 + 100) / 3 = 100; "?:" takes its first choice only for a
    // condition above zero; "mod" is the root of the summed squares, sqrt(9 + 16 + 0) = 5.
    const FormulaCase cases[] = {
        {"val 7", 7},
        {"*/ w adj 100000", 50},
        {"+- w h 50", 250},
        {"+/ w h 3", 100},
        {"?: 1 10 20", 10},
        {"?: 0 10 20", 20},
        {"?: -1 10 20", 20},
        {"abs -12", 12},
        {"at2 1 1", 2700000},   // 45 degrees
        {"at2 0 -1", -5400000}, // -90 degrees
        {"cat2 10 1 0", 10},
        {"cos 10 5400000", 0},
        {"cos 10 0", 10},
        {"max w h", 200},
        {"min w h", 100},
        {"mod 3 4 0", 5},
        {"pin 0 adj 20000", 20000},
        {"pin 0 -5 20000", 0},
        {"pin 0 7 20000", 7},
        {"sat2 10 0 1", 10},
        {"sin 10 5400000", 10},
        {"sqrt 16", 4},
        {"sqrt -16", 0},
        {"tan 10 2700000", 10},
        {"*/ w 1 0", 0},  // division by zero is 0, not infinity
        {"val ss", 100},
        {"val ls", 200},
        {"val hc", 100},
        {"val vc", 50},
        {"val wd2", 100},
        {"val hd4", 25},
        {"val ssd8", 12.5},
        {"val cd4", 5400000},
        {"val 3cd4", 16200000},
        {"val 7cd8", 18900000},
        {"val r", 200},
        {"val b", 100},
        {"val unknownName", 0},
        {"nosuchop 1 2 3", 0},
        {"", 0},
    };
    // The tolerance is for the trigonometric cases: with pi rounded, "cos 10 5400000" need not
    // come out as exactly 0.
    for (const auto& c : cases) EXPECT_NEAR(g.evaluate(c.formula), c.expected, 1e-6) << c.formula;
    // define returns the result and also stores it under the name, so later formulas can build on
    // it: 50000 + 0 - 1 = 49999.
    EXPECT_DOUBLE_EQ(g.define("x1", "*/ adj 2 1"), 50000);
    EXPECT_DOUBLE_EQ(g.value("x1"), 50000);
    EXPECT_DOUBLE_EQ(g.evaluate("+- x1 0 1"), 49999);
}

TEST(PresetTable, HoldsTheStandardShapes) {
    auto names = presetNames();
    EXPECT_GE(names.size(), 180u);
    for (const char* n : {"rect", "roundRect", "ellipse", "line", "star5", "rightArrow", "cloud", "heart",
                          "wedgeRoundRectCallout", "chartPlus", "actionButtonHome", "flowChartMagneticDisk"})
        EXPECT_TRUE(hasPreset(n)) << n;
    EXPECT_FALSE(hasPreset("noSuchShape"));
    EXPECT_FALSE(evaluatePreset(Geometry{"noSuchShape", {}, {}}, 10, 10));
}

// Looks at all ten numbers of each command, whatever its op, so fields an op has no use for must
// be finite too.
bool allFinite(const PresetGeometry& g) {
    for (const auto& p : g.paths)
        for (const auto& c : p.commands)
            for (double v : {c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.wR, c.hR, c.stAng, c.swAng})
                if (!std::isfinite(v)) return false;
    return true;
}

TEST(PresetTable, EveryPresetEvaluatesAtOrdinaryAndAbsurdSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> sizes[] = {{100, 50}, {50, 100}, {1, 1}, {0, 0}, {0, 80}, {1e12, 1e12}, {nan, 5}};
    for (const auto& name : presetNames()) {
        Geometry g;
        g.preset = name;
        for (auto [w, h] : sizes) {
            auto r = evaluatePreset(g, w, h);
            // Stops the test here on an empty result, because the next lines dereference r.
            ASSERT_TRUE(r) << name;
            EXPECT_FALSE(r->paths.empty()) << name;
            // Only 100x50, 50x100 and 1x1 get past this condition; for the zero, huge and NaN
            // sizes it is enough that paths come back.
            if (std::isfinite(w) && w > 0 && w < 1e6 && h > 0) {
                EXPECT_TRUE(allFinite(*r)) << name << " " << w << "x" << h;
            }
        }
        // Absurd adjust values, whatever names the shape uses.
        for (double v : {-1e15, 1e15, nan, 0.0, -100000.0}) {
            // g is reused for each value, so the previous round's nine entries have to go first.
            g.adjust.clear();
            for (const char* a : {"adj", "adj1", "adj2", "adj3", "adj4", "adj5", "adj6", "adj7", "adj8"})
                g.adjust.emplace_back(a, v);
            EXPECT_TRUE(evaluatePreset(g, 120, 80)) << name;
        }
    }
}

TEST(PresetTable, MatchesTheShapeDefinitionsFile) {
    // The committed table is generated from this file (tools/gen_presets.py); it must not fall
    // behind. Skipped where the file is not at hand.
    pugi::xml_document doc;
    if (!doc.load_file(CORVASSE_PRESETS)) GTEST_SKIP() << "no " << CORVASSE_PRESETS;
    std::size_t count = 0;
    for (pugi::xml_node shapeNode : doc.document_element().children()) {
        // Only elements stand for shapes; any other node would spoil the count compared at the
        // end.
        if (shapeNode.type() != pugi::node_element) continue;
        ++count;
        EXPECT_TRUE(hasPreset(shapeNode.name())) << shapeNode.name();
        std::size_t paths = 0;
        for (pugi::xml_node n : shapeNode.child("pathLst").children("path")) paths += bool(n);
        auto g = evaluatePreset(Geometry{shapeNode.name(), {}, {}}, 100, 100);
        ASSERT_TRUE(g) << shapeNode.name();
        EXPECT_EQ(g->paths.size(), paths) << shapeNode.name();
    }
    // Each name in the file was found in the table above, so equal counts also rule out extra
    // table entries, as long as the file repeats no name.
    EXPECT_EQ(count, presetNames().size());
}

TEST(PresetTable, RoundRectCornerFollowsTheAdjustValue) {
    Geometry g{"roundRect", {{"adj", 25000}}, {}};
    auto r = evaluatePreset(g, 200, 100);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->paths.size(), 1u);
    const auto& cmds = r->paths[0].commands;
    ASSERT_FALSE(cmds.empty());
    // Starts at (l, x1) with x1 = ss * adj / 100000 = 25; corner arcs of radius 25.
    EXPECT_DOUBLE_EQ(cmds[0].x1, 0);
    EXPECT_DOUBLE_EQ(cmds[0].y1, 25);
    EXPECT_EQ(cmds[1].op, PathCommand::Op::ArcTo);
    EXPECT_DOUBLE_EQ(cmds[1].wR, 25);
    // Path commands carry degrees, unlike the 60000ths that the guide formulas work in.
    EXPECT_DOUBLE_EQ(cmds[1].stAng, 180);
    EXPECT_DOUBLE_EQ(cmds[1].swAng, 90);
    // The adjust value is pinned to 50000: a radius of half the short side at most.
    Geometry big{"roundRect", {{"adj", 90000}}, {}};
    // 100 * 50000 / 100000 = 50, where an unpinned 90000 would give 90.
    EXPECT_DOUBLE_EQ(evaluatePreset(big, 200, 100)->paths[0].commands[1].wR, 50);
    // Without an adjust value the definition's default (16667) applies.
    Geometry def{"roundRect", {}, {}};
    EXPECT_NEAR(evaluatePreset(def, 200, 100)->paths[0].commands[1].wR, 16.667, 1e-3);
}

TEST(PresetTable, PathAttributesAndTextRectangle) {
    auto e = evaluatePreset(Geometry{"ellipse", {}, {}}, 100, 100);
    ASSERT_TRUE(e);
    // The ellipse's text rectangle is inset to the inscribed square.
    EXPECT_NEAR(e->textRect.x, 14.64, 0.01);
    // The square inscribed in a circle of diameter 100 has sides of 100 / sqrt(2) = 70.71, which
    // leaves (100 - 70.71) / 2 = 14.64 on each side.
    EXPECT_NEAR(e->textRect.w, 70.71, 0.01);
    // A callout with an unfilled leader path, and a shape with darkened parts.
    auto c = evaluatePreset(Geometry{"borderCallout1", {}, {}}, 100, 100);
    ASSERT_TRUE(c);
    ASSERT_GE(c->paths.size(), 2u);
    EXPECT_EQ(c->paths[1].fillMode, Path::FillMode::None);
    auto can = evaluatePreset(Geometry{"can", {}, {}}, 100, 100);
    ASSERT_TRUE(can);
    // Gathered over all paths, so the test depends neither on their order nor on one path having
    // both properties.
    bool lighten = false, noStroke = false;
    for (const auto& p : can->paths) {
        lighten |= p.fillMode == Path::FillMode::Lighten;
        noStroke |= !p.stroke;
    }
    EXPECT_TRUE(lighten);
    EXPECT_TRUE(noStroke);
}

}  // namespace
}  // namespace corvasse::draw
