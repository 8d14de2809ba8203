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

// The first layer's extrusion, which the engine cannot set apart: a layer whose top (in
// thousandths of a mm) is one of tops is a body's first, and every line laid in it gets
// scale times the engine's material (its E advance); after it, "G92 E<the engine's value>"
// gives the E axis back its own values.
struct FirstLayerExtrusion {
    double scale = 1.0;
    std::vector<long long> tops;
};

// The speeds lines are laid at, which the engine cannot set: every run of lines laid after
// a travel starts at startRatio times its speed and reaches the full speed in even steps
// (kStartSteps) over its first startDistance mm, each piece of a line its own move; a
// layer whose lines cover less than slowArea mm^2 (lines lineWidth wide) lays them at
// slowRate times their speed; an overhanging wall is laid at most at overhangFeed. The
// defaults change nothing.
struct LayingSpeeds {
    static constexpr int kStartSteps = 4;
    double startRatio = 1.0;
    double startDistance = 0.0;  // mm
    double slowArea = 0.0;       // mm^2
    double slowRate = 1.0;
    double slowestFeed = 0.0;    // mm/min: a slowed line is never slower (nor slower than it was)
    double lineWidth = 0.4;      // mm
    // mm/min: the lines the engine marks as an overhanging wall (";TYPE:Overhang perimeter")
    // are laid no faster (0: as the engine lays them). The engine lays a short loop whole at
    // its small-loop speed, overhang or not.
    double overhangFeed = 0.0;
};

// Where a body stands on the bed seen from above, grown by a clearance for the head (path
// units), and the box of that (mm).
struct BodyZone {
    IntPaths area;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};
// A body as the head's moves see it: its footprint (a line laid there is laid in it), its
// zone for the purge's moves (kHeadClearance), for the engine's travels (kTravelClearance,
// the engine's own clearance between bodies) and how tall it is.
struct StandingBody {
    BodyZone own, purge, travel;
    double top = 0.0;
};

// What a change of extruder brings besides the change itself. A tool laying in a layer it
// did not print in the layer below (the first layer of a new colour on the old one) lays at
// interfaceSpeed times the engine's feed rates; on a small layer the slower of that and the
// small layer's speed, never both, and a run there rises to that speed. With purgeLength
// above 0, each change after the start purges the new tool: the nozzle rises purgeLift
// above the layer, and as far above every body of bodies (printed one after another) its
// way crosses, each as high as the last layer laid in it, goes to (spotX, spotY) and lays purgeLength mm of
// line round a circle of purgeRadius there at purgeSpeed mm/s, ePerMm mm of filament per mm
// of line, then goes back over where it came from at that height and down to the engine's
// height; the rises and returns at zSpeed. A tool the engine retracted at its last change
// (by its toolchangeRetract) is primed before and retracted after. The purge's lines keep
// their speed: they are no run and no layer's area. A travel of the engine's lower than a
// body standing in its way (counted the same) rises over it and comes back down, at zSpeed.
struct ToolChangeRules {
    double interfaceSpeed = 1.0;
    double purgeLength = 0.0;
    double purgeSpeed = 15.0;
    double purgeLift = 0.0;
    double purgeRadius = 5.0;
    double spotX = 0.0, spotY = 0.0;
    double ePerMm = 0.0;
    double topZ = 1e9;             // the nozzle never rises above this
    double travelSpeed = 120.0;    // mm/s, to the spot
    double zSpeed = 7.0;           // mm/s, up and down
    double primeSpeed = 40.0;      // mm/s
    double toolchangeRetract[2] = {0.0, 0.0};
    std::vector<StandingBody> bodies;
};

// The purge's moves keep this far (mm) from a body's footprint when they pass it below its
// top; the engine's travels this far.
constexpr double kHeadClearance = 5.0;
constexpr double kTravelClearance = 1.0;

// The first line of the engine's G-code that changes to a tool other than the two
// extruders ("T0", "T1"), "" when there is none. Such G-code is refused, not rewritten: the
// rewrite takes only those two for a change of tool. A line is read as the printer reads
// it: blanks before the command are skipped, and "T01" is tool 1, "T02" tool 2.
std::string unknownToolChange(std::string_view engineGcode);

// The first line of the engine's G-code that moves the head (G0 to G3) before any feed rate
// was given, "" when there is none. Such G-code is refused, not rewritten: the printer would
// make that move at a speed of its own, and the rewrite could neither keep the speeds of
// laying to their rules nor give the engine's speed back after a purge.
std::string moveBeforeAnyFeed(std::string_view engineGcode);

// Rewrites the engine's G-code into the system's dialect (";layer:<thickness>" before each
// layer, "M108 Tn" + "G92 E0" at tool changes, homing only in the start code, the first
// layer's extrusion, the speeds of laying, a change of extruder's rules). The thickness of a layer whose top (in
// thousandths of a mm) is in thicknessAt is taken from there, else from the engine's step
// from the previous layer top.
std::string rewriteGcode(std::string_view engineGcode, const std::map<long long, double>& thicknessAt = {},
                         const FirstLayerExtrusion& first = {}, const LayingSpeeds& speeds = {},
                         const ToolChangeRules& change = {});
// The same, made side by side in stretches of about pieceBytes cut at layer changes: the
// pieces in order are the text rewriteGcode gives, for any G-code (each stretch is first read
// without knowing the state it starts in, and nothing it notes rests on a guess of it).
// The size of the stretches a run rewrites the engine's G-code in.
inline constexpr std::size_t kRewritePieceBytes = std::size_t{1} << 18;
std::vector<std::string> rewriteGcodeInPieces(std::string_view engineGcode, const std::map<long long, double>& thicknessAt,
                                              std::size_t pieceBytes, const FirstLayerExtrusion& first = {},
                                              const LayingSpeeds& speeds = {}, const ToolChangeRules& change = {});

}  // namespace qv::qvslicer
