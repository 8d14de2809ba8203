#pragma once
// The rules that tie the letter-body parameters together, apart from any screen: which top
// and bottom parts a profile carries, how far a step, a board, a fillet and a slope may
// reach into a letter of a given height, and which values count at all for the chosen
// profile and parts. The design screen hands in what the person chose and typed, builds
// with the normalised block and shows the messages.

#include <string>
#include <vector>

#include "builders/body_params.h"

namespace qv {

// Whether a profile kind can carry the top part `upMode` (kUpStep, kUpBoard, kUpFillet) or
// the bottom part `downMode` (kDownBoard, kDownWidened, kDownStep). Plain parts are always
// available.
bool topModeAvailable(std::int32_t kind, std::int32_t upMode);
bool bottomModeAvailable(std::int32_t kind, std::int32_t downMode);

// Whether the outermost piece of a letter may be raised: only a plain profile with a plain
// or stepped top and no bottom board has a top and a foot that the raise does not cut into.
bool outerRaiseAllowed(std::int32_t kind, std::int32_t upMode, std::int32_t downMode);

// How far the values may reach into a letter of height `letterHeight` with the profile
// `kind`: the upper ends of the ranges the design screen offers while a value is typed.
struct ParamReach {
    float upStepMax;
    float topBoardMax;
    float downStepMax;
    float bottomBoardMax;
    float leanDistanceMax;
    float slopeMax;  // the slope stays below the top of the body
};
ParamReach paramReach(std::int32_t kind, float letterHeight);

// The side bump's radius within the panel's range for its kind, whatever the block came
// with: below the least or not a number, the least (an emptied field reads 0); above the
// greatest, the greatest.
float sideBumpRadiusInRange(std::int32_t kind, float radius);

// A message for the person, as word-table keys (shown in the current language).
struct BodyParamsMessage {
    std::string titleWord;
    std::string textWord;
    bool operator==(const BodyParamsMessage&) const = default;
};

struct BodyParamsCheck {
    BodyParams params;                        // what the builders get
    std::vector<BodyParamsMessage> messages;  // in the order the rules ran
};

// `wanted` holds the chosen kind and parts and every value as typed, whether or not the
// choice uses it. The result keeps only the values of the chosen profile and parts (the
// others are 0), with:
//  - a wall at least the pen width;
//  - a part the profile cannot carry made plain;
//  - a step at most H/2 - 2w high (H the letter height, w the step width); a step left
//    with no height is refused (the part becomes plain, message STEP_ERR);
//  - a top or bottom board and a fillet radius at most H - 4;
//  - a slope at most H - 1, so that it stays below the top of the body;
//  - the outer raise 0 where `outerRaiseAllowed` says no;
//  - a kind outside the eight profiles made plain.
BodyParamsCheck checkBodyParams(const BodyParams& wanted);

}  // namespace qv
