#pragma once
// The converter's window on the operating system: files, console and character sets.
// Text inside the converter is UTF-8; paths are UTF-8 too and converted at this boundary.
// Each platform has its own implementation file (posix/, windows/).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvasse::platform {

// ---- character sets -------------------------------------------------------------------
// Adopts the user's locale so that the default character encoding is the locale's.
void initLocale();
// UTF-8 to the platform's default encoding; what it cannot represent becomes '?'.
std::string toNative(std::string_view utf8);
// The platform's default encoding (command-line arguments) to UTF-8.
std::string fromNative(std::string_view native);

// ---- console --------------------------------------------------------------------------
// One whole line on the output or error stream, ended by CR LF. Lines from several threads
// never interleave within a line.
void printOut(std::string_view utf8Line);
void printErr(std::string_view utf8Line);
// A multi-line text (a failure's trace): every line ended by CR LF, on the error stream.
void printErrLines(std::string_view utf8Text);

// ---- paths ------------------------------------------------------------------------------
char separator();
// The path with repeated and trailing separators removed, as a file-path object holds it.
std::string normalize(std::string_view path);
bool isAbsolute(std::string_view path);
// Relative paths are resolved against the working folder; nothing else is resolved.
std::string absolutePath(std::string_view path);
// The path's parent as written; none when the path has no folder part.
std::optional<std::string> parentOf(std::string_view path);
// The last component of the path.
std::string fileName(std::string_view path);
std::string join(std::string_view folder, std::string_view name);

// ---- files ------------------------------------------------------------------------------
bool exists(std::string_view path);
bool canRead(std::string_view path);
bool isDirectory(std::string_view path);
// Milliseconds since 1970-01-01 UTC; 0 when it cannot be told.
std::int64_t lastModifiedMillis(std::string_view path);
// Size in bytes; 0 when it cannot be told.
std::int64_t fileSize(std::string_view path);
// Removes a file or an empty folder; reports success, never throws.
bool deleteEntry(std::string_view path);
// The whole file; IoError when it cannot be read, LimitExceeded beyond maxBytes.
std::vector<std::uint8_t> readFile(std::string_view path, std::uint64_t maxBytes);

// A file opened for reading and writing without truncation ("rw"), created when absent.
class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    virtual void write(const void* data, std::size_t n) = 0;        // at the position
    virtual std::size_t read(void* data, std::size_t n) = 0;        // at the position
    virtual void seek(std::uint64_t pos) = 0;
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t length() const = 0;
    virtual void close() = 0;  // IoError when it fails
};
// IoError when the file cannot be opened.
std::unique_ptr<RandomAccessFile> openReadWrite(std::string_view path);

// A text file created new (or emptied), written through a buffer; nothing reaches the file
// before flush() or close() unless the buffer fills.
class TextFileWriter {
public:
    virtual ~TextFileWriter() = default;
    virtual void write(std::string_view utf8) = 0;  // encoded to the default encoding
    virtual void newLine() = 0;                     // the platform's line end, CR LF here
    virtual void close() = 0;                       // flushes, then closes; IoError on failure
};
// IoError when the file cannot be created.
std::unique_ptr<TextFileWriter> createTextFile(std::string_view path);

}  // namespace corvasse::platform
