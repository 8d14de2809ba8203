#pragma once
// The flat strip between two outlines of which one lies inside the other, a loop of each
// for every band of the strip, triangulated by walking both loops side by side: no point
// added, each triangle spanning from one loop to the other. Sweeps built slice by slice
// (the side bump's dozens of strips per letter) use it instead of the general
// triangulation, which is many times slower and runs one call at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/body_mesh.h"
#include "geometry/contour.h"

namespace qv {

// Fills mesh (replaced) as triangulateContours would fill it for the even-odd union of a
// and b: one vertex per loop point at z = 0 (in millimetres, outline bit set), triangles
// turning counter-clockwise seen from above, topology and normals built. Each loop of a is
// paired with the loop of b of the same turning sense nearest to it. False (mesh left
// cleared) when the loop counts differ, a loop has fewer than three points, the loops do
// not pair up, or the walk cannot keep every triangle turning the strip's way; every
// triangle turning one way, and the triangles' outline being exactly the two outlines,
// together guarantee that they cover the strip once and nothing else. The caller then
// falls back to the general triangulation.
//
// Without links only the vertices (every one flagged as on the boundary, the mesh marked
// so) and the faces are filled: enough for a strip that is welded into a body whose links
// are built once, afterwards.
bool zipLoopStrip(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, bool links = true);

// The strip where zipLoopStrip gives up because not every loop pairs up: a counter or the
// gap between two strokes closes between the two outlines, or the walk of a pair cannot
// keep turning the strip's way. The loops that do pair up (the other outline's loop of the
// same turning sense whose box is nearest and nested the strip's way, with no other loop
// between the two) are walked into mesh, as zipLoopStrip without links would (its vertices,
// the walked pairs' triangles). The region of the rest is triangulated on its own into rest
// (empty when every loop was walked), without points added: its vertices lie on the rest's
// loop points, labelled 1 on a and 2 on b, its triangles may lie on one outline only, its
// topology is built. False (both cleared) when no pair can be walked, the loops are not fit
// for walking (as for zipLoopStrip), or the rest's triangles do not close the strip
// exactly: their open edges must be the rest's loop edges, each once, run the strip's way,
// which with every triangle turning counter-clockwise means that walked and triangulated
// parts together cover the strip once and nothing else.
bool zipLoopStripPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest);

// The same, with each piece's walked triangles (vertex numbers into the loops of a, then
// of b, each loop's points in order) handed to `alter` before they are checked: for the
// tests of that check, which must refuse a walk that does not cover its piece exactly and
// triangulate the piece whole instead.
using WalkedTriangles = std::vector<std::array<std::int32_t, 3>>;
bool zipLoopStripPartly(const IntPaths& a, const IntPaths& b, BodyMesh& mesh, BodyMesh& rest,
                        const std::function<void(WalkedTriangles&)>& alter);

}  // namespace qv
