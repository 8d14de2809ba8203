// Fuzz target: the ".gx" printer package as the G-code reader opens it (header, offsets,
// then the G-code block).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "slicing/gcode_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader takes a path and knows a package by its extension.
    static const std::string path = "/tmp/qv-gx-fuzz-" + std::to_string(::getpid()) + ".gx";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    qv::GcodeParser parser;
    std::vector<qv::GcodeLayer> layers;
    parser.loadGcodeFile(path, layers);
    std::remove(path.c_str());
    return 0;
}
