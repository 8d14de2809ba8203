#pragma once
// The check every finished body passes before the build hands it back, of what a person
// relies on beyond a closed surface (closedMeshFault, which each builder runs on its own
// body): every shell faces outwards, a shell facing inwards being only a sealed hollow
// inside an outward shell that holds it. A body can be closed and consistently wound and
// still be turned inside out; a slicer would then fill what should be empty.

#include <string>

#include "geometry/body_mesh.h"

namespace qv {

// Empty when the body holds; otherwise what is wrong, and where.
std::string handOverFault(const BodyMesh& mesh);

}  // namespace qv
