// Fuzz target: qvslicer's rewrite of the engine's G-code, in one pass and side by side in
// stretches. The input's first byte switches the rules on (bit 0: runs start slow, 1: small
// layers slow down, 2: overhangs capped, 3: a new colour's share, 4: the purge, 5: the first
// layer's extrusion scaled, 6: bodies printed one after another standing on the bed), its
// second gives the stretch size (1 to 256 bytes); the rest is the G-code, moves with or
// without their X and Y alike.
//
// Whatever the G-code, the stretches in order are the one pass's text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tools/qvslicer/gcode_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::qvslicer;
    if (size < 2) return 0;
    const unsigned rules = data[0];
    const std::size_t pieceBytes = std::size_t{data[1]} + 1;
    const std::string_view gcode(reinterpret_cast<const char*>(data) + 2, size - 2);
    LayingSpeeds speeds;
    speeds.lineWidth = 0.5;
    if (rules & 1u) {
        speeds.startRatio = 0.6;
        speeds.startDistance = 8.0;
    }
    if (rules & 2u) {
        speeds.slowArea = 20.0;
        speeds.slowRate = 0.7;
        speeds.slowestFeed = 300.0;
    }
    if (rules & 4u) speeds.overhangFeed = 1000.0;
    ToolChangeRules change;
    if (rules & 8u) change.interfaceSpeed = 0.5;
    if (rules & 16u) {
        change.purgeLength = 3.0;
        change.purgeLift = 2.0;
        change.ePerMm = 0.03;
        change.toolchangeRetract[0] = 1.0;
        change.toolchangeRetract[1] = 2.0;
    }
    if (rules & 64u) {
        // Two bodies, x 100 to 110 and -10 to 0 (y -5 to 5), their zones their footprints.
        for (const double x0 : {100.0, -10.0}) {
            StandingBody b;
            b.own.area = {{{std::llround(x0 * 1000), -5000}, {std::llround(x0 * 1000) + 10000, -5000},
                           {std::llround(x0 * 1000) + 10000, 5000}, {std::llround(x0 * 1000), 5000}}};
            b.own.minX = x0;
            b.own.maxX = x0 + 10.0;
            b.own.minY = -5.0;
            b.own.maxY = 5.0;
            b.purge = b.travel = b.own;
            b.top = 6.0;
            change.bodies.push_back(b);
        }
    }
    FirstLayerExtrusion first;
    if (rules & 32u) {
        first.scale = 1.5;
        first.tops = {300, 600};
    }
    const std::map<long long, double> thicknessAt{{600, 0.25}};
    const std::string whole = rewriteGcode(gcode, thicknessAt, first, speeds, change);
    std::string joined;
    for (const std::string& piece : rewriteGcodeInPieces(gcode, thicknessAt, pieceBytes, first, speeds, change))
        joined += piece;
    if (joined != whole) std::abort();
    return 0;
}
