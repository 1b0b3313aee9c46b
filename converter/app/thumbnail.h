#pragma once
// From a drawn slide canvas to the palette thumbnail that goes into the TIFF.
#include <cstdint>
#include <memory>

#include "image/image.h"

namespace corvasse {

inline constexpr std::int32_t kThumbnailHeight = 150;

// Width of the thumbnail of a page: width / height, times 150, both in double precision, the
// product truncated toward zero (so 594 x 405 gives 219, not 220). Saturates like a Java int
// conversion for absurd pages; image creation then refuses the size.
std::int32_t thumbnailWidth(std::int32_t pageWidth, std::int32_t pageHeight);

// Scales the canvas to thumbnailWidth x 150 and reduces it to the default palette.
// InvalidArgument when the width comes out 0.
std::shared_ptr<const image::IndexedImage> makePaletteThumbnail(const image::RgbImage& canvas);

}  // namespace corvasse
