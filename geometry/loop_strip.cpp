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

using Triangles = WalkedTriangles;

std::uint64_t pointKey(const Vec3& p) {
    return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(p.x)) << 32) | std::bit_cast<std::uint32_t>(p.y);
}

// Whether p lies in triangle a b c (counter-clockwise) or on its border (exact).
bool inTriangle(const IntPoint& p, const IntPoint& a, const IntPoint& b, const IntPoint& c) {
    return orient(a, b, p) >= 0.0 && orient(b, c, p) >= 0.0 && orient(c, a, p) >= 0.0;
}

// Cuts ears off the polygon (vertex numbers, turning counter-clockwise) until one triangle
// is left, always the ear with the shortest new side: a corner whose triangle turns
// counter-clockwise and holds no other corner left, not even on its border. Short sides
// keep the triangles near the ones the general triangulation makes, at a fraction of its
// cost for the small polygons left between walked runs. False (tris as it was) when no ear
// is left, as for a polygon that touches itself.
bool clipEars(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& polygon, Triangles& tris) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    const auto at = [&](std::size_t k) -> const IntPoint& { return pointOf[static_cast<std::size_t>(polygon[k])]; };
    std::vector<std::size_t> prev(n), next(n);
    for (std::size_t k = 0; k < n; ++k) {
        prev[k] = (k + n - 1) % n;
        next[k] = (k + 1) % n;
    }
    // The new side's squared length of the ear at each corner; infinite where there is none.
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<double> side(n);
    const auto measure = [&](std::size_t k) {
        const std::size_t a = prev[k], c = next[k];
        bool ear = orient(at(a), at(k), at(c)) > 0.0;
        for (std::size_t v = next[c]; ear && v != a; v = next[v]) ear = !inTriangle(at(v), at(a), at(k), at(c));
        side[k] = ear ? distance2(at(a), at(c)) : kNone;
    };
    for (std::size_t k = 0; k < n; ++k) measure(k);
    const std::size_t before = tris.size();
    std::size_t k = 0;
    for (std::size_t remaining = n; remaining > 3; --remaining) {
        std::size_t best = k;
        for (std::size_t v = next[k]; v != k; v = next[v])
            if (side[v] < side[best]) best = v;
        if (side[best] == kNone) {
            tris.resize(before);
            return false;
        }
        const std::size_t a = prev[best], c = next[best];
        tris.push_back({polygon[a], polygon[best], polygon[c]});
        next[a] = c;
        prev[c] = a;
        measure(a);
        measure(c);
        k = a;
    }
    if (!(orient(at(prev[k]), at(k), at(next[k])) > 0.0)) {
        tris.resize(before);
        return false;
    }
    tris.push_back({polygon[prev[k]], polygon[k], polygon[next[k]]});
    return true;
}

// Triangulates the polygons (vertex numbers of the loop set, each polygon turned so that
// its region lies on its left) with the general triangulation, appending the triangles in
// vertex numbers. False when it fails or adds a point.
bool triangulatePolygons(const std::vector<IntPoint>& pointOf, const std::vector<std::vector<std::int32_t>>& polygons,
                         Triangles& tris) {
    // A small polygon without holes is cut into ears; Triangle takes the others. Cutting ears
    // costs about the square of the corners (each cut looks at every corner left): the cap
    // keeps that to some 40,000 looks a polygon. Over the builders' tests and the bench's
    // line rows (every kind, lean, side bump) 104 single polygons left have more than 200
    // corners and go to Triangle, 65 have 101 to 200, and 77 of those up to 200 cannot be
    // cut into ears (they touch themselves) and go to Triangle too.
    constexpr std::size_t kEarLimit = 200;
    if (polygons.size() == 1 && polygons.front().size() <= kEarLimit && clipEars(pointOf, polygons.front(), tris))
        return true;
    std::vector<Contour> contours;
    contours.reserve(polygons.size());
    std::unordered_map<std::uint64_t, std::int32_t> vertexAt;
    for (const std::vector<std::int32_t>& polygon : polygons) {
        Contour& c = contours.emplace_back();
        c.reserve(polygon.size());
        for (std::int32_t v : polygon) {
            const IntPoint& p = pointOf[static_cast<std::size_t>(v)];
            c.emplace_back(pathUnitsToMm(p.X), pathUnitsToMm(p.Y));
            if (!vertexAt.emplace(pointKey(Vec3(c.back().x, c.back().y, 0.0f)), v).second) return false;
        }
    }
    BodyMesh flat;
    if (!triangulateContours(contours, flat, kCapSwitches, false)) return false;
    std::vector<std::int32_t> vertexOf(flat.vertices.size());
    for (std::size_t v = 0; v < flat.vertices.size(); ++v) {
        const auto it = vertexAt.find(pointKey(flat.vertices[v].position));
        if (it == vertexAt.end()) return false;
        vertexOf[v] = it->second;
    }
    for (const MeshFace& f : flat.faces)
        tris.push_back({vertexOf[static_cast<std::size_t>(f.vertices[0])], vertexOf[static_cast<std::size_t>(f.vertices[1])],
                        vertexOf[static_cast<std::size_t>(f.vertices[2])]});
    return true;
}

