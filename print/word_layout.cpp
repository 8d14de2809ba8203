#include "print/word_layout.h"

#include <algorithm>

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

// STAND-IN until the genetic bed layout lands: rows of cells from the bed's front-left
// corner, tallest letters first, each row as deep as its deepest cell. It yields the same
// result fields the genetic layout gives, so the screen applies either the same way.
WordPacking packWordCells(const std::vector<WordFootprint>& footprints, int width, int depth, int gapX, int gapY,
                          float /*margin*/) {
    WordPacking out;
    std::vector<WordFootprint> sorted = footprints;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const WordFootprint& a, const WordFootprint& b) { return a.depth > b.depth; });
    const float left = -static_cast<float>(width / 2);
    const float right = static_cast<float>(width / 2);
    float x = left;
    float y = -static_cast<float>(depth / 2);
    float rowDepth = 0.0f;
    out.topEdge = y;
    for (const WordFootprint& f : sorted) {
        const float cw = static_cast<float>(gapX) + f.width;
        const float cd = static_cast<float>(gapY) + f.depth;
        if (x > left && x + cw > right) {
            x = left;
            y += rowDepth;
            rowDepth = 0.0f;
        }
        out.order.push_back(f.index);
        out.turned.push_back(false);
        out.corners.emplace_back(x, y);
        x += cw;
        rowDepth = std::max(rowDepth, cd);
        out.topEdge = std::max(out.topEdge, y + cd);
    }
    return out;
}

float wordLayoutShift(float topEdge, int depth) {
    float e = topEdge;
    if (e <= -static_cast<float>(depth / 2)) e = 0.0f;
    return std::max(0.0f, -e / 2.0f);
}

}  // namespace qv
