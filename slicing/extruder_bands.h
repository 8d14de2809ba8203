#pragma once
// Per-model values of the slicer's model arguments: the extruder a body starts with, the
// heights at which the extruder changes, how much filament each extruder primes first, the
// height of the reduced shell and the interior points of its pieces.

#include <cstdint>
#include <vector>

#include "builders/model_item.h"
#include "platform/math/vec.h"
#include "slicing/print_params.h"
#include "slicing/print_task.h"

namespace qv {

struct BandEntry {
    float z = 0.0f;
    std::int32_t extruder = 0;
};

struct ExtruderBands {
    std::vector<BandEntry> bands;  // empty: one extruder for the whole body
    std::int32_t firstExtruder = 0;
    std::int32_t lastExtruder = 0;
};

struct ExtruderCount {
    int ones = 0;
    int zeros = 0;
};

ExtruderCount countExtruders(const std::int32_t extruders[10]);

// The band list of ten band tops (absolute heights) and extruders.
ExtruderBands bandsFromTops(const float tops[10], const std::int32_t extruders[10]);
// A body's own bands: its band fractions times the height of its main mesh's box.
ExtruderBands modelBands(const ModelItem& model);
// The task's bands (plate mode), its tops taken as stored.
ExtruderBands taskBands(const PrintTask& task);

struct PreExtrude {
    float length0 = 0.0f;
    float length1 = 0.0f;
};

// Word-for-word mode: one body's prime lengths; previousLast is the previous body's last
// extruder (-1 before the first) and becomes this body's last extruder.
PreExtrude preExtrudeFor(const ExtruderBands& bands, std::int32_t& previousLast);
// Plate mode: the same pair for every body of the plate.
PreExtrude platePreExtrude(const ExtruderBands& taskBands);

// Box height of the main mesh less the body's shell value.
float shellHeight(const ModelItem& model);

// The piece interior points when a hole fill is chosen and the body has any; else empty.
std::vector<Vec2> holePointsFor(const ModelItem& model, const PrintParams& params);

}  // namespace qv
