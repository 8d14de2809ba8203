#pragma once
// Helpers of the finishing steps that fill a model item beyond its main mesh (support
// body, interior points, outline sets; steps of Model3DBase).

#include "geometry/contour.h"

namespace qv {

// contour = the path's points in millimetres (pathUnitsToMm), same order.
void pathToContour(const IntPath& path, Contour& contour);

}  // namespace qv
