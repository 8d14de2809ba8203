#include "slicing/print_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// Four lanes of the same single-precision operations as the scalar code, so each lane gives
// the scalar result bit for bit; only the divider, which limits the planner, is shared.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

Float4 splat(float v) { return Float4{v, v, v, v}; }

Float4 select(Int4 mask, Float4 yes, Float4 no) {
    return reinterpret_cast<Float4>((reinterpret_cast<Int4>(yes) & mask) | (reinterpret_cast<Int4>(no) & ~mask));
}

Float4 absolute(Float4 v) { return reinterpret_cast<Float4>(reinterpret_cast<Int4>(v) & Int4{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}); }

// std::max(v, 0.0f) and std::min(v, limit) as the scalar code forms them.
Float4 maxZero(Float4 v) { return select(v < splat(0.0f), splat(0.0f), v); }
Float4 minOf(Float4 v, Float4 limit) { return select(limit < v, limit, v); }

Float4 squareRoot(Float4 v) {
#if defined(__SSE__)
    return _mm_sqrt_ps(v);
#else
    return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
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
    const Float4 target{point.position.x, point.position.y, point.position.z, static_cast<float>(point.extrusion)};
    float feed = point.feed / 60.0f;
    if (!_hasPosition) {
        std::memcpy(_position, &target, sizeof _position);
        _hasPosition = true;
        return;
    }
    Float4 position;
    std::memcpy(&position, _position, sizeof position);
    const Float4 delta = target - position;
    const Float4 absDelta = absolute(delta);
    float largestAxisMove = 0.0f;
    for (int i = 0; i < 4; ++i) largestAxisMove = std::max(largestAxisMove, absDelta[i]);
    if (!(largestAxisMove > 0.0f)) return;

    PlannerBlock b;
    if (feed < kMinimumFeed) feed = kMinimumFeed;
    b.millimeters = std::sqrt(absDelta[0] * absDelta[0] + absDelta[1] * absDelta[1] + absDelta[2] * absDelta[2]);
    if (b.millimeters == 0.0f) b.millimeters = absDelta[3];
    // Axis changes too small for their squares to be represented still move.
    if (!(b.millimeters > 0.0f)) b.millimeters = largestAxisMove;
    const Float4 millimeters = splat(b.millimeters);

    b.nominalSpeed = feed;
    Float4 speed = delta * splat(feed) / millimeters;
    const Float4 limit{kSpeedLimit[0], kSpeedLimit[1], kSpeedLimit[2], kSpeedLimit[3]};
    const Float4 absSpeed = absolute(speed);
    const Float4 limitShare = limit / absSpeed;
    float factor = 1.0f;
    for (int i = 0; i < 4; ++i)
        if (absSpeed[i] > limit[i]) factor = std::min(factor, limitShare[i]);
    if (factor < 1.0f) {
        speed = speed * splat(factor);
        b.nominalSpeed *= factor;
    }

    // Each axis whose share of the acceleration exceeds its cap sets the acceleration to
    // that cap, axis after axis. The X and Y caps equal the starting value, so only Z can
    // lower it and then only E raise it; the shares for both outcomes of the Z test are
    // formed together instead of each waiting for the one before.
    static_assert(kAccelerationCap[0] == kStartAcceleration && kAccelerationCap[1] == kStartAcceleration);
    const Float4 share = Float4{kStartAcceleration * absDelta[2], kStartAcceleration * absDelta[3],
                                kAccelerationCap[2] * absDelta[3], 0.0f} /
                         millimeters;
    const bool zCapped = share[0] > kAccelerationCap[2];
    b.acceleration = zCapped ? kAccelerationCap[2] : kStartAcceleration;
    if ((zCapped ? share[2] : share[1]) > kAccelerationCap[3]) b.acceleration = kAccelerationCap[3];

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

    _previousNominalSpeed = b.nominalSpeed;
    std::memcpy(_previousSpeed, &speed, sizeof _previousSpeed);
    std::memcpy(_position, &target, sizeof _position);
    _blocks.push_back(b);
}

void MovePlanner::limitEntryByPrevious(std::size_t k) {
    const PlannerBlock& previous = _blocks[k - 1];
    PlannerBlock& current = _blocks[k];
    if (previous.nominalLength == 0.0f && previous.entrySpeed < current.entrySpeed)
        current.entrySpeed = std::min(current.entrySpeed, std::sqrt(previous.entrySpeed * previous.entrySpeed +
                                                                     2.0f * previous.acceleration * previous.millimeters));
}