// Whether the triangles cover exactly the even-odd region of the loops: every triangle
// turns counter-clockwise in path units and their border is exactly the loops, run the
// strip's way (a's loops forward and b's backward for a positive sign, as the walk runs
// them, the other way round for a negative one). Each triangle then covers its part of the
// region once: the border fixes how often each point is covered, and no triangle counts
// against another.
bool coversExactly(const LoopSet& set, const std::vector<IntPoint>& pointOf, const std::vector<std::size_t>& loops,
                   double sign, const Triangles& tris) {
    // The directed edges of the triangles by their first vertex: an inner edge is run once
    // each way, what is run only one way is the border.
    std::vector<std::int32_t> first(static_cast<std::size_t>(set.points) + 1, 0), ends(3 * tris.size());
    for (const std::array<std::int32_t, 3>& t : tris) {
        const auto at = [&](std::size_t k) -> const IntPoint& { return pointOf[static_cast<std::size_t>(t[k])]; };
        if (!(orient(at(0), at(1), at(2)) > 0.0)) return false;
        for (std::int32_t v : t) ++first[static_cast<std::size_t>(v) + 1];
    }
    for (std::size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
    std::vector<std::int32_t> fill(first.begin(), first.end() - 1);
    for (const std::array<std::int32_t, 3>& t : tris)
        for (std::size_t k = 0; k < 3; ++k) ends[static_cast<std::size_t>(fill[static_cast<std::size_t>(t[k])]++)] = t[(k + 1) % 3];
    auto has = [&](std::int32_t u, std::int32_t v) {
        const auto from = ends.begin() + first[static_cast<std::size_t>(u)], to = ends.begin() + first[static_cast<std::size_t>(u) + 1];
        return std::find(from, to, v) != to;
    };
    std::size_t border = 0;
    for (std::size_t u = 0; u + 1 < first.size(); ++u)
        for (auto e = first[u]; e < first[u + 1]; ++e) {
            const std::int32_t v = ends[static_cast<std::size_t>(e)];
            // The same edge run twice the same way: two triangles overlap.
            if (std::find(ends.begin() + e + 1, ends.begin() + first[u + 1], v) != ends.begin() + first[u + 1]) return false;
            if (!has(v, static_cast<std::int32_t>(u))) ++border;
        }
    std::size_t expected = 0;
    for (std::size_t i : loops) {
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

// The vertex numbers of loop i in counter-clockwise order.
std::vector<std::int32_t> counterClockwise(const LoopSet& set, std::size_t i) {
    const auto n = static_cast<std::int32_t>(set.loop(i).size());
    std::vector<std::int32_t> seq(static_cast<std::size_t>(n));
    const bool forward = set.info(i).twiceArea > 0.0;
    for (std::int32_t m = 0; m < n; ++m) seq[static_cast<std::size_t>(m)] = set.base[i] + (forward ? m : n - 1 - m);
    return seq;
}

// Whether segment u-v meets an edge of the loops anywhere but at a shared end (exact).
bool meetsLoops(const std::vector<IntPoint>& pointOf, std::int32_t u, std::int32_t v,
                const std::vector<const std::vector<std::int32_t>*>& loops) {
    const auto at = [&](std::int32_t w) -> const IntPoint& { return pointOf[static_cast<std::size_t>(w)]; };
    const IntPoint &a = at(u), &b = at(v);
    const auto loX = std::min(a.X, b.X), hiX = std::max(a.X, b.X), loY = std::min(a.Y, b.Y), hiY = std::max(a.Y, b.Y);
    for (const std::vector<std::int32_t>* loop : loops) {
        const std::size_t n = loop->size();
        for (std::size_t k = 0, l = n - 1; k < n; l = k++) {
            const std::int32_t s = (*loop)[l], t = (*loop)[k];
            const IntPoint &c = at(s), &d = at(t);
            if (std::max(c.X, d.X) < loX || std::min(c.X, d.X) > hiX || std::max(c.Y, d.Y) < loY ||
                std::min(c.Y, d.Y) > hiY)
                continue;
            if (s == u || s == v || t == u || t == v) continue;
            const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
            if ((o1 > 0.0) == (o2 > 0.0) && o1 != 0.0 && o2 != 0.0) continue;
            if ((o3 > 0.0) == (o4 > 0.0) && o3 != 0.0 && o4 != 0.0) continue;
            return true;
        }
    }
    return false;
}

// Walks the open chain p (on the outer loop) beside the open chain q (on an inner one),
// from their first points on, as zipPair walks two loops but kept in step by target:
// target[i] is where on q the point of q nearest to p[i] lies. Point p[i] takes the
// points of q up to its own nearest one, and those up to its successor's while they are
// nearer to it than to the successor. Both chains run counter-clockwise for a positive
// sign, clockwise (walked from their other ends) for a negative one; the triangles turn
// counter-clockwise either way. The walk stops at the first triangle that would not, or
// whose new side would reach across one of the other loops (an inner loop lying between
// the two), and ends at p[i] and q[j] (both chains' last points when it went the whole
// way).
void zipChains(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& p,
               const std::vector<std::int32_t>& q, const std::vector<std::size_t>& target, double sign,
               const std::vector<const std::vector<std::int32_t>*>& others, const std::vector<LoopInfo>& boxes,
               Triangles& tris, std::size_t& i, std::size_t& j) {
    const auto at = [&](std::int32_t v) -> const IntPoint& { return pointOf[static_cast<std::size_t>(v)]; };
    i = j = 0;
    const std::size_t n = p.size() - 1, m = q.size() - 1;
    std::vector<const std::vector<std::int32_t>*> one(1);
    // Appends triangle u v w, turning the way of sign, counter-clockwise; c d is its new
    // side, the one reaching across from p to q.
    auto add = [&](std::int32_t u, std::int32_t v, std::int32_t w, std::int32_t c, std::int32_t d) {
        if (!(sign * orient(at(u), at(v), at(w)) > 0.0)) return false;
        const IntPoint &a = at(c), &b = at(d);
        for (std::size_t k = 0; k < others.size(); ++k) {
            const LoopInfo& box = boxes[k];
            if (static_cast<double>(std::max(a.X, b.X)) < box.minX || static_cast<double>(std::min(a.X, b.X)) > box.maxX ||
                static_cast<double>(std::max(a.Y, b.Y)) < box.minY || static_cast<double>(std::min(a.Y, b.Y)) > box.maxY)
                continue;
            one[0] = others[k];
            if (meetsLoops(pointOf, c, d, one)) return false;
        }
        if (sign > 0.0) tris.push_back({u, v, w});
        else tris.push_back({v, u, w});
        return true;
    };
    auto stepQ = [&]() {
        if (!add(p[i], q[j + 1], q[j], p[i], q[j + 1])) return false;
        ++j;
        return true;
    };
    for (;; ++i) {
        const std::size_t own = std::min(target[i], m);
        while (j < own)
            if (!stepQ()) return;
        if (i == n) {
            while (j < m)
                if (!stepQ()) return;
            return;
        }
        const std::size_t next = std::min(target[i + 1], m);
        while (j < next && distance2(at(p[i + 1]), at(q[j])) > distance2(at(p[i]), at(q[j + 1])))
            if (!stepQ()) return;
        if (!add(p[i], p[i + 1], q[j], p[i + 1], q[j])) return;
    }
}

// Whether point p lies inside the polygon (vertex numbers); a point on its border may
// count either way.
bool insidePolygon(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& polygon, const IntPoint& p) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const IntPoint& u = pointOf[static_cast<std::size_t>(polygon[j])];
        const IntPoint& v = pointOf[static_cast<std::size_t>(polygon[i])];
        if ((u.Y > p.Y) != (v.Y > p.Y) && (v.Y > u.Y ? orient(u, v, p) > 0.0 : orient(u, v, p) < 0.0)) inside = !inside;
    }
    return inside;
}

// The caps of a component's walk. Each bounds work that only a piece the walk covers badly
// would need; past a cap the piece, or the part of it left, goes to the triangulation, which
// covers it all the same with other triangles.
//
// The points at the start of a run that may reach their nearest inner point only across a
// loop (the inner loops crowd there, or the outer loop turns round an inner one) before the
// run is left unwalked: each point skipped costs a crossing test against every loop, and a
// run that starts behind many such points mostly faces another loop. Over the builders'
// tests and the bench's line rows no run skipped more than 7 points: the cap is never
// reached there, and only bounds the cost on outlines no test has.
constexpr std::size_t kMostPointsSkipped = 16;
// The triangles a walk may take back, the last first, where its last side reaches across a
// loop, before its run is left unwalked: each step back costs a crossing test, and a walk
// that must take back many went far along beside a loop lying between. Over the builders'
// tests four walks took back 32 or more and two of them reached the cap (they needed 65 to
// 68: without the cap those two pieces are walked, with it they are triangulated whole, and
// every test passes either way); on the bench's line rows no walk took back more than 16.
constexpr int kMostStepsBack = 64;
// The rounds in which an inner loop that no walk reached (behind another inner loop) is
// walked beside the polygon left round it; deeper ones are holes of that polygon's
// triangulation. The builders' tests and the bench's line rows try 2 and 20 polygons in a
// second round and none in a third: the cap is never reached there.
constexpr int kWalkRounds = 3;

// Which inner loop each point of the outer loop comes nearest to, and where.
struct Facing {
    std::vector<std::uint32_t> owner;   // the inner loop
    std::vector<std::uint32_t> facing;  // the point on it
    std::vector<double> gap;            // squared distance, in path units
};

// Each outer point's nearest point on the inner loops not marked in `later`; false when all
// are marked (none to walk beside).
bool faceInnerLoops(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& outer,
                    const std::vector<std::vector<std::int32_t>>& inner, const std::vector<char>& later,
                    Facing& faces) {
    const auto at = [&](std::int32_t v) -> const IntPoint& { return pointOf[static_cast<std::size_t>(v)]; };
    // The inner loops' points by x, for the nearest-point search.
    struct Near {
        std::int64_t x, y;
        std::uint32_t loop, index;
    };
    std::vector<Near> near;
    for (std::size_t c = 0; c < inner.size(); ++c)
        for (std::size_t k = 0; k < inner[c].size() && !later[c]; ++k) {
            const IntPoint& q = at(inner[c][k]);
            near.push_back({q.X, q.Y, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(k)});
        }
    if (near.empty()) return false;
    std::sort(near.begin(), near.end(), [](const Near& u, const Near& v) { return u.x < v.x; });
    const std::size_t n = outer.size();
    faces.owner.resize(n);
    faces.facing.resize(n);
    faces.gap.resize(n);
    for (std::size_t h = 0; h < n; ++h) {
        const IntPoint& p = at(outer[h]);
        const auto mid = std::lower_bound(near.begin(), near.end(), p.X, [](const Near& u, std::int64_t x) { return u.x < x; });
        double best = std::numeric_limits<double>::max();
        std::size_t chosen = 0;
        // Out from p's x both ways, until the x distance alone exceeds the nearest so far.
        const auto consider = [&](std::size_t k) {
            const double dx = static_cast<double>(near[k].x - p.X), dy = static_cast<double>(near[k].y - p.Y);
            if (dx * dx >= best) return false;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                chosen = k;
            }
            return true;
        };
        const auto m0 = static_cast<std::size_t>(mid - near.begin());
        for (std::size_t k = m0; k < near.size() && consider(k); ++k) {}
        for (std::size_t k = m0; k > 0 && consider(k - 1); --k) {}
        faces.owner[h] = near[chosen].loop;
        faces.facing[h] = near[chosen].index;
        faces.gap[h] = best;
    }
    return true;
}

