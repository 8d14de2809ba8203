// Fuzz target: the G-code reader, then the estimate and the preview model built on what
// it read. The same input read in small pieces on worker threads must give the same read
// as the read in one run, bit for bit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "slicing/gcode_model.h"
#include "slicing/gcode_parser.h"

namespace {

template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool sameRead(const std::vector<qv::GcodeLayer>& a, const std::vector<qv::GcodeLayer>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t l = 0; l < a.size(); ++l) {
        if (a[l].size() != b[l].size()) return false;
        for (std::size_t k = 0; k < a[l].size(); ++k) {
            const qv::GcodePath& pa = a[l][k];
            const qv::GcodePath& pb = b[l][k];
            if (!sameBits(pa.lineHeight, pb.lineHeight) || pa.points.size() != pb.points.size()) return false;
            for (std::size_t i = 0; i < pa.points.size(); ++i) {
                const qv::GcodePoint& x = pa.points[i];
                const qv::GcodePoint& y = pb.points[i];
                if (!sameBits(x.position, y.position) || !sameBits(x.feed, y.feed) ||
                    !sameBits(x.extrusion, y.extrusion) || x.extruderCode != y.extruderCode ||
                    x.modelFlag != y.modelFlag)
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path: the input goes to a file of this process.
    static const std::string path = "/tmp/qv-gcode-fuzz-" + std::to_string(::getpid()) + ".g";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qv::GcodeParser parser;
    std::vector<qv::GcodeLayer> layers;
    const int result = parser.loadGcodeFile(path, layers);
    qv::GcodeParser inPieces;
    inPieces.setPieceBytes(7);
    std::vector<qv::GcodeLayer> again;
    if (inPieces.loadGcodeFile(path, again) != result || !sameRead(layers, again) ||
        inPieces.droppedMoves() != parser.droppedMoves() || inPieces.skippedLongLines() != parser.skippedLongLines())
        std::abort();
    if (result == 0) {
        qv::GcodeModel model(path);
        model.prepare(layers);
    }
    std::remove(path.c_str());
    return 0;
}
