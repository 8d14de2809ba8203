#pragma once
// The letter-body parameter fields of the design screen's draw panel: where each field
// sits and which parameter it shows. The key, range, stepper step, first-start value and
// member come from the parameter's row in builders/body_param_table.h, so creating the
// fields, restoring them from the settings, clamping a value when a field is left, saving
// and gathering the parameter block all walk one description.
//
// Ranges that follow the letter height or the pen width (steps, boards, lean distance,
// slope, wall) are narrowed by the panel on top of the fixed ranges of the rows.

#include <array>

#include "builders/body_param_table.h"

namespace qv {

struct BodyParamField : BodyParamRow {
    const char* tab;   // the tab node the field sits in; null: the draw panel itself
    const char* node;  // the text field's node name (its stepper is "step_" + node)
    int maxLength;     // characters the field takes; 0: no limit
};

namespace body_param_fields {
constexpr BodyParamField field(const char* tab, const char* node, const char* key, int maxLength) {
    return {bodyParamRow(key), tab, node, maxLength};
}

inline constexpr std::array<BodyParamField, 24> kFields{{
    // The draw panel's own fields.
    field(nullptr, "TFPen", "3DPARA_PEN", 0),
    field(nullptr, "TFHeight", "3DPARA_CHAR_H", 0),
    field(nullptr, "TFWallWidth", "3DPARA_WALL_W", 0),
    field(nullptr, "TFTextOuterUp", "3DPARA_OUTEST_H", 0),
    // Top parts.
    field("TabUpStep", "TFUpStepH", "3DPARA_UPSTEP_H", 4),
    field("TabUpStep", "TFUpStepW", "3DPARA_UPSTEP_W", 3),
    field("TabUpFill", "TFUpFill", "3DPARA_BOARD_UPH", 3),
    field("TabUpField", "TFUpFiled", "3DPARA_FILLET_R", 3),
    // Bottom parts.
    field("TabDownFill", "TFDownFillH", "3DPARA_BOARD_DOWNH", 3),
    field("TabDownWiden", "TFDownWiden", "3DPARA_DOWN_W", 3),
    field("TabDownStep", "TFDownStepH", "3DPARA_DSTEP_H", 4),
    field("TabDownStep", "TFDownStepWidth", "3DPARA_DSTEP_W", 3),
    // Profiles.
    field("TabLean", "TFLeanAngle", "3DPARA_LEAN_ANG", 3),
    field("TabLean", "TFTextLeanDis", "3DPARA_LEAN_DIS", 4),
    field("TabUpBump", "TFUpBump", "3DPARA_UPBUMP_H", 3),
    field("TabSideBump", "TFArcR", "3DPARA_ARCR", 4),
    field("TabSideBump", "TFTextUpH", "3DPARA_ARCH", 3),
    field("TabSideBump", "TFTextDownH", "3DPARA_SIDEBUM_DH", 3),
    field("TabSideBumpTri", "TFArcR", "3DPARA_TRI_R", 4),
    field("TabSideBumpTri", "TFTextUpH", "3DPARA_TRI_UPH", 3),
    field("TabSideBumpTri", "TFTextDownH", "3DPARA_TRI_DOWNH", 3),
    field("TabSlope", "TFSlopeH", "3DPARA_SLOPE_H", 4),
    field("TabSteepleArc", "TFSteepleArc", "3DPARA_STEEPLE_ARC", 4),
    field("TabSteepleTri", "TFSteepleTri", "3DPARA_STEEPLE_TRI", 4),
}};
}  // namespace body_param_fields

// Settings are written in this order.
inline constexpr const auto& kBodyParamFields = body_param_fields::kFields;

}  // namespace qv
