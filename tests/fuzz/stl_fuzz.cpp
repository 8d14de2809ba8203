// libFuzzer target for the STL reader: the input is the file's bytes. On success every
// index must name a position and each position must have its normal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/stl_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::StlShape shape;
    const std::string error = qv::StlLoader::LoadStlFromMemory(shape, data, size);
    if (!error.empty()) {
        if (!shape.positions.empty() || !shape.indices.empty()) std::abort();
        return 0;
    }
    if (shape.indices.empty() || shape.indices.size() % 3 != 0) std::abort();
    if (shape.normals.size() != shape.positions.size()) std::abort();
    for (std::uint32_t i : shape.indices)
        if (i >= shape.positions.size()) std::abort();
    return 0;
}
