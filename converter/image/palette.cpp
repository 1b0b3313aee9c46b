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

// Floyd-Steinberg in raster order, carrying only the error in hue. Each pixel already takes the
// entry nearest its own lightness (the luminance penalty above), so the lightness left over is
// the palette's step and carrying it on would only make neighbours alternate between a lighter
// and a darker entry: a grain of lightness in every tinted fill. The hue error is carried in
// full, so fills and gradients keep their colour on average.
std::unique_ptr<IndexedImage> reduceDiffusion(const RgbImage& src) {
    const std::int32_t w = src.width(), h = src.height();
    auto out = IndexedImage::create(w, h);
    const Palette& pal = defaultPalette();
    // Two rows of carried error with a guard cell at either end.
    std::vector<float> cur(std::size_t(w + 2) * 3, 0.0f), next(std::size_t(w + 2) * 3, 0.0f);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint32_t* row = rowOf(src, y);
        std::uint8_t* o = out->row(y);
        std::swap(cur, next);
        std::fill(next.begin(), next.end(), 0.0f);
        float* c0 = cur.data();
        float* n0 = next.data();
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint32_t v = row[x];
            float* e = c0 + std::size_t(x + 1) * 3;
            // Error that cannot be shown (beyond black or white) is not carried on.
            const float r = std::clamp(float((v >> 16) & 0xff) + e[0], 0.0f, 255.0f);
            const float g = std::clamp(float((v >> 8) & 0xff) + e[1], 0.0f, 255.0f);
            const float b = std::clamp(float(v & 0xff) + e[2], 0.0f, 255.0f);
            const std::uint8_t idx = lumaWeightedIndex(r, g, b);
            o[x] = idx;
            const Rgb p = pal[idx];
            float err[3] = {r - float(p.r), g - float(p.g), b - float(p.b)};
            const float ey = luma(err[0], err[1], err[2]);
            for (float& c : err) c -= ey;
            float* right = e + 3;
            float* below = n0 + std::size_t(x) * 3;
            for (int i = 0; i < 3; ++i) {
                right[i] += err[i] * (7.0f / 16.0f);
                below[i] += err[i] * (3.0f / 16.0f);
                below[3 + i] += err[i] * (5.0f / 16.0f);
                below[6 + i] += err[i] * (1.0f / 16.0f);
            }
        }
    }
    return out;
}

// Refinement of a dithered image: each pixel in turn takes the entry that most lowers
//   sum over pixels of |G * (out - source)|^2  +  kSharpWeight * sum of (lightness(out) - lightness(source))^2
// where G is a small Gaussian blur. The first term is the colour seen from a viewing distance
// (dither patterns that average to the source's colour cost nothing); the second keeps the image
// seen up close, edges and flat fills, in the source's lightness, so flats do not take grain
// they do not need and text does not smear. Error diffusion alone cannot weigh both: it decides
// each pixel once, looking back only.
constexpr float kSharpWeight = 12.0f;
constexpr int kRefinePasses = 4;

// G is 3 taps per axis (sigma 1 truncated at 1). Only G^T G enters the cost; that is the kernel
// below, 5 taps per axis, applied separably.
constexpr int kReach = 2;
struct RefineKernel {
    float k[2 * kReach + 1];
    float centre;  // the full 2-D kernel at the origin: what one pixel's own change weighs
    RefineKernel() {
        float g[3], sum = 0;
        for (int i = 0; i < 3; ++i) sum += g[i] = std::exp(-0.5f * float((i - 1) * (i - 1)));
        for (float& v : g) v /= sum;
        for (int d = -kReach; d <= kReach; ++d) {
            float v = 0;
            for (int i = 0; i < 3; ++i)
                if (i + d >= 0 && i + d < 3) v += g[i] * g[i + d];
            k[d + kReach] = v;
        }
        centre = k[kReach] * k[kReach];
    }
};
const RefineKernel kRefine;

// Floor and ceiling of a quotient known to be small (well within +-4096): plain conversions,
// cheaper than the library calls on the baseline instruction set.
int floorOf(float v) { return int(v + 4096.0f) - 4096; }
int ceilOf(float v) { return 4096 - int(4096.0f - v); }

