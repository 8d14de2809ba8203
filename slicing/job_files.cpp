/*
 * Names, writes, removes and checks the files of one print job in its folder. taskFiles derives
 * each per-task path from the folder and the task's names, and removeTempFiles deletes those same
 * paths plus the per-body files that exist, so the two must change together. hasFloatingModel and
 * getBuildVolume only read the SliceJob.
 */
#include "slicing/job_files.h"

#include <cstdio>

#include "document/stl_writer.h"
#include "platform/file_utils.h"

namespace qv {

namespace {

// Checked first, so absent files are skipped without calling removeFile.
void removeIfExists(const std::string& path) {
    FileUtils* fu = FileUtils::getInstance();
    if (fu->isFileExist(path)) fu->removeFile(path);
}

}  // namespace

bool writeModelStls(const PrintTask& task, const std::vector<ModelItem>& models) {
    // The task's indices are copied into the int vector exportStlPerModel takes.
    std::vector<int> indices(task.modelIndices.begin(), task.modelIndices.end());
    // The STL writer names its files in the program's writable folder, which is the job's.
    return exportStlPerModel(indices, task.baseName(), models, false);
}

bool writeModelStls(const SliceJob& job) { return writeModelStls(job.task, job.models); }

TaskFiles taskFiles(const std::string& folder, const PrintTask& task) {
    TaskFiles files;
    // With folder "/w/" and base name "part", the G-code is "/w/part.g" and the package
    // "/w/part.gx".
    files.gcodePath = folder + task.baseName() + ".g";
    files.packagePath = files.gcodePath + "x";
    files.thumbnailPath = folder + task.name + "thumb.bmp";
    // The typed name becomes a file in the job's folder: never a path of its own.
    if (isPlainFileName(task.gcodeFileName)) {
        // A name that fails isPlainFileName leaves these three paths empty, and removeTempFiles
        // skips empty paths.
        files.zipPath = folder + task.gcodeFileName + "zip";
        files.keptGcodePath = folder + task.gcodeFileName;
        files.packageName = task.gcodeFileName + "x";
    }
    return files;
}

void removeTempFiles(const std::string& folder, const PrintTask& task) {
    const TaskFiles files = taskFiles(folder, task);
    // The task's STL under its bare base name.
    removeIfExists(folder + task.baseName() + ".stl");
    for (const std::string* path :
         {&files.zipPath, &files.gcodePath, &files.packagePath, &files.keptGcodePath, &files.thumbnailPath}) {
        if (!path->empty()) removeIfExists(*path);
    }
    // Each body index i has its own .stl, .gp and .brim files.
    for (std::size_t i = 0; i < task.modelIndices.size(); ++i) {
        removeIfExists(taskModelFilePath(folder, task, i, ".stl"));
        removeIfExists(taskModelFilePath(folder, task, i, ".gp"));
        removeIfExists(taskModelFilePath(folder, task, i, ".brim"));
    }
}

bool hasFloatingModel(const SliceJob& job) {
    for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) {
        const AABB box = meshBox(job.modelAt(i).mainMesh);
        // Only a lowest point above 0.01 mm counts, so a body 5 micrometres up still counts as
        // standing on the bed.
        if (box._min.z > 0.01f) return true;
    }
    return false;
}

void getBuildVolume(const SliceJob& job, float& x, float& y, float& z) {
    if (job.printerSelected) {
        x = static_cast<float>(job.buildVolume[0]);
        y = static_cast<float>(job.buildVolume[1]);
        z = static_cast<float>(job.buildVolume[2]);
    } else {
        x = 600.0f;
        y = 600.0f;
        z = 100.0f;
    }
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace qv
