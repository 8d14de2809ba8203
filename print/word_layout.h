#pragma once
// Word-for-word arrangement of the current task's letters on the bed: every letter gets a
// cell of its footprint plus the printer's margins, and the cells are packed so that they
// do not overlap. The result is read the way the print screen applies it: the order of the
// letters, one quarter-turn bit per position, the top edge of the packing and one
// lower-left cell corner per position, in bed coordinates whose centre is the origin.

#include <cstdint>
#include <vector>

#include "builders/model_item.h"
#include "geometry/auto_layout.h"
#include "platform/math/vec.h"

namespace qv {

// The rim the packing keeps free of letters: half of it at the left and right edges.
inline constexpr float kWordLayoutMargin = 16.0f;

struct WordPacking {
    std::vector<std::int32_t> order;  // model indices in placing order
    std::vector<bool> turned;         // a quarter turn about z before placing
    float topEdge = 0.0f;
    std::vector<Vec2> corners;        // lower-left cell corners
};

struct WordFootprint {
    float width = 0.0f;
    float depth = 0.0f;
    std::int32_t index = 0;
};

// The footprints (main-mesh box extents) of the listed models.
std::vector<WordFootprint> wordFootprints(std::vector<ModelItem>& models, const std::vector<std::int32_t>& indices);

// Packs the footprints' cells (footprint + gapX by + gapY) onto a width x depth bed with the
// genetic bed layout; random is its number source (empty: seeded from the clock).
WordPacking packWordCells(const std::vector<WordFootprint>& footprints, int width, int depth, int gapX, int gapY,
                          float margin, LayoutRandom random = {});

// Whether every footprint lies within the width x depth bed (centred on the origin) where
// the packing puts it (its cell moved up by shift, the footprint in the cell's middle).
bool wordPackingOnBed(const WordPacking& packing, const std::vector<WordFootprint>& footprints, int width, int depth,
                      int gapX, int gapY, float shift);

// How far the packing is moved up so that it sits nearer the bed's middle: half the
// distance of its top edge below the centre line; nothing when the top edge is at or above
// it, or at or below the bed's front edge (an empty packing).
float wordLayoutShift(float topEdge, int depth);

}  // namespace qv
