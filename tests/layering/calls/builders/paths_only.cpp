// Fixture: a builder that only makes and compares paths and hands them to geometry/: allowed.
#include <cstdint>

#include "geometry/contour.h"
#include "geometry/polygon_ops.h"

namespace qv::planted {

IntPaths square(std::int64_t side) {
    IntPath p{{0, 0}, {side, 0}, {side, side}, {0, side}};
    if (p.front() == p.back()) p.pop_back();
    return unitePaths(IntPaths{p});
}

}  // namespace qv::planted
