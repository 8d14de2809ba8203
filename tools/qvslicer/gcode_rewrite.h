#pragma once
// The rewrite of the slicing engine's G-code into the system's dialect: the rules it
// follows (the first layer's extrusion, the speeds of laying, a change of extruder's), the
// whole-text checks that refuse G-code the printer cannot print as written, and the
// rewrite itself, in one pass or side by side in stretches.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/contour.h"

namespace qv::qvslicer {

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
// rewrite takes only those two for a change of tool. Every part of the rewrite reads a line
// as the printer reads it: a line ends at its line feed (carriage returns before it belong
// to its end); blanks and tabs before the command, and a line number ("N10 "), are skipped;
// the command's letter is read in either case, with blanks before its number, and its
// number with its leading zeros ("T01" and "t 1" are tool 1, "N10 T2" tool 2).
std::string unknownToolChange(std::string_view engineGcode);

// The first line of the engine's G-code that moves the head (G0 to G3) before any feed rate
// was given, "" when there is none. Such G-code is refused, not rewritten: the printer would
// make that move at a speed of its own, and the rewrite could neither keep the speeds of
// laying to their rules nor give the engine's speed back after a purge.
std::string moveBeforeAnyFeed(std::string_view engineGcode);

// The first line of the engine's G-code that the printer reads as a move (G0 to G3) or a
// setting of the axes (G92) but that is not written the way the rewrite reads one, "" when
// there is none: the upper-case command first on the line (blanks before it aside), its
// number as "G1" (no line number, no leading zeros), then words of an upper-case letter and
// a number read whole, with blanks between them, up to the comment. Such G-code ("G01 X1",
// "G1<tab>X1", "N10 G1 X1", "g1 x1", "G1 X1Y1") is refused, not rewritten: the rewrite would
// give it no E scale, speed rule or rise where the printer lays it.
std::string unreadableMove(std::string_view engineGcode);

// Rewrites the engine's G-code into the system's dialect (";layer:<thickness>" before each
// layer, "M108 Tn" + "G92 E0" at tool changes, homing only in the start code, the first
// layer's extrusion, the speeds of laying, a change of extruder's rules). The thickness of a layer whose top (in
// thousandths of a mm) is in thicknessAt is taken from there, else from the engine's step
// from the previous layer top.
std::string rewriteGcode(std::string_view engineGcode, const std::map<long long, double>& thicknessAt = {},
                         const FirstLayerExtrusion& first = {}, const LayingSpeeds& speeds = {},
                         const ToolChangeRules& change = {});
// The same, made side by side in stretches of about pieceBytes cut at layer changes: each
// stretch's lines are read once, side by side, into records of their commands and words;
// one pass in order carries the rewrite's state through those records without writing and
// keeps it where each stretch begins; the stretches are then written side by side from the
// same records, each from the state it starts in, by the same code. The pieces in order
// are the text rewriteGcode gives, for any G-code.
// The size of the stretches a run rewrites the engine's G-code in.
inline constexpr std::size_t kRewritePieceBytes = std::size_t{1} << 18;
std::vector<std::string> rewriteGcodeInPieces(std::string_view engineGcode, const std::map<long long, double>& thicknessAt,
                                              std::size_t pieceBytes, const FirstLayerExtrusion& first = {},
                                              const LayingSpeeds& speeds = {}, const ToolChangeRules& change = {});

}  // namespace qv::qvslicer
