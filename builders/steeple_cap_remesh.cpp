// Stroke ends and junctions of a steeple cap. Stroke ends (a tip face and the sleeve faces
// behind it, as long as the stroke stays compact) become a fan around one terminal ridge
// vertex; junction faces (no outline edge) are re-meshed around one junction ridge vertex.
// Replaced faces are marked kFaceRemoved and unlinked at the end; new faces are linked as
// they are made, because later junctions read the links.

#include <algorithm>
#include <cmath>

#include "builders/model3d_steeple.h"
#include "geometry/point_ops.h"
#include "geometry/primitives.h"

namespace qv {

namespace {

constexpr float kPi = 3.1415927f;

std::size_t idx(std::int32_t i) { return static_cast<std::size_t>(i); }

bool hasFace(const MeshEdge& e) { return e.face0 >= 0 || e.face1 >= 0; }
bool isBoundaryEdge(const BodyMesh& cap, std::int32_t e) { return (cap.edges.at(idx(e)).flags & kMeshBoundaryBit) != 0; }
bool removed(const BodyMesh& cap, std::int32_t f) { return (cap.faces.at(idx(f)).flags & kFaceRemoved) != 0; }

// The face on the other side of e from f; -1 when there is none.
std::int32_t across(const BodyMesh& cap, std::int32_t f, std::int32_t e) {
    const MeshEdge& edge = cap.edges.at(idx(e));
    if (edge.face0 == f) return edge.face1;
    if (edge.face1 == f) return edge.face0;
    return -1;
}

bool onEdge(const MeshEdge& e, std::int32_t v) { return e.start == v || e.end == v; }

std::int32_t cornerOff(const BodyMesh& cap, std::int32_t f, std::int32_t e) {
    const MeshEdge& edge = cap.edges.at(idx(e));
    for (std::int32_t c : cap.faces.at(idx(f)).vertices)
        if (!onEdge(edge, c)) return c;
    return -1;
}

int slotOf(const MeshFace& face, std::int32_t e) {
    for (int k = 0; k < 3; ++k)
        if (face.edges[k] == e) return k;
    return -1;
}

Vec3 pos(const BodyMesh& cap, std::int32_t v) { return cap.vertices.at(idx(v)).position; }

float crossZ(const Vec3& a, const Vec3& b) { return a.x * b.y - a.y * b.x; }

std::int32_t appendVertex(BodyMesh& cap, const Vec3& p, std::uint32_t flags) {
    MeshVertex v;
    v.position = p;
    v.flags = flags;
    cap.vertices.push_back(v);
    return static_cast<std::int32_t>(cap.vertices.size() - 1);
}

bool isLiveJunction(const BodyMesh& cap, std::int32_t f) {
    if (f < 0) return false;
    const MeshFace& face = cap.faces.at(idx(f));
    return face.boundaryClass == 2 && (face.flags & kFaceRemoved) == 0;
}

// Links a new face (already appended at index a) that replaces old faces: every side edge
// that named one of them now names the new face, the face across each side names it back
// (and is its neighbour in that slot), missing edges are made in the new face's winding,
// and the corners trade the old faces for the new one.
void linkReplacingFace(BodyMesh& cap, std::int32_t a, const std::vector<std::int32_t>& old) {
    auto isOld = [&](std::int32_t f) { return f >= 0 && std::find(old.begin(), old.end(), f) != old.end(); };
    for (int i = 0; i < 3; ++i) {
        const std::int32_t c0 = cap.faces[idx(a)].vertices[i];
        const std::int32_t c1 = cap.faces[idx(a)].vertices[(i + 1) % 3];
        std::int32_t e = cap.findEdgeBetween(c0, c1);
        if (e < 0) {
            MeshEdge edge;
            edge.start = c0;
            edge.end = c1;
            edge.face0 = a;
            cap.edges.push_back(edge);
            e = static_cast<std::int32_t>(cap.edges.size() - 1);
            cap.vertices.at(idx(c0)).addIncidentEdge(e);
            cap.vertices.at(idx(c1)).addIncidentEdge(e);
        } else {
            MeshEdge& edge = cap.edges[idx(e)];
            if (isOld(edge.face0)) edge.face0 = a;
            else if (isOld(edge.face1)) edge.face1 = a;
            else if (edge.face0 != a && edge.face1 != a) {
                if (edge.face0 < 0) {
                    edge.face0 = a;
                    edge.start = c0;
                    edge.end = c1;
                } else {
                    edge.face1 = a;
                }
            }
            const std::int32_t other = edge.face0 == a ? edge.face1 : edge.face0;
            if (other >= 0) {
                MeshFace& o = cap.faces.at(idx(other));
                for (std::int32_t& n : o.neighbours)
                    if (isOld(n)) n = a;
                if (const int slot = slotOf(o, e); slot >= 0) o.neighbours[slot] = a;
                cap.faces[idx(a)].neighbours[i] = other;
            }
        }
        cap.faces[idx(a)].edges[i] = e;
    }
    for (std::int32_t c : cap.faces[idx(a)].vertices) {
        MeshVertex& v = cap.vertices.at(idx(c));
        for (std::int32_t o : old) v.removeIncidentFace(o);
        v.addIncidentFace(a);
    }
}

std::int32_t addFace(BodyMesh& cap, std::int32_t c0, std::int32_t c1, std::int32_t c2,
                     const std::vector<std::int32_t>& old) {
    MeshFace face;
    face.vertices[0] = c0;
    face.vertices[1] = c1;
    face.vertices[2] = c2;
    cap.faces.push_back(face);
    const std::int32_t a = static_cast<std::int32_t>(cap.faces.size() - 1);
    linkReplacingFace(cap, a, old);
    return a;
}

}  // namespace

void splitFaceAtVertex(BodyMesh& cap, std::int32_t f, std::int32_t j) {
    const MeshFace face = cap.faces.at(idx(f));
    for (int i = 0; i < 3; ++i) addFace(cap, face.vertices[i], face.vertices[(i + 1) % 3], j, {f});
}

void splitEdgeAtVertex(BodyMesh& cap, std::int32_t e, std::int32_t j) {
    const std::int32_t slots[2] = {cap.edges.at(idx(e)).face0, cap.edges.at(idx(e)).face1};
    for (std::int32_t f : slots) {
        if (f < 0) break;
        if (removed(cap, f)) continue;  // already replaced by the step that removed it
        cap.faces.at(idx(f)).flags |= kFaceRemoved;
        const MeshFace face = cap.faces[idx(f)];
        const MeshEdge edge = cap.edges[idx(e)];
        const int k = slotOf(face, e);
        // c, d: the edge's ends in the face's corner order; x: the corner off the edge.
        const std::int32_t c = face.vertices[k], d = face.vertices[(k + 1) % 3], x = face.vertices[(k + 2) % 3];
        (void)edge;
        addFace(cap, c, j, x, {f});
        addFace(cap, j, d, x, {f});
    }
    cap.edges[idx(e)].face0 = -1;
    cap.edges[idx(e)].face1 = -1;
}

// ---------------------------------------------------------------------------------------
// Terminal pruning.

void Model3DSteeple::measureEdgeLengths(BodyMesh& cap) {
    cap.computeAverageEdgeLength();
    double outline = 0.0, inner = 0.0;
    std::size_t nOutline = 0, nInner = 0;
    for (const MeshEdge& e : cap.edges) {
        if (e.flags & kMeshBoundaryBit) {
            outline += e.length;
            ++nOutline;
        } else {
            inner += e.length;
            ++nInner;
        }
    }
    meanBoundaryEdgeLength = nOutline ? static_cast<float>(outline / static_cast<double>(nOutline)) : 0.0f;
    meanInteriorEdgeLength = nInner ? static_cast<float>(inner / static_cast<double>(nInner)) : 0.0f;
}

namespace {

bool hasUnvisitedEdgeTo(const BodyMesh& cap, std::int32_t from, std::int32_t to) {
    for (std::int32_t e : cap.vertices.at(idx(from)).incidentEdges) {
        const MeshEdge& edge = cap.edges.at(idx(e));
        if ((edge.flags & kMeshMarkBit) == 0 && onEdge(edge, to)) return true;
    }
    return false;
}

void addFanChainVertex(const BodyMesh& cap, std::int32_t a, std::vector<std::int32_t>& chain) {
    if (chain.size() < 2) {
        chain.push_back(a);
    } else if (hasUnvisitedEdgeTo(cap, chain.front(), a)) {
        chain.insert(chain.begin(), a);
    } else if (hasUnvisitedEdgeTo(cap, chain.back(), a)) {
        chain.push_back(a);
    }
}

// The chord's ends in fan order: a next to the chain's first vertex, b next to its last.
std::pair<std::int32_t, std::int32_t> chordEndsInFanOrder(const BodyMesh& cap, std::int32_t m,
                                                          const std::vector<std::int32_t>& chain) {
    std::int32_t a = cap.edges.at(idx(m)).start, b = cap.edges.at(idx(m)).end;
    if (chain.size() > 1 && hasUnvisitedEdgeTo(cap, chain.back(), a)) std::swap(a, b);
    return {a, b};
}

// Where buildTerminalFan puts the terminal vertex of a region ending at chord m in face E:
// the centroid of E, or, in a sleeve face, half way to the sleeve's other inner edge.
Vec3 terminalPoint(const BodyMesh& cap, std::int32_t E, std::int32_t m, std::int32_t a, std::int32_t b) {
    const std::int32_t x = cornerOff(cap, E, m);
    const Vec3 centroid = (pos(cap, a) + pos(cap, b) + pos(cap, x)) / 3.0f;
    if (cap.faces.at(idx(E)).boundaryClass != 1) return centroid;
    std::int32_t e = cap.findEdgeBetween(a, x);
    if (e < 0 || isBoundaryEdge(cap, e)) e = cap.findEdgeBetween(b, x);
    if (e >= 0 && !isBoundaryEdge(cap, e)) return (cap.edgeMidpoint(m) + cap.edgeMidpoint(e)) * 0.5f;
    return centroid;
}

// True when the fan from j over a, chain..., b turns one way all round, each face with some
// area, and sweeps less than a full turn: every fan face then lies the right way up.
bool fanIsUpright(const BodyMesh& cap, const Vec3& j, std::int32_t a, const std::vector<std::int32_t>& chain,
                  std::int32_t b) {
    std::vector<Vec3> ring;
    ring.reserve(chain.size() + 2);
    ring.push_back(pos(cap, a));
    for (std::int32_t v : chain) ring.push_back(pos(cap, v));
    ring.push_back(pos(cap, b));
    int sign = 0;
    double sweep = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const double ux = static_cast<double>(ring[k].x) - j.x, uy = static_cast<double>(ring[k].y) - j.y;
        const double wx = static_cast<double>(ring[k + 1].x) - j.x, wy = static_cast<double>(ring[k + 1].y) - j.y;
        const double cross = ux * wy - uy * wx;
        // Twice the face's area against the square of its longest spoke: a face flatter
        // than that is no face to lift.
        const double scale = std::max(ux * ux + uy * uy, wx * wx + wy * wy);
        if (!(std::fabs(cross) > 1e-6 * scale)) return false;
        const int s = cross > 0.0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
        sweep += std::fabs(std::atan2(cross, ux * wx + uy * wy));
    }
    return sweep < 2.0 * 3.14159265358979;
}

// True when vertex j, moved to p, keeps every live face it is a corner of turning
// counter-clockwise and lies inside face E (which it is about to fill with a fan).
bool fanAroundStaysUpright(const BodyMesh& cap, std::int32_t j, std::int32_t E, const Vec3& p) {
    auto at = [&](std::int32_t v) { return v == j ? p : pos(cap, v); };
    auto ccw = [](const Vec3& a, const Vec3& b, const Vec3& c) { return crossZ(b - a, c - a) > 0.0f; };
    for (const MeshFace& f : cap.faces) {
        if (f.flags & kFaceRemoved) continue;
        if (f.vertices[0] != j && f.vertices[1] != j && f.vertices[2] != j) continue;
        if (!ccw(at(f.vertices[0]), at(f.vertices[1]), at(f.vertices[2]))) return false;
    }
    const MeshFace& e = cap.faces.at(idx(E));
    for (int k = 0; k < 3; ++k)
        if (!ccw(pos(cap, e.vertices[k]), pos(cap, e.vertices[(k + 1) % 3]), p)) return false;
    return true;
}

void buildTerminalFan(BodyMesh& cap, std::int32_t E, std::int32_t m, const std::vector<std::int32_t>& chain,
                      std::vector<std::pair<std::int32_t, std::int32_t>>& fans) {
    const std::int32_t H = across(cap, E, m);
    for (std::int32_t& n : cap.faces.at(idx(E)).neighbours)
        if (n == H) n = -1;
    std::int32_t a = cap.edges[idx(m)].start, b = cap.edges[idx(m)].end;
    cap.edges[idx(m)].face0 = -1;
    cap.edges[idx(m)].face1 = -1;
    const std::int32_t x = cornerOff(cap, E, m);
    if (chain.size() > 1 && hasUnvisitedEdgeTo(cap, chain.back(), a)) std::swap(a, b);

    const Vec3 centroid = (pos(cap, a) + pos(cap, b) + pos(cap, x)) / 3.0f;
    std::int32_t J = -1;
    for (const auto& pair : fans)
        if (pair.first == E) J = pair.second;
    if (J >= 0) {
        cap.vertices[idx(J)].position = centroid;
    } else {
        Vec3 p = centroid;
        if (cap.faces[idx(E)].boundaryClass == 1) {
            std::int32_t e = cap.findEdgeBetween(a, x);
            if (e < 0 || isBoundaryEdge(cap, e)) e = cap.findEdgeBetween(b, x);
            if (e >= 0 && !isBoundaryEdge(cap, e)) p = (cap.edgeMidpoint(m) + cap.edgeMidpoint(e)) * 0.5f;
        }
        J = appendVertex(cap, p, kRidgeTerminal);
        fans.emplace_back(E, J);
    }

    auto face = [&](std::int32_t c0, std::int32_t c1, std::int32_t c2) {
        MeshFace f;
        f.vertices[0] = c0;
        f.vertices[1] = c1;
        f.vertices[2] = c2;
        cap.faces.push_back(f);
    };
    const std::size_t n = chain.size();
    const Vec3 L0 = pos(cap, chain[0]);
    if (crossZ(L0 - pos(cap, a), L0 - pos(cap, b)) >= 0.0f) {
        face(J, chain[0], a);
        for (std::size_t i = 0; i + 1 < n; ++i) face(J, chain[i + 1], chain[i]);
        face(J, b, chain[n - 1]);
    } else {
        face(J, a, chain[0]);
        for (std::size_t i = 0; i + 1 < n; ++i) face(J, chain[i], chain[i + 1]);
        face(J, chain[n - 1], b);
    }
}

}  // namespace

