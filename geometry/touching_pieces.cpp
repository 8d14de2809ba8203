/*
 * Finds where the outline of a union pinches to a single point, cuts small octagons out there, and
 * tests whether closed paths overlap over an area. touchingPoints counts repeated vertex positions
 * in a hash map, then files every edge in a uniform grid so that each vertex is tested only
 * against edges sharing its cell. notchedAt takes such points and subtracts an octagon around each
 * with Clipper. piecesOverlap compares paths pair by pair, clipping only pairs whose bounding
 * boxes share an area. Exact 128-bit integer arithmetic decides whether a vertex lies on an edge.
 */
#include "geometry/touching_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "geometry/units.h"

namespace qv {
namespace {

using Wide = __int128;

struct PointHash {
    std::size_t operator()(const IntPoint& p) const {
        // Each coordinate is scaled by its own odd multiplier, and Y's product is rotated before
        // the XOR, so a point and its mirror (X and Y swapped) rarely share a hash.
        const auto a = static_cast<std::uint64_t>(p.X) * 0x9E3779B97F4A7C15ull;
        const auto b = static_cast<std::uint64_t>(p.Y) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(a ^ (b >> 29) ^ (b << 35));
    }
};

struct PointEqual {
    bool operator()(const IntPoint& a, const IntPoint& b) const { return a.X == b.X && a.Y == b.Y; }
};

// v lies on the segment a-b, strictly between its ends (exact in integers).
bool insideSegment(const IntPoint& v, const IntPoint& a, const IntPoint& b) {
    // Differences and products are taken in 128 bits, since those of 64-bit coordinates can
    // overflow int64.
    const Wide abx = Wide(b.X) - a.X, aby = Wide(b.Y) - a.Y;
    const Wide avx = Wide(v.X) - a.X, avy = Wide(v.Y) - a.Y;
    // A nonzero cross product puts v off the line through a and b.
    if (abx * avy - aby * avx != 0) return false;
    const Wide along = abx * avx + aby * avy;
    // The dot product is 0 at a and |ab|² at b, so the strict bounds leave both ends out: for
    // a=(0,0), b=(4,0), v=(2,0) it is 8, between 0 and 16.
    return along > 0 && along < abx * abx + aby * aby;
}

// |area| of the region a path encloses on its own, in square path units.
double enclosedArea(const IntPath& path) { return std::fabs(ClipperLibX::Area(path)); }

struct Box {
    std::int64_t x0, y0, x1, y1;
};

Box boxOf(const IntPath& path) {
    // Starts inverted, so an empty path keeps x0 > x1.
    Box b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const IntPoint& p : path) {
        b.x0 = std::min<std::int64_t>(b.x0, p.X);
        b.y0 = std::min<std::int64_t>(b.y0, p.Y);
        b.x1 = std::max<std::int64_t>(b.x1, p.X);
        b.y1 = std::max<std::int64_t>(b.y1, p.Y);
    }
    return b;
}

}  // namespace

std::vector<IntPoint> touchingPoints(const IntPaths& united) {
    std::unordered_set<IntPoint, PointHash, PointEqual> found;
    std::unordered_map<IntPoint, int, PointHash, PointEqual> seen;
    std::size_t n = 0;
    Box all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const IntPath& path : united) {
        if (path.size() < 3) continue;
        const Box b = boxOf(path);
        all = Box{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
        for (const IntPoint& p : path) {
            // A position counted twice, in one path or across two, is a touching point; later
            // occurrences find it already in the set.
            if (++seen[p] == 2) found.insert(p);
        }
        n += path.size();
    }
    if (n < 6) return {found.begin(), found.end()};

    // A vertex inside another stretch's edge: the edges are filed in a grid of about one
    // cell per vertex, so that each vertex meets only the edges near it.
    const auto side = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const std::int64_t span = std::max(all.x1 - all.x0, all.y1 - all.y0);
    // For n = 100 vertices over a 1000-unit span: side 10, cell 101, 10 columns. The +1 and the
    // floor of 1 keep cell positive even for a zero span.
    const std::int64_t cell = std::max<std::int64_t>(1, span / side + 1);
    const std::int64_t cols = (all.x1 - all.x0) / cell + 1;
    const std::int64_t rows = (all.y1 - all.y0) / cell + 1;
    struct Edge {
        // Points into united's paths, which outlive the grid.
        const IntPoint* a;
        const IntPoint* b;
    };
    std::vector<std::vector<Edge>> grid(static_cast<std::size_t>(cols * rows));
    auto col = [&](std::int64_t x) { return (x - all.x0) / cell; };
    auto row = [&](std::int64_t y) { return (y - all.y0) / cell; };
    for (const IntPath& path : united) {
        if (path.size() < 3) continue;
        for (std::size_t k = 0; k < path.size(); ++k) {
            const IntPoint& a = path[k];
            const IntPoint& b = path[(k + 1) % path.size()];
            // An edge goes into every cell its bounding box covers, so the cell holding any point
            // of the edge lists the edge.
            for (std::int64_t r = row(std::min(a.Y, b.Y)); r <= row(std::max(a.Y, b.Y)); ++r)
                for (std::int64_t c = col(std::min(a.X, b.X)); c <= col(std::max(a.X, b.X)); ++c)
                    grid[static_cast<std::size_t>(r * cols + c)].push_back(Edge{&a, &b});
        }
    }
    PointEqual same;
    for (const IntPath& path : united) {
        if (path.size() < 3) continue;
        for (const IntPoint& v : path) {
            // Only v's own cell is searched: by the filing above, every edge passing through v is
            // listed there.
            for (const Edge& e : grid[static_cast<std::size_t>(row(v.Y) * cols + col(v.X))]) {
                // Edges ending at v's position are passed over, so a vertex never counts against
                // its own edges.
                if (same(*e.a, v) || same(*e.b, v)) continue;
                if (insideSegment(v, *e.a, *e.b)) {
                    found.insert(v);
                    break;
                }
            }
        }
    }
    return {found.begin(), found.end()};
}

