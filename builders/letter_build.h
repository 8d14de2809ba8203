#pragma once
// "Build these outlines": the one call the design screen makes to turn the design's letter
// outlines into letter bodies. It scales the outlines to the chosen size, joins pieces that
// touch (geometry/touching_outlines.h) and only then parts the vertices that still repeat,
// builds every letter with the builder of the profile kind and hands back the bodies
// complete in every recorded field but the document's own (id and name), for every letter
// that could not be built which one it was and why, and for every letter whose drawing the
// repair changed which one it was.
//
//   BuiltLetters built = buildLetters(doc.outlines, sizeFactor, params, modelColour);
//   for (ModelItem& item : built.items) ...        // number, name, show, append
//   for (const RefusedLetter& r : built.refused) ... // tell the person

#include <cstddef>
#include <vector>

#include "builders/body_params.h"
#include "builders/letter_refusal.h"
#include "builders/model_item.h"
#include "geometry/contour.h"
#include "platform/math/color.h"

namespace qv {

struct RefusedLetter {
    std::size_t letter = 0;  // position of the letter's group in the outlines handed in
    Refusal why;
};

// A letter whose drawing the build changed: outline points that still lay on one another
// once touching pieces were joined were moved apart.
struct RepairedLetter {
    std::size_t letter = 0;  // position of the letter's group in the outlines handed in
    std::size_t movedPoints = 0;
};

struct BuiltLetters {
    // The bodies in letter order, every recorded field set but id and name: the colour
    // given, the ten layer bands of the parameter block (colour with alpha 1, top,
    // extruder), the kind, the two flags and the board offsets.
    std::vector<ModelItem> items;
    std::vector<RefusedLetter> refused;  // in letter order
    // The last letter that was tried was built (false when none was tried): the answer
    // the builders have always given the screen.
    bool lastLetterBuilt = false;
    // Repeated vertices were moved apart before the build (then `repaired` names the letters).
    bool verticesRepaired = false;
    std::vector<RepairedLetter> repaired;  // in letter order
};

BuiltLetters buildLetters(const std::vector<IntPaths>& outlines, float sizeFactor, const BodyParams& params,
                          const Color4B& colour);

// The outlines with every coordinate scaled by factor (scalePathUnits).
std::vector<IntPaths> scaledOutlines(const std::vector<IntPaths>& outlines, float factor);

// Moves repeated vertices apart by 0.1 mm in x and y, in place; true when it moved one.
// Within a path, a point (never the first) that comes again later in the path moves;
// between paths of one letter, a point of a later path that lies on a vertex of an
// earlier path of more than two points moves.
bool repairRepeatedVertices(std::vector<IntPaths>& outlines);

}  // namespace qv