bool Model3DSteeple::chordFitsChain(const BodyMesh& cap, std::int32_t m, const std::vector<std::int32_t>& chain) const {
    const Vec3 p0 = pos(cap, cap.edges.at(idx(m)).start);
    const Vec3 p1 = pos(cap, cap.edges.at(idx(m)).end);
    const Vec3 c = (p0 + p1) * 0.5f;
    const float r = std::max(p1.distance(p0) / 2.0f, meanInteriorEdgeLength / 2.0f);
    for (std::int32_t q : chain) {
        const Vec3 pq = pos(cap, q);
        if (pq.distance(c) > r && pointLineDistance(pq, p0, p1) > 2.0 * meanBoundaryEdgeLength) return false;
    }
    return true;
}

void Model3DSteeple::moveBranchEnds(std::int32_t f, std::int32_t g, const Vec3& p) {
    for (CenterLineBranch& b : branches) {
        if (b.startFace == f) {
            b.startPoint = p;
            b.startFace = g;
        } else if (b.endFace == f) {
            b.endPoint = p;
            b.endFace = g;
        }
    }
}

void Model3DSteeple::closeTerminalFans(BodyMesh& cap, const std::vector<std::pair<std::int32_t, std::int32_t>>& fans) {
    for (const auto& [E, J] : fans) {
        const MeshFace endFace = cap.faces.at(idx(E));
        if (endFace.boundaryClass == 2) {
            std::int32_t U = -1;
            std::vector<Vec3> M, N;
            bool allN = true;
            for (std::int32_t e : endFace.edges) {
                if (!hasFace(cap.edges.at(idx(e)))) {
                    U = cornerOff(cap, E, e);
                    continue;
                }
                M.push_back(cap.edgeMidpoint(e));
                const std::int32_t G = across(cap, E, e);
                std::int32_t next = -1;
                if (G >= 0)
                    for (std::int32_t ge : cap.faces[idx(G)].edges)
                        if (ge != e && !isBoundaryEdge(cap, ge)) {
                            next = ge;
                            break;
                        }
                if (next < 0) allN = false;
                N.push_back(next >= 0 ? cap.edgeMidpoint(next) : Vec3());
            }
            if (M.size() == 2) {
                Vec3 j = (M[0] + M[1]) * 0.5f;
                // Without a further edge beyond a side there is no stroke direction to
                // follow: the point stays between the two sides' midpoints.
                if (allN && U >= 0) {
                    const Vec3 u = pos(cap, U);
                    auto rayParam = [&](int k, float& t) {
                        Vec3 x;
                        if (!intersectLines2D(j, u, N[idx(k)], M[idx(k)], x)) return false;
                        const Vec3 d = u - j;
                        const float len2 = d.x * d.x + d.y * d.y;
                        if (!(len2 > 0.0f)) return false;
                        t = ((x.x - j.x) * d.x + (x.y - j.y) * d.y) / len2;
                        return true;
                    };
                    float t0 = 0.0f, t1 = 0.0f;
                    if (rayParam(0, t0) && rayParam(1, t1) && t0 * t1 > 0.0f) {
                        const float t = std::fabs(t1) <= std::fabs(t0) ? t1 : t0;
                        j = j + (u - j) * t;
                    }
                }
                // The fan already built round J must stay upright, and the faces about to
                // fill E need J inside E: a move that breaks either is not made.
                const Vec3 mid = (M[0] + M[1]) * 0.5f;
                const Vec3 at = pos(cap, J);
                for (const Vec3& candidate : {j, mid, at}) {
                    if (fanAroundStaysUpright(cap, J, E, candidate)) {
                        j = candidate;
                        break;
                    }
                    j = at;
                }
                cap.vertices.at(idx(J)).position = j;
                moveBranchEnds(E, E, j);
            }
        } else {
            for (const CenterLineBranch& b : branches) {
                if (std::find(b.crossingFaces.begin(), b.crossingFaces.end(), E) != b.crossingFaces.end()) {
                    moveBranchEnds(b.endFace, E, pos(cap, J));
                    break;
                }
            }
        }

        const Vec3 pj = pos(cap, J);
        for (std::int32_t e : endFace.edges) {
            if (!hasFace(cap.edges.at(idx(e)))) continue;
            const std::int32_t s = cap.edges[idx(e)].start, t = cap.edges[idx(e)].end;
            if (crossZ(pos(cap, s) - pj, pos(cap, t) - pj) >= 0.0f)
                addFace(cap, s, t, J, {E});
            else
                addFace(cap, t, s, J, {E});
            cap.edges[idx(e)].flags |= kMeshMarkBit;
        }
        cap.faces[idx(E)].flags |= kFaceRemoved;
    }
}

