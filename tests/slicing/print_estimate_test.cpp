#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "gcode_fixture.h"
#include "slicing/print_estimate.h"

namespace qv {
namespace {

using slicingtest::point;

std::vector<GcodeLayer> onePath(GcodePointList pts) {
    return {GcodeLayer{GcodePath{0.2f, std::move(pts)}}};
}

// Worked by hand: 100 mm along X at F3000 (50 mm/s), acceleration 2000 mm/s². The first
// block enters at the safe speed 10 and leaves at 2 mm/s:
//   accelerate (50² - 10²) / 4000 = 0.6 mm in (50 - 10) / 2000 = 0.02 s
//   decelerate (50² - 2²) / 4000 = 0.624 mm in (50 - 2) / 2000 = 0.024 s
//   cruise 100 - 0.6 - 0.624 = 98.776 mm in 1.97552 s
// total 2.01952 s.
TEST(PrintEstimate, OneLongMoveFollowsTheTrapezoid) {
    MovePlanner planner;
    planner.planMove(point(0, 0, 0, 0, 3000));
    planner.planMove(point(100, 0, 0, 0, 3000));
    const float seconds = planner.finish();
    ASSERT_EQ(planner.blocks().size(), 1u);
    const PlannerBlock& b = planner.blocks()[0];
    EXPECT_NEAR(b.accelerateUntil, 0.6f, 1e-4f);
    EXPECT_NEAR(b.decelerateAfter - b.accelerateUntil, 98.776f, 1e-3f);
    EXPECT_NEAR(b.millimeters - b.decelerateAfter, 0.624f, 1e-4f);
    EXPECT_NEAR(seconds, 2.01952f, 1e-5f);

    const PrintEstimate e = estimatePrintTime(onePath({point(0, 0, 0, 0, 3000), point(100, 0, 0, 0, 3000)}));
    EXPECT_NEAR(e.minutes, 0.0336587f, 1e-6f);
}

TEST(PrintEstimate, PlannerEdgeCases) {
    struct Case {
        const char* name;
        std::vector<GcodePoint> points;
        std::size_t blocks;
        float millimeters;    // of the first block
        float nominalSpeed;   // of the first block
        float acceleration;   // of the first block
    };
    const std::vector<Case> cases = {
        {"F60 is planned at the minimum feed", {point(0, 0, 0, 0, 60), point(10, 0, 0, 0, 60)}, 1, 10, 2, 2000},
        // The E cap (4000) lies above the starting acceleration, so it never binds.
        {"a pure retraction is planned over |dE|", {point(0, 0, 0, 5, 1800), point(0, 0, 0, 3, 1800)}, 1, 2, 30, 2000},
        {"a Z move is capped by the Z acceleration", {point(0, 0, 0, 0, 600), point(0, 0, 1, 0, 600)}, 1, 1, 10, 200},
        {"two points at the same place add no block", {point(1, 1, 1, 1, 600), point(1, 1, 1, 1, 600)}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovePlanner planner;
        for (const auto& p : c.points) planner.planMove(p);
        const float seconds = planner.finish();
        ASSERT_EQ(planner.blocks().size(), c.blocks);
        if (c.blocks == 0) {
            EXPECT_EQ(seconds, 0.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(planner.blocks()[0].millimeters, c.millimeters);
        EXPECT_FLOAT_EQ(planner.blocks()[0].nominalSpeed, c.nominalSpeed);
        EXPECT_FLOAT_EQ(planner.blocks()[0].acceleration, c.acceleration);
        EXPECT_GT(seconds, 0.0f);
    }
}

// Worked by hand: 10 mm in Z at F3000 (50 mm/s). The Z cap makes the acceleration 200 mm/s²;
// a Z speed above 5 mm/s makes the entry speed 5, up or down; the block leaves at 2 mm/s.
// No cruise: (v² - 5²) / 400 + (v² - 2²) / 400 = 10 gives v² = 2014.5, v = 44.8832, and
// the time (v - 5) / 200 + (v - 2) / 200 = 0.413832 s.
TEST(PrintEstimate, FastZMovesEnterAtTheZSafeSpeedUpAndDown) {
    for (const float to : {10.0f, -10.0f}) {
        SCOPED_TRACE(to);
        MovePlanner planner;
        planner.planMove(point(0, 0, 10, 0, 3000));
        planner.planMove(point(0, 0, 10 + to, 0, 3000));
        EXPECT_NEAR(planner.finish(), 0.413832f, 2e-5f);
        ASSERT_EQ(planner.blocks().size(), 1u);
        EXPECT_FLOAT_EQ(planner.blocks()[0].initialRate, 5.0f);
    }
}

TEST(PrintEstimate, FilamentPerExtruder) {
    // Extruder 0 only: 0 m for extruder 1; a retraction subtracts and the recovery adds.
    auto only0 = estimatePrintTime(onePath({point(0, 0, 0.2f, 0), point(10, 0, 0.2f, 500),
                                            point(10, 0, 0.2f, 498), point(20, 0, 0.2f, 1500)}));
    EXPECT_FLOAT_EQ(only0.filament0Metres, 1.5f);
    EXPECT_EQ(only0.filament1Metres, 0.0f);

    // A single point adds no time but its extrusion counts; a negative total is ignored.
    auto single = estimatePrintTime({GcodeLayer{GcodePath{0.2f, {point(5, 5, 0.2f, 250, 1200, kExtruder1Code)}},
                                                GcodePath{0.2f, {point(5, 5, 0.2f, -40, 1200, kExtruder1Code)}}}});
    EXPECT_EQ(single.minutes, 0.0f);
    EXPECT_FLOAT_EQ(single.filament1Metres, 0.25f);
    EXPECT_EQ(single.filament0Metres, 0.0f);
}

TEST(PrintEstimate, JunctionsNeverSpanPaths) {
    // The same two moves as one path (the corner is planned) and as two paths (each ends
    // at 2 mm/s and starts at the safe speed): the split one takes longer.
    const auto a = point(0, 0, 0, 0, 3000), b = point(50, 0, 0, 0, 3000), c = point(100, 0, 0, 0, 3000);
    const float joined = estimatePrintTime(onePath({a, b, c})).minutes;
    const float split = estimatePrintTime({GcodeLayer{GcodePath{0.2f, {a, b}}, GcodePath{0.2f, {b, c}}}}).minutes;
    EXPECT_LT(joined, split);
    // Straight on at full speed, the joined path takes exactly as long as the single move.
    EXPECT_NEAR(joined * 60.0f, 2.01952f, 1e-4f);
}

TEST(PrintEstimate, StaysFiniteOnRoundingNearZero) {
    // Random short moves at random feeds exercise the end of deceleration, where
    // v² + 2as falls a rounding error below zero; one NaN would poison the total.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-0.05f, 0.05f), feed(60.0f, 18000.0f);
    GcodePointList pts;
    double e = 0;
    for (int i = 0; i < 20000; ++i) {
        e += 0.001;
        pts.push_back(point(pos(rng), pos(rng), 0.2f + pos(rng), e, feed(rng)));
    }
    const PrintEstimate est = estimatePrintTime(onePath(pts));
    EXPECT_TRUE(std::isfinite(est.minutes));
    EXPECT_GT(est.minutes, 0.0f);
}

TEST(PrintEstimate, ALargePrintSumsItsPathsInOrder) {
    // Enough points for the later paths to be planned on a second thread: the result must
    // equal planning path after path here, to the bit, filament counted on across paths
    // and extruders (with retractions and points below zero that are left out).
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> step(-2.0f, 2.0f);
    std::vector<GcodeLayer> layers;
    double e[2] = {0, 0};
    float x = 0, y = 0;
    for (int l = 0; l < 60; ++l) {
        GcodeLayer layer;
        for (int k = 0; k < 3; ++k) {
            GcodePointList pts;
            for (int i = 0; i < 1500; ++i) {
                const int tool = (l / 7 + k) % 2;
                x += step(rng);
                y += step(rng);
                e[tool] += rng() % 9 == 0 ? -0.2 : 0.05;
                const double value = rng() % 97 == 0 ? -1.0 : e[tool];
                pts.push_back(point(x, y, 0.2f * static_cast<float>(l + 1), value, rng() % 5 == 0 ? 9000.0f : 2400.0f,
                                    tool == 0 ? kExtruder0Code : kExtruder1Code));
            }
            layer.push_back(GcodePath{0.2f, std::move(pts)});
        }
        layers.push_back(std::move(layer));
    }

    float minutes = 0.0f, metres0 = 0.0f, metres1 = 0.0f;
    double last[2] = {0, 0};
    for (const GcodeLayer& layer : layers) {
        for (const GcodePath& path : layer) {
            MovePlanner planners[2];
            double millimetres[2] = {0, 0};
            for (const GcodePoint& p : path.points) {
                if (p.extrusion < 0.0) continue;
                const int k = p.extruderCode == kExtruder0Code ? 0 : 1;
                planners[k].planMove(p);
                millimetres[k] += p.extrusion - last[k];
                last[k] = p.extrusion;
            }
            minutes += (planners[0].finish() + planners[1].finish()) / 60.0f;
            metres0 += static_cast<float>(millimetres[0] * 0.001);
            metres1 += static_cast<float>(millimetres[1] * 0.001);
        }
    }
    const PrintEstimate est = estimatePrintTime(layers);
    EXPECT_EQ(est.minutes, minutes);
    EXPECT_EQ(est.filament0Metres, metres0);
    EXPECT_EQ(est.filament1Metres, metres1);
    EXPECT_GT(metres1, 0.0f);
}

}  // namespace
}  // namespace qv
