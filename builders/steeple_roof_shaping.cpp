// The shaping of a steeple letter's cap: triangulation, sliver removal, centre lines,
// crossing relaxation and insertion, round pieces roofed as cones and bars as hip roofs,
// ridge subdivision, ridge lines and their smoothing, and the roof measure. The pruning of
// stroke ends and the junction re-meshing live in their own files.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builders/model3d_steeple.h"
#include "geometry/point_ops.h"
#include "geometry/polygon_ops.h"
#include "geometry/primitives.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "geometry/vertex_key_map.h"

namespace qv {

namespace {

std::size_t idx(std::int32_t i) { return static_cast<std::size_t>(i); }

bool hasFace(const MeshEdge& e) { return e.face0 >= 0 || e.face1 >= 0; }
bool isBoundaryEdge(const MeshEdge& e) { return (e.flags & kMeshBoundaryBit) != 0; }

std::int32_t otherEnd(const MeshEdge& e, std::int32_t v) { return e.start == v ? e.end : e.start; }

// Slivers under this area with a corner under this angle are shaved off the outline.
constexpr double kSliverArea = 0.05;
constexpr float kSliverAngle = 0.0872664601f;  // 5 degrees

}  // namespace

void detachRemovedFace(BodyMesh& cap, std::int32_t f) {
    MeshFace& face = cap.faces.at(idx(f));
    if ((face.flags & kFaceRemoved) == 0) return;
    for (std::int32_t c : face.vertices) {
        if (c >= 0) cap.vertices.at(idx(c)).removeIncidentFace(f);
    }
    for (std::int32_t e : face.edges) {
        if (e < 0) continue;
        MeshEdge& edge = cap.edges.at(idx(e));
        if (edge.face0 == f) edge.face0 = -1;
        if (edge.face1 == f) edge.face1 = -1;
        // An edge keeps "start -> end in the winding of face0": when only its second face
        // is left, that face moves into the first slot and the edge turns round with it.
        if (edge.face0 < 0 && edge.face1 >= 0) {
            edge.face0 = edge.face1;
            edge.face1 = -1;
            std::swap(edge.start, edge.end);
        }
    }
    for (std::int32_t n : face.neighbours) {
        if (n < 0) continue;
        for (std::int32_t& back : cap.faces.at(idx(n)).neighbours) {
            if (back == f) back = -1;
        }
    }
}

void compactCapMesh(BodyMesh& cap) {
    const std::vector<MeshVertex> old = cap.vertices;
    std::vector<std::array<std::int32_t, 3>> triples;
    triples.reserve(cap.faces.size());
    for (const MeshFace& f : cap.faces) {
        if (f.flags & kFaceRemoved) continue;
        const auto& c = f.vertices;
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        triples.push_back({c[0], c[1], c[2]});
    }
    cap.clearBodyMesh();

    VertexKeyMap keys;
    keys.rehashVertexKeys(old.size());
    std::vector<MeshFace> faces;
    faces.reserve(triples.size());
    for (const auto& t : triples) {
        MeshFace face;
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& o = old.at(idx(t[idx(k)]));
            const Vec3 key = VertexKeyMap::vertexKey(o.position);
            std::int32_t v;
            if (auto found = keys.findVertexKey(key)) {
                v = *found;
                MeshVertex& kept = cap.vertices[idx(v)];
                // A junction wins over an ordinary ridge vertex at the same place: the
                // ridge lines must end there.
                if ((o.flags & kRidgeJunction) && (kept.flags & (kRidgeSubdivision | kRidgeCrossing)))
                    kept.flags = o.flags & kRidgeAny;
            } else {
                v = static_cast<std::int32_t>(cap.vertices.size());
                MeshVertex nv;
                nv.position = o.position;
                nv.flags = o.flags & kRidgeAny;
                nv.cornerAngle = o.cornerAngle;
                cap.vertices.push_back(nv);
                keys.insertVertexKey(key, v);
            }
            face.vertices[k] = v;
        }
        const auto& c = face.vertices;
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        faces.push_back(face);
    }
    cap.faces = std::move(faces);
    if (cap.faces.empty()) {
        cap.vertices.clear();
        return;
    }
    cap.buildMeshTopology();
    cap.computeVertexNormals();
    cap.boundaryMarked = false;
    cap.markBoundaryEdges();
}

