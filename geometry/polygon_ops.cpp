#include "geometry/polygon_ops.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <queue>
#include <utility>
#include <vector>

#include "geometry/units.h"

namespace qv {

namespace {

using Wide = __int128;
using UWide = unsigned __int128;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Truncation toward zero into 64 bits that stays defined for every input: NaN gives 0,
// values beyond the range saturate. (A plain cast of such values is undefined.)
template <typename F>
std::int64_t truncToInt64(F v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<F>(9223372036854775808.0)) return kInt64Max;  // 2^63
    if (v <= static_cast<F>(-9223372036854775808.0)) return kInt64Min;
    return static_cast<std::int64_t>(v);
}

// The area of an extent as (has a real extent, product). The differences are taken
// unsigned so that even the full 64-bit range neither overflows them nor the product.
std::pair<bool, UWide> extentArea(const ContourExtent& e) {
    if (e.isEmpty()) return {false, 0};
    const std::uint64_t h = static_cast<std::uint64_t>(e.maxY) - static_cast<std::uint64_t>(e.minY);
    const std::uint64_t w = static_cast<std::uint64_t>(e.maxX) - static_cast<std::uint64_t>(e.minX);
    return {true, static_cast<UWide>(h) * static_cast<UWide>(w)};
}

// Even-odd union of every given set, all as closed subject paths, with the given Clipper
// options (0, or ioPreserveCollinear to keep the points of straight runs). Coordinates that
// Clipper refuses (beyond about 4.6e18 units) give an empty result instead of an exception.
IntPaths evenOddUnion(std::initializer_list<const IntPaths*> sets, int options = 0) {
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper(options);
        for (const IntPaths* set : sets) clipper.AddPaths(*set, ClipperLibX::ptSubject, true);
        clipper.Execute(ClipperLibX::ctUnion, out, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

// Drops the points that lie exactly on the line through their kept neighbours, as a
// union drops them; a path left with fewer than three points becomes empty.
void dropCollinear(IntPath& path) {
    bool dropped = true;
    while (dropped && path.size() >= 3) {
        dropped = false;
        std::size_t kept = 0;
        const std::size_t n = path.size();
        for (std::size_t i = 0; i < n; ++i) {
            const IntPoint& prev = kept > 0 ? path[kept - 1] : path[n - 1];
            const IntPoint& next = path[(i + 1) % n];
            // Differences taken in 128 bits: exact over Clipper's whole range.
            const Wide cross = (static_cast<Wide>(path[i].X) - prev.X) * (static_cast<Wide>(next.Y) - prev.Y) -
                               (static_cast<Wide>(path[i].Y) - prev.Y) * (static_cast<Wide>(next.X) - prev.X);
            if (cross == 0) {
                dropped = true;
                continue;
            }
            path[kept++] = path[i];
        }
        path.resize(kept);
    }
    if (path.size() < 3) path.clear();
}

// Cleans a path that a union or an offset made (no three of its points on one line).
// Dropping points can leave one exactly on the line through its new neighbours; a union
// of the cleaned path drops such a point, a surface walked along the path keeps it, and
// two surfaces meant to meet along the path would then leave a slit beside it: such points
// go too.
void cleanOutlinePath(IntPath& path, float distance) {
    const std::size_t before = path.size();
    cleanPath(path, distance);
    if (path.size() != before) dropCollinear(path);
}

// Cleans every path with the given distance and removes those that clean away.
void cleanAll(IntPaths& paths, float distance) {
    for (IntPath& p : paths) cleanOutlinePath(p, distance);
    paths.erase(std::remove_if(paths.begin(), paths.end(), [](const IntPath& p) { return p.empty(); }),
                paths.end());
}

UWide squareOf(Wide d) {
    const UWide u = d < 0 ? UWide(-d) : UWide(d);
    return u * u;
}

Wide absWide(Wide d) { return d < 0 ? -d : d; }

// |cross(prev, cur, next)| in single precision. The cross product is exact in 128 bits for
// every coordinate within Clipper's range (differences below 2^63); coordinates beyond it
// fall back to long double instead of overflowing.
float crossMagnitude(const IntPoint& prev, const IntPoint& cur, const IntPoint& next) {
    const Wide ax = Wide(cur.X) - prev.X;
    const Wide ay = Wide(cur.Y) - prev.Y;
    const Wide bx = Wide(next.X) - prev.X;
    const Wide by = Wide(next.Y) - prev.Y;
    constexpr Wide kExactLimit = Wide(1) << 63;
    if (absWide(ax) < kExactLimit && absWide(ay) < kExactLimit && absWide(bx) < kExactLimit && absWide(by) < kExactLimit) {
        return std::fabs(static_cast<float>(by * ax - ay * bx));
    }
    using LD = long double;
    return std::fabs(static_cast<float>(LD(by) * LD(ax) - LD(ay) * LD(bx)));
}

// Squared distance, saturating instead of wrapping for coordinates past 2^63 apart.
UWide distSquared(const IntPoint& a, const IntPoint& b) {
    const UWide x2 = squareOf(Wide(a.X) - b.X);
    const UWide s = x2 + squareOf(Wide(a.Y) - b.Y);
    return s < x2 ? ~UWide(0) : s;
}

bool isSliver(const Contour& c) {
    const Vec2& p0 = c[0];
    const Vec2& p1 = c[1];
    const Vec2& p2 = c[2];
    const Vec2 u = p0 - p1;
    const Vec2 v = p2 - p1;
    const float twiceArea = std::fabs(u.y * v.x - v.y * u.x);
    if (static_cast<double>(twiceArea) < 0.005) return true;
    if (static_cast<double>(twiceArea) >= 0.05) return false;
    constexpr float kMaxAngle = 2.9670596f;  // 170 degrees
    // Unsigned angle between two vectors, in [0, pi].
    auto angle = [](const Vec2& a, const Vec2& b) { return std::atan2(std::fabs(a.cross(b)), a.dot(b)); };
    return angle(u, v) > kMaxAngle || angle(p1 - p0, p2 - p0) > kMaxAngle;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ContourExtent

ContourExtent::ContourExtent(const IntPath& path, std::int32_t pathIndex) : index(pathIndex) {
    if (path.size() < 3) return;
    minX = maxX = path[0].X;
    minY = maxY = path[0].Y;
    for (const IntPoint& p : path) {
        minX = std::min<std::int64_t>(minX, p.X);
        maxX = std::max<std::int64_t>(maxX, p.X);
        minY = std::min<std::int64_t>(minY, p.Y);
        maxY = std::max<std::int64_t>(maxY, p.Y);
    }
    // Mean of the points on each extreme; the sums are wide so that they cannot overflow.
    const bool onX[4] = {true, true, false, false};
    const std::int64_t value[4] = {minX, maxX, maxY, minY};
    for (int d = 0; d < 4; ++d) {
        Wide sx = 0, sy = 0;
        std::int64_t count = 0;
        for (const IntPoint& p : path) {
            if ((onX[d] ? p.X : p.Y) != value[d]) continue;
            sx += p.X;
            sy += p.Y;
            ++count;
        }
        extremePoints[d] = IntPoint(static_cast<ClipperLibX::cInt>(sx / count), static_cast<ClipperLibX::cInt>(sy / count));
    }
}

bool extentAreaGreater(const ContourExtent& a, const ContourExtent& b) {
    return extentArea(a) > extentArea(b);
}

bool extentAreaLess(const ContourExtent& a, const ContourExtent& b) {
    return extentArea(a) < extentArea(b);
}

// ---------------------------------------------------------------------------------------
// Union and offset

IntPaths unitePaths(const IntPaths& in, FillRule rule) {
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper(0);
        clipper.AddPaths(in, ClipperLibX::ptSubject, true);
        const auto fill = static_cast<ClipperLibX::PolyFillType>(rule);
        clipper.Execute(ClipperLibX::ctUnion, out, fill, fill);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

bool unionOffsetPaths(const IntPaths& in, IntPaths& out, float deltaMm) {
    if (!std::isfinite(deltaMm)) {
        out.clear();
        return false;
    }
    return offsetUnitedPaths(evenOddUnion({&in}), out, deltaMm);
}

bool offsetUnitedPaths(const IntPaths& united, IntPaths& out, float deltaMm) {
    return offsetUnitedPaths(united, out, deltaMm, kFineArcTolerance);
}

bool offsetUnitedPaths(const IntPaths& united, IntPaths& out, float deltaMm, double arcTolerance) {
    if (!std::isfinite(deltaMm)) {
        out.clear();
        return false;
    }
    if (static_cast<double>(std::fabs(deltaMm)) < 0.0001) {
        out = united;
        cleanAll(out, 50.0f);
    } else {
        out = offsetPaths(united, static_cast<float>(mmToPathUnits(deltaMm)), 0.05f, arcTolerance);
    }
    return !out.empty();
}

IntPaths unitePaths(const IntPaths& in) { return evenOddUnion({&in}); }

IntPaths unitePaths(const IntPaths& a, const IntPaths& b) { return evenOddUnion({&a, &b}); }

std::vector<Contour> unionToContours(const IntPaths& a, const IntPaths& b) {
    std::vector<Contour> out;
    for (const IntPath& path : evenOddUnion({&a, &b})) {
        Contour c;
        c.reserve(path.size());
        for (const IntPoint& p : path) c.emplace_back(pathUnitsToMm(p.X), pathUnitsToMm(p.Y));
        if (c.size() == 3 && isSliver(c)) continue;
        out.push_back(std::move(c));
    }
    return out;
}

IntPaths uniteKeepingPoints(const IntPaths& a, const IntPaths& b) {
    return evenOddUnion({&a, &b}, ClipperLibX::ioPreserveCollinear);
}

IntPaths intersectPaths(const IntPaths& a, const IntPaths& b) {
    IntPaths out;
    try {
        ClipperLibX::Clipper clipper;
        clipper.AddPaths(a, ClipperLibX::ptSubject, true);
        clipper.AddPaths(b, ClipperLibX::ptClip, true);
        clipper.Execute(ClipperLibX::ctIntersection, out, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

std::vector<IntPaths> outlinePieces(const IntPaths& paths) {
    std::vector<IntPaths> pieces;
    ClipperLibX::PolyTree tree;
    try {
        ClipperLibX::Clipper clipper;
        clipper.AddPaths(paths, ClipperLibX::ptSubject, true);
        clipper.Execute(ClipperLibX::ctUnion, tree, ClipperLibX::pftEvenOdd, ClipperLibX::pftEvenOdd);
    } catch (const ClipperLibX::clipperException&) {
        return pieces;
    }
    // Outer paths are taken from the back of a work list; the islands found in a piece's
    // holes join the list as outer paths of their own.
    std::vector<const ClipperLibX::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    while (!outers.empty()) {
        const ClipperLibX::PolyNode* node = outers.back();
        outers.pop_back();
        IntPaths piece{node->Contour};
        for (const ClipperLibX::PolyNode* hole : node->Childs) {
            piece.push_back(hole->Contour);
            outers.insert(outers.end(), hole->Childs.begin(), hole->Childs.end());
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

double pathArea(const IntPath& path) { return ClipperLibX::Area(path); }

bool isHolePath(const IntPath& path) { return !ClipperLibX::Orientation(path); }

namespace {

using Segment = PathEdges::Edge;

int orientation(const IntPoint& p, const IntPoint& q, const IntPoint& r) {
    const Wide d = (Wide(q.X) - p.X) * (Wide(r.Y) - p.Y) - (Wide(q.Y) - p.Y) * (Wide(r.X) - p.X);
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// r on the closed segment p-q, given that the three are on one line.
bool withinBox(const IntPoint& p, const IntPoint& q, const IntPoint& r) {
    return std::min(p.X, q.X) <= r.X && r.X <= std::max(p.X, q.X) && std::min(p.Y, q.Y) <= r.Y &&
           r.Y <= std::max(p.Y, q.Y);
}

bool segmentsMeet(const IntPoint& p1, const IntPoint& p2, const IntPoint& q1, const IntPoint& q2) {
    const int o1 = orientation(p1, p2, q1), o2 = orientation(p1, p2, q2);
    const int o3 = orientation(q1, q2, p1), o4 = orientation(q1, q2, p2);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && withinBox(p1, p2, q1)) || (o2 == 0 && withinBox(p1, p2, q2)) ||
           (o3 == 0 && withinBox(q1, q2, p1)) || (o4 == 0 && withinBox(q1, q2, p2));
}

// The edges of the paths of at least three points, sorted by their left end; path numbers
// continue from firstPath.
void appendSegments(const IntPaths& paths, std::size_t firstPath, std::vector<Segment>& segments) {
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const IntPath& path = paths[k];
        if (path.size() < 3) continue;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const IntPoint& a = path[i];
            const IntPoint& b = path[(i + 1) % path.size()];
            segments.push_back({a, b, std::min(a.X, b.X), std::max(a.X, b.X), std::min(a.Y, b.Y),
                                std::max(a.Y, b.Y), firstPath + k, i});
        }
    }
}

void sortByLeftEnd(std::vector<Segment>& segments) {
    std::sort(segments.begin(), segments.end(), [](const Segment& s, const Segment& t) { return s.minX < t.minX; });
}

}  // namespace

PathEdges::PathEdges(const IntPaths& paths) : paths_(&paths) {
    appendSegments(paths, 0, edges_);
    sortByLeftEnd(edges_);
}

namespace {

// Whether an edge of a meets an edge of b that starts at or right of it (strictly right
// when strictly), within its own run along x.
bool meetsRightward(const std::vector<Segment>& a, const std::vector<Segment>& b, bool strictly) {
    std::size_t first = 0;
    for (const Segment& s : a) {
        while (first < b.size() && (strictly ? b[first].minX <= s.minX : b[first].minX < s.minX)) ++first;
        for (std::size_t j = first; j < b.size() && b[j].minX <= s.maxX; ++j) {
            const Segment& t = b[j];
            if (t.maxY < s.minY || t.minY > s.maxY) continue;
            if (segmentsMeet(s.a, s.b, t.a, t.b)) return true;
        }
    }
    return false;
}

}  // namespace

bool pathsCross(const PathEdges& a, const PathEdges& b) {
    // Two edges whose runs along x overlap: the one that starts further right starts within
    // the other's run.
    return meetsRightward(a.edges(), b.edges(), false) || meetsRightward(b.edges(), a.edges(), true);
}

bool pathsCross(const IntPaths& a, const IntPaths& b) { return pathsCross(PathEdges(a), PathEdges(b)); }

namespace {

// The edges (path, index) that touch another edge as pathsTouch counts it, each pair as
// found; the first pair only when firstOnly.
void touchingEdges(const IntPaths& paths, const std::vector<Segment>& segments, bool firstOnly,
                   std::vector<std::pair<std::size_t, std::size_t>>& out) {
    out.clear();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        for (std::size_t j = i + 1; j < segments.size() && segments[j].minX <= s.maxX; ++j) {
            const Segment& t = segments[j];
            if (t.maxY < s.minY || t.minY > s.maxY) continue;
            const std::size_t n = paths[s.path].size();
            const bool sBeforeT = s.path == t.path && (s.index + 1) % n == t.index;
            const bool tBeforeS = s.path == t.path && (t.index + 1) % n == s.index;
            bool meet = false;
            if (sBeforeT || tBeforeS) {
                // Neighbours share a corner; they touch otherwise only by folding back along
                // each other (the far end of one on the other).
                const Segment& first = sBeforeT ? s : t;
                const Segment& second = sBeforeT ? t : s;
                meet = orientation(first.a, first.b, second.b) == 0 &&
                       (withinBox(first.a, first.b, second.b) || withinBox(second.a, second.b, first.a));
            } else {
                meet = segmentsMeet(s.a, s.b, t.a, t.b);
            }
            if (!meet) continue;
            out.emplace_back(s.path, s.index);
            out.emplace_back(t.path, t.index);
            if (firstOnly) return;
        }
    }
}

}  // namespace

bool pathsTouch(const PathEdges& paths) {
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    touchingEdges(paths.paths(), paths.edges(), true, edges);
    return !edges.empty();
}

bool pathsTouch(const IntPaths& paths) { return pathsTouch(PathEdges(paths)); }

void cleanPathsApart(IntPaths& paths, float distance) {
    // Each cleaned path as the positions of its kept points in the path as it came.
    std::vector<std::vector<std::size_t>> kept;
    IntPaths original;
    for (IntPath& path : paths) {
        IntPath cleaned = path;
        cleanPath(cleaned, distance);
        if (cleaned.empty()) continue;
        // The cleaner only drops points: the kept ones are a subsequence of the path.
        std::vector<std::size_t> at;
        at.reserve(cleaned.size());
        for (std::size_t i = 0, k = 0; i < path.size() && k < cleaned.size(); ++i)
            if (path[i] == cleaned[k]) {
                at.push_back(i);
                ++k;
            }
        if (at.size() != cleaned.size()) {
            // Not a subsequence (the cleaner never does that): kept as cleaned, with no
            // dropped points to give back, rather than lost from the letter.
            at.resize(cleaned.size());
            std::iota(at.begin(), at.end(), std::size_t{0});
            kept.push_back(std::move(at));
            original.push_back(std::move(cleaned));
            continue;
        }
        kept.push_back(std::move(at));
        original.push_back(std::move(path));
    }
    auto rebuild = [&]() {
        paths.assign(original.size(), IntPath());
        for (std::size_t p = 0; p < original.size(); ++p)
            for (std::size_t i : kept[p]) paths[p].push_back(original[p][i]);
    };
    rebuild();
    // An edge that touches another one gets back the points the cleaning dropped from it,
    // which puts it back on the path as it came; edges that touch as they came stay.
    std::vector<std::pair<std::size_t, std::size_t>> edges;
    for (;;) {
        touchingEdges(paths, PathEdges(paths).edges(), false, edges);
        bool restored = false;
        std::vector<std::vector<bool>> restore(original.size());
        for (const auto& [p, e] : edges) {
            const std::vector<std::size_t>& at = kept[p];
            const std::size_t from = at[e], to = at[(e + 1) % at.size()];
            const std::size_t n = original[p].size();
            if ((from + 1) % n == to) continue;  // nothing was dropped there
            if (restore[p].empty()) restore[p].assign(n, false);
            for (std::size_t i = (from + 1) % n; i != to; i = (i + 1) % n) restore[p][i] = true;
            restored = true;
        }
        if (!restored) return;
        for (std::size_t p = 0; p < original.size(); ++p) {
            if (restore[p].empty()) continue;
            for (std::size_t i : kept[p]) restore[p][i] = true;
            kept[p].clear();
            for (std::size_t i = 0; i < restore[p].size(); ++i)
                if (restore[p][i]) kept[p].push_back(i);
        }
        rebuild();
    }
}

double signedDistanceToRegion(const IntPaths& region, double x, double y) {
    bool inside = false;
    double nearest2 = std::numeric_limits<double>::max();
    for (const IntPath& path : region) {
        if (path.empty()) continue;
        for (std::size_t i = 0, j = path.size() - 1; i < path.size(); j = i++) {
            const double ax = static_cast<double>(path[i].X), ay = static_cast<double>(path[i].Y);
            const double bx = static_cast<double>(path[j].X), by = static_cast<double>(path[j].Y);
            if ((ay > y) != (by > y) && x < (bx - ax) * (y - ay) / (by - ay) + ax) inside = !inside;
            const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            const double t = l2 > 0.0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0.0;
            const double ex = x - ax - dx * t, ey = y - ay - dy * t;
            nearest2 = std::min(nearest2, ex * ex + ey * ey);
        }
    }
    const double nearest = std::sqrt(nearest2);
    return inside ? nearest : -nearest;
}

InscribedCircle largestInscribedCircle(const IntPaths& region, double precision, double enough) {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const IntPath& path : region)
        for (const IntPoint& q : path) {
            x0 = std::min(x0, static_cast<double>(q.X)), x1 = std::max(x1, static_cast<double>(q.X));
            y0 = std::min(y0, static_cast<double>(q.Y)), y1 = std::max(y1, static_cast<double>(q.Y));
        }
    if (!(x1 > x0) || !(y1 > y0)) return {};
    // A cell's centre lies `depth` from the nearest side (negative outside the region); no
    // point of the cell lies deeper than its reach. Cells are split deepest reach first, and
    // once no cell can beat the deepest centre found by more than the precision, that
    // centre's depth is the radius to within the precision.
    auto depth = [&](double x, double y) { return signedDistanceToRegion(region, x, y); };
    struct Cell {
        double x, y, half, depth;
        double reach() const { return depth + half * std::sqrt(2.0); }  // the deepest a point of it can lie
        bool operator<(const Cell& o) const { return reach() < o.reach(); }
    };
    auto cell = [&](double x, double y, double half) { return Cell{x, y, half, depth(x, y)}; };
    std::vector<Cell> storage;
    storage.reserve(4096);
    std::priority_queue<Cell> cells(std::less<Cell>(), std::move(storage));
    const double size = std::min(x1 - x0, y1 - y0);
    Cell best = cell(0.5 * (x0 + x1), 0.5 * (y0 + y1), 0.0);
    for (double x = x0; x < x1; x += size)
        for (double y = y0; y < y1; y += size) {
            const Cell c = cell(x + 0.5 * size, y + 0.5 * size, 0.5 * size);
            if (c.depth > best.depth) best = c;
            cells.push(c);
        }
    // The cell that could hold the largest circle comes first: once it cannot beat the
    // best found by the precision, no cell can.
    while (!cells.empty() && best.depth < enough && cells.top().reach() - best.depth > precision) {
        const Cell c = cells.top();
        cells.pop();
        const double h = 0.5 * c.half;
        for (const double dx : {-h, h})
            for (const double dy : {-h, h}) {
                const Cell quarter = cell(c.x + dx, c.y + dy, h);
                if (quarter.depth > best.depth) best = quarter;
                if (quarter.reach() - best.depth > precision) cells.push(quarter);
            }
    }
    return {best.x, best.y, std::max(best.depth, 0.0)};
}

float inscribedWidthMm(const IntPaths& region, float upToMm) {
    // Radii in path units, to half a unit.
    const double enough = 0.5 * static_cast<double>(upToMm) * 1000.0;
    const double radius = largestInscribedCircle(region, 0.5, enough).radius;
    if (!(radius > 0.0)) return 0.0f;
    if (radius >= enough) return upToMm;
    return static_cast<float>(2.0 * radius / 1000.0);
}

bool isSliverPath(const IntPath& path) {
    if (path.size() != 3) return false;
    // The union may start the path at any of its points, and which angles the test looks
    // at depends on that: a sliver from any start counts.
    for (std::size_t start = 0; start < 3; ++start) {
        Contour c;
        for (std::size_t k = 0; k < 3; ++k) {
            const IntPoint& p = path[(start + k) % 3];
            c.emplace_back(pathUnitsToMm(p.X), pathUnitsToMm(p.Y));
        }
        if (isSliver(c)) return true;
    }
    return false;
}

IntPaths roundOffset(const IntPaths& in, double delta, double arcTolerance) {
    IntPaths out;
    if (!std::isfinite(delta)) return out;
    try {
        ClipperLibX::ClipperOffset offset(2.0, arcTolerance);
        offset.AddPaths(in, ClipperLibX::jtRound, ClipperLibX::etClosedPolygon);
        offset.Execute(out, delta);
    } catch (const ClipperLibX::clipperException&) {
        out.clear();
    }
    return out;
}

namespace {

bool touchesItself(IntPath& path) {
    IntPaths one{std::move(path)};
    const bool touches = pathsTouch(one);
    path = std::move(one.front());
    return touches;
}

// Cleans one path of an offset. Where a stroke runs out, the offset ends in a tip whose two
// sides lie a few micrometres apart; dropping points along both sides can pull one side
// across the other, and every union and triangulation of such a path then reads the tip
// its own way, so that surfaces meant to meet at it leave a hole. Cleaning that makes a
// path touch itself is done again finer, down to the path as it came. False when the path
// as it came touches itself already (then it is cleaned as asked).
bool cleanOffsetPath(IntPath& path, float distance) {
    IntPath cleaned = path;
    cleanOutlinePath(cleaned, distance);
    if (cleaned.empty() || cleaned.size() == path.size() || !touchesItself(cleaned)) {
        path = std::move(cleaned);
        return true;
    }
    if (touchesItself(path)) {
        path = std::move(cleaned);
        return false;
    }
    for (float finer = 0.5f * distance; finer >= 1.0f; finer *= 0.5f) {
        cleaned = path;
        cleanOutlinePath(cleaned, finer);
        if (!cleaned.empty() && !touchesItself(cleaned)) {
            path = std::move(cleaned);
            return true;
        }
    }
    return true;
}

// The offset by delta with every path cleaned; false when a path came out of the offset
// touching or crossing itself, or two paths touch each other: where a stroke is twice the
// inset wide to the unit (its sides' round joins meet in one point, or lie a rounding
// apart), the hole on one side and the outline on the other come out sharing that point,
// and every surface built along both walls through it.
bool cleanedOffset(const IntPaths& in, double delta, float distance, double arcTolerance, IntPaths& out) {
    const IntPaths raw = roundOffset(in, delta, arcTolerance);
    // Most offsets clean into paths that touch neither themselves nor each other: one look
    // at all of them together settles that, and every path is then as cleanOffsetPath
    // leaves it. Only where something touches is each path looked at on its own.
    out = raw;
    cleanAll(out, distance);
    if (!pathsTouch(out)) return true;
    out = raw;
    bool simple = true;
    for (IntPath& path : out) simple = cleanOffsetPath(path, distance) && simple;
    out.erase(std::remove_if(out.begin(), out.end(), [](const IntPath& p) { return p.empty(); }), out.end());
    return simple && (out.size() < 2 || !pathsTouch(out));
}

}  // namespace

IntPaths offsetPaths(const IntPaths& in, float delta, float cleanDistanceMm, double arcTolerance) {
    const float distance = static_cast<float>(mmToPathUnits(cleanDistanceMm));
    IntPaths out;
    if (cleanedOffset(in, static_cast<double>(delta), distance, arcTolerance, out)) return out;
    // A stroke within micrometres of twice the offset along a straight run leaves two
    // offset sides that far apart and almost parallel; rounded to whole units, a point of
    // one side can land across the other, and the path crosses itself (or, across a stroke
    // between a hole and the outline, two paths touch). A triangulation
    // splits such a path at the crossing and its hole seed then reaches one side only. The
    // offset taken a few micrometres deeper and grown back by as much has no such sliver
    // (it parts there or keeps a neck of twice that width); the rest moves by no more
    // than a rounding of the corners.
    for (const double opening : {5.0, 20.0}) {
        IntPaths opened;
        if (cleanedOffset(roundOffset(in, static_cast<double>(delta) - opening, arcTolerance), opening, distance,
                          arcTolerance, opened))
            return opened;
    }
    return out;
}

IntPaths offsetPathsMm(const IntPaths& in, float offsetMm, float cleanDistanceMm) {
    if (!std::isfinite(offsetMm)) return {};
    return offsetPaths(in, static_cast<float>(mmToPathUnits(offsetMm)), cleanDistanceMm);
}

// ---------------------------------------------------------------------------------------
// Cleaning

void cleanPath(IntPath& path, float distance) {
    const std::size_t n = path.size();
    if (n == 0) return;

    const std::int64_t t = truncToInt64(2.0f * distance * distance);
    const float areaLimit = static_cast<float>(t);
    const UWide nearLimit = static_cast<std::uint64_t>(std::min<std::int64_t>(t / 2, 50));
    const UWide farLimit = static_cast<std::uint64_t>(t);

    std::vector<bool> removed(n, false);
    bool anyRemoved = false;
    std::size_t prev = n - 1;
    std::size_t cur = 0;
    std::size_t next = n > 1 ? 1 : 0;

    // Both return false when the walk ends.
    auto advanceNext = [&] {
        do {
            next = (next + 1) % n;
        } while (removed[next] && next != prev);
        return next != prev;
    };
    auto stepCur = [&] { return ++cur < n; };
    auto removeCur = [&] {
        removed[cur] = true;
        anyRemoved = true;
    };

    for (;;) {
        // A run of points is dropped while the triangles it spans with the fixed prev add
        // up to less than the area limit.
        float s = crossMagnitude(path[prev], path[cur], path[next]);
        bool ended = false;
        while (s < areaLimit) {
            removeCur();
            if (!stepCur() || !advanceNext()) {
                ended = true;
                break;
            }
            s += crossMagnitude(path[prev], path[cur], path[next]);
        }
        if (ended) break;
        // Points too close to prev, or whose successor is still too close to prev.
        while (distSquared(path[prev], path[cur]) < nearLimit || distSquared(path[prev], path[next]) < farLimit) {
            removeCur();
            if (!stepCur() || !advanceNext()) {
                ended = true;
                break;
            }
        }
        if (ended) break;
        // Keep cur.
        if (!advanceNext()) break;
        prev = cur;
        if (!stepCur()) break;
    }

    if (!anyRemoved) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!removed[i]) path[kept++] = path[i];
    }
    path.resize(kept < 3 ? 0 : kept);
}

// ---------------------------------------------------------------------------------------
// Conversions

std::vector<Contour> contoursFromPaths(const IntPaths& in) {
    std::vector<Contour> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        Contour& c = out[i];
        c.reserve(in[i].size());
        for (const IntPoint& p : in[i]) c.emplace_back(pathUnitsToMm(p.X), pathUnitsToMm(p.Y));
    }
    return out;
}

IntPaths pathsFromContours(const std::vector<Contour>& in) {
    IntPaths out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        IntPath& path = out[i];
        path.reserve(in[i].size());
        for (const Vec2& v : in[i]) path.emplace_back(mmToPathUnits(v.x), mmToPathUnits(v.y));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Resampling

std::vector<Contour> resampleByMeanEdge(const IntPaths& in) {
    std::vector<Contour> out;

    float largest = 0.0f;
    float smallest = 1000000.0f;
    float total = 0.0f;
    std::size_t pointCount = 0;
    for (const IntPath& path : in) {
        pointCount += path.size();
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const float dx = static_cast<float>(static_cast<double>(Wide(path[i + 1].X) - path[i].X)) / kPathUnitsPerMm;
            const float dy = static_cast<float>(static_cast<double>(Wide(path[i + 1].Y) - path[i].Y)) / kPathUnitsPerMm;
            const float len = std::sqrt(dx * dx + dy * dy);
            largest = std::max(largest, len);
            if (len > 0.0f && len < smallest) smallest = len;
            total += len;
        }
    }
    const std::int64_t u = truncToInt64(static_cast<float>(pointCount));
    if (u == 0) return out;  // no points at all: nothing to resample

    // Edge length per point (about the mean edge length), in path units.
    std::int64_t step = truncToInt64(total / static_cast<float>(u) * kPathUnitsPerMm);
    if (u < 8 && largest / smallest < 2.0f) {
        step /= 2;
    } else {
        step = std::min<std::int64_t>(step, 5000);
    }
    // Letters whose mean edge is below one path unit would give step 0 (a division by
    // zero below); one unit is the finest resampling there is.
    step = std::max<std::int64_t>(step, 1);

    for (const IntPath& path : in) {
        if (path.empty()) continue;
        IntPath resampled;
        resampled.reserve(path.size());
        for (std::size_t i = 0; i <= path.size(); ++i) {
            const IntPoint& p = path[i % path.size()];
            if (!resampled.empty()) {
                const IntPoint l = resampled.back();
                const Wide dx = Wide(p.X) - l.X;
                const Wide dy = Wide(p.Y) - l.Y;
                UWide sq = squareOf(dx) + squareOf(dy);
                if (sq < squareOf(dx)) sq = ~UWide(0);  // saturate (only for coordinates past 2^63)
                const Wide k = truncToInt64(std::sqrt(static_cast<double>(sq)));
                if (k > step) {
                    const Wide w = k / step;
                    const Wide m = 2 * ((w + 1) / 2);
                    for (Wide j = 1; j < m; ++j) {
                        resampled.emplace_back(static_cast<ClipperLibX::cInt>(l.X + dx * j / m),
                                               static_cast<ClipperLibX::cInt>(l.Y + dy * j / m));
                    }
                }
            }
            if (i < path.size()) resampled.push_back(p);
        }
        Contour c;
        c.reserve(resampled.size());
        for (const IntPoint& p : resampled) c.emplace_back(pathUnitsToMm(p.X), pathUnitsToMm(p.Y));
        out.push_back(std::move(c));
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Enclosure, bounds, orientation

int findOuterContour(const IntPaths& paths) {
    if (paths.size() < 2) return -1;
    std::vector<ContourExtent> extents;
    extents.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) extents.emplace_back(paths[i], static_cast<std::int32_t>(i));
    std::sort(extents.begin(), extents.end(), extentAreaGreater);

    const ContourExtent& f = extents.front();
    if (f.isEmpty()) return -1;
    for (std::size_t i = 1; i < extents.size(); ++i) {
        const ContourExtent& r = extents[i];
        // A path too short to have an extent never prevents another from enclosing it.
        if (r.isEmpty()) continue;
        if (!(r.minX > f.minX && r.maxX < f.maxX && r.maxY < f.maxY && r.minY > f.minY)) return -1;
    }
    return f.index;
}

namespace {
constexpr float kBoundsStart = 2147483648.0f;  // 2^31

void growBounds(const Contour& c, Vec4& b) {
    for (const Vec2& p : c) {
        b.x = std::min(b.x, p.x);
        b.y = std::min(b.y, p.y);
        b.z = std::max(b.z, p.x);
        b.w = std::max(b.w, p.y);
    }
}
}  // namespace

Vec4 contoursBounds(const std::vector<Contour>& contours) {
    if (contours.empty()) return Vec4::ZERO;
    Vec4 b(kBoundsStart, kBoundsStart, -kBoundsStart, -kBoundsStart);
    for (const Contour& c : contours) growBounds(c, b);
    return b;
}

Vec4 pointListBounds(const Contour& contour) {
    if (contour.empty()) return Vec4::ZERO;
    Vec4 b(kBoundsStart, kBoundsStart, -kBoundsStart, -kBoundsStart);
    growBounds(contour, b);
    return b;
}

bool isHoleContour(const Contour& contour) {
    const std::size_t n = contour.size();
    if (n < 3) return false;
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = contour[i];
        const Vec2& b = contour[(i + 1) % n];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum < 0.0f;
}

void mirrorTopToBottom(std::vector<IntPaths>& outlines, std::vector<Contour>& contours, float minY, float maxY) {
    const float c = minY + maxY;
    const std::int64_t t = mmToPathUnits(c);
    for (IntPaths& group : outlines)
        for (IntPath& path : group)
            for (IntPoint& p : path) p.Y = t - p.Y;
    for (Contour& contour : contours)
        for (Vec2& p : contour) p.y = c - p.y;
}

}  // namespace qv
