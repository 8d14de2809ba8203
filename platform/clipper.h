#pragma once
// Debian's Clipper 6.4.2 under the name the program uses.
#include <polyclipping/clipper.hpp>

namespace ClipperLibX = ClipperLib;
