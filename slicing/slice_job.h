#pragma once
// Everything one slicing job reads, copied before the job's worker starts, so the job never
// touches the print screen: the first print task, the screen's model list, the chosen print
// parameters, the selected printer's values and the pen width. The functions of the slicing
// side take this snapshot (plain data in, files out).

#include <cstdint>
#include <string>
#include <vector>

#include "builders/model_item.h"
#include "slicing/print_params.h"
#include "slicing/print_task.h"

namespace qv {

// The box of a mesh that the job only reads (the mesh's own getter caches and so needs a
// mutable mesh).
AABB meshBox(const BodyMesh& mesh);

// The file of the body at task position i in folder: the task's base name + "_" + i +
// extension (".stl" for the slicer's input, ".gp" for its layer loops).
std::string taskModelFilePath(const std::string& folder, const PrintTask& task, std::size_t position,
                              const char* extension);

// The job's copy of the screen's model list: as long as the list, with only the bodies the
// task lists copied (the others left empty), side by side.
std::vector<ModelItem> copyTaskModels(const PrintTask& task, const std::vector<ModelItem>& models);

struct SliceJob {
    PrintTask task;
    std::vector<ModelItem> models;        // the screen's model list; task indices point here
    PrintParams params;
    std::int32_t buildVolume[3] = {600, 600, 100};  // millimetres
    bool printerSelected = false;
    std::string printerType;
    float penWidth = 0.4f;                // millimetres
    float plateWidth = 0.0f;              // x extent of the task's plate box
    bool wordForWord = false;             // word-for-word mode, else plate mode
    std::string writablePath;             // folder of the job's files, ends with '/'

    // The model at task position i; throws std::out_of_range for an index outside the list.
    const ModelItem& modelAt(std::size_t position) const;
    // writablePath + the task's base name + "_" + position + extension.
    std::string modelFilePath(std::size_t position, const char* extension) const;
};

}  // namespace qv
