// Records, lifetime and the topology build of BodyMesh.

#include "geometry/body_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "geometry/debug_assert.h"

namespace qv {

namespace {

// Whether the edge runs between a and b, either way round.
[[maybe_unused]] bool edgeJoins(const MeshEdge& e, std::int32_t a, std::int32_t b) {
    return (e.start == a && e.end == b) || (e.start == b && e.end == a);
}

}  // namespace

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

    edges.clear();
    edges.reserve(faceCount + vertexCount + 98);

    for (MeshVertex& v : vertices) {
        v.incidentEdges.clear();
        v.incidentFaces.clear();
    }

    // An edge is found again through the edges already linked at its ends: every edge made
    // so far is listed at both its ends, so the shorter of the two lists (a few entries)
    // holds it if it exists. A vertex pair has one edge whichever way round it is met.
    // Each edge's ends xor-ed, side by side: every edge in a vertex's list has that vertex
    // as an end, so in the list of a or b the edge with key a ^ b is the one between them,
    // and the search reads four bytes an edge instead of the whole record.
    // At most three edges a face; the room past the edges made is never touched.
    const auto endKeys = std::make_unique_for_overwrite<std::int32_t[]>(3 * faceCount);
    std::int32_t* const keys = endKeys.get();
    constexpr std::size_t kPrefetchAhead = 8;
    MeshVertex* const vs = vertices.data();
    MeshFace* const fs = faces.data();
    for (std::size_t fi = 0; fi < faceCount; ++fi) {
        const auto f = static_cast<std::int32_t>(fi);
        MeshFace& face = fs[fi];
        // Cleared as each face comes: only faces before it (or itself) are linked to.
        std::fill(std::begin(face.edges), std::end(face.edges), -1);
        std::fill(std::begin(face.neighbours), std::end(face.neighbours), -1);
        // The corners are random accesses into a large array: start fetching those of a
        // face a few places ahead while this one is linked.
        if (fi + kPrefetchAhead < faceCount) {
            for (const std::int32_t c : fs[fi + kPrefetchAhead].vertices) __builtin_prefetch(&vs[c]);
        }
        // Side i runs from corner i to corner i + 1.
        auto linkSide = [&](int i, std::int32_t a, std::int32_t b) {
            MeshVertex& va = vs[a];
            MeshVertex& vb = vs[b];
            const IndexList& shorter =
                va.incidentEdges.size() <= vb.incidentEdges.size() ? va.incidentEdges : vb.incidentEdges;
            const std::int32_t key = a ^ b;
            std::int32_t found = -1;
            for (const std::int32_t e : shorter) {
                QV_ASSERT(e >= 0 && static_cast<std::size_t>(e) < edges.size());
                if (keys[e] == key) {
                    found = e;
                    break;
                }
            }
            // The key names one edge only because every edge listed at a vertex ends there.
            QV_ASSERT(found < 0 || edgeJoins(edges[static_cast<std::size_t>(found)], a, b));
            if (found < 0) {
                const auto next = static_cast<std::int32_t>(edges.size());
                QV_ASSERT(edges.size() < 3 * faceCount);
                edges.push_back(MeshEdge{a, b, f, -1, 0u, 0.0f});
                keys[next] = key;
                va.incidentEdges.push_back(next);
                if (b != a) vb.incidentEdges.push_back(next);
                face.edges[i] = next;
                return;
            }
            MeshEdge& edge = edges[static_cast<std::size_t>(found)];
            // A third face on the same edge replaces the second.
            edge.face1 = f;
            face.edges[i] = found;
            face.neighbours[i] = edge.face0;
            MeshFace& first = fs[edge.face0];
            for (int j = 0; j < 3; ++j) {
                if (first.edges[j] == found) {
                    first.neighbours[j] = f;
                    break;
                }
            }
        };
        const std::int32_t c0 = face.vertices[0], c1 = face.vertices[1], c2 = face.vertices[2];
        linkSide(0, c0, c1);
        linkSide(1, c1, c2);
        linkSide(2, c2, c0);
        // Faces come in increasing order, so no list holds this one yet: each corner takes
        // it once, a corner repeated in a collapsed face too.
        vs[c0].incidentFaces.push_back(f);
        if (c1 != c0) vs[c1].incidentFaces.push_back(f);
        if (c2 != c0 && c2 != c1) vs[c2].incidentFaces.push_back(f);
    }
    boundaryMarked = false;
}

}  // namespace qv
