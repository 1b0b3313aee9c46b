// The bitmap decoders: small files built here, damaged and oversized ones.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "draw/draw_helpers.h"
#include "present/draw/codecs.h"
#include "present/draw/picture.h"

namespace corvasse::draw {
namespace {
using testing::le16;
using testing::le32;
using testing::emf;
using testing::wmf;

// A bare DIB: BITMAPINFOHEADER, palette, pixel rows (bottom up unless height < 0).
Bytes dib(int w, int h, int bpp, std::uint32_t compression, const std::vector<std::uint32_t>& palette,
          const Bytes& pixels) {
    Bytes b;
    le32(b, 40);
    le32(b, std::uint32_t(w));
    le32(b, std::uint32_t(h));
    le16(b, 1);
    le16(b, unsigned(bpp));
    le32(b, compression);
    le32(b, std::uint32_t(pixels.size()));
    le32(b, 2835), le32(b, 2835);
    le32(b, std::uint32_t(palette.size()));
    le32(b, 0);
    for (auto c : palette) le32(b, c);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes bmpFile(const Bytes& dibData, std::size_t paletteBytes) {
    Bytes b = {'B', 'M'};
    le32(b, std::uint32_t(14 + dibData.size()));
    le32(b, 0);
    le32(b, std::uint32_t(14 + 40 + paletteBytes));
    b.insert(b.end(), dibData.begin(), dibData.end());
    return b;
}

std::uint32_t pixel(const DecodedPicture& d, int x, int y) {
    const unsigned char* base = cairo_image_surface_get_data(d.surface.get());
    int stride = cairo_image_surface_get_stride(d.surface.get());
    return reinterpret_cast<const std::uint32_t*>(base + y * stride)[x];
}

TEST(BmpDecoding, TrueColourPaletteAndRunLengthRows) {
    // 24 bits, 2 x 2, bottom up: the first row in the file is the picture's bottom row.
    Bytes px24 = {0, 0, 255, 0, 255, 0, 0, 0,  // bottom: red, green, padding
                  255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white
    auto d = decodeBmp(dib(2, 2, 24, 0, {}, px24), true);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 0, 1), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 1, 1), 0xff00ff00u);
    EXPECT_EQ(pixel(*d, 0, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(*d, 1, 0), 0xffffffffu);
    // The same as a file with its 14-byte header.
    auto f = decodeBmp(bmpFile(dib(2, 2, 24, 0, {}, px24), 0), false);
    ASSERT_TRUE(f);
    EXPECT_EQ(pixel(*f, 1, 1), 0xff00ff00u);

    // 1 bit with a two-colour palette, top down.
    Bytes px1 = {0x80, 0, 0, 0};
    auto m = decodeBmp(dib(2, -1, 1, 0, {0x000000, 0xff8000}, px1), true);
    ASSERT_TRUE(m);
    EXPECT_EQ(pixel(*m, 0, 0), 0xffff8000u);
    EXPECT_EQ(pixel(*m, 1, 0), 0xff000000u);

    // RLE8: a run of three of colour 1, end of line, three literal pixels (padded to a word),
    // end of bitmap.
    Bytes rle = {3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1};
    auto r = decodeBmp(dib(3, 2, 8, 1, {0x0000ff, 0x00ff00}, rle), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(pixel(*r, 2, 1), 0xff00ff00u);  // bottom row, from the run
    EXPECT_EQ(pixel(*r, 0, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(*r, 1, 0), 0xff00ff00u);
    EXPECT_EQ(pixel(*r, 2, 0), 0xff0000ffu);
}

TEST(BmpDecoding, DamagedAndOversizedFail) {
    EXPECT_FALSE(decodeBmp(Bytes{'B', 'M', 1, 2}, false));
    EXPECT_FALSE(decodeBmp(Bytes{}, true));
    EXPECT_FALSE(decodeBmp(dib(60000, 60000, 24, 0, {}, {}), true));
    EXPECT_FALSE(decodeBmp(dib(4, 4, 13, 0, {}, Bytes(64)), true));
    auto s = bmpSize(dib(60000, 60000, 24, 0, {}, {}), true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, 60000);
    // Truncated pixel data: what is there is drawn, the rest stays white.
    auto t = decodeBmp(dib(2, 2, 24, 0, {}, Bytes{0, 0, 255, 0, 0, 255, 0, 0}), true);
    ASSERT_TRUE(t);
    EXPECT_EQ(pixel(*t, 0, 1), 0xffff0000u);
    EXPECT_EQ(pixel(*t, 0, 0), 0xffffffffu);
}

// A GIF whose LZW stream never grows its code table: a clear code before every two pixels.
Bytes gif(int w, int h, const std::vector<std::uint8_t>& indices, int transparent = -1, bool interlaced = false) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    le16(b, unsigned(w)), le16(b, unsigned(h));
    b.push_back(0x81);  // global table of 4 colours
    b.push_back(0), b.push_back(0);
    const std::uint8_t colours[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    b.insert(b.end(), std::begin(colours), std::end(colours));
    if (transparent >= 0) {
        Bytes gce = {0x21, 0xf9, 4, 1, 0, 0, std::uint8_t(transparent), 0};
        b.insert(b.end(), gce.begin(), gce.end());
    }
    b.push_back(0x2c);
    le16(b, 0), le16(b, 0), le16(b, unsigned(w)), le16(b, unsigned(h));
    b.push_back(interlaced ? 0x40 : 0);
    const int mcs = 2, clear = 4, eoi = 5, size = 3;
    std::vector<int> codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) codes.push_back(clear);
        codes.push_back(indices[i]);
    }
    codes.push_back(eoi);
    Bytes data;
    std::uint32_t bits = 0;
    int n = 0;
    for (int c : codes) {
        bits |= std::uint32_t(c) << n;
        n += size;
        while (n >= 8) data.push_back(std::uint8_t(bits)), bits >>= 8, n -= 8;
    }
    if (n) data.push_back(std::uint8_t(bits));
    b.push_back(mcs);
    for (std::size_t i = 0; i < data.size(); i += 255) {
        std::size_t len = std::min<std::size_t>(255, data.size() - i);
        b.push_back(std::uint8_t(len));
        b.insert(b.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + len));
    }
    b.push_back(0);
    b.push_back(0x3b);
    return b;
}

TEST(GifDecoding, FirstFrameWithTransparencyAndInterlace) {
    auto d = decodeGif(gif(2, 2, {0, 1, 2, 3}, 3));
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 1, 0), 0xff00ff00u);
    EXPECT_EQ(pixel(*d, 0, 1), 0xff0000ffu);
    EXPECT_EQ(pixel(*d, 1, 1), 0u);  // transparent
    // Interlaced rows of a 1 x 5 picture arrive in the order 0, 4, 2, 1, 3.
    auto i = decodeGif(gif(1, 5, {0, 1, 2, 3, 3}, -1, true));
    ASSERT_TRUE(i);
    EXPECT_EQ(pixel(*i, 0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(*i, 0, 4), 0xff00ff00u);
    EXPECT_EQ(pixel(*i, 0, 2), 0xff0000ffu);
    EXPECT_EQ(pixel(*i, 0, 1), 0xffffffffu);
}

