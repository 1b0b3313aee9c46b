#pragma once
// The resolution a bitmap declares in its header (PNG pHYs, JPEG JFIF density, BMP pixels per
// metre), which sets the size office suites give it when they tile it.
#include <optional>
#include <utility>

#include "present/draw/model.h"

namespace corvasse::draw {

// Pixels per inch across and down; empty when the format is not one of those, the header
// declares no physical resolution, or the header is damaged.
std::optional<std::pair<double, double>> pictureResolution(const Picture& picture);

}  // namespace corvasse::draw
