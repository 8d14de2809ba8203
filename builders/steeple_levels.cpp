// The roof's level split: every cap edge from the outline to a ridge gets one vertex per
// level height, and the faces are re-triangulated into terraces between the levels, so
// that the roof's flanks follow the profile of their kind instead of one straight facet.

#include <algorithm>
#include <cmath>
#include <limits>

#include "builders/model3d_steeple.h"
#include "geometry/point_ops.h"
#include "geometry/polygon_ops.h"
#include "geometry/primitives.h"
#include "platform/log.h"

namespace qv {

namespace {

bool isOutlineVertex(const MeshVertex& v) { return (v.flags & kMeshBoundaryBit) != 0; }

// The first level vertex on the edge between a and b, or -1 when there is none.
std::int32_t firstLevelVertex(const BodyMesh& mesh, const LevelVertices& levels, std::int32_t a, std::int32_t b) {
    return levels.on(mesh.findEdgeBetween(a, b));
}

void appendFace(BodyMesh& mesh, std::int32_t a, std::int32_t b, std::int32_t c) {
    MeshFace f;
    f.vertices[0] = a;
    f.vertices[1] = b;
    f.vertices[2] = c;
    mesh.faces.push_back(f);
}

void setCorners(BodyMesh& mesh, std::int32_t face, std::int32_t a, std::int32_t b, std::int32_t c) {
    MeshFace& f = mesh.faces.at(static_cast<std::size_t>(face));
    f.vertices[0] = a;
    f.vertices[1] = b;
    f.vertices[2] = c;
}

// Re-triangulates the faces whose edges from the outline to the ridge carry level vertices:
// one outline corner and two ridge corners make a fan, two outline corners a strip. Faces
// with a repeated corner are marked removed; appended faces are not visited again.
void splitFacesAlongLevels(BodyMesh& mesh, const LevelVertices& levels) {
    const std::size_t faceCount = mesh.faces.size();
    for (std::size_t fi = 0; fi < faceCount; ++fi) {
        const auto face = static_cast<std::int32_t>(fi);
        const MeshFace f = mesh.faces[fi];
        if (f.vertices[1] == f.vertices[0] || f.vertices[1] == f.vertices[2]) {
            mesh.faces[fi].flags |= kFaceRemoved;
            continue;
        }
        bool out[3], ridge[3];
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& v = mesh.vertices.at(static_cast<std::size_t>(f.vertices[k]));
            out[k] = isOutlineVertex(v);
            ridge[k] = isRidgeVertex(v);
        }
        bool done = false;
        for (int c = 0; c < 3 && !done; ++c)
            if (out[c] && ridge[(c + 1) % 3] && ridge[(c + 2) % 3]) {
                splitFanFace(mesh, face, c, levels);
                done = true;
            }
        for (int c = 0; c < 3 && !done; ++c)
            if (out[c] && out[(c + 1) % 3] && ridge[(c + 2) % 3]) {
                splitStripFace(mesh, face, c, (c + 1) % 3, levels);
                done = true;
            }
    }
}

// Drops the faces marked removed, keeping the order of the rest.
void dropRemovedFaces(BodyMesh& mesh) {
    mesh.faces.erase(std::remove_if(mesh.faces.begin(), mesh.faces.end(),
                                    [](const MeshFace& f) { return (f.flags & kFaceRemoved) != 0; }),
                     mesh.faces.end());
}

void splitRoofLevels(BodyMesh& mesh, std::vector<float>& levels, float R, int kind, RoofSurface surface) {
    const bool arc = kind == kProfileSteepleArc;
    for (MeshVertex& v : mesh.vertices)
        if (isRidgeVertex(v)) v.position.z = R;
    levels.clear();
    const std::vector<float> fractions =
        surface == RoofSurface::Inner ? innerRoofLevelFractions(kind, R) : roofLevelFractions(kind, R);
    for (float f : fractions) levels.push_back(f * R);

    // The edges from the outline to the ridge, with their outline end: counted first, so that
    // the level vertices fit the vertex list as it is made, without growing or trimming it
    // (each would move every vertex of the roof).
    struct Flank {
        std::int32_t edge, base, ridge;
    };
    std::vector<Flank> flanks;
    const std::size_t edgeCount = mesh.edges.size();
    for (std::size_t e = 0; e < edgeCount; ++e) {
        const MeshEdge& edge = mesh.edges[e];
        if ((edge.flags & kMeshBoundaryBit) != 0) continue;
        const MeshVertex& a = mesh.vertices.at(static_cast<std::size_t>(edge.start));
        const MeshVertex& b = mesh.vertices.at(static_cast<std::size_t>(edge.end));
        if (isRidgeVertex(a) && isRidgeVertex(b)) continue;
        if (isOutlineVertex(a) && isRidgeVertex(b))
            flanks.push_back({static_cast<std::int32_t>(e), edge.start, edge.end});
        else if (isOutlineVertex(b) && isRidgeVertex(a))
            flanks.push_back({static_cast<std::int32_t>(e), edge.end, edge.start});
    }

    LevelVertices made;
    made.first.assign(edgeCount, -1);
    made.count = static_cast<std::int32_t>(levels.size());
    mesh.vertices.reserve(mesh.vertices.size() + levels.size() * flanks.size());
    for (const Flank& flank : flanks) {
        // Copies of what the level vertices take of their ends: the vertex list grows below.
        const Vec3 base = mesh.vertices[static_cast<std::size_t>(flank.base)].position;
        const float cornerAngle = mesh.vertices[static_cast<std::size_t>(flank.base)].cornerAngle;
        const Vec3 span = mesh.vertices[static_cast<std::size_t>(flank.ridge)].position - base;
        const float L = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
        made.first[static_cast<std::size_t>(flank.edge)] = static_cast<std::int32_t>(mesh.vertices.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const float h = levels[i];
            Vec3 p;
            if (arc) {
                // A quarter ellipse from the foot to the ridge: at height h the flank has
                // come 1 - sqrt(1 - (h / R)^2) of the way in.
                const Vec3 d = L > 0.0f ? span * (1.0f / L) : Vec3(0.0f, 0.0f, 0.0f);
                p = base + d * (L - std::sqrt(R * R - h * h) * L / R);
            } else {
                p = base + span * (h / R);
            }
            p.z = h;
            MeshVertex v;
            v.position = p;
            v.cornerAngle = cornerAngle;
            v.sourcePosition = base;
            v.label = flank.base;
            mesh.vertices.push_back(std::move(v));
        }
    }

    // A fan face becomes 2n + 1 faces and a strip face 2n + 1 for n levels: room for them
    // all up front, where growing the list face by face would copy it over and over.
    mesh.faces.reserve(mesh.faces.size() * (2 * levels.size() + 2));
    splitFacesAlongLevels(mesh, made);

    // Faces that collapsed onto a repeated corner are dropped before the links are built.
    // The normals are left to whoever moves the level vertices next: the loop refinement
    // computes them once it is done.
    dropRemovedFaces(mesh);
    mesh.buildMeshTopology();
    mesh.markBoundaryEdges();
}

// Even-odd inside test against all contours.
bool insideContours(const Vec2& p, const std::vector<Contour>& contours) {
    bool inside = false;
    for (const Contour& c : contours) {
        const std::size_t n = c.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            if ((c[i].y > p.y) != (c[j].y > p.y) &&
                p.x < (c[j].x - c[i].x) * (p.y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
                inside = !inside;
        }
    }
    return inside;
}

float turnZ(const BodyMesh& mesh, const MeshFace& f) {
    const Vec3& a = mesh.vertices.at(static_cast<std::size_t>(f.vertices[0])).position;
    const Vec3& b = mesh.vertices.at(static_cast<std::size_t>(f.vertices[1])).position;
    const Vec3& c = mesh.vertices.at(static_cast<std::size_t>(f.vertices[2])).position;
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The shaping may run the ridge closer to the outline than the shell is thick (it cuts
// across the inside of a turning stroke, passing a fraction of a millimetre from the
// inner corner). Such a ridge vertex lies outside the inner outline, and the edges from
// the outline to it never meet the inner outline. It is moved just inside the inner
// outline, unless that would turn one of its faces over.
void moveRidgeInside(BodyMesh& cap, const std::vector<Contour>& contours) {
    constexpr float kInside = 0.05f;
    for (std::size_t vi = 0; vi < cap.vertices.size(); ++vi) {
        MeshVertex& v = cap.vertices[vi];
        if (!isRidgeVertex(v) || v.incidentFaces.empty()) continue;
        const Vec2 p(v.position.x, v.position.y);
        Vec2 nearest;
        float best = std::numeric_limits<float>::max();
        for (const Contour& c : contours)
            for (std::size_t i = 0; i < c.size(); ++i) {
                const Vec2& a = c[i];
                const Vec2& b = c[(i + 1) % c.size()];
                const Vec2 d = b - a;
                const float l2 = d.x * d.x + d.y * d.y;
                float t = l2 > 0.0f ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l2 : 0.0f;
                t = std::clamp(t, 0.0f, 1.0f);
                const Vec2 q(a.x + d.x * t, a.y + d.y * t);
                const float dist = p.distance(q);
                if (dist < best) {
                    best = dist;
                    nearest = q;
                }
            }
        if (!(best < std::numeric_limits<float>::max()) || best < 1e-6f) continue;
        const bool inside = insideContours(p, contours);
        if (inside && best >= kInside) continue;
        // Across the nearest point of the inner outline, kInside into it.
        const Vec2 away = inside ? (p - nearest) * (1.0f / best) : (nearest - p) * (1.0f / best);
        const Vec2 target(nearest.x + away.x * kInside, nearest.y + away.y * kInside);
        std::vector<float> before;
        for (std::int32_t f : v.incidentFaces) before.push_back(turnZ(cap, cap.faces.at(static_cast<std::size_t>(f))));
        const Vec3 old = v.position;
        // The whole way in, or as much of it as keeps every face the right way up: a
        // vertex left short of the inner outline still brings its edges nearer to it.
        for (float share : {1.0f, 0.5f, 0.25f, 0.125f}) {
            v.position.x = old.x + (target.x - old.x) * share;
            v.position.y = old.y + (target.y - old.y) * share;
            bool upright = true;
            for (std::size_t k = 0; k < v.incidentFaces.size() && upright; ++k)
                upright = turnZ(cap, cap.faces.at(static_cast<std::size_t>(v.incidentFaces[k]))) * before[k] > 0.0f;
            if (upright) break;
            v.position = old;
        }
    }
    cap.meanEdgeLengthValid = false;
}

}  // namespace

bool edgeRunsForward(const BodyMesh& mesh, std::int32_t edge) {
    const MeshEdge& e = mesh.edges.at(static_cast<std::size_t>(edge));
    if (e.face0 < 0) return true;
    const MeshFace& f = mesh.faces.at(static_cast<std::size_t>(e.face0));
    for (int k = 0; k < 3; ++k) {
        const std::int32_t from = f.vertices[k], to = f.vertices[(k + 1) % 3];
        if (from == e.start && to == e.end) return true;
        if (from == e.end && to == e.start) return false;
    }
    return true;
}

void computeBoundaryCornerAngles(BodyMesh& mesh) {
    for (std::size_t ei = 0; ei < mesh.edges.size(); ++ei) {
        const MeshEdge& edge = mesh.edges[ei];
        if ((edge.flags & kMeshBoundaryBit) == 0) continue;
        const std::int32_t a = edge.start, b = edge.end;
        MeshVertex& vb = mesh.vertices.at(static_cast<std::size_t>(b));
        std::int32_t c = -1;
        for (std::int32_t other : vb.incidentEdges) {
            if (other == static_cast<std::int32_t>(ei)) continue;
            const MeshEdge& o = mesh.edges.at(static_cast<std::size_t>(other));
            if ((o.flags & kMeshBoundaryBit) == 0) continue;
            c = o.start == b ? o.end : o.start;
            break;
        }
        if (c < 0) continue;
        const bool forward = edgeRunsForward(mesh, static_cast<std::int32_t>(ei));
        const Vec3& pa = mesh.vertices.at(static_cast<std::size_t>(forward ? a : c)).position;
        const Vec3& qa = mesh.vertices.at(static_cast<std::size_t>(forward ? c : a)).position;
        const float s = signedCornerAngle(vb.position, pa, qa);
        // A corner keeps the smallest angle any of its two boundary edges measures.
        if (vb.cornerAngle > std::fabs(s)) vb.cornerAngle = s;
    }
}

std::vector<float> roofLevelFractions(int kind, float roofHeight) {
    const bool tall = roofHeight > 20.0f;
    if (kind == kProfileSteepleArc)
        return tall ? std::vector<float>{0.05f, 0.1f, 0.15f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.925f,
                                         0.95f, 0.975f}
                    : std::vector<float>{0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 0.7f, 0.8f, 0.9f, 0.95f};
    return tall ? std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.925f, 0.95f, 0.975f}
                : std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f, 0.7f, 0.8f, 0.9f, 0.95f};
}

std::vector<float> innerRoofLevelFractions(int kind, float roofHeight) {
    const bool tall = roofHeight > 20.0f;
    if (kind == kProfileSteepleArc)
        return tall ? std::vector<float>{0.2f, 0.4f, 0.6f, 0.75f, 0.85f, 0.92f, 0.955f, 0.975f}
                    : std::vector<float>{0.28f, 0.5f, 0.68f, 0.82f, 0.92f, 0.97f};
    return tall ? std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f, 0.9f, 0.975f} : std::vector<float>{0.3f, 0.6f, 0.8f, 0.95f};
}

