/*
 * Checks a triangle body mesh for tests and turns every problem found into readable text.
 * auditTopology cross-checks the mesh's own index records: each face's corners, edge slots and
 * neighbour slots against the edge records, each edge against the faces that really use it and
 * against duplicates, and each vertex's incident lists against what edges and faces imply.
 * auditClosedBody works from face corners and positions instead: it pairs directed sides to find
 * open or doubled edges, counts connected shells, sums signed volume and z range, and can call
 * findCrossingFaces, a box sweep with exact orientation signs. Both fill a MeshAuditResult through
 * a Collector, whose finish builds the final message.
 */
#include "testkit/mesh_audit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace qv::testkit {

namespace {

// Problems beyond this many are still counted but not spelled out; finish reports the remainder as
// a single "... and N more" line.
constexpr std::size_t kMaxListedProblems = 40;

// Writes into a MeshAuditResult it only refers to, so the result must outlive it; finish must be
// called last, after every fail, to build the message.
class Collector {
public:
    explicit Collector(MeshAuditResult& r) : r_(r) {}

    // Every failure clears ok and is counted, even once the list is full; the parts are joined by
    // a fold over the stream with no separator, so callers put the spaces into their string
    // pieces.
    template <typename... Parts>
    void fail(const Parts&... parts) {
        r_.ok = false;
        ++count_;
        if (r_.problems.size() >= kMaxListedProblems) return;
        std::ostringstream s;
        (s << ... << parts);
        r_.problems.push_back(s.str());
    }