// A stretch of the outer loop whose points all face one inner loop, in steps along the
// outer loop from the point where the runs are counted from.
struct Run {
    std::size_t from = 0, length = 0;
};

// Where the runs are counted from: a point where the owner changes, so that no run is cut in
// two; where one inner loop owns them all, where the two loops come nearest.
std::size_t runsStart(const Facing& faces) {
    const std::size_t n = faces.owner.size();
    std::size_t first = 0;
    while (first < n && faces.owner[first] == faces.owner[(first + n - 1) % n]) ++first;
    if (first == n) first = static_cast<std::size_t>(std::min_element(faces.gap.begin(), faces.gap.end()) - faces.gap.begin());
    return first;
}

// Each inner loop's longest run (empty for a loop that owns no point).
std::vector<Run> longestRuns(const Facing& faces, std::size_t first, std::size_t loops) {
    const std::size_t n = faces.owner.size();
    std::vector<Run> best(loops);
    for (std::size_t s = 0; s < n;) {
        std::size_t e = s;
        const std::uint32_t o = faces.owner[(first + s) % n];
        while (e + 1 < n && faces.owner[(first + e + 1) % n] == o) ++e;
        if (e - s + 1 > best[o].length) best[o] = Run{s, e - s + 1};
        s = e + 1;
    }
    return best;
}

