/*
 * Lets a slicing job read its snapshot without the print screen. It computes a mesh box without
 * the mesh's caching getter, copies only the task's bodies in parallel, gives bounds-checked
 * access from task position to model, and names each body's files. copyTaskModels keeps the list
 * as long as the screen's, so the task's indices still point at the right slots in the copy.
 */
#include "slicing/slice_job.h"

#include <algorithm>
#include <stdexcept>

#include "platform/parallel.h"

namespace qv {

AABB meshBox(const BodyMesh& mesh) {
    // A cached box is returned as it is; otherwise the box grows vertex by vertex, and an empty
    // mesh yields a zero box at the origin instead of an unset one.
    if (mesh.boundsValid) return mesh.bounds;
    AABB box;
    if (mesh.vertices.empty()) {
        box.set(Vec3(), Vec3());
        return box;
    }
    for (const MeshVertex& v : mesh.vertices) box.updateMinMax(&v.position, 1);
    return box;
}

std::vector<ModelItem> copyTaskModels(const PrintTask& task, const std::vector<ModelItem>& models) {
    // A line of roofed letters runs to hundreds of MB of mesh, and the person waits for
    // the copy: only what the job reads, on every processor.
    std::vector<ModelItem> copy(models.size());
    // Out-of-range indices are dropped and duplicates merged, so the parallel loop never writes
    // one slot twice; for example, indices {3,1,3,9} with five models copy only slots 1 and 3.
    std::vector<std::size_t> listed;
    for (const std::int32_t index : task.modelIndices)
        if (index >= 0 && static_cast<std::size_t>(index) < models.size()) listed.push_back(static_cast<std::size_t>(index));
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    forEachIndex(listed.size(), [&](std::size_t k) { copy[listed[k]] = models[listed[k]]; });
    return copy;
}

const ModelItem& SliceJob::modelAt(std::size_t position) const {
    const std::int32_t index = task.modelIndices.at(position);
    if (index < 0 || static_cast<std::size_t>(index) >= models.size())
        throw std::out_of_range("model index outside the model list");
    return models[static_cast<std::size_t>(index)];
}

std::string taskModelFilePath(const std::string& folder, const PrintTask& task, std::size_t position,
                              const char* extension) {
    // The task position, not the model index, names the file: position 2 of "Task01" with suffix
    // "07" gives folder + "Task01_07_2" + extension.
    return folder + task.baseName() + "_" + std::to_string(position) + extension;
}

std::string SliceJob::modelFilePath(std::size_t position, const char* extension) const {
    return taskModelFilePath(writablePath, task, position, extension);
}

}  // namespace qv
