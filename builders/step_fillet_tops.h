#pragma once
// The circular profile of the fillet top (the parts themselves are members of Model3DBase).

#include <vector>

namespace qv {

// One ring of a fillet arc: how far it lies inside the arc's base outline and how high
// above the arc's base height.
struct FilletStep {
    float inset = 0.0f;
    float rise = 0.0f;
};

// Steps an arc of the given radius is divided into: max(18, trunc(radius / 0.1)).
int filletStepCount(float radius);

// The kept steps of an arc of the given radius and sweep (degrees), in order, without the
// start (inset 0, rise 0): intermediate steps at least 0.1 mm further in than the last kept
// one (the last intermediate step also while it is more than 0.1 mm short of the radius),
// then always the end of the sweep.
std::vector<FilletStep> filletArcProfile(float radius, float sweepDegrees);

}  // namespace qv
