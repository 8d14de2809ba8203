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
    const char* captionWord;  // the word of the field's caption, which a sentence about its value names
};

namespace body_param_fields {
constexpr BodyParamField field(const char* tab, const char* node, const char* key, int maxLength, const char* caption) {
    return {bodyParamRow(key), tab, node, maxLength, caption};
}

inline constexpr std::array<BodyParamField, 24> kFields{{
    // The draw panel's own fields.
    field(nullptr, "TFPen", "3DPARA_PEN", 0, "CAP_PEN"),
    field(nullptr, "TFHeight", "3DPARA_CHAR_H", 0, "CAP_HEIGHT"),
    field(nullptr, "TFWallWidth", "3DPARA_WALL_W", 0, "CAP_WALL"),
    field(nullptr, "TFTextOuterUp", "3DPARA_OUTEST_H", 0, "CAP_OUTERUP"),
    // Top parts.
    field("TabUpStep", "TFUpStepH", "3DPARA_UPSTEP_H", 4, "CAP_STEPH"),
    field("TabUpStep", "TFUpStepW", "3DPARA_UPSTEP_W", 3, "CAP_STEPW"),
    field("TabUpFill", "TFUpFill", "3DPARA_BOARD_UPH", 3, "CAP_BOARDH"),
    field("TabUpField", "TFUpFiled", "3DPARA_FILLET_R", 3, "CAP_FILLET"),
    // Bottom parts.
    field("TabDownFill", "TFDownFillH", "3DPARA_BOARD_DOWNH", 3, "CAP_BOARDH"),
    field("TabDownWiden", "TFDownWiden", "3DPARA_DOWN_W", 3, "CAP_WIDEN"),
    field("TabDownStep", "TFDownStepH", "3DPARA_DSTEP_H", 4, "CAP_STEPH"),
    field("TabDownStep", "TFDownStepWidth", "3DPARA_DSTEP_W", 3, "CAP_STEPW"),
    // Profiles.
    field("TabLean", "TFLeanAngle", "3DPARA_LEAN_ANG", 3, "CAP_LEANANGLE"),
    field("TabLean", "TFTextLeanDis", "3DPARA_LEAN_DIS", 4, "CAP_LEANDIS"),
    field("TabUpBump", "TFUpBump", "3DPARA_UPBUMP_H", 3, "CAP_BUMPH"),
    field("TabSideBump", "TFArcR", "3DPARA_ARCR", 4, "CAP_ARCR"),
    field("TabSideBump", "TFTextUpH", "3DPARA_ARCH", 3, "CAP_UPH"),
    field("TabSideBump", "TFTextDownH", "3DPARA_SIDEBUM_DH", 3, "CAP_DOWNH"),
    field("TabSideBumpTri", "TFArcR", "3DPARA_TRI_R", 4, "CAP_ARCR"),
    field("TabSideBumpTri", "TFTextUpH", "3DPARA_TRI_UPH", 3, "CAP_UPH"),
    field("TabSideBumpTri", "TFTextDownH", "3DPARA_TRI_DOWNH", 3, "CAP_DOWNH"),
    field("TabSlope", "TFSlopeH", "3DPARA_SLOPE_H", 4, "CAP_SLOPEH"),
    field("TabSteepleArc", "TFSteepleArc", "3DPARA_STEEPLE_ARC", 4, "CAP_ARCH"),
    field("TabSteepleTri", "TFSteepleTri", "3DPARA_STEEPLE_TRI", 4, "CAP_PEAKH"),
}};
}  // namespace body_param_fields

// Settings are written in this order.
inline constexpr const auto& kBodyParamFields = body_param_fields::kFields;

}  // namespace qv