// The box of a loop (vertex numbers); the area is left at zero.
LoopInfo boxOf(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& loop) {
    LoopInfo box;
    box.minX = box.minY = std::numeric_limits<double>::max();
    box.maxX = box.maxY = std::numeric_limits<double>::lowest();
    for (std::int32_t v : loop) {
        const IntPoint& pt = pointOf[static_cast<std::size_t>(v)];
        box.minX = std::min(box.minX, static_cast<double>(pt.X));
        box.minY = std::min(box.minY, static_cast<double>(pt.Y));
        box.maxX = std::max(box.maxX, static_cast<double>(pt.X));
        box.maxY = std::max(box.maxY, static_cast<double>(pt.Y));
    }
    return box;
}

// The walk of one component (see walkComponent), step by step: the inner loops' runs each
// walked beside the outer loop (walkRun), what is left between the walks collected
// (leftBetweenWalks), and the polygons left closed (closeGaps).
class ComponentWalk {
public:
    ComponentWalk(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& outer,
                  const std::vector<std::vector<std::int32_t>>& inner, Triangles& tris)
        : pointOf_(pointOf), outer_(outer), inner_(inner), tris_(tris), all_{&outer} {
        for (const std::vector<std::int32_t>& g : inner) all_.push_back(&g);
    }

