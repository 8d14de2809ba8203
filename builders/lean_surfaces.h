#pragma once
// Surface helpers of the lean profile: each surface of a leaning body is turned to face its
// own side of the solid, judged from where it lies, so no fixed list of flips has to match
// the signs of the lean.

#include <vector>

#include "builders/part_operations.h"
#include "geometry/body_mesh.h"
#include "geometry/contour.h"

namespace qv {

// An upright band along every path of X from za to zb (one ring of faces per path).
void uprightWall(const IntPaths& X, float za, float zb, BodyMesh& wall);

// Turns a band around the letter's pieces (a wall, a sweep, a slice) to face away from the
// letter (outward: towards growing offsets) or towards it. The test is the flux of the
// horizontal position vector through the band, which is twice the volume the band encloses
// for an outward band and does not depend on the origin; a band without height is left.
void faceRadially(BodyMesh& mesh, bool outward);

// Turns a flat face up or down.
void faceVertically(BodyMesh& mesh, bool up);

// The flat ring between outlines X and Y at height z, facing up or down. False when either
// outline is empty or nothing triangulates.
bool flatRing(const IntPaths& X, const IntPaths& Y, float z, bool up, BodyMesh& mesh);

// Upright walls along the boundary loops of part that lie on outline X, from za to zb,
// facing away from the letter (outward) or towards it; walls of other loops stay empty.
// The loops must include the outline's outer paths (a hole's wall alone cannot be judged).
void wallsOn(BodyMesh& part, const IntPaths& X, float za, float zb, bool outward, std::vector<BodyMesh>& walls);

}  // namespace qv
