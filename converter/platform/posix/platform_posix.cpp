// POSIX implementation of the platform layer.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "present/base/errors.h"

namespace corvasse::platform {

namespace {

// Shared by printTo and printErrLines, whichever stream they write to. Being a function-local
// static, it is built on first use, and that construction is thread-safe.
std::mutex& consoleLock() {
    static std::mutex m;
    return m;
}

// The charset string belongs to GLib and must not be freed. The return value is true only when the
// locale's charset is UTF-8, which lets both converters skip the conversion.
bool localeIsUtf8() {
    const char* charset = nullptr;
    return g_get_charset(&charset);
}

// Valid UTF-8 with every invalid byte replaced by '?'.
std::string sanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const gchar* stop = nullptr;
        if (g_utf8_validate(p, end - p, &stop)) {
            out.append(p, end);
            break;
        }
        out.append(p, stop);
        out.push_back('?');
        p = stop + 1;
    }
    return out;
}

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

// Must run before text is converted: a program starts in the "C" locale, and g_get_charset reports
// the charset of the locale in force. LC_ALL also switches number formatting, so printf-style
// output may get another decimal point.
void initLocale() { std::setlocale(LC_ALL, ""); }

// Cleaning comes first because malformed input would make the whole conversion fail, not just the
// bad byte. After it, "?" only stands in for characters that the target charset lacks.
std::string toNative(std::string_view utf8) {
    std::string clean = sanitizeUtf8(utf8);
    if (localeIsUtf8()) return clean;
    const char* charset = nullptr;
    g_get_charset(&charset);
    gsize written = 0;
    GError* error = nullptr;
    gchar* converted = g_convert_with_fallback(clean.data(), gssize(clean.size()), charset, "UTF-8", "?",
                                               nullptr, &written, &error);
    if (!converted) {
        g_clear_error(&error);
        // The locale cannot even take the fallback: keep ASCII and mark the rest.
        std::string ascii;
        for (unsigned char c : clean) ascii.push_back(c < 0x80 ? char(c) : '?');
        return ascii;
    }
    std::string out(converted, written);
    g_free(converted);
    return out;
}

std::string fromNative(std::string_view native) {
    if (localeIsUtf8()) return sanitizeUtf8(native);
    const char* charset = nullptr;
    g_get_charset(&charset);
    gsize written = 0;
    gchar* converted = g_convert(native.data(), gssize(native.size()), "UTF-8", charset, nullptr, &written, nullptr);
    // g_convert has no fallback character and returns null when the bytes are invalid in the
    // locale's charset. The bytes are then read as UTF-8, which at least keeps the ASCII part.
    if (!converted) return sanitizeUtf8(native);
    std::string out(converted, written);
    g_free(converted);
    return out;
}

