#include "geometry/touching_outlines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geometry/polygon_ops.h"
#include "geometry/units.h"

namespace qv {
namespace {

using Wide = __int128;

// v lies on the segment a-b, strictly between its ends (exact in integers).
bool insideSegment(const IntPoint& v, const IntPoint& a, const IntPoint& b) {
    const Wide abx = Wide(b.X) - a.X, aby = Wide(b.Y) - a.Y;
    const Wide avx = Wide(v.X) - a.X, avy = Wide(v.Y) - a.Y;
    if (abx * avy - aby * avx != 0) return false;
    const Wide along = abx * avx + aby * avy;
    return along > 0 && along < abx * abx + aby * aby;
}

// |area| of the region a path encloses on its own, in square path units.
double enclosedArea(const IntPath& path) { return std::fabs(ClipperLibX::Area(path)); }

struct Box {
    std::int64_t x0, y0, x1, y1;
};

Box boxOf(const IntPath& path) {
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
    std::vector<IntPoint> found;
    // Positions that two stretches share: equal neighbours in a sorted copy.
    std::vector<IntPoint> points;
    Box all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const IntPath& path : united) {
        if (path.size() < 3) continue;
        for (const IntPoint& p : path) {
            points.push_back(p);
            all = Box{std::min<std::int64_t>(all.x0, p.X), std::min<std::int64_t>(all.y0, p.Y),
                      std::max<std::int64_t>(all.x1, p.X), std::max<std::int64_t>(all.y1, p.Y)};
        }
    }
    const auto less = [](const IntPoint& a, const IntPoint& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; };
    std::sort(points.begin(), points.end(), less);
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i] == points[i - 1] && (found.empty() || !(found.back() == points[i]))) found.push_back(points[i]);
    const std::size_t n = points.size();
    if (n < 6) return found;

    // A vertex inside another stretch's edge: the edges are filed in a grid of about one
    // cell per vertex (cell lists laid out one after the other), so that each vertex meets
    // only the edges near it.
    const auto side = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const std::int64_t span = std::max(all.x1 - all.x0, all.y1 - all.y0);
    const std::int64_t cell = std::max<std::int64_t>(1, span / side + 1);
    const std::int64_t cols = (all.x1 - all.x0) / cell + 1;
    const std::int64_t rows = (all.y1 - all.y0) / cell + 1;
    auto col = [&](std::int64_t x) { return (x - all.x0) / cell; };
    auto row = [&](std::int64_t y) { return (y - all.y0) / cell; };
    struct Edge {
        const IntPoint* a;
        const IntPoint* b;
    };
    std::vector<std::uint32_t> start(static_cast<std::size_t>(cols * rows) + 1, 0);
    auto eachCell = [&](const IntPoint& a, const IntPoint& b, auto&& visit) {
        for (std::int64_t r = row(std::min(a.Y, b.Y)); r <= row(std::max(a.Y, b.Y)); ++r)
            for (std::int64_t c = col(std::min(a.X, b.X)); c <= col(std::max(a.X, b.X)); ++c)
                visit(static_cast<std::size_t>(r * cols + c));
    };
    auto eachEdge = [&](auto&& visit) {
        for (const IntPath& path : united) {
            if (path.size() < 3) continue;
            for (std::size_t k = 0; k < path.size(); ++k) visit(path[k], path[(k + 1) % path.size()]);
        }
    };
    eachEdge([&](const IntPoint& a, const IntPoint& b) { eachCell(a, b, [&](std::size_t c) { ++start[c + 1]; }); });
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    std::vector<Edge> filed(start.back());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    eachEdge([&](const IntPoint& a, const IntPoint& b) {
        eachCell(a, b, [&](std::size_t c) { filed[fill[c]++] = Edge{&a, &b}; });
    });
    for (const IntPoint& v : points) {
        const auto c = static_cast<std::size_t>(row(v.Y) * cols + col(v.X));
        for (std::uint32_t e = start[c]; e < start[c + 1]; ++e) {
            const Edge& edge = filed[e];
            if (*edge.a == v || *edge.b == v || !insideSegment(v, *edge.a, *edge.b)) continue;
            if (!std::binary_search(found.begin(), found.end(), v, less)) {
                found.insert(std::upper_bound(found.begin(), found.end(), v, less), v);
            }
            break;
        }
    }
    return found;
}

IntPaths notchedAt(const IntPaths& united, const std::vector<IntPoint>& points, float radiusMm) {
    IntPaths notches;
    const double r = static_cast<double>(mmToPathUnits(radiusMm));
    constexpr double kPi = 3.14159265358979323846;
    for (const IntPoint& p : points) {
        IntPath octagon;
        for (int k = 0; k < 8; ++k) {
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
        clipper.Execute(ClipperLibX::ctDifference, out, ClipperLibX::pftEvenOdd, ClipperLibX::pftNonZero);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

namespace {

// Whether the even-odd region of united has the area that paths lying beside or inside each
// other give it: each path's area, added at an even depth of nesting and taken away at an
// odd one. Paths drawn over each other break the sum; false also when a path's depth
// cannot be told from its points (all of them on other paths).
bool areaOfNestedPaths(const IntPaths& paths, const std::vector<Box>& boxes, const std::vector<double>& areas,
                       const IntPaths& united, double tolerance) {
    double sum = 0.0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].size() < 3) continue;
        int depth = 0;
        for (std::size_t j = 0; j < paths.size(); ++j) {
            if (j == i || paths[j].size() < 3) continue;
            const Box& a = boxes[i];
            const Box& b = boxes[j];
            if (a.x0 < b.x0 || a.x1 > b.x1 || a.y0 < b.y0 || a.y1 > b.y1) continue;  // not within j's box
            int inside = -1;
            for (const IntPoint& p : paths[i]) {
                inside = ClipperLibX::PointInPolygon(p, paths[j]);
                if (inside >= 0) break;
            }
            if (inside < 0) return false;
            depth += inside;
        }
        sum += depth % 2 == 0 ? areas[i] : -areas[i];
    }
    double region = 0.0;
    for (const IntPath& p : united) region += ClipperLibX::Area(p);
    return std::fabs(std::fabs(region) - sum) <= tolerance;
}

}  // namespace

