#include "builders/letter_refusal.h"

#include <cmath>
#include <cstdio>

#include "geometry/polygon_ops.h"

namespace qv {

Refusal stepVanished(std::string detail, float neededMm) {
    return Refusal::of(RefusalKind::StepTooWide, std::move(detail), neededMm);
}

Refusal partSizeNotPositive(std::string detail) {
    return Refusal::of(RefusalKind::PartSizeNotPositive, std::move(detail));
}

Refusal insetVanished(float offsetMm, Obstacle obstacle) {
    char text[120];
    std::snprintf(text, sizeof text, "nothing is left of the outline offset by %.2f mm (a stroke too thin for it)",
                  static_cast<double>(offsetMm));
    if (!(offsetMm < 0.0f)) return Refusal::programFault(text);
    Refusal why = Refusal::of(RefusalKind::StrokesTooNarrow, text, -2.0f * offsetMm);
    why.obstacle = obstacle;
    return why;
}

void measuredAgainstNeed(Refusal& why, float widestMm) {
    if (!std::isfinite(widestMm)) return;
    if (widestMm < why.neededMm) {
        why.measuredMm = widestMm;
        return;
    }
    why.kind = RefusalKind::StrokesAtTheLimit;
    why.measuredMm = widestMm;
}

float widestStroke(const IntPaths& region, float upToMm) {
    if (region.empty()) return NAN;
    // Measured on the sides themselves, not through an inset: an inset's cleaning takes
    // the last few hundredths of a round stroke early, and by how much depends on how many
    // points the curve was drawn with.
    return inscribedWidthMm(region, upToMm);
}

}  // namespace qv
