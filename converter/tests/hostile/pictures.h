#pragma once
// Encoded pictures for the hostile table.
#include <cstdint>
#include <string>

namespace corvasse::test {

// A real JPEG of width x height pixels whose frame header then claims claimedWidth x
// claimedHeight: what a decoder learns before it allocates.
std::string jpegClaiming(int width, int height, std::uint16_t claimedWidth, std::uint16_t claimedHeight);

}  // namespace corvasse::test
