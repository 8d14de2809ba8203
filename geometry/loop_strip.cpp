#include "geometry/loop_strip.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {
namespace {

// Beyond this many path units (33 m) the cross products below could round; no letter
// comes near it, and such input simply goes to the general triangulation.
constexpr double kExactLimit = 33554432.0;  // 2^25

struct LoopInfo {
    double twiceArea = 0.0;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

bool describe(const IntPath& loop, LoopInfo& info) {
    if (loop.size() < 3) return false;
    info.minX = info.minY = std::numeric_limits<double>::max();
    info.maxX = info.maxY = std::numeric_limits<double>::lowest();
    double twice = 0.0;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const double x = static_cast<double>(loop[i].X), y = static_cast<double>(loop[i].Y);
        if (!(std::fabs(x) < kExactLimit) || !(std::fabs(y) < kExactLimit)) return false;
        twice += static_cast<double>(loop[j].X) * y - x * static_cast<double>(loop[j].Y);
        info.minX = std::min(info.minX, x);
        info.minY = std::min(info.minY, y);
        info.maxX = std::max(info.maxX, x);
        info.maxY = std::max(info.maxY, y);
    }
    info.twiceArea = twice;
    return twice != 0.0;
}

// Twice the signed area of triangle p q r: exact for coordinates under kExactLimit.
double orient(const IntPoint& p, const IntPoint& q, const IntPoint& r) {
    const double ux = static_cast<double>(q.X - p.X), uy = static_cast<double>(q.Y - p.Y);
    const double vx = static_cast<double>(r.X - p.X), vy = static_cast<double>(r.Y - p.Y);
    return ux * vy - uy * vx;
}

double distance2(const IntPoint& p, const IntPoint& q) {
    const double dx = static_cast<double>(p.X - q.X), dy = static_cast<double>(p.Y - q.Y);
    return dx * dx + dy * dy;
}

// Walks loop p (vertices from pBase) and loop q (from qBase) side by side, appending
// triangles that turn the way of sign. Starts at p's first point and q's point nearest
// to it; at each step advances along the loop whose next diagonal is shorter, unless
// that triangle would turn the wrong way.
bool zipPair(const IntPath& p, std::int32_t pBase, const IntPath& q, std::int32_t qBase, double sign,
             std::vector<std::array<std::int32_t, 3>>& tris) {
    const std::size_t n = p.size(), m = q.size();
    std::size_t start = 0;
    double best = std::numeric_limits<double>::max();
    for (std::size_t j = 0; j < m; ++j) {
        const double d = distance2(p[0], q[j]);
        if (d < best) {
            best = d;
            start = j;
        }
    }
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        const IntPoint& pi = p[i % n];
        const IntPoint& pn = p[(i + 1) % n];
        const IntPoint& qj = q[(start + j) % m];
        const IntPoint& qn = q[(start + j + 1) % m];
        const bool alongP = i < n && sign * orient(pi, pn, qj) > 0.0;
        const bool alongQ = j < m && sign * orient(pi, qn, qj) > 0.0;
        if (!alongP && !alongQ) return false;
        const bool takeP = alongP && (!alongQ || distance2(pn, qj) <= distance2(pi, qn));
        const std::int32_t a = pBase + static_cast<std::int32_t>(i % n);
        const std::int32_t c = qBase + static_cast<std::int32_t>((start + j) % m);
        std::int32_t b;
        if (takeP) {
            b = pBase + static_cast<std::int32_t>((i + 1) % n);
            ++i;
        } else {
            b = qBase + static_cast<std::int32_t>((start + j + 1) % m);
            ++j;
        }
        // (a, b, c) turns the way of sign; the mesh wants counter-clockwise.
        if (sign > 0.0) tris.push_back({a, b, c});
        else tris.push_back({a, c, b});
    }
    return true;
}

// Every loop described (at least three points, some area, within kExactLimit), and no
// point on two loops or twice on one: such a point would become two vertices at one place.
bool describeLoops(const IntPaths& a, const IntPaths& b, std::vector<LoopInfo>& infoA, std::vector<LoopInfo>& infoB) {
    infoA.resize(a.size());
    infoB.resize(b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!describe(a[k], infoA[k])) return false;
    for (std::size_t l = 0; l < b.size(); ++l)
        if (!describe(b[l], infoB[l])) return false;
    std::vector<std::uint64_t> keys;
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& loop : *side)
            for (const IntPoint& p : loop)
                keys.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.X)) << 32) |
                               static_cast<std::uint32_t>(p.Y));
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

