#pragma once
// Fixture: geometry/ makes aliases of the polygon library's namespace for its own use (one of
// another), and one of another library; only the first two are the polygon library's.
#include <filesystem>

#include "platform/clipper.h"

namespace Poly = ClipperLibX;
namespace PolyAgain = ::Poly;
namespace fs = std::filesystem;
