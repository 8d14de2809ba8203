// The roof's level loops: after the level split the vertices of one height zigzag between
// the straight lines of neighbouring outline vertices; these passes even them out.
//
// Only vertices whose outline corner is flat move, and every move aims at a point of their
// own level (a neighbour's line or the outline point they came from, at their height), so
// the terraces keep their heights and real corners keep their edges. A move that would
// turn one of the vertex's faces over (seen from above) is not made.

#include <algorithm>
#include <cmath>

#include "builders/model3d_steeple.h"
#include "geometry/debug_assert.h"
#include "geometry/point_ops.h"

namespace qv {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kLevelTolerance = 1e-4f;

bool isFlat(const MeshVertex& v, float flatLimit) { return std::fabs(v.cornerAngle) > flatLimit; }

// Unchecked: every vertex number the passes read comes from the mesh's own links or loops
// traced along them, and they read them millions of times.
const Vec3& positionOf(const BodyMesh& mesh, std::int32_t v) {
    QV_ASSERT(v >= 0 && static_cast<std::size_t>(v) < mesh.vertices.size());
    return mesh.vertices[static_cast<std::size_t>(v)].position;
}

const MeshVertex& vertexAt(const BodyMesh& mesh, std::int32_t v) {
    QV_ASSERT(v >= 0 && static_cast<std::size_t>(v) < mesh.vertices.size());
    return mesh.vertices[static_cast<std::size_t>(v)];
}

// The neighbour of the loop vertex at k that its line is taken to, stepping in direction
// dir (-1 backward, +1 forward) over the vertices made from the same outline vertex and
// over runs of flat vertices sharing one.
std::int32_t flatNeighbour(const BodyMesh& mesh, const std::vector<std::int32_t>& loop, std::size_t k, int dir,
                           float flatLimit) {
    const auto n = static_cast<std::ptrdiff_t>(loop.size());
    // The walk stays within a loop's length of k, so the index wraps by adding or taking
    // away n.
    auto at = [&](std::ptrdiff_t i) {
        while (i < 0) i += n;
        while (i >= n) i -= n;
        return loop[static_cast<std::size_t>(i)];
    };
    // Loop vertices are the mesh's own.
    const MeshVertex* const vertices = mesh.vertices.data();
    auto vertex = [&](std::int32_t v) -> const MeshVertex& { return vertices[static_cast<std::size_t>(v)]; };
    const auto start = static_cast<std::ptrdiff_t>(k) + dir;
    const Vec3& source = vertexAt(mesh, loop[k]).sourcePosition;
    std::ptrdiff_t pos = start;
    std::ptrdiff_t steps = 0;
    // Never more steps than the loop has other vertices: a loop made from one outline
    // vertex would otherwise be walked round for ever.
    // Each step's vertex beyond is the next step's own.
    const MeshVertex* here = &vertex(at(pos));
    while (steps < n - 1) {
        const MeshVertex& c = *here;
        const MeshVertex& beyond = vertex(at(pos + dir));
        const bool sameSource = c.sourcePosition == source;
        const bool flatRun =
            isFlat(c, flatLimit) && beyond.sourcePosition == c.sourcePosition && isFlat(beyond, flatLimit);
        if (!sameSource && !flatRun) break;
        pos += dir;
        ++steps;
        here = &beyond;
    }
    return steps > 0 ? at(pos - dir) : at(start);
}

// The roof is a height field: seen from above, every face turns counter-clockwise. Near
// the ridge and on the finest levels the passes can push a vertex across the far edge of
// one of its faces, which folds the terrace over itself; such a move is not made.
double areaXY(const Vec3& a, const Vec3& b, const Vec3& c) {
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
}

// The faces around every loop vertex of one level that may move, side by side: the passes
// never change which faces a vertex has, and every move they try reads them, where the
// mesh's own faces and vertex lists are wide and spread out. A face is kept as pointers to
// its corners' positions (the vertex list does not grow while the passes run) and the
// corner the vertex itself is at, so that a move knows which corner it replaces.
struct LoopFaces {
    struct Corners {
        const Vec3* at[3];
        std::int32_t own;  // the vertex's corner; 3 when it is at none or more than one
    };
    std::vector<std::uint32_t> start;  // by loop vertex, the loops one after another, and one past the last
    std::vector<Corners> corners;
    // The vertex storage the corner pointers point into, and its size, for the checks
    // that it stayed where it was.
    const MeshVertex* storage = nullptr;
    std::size_t storageSize = 0;

