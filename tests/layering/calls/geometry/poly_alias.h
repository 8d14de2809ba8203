#pragma once
// Fixture: geometry/ makes an alias of the polygon library's namespace; the files above it
// must not use it.
#include "geometry/contour.h"

namespace Poly = ClipperLibX;