float meanRidgeFlankLength(const BodyMesh& cap) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const MeshEdge& e : cap.edges) {
        if (e.face0 < 0 || e.face1 < 0) continue;
        const bool a = isRidgeVertex(cap.vertices.at(idx(e.start)));
        const bool b = isRidgeVertex(cap.vertices.at(idx(e.end)));
        if (a == b) continue;
        sum += e.length;
        ++count;
    }
    if (count == 0) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(sum / static_cast<double>(count));
}

namespace {

// How much of the step a ridge end may take: all of it, unless that would bring the vertex
// near the far side of a face of its fan. A stroke end's fan spans the curve round the end;
// where the curve leans back over the ridge (the hooked tail of a 'y'), the line of one of
// its far sides can pass within the step of the ridge end, and crossing it would turn that
// face over. The inner roof is lifted from the pulled cap: a face turned over there folds
// every terrace of the inner roof above it into the next. The vertex goes at most half way
// to the nearest such line, so the faces keep their turn and the share changes smoothly
// with the letter's size.
float ridgeEndPullShare(const BodyMesh& cap, std::int32_t v, std::int32_t toward, const Vec3& step) {
    const Vec3& p = cap.vertices.at(idx(v)).position;
    double share = 1.0;
    for (std::int32_t fi : cap.vertices.at(idx(v)).incidentFaces) {
        const MeshFace& f = cap.faces.at(idx(fi));
        if ((f.flags & kFaceRemoved) != 0) continue;
        int k = 0;
        while (k < 3 && f.vertices[k] != v) ++k;
        // A face of the ridge edge shrinks toward it as the end comes along it, and keeps its
        // turn all the way.
        if (k == 3 || f.vertices[(k + 1) % 3] == toward || f.vertices[(k + 2) % 3] == toward) continue;
        const Vec3& a = cap.vertices.at(idx(f.vertices[(k + 1) % 3])).position;
        const Vec3& b = cap.vertices.at(idx(f.vertices[(k + 2) % 3])).position;
        // Twice the face's area seen from above, as the vertex moves along the step: its
        // area now plus the share times what the whole step adds.
        const double now = (double(a.x) - p.x) * (double(b.y) - p.y) - (double(b.x) - p.x) * (double(a.y) - p.y);
        const double change = double(step.x) * (double(a.y) - b.y) - double(step.y) * (double(a.x) - b.x);
        if (!(now > 0.0) || !(change < 0.0)) continue;
        share = std::min(share, 0.5 * now / -change);
    }
    return static_cast<float>(share);
}

}  // namespace

void pullRidgeEnds(BodyMesh& cap) {
    for (MeshVertex& q : cap.vertices) {
        if ((q.flags & (kRidgeTerminal | kRidgeJunction)) == 0 || q.incidentEdges.empty()) continue;
        const std::int32_t self = static_cast<std::int32_t>(&q - cap.vertices.data());
        int count = 0;
        std::int32_t n = -1;
        for (std::int32_t e : q.incidentEdges) {
            const std::int32_t o = otherEnd(cap.edges.at(idx(e)), self);
            if (isRidgeVertex(cap.vertices.at(idx(o)))) {
                ++count;
                n = o;
            }
        }
        if (count != 1) continue;
        const Vec3 target = cap.vertices.at(idx(n)).position;
        const float d = q.position.distance(target);
        if (!(d > 0.0f)) continue;
        const Vec3 step = (target - q.position) * (std::min(0.75f * d, 2.0f) / d);
        q.position = q.position + step * ridgeEndPullShare(cap, self, n, step);
    }
}

Model3DSteeple::~Model3DSteeple() { clearWork(); }

void Model3DSteeple::clearWork() {
    for (CenterLineBranch& b : branches) b.destroyCenterLineBranch();
    branches.clear();
    meanBoundaryEdgeLength = 0.0f;
    meanInteriorEdgeLength = 0.0f;
    ridgeLines.clear();
}

bool Model3DSteeple::retriangulateCap(const IntPaths& paths, BodyMesh& cap) {
    for (CenterLineBranch& b : branches) b.destroyCenterLineBranch();
    branches.clear();

    if (!triangulateContours(resampleByMeanEdge(paths), cap, kRoofBaseSwitches)) return false;
    if (cap.faces.empty()) return false;

    cap.computeFaceAreas();
    cap.boundaryMarked = false;
    cap.markBoundaryEdges();
    for (std::size_t f = 0; f < cap.faces.size(); ++f) {
        MeshFace& face = cap.faces[f];
        if (static_cast<double>(face.area) >= kSliverArea) continue;
        // Only a sliver with two outline edges is shaved off: every corner of this cap lies
        // on the outline, so dropping any other face would pinch the outline or punch a
        // hole into the cap, whose rim would then be taken for outline.
        int open = 0;
        for (std::int32_t e : face.edges)
            if (e >= 0 && isBoundaryEdge(cap.edges.at(idx(e)))) ++open;
        if (open != 2) continue;
        cap.computeFaceAngles(static_cast<std::int32_t>(f));
        const float smallest = std::min({face.cornerAngles[0], face.cornerAngles[1], face.cornerAngles[2]});
        if (smallest < kSliverAngle) {
            face.flags |= kFaceRemoved;
            detachRemovedFace(cap, static_cast<std::int32_t>(f));
        }
    }
    compactCapMesh(cap);
    if (cap.faces.empty()) return false;
    cap.classifyFacesByBoundary();
    extractCenterLines(cap, branches);
    return true;
}

