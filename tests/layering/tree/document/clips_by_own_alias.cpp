// Fixture: a file that spells the polygon library's namespace through an alias of its own.
#include <polyclipping/clipper.hpp>

namespace Poly = ClipperLib;