void Model3DSteeple::pruneTerminalStrokes(BodyMesh& cap) {
    measureEdgeLengths(cap);
    cap.clearFaceMarks();
    cap.clearEdgeMarks();
    std::vector<std::pair<std::int32_t, std::int32_t>> fans;
    const std::size_t faceCount = cap.faces.size();
    for (std::size_t f0 = 0; f0 < faceCount; ++f0) {
        if (cap.faces[f0].boundaryClass != 0) continue;
        std::vector<std::int32_t> stack{static_cast<std::int32_t>(f0)};
        std::vector<std::int32_t> chain;
        std::int32_t lastChord = -1, endFace = -1;
        while (!stack.empty()) {
            const std::int32_t h = stack.back();
            stack.pop_back();
            cap.faces[idx(h)].flags |= kFaceRemoved;
            std::int32_t m = -1;
            for (std::int32_t e : cap.faces[idx(h)].edges)
                if (e >= 0 && !isBoundaryEdge(cap, e) && (cap.edges[idx(e)].flags & kMeshMarkBit) == 0) m = e;
            if (m < 0) break;
            cap.edges[idx(m)].flags |= kMeshMarkBit;
            const std::vector<std::int32_t> before = chain;
            addFanChainVertex(cap, cornerOff(cap, h, m), chain);
            const std::int32_t next = across(cap, h, m);
            // The chord test measures the region against the mean outline edge, which on a
            // coarse outline (a small letter of long straight sides) spans whole strokes: the
            // walk could go round a bend, and no terminal vertex sees such a region from
            // inside. The walk ends at the last chord whose fan stands upright; face h stays.
            if (lastChord >= 0 && next >= 0) {
                const auto [a, b] = chordEndsInFanOrder(cap, m, chain);
                if (!fanIsUpright(cap, terminalPoint(cap, next, m, a, b), a, chain, b)) {
                    cap.faces[idx(h)].flags &= ~kFaceRemoved;
                    cap.edges[idx(m)].flags &= ~kMeshMarkBit;
                    chain = before;
                    endFace = h;
                    break;
                }
            }
            lastChord = m;
            endFace = next;
            if (endFace >= 0 && chordFitsChain(cap, m, chain) && cap.faces[idx(endFace)].boundaryClass == 1)
                stack.push_back(endFace);
        }
        if (!chain.empty() && endFace >= 0 && lastChord >= 0) buildTerminalFan(cap, endFace, lastChord, chain, fans);
    }
    closeTerminalFans(cap, fans);
    remeshJunctions(cap);
    for (std::size_t f = 0; f < cap.faces.size(); ++f)
        if (cap.faces[f].flags & kFaceRemoved) detachRemovedFace(cap, static_cast<std::int32_t>(f));
}

