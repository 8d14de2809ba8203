// Finishing steps that fill the item beyond its main mesh. The support body, the interior
// points and the outline sets are built with the step and widened parts; until then these
// leave the item's support mesh, interior points and outline sets empty.
#include "builders/model3d_base.h"

namespace qv {

void Model3DBase::buildSupportMesh(ModelItem& item) { (void)item; }

std::vector<Vec2> Model3DBase::pieceInteriorPoints(const IntPaths& paths) {
    (void)paths;
    return {};
}

void Model3DBase::fillOutlineSets(ModelItem& item) {
    item.bottomOutline.clear();
    item.topOutline.clear();
    item.bottomInnerOutline.clear();
    item.topInnerOutline.clear();
}

}  // namespace qv