TEST(GifDecoding, DamagedAndOversizedFail) {
    Bytes g = gif(2, 2, {0, 1, 2, 3});
    EXPECT_FALSE(decodeGif(Bytes(g.begin(), g.begin() + 20)));
    Bytes huge = g;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xff;  // 65535 x 65535 screen
    EXPECT_FALSE(decodeGif(huge));
    // LZW codes that point past the table stop the decode; the picture stays partly drawn.
    Bytes junk = g;
    for (std::size_t k = junk.size() - 8; k < junk.size() - 2; ++k) junk[k] = 0xff;
    decodeGif(junk);
}

TEST(TiffDecoding, FirstPageAndDamage) {
    auto path = std::filesystem::temp_directory_path() / "corvasse_codec_test.tif";
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_TRUE(t);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 3);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
        std::uint8_t row0[] = {255, 0, 0, 0, 255, 0, 0, 0, 255}, row1[] = {0, 0, 0, 255, 255, 255, 9, 9, 9};
        TIFFWriteScanline(t, row0, 0, 0);
        TIFFWriteScanline(t, row1, 1, 0);
        TIFFClose(t);
    }
    Bytes data;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        int c;
        while ((c = std::fgetc(f)) != EOF) data.push_back(std::uint8_t(c));
        std::fclose(f);
        std::filesystem::remove(path);
    }
    auto s = tiffSize(data);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, 3);
    auto d = decodeTiff(data);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 0, 0), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 2, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(*d, 1, 1), 0xffffffffu);
    // Through the picture interface, by its signature.
    EXPECT_TRUE(decodePicture(Picture{Picture::Format::Unknown, data, "t"}, 0, 0));
    Bytes cut(data.begin(), data.begin() + 12);
    EXPECT_FALSE(decodeTiff(cut));
    EXPECT_FALSE(decodeTiff(Bytes{'I', 'I', 42, 0, 0xff, 0xff, 0xff, 0x7f}));
}

