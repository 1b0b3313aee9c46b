#include "image/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvasse::image {

std::uint8_t nearestDefaultIndex(int r, int g, int b) {
    // The cube is separable: its nearest entry takes the nearest level of each component.
    const int lr = (r + 25) / 51, lg = (g + 25) / 51, lb = (b + 25) / 51;
    auto sq = [](int v) { return v * v; };
    int best = 36 * lr + 6 * lg + lb;
    int bestDist = sq(r - 51 * lr) + sq(g - 51 * lg) + sq(b - 51 * lb);
    // The nearest grey lies next to the mean of the three components.
    const int k0 = std::clamp(((r + g + b) / 3 - 18 + 3) / 6, 0, 39);
    for (int k = std::max(0, k0 - 1); k <= std::min(39, k0 + 1); ++k) {
        int v = 18 + 6 * k;
        int d = sq(r - v) + sq(g - v) + sq(b - v);
        if (d < bestDist) {
            bestDist = d;
            best = 216 + k;
        }
    }
    return std::uint8_t(best);
}

namespace {

const std::uint32_t* rowOf(const RgbImage& img, std::int32_t y) {
    return reinterpret_cast<const std::uint32_t*>(img.data() + std::size_t(y) * std::size_t(img.stride()));
}

std::unique_ptr<IndexedImage> reduceNearest(const RgbImage& src) {
    auto out = IndexedImage::create(src.width(), src.height());
    for (std::int32_t y = 0; y < src.height(); ++y) {
        const std::uint32_t* row = rowOf(src, y);
        std::uint8_t* o = out->row(y);
        for (std::int32_t x = 0; x < src.width(); ++x) {
            std::uint32_t v = row[x];
            o[x] = nearestDefaultIndex(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
        }
    }
    return out;
}

// The entry that error diffusion picks: RGB distance plus a heavy penalty on the difference in
// luminance. Thumbnails are judged by the eye mostly in lightness; picking entries of the right
// lightness and letting diffusion carry the hue error keeps gradients and tinted fills smooth
// where plain distance alternates between a lighter and a darker entry (visible grain).
constexpr float kLumaWeight = 16.0f;

float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

std::uint8_t lumaWeightedIndex(float r, float g, float b) {
    const float y = luma(r, g, b);
    auto cost = [&](float pr, float pg, float pb) {
        const float dr = r - pr, dg = g - pg, db = b - pb, dy = y - luma(pr, pg, pb);
        return dr * dr + dg * dg + db * db + kLumaWeight * dy * dy;
    };
    // Cube entries: the two levels around each component and one more on either side.
    auto levels = [](float v, int out[4]) {
        const int lo = std::clamp(int(v / 51.0f), 0, 5);
        int n = 0;
        for (int l = lo - 1; l <= lo + 2; ++l)
            if (l >= 0 && l <= 5) out[n++] = l;
        return n;
    };
    int lr[4], lg[4], lb[4];
    const int nr = levels(r, lr), ng = levels(g, lg), nb = levels(b, lb);
    int best = 0;
    float bestCost = std::numeric_limits<float>::max();
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < ng; ++j)
            for (int k = 0; k < nb; ++k) {
                const float c = cost(51.0f * lr[i], 51.0f * lg[j], 51.0f * lb[k]);
                if (c < bestCost) {
                    bestCost = c;
                    best = 36 * lr[i] + 6 * lg[j] + lb[k];
                }
            }
    // Greys near the target's lightness.
    const int k0 = std::clamp(int((y - 18.0f) / 6.0f + 0.5f), 0, 39);
    for (int k = std::max(0, k0 - 2); k <= std::min(39, k0 + 2); ++k) {
        const float v = 18.0f + 6.0f * k;
        const float c = cost(v, v, v);
        if (c < bestCost) {
            bestCost = c;
            best = 216 + k;
        }
    }
    return std::uint8_t(best);
}

// Floyd-Steinberg in raster order; the error carried by each component is kept in floats on
// two rows with a guard cell at either end.
std::unique_ptr<IndexedImage> reduceDiffusion(const RgbImage& src) {
    const std::int32_t w = src.width(), h = src.height();
    auto out = IndexedImage::create(w, h);
    const Palette& pal = defaultPalette();
    std::vector<float> cur(std::size_t(w + 2) * 3, 0.0f), next(std::size_t(w + 2) * 3, 0.0f);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint32_t* row = rowOf(src, y);
        std::uint8_t* o = out->row(y);
        std::swap(cur, next);
        std::fill(next.begin(), next.end(), 0.0f);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t v = row[x];
            const float* e = &cur[std::size_t(x + 1) * 3];
            float c[3] = {float((v >> 16) & 0xff) + e[0], float((v >> 8) & 0xff) + e[1], float(v & 0xff) + e[2]};
            // Error that cannot be shown (beyond black or white) is not carried on.
            for (float& ci : c) ci = std::clamp(ci, 0.0f, 255.0f);
            const std::uint8_t idx = lumaWeightedIndex(c[0], c[1], c[2]);
            o[x] = idx;
            const Rgb p = pal[idx];
            const float err[3] = {c[0] - p.r, c[1] - p.g, c[2] - p.b};
            for (int i = 0; i < 3; ++i) {
                cur[std::size_t(x + 2) * 3 + i] += err[i] * (7.0f / 16);
                next[std::size_t(x) * 3 + i] += err[i] * (3.0f / 16);
                next[std::size_t(x + 1) * 3 + i] += err[i] * (5.0f / 16);
                next[std::size_t(x + 2) * 3 + i] += err[i] * (1.0f / 16);
            }
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<IndexedImage> toDefaultPalette(const RgbImage& source, Reduction method) {
    source.flush();
    return method == Reduction::Nearest ? reduceNearest(source) : reduceDiffusion(source);
}

}  // namespace corvasse::image