void splitFanFace(BodyMesh& mesh, std::int32_t face, int corner, const LevelVertices& levels) {
    const MeshFace f = mesh.faces.at(static_cast<std::size_t>(face));
    const std::int32_t b = f.vertices[corner], r1 = f.vertices[(corner + 1) % 3], r2 = f.vertices[(corner + 2) % 3];
    const std::int32_t L1 = firstLevelVertex(mesh, levels, b, r1);
    const std::int32_t L2 = firstLevelVertex(mesh, levels, b, r2);
    const std::int32_t n = levels.count;
    if (L1 < 0 || L2 < 0 || n < 1) return;
    setCorners(mesh, face, b, L1, L2);
    for (std::int32_t k = 1; k < n; ++k) {
        appendFace(mesh, L1 + k - 1, L1 + k, L2 + k - 1);
        appendFace(mesh, L2 + k - 1, L1 + k, L2 + k);
    }
    appendFace(mesh, L1 + n - 1, r1, L2 + n - 1);
    appendFace(mesh, r1, r2, L2 + n - 1);
}

void splitStripFace(BodyMesh& mesh, std::int32_t face, int first, int second, const LevelVertices& levels) {
    const MeshFace f = mesh.faces.at(static_cast<std::size_t>(face));
    const std::int32_t A = f.vertices[first], B = f.vertices[second], r = f.vertices[(second + 1) % 3];
    const std::int32_t L1 = firstLevelVertex(mesh, levels, A, r);
    const std::int32_t L2 = firstLevelVertex(mesh, levels, B, r);
    if ((L1 < 0) != (L2 < 0)) {
        qvLog("trel---%d-----%d-----%d----%d", mesh.findEdgeBetween(A, r), mesh.findEdgeBetween(B, r),
              L1 < 0 ? 0 : levels.count, L2 < 0 ? 0 : levels.count);
        return;
    }
    const std::int32_t n = levels.count;
    if (L1 < 0 || n < 1) return;
    std::int32_t a = A, b = B;
    for (std::int32_t k = 0; k < n; ++k) {
        appendFace(mesh, a, b, L2 + k);
        appendFace(mesh, L2 + k, L1 + k, a);
        a = L1 + k;
        b = L2 + k;
    }
    setCorners(mesh, face, L1 + n - 1, L2 + n - 1, r);
}

