// Images, the default palette, area scaling and palette reduction.
#include "image/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "image/palette.h"
#include "image/scale.h"
#include "present/base/errors.h"

namespace corvasse::image {
namespace {

TEST(ImageKinds, SizesAreCheckedBeforeAnythingIsAllocated) {
    struct Case {
        std::int32_t w, h;
        bool limit;  // LimitExceeded rather than InvalidArgument
    };
    const Case cases[] = {{0, 150, false}, {200, 0, false}, {-5, 10, false}, {6000, 6000, true}, {20000, 20000, true}, {1 << 30, 1 << 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        if (c.limit) {
            EXPECT_THROW(RgbImage::create(c.w, c.h), LimitExceeded);
            EXPECT_THROW(IndexedImage::create(c.w, c.h), LimitExceeded);
        } else {
            EXPECT_THROW(RgbImage::create(c.w, c.h), InvalidArgument);
            EXPECT_THROW(IndexedImage::create(c.w, c.h), InvalidArgument);
            EXPECT_THROW(GreyImage::create(c.w, c.h), InvalidArgument);
            EXPECT_THROW(BinaryImage::create(c.w, c.h), InvalidArgument);
        }
    }
    // PowerPoint's largest page still gets its canvas.
    EXPECT_NO_THROW(RgbImage::create(4032, 4032));
    // Within the pixel limit but beyond what a cairo surface can hold: still an ordinary failure.
    EXPECT_THROW(RgbImage::create(40000, 2), InvalidArgument);
}

TEST(ImagePalette, DefaultPaletteIsCubeThenGreys) {
    const Palette& p = defaultPalette();
    ASSERT_EQ(p.size(), 256u);
    EXPECT_EQ(p[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(p[5], (Rgb{0, 0, 255}));
    EXPECT_EQ(p[30], (Rgb{0, 255, 0}));
    EXPECT_EQ(p[180], (Rgb{255, 0, 0}));
    EXPECT_EQ(p[215], (Rgb{255, 255, 255}));
    EXPECT_EQ(p[36 * 2 + 6 * 3 + 4], (Rgb{102, 153, 204}));
    EXPECT_EQ(p[216], (Rgb{18, 18, 18}));
    EXPECT_EQ(p[217], (Rgb{24, 24, 24}));
    EXPECT_EQ(p[255], (Rgb{252, 252, 252}));
}

TEST(ImagePalette, NearestIndexMatchesAFullSearch) {
    const Palette& p = defaultPalette();
    auto brute = [&](int r, int g, int b) {
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            int d = (r - p[i].r) * (r - p[i].r) + (g - p[i].g) * (g - p[i].g) + (b - p[i].b) * (b - p[i].b);
            if (d < bestD) bestD = d, best = i;
        }
        return best;
    };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> c(0, 255), small(-9, 9);
    for (int i = 0; i < 40000; ++i) {
        int r = c(rng), g = c(rng), b = c(rng);
        if (i % 2) g = std::clamp(r + small(rng), 0, 255), b = std::clamp(r + small(rng), 0, 255);  // near grey
        ASSERT_EQ(nearestDefaultIndex(r, g, b), brute(r, g, b)) << r << "," << g << "," << b;
    }
    for (int v = 0; v < 256; ++v) ASSERT_EQ(nearestDefaultIndex(v, v, v), brute(v, v, v)) << v;
}

std::unique_ptr<RgbImage> filled(int w, int h, auto colourAt) {
    auto img = RgbImage::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->setPixel(x, y, colourAt(x, y));
    img->markDirty();
    return img;
}

TEST(ImageScale, ShrinkingAFinePatternAveragesInsteadOfAliasing) {
    // A one-pixel checkerboard on a 720 x 540 canvas: every thumbnail pixel covers both colours
    // evenly, so the whole thumbnail is mid grey. Point sampling would show black and white.
    auto canvas = filled(720, 540, [](int x, int y) { return ((x + y) & 1) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
    auto thumb = scaleBilinear(*canvas, 200, 150);
    ASSERT_EQ(thumb->width(), 200);
    ASSERT_EQ(thumb->height(), 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            Rgb c = thumb->pixel(x, y);
            ASSERT_NEAR(c.r, 128, 12) << x << "," << y;
        }
}

TEST(ImageScale, SolidAreasAndEdgesStayInPlace) {
    // Left half red, right half blue, shrunk 3.6 times: the halves stay pure away from the seam.
    auto canvas = filled(720, 540, [](int x, int) { return x < 360 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
    auto thumb = scaleBilinear(*canvas, 200, 150);
    EXPECT_EQ(thumb->pixel(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(thumb->pixel(98, 75), (Rgb{255, 0, 0}));
    EXPECT_EQ(thumb->pixel(101, 149), (Rgb{0, 0, 255}));
    EXPECT_EQ(thumb->pixel(199, 0), (Rgb{0, 0, 255}));
    // Enlarging a small page (a page under 150 points high) interpolates.
    auto small = filled(2, 1, [](int x, int) { return x == 0 ? Rgb{0, 0, 0} : Rgb{200, 200, 200}; });
    auto big = scaleBilinear(*small, 300, 150);
    EXPECT_EQ(big->pixel(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(big->pixel(299, 149), (Rgb{200, 200, 200}));
    EXPECT_NEAR(big->pixel(150, 70).r, 100, 3);
}

TEST(ImageReduction, PaletteColoursMapExactlyWithEveryMethod) {
    auto img = filled(64, 20, [](int x, int) {
        const Rgb c = defaultPalette()[std::size_t(x * 4)];
        return c;
    });
    for (Reduction m : {Reduction::Nearest, Reduction::ErrorDiffusion}) {
        auto out = toDefaultPalette(*img, m);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(out->index(x, y), x * 4) << int(m) << " " << x;
    }
}

TEST(ImageReduction, ImagesOfOneRowOrColumnReduce) {
    // The diffusion and the refinement reach a few pixels around each pixel; at the smallest
    // sizes every neighbour is off the image. A flat fill stays near its colour on average (a
    // lone pixel takes an entry of its lightness, which may be a palette step off in hue).
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}, std::pair{2, 3}}) {
        auto img = filled(w, h, [](int, int) { return Rgb{140, 90, 40}; });
        auto out = toDefaultPalette(*img, Reduction::ErrorDiffusion);
        ASSERT_EQ(out->width(), w);
        ASSERT_EQ(out->height(), h);
        double mean[3] = {0, 0, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = out->pixel(x, y);
                mean[0] += c.r / double(w * h);
                mean[1] += c.g / double(w * h);
                mean[2] += c.b / double(w * h);
            }
        EXPECT_NEAR(mean[0], 140, 40) << w << "x" << h;
        EXPECT_NEAR(mean[1], 90, 40) << w << "x" << h;
        EXPECT_NEAR(mean[2], 40, 40) << w << "x" << h;
    }
}

TEST(ImageReduction, DiffusionKeepsTheAverageColourOfAGradient) {
    // A dark blue vertical gradient: nearest colour bands it, diffusion keeps each row's mean
    // hue and lightness close to the source's.
    auto img = filled(200, 150, [](int, int y) { return Rgb{10, 20, std::uint8_t(60 + y / 2)}; });
    auto lightness = [](double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
    struct RowMean {
        double blue, light;
    };
    auto meanOf = [&](const IndexedImage& out, int y) {
        RowMean m{0, 0};
        for (int x = 0; x < 200; ++x) {
            const Rgb c = out.pixel(x, y);
            m.blue += c.b / 200.0;
            m.light += lightness(c.r, c.g, c.b) / 200.0;
        }
        return m;
    };
    auto nearest = toDefaultPalette(*img, Reduction::Nearest);
    auto out = toDefaultPalette(*img, Reduction::ErrorDiffusion);
    double worstBlue = 0, worstLight = 0, worstNearest = 0;
    for (int y = 10; y < 150; y += 10) {
        const double blue = 60 + y / 2;
        const RowMean m = meanOf(*out, y);
        worstBlue = std::max(worstBlue, std::abs(m.blue - blue));
        worstLight = std::max(worstLight, std::abs(m.light - lightness(10, 20, blue)));
        worstNearest = std::max(worstNearest, std::abs(meanOf(*nearest, y).blue - blue));
    }
    EXPECT_LT(worstBlue, 8.0);
    EXPECT_LT(worstLight, 3.0);
    EXPECT_GT(worstNearest, 15.0);
}

TEST(ImageReduction, TintedFlatFillsKeepTheirColourWithLittleLightnessGrain) {
    // Flat fills between the palette's entries: on average the colour stays the source's, and
    // the pixels hardly differ in lightness (grain in lightness is what shows up close). Where
    // the palette is coarse (dark saturated blues, near-white tints) the limits are wider.
    struct Case {
        Rgb fill;
        double colour, grain;
    };
    const Case cases[] = {
        {{253, 217, 155}, 4.0, 3.5},
        {{120, 130, 140}, 4.0, 2.5},
        {{0, 80, 190}, 8.0, 8.0},
        {{230, 240, 250}, 6.0, 1.0},
    };
    auto lightness = [](double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
    for (const Case& k : cases) {
        const Rgb fill = k.fill;
        auto img = filled(120, 90, [&](int, int) { return fill; });
        auto out = toDefaultPalette(*img, Reduction::ErrorDiffusion);
        double mean[3] = {0, 0, 0}, light = 0, light2 = 0;
        const double n = 100.0 * 70.0;
        for (int y = 10; y < 80; ++y)
            for (int x = 10; x < 110; ++x) {
                const Rgb c = out->pixel(x, y);
                mean[0] += c.r / n;
                mean[1] += c.g / n;
                mean[2] += c.b / n;
                const double l = lightness(c.r, c.g, c.b);
                light += l / n;
                light2 += l * l / n;
            }
        const std::string what = std::to_string(fill.r) + "," + std::to_string(fill.g) + "," + std::to_string(fill.b);
        EXPECT_NEAR(mean[0], fill.r, k.colour) << what;
        EXPECT_NEAR(mean[1], fill.g, k.colour) << what;
        EXPECT_NEAR(mean[2], fill.b, k.colour) << what;
        EXPECT_NEAR(light, lightness(fill.r, fill.g, fill.b), 2.0) << what;
        EXPECT_LT(std::sqrt(std::max(0.0, light2 - light * light)), k.grain) << what;
    }
}

}  // namespace
}  // namespace corvasse::image