namespace {

// The area (square path units) that paths i and j enclose both, each taken on its own.
double sharedArea(const IntPath& a, const IntPath& b, IntPaths* common = nullptr) {
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper(0);
        clipper.AddPath(a, ClipperLibX::ptSubject, true);
        clipper.AddPath(b, ClipperLibX::ptClip, true);
        clipper.Execute(ClipperLibX::ctIntersection, out, ClipperLibX::pftNonZero, ClipperLibX::pftNonZero);
    } catch (const ClipperLibX::clipperException&) {
        return 0.0;
    }
    double shared = 0.0;
    for (const IntPath& c : out) shared += ClipperLibX::Area(c);
    if (common) *common = std::move(out);
    return std::fabs(shared);
}

bool boxesMeet(const Box& a, const Box& b) {
    return !(a.x0 > a.x1 || b.x0 > b.x1 || a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0);
}

struct PathFacts {
    std::vector<Box> boxes;
    std::vector<double> areas;
    explicit PathFacts(const IntPaths& paths) {
        for (const IntPath& p : paths) {
            boxes.push_back(p.size() < 3 ? Box{1, 1, 0, 0} : boxOf(p));
            areas.push_back(p.size() < 3 ? 0.0 : enclosedArea(p));
        }
    }
};

}  // namespace

PieceOverlap pieceOverlap(const IntPaths& paths, const IntPaths* united, double toleranceMm2, float thinMm) {
    const double tolerance = toleranceMm2 * static_cast<double>(kPathUnitsPerMm) * kPathUnitsPerMm;
    const PathFacts facts(paths);
    // Most letters are outlines with holes: their area says so at once.
    if (united && areaOfNestedPaths(paths, facts.boxes, facts.areas, *united, tolerance)) return PieceOverlap::None;
    PieceOverlap found = PieceOverlap::None;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t j = i + 1; j < paths.size(); ++j) {
            if (!boxesMeet(facts.boxes[i], facts.boxes[j])) continue;
            IntPaths common;
            const double shared = sharedArea(paths[i], paths[j], &common);
            if (!(shared > tolerance && shared < std::min(facts.areas[i], facts.areas[j]) - tolerance)) continue;
            // Common area thinner than two thin widths is a seam of pieces that touch (a
            // vertex moved off the point where they met), not a piece drawn over another.
            if (!offsetPathsMm(common, -thinMm, 0.0f).empty()) return PieceOverlap::Drawn;
            found = PieceOverlap::Slight;
        }
    }
    return found;
}

bool piecesOverlap(const IntPaths& paths, double toleranceMm2) {
    return pieceOverlap(paths, nullptr, toleranceMm2) == PieceOverlap::Drawn;
}

IntPaths unitePieces(const IntPaths& paths, double toleranceMm2) {
    const double tolerance = toleranceMm2 * static_cast<double>(kPathUnitsPerMm) * kPathUnitsPerMm;
    const PathFacts facts(paths);
    // A path lies within another when (almost) all its area is the other's too.
    std::vector<int> depth(paths.size(), 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::size_t j = 0; j < paths.size(); ++j) {
            if (i == j || !boxesMeet(facts.boxes[i], facts.boxes[j])) continue;
            if (!(facts.areas[i] < facts.areas[j])) continue;
            if (sharedArea(paths[i], paths[j]) >= facts.areas[i] - tolerance) ++depth[i];
        }
    }
    IntPaths oriented;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].size() < 3) continue;
        IntPath p = paths[i];
        // Pieces at an even depth counter-clockwise, holes clockwise: the non-zero rule
        // then takes the holes out and keeps every piece whole, however pieces overlap.
        if (ClipperLibX::Orientation(p) != (depth[i] % 2 == 0)) std::reverse(p.begin(), p.end());
        oriented.push_back(std::move(p));
    }
    return unitePaths(oriented, FillRule::NonZero);
}

JoinedPieces joinTouchingPieces(const IntPaths& paths) {
    JoinedPieces joined;
    joined.region = unitePaths(paths);
    joined.overlap = pieceOverlap(paths, &joined.region);
    switch (joined.overlap) {
        case PieceOverlap::Drawn:
            joined.region.clear();
            return joined;
        case PieceOverlap::Slight:
            // Pieces that touch along a hair-thin seam are one piece there.
            joined.region = unitePieces(paths);
            break;
        case PieceOverlap::None:
            break;
    }
    if (const std::vector<IntPoint> points = touchingPoints(joined.region); !points.empty())
        joined.region = notchedAt(joined.region, points, kTouchNotchRadiusMm);
    return joined;
}

}  // namespace qv