    void build(const BodyMesh& mesh, const LevelLoops& loops, float flatLimit) {
        // Read through the mesh's own links, whose indices are in range.
        const MeshVertex* const vertices = mesh.vertices.data();
        storage = vertices;
        storageSize = mesh.vertices.size();
        const MeshFace* const meshFaces = mesh.faces.data();
        std::size_t count = 0;
        for (const auto& loop : loops)
            for (std::int32_t v : loop) {
                const MeshVertex& mv = vertexAt(mesh, v);
                if (isFlat(mv, flatLimit)) count += mv.incidentFaces.size();
            }
        start.resize(std::max(start.size(), [&] {
            std::size_t n = 1;
            for (const auto& loop : loops) n += loop.size();
            return n;
        }()));
        if (corners.size() < count) corners.resize(count);
        std::uint32_t* first = start.data();
        Corners* out = corners.data();
        for (const auto& loop : loops)
            for (std::int32_t v : loop) {
                *first++ = static_cast<std::uint32_t>(out - corners.data());
                const MeshVertex& mv = vertices[static_cast<std::size_t>(v)];
                // Only flat vertices are ever moved.
                if (!isFlat(mv, flatLimit)) continue;
                for (std::int32_t f : mv.incidentFaces) {
                    QV_ASSERT(f >= 0 && static_cast<std::size_t>(f) < mesh.faces.size());
                    const MeshFace& face = meshFaces[static_cast<std::size_t>(f)];
                    if ((face.flags & kFaceRemoved) != 0) continue;
                    const std::int32_t i = face.vertices[0], j = face.vertices[1], k = face.vertices[2];
                    QV_ASSERT(i >= 0 && j >= 0 && k >= 0 && static_cast<std::size_t>(std::max({i, j, k})) < storageSize);
                    QV_ASSERT(static_cast<std::size_t>(out - corners.data()) < count);
                    out->at[0] = &vertices[static_cast<std::size_t>(i)].position;
                    out->at[1] = &vertices[static_cast<std::size_t>(j)].position;
                    out->at[2] = &vertices[static_cast<std::size_t>(k)].position;
                    out->own = i == v   ? (j == v || k == v ? 3 : 0)
                               : j == v ? (k == v ? 3 : 1)
                               : k == v ? 2
                                        : 3;
                    ++out;
                }
            }
        *first = static_cast<std::uint32_t>(out - corners.data());
    }
};

// Moves the vertex v, the loop vertex numbered at in faces, to `to` unless that turns one
// of its faces over.
void moveKeepingFacesUp(BodyMesh& mesh, std::int32_t v, const Vec3& to, const LoopFaces& faces, std::size_t at) {
    Vec3& position = mesh.vertices[static_cast<std::size_t>(v)].position;
    if (to == position) return;
    // The faces' corner pointers still point into the vertices: the list neither grew nor moved.
    QV_ASSERT(mesh.vertices.data() == faces.storage && mesh.vertices.size() == faces.storageSize);
    QV_ASSERT(at + 1 < faces.start.size());
    const LoopFaces::Corners* const end = faces.corners.data() + faces.start[at + 1];
    for (const LoopFaces::Corners* f = faces.corners.data() + faces.start[at]; f != end; ++f) {
        // The face as it would be first: it nearly always stays up, and then how it is now
        // does not matter. Read in place, not copied: this runs for every vertex move of
        // every pass.
        const Vec3& a = *f->at[0];
        const Vec3& b = *f->at[1];
        const Vec3& c = *f->at[2];
        // The corner a face is tagged with is the moving vertex's.
        QV_ASSERT(f->own == 3 || f->at[f->own] == &position);
        bool over;
        switch (f->own) {
        case 0:
            over = areaXY(to, b, c) <= 0.0 && areaXY(a, b, c) > 0.0;
            break;
        case 1:
            over = areaXY(a, to, c) <= 0.0 && areaXY(a, b, c) > 0.0;
            break;
        case 2:
            over = areaXY(a, b, to) <= 0.0 && areaXY(a, b, c) > 0.0;
            break;
        default:
            over = areaXY(&a == &position ? to : a, &b == &position ? to : b, &c == &position ? to : c) <= 0.0 &&
                   areaXY(a, b, c) > 0.0;
            break;
        }
        if (over) return;
    }
    position = to;
}

// A flat neighbour map laid out by vertex number: the passes ask it about every vertex of
// every round, and an array answers that without hashing.
struct NeighbourTable {
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // (v, v) for a vertex the map leaves out
    std::vector<char> listed;

