#include "print/word_layout.h"

#include <algorithm>
#include <utility>

namespace qv {

std::vector<WordFootprint> wordFootprints(std::vector<ModelItem>& models, const std::vector<std::int32_t>& indices) {
    std::vector<WordFootprint> out;
    out.reserve(indices.size());
    for (std::int32_t i : indices) {
        const AABB b = models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds();
        out.push_back(WordFootprint{b._max.x - b._min.x, b._max.y - b._min.y, i});
    }
    return out;
}

WordPacking packWordCells(const std::vector<WordFootprint>& footprints, int width, int depth, int gapX, int gapY,
                          float margin, LayoutRandom random) {
    WordPacking out;
    if (footprints.empty()) return out;
    std::vector<LayoutFootprint> input;
    input.reserve(footprints.size());
    for (const WordFootprint& f : footprints) input.push_back(LayoutFootprint{f.width, f.depth, f.index});
    AutoLayoutGA layout(std::move(random));
    layout.setUpLayout(input, static_cast<float>(width), static_cast<float>(depth), static_cast<float>(gapX),
                       static_cast<float>(gapY), margin);
    layout.runLayout();
    LayoutIndividual best;
    layout.copyIndividual(best);
    layout.destroyLayout();
    for (std::size_t k = 0; k < best.genes.size(); ++k) {
        out.order.push_back(best.genes[k].letter);
        out.turned.push_back(k < best.turnedFlags.size() ? static_cast<bool>(best.turnedFlags[k]) : best.genes[k].turned);
        out.corners.push_back(k < best.positions.size() ? best.positions[k] : Vec2());
    }
    out.topEdge = best.reachedLevel;
    return out;
}

float wordLayoutShift(float topEdge, int depth) {
    float e = topEdge;
    if (e <= -static_cast<float>(depth / 2)) e = 0.0f;
    return std::max(0.0f, -e / 2.0f);
}

}  // namespace qv
