// Fuzz target: qvslicer's reader of the layer-loop files (".gp") through its public entry,
// then what qvslicer does with the layers it read: the brim loops of the first layer and
// the stair-step mesh handed to the engine. The input is a file's bytes.
//
// A file the reader accepts gives layers whose flags match their loops, and a mesh whose
// faces name its vertices.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "tools/qvslicer/qvslicer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::qvslicer;
    const std::string path = qv::fuzz::writeInput("input.gp", data, size);
    std::vector<GpLayer> layers;
    std::string error;
    if (!readGpFile(path, layers, error)) return 0;
    for (const GpLayer& layer : layers) {
        if (!layer.loops || layer.flags().size() != layer.paths().size()) std::abort();
    }
    if (layers.empty()) return 0;
    if (brimLoopsOfFirstLayer(*layers.front().loops).size() != layers.front().paths().size()) std::abort();
    TriangleMesh mesh;
    if (!stairStepMesh(layers, LoopRules{}, mesh, error)) return 0;
    for (const auto& face : mesh.faces) {
        for (std::int32_t corner : face) {
            if (corner < 0 || static_cast<std::size_t>(corner) >= mesh.vertices.size()) std::abort();
        }
    }
    return 0;
}
