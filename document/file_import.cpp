#include "document/file_import.h"

#include <stdexcept>

#include "document/loaders/outline_importer.h"
#include "platform/file_utils.h"
#include "platform/stl_loader.h"

namespace qv {

std::string readStlModel(ModelItem& item, const Vec3& offset, const std::string& path) {
    if (StlLoader::TooManyTriangles(path, kMaxStlFaces)) return kStlTooLargeWord;
    StlShape shape;
    const std::string error = StlLoader::LoadStl(shape, path, kMaxStlFaces);
    if (error.find("too many triangles") != std::string::npos) return kStlTooLargeWord;
    if (!error.empty() || shape.indices.size() / 3 > kMaxStlFaces) return kStlUnreadableWord;

    BodyMesh mesh;
    mesh.vertices.resize(shape.positions.size());
    for (std::size_t i = 0; i < shape.positions.size(); ++i) mesh.vertices[i].position = shape.positions[i] + offset;
    const std::size_t vertexCount = shape.positions.size();
    mesh.faces.reserve(shape.indices.size() / 3);
    for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3) {
        const std::uint32_t a = shape.indices[i], b = shape.indices[i + 1], c = shape.indices[i + 2];
        if (a == b || b == c || a == c) continue;
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) return kStlUnreadableWord;
        MeshFace face;
        face.vertices[0] = static_cast<std::int32_t>(a);
        face.vertices[1] = static_cast<std::int32_t>(b);
        face.vertices[2] = static_cast<std::int32_t>(c);
        mesh.faces.push_back(face);
    }
    // Every triangle repeated a corner: nothing would be drawn, printed or selectable.
    if (mesh.faces.empty()) return kStlNoFacesWord;
    try {
        mesh.buildMeshTopology();
    } catch (const std::out_of_range&) {
        return kStlUnreadableWord;
    }
    mesh.computeVertexNormals();
    if (!mesh.meanEdgeLengthValid) mesh.computeAverageEdgeLength();
    item.mainMesh = std::move(mesh);
    return {};
}

ImportedFile readImportFile(const std::string& path) {
    ImportedFile result;
    const std::string extension = FileUtils::getInstance()->getFileExtension(path);
    if (extension == ".stl") {
        result.refusalWord = readStlModel(result.model, Vec3(), path);
        result.kind = result.refusalWord.empty() ? ImportKind::Model : ImportKind::Refused;
    } else if (extension == ".cdr" || extension == ".nc" || extension == ".dxf") {
        switch (readOutlines(path, result.outlines, result.contours)) {
            case OutlineRead::Read: result.kind = ImportKind::Drawing; break;
            case OutlineRead::OnlyText:
                result.kind = ImportKind::Refused;
                result.refusalWord = kOnlyTextWord;
                break;
            default:
                result.kind = ImportKind::Refused;
                result.refusalWord = kNoOutlinesWord;
                break;
        }
    }
    return result;
}

}  // namespace qv
