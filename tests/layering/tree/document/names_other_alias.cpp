// Fixture: a file that uses another library's alias made in geometry/ (allowed) and a
// namespace of its own whose name merely ends like one of the polygon library's aliases.
#include "geometry/poly_alias.h"

namespace MyPoly {
int sides = 4;
}

bool present(const char* path) { return fs::exists(path) && MyPoly::sides == 4; }