    // Clears the entries of the loops' vertices, the only ones the passes over them ask
    // about (a vertex's neighbours lie on its own loop), or the whole table when the mesh
    // is another size.
    void clear(std::size_t vertexCount, const LevelLoops& loops) {
        if (pairs.size() != vertexCount) {
            pairs.resize(vertexCount);
            for (std::size_t v = 0; v < vertexCount; ++v)
                pairs[v] = {static_cast<std::int32_t>(v), static_cast<std::int32_t>(v)};
            listed.assign(vertexCount, 0);
            return;
        }
        for (const auto& loop : loops)
            for (std::int32_t v : loop) {
                pairs[static_cast<std::size_t>(v)] = {v, v};
                listed[static_cast<std::size_t>(v)] = 0;
            }
    }
    void set(std::int32_t v, std::pair<std::int32_t, std::int32_t> p) {
        pairs[static_cast<std::size_t>(v)] = p;
        listed[static_cast<std::size_t>(v)] = 1;
    }
    // The neighbour pair of v, or v itself on both sides when it has none.
    std::pair<std::int32_t, std::int32_t> of(std::int32_t v) const { return pairs[static_cast<std::size_t>(v)]; }
    bool has(std::int32_t v) const { return listed[static_cast<std::size_t>(v)] != 0; }
};

// What nearestPointInList gives for a polyline of one or more points and no radius, with
// the same arithmetic: the five-point outline stretch of every flat vertex is measured
// every round.
float polylineDistance(const Vec3& p, const Vec3* polyline, std::size_t count) {
    int segment = 0;
    // The first segment is what best starts from: it can never come out nearer than that.
    const float best = polyline_scan::firstSegment(p, polyline, count);
    return std::sqrt(polyline_scan::nearerSegments(p, polyline, count, 1, best, segment));
}

}  // namespace

namespace {

// True when the edge can start a level loop: not yet taken, not on the outline, and joining
// level vertices of two different outline vertices at one height.
bool startsLevelLoop(const BodyMesh& mesh, const MeshEdge& edge) {
    if ((edge.flags & (kMeshMarkBit | kMeshBoundaryBit)) != 0) return false;
    const MeshVertex& a = vertexAt(mesh, edge.start);
    const MeshVertex& b = vertexAt(mesh, edge.end);
    if (isRidgeVertex(a) || isRidgeVertex(b)) return false;
    if (std::fabs(a.position.z - b.position.z) > kLevelTolerance) return false;
    return a.label != b.label && a.label >= 0 && b.label >= 0;
}

// Appends the loop of height h through the edge ei (which starts one), running the
// outline's way round, and marks the edges it takes.
void traceLoopFrom(BodyMesh& mesh, std::size_t ei, float h, LevelLoops& loops) {
    auto atLevel = [&](std::int32_t v) { return std::fabs(positionOf(mesh, v).z - h) < kLevelTolerance; };
    const MeshEdge& edge = mesh.edges[ei];
    const MeshVertex& a = vertexAt(mesh, edge.start);
    const MeshVertex& b = vertexAt(mesh, edge.end);
    const std::int32_t source = mesh.findEdgeBetween(a.label, b.label);
    if (source < 0) return;
    const MeshEdge& s = mesh.edges[static_cast<std::size_t>(source)];
    const std::int32_t first = edgeRunsForward(mesh, source) ? s.start : s.end;

    std::vector<std::int32_t> loop;
    if (a.label == first)
        loop = {edge.start, edge.end};
    else
        loop = {edge.end, edge.start};
    auto taken = static_cast<std::int32_t>(ei);
    for (;;) {
        mesh.edges[static_cast<std::size_t>(taken)].flags |= kMeshMarkBit;
        const std::int32_t last = loop.back();
        if (last == loop.front()) {
            loop.pop_back();
            break;
        }
        taken = -1;
        for (std::int32_t e : vertexAt(mesh, last).incidentEdges) {
            const MeshEdge& next = mesh.edges.at(static_cast<std::size_t>(e));
            if ((next.flags & kMeshMarkBit) != 0) continue;
            const std::int32_t far = next.start == last ? next.end : next.start;
            if (!atLevel(far)) continue;
            taken = e;
            loop.push_back(far);
            break;
        }
        if (taken < 0) break;
    }
    loops.push_back(std::move(loop));
}

}  // namespace

