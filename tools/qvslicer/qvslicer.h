#pragma once
// qvslicer: the program the print side starts as its external slicer. It speaks the
// system's slicer contract (command line, configuration file, layer-loop files, binary STL
// models, "progress:" lines, the system's G-code dialect) and hands the slicing itself to a
// real slicing engine run headless.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "geometry/contour.h"
#include "tools/qvslicer/gcode_rewrite.h"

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
    std::string brimLoops;  // a mesh model's brim: a layer-loop file whose first layer holds its loops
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

// The loops of one layer: a loop flag per loop (the band kind: 0 a filled area, 1 a ring
// or board, other kinds their own paths) and the loops, the repeated closing point removed.
struct GpLoops {
    std::vector<int> flags;
    IntPaths paths;
};

// One layer of a layer-loop file. A layer that says useLastLayer shares the loops of the
// layer before it rather than copying them, so reading a file is linear in its size.
struct GpLayer {
    float z = 0.0f;
    std::shared_ptr<const GpLoops> loops;

    const IntPaths& paths() const;
    const std::vector<int>& flags() const;
};

// Reads a layer-loop file. Accepts LF and CRLF; counts are checked against what follows;
// every layer must lie above the one before it (and above the bed).
bool readGpFile(const std::string& path, std::vector<GpLayer>& layers, std::string& error);

// The loops of the first layer that are a drawn brim rather than outline: a brim loop runs
// outside an outer loop with the same orientation (or inside a hole, with the hole's).
std::vector<bool> brimLoopsOfFirstLayer(const GpLoops& layer);

// How a layer's loops become material when no mesh of the body is at hand.
struct LoopRules {
    bool spiralize = true;    // a filled area (flag 0) is printed as one pen-width wall
    float pathWidth = 0.4f;   // mm
    // Keys (loopKey) of loops known to be the letter's own outline: counters found deeper
    // in another layer, where the nesting tells them from the hollow (see layerMaterial).
    const std::unordered_set<std::uint64_t>* outlineLoops = nullptr;
};

// A key of a loop that does not depend on where the loop starts.
std::uint64_t loopKey(const IntPath& path);

// The depth of each of the (oriented, non-crossing) paths: how many of the others hold it.
std::vector<int> nestingDepths(const IntPaths& paths);

// Whether a loop of a ring region at this nesting depth is the letter's outline (outer
// loop, counter, a piece inside a counter) rather than a face of the hollow: outline,
// hollow, island in the hollow, counter, ... repeat every four levels.
inline bool outlineDepth(int depth) { return depth % 4 == 0 || depth % 4 == 3; }

// The material of a layer, as oriented paths (outer loops counter-clockwise, holes
// clockwise): the loops of flag 1 and other flags as the regions their records make
// (each record's paths come from one polygon operation and are oriented; records that
// overlap add up), the loops of flag 0 as a filled area, or with spiralize as the wall one
// path width thick just inside that area's outline. skip (when given) leaves loops out.
IntPaths layerMaterial(const GpLoops& loops, const LoopRules& rules, const std::vector<bool>* skip = nullptr);

struct TriangleMesh {
    std::vector<Vec3> vertices;
    std::vector<std::array<std::int32_t, 3>> faces;
};

// One closed prism per run of layers with the same material, from the previous layer's top
// to the run's top. Each prism is welded (its cap boundaries and walls share vertices,
// every edge lies in exactly two of its faces); prisms meet only at layer tops, where the
// engine never cuts. False when a region cannot be triangulated. skipFirst leaves loops of
// the first layer out (the drawn brim).
bool stairStepMesh(const std::vector<GpLayer>& layers, const LoopRules& rules, TriangleMesh& mesh, std::string& error,
                   const std::vector<bool>* skipFirst = nullptr);

// Puts the vertices in order of position and the faces in order of their corners (each
// face turned to start at its smallest corner, its orientation kept). The engine's output
// follows the order of its input: the same body built twice, whose faces may come in
// another order, is then sliced the same.
void canonicalOrder(TriangleMesh& mesh);

