#pragma once
// Draws a draw-model Scene with cairo and pango.
//
// One Renderer per thread: it owns its own pango font map and context (a font map shared
// between threads is not safe) and its cache of decoded pictures. Several renderers may draw
// the same read-only Scene at once.
#include <cairo.h>

#include <memory>

#include "present/draw/model.h"

namespace corvasse::draw {

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the scene onto cr, whose user space is the page in points (one pixel per point on
    // the slide canvas): the background, then the shapes in order. Shapes whose values are
    // unusable (not finite, absurdly large) and pictures that do not decode are skipped.
    void render(const Scene& scene, cairo_t* cr);

    // Antialiasing of shapes and text, on unless turned off (a caller that must match a
    // drawing context left at its default settings draws without it).
    void setAntialias(bool on);

    // Lines are drawn at least this wide, in points. A page drawn at one pixel per point and
    // then reduced to a thumbnail loses hairlines to the averaging; the thumbnail's caller
    // asks for one thumbnail pixel, as office suites keep thin lines visible at any size.
    void setMinimumLineWidth(double points);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvasse::draw