void splitArcLevels(BodyMesh& mesh, std::vector<float>& levels, float roofHeight, RoofSurface surface) {
    if (!mesh.meanEdgeLengthValid) mesh.computeAverageEdgeLength();
    computeBoundaryCornerAngles(mesh);
    splitRoofLevels(mesh, levels, roofHeight, kProfileSteepleArc, surface);
}

void splitTriLevels(BodyMesh& mesh, std::vector<float>& levels, float roofHeight, RoofSurface surface) {
    splitRoofLevels(mesh, levels, roofHeight, kProfileSteepleTriangle, surface);
}

namespace {

void flipCrossingFlanks(BodyMesh& cap, const ContourGrid& inner);

void keepRidgeInside(BodyMesh& cap, const ContourGrid& inner) {
    const std::vector<Contour>& contours = inner.contours();
    std::vector<Vec2> crossings;
    for (int round = 0; round < 12; ++round) {
        moveRidgeInside(cap, contours);
        flipCrossingFlanks(cap, inner);
        // A ridge edge between two vertices inside the inner outline that still leaves it
        // (cutting across the rounded inside of a turn) gets a vertex in the middle of the
        // stretch outside, which the next round moves in.
        cap.clearEdgeMarks();
        std::vector<std::int32_t> edgeList;
        std::vector<Vec3> points;
        for (std::size_t e = 0; e < cap.edges.size(); ++e) {
            MeshEdge& edge = cap.edges[e];
            if ((edge.face0 < 0 && edge.face1 < 0) || (edge.flags & kMeshBoundaryBit)) continue;
            const MeshVertex& a = cap.vertices.at(static_cast<std::size_t>(edge.start));
            const MeshVertex& b = cap.vertices.at(static_cast<std::size_t>(edge.end));
            if (!isRidgeVertex(a) || !isRidgeVertex(b)) continue;
            inner.cross(a.position, b.position, crossings);
            if (crossings.size() < 2) continue;
            const Vec2 mid = (crossings[0] + crossings[1]) * 0.5f;
            const Vec3 point(mid.x, mid.y, a.position.z);
            if (point.distance(a.position) < 0.01f || point.distance(b.position) < 0.01f) continue;
            edge.flags |= kMeshMarkBit;
            edgeList.push_back(static_cast<std::int32_t>(e));
            points.push_back(point);
        }
        if (edgeList.empty()) break;
        const std::size_t first = cap.vertices.size();
        std::vector<std::int32_t> touched;
        cap.insertEdgePoints(touched, edgeList, points);
        for (std::size_t v = first; v < cap.vertices.size(); ++v) cap.vertices[v].flags |= kRidgeSubdivision;
        cap.clearEdgeMarks();
        cap.boundaryMarked = false;
        cap.markBoundaryEdges();
    }
    moveRidgeInside(cap, contours);
}

// A flank edge (outline vertex to ridge vertex) that meets the inner outline more than once
// runs from far along the outline across a turn of the stroke. It is turned into the other
// diagonal of its two faces where that diagonal meets the inner outline properly: once
// when it is a flank edge itself, not at all when it joins two ridge vertices.
void flipCrossingFlanks(BodyMesh& cap, const ContourGrid& inner) {
    std::vector<Vec2> crossings;
    for (int round = 0; round < 3; ++round) {
        cap.clearFaceMarks();
        bool flipped = false;
        for (std::size_t e = 0; e < cap.edges.size(); ++e) {
            const MeshEdge edge = cap.edges[e];
            if (edge.face0 < 0 || edge.face1 < 0 || (edge.flags & kMeshBoundaryBit)) continue;
            const MeshVertex& a = cap.vertices.at(static_cast<std::size_t>(edge.start));
            const MeshVertex& b = cap.vertices.at(static_cast<std::size_t>(edge.end));
            if (isOutlineVertex(a) == isOutlineVertex(b) || isRidgeVertex(a) == isRidgeVertex(b)) continue;
            inner.cross(a.position, b.position, crossings);
            if (crossings.size() < 2) continue;
            MeshFace& f0 = cap.faces.at(static_cast<std::size_t>(edge.face0));
            MeshFace& f1 = cap.faces.at(static_cast<std::size_t>(edge.face1));
            if ((f0.flags | f1.flags) & (kMeshMarkBit | kFaceRemoved)) continue;
            // f0 winds start -> end, f1 end -> start.
            const std::int32_t x = cap.faceVertexOffEdge(edge.face0, static_cast<std::int32_t>(e));
            const std::int32_t y = cap.faceVertexOffEdge(edge.face1, static_cast<std::int32_t>(e));
            if (x < 0 || y < 0 || x == y || cap.findEdgeBetween(x, y) >= 0) continue;
            const MeshVertex& vx = cap.vertices.at(static_cast<std::size_t>(x));
            const MeshVertex& vy = cap.vertices.at(static_cast<std::size_t>(y));
            const bool flank = isOutlineVertex(vx) != isOutlineVertex(vy);
            if (isOutlineVertex(vx) && isOutlineVertex(vy)) continue;
            inner.cross(vx.position, vy.position, crossings);
            if (crossings.size() != (flank ? 1u : 0u)) continue;
            MeshFace n0 = f0, n1 = f1;
            n0.vertices[0] = edge.start, n0.vertices[1] = y, n0.vertices[2] = x;
            n1.vertices[0] = edge.end, n1.vertices[1] = x, n1.vertices[2] = y;
            const float before = turnZ(cap, f0);
            if (!(turnZ(cap, n0) * before > 0.0f) || !(turnZ(cap, n1) * before > 0.0f)) continue;
            f0.vertices[0] = n0.vertices[0], f0.vertices[1] = n0.vertices[1], f0.vertices[2] = n0.vertices[2];
            f1.vertices[0] = n1.vertices[0], f1.vertices[1] = n1.vertices[1], f1.vertices[2] = n1.vertices[2];
            f0.flags |= kMeshMarkBit;
            f1.flags |= kMeshMarkBit;
            flipped = true;
        }
        cap.clearFaceMarks();
        if (!flipped) break;
        cap.buildMeshTopology();
        cap.boundaryMarked = false;
        cap.markBoundaryEdges();
    }
}

}  // namespace

