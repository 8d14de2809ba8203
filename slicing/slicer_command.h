#pragma once
// The command line of the external slicer "qvslicer": the G-code path, the configuration
// file, the build volume and one model argument per body file, each carrying the body's
// extruder values, prime lengths, shell height, band list, hole points and brim extruder.
//
// The command is kept twice: as the one line of text the log shows, and as the argument
// vector it is started with, so a path with blanks stays one argument and nothing passes
// through a shell.

#include <string>
#include <vector>

#include "slicing/slice_job.h"

namespace qv {

struct SlicerCommand {
    std::string text;                // "qvslicer -G ... " exactly as logged
    std::vector<std::string> args;   // args[0] is "qvslicer"; the caller replaces it by the program's path
};

// Word-for-word mode: each body's own bands, sequence number = its task position.
SlicerCommand buildSlicerCommand(const SliceJob& job, const std::string& configPath, const std::string& gcodePath);
// Plate mode: the task's bands for every body, sequence number 0.
SlicerCommand buildPlateSlicerCommand(const SliceJob& job, const std::string& configPath, const std::string& gcodePath);

// Reads one chunk of the slicer's output: the number after the first "progress:" (up to the
// line end; the value is left as it was when nothing follows the marker), else 100 for
// "export finished". A number outside 0..100 (a negative one, 1e999) is clamped to it.
// False when the chunk holds neither.
bool parseProgressChunk(const std::string& chunk, float& value);

// The model fields are separated by '*' and a field's name from its value by the first ':',
// so a folder whose path holds '*' cannot be named in a model argument.
bool slicerFolderUsable(const std::string& folder);

// Full path of "qvslicer": the setting "SlicerPath" when set, else the file next to the
// running program. Never looked up through PATH.
std::string slicerProgramPath();

}  // namespace qv
