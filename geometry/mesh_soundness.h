#pragma once
// The shells of a closed body with their signed volumes: a body can be closed and
// consistently wound and still be turned inside out as a whole, its sections winding
// backwards, and a slicer would fill what should be empty.

#include <cstddef>
#include <vector>

#include "geometry/body_mesh.h"

namespace qv {

// One shell: the faces connected through shared vertices.
struct MeshShell {
    double volume = 0.0;  // signed, mm^3; positive when its faces point outwards
    AABB box;
    std::size_t faces = 0;
};

// The shells of the mesh in the order of their first face. Faces whose corners are out of
// range or repeated are left out.
std::vector<MeshShell> meshShells(const BodyMesh& mesh);

}  // namespace qv