void crossContours(const Vec3& p, const Vec3& q, const std::vector<Contour>& contours, std::vector<Vec2>& out) {
    out.clear();
    std::vector<Vec2> hits;
    for (const Contour& contour : contours) {
        intersectLinePolyline(Vec2(p.x, p.y), Vec2(q.x, q.y), contour, hits);
        // A segment through a corner of the contour meets both of its sides there.
        for (const Vec2& h : hits)
            if (out.empty() || out.back().distance(h) >= 0.01f) out.push_back(h);
    }
}

namespace {

// A side is binned into every cell its box, grown by this much, touches; a query looks in
// the cells of its own box grown the same. Far more than float rounding in the side tests,
// so that no side that could meet the segment is left out.
constexpr float kGridMargin = 0.01f;

}  // namespace

ContourGrid::ContourGrid(const std::vector<Contour>& contours) : contours_(contours) {
    std::size_t sides = 0;
    float x1 = 0.0f, y1 = 0.0f;
    double length = 0.0;
    bool any = false;
    for (const Contour& c : contours) {
        firstSide_.push_back(sides);
        sides += c.size();
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Vec2& a = c[i];
            if (!any) {
                x0_ = x1 = a.x;
                y0_ = y1 = a.y;
                any = true;
            }
            x0_ = std::min(x0_, a.x), y0_ = std::min(y0_, a.y);
            x1 = std::max(x1, a.x), y1 = std::max(y1, a.y);
            length += a.distance(c[(i + 1) % c.size()]);
        }
    }
    seen_.assign(sides, 0);
    if (sides == 0) {
        cellStart_.assign(2, 0);
        return;
    }
    // Cells a few sides long, at most 256 to a row or column.
    const float extent = std::max(x1 - x0_, y1 - y0_);
    cell_ = std::max({4.0f * static_cast<float>(length / static_cast<double>(sides)), extent / 256.0f, 1e-3f});
    columns_ = static_cast<int>((x1 - x0_) / cell_) + 1;
    rows_ = static_cast<int>((y1 - y0_) / cell_) + 1;
    const auto cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    // Counted first, then filled: one list for all cells.
    std::vector<std::int32_t> count(cells + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t side = 0;
        for (const Contour& c : contours)
            for (std::size_t i = 0; i < c.size(); ++i, ++side) {
                const Vec2& a = c[i];
                const Vec2& b = c[(i + 1) % c.size()];
                int c0, r0, c1, r1;
                cellRange(std::min(a.x, b.x) - kGridMargin, std::min(a.y, b.y) - kGridMargin,
                          std::max(a.x, b.x) + kGridMargin, std::max(a.y, b.y) + kGridMargin, c0, r0, c1, r1);
                for (int r = r0; r <= r1; ++r)
                    for (int col = c0; col <= c1; ++col) {
                        const auto at = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
                                        static_cast<std::size_t>(col);
                        if (pass == 0)
                            ++count[at + 1];
                        else
                            cellSides_[static_cast<std::size_t>(count[at]++)] = static_cast<std::int32_t>(side);
                    }
            }
        if (pass == 0) {
            for (std::size_t k = 1; k <= cells; ++k) count[k] += count[k - 1];
            cellStart_ = count;
            cellSides_.resize(static_cast<std::size_t>(count[cells]));
        }
    }
}

