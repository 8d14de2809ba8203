#include "slicing/print_estimate.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Rounding can leave v² + 2as a hair below zero at the end of a deceleration; the square
// root of that would turn the whole estimate into NaN.
float rootOfNonNegative(float v) { return std::sqrt(std::max(v, 0.0f)); }

float blockSeconds(const PlannerBlock& b) {
    const float a = b.acceleration;
    const float accelerating =
        (rootOfNonNegative(b.initialRate * b.initialRate + 2.0f * a * b.accelerateUntil) - b.initialRate) / a;
    const float cruising = (b.decelerateAfter - b.accelerateUntil) / b.nominalSpeed;
    const float decelerating =
        (rootOfNonNegative(b.finalRate * b.finalRate + 2.0f * a * (b.millimeters - b.decelerateAfter)) -
         b.finalRate) /
        a;
    return accelerating + cruising + decelerating;
}

}  // namespace

void MovePlanner::calculateTrapezoid(PlannerBlock& b, float entryFactor, float exitFactor) {
    b.initialRate = b.nominalSpeed * entryFactor;
    b.finalRate = b.nominalSpeed * exitFactor;
    const float a = b.acceleration;
    const float nominal2 = b.nominalSpeed * b.nominalSpeed;
    float accelerate = a != 0.0f ? (nominal2 - b.initialRate * b.initialRate) / (2.0f * a) : 0.0f;
    const float decelerate = a != 0.0f ? (b.finalRate * b.finalRate - nominal2) / (-2.0f * a) : 0.0f;
    float plateau = b.millimeters - accelerate - decelerate;
    if (plateau < 0.0f) {
        accelerate = a != 0.0f ? (2.0f * a * b.millimeters - b.initialRate * b.initialRate +
                                  b.finalRate * b.finalRate) /
                                     (4.0f * a)
                               : 0.0f;
        accelerate = std::min(std::max(accelerate, 0.0f), b.millimeters);
        plateau = 0.0f;
    }
    b.accelerateUntil = accelerate;
    b.decelerateAfter = accelerate + plateau;
}

void MovePlanner::reset() {
    std::fill(_previousSpeed, _previousSpeed + 4, 0.0f);
    std::fill(_position, _position + 4, 0.0f);
    _hasPosition = false;
    _previousNominalSpeed = 0.0f;
    _blocks.clear();
}

void MovePlanner::planMove(const GcodePoint& point) {
    const float target[4] = {point.position.x, point.position.y, point.position.z,
                             static_cast<float>(point.extrusion)};
    float feed = point.feed / 60.0f;
    if (!_hasPosition) {
        std::copy(target, target + 4, _position);
        _hasPosition = true;
        return;
    }
    float delta[4];
    float absDelta[4];
    float largestAxisMove = 0.0f;
    for (int i = 0; i < 4; ++i) {
        delta[i] = target[i] - _position[i];
        absDelta[i] = std::fabs(delta[i]);
        largestAxisMove = std::max(largestAxisMove, absDelta[i]);
    }
    if (!(largestAxisMove > 0.0f)) return;

    PlannerBlock b;
    if (feed < kMinimumFeed) feed = kMinimumFeed;
    b.millimeters = std::sqrt(absDelta[0] * absDelta[0] + absDelta[1] * absDelta[1] + absDelta[2] * absDelta[2]);
    if (b.millimeters == 0.0f) b.millimeters = absDelta[3];
    // Axis changes too small for their squares to be represented still move.
    if (!(b.millimeters > 0.0f)) b.millimeters = largestAxisMove;

    b.nominalSpeed = feed;
    float speed[4];
    float factor = 1.0f;
    for (int i = 0; i < 4; ++i) {
        speed[i] = delta[i] * feed / b.millimeters;
        if (std::fabs(speed[i]) > kSpeedLimit[i]) factor = std::min(factor, kSpeedLimit[i] / std::fabs(speed[i]));
    }
    if (factor < 1.0f) {
        for (float& s : speed) s *= factor;
        b.nominalSpeed *= factor;
    }

    // Each axis whose share of the acceleration exceeds its cap sets the acceleration to
    // that cap, axis after axis. The X and Y caps equal the starting value, so only Z can
    // lower it and then only E raise it; the quotients for both outcomes of the Z test are
    // formed side by side instead of each waiting for the one before.
    static_assert(kAccelerationCap[0] == kStartAcceleration && kAccelerationCap[1] == kStartAcceleration);
    const float zShare = kStartAcceleration * absDelta[2] / b.millimeters;
    const float eShare = kStartAcceleration * absDelta[3] / b.millimeters;
    const float eShareAtZCap = kAccelerationCap[2] * absDelta[3] / b.millimeters;
    const bool zCapped = zShare > kAccelerationCap[2];
    b.acceleration = zCapped ? kAccelerationCap[2] : kStartAcceleration;
    if ((zCapped ? eShareAtZCap : eShare) > kAccelerationCap[3]) b.acceleration = kAccelerationCap[3];

    float safeSpeed = 10.0f;
    if (std::fabs(speed[2]) > 5.0f) safeSpeed = 5.0f;
    if (std::fabs(speed[3]) > 15.0f) safeSpeed = std::min(safeSpeed, 15.0f);
    safeSpeed = std::min(safeSpeed, b.nominalSpeed);

    float junction = safeSpeed;
    if (!_blocks.empty() && _previousNominalSpeed > 0.0001f) {
        const float dx = speed[0] - _previousSpeed[0];
        const float dy = speed[1] - _previousSpeed[1];
        const float jerk = std::sqrt(dx * dx + dy * dy);
        float jerkFactor = 1.0f;
        if (jerk > kJerkXY) jerkFactor = kJerkXY / jerk;
        const float dz = std::fabs(speed[2] - _previousSpeed[2]);
        if (dz > kJerkZ) jerkFactor = std::min(jerkFactor, kJerkZ / dz);
        const float de = std::fabs(speed[3] - _previousSpeed[3]);
        if (de > kJerkE) jerkFactor = std::min(jerkFactor, kJerkE / de);
        junction = std::min(_previousNominalSpeed, b.nominalSpeed * jerkFactor);
    }
    b.maxEntrySpeed = junction;
    const float allowed = std::sqrt(kMinimumPlannerSpeedSquared + 2.0f * b.acceleration * b.millimeters);
    b.entrySpeed = std::min(junction, allowed);
    b.nominalLength = allowed >= b.nominalSpeed ? 1.0f : 0.0f;
    // The trapezoid is left to finish(), which forms it for every block once the entry
    // and exit speeds are final.
    b.recalculate = true;

    _previousNominalSpeed = b.nominalSpeed;
    std::copy(speed, speed + 4, _previousSpeed);
    std::copy(target, target + 4, _position);
    _blocks.push_back(b);
}

