#pragma once
// The letter-body parameter fields of the design screen's draw panel, described once:
// where each field sits, the settings key its value is kept under, its range, stepper
// step and first-start value, and the member of BodyParams it fills. Creating the fields,
// restoring them from the settings, clamping a value when a field is left, saving and
// gathering the parameter block all walk this table; a new body parameter is one row here
// (and the builder that uses it).
//
// Ranges that follow the letter height or the pen width (steps, boards, lean distance,
// slope, wall) are narrowed by the panel on top of the fixed ranges below.

#include <array>
#include <cstdint>

#include "builders/body_params.h"

namespace qv {

struct BodyParamField {
    enum class Unit : std::uint8_t {
        kMillimetre,  // shown with one decimal
        kDegree,      // shown in whole degrees
    };
    // How the first-start value is found when the settings hold none.
    enum class Start : std::uint8_t {
        kFixed,          // `start`
        kShareOfHeight,  // `start` times the letter height
    };
    const char* tab;       // the tab node the field sits in; null: the draw panel itself
    const char* node;      // the text field's node name (its stepper is "step_" + node)
    const char* key;       // settings key
    Unit unit;
    float minimum, maximum, step;
    float start;           // first-start value (see startRule)
    Start startRule;
    float BodyParams::*member;
    std::int32_t onlyKind;  // the profile the value belongs to; -1: any profile
    int maxLength;          // characters the field takes; 0: no limit
};

namespace body_param_rows {
using U = BodyParamField::Unit;
using S = BodyParamField::Start;

inline constexpr std::array<BodyParamField, 24> kRows{{
    // The draw panel's own fields.
    {nullptr, "TFPen", "3DPARA_PEN", U::kMillimetre, 0.6f, 0.8f, 0.2f, 0.6f, S::kFixed, &BodyParams::penWidth, -1, 0},
    {nullptr, "TFHeight", "3DPARA_CHAR_H", U::kMillimetre, 5.0f, 100.0f, 0.5f, 30.0f, S::kFixed, &BodyParams::letterHeight, -1, 0},
    {nullptr, "TFWallWidth", "3DPARA_WALL_W", U::kMillimetre, 0.6f, 4.0f, 0.2f, 0.6f, S::kFixed, &BodyParams::wallWidth, -1, 0},
    {nullptr, "TFTextOuterUp", "3DPARA_OUTEST_H", U::kMillimetre, 0.0f, 20.0f, 0.1f, 0.0f, S::kFixed, &BodyParams::outerRaise, -1, 0},
    // Top parts.
    {"TabUpStep", "TFUpStepH", "3DPARA_UPSTEP_H", U::kMillimetre, 1.0f, 10.0f, 0.1f, 3.0f, S::kFixed, &BodyParams::upStepHeight, -1, 4},
    {"TabUpStep", "TFUpStepW", "3DPARA_UPSTEP_W", U::kMillimetre, 0.6f, 2.4f, 0.1f, 0.6f, S::kFixed, &BodyParams::upStepWidth, -1, 3},
    {"TabUpFill", "TFUpFill", "3DPARA_BOARD_UPH", U::kMillimetre, 1.0f, 5.0f, 0.1f, 1.0f, S::kFixed, &BodyParams::topBoardHeight, -1, 3},
    {"TabUpField", "TFUpFiled", "3DPARA_FILLET_R", U::kMillimetre, 1.0f, 8.0f, 0.1f, 2.0f, S::kFixed, &BodyParams::filletRadius, -1, 3},
    // Bottom parts.
    {"TabDownFill", "TFDownFillH", "3DPARA_BOARD_DOWNH", U::kMillimetre, 1.0f, 5.0f, 0.1f, 1.0f, S::kFixed, &BodyParams::bottomBoardHeight, -1, 3},
    {"TabDownWiden", "TFDownWiden", "3DPARA_DOWN_W", U::kMillimetre, 0.6f, 3.0f, 0.1f, 1.0f, S::kFixed, &BodyParams::widenWidth, -1, 3},
    {"TabDownStep", "TFDownStepH", "3DPARA_DSTEP_H", U::kMillimetre, 1.0f, 10.0f, 0.1f, 3.0f, S::kFixed, &BodyParams::downStepHeight, -1, 4},
    {"TabDownStep", "TFDownStepWidth", "3DPARA_DSTEP_W", U::kMillimetre, 0.6f, 2.4f, 0.1f, 0.6f, S::kFixed, &BodyParams::downStepWidth, -1, 3},
    // Profiles.
    {"TabLean", "TFLeanAngle", "3DPARA_LEAN_ANG", U::kDegree, 1.0f, 20.0f, 1.0f, 1.0f, S::kFixed, &BodyParams::leanAngle, kProfileLean, 3},
    {"TabLean", "TFTextLeanDis", "3DPARA_LEAN_DIS", U::kMillimetre, 0.0f, 10.0f, 0.1f, 0.0f, S::kFixed, &BodyParams::leanDistance, kProfileLean, 4},
    {"TabUpBump", "TFUpBump", "3DPARA_UPBUMP_H", U::kMillimetre, 1.0f, 10.0f, 1.0f, 2.0f, S::kFixed, &BodyParams::upBumpHeight, kProfileUpBump, 3},
    {"TabSideBump", "TFArcR", "3DPARA_ARCR", U::kMillimetre, 1.0f, 10.0f, 1.0f, 5.0f, S::kFixed, &BodyParams::sideBumpRadius, kProfileSideBumpArc, 4},
    {"TabSideBump", "TFTextUpH", "3DPARA_ARCH", U::kMillimetre, 0.0f, 10.0f, 0.1f, 2.0f, S::kFixed, &BodyParams::sideBumpUpperHeight, kProfileSideBumpArc, 3},
    {"TabSideBump", "TFTextDownH", "3DPARA_SIDEBUM_DH", U::kMillimetre, 0.0f, 10.0f, 0.1f, 2.0f, S::kFixed, &BodyParams::sideBumpLowerHeight, kProfileSideBumpArc, 3},
    {"TabSideBumpTri", "TFArcR", "3DPARA_TRI_R", U::kMillimetre, 1.0f, 10.0f, 1.0f, 5.0f, S::kFixed, &BodyParams::sideBumpRadius, kProfileSideBumpTriangle, 4},
    {"TabSideBumpTri", "TFTextUpH", "3DPARA_TRI_UPH", U::kMillimetre, 0.0f, 10.0f, 0.1f, 2.0f, S::kFixed, &BodyParams::sideBumpUpperHeight, kProfileSideBumpTriangle, 3},
    {"TabSideBumpTri", "TFTextDownH", "3DPARA_TRI_DOWNH", U::kMillimetre, 0.0f, 10.0f, 0.1f, 2.0f, S::kFixed, &BodyParams::sideBumpLowerHeight, kProfileSideBumpTriangle, 3},
    {"TabSlope", "TFSlopeH", "3DPARA_SLOPE_H", U::kMillimetre, 1.0f, 99.0f, 1.0f, 0.5f, S::kShareOfHeight, &BodyParams::slopeHeight, kProfileSlope, 4},
    {"TabSteepleArc", "TFSteepleArc", "3DPARA_STEEPLE_ARC", U::kMillimetre, 5.0f, 10.0f, 0.1f, 5.0f, S::kFixed, &BodyParams::steepleValue, kProfileSteepleArc, 4},
    {"TabSteepleTri", "TFSteepleTri", "3DPARA_STEEPLE_TRI", U::kMillimetre, 5.0f, 10.0f, 0.1f, 5.0f, S::kFixed, &BodyParams::steepleValue, kProfileSteepleTriangle, 4},
}};
}  // namespace body_param_rows

// Settings are written in this order.
inline constexpr const auto& kBodyParamFields = body_param_rows::kRows;

}  // namespace qv