// ---------------------------------------------------------------------------------------
// Junction re-meshing.

namespace {

float angleAtArm(const Vec3& a, const Vec3& l, const Vec3& c) {
    const Vec3 u = l - a, w = c - a;
    const float prod = u.length() * w.length();
    if (prod < 1e-6f) return kPi / 2.0f;
    const double cs = std::clamp(static_cast<double>(u.dot(w)) / prod, -1.0, 1.0);
    return static_cast<float>(std::acos(cs));
}

// Parameter along p->q where it crosses the line r-s (xy); false when parallel.
bool lineParam(const Vec3& p, const Vec3& q, const Vec3& r, const Vec3& s, float& t) {
    const float dx = q.x - p.x, dy = q.y - p.y, ex = s.x - r.x, ey = s.y - r.y;
    const float den = dx * ey - dy * ex;
    if (den == 0.0f) return false;
    t = ((r.x - p.x) * ey - (r.y - p.y) * ex) / den;
    return true;
}

}  // namespace

int placeJunctionPoint(const BodyMesh& cap, std::int32_t F, Vec3& p) {
    const MeshFace& face = cap.faces.at(idx(F));
    std::vector<Vec3> A, L;
    std::vector<int> armEdge;
    std::int32_t nextInterior[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
        const std::int32_t e = face.edges[k];
        const Vec3 m = cap.edgeMidpoint(e);
        const std::int32_t G = across(cap, F, e);
        if (G < 0) {
            const MeshEdge& edge = cap.edges[idx(e)];
            const Vec3 dir = (pos(cap, edge.start) - pos(cap, edge.end)).getNormalized();
            A.push_back(m);
            L.push_back(m + dir * 0.2f);
            armEdge.push_back(k);
        } else if (cap.faces[idx(G)].boundaryClass == 2) {
            for (std::int32_t ge : cap.faces[idx(G)].edges) {
                if (ge == e) continue;
                A.push_back(m);
                L.push_back(cap.edgeMidpoint(ge));
                armEdge.push_back(k);
            }
        } else {
            std::int32_t V = -1;
            for (std::int32_t ge : cap.faces[idx(G)].edges)
                if (ge != e && !isBoundaryEdge(cap, ge)) {
                    V = ge;
                    break;
                }
            if (V < 0) return kPlaceNone;
            A.push_back(m);
            L.push_back(cap.edgeMidpoint(V));
            armEdge.push_back(k);
            const std::int32_t beyond = across(cap, G, V);
            if (beyond >= 0)
                for (std::int32_t be : cap.faces[idx(beyond)].edges)
                    if (be != V && !isBoundaryEdge(cap, be)) {
                        nextInterior[k] = be;
                        break;
                    }
        }
    }
    const int n = static_cast<int>(A.size());
    auto angleAt = [&](const Vec3& c, int arm) { return angleAtArm(A[idx(arm)], L[idx(arm)], c); };
    const Vec3 I = pos(cap, face.vertices[0]), Jc = pos(cap, face.vertices[1]), K = pos(cap, face.vertices[2]);

    float best = 0.0f;
    int result = kPlaceNone;
    // Arm crossings inside the face.
    bool crossingWon = false;
    for (int t = 0; t < n; ++t) {
        Vec3 x;
        if (!intersectLines2D(A[idx(t)], L[idx(t)], A[idx((t + 1) % n)], L[idx((t + 1) % n)], x)) continue;
        if (!pointInTriangle(x, I, Jc, K)) continue;
        const float s = angleAt(x, (t + 2) % n);
        if (s > best) {
            best = s;
            p = x;
            crossingWon = true;
        }
    }
    if (crossingWon) {
        result = kPlaceInterior;
        best += kPi;
    }
    // Points on the face's edges, where a stroke's line beyond an edge meets it.
    if (nextInterior[0] >= 0 && nextInterior[1] >= 0 && nextInterior[2] >= 0 && n == 3) {
        for (int k = 0; k < 3; ++k) {
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            const MeshEdge& edge = cap.edges[idx(face.edges[k])];
            Vec3 N;
            if (!intersectLines2D(cap.edgeMidpoint(nextInterior[k]), L[idx(a)], pos(cap, edge.start),
                                  pos(cap, edge.end), N))
                continue;
            const float s = angleAt(N, a) + angleAt(N, b);
            if (s > best) {
                best = s;
                p = N;
                result = k;
            }
        }
    }
    // Mixes of two arm starts.
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        Vec3 N = (A[idx(k)] + A[idx(a)]) * 0.5f;
        float t = 0.0f;
        if (n == 3 && lineParam(A[idx(k)], A[idx(a)], A[idx(b)], L[idx(b)], t) && t > 0.25f && t < 0.75f)
            N = A[idx(k)] + (A[idx(a)] - A[idx(k)]) * t;
        const float s = angleAt(N, b) + kPi;
        if (s > best) {
            best = s;
            p = N;
            result = kPlaceInterior;
        }
    }
    // Arm starts themselves (edge midpoints).
    for (int c = 0; c < n; ++c) {
        const float s = angleAt(A[idx(c)], (c + 1) % n) + angleAt(A[idx(c)], (c + 2) % n);
        if (s > best) {
            best = s;
            p = A[idx(c)];
            result = armEdge[idx(c)];
        }
    }
    return result;
}

