// The walls between the bottom and the top part, and the outer raise.
#include <cmath>

#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/units.h"

namespace qv {

// Copies the levels, raises the top's outer piece only in the step and plain up modes, then stands
// walls on the bottom's boundary loops. Outer loops reach totalHeight and inner loops reach
// topStart. The wall list has one entry per loop, so it is empty only when no loop was traced.
Model3DBase::Joined Model3DBase::joinParts(const LetterLevels& levels, BodyMesh& bottom, BodyMesh& top,
                                           const IntPaths& bottomIn, const IntPaths& bottomOut,
                                           const IntPaths& topIn) const {
    Joined joined;
    joined.levels = levels;
    if (params.upMode == kUpStep || params.upMode == kUpPlain)
        joined.levels.outerPieceRaised = raiseOuterPiece(levels, topIn, bottom, top);
    joined.walls = buildJoinWalls(joined.levels, bottom, top, bottomIn, bottomOut, levels.totalHeight,
                                  levels.topStart);
    if (joined.walls.empty()) joined.failure = "the bottom part has no boundary loop to stand a wall on";
    return joined;
}

bool Model3DBase::raiseOuterPiece(const LetterLevels& levels, const IntPaths& topIn, BodyMesh& bottom,
                                  BodyMesh& top) const {
    // Written as a negated comparison so that a NaN raise is also refused.
    if (!(params.outerRaise > 0.0f)) return false;
    const int topPieces = top.labelConnectedParts();
    const int bottomPieces = bottom.labelConnectedParts();
    // The raise is applied only when both parts split into the same number of pieces, and more
    // than one.
    if (topPieces <= 1 || topPieces != bottomPieces) return false;
    const int c = findOuterContour(topIn);
    if (c < 0) return false;
    // The top's seam vertices sit at either totalHeight or topStart, so both heights are searched.
    const int p = findPieceAtContour(levels.totalHeight, topIn[c], top, levels.topStart);
    if (p < 0) return false;
    for (MeshVertex& v : top.vertices)
        if (v.label == p) v.position.z += params.outerRaise;
    // Vertex heights changed, so the cached bounds must be recomputed.
    top.boundsValid = false;
    return true;
}

// Returns the label of the first vertex within 0.001 of height za or zb and within about 0.0032 mm
// (square root of 0.00001) horizontally of a path point, or -1. Cost grows with path points times
// mesh vertices.
int Model3DBase::findPieceAtContour(float za, const IntPath& path, const BodyMesh& mesh, float zb) const {
    for (const IntPoint& pt : path) {
        const float x = pathUnitsToMm(pt.X), y = pathUnitsToMm(pt.Y);
        for (const MeshVertex& v : mesh.vertices) {
            if (!(std::fabs(v.position.z - za) < 0.001f || std::fabs(v.position.z - zb) < 0.001f)) continue;
            const float dx = v.position.x - x, dy = v.position.y - y;
            if (dx * dx + dy * dy < 0.00001f) return v.label;
        }
    }
    return -1;
}

std::vector<BodyMesh> Model3DBase::buildJoinWalls(const LetterLevels& levels, BodyMesh& bottom, const BodyMesh& top,
                                                  const IntPaths& outerPaths, const IntPaths& innerPaths,
                                                  float outerTop, float innerTop) const {
    // Boundary edges must be marked before the loops can be traced from them.
    bottom.markBoundaryEdges();
    std::vector<std::vector<std::int32_t>> loops, edgeLoops;
    bottom.traceBoundaryLoops(loops, edgeLoops);
    std::vector<BodyMesh> walls(loops.size());

    VertexKeyMap outerSet, innerSet;
    outlinePointSet(outerPaths, outerSet);
    outlinePointSet(innerPaths, innerSet);

    // Without a raise, oi and ii stay -1, so no loop can count as outermost.
    int oi = -1, ii = -1;
    if (params.outerRaise > 0.0f) {
        oi = findOuterContour(outerPaths);
        ii = findOuterContour(innerPaths);
    }
    // Walls follow the top: they rise only when the top's outer piece was raised, so the
    // seam between them stays closed whatever the top mode.
    const bool raising = params.outerRaise > 0.0f && (oi >= 0 || ii >= 0) && levels.outerPieceRaised &&
                         bottom.pieceCount > 1 && bottom.pieceCount == top.pieceCount;

    struct Match { bool onOuter = false; int path = -1; };
    std::vector<Match> matches(loops.size());
    for (size_t i = 0; i < loops.size(); ++i)
        matchLoopToContour(loops[i], bottom, outerSet, innerSet, outerPaths, innerPaths, matches[i].onOuter,
                           matches[i].path);
    // The piece of the loop on the outermost outline, found before any wall is decided, so
    // that the result does not depend on the order the loops were walked in.
    int remembered = -1;
    if (raising)
        for (size_t i = 0; i < loops.size() && remembered < 0; ++i)
            if (matches[i].path >= 0 && matches[i].onOuter && matches[i].path == oi && !loops[i].empty())
                remembered = bottom.vertices.at(loops[i][0]).label;

    // Example: with base 0 and topLevel 20, totalHeight above 10 gives two rows, at z 10 and z 20.
    // Otherwise there is a single row at z 20.
    const int rows = levels.totalHeight > 10.0f ? 2 : 1;
    const bool boardBottom = params.downMode == kDownBoard;
    for (size_t i = 0; i < loops.size(); ++i) {
        const auto& loop = loops[i];
        const int n = static_cast<int>(loop.size());
        if (matches[i].path < 0 || n < 3) continue;
        const bool onOuter = matches[i].onOuter;
        bool raised = false;
        if (raising) {
            const int piece = bottom.vertices.at(loop[0]).label;
            raised = (onOuter && matches[i].path == oi) || (!onOuter && matches[i].path == ii) ||
                     (remembered >= 0 && piece == remembered);
        }
        // Outer loops start at the wall base, inner ones at the floor top.
        const float base = onOuter ? levels.wallBase : levels.floorTop;
        const float topLevel = onOuter ? outerTop : innerTop;

        BodyMesh& wall = walls[i];
        // Row j of loop point k is stored at index j*n+k. Row 0 copies the bottom's loop vertices
        // unchanged so the wall shares the bottom's seam.
        wall.vertices.resize(static_cast<size_t>(n) * (rows + 1));
        for (int k = 0; k < n; ++k) {
            const MeshVertex& src = bottom.vertices.at(loop[k]);
            wall.vertices[k].position = src.position;
            wall.vertices[k].color = src.color;
            for (int j = 1; j <= rows; ++j) {
                // The top row takes the level itself, so that it meets the top part exactly.
                float z = j == rows ? topLevel : base + (topLevel - base) * static_cast<float>(j) / rows;
                // Only the top row is lifted, so the raised wall stretches rather than floating
                // free of the bottom.
                if (j == rows && raised) z += params.outerRaise;
                MeshVertex& v = wall.vertices[static_cast<size_t>(j) * n + k];
                v.position = Vec3(src.position.x, src.position.y, z);
                v.color = src.color;
            }
        }
        // Each row yields 2n triangles: 2(n-1) between neighbouring loop points plus 2 closing the
        // loop. The lambda fills them in order.
        wall.faces.resize(static_cast<size_t>(2) * n * rows);
        int f = 0;
        auto face = [&](int a, int b, int c) {
            wall.faces[f].vertices[0] = a;
            wall.faces[f].vertices[1] = b;
            wall.faces[f].vertices[2] = c;
            ++f;
        };
        for (int j = 0; j < rows; ++j) {
            const int s = j * n;
            // A board bottom's loops run the other way round (they come from a merged mesh
            // whose topology was rebuilt after its underside was flipped).
            for (int k = 0; k + 1 < n; ++k) {
                if (!boardBottom) {
                    // Each quad spans points k and k+1 across rows j and j+1. The board branch
                    // swaps two corners of each triangle to reverse its winding.
                    face(s + k, s + n + k, s + k + 1);
                    face(s + k + 1, s + n + k, s + n + k + 1);
                } else {
                    face(s + k, s + k + 1, s + n + k);
                    face(s + k + 1, s + n + k + 1, s + n + k);
                }
            }
            if (!boardBottom) {
                // This quad closes the ring between the last loop point and the first.
                face(s + n - 1, s + 2 * n - 1, s);
                face(s, s + 2 * n - 1, s + n);
            } else {
                face(s + n - 1, s, s + 2 * n - 1);
                face(s, s + n, s + 2 * n - 1);
            }
        }
        // Topology is built only once every face index has been written.
        wall.buildMeshTopology();
    }
    return walls;
}

}  // namespace qv
