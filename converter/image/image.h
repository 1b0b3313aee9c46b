#pragma once
#include <cstdint>

namespace corvasse::image {

// Base of the converter's raster images.
class Image {
public:
    virtual ~Image() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
};

}  // namespace corvasse::image