void traceLevelLoops(BodyMesh& mesh, float h, LevelLoops& loops) {
    for (std::size_t ei = 0; ei < mesh.edges.size(); ++ei) {
        const MeshEdge& edge = mesh.edges[ei];
        if (!startsLevelLoop(mesh, edge)) continue;
        if (!(std::fabs(positionOf(mesh, edge.start).z - h) < kLevelTolerance)) continue;
        traceLoopFrom(mesh, ei, h, loops);
    }
}

namespace {

template <typename Put>
void forEachFlatNeighbourPair(const BodyMesh& mesh, const LevelLoops& loops, float flatLimit, Put put) {
    for (const auto& loop : loops)
        for (std::size_t k = 0; k < loop.size(); ++k) {
            if (!isFlat(vertexAt(mesh, loop[k]), flatLimit)) continue;
            const std::int32_t L = flatNeighbour(mesh, loop, k, -1, flatLimit);
            const std::int32_t N = flatNeighbour(mesh, loop, k, +1, flatLimit);
            put(loop[k], std::pair{N, L});
        }
}

// The table of a map given from outside: the vertices it names, the rest without.
void tableFromMap(const BodyMesh& mesh, const FlatNeighbourMap& map, NeighbourTable& table) {
    table.clear(mesh.vertices.size(), {});
    for (const auto& [v, p] : map)
        if (v >= 0 && static_cast<std::size_t>(v) < mesh.vertices.size()) table.set(v, p);
}

}  // namespace

void mapFlatNeighbours(const BodyMesh& mesh, const LevelLoops& loops, FlatNeighbourMap& map, float flatLimit) {
    forEachFlatNeighbourPair(mesh, loops, flatLimit,
                             [&](std::int32_t v, std::pair<std::int32_t, std::int32_t> p) { map[v] = p; });
}

namespace {

// The per-vertex records of the distance and chord passes. The passes of one level read
// the entries of that level's loop vertices alone (their neighbours are loop vertices of
// the same loops): the records are made for the whole mesh once, and each pass clears only
// the entries of its own loops, where fresh records for every level would clear and fault
// in arrays as long as the mesh over and over.
struct LevelPassRecords {
    std::vector<float> dist;
    std::vector<std::uint32_t> movedAt, remeasured, stayedAt;
    std::vector<Vec3> measuredAt;
    std::vector<char> measured;
    // The faces and flat neighbours of the loop vertices of the level the passes work on.
    LoopFaces faces;
    NeighbourTable neighbours;

    void prepare(std::size_t vertexCount, const LevelLoops& loops) {
        if (dist.size() != vertexCount) {
            dist.assign(vertexCount, 0.0f);
            movedAt.assign(vertexCount, 0);
            remeasured.assign(vertexCount, 0);
            stayedAt.assign(vertexCount, 0);
            measuredAt.assign(vertexCount, Vec3());
            measured.assign(vertexCount, 0);
            return;
        }
        for (const auto& loop : loops)
            for (std::int32_t v : loop) {
                const auto i = static_cast<std::size_t>(v);
                dist.at(i) = 0.0f;
                movedAt[i] = remeasured[i] = stayedAt[i] = 0;
                measuredAt[i] = Vec3();
                measured[i] = 0;
            }
    }
};

void evenOutSourceDistanceWith(BodyMesh& mesh, const LevelLoops& loops, const NeighbourTable& map,
                               float flatLimit, LevelPassRecords& records);
void pullTowardChordsWith(BodyMesh& mesh, int step, const LevelLoops& loops, const NeighbourTable& map,
                          float flatLimit, LevelPassRecords& records);

}  // namespace

