#pragma once
// Seekable output streams for the TIFF writer. Positions count from where the stream began;
// the length is what the stream itself has written, never what an underlying file held
// before, so a writer appending "at the end" appends after its own bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvasse::platform {
class RandomAccessFile;
}

namespace corvasse::tiff {

class ImageOutputStream {
public:
    virtual ~ImageOutputStream() = default;
    // Writes at the position and moves it on; IoError when the bytes cannot be written.
    virtual void write(const void* data, std::size_t n) = 0;
    // Reads back at the position what was written; fewer bytes at the end.
    virtual std::size_t read(void* data, std::size_t n) = 0;
    virtual void seek(std::uint64_t pos) = 0;
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t length() const = 0;
    // Passes on what is still buffered.
    virtual void flush() = 0;
    // Flushes and releases the stream; what lies under it stays open.
    virtual void close() = 0;
};

// A growable in-memory buffer.
class MemoryImageOutputStream final : public ImageOutputStream {
public:
    void write(const void* data, std::size_t n) override;
    std::size_t read(void* data, std::size_t n) override;
    void seek(std::uint64_t pos) override { pos_ = pos; }
    std::uint64_t position() const override { return pos_; }
    std::uint64_t length() const override { return bytes_.size(); }
    void flush() override {}
    void close() override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
    bool closed_ = false;
};

// A stream over an open random-access file, starting at the file's position when made.
// Closing it leaves the file open.
class FileImageOutputStream final : public ImageOutputStream {
public:
    explicit FileImageOutputStream(platform::RandomAccessFile& file);
    void write(const void* data, std::size_t n) override;
    std::size_t read(void* data, std::size_t n) override;
    void seek(std::uint64_t pos) override { pos_ = pos; }
    std::uint64_t position() const override { return pos_; }
    std::uint64_t length() const override { return length_; }
    void flush() override;
    void close() override;

private:
    platform::RandomAccessFile& file_;
    std::uint64_t start_;
    std::uint64_t pos_ = 0;
    std::uint64_t length_ = 0;
    bool closed_ = false;
};

}  // namespace corvasse::tiff
