#include "shell/view3d/stl_model.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "builders/model_item.h"
#include "platform/file_utils.h"
#include "platform/stl_loader.h"

namespace qv {

namespace {

// A binary STL states its triangle count in bytes 80..83; a file whose size matches that
// count is binary, and the count can be refused before anything is read.
bool binaryCountTooLarge(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size < 84) return false;
    std::ifstream in(path, std::ios::binary);
    unsigned char header[84];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    const std::uint64_t count = static_cast<std::uint64_t>(header[80]) | (static_cast<std::uint64_t>(header[81]) << 8) |
                                (static_cast<std::uint64_t>(header[82]) << 16) |
                                (static_cast<std::uint64_t>(header[83]) << 24);
    return size == 84 + 50 * count && count > kMaxStlFaces;
}

}  // namespace

bool loadStlModel(ModelItem& item, const Vec3& offset, const std::string& name) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(name);
    if (path.empty() || binaryCountTooLarge(path)) return false;
    StlShape shape;
    if (!StlLoader::LoadStl(shape, path, kMaxStlFaces).empty()) return false;
    if (shape.indices.size() / 3 > kMaxStlFaces) return false;

    BodyMesh mesh;
    mesh.vertices.resize(shape.positions.size());
    for (std::size_t i = 0; i < shape.positions.size(); ++i) mesh.vertices[i].position = shape.positions[i] + offset;
    const std::size_t vertexCount = shape.positions.size();
    mesh.faces.reserve(shape.indices.size() / 3);
    for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3) {
        const std::uint32_t a = shape.indices[i], b = shape.indices[i + 1], c = shape.indices[i + 2];
        if (a == b || b == c || a == c) continue;
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) return false;
        MeshFace face;
        face.vertices[0] = static_cast<std::int32_t>(a);
        face.vertices[1] = static_cast<std::int32_t>(b);
        face.vertices[2] = static_cast<std::int32_t>(c);
        mesh.faces.push_back(face);
    }
    try {
        mesh.buildMeshTopology();
    } catch (const std::out_of_range&) {
        return false;
    }
    mesh.computeVertexNormals();
    if (!mesh.meanEdgeLengthValid) mesh.computeAverageEdgeLength();
    item.mainMesh = std::move(mesh);
    return true;
}

}  // namespace qv
