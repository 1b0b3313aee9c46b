// Scenes of random, often absurd values (fixed seeds): the renderer must draw them without
// crashing, hanging or touching memory it does not own (run under the sanitizers too).
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "draw/draw_helpers.h"
#include "present/draw/preset.h"

namespace corvasse::draw {
namespace {
using namespace testing;

// Builds a whole scene from one seed: scene() calls shape(), which calls itself for group children
// and takes its paints and numbers from fill(), color() and value(). All of them draw from the
// single generator rng_, so adding, removing or reordering one draw changes everything generated
// after it. A failing seed is therefore only reproducible with the same code, compiler and
// standard library.
class RandomScene {
public:
    explicit RandomScene(unsigned seed) : rng_(seed), names_(presetNames()) {}

    // Cases 0 to 4 are the absurd or degenerate values, one in twelve each, and case 5 is an
    // ordinary negative. The other six results give 0 to 600, so half of all values are plain and
    // drawing gets past the first checks.
    double value() {
        switch (pick(12)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -1e300;
        case 3: return 1e12;
        case 4: return 0;
        case 5: return -real(0, 500);
        default: return real(0, 600);
        }
    }
    Color color() { return Color{std::uint8_t(pick(256)), std::uint8_t(pick(256)), std::uint8_t(pick(256)), pick(4) ? 1.0 : value()}; }
    Fill fill(int depth = 0) {
        Fill f;
        f.kind = Fill::Kind(pick(6));
        f.color = color();
        f.background = color();
        // Up to three stops, unsorted and possibly with equal, NaN or out-of-range offsets; a
        // gradient may also have no stop at all.
        for (int i = pick(4); i > 0; --i) f.stops.push_back({pick(5) ? real(0, 1) : value(), color()});
        f.angle = value();
        f.scaleWithShape = pick(2);
        f.pathShape = Fill::PathShape(pick(3));
        f.focus = {value(), value(), value(), value()};
        static const char* patterns[] = {"pct5", "pct90", "pct0", "pct1000", "horz", "trellis", "nonsense", ""};
        f.pattern = patterns[pick(8)];
        if (f.kind == Fill::Kind::Picture) {
            // Half of the pictures decode; the others pair a random format with 0 to 63 copies of
            // one byte, so the decoders meet empty and meaningless data.
            f.picture = pick(2) ? pic_ : picture(Picture::Format(pick(10)), Bytes(std::size_t(pick(64)), std::uint8_t(pick(256))));
            f.crop = {pick(2) ? real(-1, 1) : value(), real(-1, 1), pick(2) ? real(-1, 1) : value(), real(-1, 1)};
            f.tile = pick(2);
            f.tileScaleX = value(), f.tileScaleY = value(), f.tileOffsetX = value(), f.tileOffsetY = value();
        }
        f.alpha = pick(3) ? 1.0 : value();
        return f;
    }
    Shape shape(int depth) {
        Shape s;
        // depth is tested first, so from depth 6 on this choice makes no group and draws no number
        // for it.
        s.kind = depth < 6 && pick(8) == 0 ? Shape::Kind::Group : Shape::Kind(pick(2));
        s.box = {value(), value(), value(), value()};
        // Half of the boxes are replaced by ones on or near the 200 x 200 canvas; with four
        // independent calls of value() few shapes would be visible.
        if (pick(2)) s.box = {real(-50, 250), real(-50, 250), real(0, 200), real(0, 200)};
        s.rotation = pick(3) ? real(-720, 720) : value();
        s.flipH = pick(2), s.flipV = pick(2);
        if (pick(6) == 0) {
            // The name is emptied so that the shape has either a custom path or a preset, not
            // both.
            s.geometry.preset.clear();
            Path p;
            p.w = pick(2) ? value() : 0;
            p.h = pick(2) ? value() : 0;
            p.fillMode = Path::FillMode(pick(6));
            p.stroke = pick(2);
            // Commands come in any order, so a path may be empty, or begin with an arc or a close
            // before any MoveTo.
            for (int i = pick(12); i > 0; --i) {
                PathCommand c;
                c.op = PathCommand::Op(pick(6));
                c.x1 = value(), c.y1 = value(), c.x2 = value(), c.y2 = value(), c.x3 = value(), c.y3 = value();
                c.wR = value(), c.hR = value(), c.stAng = value(), c.swAng = pick(2) ? real(-400, 400) : value();
                p.commands.push_back(c);
            }
            s.geometry.custom.push_back(p);
        } else {
            // One name in twenty is unknown. names_ must not be empty, or pick would be given a
            // range from 0 to -1.
            s.geometry.preset = pick(20) ? names_[std::size_t(pick(int(names_.size())))] : "bogus";
            // Adjust names are "adj" or "adj0" to "adj8"; they may repeat or be foreign to the
            // chosen preset.
            for (int i = pick(4); i > 0; --i)
                s.geometry.adjust.emplace_back(pick(2) ? "adj" : "adj" + std::to_string(pick(9)), pick(2) ? real(-200000, 200000) : value());
        }
        s.fill = fill();
        s.line.fill = pick(3) ? solid(0x000000) : fill();
        s.line.width = pick(3) ? real(0, 12) : value();
        for (int i = pick(5); i > 0; --i) s.line.dash.push_back(pick(3) ? real(0, 5) : value());
        s.line.cap = Line::Cap(pick(3));
        s.line.join = Line::Join(pick(3));
        s.line.compound = Line::Compound(pick(5));
        // The two numbers run from -1 to 3, so negative sizes are tried as well.
        s.line.head = {LineEnd::Kind(pick(6)), pick(5) - 1, pick(5) - 1};
        s.line.tail = {LineEnd::Kind(pick(6)), pick(5) - 1, pick(5) - 1};
        s.shadow.present = pick(4) == 0;
        s.shadow.dx = value(), s.shadow.dy = value();
        if (pick(3) == 0) {
            TextFrame tf;
            for (int i = pick(4); i > 0; --i) {
                Paragraph p;
                p.align = Paragraph::Align(pick(5));
                p.marginLeft = value(), p.indent = value();
                p.lineSpacing = {Spacing::Unit(pick(2)), value()};
                p.spaceBefore = {Spacing::Unit(pick(2)), value()};
                p.spaceAfter = {Spacing::Unit(pick(2)), value()};
                p.bullet.kind = Bullet::Kind(pick(4));
                // "\xff" can never occur in valid UTF-8.
                p.bullet.character = pick(2) ? "\xef\x82\xa7" : "\xff";
                p.bullet.font = pick(2) ? "Wingdings" : "Symbol";
                p.bullet.numberScheme = pick(2) ? "romanUcPeriod" : "alphaLcParenR";
                // Either -10 to 4989 or the largest int, from which counting one further would
                // overflow.
                p.autoNumber = pick(3) ? pick(5000) - 10 : std::numeric_limits<int>::max();
                p.bullet.sizePercent = value();
                if (pick(4) == 0) p.bullet.sizePoints = value();
                if (p.bullet.kind == Bullet::Kind::Picture && pick(2)) p.bullet.picture = pic_;
                for (int t = pick(4); t > 0; --t) p.tabStops.push_back(value());
                p.defaultTab = value();
                p.endSize = value();
                for (int r = pick(4); r > 0; --r) {
                    TextRun run;
                    // "\xc3" is the first byte of a two-byte UTF-8 sequence with the second byte
                    // missing.
                    static const char* texts[] = {"Hello world", "\t tab\n break\v", "\xe4\xb8\xad\xe6\x96\x87", "", "\xc3", "a b c d e f g h"};
                    run.text = texts[pick(6)];
                    run.size = pick(3) ? real(1, 60) : value();
                    run.bold = pick(2), run.italic = pick(2), run.underline = pick(2), run.strike = pick(2);
                    run.color = color();
                    run.baseline = pick(3) ? 0 : value();
                    run.allCaps = pick(2), run.smallCaps = pick(2);
                    run.spacing = pick(3) ? 0 : value();
                    if (pick(4) == 0) run.highlight = color();
                    p.runs.push_back(run);
                }
                tf.paragraphs.push_back(p);
            }
            tf.insetLeft = pick(2) ? 7.2 : value();
            tf.insetTop = pick(2) ? 3.6 : value();
            tf.anchor = TextFrame::Anchor(pick(3));
            tf.anchorCenter = pick(2);
            tf.wrap = pick(2);
            tf.vertical = TextFrame::Vertical(pick(5));
            tf.rotation = pick(3) ? 0 : value();
            tf.upright = pick(2);
            tf.fontScale = pick(3) ? 1 : value();
            tf.lineSpaceReduction = pick(3) ? 0 : value();
            tf.shrinkOnOverflow = pick(3) == 0;
            // One frame in four gets -5 to 34 columns, so zero and negative counts occur.
            tf.columns = pick(4) ? 1 : pick(40) - 5;
            tf.columnSpacing = value();
            s.text = tf;
            if (pick(3) == 0) s.textBox = Rect{value(), value(), value(), value()};
        }
        if (s.kind == Shape::Kind::Group) {
            // Half of the child spaces are arbitrary; a zero width or height leaves no finite
            // scale from child space to the group's box.
            s.childBox = pick(2) ? Rect{value(), value(), value(), value()} : Rect{0, 0, 100, 100};
            for (int i = pick(6); i > 0; --i) s.children.push_back(shape(depth + 1));
        }
        return s;
    }
    Scene scene() {
        Scene sc;
        sc.background = pick(2) ? Fill{} : fill();
        for (int i = 0; i < 40; ++i) sc.shapes.push_back(shape(0));
        return sc;
    }

private:
    // The distribution includes both ends, hence n - 1: pick(4) gives 0 to 3. n must be at least
    // 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    std::mt19937 rng_;
    std::vector<std::string> names_;
    PictureRef pic_ = picture(Picture::Format::Png, quadrantsPng(16, 16));
};

TEST(RandomScenes, DrawWithoutFailing) {
    // One renderer draws all forty scenes, so whatever it keeps from one scene, such as cached
    // pictures, is still there for the next.
    Renderer r;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        RandomScene gen(seed);
        Scene s = gen.scene();
        // Added last, so it lies on top of the random shapes. It covers 190 to 200 both ways, and
        // the pixel at (195, 195) tells whether drawing still worked at the end.
        s.shapes.push_back(shape("rect", {190, 190, 10, 10}, solid(0xff00ff)));
        Canvas c(200, 200);
        // The context is created here so that its status can be read after rendering and before it
        // is destroyed.
        cairo_t* cr = cairo_create(c.surface);
        r.render(s, cr);
        // Regression: NaN line spacing, huge tile offsets and fonts put the context into an
        // error state, after which nothing more was drawn.
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << "seed " << seed << ": " << cairo_status_to_string(cairo_status(cr));
        cairo_destroy(cr);
        // Cairo may hold back drawing, so the surface has to be flushed before its pixels are read
        // directly.
        cairo_surface_flush(c.surface);
        // The canvas's context survived: the last, ordinary shape is there.
        EXPECT_TRUE(near(c.at(195, 195), 0xff00ff, 1)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace corvasse::draw
