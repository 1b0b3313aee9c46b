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
    ErrorDiffusion,  // Floyd-Steinberg picking entries of the right lightness, then refined so
                     // that the colour seen from a distance and the lightness seen up close both
                     // stay the source's
};

// Thumbnails use error diffusion: the palette's colour cube is 51 levels coarse, so nearest
// colour turns the gradient backgrounds common in decks into blocks and shifts flat fills'
// hues; diffusion keeps both. Plain diffusion pays with a grain of alternating light and dark
// entries; choosing entries by lightness first and then settling each pixel against a blurred
// comparison moves that grain into fine patterns of hue, which the eye (and a structural
// comparison of lightness) barely sees.
inline constexpr Reduction kThumbnailReduction = Reduction::ErrorDiffusion;

// A new indexed image of the source's size with the default palette.
std::unique_ptr<IndexedImage> toDefaultPalette(const RgbImage& source, Reduction method = kThumbnailReduction);

}  // namespace corvasse::image