double boxDistance(const LoopInfo& s, const LoopInfo& t) {
    return std::fabs(s.minX - t.minX) + std::fabs(s.minY - t.minY) + std::fabs(s.maxX - t.maxX) +
           std::fabs(s.maxY - t.maxY);
}

// The first vertex of each loop: a's loops first, then b's.
std::vector<std::int32_t> loopBases(const IntPaths& a, const IntPaths& b, std::int32_t& count) {
    std::vector<std::int32_t> base;
    count = 0;
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& loop : *side) {
            base.push_back(count);
            count += static_cast<std::int32_t>(loop.size());
        }
    return base;
}

// One vertex per loop point, a's loops first, at z = 0 and on the boundary; the faces.
void fillStrip(const IntPaths& a, const IntPaths& b, const std::vector<std::array<std::int32_t, 3>>& tris,
               BodyMesh& mesh) {
    std::size_t count = 0;
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& loop : *side) count += loop.size();
    mesh.vertices.resize(count);
    std::size_t v = 0;
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& loop : *side)
            for (const IntPoint& p : loop) {
                MeshVertex& mv = mesh.vertices[v++];
                mv.position = Vec3(pathUnitsToMm(p.X), pathUnitsToMm(p.Y), 0.0f);
                mv.flags |= kMeshBoundaryBit;
            }
    mesh.faces.resize(tris.size());
    for (std::size_t f = 0; f < tris.size(); ++f)
        for (std::size_t k = 0; k < 3; ++k) mesh.faces[f].vertices[k] = tris[f][k];
}

// Where p lies for a loop: 1 inside, 0 outside, -1 on one of its edges (exact).
int whereIs(const IntPoint& p, const IntPath& loop, const LoopInfo& info) {
    const double x = static_cast<double>(p.X), y = static_cast<double>(p.Y);
    if (x < info.minX || x > info.maxX || y < info.minY || y > info.maxY) return 0;
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const IntPoint& u = loop[j];
        const IntPoint& v = loop[i];
        const double side = orient(u, v, p);
        if (side == 0.0 && std::min(u.X, v.X) <= p.X && p.X <= std::max(u.X, v.X) && std::min(u.Y, v.Y) <= p.Y &&
            p.Y <= std::max(u.Y, v.Y))
            return -1;
        // The edge crosses the ray from p to the right.
        if ((u.Y > p.Y) != (v.Y > p.Y) && (v.Y > u.Y ? side > 0.0 : side < 0.0)) inside = !inside;
    }
    return inside ? 1 : 0;
}

bool boxWithin(const LoopInfo& inner, const LoopInfo& outer) {
    return outer.minX <= inner.minX && outer.minY <= inner.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY;
}

}  // namespace

bool zipLoopStrip(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, bool links) {
    mesh.clearBodyMesh();
    mesh.invalidateDerivedData();
    if (a.empty() || a.size() != b.size()) return false;
    std::vector<LoopInfo> infoA, infoB;
    if (!describeLoops(a, b, infoA, infoB)) return false;

    // Each loop of a with the unpaired loop of b of the same turning sense whose box is
    // nearest; a wrong pairing only shows as a triangle turning the wrong way.
    std::vector<std::size_t> partner(a.size());
    std::vector<bool> taken(b.size(), false);
    double sign = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const LoopInfo& s = infoA[k];
        std::size_t chosen = b.size();
        double best = std::numeric_limits<double>::max();
        for (std::size_t l = 0; l < b.size(); ++l) {
            const LoopInfo& t = infoB[l];
            if (taken[l] || (s.twiceArea > 0.0) != (t.twiceArea > 0.0)) continue;
            const double d = boxDistance(s, t);
            if (d < best) {
                best = d;
                chosen = l;
            }
        }
        if (chosen == b.size()) return false;
        taken[chosen] = true;
        partner[k] = chosen;
        // Positive where a's side of the pair is the larger region: the strip lies inside
        // a and outside b, and every triangle must turn that way for the whole strip.
        const double pairSign = s.twiceArea > infoB[chosen].twiceArea ? 1.0 : -1.0;
        if (s.twiceArea == infoB[chosen].twiceArea || (sign != 0.0 && pairSign != sign)) return false;
        sign = pairSign;
    }

    std::int32_t count = 0;
    const std::vector<std::int32_t> base = loopBases(a, b, count);
    std::vector<std::array<std::int32_t, 3>> tris;
    tris.reserve(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!zipPair(a[k], base[k], b[partner[k]], base[a.size() + partner[k]], sign, tris)) return false;

    fillStrip(a, b, tris, mesh);
    if (!links) {
        mesh.boundaryMarked = true;
        return true;
    }
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    return true;
}

