/*
 * Builds tiny PNG, JPEG and BMP headers in memory and checks the horizontal and vertical dots per
 * inch that pictureResolution reads from them. One test compares complete headers with expected
 * values or with no result; the other cuts the same headers short and expects no result.
 */
#include "present/draw/resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvasse::draw {
namespace {

void be32(Bytes& b, std::uint32_t v) {
    // The cast keeps the low byte of each shift, so 11811 (0x2E23) is stored as 00 00 2E 23.
    for (int s : {24, 16, 8, 0}) b.push_back(std::uint8_t(v >> s));
}
void le32(Bytes& b, std::uint32_t v) {
    for (int s : {0, 8, 16, 24}) b.push_back(std::uint8_t(v >> s));
}

// A PNG signature, IHDR and the given chunks (CRCs are not checked here).
Bytes png(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const std::string& type, const Bytes& data) {
        // The length counts the data alone, not the type or the CRC.
        be32(b, std::uint32_t(data.size()));
        b.insert(b.end(), type.begin(), type.end());
        b.insert(b.end(), data.begin(), data.end());
        be32(b, 0);
    };
    chunk("IHDR", Bytes(13, 0));
    for (const auto& [t, d] : chunks) chunk(t, d);
    return b;
}

Bytes phys(std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    Bytes d;
    be32(d, x);
    be32(d, y);
    d.push_back(unit);
    return d;
}

Bytes jfif(std::uint8_t unit, std::uint16_t x, std::uint16_t y) {
    // The segment length 16 counts its own two bytes, so the segment ends at byte 20, just before
    // the FF DA marker.
    return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, unit,
            std::uint8_t(x >> 8), std::uint8_t(x), std::uint8_t(y >> 8), std::uint8_t(y), 0, 0, 0xFF, 0xDA};
}

Bytes bmp(std::int32_t ppmX, std::int32_t ppmY) {
    Bytes b = {'B', 'M'};
    b.resize(14, 0);
    le32(b, 40);
    // Pads the info header up to its resolution fields: horizontal at byte 38, vertical at byte
    // 42.
    b.resize(14 + 24, 0);
    le32(b, std::uint32_t(ppmX));
    le32(b, std::uint32_t(ppmY));
    b.resize(14 + 40, 0);
    return b;
}

TEST(PictureResolution, ReadsTheHeadersDeclaredResolution) {
    struct Case {
        const char* name;
        Bytes data;
        std::optional<std::pair<double, double>> want;
    } cases[] = {
        {"png 300 dpi", png({{"pHYs", phys(11811, 11811, 1)}, {"IDAT", {}}}), std::pair{300.0, 300.0}},
        {"png aspect only", png({{"pHYs", phys(1, 2, 0)}}), std::nullopt},
        {"png pHYs after IDAT", png({{"IDAT", {}}, {"pHYs", phys(11811, 11811, 1)}}), std::nullopt},
        {"png none", png({{"IDAT", {}}, {"IEND", {}}}), std::nullopt},
        {"jpeg per inch", jfif(1, 75, 150), std::pair{75.0, 150.0}},
        {"jpeg per cm", jfif(2, 100, 100), std::pair{254.0, 254.0}},
        {"jpeg aspect only", jfif(0, 1, 1), std::nullopt},
        {"bmp", bmp(3780, 3780), std::pair{96.012, 96.012}},
        {"bmp zero", bmp(0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        Picture p;
        p.data = c.data;
        auto got = pictureResolution(p);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        // The assertion above has matched both sides, so a missing result here also means that
        // want is empty and must not be dereferenced.
        if (!got) continue;
        // The tolerance absorbs the metric rounding: 11811 dots per metre x 0.0254 is 299.9994,
        // not 300.
        EXPECT_NEAR(got->first, c.want->first, 0.01) << c.name;
        EXPECT_NEAR(got->second, c.want->second, 0.01) << c.name;
    }
}

TEST(PictureResolution, DamagedHeadersGiveNothing) {
    Bytes whole = png({{"pHYs", phys(11811, 11811, 1)}});
    Bytes jpeg = jfif(1, 75, 75);
    Bytes b = bmp(3780, 3780);
    // Every prefix that ends before the resolution's last byte (the PNG chunk's CRC, the JPEG
    // segment, the BMP's vertical resolution).
    for (auto [full, end] : {std::pair{&whole, whole.size()}, std::pair{&jpeg, std::size_t(20)},
                             std::pair{&b, std::size_t(14 + 32)}}) {
        // The longest PNG prefix is 53 of 54 bytes, so losing one CRC byte is enough to give no
        // result.
        for (std::size_t n = 0; n < end; ++n) {
            Picture p;
            p.data.assign(full->begin(), full->begin() + std::ptrdiff_t(n));
            EXPECT_FALSE(pictureResolution(p).has_value()) << n;
        }
    }
    // A chunk length running past the end.
    Picture p;
    p.data = png({});
    // The chunk claims almost 2 GiB of data, but the buffer ends right after its type.
    be32(p.data, 0x7FFFFFF0);
    p.data.insert(p.data.end(), {'p', 'H', 'Y', 's'});
    EXPECT_FALSE(pictureResolution(p).has_value());
}

}  // namespace
}  // namespace corvasse::draw
