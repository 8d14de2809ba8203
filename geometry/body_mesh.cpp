// Records, lifetime and the topology build of BodyMesh.

#include "geometry/body_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

namespace qv {

// ---- MeshVertex ----------------------------------------------------------------------

void MeshVertex::addIncidentEdge(std::int32_t edge) {
    if (std::find(incidentEdges.begin(), incidentEdges.end(), edge) == incidentEdges.end()) {
        incidentEdges.push_back(edge);
    }
}

void MeshVertex::addIncidentFace(std::int32_t face) {
    if (std::find(incidentFaces.begin(), incidentFaces.end(), face) == incidentFaces.end()) {
        incidentFaces.push_back(face);
    }
}

void MeshVertex::removeIncidentEdge(std::int32_t edge) {
    auto it = std::find(incidentEdges.begin(), incidentEdges.end(), edge);
    if (it != incidentEdges.end()) incidentEdges.erase(it);
}

void MeshVertex::removeIncidentFace(std::int32_t face) {
    auto it = std::find(incidentFaces.begin(), incidentFaces.end(), face);
    if (it != incidentFaces.end()) incidentFaces.erase(it);
}

// ---- BodyMesh lifetime ---------------------------------------------------------------

void BodyMesh::clearBodyMesh() {
    std::vector<MeshVertex>().swap(vertices);
    std::vector<MeshEdge>().swap(edges);
    std::vector<MeshFace>().swap(faces);
    meanEdgeLengthValid = false;
    boundaryMarked = false;
    boundaryClassesDone = false;
    faceAreasValid = false;
}

void BodyMesh::invalidateDerivedData() {
    meanEdgeLengthValid = false;
    boundaryMarked = false;
    boundaryClassesDone = false;
    faceAreasValid = false;
    boundsValid = false;
    bounds.reset();
    pieceCount = -1;
}

// ---- Topology ------------------------------------------------------------------------

namespace {

// Hash of an ordered vertex pair (a <= b). The multiplier belongs to one build (it depends
// on that mesh's vertex count), so concurrent builds never share it. Wrapping unsigned
// arithmetic keeps large meshes well defined.
struct PairHash {
    std::uint32_t multiplier;

    explicit PairHash(std::size_t vertexCount)
        : multiplier(static_cast<std::uint32_t>(100u * static_cast<std::uint32_t>(vertexCount))) {}

    std::uint32_t operator()(std::int32_t a, std::int32_t b) const {
        return static_cast<std::uint32_t>(a) * multiplier + static_cast<std::uint32_t>(b);
    }
};

// Map from an ordered vertex pair to an edge index for one topology build: power-of-two
// bucket heads chained through one node per edge (node i belongs to edge i), so inserting
// allocates nothing per edge. The load factor stays at or below 1.
class EdgeMap {
public:
    EdgeMap(std::size_t vertexCount, std::size_t faceCount, std::size_t edgeCapacity) : hash_(vertexCount) {
        const double wanted = std::trunc(static_cast<double>(vertexCount + faceCount - 2) / 1.0 + 0.5);
        std::size_t buckets = 8;
        while (static_cast<double>(buckets) < wanted) buckets *= 2;
        heads_.assign(buckets, -1);
        mask_ = static_cast<std::uint32_t>(buckets - 1);
        nodes_.reserve(edgeCapacity);
    }

    // Hints the cache about the bucket of (a, b) with a <= b, to be looked up soon.
    void prefetch(std::int32_t a, std::int32_t b) const { __builtin_prefetch(&heads_[hash_(a, b) & mask_]); }

    // The edge of (a, b) with a <= b; when there is none yet, records the pair as the next
    // edge (node i stands for edge i) and returns -1.
    std::int32_t findOrInsert(std::int32_t a, std::int32_t b) {
        const std::uint64_t key = pack(a, b);
        const std::uint32_t h = hash_(a, b);
        for (std::int32_t n = heads_[h & mask_]; n >= 0; n = nodes_[static_cast<std::size_t>(n)].next) {
            if (nodes_[static_cast<std::size_t>(n)].key == key) return n;
        }
        if (nodes_.size() >= heads_.size()) grow();
        const std::uint32_t bucket = h & mask_;
        nodes_.push_back(Node{key, h, heads_[bucket]});
        heads_[bucket] = static_cast<std::int32_t>(nodes_.size() - 1);
        return -1;
    }

private:
    struct Node {
        std::uint64_t key;
        std::uint32_t hash;
        std::int32_t next;
    };

    static std::uint64_t pack(std::int32_t a, std::int32_t b) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
    }

