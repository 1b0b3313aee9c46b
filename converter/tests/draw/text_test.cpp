// Text frames: placement, alignment, anchoring, spacing and autofit, checked by where the ink
// lands.
#include <gtest/gtest.h>

#include "draw/draw_helpers.h"
#include "present/base/limits.h"
#include "present/draw/render_internal.h"

namespace corvasse::draw {
namespace {
using namespace testing;

class TextTest : public ::testing::Test {
protected:
    static Shape textShape(Rect box, std::vector<Paragraph> paras) {
        Shape s = shape("rect", box, Fill{});
        TextFrame tf;
        tf.paragraphs = std::move(paras);
        s.text = tf;
        return s;
    }
    static Paragraph para(const std::string& text, double size = 20,
                          Paragraph::Align align = Paragraph::Align::Left) {
        Paragraph p;
        p.align = align;
        p.runs = {run(text, size)};
        return p;
    }
    Canvas::Box inkOf(const Shape& s, const char* name = nullptr) {
        Scene scene;
        scene.width = 400, scene.height = 300;
        scene.shapes = {s};
        canvas_ = std::make_unique<Canvas>(400, 300);
        canvas_->render(renderer_, scene);
        if (name) canvas_->dump(name);
        return canvas_->ink();
    }
    Renderer renderer_;
    std::unique_ptr<Canvas> canvas_;
};

TEST_F(TextTest, TextLandsInsideItsBoxAfterTheInsets) {
    auto b = inkOf(textShape({50, 40, 300, 100}, {para("Hello world")}), "text_left");
    ASSERT_GE(b.x0, 0);
    EXPECT_GE(b.x0, 50 + 7);
    EXPECT_LE(b.x0, 50 + 7.2 + 3);
    EXPECT_GE(b.y0, 40 + 3);
    // 20 pt text: capitals a little over 13 px tall, the line 24 px.
    EXPECT_LE(b.y1, 40 + 3.6 + 24 + 1);
    EXPECT_GT(b.y1 - b.y0, 12);
    EXPECT_LT(b.x1, 350);
}

// Regression: a font that is not installed came out in the CJK fallback face, which has no
// bold weight, so bold text looked regular.
TEST_F(TextTest, BoldShowsForFontsThatAreNotInstalled) {
    auto width = [&](bool bold) {
        Paragraph p = para("Bold or regular text", 24);
        p.runs[0].font = "No Such Face";
        p.runs[0].bold = bold;
        auto b = inkOf(textShape({0, 0, 400, 100}, {p}));
        return b.x1 - b.x0;
    };
    EXPECT_GT(width(true), width(false) * 1.06);
}

TEST_F(TextTest, ControlCharactersAreNotShown) {
    auto plain = inkOf(textShape({0, 0, 400, 100}, {para("AB")}));
    auto with = inkOf(textShape({0, 0, 400, 100}, {para(std::string("A\x01\x1f") + "B")}));
    EXPECT_EQ(plain.x1, with.x1);
}

TEST_F(TextTest, PresetTextRectangleHoldsTheText) {
    // An ellipse places its text in the inscribed rectangle: 14.6 % in from each side.
    Shape s = textShape({0, 0, 400, 200}, {para("words words words words words words words words words words", 16)});
    s.geometry.preset = "ellipse";
    auto b = inkOf(s, "text_ellipse");
    EXPECT_GE(b.x0, 58 + 7);
    EXPECT_LE(b.x1, 342 - 7 + 1);
    // A text box given by the shape wins.
    s.textBox = Rect{0, 0, 400, 200};
    auto whole = inkOf(s);
    EXPECT_LT(whole.x0, 15);
}

TEST_F(TextTest, AlignmentCentresAndRightAligns) {
    auto c = inkOf(textShape({50, 40, 300, 100}, {para("Centred", 20, Paragraph::Align::Center)}), "text_center");
    EXPECT_NEAR((c.x0 + c.x1) / 2.0, 200, 3);
    auto r = inkOf(textShape({50, 40, 300, 100}, {para("Right", 20, Paragraph::Align::Right)}));
    EXPECT_NEAR(r.x1, 350 - 7.2, 3);
    // Without wrapping the alignment is the same.
    Shape nw = textShape({50, 40, 300, 100}, {para("Right", 20, Paragraph::Align::Right)});
    nw.text->wrap = false;
    auto n = inkOf(nw);
    EXPECT_NEAR(n.x1, r.x1, 1);
}

TEST_F(TextTest, AnchorPlacesTheBlockVertically) {
    Shape s = textShape({50, 40, 300, 200}, {para("Anchored")});
    s.text->anchor = TextFrame::Anchor::Middle;
    auto m = inkOf(s);
    EXPECT_NEAR((m.y0 + m.y1) / 2.0, 140, 5);
    s.text->anchor = TextFrame::Anchor::Bottom;
    auto b = inkOf(s);
    EXPECT_NEAR(b.y1, 240 - 3.6 - 3, 5);  // the descent-free word ends just above the line's bottom
}

TEST_F(TextTest, WrappingStaysWithinTheWidth) {
    Shape s = textShape({50, 20, 150, 260}, {para("A long sentence that cannot fit on one line of this narrow box", 16)});
    auto b = inkOf(s, "text_wrap");
    EXPECT_LE(b.x1, 200);
    EXPECT_GT(b.y1 - b.y0, 3 * 16);
    s.text->wrap = false;
    auto n = inkOf(s);
    EXPECT_GT(n.x1, 300);
    EXPECT_LT(n.y1 - n.y0, 24);
}

TEST_F(TextTest, LineSpacingFollowsTheDrawingMlRules) {
    auto twoLines = [&](Spacing spacing) {
        Paragraph p = para("Ag", 20);
        p.runs[0].text = "Hx\nHx";
        p.lineSpacing = spacing;
        auto b = inkOf(textShape({0, 0, 400, 300}, {p}));
        // Both lines start with the same capital: find the second top below the first.
        int first = b.y0;
        int second = -1;
        for (int y = first + 16; y < 300 && second < 0; ++y)
            if (canvas_->inkIn(0, y, 400, y + 1) > 0 && canvas_->inkIn(0, y - 1, 400, y) == 0) second = y;
        return second - first;
    };
    EXPECT_NEAR(twoLines({Spacing::Unit::Percent, 100}), 24, 1.5);   // 1.2 x 20 pt
    EXPECT_NEAR(twoLines({Spacing::Unit::Percent, 200}), 48, 1.5);
    EXPECT_NEAR(twoLines({Spacing::Unit::Points, 30}), 30, 1.5);
}

TEST_F(TextTest, WiderSpacingGoesAboveTheLine) {
    // At 150% a 20 pt line is 36 pt high; its text sits at the bottom, 12 pt under where
    // single spacing puts it, as the office suites set it.
    auto top = [&](double percent) {
        Paragraph p = para("Hx", 20);
        p.lineSpacing = {Spacing::Unit::Percent, percent};
        return inkOf(textShape({0, 0, 400, 300}, {p})).y0;
    };
    EXPECT_NEAR(top(150) - top(100), 12, 1.5);
    EXPECT_NEAR(top(200) - top(100), 24, 1.5);
}

TEST_F(TextTest, TrailingSpacesLeaveTheLastWordOnItsLine) {
    // The words just fit the box; spaces after them must not pull the closing word down.
    auto inkAt = [&](double width, const std::string& tail) {
        Shape s = textShape({0, 0, width, 200}, {para("\u201cWords that fill a line.\u201d" + tail, 20)});
        s.text->insetLeft = s.text->insetRight = 0;
        return inkOf(s);
    };
    auto bare = inkAt(400, "");
    for (const char* tail : {" ", "    ", "          "}) {
        auto b = inkAt(bare.x1 + 2, tail);
        EXPECT_EQ(b.y1, bare.y1) << '"' << tail << '"';
        EXPECT_EQ(b.x1, bare.x1) << '"' << tail << '"';
    }
}

TEST_F(TextTest, LinesBreakAfterAHyphenBeforeDigits) {
    // "IL-12" breaks after its hyphen where the line has room for "IL-" only.
    auto inkAt = [&](double width, const std::string& text) {
        Shape s = textShape({0, 0, width, 200}, {para(text, 20)});
        s.text->insetLeft = s.text->insetRight = 0;
        return inkOf(s);
    };
    const int upTo = inkAt(400, "Word IL-").x1;
    auto b = inkAt(upTo + 3, "Word IL-12");
    int right = 0;  // the first line's right end
    for (int x = 0; x < 400; ++x)
        if (canvas_->inkIn(x, b.y0, x + 1, b.y0 + 16) > 0) right = x + 1;
    EXPECT_NEAR(right, upTo, 1);
    EXPECT_GT(b.y1 - b.y0, 30);  // "12" on the second line
}

TEST_F(TextTest, ReducedSpacingKeepsAnEmptyFirstLineAtSingleHeight) {
    // An empty line then "Hx": at 50% the empty top line still takes 1.2 x 20 pt, while the
    // text line itself is set at the reduced spacing.
    auto topOfText = [&](double percent) {
        Paragraph empty;
        empty.endSize = 20;
        Paragraph text = para("Hx", 20);
        empty.lineSpacing = text.lineSpacing = {Spacing::Unit::Percent, percent};
        return inkOf(textShape({0, 0, 400, 300}, {empty, text})).y0;
    };
    auto single = topOfText(100), reduced = topOfText(50);
    // Only the text line's own reduction (half of 24 pt, shared by ascent and descent) moves it.
    EXPECT_LT(single - reduced, 12);
    EXPECT_GT(single - reduced, 4);
}

TEST_F(TextTest, KerningCanBeTurnedOff) {
    // "AVAVAV" has kerning pairs in the metric-compatible sans face: unkerned it is wider.
    auto width = [&](bool kerning) {
        Paragraph p = para("AVAVAVAVAV", 30);
        p.runs[0].font = "Arial";
        p.runs[0].kerning = kerning;
        auto b = inkOf(textShape({0, 0, 400, 300}, {p}));
        return b.x1 - b.x0;
    };
    EXPECT_GT(width(false), width(true) + 3);
}

TEST_F(TextTest, SpaceBeforeAndAfterSeparateParagraphs) {
    Paragraph a = para("Hx"), b = para("Hx");
    a.spaceAfter = {Spacing::Unit::Points, 10};
    b.spaceBefore = {Spacing::Unit::Points, 20};
    auto with = inkOf(textShape({0, 0, 400, 300}, {a, b}));
    auto without = inkOf(textShape({0, 0, 400, 300}, {para("Hx"), para("Hx")}));
    EXPECT_NEAR((with.y1 - with.y0) - (without.y1 - without.y0), 30, 1.5);
    // The first paragraph's space before is not applied.
    Paragraph first = para("Hx");
    first.spaceBefore = {Spacing::Unit::Points, 50};
    auto top = inkOf(textShape({0, 0, 400, 300}, {first}));
    EXPECT_EQ(top.y0, inkOf(textShape({0, 0, 400, 300}, {para("Hx")})).y0);
}

TEST_F(TextTest, AutofitShrinksText) {
    std::vector<Paragraph> paras;
    for (int i = 0; i < 8; ++i) paras.push_back(para("Line of text number " + std::to_string(i), 20));
    Shape s = textShape({20, 20, 360, 100}, paras);
    auto over = inkOf(s);
    EXPECT_GT(over.y1, 130);  // overflows the box
    s.text->shrinkOnOverflow = true;
    auto fit = inkOf(s, "text_shrink");
    EXPECT_LE(fit.y1, 121);
    EXPECT_GE(fit.y0, 20);
    // normAutofit: the reader's font scale and line spacing reduction apply.
    s.text->shrinkOnOverflow = false;
    s.text->fontScale = 0.5;
    s.text->lineSpaceReduction = 0.1;
    auto scaled = inkOf(s);
    EXPECT_NEAR(scaled.y1 - scaled.y0, (over.y1 - over.y0) * 0.5 * 0.9, 8);
}

// Text shrunk to fit is the whole frame scaled down: the inset, the paragraph's left margin and
// its tab stops shrink with the font, so the lines start further left than at full size.
TEST_F(TextTest, ShrunkTextTakesItsIndentsAndTabsAlong) {
    struct Case {
        const char* name;
        double marginLeft;
        const char* lead;
        double fullStart;  // from the box's left at full size: inset, margin, tab stop
    };
    const Case cases[] = {
        {"left margin", 60, "", 7.2 + 60},
        {"leading tab", 0, "\t", 7.2 + 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Paragraph> paras;
        for (int i = 0; i < 8; ++i) {
            Paragraph p = para(std::string(c.lead) + "Hxxxx text " + std::to_string(i), 20);
            p.marginLeft = c.marginLeft;
            paras.push_back(p);
        }
        Shape s = textShape({20, 20, 360, 100}, paras);
        auto full = inkOf(s);
        EXPECT_NEAR(full.x0 - 20, c.fullStart, 3);
        s.text->shrinkOnOverflow = true;
        auto fit = inkOf(s);
        double f = double(fit.y1 - fit.y0) / double(full.y1 - full.y0);
        ASSERT_LT(f, 0.7);
        EXPECT_NEAR(fit.x0 - 20, c.fullStart * f, 3);
        EXPECT_GE(fit.y0, 20);
        EXPECT_LE(fit.y1, 121);
    }
}

// A run of tabs that reaches the right margin breaks inside: the tabs that fit stay on the line
// and the rest lead the next one, which then starts at a tab stop rather than the margin.
TEST_F(TextTest, TabRunsBreakWhereTheyReachTheMargin) {
    // 20 pt sans: "Hxxxxxx" is about 66 pt wide; the default stops are every 72 pt; the line
    // has 285.6 pt. In each text the last two tabs do not fit after what comes first.
    struct Case {
        const char* name;
        const char* text;
        int firstLineRight;  // at least this far (from the text's left) on the first line
    };
    const Case cases[] = {
        {"run after the last word that fits", "Hxxxxxx Hxxxxxx\t\t\t\tHxx", 130},
        {"short word before the run stays up", "Hxxxxxx Hxxxxxx Hxxxxxx Hx\t\tHxx", 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ink = inkOf(textShape({0, 0, 300, 200}, {para(c.text)}));
        ASSERT_GT(ink.y1, 0);
        Canvas& cv = *canvas_;
        const int x0 = 7, line1 = 4, line2 = 4 + 24;
        EXPECT_GT(cv.inkIn(x0 + c.firstLineRight, line1, 300, line1 + 24), 0);
        // The second line holds only "Hxx", after the stop at 144 pt.
        EXPECT_EQ(cv.inkIn(0, line2 + 2, x0 + 140, line2 + 24), 0);
        EXPECT_GT(cv.inkIn(x0 + 144, line2 + 2, x0 + 190, line2 + 24), 0);
        EXPECT_EQ(cv.inkIn(0, line2 + 30, 400, 300), 0);
    }
}

// Text that fills its frame to within a point counts as overflowing: shrunk to fit, it keeps
// that point free. Text with a little more room is left at its size.
TEST_F(TextTest, ShrinkToFitKeepsAPointToSpare) {
    struct Case {
        double spare;  // frame height left over at full size, in points
        bool shrinks;
    };
    const Case cases[] = {{0.5, true}, {3.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spare);
        std::vector<Paragraph> paras;
        for (int i = 0; i < 3; ++i) paras.push_back(para("Hxxxxxxxxxxxxxxxxx " + std::to_string(i), 30));
        // Three 36-pt lines and the insets.
        Shape s = textShape({10, 20, 380, 3 * 36 + 7.2 + c.spare}, paras);
        auto full = inkOf(s);
        s.text->shrinkOnOverflow = true;
        auto fit = inkOf(s);
        if (c.shrinks) {
            EXPECT_LT(fit.x1 - fit.x0, full.x1 - full.x0);
            EXPECT_LT(fit.y1, full.y1);
        } else {
            EXPECT_EQ(fit.x1 - fit.x0, full.x1 - full.x0);
            EXPECT_EQ(fit.y1, full.y1);
        }
    }
}

// Empty paragraphs after the text do not make it shrink: only what shows has to fit.
TEST_F(TextTest, TrailingEmptyParagraphsDoNotShrinkText) {
    std::vector<Paragraph> paras{para("Two lines", 20), para("of text", 20)};
    Shape s = textShape({20, 20, 360, 70}, paras);
    s.text->shrinkOnOverflow = true;
    auto alone = inkOf(s);
    Paragraph empty;
    empty.endSize = 20;
    for (int i = 0; i < 4; ++i) s.text->paragraphs.push_back(empty);
    auto trailed = inkOf(s);
    EXPECT_EQ(trailed.x1 - trailed.x0, alone.x1 - alone.x0);
    EXPECT_EQ(trailed.y1 - trailed.y0, alone.y1 - alone.y0);
    // Text that does not fit still shrinks.
    s.text->paragraphs.insert(s.text->paragraphs.begin(), 3, para("More", 20));
    auto more = inkOf(s);
    EXPECT_LT(more.x1 - more.x0, alone.x1 - alone.x0);
}

TEST_F(TextTest, ShapesThatFollowTheirTextTakeItsHeight) {
    std::vector<Paragraph> paras;
    for (int i = 0; i < 3; ++i) {
        paras.push_back(para("Line " + std::to_string(i), 20));
        paras.back().runs[0].color.alpha = 0;  // only the shape's fill shows
    }
    Fill black;
    black.kind = Fill::Kind::Solid;
    black.color = Color{0, 0, 0, 1};
    const double fitted = 20 + 3 * 24 + 3.6 + 3.6;  // top, three single lines, the insets
    for (double h : {10.0, 200.0}) {
        Shape s = textShape({20, 20, 360, h}, paras);
        s.fill = black;
        EXPECT_NEAR(inkOf(s).y1, 20 + h, 1.5) << h;
        s.text->growShape = true;
        EXPECT_NEAR(inkOf(s).y1, fitted, 1.5) << h;
    }
}

TEST_F(TextTest, ShapesThatGrowToTheirTextGrowAwayFromTheAnchor) {
    // Three lines (78.8 pt with the insets) in a box 40 pt high at y 100..140: the shape grows
    // down from its top, up from its bottom, or both ways about its middle; a box taller than
    // its text keeps its size.
    std::vector<Paragraph> paras;
    for (int i = 0; i < 3; ++i) {
        paras.push_back(para("Line " + std::to_string(i), 20));
        paras.back().runs[0].color.alpha = 0;
    }
    Fill black;
    black.kind = Fill::Kind::Solid;
    black.color = Color{0, 0, 0, 1};
    const double grown = 3 * 24 + 3.6 + 3.6;
    struct Case {
        TextFrame::Anchor anchor;
        double h, top, bottom;
    } cases[] = {
        {TextFrame::Anchor::Top, 40, 100, 100 + grown},
        {TextFrame::Anchor::Bottom, 40, 140 - grown, 140},
        {TextFrame::Anchor::Middle, 40, 120 - grown / 2, 120 + grown / 2},
        {TextFrame::Anchor::Middle, 150, 100, 250},
    };
    for (const Case& c : cases) {
        Shape s = textShape({20, 100, 360, c.h}, paras);
        s.fill = black;
        s.text->anchor = c.anchor;
        s.text->growToText = true;
        auto b = inkOf(s);
        EXPECT_NEAR(b.y0, c.top, 1.5) << int(c.anchor) << " " << c.h;
        EXPECT_NEAR(b.y1, c.bottom, 1.5) << int(c.anchor) << " " << c.h;
    }
}

TEST_F(TextTest, TextIsNotMirroredByAHorizontalFlip) {
    Shape s = textShape({50, 40, 300, 100}, {para("Mirror?")});
    auto plain = inkOf(s);
    s.flipH = true;
    auto flipped = inkOf(s);
    EXPECT_EQ(plain.x0, flipped.x0);
    EXPECT_EQ(plain.x1, flipped.x1);
    // A vertical flip turns it over: the text then sits at the box's bottom right.
    s.flipV = true;
    s.flipH = false;
    auto over = inkOf(s);
    EXPECT_GT(over.y0, 100);
    EXPECT_GT(over.x1, 340);
}

TEST_F(TextTest, VerticalTextRunsDownTheBox) {
    Shape s = textShape({150, 20, 60, 260}, {para("Vertical text")});
    s.text->vertical = TextFrame::Vertical::Vertical;
    auto b = inkOf(s, "text_vertical");
    EXPECT_GT(b.y1 - b.y0, 2 * (b.x1 - b.x0));
    EXPECT_GE(b.x0, 150);
    EXPECT_LE(b.x1, 210);
}

TEST_F(TextTest, UprightTextIgnoresTheShapeRotation) {
    Shape s = textShape({100, 50, 200, 200}, {para("Upright words", 20, Paragraph::Align::Center)});
    s.text->anchor = TextFrame::Anchor::Middle;
    s.rotation = 90;
    auto turned = inkOf(s);
    EXPECT_GT(turned.y1 - turned.y0, turned.x1 - turned.x0);
    for (bool flipH : {false, true}) {
        for (bool flipV : {false, true}) {
            s.flipH = flipH, s.flipV = flipV;
            s.text->upright = true;
            auto up = inkOf(s, "text_upright");
            EXPECT_GT(up.x1 - up.x0, 2 * (up.y1 - up.y0)) << flipH << flipV;
            EXPECT_NEAR((up.x0 + up.x1) / 2.0, 200, 4) << flipH << flipV;
        }
    }
}

TEST_F(TextTest, ColumnsTakeTheOverflowingLines) {
    std::vector<Paragraph> paras;
    for (int i = 0; i < 8; ++i) paras.push_back(para("Line " + std::to_string(i), 20));
    Shape s = textShape({0, 0, 400, 110}, paras);
    s.text->columns = 2;
    s.text->columnSpacing = 20;
    inkOf(s, "text_columns");
    EXPECT_GT(canvas_->inkIn(0, 0, 190, 110), 0);
    EXPECT_GT(canvas_->inkIn(210, 0, 400, 110), 0);
    EXPECT_EQ(canvas_->inkIn(0, 130, 400, 300), 0);  // four lines of 24 pt a column
}

TEST_F(TextTest, StackedTextPutsOneLetterUnderTheOther) {
    Shape s = textShape({100, 10, 100, 280}, {para("STACK", 20)});
    s.text->vertical = TextFrame::Vertical::Stacked;
    auto b = inkOf(s, "text_stacked");
    EXPECT_LT(b.x1 - b.x0, 20);
    EXPECT_GT(b.y1 - b.y0, 4 * 20);
    EXPECT_NEAR((b.x0 + b.x1) / 2.0, 150, 4);
}

TEST_F(TextTest, InsetsStayOnTheShapeSidesForVerticalText) {
    Shape s = textShape({100, 20, 100, 260}, {para("Down")});
    s.text->vertical = TextFrame::Vertical::Vertical;
    s.text->insetLeft = 0, s.text->insetRight = 0, s.text->insetTop = 60, s.text->insetBottom = 0;
    auto b = inkOf(s);
    EXPECT_GE(b.y0, 80);  // the top inset is at the shape's top
}

TEST_F(TextTest, EmptyParagraphsShowNoBullet) {
    Paragraph p;
    p.bullet.kind = Bullet::Kind::Char;
    p.bullet.character = "\u25a0";
    Paragraph q = p;
    q.runs = {run("", 20)};
    Shape s = textShape({0, 0, 400, 100}, {p, q});
    inkOf(s);
    EXPECT_EQ(canvas_->inkIn(0, 0, 400, 300), 0);
}

TEST_F(TextTest, BulletsHangInTheIndent) {
    Paragraph p = para("Item");
    p.marginLeft = 40;
    p.indent = -40;
    p.bullet.kind = Bullet::Kind::Char;
    p.bullet.character = "\u25a0";
    p.bullet.color = rgb(0xff0000);
    auto b = inkOf(textShape({0, 0, 400, 100}, {p}), "bullet");
    // The red bullet near the left inset, the text from marginLeft.
    bool redNearLeft = false;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = 7; x < 30; ++x)
            if (near(canvas_->at(x, y), 0xff0000, 40)) redNearLeft = true;
    EXPECT_TRUE(redNearLeft);
    EXPECT_EQ(canvas_->inkIn(30, 0, 47, 100), 0);
    EXPECT_GT(canvas_->inkIn(47, 0, 100, 100), 0);
}

// A tab on the first line of a hanging indent goes to the indent's margin, not to a stop beyond.
TEST_F(TextTest, HangingIndentMarginIsATabStop) {
    Paragraph p = para("a\tb");
    p.marginLeft = 60;
    p.indent = -60;
    inkOf(textShape({0, 0, 400, 100}, {p}));
    // "a" at the left inset (7.2), "b" from the margin at 67.2.
    EXPECT_GT(canvas_->inkIn(7, 0, 25, 100), 0);
    EXPECT_EQ(canvas_->inkIn(25, 0, 66, 100), 0);
    EXPECT_GT(canvas_->inkIn(66, 0, 90, 100), 0);
}

// Without an indent between them, the text starts the bullet's gap (in ems) after the bullet.
TEST_F(TextTest, BulletGapSeparatesBulletAndText) {
    auto textStart = [&](double gap) {
        Paragraph p = para("Item");
        p.bullet.kind = Bullet::Kind::Char;
        p.bullet.character = "\u25a0";
        p.bullet.color = rgb(0xff0000);
        p.bullet.gap = gap;
        auto b = inkOf(textShape({0, 0, 400, 100}, {p}));
        for (int x = b.x0; x < b.x1; ++x)
            for (int y = b.y0; y < b.y1; ++y)
                if (near(canvas_->at(x, y), 0x000000, 60)) return x;
        return -1;
    };
    int tight = textStart(0), wide = textStart(1);
    ASSERT_GT(tight, 0);
    EXPECT_NEAR(wide - tight, 20, 2);  // one em of the 20-point text
}

// Symbol fonts are not installed: their bullet characters are drawn as the Unicode shapes they
// stand for. Regression: a dingbat font's 'u' came out as the letter u.
TEST_F(TextTest, SymbolFontBulletsDrawTheirShapes) {
    auto bulletInk = [&](const char* font, const std::string& character) {
        Paragraph p = para("", 40);
        p.runs[0].text = " ";
        p.bullet.kind = Bullet::Kind::Char;
        p.bullet.font = font;
        p.bullet.character = character;
        return inkOf(textShape({0, 0, 400, 100}, {p}));
    };
    struct Case {
        const char* font;
        std::string character;
        const char* same;  // drawn like this plain character
    };
    const Case cases[] = {
        {"Monotype Sorts", "u", "\u25c6"},
        {"Monotype Sorts", "\uf075", "\u25c6"},
        {"Monotype Sorts", "v", "\u2756"},
        {"Monotype Sorts", "'", "\u2707"},
        {"Wingdings", "u", "\u25c6"},
        {"Wingdings", "n", "\u25aa"},
        {"Wingdings", "\uf06c", "\u25cf"},
        {"Symbol", "\u00b7", "\u2022"},
    };
    for (const auto& c : cases) {
        auto got = bulletInk(c.font, c.character);
        auto want = bulletInk("DejaVu Sans", c.same);
        EXPECT_GT(got.x1, got.x0) << c.font << " " << c.character;
        EXPECT_EQ(got.x0, want.x0) << c.font << " " << c.character;
        EXPECT_EQ(got.x1, want.x1) << c.font << " " << c.character;
        EXPECT_EQ(got.y0, want.y0) << c.font << " " << c.character;
        EXPECT_EQ(got.y1, want.y1) << c.font << " " << c.character;
    }
}

TEST_F(TextTest, CentredBulletGoesAlongAndPictureBulletsDraw) {
    Paragraph p = para("Item", 20, Paragraph::Align::Center);
    p.bullet.kind = Bullet::Kind::Char;
    p.bullet.character = "\u25a0";
    p.bullet.color = rgb(0xff0000);
    auto b = inkOf(textShape({0, 0, 400, 100}, {p}), "bullet_centre");
    int redX = -1;
    for (int x = 0; x < 400 && redX < 0; ++x)
        for (int y = b.y0; y < b.y1; ++y)
            if (near(canvas_->at(x, y), 0xff0000, 40)) redX = x;
    EXPECT_NEAR(redX, b.x0, 1);  // the bullet is the leftmost ink
    EXPECT_GT(redX, 150);   // and sits next to the centred word

    Paragraph q = para("Item");
    q.marginLeft = 30;
    q.indent = -30;
    q.bullet.kind = Bullet::Kind::Picture;
    q.bullet.picture = picture(Picture::Format::Png, pngOf(8, 8, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
    }));
    inkOf(textShape({0, 0, 400, 100}, {q}), "bullet_picture");
    int blue = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 37; ++x) blue += near(canvas_->at(x, y), 0x0000ff, 30);
    EXPECT_GT(blue, 100);  // a 20 pt square, less its edges
}

TEST(TextLimits, TextBeyondTheFrameLimitIsNotLaidOut) {
    // Regression: a damaged frame with megabytes of text took minutes to lay out.
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx, 72);
    TextPainter painter(ctx, nullptr);
    TextFrame frame;
    Paragraph big;
    std::string words;
    while (words.size() < limits::kMaxDrawnTextBytes + 1000) words += "word ";
    big.runs = {run(words, 10)};
    Paragraph more;
    more.runs = {run("more", 10)};
    frame.paragraphs = {big};
    double alone = painter.measure(frame, 1e5, 1, 0);
    frame.paragraphs = {big, more, more};
    EXPECT_DOUBLE_EQ(painter.measure(frame, 1e5, 1, 0), alone);
    g_object_unref(ctx);
    g_object_unref(map);
}