void ContourGrid::cellRange(float x0, float y0, float x1, float y1, int& c0, int& r0, int& c1, int& r1) const {
    auto clampTo = [](float v, int n) {
        if (!(v > 0.0f)) return 0;
        return v >= static_cast<float>(n - 1) ? n - 1 : static_cast<int>(v);
    };
    c0 = clampTo((x0 - x0_) / cell_, columns_);
    c1 = clampTo((x1 - x0_) / cell_, columns_);
    r0 = clampTo((y0 - y0_) / cell_, rows_);
    r1 = clampTo((y1 - y0_) / cell_, rows_);
}

void ContourGrid::cross(const Vec3& p, const Vec3& q, std::vector<Vec2>& out) const {
    out.clear();
    if (seen_.empty()) return;
    // The sides in the cells of the segment's box, each once.
    if (++query_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        query_ = 1;
    }
    candidates_.clear();
    int c0, r0, c1, r1;
    cellRange(std::min(p.x, q.x) - kGridMargin, std::min(p.y, q.y) - kGridMargin, std::max(p.x, q.x) + kGridMargin,
              std::max(p.y, q.y) + kGridMargin, c0, r0, c1, r1);
    for (int r = r0; r <= r1; ++r)
        for (int col = c0; col <= c1; ++col) {
            const auto at = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
                            static_cast<std::size_t>(col);
            for (std::int32_t k = cellStart_[at]; k < cellStart_[at + 1]; ++k) {
                const std::int32_t side = cellSides_[static_cast<std::size_t>(k)];
                if (seen_[static_cast<std::size_t>(side)] == query_) continue;
                seen_[static_cast<std::size_t>(side)] = query_;
                candidates_.push_back(side);
            }
        }
    // Every point of a contour is taken to lie on one side of the segment's line, the same
    // for both sides of the contour that meet there (a point on the line counts as left of
    // it). A segment through a contour point then crosses once where it passes through the
    // contour and not at all, or twice at one place, where it only touches it: the count
    // says whether the ends lie on the same side of the contour, however near the segment
    // comes to a point. Measured in double precision from the float positions.
    const double px = p.x, py = p.y, dx = static_cast<double>(q.x) - px, dy = static_cast<double>(q.y) - py;
    if (dx == 0.0 && dy == 0.0) return;
    auto leftOfLine = [&](const Vec2& v) { return dx * (v.y - py) - dy * (v.x - px) >= 0.0; };
    hits_.clear();
    std::sort(candidates_.begin(), candidates_.end());
    std::size_t contour = 0;
    for (std::int32_t side : candidates_) {
        const auto s = static_cast<std::size_t>(side);
        while (contour + 1 < firstSide_.size() && firstSide_[contour + 1] <= s) ++contour;
        const Contour& c = contours_[contour];
        if (c.size() < 2) continue;
        const std::size_t i = s - firstSide_[contour];
        const Vec2& a = c[i];
        const Vec2& b = c[(i + 1) % c.size()];
        if (leftOfLine(a) == leftOfLine(b)) continue;
        // Where the side meets the line, and whether that lies between p and q.
        const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
        const double sp = ex * (py - a.y) - ey * (px - a.x);
        const double sq = ex * (static_cast<double>(q.y) - a.y) - ey * (static_cast<double>(q.x) - a.x);
        if ((sp > 0.0 && sq > 0.0) || (sp < 0.0 && sq < 0.0) || sp == sq) continue;
        const double t = sp / (sp - sq);
        hits_.push_back({t, Vec2(static_cast<float>(px + dx * t), static_cast<float>(py + dy * t))});
    }
    std::sort(hits_.begin(), hits_.end(), [](const Hit& x, const Hit& y) { return x.t < y.t; });
    for (const Hit& h : hits_) out.push_back(h.at);
}