void evenOutSourceDistance(BodyMesh& mesh, const LevelLoops& loops, const FlatNeighbourMap& map, float flatLimit) {
    LevelPassRecords records;
    records.faces.build(mesh, loops, flatLimit);
    tableFromMap(mesh, map, records.neighbours);
    evenOutSourceDistanceWith(mesh, loops, records.neighbours, flatLimit, records);
}

void pullTowardChords(BodyMesh& mesh, int step, const LevelLoops& loops, const FlatNeighbourMap& map,
                      float flatLimit) {
    LevelPassRecords records;
    records.faces.build(mesh, loops, flatLimit);
    tableFromMap(mesh, map, records.neighbours);
    pullTowardChordsWith(mesh, step, loops, records.neighbours, flatLimit, records);
}

namespace {

void evenOutSourceDistanceWith(BodyMesh& mesh, const LevelLoops& loops, const NeighbourTable& map,
                               float flatLimit, LevelPassRecords& records) {
    // What every flat vertex reads of the map, looked up once: its neighbours L and N and
    // theirs beyond, LL and NN. The map does not change while the pass runs.
    struct Around {
        std::int32_t LL, L, N, NN;
    };
    std::vector<std::vector<Around>> around(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        around[i].resize(loops[i].size());
        for (std::size_t k = 0; k < loops[i].size(); ++k) {
            const std::int32_t v = loops[i][k];
            if (!isFlat(vertexAt(mesh, v), flatLimit)) continue;
            const auto [N, L] = map.of(v);
            around[i][k] = {map.of(L).second, L, N, map.of(N).first};
        }
    }
    records.prepare(mesh.vertices.size(), loops);
    std::vector<float>& dist = records.dist;
    // Most vertices stay put after the first round. A distance depends on its vertex's place
    // alone and is measured again only when that has changed; whether a vertex moves depends
    // on the places and distances of itself and its neighbours L and N, and is worked out
    // again only when one of them has changed since it last stayed. On one clock: when each
    // vertex last moved, when its distance last changed, and when it was last found staying
    // (0: not known).
    std::vector<std::uint32_t>& movedAt = records.movedAt;
    std::vector<std::uint32_t>& remeasured = records.remeasured;
    std::vector<std::uint32_t>& stayedAt = records.stayedAt;
    std::uint32_t clock = 1;
    std::vector<Vec3>& measuredAt = records.measuredAt;
    std::vector<char>& measured = records.measured;
    Vec3 polyline[5];
    std::vector<Vec3> moved;
    const LoopFaces& faces = records.faces;
    auto d = [&](std::int32_t v) { return dist[static_cast<std::size_t>(v)]; };
    for (int round = 0; round < 4; ++round) {
        // How far each flat vertex lies from the outline near its own outline point.
        for (std::size_t i = 0; i < loops.size(); ++i)
            for (std::size_t k = 0; k < loops[i].size(); ++k) {
                const std::int32_t v = loops[i][k];
                const auto at = static_cast<std::size_t>(v);
                const MeshVertex& mv = vertexAt(mesh, v);
                if (!isFlat(mv, flatLimit)) continue;
                if (measured[at] && measuredAt[at] == mv.position) continue;
                const Around& a = around[i][k];
                std::size_t points = 0;
                for (std::int32_t u : {a.LL, a.L, v, a.N, a.NN}) {
                    Vec3 p = vertexAt(mesh, u).sourcePosition;
                    p.z = mv.position.z;
                    if (points == 0 || polyline[points - 1] != p) polyline[points++] = p;
                }
                const float was = dist[at];
                dist[at] = polylineDistance(mv.position, polyline, points);
                if (!measured[at] || dist[at] != was) remeasured[at] = clock;
                measuredAt[at] = mv.position;
                measured[at] = 1;
            }
        ++clock;

        std::size_t first = 0;  // the number of loop i's first vertex in faces
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const std::vector<std::int32_t>& loop = loops[i];
            moved.resize(loop.size());
            for (std::size_t k = 0; k < loop.size(); ++k) moved[k] = positionOf(mesh, loop[k]);
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const std::int32_t v = loop[k];
                const MeshVertex& mv = vertexAt(mesh, v);
                if (!isFlat(mv, flatLimit)) continue;
                const std::int32_t L = around[i][k].L, N = around[i][k].N;
                const auto vi = static_cast<std::size_t>(v);
                if (stayedAt[vi] != 0) {
                    const std::uint32_t since = stayedAt[vi];
                    bool still = true;
                    for (std::int32_t u : {v, L, N}) {
                        const auto ui = static_cast<std::size_t>(u);
                        still = still && movedAt[ui] < since && remeasured[ui] < since;
                    }
                    if (still) continue;
                }
                stayedAt[vi] = clock;
                const Vec3& A = positionOf(mesh, L);
                const Vec3& B = positionOf(mesh, N);
                const Vec3& at = mv.position;
                const float a = signedCornerAngle(at, A, B);
                const float corner = mv.cornerAngle;
                if (!(std::fabs(a) <= std::fabs(corner) - 0.001f || a * corner <= 0.0f)) continue;
                if (d(L) == 0.0f || d(N) == 0.0f) {
                    // Beside a vertex that does not take part (a real corner): onto the
                    // neighbours' line, by how far the loop's angle is off the outline's.
                    Vec3 P;
                    pointSegmentDistance(at, A, B, P);
                    const float dev = std::fabs(std::fabs(a) - std::fabs(corner));
                    const float t = kPi - a > 0.1f ? dev / (kPi - a) : 1.0f;
                    moved[k] = at + (P - at) * t;
                    continue;
                }
                const float s = std::fabs(d(L) - d(N));
                const float m = std::min(d(L), d(N));
                const float r = std::fabs(d(v) - m);
                if (!(r >= 0.01f || s >= 0.1f)) continue;
                float w;
                if (s < 0.6f) {
                    w = (d(L) + d(N)) * 0.5f;
                } else {
                    // Weighted by nearness: the closer neighbour's distance counts more.
                    const float lL = A.distance(at), lN = B.distance(at);
                    if (lL <= 0.0f)
                        w = d(L);
                    else if (lN <= 0.0f)
                        w = d(N);
                    else
                        w = (d(L) / lL + d(N) / lN) / (1.0f / lL + 1.0f / lN);
                }
                const float e = d(v) - w;
                if (e >= 0.0f && d(v) > 0.0f) {
                    Vec3 source = mv.sourcePosition;
                    source.z = at.z;
                    moved[k] = at + (source - at) * (e / d(v)) * 0.25f;
                }
            }
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const auto vi = static_cast<std::size_t>(loop[k]);
                const Vec3 before = mesh.vertices[vi].position;
                // Most vertices are not to move: then nothing changes.
                if (moved[k] == before) continue;
                // A vertex that was to move has not stayed, even where the move was not
                // made: that depends on more than its neighbours.
                stayedAt[vi] = 0;
                moveKeepingFacesUp(mesh, loop[k], moved[k], faces, first + k);
                if (mesh.vertices[vi].position != before) movedAt[vi] = clock;
            }
            first += loop.size();
            ++clock;
        }
    }
}

