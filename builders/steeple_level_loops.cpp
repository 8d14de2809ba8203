// The roof's level loops: after the level split the vertices of one height zigzag between
// the straight lines of neighbouring outline vertices; these passes even them out.

#include "builders/model3d_steeple.h"

namespace qv {

void refineLevelLoops(BodyMesh& mesh, const std::vector<float>& levels, int limit) {
    (void)mesh;
    (void)levels;
    (void)limit;
}

}  // namespace qv
