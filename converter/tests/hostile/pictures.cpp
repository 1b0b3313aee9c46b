#include "hostile/pictures.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace corvasse::test {

std::string jpegClaiming(int width, int height, std::uint16_t claimedWidth, std::uint16_t claimedHeight) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[std::size_t(x) * 3] = 200;
        row[std::size_t(x) * 3 + 1] = std::uint8_t(x * 8);
        row[std::size_t(x) * 3 + 2] = 40;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    // Baseline frame header: FF C0, length, precision, height, width (big-endian).
    auto sof = out.find("\xFF\xC0");
    if (sof == std::string::npos) throw std::runtime_error("no frame header");
    out[sof + 5] = char(claimedHeight >> 8);
    out[sof + 6] = char(claimedHeight & 0xFF);
    out[sof + 7] = char(claimedWidth >> 8);
    out[sof + 8] = char(claimedWidth & 0xFF);
    return out;
}

}  // namespace corvasse::test
