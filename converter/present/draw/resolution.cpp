/*
 * Finds the pixels per inch a picture's own header declares, without decoding any pixels.
 * pictureResolution chooses a parser by the leading signature bytes and falls back on the format
 * field only for a DIB, which has no file header to recognise. Each parser checks lengths before
 * it reads, converts its unit to inches and lets plausible have the last word, so damaged or
 * absent values end as an empty result.
 */
#include "present/draw/resolution.h"

#include <algorithm>
#include <cstdint>

#include "present/base/bytes.h"

namespace corvasse::draw {

namespace {

// Multiplying pixels per metre by this gives pixels per inch: 2835 becomes about 72.
constexpr double kInchesPerMetre = 0.0254;
// Declared resolutions outside this range are damage, not a picture's size.
constexpr double kMinPpi = 1, kMaxPpi = 10000;

// Does no bounds check: the caller must know that off + 4 bytes exist.
std::uint32_t be32(ByteSpan d, std::size_t off) {
    return (std::uint32_t(d[off]) << 24) | (std::uint32_t(d[off + 1]) << 16) | (std::uint32_t(d[off + 2]) << 8) |
           std::uint32_t(d[off + 3]);
}
std::uint16_t be16(ByteSpan d, std::size_t off) { return std::uint16_t((d[off] << 8) | d[off + 1]); }

std::optional<std::pair<double, double>> plausible(double x, double y) {
    // Zero and negative densities fail here too, and one bad axis rejects both.
    if (!(x >= kMinPpi && x <= kMaxPpi && y >= kMinPpi && y <= kMaxPpi)) return std::nullopt;
    return std::pair{x, y};
}

// PNG: the pHYs chunk (unit 1 = pixels per metre), which comes before the image data.
std::optional<std::pair<double, double>> png(ByteSpan d) {
    std::size_t off = 8;
    while (off + 12 <= d.size()) {
        std::uint32_t len = be32(d, off);
        // The loop condition keeps this subtraction from wrapping; 12 is the chunk's length, type
        // and CRC fields.
        if (len > d.size() - off - 12) return std::nullopt;
        ByteSpan type = d.subspan(off + 4, 4);
        auto is = [&](const char* t) { return type[0] == t[0] && type[1] == t[1] && type[2] == t[2] && type[3] == t[3]; };
        if (is("pHYs")) {
            // Nine bytes of data: two 32-bit densities, then the unit at off + 16.
            if (len < 9 || d[off + 16] != 1) return std::nullopt;
            return plausible(be32(d, off + 8) * kInchesPerMetre, be32(d, off + 12) * kInchesPerMetre);
        }
        if (is("IDAT") || is("IEND")) return std::nullopt;
        off += 12 + std::size_t(len);
    }
    return std::nullopt;
}

// JPEG: the JFIF APP0 segment's density (unit 1 = per inch, 2 = per centimetre).
std::optional<std::pair<double, double>> jpeg(ByteSpan d) {
    std::size_t off = 2;
    // Fill bytes count towards the 64 as well.
    for (int segments = 0; segments < 64 && off + 4 <= d.size(); ++segments) {
        if (d[off] != 0xFF) return std::nullopt;
        std::uint8_t marker = d[off + 1];
        if (marker == 0xFF) {  // fill byte
            ++off;
            continue;
        }
        std::uint16_t len = be16(d, off + 2);
        // The length includes its own two bytes but not the marker's two, hence the 2 added when
        // stepping on.
        if (len < 2 || off + 2 + len > d.size()) return std::nullopt;
        if (marker == 0xE0 && len >= 16 && d[off + 4] == 'J' && d[off + 5] == 'F' && d[off + 6] == 'I' &&
            d[off + 7] == 'F' && d[off + 8] == 0) {
            std::uint8_t unit = d[off + 11];
            double x = be16(d, off + 12), y = be16(d, off + 14);
            if (unit == 1) return plausible(x, y);
            if (unit == 2) return plausible(x * 2.54, y * 2.54);
            // Unit 0 gives only an aspect ratio, not a physical size.
            return std::nullopt;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data: no APP0 came first
        off += 2 + std::size_t(len);
    }
    return std::nullopt;
}

// BMP: the info header's pixels per metre.
std::optional<std::pair<double, double>> bmp(ByteSpan d, std::size_t header) {
    if (header + 32 > d.size()) return std::nullopt;
    std::uint32_t size = readU32(d, header);
    if (size < 40) return std::nullopt;  // the old core header has no resolution
    // Read as signed, so a negative density is rejected by plausible.
    auto x = std::int32_t(readU32(d, header + 24)), y = std::int32_t(readU32(d, header + 28));
    return plausible(x * kInchesPerMetre, y * kInchesPerMetre);
}

}  // namespace

std::optional<std::pair<double, double>> pictureResolution(const Picture& picture) {
    ByteSpan d(picture.data);
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (d.size() >= 8 && std::equal(kPng, kPng + 8, d.begin())) return png(d);
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return jpeg(d);
    // The info header follows the 14-byte file header.
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return bmp(d, 14);
    if (picture.format == Picture::Format::Dib) return bmp(d, 0);
    return std::nullopt;
}

}  // namespace corvasse::draw
