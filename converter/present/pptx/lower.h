#pragma once
// Lowering DrawingML into the draw model: shared pieces of the slide, text and table code.
#include <optional>
#include <string>
#include <vector>

#include "present/pptx/loaded.h"

namespace corvasse::pptx::lower {

// Everything a slide's shapes resolve against.
struct Ctx {
    const XMLSlideShow::Model& m;
    const SlideRec& slide;
    std::size_t slideIndex = 0;
    const Layout* layout = nullptr;
    const Master* master = nullptr;
    const Theme* theme = nullptr;
    ColorMap clrMap;
    ColorContext colors() const { return ColorContext{theme ? &theme->scheme : nullptr, &clrMap, std::nullopt}; }
    ColorContext colors(std::optional<draw::Color> phClr) const {
        return ColorContext{theme ? &theme->scheme : nullptr, &clrMap, phClr};
    }
};

// A node and the part whose relationships its ids resolve against.
struct Src {
    Src() = default;
    Src(pugi::xml_node n, const XmlPart* p, std::optional<draw::Color> c = std::nullopt) : node(n), part(p), phClr(c) {}
    pugi::xml_node node;
    const XmlPart* part = nullptr;
    std::optional<draw::Color> phClr;  // for theme style entries: the reference's colour
};

constexpr double kEmuPerPoint = 12700.0;
double emu(const pugi::xml_attribute& a, double fallback = 0);  // EMU attribute → points
double num(const pugi::xml_attribute& a, double fallback = 0);   // plain number, finite
bool boolAttr(const pugi::xml_attribute& a, bool fallback);

// Fills: the first fill element among node's children (noFill, solidFill, gradFill, blipFill,
// pattFill, grpFill); nullopt when there is none.
pugi::xml_node fillElement(const pugi::xml_node& node);
std::optional<draw::Fill> parseFill(const Ctx& ctx, const Src& fill, std::optional<draw::Color> phClr,
                                    const draw::Fill* groupFill);
// A theme style list entry by 1-based index (fillRef, lnRef, bgRef).
pugi::xml_node themeStyle(const pugi::xml_node& list, long idx);

// Text bodies: the text frame of a shape with its inheritance.
struct TextSources {
    Src body;                            // the shape's own txBody (p:txBody, a:txBody, dsp:txBody)
    std::vector<Src> inheritedBodies;    // the placeholders' txBody, nearest first
    pugi::xml_node masterStyle;          // titleStyle, bodyStyle or otherStyle of the master; may be empty
    bool useDefaultTextStyle = true;
    pugi::xml_node fontRef;              // p:style/a:fontRef of the shape
    // Table cells: a cell style's text properties (b, i, colour, fontRef), below the run's own.
    pugi::xml_node cellTextStyle;
};
std::optional<draw::TextFrame> lowerText(const Ctx& ctx, const TextSources& src);

// Tables: a graphicFrame's a:tbl lowered to a group of cell and border shapes.
std::optional<draw::Shape> lowerTable(const Ctx& ctx, const Src& tbl, const draw::Rect& box);

// Line from a chain of a:ln nodes (nearest first) and an optional theme line (lnRef).
draw::Line parseLine(const Ctx& ctx, const std::vector<Src>& lns, std::optional<draw::Color> phClr);

}  // namespace corvasse::pptx::lower
