// Fixture: a builder that names the polygon library's alias, which geometry/contour.h
// brings into every file, without including its header.
#include "geometry/contour.h"

double pathArea(const qv::IntPath& p) { return ClipperLibX::Area(p); }
