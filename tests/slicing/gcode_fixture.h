#pragma once
// Small G-code texts for the slicing tests: written to a temporary folder and read back.

#include <string>
#include <vector>

#include "slicing/gcode_parser.h"
#include "testkit/temp_dir.h"

namespace qv::slicingtest {

struct Loaded {
    int result = -1;
    std::vector<GcodeLayer> layers;
    long long dropped = 0;
    long long skippedLines = 0;
    std::string error;
};

inline Loaded loadText(const testkit::TempDir& dir, const std::string& text, const std::string& name = "t.g") {
    Loaded l;
    GcodeParser parser;
    l.result = parser.loadGcodeFile(dir.write(name, text), l.layers);
    l.dropped = parser.droppedMoves();
    l.skippedLines = parser.skippedLongLines();
    l.error = parser.lastError();
    return l;
}

inline std::vector<GcodePoint> allPoints(const std::vector<GcodeLayer>& layers) {
    std::vector<GcodePoint> out;
    for (const auto& layer : layers)
        for (const auto& path : layer) out.insert(out.end(), path.points.begin(), path.points.end());
    return out;
}

inline GcodePoint point(float x, float y, float z, double e, float feed = 1200.0f,
                        std::uint8_t code = kExtruder0Code, std::uint8_t model = 1) {
    GcodePoint p;
    p.position = Vec3(x, y, z);
    p.feed = feed;
    p.extrusion = e;
    p.extruderCode = code;
    p.modelFlag = model;
    return p;
}

}  // namespace qv::slicingtest