namespace {

struct Hexagon {
    std::int32_t V[6];
    std::int32_t O[6];
    std::int32_t X[6];
    std::int32_t held[6];  // which of the four faces held O[k]
};

bool collectJunctionHexagon(const BodyMesh& cap, const std::int32_t D[4], Hexagon& hex) {
    auto isOne = [&](std::int32_t f) { return f == D[0] || f == D[1] || f == D[2] || f == D[3]; };
    struct Outer {
        std::int32_t edge, face, from, to;
    };
    std::vector<Outer> outer;
    for (int k = 0; k < 4; ++k) {
        const MeshFace& face = cap.faces.at(idx(D[k]));
        for (int s = 0; s < 3; ++s) {
            const std::int32_t e = face.edges[s];
            const std::int32_t o = across(cap, D[k], e);
            if (o >= 0 && isOne(o)) continue;
            outer.push_back({e, D[k], face.vertices[s], face.vertices[(s + 1) % 3]});
        }
    }
    if (outer.size() != 6) return false;
    std::vector<std::int32_t> ring{outer[0].from, outer[0].to};
    std::vector<bool> taken(6, false);
    taken[0] = true;
    bool closed = false;
    while (!closed && ring.size() <= 6) {
        bool found = false;
        for (std::size_t i = 0; i < outer.size() && !found; ++i) {
            if (taken[i]) continue;
            const std::int32_t last = ring.back();
            if (outer[i].from != last && outer[i].to != last) continue;
            taken[i] = true;
            found = true;
            const std::int32_t other = outer[i].from == last ? outer[i].to : outer[i].from;
            if (other == ring.front()) closed = true;
            else ring.push_back(other);
        }
        if (!found) break;
    }
    if (!closed || ring.size() != 6) return false;
    for (int k = 0; k < 6; ++k) {
        const std::int32_t a = ring[idx(k)], b = ring[idx((k + 1) % 6)];
        std::int32_t o = -1, held = -1;
        for (const Outer& x : outer)
            if ((x.from == a && x.to == b) || (x.from == b && x.to == a)) {
                o = x.edge;
                held = x.face;
            }
        if (o < 0) return false;
        const MeshEdge& edge = cap.edges[idx(o)];
        const std::int32_t beyond = isOne(edge.face0) ? edge.face1 : edge.face0;
        if (beyond < 0) return false;
        std::int32_t x = -1;
        for (std::int32_t be : cap.faces[idx(beyond)].edges)
            if (be != o && !isBoundaryEdge(cap, be)) {
                x = be;
                break;
            }
        if (x < 0) return false;
        hex.V[k] = a;
        hex.O[k] = o;
        hex.X[k] = x;
        hex.held[k] = held;
    }
    return true;
}

// The junction point of a hexagon; false when none of its diagonals gives a candidate.
bool hexagonCentre(const BodyMesh& cap, const Hexagon& hex, Vec3& winner) {
    auto mid = [&](std::int32_t e) { return cap.edgeMidpoint(e); };
    auto armOf = [&](int k, Vec3& a, Vec3& l) {
        a = mid(hex.O[k % 6]);
        l = mid(hex.X[k % 6]);
    };
    double bestCost = 100000.0;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const Vec3 P = pos(cap, hex.V[i]), Q = pos(cap, hex.V[i + 3]);
        const Vec3 M1 = mid(hex.O[(i + 1) % 6]), M2 = mid(hex.O[(i + 4) % 6]);
        float s = 0.0f;
        if (!lineParam(M1, M2, P, Q, s) || !(s > 0.0f && s < 1.0f)) continue;
        const Vec3 X = M1 + (M2 - M1) * s;
        const int halves[2][3] = {{i, i + 2, 0}, {i + 3, i + 5, 1}};
        for (const auto& half : halves) {
            const Vec3 M = half[2] == 0 ? M1 : M2;
            Vec3 Y[2];
            float U[2];
            bool meets[2];
            for (int w = 0; w < 2; ++w) {
                Vec3 a, l;
                armOf(half[w], a, l);
                float u = 0.0f;
                if (lineParam(M, X, a, l, u)) {
                    meets[w] = u > 0.0f && u < 1.0f;
                    u = std::clamp(u, 0.1f, 0.9f);
                    Y[w] = M + (X - M) * u;
                    U[w] = u;
                } else {
                    meets[w] = false;
                    Y[w] = (M + X) * 0.5f;
                    U[w] = 0.5f;
                }
            }
            Vec3 candidate = Y[0];
            if (meets[0] && meets[1]) candidate = U[1] < U[0] ? Y[1] : Y[0];
            else if (meets[1]) candidate = Y[1];
            double cost = 0.0;
            for (int k : {i, i + 2, i + 3, i + 5}) {
                Vec3 a, l;
                armOf(k, a, l);
                cost += cosineAtVertex(l, a, candidate);
            }
            if (cost < bestCost) {
                bestCost = cost;
                winner = candidate;
                any = true;
            }
        }
    }
    return any;
}

