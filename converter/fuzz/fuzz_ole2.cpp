// The compound-file container over arbitrary bytes: open, list the root, read every stream.
#include <cstdint>

#include "present/ole2/compound_file.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvasse::fuzz::tolerateOrdinaryFailures([&] {
        auto file = corvasse::ole2::CompoundFile::open(corvasse::Bytes(data, data + size));
        for (const auto& name : file->rootEntries()) {
            corvasse::fuzz::tolerateOrdinaryFailures([&] { (void)file->readStream(name); });
        }
    });
    return 0;
}