TEST(TextLayout, TrailingTabsPastTheMarginTakeALine) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx, 72);
    TextPainter painter(ctx, nullptr);
    TextFrame frame;
    frame.wrap = true;
    auto heightOf = [&](const std::string& text, bool wrap) {
        Paragraph p;
        p.runs = {run(text, 10)};
        frame.paragraphs = {p};
        frame.wrap = wrap;
        return painter.measure(frame, 200, 1, 0);
    };
    double one = heightOf("word", true);
    EXPECT_DOUBLE_EQ(heightOf("word\t", true), one);  // the tab ends within the margin
    EXPECT_NEAR(heightOf("word" + std::string(20, '\t'), true), 2 * one, 0.01);
    EXPECT_DOUBLE_EQ(heightOf("word" + std::string(20, '\t'), false), one);  // unwrapped text has no margin
    g_object_unref(ctx);
    g_object_unref(map);
}

// Superscripts and subscripts make their line taller by what reaches past the line's own
// ascent and descent; a run raised only a little, or exact spacing, leaves it as it is.
TEST(TextLayout, RaisedAndLoweredRunsGrowTheirLine) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx, 72);
    TextPainter painter(ctx, nullptr);
    auto heightOf = [&](double baseline, Spacing spacing) {
        Paragraph p;
        p.runs = {run("log", 20), run("b", 20), run("(x)", 20)};
        for (auto& r : p.runs) r.font = "Arial";
        p.runs[1].baseline = baseline;
        p.lineSpacing = spacing;
        TextFrame frame;
        frame.paragraphs = {p};
        return painter.measure(frame, 400, 1, 0);
    };
    const Spacing single{Spacing::Unit::Percent, 100};
    const double plain = heightOf(0, single);
    EXPECT_NEAR(plain, 24, 0.01);  // 1.2 x 20 pt
    struct Case {
        double baseline;
        Spacing spacing;
        double low, high;  // growth in points
    } cases[] = {
        {-25, single, 2, 4.5},                          // a subscript reaches below the descent
        {-50, single, 6.5, 9.5},
        {60, single, 2, 6},                             // a high superscript above the ascent
        {5, single, 0, 0.01},                           // raised a little: within the line
        {-25, {Spacing::Unit::Points, 24}, 0, 0.01},    // exact spacing stays exact
    };
    for (const Case& c : cases) {
        double grown = heightOf(c.baseline, c.spacing) - plain;
        EXPECT_GE(grown, c.low) << c.baseline;
        EXPECT_LE(grown, c.high) << c.baseline;
    }
    g_object_unref(ctx);
    g_object_unref(map);
}

