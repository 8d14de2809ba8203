// Fuzz target: the G-code reader, then the estimate and the preview model built on what
// it read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "slicing/gcode_model.h"
#include "slicing/gcode_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path: the input goes to a file of this process.
    static const std::string path = "/tmp/qv-gcode-fuzz-" + std::to_string(::getpid()) + ".g";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qv::GcodeParser parser;
    std::vector<qv::GcodeLayer> layers;
    if (parser.loadGcodeFile(path, layers) == 0) {
        qv::GcodeModel model(path);
        model.prepare(layers);
    }
    std::remove(path.c_str());
    return 0;
}
