#pragma once
// Runs the real converter with its memory and processor time bounded, so that an input that
// makes it allocate without bound or loop forever shows as a failed run, not as a stuck or
// swapping machine.
#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"

namespace corvasse::test {

// Address space for one converter run: room for four workers with a canvas and a thumbnail
// each, fonts and the loaded deck; far below what an unbounded allocation asks for.
inline constexpr std::uint64_t kRunAddressSpace = 768ull << 20;
// Processor seconds for one run; a hostile fixture converts in well under one.
inline constexpr unsigned kRunCpuSeconds = 120;

// True when the tests (and so the converter) are built with AddressSanitizer, whose shadow
// memory rules out an address-space limit; the bound is then a resident-size limit.
bool builtWithAddressSanitizer();

ProcessResult runBounded(const std::vector<std::string>& args, const std::string& workingDir = "");

}  // namespace corvasse::test