// The empty line after a break that ends a paragraph is as high as the run of the break, not
// as the paragraph's first run.
TEST(TextLayout, EmptyLineAfterABreakTakesTheBreaksSize) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx, 72);
    TextPainter painter(ctx, nullptr);
    Paragraph p;
    p.runs = {run(" ", 10), run("Heading\n", 30)};
    TextFrame frame;
    frame.paragraphs = {p};
    EXPECT_NEAR(painter.measure(frame, 400, 1, 0), 2 * 1.2 * 30, 0.01);
    g_object_unref(ctx);
    g_object_unref(map);
}

// Spaces that end a left-aligned paragraph never carry its last word to a new line: one space
// hangs in the margin, more that do not fit take a line of their own below the words.
TEST(TextLayout, TrailingSpacesDoNotWrapTheLastWord) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* ctx = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(ctx, 72);
    TextPainter painter(ctx, nullptr);
    auto heightOf = [&](const std::string& text, double width, Paragraph::Align align = Paragraph::Align::Left) {
        Paragraph p;
        p.align = align;
        p.runs = {run(text, 20)};
        TextFrame frame;
        frame.paragraphs = {p};
        return painter.measure(frame, width, 1, 0);
    };
    const std::string words = "Words that fill a line";
    // The narrowest width that holds the words on one line.
    double lo = 10, hi = 1000;
    for (int i = 0; i < 30; ++i) {
        double mid = (lo + hi) / 2;
        (heightOf(words, mid) > 24.5 ? lo : hi) = mid;
    }
    const double fit = hi + 0.5, one = heightOf(words, fit);
    EXPECT_NEAR(one, 24, 0.01);
    EXPECT_DOUBLE_EQ(heightOf(words + " ", fit), one);
    EXPECT_NEAR(heightOf(words + "    ", fit), 2 * one, 0.01);
    EXPECT_DOUBLE_EQ(heightOf(words + "    ", fit + 100), one);
    // A paragraph of nothing but spaces is left as it is.
    EXPECT_DOUBLE_EQ(heightOf("   ", fit), one);
    g_object_unref(ctx);
    g_object_unref(map);
}

