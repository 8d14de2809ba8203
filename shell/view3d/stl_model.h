#pragma once
// Reading an STL file into a model item's main mesh.

#include <string>

#include "document/file_import.h"
#include "platform/math/vec.h"

namespace qv {

class ModelItem;

// Reads the file (found through the resource search path) into the item's main mesh as
// readStlModel does (document/file_import.h). False, with the item unchanged, when the file
// cannot be read, is damaged, holds more than kMaxStlFaces triangles or no face at all.
bool loadStlModel(ModelItem& item, const Vec3& offset, const std::string& name);

}  // namespace qv
