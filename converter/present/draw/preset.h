#pragma once
// Preset shape geometry: the ECMA-376 shape definitions (one generated table) evaluated by a
// small guide-formula engine into plain paths of the draw model.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "present/draw/model.h"

namespace corvasse::draw {

struct PresetGeometry {
    std::vector<Path> paths;  // in the shape's own space: 0..w x 0..h, angles in degrees
    Rect textRect;            // the definition's text rectangle in the same space
};

// True when the table holds a shape of this name (names as DrawingML spells them).
bool hasPreset(std::string_view name);
// Every preset name of the table, in table order.
std::vector<std::string> presetNames();

// Evaluates the preset geometry.preset for a box of w x h, with geometry.adjust overriding the
// definition's adjust values by name. Empty for an unknown preset. Never throws for absurd
// sizes or adjust values: non-finite results end up as non-finite coordinates, which the path
// builder drops.
std::optional<PresetGeometry> evaluatePreset(const Geometry& geometry, double w, double h);

// The guide-formula engine on its own (ECMA-376 20.1.9.11): built-in variables for a w x h
// shape, guides defined in order, formulas like "*/ w adj 100000". Angles are in 60000ths of a
// degree as in the definitions. Unknown names evaluate to 0.
class GuideCalculator {
public:
    GuideCalculator(double w, double h);
    ~GuideCalculator();
    GuideCalculator(const GuideCalculator&) = delete;
    GuideCalculator& operator=(const GuideCalculator&) = delete;
    // Evaluates fmla and stores it under name; returns the value.
    double define(std::string_view name, std::string_view fmla);
    double value(std::string_view name) const;
    double evaluate(std::string_view fmla) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvasse::draw
