// Fixture: a builder that names the polygon library through aliases made in geometry/.
#include "geometry/poly_alias.h"

double pathArea(const qv::IntPath& p) { return Poly::Area(p); }
bool turnsLeft(const qv::IntPath& p) { return PolyAgain :: Orientation(p); }
