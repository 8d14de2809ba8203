// The layer-colour chart's arithmetic: the record each mode hands over and the ranges that
// keep neighbouring boundaries apart.
#include "slicing/layer_color_chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace {

// The two colours differ in green, 1 against 0, the only channel the mode test compares.
const Color4F kLeft(1, 1, 0, 1), kRight(1, 0, 1, 1);

LayerColorChartState state(int mode, float total, std::vector<float> percents) {
    LayerColorChartState s;
    s.mode = mode;
    s.totalHeight = total;
    // Boundaries are held in millimetres: 50 % of a 40 mm total is 20 mm.
    for (size_t k = 0; k < percents.size(); ++k) s.boundaries[k] = total * percents[k] / 100.0f;
    // Bands alternate right and left from the bottom; band 9 is left.
    for (int i = 0; i < kLayerBandCount; ++i) {
        // Extruder 1 always goes with kLeft and extruder 0 with kRight, so a band's colour can be
        // checked from its extruder.
        s.bandExtruders[i] = i % 2;
        s.bandColours[i] = i % 2 ? kLeft : kRight;
    }
    return s;
}

TEST(LayerColorResult, TopsAndBandsPerMode) {
    const struct {
        const char* name;
        LayerColorChartState in;
        int boundaryCount;
        std::vector<float> tops;
        std::vector<int> extruders;  // per band of the result
    } cases[] = {
        {"one colour", state(0, 20, {}), 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"two bands at 50 % of 40 mm", state(1, 40, {50}), 1, {0.5f, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"three bands", state(2, 30, {20, 70}), 2, {0.2f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"stripes 10/20", state(3, 20, {10, 20}), 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f},
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"stripes 15/40", state(3, 40, {15, 40}), 2, {0.15f, 0.40f, 0.55f, 0.80f, 0.95f, 1, 1, 1, 1, 1},
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        // 7 mm of 70 mm and 14 mm of 70 mm: the float quotients must not truncate to 9 % and 19 %.
        {"stripes 7/14 of 70 mm", state(3, 70, {10, 20}), 2,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"ten bands", state(4, 25, {10, 20, 30, 40, 50, 60, 70, 80, 90}), 0,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
    };
    // For stripes the first two boundaries repeat with the second as the period: 15 and 40 % give
    // tops of 15, 40, 55, 80 and 95 %, and the next, 120 %, is held at the full height, 1.
    for (const auto& c : cases) {
        const auto r = buildLayerColorResult(c.in);
        ASSERT_TRUE(r) << c.name;
        // bandMode counts the boundaries the result keeps: 1 for two bands, 2 for three bands and
        // for stripes, and 0 for one colour and for ten bands.
        EXPECT_EQ(r->bandMode, c.boundaryCount) << c.name;
        EXPECT_FLOAT_EQ(r->totalHeight, 20.0f) << c.name;
        for (int i = 0; i < kLayerBandCount; ++i) {
            EXPECT_NEAR(r->layerBands.tops[i], c.tops[i], 1e-5f) << c.name << " band " << i;
            EXPECT_EQ(r->layerBands.extruders[i], c.extruders[i]) << c.name << " band " << i;
            const Color4F want = c.extruders[i] ? kLeft : kRight;
            EXPECT_EQ(r->layerBands.colors[i].g, want.g) << c.name << " band " << i;
        }
    }
}

TEST(LayerColorResult, NoTotalHeightGivesNoRecord) {
    // Zero, negative, NaN and infinite totals give no record in any of the five modes.
    for (float total : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        for (int mode = 0; mode <= 4; ++mode)
            EXPECT_FALSE(buildLayerColorResult(state(mode, total, {10, 20}))) << total << " mode " << mode;
}

TEST(LayerColorResult, TopsStayFractionsWhateverTheSteppersHold) {
    LayerColorChartState s = state(4, 10, {});
    // The boundaries lie below zero, past the 10 mm total and out of order, yet every top must
    // land in [0, 1].
    s.boundaries = {-1, 5, 12, 3, 4, 5, 6, 7, 8};
    const auto r = buildLayerColorResult(s);
    ASSERT_TRUE(r);
    for (float top : r->layerBands.tops) {
        EXPECT_GE(top, 0.0f);
        EXPECT_LE(top, 1.0f);
    }
}

// Boundary i may range from 10i + 1 to 10(i + 2) − 1 percent, so boundary 3 spans 31 to 49; the
// first starts at 1 and the last stops at 99.
std::array<BoundaryRange, kLayerBoundaryCount> tenBandRanges() {
    std::array<BoundaryRange, kLayerBoundaryCount> r;
    for (int i = 0; i < kLayerBoundaryCount; ++i)
        r[i] = {i == 0 ? 1.0f : 10.0f * i + 1.0f, i == 8 ? 99.0f : 10.0f * (i + 2) - 1.0f};
    return r;
}

TEST(LayerBoundaryRanges, NeighboursStayOnePercentApart) {
    // Three bands: boundary 0 up to 50 %, then boundary 1 down to 60 %.
    std::array<BoundaryRange, kLayerBoundaryCount> r{};
    std::array<float, kLayerBoundaryCount> p{50, 80};
    keepBoundariesApart(2, 0, p, r);
    EXPECT_FLOAT_EQ(r[1].minPercent, 51);
    p[1] = 60;
    keepBoundariesApart(2, 1, p, r);
    EXPECT_FLOAT_EQ(r[0].maxPercent, 59);
    EXPECT_FLOAT_EQ(r[0].minPercent, 1);
    EXPECT_FLOAT_EQ(r[1].maxPercent, 99);

    // Ten bands: boundary 3 to 35 % moves only its neighbours' near ends.
    r = tenBandRanges();
    p = {10, 20, 30, 35, 50, 60, 70, 80, 90};
    // Only the near ends move, to one percent either side of 35: r[2] stops at 34 and r[4] starts
    // at 36, while the far ends keep what tenBandRanges gave.
    keepBoundariesApart(4, 3, p, r);
    EXPECT_FLOAT_EQ(r[2].maxPercent, 34);
    EXPECT_FLOAT_EQ(r[4].minPercent, 36);
    EXPECT_FLOAT_EQ(r[3].minPercent, 31);
    EXPECT_FLOAT_EQ(r[3].maxPercent, 49);
    EXPECT_FLOAT_EQ(r[2].minPercent, 21);
    EXPECT_FLOAT_EQ(r[4].maxPercent, 59);
    // The ends keep 1 % and 99 %.
    r = tenBandRanges();
    p = {15, 20, 30, 40, 50, 60, 70, 80, 85};
    keepBoundariesApart(4, 0, p, r);
    // Moving the first and last boundaries makes r[1] start at 15 + 1 and r[7] stop at 85 − 1,
    // with the outer ends left at 1 and 99.
    keepBoundariesApart(4, 8, p, r);
    EXPECT_FLOAT_EQ(r[0].minPercent, 1);
    EXPECT_FLOAT_EQ(r[1].minPercent, 16);
    EXPECT_FLOAT_EQ(r[8].maxPercent, 99);
    EXPECT_FLOAT_EQ(r[7].maxPercent, 84);
}

TEST(LayerBoundaryRanges, StripeBoundsFollowTheFirstBoundary) {
    // As the table reads, row 1's minimum sits one above boundary 0 from 18 % up to 48 %, is 20
    // below that and stops at 49, while its maximum stays 100.
    const struct {
        float p0;
        float row1Min;
    } follow[] = {{5, 20}, {17, 20}, {18, 19}, {30, 31}, {47, 48}, {48, 49}, {60, 49}};
    for (const auto& f : follow) {
        std::array<BoundaryRange, kLayerBoundaryCount> r{};
        keepBoundariesApart(3, 0, {f.p0, 50}, r);
        EXPECT_FLOAT_EQ(r[1].minPercent, f.row1Min) << f.p0;
        EXPECT_FLOAT_EQ(r[1].maxPercent, 100) << "the maximum stays";
    }
    // Row 0's maximum sits one below boundary 1 in each case.
    const struct {
        float p1;
        float row0Max;
    } cap[] = {{20, 19}, {21, 20}, {45, 44}};
    for (const auto& c : cap) {
        std::array<BoundaryRange, kLayerBoundaryCount> r{};
        keepBoundariesApart(3, 1, {10, c.p1}, r);
        EXPECT_FLOAT_EQ(r[0].maxPercent, c.row0Max) << c.p1;
    }
}

}  // namespace
}  // namespace qv
