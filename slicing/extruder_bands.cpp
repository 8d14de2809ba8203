/*
 * Turns ten band tops and extruder codes into a band list and picks each extruder's prime lengths.
 * modelBands scales stored fractions by the main mesh's box height, while taskBands uses the
 * task's heights as stored; both go through bandsFromTops. preExtrudeFor updates previousLast, so
 * bodies must pass through it in print order.
 */
#include "slicing/extruder_bands.h"

#include "slicing/slice_job.h"

namespace qv {

ExtruderCount countExtruders(const std::int32_t extruders[10]) {
    ExtruderCount c;
    for (int i = 0; i < 10; ++i) {
        // Codes other than 0 or 1 count toward neither total, so they always lead to a full band
        // list.
        if (extruders[i] == 1) ++c.ones;
        else if (extruders[i] == 0) ++c.zeros;
    }
    return c;
}

ExtruderBands bandsFromTops(const float tops[10], const std::int32_t extruders[10]) {
    ExtruderBands out;
    const ExtruderCount c = countExtruders(extruders);
    if (c.ones == 10) {
        out.firstExtruder = out.lastExtruder = 1;
        return out;
    }
    if (c.zeros == 10) {
        out.firstExtruder = out.lastExtruder = 0;
        return out;
    }
    // Eleven entries: z 0 takes extruders[0], each tops[i] starts extruders[i+1], and tops[9]
    // repeats extruders[9] as the closing entry.
    out.bands.push_back({0.0f, extruders[0]});
    for (int i = 0; i < 9; ++i) out.bands.push_back({tops[i], extruders[i + 1]});
    out.bands.push_back({tops[9], extruders[9]});
    out.firstExtruder = extruders[0];
    out.lastExtruder = extruders[9];
    return out;
}

ExtruderBands modelBands(const ModelItem& model) {
    const AABB box = meshBox(model.mainMesh);
    const float height = box._max.z - box._min.z;
    float tops[10];
    for (int i = 0; i < 10; ++i) tops[i] = height * model.layerBands.tops[i];
    return bandsFromTops(tops, model.layerBands.extruders);
}

ExtruderBands taskBands(const PrintTask& task) { return bandsFromTops(task.bandHeights, task.bandExtruders); }

PreExtrude preExtrudeFor(const ExtruderBands& bands, std::int32_t& previousLast) {
    // A previousLast of -1 matches no extruder, so the first body always gets the longer prime
    // pair.
    const bool same = bands.firstExtruder == previousLast;
    PreExtrude p;
    if (bands.firstExtruder != 0) {
        p = same ? PreExtrude{0.0f, 200.0f} : PreExtrude{70.0f, 650.0f};
    } else {
        p = same ? PreExtrude{200.0f, 0.0f} : PreExtrude{650.0f, 70.0f};
    }
    previousLast = bands.lastExtruder;
    return p;
}

PreExtrude platePreExtrude(const ExtruderBands& taskBands) {
    return taskBands.firstExtruder != 0 ? PreExtrude{70.0f, 650.0f} : PreExtrude{650.0f, 70.0f};
}

float shellHeight(const ModelItem& model) {
    const AABB box = meshBox(model.mainMesh);
    // Example: a 50 mm tall box with topBoardOffset 3 gives 47.
    return (box._max.z - box._min.z) - model.topBoardOffset;
}

std::vector<Vec2> holePointsFor(const ModelItem& model, const PrintParams& params) {
    if (params.meshShape < 0 || model.interiorPoints.empty()) return {};
    return model.interiorPoints;
}

}  // namespace qv