float ContourGrid::distanceTo(const Vec2& point) const {
    const Vec3 p(point.x, point.y, 0.0f);
    float best = std::numeric_limits<float>::max();
    Vec3 nearest;
    for (const Contour& c : contours_)
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Vec2& a = c[i];
            const Vec2& b = c[(i + 1) % c.size()];
            best = std::min(best, pointSegmentDistance(p, Vec3(a.x, a.y, 0.0f), Vec3(b.x, b.y, 0.0f), nearest));
        }
    return best;
}

void insertInnerCorners(BodyMesh& cap, const std::vector<Contour>& contours) {
    constexpr double kBend = 0.999;  // cosine of a turn of about 2.6 degrees
    // The corners: those that turn by more than about 18 degrees (and less than 162), and
    // the bends of the rounded stretches (round an inner corner of the letter, the inner
    // outline is an arc): a cut from one crossing to the next would run as a chord across
    // such an arc, up to half the shell thickness nearer the outline.
    std::vector<Vec3> pending;
    for (const Contour& contour : contours) {
        const std::size_t n = contour.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 p(contour[i].x, contour[i].y, 0.0f);
            const Vec3 prev(contour[(i + n - 1) % n].x, contour[(i + n - 1) % n].y, 0.0f);
            const Vec3 next(contour[(i + 1) % n].x, contour[(i + 1) % n].y, 0.0f);
            const double c = cosineAtVertex(next, p, prev);
            if (std::fabs(c) < 0.95 || c > -kBend) pending.push_back(p);
        }
    }
    const ContourGrid grid(contours);
    std::vector<Vec2> crossings;
    // An edge takes one point per round: a corner whose edge another corner took first
    // waits for the next round, on the halves of that edge.
    for (int round = 0; round < 8 && !pending.empty(); ++round) {
        cap.clearEdgeMarks();
        std::vector<std::int32_t> edgeList;
        std::vector<Vec3> points;
        std::vector<std::uint32_t> marks;
        std::vector<Vec3> later;
        for (const Vec3& p : pending) {
            const std::int32_t f = cap.findFaceAtPoint(p);
            if (f < 0) continue;
            bool waits = false, served = false;
            for (std::int32_t e : cap.faces.at(static_cast<std::size_t>(f)).edges) {
                if (e < 0) continue;
                MeshEdge& edge = cap.edges.at(static_cast<std::size_t>(e));
                const MeshVertex& a = cap.vertices.at(static_cast<std::size_t>(edge.start));
                const MeshVertex& b = cap.vertices.at(static_cast<std::size_t>(edge.end));
                const bool outline = (edge.flags & kMeshBoundaryBit) != 0;
                if (!outline && !(isRidgeVertex(a) && isRidgeVertex(b))) continue;
                // Measured: edges made by point insertion store no length.
                if (!(a.position.distance(b.position) > 1.0f)) continue;
                const std::int32_t o = cap.faceVertexOffEdge(f, e);
                if (o < 0) continue;
                // The new edge from o to the point runs through the corner, so the cut
                // meets the inner outline exactly at it.
                const Vec3& op = cap.vertices.at(static_cast<std::size_t>(o)).position;
                Vec3 hit;
                if (!intersectLines2D(a.position, b.position, op, p, hit)) continue;
                const Vec3 d = b.position - a.position;
                const float len2 = d.x * d.x + d.y * d.y;
                if (!(len2 > 0.0f)) continue;
                const float t = ((hit.x - a.position.x) * d.x + (hit.y - a.position.y) * d.y) / len2;
                if (t < 0.01f || t > 0.99f) continue;
                const Vec3 point = a.position + d * t;
                // That edge must pass through the inner outline at the corner and nowhere
                // else: one crossing it elsewhere too (o far off, or the point outside the
                // inner outline) would make the cut fail, and one that only touches the
                // corner (a bend of a rounded stretch seen along its tangent) and crosses
                // elsewhere does not bring the cut to the corner at all.
                grid.cross(op, point, crossings);
                if (crossings.size() != 1 || crossings[0].distance(Vec2(p.x, p.y)) > 0.01f) continue;
                // A ridge point must lie inside, and the face across the ridge edge gets an
                // edge to it from its own third vertex too: that one must meet the inner
                // outline once as well (none if it joins two ridge vertices).
                if (!outline) {
                    if (!insideContours(Vec2(point.x, point.y), contours)) continue;
                    const std::int32_t across = cap.otherFaceOfEdge(f, e);
                    const std::int32_t o2 = across >= 0 ? cap.faceVertexOffEdge(across, e) : -1;
                    if (o2 >= 0) {
                        const MeshVertex& v2 = cap.vertices.at(static_cast<std::size_t>(o2));
                        grid.cross(v2.position, point, crossings);
                        if (crossings.size() != (isOutlineVertex(v2) ? 1u : 0u)) continue;
                    }
                }
                if (edge.flags & kMeshMarkBit) {
                    waits = true;
                    continue;
                }
                edge.flags |= kMeshMarkBit;
                edgeList.push_back(e);
                points.push_back(point);
                marks.push_back(outline ? 0u : kRidgeCrossing);
                served = true;
            }
            // A corner with one edge through it is served: a second one would meet the inner
            // outline at the same point, and the two crossings would weld into a fold.
            if (waits && !served) later.push_back(p);
        }
        if (edgeList.empty()) break;
        const std::size_t first = cap.vertices.size();
        std::vector<std::int32_t> touched;
        cap.insertEdgePoints(touched, edgeList, points);
        for (std::size_t i = 0; i < marks.size() && first + i < cap.vertices.size(); ++i)
            cap.vertices[first + i].flags |= marks[i];
        cap.clearEdgeMarks();
        cap.boundaryMarked = false;
        cap.markBoundaryEdges();
        pending = std::move(later);
    }
    cap.clearEdgeMarks();
}

