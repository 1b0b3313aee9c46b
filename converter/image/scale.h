#pragma once
// Resampling of RGB images.
#include <cstdint>
#include <memory>

#include "image/image.h"

namespace corvasse::image {

// A new image of width x height holding the whole source scaled into it. Shrinking averages
// every source pixel that an output pixel covers (weighted by the covered area), so a canvas
// shrunk several times over does not alias; enlarging interpolates linearly between pixel
// centres. Each axis is treated on its own.
std::unique_ptr<RgbImage> scaleArea(const RgbImage& source, std::int32_t width, std::int32_t height);

}  // namespace corvasse::image
