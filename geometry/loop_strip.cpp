#include "geometry/loop_strip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

}  // namespace

bool zipLoopStrip(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, bool links) {
    mesh.clearBodyMesh();
    mesh.invalidateDerivedData();
    if (a.empty() || a.size() != b.size()) return false;
    std::vector<LoopInfo> infoA(a.size()), infoB(b.size());
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!describe(a[k], infoA[k]) || !describe(b[k], infoB[k])) return false;
    // A point on two loops (or twice on one) would become two vertices at one place.
    std::vector<std::uint64_t> keys;
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& loop : *side)
            for (const IntPoint& p : loop)
                keys.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.X)) << 32) |
                               static_cast<std::uint32_t>(p.Y));
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return false;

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
            const double d = std::fabs(s.minX - t.minX) + std::fabs(s.minY - t.minY) + std::fabs(s.maxX - t.maxX) +
                             std::fabs(s.maxY - t.maxY);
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

    std::vector<std::int32_t> baseA(a.size()), baseB(b.size());
    std::int32_t count = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        baseA[k] = count;
        count += static_cast<std::int32_t>(a[k].size());
    }
    for (std::size_t l = 0; l < b.size(); ++l) {
        baseB[l] = count;
        count += static_cast<std::int32_t>(b[l].size());
    }
    std::vector<std::array<std::int32_t, 3>> tris;
    tris.reserve(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!zipPair(a[k], baseA[k], b[partner[k]], baseB[partner[k]], sign, tris)) return false;

    mesh.vertices.resize(static_cast<std::size_t>(count));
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
    if (!links) {
        mesh.boundaryMarked = true;
        return true;
    }
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    return true;
}

}  // namespace qv