namespace {

// A relaxed crossing stays within the middle half of its edge. Where a branch bends sharply
// (the corner of a frame or an L, which no junction or stroke end holds in place), the chord
// between its neighbours cuts across the inside of the bend, and pass after pass drew the
// crossing along its edge to within hundredths of a millimetre of the inner corner: the
// ridge then ran along the outline there, and the roof's flanks folded through each other.
constexpr float kCrossingEdgeMargin = 0.25f;

Vec3 keepOffEdgeEnds(const Vec3& a, const Vec3& c, const Vec3& x) {
    const Vec3 d = c - a;
    const float length2 = d.x * d.x + d.y * d.y;
    if (!(length2 > 0.0f)) return x;
    const float t = ((x.x - a.x) * d.x + (x.y - a.y) * d.y) / length2;
    if (t >= kCrossingEdgeMargin && t <= 1.0f - kCrossingEdgeMargin) return x;
    return a + d * std::clamp(t, kCrossingEdgeMargin, 1.0f - kCrossingEdgeMargin);
}

}  // namespace

void Model3DSteeple::relaxBranchCrossings(BodyMesh& cap) {
    for (int pass = 0; pass < 4; ++pass) {
        for (CenterLineBranch& b : branches) {
            const std::size_t n = b.crossedEdges.size();
            if (n == 0 || b.crossingPoints.size() != n) continue;
            auto ends = [&](std::size_t k, Vec3& a, Vec3& c) {
                const MeshEdge& e = cap.edges.at(idx(b.crossedEdges[k]));
                a = cap.vertices.at(idx(e.start)).position;
                c = cap.vertices.at(idx(e.end)).position;
            };
            Vec3 a, c, x;
            if (n == 1) {
                ends(0, a, c);
                if (intersectLines2D(a, c, b.startPoint, b.endPoint, x)) b.crossingPoints[0] = keepOffEdgeEnds(a, c, x);
                continue;
            }
            for (std::size_t k = 1; k + 1 < n; ++k) {
                ends(k, a, c);
                if (intersectLines2D(a, c, b.crossingPoints[k - 1], b.crossingPoints[k + 1], x))
                    b.crossingPoints[k] = keepOffEdgeEnds(a, c, b.crossingPoints[k] + (x - b.crossingPoints[k]) * 0.5f);
            }
        }
    }
}

void Model3DSteeple::insertBranchCrossings(BodyMesh& cap) {
    cap.clearEdgeMarks();
    std::vector<std::int32_t> edgeList;
    std::vector<Vec3> points;
    for (const CenterLineBranch& b : branches) {
        if (b.crossedEdges.size() != b.crossingPoints.size()) continue;
        for (std::size_t k = 0; k < b.crossedEdges.size(); ++k) {
            const std::int32_t e = b.crossedEdges[k];
            if (e < 0 || idx(e) >= cap.edges.size()) continue;
            MeshEdge& edge = cap.edges[idx(e)];
            if ((edge.flags & kMeshMarkBit) || !hasFace(edge)) continue;
            edge.flags |= kMeshMarkBit;
            const Vec3& p = b.crossingPoints[k];
            if (p.distance(cap.vertices.at(idx(edge.start)).position) < 0.01f ||
                p.distance(cap.vertices.at(idx(edge.end)).position) < 0.01f)
                continue;
            edgeList.push_back(e);
            points.push_back(p);
        }
    }
    const std::size_t first = cap.vertices.size();
    std::vector<std::int32_t> touched;
    cap.insertEdgePoints(touched, edgeList, points);
    for (std::size_t v = first; v < cap.vertices.size(); ++v) cap.vertices[v].flags |= kRidgeCrossing;
}

