#pragma once
// Reading an STL file into a model item's main mesh.

#include <string>

#include "platform/math/vec.h"

namespace qv {

class ModelItem;

// Most faces accepted from one STL file.
inline constexpr std::size_t kMaxStlFaces = 1000000;

// Reads the file (found through the resource search path) into the item's main mesh:
// one vertex per distinct corner position, moved by offset; one face per triangle, in
// file order, except triangles that repeat a corner (dropped). Then the mesh's topology,
// normals and mean edge length. False, with the item unchanged, when the file cannot be
// read, is damaged, or holds more than kMaxStlFaces triangles.
bool loadStlModel(ModelItem& item, const Vec3& offset, const std::string& name);

}  // namespace qv