float MovePlanner::addFourBlockSeconds(std::size_t k, float total) {
    PlannerBlock* b = _blocks.data() + k;
    const Float4 entry{b[0].entrySpeed, b[1].entrySpeed, b[2].entrySpeed, b[3].entrySpeed};
    const Float4 exit{b[1].entrySpeed, b[2].entrySpeed, b[3].entrySpeed, b[4].entrySpeed};
    const Float4 nominal{b[0].nominalSpeed, b[1].nominalSpeed, b[2].nominalSpeed, b[3].nominalSpeed};
    const Float4 a{b[0].acceleration, b[1].acceleration, b[2].acceleration, b[3].acceleration};
    const Float4 mm{b[0].millimeters, b[1].millimeters, b[2].millimeters, b[3].millimeters};
    const Float4 zero = splat(0.0f);
    const Float4 two = splat(2.0f);

    // calculateTrapezoid(), lane by lane.
    const Float4 initialRate = nominal * (entry / nominal);
    const Float4 finalRate = nominal * (exit / nominal);
    const Int4 accelerates = a != zero;
    const Float4 nominal2 = nominal * nominal;
    Float4 accelerate = select(accelerates, (nominal2 - initialRate * initialRate) / (two * a), zero);
    const Float4 decelerate = select(accelerates, (finalRate * finalRate - nominal2) / (splat(-2.0f) * a), zero);
    Float4 plateau = mm - accelerate - decelerate;
    const Int4 noPlateau = plateau < zero;
    Float4 meet = select(accelerates,
                         (two * a * mm - initialRate * initialRate + finalRate * finalRate) / (splat(4.0f) * a), zero);
    meet = minOf(maxZero(meet), mm);
    accelerate = select(noPlateau, meet, accelerate);
    plateau = select(noPlateau, zero, plateau);
    const Float4 decelerateAfter = accelerate + plateau;

    // blockSeconds(), lane by lane.
    const Float4 accelerating =
        (squareRoot(maxZero(initialRate * initialRate + two * a * accelerate)) - initialRate) / a;
    const Float4 cruising = (decelerateAfter - accelerate) / nominal;
    const Float4 decelerating =
        (squareRoot(maxZero(finalRate * finalRate + two * a * (mm - decelerateAfter))) - finalRate) / a;
    const Float4 seconds = accelerating + cruising + decelerating;

    for (int i = 0; i < 4; ++i) {
        b[i].initialRate = initialRate[i];
        b[i].finalRate = finalRate[i];
        b[i].accelerateUntil = accelerate[i];
        b[i].decelerateAfter = decelerateAfter[i];
        total += seconds[i];
    }
    return total;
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
        }
    }
    // Forwards: no block enters faster than the previous one can accelerate to. Once the
    // entry speeds of a block and its successor are settled, its trapezoid and duration
    // follow, four blocks at a time; the durations are summed in block order.
    float seconds = 0.0f;
    std::size_t settled = 0;  // entry speeds of blocks 0..settled are final
    std::size_t k = 0;
    for (; k + 4 < n; k += 4) {
        for (; settled < k + 4; ++settled) limitEntryByPrevious(settled + 1);
        seconds = addFourBlockSeconds(k, seconds);
    }
    for (; settled + 1 < n; ++settled) limitEntryByPrevious(settled + 1);
    for (; k + 1 < n; ++k) {
        PlannerBlock& current = _blocks[k];
        calculateTrapezoid(current, current.entrySpeed / current.nominalSpeed,
                           _blocks[k + 1].entrySpeed / current.nominalSpeed);
        seconds += blockSeconds(current);
    }
    PlannerBlock& last = _blocks[n - 1];
    calculateTrapezoid(last, last.entrySpeed / last.nominalSpeed, kLastExitSpeed / last.nominalSpeed);
    seconds += blockSeconds(last);
    return seconds;
}

