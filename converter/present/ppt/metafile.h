#pragma once
// Bitmaps inside the metafile pictures of a presentation. The converter draws no metafile
// vector graphics; many metafiles, though, are a frame around one bitmap (scanned pictures,
// pasted screenshots), and that bitmap is worth showing.
#include <optional>

#include "present/base/bytes.h"
#include "present/draw/model.h"

namespace corvasse::ppt {

// The metafile of an EMF or WMF blip body (after its ids), decompressed; nullopt when it
// cannot be read.
std::optional<Bytes> metafileData(ByteSpan blip);

// The largest device-independent bitmap that a decompressed metafile draws, as a packed DIB.
std::optional<Bytes> metafileBitmapOf(ByteSpan metafile, bool emf);

// The vector content of a decompressed WMF (polygons, lines, rectangles, ellipses, text) as a
// group of draw-model shapes laid over `box`; nullopt when it draws nothing. `pointsPerUnit`
// converts the box's units to points (inside groups they differ), which pens and fonts need.
std::optional<draw::Shape> metafileShape(ByteSpan metafile, bool emf, const draw::Rect& box,
                                         double pointsPerUnit = 1.0);

// `blip` is an EMF or WMF blip's body after its ids: the 34-byte OfficeArtMetafileHeader and
// the (usually deflated) metafile. Returns the largest device-independent bitmap that the
// metafile draws, as a packed DIB (BITMAPINFO followed by the bits); nullopt when none.
std::optional<Bytes> metafileBitmap(ByteSpan blip, bool emf);

}  // namespace corvasse::ppt
