#pragma once
// Slicer settings from one print job: starting from a record reset to its defaults, about a
// hundred fields are taken from the print parameters, the selected printer, the plate and the
// task's bodies; every other field keeps its default.

#include <string>

#include "slicing/slice_job.h"
#include "slicing/slicer_settings.h"

namespace qv {

// Fills settings from the job (the record is expected to hold its defaults). Throws
// std::out_of_range for a task index outside the model list.
void fillSlicerSettings(const SliceJob& job, SlicerSettings& settings);

// Writes settings to path as the slicer's configuration file; throws std::runtime_error
// ("fail to open file " + path) or on a write error.
void writeSlicerConfigFile(const std::string& path, const SlicerSettings& settings);

// fillSlicerSettings, clamps the record in place (the values the program sets itself; a
// typed value outside its range throws std::invalid_argument instead, see
// writeSlicerConfig), then writes the configuration file writablePath + "config-fdm.cfg".
void fillAndWriteSlicerSettings(const SliceJob& job, SlicerSettings& settings);

inline constexpr const char* kSlicerConfigName = "config-fdm.cfg";

}  // namespace qv