void Model3DSteeple::subdivideRidgeEdges(BodyMesh& cap) {
    for (int pass = 0; pass < 3; ++pass) {
        cap.clearEdgeMarks();
        std::vector<std::int32_t> edgeList;
        std::vector<Vec3> points;
        for (std::size_t e = 0; e < cap.edges.size(); ++e) {
            MeshEdge& edge = cap.edges[e];
            if (isBoundaryEdge(edge) || !hasFace(edge)) continue;
            const MeshVertex& a = cap.vertices.at(idx(edge.start));
            const MeshVertex& b = cap.vertices.at(idx(edge.end));
            if (!isRidgeVertex(a) || !isRidgeVertex(b)) continue;
            if (((a.flags | b.flags) & (kRidgeJunction | kRidgeSubdivision)) == 0) continue;
            // Measured, not the stored length: edges made by point insertion store none.
            if (static_cast<double>(a.position.distance(b.position)) < 0.6) continue;
            // Marked edges are kept as the first half, so no edge is left without faces.
            edge.flags |= kMeshMarkBit;
            edgeList.push_back(static_cast<std::int32_t>(e));
            points.push_back((a.position + b.position) * 0.5f);
        }
        if (edgeList.empty()) break;
        const std::size_t first = cap.vertices.size();
        std::vector<std::int32_t> touched;
        cap.insertEdgePoints(touched, edgeList, points);
        for (std::size_t v = first; v < cap.vertices.size(); ++v) cap.vertices[v].flags |= kRidgeSubdivision;
    }
    cap.clearEdgeMarks();
    cap.meanEdgeLengthValid = false;
}

