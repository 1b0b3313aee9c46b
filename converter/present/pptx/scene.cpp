// Lowering a slide into the draw model.
#include "present/base/errors.h"
#include "present/pptx/loaded.h"

namespace corvasse::pptx {

draw::Scene XSLFSlide::toScene() const {
    draw::Scene scene;
    PageSize size = show_->getPageSize();
    scene.width = size.width;
    scene.height = size.height;
    return scene;
}

}  // namespace corvasse::pptx