    bool walk(const std::vector<char>& later, int rounds);

private:
    // A walked run: its outer positions (in steps from first_) and where on its inner loop
    // the walk began and ended.
    struct Walk {
        std::size_t from, to;
        std::size_t loop, qFrom, qTo;
    };

    std::size_t skippedAtStart(std::size_t c, const Run& run) const;
    void chainsOfRun(std::size_t c, std::size_t from, std::size_t length);
    bool walkUntilClear(const std::vector<std::int32_t>& pp, const std::vector<std::int32_t>& qq,
                        const std::vector<std::size_t>& tt, double sign, std::size_t& i, std::size_t& j);
    bool walkRun(std::size_t c, const Run& run);
    void walkRestFromOtherEnd(std::size_t i, std::size_t j, std::size_t& to, std::size_t& qTo);
    void leftBetweenWalks();
    bool closeGaps(int rounds);

    const std::vector<IntPoint>& pointOf_;
    const std::vector<std::int32_t>& outer_;
    const std::vector<std::vector<std::int32_t>>& inner_;
    Triangles& tris_;
    // The outer loop and the inner loops, which no walk's side may reach across.
    std::vector<const std::vector<std::int32_t>*> all_;
    Facing faces_;
    std::size_t first_ = 0;
    std::vector<Walk> walks_;
    std::vector<std::size_t> unwalked_;
    // The polygons left to close: between the two walks of a run stopped short, and (last)
    // the one between the walks.
    std::vector<std::vector<std::int32_t>> gaps_;
    // The other inner loops than the one walked, and their boxes.
    std::vector<const std::vector<std::int32_t>*> others_;
    std::vector<LoopInfo> innerBoxes_, boxes_;
    // The run walked: the outer chain p_, the inner chain q_ it faces and target_ (see
    // zipChains); the same from the run's other end.
    std::vector<std::int32_t> p_, q_, p2_, q2_;
    std::vector<std::size_t> target_, target2_;
};

// The points at the start of inner loop c's run that reach their nearest point on it only
// across a loop: the walk starts after them.
std::size_t ComponentWalk::skippedAtStart(std::size_t c, const Run& run) const {
    const std::size_t n = outer_.size();
    std::size_t skip = 0;
    while (skip + 2 <= run.length && skip < kMostPointsSkipped) {
        const std::size_t h = (first_ + run.from + skip) % n;
        if (!meetsLoops(pointOf_, outer_[h], inner_[c][faces_.facing[h]], all_)) break;
        ++skip;
    }
    return skip;
}

// The run's outer points from outer position `from` on as p_, and the stretch of inner loop
// c they face as q_: where on it each point of p_ faces (target_), counted on from the first
// one's and never going back (a step back round the loop counts as none), at most once
// round.
void ComponentWalk::chainsOfRun(std::size_t c, std::size_t from, std::size_t length) {
    const std::size_t n = outer_.size();
    const std::vector<std::int32_t>& g = inner_[c];
    const std::size_t m = g.size();
    p_.clear();
    q_.clear();
    for (std::size_t s = 0; s < length; ++s) p_.push_back(outer_[(from + s) % n]);
    target_.assign(1, 0);
    for (std::size_t s = 1; s < length; ++s) {
        const std::size_t step = (faces_.facing[(from + s) % n] + m - faces_.facing[(from + s - 1) % n]) % m;
        target_.push_back(std::min(target_.back() + (2 * step < m ? step : 0), m - 1));
    }
    for (std::size_t k = 0; k <= target_.back(); ++k) q_.push_back(g[(faces_.facing[from] + k) % m]);
}

