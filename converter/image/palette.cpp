#include "image/palette.h"

#include <algorithm>
#include <cmath>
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
            const float c[3] = {float((v >> 16) & 0xff) + e[0], float((v >> 8) & 0xff) + e[1], float(v & 0xff) + e[2]};
            int q[3];
            for (int i = 0; i < 3; ++i) q[i] = int(std::clamp(c[i], 0.0f, 255.0f) + 0.5f);
            const std::uint8_t idx = nearestDefaultIndex(q[0], q[1], q[2]);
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