TEST(EmfDecoding, DrawnAtTheSizeWanted) {
    Bytes e = emf(100, 50);
    auto size = emfSize(e);
    if (!size) GTEST_SKIP() << "built without EMF support";
    EXPECT_NEAR(size->first, 100, 2);
    EXPECT_NEAR(size->second, 50, 2);
    auto d = decodeEmf(e, 300, 150);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 300);
    EXPECT_EQ(pixel(*d, 150, 75), 0xffff0000u);
    // Through the picture interface, recognised by its header.
    EXPECT_TRUE(decodePicture(Picture{Picture::Format::Unknown, e, "e"}, 50, 25));
    // Damaged: cut short, a bad signature, records longer than the file.
    for (std::size_t cut : {std::size_t(20), std::size_t(100), e.size() - 12}) EXPECT_FALSE(decodeEmf(Bytes(e.begin(), e.begin() + std::ptrdiff_t(cut)), 0, 0)) << cut;
    Bytes bad = e;
    bad[40] = 'X';
    EXPECT_FALSE(decodeEmf(bad, 0, 0));
    Bytes longRecord = e;
    longRecord[108 + 4] = 0xf0;  // the first record claims 240 bytes
    decodeEmf(longRecord, 0, 0);  // may or may not draw; must not crash
}

TEST(WmfDecoding, DrawnAtTheSizeWanted) {
    Bytes w = wmf();
    auto size = wmfSize(w);
    if (!size) GTEST_SKIP() << "built without WMF support";
    EXPECT_NEAR(size->first, 72, 2);
    EXPECT_NEAR(size->second, 36, 2);
    auto d = decodeWmf(w, 144, 72);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 144);
    EXPECT_EQ(pixel(*d, 72, 36), 0xffff0000u);
    EXPECT_TRUE(decodePicture(Picture{Picture::Format::Unknown, w, "w"}, 50, 25));
    for (std::size_t cut : {std::size_t(10), std::size_t(30), w.size() - 6}) decodeWmf(Bytes(w.begin(), w.begin() + std::ptrdiff_t(cut)), 0, 0);
    EXPECT_FALSE(decodeWmf(Bytes(100, 0x55), 0, 0));
}

// Regression: the SVG writer drops a PatBlt, so previews that start by filling their window
// lost their background and showed the slide through.
TEST(WmfDecoding, LeadingPatBltPaintsTheBackground) {
    Bytes w = wmf(true);
    if (!wmfSize(w)) GTEST_SKIP() << "built without WMF support";
    auto d = decodeWmf(w, 144, 72);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 36, 36), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 108, 36), 0xff00ff00u);
    // A picture that starts drawing at once gets no background of its own.
    d = decodeWmf(wmf(), 144, 72);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 108, 36), 0xffff0000u);
}

