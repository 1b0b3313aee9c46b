#pragma once
// Charts (ECMA-376 Part 1, 21.2): a chart part's cached data drawn as plain shapes.
#include <optional>

#include "present/pptx/lower.h"

namespace corvasse::pptx::lower {

// The chart part (c:chartSpace) of a graphicFrame lowered to a group filling box: plot area,
// gridlines, axes and their labels, the series, title and legend. Only the part's own caches
// are read, never a linked or embedded workbook. Nothing drawable gives nullopt.
std::optional<draw::Shape> lowerChart(const Ctx& ctx, const XmlPart& chart, const draw::Rect& box);

}  // namespace corvasse::pptx::lower
