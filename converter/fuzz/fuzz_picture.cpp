// Picture decoding: the first byte names the format (as the readers would have sniffed it),
// the rest is the encoded picture; the declared size, then a full and a scaled decode.
#include <cstdint>

#include "present/draw/model.h"
#include "present/draw/picture.h"

using namespace corvasse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const draw::Picture::Format formats[] = {
        draw::Picture::Format::Png, draw::Picture::Format::Jpeg, draw::Picture::Format::Gif,
        draw::Picture::Format::Bmp, draw::Picture::Format::Dib,  draw::Picture::Format::Tiff,
        draw::Picture::Format::Emf, draw::Picture::Format::Wmf,  draw::Picture::Format::Unknown};
    draw::Picture picture;
    picture.format = formats[data[0] % (sizeof formats / sizeof formats[0])];
    picture.data.assign(data + 1, data + size);
    picture.name = "fuzz";
    (void)draw::pictureSize(picture);
    (void)draw::decodePicture(picture, 0, 0);
    (void)draw::decodePicture(picture, 20, 15);
    return 0;
}
