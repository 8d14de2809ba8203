#pragma once
// Every letter-body parameter a person chooses, described once: the settings key its value
// is kept under, its range and stepper step, its first-start value, the member of
// BodyParams it fills and the profile it belongs to. A default BodyParams holds the
// first-start values of these rows; the design screen's panel creates, restores, clamps,
// saves and gathers its fields from them; checkBodyParams applies the rules between them.
// A new body parameter is one row here (and the builder that uses it).
//
// Ranges that follow the letter height or the pen width (steps, boards, lean distance,
// slope, wall) are narrowed by paramReach and checkBodyParams on top of the fixed ranges
// below.

#include <array>
#include <cstdint>
#include <string_view>

#include "builders/body_params.h"

namespace qv {

struct BodyParamRow {
    enum class Unit : std::uint8_t {
        kMillimetre,  // a length, shown with one decimal
        kDegree,      // an angle, shown in whole degrees
        kChoice,      // a chosen part (-1 none, else the tab's index), kept as an integer
        kFlag,        // a yes/no byte, kept as a boolean
    };
    // How the first-start value is found when the settings hold none.
    enum class Start : std::uint8_t {
        kFixed,          // `start`
        kShareOfHeight,  // `start` times the letter height
    };
    const char* key;  // settings key
    Unit unit;
    float minimum, maximum, step;
    float start;
    Start startRule;
    std::int32_t onlyKind;  // the profile the value belongs to; -1: any profile
    // The member the value fills: `number` for lengths and angles, `choice` for chosen
    // parts, `flag` for yes/no bytes; the other two are null.
    float BodyParams::*number;
    std::int32_t BodyParams::*choice;
    std::uint8_t BodyParams::*flag;
};

namespace body_param_table {
using U = BodyParamRow::Unit;
using S = BodyParamRow::Start;

constexpr BodyParamRow mm(const char* key, float minimum, float maximum, float step, float start,
                          float BodyParams::*member, std::int32_t onlyKind = -1, S rule = S::kFixed) {
    return {key, U::kMillimetre, minimum, maximum, step, start, rule, onlyKind, member, nullptr, nullptr};
}
constexpr BodyParamRow degrees(const char* key, float minimum, float maximum, float start, float BodyParams::*member,
                               std::int32_t onlyKind) {
    return {key, U::kDegree, minimum, maximum, 1.0f, start, S::kFixed, onlyKind, member, nullptr, nullptr};
}
constexpr BodyParamRow choice(const char* key, std::int32_t start, std::int32_t BodyParams::*member) {
    return {key, U::kChoice, -1.0f, 2.0f, 1.0f, static_cast<float>(start), S::kFixed, -1, nullptr, member, nullptr};
}
constexpr BodyParamRow flag(const char* key, bool start, std::uint8_t BodyParams::*member, std::int32_t onlyKind = -1) {
    return {key, U::kFlag, 0.0f, 1.0f, 1.0f, start ? 1.0f : 0.0f, S::kFixed, onlyKind, nullptr, nullptr, member};
}

// Settings are written in this order; the letter height comes before every value that
// starts as a share of it.
inline constexpr std::array<BodyParamRow, 30> kRows{{
    // Every profile.
    mm("3DPARA_PEN", 0.6f, 0.8f, 0.2f, 0.6f, &BodyParams::penWidth),
    mm("3DPARA_CHAR_H", 5.0f, 100.0f, 0.5f, 30.0f, &BodyParams::letterHeight),
    mm("3DPARA_WALL_W", 0.6f, 4.0f, 0.2f, 0.6f, &BodyParams::wallWidth),
    mm("3DPARA_OUTEST_H", 0.0f, 20.0f, 0.1f, 0.0f, &BodyParams::outerRaise),
    // Top parts.
    choice("3DPARA_UP_MOD", kUpPlain, &BodyParams::upMode),
    mm("3DPARA_UPSTEP_H", 1.0f, 10.0f, 0.1f, 3.0f, &BodyParams::upStepHeight),
    mm("3DPARA_UPSTEP_W", 0.6f, 2.4f, 0.1f, 0.6f, &BodyParams::upStepWidth),
    mm("3DPARA_BOARD_UPH", 1.0f, 5.0f, 0.1f, 1.0f, &BodyParams::topBoardHeight),
    mm("3DPARA_FILLET_R", 1.0f, 8.0f, 0.1f, 2.0f, &BodyParams::filletRadius),
    // Bottom parts.
    choice("3DPARA_DOWN_MOD", kDownPlain, &BodyParams::downMode),
    mm("3DPARA_BOARD_DOWNH", 1.0f, 5.0f, 0.1f, 1.0f, &BodyParams::bottomBoardHeight),
    mm("3DPARA_DOWN_W", 0.6f, 3.0f, 0.1f, 1.0f, &BodyParams::widenWidth),
    flag("3DPARA_IS_OUTW", false, &BodyParams::widenOutward),
    mm("3DPARA_DSTEP_H", 1.0f, 10.0f, 0.1f, 3.0f, &BodyParams::downStepHeight),
    mm("3DPARA_DSTEP_W", 0.6f, 2.4f, 0.1f, 0.6f, &BodyParams::downStepWidth),
    flag("3DPARA_IS_DOWN_SUP", false, &BodyParams::withSupport),
    // Profiles.
    degrees("3DPARA_LEAN_ANG", 1.0f, 20.0f, 1.0f, &BodyParams::leanAngle, kProfileLean),
    mm("3DPARA_LEAN_DIS", 0.0f, 10.0f, 0.1f, 0.0f, &BodyParams::leanDistance, kProfileLean),
    flag("3DPARA_IS_UPEND", false, &BodyParams::leanTopEnd, kProfileLean),
    mm("3DPARA_UPBUMP_H", 1.0f, 10.0f, 1.0f, 2.0f, &BodyParams::upBumpHeight, kProfileUpBump),
    mm("3DPARA_ARCR", 1.0f, 10.0f, 1.0f, 5.0f, &BodyParams::sideBumpRadius, kProfileSideBumpArc),
    mm("3DPARA_ARCH", 0.0f, 10.0f, 0.1f, 2.0f, &BodyParams::sideBumpUpperHeight, kProfileSideBumpArc),
    mm("3DPARA_SIDEBUM_DH", 0.0f, 10.0f, 0.1f, 2.0f, &BodyParams::sideBumpLowerHeight, kProfileSideBumpArc),
    mm("3DPARA_TRI_R", 1.0f, 10.0f, 1.0f, 5.0f, &BodyParams::sideBumpRadius, kProfileSideBumpTriangle),
    mm("3DPARA_TRI_UPH", 0.0f, 10.0f, 0.1f, 2.0f, &BodyParams::sideBumpUpperHeight, kProfileSideBumpTriangle),
    mm("3DPARA_TRI_DOWNH", 0.0f, 10.0f, 0.1f, 2.0f, &BodyParams::sideBumpLowerHeight, kProfileSideBumpTriangle),
    mm("3DPARA_SLOPE_H", 1.0f, 99.0f, 1.0f, 0.5f, &BodyParams::slopeHeight, kProfileSlope, S::kShareOfHeight),
    flag("3DPARA_SLOPE_DIR", true, &BodyParams::slopeDirection, kProfileSlope),
    mm("3DPARA_STEEPLE_ARC", 5.0f, 10.0f, 0.1f, 5.0f, &BodyParams::steepleValue, kProfileSteepleArc),
    mm("3DPARA_STEEPLE_TRI", 5.0f, 10.0f, 0.1f, 5.0f, &BodyParams::steepleValue, kProfileSteepleTriangle),
}};
}  // namespace body_param_table

inline constexpr const auto& kBodyParamRows = body_param_table::kRows;

// The row kept under `key`; a key that no row has does not compile where it is asked for
// in a constant expression (and throws otherwise).
constexpr const BodyParamRow& bodyParamRow(std::string_view key) {
    for (const BodyParamRow& row : kBodyParamRows)
        if (std::string_view(row.key) == key) return row;
    throw "no body parameter under this key";
}

// The value a row starts with for a letter of height `letterHeight` when the settings hold
// none.
constexpr float bodyParamStart(const BodyParamRow& row, float letterHeight) {
    return row.startRule == BodyParamRow::Start::kShareOfHeight ? row.start * letterHeight : row.start;
}

}  // namespace qv
