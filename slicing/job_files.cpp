#include "slicing/job_files.h"

#include <cstdio>

#include "document/stl_writer.h"
#include "platform/file_utils.h"

namespace qv {

namespace {

void removeIfExists(const std::string& path) {
    FileUtils* fu = FileUtils::getInstance();
    if (fu->isFileExist(path)) fu->removeFile(path);
}

}  // namespace

bool writeModelStls(const SliceJob& job) {
    std::vector<int> indices(job.task.modelIndices.begin(), job.task.modelIndices.end());
    // The STL writer names its files in the program's writable folder, which is the job's.
    return exportStlPerModel(indices, job.task.baseName(), job.models, false);
}

void removeTempFiles(const SliceJob& job) {
    const std::string& dir = job.writablePath;
    const std::string base = job.task.baseName();
    removeIfExists(dir + base + ".stl");
    // The G-code file name comes from a typed name: only a plain name is ever used as one.
    const bool plainGcodeName = isPlainFileName(job.task.gcodeFileName);
    if (plainGcodeName) removeIfExists(dir + job.task.gcodeFileName + "zip");
    removeIfExists(dir + base + ".g");
    removeIfExists(dir + base + ".gx");
    if (plainGcodeName) removeIfExists(dir + job.task.gcodeFileName);
    removeIfExists(dir + job.task.name + "thumb.bmp");
    for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) removeIfExists(job.modelFilePath(i, ".stl"));
    for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) removeIfExists(job.modelFilePath(i, ".gp"));
}

bool hasFloatingModel(const SliceJob& job) {
    for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) {
        const AABB box = meshBox(job.modelAt(i).mainMesh);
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
