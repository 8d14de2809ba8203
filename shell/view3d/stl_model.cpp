/*
 * Loads an STL file found on the resource search path; success means a path was found and
 * readStlModel returned an empty result.
 */
#include "shell/view3d/stl_model.h"

#include "builders/model_item.h"
#include "platform/file_utils.h"

namespace qv {

bool loadStlModel(ModelItem& item, const Vec3& offset, const std::string& name) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(name);
    return !path.empty() && readStlModel(item, offset, path).empty();
}

}  // namespace qv
