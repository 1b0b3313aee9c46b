#pragma once
// Shared pieces of the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "present/base/errors.h"

namespace corvasse::fuzz {

// The input written to a scratch file of this process (for the readers that open a path).
// The name ends in `extension` so that detection's fallback by name can be steered.
const std::string& scratchFile(const std::uint8_t* data, std::size_t size, const std::string& extension);

// Runs `body` the way the jobs' handlers do: an ordinary failure is an accepted outcome for
// hostile input; a severe one (memory exhausted) and anything else escapes, so that libFuzzer
// reports it.
template <class Body>
void tolerateOrdinaryFailures(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        if (isSevere(e)) throw;
    }
}

}  // namespace corvasse::fuzz
