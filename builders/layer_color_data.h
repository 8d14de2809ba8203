#pragma once
// How a letter body is coloured and which extruder prints which height band. A plain
// value copied by assignment: the design document, the design screen, the layer-colour
// dialog and every letter-body parameter block hold their own copy.
//
// It lives with the builders (not with the document) because the parameter block carries
// a copy and libraries only depend downwards.

#include <cstdint>

#include "platform/math/color.h"

namespace qv {

inline constexpr int kLayerBandCount = 10;

// The ten height bands of a letter body, bottom to top. The colour settings and every
// model item hold one, so both speak of a band by the same names.
struct LayerBands {
    // Top of band i as a fraction of the body height (0 to 1); a band ends where the next begins.
    float tops[kLayerBandCount] = {};
    // 1: band i is printed with the left extruder; 0: with the right one.
    std::int32_t extruders[kLayerBandCount] = {};
    // Display colour of band i. The builders paint the bottom part with band 0 and the top
    // part with band 9.
    Color4F colors[kLayerBandCount];

    // Gives all ten bands the same top, extruder and colour.
    void fill(float top, std::int32_t extruder, const Color4F& color) {
        for (int i = 0; i < kLayerBandCount; ++i) {
            tops[i] = top;
            extruders[i] = extruder;
            colors[i] = color;
        }
    }
};

struct LayerColorData {
    // Written by the layer-colour dialog after the colouring the user chose; only copied here.
    std::int32_t bandMode = 0;
    // The letter height in mm for which the bands were set.
    float totalHeight = 20.0f;
    // Until the dialog sets them: every band reaches the top, right extruder, magenta.
    LayerBands layerBands;
    Color3B leftColor{255, 255, 0};
    Color3B rightColor{255, 0, 255};

    LayerColorData() { layerBands.fill(1.0f, 0, Color4F(1.0f, 0.0f, 1.0f, 1.0f)); }
};

}  // namespace qv
