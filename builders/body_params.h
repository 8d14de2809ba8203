#pragma once
// The letter-body parameter block: everything the builders need to know to turn a letter's
// outlines into a body. The design screen fills one before every build; each builder takes
// a private copy and never writes back. All lengths are millimetres; bytes are 0 or 1.

#include <cstdint>

#include "builders/layer_color_data.h"
#include "platform/math/vec.h"

namespace qv {

// Which builder class makes the body. Values outside 0..7 build nothing.
enum ProfileKind : std::int32_t {
    kProfilePlain = 0,
    kProfileLean = 1,
    kProfileUpBump = 2,
    kProfileSideBumpArc = 3,
    kProfileSideBumpTriangle = 4,
    kProfileSteepleArc = 5,
    kProfileSteepleTriangle = 6,
    kProfileSlope = 7,
};

// Top part. 3 and any value not listed behave as kUpPlain.
enum UpMode : std::int32_t {
    kUpPlain = -1,
    kUpStep = 0,
    kUpBoard = 1,
    kUpFillet = 2,
    kUpArched = 4,
};

// Bottom part. Any value not listed behaves as kDownPlain.
enum DownMode : std::int32_t {
    kDownPlain = -1,
    kDownBoard = 0,
    kDownWidened = 1,
    kDownStep = 2,
};

// A default block holds the first-start value of every parameter a person chooses (the
// rows of builders/body_param_table.h, a slope as its share of the letter height) and a
// plain profile with plain parts.
struct BodyParams {
    BodyParams();

    std::int32_t kind = kProfilePlain;   // ProfileKind
    float penWidth;                      // width of one extruded line
    float letterHeight;                  // total height of the body
    float wallWidth;                     // thickness of the side walls
    float upStepWidth;
    float upStepHeight;                  // negative: the top mode becomes plain in the builder's copy
    float downStepHeight;                // negative: the bottom mode becomes plain in the builder's copy
    float downStepWidth;
    std::uint8_t reservedFlag = 0;       // always 0; copied into items and project files
    std::uint8_t bottomStepAccepted = 0; // the bottom step passed the design screen's checks
    std::int32_t upMode;                 // UpMode
    std::int32_t downMode;               // DownMode
    float bottomBoardHeight;
    float topBoardHeight;                // also the rise of the arched top
    float filletRadius;
    float widenWidth;
    std::uint8_t widenOutward;           // 1 outward, 0 inward
    float outerRaise;                    // extra height of the outermost piece of a letter
    std::uint8_t withSupport;
    LayerColorData partColours;          // band 0 paints the bottom part, band 9 the top part
    Vec4 contourBounds;                  // (min x, min y, max x, max y) of the whole design
    std::uint8_t leanOn = 0;             // set only for the lean profile
    float leanAngle;                     // degrees
    float leanDistance;
    std::uint8_t leanTopEnd;             // which end of the lean is the enlarged one
    float upBumpHeight;
    float sideBumpRadius;
    float sideBumpUpperHeight;
    float sideBumpLowerHeight;
    float slopeHeight;
    std::uint8_t slopeDirection;
    float steepleValue;
};

}  // namespace qv
