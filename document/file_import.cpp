#include "document/file_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "document/loaders/outline_importer.h"
#include "platform/file_utils.h"
#include "platform/stl_loader.h"

namespace qv {

namespace {

using Corners = std::array<std::uint32_t, 3>;

// How far apart two of the file's positions must be, and how far a corner must stand off
// the line through the other two, to count: 4 steps of float precision (2^-23 relative,
// so 2^-21) at the size of the coordinates, and never less than at 1 mm. Below that the
// exporter's own rounding to float could have made the difference; a face no higher than
// that has no area that can be drawn, picked or printed (the program's finest unit is 1 um,
// about 2000 times more than at 1 mm).
double flatTolerance(const Vec3& a, const Vec3& b, const Vec3& c) {
    double scale = 1.0;
    for (const Vec3* p : {&a, &b, &c})
        scale = std::max({scale, std::fabs(double(p->x)), std::fabs(double(p->y)), std::fabs(double(p->z))});
    return std::ldexp(scale, -21);
}

struct D3 {
    double x, y, z;
};
D3 minus(const Vec3& a, const Vec3& b) { return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z}; }
double length(const D3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Corner k of the face (0..2) whose opposite edge is the longest, and the face's height over
// that edge.
struct FaceShape {
    int apex = 0;
    double height = 0;
    double shortestEdge = 0;
};
FaceShape shapeOf(const std::vector<Vec3>& p, const Corners& f) {
    FaceShape s;
    double edge[3];  // edge[k]: from corner k+1 to corner k+2, opposite corner k
    for (int k = 0; k < 3; ++k) edge[k] = length(minus(p[f[(k + 2) % 3]], p[f[(k + 1) % 3]]));
    s.apex = static_cast<int>(std::max_element(edge, edge + 3) - edge);
    s.shortestEdge = *std::min_element(edge, edge + 3);
    const D3 u = minus(p[f[1]], p[f[0]]), v = minus(p[f[2]], p[f[0]]);
    const D3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    s.height = edge[s.apex] > 0 ? length(n) / edge[s.apex] : 0;
    return s;
}

bool isFlat(const std::vector<Vec3>& p, const Corners& f) {
    if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) return true;
    return shapeOf(p, f).height <= flatTolerance(p[f[0]], p[f[1]], p[f[2]]);
}

std::uint64_t edgeKey(std::uint32_t from, std::uint32_t to) { return (std::uint64_t(from) << 32) | to; }

// Drops the faces that have no area, keeping a closed surface closed where it was. A face
// with an edge shorter than the tolerance (a vanishingly small one) has that edge's two
// corners made one, which also removes its neighbour across that edge as the surface
// closes over the point. A needle (a corner on, or within the tolerance of, the opposite
// edge) is removed by splitting the face across its long edge at that corner, so its two
// short edges meet the two halves. Faces still flat after that are dropped.
std::vector<Corners> dropFlatFaces(const std::vector<Vec3>& positions, std::vector<Corners> faces) {
    // Corners closer than the tolerance become the first of them.
    std::vector<std::uint32_t> same(positions.size());
    std::iota(same.begin(), same.end(), 0u);
    const auto root = [&same](std::uint32_t v) {
        while (same[v] != v) v = same[v] = same[same[v]];
        return v;
    };
    for (const Corners& f : faces) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = root(f[k]), b = root(f[(k + 1) % 3]);
            if (a == b) continue;
            if (length(minus(positions[a], positions[b])) <= flatTolerance(positions[a], positions[b], positions[b]))
                same[std::max(a, b)] = std::min(a, b);
        }
    }
    for (Corners& f : faces)
        for (std::uint32_t& v : f) v = root(v);

    std::vector<bool> alive(faces.size());
    std::unordered_map<std::uint64_t, std::size_t> byEdge;  // directed edge -> a live face holding it
    std::vector<std::size_t> needles;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Corners& f = faces[i];
        if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) continue;
        alive[i] = true;
        for (int k = 0; k < 3; ++k) byEdge[edgeKey(f[k], f[(k + 1) % 3])] = i;
        if (isFlat(positions, f)) needles.push_back(i);
    }
    const auto forget = [&](std::size_t h) {
        for (int k = 0; k < 3; ++k) {
            const auto it = byEdge.find(edgeKey(faces[h][k], faces[h][(k + 1) % 3]));
            if (it != byEdge.end() && it->second == h) byEdge.erase(it);
        }
    };
    // Each split adds one face; the bound keeps a hostile file from splitting for ever.
    std::size_t splitsLeft = faces.size();
    for (std::size_t n = 0; n < needles.size(); ++n) {
        const std::size_t i = needles[n];
        if (!alive[i]) continue;
        const Corners f = faces[i];
        alive[i] = false;
        forget(i);
        const int apex = shapeOf(positions, f).apex;
        const std::uint32_t m = f[apex], from = f[(apex + 1) % 3], to = f[(apex + 2) % 3];
        // The neighbour runs the long edge the other way: (to, from, x).
        const auto across = byEdge.find(edgeKey(to, from));
        if (across == byEdge.end() || splitsLeft == 0) continue;
        const std::size_t j = across->second;
        Corners g = faces[j];
        while (!(g[0] == to && g[1] == from)) std::rotate(g.begin(), g.begin() + 1, g.end());
        const std::uint32_t x = g[2];
        if (x == m) continue;
        --splitsLeft;
        forget(j);
        faces[j] = {to, m, x};
        faces.push_back({m, from, x});
        alive.push_back(true);
        for (const std::size_t h : {j, faces.size() - 1}) {
            const Corners& e = faces[h];
            for (int k = 0; k < 3; ++k) byEdge[edgeKey(e[k], e[(k + 1) % 3])] = h;
            if (isFlat(positions, e)) needles.push_back(h);
        }
    }
    std::vector<Corners> kept;
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (alive[i] && !isFlat(positions, faces[i])) kept.push_back(faces[i]);
    return kept;
}

