/*
 * Turns models' main-mesh bounds into footprints, packs them with the genetic bed layout and reads
 * the best individual back as order, turn flags, corners and top edge. The packing's topEdge feeds
 * wordLayoutShift, and that shift feeds wordPackingOnBed, which checks each footprint against the
 * bed edges. Each footprint carries its model index so that positions map back to models.
 */
#include "print/word_layout.h"

#include <algorithm>
#include <utility>

namespace qv {

std::vector<WordFootprint> wordFootprints(std::vector<ModelItem>& models, const std::vector<std::int32_t>& indices) {
    std::vector<WordFootprint> out;
    out.reserve(indices.size());
    for (std::int32_t i : indices) {
        // at() throws for an index past the end, and a negative index cast to size_t is past the
        // end too; width is the x extent, depth the y extent.
        const AABB b = models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds();
        out.push_back(WordFootprint{b._max.x - b._min.x, b._max.y - b._min.y, i});
    }
    return out;
}

WordPacking packWordCells(const std::vector<WordFootprint>& footprints, int width, int depth, int gapX, int gapY,
                          float margin, LayoutRandom random) {
    WordPacking out;
    // No footprints: the layout is never run, and the packing stays empty with topEdge 0.
    if (footprints.empty()) return out;
    std::vector<LayoutFootprint> input;
    input.reserve(footprints.size());
    for (const WordFootprint& f : footprints) input.push_back(LayoutFootprint{f.width, f.depth, f.index});
    AutoLayoutGA layout(std::move(random));
    layout.setUpLayout(input, static_cast<float>(width), static_cast<float>(depth), static_cast<float>(gapX),
                       static_cast<float>(gapY), margin);
    layout.runLayout();
    LayoutIndividual best;
    // The best individual is copied out before destroyLayout is called.
    layout.copyIndividual(best);
    layout.destroyLayout();
    for (std::size_t k = 0; k < best.genes.size(); ++k) {
        out.order.push_back(best.genes[k].letter);
        // When turnedFlags is shorter than genes, the gene's own turned bit is used; a missing
        // position becomes a default Vec2.
        out.turned.push_back(k < best.turnedFlags.size() ? static_cast<bool>(best.turnedFlags[k]) : best.genes[k].turned);
        out.corners.push_back(k < best.positions.size() ? best.positions[k] : Vec2());
    }
    out.topEdge = best.reachedLevel;
    return out;
}

bool wordPackingOnBed(const WordPacking& packing, const std::vector<WordFootprint>& footprints, int width, int depth,
                      int gapX, int gapY, float shift) {
    // The halves use integer division: width 301 gives halfW 150, half a unit stricter than 150.5.
    const float halfW = static_cast<float>(width / 2), halfD = static_cast<float>(depth / 2);
    if (packing.order.size() != footprints.size()) return false;
    for (std::size_t k = 0; k < packing.order.size(); ++k) {
        // This is a linear search for each position; with duplicate indices, the first match wins.
        auto f = std::find_if(footprints.begin(), footprints.end(),
                              [&](const WordFootprint& p) { return p.index == packing.order[k]; });
        if (f == footprints.end() || k >= packing.corners.size()) return false;
        const bool turned = k < packing.turned.size() && packing.turned[k];
        const float w = turned ? f->depth : f->width, d = turned ? f->width : f->depth;
        // The footprint sits in the middle of its cell of width w + gapX. Corner x -100, gapX 10,
        // w 40 gives cx -75, so the footprint spans -95..-55.
        const float cx = packing.corners[k].x + (static_cast<float>(gapX) + w) / 2.0f;
        const float cy = packing.corners[k].y + (static_cast<float>(gapY) + d) / 2.0f + shift;
        if (cx - w / 2.0f < -halfW || cx + w / 2.0f > halfW || cy - d / 2.0f < -halfD || cy + d / 2.0f > halfD) {
            return false;
        }
    }
    return true;
}

float wordLayoutShift(float topEdge, int depth) {
    float e = topEdge;
    // depth 200, topEdge -40 gives a shift of 20. A topEdge of -100 counts as empty and gives 0. A
    // topEdge of 30 gives max(0, -15) = 0.
    if (e <= -static_cast<float>(depth / 2)) e = 0.0f;
    return std::max(0.0f, -e / 2.0f);
}

}  // namespace qv
