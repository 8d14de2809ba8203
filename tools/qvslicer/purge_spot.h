#pragma once
// Where a change of extruder's purge goes: the bodies' footprints on the bed, the zones the
// head keeps clear of around them, and the purge's spot beside the print or, on a crowded
// bed, where the bodies leave room.

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/qvslicer/gcode_rewrite.h"
#include "tools/qvslicer/qvslicer.h"

namespace qv::qvslicer {

// The bodies the head keeps clear of: each footprint grown by the clearances, with the
// body's top.
std::vector<StandingBody> standingBodies(const std::vector<IntPaths>& footprints, const std::vector<double>& tops);

// A body's footprint on the bed seen from above (path units, the bed's centre at the
// origin): the union of its faces that look down (every point under a closed body lies
// under one), outer paths counter-clockwise.
IntPaths meshFootprint(const TriangleMesh& mesh);

// A body's footprint with the parts printed with it (its brim, its hole fill): the union of
// their footprints.
IntPaths bodyFootprint(std::initializer_list<const TriangleMesh*> parts);

// Where a purge circle of the given radius (its line width wide) goes: its centre, the
// distance (mm) its line keeps from the nearest footprint (0 on one), and whether that is
// the distance asked for.
struct PurgeSpot {
    double x = 0.0, y = 0.0;
    bool clear = true;
    double kept = 0.0;
};
// The purge's spot beside the print on the bed of half sizes hx, hy, kept gap mm from the
// bodies' footprints (path units): right of all of them, else left, behind, in front (where
// the circle lies on the bed); where the print leaves none of those, the spot on the bed
// that keeps the distance from the outlines themselves and lies nearest to the print (a free
// corner, a letter's open room, a gap between bodies). A bed with no such spot gets the spot
// that keeps the most distance, not clear.
PurgeSpot purgeSpotBeside(const std::vector<IntPaths>& bodies, double gap, double radius, double width, double hx,
                          double hy);

// Whether a purge circle of the given radius (its line width wide) centred at (x, y) comes
// nearer than gap mm to one of the bodies' footprints.
bool purgeNearBodies(const std::vector<IntPaths>& bodies, double x, double y, double radius, double width, double gap);

// The line said when the spot keeps less than gap from the bodies: the distance kept
// (rounded down to a tenth), the distance asked for, what both are measured from (the
// bodies, and their brims where brims was true: the footprints hold them) and where the
// purge is laid.
std::string purgeKeptWarning(const PurgeSpot& spot, double gap, bool brims);

}  // namespace qv::qvslicer
