/*
 * Audits a triangle body without the builders' own code: positions are first welded by exact value
 * into dense ids, and those ids drive every later step. shellsOf joins the welded corners of each
 * face with a union-find, then tallies faces, distinct vertices, distinct edges, signed volume and
 * z range for each connected set, in order of the set's first face. sliceRegion cuts each face
 * that straddles height z into a directed segment, chains the segments into loops through the
 * welded edges they share, and unions the loops with Clipper in thousandths of a millimetre.
 * regionArea, xorArea and ringRegion compare such a region with an expected one in the same units.
 */
#include "slice_audit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>

namespace qv::testkit {
namespace {

// Orders positions by (x, y, z) so that a std::map can key them exactly. No tolerance is applied,
// so two positions that differ in the last bit get different ids.
struct PosKey {
    float x, y, z;
    bool operator<(const PosKey& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};

// Exact-position welding: one id per distinct position (-0 and 0 are the same).
std::vector<int> weld(const TriangleSoup& soup, int* count) {
    // ids.size() before the insert is the next free id, so ids run densely from 0 in order of
    // first appearance. emplace leaves an existing entry as it is, so a repeated position gets
    // back the id it was first given.
    std::map<PosKey, int> ids;
    std::vector<int> out(soup.positions.size());
    for (size_t i = 0; i < soup.positions.size(); ++i) {
        const Vec3& p = soup.positions[i];
        // Adding 0.0f turns -0 into +0, so the key that is stored is +0 whichever sign came first.
        PosKey k{p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
        auto [it, inserted] = ids.emplace(k, static_cast<int>(ids.size()));
        out[i] = it->second;
    }
    *count = static_cast<int>(ids.size());
    return out;
}

// Signed volume of the tetrahedron from the origin to the triangle: the scalar triple product
// a·(b×c) over 6, in double. Over a closed surface whose faces run counter-clockwise seen from
// outside, the origin terms cancel and the sum is the enclosed volume. Example: a=(1,0,0),
// b=(0,1,0), c=(0,0,1) gives 1/6.
double faceVolume(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z, cx = c.x, cy = c.y, cz = c.z;
    return (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
}

// Union-find root with path halving: each step points a at its grandparent, so later lookups get
// shorter. parent is changed in place.
int findRoot(std::vector<int>& parent, int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
}

}  // namespace

// Faces keep their order, and their indices still refer to mesh.vertices, since positions are
// copied one for one.
TriangleSoup soupOf(const BodyMesh& mesh) {
    TriangleSoup soup;
    soup.positions.reserve(mesh.vertices.size());
    for (const MeshVertex& v : mesh.vertices) soup.positions.push_back(v.position);
    soup.triangles.reserve(mesh.faces.size());
    for (const MeshFace& f : mesh.faces) soup.triangles.push_back({f.vertices[0], f.vertices[1], f.vertices[2]});
    return soup;
}

// Every original vertex with a given welded id has the same position, so writing each one in turn
// leaves that shared position. Faces keep their order and are remapped through id. A face whose
// corners now share an id is kept as it is.
BodyMesh weldedByPosition(const BodyMesh& mesh) {
    const TriangleSoup soup = soupOf(mesh);
    int count = 0;
    const std::vector<int> id = weld(soup, &count);
    BodyMesh out;
    out.vertices.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < soup.positions.size(); ++i) out.vertices[id[i]].position = soup.positions[i];
    out.faces.resize(soup.triangles.size());
    for (size_t f = 0; f < soup.triangles.size(); ++f)
        for (int k = 0; k < 3; ++k) out.faces[f].vertices[k] = id[soup.triangles[f][k]];
    return out;
}

// Each face is taken on its own, so the total is only the enclosed volume when the soup is closed.
// For a cavity, the faces facing inward subtract.
double signedVolume(const TriangleSoup& soup) {
    double v = 0.0;
    for (const auto& t : soup.triangles)
        v += faceVolume(soup.positions[t[0]], soup.positions[t[1]], soup.positions[t[2]]);
    return v;
}

std::vector<ShellInfo> shellsOf(const TriangleSoup& soup) {
    int nv = 0;
    const std::vector<int> id = weld(soup, &nv);
    // Corners are joined by welded id, so faces that meet only by equal positions still end up in
    // one shell.
    std::vector<int> parent(nv);
    std::iota(parent.begin(), parent.end(), 0);
    for (const auto& t : soup.triangles) {
        int r0 = findRoot(parent, id[t[0]]);
        for (int k = 1; k < 3; ++k) {
            int rk = findRoot(parent, id[t[k]]);
            // Each other corner's root is hung under the first corner's root, which merges the
            // sets of all three corners.
            if (rk != r0) parent[rk] = r0;
        }
    }
    std::map<int, int> shellOfRoot;  // root -> shell index, by first face
    std::vector<ShellInfo> shells;
    std::vector<std::vector<int>> shellVerts;
    std::vector<std::map<std::pair<int, int>, int>> shellEdges;
    for (const auto& t : soup.triangles) {
        const int root = findRoot(parent, id[t[0]]);
        // The first face found with a new root opens a shell. Its z range starts from that face's
        // first corner, so min and max need no sentinel values.
        auto [it, inserted] = shellOfRoot.emplace(root, static_cast<int>(shells.size()));
        if (inserted) {
            shells.emplace_back();
            shells.back().minZ = soup.positions[t[0]].z;
            shells.back().maxZ = soup.positions[t[0]].z;
            shellVerts.emplace_back();
            shellEdges.emplace_back();
        }
        const int s = it->second;
        ShellInfo& sh = shells[s];
        sh.faces += 1;
        sh.volume += faceVolume(soup.positions[t[0]], soup.positions[t[1]], soup.positions[t[2]]);
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = soup.positions[t[k]];
            sh.minZ = std::min(sh.minZ, p.z);
            sh.maxZ = std::max(sh.maxZ, p.z);
            // Welded ids are collected with repeats and made unique after the loop.
            shellVerts[s].push_back(id[t[k]]);
            const int a = id[t[k]], b = id[t[(k + 1) % 3]];
            // Edges are keyed by their sorted welded ids, so the two faces on an edge count it
            // once. The map keeps a count for each edge, but only the number of keys is read
            // below.
            shellEdges[s][{std::min(a, b), std::max(a, b)}] += 1;
        }
    }
    for (size_t s = 0; s < shells.size(); ++s) {
        auto& v = shellVerts[s];
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        shells[s].vertices = static_cast<int>(v.size());
        shells[s].edges = static_cast<int>(shellEdges[s].size());
        // V − E + F for each shell. Example: a box made of 12 triangles has 8 vertices, 18 edges
        // (12 sides and 6 diagonals) and 12 faces, which gives 2.
        shells[s].euler = shells[s].vertices - shells[s].edges + shells[s].faces;
    }
    return shells;
}

bool sliceRegion(const TriangleSoup& soup, float z, ClipperLib::Paths& region, std::string* error) {
    // The one-rule form: positive winding, so loops that wind the other way subtract.
    return sliceRegion(soup, z, region, ClipperLib::pftPositive, error);
}

bool sliceRegion(const TriangleSoup& soup, float z, ClipperLib::Paths& region, ClipperLib::PolyFillType fill,
                 std::string* error) {
    // region is cleared first, so every early failure leaves it empty.
    region.clear();
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    int nv = 0;
    // The weld is redone for each slice. Its ids order each edge's ends in crossing and key the
    // edges in chaining.
    const std::vector<int> id = weld(soup, &nv);
    // Crossing point of an edge in mm, computed from its welded ends in a fixed order so that
    // both faces on the edge get the very same point.
    auto crossing = [&](int va, int vb) {
        // The order comes from welded ids, not raw indices, so two faces that index the same
        // positions through different vertices still interpolate from the same end.
        if (id[va] > id[vb]) std::swap(va, vb);
        const Vec3& a = soup.positions[va];
        const Vec3& b = soup.positions[vb];
        // The ends lie on opposite sides and neither is on the plane, so the divisor is nonzero
        // and t lies strictly between 0 and 1. Example: a.z = 0, b.z = 2, z = 0.5 gives t = 0.25.
        const double t = (static_cast<double>(z) - a.z) / (static_cast<double>(b.z) - a.z);
        return std::make_pair(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
    };
    using Pt = std::pair<long long, long long>;
    // Turns mm into integer thousandths, rounded to nearest. Example: 12.3456 mm becomes 12346.
    auto rounded = [](std::pair<double, double> p) {
        return Pt(std::llround(p.first * 1000.0), std::llround(p.second * 1000.0));
    };
    struct Seg { Pt from, to; std::pair<int, int> edgeFrom, edgeTo; };
    std::vector<Seg> segs;
    for (const auto& t : soup.triangles) {
        const Vec3& p0 = soup.positions[t[0]];
        const Vec3& p1 = soup.positions[t[1]];
        const Vec3& p2 = soup.positions[t[2]];
        // Any corner exactly at z refuses the whole slice, so callers must pick z between vertex
        // heights.
        if (p0.z == z || p1.z == z || p2.z == z) return fail("a vertex lies on the slicing plane");
        std::vector<std::pair<int, int>> crossed;
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            const bool below = soup.positions[a].z < z, belowB = soup.positions[b].z < z;
            // An edge is crossed when its ends fall on different sides, taking "below" as strictly
            // less than z.
            if (below != belowB) crossed.push_back({a, b});
        }
        // A face wholly above or wholly below the plane adds no segment.
        if (crossed.empty()) continue;
        if (crossed.size() != 2) return fail("face crossed an odd number of times");
        // Material lies to the left of the slice line: its direction is up x normal.
        const Vec3 n = Vec3::cross(p1 - p0, p2 - p0);
        // (−n.y, n.x) is the up axis crossed with n. Example: an outward normal along +x gives the
        // direction +y, and while moving along +y the material at −x lies to the left.
        const double dx = -n.y, dy = n.x;
        Seg s;
        const auto from = crossing(crossed[0].first, crossed[0].second);
        const auto to = crossing(crossed[1].first, crossed[1].second);
        s.from = rounded(from);
        s.to = rounded(to);
        // Crossed edges are keyed by sorted welded ids, the same key the neighbouring face
        // computes for that edge.
        auto key = [&](std::pair<int, int> e) {
            int a = id[e.first], b = id[e.second];
            return std::make_pair(std::min(a, b), std::max(a, b));
        };
        s.edgeFrom = key(crossed[0]);
        s.edgeTo = key(crossed[1]);
        // The direction comes from the unrounded points: just above a row of vertices the two
        // crossings can round to one point and the rounded segment has no direction.
        const double along = (to.first - from.first) * dx + (to.second - from.second) * dy;
        // Points and edge keys are swapped together, so edgeFrom stays the edge at which the
        // directed segment starts.
        if (along < 0) {
            std::swap(s.from, s.to);
            std::swap(s.edgeFrom, s.edgeTo);
        }
        segs.push_back(s);
    }
    // Chain by the crossed edge (robust even where rounding makes points coincide).
    std::map<std::pair<int, int>, std::vector<int>> startsAt;
    // Segments are indexed by the edge they start on. On a closed body, the edge where one segment
    // ends is where the next face's segment starts.
    for (size_t i = 0; i < segs.size(); ++i) startsAt[segs[i].edgeFrom].push_back(static_cast<int>(i));
    std::vector<char> used(segs.size(), 0);
    ClipperLib::Paths loops;
    // Each unused segment starts a loop. The walk follows edgeTo to a segment that starts on that
    // edge and stops when it is back at segment i. Only start points are pushed, so a loop of n
    // segments has n points and is closed implicitly.
    for (size_t i = 0; i < segs.size(); ++i) {
        if (used[i]) continue;
        ClipperLib::Path loop;
        int cur = static_cast<int>(i);
        while (true) {
            used[cur] = 1;
            loop.push_back(ClipperLib::IntPoint(segs[cur].from.first, segs[cur].from.second));
            auto it = startsAt.find(segs[cur].edgeTo);
            if (it == startsAt.end()) return fail("open slice chain (the body is not closed)");
            int next = -1;
            for (int cand : it->second)
                if (!used[cand] || cand == static_cast<int>(i)) { next = cand; break; }
            // When every segment on that edge is taken, the slice is refused instead of walking
            // on.
            if (next < 0) return fail("slice chain runs into a used segment");
            if (next == static_cast<int>(i)) break;
            cur = next;
        }
        loops.push_back(loop);
    }
    ClipperLib::Clipper c;
    c.AddPaths(loops, ClipperLib::ptSubject, true);
    // The union merges the loops under the chosen rule. With pftPositive, a clockwise loop nested
    // in a counter-clockwise one takes its area away. Rounded points that coincide are left for
    // Clipper to handle.
    c.Execute(ClipperLib::ctUnion, region, fill, fill);
    return true;
}

// Tries each rotation of b against a, in quadratic time. The direction counts, so a reversed path
// is not the same cycle, and two empty paths give false because no rotation is tried.
bool sameCycle(const ClipperLib::Path& a, const ClipperLib::Path& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t s = 0; s < b.size(); ++s) {
        bool all = true;
        for (std::size_t k = 0; k < a.size() && all; ++k) all = a[k] == b[(s + k) % b.size()];
        if (all) return true;
    }
    return false;
}

// Clipper's signed areas are summed, so holes wound opposite to their outers subtract. Dividing by
// 1e6 turns square thousandths into mm²: a square 1000 units on a side gives 1.0.
double regionArea(const ClipperLib::Paths& region) {
    double a = 0.0;
    for (const auto& p : region) a += ClipperLib::Area(p);
    return a / 1.0e6;
}

// Both inputs are read with the non-zero rule, so overlapping paths within one input do not cancel
// each other.
double xorArea(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    c.AddPaths(b, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctXor, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return regionArea(out);
}

// Each side is filled even-odd on its own, so paths nested within outline itself already make
// holes before inner is taken away.
ClipperLib::Paths ringRegion(const ClipperLib::Paths& outline, const ClipperLib::Paths& inner) {
    ClipperLib::Clipper c;
    c.AddPaths(outline, ClipperLib::ptSubject, true);
    if (!inner.empty()) c.AddPaths(inner, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctDifference, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    return out;
}

}  // namespace qv::testkit
