#pragma once
// A check of sliced G-code against the bodies it was sliced from, independent of the code
// under test: its own reading of the system's G-code dialect (";layer:<thickness>" blocks,
// "M108 Tn" tool changes, G92, absolute E per tool), and the bodies' cross-sections taken
// from their meshes (sliceRegion) at the middle of every printed layer.
//
// For every layer it finds the extruding moves that leave the material (farther from the
// cross-section than half a path width, so inside a hole or a hollow) and the plastic put
// down against the plastic the cross-section holds (area x thickness x extrusion ratio);
// for the whole print the plastic against the bodies' volume.

#include <cmath>
#include <string>
#include <vector>

#include "testkit/slice_audit.h"

namespace qv::testkit {

struct PrintedMove {
    double x0, y0, x1, y1;
    double filament;  // mm of filament this move pushes
};

// A move of the head in X and Y, laying or not, at the lower of the heights it moves between.
struct HeadMove {
    double x0, y0, x1, y1, z;
};

struct PrintedLayer {
    double thickness = 0.0;  // from the ";layer:" marker
    double top = 0.0;        // Z of the layer's extruding moves (the highest, should they differ)
    double filament = 0.0;   // mm of filament of all its extruding moves
    std::vector<PrintedMove> moves;
    // A change of colour's purge: the extruding moves laid in the air, more than kPurgeLift
    // above the layer's other extruding moves (not in moves, filament or top).
    double purgeTop = 0.0;
    std::vector<PrintedMove> purges;
    std::size_t purgeCount = 0;  // runs of purge lines: one a change of colour
    // Every move in X and Y from this layer's marker to the next one's, in order (a layer
    // that lays nothing gives its moves to the layer before).
    std::vector<HeadMove> headMoves;
};

// A purge is laid at least this far (mm) above the layer it follows; the print's own lines
// never are (a lift while travelling lays nothing).
constexpr double kPurgeLift = 1.0;

// Reads G-code of the system's dialect. Only moves that go somewhere in X/Y and push
// filament count as extruding; retractions and their recoveries in place do not.
std::vector<PrintedLayer> readPrintedLayers(const std::string& gcode);

// The bodies' footprint seen from above (path units, the union of every face's shadow):
// where a purge laid in the air must not fall.
ClipperLib::Paths footprintOf(const std::vector<TriangleSoup>& bodies);

struct PrintCheckOptions {
    double pathWidth = 0.4;        // mm
    double extrusionRatio = 1.0;
    double filamentDiameter = 1.75;
    double sampleStep = 0.4;       // mm between the points checked along a move
    double slack = 0.02;           // mm beyond half a path width still counted inside
    // The brim: the letters' outlines (path units, counters as holes, the hollow inside)
    // the first layer's brim runs around, brimDistance outside them. Its plastic may lie
    // within that distance and a path width of an outline, outside it (in a counter too),
    // never in the hollow nor across a counter's middle; it counts as a ring one path width
    // wide along it.
    std::vector<ClipperLib::Paths> brimOutlines;
    double brimDistance = 2.0;
    // The hole fill, when one is chosen: per body (in the order of the bodies), the points
    // (mm) of the hollows it is wanted in. In every layer, the hole left in the body's
    // cross-section that holds such a point (a counter never does) is the fill's place:
    // moves there are wanted, and their plastic is counted apart from the body's.
    std::vector<std::vector<Vec2>> holeFillPoints;
};

struct LayerCheck {
    double top = 0.0, thickness = 0.0;
    double area = 0.0;              // mm^2 of the cross-section of the bodies the layer prints
    double printed = 0.0;           // mm^3 of plastic
    double brimArea = 0.0;          // mm^2 of the brim ring the first layer may add
    double ratio = 0.0;             // printed / ((area + brimArea) x thickness x extrusion ratio);
                                    // infinite for plastic where the bodies have none
    std::size_t points = 0, outside = 0;
    double worstOutside = 0.0;      // mm: the farthest a checked point lies from the material
    double fillArea = 0.0;          // mm^2 of the hole fill's place (holeFillPoints)
    double fillPrinted = 0.0;       // mm^3 of plastic of the moves whose middle lies there (not in printed)
};

struct PrintCheck {
    std::vector<LayerCheck> layers;
    std::size_t points = 0, outside = 0;
    // The purges: how many (runs of purge lines), their length of line, the points checked
    // along them, and those that fall on the bodies' footprint (within half a path width).
    std::size_t purges = 0, purgePoints = 0, purgeOnBodies = 0;
    double purgeLength = 0.0;
    double purgeClearance = HUGE_VAL;  // mm from the purges' lines (their edge) to the footprint, 0 on it
    // Moves through a body standing taller than the head: what each body stands at is the
    // top of the last layer that printed it (a finished body at its full height when bodies
    // are printed one after another, the one being printed at its layer below), its place
    // its footprint grown by half a path width. The first few are described.
    std::size_t movesThroughBodies = 0;
    std::string throughBodies;
    double printed = 0.0;           // mm^3 of plastic in the whole print, without the hole fill's
    double fillPrinted = 0.0;       // mm^3 of plastic of the hole fill
    double meshVolume = 0.0;        // mm^3 of the bodies
    std::string error;              // a cross-section that could not be taken

    // "layer at z 4.25: 12 of 930 points outside (worst 3.1 mm), plastic 2.10 of the section"
    // lines for every layer outside the bounds, for failure messages.
    std::string describe(double minRatio, double maxRatio) const;
};

// The bodies are given as triangle soups in the print's coordinates. A layer's expected
// plastic counts the bodies that the layer prints at all (its moves reach their material),
// so bodies printed one after another are each compared with their own layers, and the
// head's moves with what stands on the bed at the time.
PrintCheck checkPrintAgainstBodies(const std::vector<PrintedLayer>& layers, const std::vector<TriangleSoup>& bodies,
                                   const PrintCheckOptions& options);

}  // namespace qv::testkit