// Mac pictures: big-endian words, a version 2 header, then the opcodes given.
void be16(Bytes& b, int v) { b.push_back(std::uint8_t(unsigned(v) >> 8)), b.push_back(std::uint8_t(v)); }
void be32(Bytes& b, std::uint32_t v) { be16(b, int(v >> 16)), be16(b, int(v & 0xffff)); }
void beRect(Bytes& b, int top, int left, int bottom, int right) { be16(b, top), be16(b, left), be16(b, bottom), be16(b, right); }

Bytes pict(int w, int h, const Bytes& ops) {
    Bytes b;
    be16(b, 0);
    beRect(b, 0, 0, h, w);
    be16(b, 0x0011), be16(b, 0x02ff);
    be16(b, 0x0c00), be16(b, -1);  // extended header, version -1: the frame is the space
    b.insert(b.end(), 22, 0);
    b.insert(b.end(), ops.begin(), ops.end());
    be16(b, 0x00ff);
    return b;
}

// PixMap fields after rowBytes and bounds.
void pixMapTail(Bytes& b, int packType, int pixelSize, int cmpCount) {
    be16(b, 0), be16(b, packType), be32(b, 0);
    be32(b, 72 << 16), be32(b, 72 << 16);
    be16(b, pixelSize == 32 ? 16 : 0), be16(b, pixelSize), be16(b, cmpCount), be16(b, pixelSize == 32 ? 8 : pixelSize);
    be32(b, 0), be32(b, 0), be32(b, 0);
}

// Pictures that draw: a packed 8-bit indexed map, a 32-bit map packed by component, and a
// rectangle painted in an RGB colour.
Bytes pictSample() {
    Bytes ops;
    // PackBitsRect, 8 x 1 pixels of two colours: a run of five of colour 1, three literal 0s.
    be16(ops, 0x0098);
    be16(ops, 0x8000 | 8);
    beRect(ops, 0, 0, 1, 8);
    pixMapTail(ops, 0, 8, 1);
    be32(ops, 0), be16(ops, 0), be16(ops, 1);  // colour table: two entries
    be16(ops, 0), be16(ops, 0xffff), be16(ops, 0), be16(ops, 0);  // 0: red
    be16(ops, 1), be16(ops, 0), be16(ops, 0), be16(ops, 0xffff);  // 1: blue
    beRect(ops, 0, 0, 1, 8), beRect(ops, 0, 0, 1, 8), be16(ops, 0);
    Bytes row = {std::uint8_t(257 - 5), 1, 2, 0, 0, 0};
    ops.push_back(std::uint8_t(row.size()));
    ops.insert(ops.end(), row.begin(), row.end());
    if (ops.size() & 1) ops.push_back(0);
    // DirectBitsRect, 8 x 1 green pixels as three runs of one component each.
    be16(ops, 0x009a);
    be32(ops, 0xff);
    be16(ops, 0x8000 | 32);
    beRect(ops, 0, 0, 1, 8);
    pixMapTail(ops, 4, 32, 3);
    beRect(ops, 0, 0, 1, 8), beRect(ops, 1, 0, 2, 8), be16(ops, 0);
    Bytes planes = {std::uint8_t(257 - 8), 0, std::uint8_t(257 - 8), 255, std::uint8_t(257 - 8), 0};
    ops.push_back(std::uint8_t(planes.size()));
    ops.insert(ops.end(), planes.begin(), planes.end());
    if (ops.size() & 1) ops.push_back(0);
    // RGBFgCol, paintRect over the bottom two rows.
    be16(ops, 0x001a), be16(ops, 0xffff), be16(ops, 0xffff), be16(ops, 0);
    be16(ops, 0x0031), beRect(ops, 2, 0, 4, 8);
    return pict(8, 4, ops);
}

