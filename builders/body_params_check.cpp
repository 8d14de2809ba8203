#include "builders/body_params_check.h"

#include <algorithm>

#include "builders/body_param_table.h"

namespace qv {

bool topModeAvailable(std::int32_t kind, std::int32_t upMode) {
    switch (kind) {
    case kProfileLean: return upMode != kUpBoard && upMode != kUpFillet;
    case kProfileUpBump:
    case kProfileSteepleArc:
    case kProfileSteepleTriangle:
    case kProfileSlope: return upMode != kUpStep && upMode != kUpBoard && upMode != kUpFillet;
    case kProfileSideBumpArc:
    case kProfileSideBumpTriangle: return upMode != kUpFillet;
    default: return true;
    }
}

bool bottomModeAvailable(std::int32_t kind, std::int32_t downMode) {
    switch (kind) {
    case kProfileLean:
    case kProfileSideBumpArc:
    case kProfileSideBumpTriangle: return downMode != kDownWidened;
    case kProfileSteepleArc:
    case kProfileSteepleTriangle: return downMode != kDownBoard && downMode != kDownWidened;
    case kProfileSlope: return downMode != kDownBoard && downMode != kDownWidened && downMode != kDownStep;
    default: return true;
    }
}

bool outerRaiseAllowed(std::int32_t kind, std::int32_t upMode, std::int32_t downMode) {
    return kind == kProfilePlain && (upMode == kUpPlain || upMode == kUpStep) && downMode != kDownBoard;
}

ParamReach paramReach(std::int32_t kind, float h) {
    const bool sideBump = kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle;
    const float half = (h - 0.1f) * 0.5f;
    ParamReach r{};
    // A side bump's top step may reach nearly the whole letter up (at most 10).
    r.upStepMax = sideBump ? std::min(h - 0.05f, 10.0f) : half;
    r.topBoardMax = std::min(half, 5.0f);
    r.downStepMax = sideBump ? std::min(half, 10.0f) : half;
    r.bottomBoardMax = std::min(half, 5.0f);
    r.leanDistanceMax = std::min(h * 0.5f, 10.0f);
    r.slopeMax = h - 1.0f;
    return r;
}

// At 0 the tent has no depth, and its slices cannot part from the wall.
float sideBumpRadiusInRange(std::int32_t kind, float radius) {
    const BodyParamRow& row = bodyParamRow(kind == kProfileSideBumpArc ? "3DPARA_ARCR" : "3DPARA_TRI_R");
    if (!(radius >= row.minimum)) return row.minimum;
    return std::min(radius, row.maximum);
}

namespace {

const BodyParamsMessage kStepRefused{"TIP_TIP", "STEP_ERR"};

// The selected part, or plain where the profile cannot carry it.
std::int32_t availableTop(std::int32_t kind, std::int32_t mode) {
    return mode >= kUpStep && mode <= kUpFillet && !topModeAvailable(kind, mode) ? kUpPlain : mode;
}
std::int32_t availableBottom(std::int32_t kind, std::int32_t mode) {
    return mode >= kDownBoard && mode <= kDownStep && !bottomModeAvailable(kind, mode) ? kDownPlain : mode;
}

}  // namespace

BodyParamsCheck checkBodyParams(const BodyParams& wanted) {
    BodyParamsCheck out{wanted, {}};
    BodyParams& p = out.params;
    if (p.kind < kProfilePlain || p.kind > kProfileSlope) p.kind = kProfilePlain;
    const float H = p.letterHeight;
    // A wall is at least one extruded line wide: a thinner one cannot be printed at all.
    if (!(p.wallWidth >= p.penWidth)) p.wallWidth = p.penWidth;

    p.outerRaise = outerRaiseAllowed(p.kind, wanted.upMode, wanted.downMode) ? wanted.outerRaise : 0.0f;

    // Top part.
    p.upStepHeight = p.upStepWidth = p.topBoardHeight = p.filletRadius = 0.0f;
    p.upMode = availableTop(p.kind, wanted.upMode);
    if (p.upMode == kUpStep) {
        p.upStepWidth = wanted.upStepWidth;
        const float height = std::min(wanted.upStepHeight, H * 0.5f - 2.0f * p.upStepWidth);
        // A step of no height (typed so, or a letter too low for its width) is refused
        // rather than handed on as a negative height.
        if (height < 0.01f) {
            p.upMode = kUpPlain;
            out.messages.push_back(kStepRefused);
        } else {
            p.upStepHeight = height;
        }
    } else if (p.upMode == kUpBoard) {
        p.topBoardHeight = std::min(wanted.topBoardHeight, H - 4.0f);
    } else if (p.upMode == kUpFillet) {
        p.filletRadius = std::min(wanted.filletRadius, H - 4.0f);
    }

    // Bottom part. The accepted flag is only decided for a bottom step; the builders look
    // at it only together with a step they built.
    p.downStepHeight = p.downStepWidth = p.bottomBoardHeight = p.widenWidth = 0.0f;
    p.downMode = availableBottom(p.kind, wanted.downMode);
    if (p.downMode == kDownStep) {
        const double height =
            std::min(static_cast<double>(wanted.downStepHeight), H * 0.5 - 2.0 * static_cast<double>(wanted.downStepWidth));
        if (height < 0.01) {
            p.downMode = kDownPlain;
            p.bottomStepAccepted = 0;
            out.messages.push_back(kStepRefused);
        } else {
            p.downStepHeight = static_cast<float>(height);
            p.downStepWidth = wanted.downStepWidth;
            p.bottomStepAccepted = 1;
        }
    } else if (p.downMode == kDownBoard) {
        p.bottomBoardHeight = std::min(wanted.bottomBoardHeight, H - 4.0f);
    } else if (p.downMode == kDownWidened) {
        p.widenWidth = wanted.widenWidth;
    }

    // Profile values: only the chosen profile's.
    p.leanAngle = p.leanDistance = p.upBumpHeight = p.sideBumpRadius = 0.0f;
    p.sideBumpUpperHeight = p.sideBumpLowerHeight = p.slopeHeight = p.steepleValue = 0.0f;
    p.leanOn = 0;
    switch (p.kind) {
    case kProfileLean:
        p.leanAngle = wanted.leanAngle;
        p.leanDistance = wanted.leanDistance;
        p.leanOn = 1;
        break;
    case kProfileUpBump: p.upBumpHeight = wanted.upBumpHeight; break;
    case kProfileSideBumpArc:
    case kProfileSideBumpTriangle:
        p.sideBumpUpperHeight = wanted.sideBumpUpperHeight;
        p.sideBumpLowerHeight = wanted.sideBumpLowerHeight;
        p.sideBumpRadius = sideBumpRadiusInRange(p.kind, wanted.sideBumpRadius);
        break;
    // A slope above the top of the body tilts the plane the wrong way.
    case kProfileSlope: p.slopeHeight = std::min(wanted.slopeHeight, H - 1.0f); break;
    case kProfileSteepleArc:
    case kProfileSteepleTriangle: p.steepleValue = wanted.steepleValue; break;
    default: break;
    }
    return out;
}

}  // namespace qv