// Walks chain pp beside chain qq (zipChains) and takes back its last triangles until its
// last side, from pp[i] to qq[j], reaches across no loop: what is left closes there. (Each
// step back undoes the last triangle, the one at pp[i] or qq[j].) False when that side
// still does after kMostStepsBack steps back.
bool ComponentWalk::walkUntilClear(const std::vector<std::int32_t>& pp, const std::vector<std::int32_t>& qq,
                                   const std::vector<std::size_t>& tt, double sign, std::size_t& i, std::size_t& j) {
    zipChains(pointOf_, pp, qq, tt, sign, others_, boxes_, tris_, i, j);
    int back = 0;
    for (; i + j > 0 && back < kMostStepsBack && meetsLoops(pointOf_, pp[i], qq[j], all_); ++back) {
        if (tris_.back()[sign > 0.0 ? 1 : 0] == pp[i]) --i;
        else --j;
        tris_.pop_back();
    }
    return !meetsLoops(pointOf_, pp[i], qq[j], all_);
}

// The first walk of a run stopped short at p_[i], q_[j]: a second walk from the run's other
// end, and what lies between the two left as a polygon of its own. Where the second walk
// fails, or its last side would cross the first's, its triangles are taken back and the
// run counts as walked up to the first walk's end (to, qTo as they were).
void ComponentWalk::walkRestFromOtherEnd(std::size_t i, std::size_t j, std::size_t& to, std::size_t& qTo) {
    const std::size_t pl = p_.size() - 1, ql = q_.size() - 1;
    const std::size_t middle = tris_.size();
    p2_.assign(p_.rbegin(), p_.rend() - static_cast<std::ptrdiff_t>(i));
    q2_.assign(q_.rbegin(), q_.rend() - static_cast<std::ptrdiff_t>(j));
    target2_.clear();
    for (std::size_t s = 0; s < p2_.size(); ++s) target2_.push_back(ql - std::max(target_[pl - s], j));
    std::size_t i2 = 0, j2 = 0;
    const std::vector<std::int32_t> stop{p_[i], q_[j]};
    if (walkUntilClear(p2_, q2_, target2_, -1.0, i2, j2) &&
        (pl - i2 == i || ql - j2 == j || !meetsLoops(pointOf_, p2_[i2], q2_[j2], {&stop}))) {
        to = pl;
        qTo = ql;
        if (pl - i2 > i || ql - j2 > j) {
            std::vector<std::int32_t>& gap = gaps_.emplace_back();
            for (std::size_t s = i; s <= pl - i2; ++s) gap.push_back(p_[s]);
            for (std::size_t k = ql - j2 + 1; k-- > j;) gap.push_back(q_[k]);
        }
    } else {
        tris_.resize(middle);
    }
}

// Walks inner loop c's run beside the outer loop; false (nothing appended) when it cannot
// be walked: too few of its points reach the inner loop across no loop, or the walk goes
// no way along either chain (that would leave the inner loop's point twice on the polygon
// left; the loop is left whole instead).
bool ComponentWalk::walkRun(std::size_t c, const Run& run) {
    const std::size_t n = outer_.size();
    const std::size_t m = inner_[c].size();
    others_.clear();
    boxes_.clear();
    for (std::size_t d = 0; d < inner_.size(); ++d)
        if (d != c) {
            others_.push_back(&inner_[d]);
            boxes_.push_back(innerBoxes_[d]);
        }
    const std::size_t skip = skippedAtStart(c, run);
    const std::size_t length = run.length - std::min(skip, run.length);
    if (length < 2 || skip >= kMostPointsSkipped) return false;
    const std::size_t from = (first_ + run.from + skip) % n;
    chainsOfRun(c, from, length);
    const std::size_t before = tris_.size();
    std::size_t i = 0, j = 0;
    if (!walkUntilClear(p_, q_, target_, 1.0, i, j) || i == 0 || j == 0) {
        tris_.resize(before);
        return false;
    }
    std::size_t to = i, qTo = j;
    if (i < p_.size() - 1 || j < q_.size() - 1) walkRestFromOtherEnd(i, j, to, qTo);
    const std::size_t qFrom = faces_.facing[from];
    walks_.push_back({run.from + skip, run.from + skip + to, c, qFrom, (qFrom + qTo) % m});
    return true;
}

// What is left between the walks, the last of the gaps: from each walk's last outer point
// along the outer loop to the next walk's first, across to that walk's inner loop and back
// round it the way the walk did not go.
void ComponentWalk::leftBetweenWalks() {
    const std::size_t n = outer_.size();
    std::sort(walks_.begin(), walks_.end(), [](const Walk& u, const Walk& v) { return u.from < v.from; });
    std::vector<std::int32_t>& left = gaps_.emplace_back();
    for (std::size_t t = 0; t < walks_.size(); ++t) {
        const Walk& w = walks_[t];
        const Walk& u = walks_[(t + 1) % walks_.size()];
        const std::size_t until = u.from + (t + 1 == walks_.size() ? n : 0);
        for (std::size_t s = w.to; s <= until; ++s) left.push_back(outer_[(first_ + s) % n]);
        const std::vector<std::int32_t>& g = inner_[u.loop];
        for (std::size_t k = u.qFrom;; k = (k + g.size() - 1) % g.size()) {
            left.push_back(g[k]);
            if (k == u.qTo) break;
        }
    }
}

