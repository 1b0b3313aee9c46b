// Charts drawn from the chart part's cached data: bars, slices, and damaged caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "present/base/limits.h"
#include "present/pptx/slideshow.h"
#include "support/pptx_builder.h"

namespace corvasse::pptx {
namespace {

using pptx_builder::Deck;
using pptx_builder::TempDir;

// Builds small chart parts as XML strings, puts each one in a one-slide deck, opens that deck and
// checks the shapes the chart turns into. The string helpers nest: caches go into series, series
// into a chart group with axes, and the group into a chartSpace, which the fixture's scene()
// packs, writes and reads back. The tests then gather shapes by the name they carry in the scene,
// such as bar, slice or marker, and compare boxes, arcs and colours. Sizes are mostly compared as
// ratios, so few checks depend on how large the plot area comes out.
const char* kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// A chartSpace around plotArea content (chart groups and axes) and extra c:chart children.
std::string chartSpace(const std::string& plotArea, const std::string& extra = "") {
    // extra lands before plotArea whatever it holds: a title, a legend or dispBlanksAs. The tests
    // that pass the last two rely on the reader accepting them at that place. The prefixes c and a
    // are declared here on the root, so the snippets handed in can use both undeclared.
    return std::string("<c:chartSpace xmlns:c=\"") + kChartNs +
           "\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>" + extra + "<c:plotArea><c:layout/>" +
           plotArea + "</c:plotArea></c:chart></c:chartSpace>";
}

// Point indexes count from 0 and ptCount is the size of v. The strings go in unescaped, so a
// caller must not pass an ampersand or an opening angle bracket.
std::string strCache(const std::vector<std::string>& v) {
    std::string s = "<c:strRef><c:f>S!A1</c:f><c:strCache><c:ptCount val=\"" + std::to_string(v.size()) + "\"/>";
    for (std::size_t i = 0; i < v.size(); ++i) s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + v[i] + "</c:v></c:pt>";
    return s + "</c:strCache></c:strRef>";
}

// count replaces only the declared ptCount; the points written are still those of v. That lets a
// test claim 999999999999 points while holding two. Values are strings, not numbers, so that a
// cache can also hold "NaN", "abc" or nothing.
std::string numCache(const std::vector<std::string>& v, const std::string& count = "") {
    std::string s = "<c:numRef><c:f>S!B1</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
                    (count.empty() ? std::to_string(v.size()) : count) + "\"/>";
    for (std::size_t i = 0; i < v.size(); ++i) s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + v[i] + "</c:v></c:pt>";
    return s + "</c:numCache></c:numRef>";
}

// idx serves as both the index and the order of the series. spPr has to be a whole c:spPr element,
// since it is placed as it stands between the name and the categories; left empty, the series has
// no colour of its own and takes one from the theme.
std::string series(int idx, const std::string& name, const std::vector<std::string>& cats, const std::vector<std::string>& vals,
                   const std::string& spPr = "") {
    return "<c:ser><c:idx val=\"" + std::to_string(idx) + "\"/><c:order val=\"" + std::to_string(idx) + "\"/><c:tx>" +
           strCache({name}) + "</c:tx>" + spPr + "<c:cat>" + strCache(cats) + "</c:cat><c:val>" + numCache(vals) +
           "</c:val></c:ser>";
}

// Begins by closing c:barChart, so as it stands it can only follow an open bar chart. Tests of
// other chart kinds either swap that closing tag or take the text from the catAx element onwards.
// Axis 1 holds the categories at the bottom, axis 2 the values on the left, and each names the
// other in crossAx.
const std::string kAxes =
    "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
    "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx>"
    "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"l\"/><c:majorGridlines/><c:crossAx val=\"1\"/></c:valAx>";

// Leaves c:barChart open for kAxes to close, so nothing may be put between the two that belongs
// outside the chart group.
std::string columnChart(const std::string& sers, const std::string& extra = "") {
    return chartSpace("<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>" + sers +
                          "<c:gapWidth val=\"150\"/>" + kAxes,
                      extra);
}

// Goes depth first and adds a match before looking at its children, so out follows the order of
// the shape tree. out is not cleared: a vector used for a second scene has to be emptied first.
// The pointers reach into shapes, so the scene must outlive them and stay unchanged.
void collect(const std::vector<draw::Shape>& shapes, const std::string& name, std::vector<const draw::Shape*>& out) {
    for (const auto& s : shapes) {
        if (s.name == name) out.push_back(&s);
        collect(s.children, name, out);
    }
}

// Every run becomes an entry of its own, with the shape's own text ahead of its children's. A
// search for a label therefore finds it only if the label is one whole run.
std::vector<std::string> texts(const std::vector<draw::Shape>& shapes) {
    std::vector<std::string> out;
    for (const auto& s : shapes) {
        if (s.text)
            for (const auto& p : s.text->paragraphs)
                for (const auto& r : p.runs) out.push_back(r.text);
        auto c = texts(s.children);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

class ChartTest : public ::testing::Test {
protected:
    TempDir dir;
    // Numbers the deck files, so a test that calls scene() several times writes chart0.pptx,
    // chart1.pptx and so on instead of using one name twice.
    int n = 0;

    // A slide with one chart frame (10 x 7.5 cm at the origin) whose part holds chartXml.
    draw::Scene scene(const std::optional<std::string>& chartXml, bool withRel = true,
                      const std::vector<std::pair<std::string, std::string>>& extraParts = {}) {
        Deck d;
        auto& s = d.addSlide();
        for (const auto& [name, data] : extraParts) s.part(name, data);
        // This id stays in the frame when withRel is false, and no relationship is added for it
        // here.
        std::string id = "rId77";
        if (withRel) id = s.rel("chart", "../charts/chart1.xml");
        // Without chartXml the relationship may still be there, which gives a frame whose target
        // part does not exist.
        if (chartXml)
            s.part("ppt/charts/chart1.xml", *chartXml, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
        // The prefixes p, a and r are not declared in this snippet, so the slide XML around it has
        // to declare them. The frame reaches the chart part through r:id alone.
        s.shapes("<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"Chart\"/><p:cNvGraphicFramePr/><p:nvPr/>"
                 "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3600000\" cy=\"2700000\"/></p:xfrm>"
                 "<a:graphic><a:graphicData uri=\"" + std::string(kChartNs) + "\"><c:chart xmlns:c=\"" + kChartNs +
                 "\" r:id=\"" + id + "\"/></a:graphicData></a:graphic></p:graphicFrame>");
        auto p = dir.file("chart" + std::to_string(n++) + ".pptx");
        d.write(p);
        auto show = XMLSlideShow::open(p.string());
        // show is released when the function returns, so the tests work on the scene alone.
        return show->getSlides().at(0).toScene();
    }
};

// The first series brings its own green fill and the second has none, so one chart covers both
// explicit and theme colours. The title comes in as rich text.
TEST_F(ChartTest, ClusteredColumnsHaveRelativeHeightsColoursTitleAndLegend) {
    auto sc = scene(columnChart(
        series(0, "North", {"Q1", "Q2", "Q3"}, {"1", "2", "4"}, "<c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></c:spPr>") +
            series(1, "South", {"Q1", "Q2", "Q3"}, {"3", "3", "3"}),
        "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Sales</a:t></a:r></a:p></c:rich></c:tx></c:title>"
        "<c:autoTitleDeleted val=\"0\"/>"));
    // The whole chart is one group shape; bars, labels and title are looked for beneath it.
    ASSERT_EQ(sc.shapes.size(), 1u);
    const draw::Shape& chart = sc.shapes[0];
    EXPECT_EQ(chart.kind, draw::Shape::Kind::Group);
    // Boxes are in points at 12700 EMU each, so the frame's 3600000 is about 283.5 points wide.
    EXPECT_NEAR(chart.box.w, 3600000 / 12700.0, 1e-6);

    std::vector<const draw::Shape*> bars;
    collect(sc.shapes, "bar", bars);
    ASSERT_EQ(bars.size(), 6u);
    // Series in order, each point by category: heights 1 : 2 : 4 and 3 : 3 : 3 on one baseline.
    const double unit = bars[0]->box.h;
    // The first bar stands for the value 1, so its height is the unit for the other five. It must
    // be above zero, as it is the divisor below.
    ASSERT_GT(unit, 0);
    double expect[] = {1, 2, 4, 3, 3, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(bars[i]->box.h / unit, expect[i], 1e-6) << i;
        // y grows downwards, so y plus h is the foot of a bar, and equal feet mean one baseline.
        EXPECT_NEAR(bars[i]->box.y + bars[i]->box.h, bars[0]->box.y + bars[0]->box.h, 1e-6) << i;
    }
    // Each category's second bar stands right of its first, and categories run left to right.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(bars[3 + c]->box.x, bars[c]->box.x + bars[c]->box.w, 1e-6);
    EXPECT_LT(bars[0]->box.x, bars[1]->box.x);
    EXPECT_LT(bars[1]->box.x, bars[2]->box.x);
    // Colours: the series' own fill, then the theme's second accent.
    EXPECT_EQ(bars[0]->fill.kind, draw::Fill::Kind::Solid);
    EXPECT_EQ(bars[0]->fill.color, (draw::Color{0, 255, 0, 1}));
    EXPECT_EQ(bars[3]->fill.color, (draw::Color{0xC0, 0x50, 0x4D, 1}));

    auto t = texts(sc.shapes);
    // 0 and 4 have to come from the value axis, because the chart asks for no data labels.
    for (const char* want : {"Sales", "Q1", "Q2", "Q3", "0", "4"})
        EXPECT_NE(std::find(t.begin(), t.end(), want), t.end()) << want;
    // No c:legend: no legend entries.
    EXPECT_EQ(std::find(t.begin(), t.end(), "North"), t.end());
}

// The override belongs to the chart part's own relationships, not to the slide's, and redefines
// accent1 alone. A first series without a fill takes accent1, so its bar must turn 112233 instead
// of the theme's 4F81BD.
TEST_F(ChartTest, AThemeOverrideGivesTheChartItsOwnAccents) {
    // The rels file goes in as an extra part. Its target is relative to ppt/charts, so
    // ../theme/themeOverride1.xml leads to the second part, ppt/theme/themeOverride1.xml.
    auto sc = scene(columnChart(series(0, "S", {"a"}, {"1"})), true,
                    {{"ppt/charts/_rels/chart1.xml.rels",
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/themeOverride\" "
                      "Target=\"../theme/themeOverride1.xml\"/></Relationships>"},
                     {"ppt/theme/themeOverride1.xml",
                      "<a:themeOverride xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:clrScheme name=\"X\">"
                      "<a:accent1><a:srgbClr val=\"112233\"/></a:accent1></a:clrScheme></a:themeOverride>"}});
    std::vector<const draw::Shape*> bars;
    collect(sc.shapes, "bar", bars);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->fill.color, (draw::Color{0x11, 0x22, 0x33, 1}));
}

TEST_F(ChartTest, StackedAndHorizontalBarsAndLegend) {
    std::string sers = series(0, "A", {"x", "y"}, {"1", "2"}) + series(1, "B", {"x", "y"}, {"3", "2"});
    // Spelled out because columnChart() is fixed to clustered columns. kAxes still puts the
    // categories at the bottom, so the test expects barDir to be what turns the bars on their
    // side.
    auto sc = scene(chartSpace("<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/><c:overlap val=\"100\"/>" + sers + kAxes,
                               "<c:legend><c:legendPos val=\"b\"/></c:legend>"));
    std::vector<const draw::Shape*> bars;
    collect(sc.shapes, "bar", bars);
    // Bars come series by series: 0 and 1 are A's x and y with the values 1 and 2, and 2 and 3 are
    // B's with 3 and 2. In category x, B is thus three times as wide as A.
    ASSERT_EQ(bars.size(), 4u);
    // Horizontal: widths carry the values; B starts where A ends.
    EXPECT_NEAR(bars[1]->box.w / bars[0]->box.w, 2, 1e-6);
    EXPECT_NEAR(bars[2]->box.x, bars[0]->box.x + bars[0]->box.w, 1e-6);
    EXPECT_NEAR(bars[2]->box.w / bars[0]->box.w, 3, 1e-6);
    // The first category is the lowest.
    EXPECT_GT(bars[0]->box.y, bars[1]->box.y);
    auto t = texts(sc.shapes);
    // The series names can be seen only in the legend here, so finding them shows that it was
    // drawn.
    EXPECT_NE(std::find(t.begin(), t.end(), "A"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "B"), t.end());
}

// The values 1, 1, 2 and 0 add up to 4, so the shares are 90, 90, 180 and 0 degrees.
TEST_F(ChartTest, PieSlicesSweepTheirShareOfTheCircle) {
    // firstSliceAng counts clockwise from twelve o'clock, while arc angles count from three
    // o'clock. An angle of 90 therefore makes the first slice start at 0.
    auto sc = scene(chartSpace("<c:pieChart><c:varyColors val=\"1\"/>" + series(0, "Share", {"a", "b", "c", "d"}, {"1", "1", "2", "0"}) +
                               "<c:firstSliceAng val=\"90\"/></c:pieChart>"));
    std::vector<const draw::Shape*> slices;
    collect(sc.shapes, "slice", slices);
    ASSERT_EQ(slices.size(), 3u);  // the zero slice is not drawn
    double start[] = {0, 90, 180}, sweep[] = {90, 90, 180};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(slices[i]->geometry.custom.size(), 1u);
        const auto& cmds = slices[i]->geometry.custom[0].commands;
        auto arc = std::find_if(cmds.begin(), cmds.end(), [](const auto& c) { return c.op == draw::PathCommand::Op::ArcTo; });
        // Stops here if the slice has no arc, since the iterator is dereferenced next.
        ASSERT_NE(arc, cmds.end());
        EXPECT_NEAR(arc->stAng, start[i], 1e-9) << i;
        EXPECT_NEAR(arc->swAng, sweep[i], 1e-9) << i;
    }
    // Varied colours: each slice an accent of its own.
    EXPECT_EQ(slices[0]->fill.color, (draw::Color{0x4F, 0x81, 0xBD, 1}));
    EXPECT_EQ(slices[1]->fill.color, (draw::Color{0xC0, 0x50, 0x4D, 1}));
    EXPECT_EQ(slices[2]->fill.color, (draw::Color{0x9B, 0xBB, 0x59, 1}));
}

TEST_F(ChartTest, PiesKeepRoomForLabelsOnlyWhenLabelled) {
    // Gives the arc radius of the first slice, or 0 when there is no slice or no arc. The ASSERT
    // macros return void and cannot be used in a lambda that returns a double, so the check that
    // plain is above 0 catches that case afterwards.
    auto radius = [&](const std::string& labels) {
        auto sc = scene(chartSpace("<c:pieChart><c:varyColors val=\"1\"/>" +
                                   series(0, "Share", {"a", "b"}, {"1", "1"}) + labels + "</c:pieChart>"));
        std::vector<const draw::Shape*> slices;
        collect(sc.shapes, "slice", slices);
        if (slices.empty() || slices[0]->geometry.custom.empty()) return 0.0;
        const auto& cmds = slices[0]->geometry.custom[0].commands;
        auto arc = std::find_if(cmds.begin(), cmds.end(), [](const auto& c) { return c.op == draw::PathCommand::Op::ArcTo; });
        return arc == cmds.end() ? 0.0 : arc->wR;
    };
    double plain = radius(""), labelled = radius("<c:dLbls><c:showVal val=\"1\"/></c:dLbls>");
    ASSERT_GT(plain, 0);
    // Both pies have the same frame and data, so only the labels can change the radius: a labelled
    // pie is expected at 85% of the plain one.
    EXPECT_NEAR(labelled / plain, 0.85, 1e-6);
}

TEST_F(ChartTest, OverlappingAreasPutTheFirstSeriesInFront) {
    std::string axes = kAxes;
    // The closing bar chart tag is 13 characters long; it is swapped in a copy, as other tests use
    // kAxes unchanged.
    axes.replace(axes.find("</c:barChart>"), 13, "</c:areaChart>");
    // The lambda has the same name as the namespace. A name in front of :: is looked up only among
    // namespaces, types and templates, so draw::Shape still means the namespace inside it.
    auto draw = [&](const std::string& grouping) {
        auto sc = scene(chartSpace("<c:areaChart><c:grouping val=\"" + grouping + "\"/>" +
                                   series(0, "A", {"a", "b"}, {"1", "2"}, "<c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr>") +
                                   series(1, "B", {"a", "b"}, {"2", "1"}, "<c:spPr><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></c:spPr>") +
                                   axes));
        std::vector<const draw::Shape*> areas;
        collect(sc.shapes, "series area", areas);
        std::vector<draw::Color> colors;
        for (const auto* a : areas) colors.push_back(a->fill.color);
        return colors;
    };
    auto standard = draw("standard");
    ASSERT_EQ(standard.size(), 2u);
    EXPECT_EQ(standard[1], (draw::Color{255, 0, 0, 1})) << "the first series is drawn last";
    auto stacked = draw("stacked");
    ASSERT_EQ(stacked.size(), 2u);
    EXPECT_EQ(stacked[0], (draw::Color{255, 0, 0, 1})) << "stacked areas go bottom up";
}

TEST_F(ChartTest, LinesAreaAndScatterDrawTheirPoints) {
    // Categories as day numbers with a date format.
    std::string dated = "<c:ser><c:idx val=\"0\"/><c:cat>" + numCache({"37261", "37262", "37263"}) + "</c:cat><c:val>" +
                        numCache({"1", "x", "3"}) + "</c:val></c:ser>";
    // Replaces the first "General" only, which is the format of the categories; the values keep
    // theirs.
    dated.replace(dated.find("General"), 7, "m/d/yyyy");
    // Taking kAxes from the catAx element onwards skips its closing tag for a bar chart.
    auto line = scene(chartSpace("<c:lineChart><c:grouping val=\"standard\"/>" + dated +
                                 "<c:marker val=\"1\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>" + kAxes.substr(kAxes.find("<c:catAx"))));
    std::vector<const draw::Shape*> lines, markers;
    collect(line.shapes, "series line", lines);
    collect(line.shapes, "marker", markers);
    EXPECT_EQ(markers.size(), 2u);  // the value that is not a number leaves a gap
    EXPECT_TRUE(lines.empty());     // two points with a gap between make no line
    auto t = texts(line.shapes);
    // Day 36526 is 1 January 2000 and day 37257 is 1 January 2002, so 37261 is 5 January 2002.
    EXPECT_NE(std::find(t.begin(), t.end(), "1/5/2002"), t.end());
    // Told to span blanks, the line goes across the gap.
    std::string spanned = chartSpace("<c:lineChart><c:grouping val=\"standard\"/>" + dated +
                                     "<c:marker val=\"1\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>" +
                                     kAxes.substr(kAxes.find("<c:catAx")), "<c:dispBlanksAs val=\"span\"/>");
    auto spannedScene = scene(spanned);
    // collect() appends, so the vector must be emptied before the next scene is searched.
    lines.clear();
    collect(spannedScene.shapes, "series line", lines);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_NE(std::find(t.begin(), t.end(), "1/7/2002"), t.end());

    // A scatter chart has two value axes and no category axis; the horizontal positions come from
    // xVal.
    auto xy = scene(chartSpace("<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx val=\"0\"/><c:xVal>" +
                               numCache({"1", "2", "3"}) + "</c:xVal><c:yVal>" + numCache({"2", "4", "8"}) +
                               "</c:yVal></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
                               "<c:valAx><c:axId val=\"1\"/><c:axPos val=\"b\"/></c:valAx><c:valAx><c:axId val=\"2\"/><c:axPos val=\"l\"/></c:valAx>"));
    lines.clear();
    collect(xy.shapes, "series line", lines);
    ASSERT_EQ(lines.size(), 1u);
    const auto& cmds = lines[0]->geometry.custom.at(0).commands;
    // One path command for each of the three points.
    ASSERT_EQ(cmds.size(), 3u);
    // Equal x steps, y doubling from 2: the rises are 2 and 4 units.
    EXPECT_NEAR(cmds[1].x1 - cmds[0].x1, cmds[2].x1 - cmds[1].x1, 1e-6);
    // y grows downwards, so a rise is the earlier y less the later one. From 2 to 4 is 2 units and
    // from 4 to 8 is 4, hence the ratio of 2.
    EXPECT_NEAR((cmds[1].y1 - cmds[2].y1) / (cmds[0].y1 - cmds[1].y1), 2, 1e-6);

    auto area = scene(chartSpace("<c:areaChart><c:grouping val=\"standard\"/>" + series(0, "A", {"a", "b"}, {"1", "2"}) +
                                 "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:areaChart>" + kAxes.substr(kAxes.find("<c:catAx"))));
    std::vector<const draw::Shape*> areas;
    collect(area.shapes, "series area", areas);
    EXPECT_EQ(areas.size(), 1u);
}

TEST_F(ChartTest, ASecondaryValueAxisScalesItsOwnGroup) {
    // The bars name axes 1 and 2, the line axes 3 and 4, and these ids alone tie a group to its
    // scale. Axis 3 is marked as deleted, yet the line group still refers to it.
    auto sc = scene(chartSpace(
        "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>" + series(0, "Units", {"a", "b"}, {"1", "2"}) +
        "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:lineChart><c:grouping val=\"standard\"/>" +
        series(1, "Revenue", {"a", "b"}, {"100", "200"}) +
        "<c:marker val=\"1\"/><c:axId val=\"3\"/><c:axId val=\"4\"/></c:lineChart>"
        "<c:catAx><c:axId val=\"1\"/><c:axPos val=\"b\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:axPos val=\"l\"/></c:valAx>"
        "<c:catAx><c:axId val=\"3\"/><c:delete val=\"1\"/><c:axPos val=\"b\"/></c:catAx>"
        "<c:valAx><c:axId val=\"4\"/><c:axPos val=\"r\"/></c:valAx>"));
    std::vector<const draw::Shape*> bars, markers;
    collect(sc.shapes, "bar", bars);
    collect(sc.shapes, "marker", markers);
    ASSERT_EQ(bars.size(), 2u);
    // A marker is centred on its point, so its value lies at y plus half of h, while a bar's value
    // lies at its upper edge y.
    ASSERT_EQ(markers.size(), 2u);
    // 200 on its own axis stands as high as 2 on the primary one, not a hundred times higher.
    EXPECT_NEAR(markers[1]->box.y + markers[1]->box.h / 2, bars[1]->box.y, 1e-6);
    auto t = texts(sc.shapes);
    // No data labels are asked for, so this text has to come from the second value axis.
    EXPECT_NE(std::find(t.begin(), t.end(), "200"), t.end());
}

// Damaged charts draw what can be drawn and never fail the slide.
TEST_F(ChartTest, DamagedChartsDrawWhatTheyCan) {
    // bars is the number of bar shapes expected. A nullopt xml leaves out the part, and withRel
    // false leaves out the relationship. Of NaN, 1e999, abc and 2, only 2 is a finite number,
    // which leaves one bar. With a ptCount of 2 the valid indexes are 0 and 1, so of the points 7,
    // -1 and 1 only the last is drawn. An inflated ptCount must still give just the two points
    // present.
    struct Case {
        const char* what;
        std::optional<std::string> xml;
        bool withRel;
        std::size_t bars;
    } cases[] = {
        {"no chart part", std::nullopt, true, 0},
        {"no relationship", columnChart(series(0, "S", {"a"}, {"1"})), false, 0},
        {"not a chartSpace", std::string("<c:other xmlns:c=\"") + kChartNs + "\"/>", true, 0},
        {"no plot area", std::string("<c:chartSpace xmlns:c=\"") + kChartNs + "\"><c:chart/></c:chartSpace>", true, 0},
        {"series without caches",
         columnChart("<c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:f>S!A1</c:f></c:numRef></c:val></c:ser>"), true, 0},
        {"values that are not numbers", columnChart(series(0, "S", {"a", "b", "c", "d"}, {"NaN", "1e999", "abc", "2"})), true, 1},
        {"every value missing", columnChart(series(0, "S", {"a"}, {""})), true, 0},
        {"absurd point count",
         columnChart("<c:ser><c:idx val=\"0\"/><c:val>" + numCache({"1", "2"}, "999999999999") + "</c:val></c:ser>"), true, 2},
        {"point indexes out of range",
         columnChart("<c:ser><c:idx val=\"-5\"/><c:val><c:numRef><c:numCache><c:ptCount val=\"2\"/><c:pt idx=\"7\"><c:v>1</c:v></c:pt>"
                     "<c:pt idx=\"-1\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"),
         true, 1},
        {"pie of zeros", chartSpace("<c:pieChart>" + series(0, "S", {"a", "b"}, {"0", "0"}) + "</c:pieChart>"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draw::Scene sc;
        // The assignment happens inside the macro, so sc is declared before it to remain usable
        // afterwards.
        ASSERT_NO_THROW(sc = scene(c.xml, c.withRel));
        std::vector<const draw::Shape*> bars;
        collect(sc.shapes, "bar", bars);
        EXPECT_EQ(bars.size(), c.bars);
        for (const auto* b : bars) {
            // A value that slipped through as NaN or infinity would show up in the box, even where
            // the number of bars is right.
            EXPECT_TRUE(std::isfinite(b->box.y) && std::isfinite(b->box.h));
            EXPECT_GT(b->box.h, 0);
        }
    }
}

TEST_F(ChartTest, PointsBeyondTheChartLimitAreNotDrawn) {
    // Two series that together hold more points than a chart reads: the second is cut short.
    const std::size_t n = limits::kMaxChartPoints / 2 + 1000;
    // The first series needs n to be below the limit, so this works only while the limit is above
    // 2000.
    std::vector<std::string> vals(n, "1");
    auto sc = scene(columnChart("<c:ser><c:idx val=\"0\"/><c:val>" + numCache(vals) + "</c:val></c:ser><c:ser><c:idx val=\"1\"/><c:val>" +
                                numCache(vals) + "</c:val></c:ser>"));
    std::vector<const draw::Shape*> bars;
    collect(sc.shapes, "bar", bars);
    // The two series ask for about 2000 points more than the limit. More than n bars shows that
    // the second series was begun, and no more than the limit shows that it was cut.
    EXPECT_GT(bars.size(), n);
    EXPECT_LE(bars.size(), limits::kMaxChartPoints);
}

TEST_F(ChartTest, FixedScaleClipsBarsToThePlotArea) {
    std::string xml = columnChart(series(0, "S", {"a", "b"}, {"5", "50"}));
    // Has to match the text in kAxes letter for letter: if find() fails, replace() throws
    // std::out_of_range. The scaling element is part of it because the axis id alone also occurs
    // inside the bar chart.
    std::string from = "<c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>";
    xml.replace(xml.find(from), from.size(),
                "<c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/><c:max val=\"10\"/><c:min val=\"0\"/></c:scaling>");
    auto sc = scene(xml);
    std::vector<const draw::Shape*> bars, grid;
    collect(sc.shapes, "bar", bars);
    collect(sc.shapes, "gridline", grid);
    ASSERT_EQ(bars.size(), 2u);
    // 50 on a scale to 10 reaches the top gridline and no further.
    ASSERT_FALSE(grid.empty());
    // Starts far below any gridline; the smallest y is the highest line, as y grows downwards.
    double top = 1e9;
    for (const auto* g : grid) top = std::min(top, g->box.y);
    EXPECT_NEAR(bars[1]->box.y, top, 1e-6);
    // 5 is half of the fixed maximum of 10, and 50 is cut to the full height, so the ratio is 2
    // and not 10.
    EXPECT_NEAR(bars[0]->box.h * 2, bars[1]->box.h, 1e-6);
}

}  // namespace
}  // namespace corvasse::pptx
