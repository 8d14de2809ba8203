// Fuzz target: the DXF loader, through dxflib.
#include <cstdint>
#include <string>

#include "document/loaders/dxf_file_loader.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The import's diagnostic lines would only slow the fuzzer down.
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    qv::DxfFileLoader loader;
    if (loader.loadText(std::string(reinterpret_cast<const char*>(data), size))) {
        qv::OutlineSet out;
        loader.getOutlines(out);
    }
    return 0;
}
