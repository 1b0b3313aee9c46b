#pragma once
// Runs the real converter executable and captures its two streams byte for byte.
#include <string>
#include <vector>

#include "support/temp_dir.h"  // TempDir, readFileBytes, writeFileBytes for the runs' files

namespace corvasse::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when it did not exit normally
};

ProcessResult runConverter(const std::vector<std::string>& args, const std::string& workingDir = "");

}  // namespace corvasse::test
