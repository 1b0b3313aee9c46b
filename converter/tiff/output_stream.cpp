/*
 * Provides two seekable byte streams for the TIFF writer, one over a growing vector and one over
 * an open file, starting at the position the file had at construction. Writes go to the current
 * position, and reads stop at the end of the stream's own content. After close, both throw IoError
 * on reads and writes.
 */
#include "tiff/output_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse::tiff {

void MemoryImageOutputStream::write(const void* data, std::size_t n) {
    if (closed_) throw IoError("in-memory image stream is closed");
    if (n == 0) return;
    // Subtracting on the right avoids a sum that could wrap around.
    if (pos_ > std::numeric_limits<std::size_t>::max() - n) throw IoError("in-memory image stream position too large");
    const std::size_t end = std::size_t(pos_) + n;
    // After a seek past the end, resize fills the gap with zeros: 4 bytes, position 10, 2 written
    // gives 12.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + pos_, data, n);
    pos_ = end;
}

std::size_t MemoryImageOutputStream::read(void* data, std::size_t n) {
    if (closed_) throw IoError("in-memory image stream is closed");
    if (pos_ >= bytes_.size()) return 0;
    const std::size_t k = std::min(n, bytes_.size() - std::size_t(pos_));
    std::memcpy(data, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
}

void MemoryImageOutputStream::close() { closed_ = true; }

FileImageOutputStream::FileImageOutputStream(platform::RandomAccessFile& file) : file_(file), start_(file.position()) {}

void FileImageOutputStream::write(const void* data, std::size_t n) {
    if (closed_) throw IoError("file image stream is closed");
    // Seeks each time, so moves of the shared file position do no harm.
    file_.seek(start_ + pos_);
    file_.write(data, n);
    pos_ += n;
    // Overwriting earlier bytes must not shorten the content.
    length_ = std::max(length_, pos_);
}

std::size_t FileImageOutputStream::read(void* data, std::size_t n) {
    if (closed_) throw IoError("file image stream is closed");
    // Only what this stream wrote is its content; an old file's tail is not.
    if (pos_ >= length_) return 0;
    n = std::size_t(std::min<std::uint64_t>(n, length_ - pos_));
    file_.seek(start_ + pos_);
    std::size_t k = file_.read(data, n);
    pos_ += k;
    return k;
}

void FileImageOutputStream::flush() {}

void FileImageOutputStream::close() {
    if (closed_) return;
    flush();
    // Only marks the stream; the file stays open for its owner.
    closed_ = true;
}

}  // namespace corvasse::tiff
