#pragma once
// The files around one print job in the writable folder: the per-body STL files the slicer
// may read, removing a job's temporary files, the check for bodies that do not stand on the
// bed and the build volume the print screen's gizmo works in.

#include <string>

#include "slicing/slice_job.h"

namespace qv {

// Binary STL of every body of the task: writablePath + base + "_" + i + ".stl". False when a
// file cannot be written or an index lies outside the model list.
bool writeModelStls(const SliceJob& job);
bool writeModelStls(const PrintTask& task, const std::vector<ModelItem>& models);

// The names of the task's files in folder (which ends with '/').
TaskFiles taskFiles(const std::string& folder, const PrintTask& task);

// Deletes the task's temporary files in folder that exist (never "config-fdm.cfg"): those
// of taskFiles and the per-body files; missing files are skipped, so calling it twice is
// harmless.
void removeTempFiles(const std::string& folder, const PrintTask& task);

// True at the first body whose lowest point lies above 0.01 mm. Throws std::out_of_range for
// an index outside the model list.
bool hasFloatingModel(const SliceJob& job);

// (600, 600, 100), or the selected printer's build volume.
void getBuildVolume(const SliceJob& job, float& x, float& y, float& z);

// A typed print-file name names one file in the job's folder: no folder separators, not
// "." or "..", no control characters, and not empty.
bool isPlainFileName(const std::string& name);

}  // namespace qv