    // Example: 45 failures with 40 listed gives the 40 lines, then "... and 5 more", then the
    // summary as the last line.
    void finish(const std::string& summary) {
        std::ostringstream s;
        for (const std::string& p : r_.problems) s << p << '\n';
        if (count_ > r_.problems.size()) s << "... and " << (count_ - r_.problems.size()) << " more\n";
        s << summary;
        r_.message = s.str();
    }

private:
    MeshAuditResult& r_;
    std::size_t count_ = 0;
};

// Negative indices, which the mesh uses to mean "none", count as out of range here.
bool inRange(std::int32_t i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

// The order matters: (a, b) and (b, a) give different keys, which auditClosedBody relies on to
// tell the two directions of a side apart. Going through uint32 keeps a negative index from
// sign-extending into the high half. Example: a = 1, b = 2 gives 0x0000000100000002.
std::uint64_t pairKey(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

// Orientation of d against the plane through a, b, c: +1, -1, or 0 when d lies on it or so
// close that the sign cannot be told in double arithmetic. The bound is the classic static
// filter for this determinant (it covers the rounding of the differences, the products and
// the sums), so a non-zero answer is always the true sign; zero may hide a sign at the
// level of 1e-15 of the coordinates' size.
int orientation(const double* a, const double* b, const double* c, const double* d) {
    // Differences against d first, so det is the determinant of the three edge vectors running
    // from d to a, b and c.
    const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
    const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
    const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    // The same products taken with absolute values; scaled by bound it is the largest error the
    // rounding could add to det, so a det beyond it cannot have the wrong sign.
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
    constexpr double eps = 1.1102230246251565e-16;  // 2^-53
    constexpr double bound = (7.0 + 56.0 * eps) * eps;
    if (det > bound * permanent) return 1;
    if (-det > bound * permanent) return -1;
    return 0;
}

// Double-precision point for the sign tests and grading; orientation takes the raw array v.
struct Point3 {
    double v[3];
    double operator[](int i) const { return v[i]; }
};

Point3 toPoint(const Vec3& p) { return {{double(p.x), double(p.y), double(p.z)}}; }
Point3 minus(const Point3& a, const Point3& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
Point3 crossOf(const Point3& a, const Point3& b) {
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
double dotOf(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double lengthOf(const Point3& a) { return std::sqrt(dotOf(a, a)); }

// Does the edge p-q pass strictly through the inside of triangle t? Then how deep (see
// CrossingPair::depth) and where; otherwise a negative depth.
double edgeThroughTriangle(const Point3& p, const Point3& q, const Point3 (&t)[3], Point3& at) {
    // p and q must lie strictly on opposite sides of the triangle's plane; an edge that only
    // touches the plane counts as not crossing.
    const int sp = orientation(t[0].v, t[1].v, t[2].v, p.v);
    const int sq = orientation(t[0].v, t[1].v, t[2].v, q.v);
    if (sp == 0 || sq == 0 || sp == sq) return -1.0;
    // The line through p and q must also pass inside all three sides, which shows as one shared
    // non-zero sign; a zero means it meets a side or corner exactly, and that is not counted.
    const int s0 = orientation(p.v, q.v, t[0].v, t[1].v);
    const int s1 = orientation(p.v, q.v, t[1].v, t[2].v);
    const int s2 = orientation(p.v, q.v, t[2].v, t[0].v);
    if (s0 == 0 || s0 != s1 || s1 != s2) return -1.0;

    // The signs are settled; the sizes below only grade the finding.
    const Point3 n = crossOf(minus(t[1], t[0]), minus(t[2], t[0]));
    const double nl = lengthOf(n);
    // A triangle whose normal has zero or NaN length has passed the sign tests, so it is reported
    // as a crossing of depth 0, which the caller still counts since it only skips negative depths.
    if (!(nl > 0.0)) return 0.0;
    // dp and dq are signed distances of p and q from the plane and have opposite signs here, so
    // share lies in (0, 1) and at is where the edge meets the plane. Example: dp = 1, dq = -3
    // gives share 0.25.
    const double dp = dotOf(minus(p, t[0]), n) / nl;
    const double dq = dotOf(minus(q, t[0]), n) / nl;
    const double share = dp / (dp - dq);
    at = {{p[0] + share * (q[0] - p[0]), p[1] + share * (q[1] - p[1]), p[2] + share * (q[2] - p[2])}};
    // The depth is the smaller of how far the edge reaches past the plane on either side and how
    // far the meeting point lies inside each side of the triangle, so a graze near a side and a
    // barely poking end both read as shallow.
    double depth = std::min(std::fabs(dp), std::fabs(dq));
    for (int i = 0; i < 3; ++i) {
        const Point3 side = minus(t[(i + 1) % 3], t[i]);
        const double sl = lengthOf(side);
        if (sl > 0.0) depth = std::min(depth, lengthOf(crossOf(side, minus(at, t[i]))) / sl);
    }
    return depth;
}

// Axis-aligned box of one face in float, indexed by axis 0..2.
struct FaceBox {
    float lo[3], hi[3];
};

// Disjoint sets over vertex indices: find halves the path as it climbs, and unite links one root
// under the other with no ranks.
struct UnionFind {
    std::vector<std::size_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
    std::size_t find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void unite(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

}  // namespace

// Prints only the message, so a test can stream a result straight into its failure output.
std::ostream& operator<<(std::ostream& os, const MeshAuditResult& r) { return os << r.message; }

namespace {

// One line per pair: the two face numbers, the depth, the meeting point, then the three corners of
// each face with " / " between the faces.
void describeCrossing(std::ostream& os, const CrossingPair& p) {
    auto corners = [&](const Vec3(&c)[3]) {
        for (int i = 0; i < 3; ++i) os << (i ? " " : "") << '(' << c[i].x << ", " << c[i].y << ", " << c[i].z << ')';
    };
    os << "faces " << p.faceA << " and " << p.faceB << " cross by " << p.depth << " mm at (" << p.at.x << ", "
       << p.at.y << ", " << p.at.z << "): ";
    corners(p.cornersA);
    os << " / ";
    corners(p.cornersB);
}

}  // namespace

// Summary first, then each kept pair on its own indented line, deepest first as findCrossingFaces
// orders them.
std::ostream& operator<<(std::ostream& os, const CrossingReport& r) {
    os << r.pairs << " crossing face pair(s), deepest " << r.worstDepth << " mm";
    for (const CrossingPair& p : r.deepest) {
        os << "\n  ";
        describeCrossing(os, p);
    }
    return os;
}

// listed caps how many of the deepest pairs are kept with their corners; pairs and worstDepth
// still count every crossing. Faces with out-of-range or repeated corners are left out, and their
// boxes are never read.
CrossingReport findCrossingFaces(const BodyMesh& mesh, std::size_t listed) {
    CrossingReport report;
    const std::size_t V = mesh.vertices.size();
    std::vector<std::size_t> faces;
    std::vector<FaceBox> boxes(mesh.faces.size());
    // The extent of all kept faces starts empty (+inf .. -inf) and only serves to choose the sweep
    // axis below.
    float extentLo[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::infinity()};
    float extentHi[3] = {-extentLo[0], -extentLo[1], -extentLo[2]};
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const MeshFace& face = mesh.faces[f];
        const std::int32_t a = face.vertices[0], b = face.vertices[1], d = face.vertices[2];
        if (!inRange(a, V) || !inRange(b, V) || !inRange(d, V) || a == b || b == d || a == d) continue;
        FaceBox& box = boxes[f];
        for (int k = 0; k < 3; ++k) {
            box.lo[k] = std::numeric_limits<float>::infinity();
            box.hi[k] = -box.lo[k];
        }
        for (std::int32_t v : face.vertices) {
            const Vec3& p = mesh.vertices[static_cast<std::size_t>(v)].position;
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                box.lo[k] = std::min(box.lo[k], c[k]);
                box.hi[k] = std::max(box.hi[k], c[k]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            extentLo[k] = std::min(extentLo[k], box.lo[k]);
            extentHi[k] = std::max(extentHi[k], box.hi[k]);
        }
        faces.push_back(f);
    }
    // No usable face gives an empty report with all counts zero.
    if (faces.empty()) return report;

    // Sweep along the body's longest axis: a face meets only the faces whose boxes start
    // before its own box ends on that axis; the other two axes sort out most of those.
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (extentHi[k] - extentLo[k] > extentHi[axis] - extentLo[axis]) axis = k;
    }
    const int other1 = (axis + 1) % 3, other2 = (axis + 2) % 3;
    // Ties are broken by face index, so the visiting order, and with it which pairs are kept at
    // equal depth, does not depend on the sort.
    std::sort(faces.begin(), faces.end(), [&](std::size_t x, std::size_t y) {
        return boxes[x].lo[axis] < boxes[y].lo[axis] || (boxes[x].lo[axis] == boxes[y].lo[axis] && x < y);
    });

    auto cornersOf = [&](std::size_t f, Vec3(&out)[3]) {
        for (int i = 0; i < 3; ++i) out[i] = mesh.vertices[static_cast<std::size_t>(mesh.faces[f].vertices[i])].position;
    };
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::size_t f = faces[i];
        const FaceBox& bf = boxes[f];
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            const std::size_t g = faces[j];
            const FaceBox& bg = boxes[g];
            // Faces are sorted by box start, so once one starts past f's end on the sweep axis all
            // later ones do too.
            if (bg.lo[axis] > bf.hi[axis]) break;
            if (bg.lo[other1] > bf.hi[other1] || bf.lo[other1] > bg.hi[other1]) continue;
            if (bg.lo[other2] > bf.hi[other2] || bf.lo[other2] > bg.hi[other2]) continue;
            // candidatePairs counts pairs whose boxes overlap on all three axes, before any
            // geometry is tested.
            ++report.candidatePairs;

            Vec3 ca[3], cb[3];
            cornersOf(f, ca);
            cornersOf(g, cb);
            // Corners are matched by position, not by index, so faces that meet at one point
            // through different vertex indices still count as sharing it; with one match, sharedA
            // and sharedB hold that corner's place in each face.
            int shared = 0, sharedA = -1, sharedB = -1;
            for (int u = 0; u < 3; ++u) {
                for (int w = 0; w < 3; ++w) {
                    if (ca[u] == cb[w]) {
                        ++shared;
                        sharedA = u;
                        sharedB = w;
                    }
                }
            }
            if (shared >= 2) continue;  // neighbours across an edge, or a face and its double
            const Point3 pa[3] = {toPoint(ca[0]), toPoint(ca[1]), toPoint(ca[2])};
            const Point3 pb[3] = {toPoint(cb[0]), toPoint(cb[1]), toPoint(cb[2])};
            double depth = -1.0;
            Point3 at{}, hit{};
            // With one corner in common, only the edge opposite it can pass through the other
            // face: the two edges from the common corner leave the other face's plane there.
            auto tryEdges = [&](const Point3(&from)[3], int skipCorner, const Point3(&into)[3]) {
                for (int e = 0; e < 3; ++e) {
                    // Edge e runs from corner e to corner e + 1, so it touches the common corner
                    // when either end is that corner.
                    if (skipCorner >= 0 && (e == skipCorner || (e + 1) % 3 == skipCorner)) continue;
                    const double d = edgeThroughTriangle(from[e], from[(e + 1) % 3], into, hit);
                    // Each face's edges are tried against the other face, and only the deepest
                    // finding and its point are kept.
                    if (d > depth) {
                        depth = d;
                        at = hit;
                    }
                }
            };
            tryEdges(pa, shared == 1 ? sharedA : -1, pb);
            tryEdges(pb, shared == 1 ? sharedB : -1, pa);
            // No edge of either face passed through the other, so the pair does not cross.
            if (depth < 0.0) continue;

            ++report.pairs;
            report.worstDepth = std::max(report.worstDepth, depth);
            if (listed == 0) continue;
            // A full list drops any pair no deeper than its shallowest entry; otherwise the
            // shallowest is popped and the new pair goes before the first shallower one, keeping
            // deepest-first order with earlier finds first among equals. Example with listed = 2
            // holding depths 3 and 1: a new 2 pops the 1 and lands after the 3.
            if (report.deepest.size() == listed && !(depth > report.deepest.back().depth)) continue;
            CrossingPair pair;
            // Lower index first, so a pair reads the same whichever face the sweep met first.
            pair.faceA = std::min(f, g);
            pair.faceB = std::max(f, g);
            pair.depth = depth;
            pair.at = Vec3(float(at[0]), float(at[1]), float(at[2]));
            cornersOf(pair.faceA, pair.cornersA);
            cornersOf(pair.faceB, pair.cornersB);
            if (report.deepest.size() == listed) report.deepest.pop_back();
            auto place = std::find_if(report.deepest.begin(), report.deepest.end(),
                                      [&](const CrossingPair& p) { return p.depth < depth; });
            report.deepest.insert(place, pair);
        }
    }
    return report;
}

// Runs the full check with a default TopologyExpectation.
MeshAuditResult auditTopology(const BodyMesh& mesh) { return auditTopology(mesh, TopologyExpectation{}); }

MeshAuditResult auditTopology(const BodyMesh& mesh, const TopologyExpectation& expect) {
    MeshAuditResult r;
    r.vertexCount = mesh.vertices.size();
    r.edgeCount = mesh.edges.size();
    r.faceCount = mesh.faces.size();
    Collector c(r);
    const std::size_t V = r.vertexCount, E = r.edgeCount, F = r.faceCount;

    // Which faces each edge serves, seen from the faces.
    std::vector<std::vector<std::int32_t>> facesOfEdge(E);
    // Each in-range edge slot records its face here, so each edge's own face0 and face1 can later
    // be checked against the faces that really use it.
    for (std::size_t f = 0; f < F; ++f) {
        const MeshFace& face = mesh.faces[f];
        bool cornersOk = true;
        for (int i = 0; i < 3; ++i) {
            if (!inRange(face.vertices[i], V)) {
                c.fail("face ", f, ": corner ", i, " = ", face.vertices[i], " out of range");
                cornersOk = false;
            }
        }
        // Distinctness is checked only when all corners are in range, so one bad face does not
        // raise a second message.
        if (cornersOk && (face.vertices[0] == face.vertices[1] || face.vertices[1] == face.vertices[2] ||
                          face.vertices[0] == face.vertices[2])) {
            c.fail("face ", f, ": corners not distinct (", face.vertices[0], ", ", face.vertices[1], ", ",
                   face.vertices[2], ")");
        }
        // Slot i stands for the side from corner i to corner i + 1; the edge record may run either
        // way along it.
        for (int i = 0; i < 3; ++i) {
            const std::int32_t e = face.edges[i];
            if (!inRange(e, E)) {
                c.fail("face ", f, ": edge slot ", i, " = ", e, " out of range");
                continue;
            }
            facesOfEdge[static_cast<std::size_t>(e)].push_back(static_cast<std::int32_t>(f));
            const MeshEdge& edge = mesh.edges[static_cast<std::size_t>(e)];
            const std::int32_t a = face.vertices[i], b = face.vertices[(i + 1) % 3];
            if (!((edge.start == a && edge.end == b) || (edge.start == b && edge.end == a))) {
                c.fail("face ", f, ": edge slot ", i, " = ", e, " joins ", edge.start, "-", edge.end,
                       ", not corners ", a, "-", b);
            }
            if (edge.face0 != static_cast<std::int32_t>(f) && edge.face1 != static_cast<std::int32_t>(f)) {
                c.fail("face ", f, ": edge ", e, " does not list the face (faces ", edge.face0, ", ", edge.face1, ")");
            }
            // Whichever of the edge's faces is not f; if f is in neither, face0 is taken and the
            // slot is still checked against it.
            const std::int32_t other = edge.face0 == static_cast<std::int32_t>(f) ? edge.face1 : edge.face0;
            if (face.neighbours[i] != other) {
                c.fail("face ", f, ": neighbour slot ", i, " = ", face.neighbours[i], ", expected ", other);
            } else if (other >= 0) {
                if (!inRange(other, F)) {
                    c.fail("face ", f, ": neighbour ", other, " out of range");
                    continue;
                }
                const MeshFace& g = mesh.faces[static_cast<std::size_t>(other)];
                bool back = false;
                for (int j = 0; j < 3; ++j) back = back || (g.edges[j] == e && g.neighbours[j] == static_cast<std::int32_t>(f));
                if (!back) c.fail("face ", other, ": does not point back to neighbour ", f, " across edge ", e);
            }
        }
    }

    // Keys use the smaller end first, so a-b and b-a collide; the message names the first edge
    // index seen with those ends.
    std::unordered_map<std::uint64_t, std::size_t> seen;
    for (std::size_t e = 0; e < E; ++e) {
        const MeshEdge& edge = mesh.edges[e];
        if (!inRange(edge.start, V) || !inRange(edge.end, V)) {
            c.fail("edge ", e, ": ends ", edge.start, "-", edge.end, " out of range");
            continue;
        }
        if (edge.start == edge.end) c.fail("edge ", e, ": both ends are vertex ", edge.start);
        const auto key = pairKey(std::min(edge.start, edge.end), std::max(edge.start, edge.end));
        if (auto [it, fresh] = seen.emplace(key, e); !fresh) {
            c.fail("edge ", e, ": duplicates edge ", it->second, " (", edge.start, "-", edge.end, ")");
        }
        // An edge with no faces passes only when the expectation allows orphans; a face1 without a
        // face0 always fails.
        const bool orphan = edge.face0 < 0 && edge.face1 < 0;
        if (edge.face0 < 0 && !(orphan && expect.allowOrphanEdges)) c.fail("edge ", e, ": no face0");
        if (edge.face0 >= 0 && edge.face0 == edge.face1) c.fail("edge ", e, ": face0 = face1 = ", edge.face0);
        std::vector<std::int32_t> named;
        for (std::int32_t f : {edge.face0, edge.face1}) {
            if (f < 0) continue;
            if (!inRange(f, F)) {
                c.fail("edge ", e, ": face ", f, " out of range");
                continue;
            }
            named.push_back(f);
        }
        // Copied because the lists are sorted to compare as sets; a face using one edge in two
        // slots appears twice in users and so never matches.
        std::vector<std::int32_t> users = facesOfEdge[e];
        std::sort(named.begin(), named.end());
        std::sort(users.begin(), users.end());
        if (named != users) {
            std::ostringstream u;
            for (std::int32_t f : users) u << ' ' << f;
            c.fail("edge ", e, ": names faces ", edge.face0, ", ", edge.face1, " but is used by faces", u.str());
        }
        // face0 must run the edge start->end in its own winding, so face1 is the one expected to
        // run it backwards; face1's winding is not checked here.
        if (inRange(edge.face0, F)) {
            const MeshFace& f0 = mesh.faces[static_cast<std::size_t>(edge.face0)];
            bool forward = false;
            for (int i = 0; i < 3; ++i) {
                forward = forward || (f0.vertices[i] == edge.start && f0.vertices[(i + 1) % 3] == edge.end);
            }
            if (!forward) c.fail("edge ", e, ": ", edge.start, "->", edge.end, " does not follow the winding of face0 ", edge.face0);
        }
    }

    // Incident lists against the incidences seen from edges and faces.
    std::vector<std::vector<std::int32_t>> edgesAt(V), facesAt(V);
    // A self-loop edge, already reported above, is expected once at its vertex.
    for (std::size_t e = 0; e < E; ++e) {
        const MeshEdge& edge = mesh.edges[e];
        if (!inRange(edge.start, V) || !inRange(edge.end, V)) continue;
        edgesAt[static_cast<std::size_t>(edge.start)].push_back(static_cast<std::int32_t>(e));
        if (edge.end != edge.start) edgesAt[static_cast<std::size_t>(edge.end)].push_back(static_cast<std::int32_t>(e));
    }
    // Repeated corners are collapsed so a degenerate face is expected once at each of its
    // vertices.
    for (std::size_t f = 0; f < F; ++f) {
        std::vector<std::int32_t> corners(std::begin(mesh.faces[f].vertices), std::end(mesh.faces[f].vertices));
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        for (std::int32_t v : corners) {
            if (inRange(v, V)) facesAt[static_cast<std::size_t>(v)].push_back(static_cast<std::int32_t>(f));
        }
    }
    // Takes expected by value because it sorts it. Duplicates in the vertex's own list are
    // reported on their own, then removed so the set comparison does not fail again for them
    // alone.
    auto compareList = [&](std::size_t v, const char* what, const IndexList& list, std::vector<std::int32_t> expected) {
        std::vector<std::int32_t> listed(list.begin(), list.end());
        std::sort(listed.begin(), listed.end());
        if (std::adjacent_find(listed.begin(), listed.end()) != listed.end()) {
            c.fail("vertex ", v, ": ", what, " lists an entry twice");
        }
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        std::sort(expected.begin(), expected.end());
        if (listed != expected) {
            std::ostringstream l, x;
            for (std::int32_t i : listed) l << ' ' << i;
            for (std::int32_t i : expected) x << ' ' << i;
            c.fail("vertex ", v, ": ", what, " {", l.str(), " } but expected {", x.str(), " }");
        }
    };
    for (std::size_t v = 0; v < V; ++v) {
        compareList(v, "incidentEdges", mesh.vertices[v].incidentEdges, edgesAt[v]);
        compareList(v, "incidentFaces", mesh.vertices[v].incidentFaces, facesAt[v]);
    }

    // Built after every check so the word sound or FAULTY reflects them all; finish places it
    // after the listed problems.
    std::ostringstream summary;
    summary << "topology " << (r.ok ? "sound" : "FAULTY") << ": " << V << " vertices, " << E << " edges, " << F
            << " faces";
    c.finish(summary.str());
    return r;
}

// Reads only face corners and vertex positions; edge records, neighbour slots and incident lists
// are not used, so a mesh can pass here and still fail auditTopology.
MeshAuditResult auditClosedBody(const BodyMesh& mesh, const ClosedBodyExpectation& expect) {
    MeshAuditResult r;
    r.vertexCount = mesh.vertices.size();
    r.edgeCount = mesh.edges.size();
    r.faceCount = mesh.faces.size();
    Collector c(r);
    const std::size_t V = r.vertexCount, F = r.faceCount;

    if (F == 0) c.fail("no faces");
    // Each directed side from->to collects the faces that run it; in a closed, consistently wound
    // body each appears once and its reverse once.
    std::map<std::uint64_t, std::vector<std::size_t>> directed;  // ordered: stable messages
    std::vector<bool> used(V, false);
    UnionFind pieces(V);
    double volume = 0.0;
    float minZ = std::numeric_limits<float>::infinity();
    float maxZ = -std::numeric_limits<float>::infinity();
    for (std::size_t f = 0; f < F; ++f) {
        const MeshFace& face = mesh.faces[f];
        const std::int32_t a = face.vertices[0], b = face.vertices[1], d = face.vertices[2];
        if (!inRange(a, V) || !inRange(b, V) || !inRange(d, V)) {
            c.fail("face ", f, ": corner out of range (", a, ", ", b, ", ", d, ")");
            // Rejected faces add nothing to the sides, volume, z range or shells, so their gaps
            // show up again as open edges or unused vertices.
            continue;
        }
        if (a == b || b == d || a == d) {
            c.fail("face ", f, ": degenerate (", a, ", ", b, ", ", d, ")");
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            const std::int32_t from = face.vertices[i], to = face.vertices[(i + 1) % 3];
            directed[pairKey(from, to)].push_back(f);
            const auto v = static_cast<std::size_t>(from);
            // Only the from end is marked and measured, but each corner is the from end of exactly
            // one side, so all three are covered.
            used[v] = true;
            pieces.unite(v, static_cast<std::size_t>(to));
            const float z = mesh.vertices[v].position.z;
            minZ = std::min(minZ, z);
            maxZ = std::max(maxZ, z);
        }
        const Vec3& p0 = mesh.vertices[static_cast<std::size_t>(a)].position;
        const Vec3& p1 = mesh.vertices[static_cast<std::size_t>(b)].position;
        const Vec3& p2 = mesh.vertices[static_cast<std::size_t>(d)].position;
        // Signed tetrahedron volume against the origin, in double.
        const double cx = double(p1.y) * p2.z - double(p1.z) * p2.y;
        const double cy = double(p1.z) * p2.x - double(p1.x) * p2.z;
        const double cz = double(p1.x) * p2.y - double(p1.y) * p2.x;
        // Summed over a closed body this gives the enclosed volume wherever the origin lies,
        // positive when faces wind counter-clockwise seen from outside. Example: the face (1,0,0),
        // (0,1,0), (0,0,1) adds 1/6.
        volume += (double(p0.x) * cx + double(p0.y) * cy + double(p0.z) * cz) / 6.0;
    }
    for (const auto& [key, users] : directed) {
        // The key's two halves give the side back, from in the high half and to in the low.
        const auto from = static_cast<std::int32_t>(key >> 32);
        const auto to = static_cast<std::int32_t>(key & 0xffffffffu);
        // Two faces running a side the same way means a flipped neighbour or more than two faces
        // on that edge.
        if (users.size() > 1) {
            c.fail("directed edge ", from, "->", to, " used by ", users.size(), " faces (first ", users[0], ", ",
                   users[1], "): inconsistent orientation or more than two faces on an edge");
        }
        // A side with no reverse is a hole; each such directed side is reported once, naming its
        // first face.
        auto reverse = directed.find(pairKey(to, from));
        if (reverse == directed.end()) {
            c.fail("edge ", from, "-", to, " of face ", users[0], " is open (no face runs ", to, "->", from, ")");
        }
    }
    // One shell per union-find root among used vertices: pieces sharing any vertex index count as
    // one, while pieces that only touch by position stay separate.
    std::size_t shells = 0;
    for (std::size_t v = 0; v < V; ++v) {
        if (!used[v]) {
            c.fail("vertex ", v, ": used by no face");
            continue;
        }
        if (pieces.find(v) == v) ++shells;
    }
    r.shells = static_cast<int>(shells);
    r.volume = volume;
    // With no faces the z range reads 0 .. 0 instead of the infinities it started from.
    r.minZ = F > 0 ? minZ : 0.0f;
    r.maxZ = F > 0 ? maxZ : 0.0f;
    // Written with ! so a NaN volume fails too; a body wound inside out has negative volume and
    // fails as well.
    if (!(volume > expect.minVolume)) c.fail("signed volume ", volume, " is not above ", expect.minVolume);
    // A negative expected count turns the shell check off.
    if (expect.shells >= 0 && r.shells != expect.shells) c.fail("shells ", r.shells, ", expected ", expect.shells);
    // Checked only when a lowest z is expected; the ! form also fails on a NaN difference.
    if (expect.minZ && !(std::fabs(r.minZ - *expect.minZ) <= expect.zTolerance)) {
        c.fail("lowest z ", r.minZ, ", expected ", *expect.minZ);
    }
    if (expect.maxZ && !(std::fabs(r.maxZ - *expect.maxZ) <= expect.zTolerance)) {
        c.fail("highest z ", r.maxZ, ", expected ", *expect.maxZ);
    }
    if (expect.checkCrossings) {
        // Up to five deepest pairs are kept, and each is added as its own indented problem line
        // under the count.
        r.crossings = findCrossingFaces(mesh, 5);
        if (r.crossings.pairs > 0) {
            c.fail("faces pass through each other: ", r.crossings.pairs, " pair(s), deepest ", r.crossings.worstDepth,
                   " mm");
            for (const CrossingPair& p : r.crossings.deepest) {
                std::ostringstream s;
                describeCrossing(s, p);
                c.fail("  ", s.str());
            }
        }
    }

    std::ostringstream summary;
    summary << "closed body " << (r.ok ? "sound" : "FAULTY") << ": " << V << " vertices, " << F << " faces, "
            << r.shells << " shell(s), volume " << r.volume << ", z " << r.minZ << " .. " << r.maxZ;
    if (expect.checkCrossings) summary << ", " << r.crossings.pairs << " crossing face pair(s)";
    c.finish(summary.str());
    return r;
}

// Shorthand with the shell count and z range set and every other field from
// ClosedBodyExpectation's defaults.
MeshAuditResult auditClosedBody(const BodyMesh& mesh, int shells, float minZ, float maxZ) {
    return auditClosedBody(mesh, ClosedBodyExpectation().withShells(shells).withZRange(minZ, maxZ));
}

}  // namespace qv::testkit
