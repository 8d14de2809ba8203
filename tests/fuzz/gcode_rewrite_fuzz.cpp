// Fuzz target: qvslicer's rewrite of the engine's G-code, in one pass and side by side in
// stretches. The input's first byte switches the rules on (bit 0: runs start slow, 1: small
// layers slow down, 2: overhangs capped, 3: a new colour's share, 4: the purge, 5: the first
// layer's extrusion scaled), its second gives the stretch size (1 to 256 bytes); the rest is
// the G-code.
//
// Whatever the G-code, the stretches in order are the one pass's text.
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