// A closed, welded prism over the region from z0 to z1 (appended to mesh).
bool addRegionPrism(const IntPaths& region, float z0, float z1, TriangleMesh& mesh, std::string& error);

bool readStlModel(const std::string& path, TriangleMesh& mesh, std::string& error);

// The area and the outline length of a closed mesh's cross-section at height z, from its
// faces alone: the cut segments, each turned by its face's outward side, sum to both
// without being joined into loops.
struct SectionMeasure {
    double area = 0.0;       // mm^2
    double perimeter = 0.0;  // mm
};
SectionMeasure measureSection(const TriangleMesh& mesh, float z);

// The thickness the last layer of a body whose top is `top` needs so that the body at the
// layer's middle (where the engine cuts it) is at least minWidth wide on average (twice its
// area over its outline): the ridge of a roof narrows to nothing, and the engine prints no
// line narrower than about a third of the nozzle. From `thickness` up to `most`, in steps of
// 0.01 mm; `most` when even that is not enough.
float lastLayerThickness(const TriangleMesh& mesh, float top, float thickness, float minWidth, float most);

// The highest layer top, at most `top`, whose layer `thickness` thick has a section at its
// middle that the engine lays as a loop: the rectangle of the section's area and outline
// length at least minWidth wide. A section long enough for a line (the rectangle at least
// 2 minWidth long) counts as such too: it is a ridge, not a point. `top` when none within
// 20 layers.
float pointPrintTop(const TriangleMesh& mesh, float top, float thickness, float minWidth);

// The layer tops a body sliced from its mesh gets, from the bed to its own top: the tops of
// grid below its top (the plate's shared list), then layers of `step` after `first` where
// the grid ends; its last layer ends at its top (less than 0.01 mm beyond the layer below
// is added to that layer) and is as thick as lastLayerThickness asks, the layers below it
// giving way. A point whose last layer of `most` is too narrow for a loop (pointWidth) is
// laid up to pointPrintTop instead, with a layer of `most` below that top and empty layers
// of at most `most` above it.
std::vector<float> meshLayerTops(const TriangleMesh& mesh, float top, const std::vector<float>& grid, float first,
                                 float step, float minWidth, float most, float pointWidth);

// The body a layer-loop file was cut from: the binary STL the print side writes beside it
// under the same name (".stl" for ".gp"), when it is that body: standing on the bed, its
// outline within a few millimetres of the loops', its top no lower than the last layer's
// and no more than one layer above it. Degenerate faces are left out.
bool bodyMeshBeside(const std::string& gpPath, const std::vector<GpLayer>& layers, const std::vector<bool>& brimFirst,
                    TriangleMesh& mesh);

// The print of the drawn brim loops: each loop a band one path width wide along it, from
// the bed to the first layer's top.
bool brimMesh(const GpLoops& first, const std::vector<bool>& brim, float pathWidth, float top, TriangleMesh& mesh,
              std::string& error);

// The hole fill of a body open at the bed: for every layer (cut at its middle, as the
// engine cuts it), the hollow that holds one of the points, a quarter path width into the
// walls around it, from the bed up to the layer where that hollow closes (the underside of
// the top); as prisms over runs of layers with the same region, appended to mesh.
bool holeFillMesh(const TriangleMesh& body, const std::vector<float>& layerTops, const std::vector<Vec2>& points,
                  float pathWidth, TriangleMesh& mesh, std::string& error);

// The configuration's values that qvslicer passes on, each a finite number within the
// range the program writes; false with a message naming the first that is not.
bool checkConfig(const Config& config, std::string& error);

// Makes a stop of the program (SIGTERM, SIGINT) stop a running engine too before the
// program ends: the caller stops qvslicer, and no engine may go on slicing without it.
// For the program's entry only (it replaces the process's handlers).
void installStopHandler();

// The whole run; returns the process exit code. progress receives each output line.
int run(const std::vector<std::string>& args, const std::function<void(const std::string&)>& print);


}  // namespace qv::qvslicer