namespace {

// Paths are planned independently of each other; only the filament count runs on from
// path to path, through the last extrusion value of each extruder.
struct PathTotal {
    float seconds = 0.0f;
    double millimetres[2] = {0.0, 0.0};
};

int extruderIndex(const GcodePoint& p) { return p.extruderCode == kExtruder0Code ? 0 : 1; }

// Plans paths[from, to) into totals, the filament counted on from lastExtrusion.
void planPaths(const std::vector<const GcodePath*>& paths, std::size_t from, std::size_t to,
               double lastExtrusion[2], PathTotal* totals) {
    // Fresh planners for every path; their block lists keep their room from path to path,
    // since allocating and touching new memory for each path costs more than the planning.
    MovePlanner planners[2];
    for (std::size_t i = from; i < to; ++i) {
        planners[0].reset();
        planners[1].reset();
        PathTotal& t = totals[i];
        for (const GcodePoint& p : paths[i]->points) {
            if (p.extrusion < 0.0) continue;
            const int k = extruderIndex(p);
            planners[k].planMove(p);
            t.millimetres[k] += p.extrusion - lastExtrusion[k];
            lastExtrusion[k] = p.extrusion;
        }
        t.seconds = planners[0].finish() + planners[1].finish();
    }
}

// The last extrusion value of each extruder that the paths before `before` leave behind.
void lastExtrusionBefore(const std::vector<const GcodePath*>& paths, std::size_t before, double lastExtrusion[2]) {
    bool found[2] = {false, false};
    for (std::size_t i = before; i-- > 0 && !(found[0] && found[1]);) {
        const GcodePointList& points = paths[i]->points;
        for (std::size_t j = points.size(); j-- > 0 && !(found[0] && found[1]);) {
            const GcodePoint& p = points[j];
            const int k = extruderIndex(p);
            if (found[k] || p.extrusion < 0.0) continue;
            lastExtrusion[k] = p.extrusion;
            found[k] = true;
        }
    }
}

// From this many points on, runs of paths are planned on up to kMostThreads threads.
constexpr std::size_t kThreadsFrom = 200000;
constexpr std::size_t kMostThreads = 4;

}  // namespace

PrintEstimate estimatePrintTime(const std::vector<GcodeLayer>& layers) {
    std::vector<const GcodePath*> paths;
    std::size_t points = 0;
    for (const GcodeLayer& layer : layers) {
        for (const GcodePath& path : layer) {
            paths.push_back(&path);
            points += path.points.size();
        }
    }
    std::vector<PathTotal> totals(paths.size());

    // A large print is cut (by points) into runs of paths; all runs but the first are
    // planned on workers, each first finding where the filament count stands at its start.
    std::vector<std::size_t> cuts{0};
    if (points >= kThreadsFrom) {
        const std::size_t runs = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostThreads);
        std::size_t seen = 0, i = 0;
        for (std::size_t k = 1; k < runs; ++k) {
            while (i < paths.size() && seen < points / runs * k) seen += paths[i++]->points.size();
            if (i > cuts.back() && i < paths.size()) cuts.push_back(i);
        }
    }
    cuts.push_back(paths.size());
    const std::size_t runs = cuts.size() - 1;

    const auto planRun = [&paths, &totals, &cuts](std::size_t r) {
        double start[2] = {0.0, 0.0};  // [0] code 2 (extruder 0), [1] the other
        lastExtrusionBefore(paths, cuts[r], start);
        planPaths(paths, cuts[r], cuts[r + 1], start, totals.data());
    };
    std::vector<std::exception_ptr> errors(runs);
    std::vector<std::thread> workers;
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (std::thread& t : threads)
                if (t.joinable()) t.join();
        }
    } joinAll{workers};
    std::size_t here = 1;  // runs from here on that no worker took are planned on this thread
    try {
        workers.reserve(runs);
        for (; here < runs; ++here) {
            workers.emplace_back([&planRun, &errors, r = here] {
                try {
                    planRun(r);
                } catch (...) {
                    errors[r] = std::current_exception();
                }
            });
        }
    } catch (...) {
        // No more threads to be had: the rest of the runs are planned here.
    }
    planRun(0);
    for (std::size_t r = here; r < runs; ++r) planRun(r);
    for (std::thread& t : workers) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);

    PrintEstimate total;
    for (const PathTotal& t : totals) {
        total.minutes += t.seconds / 60.0f;
        total.filament0Metres += static_cast<float>(t.millimetres[0] * 0.001);
        total.filament1Metres += static_cast<float>(t.millimetres[1] * 0.001);
    }
    return total;
}

}  // namespace qv
