#include "image/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

std::unique_ptr<IndexedImage> reduceNearest(const RgbImage& src) {
    auto out = IndexedImage::create(src.width(), src.height());
    for (std::int32_t y = 0; y < src.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(src.data() + std::size_t(y) * std::size_t(src.stride()));
        std::uint8_t* o = out->row(y);
        for (std::int32_t x = 0; x < src.width(); ++x) {
            std::uint32_t v = row[x];
            o[x] = nearestDefaultIndex(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
        }
    }
    return out;
}

// Local contrast at each pixel: the largest component difference to its four neighbours.
std::vector<int> edgeStrength(const RgbImage& src) {
    const std::int32_t w = src.width(), h = src.height();
    std::vector<int> e(std::size_t(w) * std::size_t(h), 0);
    auto px = [&](std::int32_t x, std::int32_t y) {
        return reinterpret_cast<const std::uint32_t*>(src.data() + std::size_t(y) * std::size_t(src.stride()))[x];
    };
    auto diff = [](std::uint32_t a, std::uint32_t b) {
        int d = 0;
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)));
        return d;
    };
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t c = px(x, y);
            int d = 0;
            if (x > 0) d = std::max(d, diff(c, px(x - 1, y)));
            if (x + 1 < w) d = std::max(d, diff(c, px(x + 1, y)));
            if (y > 0) d = std::max(d, diff(c, px(x, y - 1)));
            if (y + 1 < h) d = std::max(d, diff(c, px(x, y + 1)));
            e[std::size_t(y) * std::size_t(w) + std::size_t(x)] = d;
        }
    return e;
}

// Floyd-Steinberg in raster order. With edges given, a pixel whose local contrast exceeds the
// threshold takes its nearest entry and neither receives nor passes on error: text and shape
// outlines stay crisp while gradients and photographs keep their average colour.
std::unique_ptr<IndexedImage> reduceDiffusion(const RgbImage& src, const std::vector<int>* edges, int threshold) {
    const std::int32_t w = src.width(), h = src.height();
    auto out = IndexedImage::create(w, h);
    const Palette& pal = defaultPalette();
    std::vector<float> cur(std::size_t(w + 2) * 3, 0.0f), next(std::size_t(w + 2) * 3, 0.0f);
    for (std::int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(src.data() + std::size_t(y) * std::size_t(src.stride()));
        std::uint8_t* o = out->row(y);
        std::swap(cur, next);
        std::fill(next.begin(), next.end(), 0.0f);
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t v = row[x];
            float* e = &cur[std::size_t(x + 1) * 3];
            const bool edge = edges && (*edges)[std::size_t(y) * std::size_t(w) + std::size_t(x)] > threshold;
            float c[3] = {float((v >> 16) & 0xff), float((v >> 8) & 0xff), float(v & 0xff)};
            if (!edge)
                for (int i = 0; i < 3; ++i) c[i] += e[i];
            int q[3];
            for (int i = 0; i < 3; ++i) q[i] = int(std::lround(std::clamp(c[i], 0.0f, 255.0f)));
            std::uint8_t idx = nearestDefaultIndex(q[0], q[1], q[2]);
            o[x] = idx;
            if (edge) continue;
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
    switch (method) {
        case Reduction::Nearest:
            return reduceNearest(source);
        case Reduction::ErrorDiffusion:
            return reduceDiffusion(source, nullptr, 0);
        case Reduction::SmoothDiffusion:
            return toDefaultPaletteSmooth(source, kSmoothEdgeThreshold);
    }
    return reduceNearest(source);
}

std::unique_ptr<IndexedImage> toDefaultPaletteSmooth(const RgbImage& source, int edgeThreshold) {
    source.flush();
    const std::vector<int> edges = edgeStrength(source);
    return reduceDiffusion(source, &edges, edgeThreshold);
}

}  // namespace corvasse::image
