#include "print/bed_spot.h"

#include <algorithm>

namespace qv {

namespace {

// How much nearer than the gap two footprints may come before they crowd each other: the
// word boxes' own allowance (each box is shrunk by half of it before the overlap test), so
// that positions a few float steps off the exact gap count as keeping it.
constexpr float kSlack = 0.001f;

}  // namespace

bool footprintsCrowd(const Rect& a, const Rect& b, float gapX, float gapY) {
    const float gx = gapX - kSlack, gy = gapY - kSlack;
    return a.getMinX() < b.getMaxX() + gx && b.getMinX() < a.getMaxX() + gx && a.getMinY() < b.getMaxY() + gy &&
           b.getMinY() < a.getMaxY() + gy;
}

std::optional<Vec2> findBedSpot(float width, float depth, const std::vector<Rect>& taken, const Rect& area, float gapX,
                                float gapY) {
    // A place that fits can slide left and towards the front until it meets the area's edge
    // or the gap to a taken footprint: those lines are the only corners to try.
    const float left = area.getMinX(), front = area.getMinY();
    std::vector<float> xs{left};
    std::vector<float> ys{front};
    for (const Rect& t : taken) {
        xs.push_back(t.getMaxX() + gapX);
        ys.push_back(t.getMaxY() + gapY);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (float y : ys) {
        if (y < front || y + depth > area.getMaxY()) continue;
        for (float x : xs) {
            if (x < left || x + width > area.getMaxX()) continue;
            const Rect candidate(x, y, width, depth);
            if (std::none_of(taken.begin(), taken.end(),
                             [&](const Rect& t) { return footprintsCrowd(candidate, t, gapX, gapY); })) {
                return Vec2(x, y);
            }
        }
    }
    return std::nullopt;
}

}  // namespace qv
