// Centre-line walks over a letter cap's faces.

#include "geometry/center_lines.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace qv {

namespace {

std::size_t idx(std::int32_t i) { return static_cast<std::size_t>(i); }

bool validFace(const BodyMesh& mesh, std::int32_t f) { return f >= 0 && idx(f) < mesh.faces.size(); }

bool isOpenEdge(const BodyMesh& mesh, std::int32_t e) { return (mesh.edges.at(idx(e)).flags & kMeshBoundaryBit) != 0; }

enum class WalkKind { FromJunction, BetweenTips, StripLoop };

void addCrossing(BodyMesh& mesh, CenterLineBranch& branch, std::int32_t edge, std::int32_t face) {
    branch.crossingPoints.push_back(mesh.edgeMidpoint(edge));
    branch.crossingFaces.push_back(face);
    branch.crossedEdges.push_back(edge);
}

// Carries branch on across edge e, coming from face from, until it ends. backEdge is the
// edge that closes a strip loop (-1 for the other walks). False when the walk ran off the
// mesh across an edge with no face beyond it.
bool walkOn(BodyMesh& mesh, CenterLineBranch branch, std::int32_t e, std::int32_t from, WalkKind kind,
            std::int32_t backEdge, std::vector<CenterLineBranch>& branches) {
    // Sound caps end every walk within one pass over the faces; links that go round in a
    // circle must not hang the build.
    const std::size_t stepLimit = mesh.faces.size() + 1;
    for (std::size_t step = 0; step <= stepLimit; ++step) {
        const MeshEdge& edge = mesh.edges.at(idx(e));
        const std::int32_t n = edge.face0 == from ? edge.face1 : edge.face0;
        // Nothing beyond e (a lone triangle leads here at once): this branch has no end,
        // but the branches of other strokes are sound and stay.
        if (n < 0) return false;
        MeshFace& face = mesh.faces.at(idx(n));
        std::int32_t exit = -1;
        for (std::int32_t x : face.edges) {
            if (x >= 0 && x != e && !isOpenEdge(mesh, x)) exit = x;
        }
        if (kind == WalkKind::StripLoop && exit >= 0 && exit == backEdge) {
            addCrossing(mesh, branch, exit, n);
            mesh.edges[idx(exit)].flags |= kMeshMarkBit;
            face.flags |= kMeshMarkBit;
            branches.push_back(std::move(branch));
            return true;
        }
        const std::int32_t cls = face.boundaryClass;
        if (cls == 0) {
            const std::int32_t tip = mesh.faceVertexOffEdge(n, e);
            if (tip >= 0) branch.endPoint = mesh.vertices.at(idx(tip)).position;
            branch.endFace = n;
            face.flags |= kMeshMarkBit;
            branches.push_back(std::move(branch));
            return true;
        }
        if (exit < 0 || cls == 2) {
            // A walk between tips keeps only a branch that reaches the other tip.
            if (kind == WalkKind::BetweenTips) return true;
            if (exit >= 0) {
                branch.endPoint = mesh.faceCentroid(n);
                branch.endFace = n;
                face.flags |= kMeshMarkBit;
            }
            branches.push_back(std::move(branch));
            return true;
        }
        addCrossing(mesh, branch, exit, n);
        face.flags |= kMeshMarkBit;
        mesh.edges[idx(exit)].flags |= kMeshMarkBit;
        from = n;
        e = exit;
    }
    return true;
}

}  // namespace

void CenterLineBranch::destroyCenterLineBranch() {
    std::vector<std::int32_t>().swap(crossedEdges);
    std::vector<Vec3>().swap(crossingPoints);
    std::vector<std::int32_t>().swap(crossingFaces);
}

float absFloat(float x) { return std::fabs(x); }

