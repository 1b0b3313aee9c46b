#pragma once
// The multi-page TIFF writer: one page per image, in array order, big-endian, every page in
// one strip. libtiff does the encoding; this class drives it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "tiff/output_stream.h"

namespace corvasse::tiff {

using ImageList = std::vector<std::shared_ptr<const image::Image>>;

// One field of a page's directory as handed to the encoder. RATIONAL values are stored as
// numerator, denominator pairs.
struct TiffField {
    enum class Type : std::uint16_t { Short = 3, Long = 4, Rational = 5 };
    std::uint16_t tag = 0;
    Type type = Type::Short;
    std::vector<std::uint32_t> values;
    bool operator==(const TiffField&) const = default;
};

// The root directory of one page: fields in the order added, one per tag.
class PageMetadata {
public:
    // Adds the field, replacing any with the same tag in its place.
    void add(TiffField field);
    const TiffField* find(std::uint16_t tag) const;
    const std::vector<TiffField>& fields() const { return fields_; }

private:
    std::vector<TiffField> fields_;
};

// Write parameters in explicit compression mode: no type means uncompressed pages.
struct WriteParams {
    std::optional<std::string> compressionType;
    float compressionQuality = 1.0f;
};

class TIFConvert {
public:
    static constexpr std::int32_t CLR_RGB = 1;
    static constexpr std::int32_t CLR_GRAY_SCALE = 10;
    static constexpr std::int32_t CLR_BLACK_WHITE = 12;
    static constexpr std::int32_t COMPRESSION_NONE = 1;
    static constexpr std::int32_t COMPRESSION_CCITT_RLE = 2;
    static constexpr std::int32_t COMPRESSION_CCITT_T_4 = 3;
    static constexpr std::int32_t COMPRESSION_CCITT_T_6 = 4;
    static constexpr std::int32_t COMPRESSION_LZW = 5;
    static constexpr std::int32_t COMPRESSION_JPEG = 7;
    static constexpr std::int32_t COMPRESSION_ZLIB = 8;
    static constexpr std::int32_t COMPRESSION_PACKBITS = 32773;
    static constexpr std::int32_t COMPRESSION_DEFLATE = 32946;

    static constexpr std::int32_t DEFAULT_DPI = 200;
    static constexpr std::int32_t DEFAULT_COLOR = 1;
    static constexpr std::int32_t DEFAULT_COMPRESSION = 5;
    static constexpr float DEFAULT_COMPRESSION_QUALITY = 0.25f;

    struct CompressionType {
        const char* name;
        std::int32_t number;
        bool lossless;
    };
    // The encoder's compression types, in its order. 6 appears twice; lookups take the last.
    static constexpr std::array<CompressionType, 10> COMPRESSION_TYPES{{
        {"CCITT RLE", 2, true},
        {"CCITT T.4", 3, true},
        {"CCITT T.6", 4, true},
        {"LZW", 5, true},
        {"Old JPEG", 6, false},
        {"JPEG", 7, false},
        {"ZLib", 8, true},
        {"PackBits", 32773, true},
        {"Deflate", 32946, true},
        {"EXIF JPEG", 6, false},
    }};

    TIFConvert() = delete;

    // Stream form: writes the whole TIFF from the stream's position; neither flushes nor
    // closes it. IllegalState without a stream; InvalidArgument for a missing image.
    static void convert(const ImageList& images, ImageOutputStream* stream, std::int32_t dpi,
                        std::int32_t compression, float quality);
    // In-memory form: the complete TIFF.
    static std::vector<std::uint8_t> convert(const ImageList& images, std::int32_t dpi, std::int32_t compression,
                                             float quality);
    // Path form: deletes what stands at the path, opens it for reading and writing without
    // truncating, writes through a stream over it, closes the stream and then the file.
    static void convert(const ImageList& images, const std::string& path, std::int32_t dpi,
                        std::int32_t compression, float quality);

    // The name of the last table row with this number, or none.
    static std::optional<std::string> getCompression(std::int32_t compression);
    // The lossless flag of the last table row with this number; true when none matches.
    static bool isCompressionLossless(std::int32_t compression);
    // The write parameters for a code and quality; the quality counts only for lossy codes, and
    // one outside [0, 1] becomes DEFAULT_COMPRESSION_QUALITY.
    static WriteParams makeWriteParams(std::int32_t compression, float quality);
    // Adds the page fields (sizes, resolution, one strip) to the page's root directory.
    // compression and type are accepted and not used.
    static PageMetadata& createImageMetadata(PageMetadata& metadata, std::int32_t height, std::int32_t width,
                                             std::int32_t dpi, std::int32_t compression, std::int32_t type);
    // The encoder's default page fields for an image of this kind.
    static PageMetadata defaultImageMetadata(const image::Image& image, const WriteParams& params);
    // A new blank image: 1-bit for the CCITT codes or CLR_BLACK_WHITE, 8-bit grey for
    // CLR_GRAY_SCALE, else 24-bit RGB.
    static std::unique_ptr<image::Image> getBufferedImage(std::int32_t color, std::int32_t compression,
                                                          std::int32_t width, std::int32_t height);
};

}  // namespace corvasse::tiff
