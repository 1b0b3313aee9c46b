// The legacy reader's metafile pictures: the first byte's low bit picks EMF (1) or WMF (0), the
// rest is the decompressed metafile; its bitmap and its vector content as shapes, then drawn.
#include <cstdint>

#include "present/base/errors.h"
#include "present/ppt/metafile.h"
#include "support/draw_small.h"
#include "support/fuzz_support.h"

using namespace corvasse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool emf = data[0] & 1;
    const ByteSpan metafile(data + 1, size - 1);
    fuzz::tolerateOrdinaryFailures([&] {
        (void)ppt::metafileBitmapOf(metafile, emf);
        if (auto shape = ppt::metafileShape(metafile, emf, draw::Rect{36, 36, 400, 300})) {
            draw::Scene scene;
            scene.shapes.push_back(std::move(*shape));
            fuzz::drawSmall(scene);
        }
    });
    return 0;
}
