// libFuzzer target for the STL reader: the input is the file's bytes. On success every
// index must name a position and each position must have its normal.
// Built with QV_FUZZ_REPLAY, the same file becomes a plain program that feeds every file
// of the given folders (or the given files) to the target once.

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

#ifdef QV_FUZZ_REPLAY

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t runs = 0;
    auto replay = [&](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++runs;
    };
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) replay(entry.path());
        } else {
            replay(arg);
        }
    }
    std::printf("replayed %zu inputs\n", runs);
    return runs > 0 ? 0 : 1;
}

#endif