// One axis of the separable (G^T G) kernel over three floats a pixel: out = K * in along rows
// (vertical false) or columns. Pixels hold inStride and outStride floats.
void blurAxis(const float* in, std::size_t inStride, float* out, std::size_t outStride, std::int32_t w,
              std::int32_t h, bool vertical) {
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::int32_t at = vertical ? y : x, extent = vertical ? h : w;
            float a[3] = {0, 0, 0};
            for (int d = -kReach; d <= kReach; ++d) {
                const std::int32_t q = at + d;
                if (q < 0 || q >= extent) continue;
                const std::size_t p = vertical ? std::size_t(q) * std::size_t(w) + std::size_t(x)
                                               : std::size_t(y) * std::size_t(w) + std::size_t(q);
                const float* v = in + inStride * p;
                for (int c = 0; c < 3; ++c) a[c] += kRefine.k[d + kReach] * v[c];
            }
            std::copy(a, a + 3, out + outStride * (std::size_t(y) * std::size_t(w) + std::size_t(x)));
        }
}

void refine(const RgbImage& src, IndexedImage& out) {
    const std::int32_t w = src.width(), h = src.height();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const Palette& pal = defaultPalette();
    // pull = (G^T G) * (out - source): for a pixel, half the gradient of the first term.
    // pull has four floats a pixel (the last unused) so that updates run as one vector operation.
    std::vector<float> sourceLight(n), diff(n * 3), pull(n * 4, 0.0f);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint32_t* row = rowOf(src, y);
        const std::uint8_t* o = out.row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t p = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const std::uint32_t v = row[x];
            const float s[3] = {float((v >> 16) & 0xff), float((v >> 8) & 0xff), float(v & 0xff)};
            sourceLight[p] = luma(s[0], s[1], s[2]);
            const Rgb c = pal[o[x]];
            diff[3 * p] = float(c.r) - s[0];
            diff[3 * p + 1] = float(c.g) - s[1];
            diff[3 * p + 2] = float(c.b) - s[2];
        }
    }
    {
        std::vector<float> tmp(n * 3, 0.0f);
        blurAxis(diff.data(), 3, tmp.data(), 3, w, h, false);
        blurAxis(tmp.data(), 3, pull.data(), 4, w, h, true);
    }
    const float k0 = kRefine.centre, invK0 = 1.0f / k0;
    // Pixels worth a visit: at first all; later those whose pull changed in the pass before.
    std::vector<std::uint8_t> visit(n, 1), changedNear(n, 0);
    for (int pass = 0; pass < kRefinePasses; ++pass) {
        bool any = false;
        for (std::int32_t y = 0; y < h; ++y) {
            std::uint8_t* o = out.row(y);
            for (std::int32_t x = 0; x < w; ++x) {
                const std::size_t p = std::size_t(y) * std::size_t(w) + std::size_t(x);
                if (!visit[p]) continue;
                const float* a = &pull[4 * p];
                const int cur = o[x];
                const Rgb cc = pal[std::size_t(cur)];
                const float target = sourceLight[p];
                // With q(e) = k0 |e - c|^2 + w (lightness(e) - target)^2 and c = current - a / k0,
                // taking entry e changes the cost by q(e) - q(current): the best entry is the
                // nearest to c in that weighted distance, and it lies within q(current) of c, so
                // only a few cube levels per component and a few greys need trying.
                const float c[3] = {float(cc.r) - a[0] * invK0, float(cc.g) - a[1] * invK0, float(cc.b) - a[2] * invK0};
                auto cost = [&](float r, float g, float b, float light) {
                    const float dr = r - c[0], dg = g - c[1], db = b - c[2], dl = light - target;
                    return k0 * (dr * dr + dg * dg + db * db) + kSharpWeight * dl * dl;
                };
                const float own = cost(float(cc.r), float(cc.g), float(cc.b), luma(cc.r, cc.g, cc.b));
                int best = cur;
                float bestCost = own;
                if (!(own > 0.0f)) continue;  // exact already: nothing can do better
                const float radius = std::sqrt(own / k0);
                // An entry's lightness must lie within this of the target's as well.
                const float reachLight = std::sqrt(own / kSharpWeight);
                int lo[3], hi[3];
                for (int i = 0; i < 3; ++i) {
                    lo[i] = std::max(0, ceilOf((c[i] - radius) * (1.0f / 51.0f)));
                    hi[i] = std::min(5, floorOf((c[i] + radius) * (1.0f / 51.0f)));
                }
                constexpr float kBlueLight = 0.114f * 51.0f;
                for (int r = lo[0]; r <= hi[0]; ++r) {
                    const float dr = 51.0f * float(r) - c[0], qr = k0 * dr * dr;
                    if (qr >= bestCost) continue;
                    for (int g = lo[1]; g <= hi[1]; ++g) {
                        const float dg = 51.0f * float(g) - c[1], qg = qr + k0 * dg * dg;
                        if (qg >= bestCost) continue;
                        // Blue levels whose entry is near enough the target in lightness.
                        const float base = kCubeLuma.of[36 * r + 6 * g];
                        const int blo = std::max(lo[2], ceilOf((target - reachLight - base) * (1.0f / kBlueLight)));
                        const int bhi = std::min(hi[2], floorOf((target + reachLight - base) * (1.0f / kBlueLight)));
                        for (int b = blo; b <= bhi; ++b) {
                            const int e = 36 * r + 6 * g + b;
                            const float q = cost(51.0f * float(r), 51.0f * float(g), 51.0f * float(b), kCubeLuma.of[e]);
                            if (q < bestCost) {
                                bestCost = q;
                                best = e;
                            }
                        }
                    }
                }
                {
                    const float vlo = std::max(std::max({c[0], c[1], c[2]}) - radius, target - reachLight);
                    const float vhi = std::min(std::min({c[0], c[1], c[2]}) + radius, target + reachLight);
                    const int klo = std::max(0, ceilOf((vlo - 18.0f) * (1.0f / 6.0f)));
                    const int khi = std::min(39, floorOf((vhi - 18.0f) * (1.0f / 6.0f)));
                    for (int k = klo; k <= khi; ++k) {
                        const float v = 18.0f + 6.0f * float(k);
                        const float q = cost(v, v, v, luma(v, v, v));
                        if (q < bestCost) {
                            bestCost = q;
                            best = 216 + k;
                        }
                    }
                }
                if (best == cur) continue;
                const Rgb cb = pal[std::size_t(best)];
                const float delta[4] = {float(cb.r) - float(cc.r), float(cb.g) - float(cc.g), float(cb.b) - float(cc.b), 0.0f};
                o[x] = std::uint8_t(best);
                any = true;
                const std::int32_t i0 = std::max(0, x - kReach), i1 = std::min(w - 1, x + kReach);
                for (std::int32_t j = std::max(0, y - kReach); j <= std::min(h - 1, y + kReach); ++j) {
                    const float kj = kRefine.k[j - y + kReach];
                    const std::size_t rowStart = std::size_t(j) * std::size_t(w);
                    float* aq = &pull[4 * (rowStart + std::size_t(i0))];
                    for (std::int32_t i = i0; i <= i1; ++i, aq += 4) {
                        const float kk = kj * kRefine.k[i - x + kReach];
                        for (int c = 0; c < 4; ++c) aq[c] += kk * delta[c];
                    }
                    std::fill(changedNear.begin() + std::ptrdiff_t(rowStart + std::size_t(i0)),
                              changedNear.begin() + std::ptrdiff_t(rowStart + std::size_t(i1) + 1), std::uint8_t(1));
                }
            }
        }
        if (!any) break;
        visit.swap(changedNear);
        std::fill(changedNear.begin(), changedNear.end(), std::uint8_t(0));
    }
}

}  // namespace

std::unique_ptr<IndexedImage> toDefaultPalette(const RgbImage& source, Reduction method) {
    source.flush();
    if (method == Reduction::Nearest) return reduceNearest(source);
    auto out = reduceDiffusion(source);
    refine(source, *out);
    return out;
}

}  // namespace corvasse::image
