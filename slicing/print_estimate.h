#pragma once
// Print time and filament of read-back G-code.
//
// The time comes from a motion planner of the kind printer firmware runs: every move is a
// block with a trapezoidal speed profile, junction speeds are limited by per-axis jerk,
// and the blocks are replanned backwards and forwards before their durations are summed.
// The planners work per path and per extruder, so a junction never spans a path boundary.
// All planner arithmetic is single precision, as the printers' own estimate is.

#include <vector>

#include "slicing/gcode_parser.h"

namespace qv {

struct PrintEstimate {
    float minutes = 0.0f;
    float filament1Metres = 0.0f;  // extruder 1 (points with code 1)
    float filament0Metres = 0.0f;  // extruder 0 (points with code 2)
};

struct PlannerBlock {
    float accelerateUntil = 0.0f;
    float decelerateAfter = 0.0f;
    float initialRate = 0.0f;
    float finalRate = 0.0f;
    float entrySpeed = 0.0f;
    float maxEntrySpeed = 0.0f;
    float nominalLength = 0.0f;  // 1.0 when the block reaches its nominal speed from the minimum
    float nominalSpeed = 0.0f;
    float millimeters = 0.0f;
    float acceleration = 0.0f;
};

class MovePlanner {
public:
    static constexpr float kMinimumFeed = 2.0f;                     // mm/s
    static constexpr float kSpeedLimit[4] = {18000.0f, 18000.0f, 6000.0f, 12000.0f};
    static constexpr float kStartAcceleration = 2000.0f;            // mm/s²
    static constexpr float kAccelerationCap[4] = {2000.0f, 2000.0f, 200.0f, 4000.0f};
    static constexpr float kJerkXY = 20.0f;
    static constexpr float kJerkZ = 10.0f;
    static constexpr float kJerkE = 30.0f;
    static constexpr float kMinimumPlannerSpeedSquared = 4.0f;
    static constexpr float kLastExitSpeed = 2.0f;

    void reserve(std::size_t blocks) { _blocks.reserve(blocks); }
    // Back to a fresh planner (no position, no blocks); the block list keeps its room.
    void reset();
    // Adds the move to the point (position, feed in mm/min, extrusion).
    void planMove(const GcodePoint& point);
    // Replans every block and returns the total time in seconds. Call once per set of moves.
    float finish();

    const std::vector<PlannerBlock>& blocks() const { return _blocks; }

private:
    static void calculateTrapezoid(PlannerBlock& block, float entryFactor, float exitFactor);
    // The forward step for block k (k >= 1): it enters no faster than block k - 1 reaches.
    void limitEntryByPrevious(std::size_t k);
    // Forms the trapezoids of the four blocks from k, which must all have a next block, and
    // adds their durations to seconds one after the other.
    float addFourBlockSeconds(std::size_t k, float seconds);

    float _previousSpeed[4] = {0, 0, 0, 0};
    float _position[4] = {0, 0, 0, 0};
    bool _hasPosition = false;
    float _previousNominalSpeed = 0.0f;
    std::vector<PlannerBlock> _blocks;
};

// Time in minutes (without any safety factor) and filament per extruder in metres. A large
// print's paths are planned on several threads; the sums are formed in path order all the
// same, so the result does not depend on it.
PrintEstimate estimatePrintTime(const std::vector<GcodeLayer>& layers);

}  // namespace qv