// Closes the polygons left. Each inner loop no walk reached (behind another inner loop,
// facing it rather than the outer loop) lies in one of them: that polygon is walked beside
// its inner loops as the outer loop was, for `rounds` more rounds, or triangulated with them
// as holes. False when such a loop lies in none of them or a polygon does not triangulate.
bool ComponentWalk::closeGaps(int rounds) {
    std::vector<std::vector<std::size_t>> holds(gaps_.size());
    for (std::size_t c : unwalked_) {
        std::size_t k = 0;
        while (k < gaps_.size() && !insidePolygon(pointOf_, gaps_[k], pointOf_[static_cast<std::size_t>(inner_[c].front())]))
            ++k;
        if (k == gaps_.size()) return false;
        holds[k].push_back(c);
    }
    std::vector<std::vector<std::int32_t>> polygons, kids;
    for (std::size_t k = 0; k < gaps_.size(); ++k) {
        if (!holds[k].empty() && rounds > 0) {
            kids.clear();
            for (std::size_t c : holds[k]) kids.push_back(inner_[c]);
            const std::size_t before = tris_.size();
            if (ComponentWalk(pointOf_, gaps_[k], kids, tris_).walk(std::vector<char>(kids.size(), 0), rounds - 1))
                continue;
            tris_.resize(before);
        }
        polygons.assign(1, gaps_[k]);
        for (std::size_t c : holds[k]) polygons.emplace_back(inner_[c].rbegin(), inner_[c].rend());
        if (!triangulatePolygons(pointOf_, polygons, tris_)) return false;
    }
    return true;
}

bool ComponentWalk::walk(const std::vector<char>& later, int rounds) {
    if (!faceInnerLoops(pointOf_, outer_, inner_, later, faces_)) return false;
    first_ = runsStart(faces_);
    const std::vector<Run> runs = longestRuns(faces_, first_, inner_.size());
    // The inner loops' boxes: a walk must not reach across another inner loop.
    innerBoxes_.clear();
    for (const std::vector<std::int32_t>& g : inner_) innerBoxes_.push_back(boxOf(pointOf_, g));
    for (std::size_t c = 0; c < inner_.size(); ++c)
        if (!walkRun(c, runs[c])) unwalked_.push_back(c);
    if (walks_.empty()) return false;
    leftBetweenWalks();
    return closeGaps(rounds);
}

// The region between the outer loop and the loops directly inside it (vertex numbers, all
// counter-clockwise), mostly walked: each of the outer loop's points goes to the nearest
// inner loop not marked in `later`, and each inner loop's longest run of them is walked
// beside the part of the inner loop it faces, from both ends where one walk stops short.
// Only what is left is triangulated: between the walked runs (where the inner loops come
// near each other, or the outer loop turns away from them) one polygon, and one between
// the two walks of a run. An inner loop not walked lies in one of those polygons and is
// walked beside it in turn (for `rounds` more rounds), or left a hole of its
// triangulation. False when no inner loop can be walked or what is left does not
// triangulate; the triangles appended need not cover the region exactly (see
// coversExactly).
bool walkComponent(const std::vector<IntPoint>& pointOf, const std::vector<std::int32_t>& outer,
                   const std::vector<std::vector<std::int32_t>>& inner, const std::vector<char>& later, Triangles& tris,
                   int rounds) {
    return ComponentWalk(pointOf, outer, inner, tris).walk(later, rounds);
}

