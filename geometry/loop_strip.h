#pragma once
// The flat strip between two outlines of which one lies inside the other, a loop of each
// for every band of the strip, triangulated by walking both loops side by side: no point
// added, each triangle spanning from one loop to the other. Sweeps built slice by slice
// (the side bump's dozens of strips per letter) use it instead of the general
// triangulation, which is many times slower and runs one call at a time.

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

}  // namespace qv
