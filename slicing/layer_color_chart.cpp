/*
 * Turns the layer-colour dialog's state into the band record handed over on OK, and keeps the
 * boundary ranges consistent while the user moves one boundary. buildLayerColorResult converts
 * millimetre boundaries into clamped fractions of the total height, and each mode decides which
 * source band's extruder and colour fills each slot. keepBoundariesApart works in percent on the
 * moved boundary and its neighbours. The two functions share no state.
 */
#include "slicing/layer_color_chart.h"

#include <algorithm>
#include <cmath>

namespace qv {

bool isUsableTotalHeight(float totalHeight) { return std::isfinite(totalHeight) && totalHeight > 0.0f; }

namespace {
// The integer part of a percentage that was computed in float: 6 mm of 40 mm must give
// 15, not 14 because the quotient came out as 14.999999.
int wholePercent(float percent) { return static_cast<int>(std::floor(percent + 1e-3f)); }
}  // namespace

std::optional<LayerColorData> buildLayerColorResult(const LayerColorChartState& s) {
    if (!isUsableTotalHeight(s.totalHeight)) return std::nullopt;
    LayerColorData r;
    r.leftColor = s.leftColour;
    r.rightColor = s.rightColour;
    // Copies source band `from`'s extruder and colour into slot i with the given top.
    auto take = [&](int i, int from, float top) {
        r.layerBands.tops[i] = top;
        r.layerBands.extruders[i] = s.bandExtruders[from];
        r.layerBands.colors[i] = s.bandColours[from];
    };
    auto fraction = [&](int k) {
        const float f = s.boundaries[k] / s.totalHeight;
        // A non-finite quotient, from an infinite or NaN boundary, becomes the full height.
        return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
    };
    switch (s.mode) {
        case 1:
            r.bandMode = 1;
            take(0, 0, fraction(0));
            for (int i = 1; i < kLayerBandCount; ++i) take(i, 9, 1.0f);
            break;
        case 2:
            r.bandMode = 2;
            take(0, 0, fraction(0));
            take(1, 1, fraction(1));
            for (int i = 2; i < kLayerBandCount; ++i) take(i, 9, 1.0f);
            break;
        case 3: {
            r.bandMode = 2;
            take(0, 0, fraction(0));
            take(1, 1, fraction(1));
            const float p0 = fraction(0) * 100.0f, p1 = fraction(1) * 100.0f;
            int q = wholePercent(p1);
            // The stripe widths p0 and p1 - p0 repeat in turn. For example, boundaries of 4 and 10
            // mm on 40 mm give p0 = 10 and p1 = 25, so the tops are 35, 50, 60, 75, 85 and 100,
            // and every later top is capped at 100.
            for (int i = 2; i < kLayerBandCount; ++i) {
                const bool even = i % 2 == 0;
                q = wholePercent(static_cast<float>(q) + (even ? p0 : p1 - p0));
                q = std::min(q, 100);
                take(i, even ? 0 : 1, static_cast<float>(q) / 100.0f);
            }
            break;
        }
        case 4:
            r.bandMode = 0;
            // The nine boundaries become the tops of slots 0 to 8, and slot 9 ends at the full
            // height.
            for (int i = 0; i < kLayerBoundaryCount; ++i) take(i, i, fraction(i));
            take(9, 9, 1.0f);
            break;
        default:
            r.bandMode = 0;
            for (int i = 0; i < kLayerBandCount; ++i) take(i, 9, 1.0f);
            break;
    }
    return r;
}

void keepBoundariesApart(int mode, int r, const std::array<float, kLayerBoundaryCount>& p,
                         std::array<BoundaryRange, kLayerBoundaryCount>& ranges) {
    // An index outside the boundaries leaves every range unchanged.
    if (r < 0 || r >= kLayerBoundaryCount) return;
    // Moving either boundary resets both ranges, so the pair stays one percent apart within 1 to
    // 99.
    if (mode == 2 && r <= 1) {
        ranges[0] = {1.0f, p[1] - 1.0f};
        ranges[1] = {p[0] + 1.0f, 99.0f};
    } else if (mode == 3 && r == 0) {
        // The second boundary of a stripe stays between 20 % and 49 %.
        const float next = p[0] + 1.0f;
        ranges[1].minPercent = next < 19.0f ? 20.0f : next >= 49.0f ? 49.0f : next;
    } else if (mode == 3 && r == 1) {
        // For example, p[1] = 25 limits boundary 0 to 24, and any p[1] of 20 or less limits it to
        // 19.
        ranges[0].maxPercent = p[1] > 20.0f ? p[1] - 1.0f : 19.0f;
    } else if (mode == 4) {
        if (r == 0) {
            ranges[0].maxPercent = p[1] - 1.0f;
            ranges[1].minPercent = p[0] + 1.0f;
        } else if (r == kLayerBoundaryCount - 1) {
            ranges[r].minPercent = p[r - 1] + 1.0f;
            ranges[r - 1].maxPercent = p[r] - 1.0f;
        } else {
            // An inner boundary moves between its neighbours ±1, and those neighbours' facing
            // limits follow it.
            ranges[r] = {p[r - 1] + 1.0f, p[r + 1] - 1.0f};
            ranges[r - 1].maxPercent = p[r] - 1.0f;
            ranges[r + 1].minPercent = p[r] + 1.0f;
        }
    }
}

}  // namespace qv
