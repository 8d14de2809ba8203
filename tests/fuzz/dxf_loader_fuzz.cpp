// Fuzz target: the DXF loader, through dxflib.
#include <cstdint>
#include <string>

#include "document/loaders/dxf_file_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::DxfFileLoader loader;
    if (loader.loadText(std::string(reinterpret_cast<const char*>(data), size))) {
        qv::OutlineSet out;
        loader.getOutlines(out);
    }
    return 0;
}