TEST(PictDecoding, BitmapsAndShapes) {
    Bytes p = pictSample();
    auto size = pictSize(p);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, std::pair(8, 4));
    auto d = decodePict(p, 0, 0);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->width, 8);
    ASSERT_EQ(d->height, 4);
    EXPECT_EQ(pixel(*d, 0, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(*d, 4, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(*d, 5, 0), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 7, 0), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 3, 1), 0xff00ff00u);
    EXPECT_EQ(pixel(*d, 7, 3), 0xffffff00u);
    // Through the picture entry point, and with the 512-byte file header in front.
    Bytes file(512, 0);
    file.insert(file.end(), p.begin(), p.end());
    auto f = decodePicture(Picture{Picture::Format::Pict, file, "t"}, 16, 8);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 16);
    EXPECT_EQ(pixel(*f, 8, 7), 0xffffff00u);
}

// A CompressedQuickTime opcode holding a JPEG of w x h, placed by a matrix that scales by
// `scale` and moves by (tx, ty).
Bytes quickTimeJpeg(int w, int h, int scale, int tx, int ty) {
    Bytes jpeg = testing::jpegOf(w, h);
    Bytes body;
    be16(body, 0);
    const std::int32_t matrix[9] = {scale << 16, 0, 0, 0, scale << 16, 0, tx << 16, ty << 16, 0x40000000};
    for (std::int32_t v : matrix) be32(body, std::uint32_t(v));
    be32(body, 0);                       // no matte
    beRect(body, 0, 0, 0, 0), be16(body, 0);
    beRect(body, 0, 0, h, w);            // source
    be32(body, 0), be32(body, 0);        // accuracy, no mask
    Bytes desc;
    be32(desc, 86);
    desc.insert(desc.end(), {'j', 'p', 'e', 'g'});
    desc.resize(32, 0);
    be16(desc, w), be16(desc, h);
    be32(desc, 72 << 16), be32(desc, 72 << 16);
    be32(desc, std::uint32_t(jpeg.size()));
    desc.resize(86, 0);
    body.insert(body.end(), desc.begin(), desc.end());
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    Bytes op;
    be16(op, 0x8200);
    be32(op, std::uint32_t(body.size()));
    op.insert(op.end(), body.begin(), body.end());
    if (op.size() & 1) op.push_back(0);
    return op;
}

TEST(PictDecoding, QuickTimeJpegIsPlacedByItsMatrix) {
    auto d = decodePict(pict(48, 40, quickTimeJpeg(16, 16, 2, 8, 4)), 0, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 4, 2), 0u);     // outside the placed picture
    EXPECT_EQ(pixel(*d, 41, 37), 0u);
    std::uint32_t topLeft = pixel(*d, 9, 5), bottomRight = pixel(*d, 38, 34);
    EXPECT_EQ(topLeft >> 24, 0xffu);
    EXPECT_EQ(bottomRight >> 24, 0xffu);
    // The ramp: red grows to the right, green downwards.
    EXPECT_LT((topLeft >> 16) & 0xff, 60u);
    EXPECT_GT((bottomRight >> 16) & 0xff, 200u);
    EXPECT_GT((bottomRight >> 8) & 0xff, 200u);
    // Cut inside the JPEG data: nothing is drawn.
    Bytes cut = pict(48, 40, quickTimeJpeg(16, 16, 2, 8, 4));
    cut.resize(cut.size() - 200);
    EXPECT_FALSE(decodePict(cut, 0, 0));
}

TEST(PictDecoding, ClipRegionsLimitWhatIsDrawn) {
    // A clip region of two bands on an 8 x 4 picture: columns 0..1 of rows 0..1, then columns
    // 4..7 of rows 2..3 (inversion points: 0 and 2 start the first band; 0, 2, 4, 8 toggle to
    // the second; 4 and 8 close it). A red rectangle over everything shows through it only.
    Bytes ops;
    be16(ops, 0x0001);
    Bytes region;
    beRect(region, 0, 0, 4, 8);
    for (int v : {0, 0, 2, 0x7fff, 2, 0, 2, 4, 8, 0x7fff, 4, 4, 8, 0x7fff, 0x7fff}) be16(region, v);
    be16(ops, int(region.size() + 2));
    ops.insert(ops.end(), region.begin(), region.end());
    be16(ops, 0x001a), be16(ops, 0xffff), be16(ops, 0), be16(ops, 0);
    be16(ops, 0x0031), beRect(ops, 0, 0, 4, 8);
    auto d = decodePict(pict(8, 4, ops), 0, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 1, 0), 0xffff0000u);
    EXPECT_EQ(pixel(*d, 3, 0), 0u);
    EXPECT_EQ(pixel(*d, 1, 3), 0u);
    EXPECT_EQ(pixel(*d, 6, 3), 0xffff0000u);
}

