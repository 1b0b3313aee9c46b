#include "present/draw/model.h"
#include "present/ppt/slideshow.h"

namespace corvasse::ppt {

draw::Scene Slide::toScene() const {
    draw::Scene scene;
    PageSize p = show_->getPageSize();
    scene.width = p.width;
    scene.height = p.height;
    return scene;
}

}  // namespace corvasse::ppt