    void grow() {
        heads_.assign(heads_.size() * 2, -1);
        mask_ = static_cast<std::uint32_t>(heads_.size() - 1);
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const std::uint32_t bucket = nodes_[i].hash & mask_;
            nodes_[i].next = heads_[bucket];
            heads_[bucket] = static_cast<std::int32_t>(i);
        }
    }

    PairHash hash_;
    std::vector<std::int32_t> heads_;
    std::vector<Node> nodes_;
    std::uint32_t mask_ = 0;
};

// Add-if-absent for the topology build: faces are linked in increasing index order, so
// the face can only be present as the last entry.
inline void linkFace(MeshVertex& v, std::int32_t face) {
    if (v.incidentFaces.empty() || v.incidentFaces.back() != face) v.incidentFaces.push_back(face);
}

}  // namespace

void BodyMesh::buildMeshTopology() {
    invalidateDerivedData();
    const std::size_t faceCount = faces.size();
    const std::size_t vertexCount = vertices.size();
    if (faceCount < 1 || vertexCount < 1) return;

    // Every index must fit the signed 32-bit links (up to three edges per face).
    constexpr std::size_t kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (vertexCount > kMaxIndex || faceCount > kMaxIndex / 3) {
        throw std::length_error("buildMeshTopology: mesh too large for 32-bit indices");
    }
    // Check every corner before touching anything, so a bad face leaves the mesh as it was.
    const auto vertexLimit = static_cast<std::int32_t>(vertexCount);
    for (std::size_t f = 0; f < faceCount; ++f) {
        for (std::int32_t c : faces[f].vertices) {
            if (c < 0 || c >= vertexLimit) {
                throw std::out_of_range("buildMeshTopology: face " + std::to_string(f) + " has corner " +
                                        std::to_string(c) + " outside " + std::to_string(vertexCount) +
                                        " vertices");
            }
        }
    }

    const std::size_t edgeCapacity = faceCount + vertexCount + 98;
    edges.clear();
    edges.reserve(edgeCapacity);
    EdgeMap map(vertexCount, faceCount, edgeCapacity);

    for (MeshVertex& v : vertices) {
        v.incidentEdges.clear();
        v.incidentFaces.clear();
    }

    for (MeshFace& face : faces) {
        std::fill(std::begin(face.edges), std::end(face.edges), -1);
        std::fill(std::begin(face.neighbours), std::end(face.neighbours), -1);
    }

    constexpr std::size_t kPrefetchAhead = 8;
    MeshVertex* const vs = vertices.data();
    MeshFace* const fs = faces.data();
    for (std::size_t fi = 0; fi < faceCount; ++fi) {
        const auto f = static_cast<std::int32_t>(fi);
        MeshFace& face = fs[fi];
        // The bucket look-ups are random accesses into a large table: start fetching the
        // buckets of a face a few places ahead while this one is linked.
        if (fi + kPrefetchAhead < faceCount) {
            const std::int32_t* ahead = fs[fi + kPrefetchAhead].vertices;
            for (int i = 0; i < 3; ++i) {
                const std::int32_t a = ahead[i], b = ahead[i == 2 ? 0 : i + 1];
                map.prefetch(std::min(a, b), std::max(a, b));
            }
        }
        for (int i = 0; i < 3; ++i) {
            const std::int32_t a = face.vertices[i];
            const std::int32_t b = face.vertices[i == 2 ? 0 : i + 1];
            MeshVertex& va = vs[a];
            MeshVertex& vb = vs[b];
            const auto next = static_cast<std::int32_t>(edges.size());
            const std::int32_t found = map.findOrInsert(std::min(a, b), std::max(a, b));
            if (found < 0) {
                edges.push_back(MeshEdge{a, b, f, -1, 0u, 0.0f});
                va.incidentEdges.push_back(next);
                if (b != a) vb.incidentEdges.push_back(next);
                linkFace(va, f);
                linkFace(vb, f);
                face.edges[i] = next;
            } else {
                MeshEdge& edge = edges[static_cast<std::size_t>(found)];
                // A third face on the same edge replaces the second.
                edge.face1 = f;
                linkFace(va, f);
                linkFace(vb, f);
                face.edges[i] = found;
                face.neighbours[i] = edge.face0;
                MeshFace& first = fs[edge.face0];
                for (int j = 0; j < 3; ++j) {
                    if (first.edges[j] == found) {
                        first.neighbours[j] = f;
                        break;
                    }
                }
            }
        }
    }
    boundaryMarked = false;
}

}  // namespace qv