TEST(AutoNumber, SchemesFormatTheNumber) {
    struct Case {
        const char* scheme;
        int n;
        const char* text;
    };
    const Case cases[] = {
        {"arabicPeriod", 3, "3."},      {"arabicParenR", 12, "12)"},   {"arabicParenBoth", 1, "(1)"},
        {"arabicPlain", 7, "7"},        {"alphaLcPeriod", 1, "a."},    {"alphaUcParenR", 28, "BB)"},
        {"alphaLcParenBoth", 26, "(z)"}, {"romanUcPeriod", 1994, "MCMXCIV."}, {"romanLcParenR", 4, "iv)"},
        {"arabic1Minus", 5, "- 5 -"},   {"unknownScheme", 9, "9"},     {"romanUcPeriod", 0, "0."},
    };
    for (const auto& c : cases) EXPECT_EQ(autoNumberText(c.scheme, c.n), c.text) << c.scheme << " " << c.n;
}

TEST(FontSubstitution, OfficeFontsMapToMetricCompatibleOnes) {
    EXPECT_EQ(substituteFont("Calibri"), "Carlito");
    EXPECT_EQ(substituteFont("cambria"), "Caladea");
    EXPECT_EQ(substituteFont("Arial"), "Liberation Sans");
    EXPECT_EQ(substituteFont("Times New Roman"), "Liberation Serif");
    EXPECT_EQ(substituteFont("Courier New"), "Liberation Mono");
    EXPECT_EQ(substituteFont("Arial Black"), "DejaVu Sans");
    EXPECT_EQ(substituteFont("Arial Narrow Bold"), "Liberation Sans Narrow");
    EXPECT_EQ(substituteFont("Calibri Light"), "Carlito");
    EXPECT_EQ(substituteFont("Tw Cen MT"), "DejaVu Sans Condensed");
}

// Faces without a metric-compatible one come out as fontconfig matches them alone (with the
// fonts scripts/setup.sh installs): a serif for the faces its aliases know as serif, else a sans.
TEST(FontSubstitution, OtherFacesTakeFontconfigsChoice) {
    EXPECT_EQ(substituteFont("Palatino Linotype"), "DejaVu Serif");
    EXPECT_EQ(substituteFont("Georgia"), "DejaVu Serif");
    EXPECT_EQ(substituteFont("Segoe UI"), "DejaVu Sans");
    EXPECT_EQ(substituteFont("Segoe UI Semibold"), "DejaVu Sans");
    EXPECT_EQ(substituteFont("Some Other Face"), "DejaVu Sans");
    EXPECT_EQ(substituteFont("Some Other Face Bold"), "DejaVu Sans");
    EXPECT_EQ(substituteFont("DejaVu Serif"), "DejaVu Serif") << "installed faces stay";
}

}  // namespace
}  // namespace corvasse::draw
