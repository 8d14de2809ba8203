// Fixture: a builder that calls the polygon library through an alias made in geometry/.
#include "geometry/poly_alias.h"

namespace qv::planted {

bool turnsLeft(const IntPath& p) { return Poly::Orientation(p); }

}  // namespace qv::planted