void pullTowardChordsWith(BodyMesh& mesh, int step, const LevelLoops& loops, const NeighbourTable& map,
                          float flatLimit, LevelPassRecords& records) {
    if (step < 1) return;
    const float f = 1.0f / static_cast<float>(step + 1);
    // Most vertices stay where they are round after round. Whether a vertex moves depends on
    // the places of itself, its neighbours and theirs beyond alone, and is worked out again
    // only when one of them has moved since it last stayed. On one clock that ticks once for
    // each loop: when each vertex last moved, and when it was last found staying (0: not
    // known).
    records.prepare(mesh.vertices.size(), loops);
    std::vector<std::uint32_t>& movedAt = records.movedAt;
    std::vector<std::uint32_t>& stayedAt = records.stayedAt;
    std::uint32_t clock = 1;
    auto neighbourBeyond = [&](std::int32_t u, bool forward) {
        const auto [N, L] = map.of(u);
        return forward ? N : L;
    };
    std::vector<Vec3> moved;
    const LoopFaces& faces = records.faces;
    for (int round = 0; round < step; ++round) {
        std::size_t first = 0;  // the number of the loop's first vertex in faces
        for (const auto& loop : loops) {
            moved.resize(loop.size());
            for (std::size_t k = 0; k < loop.size(); ++k) moved[k] = positionOf(mesh, loop[k]);
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const std::int32_t v = loop[k];
                const MeshVertex& mv = vertexAt(mesh, v);
                // Signed on purpose: only corners turning the outline's own way count here.
                if (!(mv.cornerAngle > flatLimit)) continue;
                const auto [N, L] = map.of(v);
                const auto vi = static_cast<std::size_t>(v);
                if (stayedAt[vi] != 0) {
                    const std::uint32_t since = stayedAt[vi];
                    bool still = true;
                    for (std::int32_t u : {v, N, L, neighbourBeyond(L, false), neighbourBeyond(N, true)})
                        still = still && movedAt[static_cast<std::size_t>(u)] < since;
                    if (still) continue;
                }
                stayedAt[vi] = clock;
                const Vec3& at = mv.position;
                Vec3 P1 = positionOf(mesh, N);
                Vec3 P2 = positionOf(mesh, L);
                const float a = signedCornerAngle(at, P2, P1);
                const float corner = mv.cornerAngle;
                if (!(std::fabs(a) <= std::fabs(corner) - 0.08f || a * corner <= 0.0f)) continue;
                const float d2 = P2.distance(at), d1 = P1.distance(at);
                float t = f;
                // A neighbour very close by gives a poor direction: reach one further.
                if (d2 < 1.0f && d2 < 5.0f * d1) {
                    if (map.has(L)) {
                        P2 = positionOf(mesh, map.of(L).second);
                        t = f / 2.0f;
                    }
                } else if (d1 < 0.5f && d1 < 5.0f * d2) {
                    if (map.has(N)) {
                        P1 = positionOf(mesh, map.of(N).first);
                        t = f / 2.0f;
                    }
                }
                Vec3 P;
                pointSegmentDistance(at, P2, P1, P);
                const Vec3 copy = at + (P - at) * t;
                // Never away from the outline point: that would bulge the terrace outward.
                moved[k] = copy.distance(mv.sourcePosition) > at.distance(mv.sourcePosition) ? at : copy;
            }
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const auto vi = static_cast<std::size_t>(loop[k]);
                const Vec3 before = mesh.vertices[vi].position;
                // Most vertices are not to move: then nothing changes.
                if (moved[k] == before) continue;
                // A vertex that was to move has not stayed, even where the move was not
                // made: that depends on more than its neighbours.
                stayedAt[vi] = 0;
                moveKeepingFacesUp(mesh, loop[k], moved[k], faces, first + k);
                if (mesh.vertices[vi].position != before) movedAt[vi] = clock;
            }
            first += loop.size();
            ++clock;
        }
    }
}