namespace {

// How far a flank may leave the inner outline again beyond where it enters it: as far as the
// offsets that make the inner outline may move its sides in cleaning. A flank that passes
// the inner outline's corner within that distance on the outside (a corner of a rounded
// stretch, by an ulp or by a few micrometres, as one size of a letter and not the next
// gives it) keeps the shell as thick as the inner outline itself does.
constexpr float kFlankGraze = 0.05f;

// True when the flank, whose crossings with the inner outline are given from its outline end
// to its ridge end, enters the inner outline and stays in it, apart from grazes: an odd
// number of crossings (the outline end lies outside, the ridge end inside), and every stretch
// between a later exit and re-entry no deeper outside than kFlankGraze.
bool flankEntersInnerOutline(const ContourGrid& inner, const std::vector<Vec2>& crossings) {
    if (crossings.size() % 2 == 0) return false;
    for (std::size_t k = 1; k + 1 < crossings.size(); k += 2) {
        const Vec2& exit = crossings[k];
        const Vec2& entry = crossings[k + 1];
        // The deepest of points a few micrometres apart along the stretch outside.
        const int n = std::clamp(static_cast<int>(exit.distance(entry) / 0.005f), 2, 64);
        for (int i = 1; i < n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            if (inner.distanceTo(exit + (entry - exit) * t) > kFlankGraze) return false;
        }
    }
    return true;
}

}  // namespace