TEST(PictDecoding, LinesKeepTheThinnestWidthAsked) {
    // A one-unit line across a 100 x 100 picture; asked for lines of at least 6 pixels at the
    // size drawn, it covers rows well away from its own.
    Bytes ops;
    be16(ops, 0x0020), be16(ops, 50), be16(ops, 10), be16(ops, 50), be16(ops, 90);
    Bytes p = pict(100, 100, ops);
    auto thin = decodePict(p, 100, 100);
    auto wide = decodePict(p, 100, 100, 6);
    ASSERT_TRUE(thin && wide);
    EXPECT_GT(pixel(*thin, 50, 50) >> 24, 0u);
    EXPECT_EQ(pixel(*thin, 50, 53), 0u);
    EXPECT_EQ(pixel(*wide, 50, 52) >> 24, 0xffu);
    EXPECT_EQ(pixel(*wide, 50, 48) >> 24, 0xffu);
}

TEST(PictDecoding, DamagedAndOversizedFail) {
    EXPECT_FALSE(decodePict(Bytes{}, 0, 0));
    EXPECT_FALSE(decodePict(pict(8, 4, {}), 0, 0));  // draws nothing
    EXPECT_FALSE(pictSize(pict(60000, 60000, {})));
    EXPECT_FALSE(pictSize(pict(-5, 4, {})));
    // A pixel map of 30000 x 30000 with no rows: refused without allocating it.
    Bytes big;
    be16(big, 0x0098), be16(big, 0x8000 | 30000), beRect(big, 0, 0, 30000, 30000);
    pixMapTail(big, 0, 8, 1);
    EXPECT_FALSE(decodePict(pict(8, 4, big), 0, 0));
    // Cut inside the second bitmap: the first stays drawn.
    Bytes p = pictSample();
    p.resize(200);
    auto d = decodePict(p, 0, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(pixel(*d, 0, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(*d, 0, 1), 0u);
}

TEST(BitmapDecoding, MutatedFilesDoNotCrash) {
    // Random byte changes to each format's small file (fixed seed); decoding may fail, never crash.
    std::mt19937 rng(7);
    Bytes px24 = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    const std::pair<Picture::Format, Bytes> files[] = {
        {Picture::Format::Dib, dib(2, 2, 24, 0, {}, px24)},
        {Picture::Format::Dib, dib(3, 2, 8, 1, {0x0000ff, 0x00ff00}, Bytes{3, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 1})},
        {Picture::Format::Gif, gif(4, 4, std::vector<std::uint8_t>(16, 1))},
        {Picture::Format::Emf, emf(20, 10)},
        {Picture::Format::Wmf, wmf()},
        {Picture::Format::Png, testing::quadrantsPng(8, 8)},
        {Picture::Format::Jpeg, testing::jpegOf(16, 16)},
        {Picture::Format::Pict, pictSample()},
        {Picture::Format::Pict, pict(48, 40, quickTimeJpeg(16, 16, 2, 8, 4))},
    };
    for (const auto& [format, data] : files) {
        for (int i = 0; i < 150; ++i) {
            Bytes m = data;
            for (int k = 0; k < 1 + int(rng() % 4); ++k) m[rng() % m.size()] = std::uint8_t(rng());
            if (rng() % 4 == 0) m.resize(rng() % m.size());
            Picture p{format, m, "mutated"};
            pictureSize(p);
            decodePicture(p, 10, 10);
        }
    }
}

}  // namespace
}  // namespace corvasse::draw
