#pragma once
// DrawingML colours (ECMA-376 Part 1, 20.1.2.3): the six colour models and their modifiers.
#include <map>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "present/draw/model.h"

namespace corvasse::pptx {

// Scheme colour names of a theme (dk1, lt1, accent1, ...) → colour.
using ColorScheme = std::map<std::string, draw::Color, std::less<>>;
// Colour map of a master or an override: bg1, tx1, bg2, tx2, accent1..6, hlink, folHlink → scheme name.
using ColorMap = std::map<std::string, std::string, std::less<>>;

struct ColorContext {
    const ColorScheme* scheme = nullptr;
    const ColorMap* map = nullptr;
    std::optional<draw::Color> phClr;  // the colour a style reference gives its placeholder colour
};

// The colour of a colour element (a:srgbClr, a:schemeClr, ...) with its modifiers applied.
std::optional<draw::Color> parseColorElement(const pugi::xml_node& e, const ColorContext& ctx);
// The first colour element among the children of node (for a:solidFill, a:fgClr, a:buClr, ...).
std::optional<draw::Color> parseColorChild(const pugi::xml_node& node, const ColorContext& ctx);
// A scheme colour by name, mapped through the colour map (bg1 → lt1 ...).
std::optional<draw::Color> schemeColor(std::string_view name, const ColorContext& ctx);
std::optional<draw::Color> presetColor(std::string_view name);

}  // namespace corvasse::pptx
