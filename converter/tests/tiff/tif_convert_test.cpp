// The multi-page TIFF writer: bytes of the file, lookups, the quality rule, the output path.
#include "tiff/tif_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "image/image.h"
#include "platform/platform.h"
#include "present/base/errors.h"
#include "tests/support/temp_dir.h"
#include "tests/tiff/tiff_reader.h"

namespace corvasse::tiff {
namespace {

namespace fs = std::filesystem;
using image::IndexedImage;

// Fills a page with a repeatable pattern of palette indices, so a misplaced row or column shows up
// in a comparison. Pixel (2, 1) with seed 5 gets 14 + 13 + 5 = 32; the modulo keeps larger sums
// within the 256 entries. Different seeds make pages of equal size distinguishable.
std::shared_ptr<const image::Image> palettePage(int w, int h, int seed) {
    auto img = IndexedImage::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->row(y)[x] = std::uint8_t((x * 7 + y * 13 + seed) % 256);
    return img;
}

// Uses istreambuf_iterator because it delivers raw bytes, whitespace included. A file that cannot
// be opened gives an empty vector, so callers see a size mismatch and not an exception.
std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test::TempDir;
using test::writeFileBytes;

TEST(TIFConvertBytes, EmptyArrayIsTheHeaderAlone) {
    // "MM" for big-endian, the number 42, and a first directory offset of zero, which says that no
    // page follows.
    const std::vector<std::uint8_t> header{0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(TIFConvert::convert({}, 200, 1, 0.25f), header);
    MemoryImageOutputStream stream;
    TIFConvert::convert({}, &stream, 200, 1, 0.25f);
    EXPECT_EQ(stream.bytes(), header);
}

TEST(TIFConvertBytes, PalettePagesCarryEveryFieldAndOneStrip) {
    const ImageList pages{palettePage(200, 150, 0), palettePage(266, 150, 5), palettePage(3, 2, 9)};
    const auto bytes = TIFConvert::convert(pages, TIFConvert::DEFAULT_DPI, TIFConvert::COMPRESSION_NONE,
                                           TIFConvert::DEFAULT_COMPRESSION_QUALITY);
    const tifftest::File file = tifftest::parse(bytes);
    // Fatal on purpose: the loop below indexes file.pages by the positions of the input pages.
    ASSERT_EQ(file.pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& p = file.pages[i];
        const auto& img = static_cast<const IndexedImage&>(*pages[i]);
        const auto w = std::uint32_t(img.width()), h = std::uint32_t(img.height());
        EXPECT_EQ(p.value(256), w);
        EXPECT_EQ(p.value(257), h);
        EXPECT_EQ(p.value(258), 8u);
        EXPECT_EQ(p.value(259), 1u);
        EXPECT_EQ(p.value(262), 3u);
        EXPECT_EQ(p.value(277), 1u);
        // Rows per strip equal to the height is what makes the page a single strip, so the offset
        // and byte count fields below hold one value each.
        EXPECT_EQ(p.value(278), h);
        EXPECT_EQ(p.entries.at(273).count, 1u);
        EXPECT_EQ(p.entries.at(273).type, 4u);
        EXPECT_EQ(p.entries.at(279).count, 1u);
        EXPECT_EQ(p.entries.at(279).type, 4u);
        // One byte per pixel and no row padding: 200 x 150 gives 30000 bytes, 3 x 2 gives 6.
        EXPECT_EQ(p.value(279), w * h);
        // A RATIONAL is read as numerator and denominator, so 200 dpi appears as 200/1; unit 2 in
        // tag 296 is the inch.
        EXPECT_EQ(p.entries.at(282).values, (std::vector<std::uint32_t>{200, 1}));
        EXPECT_EQ(p.entries.at(283).values, (std::vector<std::uint32_t>{200, 1}));
        EXPECT_EQ(p.value(296), 2u);
        // Colour map: 256 reds, greens, blues, each the 8-bit component times 257.
        const auto& map = p.entries.at(320).values;
        ASSERT_EQ(map.size(), 768u);
        const auto& pal = image::defaultPalette();
        for (std::size_t k = 0; k < 256; ++k) {
            // The factor 257 spreads 8 bits over the full 16-bit range: 255 * 257 = 65535 and 0
            // stays 0. The map is planar, so entry k has its green at 256 + k and its blue at 512
            // + k.
            ASSERT_EQ(map[k], pal[k].r * 257u) << k;
            ASSERT_EQ(map[256 + k], pal[k].g * 257u) << k;
            ASSERT_EQ(map[512 + k], pal[k].b * 257u) << k;
        }
        EXPECT_EQ(map[512 + 5], 65535u);  // entry 5 is pure blue
        EXPECT_EQ(map[0 + 180], 65535u);  // entry 180 pure red
        EXPECT_EQ(map[216], 18u * 257u);  // the first grey
        // Directory entries ascend by tag, as TIFF requires.
        EXPECT_TRUE(std::is_sorted(p.tagOrder.begin(), p.tagOrder.end()));
        // The strip holds the palette indices row by row.
        const std::uint32_t at = p.value(273);
        // Must hold before the pixel loop, which indexes bytes without a check of its own.
        ASSERT_LE(at + w * h, bytes.size());
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(bytes[at + y * w + x], img.index(std::int32_t(x), std::int32_t(y))) << x << "," << y;
    }
}

TEST(TIFConvertBytes, OtherImageKindsAndResolutions) {
    auto rgb = image::RgbImage::create(4, 3);
    // One marked pixel per image is enough to prove row order, column order and, for RGB,
    // component order; its place in the strip is computed again below.
    rgb->setPixel(1, 2, {10, 20, 30});
    auto grey = image::GreyImage::create(5, 2);
    grey->row(1)[4] = 77;
    auto bw = image::BinaryImage::create(10, 3);
    bw->row(0)[0] = 0x80;
    const ImageList pages{std::move(rgb), std::move(grey), std::move(bw)};
    const auto bytes = TIFConvert::convert(pages, 96, TIFConvert::COMPRESSION_NONE, 0.5f);
    const auto file = tifftest::parse(bytes);
    ASSERT_EQ(file.pages.size(), 3u);
    EXPECT_EQ(file.pages[0].value(262), 2u);
    EXPECT_EQ(file.pages[0].value(277), 3u);
    EXPECT_EQ(file.pages[0].value(279), 4u * 3u * 3u);
    // Pixel (1, 2) of a 4-wide image is number 2 * 4 + 1 = 9, and at three bytes per pixel it
    // starts 27 bytes into the strip.
    const std::uint32_t px = file.pages[0].value(273) + (2 * 4 + 1) * 3;
    EXPECT_EQ(bytes[px], 10);
    EXPECT_EQ(bytes[px + 1], 20);
    EXPECT_EQ(bytes[px + 2], 30);
    EXPECT_EQ(file.pages[1].value(262), 1u);
    // Row 1, column 4 of a 5-wide page is byte 1 * 5 + 4 = 9.
    EXPECT_EQ(bytes[file.pages[1].value(273) + 9], 77);
    EXPECT_EQ(file.pages[2].value(258), 1u);
    // Ten 1-bit pixels take two bytes, so three rows take six.
    EXPECT_EQ(file.pages[2].value(279), 2u * 3u);  // rows padded to whole bytes
    EXPECT_EQ(bytes[file.pages[2].value(273)], 0x80);
    for (const auto& p : file.pages) {
        EXPECT_EQ(p.entries.at(282).values, (std::vector<std::uint32_t>{96, 1}));
        // Tag 320 is the colour map, which these three image kinds must not carry.
        EXPECT_FALSE(p.entries.count(320));
    }
}

TEST(TIFConvertLookups, CompressionNamesAndLossless) {
    struct Case {
        std::int32_t code;
        std::optional<std::string> name;
        bool lossless;
    };
    // Codes 0, 1, 9 and -1 have no name and still count as lossless; of the codes listed, just 6
    // and 7 are lossy.
    const Case cases[] = {
        {1, std::nullopt, true},     {0, std::nullopt, true},  {9, std::nullopt, true},
        {2, "CCITT RLE", true},      {3, "CCITT T.4", true},   {4, "CCITT T.6", true},
        {5, "LZW", true},            {6, "EXIF JPEG", false},  {7, "JPEG", false},
        {8, "ZLib", true},           {32773, "PackBits", true}, {32946, "Deflate", true},
        {-1, std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TIFConvert::getCompression(c.code), c.name) << c.code;
        EXPECT_EQ(TIFConvert::isCompressionLossless(c.code), c.lossless) << c.code;
    }
}

TEST(TIFConvertLookups, QualityRuleOnlyForLossyCodes) {
    struct Case {
        std::int32_t code;
        float quality;
        float expected;
    };
    // For the lossy codes 6 and 7, a quality from 0 to 1, both ends included, is kept, and one
    // outside falls back to 0.25. The other codes get 1 whatever was passed, even -1.
    const Case cases[] = {
        {7, 1.5f, 0.25f}, {7, -0.5f, 0.25f}, {7, 0.0f, 0.0f}, {7, 1.0f, 1.0f}, {7, 0.6f, 0.6f},
        {6, 2.0f, 0.25f}, {5, 5.0f, 1.0f},   {1, -1.0f, 1.0f}, {1, 5.0f, 1.0f}, {0, 5.0f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIFConvert::makeWriteParams(c.code, c.quality).compressionQuality, c.expected)
            << c.code << " " << c.quality;
    // NaN comes through unchanged and is not replaced by the 0.25 fallback. It needs isnan, as NaN
    // compares unequal even to itself.
    EXPECT_TRUE(std::isnan(TIFConvert::makeWriteParams(7, std::nanf("")).compressionQuality));
    // Code 1 has no name in the lookup, and the write parameters leave the type unset to match.
    EXPECT_FALSE(TIFConvert::makeWriteParams(1, 0.25f).compressionType.has_value());
}

TEST(TIFConvertLookups, CodesWithoutRowWriteUncompressedAndLZWCompresses) {
    const ImageList pages{palettePage(20, 10, 1)};
    // Codes without a name, 0 and 9 included, must end up as 1 (no compression) in tag 259, and an
    // out-of-range quality must not make the call fail.
    for (std::int32_t code : {0, 1, 9}) {
        for (float q : {5.0f, -1.0f}) {
            const auto file = tifftest::parse(TIFConvert::convert(pages, 200, code, q));
            EXPECT_EQ(file.pages.at(0).value(259), 1u) << code;
        }
    }
    const auto lzw = tifftest::parse(TIFConvert::convert(pages, 200, TIFConvert::COMPRESSION_LZW, 5.0f));
    EXPECT_EQ(lzw.pages.at(0).value(259), 5u);
    // Deflate is written under its own code 32946 and not folded into 8, the code named ZLib.
    const auto zip = tifftest::parse(TIFConvert::convert(pages, 200, TIFConvert::COMPRESSION_DEFLATE, 0.1f));
    EXPECT_EQ(zip.pages.at(0).value(259), 32946u);
}

// Each named type is written by libtiff's codec of the same number; codecs refuse image kinds
// they cannot code (the CCITT ones take 1-bit pages only), and number 6 has no encoder.
TEST(TIFConvertLookups, NamedTypesUseTheirCodecs) {
    auto rgb = image::RgbImage::create(16, 8);
    rgb->setPixel(3, 3, {200, 10, 10});
    auto bw = image::BinaryImage::create(16, 8);
    bw->row(2)[0] = 0xF0;
    const ImageList rgbPages{std::move(rgb)}, bwPages{std::move(bw)}, palPages{palettePage(16, 8, 2)};
    struct Case {
        std::int32_t code;
        // Points at the lists above, which outlive the cases, so several cases share one list.
        const ImageList* pages;
    };
    // Each codec gets a page kind it accepts: 1-bit for the three CCITT codes, RGB for JPEG, and
    // palette or RGB for the general ones.
    const Case written[] = {{2, &bwPages},  {3, &bwPages},     {4, &bwPages},     {5, &palPages},
                            {7, &rgbPages}, {8, &palPages},    {32773, &palPages}, {32946, &rgbPages}};
    for (const auto& c : written) {
        const auto file = tifftest::parse(TIFConvert::convert(*c.pages, 200, c.code, 0.5f));
        EXPECT_EQ(file.pages.at(0).value(259), std::uint32_t(c.code)) << c.code;
    }
    // The two refusals differ in type: a codec that cannot take an 8-bit page surfaces as IoError,
    // while code 6 is rejected as InvalidArgument.
    EXPECT_THROW(TIFConvert::convert(palPages, 200, TIFConvert::COMPRESSION_CCITT_T_4, 0.25f), IoError);
    EXPECT_THROW(TIFConvert::convert(rgbPages, 200, 6, 0.25f), InvalidArgument);
}

TEST(TIFConvertMetadata, PageFieldsInOrderAndReplacingOldOnes) {
    PageMetadata m;
    // Two fields are present beforehand to show what happens to old entries: 256 is replaced where
    // it stands, type included, and 262 keeps its place, so both precede the newly appended
    // fields.
    m.add({256, TiffField::Type::Long, {999}});
    m.add({262, TiffField::Type::Short, {3}});
    // Height comes before width in the arguments: 150 ends up in tag 257 and 70000 in tag 256.
    TIFConvert::createImageMetadata(m, 150, 70000, 200, 1, 0);
    using T = TiffField::Type;
    const std::vector<TiffField> expected{
        {256, T::Short, {70000 & 0xffff}}, {262, T::Short, {3}},     {257, T::Short, {150}},
        {296, T::Short, {2}},              {282, T::Rational, {200, 1}}, {283, T::Rational, {200, 1}},
        {278, T::Short, {150}},            {273, T::Short, {1}},      {279, T::Short, {1}},
    };
    EXPECT_EQ(m.fields(), expected);

    PageMetadata a, b;
    TIFConvert::createImageMetadata(a, 150, 200, 200, 1, 0);
    TIFConvert::createImageMetadata(b, 150, 200, 200, 7, 3);
    // The calls differ only in their last two arguments, which therefore must not influence the
    // fields.
    EXPECT_EQ(a.fields(), b.fields());
}

TEST(TIFConvertBufferedImage, KindByCompressionThenColour) {
    struct Case {
        std::int32_t color, compression;
        image::Kind kind;
    };
    // Compressions 2, 3 and 4 force a 1-bit image whatever the colour, as with colour 10 and
    // compression 2. For the others the colour decides: 10 gives grey, 12 gives 1-bit and 7 gives
    // RGB.
    const Case cases[] = {
        {1, 3, image::Kind::Binary1}, {10, 5, image::Kind::Grey8}, {12, 1, image::Kind::Binary1},
        {7, 1, image::Kind::Rgb24},   {10, 2, image::Kind::Binary1}, {1, 4, image::Kind::Binary1},
    };
    for (const auto& c : cases) {
        auto img = TIFConvert::getBufferedImage(c.color, c.compression, 9, 4);
        EXPECT_EQ(img->kind(), c.kind) << c.color << " " << c.compression;
        EXPECT_EQ(img->width(), 9);
        EXPECT_EQ(img->height(), 4);
    }
    auto rgb = TIFConvert::getBufferedImage(1, 1, 3, 3);
    // The cast relies on colour 1 with compression 1 giving an RGB image; the far corner then
    // shows that a new image starts out black.
    EXPECT_EQ(static_cast<image::RgbImage&>(*rgb).pixel(2, 2), (image::Rgb{0, 0, 0}));
    EXPECT_THROW(TIFConvert::getBufferedImage(1, 1, 0, 3), InvalidArgument);
}

// A stream that refuses writes after a given number of bytes.
class FailingStream final : public ImageOutputStream {
public:
    explicit FailingStream(std::size_t budget) : budget_(budget) {}
    void write(const void* data, std::size_t n) override {
        // Tested before anything is passed on, so a refused write leaves no partial data. With a
        // budget of 2000 and 1990 bytes written, a 20-byte write throws and the count stays at
        // 1990.
        if (written_ + n > budget_) throw IoError("disk full");
        inner_.write(data, n);
        // Adds up all accepted bytes, including those that overwrite earlier ones after a seek, so
        // it can exceed length().
        written_ += n;
    }
    std::size_t read(void* d, std::size_t n) override { return inner_.read(d, n); }
    void seek(std::uint64_t p) override { inner_.seek(p); }
    std::uint64_t position() const override { return inner_.position(); }
    std::uint64_t length() const override { return inner_.length(); }
    void flush() override {}
    void close() override {}
    std::size_t written() const { return written_; }

private:
    MemoryImageOutputStream inner_;
    std::size_t budget_, written_ = 0;
};

TEST(TIFConvertFailures, StreamAndImageFailuresReachTheCaller) {
    // The cast selects the stream overload, where a null stream is an IllegalState even if there
    // are no pages to write.
    EXPECT_THROW(TIFConvert::convert({}, static_cast<ImageOutputStream*>(nullptr), 200, 1, 0.25f), IllegalState);

    // A missing image: the pages before it stay in the stream.
    MemoryImageOutputStream stream;
    const ImageList withHole{palettePage(10, 10, 0), nullptr, palettePage(10, 10, 1)};
    EXPECT_THROW(TIFConvert::convert(withHole, &stream, 200, 1, 0.25f), InvalidArgument);
    const auto partial = tifftest::parse(stream.bytes());
    // The first page must already be complete and linked from the header, or the parser could not
    // find it; the page after the gap is not written.
    EXPECT_EQ(partial.pages.size(), 1u);

    // A write refused halfway: the stream's own failure comes back unchanged.
    FailingStream failing(2000);
    // One page needs 40 * 30 = 1200 index bytes and 768 * 2 = 1536 for the colour map, so the
    // budget of 2000 runs out within the first page.
    const ImageList pages{palettePage(40, 30, 0), palettePage(40, 30, 1)};
    EXPECT_THROW(TIFConvert::convert(pages, &failing, 200, 1, 0.25f), IoError);
    // At least the 8-byte header got through, so the failure came during the page and not at the
    // very first write.
    EXPECT_GE(failing.written(), 8u);
}

// ---- path form ----------------------------------------------------------------------------

TEST(TIFConvertPath, OldFileIsReplacedWhole) {
    TempDir dir;
    const auto out = dir.file("thumbs.tif");
    // Much longer than the new file, whose pixels take 30000 bytes, so leftover old content would
    // show up as extra length.
    writeFileBytes(out, std::string(100000, 'x'));
    const ImageList pages{palettePage(200, 150, 3)};
    TIFConvert::convert(pages, out.string(), 200, 1, 0.25f);
    EXPECT_EQ(readAll(out), TIFConvert::convert(pages, 200, 1, 0.25f));
}

TEST(TIFConvertPath, EmptyFolderIsReplacedFolderWithContentKept) {
    TempDir dir;
    const auto empty = dir.file("empty");
    fs::create_directory(empty);
    TIFConvert::convert({}, empty.string(), 200, 1, 0.25f);
    EXPECT_TRUE(fs::is_regular_file(empty));
    // Eight bytes are the bare header of a file without pages, now standing where the folder was.
    EXPECT_EQ(fs::file_size(empty), 8u);

    const auto full = dir.file("full");
    fs::create_directory(full);
    writeFileBytes(full / "keep.txt", "keep");
    // A folder with content is no replaceable target: the call has to fail and leave both the
    // folder and its file in place.
    EXPECT_THROW(TIFConvert::convert({}, full.string(), 200, 1, 0.25f), IoError);
    EXPECT_TRUE(fs::is_directory(full));
    EXPECT_TRUE(fs::exists(full / "keep.txt"));
}

TEST(TIFConvertPath, MissingFolderAndEmptyPathFail) {
    TempDir dir;
    const auto missing = dir.file("no-such-folder");
    EXPECT_THROW(TIFConvert::convert({}, (missing / "t.tif").string(), 200, 1, 0.25f), IoError);
    // The missing parent folder is not created as a side effect of the failed call.
    EXPECT_FALSE(fs::exists(missing));
    // The explicit std::string selects the path overload.
    EXPECT_THROW(TIFConvert::convert({}, std::string(), 200, 1, 0.25f), IoError);
}

// A file that stays in place (its deletion failed) is written from its first byte and keeps
// its old tail behind the new content; the TIFF itself is not disturbed by the tail.
TEST(TIFConvertPath, FileThatStaysKeepsItsOldTail) {
    TempDir dir;
    const auto out = dir.file("stays.tif");
    // Has to be longer than the new TIFF, or no tail would remain to check; two pages of 600
    // pixels with their colour maps stay far below 50000 bytes.
    const std::string old(50000, 'o');
    writeFileBytes(out, old);
    const ImageList pages{palettePage(30, 20, 0), palettePage(30, 20, 1)};
    const auto expected = TIFConvert::convert(pages, 200, 1, 0.25f);
    {
        auto file = platform::openReadWrite(out.string());
        FileImageOutputStream stream(*file);
        TIFConvert::convert(pages, &stream, 200, 1, 0.25f);
        // The stream counts what was written through it, not the 50000 bytes already in the file.
        EXPECT_EQ(stream.length(), expected.size());
        stream.close();
        // Closing the stream does not close the file underneath, so the file is closed separately
        // and after it.
        file->close();
    }
    const auto bytes = readAll(out);
    ASSERT_EQ(bytes.size(), old.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + std::ptrdiff_t(expected.size()), bytes.end(), [](auto c) { return c == 'o'; }));
}

// The same through the path form, where the platform lets a file resist deletion (a folder
// without write permission; root passes that check, so it is skipped there).
TEST(TIFConvertPath, FileThatResistsDeletionKeepsItsOldTail) {
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    TempDir dir;
    const std::string old(50000, 'o');
    const ImageList pages{palettePage(30, 20, 0), palettePage(30, 20, 1)};
    const auto expected = TIFConvert::convert(pages, 200, 1, 0.25f);
    const auto locked = dir.file("locked");
    fs::create_directory(locked);
    writeFileBytes(locked / "t.tif", old);
    // Replaces the permissions: the folder can still be entered and read, but its entries cannot
    // be removed, while the file itself stays writable. The destructor of TempDir restores write
    // access for the clean-up.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    TIFConvert::convert(pages, (locked / "t.tif").string(), 200, 1, 0.25f);
    const auto again = readAll(locked / "t.tif");
    // An unchanged size shows that the file was overwritten in place and not recreated.
    ASSERT_EQ(again.size(), old.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), again.begin()));
}

}  // namespace
}  // namespace corvasse::tiff
