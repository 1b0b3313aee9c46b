/*
 * Reduces a rendered page to a palette image of fixed height, with a width that keeps the page's
 * proportions.
 */
#include "app/thumbnail.h"

#include <cmath>
#include <limits>

#include "image/palette.h"
#include "image/scale.h"

namespace corvasse {

std::int32_t thumbnailWidth(std::int32_t pageWidth, std::int32_t pageHeight) {
    const double w = double(pageWidth) / double(pageHeight) * double(kThumbnailHeight);
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled first: a 0 by 0 page gives NaN and width 0.
    if (std::isnan(w)) return 0;
    if (w >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (w <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(w);  // truncation toward zero
}

std::shared_ptr<const image::IndexedImage> makePaletteThumbnail(const image::RgbImage& canvas) {
    const std::int32_t width = thumbnailWidth(canvas.width(), canvas.height());
    std::unique_ptr<image::RgbImage> thumb = image::scaleBilinear(canvas, width, kThumbnailHeight);
    return image::toDefaultPalette(*thumb);
}

}  // namespace corvasse