bool cutCapAtInnerOutline(BodyMesh& cap, const IntPaths& innerPaths) {
    const std::vector<Contour> contours = contoursFromPaths(innerPaths);
    const ContourGrid inner(contours);
    keepRidgeInside(cap, inner);
    flipCrossingFlanks(cap, inner);
    insertInnerCorners(cap, contours);
    cap.vertices.reserve(cap.vertices.size() + cap.edges.size());
    // One level, at the cut.
    LevelVertices cut;
    cut.first.assign(cap.edges.size(), -1);
    cut.count = 1;
    std::vector<Vec2> crossings;
    for (std::size_t e = 0; e < cap.edges.size(); ++e) {
        const MeshEdge& edge = cap.edges[e];
        if ((edge.flags & kMeshBoundaryBit) != 0 || (edge.face0 < 0 && edge.face1 < 0)) continue;
        const MeshVertex& a = cap.vertices.at(static_cast<std::size_t>(edge.start));
        const MeshVertex& b = cap.vertices.at(static_cast<std::size_t>(edge.end));
        const MeshVertex* B;
        const MeshVertex* R;
        if (isOutlineVertex(a) && isRidgeVertex(b) && !isRidgeVertex(a)) {
            B = &a;
            R = &b;
        } else if (isOutlineVertex(b) && isRidgeVertex(a) && !isRidgeVertex(b)) {
            B = &b;
            R = &a;
        } else {
            continue;
        }
        inner.cross(B->position, R->position, crossings);
        // No crossing: the stroke is too narrow to hold the shell there; a stretch beyond the
        // first crossing outside the inner outline deeper than a graze: the inner outline
        // turns back across the flank. Either way no inner roof fits.
        if (!flankEntersInnerOutline(inner, crossings)) return false;
        MeshVertex v;
        v.position = Vec3(crossings[0].x, crossings[0].y, B->position.z);
        v.cornerAngle = B->cornerAngle;
        cut.first[e] = static_cast<std::int32_t>(cap.vertices.size());
        cap.vertices.push_back(std::move(v));
    }
    splitFacesAlongLevels(cap, cut);
    // What lies between the outline and the cut goes: every face left with an outline corner.
    for (MeshFace& f : cap.faces)
        for (std::int32_t c : f.vertices)
            if (isOutlineVertex(cap.vertices.at(static_cast<std::size_t>(c)))) f.flags |= kFaceRemoved;
    compactCapMesh(cap);
    return !cap.faces.empty();
}

}  // namespace qv