// Triangulates the even-odd region of the loops left into rest, its vertices labelled 1 on
// a and 2 on b, its topology built. The region falls apart into pieces, each a loop at an
// even depth among the loops left with the loops directly inside it: a piece with loops
// inside is walked as far as it goes (walkComponent), the rest of it triangulated; a
// piece that is not walked, or whose triangles do not cover it exactly, is triangulated
// whole. False unless every piece's triangles turn counter-clockwise in path units and
// their border is exactly its loops, run the strip's way.
bool triangulateRest(const LoopSet& set, const std::vector<std::size_t>& left, double sign, BodyMesh& rest,
                     const std::function<void(Triangles&)>& alter) {
    const std::size_t count = left.size();
    // inside[i * count + j]: loop left[i] lies inside loop left[j].
    std::vector<char> inside(count * count, 0);
    std::vector<int> depth(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j) {
            if (j == i) continue;
            const int where = whereIs(set.loop(left[i]).front(), set.loop(left[j]), set.info(left[j]));
            if (where < 0) return false;
            inside[i * count + j] = static_cast<char>(where);
            depth[i] += where;
        }
    // Each piece is checked to cover its own region once; pieces lie apart only if no two
    // loops cross (crossing loops would let two pieces overlap).
    if (std::count_if(depth.begin(), depth.end(), [](int d) { return d % 2 == 0; }) > 1) {
        IntPaths loops;
        for (std::size_t i : left) loops.push_back(set.loop(i));
        if (pathsTouch(loops)) return false;
    }
    std::vector<IntPoint> pointOf(static_cast<std::size_t>(set.points));
    for (std::size_t i = 0; i < set.size(); ++i)
        for (std::size_t m = 0; m < set.loop(i).size(); ++m)
            pointOf[static_cast<std::size_t>(set.base[i]) + m] = set.loop(i)[m];

    Triangles tris, piece;
    std::vector<std::size_t> loops;
    std::vector<std::vector<std::int32_t>> innerLoops, polygons;
    std::vector<char> later;
    for (std::size_t i = 0; i < count; ++i) {
        if (depth[i] % 2 != 0) continue;
        loops.assign(1, left[i]);
        innerLoops.clear();
        for (std::size_t j = 0; j < count; ++j)
            if (inside[j * count + i] && depth[j] == depth[i] + 1) {
                loops.push_back(left[j]);
                innerLoops.push_back(counterClockwise(set, left[j]));
            }
        const std::vector<std::int32_t> outer = counterClockwise(set, left[i]);
        piece.clear();
        // Only the inner loops on the other outline are walked: every walked triangle then
        // climbs from one outline to the other, as the general triangulation's mostly do.
        // Between loops of one outline a walk would lay a stretch flat that the general
        // triangulation slopes, or the other way round, and the body's volume would move
        // with it: those loops are left holes of what is left, triangulated as before.
        later.clear();
        for (std::size_t l = 1; l < loops.size(); ++l) later.push_back(set.onA(loops[l]) == set.onA(left[i]));
        const bool ownOutline = std::find(later.begin(), later.end(), 1) != later.end();
        const bool walked =
            !innerLoops.empty() && walkComponent(pointOf, outer, innerLoops, later, piece, ownOutline ? 0 : kWalkRounds);
        if (walked && alter) alter(piece);
        if (!walked || !coversExactly(set, pointOf, loops, sign, piece)) {
            // The whole piece: its outer loop counter-clockwise, the loops inside clockwise.
            piece.clear();
            polygons.assign(1, outer);
            for (std::vector<std::int32_t>& g : innerLoops) polygons.emplace_back(g.rbegin(), g.rend());
            if (!triangulatePolygons(pointOf, polygons, piece) || !coversExactly(set, pointOf, loops, sign, piece))
                return false;
        }
        tris.insert(tris.end(), piece.begin(), piece.end());
    }

    // One vertex per point of the loops left, numbered in their order.
    std::vector<std::int32_t> local(static_cast<std::size_t>(set.points), -1);
    for (std::size_t i : left) {
        for (std::size_t m = 0; m < set.loop(i).size(); ++m) {
            const auto v = static_cast<std::size_t>(set.base[i]) + m;
            local[v] = static_cast<std::int32_t>(rest.vertices.size());
            MeshVertex& mv = rest.vertices.emplace_back();
            mv.position = Vec3(pathUnitsToMm(pointOf[v].X), pathUnitsToMm(pointOf[v].Y), 0.0f);
            mv.flags |= kMeshBoundaryBit;
            mv.label = set.onA(i) ? 1 : 2;
        }
    }
    rest.faces.resize(tris.size());
    for (std::size_t f = 0; f < tris.size(); ++f)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::int32_t v = local[static_cast<std::size_t>(tris[f][k])];
            if (v < 0) return false;
            rest.faces[f].vertices[k] = v;
        }
    rest.buildMeshTopology();
    return true;
}

bool walkPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest,
                const std::function<void(Triangles&)>& alter) {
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
    if (!left.empty() && !triangulateRest(set, left, sign, rest, alter)) return false;
    fillStrip(a, b, tris, mesh);
    mesh.boundaryMarked = true;
    return true;
}

}  // namespace

bool zipLoopStripPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest) {
    return zipLoopStripPartly(a, b, mesh, rest, nullptr);
}

bool zipLoopStripPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest,
                        const std::function<void(WalkedTriangles&)>& alter) {
    for (BodyMesh* m : {&mesh, &rest}) {
        m->clearBodyMesh();
        m->invalidateDerivedData();
    }
    if (walkPartly(a, b, mesh, rest, alter)) return true;
    rest.clearBodyMesh();
    rest.invalidateDerivedData();
    return false;
}

}  // namespace qv
