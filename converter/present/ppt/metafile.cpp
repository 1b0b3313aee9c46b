#include "present/ppt/metafile.h"

#include <zlib.h>

#include "present/base/errors.h"
#include "present/base/limits.h"

namespace corvasse::ppt {

namespace {

// Decompressed metafiles larger than this are left alone; real pictures are far smaller.
constexpr std::size_t kMaxMetafileBytes = 64u << 20;

std::optional<Bytes> inflate(ByteSpan in, std::size_t expected) {
    if (expected == 0 || expected > kMaxMetafileBytes) return std::nullopt;
    Bytes out(expected);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = ::inflate(&z, Z_FINISH);
    std::size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    out.resize(produced);
    return out;
}

// A packed DIB from a BITMAPINFO and bits, checked; its pixel count for choosing the largest.
struct Dib {
    Bytes data;
    std::uint64_t pixels = 0;
};

std::optional<Dib> makeDib(ByteSpan info, ByteSpan bits) {
    if (info.size() < 40 || bits.empty()) return std::nullopt;
    std::uint32_t headerSize = readU32(info, 0);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124) return std::nullopt;
    std::int32_t w = readI32(info, 4), h = readI32(info, 8);
    std::uint64_t pixels = std::uint64_t(std::abs(std::int64_t(w))) * std::uint64_t(std::abs(std::int64_t(h)));
    if (w == 0 || h == 0 || pixels > limits::kMaxPicturePixels) return std::nullopt;
    Dib d;
    d.data.assign(info.begin(), info.end());
    d.data.insert(d.data.end(), bits.begin(), bits.end());
    d.pixels = pixels;
    return d;
}

void keepLarger(std::optional<Dib>& best, std::optional<Dib> d) {
    if (d && (!best || d->pixels > best->pixels)) best = std::move(d);
}

std::optional<Dib> scanEmf(ByteSpan m) {
    std::optional<Dib> best;
    std::size_t pos = 0;
    for (int guard = 0; pos + 8 <= m.size() && guard < 1'000'000; ++guard) {
        std::uint32_t type = readU32(m, pos), size = readU32(m, pos + 4);
        if (size < 8 || size > m.size() - pos) break;
        ByteSpan rec = m.subspan(pos, size);
        std::size_t at = 0;
        if (type == 81) at = 48;                      // EMR_STRETCHDIBITS
        else if (type == 76 || type == 77) at = 84;   // EMR_BITBLT, EMR_STRETCHBLT
        if (at && rec.size() >= at + 16) {
            std::uint32_t offBmi = readU32(rec, at), cbBmi = readU32(rec, at + 4);
            std::uint32_t offBits = readU32(rec, at + 8), cbBits = readU32(rec, at + 12);
            if (cbBmi && offBmi <= rec.size() && cbBmi <= rec.size() - offBmi && offBits <= rec.size() &&
                cbBits <= rec.size() - offBits)
                keepLarger(best, makeDib(rec.subspan(offBmi, cbBmi), rec.subspan(offBits, cbBits)));
        }
        if (type == 14) break;  // EMR_EOF
        pos += size;
    }
    return best;
}

std::optional<Dib> scanWmf(ByteSpan m) {
    std::optional<Dib> best;
    std::size_t pos = 0;
    if (m.size() >= 22 && readU32(m, 0) == 0x9AC6CDD7u) pos = 22;  // placeable header
    if (m.size() < pos + 18) return best;
    pos += std::size_t(readU16(m, pos + 2)) * 2;  // header size in words
    for (int guard = 0; pos + 6 <= m.size() && guard < 1'000'000; ++guard) {
        std::uint64_t size = std::uint64_t(readU32(m, pos)) * 2;
        std::uint16_t fn = readU16(m, pos + 4);
        if (size < 6 || size > m.size() - pos) break;
        ByteSpan rec = m.subspan(pos, std::size_t(size));
        std::size_t at = 0;
        if (fn == 0x0F43) at = 28;       // META_STRETCHDIB
        else if (fn == 0x0B41) at = 26;  // META_DIBSTRETCHBLT
        else if (fn == 0x0940) at = 22;  // META_DIBBITBLT
        if (at && rec.size() > at + 40) {
            ByteSpan dib = rec.subspan(at);
            std::uint32_t hs = readU32(dib, 0);
            if (hs == 40 || hs == 108 || hs == 124) {
                // The colour table follows the header; the bits follow the table.
                std::uint16_t bpp = readU16(dib, 14);
                std::uint32_t used = readU32(dib, 32);
                std::uint32_t compression = readU32(dib, 16);
                std::size_t colours = used ? used : (bpp <= 8 ? (1u << bpp) : 0);
                std::size_t infoSize = hs + colours * 4 + (compression == 3 && hs == 40 ? 12 : 0);
                if (infoSize < dib.size()) keepLarger(best, makeDib(dib.first(infoSize), dib.subspan(infoSize)));
            }
        }
        if (fn == 0) break;  // META_EOF
        pos += std::size_t(size);
    }
    return best;
}

}  // namespace

std::optional<Bytes> metafileBitmap(ByteSpan blip, bool emf) {
    try {
        if (blip.size() < 34) return std::nullopt;
        std::uint32_t cbSize = readU32(blip, 0);
        std::uint32_t cbSave = readU32(blip, 28);
        std::uint8_t compression = blip[32];
        ByteSpan data = blip.subspan(34);
        if (cbSave < data.size()) data = data.first(cbSave);
        std::optional<Bytes> plain;
        if (compression == 0) plain = inflate(data, cbSize);
        else if (compression == 0xFE) plain = Bytes(data.begin(), data.end());
        if (!plain) return std::nullopt;
        std::optional<Dib> d = emf ? scanEmf(*plain) : scanWmf(*plain);
        if (!d) return std::nullopt;
        return std::move(d->data);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

}  // namespace corvasse::ppt
