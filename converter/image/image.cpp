/*
 * Creates the raster images and implements access to the RGB one. Each create function runs
 * checkSize before it allocates and then calls a private constructor, so an image exists only with
 * a positive, bounded size. RGB pixels live in a cairo surface that the image owns and destroys;
 * the other kinds keep their samples in vectors.
 */
#include "image/image.h"

#include <cairo.h>

#include <string>

#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse::image {

const Palette& defaultPalette() {
    // Built on first use and kept from then on, since indexed images hold a pointer to their
    // palette.
    static const Palette palette = [] {
        Palette p;
        p.reserve(256);
        // Red varies slowest, which gives the order 36r + 6g + b: levels (1, 2, 3) land at entry
        // 51 as (51, 102, 153).
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b)});
        // Greys take entries 216 to 255; the last, k = 39, is 18 + 234 = 252.
        for (int k = 0; k < 40; ++k) {
            auto v = std::uint8_t(18 + 6 * k);
            p.push_back({v, v, v});
        }
        return p;
    }();
    return palette;
}

void checkSize(std::int32_t width, std::int32_t height, const char* what) {
    if (width <= 0 || height <= 0)
        throw InvalidArgument(std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels: width and height must be positive");
    // The signs must be checked first, as a negative size would convert to a huge unsigned one. In
    // 64 bits the product of two positive int32 values cannot overflow.
    if (std::uint64_t(width) * std::uint64_t(height) > limits::kMaxCanvasPixels)
        throw LimitExceeded(std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels is over the limit of " + std::to_string(limits::kMaxCanvasPixels) + " pixels");
}

std::unique_ptr<RgbImage> RgbImage::create(std::int32_t width, std::int32_t height) {
    checkSize(width, height, "RGB image");
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // On failure cairo returns a surface in an error state, not null, so the status has to be
    // asked for.
    cairo_status_t status = cairo_surface_status(s);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
        throw InvalidArgument("RGB image of " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels: " + cairo_status_to_string(status));
    }
    return std::unique_ptr<RgbImage>(new RgbImage(s, width, height));
}

RgbImage::~RgbImage() { cairo_surface_destroy(surface_); }
void RgbImage::flush() const { cairo_surface_flush(surface_); }
void RgbImage::markDirty() const { cairo_surface_mark_dirty(surface_); }
const std::uint8_t* RgbImage::data() const { return cairo_image_surface_get_data(surface_); }
std::uint8_t* RgbImage::data() { return cairo_image_surface_get_data(surface_); }
int RgbImage::stride() const { return cairo_image_surface_get_stride(surface_); }

Rgb RgbImage::pixel(std::int32_t x, std::int32_t y) const {
    // The stride counts bytes, so the row offset is added before the cast to 32-bit words.
    // Coordinates are not checked here.
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data() + std::size_t(y) * std::size_t(stride()))[x];
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

void RgbImage::setPixel(std::int32_t x, std::int32_t y, Rgb c) {
    reinterpret_cast<std::uint32_t*>(data() + std::size_t(y) * std::size_t(stride()))[x] =
        (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

std::unique_ptr<IndexedImage> IndexedImage::create(std::int32_t width, std::int32_t height, const Palette& palette) {
    checkSize(width, height, "indexed image");
    // A pixel is one byte, so entries past 255 could not be reached, and a blank image already
    // needs entry 0.
    if (palette.empty() || palette.size() > 256)
        throw InvalidArgument("indexed image palette of " + std::to_string(palette.size()) + " entries");
    return std::unique_ptr<IndexedImage>(new IndexedImage(width, height, palette));
}

std::unique_ptr<GreyImage> GreyImage::create(std::int32_t width, std::int32_t height) {
    checkSize(width, height, "grey image");
    return std::unique_ptr<GreyImage>(new GreyImage(width, height));
}

std::unique_ptr<BinaryImage> BinaryImage::create(std::int32_t width, std::int32_t height) {
    checkSize(width, height, "black-and-white image");
    return std::unique_ptr<BinaryImage>(new BinaryImage(width, height));
}

}  // namespace corvasse::image
