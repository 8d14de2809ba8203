/*
 * Helpers shared by the slicing tests. loadText writes a G-code text into a temporary folder,
 * reads it with a new GcodeParser and copies the result code, layers and counters into a Loaded.
 * allPoints flattens those layers into one point list. firstDifference compares two reads field by
 * field, and point builds a GcodePoint with defaults.
 */
#pragma once
// Small G-code texts for the slicing tests: written to a temporary folder and read back.

#include <cstring>
#include <string>
#include <vector>

#include "slicing/gcode_parser.h"
#include "testkit/temp_dir.h"

namespace qv::slicingtest {

// Result of one parse, copied out so the parser can go out of scope: the return code of
// loadGcodeFile, the layers, the dropped-move and skipped-line counters, and the error text.
struct Loaded {
    int result = -1;
    std::vector<GcodeLayer> layers;
    long long dropped = 0;
    long long skippedLines = 0;
    std::string error;
};

// A new parser per call means counters and errors from an earlier load never carry over. They are
// read after the load, so they describe this file only.
inline Loaded loadText(const testkit::TempDir& dir, const std::string& text, const std::string& name = "t.g") {
    Loaded l;
    GcodeParser parser;
    l.result = parser.loadGcodeFile(dir.write(name, text), l.layers);
    l.dropped = parser.droppedMoves();
    l.skippedLines = parser.skippedLongLines();
    l.error = parser.lastError();
    return l;
}

// Concatenates points in layer order, then path order, with no merging. A point that both ends one
// path and starts the next appears twice.
inline std::vector<GcodePoint> allPoints(const std::vector<GcodeLayer>& layers) {
    std::vector<GcodePoint> out;
    for (const auto& layer : layers)
        for (const auto& path : layer) out.insert(out.end(), path.points.begin(), path.points.end());
    return out;
}

// Empty when the two reads are the same bit for bit (layers, paths, line heights, every
// field of every point), otherwise where they first differ.
inline std::string firstDifference(const std::vector<GcodeLayer>& a, const std::vector<GcodeLayer>& b) {
    // memcmp compares bits. So 0.0 and -0.0 count as different, and two NaNs with the same bits
    // count as equal, which == on floats would not do.
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    // Sizes are checked before each loop, so indexing never runs past the shorter of the two
    // reads.
    if (a.size() != b.size()) return "layer count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (std::size_t l = 0; l < a.size(); ++l) {
        const std::string at = "layer " + std::to_string(l);
        if (a[l].size() != b[l].size()) return at + ": path count";
        for (std::size_t k = 0; k < a[l].size(); ++k) {
            const GcodePath& pa = a[l][k];
            const GcodePath& pb = b[l][k];
            const std::string in = at + " path " + std::to_string(k);
            if (!same(pa.lineHeight, pb.lineHeight)) return in + ": line height";
            if (pa.points.size() != pb.points.size()) return in + ": point count";
            for (std::size_t i = 0; i < pa.points.size(); ++i) {
                const GcodePoint& x = pa.points[i];
                const GcodePoint& y = pb.points[i];
                if (!same(x.position, y.position) || !same(x.feed, y.feed) || !same(x.extrusion, y.extrusion) ||
                    x.extruderCode != y.extruderCode || x.modelFlag != y.modelFlag)
                    return in + " point " + std::to_string(i);
            }
        }
    }
    return "";
}

// By default a point uses feed 1200, extruder 0 and model flag 1. Tests pass code or model to
// build extruder-1 or support points.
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
