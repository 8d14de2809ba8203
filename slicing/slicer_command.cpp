/*
 * Builds the slicer's command line from a job snapshot and reads the slicer's progress output. One
 * routine serves both modes. In plate mode it takes the bands and priming from the task and gives
 * every body sequence 0; in word-for-word mode it takes them per body and uses the task position
 * as the sequence. CommandBuilder appends each argument to the logged text and to the argument
 * vector in step. parseProgressChunk turns output into a percentage, and slicerProgramPath finds
 * the program by absolute path.
 */
#include "slicing/slicer_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>

#include "platform/user_default.h"
#include "slicing/extruder_bands.h"

namespace qv {

namespace {

// Numbers as a default-formatted stream writes them, in the "C" locale.
template <typename T>
std::string num(T v) {
    std::ostringstream s;
    // With the classic locale a float is written with a '.' decimal point and no digit grouping,
    // whatever the user's locale.
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

bool fileExists(const std::string& path) {
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

struct CommandBuilder {
    SlicerCommand cmd;
    // Each argument goes into the text with a trailing blank and into args unchanged, so a path
    // with blanks stays one argv entry even though the text shows it split.
    void arg(const std::string& a) {
        cmd.text += a;
        cmd.text += ' ';
        cmd.args.push_back(a);
    }
};

SlicerCommand buildCommand(const SliceJob& job, const std::string& configPath, const std::string& gcodePath,
                           bool plate) {
    CommandBuilder b;
    b.arg("qvslicer");
    b.arg("-G");
    b.arg(gcodePath);
    b.arg("--config");
    b.arg(configPath);
    b.arg("--maxsize");
    // The build volume is given as "WxDxH", for example "600x600x100" with the defaults.
    b.arg(num(job.buildVolume[0]) + "x" + num(job.buildVolume[1]) + "x" + num(job.buildVolume[2]));

    ExtruderBands plateBands;
    PreExtrude platePrime;
    // In plate mode the bands and priming are computed once from the task and shared by every
    // body.
    if (plate) {
        plateBands = taskBands(job.task);
        platePrime = platePreExtrude(plateBands);
    }
    std::int32_t previousLast = -1;
    for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) {
        const std::int32_t index = job.task.modelIndices[i];
        // An index outside the list ends the loop, not only this body, so no later body gets a
        // --model argument.
        if (index < 0 || static_cast<std::size_t>(index) >= job.models.size()) break;
        const ModelItem& model = job.models[static_cast<std::size_t>(index)];
        const std::string gp = job.modelFilePath(i, ".gp");
        const std::string stl = job.modelFilePath(i, ".stl");
        std::string file;
        const char* format = nullptr;
        // Layer-loop mode prefers the .gp file when it exists; otherwise, and always in STL mode,
        // the .stl file is used, and a body with neither file is skipped silently.
        if (job.params.slicerMode == 0 && fileExists(gp)) {
            file = gp;
            format = "gp";
        } else if (fileExists(stl)) {
            file = stl;
            format = "stl";
        } else {
            continue;
        }
        ExtruderBands bands = plate ? plateBands : modelBands(model);
        const PreExtrude prime = plate ? platePrime : preExtrudeFor(bands, previousLast);
        // A skipped body leaves a gap in the sequence numbers: positions 0 and 2 remain when the
        // files for position 1 are missing.
        const std::int32_t sequence = plate ? 0 : static_cast<std::int32_t>(i);

        // Fields are "name:value" pairs joined by '*', which is why a file path containing '*'
        // would break the argument.
        std::string m = "file:" + file + "*extruder:" + num(bands.firstExtruder) + "*type:model*format:" + format + "*";
        m += "sequence:" + num(sequence) + "*preExtrudeLen0:" + num(prime.length0) +
             "*preExtrudeLen1:" + num(prime.length1) + "*decShellZ:" + num(shellHeight(model));
        if (!bands.bands.empty()) {
            m += "*zExtruders:";
            // Each band is written as "z,extruder;", so bands at 2.5 mm on extruder 1 and at 5 mm
            // on extruder 0 give "zExtruders:2.5,1;5,0;".
            for (const BandEntry& e : bands.bands) m += num(e.z) + "," + num(e.extruder) + ";";
        }
        const std::vector<Vec2> holes = holePointsFor(model, job.params);
        if (!holes.empty()) {
            m += "*holePoints:";
            for (const Vec2& p : holes) m += num(p.x) + "," + num(p.y) + ";";
        }
        if (job.params.brim) m += "*brimExtruder:" + num(bands.firstExtruder);
        // A body sliced from its mesh gets the program's own brim loops (see writeBrimFiles).
        const std::string brim = job.modelFilePath(i, ".brim");
        // Only bodies read from .stl get the program's brim loops, and only when that file exists;
        // a .gp body gets just the brim extruder.
        if (job.params.brim && std::string(format) == "stl" && fileExists(brim)) m += "*brimLoops:" + brim;
        b.arg("--model");
        b.arg(m);
    }
    return b.cmd;
}

}  // namespace

SlicerCommand buildSlicerCommand(const SliceJob& job, const std::string& configPath, const std::string& gcodePath) {
    return buildCommand(job, configPath, gcodePath, false);
}

SlicerCommand buildPlateSlicerCommand(const SliceJob& job, const std::string& configPath,
                                      const std::string& gcodePath) {
    return buildCommand(job, configPath, gcodePath, true);
}

bool parseProgressChunk(const std::string& chunk, float& value) {
    // Everything from the first NUL byte on is ignored.
    const std::string text = chunk.substr(0, chunk.find('\0'));
    const std::size_t at = text.find("progress:");
    if (at != std::string::npos) {
        // The number starts right after the marker; 9 is the length of "progress:".
        const std::size_t start = at + 9;
        const std::size_t end = text.find_first_of("\r\n", start);
        // The number runs to the first line end, or to the chunk's end when there is none;
        // "progress:42.5\r\n" gives "42.5".
        const std::string number = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!number.empty()) {
            std::istringstream in(number);
            in.imbue(std::locale::classic());
            double v = 0.0;
            // Like atof: the longest leading number, 0 when there is none.
            if (!(in >> v)) v = 0.0;
            // A value is a fraction of the run (100 once the export is done): anything
            // outside that, however large, is clamped before it becomes a float.
            value = static_cast<float>(std::clamp(v, 0.0, 100.0));
        }
        // A chunk with the marker counts as progress even when no number follows, and value is
        // then left unchanged.
        return true;
    }
    if (text.find("export finished") != std::string::npos) {
        value = 100.0f;
        return true;
    }
    return false;
}

bool slicerFolderUsable(const std::string& folder) { return folder.find('*') == std::string::npos; }

std::string slicerProgramPath() {
    const std::string configured = UserDefault::getInstance()->getStringForKey("SlicerPath", "");
    // Only an absolute configured path is used; a relative one falls through to the program's own
    // folder.
    if (!configured.empty() && configured.front() == '/') return configured;
    std::error_code ec;
    // The running program's own path comes from /proc/self/exe on Linux; when it cannot be read,
    // an empty string is returned.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / "qvslicer").string();
}

}  // namespace qv