namespace {

// Both outlines' loops as one list, a's first, with their descriptions and first vertices.
struct LoopSet {
    const IntPaths& a;
    const IntPaths& b;
    std::vector<LoopInfo> infoA, infoB;
    std::vector<std::int32_t> base;
    std::int32_t points = 0;

    std::size_t size() const { return a.size() + b.size(); }
    bool onA(std::size_t i) const { return i < a.size(); }
    const IntPath& loop(std::size_t i) const { return onA(i) ? a[i] : b[i - a.size()]; }
    const LoopInfo& info(std::size_t i) const { return onA(i) ? infoA[i] : infoB[i - a.size()]; }
};

// No other loop between the two loops of a pair (outer holding inner): each other loop's
// first point lies inside both or neither (loops do not cross, so one point tells).
bool alone(const LoopSet& set, std::size_t outer, std::size_t inner) {
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i == outer || i == inner) continue;
        const IntPoint& p = set.loop(i).front();
        const int inOuter = whereIs(p, set.loop(outer), set.info(outer));
        if (inOuter == 0) continue;
        if (inOuter < 0 || whereIs(p, set.loop(inner), set.info(inner)) != 1) return false;
    }
    return true;
}

// Triangulates the even-odd region of the loops left (each turned so that the region lies
// on its left: counter-clockwise where it is even deep among them) into rest, its vertices
// labelled 1 on a and 2 on b. False unless the triangles turn counter-clockwise in path
// units and their border is exactly the loops left, run the strip's way: a's loops forward
// and b's backward for a positive sign (as the walk runs them), the other way round for a
// negative one.
bool triangulateRest(const LoopSet& set, const std::vector<std::size_t>& left, double sign, BodyMesh& rest) {
    std::vector<Contour> contours;
    contours.reserve(left.size());
    std::unordered_map<std::uint64_t, std::int32_t> vertexAt;
    auto key = [](const Vec3& p) {
        return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(p.x)) << 32) | std::bit_cast<std::uint32_t>(p.y);
    };
    for (std::size_t i : left) {
        int depth = 0;
        for (std::size_t j : left) {
            if (j == i) continue;
            const int where = whereIs(set.loop(i).front(), set.loop(j), set.info(j));
            if (where < 0) return false;
            depth += where;
        }
        const IntPath& path = set.loop(i);
        Contour& c = contours.emplace_back();
        c.reserve(path.size());
        for (std::size_t m = 0; m < path.size(); ++m) {
            c.emplace_back(pathUnitsToMm(path[m].X), pathUnitsToMm(path[m].Y));
            const Vec3 at(c.back().x, c.back().y, 0.0f);
            if (!vertexAt.emplace(key(at), set.base[i] + static_cast<std::int32_t>(m)).second) return false;
        }
        if ((set.info(i).twiceArea > 0.0) != (depth % 2 == 0)) std::reverse(c.begin(), c.end());
    }
    if (!triangulateContours(contours, rest, kCapSwitches, false)) return false;

    // Triangle's points are the loops' points (none is added): each maps back to its vertex.
    std::vector<std::int32_t> vertexOf(rest.vertices.size());
    std::vector<IntPoint> pointOf(static_cast<std::size_t>(set.points));
    for (std::size_t i = 0; i < set.size(); ++i)
        for (std::size_t m = 0; m < set.loop(i).size(); ++m)
            pointOf[static_cast<std::size_t>(set.base[i]) + m] = set.loop(i)[m];
    for (std::size_t v = 0; v < rest.vertices.size(); ++v) {
        const auto it = vertexAt.find(key(rest.vertices[v].position));
        if (it == vertexAt.end()) return false;
        vertexOf[v] = it->second;
        rest.vertices[v].label = it->second < set.base[set.a.size()] ? 1 : 2;
    }
    // The directed edges of the triangles: an inner edge is run once each way, what is run
    // only one way is the border.
    std::vector<std::uint64_t> edges;
    edges.reserve(3 * rest.faces.size());
    auto edgeKey = [](std::int32_t u, std::int32_t v) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(u)) << 32) | static_cast<std::uint32_t>(v);
    };
    for (const MeshFace& f : rest.faces) {
        std::array<std::int32_t, 3> t{};
        for (std::size_t k = 0; k < 3; ++k) t[k] = vertexOf[static_cast<std::size_t>(f.vertices[k])];
        const auto at = [&](std::size_t k) -> const IntPoint& { return pointOf[static_cast<std::size_t>(t[k])]; };
        if (!(orient(at(0), at(1), at(2)) > 0.0)) return false;
        for (std::size_t k = 0; k < 3; ++k) edges.push_back(edgeKey(t[k], t[(k + 1) % 3]));
    }
    std::sort(edges.begin(), edges.end());
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
    auto has = [&](std::int32_t u, std::int32_t v) { return std::binary_search(edges.begin(), edges.end(), edgeKey(u, v)); };
    std::size_t border = 0;
    for (std::uint64_t e : edges)
        if (!has(static_cast<std::int32_t>(e & 0xffffffffu), static_cast<std::int32_t>(e >> 32))) ++border;
    std::size_t expected = 0;
    for (std::size_t i : left) {
        const auto n = static_cast<std::int32_t>(set.loop(i).size());
        const bool forward = set.onA(i) == (sign > 0.0);
        for (std::int32_t m = 0; m < n; ++m) {
            const std::int32_t u = set.base[i] + m, v = set.base[i] + (m + 1) % n;
            if (forward ? !has(u, v) || has(v, u) : !has(v, u) || has(u, v)) return false;
        }
        expected += static_cast<std::size_t>(n);
    }
    return border == expected;
}

