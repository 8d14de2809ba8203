// Fixture: a builder that calls the polygon library without naming it. The path types are
// the library's, so argument-dependent lookup finds its functions.
#include "geometry/contour.h"

namespace qv::planted {

double areaOf(const IntPath& p) { return Area(p); }

void simplified(IntPaths& a) { SimplifyPolygons(a); }

}  // namespace qv::planted
