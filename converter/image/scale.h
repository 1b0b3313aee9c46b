#pragma once
// Resampling of RGB images.
#include <cstdint>
#include <memory>

#include "image/image.h"

namespace corvasse::image {

// A new image of width x height holding the whole source scaled into it, by bilinear
// interpolation. Shrinking widens the interpolation's tent to the output pixel spacing, so every
// source pixel contributes and a canvas shrunk several times over does not alias; enlarging
// interpolates between the two nearest pixel centres. Each axis is treated on its own.
std::unique_ptr<RgbImage> scaleBilinear(const RgbImage& source, std::int32_t width, std::int32_t height);

}  // namespace corvasse::image