bool walkPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest) {
    if (a.empty() || b.empty()) return false;
    // A sliver loop (where an inset runs out) is left to the general triangulation, which
    // leaves it out as every other strip over it does.
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& p : *side)
            if (isSliverPath(p)) return false;
    LoopSet set{a, b, {}, {}, {}, 0};
    if (!describeLoops(a, b, set.infoA, set.infoB)) return false;
    set.base = loopBases(a, b, set.points);
    // Which outline holds the other: the strip lies inside a and outside b for a positive sign.
    double areaA = 0.0, areaB = 0.0;
    for (const LoopInfo& s : set.infoA) areaA += s.twiceArea;
    for (const LoopInfo& t : set.infoB) areaB += t.twiceArea;
    if (areaA == areaB) return false;
    const double sign = areaA > areaB ? 1.0 : -1.0;

    std::vector<std::array<std::int32_t, 3>> tris;
    tris.reserve(static_cast<std::size_t>(set.points));
    std::vector<bool> walked(set.size(), false);
    std::size_t pairs = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const LoopInfo& s = set.infoA[k];
        std::size_t chosen = set.size();
        double best = std::numeric_limits<double>::max();
        for (std::size_t l = a.size(); l < set.size(); ++l) {
            const LoopInfo& t = set.info(l);
            if (walked[l] || (s.twiceArea > 0.0) != (t.twiceArea > 0.0)) continue;
            // The pair's strip must run the strip's way (a's side the larger region for a
            // positive sign), and the larger loop must hold the other.
            if (!(sign * (s.twiceArea - t.twiceArea) > 0.0)) continue;
            if (!(std::fabs(s.twiceArea) > std::fabs(t.twiceArea) ? boxWithin(t, s) : boxWithin(s, t))) continue;
            const double d = boxDistance(s, t);
            if (d < best) {
                best = d;
                chosen = l;
            }
        }
        if (chosen == set.size()) continue;
        const bool aHolds = std::fabs(s.twiceArea) > std::fabs(set.info(chosen).twiceArea);
        if (!alone(set, aHolds ? k : chosen, aHolds ? chosen : k)) continue;
        const std::size_t before = tris.size();
        if (!zipPair(a[k], set.base[k], set.loop(chosen), set.base[chosen], sign, tris)) {
            tris.resize(before);
            continue;
        }
        walked[k] = walked[chosen] = true;
        ++pairs;
    }
    if (pairs == 0) return false;

    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < set.size(); ++i)
        if (!walked[i]) left.push_back(i);
    if (!left.empty() && !triangulateRest(set, left, sign, rest)) return false;
    fillStrip(a, b, tris, mesh);
    mesh.boundaryMarked = true;
    return true;
}

}  // namespace

bool zipLoopStripPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest) {
    for (BodyMesh* m : {&mesh, &rest}) {
        m->clearBodyMesh();
        m->invalidateDerivedData();
    }
    if (walkPartly(a, b, mesh, rest)) return true;
    rest.clearBodyMesh();
    rest.invalidateDerivedData();
    return false;
}

}  // namespace qv