// Encoding happens before the lock is taken, so threads wait only for the output itself. Text and
// line end go out in one fwrite, and the flush keeps the line from lingering in the stream's
// buffer.
static void printTo(FILE* stream, std::string_view line) {
    std::string bytes = toNative(line);
    bytes += "\r\n";
    std::lock_guard<std::mutex> hold(consoleLock());
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void printOut(std::string_view utf8Line) { printTo(stdout, utf8Line); }
void printErr(std::string_view utf8Line) { printTo(stderr, utf8Line); }

void printErrLines(std::string_view text) {
    std::string bytes;
    std::size_t start = 0;
    // The bound is inclusive so that empty text still prints one empty line, and text ending in a
    // line feed gets a final empty line. "a\nb" gives "a" from start 0, then "b" from start 2,
    // where no further line feed ends the loop.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        bytes += toNative(line);
        bytes += "\r\n";
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // One lock spans all the lines, so another thread's output cannot land in the middle of a
    // trace.
    std::lock_guard<std::mutex> hold(consoleLock());
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

char separator() { return '/'; }

std::string normalize(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // Comparing with the output's last character collapses runs of any length: "//a///b/"
        // becomes "/a/b/", and the step below drops the final slash. The size check there keeps
        // the root "/" intact.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool isAbsolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string absolutePath(std::string_view path) {
    std::string p = normalize(path);
    if (isAbsolute(p)) return p;
    std::string cwd;
    // With a null buffer getcwd allocates the result itself, hence the free. The folder arrives in
    // the locale's encoding and has to become UTF-8 before it is joined to the path.
    if (char* c = ::getcwd(nullptr, 0)) {
        cwd = fromNative(c);
        std::free(c);
    }
    if (p.empty()) return cwd;
    // Normalizing again matters when the working folder is the root: "/" + "/" + "a" would
    // otherwise keep its double slash. Components such as ".." stay as written.
    return normalize(cwd + "/" + p);
}

std::optional<std::string> parentOf(std::string_view path) {
    std::string p = normalize(path);
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // A slash at index 0 is the root: "/a" has the parent "/", while "/" itself has none.
    if (slash == 0) return p.size() > 1 ? std::optional<std::string>("/") : std::nullopt;
    return p.substr(0, slash);
}

std::string fileName(std::string_view path) {
    std::string p = normalize(path);
    auto slash = p.rfind('/');
    // Normalizing first makes "a/b/" give "b" rather than an empty name; the root "/" gives an
    // empty string.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string join(std::string_view folder, std::string_view name) {
    return normalize(std::string(folder) + "/" + std::string(name));
}

static bool statPath(std::string_view path, struct stat& st) {
    std::string native = toNative(path);
    return ::stat(native.c_str(), &st) == 0;
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool exists(std::string_view path) {
    struct stat st;
    return !path.empty() && statPath(path, st);
}

bool canRead(std::string_view path) {
    std::string native = toNative(path);
    return !path.empty() && ::access(native.c_str(), R_OK) == 0;
}

bool isDirectory(std::string_view path) {
    struct stat st;
    return !path.empty() && statPath(path, st) && S_ISDIR(st.st_mode);
}

std::int64_t lastModifiedMillis(std::string_view path) {
    struct stat st;
    if (path.empty() || !statPath(path, st)) return 0;
    // Nanoseconds are cut, not rounded: 12 s and 345678901 ns give 12345.
    return std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::int64_t fileSize(std::string_view path) {
    struct stat st;
    if (path.empty() || !statPath(path, st)) return 0;
    return S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : 0;
}

bool deleteEntry(std::string_view path) {
    if (path.empty()) return false;
    std::string native = toNative(path);
    // unlink handles files and symbolic links, removing the link rather than its target. Folders
    // make it fail and fall through to rmdir, which refuses any that still has entries.
    if (::unlink(native.c_str()) == 0) return true;
    return ::rmdir(native.c_str()) == 0;
}

std::vector<std::uint8_t> readFile(std::string_view path, std::uint64_t maxBytes) {
    std::string native = toNative(path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(std::string(path) + " (" + errnoText(errno) + ")");
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw IoError(std::string(path) + " (Is a directory)");
    }
    // Turns an oversized file away before memory is reserved for it. A file of exactly maxBytes
    // passes.
    if (std::uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        throw LimitExceeded("input file of " + std::to_string(st.st_size) + " bytes is over the limit of " +
                            std::to_string(maxBytes) + " bytes");
    }
    std::vector<std::uint8_t> data;
    data.reserve(std::size_t(st.st_size));
    std::uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            throw IoError(std::string(path) + " (" + errnoText(e) + ")");
        }
        if (n == 0) break;
        // The size from fstat is only a first estimate: a file can grow while it is read, and
        // special files may report 0. Checking before the insert keeps data within maxBytes
        // regardless.
        if (data.size() + std::size_t(n) > maxBytes) {
            ::close(fd);
            throw LimitExceeded("input file is over the limit of " + std::to_string(maxBytes) + " bytes");
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

namespace {

// Owns the descriptor and keeps its own position: pread and pwrite take the offset explicitly and
// leave the descriptor's offset alone. Seeking touches no file and accepts positions past the end,
// where a read returns 0 and a write leaves a gap that reads as zeros.
class PosixRandomAccessFile final : public RandomAccessFile {
public:
    PosixRandomAccessFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixRandomAccessFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void write(const void* data, std::size_t n) override {
        const char* p = static_cast<const char*>(data);
        // pwrite may take fewer bytes than asked, so the loop carries on with the rest. The
        // position advances with each piece, so after a failure it stands behind the bytes that
        // were written.
        while (n > 0) {
            ssize_t w = ::pwrite(fd_, p, n, off_t(pos_));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw IoError(path_ + " (" + errnoText(errno) + ")");
            }
            p += w;
            n -= std::size_t(w);
            pos_ += std::uint64_t(w);
        }
    }
    // Makes a single successful pread, so the result may be less than n, and 0 means the end of
    // the file. Callers that need an exact count have to loop.
    std::size_t read(void* data, std::size_t n) override {
        ssize_t r;
        do r = ::pread(fd_, data, n, off_t(pos_));
        while (r < 0 && errno == EINTR);
        if (r < 0) throw IoError(path_ + " (" + errnoText(errno) + ")");
        pos_ += std::uint64_t(r);
        return std::size_t(r);
    }
    void seek(std::uint64_t pos) override { pos_ = pos; }
    std::uint64_t position() const override { return pos_; }
    std::uint64_t length() const override {
        struct stat st;
        return ::fstat(fd_, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    }
    void close() override {
        if (fd_ < 0) return;
        int fd = fd_;
        // Cleared before closing, so that neither a second call nor the destructor closes the same
        // number again, even when this close throws.
        fd_ = -1;
        if (::close(fd) != 0) throw IoError(path_ + " (" + errnoText(errno) + ")");
    }

private:
    int fd_;
    std::string path_;
    std::uint64_t pos_ = 0;
};

class PosixTextFileWriter final : public TextFileWriter {
public:
    PosixTextFileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Abandoned writers are not flushed: what the buffer still holds never reaches the file.
    ~PosixTextFileWriter() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // Each call is encoded on its own, so a character split across two calls turns into '?' marks.
    // The buffer holds encoded bytes and is written out whole once it reaches kBufferSize, which
    // means it can briefly exceed that size.
    void write(std::string_view utf8) override {
        if (fd_ < 0) throw IoError("stream closed");
        buffer_ += toNative(utf8);
        if (buffer_.size() >= kBufferSize) flush();
    }
    void newLine() override { write("\r\n"); }
    void close() override {
        if (fd_ < 0) return;
        std::string failure;
        // A failed flush is remembered rather than passed on at once, because the descriptor still
        // has to be closed. The first failure is the one reported.
        try {
            flush();
        } catch (const IoError& e) {
            failure = e.what();
        }
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && failure.empty()) failure = path_ + " (" + errnoText(errno) + ")";
        if (!failure.empty()) throw IoError(failure);
    }

private:
    static constexpr std::size_t kBufferSize = 8192;
    void flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw IoError(path_ + " (" + errnoText(errno) + ")");
            }
            done += std::size_t(w);
        }
        buffer_.clear();
    }
    int fd_;
    std::string path_;
    std::string buffer_;
};

}  // namespace

std::unique_ptr<RandomAccessFile> openReadWrite(std::string_view path) {
    std::string native = toNative(path);
    // An empty path skips open and is reported as ENOENT. Without O_TRUNC existing content
    // survives; the process's umask narrows mode 0666 for a new file.
    int fd = path.empty() ? -1 : ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw IoError(std::string(path) + " (" + errnoText(path.empty() ? ENOENT : errno) + ")");
    return std::make_unique<PosixRandomAccessFile>(fd, std::string(path));
}

std::unique_ptr<TextFileWriter> createTextFile(std::string_view path) {
    std::string native = toNative(path);
    int fd = path.empty() ? -1 : ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw IoError(std::string(path) + " (" + errnoText(path.empty() ? ENOENT : errno) + ")");
    return std::make_unique<PosixTextFileWriter>(fd, std::string(path));
}

}  // namespace corvasse::platform
