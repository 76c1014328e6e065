#pragma once
// Timing curves of the animations.

namespace vigil::kit {

// The standard ease-in-out timing curve (a cubic Bezier through (0.42, 0)
// and (0.58, 1)): progress 0..1 to value 0..1, clamped.
double easeInOut(double progress);

}  // namespace vigil::kit
