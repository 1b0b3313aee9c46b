#pragma once
// Reduction of RGB images to the default 256-entry palette.
#include <cstdint>
#include <memory>

#include "image/image.h"

namespace corvasse::image {

// The entry of the default palette nearest to (r, g, b) in RGB distance; ties go to the lower
// entry. Exact over all 256 entries.
std::uint8_t nearestDefaultIndex(int r, int g, int b);

enum class Reduction {
    Nearest,         // every pixel its nearest entry: crisp, but gradients break into bands
    ErrorDiffusion,  // Floyd-Steinberg: colours and gradients kept, fine noise in flat fills
};

// Thumbnails use error diffusion: the palette's colour cube is 51 levels coarse, so nearest
// colour turns the gradient backgrounds common in decks into blocks and shifts flat fills'
// hues; diffusion keeps both at the price of a fine grain.
inline constexpr Reduction kThumbnailReduction = Reduction::ErrorDiffusion;

// A new indexed image of the source's size with the default palette.
std::unique_ptr<IndexedImage> toDefaultPalette(const RgbImage& source, Reduction method = kThumbnailReduction);

}  // namespace corvasse::image