void extractCenterLines(BodyMesh& mesh, std::vector<CenterLineBranch>& branches) {
    mesh.classifyFacesByBoundary();
    for (CenterLineBranch& b : branches) b.destroyCenterLineBranch();
    branches.clear();
    mesh.clearAllMarks();

    std::vector<std::int32_t> junctions;
    collectJunctionFaces(mesh, junctions);
    for (std::int32_t f : junctions) walkFromJunction(mesh, f, branches);

    std::vector<std::int32_t> tips;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const MeshFace& face = mesh.faces[f];
        if (!(face.flags & kMeshMarkBit) && face.boundaryClass == 0) tips.push_back(static_cast<std::int32_t>(f));
    }
    // Only a lone stroke is walked tip to tip; with more tips the strip walks below
    // cover the strokes piece by piece.
    if (tips.size() == 2) walkBetweenTips(mesh, tips[0], tips[1], branches);

    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const MeshFace& face = mesh.faces[f];
        if (!(face.flags & kMeshMarkBit) && face.boundaryClass == 1) {
            walkStripLoop(mesh, static_cast<std::int32_t>(f), branches);
        }
    }
}

void collectJunctionFaces(const BodyMesh& mesh, std::vector<std::int32_t>& list) {
    list.clear();
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        if (mesh.faces[f].boundaryClass == 2) list.push_back(static_cast<std::int32_t>(f));
    }
}

void walkFromJunction(BodyMesh& mesh, std::int32_t s, std::vector<CenterLineBranch>& branches) {
    if (!validFace(mesh, s)) return;
    const Vec3 centre = mesh.faceCentroid(s);
    for (int i = 0; i < 3; ++i) {
        const std::int32_t e = mesh.faces[idx(s)].edges[i];
        if (e < 0 || (mesh.edges.at(idx(e)).flags & kMeshMarkBit)) continue;
        CenterLineBranch branch;
        branch.startPoint = centre;
        branch.startFace = s;
        addCrossing(mesh, branch, e, s);
        mesh.edges[idx(e)].flags |= kMeshMarkBit;
        // Running off the mesh ends this junction's walks: a face with three open edges
        // has nowhere to lead.
        if (!walkOn(mesh, std::move(branch), e, s, WalkKind::FromJunction, -1, branches)) return;
    }
}

void walkBetweenTips(BodyMesh& mesh, std::int32_t a, std::int32_t b, std::vector<CenterLineBranch>& branches) {
    if (!validFace(mesh, a) || !validFace(mesh, b)) return;
    int open = 0;
    std::int32_t exit = -1;
    for (std::int32_t e : mesh.faces[idx(a)].edges) {
        if (e < 0) continue;
        if (isOpenEdge(mesh, e)) {
            ++open;
        } else {
            exit = e;
        }
        mesh.edges[idx(e)].flags |= kMeshMarkBit;
    }
    if (open != 2 || exit < 0) return;
    CenterLineBranch branch;
    const std::int32_t tip = mesh.faceVertexOffEdge(a, exit);
    if (tip >= 0) branch.startPoint = mesh.vertices.at(idx(tip)).position;
    branch.startFace = a;
    addCrossing(mesh, branch, exit, a);
    walkOn(mesh, std::move(branch), exit, a, WalkKind::BetweenTips, -1, branches);
}

void walkStripLoop(BodyMesh& mesh, std::int32_t k, std::vector<CenterLineBranch>& branches) {
    if (!validFace(mesh, k)) return;
    MeshFace& face = mesh.faces[idx(k)];
    std::int32_t forward = -1, back = -1;
    for (int i = 0; i < 3; ++i) {
        if (face.edges[i] >= 0 && isOpenEdge(mesh, face.edges[i])) {
            forward = face.edges[(i + 1) % 3];
            back = face.edges[(i + 2) % 3];
        }
    }
    if (forward < 0 || (mesh.edges.at(idx(forward)).flags & kMeshMarkBit)) return;
    CenterLineBranch branch;
    branch.startPoint = mesh.faceCentroid(k);
    branch.startFace = k;
    addCrossing(mesh, branch, forward, k);
    face.flags |= kMeshMarkBit;
    mesh.edges[idx(forward)].flags |= kMeshMarkBit;
    walkOn(mesh, std::move(branch), forward, k, WalkKind::StripLoop, back, branches);
}

}  // namespace qv
