#pragma once
// Bitmaps inside the metafile pictures of a presentation. The converter draws no metafile
// vector graphics; many metafiles, though, are a frame around one bitmap (scanned pictures,
// pasted screenshots), and that bitmap is worth showing.
#include <optional>

#include "present/base/bytes.h"

namespace corvasse::ppt {

// `blip` is an EMF or WMF blip's body after its ids: the 34-byte OfficeArtMetafileHeader and
// the (usually deflated) metafile. Returns the largest device-independent bitmap that the
// metafile draws, as a packed DIB (BITMAPINFO followed by the bits); nullopt when none.
std::optional<Bytes> metafileBitmap(ByteSpan blip, bool emf);

}  // namespace corvasse::ppt
