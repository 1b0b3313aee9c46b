/*
 * Renders a scene onto a temporary cairo canvas that is discarded on return, so nothing but the
 * act of drawing is left to observe.
 */
#include "support/draw_small.h"

#include <cairo.h>

#include <algorithm>
#include <memory>

#include "present/draw/renderer.h"

namespace corvasse::fuzz {

void drawSmall(const draw::Scene& scene) {
    if (!(scene.width > 0 && scene.height > 0)) return;
    const double scale = std::min(200.0 / scene.width, 150.0 / scene.height);
    // A 2000 x 5 scene gets scale 0.1, and its height of 0.5 truncates to 0, which max raises to
    // 1.
    const int w = std::max(1, int(scene.width * scale)), h = std::max(1, int(scene.height * scale));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
    cairo_scale(cr.get(), scale, scale);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    thread_local draw::Renderer renderer;
    renderer.render(scene, cr.get());
}

}  // namespace corvasse::fuzz
