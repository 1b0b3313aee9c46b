#pragma once
// The converter's raster images: 24-bit RGB (a cairo image surface, so it can be drawn on),
// 8-bit palette, 8-bit grey and 1-bit black-and-white. Every image is made blank (all samples
// zero, black in every kind). A size of zero or less is an InvalidArgument failure; a size over
// limits::kMaxCanvasPixels is a LimitExceeded failure, so hostile page sizes never allocate
// without bound.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace corvasse::image {

enum class Kind { Rgb24, Indexed8, Grey8, Binary1 };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A colour table of up to 256 opaque entries.
using Palette = std::vector<Rgb>;

// The default 256-entry palette of the 8-bit indexed image: a 6x6x6 colour cube (entry
// 36r + 6g + b has the levels 51r, 51g, 51b) followed by 40 greys 18, 24, ... 252.
const Palette& defaultPalette();

class Image {
public:
    virtual ~Image() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual Kind kind() const = 0;
};

// Checks a requested size; throws InvalidArgument or LimitExceeded naming what was asked for.
void checkSize(std::int32_t width, std::int32_t height, const char* what);

// 24 bits per pixel, no alpha: cairo's RGB24 format (one native-endian 32-bit word per pixel,
// 0x00RRGGBB).
class RgbImage final : public Image {
public:
    static std::unique_ptr<RgbImage> create(std::int32_t width, std::int32_t height);
    ~RgbImage() override;
    RgbImage(const RgbImage&) = delete;
    RgbImage& operator=(const RgbImage&) = delete;

    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    Kind kind() const override { return Kind::Rgb24; }

    // The surface to draw on; call flush() after drawing and before reading pixels.
    cairo_surface_t* surface() const { return surface_; }
    void flush() const;
    void markDirty() const;
    const std::uint8_t* data() const;
    std::uint8_t* data();
    int stride() const;  // bytes per row
    Rgb pixel(std::int32_t x, std::int32_t y) const;
    void setPixel(std::int32_t x, std::int32_t y, Rgb c);

private:
    RgbImage(cairo_surface_t* s, std::int32_t w, std::int32_t h) : surface_(s), width_(w), height_(h) {}
    cairo_surface_t* surface_;
    std::int32_t width_, height_;
};

// One byte per pixel, an index into the palette. Rows are stored top to bottom, no padding.
class IndexedImage final : public Image {
public:
    static std::unique_ptr<IndexedImage> create(std::int32_t width, std::int32_t height,
                                                const Palette& palette = defaultPalette());
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    Kind kind() const override { return Kind::Indexed8; }
    const Palette& palette() const { return *palette_; }
    const std::uint8_t* row(std::int32_t y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    std::uint8_t* row(std::int32_t y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    std::uint8_t index(std::int32_t x, std::int32_t y) const { return row(y)[x]; }
    Rgb pixel(std::int32_t x, std::int32_t y) const { return (*palette_)[index(x, y)]; }

private:
    IndexedImage(std::int32_t w, std::int32_t h, const Palette& p)
        : width_(w), height_(h), palette_(&p), pixels_(std::size_t(w) * std::size_t(h)) {}
    std::int32_t width_, height_;
    const Palette* palette_;  // the default palette or one that outlives the image
    std::vector<std::uint8_t> pixels_;
};

// One byte per pixel, 0 black to 255 white.
class GreyImage final : public Image {
public:
    static std::unique_ptr<GreyImage> create(std::int32_t width, std::int32_t height);
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    Kind kind() const override { return Kind::Grey8; }
    const std::uint8_t* row(std::int32_t y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    std::uint8_t* row(std::int32_t y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }

private:
    GreyImage(std::int32_t w, std::int32_t h) : width_(w), height_(h), pixels_(std::size_t(w) * std::size_t(h)) {}
    std::int32_t width_, height_;
    std::vector<std::uint8_t> pixels_;
};

// One bit per pixel, rows padded to whole bytes, most significant bit first; its two-entry
// palette is black (0) and white (1).
class BinaryImage final : public Image {
public:
    static std::unique_ptr<BinaryImage> create(std::int32_t width, std::int32_t height);
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    Kind kind() const override { return Kind::Binary1; }
    std::size_t rowBytes() const { return (std::size_t(width_) + 7) / 8; }
    const std::uint8_t* row(std::int32_t y) const { return pixels_.data() + std::size_t(y) * rowBytes(); }
    std::uint8_t* row(std::int32_t y) { return pixels_.data() + std::size_t(y) * rowBytes(); }
    bool bit(std::int32_t x, std::int32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }

private:
    BinaryImage(std::int32_t w, std::int32_t h)
        : width_(w), height_(h), pixels_(((std::size_t(w) + 7) / 8) * std::size_t(h)) {}
    std::int32_t width_, height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace corvasse::image
