#pragma once
// A print task: the set of the print screen's bodies that is sliced, packaged and uploaded as
// one job, with its name, the G-code file name of its slicing run, the estimates and the
// files that run produces. A value with full copy.

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// The files of one task's print run in the job folder. They are named in one place
// (taskFiles in slicing/job_files.h): the slicing run writes them, its result carries them
// into the task, the upload sends them and the cleanup removes them.
struct TaskFiles {
    std::string gcodePath;      // folder + base name + ".g"
    std::string packagePath;    // gcodePath + "x": the printer package
    std::string thumbnailPath;  // folder + task name + "thumb.bmp"
    // From the typed file name "N.g"; all three "" while that is no plain file name.
    std::string zipPath;        // folder + "N.gzip": the file the upload sends
    std::string keptGcodePath;  // folder + "N.g": the G-code kept when the zip cannot be made
    std::string packageName;    // "N.gx": the job's name at the print service
};

struct PrintTask {
    std::string name;                     // "Task%02d"
    std::string suffix;                   // two digits
    std::string gcodeFileName;            // the typed file name + ".g"
    std::vector<std::int32_t> modelIndices;  // into the screen's model list, in task order
    float estimatedTime = 0.0f;           // minutes
    float filamentTotal = 0.0f;           // metres
    float filamentOne = 0.0f;
    float filamentOther = 0.0f;
    std::uint8_t committed = 0;
    float bandHeights[10] = {};           // millimetres
    std::int32_t bandExtruders[10] = {};
    // Copies of one body's build values: its three flag bytes, top-step pair, bottom-step
    // pair, two further build values, lean or slope angle, profile kind.
    std::uint8_t buildFlags[3] = {};
    float topStepLevels[2] = {};
    float bottomStepLevels[2] = {};
    float furtherBuildValues[2] = {};
    float profileAngle = 0.0f;
    std::int32_t profileKind = 0;
    // The files of the task's last successful slicing run (empty before one): what Send
    // uploads.
    TaskFiles slicedFiles;

    // The base name of the task's files: name + "_" + suffix.
    std::string baseName() const { return name + "_" + suffix; }
};

}  // namespace qv