bool stopAsked(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

}  // namespace

std::string readStlModel(ModelItem& item, const Vec3& offset, const std::string& path,
                         const std::atomic<bool>* cancel) {
    if (StlLoader::TooManyTriangles(path, kMaxStlFaces)) return kStlTooLargeWord;
    StlShape shape;
    const std::string error = StlLoader::LoadStl(shape, path, kMaxStlFaces, cancel);
    // Each step after the read takes a while on a large model: a cancel is seen between them.
    if (stopAsked(cancel)) return kStlUnreadableWord;
    if (error.find("too many triangles") != std::string::npos) return kStlTooLargeWord;
    if (!error.empty() || shape.indices.size() / 3 > kMaxStlFaces) return kStlUnreadableWord;

    const std::size_t vertexCount = shape.positions.size();
    std::vector<Corners> faces;
    faces.reserve(shape.indices.size() / 3);
    for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3) {
        const Corners f{shape.indices[i], shape.indices[i + 1], shape.indices[i + 2]};
        if (f[0] >= vertexCount || f[1] >= vertexCount || f[2] >= vertexCount) return kStlUnreadableWord;
        faces.push_back(f);
    }
    faces = dropFlatFaces(shape.positions, std::move(faces));
    if (stopAsked(cancel)) return kStlUnreadableWord;
    // Every triangle was flat: nothing would be drawn, printed or selectable.
    if (faces.empty()) return kStlNoFacesWord;

    // Only the positions that a face uses, in the file's order.
    std::vector<std::int32_t> newIndex(vertexCount, -1);
    for (const Corners& f : faces)
        for (std::uint32_t v : f) newIndex[v] = 0;
    BodyMesh mesh;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (newIndex[v] < 0) continue;
        newIndex[v] = static_cast<std::int32_t>(mesh.vertices.size());
        mesh.vertices.emplace_back();
        mesh.vertices.back().position = shape.positions[v] + offset;
    }
    mesh.faces.reserve(faces.size());
    for (const Corners& f : faces) {
        MeshFace face;
        for (int k = 0; k < 3; ++k) face.vertices[k] = newIndex[f[k]];
        mesh.faces.push_back(face);
    }
    if (stopAsked(cancel)) return kStlUnreadableWord;
    try {
        mesh.buildMeshTopology();
    } catch (const std::out_of_range&) {
        return kStlUnreadableWord;
    }
    if (stopAsked(cancel)) return kStlUnreadableWord;
    mesh.computeVertexNormals();
    if (!mesh.meanEdgeLengthValid) mesh.computeAverageEdgeLength();
    item.mainMesh = std::move(mesh);
    return {};
}

ImportedFile readImportFile(const std::string& path, const std::atomic<bool>* cancel) {
    ImportedFile result;
    const std::string extension = FileUtils::getInstance()->getFileExtension(path);
    if (extension == ".stl") {
        result.refusalWord = readStlModel(result.model, Vec3(), path, cancel);
        result.kind = result.refusalWord.empty() ? ImportKind::Model : ImportKind::Refused;
    } else if (extension == ".cdr" || extension == ".nc" || extension == ".dxf") {
        switch (readOutlines(path, result.outlines, result.contours, cancel)) {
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
    // Whatever was read by then is dropped: nobody is waiting for it.
    if (stopAsked(cancel)) {
        result = ImportedFile();
        result.kind = ImportKind::Stopped;
    }
    return result;
}

}  // namespace qv
