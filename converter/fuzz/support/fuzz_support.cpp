/*
 * Puts input bytes on disk for readers that need a path, keeping one file per process and
 * extension that each call overwrites.
 */
#include "support/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace corvasse::fuzz {

const std::string& scratchFile(const std::uint8_t* data, std::size_t size, const std::string& extension) {
    static std::map<std::string, std::string> paths;
    std::string& path = paths[extension];
    if (path.empty()) {
        const char* dir = std::getenv("TMPDIR");
        std::filesystem::path base = dir && *dir ? dir : "/tmp";
        path = (base / ("corvasse-fuzz-" + std::to_string(getpid()) + "-input" + extension)).string();
    }
    // O_TRUNC drops the tail of a longer earlier input.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each round resumes after those already written.
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::close(fd);
    return path;
}

}  // namespace corvasse::fuzz
