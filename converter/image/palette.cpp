#include "image/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvasse::image {

namespace {

// Per component value: the nearest cube level and the squared distance to it.
struct CubeTables {
    std::uint8_t level[256];
    int dist[256];
    CubeTables() {
        for (int c = 0; c < 256; ++c) {
            level[c] = std::uint8_t((c + 25) / 51);
            dist[c] = (c - 51 * level[c]) * (c - 51 * level[c]);
        }
    }
};
const CubeTables kCube;

}  // namespace

std::uint8_t nearestDefaultIndex(int r, int g, int b) {
    // The cube is separable: its nearest entry takes the nearest level of each component.
    int best = 36 * kCube.level[r] + 6 * kCube.level[g] + kCube.level[b];
    int bestDist = kCube.dist[r] + kCube.dist[g] + kCube.dist[b];
    // No grey comes closer than the spread of the components about their mean; only when that
    // bound is below the cube's distance are the greys next to the mean worth trying.
    const int sum = r + g + b;
    if (3 * (r * r + g * g + b * b) - sum * sum >= 3 * bestDist) return std::uint8_t(best);
    auto sq = [](int v) { return v * v; };
    const int k0 = std::clamp((sum / 3 - 18 + 3) / 6, 0, 39);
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
constexpr float kLumaWeight = 32.0f;

float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Lightness of every cube entry, by the same expression as luma() so that costs come out the
// same to the last bit.
struct CubeLuma {
    float of[216];
    CubeLuma() {
        for (int i = 0; i < 216; ++i) of[i] = luma(51.0f * float(i / 36), 51.0f * float(i / 6 % 6), 51.0f * float(i % 6));
    }
};
const CubeLuma kCubeLuma;

std::uint8_t lumaWeightedIndex(float r, float g, float b) {
    const float y = luma(r, g, b);
    // Cube entries: the two levels around each component and one more on either side.
    auto levels = [](float v, int out[4], float sq[4]) {
        const int lo = std::clamp(int(v / 51.0f), 0, 5);
        int n = 0;
        for (int l = lo - 1; l <= lo + 2; ++l)
            if (l >= 0 && l <= 5) {
                const float d = v - 51.0f * float(l);
                out[n] = l;
                sq[n++] = d * d;
            }
        return n;
    };
    int lr[4], lg[4], lb[4];
    float sr[4], sg[4], sb[4];
    const int nr = levels(r, lr, sr), ng = levels(g, lg, sg), nb = levels(b, lb, sb);

    // The winner is the lowest cost, and among equal costs the first in the order cube entries
    // (red, green, blue levels ascending), then greys. Candidates are tried nearest first so that
    // the bound below prunes early; the RGB distance alone bounds a candidate's cost from below.
    int best = 0, bestOrder = 1 << 30;
    float bestCost = std::numeric_limits<float>::max();
    auto consider = [&](float c, int idx, int order) {
        if (c < bestCost || (c == bestCost && order < bestOrder)) {
            bestCost = c;
            best = idx;
            bestOrder = order;
        }
    };
    auto nearestOf = [](const float sq[4], int n) {
        int m = 0;
        for (int i = 1; i < n; ++i)
            if (sq[i] < sq[m]) m = i;
        return m;
    };
    {
        const int i = nearestOf(sr, nr), j = nearestOf(sg, ng), k = nearestOf(sb, nb);
        const int idx = 36 * lr[i] + 6 * lg[j] + lb[k];
        const float dy = y - kCubeLuma.of[idx];
        consider(sr[i] + sg[j] + sb[k] + kLumaWeight * dy * dy, idx, (i * 4 + j) * 4 + k);
    }
    // Greys near the target's lightness.
    const int k0 = std::clamp(int((y - 18.0f) / 6.0f + 0.5f), 0, 39);
    for (int k = std::max(0, k0 - 2); k <= std::min(39, k0 + 2); ++k) {
        const float v = 18.0f + 6.0f * k;
        const float dr = r - v, dg = g - v, db = b - v, dy = y - luma(v, v, v);
        consider(dr * dr + dg * dg + db * db + kLumaWeight * dy * dy, 216 + k, 64 + k);
    }
    float minB = sb[0];
    for (int k = 1; k < nb; ++k) minB = std::min(minB, sb[k]);
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < ng; ++j) {
            const float rg = sr[i] + sg[j];
            if (rg + minB > bestCost) continue;
            for (int k = 0; k < nb; ++k) {
                const float plain = rg + sb[k];
                if (plain > bestCost) continue;
                const int idx = 36 * lr[i] + 6 * lg[j] + lb[k];
                const float dy = y - kCubeLuma.of[idx];
                consider(plain + kLumaWeight * dy * dy, idx, (i * 4 + j) * 4 + k);
            }
        }
    return std::uint8_t(best);
}

// Floyd-Steinberg in raster order. Errors are carried in sixteenths of a level on two rows
// with a guard cell at either end, so the weights 7, 3, 5 and 1 stay exact integers.
std::unique_ptr<IndexedImage> reduceDiffusion(const RgbImage& src) {
    const std::int32_t w = src.width(), h = src.height();
    auto out = IndexedImage::create(w, h);
    const Palette& pal = defaultPalette();
    std::vector<int> cur(std::size_t(w + 2) * 3, 0), next(std::size_t(w + 2) * 3, 0);
    // Rounds a sum of sixteenths to whole levels (an arithmetic shift: no branch on the sign).
    auto levels = [](int sixteenths) { return (sixteenths + 8) >> 4; };
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint32_t* row = rowOf(src, y);
        std::uint8_t* o = out->row(y);
        std::swap(cur, next);
        std::fill(next.begin(), next.end(), 0);
        int* c0 = cur.data();
        int* n0 = next.data();
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t v = row[x];
            int* e = c0 + std::size_t(x + 1) * 3;
            const int r = std::clamp(int((v >> 16) & 0xff) + levels(e[0]), 0, 255);
            const int g = std::clamp(int((v >> 8) & 0xff) + levels(e[1]), 0, 255);
            const int b = std::clamp(int(v & 0xff) + levels(e[2]), 0, 255);
            // Error that cannot be shown (beyond black or white) is not carried on.
            const std::uint8_t idx = lumaWeightedIndex(float(r), float(g), float(b));
            o[x] = idx;
            const Rgb p = pal[idx];
            const int err[3] = {r - p.r, g - p.g, b - p.b};
            int* right = e + 3;
            int* below = n0 + std::size_t(x) * 3;
            for (int i = 0; i < 3; ++i) {
                right[i] += 7 * err[i];
                below[i] += 3 * err[i];
                below[3 + i] += 5 * err[i];
                below[6 + i] += err[i];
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
