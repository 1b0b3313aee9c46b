// Document-kind detection over arbitrary bytes: every input gives one of the three kinds and
// lets no failure escape (detection falls back to the file name).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/extractor.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last byte picks the name's extension, so that both fallbacks are reached too.
    static const char* const extensions[] = {".bin", ".ppt", ".pptx", ".PPT"};
    const std::string extension = size ? extensions[data[size - 1] % 4] : ".bin";
    const std::string& path = corvasse::fuzz::scratchFile(data, size, extension);
    corvasse::PowerPointExtractor extractor;
    const std::string kind = extractor.detectFileTypeForTest(path);
    if (kind != ".ppt" && kind != ".pptx" && !kind.empty()) std::abort();
    return 0;
}