void straightenWith(BodyMesh& mesh, const LevelLoops& loops, float flatLimit, const LoopFaces& faces) {
    for (int round = 0; round < 4; ++round) {
        std::size_t first = 0;  // the number of the loop's first vertex in faces
        for (const auto& loop : loops) {
            const std::size_t n = loop.size();
            for (std::size_t k = 0; k < n; ++k) {
                MeshVertex& mv = mesh.vertices.at(static_cast<std::size_t>(loop[k]));
                if (!isFlat(mv, flatLimit)) continue;
                const Vec3 p = positionOf(mesh, loop[(k + n - 1) % n]);
                const Vec3 q = positionOf(mesh, loop[(k + 1) % n]);
                const Vec3 at = mv.position;
                const float a = std::fabs(signedCornerAngle(at, p, q));
                const float dev = std::fabs(a - std::fabs(mv.cornerAngle));
                if (dev < 0.008f) continue;
                Vec3 P;
                pointSegmentDistance(at, p, q, P);
                const float t = kPi - a > 0.1f ? dev / (kPi - a) : 1.0f;
                moveKeepingFacesUp(mesh, loop[k], at + (P - at) * t, faces, first + k);
            }
            first += loop.size();
        }
    }
}

}  // namespace

void straightenFlatVertices(BodyMesh& mesh, const LevelLoops& loops, float flatLimit) {
    LoopFaces faces;
    faces.build(mesh, loops, flatLimit);
    straightenWith(mesh, loops, flatLimit, faces);
}

