#pragma once
// Polygon operations on letter outlines: even-odd union and round-joined offset (through
// Clipper), our own path cleaner, resampling by mean edge length, the search for the
// enclosing contour, bounds and the hole test, and the conversions between integer paths
// and millimetre contours.
//
// Every function works on plain values passed in; output lists are overwritten. Nothing
// here keeps state between calls, so all of it may run on a worker thread.

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/contour.h"
#include "platform/math/vec.h"

namespace qv {

// Extent record of one integer path, used to order paths by size and to find which path
// encloses which. Directions: 0 towards -X, 1 towards +X, 2 towards +Y, 3 towards -Y.
struct ContourExtent {
    static constexpr std::int64_t kStartMin = 2147483647LL;    // 2^31 - 1
    static constexpr std::int64_t kStartMax = -2147483648LL;   // -2^31

    std::int32_t index = 0;  // position of the path in the list the records were built from
    std::int64_t minX = kStartMin;
    std::int64_t maxY = kStartMax;
    std::int64_t maxX = kStartMax;
    std::int64_t minY = kStartMin;
    // Bit k of direction d: record k of the sorted list was chosen as this record's bridge
    // partner in direction d. Sized by the bridge search; empty until then.
    std::array<std::vector<bool>, 4> chosenBits;
    // Mean of the path's points on minX, maxX, maxY, minY (directions 0..3).
    std::array<IntPoint, 4> extremePoints{};
    // Positions (in the sorted list) of candidate neighbours per direction.
    std::array<std::vector<std::int32_t>, 4> neighbourLists;

    ContourExtent() = default;
    // Extents and extreme points of the path. A path of fewer than three points keeps the
    // start values and zero extreme points.
    explicit ContourExtent(const IntPath& path, std::int32_t pathIndex = 0);

    // True while the record holds no real extent (built from a path of fewer than three
    // points): such a record orders below every real area.
    bool isEmpty() const { return maxX < minX || maxY < minY; }
};

// Orders records by the area (maxY - minY) * (maxX - minX), larger first; empty records
// last. The product is taken wide enough that it never overflows.
bool extentAreaGreater(const ContourExtent& a, const ContourExtent& b);
// The same area ordering, smaller first (empty records first).
bool extentAreaLess(const ContourExtent& a, const ContourExtent& b);

// How a union decides what is inside, in the polygon library's order (so that a fill rule
// stored as 0..3 converts directly).
enum class FillRule { EvenOdd = 0, NonZero = 1, Positive = 2, Negative = 3 };

// Union of the paths (closed, all as subjects) under the fill rule; not cleaned.
// Coordinates the polygon library refuses give an empty result.
IntPaths unitePaths(const IntPaths& in, FillRule rule);

// Even-odd union of the paths; when |deltaMm| >= 0.0001 mm the union is then offset by
// deltaMm (positive grows). Result paths are cleaned (0.05 mm); paths that clean away are
// removed. True when at least one path remains. A non-finite delta gives an empty result.
bool unionOffsetPaths(const IntPaths& in, IntPaths& out, float deltaMm);
// The same for paths that are already the even-odd union (unitePaths) of an outline: the
// result equals unionOffsetPaths of that outline, without uniting it again.
bool offsetUnitedPaths(const IntPaths& united, IntPaths& out, float deltaMm);

// Even-odd union of the paths, not cleaned (empty when Clipper refuses the coordinates).
IntPaths unitePaths(const IntPaths& in);

// Even-odd union of a and b together into united (not cleaned); out receives one contour
// per united path in millimetres, without near-degenerate three-point slivers. Always true.
bool unionToContours(const IntPaths& a, const IntPaths& b, IntPaths& united, std::vector<Contour>& out);

// True when the closed paths touch or cross themselves or each other: two edges that meet
// anywhere but at the corner two neighbouring edges of one path share (a shared point, a
// point on another edge, a crossing, or a neighbour folding back along its edge). Paths of
// fewer than three points are not looked at. Exact for every coordinate Clipper accepts.
bool pathsTouch(const IntPaths& paths);
// True when an edge of a and an edge of b meet anywhere (crossing, touching or sharing a
// point); how the paths of each list lie among themselves is not looked at.
bool pathsCross(const IntPaths& a, const IntPaths& b);

// True for a path that unionToContours may leave out: three points spanning almost no area
// or almost on one line (an inset's remnant where a stroke runs out), from whichever of its
// points the union starts it.
bool isSliverPath(const IntPath& path);

// Offset with round joins by delta path units, then every result path cleaned with
// trunc(cleanDistanceMm * 1000) units; paths that clean away are removed. Always true.
// A non-finite delta gives an empty result.
bool offsetPaths(const IntPaths& in, IntPaths& out, float delta, float cleanDistanceMm);

// The offset callers state in millimetres: the delta becomes whole path units through
// mmToPathUnits (trunc(offsetMm * 1000)), then as offsetPaths. A non-finite offset gives
// an empty result.
bool offsetPathsMm(const IntPaths& in, IntPaths& out, float offsetMm, float cleanDistanceMm = 0.05f);

// Offset with round joins by delta path units, returned as it comes (not cleaned). A
// non-finite delta or a refused input gives an empty result.
IntPaths roundOffset(const IntPaths& in, double delta);

// Our own cleaner, in place: drops points that span almost no area with their kept
// predecessor and points too close to it; distance in path units. A path left with fewer
// than three points becomes empty. A path where nothing qualifies is not touched.
void cleanPath(IntPath& path, float distance);

// One contour per path, same order, coordinates in millimetres (pathUnitsToMm).
void contoursFromPaths(const IntPaths& in, std::vector<Contour>& out);
std::vector<Contour> contoursFromPaths(const IntPaths& in);

// One path per contour, same order, coordinates in path units (mmToPathUnits).
void pathsFromContours(const std::vector<Contour>& in, IntPaths& out);

// Resamples every path so that no edge is longer than a step derived from the mean edge
// length and appends the results as contours. Paths without points are skipped; the step
// is at least one path unit.
void edgeLengthStats(const IntPaths& in, std::vector<Contour>& out);

// Index of the path whose extent strictly encloses every other path's extent; -1 when
// there is none or fewer than two paths are given.
int findOuterContour(const IntPaths& paths);

// (min x, min y, max x, max y) over all points; all zeros for an empty list.
Vec4 contoursBounds(const std::vector<Contour>& contours);
// (min x, min y, max x, max y) of one contour; all zeros for an empty contour.
Vec4 pointListBounds(const Contour& contour);

// True for a clockwise contour (negative shoelace sum in single precision); false for
// fewer than three points.
bool isHoleContour(const Contour& contour);

}  // namespace qv
