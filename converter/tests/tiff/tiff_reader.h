/*
 * Follows the chain of directories from the header's first offset until a next offset of zero, and
 * turns each directory into a Page with its entries by tag. Bytes are fetched through be16 and
 * be32, which throw past the end of the data, so a damaged file ends in an exception and not in a
 * stray read. Pixel data is not interpreted; a caller takes the strip offset from tag 273 and
 * looks into the bytes itself.
 */
#pragma once
// A small big-endian TIFF directory reader for checking what the writer produced.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvasse::tifftest {

struct Entry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> values;  // RATIONAL: numerator, denominator pairs
};

struct Page {
    std::uint32_t offset = 0;
    // Tags as they occur in the file; the map below sorts its keys and would hide a wrong order.
    std::vector<std::uint16_t> tagOrder;
    std::map<std::uint16_t, Entry> entries;
    // Throws for an absent tag or index, so a missing field cannot pass for zero. For a RATIONAL,
    // i = 1 is the first denominator.
    std::uint32_t value(std::uint16_t tag, std::size_t i = 0) const {
        auto it = entries.find(tag);
        if (it == entries.end() || it->second.values.size() <= i) throw std::runtime_error("no tag " + std::to_string(tag));
        return it->second.values[i];
    }
};

struct File {
    std::vector<Page> pages;
    std::uint32_t firstOffset = 0;
};

// Returns 32 bits so that be32 can shift the upper half without losing it.
inline std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("read past end at " + std::to_string(at));
    return std::uint32_t(b[at]) << 8 | b[at + 1];
}
inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return be16(b, at) << 16 | be16(b, at + 2);
}

inline File parse(const std::vector<std::uint8_t>& b) {
    if (b.size() < 8 || b[0] != 'M' || b[1] != 'M' || be16(b, 2) != 42) throw std::runtime_error("not a big-endian TIFF");
    File f;
    f.firstOffset = be32(b, 4);
    std::uint32_t off = f.firstOffset;
    while (off != 0) {
        // A chain leading back to an earlier directory would never reach zero.
        if (f.pages.size() > 1000) throw std::runtime_error("directory loop");
        Page p;
        p.offset = off;
        const std::uint32_t n = be16(b, off);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Entries of 12 bytes follow the 2-byte count: in a directory at 8, entry 2 starts at
            // 8 + 2 + 24 = 34.
            const std::size_t e = off + 2 + 12 * i;
            const auto tag = std::uint16_t(be16(b, e));
            Entry en;
            en.type = std::uint16_t(be16(b, e + 2));
            en.count = be32(b, e + 4);
            const std::size_t size = en.type == 3 || en.type == 8    ? 2
                                     : en.type == 4 || en.type == 9 ? 4
                                     : en.type == 5 || en.type == 10 || en.type == 12 ? 8
                                                                     : 1;
            // Values of up to four bytes sit in the entry itself, otherwise it holds their offset.
            // Two SHORTs are inline; one RATIONAL, at 8 bytes, is not.
            const std::size_t at = size * en.count <= 4 ? e + 8 : be32(b, e + 8);
            // Values are read for SHORT, LONG and RATIONAL fields only.
            const bool readValues = en.type == 3 || en.type == 4 || en.type == 5;
            for (std::uint32_t k = 0; readValues && k < en.count; ++k) {
                if (en.type == 3) en.values.push_back(be16(b, at + 2 * k));
                else if (en.type == 5) {
                    en.values.push_back(be32(b, at + 8 * k));
                    en.values.push_back(be32(b, at + 8 * k + 4));
                } else en.values.push_back(be32(b, at + 4 * k));
            }
            p.tagOrder.push_back(tag);
            p.entries[tag] = en;
        }
        off = be32(b, off + 2 + 12 * n);
        f.pages.push_back(std::move(p));
    }
    return f;
}

}  // namespace corvasse::tifftest
