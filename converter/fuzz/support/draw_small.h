#pragma once
#include "present/draw/model.h"

namespace corvasse::fuzz {

// Draws the scene into a canvas of at most 200 x 150 pixels, the page scaled to fit as a
// thumbnail is. One renderer per thread, as the workers have.
void drawSmall(const draw::Scene& scene);

}  // namespace corvasse::fuzz
