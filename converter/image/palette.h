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
    Nearest,         // every pixel its nearest entry: crisp edges, smooth gradients band
    ErrorDiffusion,  // Floyd-Steinberg: colours kept on average, fine noise everywhere
    SmoothDiffusion, // error diffusion inside smooth areas, nearest colour at edges
};

// Local contrast (largest component step to a neighbour) above which SmoothDiffusion treats a
// pixel as an edge.
inline constexpr int kSmoothEdgeThreshold = 24;

// The reduction the thumbnail job uses.
inline constexpr Reduction kThumbnailReduction = Reduction::SmoothDiffusion;

// A new indexed image of the source's size with the default palette.
std::unique_ptr<IndexedImage> toDefaultPalette(const RgbImage& source, Reduction method = kThumbnailReduction);
// SmoothDiffusion with another edge threshold (for tuning).
std::unique_ptr<IndexedImage> toDefaultPaletteSmooth(const RgbImage& source, int edgeThreshold);

}  // namespace corvasse::image
