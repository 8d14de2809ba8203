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

constexpr std::size_t kMaxListedProblems = 40;

class Collector {
public:
    explicit Collector(MeshAuditResult& r) : r_(r) {}

    template <typename... Parts>
    void fail(const Parts&... parts) {
        r_.ok = false;
        ++count_;
        if (r_.problems.size() >= kMaxListedProblems) return;
        std::ostringstream s;
        (s << ... << parts);
        r_.problems.push_back(s.str());
    }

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

bool inRange(std::int32_t i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

std::uint64_t pairKey(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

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

std::ostream& operator<<(std::ostream& os, const MeshAuditResult& r) { return os << r.message; }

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
    for (std::size_t f = 0; f < F; ++f) {
        const MeshFace& face = mesh.faces[f];
        bool cornersOk = true;
        for (int i = 0; i < 3; ++i) {
            if (!inRange(face.vertices[i], V)) {
                c.fail("face ", f, ": corner ", i, " = ", face.vertices[i], " out of range");
                cornersOk = false;
            }
        }
        if (cornersOk && (face.vertices[0] == face.vertices[1] || face.vertices[1] == face.vertices[2] ||
                          face.vertices[0] == face.vertices[2])) {
            c.fail("face ", f, ": corners not distinct (", face.vertices[0], ", ", face.vertices[1], ", ",
                   face.vertices[2], ")");
        }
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
        std::vector<std::int32_t> users = facesOfEdge[e];
        std::sort(named.begin(), named.end());
        std::sort(users.begin(), users.end());
        if (named != users) {
            std::ostringstream u;
            for (std::int32_t f : users) u << ' ' << f;
            c.fail("edge ", e, ": names faces ", edge.face0, ", ", edge.face1, " but is used by faces", u.str());
        }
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
    for (std::size_t e = 0; e < E; ++e) {
        const MeshEdge& edge = mesh.edges[e];
        if (!inRange(edge.start, V) || !inRange(edge.end, V)) continue;
        edgesAt[static_cast<std::size_t>(edge.start)].push_back(static_cast<std::int32_t>(e));
        if (edge.end != edge.start) edgesAt[static_cast<std::size_t>(edge.end)].push_back(static_cast<std::int32_t>(e));
    }
    for (std::size_t f = 0; f < F; ++f) {
        std::vector<std::int32_t> corners(std::begin(mesh.faces[f].vertices), std::end(mesh.faces[f].vertices));
        std::sort(corners.begin(), corners.end());
        corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
        for (std::int32_t v : corners) {
            if (inRange(v, V)) facesAt[static_cast<std::size_t>(v)].push_back(static_cast<std::int32_t>(f));
        }
    }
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

    std::ostringstream summary;
    summary << "topology " << (r.ok ? "sound" : "FAULTY") << ": " << V << " vertices, " << E << " edges, " << F
            << " faces";
    c.finish(summary.str());
    return r;
}

MeshAuditResult auditClosedBody(const BodyMesh& mesh, const ClosedBodyExpectation& expect) {
    MeshAuditResult r;
    r.vertexCount = mesh.vertices.size();
    r.edgeCount = mesh.edges.size();
    r.faceCount = mesh.faces.size();
    Collector c(r);
    const std::size_t V = r.vertexCount, F = r.faceCount;

    if (F == 0) c.fail("no faces");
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
        volume += (double(p0.x) * cx + double(p0.y) * cy + double(p0.z) * cz) / 6.0;
    }
    for (const auto& [key, users] : directed) {
        const auto from = static_cast<std::int32_t>(key >> 32);
        const auto to = static_cast<std::int32_t>(key & 0xffffffffu);
        if (users.size() > 1) {
            c.fail("directed edge ", from, "->", to, " used by ", users.size(), " faces (first ", users[0], ", ",
                   users[1], "): inconsistent orientation or more than two faces on an edge");
        }
        auto reverse = directed.find(pairKey(to, from));
        if (reverse == directed.end()) {
            c.fail("edge ", from, "-", to, " of face ", users[0], " is open (no face runs ", to, "->", from, ")");
        }
    }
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
    r.minZ = F > 0 ? minZ : 0.0f;
    r.maxZ = F > 0 ? maxZ : 0.0f;
    if (!(volume > expect.minVolume)) c.fail("signed volume ", volume, " is not above ", expect.minVolume);
    if (expect.shells >= 0 && r.shells != expect.shells) c.fail("shells ", r.shells, ", expected ", expect.shells);
    if (expect.minZ && !(std::fabs(r.minZ - *expect.minZ) <= expect.zTolerance)) {
        c.fail("lowest z ", r.minZ, ", expected ", *expect.minZ);
    }
    if (expect.maxZ && !(std::fabs(r.maxZ - *expect.maxZ) <= expect.zTolerance)) {
        c.fail("highest z ", r.maxZ, ", expected ", *expect.maxZ);
    }

    std::ostringstream summary;
    summary << "closed body " << (r.ok ? "sound" : "FAULTY") << ": " << V << " vertices, " << F << " faces, "
            << r.shells << " shell(s), volume " << r.volume << ", z " << r.minZ << " .. " << r.maxZ;
    c.finish(summary.str());
    return r;
}

MeshAuditResult auditClosedBody(const BodyMesh& mesh, int shells, float minZ, float maxZ) {
    return auditClosedBody(mesh, ClosedBodyExpectation().withShells(shells).withZRange(minZ, maxZ));
}

}  // namespace qv::testkit
