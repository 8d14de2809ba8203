#pragma once
// Why a letter could not be built, in a form the screen can put into words for the person:
// what stands in the way, the sizes involved where they are known, and the builder's own
// account (for the log, and as the detail of a program fault).
//
// A letter is refused either because the parameters make it impossible (a stroke narrower
// than the walls need, no room between the bottom and top parts, pieces drawn over each
// other) or because a step of the builder produced something its own check rejected. The
// second is a fault of the program, never of the letter, and is reported as such.

#include <cmath>
#include <cstdint>
#include <string>

#include "geometry/contour.h"

namespace qv {

enum class RefusalKind : std::int32_t {
    ProgramFault = 0,      // a step's own check failed: a fault of the program
    StrokesTooNarrow,      // no stroke is as wide as neededMm (measuredMm: the widest one)
    SomeStrokesTooNarrow,  // some strokes are narrower than neededMm
    StepTooWide,           // nothing is left of a step's tread or ledge inside the strokes (neededMm:
                           // the stroke width the step needs, where known; measuredMm: the widest)
    PiecesOverlap,         // pieces of the letter are drawn over each other
    TooSmall,              // nothing is left of the outline once it is cleaned
    NoRoomForParts,        // the letter height leaves no room between the bottom and top parts
    NoWall,                // the wall width is not a positive length
    PartSizeNotPositive,   // a size of the chosen top or bottom (step, widening, fillet) is 0 or less
    LeanNotPossible,       // the lean angle and distance leave no leaning wall to build
    TopNotPossible,        // the chosen top cannot close this profile's walls
    StrokesAtTheLimit,     // the widest stroke (measuredMm) is as wide as neededMm or a hair wider,
                           // and what is left inside it is too thin to build
};

// The parameter whose size a stroke too narrow is measured against: what the person can
// make smaller instead of making the letters larger. The step width counts only for the
// step top (the bottom step's opening is the wall's and the pen's, whatever its width); the
// boards and the slope never stand in a stroke's way: a board is inset by the wall alone,
// and the slope only tilts heights the design screen keeps below the letter's top.
enum class Obstacle : std::int32_t {
    Wall = 0,      // the wall width (and the pen width that goes with it)
    FilletRadius,  // the fillet top's radius
    StepWidth,     // the step top's width
    LeanAngle,     // the lean angle: where the top and bottom parts and the straight band are
                   // taller than the letter, the lean shrinks the end it would grow
};

struct Refusal {
    RefusalKind kind = RefusalKind::ProgramFault;
    float measuredMm = std::nanf("");  // NaN when not measured
    float neededMm = std::nanf("");    // NaN when not known
    std::string detail;                // the builder's words, "step: cause" once recorded
    Obstacle obstacle = Obstacle::Wall;

    static Refusal programFault(std::string detail) { return {RefusalKind::ProgramFault, NAN, NAN, std::move(detail)}; }
    static Refusal of(RefusalKind kind, std::string detail, float neededMm = NAN) {
        return {kind, NAN, neededMm, std::move(detail)};
    }
    bool impossible() const { return kind != RefusalKind::ProgramFault; }
};

// Nothing is left of a step's tread or ledge inside the strokes, which would have to be
// neededMm wide (NaN when not known).
Refusal stepVanished(std::string detail, float neededMm = NAN);
// A size of the chosen top or bottom part is 0 or less.
Refusal partSizeNotPositive(std::string detail);

// Nothing is left of an outline offset inward by offsetMm: every stroke is narrower than
// twice the offset. An offset that grows the outline cannot empty it; that is a fault.
Refusal insetVanished(float offsetMm, Obstacle obstacle = Obstacle::Wall);

// The kind and the measurement that are true of a stroke too narrow for neededMm whose widest
// stroke measures widestMm (uncapped): StrokesTooNarrow (or the kind asked for) with the
// width when it is under the need; when it is not, the inset was taken by the cleaning of
// a sliver, and the letter is at the limit (StrokesAtTheLimit, with the width), a step's
// tread or ledge as much as a wall.
void measuredAgainstNeed(Refusal& why, float widestMm);

// The width of the widest stroke of the region (mm, at most 0.001 mm under the true width):
// the diameter of the largest circle inside it. Widths from upToMm on are all given as
// upToMm; NaN for an empty region.
float widestStroke(const IntPaths& region, float upToMm);

}  // namespace qv
