#pragma once
// The format-neutral draw model. Both presentation readers lower a slide into a Scene with
// every style already resolved (inheritance, theme, colour maps); the renderer draws a Scene
// and never looks at a file format.
//
// Units: points (1/72 inch) for positions, sizes, line widths and font sizes; angles in
// degrees, clockwise, as both formats store them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "present/base/bytes.h"

namespace corvasse::draw {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    double alpha = 1.0;  // 0 transparent .. 1 opaque
    bool operator==(const Color&) const = default;
};

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
};

// An encoded picture as the document holds it. Decoding is the renderer's job (at the size it
// is drawn); the bytes are shared read-only by every slide and worker that uses the picture.
// The renderer recognises PNG, JPEG, GIF, BMP, TIFF, EMF and placeable WMF by their first
// bytes, so Unknown is fine for those; Dib (a bitmap without its file header, as legacy files
// store it) and plain WMF need their format. PICT is not drawn.
struct Picture {
    enum class Format { Unknown, Png, Jpeg, Gif, Bmp, Dib, Tiff, Emf, Wmf, Pict };
    Format format = Format::Unknown;
    Bytes data;
    std::string name;  // part name or blip id, for messages
};
using PictureRef = std::shared_ptr<const Picture>;

// Cropping as fractions of the picture's size taken off each edge (negative values extend).
struct Crop {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct GradientStop {
    double position = 0;  // 0..1
    Color color;
};

struct Fill {
    enum class Kind { None, Solid, LinearGradient, PathGradient, Picture, Pattern };
    Kind kind = Kind::None;
    Color color;                      // Solid; Pattern foreground
    Color background;                 // Pattern background
    std::vector<GradientStop> stops;  // gradients, sorted by position
    double angle = 0;                 // LinearGradient: direction in degrees, 0 = left to right, clockwise
    bool scaleWithShape = true;       // LinearGradient: angle is scaled with the shape's aspect
    enum class PathShape { Circle, Rect, Shape } pathShape = PathShape::Circle;
    Rect focus{0.5, 0.5, 0, 0};       // PathGradient: fillToRect as fractions (x,y = centre when w,h = 0)
                                      // PathGradient stops: position 0 at the focus, 1 at the shape's edge
    PictureRef picture;               // Picture
    Crop crop;                        // Picture: srcRect
    bool tile = false;                // Picture: tile instead of stretch
    double tileScaleX = 1, tileScaleY = 1, tileOffsetX = 0, tileOffsetY = 0;  // points, for tile
                                      // (scales: factors of the picture's own size at the resolution it declares, else 96 pixels
                                      // per inch; offsets: points)
    std::string pattern;              // Pattern: DrawingML preset name ("pct50", "ltHorz", ...)
    double alpha = 1.0;               // extra opacity for the whole fill (picture alpha)
    // Picture: pixels of exactly this colour are transparent (legacy pictureTransparent,
    // DrawingML clrChange to a transparent colour).
    std::optional<Color> transparentColor;
    // Picture: recolouring (DrawingML grayscl / biLevel, legacy picture modes), then
    // brightness and contrast from -1 to 1 (DrawingML lum bright/contrast as fractions, legacy
    // pictureBrightness/pictureContrast mapped to the same range). Washout is brightness 0.7,
    // contrast -0.7.
    enum class Recolor { None, Grayscale, BiLevel } recolor = Recolor::None;
    double brightness = 0, contrast = 0;
};

struct LineEnd {
    enum class Kind { None, Triangle, Stealth, Diamond, Oval, Arrow } kind = Kind::None;
    int width = 1, length = 1;  // 0 small, 1 medium, 2 large
};

struct Line {
    Fill fill;                  // Kind::None means no line; Solid is the usual case
    double width = 0.75;        // points; 0 draws a hairline
    std::vector<double> dash;   // dash/gap lengths in multiples of the line width; empty = solid
    enum class Cap { Flat, Round, Square } cap = Cap::Flat;
    enum class Join { Miter, Round, Bevel } join = Join::Round;
    enum class Compound { Single, Double, ThickThin, ThinThick, Triple } compound = Compound::Single;
    LineEnd head, tail;         // head at the path's start, tail at its end
    bool atWidth = false;       // not widened to the minimum line width (lines along the pixel grid still fill a pixel)
};

// One path of a geometry, in its own coordinate space (w x h), scaled to the shape's box.
struct PathCommand {
    enum class Op { MoveTo, LineTo, CubicTo, QuadTo, ArcTo, Close };
    Op op = Op::MoveTo;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;  // points in path space
    double wR = 0, hR = 0, stAng = 0, swAng = 0;            // ArcTo: radii (path space) and angles (degrees)
};

struct Path {
    double w = 0, h = 0;  // path coordinate space; 0 means the shape's own size
    enum class FillMode { Norm, None, Lighten, LightenLess, Darken, DarkenLess } fillMode = FillMode::Norm;
    bool stroke = true;
    std::vector<PathCommand> commands;
};

// Geometry: a preset (evaluated by the renderer's preset engine from the standard's shape
// definitions, with adjust values by guide name) or custom paths.
struct Geometry {
    std::string preset = "rect";                          // empty when custom is used
    std::vector<std::pair<std::string, double>> adjust;   // e.g. {"adj", 16667}
    std::vector<Path> custom;
};

struct Bullet {
    enum class Kind { None, Char, AutoNumber, Picture } kind = Kind::None;
    std::string character;       // UTF-8
    std::string font;            // empty: the run's font
    std::optional<Color> color;  // empty: the first run's colour
    double sizePercent = 100;    // of the first run's size
    std::optional<double> sizePoints;  // buSzPts: the bullet's size in points, instead of sizePercent
    std::string numberScheme;    // DrawingML autonumber scheme, e.g. "arabicPeriod"
    int startAt = 1;
    PictureRef picture;
    double gap = 0.25;           // space between bullet and text where no indent separates them, in ems
};

struct TextRun {
    std::string text;  // UTF-8; "\n" inside a run is a line break (DrawingML a:br, vertical tab)
    std::string font = "Calibri";
    std::string eastAsianFont, complexFont;  // empty: font
    double size = 18;        // points
    bool bold = false, italic = false, underline = false, strike = false;
    Color color;             // text fill
    double baseline = 0;     // percent: 30 superscript, -25 subscript
    bool allCaps = false, smallCaps = false;
    double spacing = 0;      // extra character spacing in points
    std::optional<Color> highlight;  // text highlight (background) colour
    std::string language;    // e.g. "en-US", for shaping
    bool kerning = true;     // pair kerning from the font
};

// Percent: of single spacing (a line of 1.2 x the font size); for space before/after, of the
// paragraph's first line (its first run's size x 1.2), as DrawingML spcPct means it.
struct Spacing {
    enum class Unit { Percent, Points } unit = Unit::Percent;
    double value = 100;  // percent of single spacing, or points
};

struct Paragraph {
    std::vector<TextRun> runs;
    enum class Align { Left, Center, Right, Justify, Distributed } align = Align::Left;
    double marginLeft = 0;  // points, from the text box's left inset
    double indent = 0;      // points, first line relative to marginLeft (negative: hanging)
    Spacing lineSpacing;
    Spacing spaceBefore{Spacing::Unit::Points, 0};
    Spacing spaceAfter{Spacing::Unit::Points, 0};
    Bullet bullet;
    int level = 0;
    int autoNumber = 0;            // the resolved number for AutoNumber bullets
    std::vector<double> tabStops;  // points from marginLeft
    double defaultTab = 72;
    bool rtl = false;
    // Properties of the end-of-paragraph mark, which size an empty paragraph.
    double endSize = 18;
    std::string endFont = "Calibri";
};

struct TextFrame {
    std::vector<Paragraph> paragraphs;
    double insetLeft = 7.2, insetTop = 3.6, insetRight = 7.2, insetBottom = 3.6;
    enum class Anchor { Top, Middle, Bottom } anchor = Anchor::Top;
    bool anchorCenter = false;  // centre the text block horizontally
    bool wrap = true;
    enum class Vertical { Horizontal, Vertical, Vertical270, Stacked, EastAsian } vertical = Vertical::Horizontal;
    double rotation = 0;          // extra text rotation in degrees
    bool upright = false;         // text stays upright when the shape rotates
    double fontScale = 1.0;       // normAutofit fontScale (1 = 100%)
    double lineSpaceReduction = 0;// normAutofit lnSpcReduction (0.2 = 20%)
    bool shrinkOnOverflow = false;// legacy "fit text": shrink until it fits
    bool growShape = false;       // DrawingML spAutoFit: the shape's height follows its text
    bool growToText = false;      // legacy "fit shape to text": taller text grows the shape away
                                  // from its anchor edge (both ways when centred); never shrinks
    int columns = 1;
    double columnSpacing = 0;
};

struct Shadow {
    bool present = false;
    Color color{0, 0, 0, 0.35};
    double dx = 2, dy = 2, blur = 3;  // points
};

struct Shape;

// A node of the scene. Its box is in the parent's coordinate space (for top-level shapes the
// page, in points; inside a group the group's child space). Rotation turns about the box's
// centre, after the flips.
struct Shape {
    enum class Kind { Geometry, Picture, Group };
    Kind kind = Kind::Geometry;
    std::string name;  // for debugging
    Rect box;
    double rotation = 0;
    bool flipH = false, flipV = false;

    // Geometry and Picture shapes
    Geometry geometry;
    Fill fill;  // for Picture shapes: the picture itself (Fill::Kind::Picture), clipped to the geometry
    Line line;
    Shadow shadow;
    std::optional<TextFrame> text;
    // Text box in the shape's own box coordinates (0,0 = box origin). Empty: the preset's text
    // rectangle from the shape definitions (the whole box for "rect" and for custom geometry),
    // as the office suites place text; evaluatePreset(geometry, w, h)->textRect gives it.
    std::optional<Rect> textBox;

    // Group shapes: children in the child coordinate space `childBox`, mapped onto `box`.
    Rect childBox;
    std::vector<Shape> children;
};

struct Scene {
    double width = 720, height = 540;  // points
    Fill background;                   // Kind::None leaves the canvas white
    std::vector<Shape> shapes;         // in drawing order, back to front
};

}  // namespace corvasse::draw
