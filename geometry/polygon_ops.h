#pragma once
// Polygon operations on letter outlines: even-odd union, intersection and round-joined
// offset (through Clipper), splitting an outline into its pieces, our own path cleaner,
// resampling by mean edge length, the search for the enclosing contour, bounds, area and
// the hole tests, and the conversions between integer paths and millimetre contours. The
// rest of the program reaches the polygon library only through here.
//
// Every function takes plain values and returns its result (or overwrites the output lists
// it is given). Nothing here keeps state between calls, so all of it may run on a worker
// thread.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/contour.h"
#include "platform/math/vec.h"

namespace qv {

// How far (path units) the points of a round join may lie inside its true arc, unless a
// caller asks for coarser joins.
constexpr double kFineArcTolerance = 0.25;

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
// The same with the round joins drawn to arcTolerance path units (the others draw them to
// kFineArcTolerance): for offsets whose cleaning drops most of a fine arc's points anyway.
bool offsetUnitedPaths(const IntPaths& united, IntPaths& out, float deltaMm, double arcTolerance);

// Even-odd union of the paths, not cleaned (empty when Clipper refuses the coordinates).
IntPaths unitePaths(const IntPaths& in);
// Even-odd union of a and b together (two nested outlines give the ring between them), not
// cleaned (empty when Clipper refuses the coordinates).
IntPaths unitePaths(const IntPaths& a, const IntPaths& b);

// The even-odd union of a and b together as one contour per united path in millimetres,
// without near-degenerate three-point slivers.
std::vector<Contour> unionToContours(const IntPaths& a, const IntPaths& b);

// Even-odd union of a and b together that keeps the points of straight runs (an ordinary
// union drops a point lying on the line through its neighbours): for regions whose edges
// must meet other parts point by point. Not cleaned; empty when Clipper refuses the
// coordinates.
IntPaths uniteKeepingPoints(const IntPaths& a, const IntPaths& b = {});

// The region both a and b enclose, each under the even-odd rule. Not cleaned; empty when
// Clipper refuses the coordinates.
IntPaths intersectPaths(const IntPaths& a, const IntPaths& b);

// The pieces of an outline under the even-odd rule: each outer path of its union, with the
// holes right inside it; an island inside a hole is a piece of its own. Empty when Clipper
// refuses the coordinates.
std::vector<IntPaths> outlinePieces(const IntPaths& paths);

// Signed area of a closed path in square path units: positive for an outer path
// (counter-clockwise), negative for a hole.
double pathArea(const IntPath& path);
// True for a hole path (clockwise; negative area). A path of zero area counts as outer.
bool isHolePath(const IntPath& path);

// The edges of closed paths (of at least three points), sorted by their left end, for the
// tests below: made once for paths that are tested more than once, e.g. against several
// others. The paths must stay as they are while it is used.
class PathEdges {
public:
    struct Edge {
        IntPoint a, b;
        std::int64_t minX, maxX, minY, maxY;
        std::size_t path, index;  // the edge from point index to point index + 1 of path
    };
    explicit PathEdges(const IntPaths& paths);
    explicit PathEdges(IntPaths&&) = delete;  // the paths must outlive it
    const IntPaths& paths() const { return *paths_; }
    const std::vector<Edge>& edges() const { return edges_; }

private:
    const IntPaths* paths_;
    std::vector<Edge> edges_;
};

// True when the closed paths touch or cross themselves or each other: two edges that meet
// anywhere but at the corner two neighbouring edges of one path share (a shared point, a
// point on another edge, a crossing, or a neighbour folding back along its edge). Paths of
// fewer than three points are not looked at. Exact for every coordinate Clipper accepts.
bool pathsTouch(const IntPaths& paths);
bool pathsTouch(const PathEdges& paths);
// Every path cleaned as cleanPath cleans it (paths that clean away are removed), except
// where that would make edges touch or cross that did not: the cleaning moves a side by up
// to some hundredths of a millimetre for the usual distances, more than the gap between
// two strokes that nearly meet. An edge of the cleaned paths that touches another edge
// gets back the points the cleaning dropped from it, until every edge that still touches
// another is one the paths had as they came.
void cleanPathsApart(IntPaths& paths, float distance);
// True when an edge of a and an edge of b meet anywhere (crossing, touching or sharing a
// point); how the paths of each list lie among themselves is not looked at.
bool pathsCross(const IntPaths& a, const IntPaths& b);
bool pathsCross(const PathEdges& a, const PathEdges& b);

// From (x, y), in path units, to the nearest side of the region: positive inside it
// (even-odd), negative outside.
double signedDistanceToRegion(const IntPaths& region, double x, double y);

// The largest circle inside the even-odd region of the paths (path units): its centre and
// radius, the radius at most precision under the true one (never over it). Insets of the
// region cannot find it as closely: what is left of a round stroke just before it is gone
// is a polygon a few micrometres across, which rounding to whole path units flattens away
// early, and earlier the more points the curve has; and the inset of a curve of hundreds
// of points costs the square of their number. Square cells over the region are halved,
// the most promising first, as long as one could still hold a larger circle than the best
// found, and only until a circle of radius enough is found. All zero for a region without
// area.
struct InscribedCircle {
    double x = 0.0, y = 0.0, radius = 0.0;
};
InscribedCircle largestInscribedCircle(const IntPaths& region, double precision = 2.0,
                                       double enough = std::numeric_limits<double>::infinity());

// The diameter in millimetres of the largest circle inside the even-odd region of the
// paths: the width of its widest stroke, measured on the drawn sides themselves, so that
// points added along a side leave it as it is and a curve drawn more finely moves it only
// as far as the drawing moves. At most 0.001 mm under the true width (never over it);
// widths from upToMm on are all given as upToMm; 0 for an empty region.
float inscribedWidthMm(const IntPaths& region, float upToMm);

// True for a path that unionToContours may leave out: three points spanning almost no area
// or almost on one line (an inset's remnant where a stroke runs out), from whichever of its
// points the union starts it.
bool isSliverPath(const IntPath& path);

// Offset with round joins (drawn to arcTolerance, as roundOffset draws them) by delta path
// units, then every result path cleaned with trunc(cleanDistanceMm * 1000) units, or finer where that would make a path that did not
// touch itself touch itself; a point the cleaning leaves exactly on the line through its
// neighbours goes too (as a union would drop it). Paths that clean away are removed. An
// offset that comes out crossing or touching itself (sides of a stroke that nearly runs
// out, micrometres apart and rounded across each other), or with two paths touching (a
// stroke between a hole and the outline twice the offset wide), is taken again a few
// micrometres deeper and grown back by as much, which parts it there. A non-finite delta gives an
// empty result.
IntPaths offsetPaths(const IntPaths& in, float delta, float cleanDistanceMm,
                     double arcTolerance = kFineArcTolerance);

// The offset callers state in millimetres: the delta becomes whole path units through
// mmToPathUnits (trunc(offsetMm * 1000)), then as offsetPaths. A non-finite offset gives
// an empty result.
IntPaths offsetPathsMm(const IntPaths& in, float offsetMm, float cleanDistanceMm = 0.05f);

// Offset with round joins by delta path units, returned as it comes (not cleaned): each
// join's points lie on its true arc and its chords within arcTolerance path units of it
// (up to 2.25 times that where the join's count of steps rounds down). A non-finite delta
// or a refused input gives an empty result.
IntPaths roundOffset(const IntPaths& in, double delta, double arcTolerance = kFineArcTolerance);

// Our own cleaner, in place: drops points that span almost no area with their kept
// predecessor and points too close to it; distance in path units. A path left with fewer
// than three points becomes empty. A path where nothing qualifies is not touched.
void cleanPath(IntPath& path, float distance);

// One contour per path, same order, coordinates in millimetres (pathUnitsToMm).
std::vector<Contour> contoursFromPaths(const IntPaths& in);

// One path per contour, same order, coordinates in path units (mmToPathUnits).
IntPaths pathsFromContours(const std::vector<Contour>& in);

// The paths resampled so that no edge is longer than a step derived from the mean edge
// length of all of them, as contours in millimetres. Paths without points are skipped; the
// step is at least one path unit.
std::vector<Contour> resampleByMeanEdge(const IntPaths& in);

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

// Mirrors a drawing top to bottom about the horizontal line halfway between minY and maxY
// (millimetres): every point of the integer outlines and of the contours drawn from them.
// Both sides move by the same line, converted once through the unit helpers, so the two
// stay on top of each other.
void mirrorTopToBottom(std::vector<IntPaths>& outlines, std::vector<Contour>& contours, float minY, float maxY);

}  // namespace qv
