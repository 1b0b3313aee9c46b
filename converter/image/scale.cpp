#include "image/scale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvasse::image {

namespace {

// Reach of the downscaling tent in output pixels. A little under one keeps one-pixel strokes
// (text, rules) as dark as the office renderings show them while every source pixel still
// counts; a full pixel washes them into their neighbours.
constexpr double kTentReach = 0.9;

// The source pixels that feed one output pixel along one axis, with their weights (sum 1).
struct Taps {
    std::int32_t first = 0;
    std::vector<float> weights;
};

std::vector<Taps> axisTaps(std::int32_t src, std::int32_t dst) {
    std::vector<Taps> taps(static_cast<std::size_t>(dst));
    const double scale = double(src) / double(dst);
    for (std::int32_t i = 0; i < dst; ++i) {
        Taps& t = taps[std::size_t(i)];
        if (scale >= 1.0) {
            // Bilinear weights stretched to the output spacing: a tent of kTentReach output pixels
            // about the output pixel's centre. Every source pixel counts (no aliasing), and an edge
            // spreads over neighbouring output pixels as a smooth ramp, as sampling a
            // continuous picture does, where a plain box would cut it at the box borders.
            const double centre = (i + 0.5) * scale;
            auto first = std::max<std::int32_t>(0, std::int32_t(std::floor(centre - kTentReach * scale)));
            auto last = std::min<std::int32_t>(src - 1, std::int32_t(std::ceil(centre + kTentReach * scale)));
            double sum = 0;
            std::vector<double> w;
            for (std::int32_t s = first; s <= last; ++s) {
                w.push_back(std::max(0.0, 1.0 - std::abs(s + 0.5 - centre) / (kTentReach * scale)));
                sum += w.back();
            }
            // Trim zero weights at either end so each tap list is only what contributes.
            std::size_t a = 0, b = w.size();
            while (a < b && w[a] == 0) ++a;
            while (b > a && w[b - 1] == 0) --b;
            t.first = first + std::int32_t(a);
            for (std::size_t k = a; k < b; ++k) t.weights.push_back(float(w[k] / sum));
        } else {
            // Tent between the two nearest source pixel centres.
            double centre = (i + 0.5) * scale - 0.5;
            auto left = std::int32_t(std::floor(centre));
            double frac = centre - left;
            std::int32_t a = std::clamp(left, 0, src - 1), b = std::clamp(left + 1, 0, src - 1);
            t.first = a;
            if (a == b) {
                t.weights = {1.0f};
            } else {
                t.weights = {float(1.0 - frac), float(frac)};
            }
        }
    }
    return taps;
}

}  // namespace

std::unique_ptr<RgbImage> scaleBilinear(const RgbImage& source, std::int32_t width, std::int32_t height) {
    auto out = RgbImage::create(width, height);
    source.flush();
    const std::int32_t sw = source.width(), sh = source.height();
    const std::vector<Taps> xs = axisTaps(sw, width), ys = axisTaps(sh, height);

    // Horizontal pass into floats, one row of the source at a time, then the vertical pass.
    std::vector<float> mid(std::size_t(sh) * std::size_t(width) * 3);
    const std::uint8_t* sdata = source.data();
    const int sstride = source.stride();
    std::vector<float> line(std::size_t(sw) * 3);
    for (std::int32_t y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(sdata + std::size_t(y) * std::size_t(sstride));
        for (std::int32_t x = 0; x < sw; ++x) {
            const std::uint32_t v = row[x];
            line[3 * std::size_t(x)] = float((v >> 16) & 0xff);
            line[3 * std::size_t(x) + 1] = float((v >> 8) & 0xff);
            line[3 * std::size_t(x) + 2] = float(v & 0xff);
        }
        float* m = mid.data() + std::size_t(y) * std::size_t(width) * 3;
        for (std::int32_t x = 0; x < width; ++x) {
            const Taps& t = xs[std::size_t(x)];
            const float* src = line.data() + 3 * std::size_t(t.first);
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const float w = t.weights[k];
                r += w * src[3 * k];
                g += w * src[3 * k + 1];
                b += w * src[3 * k + 2];
            }
            m[3 * x] = r;
            m[3 * x + 1] = g;
            m[3 * x + 2] = b;
        }
    }
    std::uint8_t* odata = out->data();
    const int ostride = out->stride();
    std::vector<float> acc(std::size_t(width) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        const Taps& t = ys[std::size_t(y)];
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const float* m = mid.data() + std::size_t(t.first + std::int32_t(k)) * std::size_t(width) * 3;
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += w * m[i];
        }
        auto* orow = reinterpret_cast<std::uint32_t*>(odata + std::size_t(y) * std::size_t(ostride));
        for (std::int32_t x = 0; x < width; ++x) {
            auto q = [](float v) { return std::uint32_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
            orow[x] = (q(acc[3 * x]) << 16) | (q(acc[3 * x + 1]) << 8) | q(acc[3 * x + 2]);
        }
    }
    out->markDirty();
    return out;
}

}  // namespace corvasse::image