float MovePlanner::finish() {
    const std::size_t n = _blocks.size();
    if (n == 0) return 0.0f;
    // Backwards: each block may enter as fast as the next one can still be reached.
    for (std::size_t k = n - 1; k-- > 1;) {
        PlannerBlock& current = _blocks[k];
        const PlannerBlock& next = _blocks[k + 1];
        if (current.entrySpeed != current.maxEntrySpeed) {
            if (current.nominalLength == 0.0f && current.maxEntrySpeed > next.entrySpeed) {
                current.entrySpeed =
                    std::min(current.maxEntrySpeed,
                             std::sqrt(next.entrySpeed * next.entrySpeed + 2.0f * current.acceleration * current.millimeters));
            } else {
                current.entrySpeed = current.maxEntrySpeed;
            }
            current.recalculate = true;
        }
    }
    // Forwards: no block enters faster than the previous one can accelerate to. Once a
    // block's entry speed is settled, so is the exit of the one before it, whose trapezoid
    // and duration are then formed in the same sweep.
    float seconds = 0.0f;
    for (std::size_t k = 1; k < n; ++k) {
        PlannerBlock& previous = _blocks[k - 1];
        PlannerBlock& current = _blocks[k];
        if (previous.nominalLength == 0.0f && previous.entrySpeed < current.entrySpeed) {
            const float e = std::min(current.entrySpeed,
                                     std::sqrt(previous.entrySpeed * previous.entrySpeed +
                                               2.0f * previous.acceleration * previous.millimeters));
            if (e != current.entrySpeed) {
                current.entrySpeed = e;
                current.recalculate = true;
            }
        }
        if (previous.recalculate || current.recalculate) {
            calculateTrapezoid(previous, previous.entrySpeed / previous.nominalSpeed,
                               current.entrySpeed / previous.nominalSpeed);
            previous.recalculate = false;
        }
        seconds += blockSeconds(previous);
    }
    PlannerBlock& last = _blocks[n - 1];
    calculateTrapezoid(last, last.entrySpeed / last.nominalSpeed, kLastExitSpeed / last.nominalSpeed);
    last.recalculate = false;
    seconds += blockSeconds(last);
    return seconds;
}

PrintEstimate estimatePrintTime(const std::vector<GcodeLayer>& layers) {
    PrintEstimate total;
    double lastExtrusion[2] = {0.0, 0.0};  // [0] code 2 (extruder 0), [1] the other
    // Fresh planners for every path; their block lists keep their room from path to path,
    // since allocating and touching new memory for each path costs more than the planning.
    MovePlanner planners[2];
    for (const GcodeLayer& layer : layers) {
        for (const GcodePath& path : layer) {
            planners[0].reset();
            planners[1].reset();
            double millimetres[2] = {0.0, 0.0};
            for (const GcodePoint& p : path.points) {
                if (p.extrusion < 0.0) continue;
                const int k = p.extruderCode == kExtruder0Code ? 0 : 1;
                planners[k].planMove(p);
                millimetres[k] += p.extrusion - lastExtrusion[k];
                lastExtrusion[k] = p.extrusion;
            }
            const float seconds = planners[0].finish() + planners[1].finish();
            total.minutes += seconds / 60.0f;
            total.filament0Metres += static_cast<float>(millimetres[0] * 0.001);
            total.filament1Metres += static_cast<float>(millimetres[1] * 0.001);
        }
    }
    return total;
}

}  // namespace qv