void splitAtCentroid(BodyMesh& cap, std::int32_t f) {
    const std::int32_t j = appendVertex(cap, cap.faceCentroid(f), kRidgeJunction);
    splitFaceAtVertex(cap, f, j);
    cap.faces[idx(f)].flags |= kFaceRemoved;
}

// The hexagon of four junction faces fanned around one point; when no point can be
// found the four faces are split at their centroids, so that none is left without a ridge
// vertex. False when the four faces do not form a hexagon (nothing changed then).
bool fanHexagonOrSplit(BodyMesh& cap, const std::int32_t D[4]) {
    Hexagon hex;
    if (!collectJunctionHexagon(cap, D, hex)) return false;
    Vec3 centre;
    if (!hexagonCentre(cap, hex, centre)) {
        for (int k = 0; k < 4; ++k) splitAtCentroid(cap, D[k]);
        return true;
    }
    const std::int32_t J = appendVertex(cap, centre, kRidgeJunction);
    const std::vector<std::int32_t> old(D, D + 4);
    for (int k = 0; k < 6; ++k) addFace(cap, hex.V[k], hex.V[(k + 1) % 6], J, old);
    for (int k = 0; k < 4; ++k) cap.faces[idx(D[k])].flags |= kFaceRemoved;
    return true;
}

