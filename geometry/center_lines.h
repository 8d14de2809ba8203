#pragma once
// Centre lines of a letter's flat cap. The cap is the outline triangulated into a
// BodyMesh; a stroke of it is a chain of strip faces (one open edge each), strokes end in
// tip faces (two open edges) and meet in junction faces (none). Walks run from face to
// face across inner edges and record one branch each.

#include <cstdint>
#include <vector>

#include "geometry/body_mesh.h"
#include "platform/math/vec.h"

namespace qv {

struct CenterLineBranch {
    Vec3 startPoint;
    Vec3 endPoint;
    std::int32_t startFace = -1;
    std::int32_t endFace = -1;  // -1 when the walk stopped without reaching an end face
    // Parallel lists in walk order: the crossed edge, its midpoint, and the face the walk
    // was in when it crossed it (the end face is not among them).
    std::vector<std::int32_t> crossedEdges;
    std::vector<Vec3> crossingPoints;
    std::vector<std::int32_t> crossingFaces;

    // Frees the three lists.
    void destroyCenterLineBranch();
};

// Absolute value of a single-precision number, for tolerance tests.
float absFloat(float x);

// Replaces branches with the centre lines of mesh (topology built). Rewrites the mesh's
// face classes and visited bits (and its boundary bits when not marked yet); positions
// are not touched.
void extractCenterLines(BodyMesh& mesh, std::vector<CenterLineBranch>& branches);

// Empties list, then appends every face of class 2 (junction) in index order.
void collectJunctionFaces(const BodyMesh& mesh, std::vector<std::int32_t>& list);

// The three walks; each appends zero or more branches. A face index outside the mesh
// makes a walk do nothing. A walk that would cross an edge with no face beyond drops only
// the branch it was building; branches walked before stay.
void walkFromJunction(BodyMesh& mesh, std::int32_t face, std::vector<CenterLineBranch>& branches);
void walkBetweenTips(BodyMesh& mesh, std::int32_t tipA, std::int32_t tipB, std::vector<CenterLineBranch>& branches);
void walkStripLoop(BodyMesh& mesh, std::int32_t face, std::vector<CenterLineBranch>& branches);

}  // namespace qv
