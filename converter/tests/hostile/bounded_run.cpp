#include "hostile/bounded_run.h"

#include <sys/resource.h>

#include <cstdlib>
#include <stdexcept>

namespace corvasse::test {

#if defined(__SANITIZE_ADDRESS__)
#define CORVASSE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVASSE_TEST_ASAN 1
#endif
#endif

bool builtWithAddressSanitizer() {
#ifdef CORVASSE_TEST_ASAN
    return true;
#else
    return false;
#endif
}

namespace {
// Sets a soft limit for this process, and so for the child that runConverter forks, and puts
// the old value back when the run is over.
class ScopedLimit {
public:
    ScopedLimit(int resource, rlim_t value) : resource_(resource) {
        if (getrlimit(resource_, &saved_) != 0) throw std::runtime_error("getrlimit");
        rlimit bounded = saved_;
        bounded.rlim_cur = saved_.rlim_max == RLIM_INFINITY ? value : std::min<rlim_t>(value, saved_.rlim_max);
        if (setrlimit(resource_, &bounded) != 0) throw std::runtime_error("setrlimit");
    }
    ~ScopedLimit() { setrlimit(resource_, &saved_); }
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

private:
    int resource_;
    rlimit saved_{};
};

// Adds options to a sanitizer's environment variable for the child; restores it afterwards.
class ScopedOptions {
public:
    ScopedOptions(const char* name, const std::string& extra) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) saved_ = old;
        std::string value = had_ && !saved_.empty() ? saved_ + ":" + extra : extra;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedOptions() {
        if (had_) setenv(name_, saved_.c_str(), 1);
        else unsetenv(name_);
    }
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string saved_;
};
}  // namespace

ProcessResult runBounded(const std::vector<std::string>& args, const std::string& workingDir) {
    ScopedLimit cpu(RLIMIT_CPU, kRunCpuSeconds);
    if (builtWithAddressSanitizer()) {
        // Resident memory instead of address space; a single huge request fails at once.
        // Sanitizer slowness needs more processor time, which the limit above allows.
        const std::string mb = std::to_string(kRunAddressSpace >> 20);
        ScopedOptions asan("ASAN_OPTIONS", "hard_rss_limit_mb=" + mb + ":max_allocation_size_mb=" + mb +
                                               ":allocator_may_return_null=0");
        return runConverter(args, workingDir);
    }
    ScopedLimit memory(RLIMIT_AS, kRunAddressSpace);
    return runConverter(args, workingDir);
}

}  // namespace corvasse::test