namespace {

std::int32_t nextRidgeVertex(const BodyMesh& cap, std::vector<char>& visited, std::int32_t previous,
                             std::int32_t v) {
    const MeshVertex& vx = cap.vertices.at(idx(v));
    std::vector<std::int32_t> candidates;  // edges
    for (std::int32_t e : vx.incidentEdges) {
        const MeshEdge& edge = cap.edges.at(idx(e));
        if (visited[idx(e)] || !hasFace(edge)) continue;
        if (!isRidgeVertex(cap.vertices.at(idx(otherEnd(edge, v))))) continue;
        candidates.push_back(e);
    }
    auto take = [&](std::int32_t e) {
        visited[idx(e)] = 1;
        return otherEnd(cap.edges[idx(e)], v);
    };
    if (vx.flags & (kRidgeSubdivision | kRidgeCrossing)) return candidates.empty() ? -1 : take(candidates[0]);
    if ((vx.flags & (kRidgeTerminal | kRidgeJunction)) == 0) return -1;
    if (previous < 0) return candidates.empty() ? -1 : take(candidates[0]);
    if (candidates.empty()) return -1;

    const Vec3& from = cap.vertices.at(idx(previous)).position;
    std::vector<std::pair<double, std::int32_t>> scored;
    for (std::int32_t e : candidates) {
        const Vec3& to = cap.vertices.at(idx(otherEnd(cap.edges[idx(e)], v))).position;
        scored.emplace_back(cosineAtVertex(from, vx.position, to), e);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const double limit = candidates.size() == 1   ? std::cos(1.74532926)
                         : candidates.size() == 2 ? std::cos(2.3561945)
                                                  : std::cos(2.96705961);
    if (limit > scored[0].first) return take(scored[0].second);
    return -1;
}

// Whether moving v to p turns one of its faces over (or flat) in the plane.
bool foldsAFace(const BodyMesh& cap, std::int32_t v, const Vec3& p) {
    for (std::int32_t f : cap.vertices.at(idx(v)).incidentFaces) {
        const MeshFace& face = cap.faces.at(idx(f));
        Vec3 c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = face.vertices[k] == v ? p : cap.vertices.at(idx(face.vertices[k])).position;
        const double area = (static_cast<double>(c[1].x) - c[0].x) * (static_cast<double>(c[2].y) - c[0].y) -
                            (static_cast<double>(c[2].x) - c[0].x) * (static_cast<double>(c[1].y) - c[0].y);
        if (!(area > 0.0)) return true;
    }
    return false;
}

}  // namespace

void Model3DSteeple::traceRidgeLines(BodyMesh& cap) {
    std::vector<char> visited(cap.edges.size(), 0);
    std::vector<std::int32_t> stack;
    for (std::uint32_t mark : {kRidgeJunction, kRidgeTerminal}) {
        for (std::size_t v = 0; v < cap.vertices.size(); ++v) {
            const MeshVertex& vx = cap.vertices[v];
            if ((vx.flags & mark) == 0) continue;
            for (std::int32_t e : vx.incidentEdges) {
                const MeshEdge& edge = cap.edges.at(idx(e));
                if (!hasFace(edge)) continue;
                if (isRidgeVertex(cap.vertices.at(idx(otherEnd(edge, static_cast<std::int32_t>(v))))))
                    stack.push_back(static_cast<std::int32_t>(v));
            }
        }
    }
    while (!stack.empty()) {
        const std::int32_t v = stack.back();
        stack.pop_back();
        RidgeLine line{{v, cap.vertices[idx(v)].position}};
        std::int32_t previous = -1, current = v;
        for (;;) {
            const std::int32_t next = nextRidgeVertex(cap, visited, previous, current);
            if (next < 0) break;
            line.push_back({next, cap.vertices[idx(next)].position});
            previous = current;
            current = next;
        }
        if (line.size() >= 2) ridgeLines.push_back(std::move(line));
    }
}

void Model3DSteeple::smoothRidgeLines(BodyMesh& cap) {
    std::vector<int> met(cap.vertices.size(), 0);
    for (const RidgeLine& line : ridgeLines) {
        if (line.size() < 2) continue;
        for (std::size_t k = 1; k < line.size(); ++k) ++met.at(idx(line[k].vertex));
    }
    for (int pass = 0; pass < 6; ++pass) {
        for (RidgeLine& line : ridgeLines) {
            if (line.size() < 3) continue;
            Vec3 previous = line[0].position;
            for (std::size_t k = 1; k + 1 < line.size(); ++k) {
                RidgeLinePoint& p = line[k];
                if (met.at(idx(p.vertex)) <= 2) {
                    const Vec3 mid = (previous + line[k + 1].position) * 0.5f;
                    const Vec3 moved = p.position + (mid - p.position) * 0.5f;
                    // Where a ridge turns sharply (the corner of an L) the move can carry
                    // the vertex over the edge opposite it and fold a face over: such a
                    // move is not made.
                    if (!foldsAFace(cap, p.vertex, moved)) {
                        p.position = moved;
                        cap.vertices.at(idx(p.vertex)).position = moved;
                    }
                }
                previous = p.position;
            }
        }
    }
}

namespace {

// The faces of each piece of the cap, a piece being the faces linked to each other by
// shared sides.
std::vector<std::vector<std::int32_t>> capPieces(const BodyMesh& cap) {
    std::vector<std::vector<std::int32_t>> pieces;
    std::vector<bool> taken(cap.faces.size(), false);
    for (std::size_t first = 0; first < cap.faces.size(); ++first) {
        if (taken[first]) continue;
        taken[first] = true;
        std::vector<std::int32_t> faces{static_cast<std::int32_t>(first)};
        for (std::size_t k = 0; k < faces.size(); ++k)
            for (std::int32_t n : cap.faces[idx(faces[k])].neighbours)
                if (n >= 0 && !taken[idx(n)]) {
                    taken[idx(n)] = true;
                    faces.push_back(n);
                }
        pieces.push_back(std::move(faces));
    }
    return pieces;
}

// The sides of the piece's faces that no other face shares, as one loop of corners in the
// faces' turn; empty when they make more than one loop (a piece with a hole) or meet
// themselves.
std::vector<std::int32_t> pieceRim(const BodyMesh& cap, const std::vector<std::int32_t>& faces) {
    std::unordered_map<std::int32_t, std::int32_t> next;
    for (std::int32_t f : faces) {
        const MeshFace& face = cap.faces[idx(f)];
        for (int k = 0; k < 3; ++k)
            if (face.neighbours[k] < 0 && !next.emplace(face.vertices[k], face.vertices[(k + 1) % 3]).second) return {};
    }
    std::vector<std::int32_t> rim;
    if (next.empty()) return rim;
    std::int32_t start = next.begin()->first;
    for (const auto& side : next) start = std::min(start, side.first);  // the same loop from the same corner every time
    std::int32_t at = start;
    do {
        rim.push_back(at);
        const auto found = next.find(at);
        if (found == next.end() || rim.size() > next.size()) return {};
        at = found->second;
    } while (at != start);
    if (rim.size() != next.size()) rim.clear();
    return rim;
}

// The largest circle inside the rim (millimetres): its centre, z 0, and its radius.
std::pair<Vec3, float> rimInscribedCircle(const BodyMesh& cap, const std::vector<std::int32_t>& rim) {
    IntPath path;
    path.reserve(rim.size());
    for (std::int32_t v : rim) {
        const Vec3& p = cap.vertices[idx(v)].position;
        path.emplace_back(mmToPathUnitsRounded(p.x), mmToPathUnitsRounded(p.y));
    }
    const InscribedCircle circle = largestInscribedCircle(IntPaths{path});
    return {Vec3(static_cast<float>(circle.x / kPathUnitsPerMm), static_cast<float>(circle.y / kPathUnitsPerMm), 0.0f),
            static_cast<float>(circle.radius / kPathUnitsPerMm)};
}

// The centre of area of the polygon of the rim's corners, z 0.
Vec3 rimCentroid(const BodyMesh& cap, const std::vector<std::int32_t>& rim) {
    double area = 0.0, x = 0.0, y = 0.0;
    const Vec3& origin = cap.vertices[idx(rim[0])].position;
    for (std::size_t k = 0; k < rim.size(); ++k) {
        const Vec3 a = cap.vertices[idx(rim[k])].position - origin;
        const Vec3 b = cap.vertices[idx(rim[(k + 1) % rim.size()])].position - origin;
        const double cross = static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        area += cross;
        x += (static_cast<double>(a.x) + b.x) * cross;
        y += (static_cast<double>(a.y) + b.y) * cross;
    }
    if (!(std::fabs(area) > 0.0)) return Vec3(origin.x, origin.y, 0.0f);
    return Vec3(origin.x + static_cast<float>(x / (3.0 * area)), origin.y + static_cast<float>(y / (3.0 * area)), 0.0f);
}

// A round dot is roofed as a cone about its centre. Its
// centre lines cannot say so: the cleaned outline of a dot is a polygon of nearly
// cocircular points, whose triangulation is any of many equally good ones, and the centre
// lines follow whichever one it is: four or five arms, some reaching most of the way to the
// rim, and a different set for the same dot drawn with more or fewer points. A centre line
// lying wholly within the largest circle inside its piece adds nothing to the shape that
// circle does not give; when every centre line of a piece does (a round dot, a regular
// polygon), the piece's faces are replaced by a fan from its centre to the rim,
// the centre its one ridge vertex. A stroke's centre line leaves that circle, and the
// stroke keeps its ridge.
void roofRoundPiecesAsCones(BodyMesh& cap) {
    bool replaced = false;
    for (const std::vector<std::int32_t>& faces : capPieces(cap)) {
        float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
        float rx0 = x0, ry0 = x0, rx1 = -x0, ry1 = -x0;
        for (std::int32_t f : faces)
            for (std::int32_t v : cap.faces[idx(f)].vertices) {
                const MeshVertex& q = cap.vertices[idx(v)];
                x0 = std::min(x0, q.position.x), x1 = std::max(x1, q.position.x);
                y0 = std::min(y0, q.position.y), y1 = std::max(y1, q.position.y);
                if (!isRidgeVertex(q)) continue;
                rx0 = std::min(rx0, q.position.x), rx1 = std::max(rx1, q.position.x);
                ry0 = std::min(ry0, q.position.y), ry1 = std::max(ry1, q.position.y);
            }
        // No circle inside the piece is wider than the piece's box is narrow: centre lines
        // spread wider than that leave every such circle (most pieces of most letters).
        const float across = std::min(x1 - x0, y1 - y0);
        if (!(rx1 >= rx0) || rx1 - rx0 > across || ry1 - ry0 > across) continue;
        const std::vector<std::int32_t> rim = pieceRim(cap, faces);
        if (rim.size() < 3) continue;
        const auto [centre, radius] = rimInscribedCircle(cap, rim);
        // The cone stands on the rim's centre of area, which for a round piece lies where
        // the circle's centre does but, unlike that, does not shift toward whichever sides
        // of the cleaned polygon came out shortest (several hundredths of a millimetre).
        const Vec3 apex = rimCentroid(cap, rim);
        bool inside = radius > 0.0f && std::hypot(apex.x - centre.x, apex.y - centre.y) < radius;
        for (std::size_t k = 0; inside && k < faces.size(); ++k)
            for (std::int32_t v : cap.faces[idx(faces[k])].vertices) {
                const MeshVertex& q = cap.vertices[idx(v)];
                if (isRidgeVertex(q) && std::hypot(q.position.x - centre.x, q.position.y - centre.y) >= radius)
                    inside = false;
            }
        if (!inside) continue;
        // Every face of the fan must turn the way the cap's faces turn.
        bool upright = true;
        for (std::size_t k = 0; upright && k < rim.size(); ++k) {
            const Vec3& a = cap.vertices[idx(rim[k])].position;
            const Vec3& b = cap.vertices[idx(rim[(k + 1) % rim.size()])].position;
            const Vec3 side = b - a, toCentre = apex - a;
            upright = side.x * toCentre.y - side.y * toCentre.x > 1e-6f * side.length() * radius;
        }
        if (!upright) continue;
        for (std::int32_t f : faces) cap.faces[idx(f)].flags |= kFaceRemoved;
        const auto top = static_cast<std::int32_t>(cap.vertices.size());
        MeshVertex centreVertex;
        centreVertex.position = apex;
        centreVertex.flags = kRidgeTerminal;
        cap.vertices.push_back(centreVertex);
        for (std::size_t k = 0; k < rim.size(); ++k) {
            MeshFace face;
            face.vertices[0] = rim[k];
            face.vertices[1] = rim[(k + 1) % rim.size()];
            face.vertices[2] = top;
            cap.faces.push_back(face);
        }
        replaced = true;
    }
    if (replaced) compactCapMesh(cap);
}

// The four corners of a rim that runs round a rectangle, in the rim's turn, the first at
// the start of a longer side; empty for any other rim. A rim point between corners must lie
// on its side to within a micrometre.
std::vector<Vec3> rimRectangle(const BodyMesh& cap, const std::vector<std::int32_t>& rim) {
    const std::size_t n = rim.size();
    auto at = [&](std::size_t k) { return cap.vertices[idx(rim[k % n])].position; };
    std::vector<std::size_t> corners;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 in = (at(k) - at(k + n - 1)).getNormalized(), out = (at(k + 1) - at(k)).getNormalized();
        if (std::fabs(in.x * out.y - in.y * out.x) > 1e-3f || in.dot(out) < 0.0f) corners.push_back(k);
    }
    if (corners.size() != 4) return {};
    std::vector<Vec3> c;
    for (std::size_t k : corners) c.push_back(Vec3(at(k).x, at(k).y, 0.0f));
    for (std::size_t s = 0; s < 4; ++s) {
        const Vec3 a = c[s], b = c[(s + 1) % 4], next = c[(s + 2) % 4];
        const Vec3 side = (b - a).getNormalized(), onward = (next - b).getNormalized();
        if (std::fabs(side.dot(onward)) > 1e-3f || side.x * onward.y - side.y * onward.x <= 0.0f) return {};
        for (std::size_t k = corners[s] + 1; k < (s == 3 ? corners[0] + n : corners[s + 1]); ++k) {
            const Vec3 d = at(k) - a;
            if (std::fabs(side.x * d.y - side.y * d.x) > 1e-3f) return {};
        }
    }
    if (c[0].distance(c[1]) < c[1].distance(c[2])) std::rotate(c.begin(), c.begin() + 1, c.end());
    return c;
}

// A bar, a piece whose rim runs round a rectangle longer than wide, whose centre lines found
// no ridge along it, is roofed as a hip roof: its ridge runs along the middle from half the
// width in from one end to half the width in from the other, each long side rising to it in
// one plane and each end in a triangle. The centre lines of a bar can lose its ridge: a drawn
// rectangle reaches the cap as its four corners, its sides are split into a few long edges,
// and the stroke ends are pruned by a measure of those long edges, from both ends until they
// meet: a bar of 3 x 18 mm had one top point in its middle and the roof of a pyramid. A bar
// whose ridge spans at least half the length it should keeps the roof its centre lines gave.
void roofBarsAsHips(BodyMesh& cap) {
    bool replaced = false;
    for (const std::vector<std::int32_t>& faces : capPieces(cap)) {
        const std::vector<std::int32_t> rim = pieceRim(cap, faces);
        if (rim.size() < 4) continue;
        const std::vector<Vec3> c = rimRectangle(cap, rim);
        if (c.empty()) continue;
        const float length = c[0].distance(c[1]), width = c[1].distance(c[2]);
        const float half = 0.5f * (length - width);
        if (!(half > 0.005f)) continue;  // a square keeps the one top point it has
        const Vec3 centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f, along = (c[1] - c[0]).getNormalized();
        float low = std::numeric_limits<float>::max(), high = -low;
        for (std::int32_t f : faces)
            for (std::int32_t v : cap.faces[idx(f)].vertices) {
                const MeshVertex& q = cap.vertices[idx(v)];
                if (!isRidgeVertex(q)) continue;
                const float t = (q.position.x - centre.x) * along.x + (q.position.y - centre.y) * along.y;
                low = std::min(low, t), high = std::max(high, t);
            }
        if (high - low >= half) continue;
        // Every rim point stands across the ridge from the ridge point it faces (the ends'
        // points from the ridge's ends); both long sides share the ridge points.
        auto place = [&](std::int32_t v) {
            const Vec3 d = cap.vertices[idx(v)].position - centre;
            return std::clamp(d.x * along.x + d.y * along.y, -half, half);
        };
        std::vector<float> stations;
        for (std::int32_t v : rim) stations.push_back(place(v));
        std::sort(stations.begin(), stations.end());
        std::vector<float> kept;
        for (float t : stations)
            if (kept.empty() || t - kept.back() > 0.001f) kept.push_back(t);
        kept.back() = half;
        const auto first = static_cast<std::int32_t>(cap.vertices.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            MeshVertex ridge;
            const Vec3 p = centre + along * kept[k];
            ridge.position = Vec3(p.x, p.y, 0.0f);
            ridge.flags = k == 0 || k + 1 == kept.size() ? kRidgeTerminal : kRidgeSubdivision;
            cap.vertices.push_back(ridge);
        }
        auto stationOf = [&](std::int32_t v) {
            const float t = place(v);
            std::size_t k = 0;
            while (k + 1 < kept.size() && kept[k + 1] - 0.001f <= t) ++k;
            return static_cast<std::int32_t>(k);
        };
        std::vector<MeshFace> roof;
        auto face = [&](std::int32_t a, std::int32_t b, std::int32_t d) {
            MeshFace f;
            f.vertices[0] = a, f.vertices[1] = b, f.vertices[2] = d;
            roof.push_back(f);
        };
        // Each rim side is fanned from its start to the ridge points between the ones its
        // ends face, so no ridge point is left on a side of a face.
        for (std::size_t k = 0; k < rim.size(); ++k) {
            const std::int32_t p = rim[k], q = rim[(k + 1) % rim.size()];
            const std::int32_t sp = stationOf(p), sq = stationOf(q);
            face(p, q, first + sq);
            const std::int32_t step = sp > sq ? 1 : -1;
            for (std::int32_t s = sq; s != sp; s += step) face(p, first + s, first + s + step);
        }
        bool upright = true;
        for (const MeshFace& f : roof) {
            const Vec3& a = cap.vertices[idx(f.vertices[0])].position;
            const Vec3& b = cap.vertices[idx(f.vertices[1])].position;
            const Vec3& d = cap.vertices[idx(f.vertices[2])].position;
            upright = upright && (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y) > 1e-6f;
        }
        if (!upright) {
            cap.vertices.resize(idx(first));
            continue;
        }
        for (std::int32_t f : faces) cap.faces[idx(f)].flags |= kFaceRemoved;
        cap.faces.insert(cap.faces.end(), roof.begin(), roof.end());
        replaced = true;
    }
    if (replaced) compactCapMesh(cap);
}

}  // namespace

