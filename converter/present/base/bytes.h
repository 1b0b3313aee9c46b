#pragma once
// Bounds-checked little-endian reading over a byte span. Every read checks what remains and
// raises FormatError naming the offset, so no reader can step outside what it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "present/base/errors.h"

namespace corvasse {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

class ByteReader {
public:
    ByteReader() = default;
    // base: the offset of data[0] in the enclosing stream, for messages.
    explicit ByteReader(ByteSpan data, std::size_t base = 0) : data_(data), base_(base) {}

    std::size_t size() const noexcept { return data_.size(); }
    std::size_t pos() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return data_.size() - pos_; }
    bool atEnd() const noexcept { return pos_ >= data_.size(); }
    // Offset of the current position in the enclosing stream.
    std::size_t absolute() const noexcept { return base_ + pos_; }
    ByteSpan data() const noexcept { return data_; }

    void seek(std::size_t offset) {
        if (offset > data_.size()) fail("seek beyond end", offset);
        pos_ = offset;
    }
    void skip(std::size_t n) { need(n); pos_ += n; }

    std::uint8_t u8() { need(1); return data_[pos_++]; }
    std::uint16_t u16() {
        need(2);
        std::uint16_t v = std::uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = std::uint32_t(data_[pos_]) | (std::uint32_t(data_[pos_ + 1]) << 8) |
                          (std::uint32_t(data_[pos_ + 2]) << 16) | (std::uint32_t(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    ByteSpan bytes(std::size_t n) {
        need(n);
        ByteSpan s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // A reader over the next n bytes, which are consumed here.
    ByteReader sub(std::size_t n) {
        std::size_t at = absolute();
        return ByteReader(bytes(n), at);
    }

private:
    void need(std::size_t n) const {
        if (n > remaining()) fail("read of " + std::to_string(n) + " bytes beyond end", pos_);
    }
    [[noreturn]] void fail(const std::string& what, std::size_t at) const {
        throw FormatError(what + " at offset " + std::to_string(base_ + at) + " (of " +
                          std::to_string(base_ + data_.size()) + ")");
    }

    ByteSpan data_;
    std::size_t base_ = 0;
    std::size_t pos_ = 0;
};

// Little-endian reads at a fixed offset, checked.
inline std::uint32_t readU32(ByteSpan d, std::size_t off) {
    ByteReader r(d);
    r.seek(off);
    return r.u32();
}
inline std::int32_t readI32(ByteSpan d, std::size_t off) { return static_cast<std::int32_t>(readU32(d, off)); }
inline std::uint16_t readU16(ByteSpan d, std::size_t off) {
    ByteReader r(d);
    r.seek(off);
    return r.u16();
}

}  // namespace corvasse