IntPaths notchedAt(const IntPaths& united, const std::vector<IntPoint>& points, float radiusMm) {
    IntPaths notches;
    const double r = static_cast<double>(mmToPathUnits(radiusMm));
    constexpr double kPi = 3.14159265358979323846;
    for (const IntPoint& p : points) {
        IntPath octagon;
        for (int k = 0; k < 8; ++k) {
            // Angles 22.5°, 67.5°, … keep every corner off the axes; corners are rounded to whole
            // path units.
            const double a = (k + 0.5) * kPi / 4.0;
            octagon.emplace_back(p.X + std::llround(r * std::cos(a)), p.Y + std::llround(r * std::sin(a)));
        }
        notches.push_back(std::move(octagon));
    }
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper(0);
        clipper.AddPaths(united, ClipperLibX::ptSubject, true);
        clipper.AddPaths(notches, ClipperLibX::ptClip, true);
        // The subject is read even-odd, like the union. The clip is nonzero, so octagons of nearby
        // points that overlap still cut as one.
        clipper.Execute(ClipperLibX::ctDifference, out, ClipperLibX::pftEvenOdd, ClipperLibX::pftNonZero);
    } catch (const ClipperLibX::clipperException&) {
        // On a Clipper failure the result is empty, not the unnotched region.
        out.clear();
    }
    return out;
}

bool piecesOverlap(const IntPaths& paths, double toleranceMm2) {
    // Square millimetres become square path units through two factors of kPathUnitsPerMm.
    const double tolerance = toleranceMm2 * static_cast<double>(kPathUnitsPerMm) * kPathUnitsPerMm;
    std::vector<Box> boxes;
    std::vector<double> areas;
    for (const IntPath& p : paths) {
        // Paths under three points get an inverted box and zero area, so every pair with them is
        // skipped.
        boxes.push_back(p.size() < 3 ? Box{1, 1, 0, 0} : boxOf(p));
        areas.push_back(p.size() < 3 ? 0.0 : enclosedArea(p));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t j = i + 1; j < paths.size(); ++j) {
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            // Boxes that meet only along a side or at a corner are skipped too: the <= tests leave
            // them no area to share.
            if (a.x0 > a.x1 || b.x0 > b.x1 || a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0) continue;
            IntPaths common;
            try {
                ClipperLibX::Clipper clipper(0);
                clipper.AddPath(paths[i], ClipperLibX::ptSubject, true);
                clipper.AddPath(paths[j], ClipperLibX::ptClip, true);
                clipper.Execute(ClipperLibX::ctIntersection, common, ClipperLibX::pftNonZero,
                                ClipperLibX::pftNonZero);
            } catch (const ClipperLibX::clipperException&) {
                continue;
            }
            double shared = 0.0;
            // Signed areas are summed before taking the magnitude, so a hole in the intersection,
            // wound against its outer ring, subtracts.
            for (const IntPath& c : common) shared += ClipperLibX::Area(c);
            shared = std::fabs(shared);
            // With areas 100 and 50 and 50 shared, the smaller lies within the larger and no
            // overlap is reported; 20 shared would report one.
            if (shared > tolerance && shared < std::min(areas[i], areas[j]) - tolerance) return true;
        }
    }
    return false;
}

}  // namespace qv