void liveJunctionNeighbours(const BodyMesh& cap, std::int32_t f, std::vector<std::int32_t>& out) {
    out.clear();
    for (std::int32_t n : cap.faces.at(idx(f)).neighbours)
        if (isLiveJunction(cap, n)) out.push_back(n);
}

}  // namespace

void Model3DSteeple::remeshLoneJunction(BodyMesh& cap, std::int32_t F) {
    Vec3 p = cap.faceCentroid(F);
    const int r = placeJunctionPoint(cap, F, p);
    if (r != kPlaceNone) moveBranchEnds(F, F, p);
    const std::int32_t J = appendVertex(cap, p, kRidgeJunction);
    if (r >= kPlaceEdge0 && r <= kPlaceEdge2)
        splitEdgeAtVertex(cap, cap.faces[idx(F)].edges[r], J);
    else
        splitFaceAtVertex(cap, F, J);
    cap.faces[idx(F)].flags |= kFaceRemoved;
}

void Model3DSteeple::remeshJunctionCluster(BodyMesh& cap, std::int32_t F) {
    std::vector<std::int32_t> n;
    liveJunctionNeighbours(cap, F, n);
    if (n.size() == 3) {
        const std::int32_t D[4] = {F, n[0], n[1], n[2]};
        if (fanHexagonOrSplit(cap, D)) return;
    }
    splitAtCentroid(cap, F);
}

void Model3DSteeple::remeshJunctionChain(BodyMesh& cap, std::int32_t F) {
    std::vector<std::int32_t> n;
    liveJunctionNeighbours(cap, F, n);
    std::int32_t E = -1, T = -1;
    for (std::int32_t e : n) {
        int count = 0;
        for (std::int32_t nn : cap.faces[idx(e)].neighbours)
            if (nn >= 0 && cap.faces[idx(nn)].boundaryClass == 2) ++count;
        if (count == 2) E = e;
        if (count == 1) T = e;
    }
    if (E < 0) {
        for (std::int32_t e : n) splitAtCentroid(cap, e);
        splitAtCentroid(cap, F);
        return;
    }
    std::int32_t H = -1;
    for (std::int32_t h : cap.faces[idx(E)].neighbours)
        if (h != F && isLiveJunction(cap, h)) H = h;
    if (T >= 0 && H >= 0 && cap.sharedEdgeOfFaces(F, E) >= 0) {
        const std::int32_t D[4] = {T, F, E, H};
        if (fanHexagonOrSplit(cap, D)) return;
    }
    splitAtCentroid(cap, F);
}

void Model3DSteeple::remeshJunctionPair(BodyMesh& cap, std::int32_t F, std::int32_t G) {
    const std::int32_t S = cap.sharedEdgeOfFaces(F, G);
    if (S < 0) {
        remeshLoneJunction(cap, F);
        return;
    }
    Vec3 pF = cap.faceCentroid(F), pG = cap.faceCentroid(G);
    const int rF = placeJunctionPoint(cap, F, pF);
    const int rG = placeJunctionPoint(cap, G, pG);
    const bool edgeF = rF >= kPlaceEdge0 && rF <= kPlaceEdge2, edgeG = rG >= kPlaceEdge0 && rG <= kPlaceEdge2;
    const std::int32_t eF = edgeF ? cap.faces[idx(F)].edges[rF] : -1;
    const std::int32_t eG = edgeG ? cap.faces[idx(G)].edges[rG] : -1;
    const MeshEdge shared = cap.edges[idx(S)];
    const Vec3 w = pos(cap, shared.start), nEnd = pos(cap, shared.end);
    const double dF = pointLineDistance(pF, w, nEnd), dG = pointLineDistance(pG, w, nEnd);
    const double q = w.distance(nEnd) / 4.0;

    if ((eF == S && eG == S) || (dF < q && dG < q)) {
        const Vec3 cF = pos(cap, cornerOff(cap, F, S)), cG = pos(cap, cornerOff(cap, G, S));
        Vec3 o;
        if (!intersectLines2D((w + cF) * 0.5f, (nEnd + cG) * 0.5f, (w + cG) * 0.5f, (nEnd + cF) * 0.5f, o)) {
            // Parallel mid-lines give no common point; left alone the two faces would keep
            // only outline corners and leave a pit in the roof.
            splitAtCentroid(cap, F);
            splitAtCentroid(cap, G);
            return;
        }
        const std::int32_t J = appendVertex(cap, o, kRidgeJunction);
        for (std::int32_t X : {F, G}) {
            const MeshFace face = cap.faces[idx(X)];
            std::int32_t first = -1;
            for (int s = 0; s < 3; ++s) {
                if (face.edges[s] == S) continue;
                const std::int32_t made = addFace(cap, face.vertices[s], face.vertices[(s + 1) % 3], J, {X});
                if (first < 0) first = made;
            }
            moveBranchEnds(X, first, o);
            cap.faces[idx(X)].flags |= kFaceRemoved;
        }
        return;
    }

    const bool sF = eF == S, sG = eG == S;
    if (edgeF && edgeG && (sF != sG)) {
        splitJunctionPairOnSharedEdge(cap, F, G, S, eF, eG, pF, pG, rF, rG);
        return;
    }
    // Each face gets its own vertex. A face split in three goes before an edge split, which
    // then also cuts the piece of that face on the edge.
    const bool gFirst = edgeF && !edgeG;
    for (int step = 0; step < 2; ++step) {
        const int which = gFirst ? 1 - step : step;
        const std::int32_t X = which == 0 ? F : G;
        const int r = which == 0 ? rF : rG;
        const Vec3 p = which == 0 ? pF : pG;
        const std::int32_t e = which == 0 ? eF : eG;
        if (r != kPlaceNone) moveBranchEnds(X, X, p);
        const std::int32_t J = appendVertex(cap, p, kRidgeJunction);
        if (e >= 0 && hasFace(cap.edges[idx(e)])) {
            splitEdgeAtVertex(cap, e, J);
        } else {
            splitFaceAtVertex(cap, X, J);
        }
        cap.faces[idx(X)].flags |= kFaceRemoved;
    }
}

