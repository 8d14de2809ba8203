#pragma once
// qvslicer: the program the print side starts as its external slicer. It speaks the
// system's slicer contract (command line, configuration file, layer-loop files, binary STL
// models, "progress:" lines, the system's G-code dialect) and hands the slicing itself to a
// real slicing engine run headless.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "geometry/contour.h"

namespace qv::qvslicer {

struct ZExtruder {
    float z = 0.0f;
    int extruder = 0;
};

struct ModelArg {
    std::string file;
    std::string format;  // "gp" or "stl"
    int extruder = 1;
    int sequence = 0;
    float preExtrudeLen0 = 0.0f;
    float preExtrudeLen1 = 0.0f;
    float decShellZ = 0.0f;
    std::vector<ZExtruder> zExtruders;
    std::vector<Vec2> holePoints;
    bool brim = false;
    int brimExtruder = 0;
};

struct Arguments {
    std::string gcodePath;
    std::string configPath;
    int maxX = 0, maxY = 0, maxZ = 0;
    std::vector<ModelArg> models;
};

// Parses the argument vector (without the program name). False with a message on a
// missing value, an unknown option or a malformed model field.
bool parseArguments(const std::vector<std::string>& args, Arguments& out, std::string& error);
bool parseModelArgument(const std::string& text, ModelArg& out, std::string& error);

// "section.key" -> value ("" section for the top block). Accepts LF and CRLF.
using Config = std::map<std::string, std::string>;
bool readConfig(const std::string& path, Config& out, std::string& error);

struct GpLayer {
    float z = 0.0f;
    std::vector<int> flags;  // loop flag per loop
    IntPaths loops;          // the repeated closing point removed
};

// Reads a layer-loop file. Accepts LF and CRLF; counts are checked against what follows.
bool readGpFile(const std::string& path, std::vector<GpLayer>& layers, std::string& error);

// The loops of the first layer that are a drawn brim rather than outline: a brim loop runs
// outside an outer loop with the same orientation (or inside a hole, with the hole's).
std::vector<bool> brimLoopsOfFirstLayer(const GpLayer& layer);

struct TriangleMesh {
    std::vector<Vec3> vertices;
    std::vector<std::array<std::int32_t, 3>> faces;
};

// One closed prism per run of identical layers, from the previous layer's top to the run's
// top. False when a region cannot be triangulated.
bool stairStepMesh(const std::vector<GpLayer>& layers, TriangleMesh& mesh, std::string& error);

bool readStlModel(const std::string& path, TriangleMesh& mesh, std::string& error);

// Makes a stop of the program (SIGTERM, SIGINT) stop a running engine too before the
// program ends: the caller stops qvslicer, and no engine may go on slicing without it.
// For the program's entry only (it replaces the process's handlers).
void installStopHandler();

// The whole run; returns the process exit code. progress receives each output line.
int run(const std::vector<std::string>& args, const std::function<void(const std::string&)>& print);

// Rewrites the engine's G-code into the system's dialect (";layer:<thickness>" before each
// layer, "M108 Tn" + "G92 E0" at tool changes, homing only in the start code).
std::string rewriteGcode(const std::string& engineGcode);

}  // namespace qv::qvslicer