namespace {

void runLevelPasses(BodyMesh& mesh, const LevelLoops& loops, int step, LevelPassRecords& records) {
    NeighbourTable& map = records.neighbours;
    map.clear(mesh.vertices.size(), loops);
    forEachFlatNeighbourPair(mesh, loops, kFlatCornerLimit,
                             [&](std::int32_t v, std::pair<std::int32_t, std::int32_t> p) { map.set(v, p); });
    records.faces.build(mesh, loops, kFlatCornerLimit);
    evenOutSourceDistanceWith(mesh, loops, map, kFlatCornerLimit, records);
    pullTowardChordsWith(mesh, step, loops, map, kFlatCornerLimit, records);
    straightenWith(mesh, loops, kFlatCornerLimit, records.faces);
}

}  // namespace

void smoothLevelLoops(BodyMesh& mesh, const LevelLoops& loops, int step) {
    LevelPassRecords records;
    runLevelPasses(mesh, loops, step, records);
    mesh.computeVertexNormals();
}

// Faces with two corners at exactly one place have no area. The moves never take a face
// that faces up there, but one that was flat already (vertices of one outline vertex lie
// micrometres apart on the finest levels) may end so. Dropping only the face would leave a
// slit between the two ends of its edge and open the body, so the two ends are welded into
// one vertex (the lower index) and the mesh is re-linked without the faces.
void removeCollapsedFaces(BodyMesh& mesh) {
    std::vector<std::int32_t> root(mesh.vertices.size());
    for (std::size_t v = 0; v < root.size(); ++v) root[v] = static_cast<std::int32_t>(v);
    auto find = [&](std::int32_t v) {
        while (root[static_cast<std::size_t>(v)] != v) v = root[static_cast<std::size_t>(v)];
        return v;
    };
    auto weld = [&](std::int32_t a, std::int32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) root[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    };
    bool collapsed = false;
    for (MeshFace& f : mesh.faces) {
        if ((f.flags & kFaceRemoved) != 0) continue;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = f.vertices[k], b = f.vertices[(k + 1) % 3];
            if (positionOf(mesh, a) != positionOf(mesh, b)) continue;
            f.flags |= kFaceRemoved;
            weld(a, b);
            collapsed = true;
        }
    }
    if (!collapsed) return;
    std::vector<MeshFace> kept;
    kept.reserve(mesh.faces.size());
    for (MeshFace f : mesh.faces) {
        if ((f.flags & kFaceRemoved) != 0) continue;
        for (std::int32_t& c : f.vertices) c = find(c);
        if (f.vertices[0] == f.vertices[1] || f.vertices[1] == f.vertices[2] || f.vertices[2] == f.vertices[0])
            continue;
        kept.push_back(f);
    }
    mesh.faces = std::move(kept);
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    mesh.markBoundaryEdges();
}

void refineLevelLoops(BodyMesh& mesh, const std::vector<float>& levels, int limit) {
    if (!mesh.meanEdgeLengthValid) mesh.computeAverageEdgeLength();
    // The loops of every level in one walk over the edges: a loop takes only edges of its own
    // height, so each level's loops come out as a walk for that level alone would find them.
    std::vector<LevelLoops> loops(levels.size());
    for (std::size_t ei = 0; ei < mesh.edges.size(); ++ei) {
        const MeshEdge& edge = mesh.edges[ei];
        if (!startsLevelLoop(mesh, edge)) continue;
        const float z = positionOf(mesh, edge.start).z;
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (std::fabs(z - levels[i]) < kLevelTolerance) {
                traceLoopFrom(mesh, ei, levels[i], loops[i]);
                break;
            }
    }
    LevelPassRecords records;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const int step = static_cast<int>(i) + 1;
        runLevelPasses(mesh, loops[i], limit < step ? limit : step, records);
    }
    // The passes never read normals, nor does anything after them before the body's merge,
    // which computes them for the whole body.
    removeCollapsedFaces(mesh);
}

}  // namespace qv
