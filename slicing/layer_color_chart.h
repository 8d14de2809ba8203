#pragma once
// The arithmetic of the layer-colour chart: how the boundaries the user set become the
// band tops of a LayerColorData, and how moving one boundary narrows its neighbours'
// ranges so that boundaries stay at least one percent apart. Boundaries are percentages
// of the total height; the record's tops are fractions.

#include <array>
#include <optional>

#include "builders/layer_color_data.h"

namespace qv {

inline constexpr int kLayerBoundaryCount = 9;

// The five ways to divide the height.
enum class LayerColorMode { Single = 0, TwoBands = 1, ThreeBands = 2, Stripes = 3, TenBands = 4 };

struct BoundaryRange {
    float minPercent = 0.0f;
    float maxPercent = 100.0f;
};

// What the dialog holds when OK is pressed.
struct LayerColorChartState {
    int mode = 0;
    float totalHeight = 20.0f;                           // millimetres
    std::array<float, kLayerBoundaryCount> boundaries{};  // millimetres, as the steppers hold them
    std::array<std::int32_t, kLayerBandCount> bandExtruders{};
    std::array<Color4F, kLayerBandCount> bandColours{};
    Color3B leftColour{255, 255, 0};
    Color3B rightColour{255, 0, 255};
};

// A total height the chart can divide: finite and above zero. A flat body or an empty
// letter-height field gives none, and percentages of it would be infinite.
bool isUsableTotalHeight(float totalHeight);

// The record the dialog hands over on OK; none for an unusable total height. The record's
// total height stays at its default (the tops are fractions of whatever body gets them)
// and its first field holds the number of boundaries.
std::optional<LayerColorData> buildLayerColorResult(const LayerColorChartState& state);

// Boundary r of mode `mode` moved to percents[r]: narrows the ranges of r and of its
// neighbours (modes 2 to 4; the other modes have no neighbours to keep apart).
void keepBoundariesApart(int mode, int r, const std::array<float, kLayerBoundaryCount>& percents,
                         std::array<BoundaryRange, kLayerBoundaryCount>& ranges);

}  // namespace qv
