/*
 * Makes a JPEG of one size and then overwrites the size it states, leaving the encoded pixels as
 * they were.
 */
#include "hostile/pictures.h"

#include "draw/draw_helpers.h"

namespace corvasse::test {

std::string jpegClaiming(int width, int height, std::uint16_t claimedWidth, std::uint16_t claimedHeight) {
    Bytes jpeg = draw::testing::jpegOf(width, height);
    draw::testing::patchJpegSize(jpeg, claimedWidth, claimedHeight);
    return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace corvasse::test
