#pragma once
// Decoders for the bitmap formats that the renderer reads itself (BMP/DIB, GIF) and TIFF via
// libtiff. Each checks the declared size against limits::kMaxPicturePixels before it
// allocates, and returns null for damaged data.
#include <memory>
#include <optional>
#include <utility>

#include "present/base/bytes.h"
#include "present/base/limits.h"
#include "present/draw/picture.h"

namespace corvasse::draw {

// dib: the data is a bare device-independent bitmap (header, colours, pixels), as legacy
// presentations store it, rather than a file with the 14-byte "BM" header.
std::optional<std::pair<int, int>> bmpSize(ByteSpan data, bool dib);
std::unique_ptr<DecodedPicture> decodeBmp(ByteSpan data, bool dib);

std::optional<std::pair<int, int>> gifSize(ByteSpan data);
std::unique_ptr<DecodedPicture> decodeGif(ByteSpan data);  // the first frame

std::optional<std::pair<int, int>> tiffSize(ByteSpan data);
std::unique_ptr<DecodedPicture> decodeTiff(ByteSpan data);  // the first page

// EMF through libemf2svg and librsvg, drawn at wantW x wantH pixels (its own size when 0);
// empty and null where those libraries were not available to the build.
std::optional<std::pair<int, int>> emfSize(ByteSpan data);
std::unique_ptr<DecodedPicture> decodeEmf(ByteSpan data, double wantW, double wantH);

// WMF (placeable or plain) through libwmf's SVG writer and librsvg, likewise.
std::optional<std::pair<int, int>> wmfSize(ByteSpan data);
std::unique_ptr<DecodedPicture> decodeWmf(ByteSpan data, double wantW, double wantH);

// Macintosh PICT version 2 (with or without its 512-byte file header): its bitmaps, shapes and
// text drawn at about wantW x wantH pixels, its lines at least minLinePixels wide there. Null
// when it is not such a picture or draws nothing.
std::optional<std::pair<int, int>> pictSize(ByteSpan data);
std::unique_ptr<DecodedPicture> decodePict(ByteSpan data, double wantW, double wantH, double minLinePixels = 0);

bool pictureSizeAllowed(std::uint64_t w, std::uint64_t h);
std::unique_ptr<DecodedPicture> makeDecodedSurface(int w, int h);

}  // namespace corvasse::draw