bool Model3DSteeple::shapeRoofCap(const IntPaths& paths, BodyMesh& cap) {
    shapeFailure_.clear();
    ridgeLines.clear();
    if (!retriangulateCap(paths, cap)) {
        shapeFailure_ = "the outline cannot be triangulated";
        return false;
    }
    pruneTerminalStrokes(cap);

    // Crossings on edges that the pruning and re-meshing took away are gone with them; a
    // branch left without crossings goes too.
    for (std::size_t i = 0; i < branches.size();) {
        CenterLineBranch& b = branches[i];
        for (std::size_t k = 0; k < b.crossedEdges.size();) {
            const std::int32_t e = b.crossedEdges[k];
            if (e >= 0 && idx(e) < cap.edges.size() && !hasFace(cap.edges[idx(e)])) {
                b.crossedEdges.erase(b.crossedEdges.begin() + static_cast<std::ptrdiff_t>(k));
                if (k < b.crossingPoints.size())
                    b.crossingPoints.erase(b.crossingPoints.begin() + static_cast<std::ptrdiff_t>(k));
                if (k < b.crossingFaces.size())
                    b.crossingFaces.erase(b.crossingFaces.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        if (b.crossedEdges.empty()) {
            b.destroyCenterLineBranch();
            branches.erase(branches.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }

    relaxBranchCrossings(cap);
    insertBranchCrossings(cap);
    compactCapMesh(cap);
    if (cap.faces.empty()) {
        shapeFailure_ = "nothing of the outline is left";
        return false;
    }
    roofRoundPiecesAsCones(cap);
    roofBarsAsHips(cap);
    subdivideRidgeEdges(cap);
    traceRidgeLines(cap);
    smoothRidgeLines(cap);
    return true;
}

}  // namespace qv