void Model3DSteeple::splitJunctionPairOnSharedEdge(BodyMesh& cap, std::int32_t F, std::int32_t G, std::int32_t S,
                                                   std::int32_t eF, std::int32_t eG, const Vec3& pF, const Vec3& pG,
                                                   int rF, int rG) {
    const bool fOnS = eF == S;
    const std::int32_t P = fOnS ? F : G, Q = fOnS ? G : F;
    const std::int32_t eQ = fOnS ? eG : eF;
    const Vec3 pP = fOnS ? pF : pG, pQ = fOnS ? pG : pF;
    const int rP = fOnS ? rF : rG, rQ = fOnS ? rG : rF;
    if (rP != kPlaceNone) moveBranchEnds(P, Q, pP);
    if (rQ != kPlaceNone) moveBranchEnds(Q, Q, pQ);

    const MeshFace faceP = cap.faces[idx(P)];
    const MeshFace faceQ = cap.faces[idx(Q)];
    const std::int32_t beyondQ = across(cap, Q, eQ);

    const std::int32_t JP = appendVertex(cap, pP, kRidgeJunction);
    for (int s = 0; s < 3; ++s) {
        if (faceP.edges[s] == S) continue;
        addFace(cap, faceP.vertices[s], faceP.vertices[(s + 1) % 3], JP, {P});
    }
    cap.faces[idx(P)].flags |= kFaceRemoved;

    // Q, with JP on its side S and JQ on its side eQ, is a pentagon; fanned from JP it is
    // covered exactly whichever of its other sides eQ is.
    const std::int32_t JQ = appendVertex(cap, pQ, kRidgeJunction);
    const int sS = slotOf(faceQ, S);
    std::vector<std::int32_t> ring;  // from the corner after JP round to the corner before it
    for (int k = 1; k <= 3; ++k) {
        const int s = (sS + k) % 3;  // side s runs from corner s to corner s + 1
        ring.push_back(faceQ.vertices[s]);
        if (k < 3 && faceQ.edges[s] == eQ) ring.push_back(JQ);
    }
    // ring: corner after S's start ... ; JP sits between the last entry and the first.
    // Corners of side S: start = vertices[sS], end = vertices[sS + 1]; the ring starts at
    // the end of S.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) addFace(cap, JP, ring[i], ring[i + 1], {Q});
    cap.faces[idx(Q)].flags |= kFaceRemoved;

    // The face beyond eQ shares that side with Q: left whole, JQ would sit on its edge, a
    // T-junction that becomes a tear once the ridge is lifted.
    if (beyondQ >= 0 && !removed(cap, beyondQ)) {
        const MeshFace faceR = cap.faces[idx(beyondQ)];
        const int k = slotOf(faceR, eQ);
        if (k >= 0) {
            cap.faces[idx(beyondQ)].flags |= kFaceRemoved;
            const std::int32_t c = faceR.vertices[k], d = faceR.vertices[(k + 1) % 3],
                               x = faceR.vertices[(k + 2) % 3];
            addFace(cap, c, JQ, x, {beyondQ});
            addFace(cap, JQ, d, x, {beyondQ});
        }
    }
}

void Model3DSteeple::remeshJunctions(BodyMesh& cap) {
    struct Record {
        std::int32_t face;
        int count;
    };
    std::vector<Record> records;
    std::vector<std::int32_t> n;
    for (std::size_t f = 0; f < cap.faces.size(); ++f) {
        if (!isLiveJunction(cap, static_cast<std::int32_t>(f))) continue;
        liveJunctionNeighbours(cap, static_cast<std::int32_t>(f), n);
        records.push_back({static_cast<std::int32_t>(f), static_cast<int>(n.size())});
    }
    // Stable: faces with equal counts keep their index order on every platform.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.count > b.count; });
    for (const Record& r : records) {
        if (!isLiveJunction(cap, r.face)) continue;
        liveJunctionNeighbours(cap, r.face, n);
        switch (n.size()) {
            case 3: remeshJunctionCluster(cap, r.face); break;
            case 2: remeshJunctionChain(cap, r.face); break;
            case 1: remeshJunctionPair(cap, r.face, n.back()); break;
            default: remeshLoneJunction(cap, r.face); break;
        }
    }
}

}  // namespace qv
