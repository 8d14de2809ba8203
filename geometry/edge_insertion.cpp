// Point insertion on chosen edges and the local re-linking that follows it. The roof
// builders refine a cap many times over; rebuilding the whole topology each time would
// renumber every edge they hold, so only the faces around the split edges are re-linked.

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "geometry/body_mesh.h"

namespace qv {

namespace {

std::size_t idx(std::int32_t i) { return static_cast<std::size_t>(i); }

std::int32_t tableEntry(const std::vector<std::int32_t>& edgeVertex, std::int32_t e) {
    return e >= 0 && idx(e) < edgeVertex.size() ? edgeVertex[idx(e)] : -1;
}

// Neighbour vertices of one vertex of the region and the edges that lead to them.
struct LocalLinks {
    // A vertex has a handful of neighbours: the lists stay inline, with no heap block each.
    IndexList neighbours;
    IndexList edges;

    void enter(std::int32_t vertex, std::int32_t edge) {
        neighbours.push_back(vertex);
        edges.push_back(edge);
    }

    std::int32_t edgeTo(std::int32_t vertex) const {
        for (std::size_t i = 0; i < neighbours.size(); ++i) {
            if (neighbours[i] == vertex) return edges[i];
        }
        return -1;
    }
};

// A set of indices, each given a number in the order it was first added: open addressing
// in one array, since the re-linking looks at a few dozen vertices, edges and faces per
// call and a node per entry would cost an allocation each.
class IndexNumbers {
public:
    explicit IndexNumbers(std::size_t expected) { resize(expected); }

    // The number of key, or -1 when it was never added.
    std::int32_t find(std::int32_t key) const {
        for (std::size_t i = start(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return slots_[i].number;
            if (slots_[i].number < 0) return -1;
        }
    }
    // The number of key; a key not yet added gets the next number and fresh is set.
    std::int32_t add(std::int32_t key, bool& fresh) {
        if (2 * (count_ + 1) > slots_.size()) resize(count_ + 1);
        std::size_t i = start(key);
        while (slots_[i].number >= 0) {
            if (slots_[i].key == key) {
                fresh = false;
                return slots_[i].number;
            }
            i = (i + 1) & mask_;
        }
        slots_[i] = Slot{key, static_cast<std::int32_t>(count_++)};
        fresh = true;
        return slots_[i].number;
    }
    bool insert(std::int32_t key) {
        bool fresh = false;
        add(key, fresh);
        return fresh;
    }

private:
    struct Slot {
        std::int32_t key = 0;
        std::int32_t number = -1;  // -1: empty
    };
    std::size_t start(std::int32_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(key) * 0x9E3779B1u) >> 7) & mask_;
    }
    void resize(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        if (capacity <= slots_.size()) return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (const Slot& s : old) {
            if (s.number < 0) continue;
            std::size_t i = start(s.key);
            while (slots_[i].number >= 0) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
};

}  // namespace

bool BodyMesh::insertEdgePoints(std::vector<std::int32_t>& outFaces, const std::vector<std::int32_t>& edgeList,
                                std::vector<Vec3> points) {
    if (edgeList.empty()) return true;
    // Check everything first so that a bad list leaves the mesh as it was.
    if (points.size() < edgeList.size()) throw std::out_of_range("insertEdgePoints: fewer points than edges");
    for (std::int32_t e : edgeList) {
        if (e < 0 || idx(e) >= edges.size()) throw std::out_of_range("insertEdgePoints: edge out of range");
    }

    const std::size_t first = vertices.size();
    vertices.resize(first + edgeList.size());
    std::vector<std::int32_t> edgeVertex(edges.size(), -1);
    for (std::size_t i = 0; i < edgeList.size(); ++i) {
        vertices[first + i].position = points[i];
        edgeVertex[idx(edgeList[i])] = static_cast<std::int32_t>(first + i);
    }

    std::vector<std::int32_t> toSplit;
    collectEdgeFaces(edgeList, toSplit);
    const std::int32_t faceCount = splitFacesAtEdgePoints(outFaces, edgeList, toSplit, edgeVertex);
    faces.resize(idx(faceCount));

    refineRegion(outFaces, edgeVertex);
    updateNormalsForFaces(outFaces);

    // New faces and edges carry none of the cached data yet.
    faceAreasValid = false;
    boundaryMarked = false;
    boundaryClassesDone = false;
    meanEdgeLengthValid = false;
    boundsValid = false;
    return true;
}

std::int32_t BodyMesh::collectEdgeFaces(const std::vector<std::int32_t>& edgeList,
                                        std::vector<std::int32_t>& outFaces) {
    clearFaceMarks();
    std::int32_t count = 0;
    for (std::int32_t e : edgeList) {
        const MeshEdge& edge = edges.at(idx(e));
        for (std::int32_t f : {edge.face0, edge.face1}) {
            if (f < 0) continue;
            MeshFace& face = faces.at(idx(f));
            if (face.flags & (kMeshMarkBit | kFaceDegenerateBit)) continue;
            face.flags |= kMeshMarkBit;
            outFaces.push_back(f);
            ++count;
        }
    }
    return count;
}

std::int32_t BodyMesh::splitFacesAtEdgePoints(std::vector<std::int32_t>& outFaces,
                                              const std::vector<std::int32_t>& edgeList,
                                              const std::vector<std::int32_t>& facesToSplit,
                                              const std::vector<std::int32_t>& edgeVertex) {
    std::vector<char> isSplit(edges.size(), 0);
    for (std::int32_t e : edgeList) isSplit.at(idx(e)) = 1;

    auto next = static_cast<std::int32_t>(faces.size());
    faces.resize(faces.size() + 3 * facesToSplit.size());
    outFaces.reserve(outFaces.size() + 3 * facesToSplit.size());

    auto addFace = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        MeshFace& face = faces[idx(next)];
        face.vertices[0] = a;
        face.vertices[1] = b;
        face.vertices[2] = c;
        outFaces.push_back(next++);
    };
    auto setCorners = [&](std::int32_t f, std::int32_t a, std::int32_t b, std::int32_t c) {
        MeshFace& face = faces[idx(f)];
        face.vertices[0] = a;
        face.vertices[1] = b;
        face.vertices[2] = c;
    };
    auto distance = [&](std::int32_t a, std::int32_t b) {
        return (vertices.at(idx(a)).position - vertices.at(idx(b)).position).length();
    };

    for (std::int32_t f : facesToSplit) {
        outFaces.push_back(f);
        const std::int32_t p0 = faces.at(idx(f)).vertices[0];
        const std::int32_t p1 = faces[idx(f)].vertices[1];
        const std::int32_t p2 = faces[idx(f)].vertices[2];
        const std::int32_t e01 = findEdgeBetween(p0, p1);
        const std::int32_t e12 = findEdgeBetween(p1, p2);
        const std::int32_t e20 = findEdgeBetween(p2, p0);
        faces[idx(f)].flags &= ~kMeshMarkBit;
        const bool s01 = e01 >= 0 && isSplit.at(idx(e01));
        const bool s12 = e12 >= 0 && isSplit.at(idx(e12));
        const bool s20 = e20 >= 0 && isSplit.at(idx(e20));
        const std::int32_t m01 = s01 ? tableEntry(edgeVertex, e01) : -1;
        const std::int32_t m12 = s12 ? tableEntry(edgeVertex, e12) : -1;
        const std::int32_t m20 = s20 ? tableEntry(edgeVertex, e20) : -1;
        const int k = int(s01) + int(s12) + int(s20);

        if (k == 1) {
            if (s01 && m01 >= 0) {
                setCorners(f, m01, p2, p0);
                addFace(p1, p2, m01);
            } else if (s12 && m12 >= 0) {
                setCorners(f, m12, p0, p1);
                addFace(p2, p0, m12);
            } else if (s20 && m20 >= 0) {
                setCorners(f, m20, p1, p2);
                addFace(p0, p1, m20);
            }
        } else if (k == 2) {
            // s is the corner both split edges meet at; (s, t, u) keeps the face's winding.
            std::int32_t s, t, u, d, e;
            if (s01 && s12) {
                s = p1, t = p2, u = p0, d = m12, e = m01;
            } else if (s12 && s20) {
                s = p2, t = p0, u = p1, d = m20, e = m12;
            } else {
                s = p0, t = p1, u = p2, d = m01, e = m20;
            }
            if (d < 0 || e < 0 || d == e || d == s || e == s) continue;
            setCorners(f, s, d, e);
            // The quadrilateral d t u e is cut along its shorter diagonal.
            if (distance(u, d) <= distance(t, e)) {
                addFace(d, t, u);
                addFace(e, d, u);
            } else {
                addFace(t, e, d);
                addFace(t, u, e);
            }
        } else if (k == 3) {
            if (m01 < 0 || m12 < 0 || m20 < 0) continue;
            setCorners(f, p0, m01, m20);
            addFace(p1, m12, m01);
            addFace(m01, m12, m20);
            addFace(p2, m20, m12);
        }
    }
    return next;
}

void BodyMesh::refineRegion(std::vector<std::int32_t> faceList, const std::vector<std::int32_t>& edgeVertex) {
    IndexNumbers listed(faceList.size());
    for (std::int32_t f : faceList) listed.insert(f);
    auto isCut = [&](std::int32_t e) {
        return (edges.at(idx(e)).flags & kMeshMarkBit) && tableEntry(edgeVertex, e) >= 0;
    };

    // 1. Unlink the listed faces from their edges. Every slot is cleared, neighbours too:
    // a face split on an open edge must not keep the neighbour its old shape had.
    std::vector<std::int32_t> corners;
    IndexNumbers cornerSet(3 * faceList.size());
    for (std::int32_t f : faceList) {
        MeshFace& face = faces.at(idx(f));
        face.flags |= kMeshMarkBit;
        for (std::int32_t c : face.vertices) {
            if (cornerSet.insert(c)) corners.push_back(c);
        }
        for (int i = 0; i < 3; ++i) {
            const std::int32_t e = face.edges[i];
            if (e >= 0) {
                MeshEdge& edge = edges.at(idx(e));
                if (edge.face0 == f) {
                    edge.face0 = -1;
                } else if (edge.face1 == f) {
                    edge.face1 = -1;
                }
            }
            face.edges[i] = -1;
            face.neighbours[i] = -1;
        }
    }

    // 2.-4. Local neighbour lists of the corners and of the far ends of their edges.
    std::vector<LocalLinks> links;
    links.reserve(corners.size() * 4);
    IndexNumbers linked(corners.size() * 4);
    auto local = [&](std::int32_t v) -> LocalLinks& {
        bool fresh = false;
        const std::int32_t at = linked.add(v, fresh);
        if (fresh) links.emplace_back();
        return links[idx(at)];
    };
    std::vector<std::int32_t> collected;
    IndexNumbers collectedSet(corners.size() * 6);
    for (std::int32_t v : corners) {
        MeshVertex& vertex = vertices.at(idx(v));
        const IndexList incident = vertex.incidentEdges;
        for (std::int32_t e : incident) {
            if (collectedSet.insert(e)) collected.push_back(e);
            if (isCut(e)) vertex.removeIncidentEdge(e);
        }
        // Only the listed faces are re-linked below, whatever marks other faces carry.
        erase_if(vertex.incidentFaces, [&](std::int32_t f) { return listed.find(f) >= 0; });
    }
    for (std::int32_t e : collected) {
        MeshEdge& edge = edges.at(idx(e));
        if (isCut(e)) {
            edge.end = edgeVertex[idx(e)];
            edge.face0 = -1;
            edge.face1 = -1;
            local(edge.start).enter(edge.end, e);
            local(edge.end).enter(edge.start, e);
        } else {
            local(edge.start).enter(edge.end, e);
            local(edge.end).enter(edge.start, e);
        }
    }

    // 5. Link every corner pair of the listed faces to a found or a new edge.
    for (std::int32_t f : faceList) {
        for (int i = 0; i < 3; ++i) {
            const std::int32_t a = faces[idx(f)].vertices[i];
            const std::int32_t b = faces[idx(f)].vertices[(i + 1) % 3];
            const std::int32_t found = local(a).edgeTo(b);
            if (found < 0) {
                const auto e = static_cast<std::int32_t>(edges.size());
                edges.push_back(MeshEdge{a, b, f, -1, 0u, 0.0f});
                vertices.at(idx(a)).addIncidentEdge(e);
                vertices.at(idx(b)).addIncidentEdge(e);
                vertices[idx(a)].addIncidentFace(f);
                vertices[idx(b)].addIncidentFace(f);
                faces[idx(f)].edges[i] = e;
                local(a).enter(b, e);
                local(b).enter(a, e);
                continue;
            }
            MeshEdge& edge = edges[idx(found)];
            if (edge.face0 >= 0 && edge.face1 >= 0) continue;
            vertices.at(idx(a)).addIncidentFace(f);
            vertices.at(idx(b)).addIncidentFace(f);
            vertices[idx(a)].addIncidentEdge(found);
            vertices[idx(b)].addIncidentEdge(found);
            if (edge.face0 < 0 && edge.face1 < 0 && edge.start != a) {
                // The first face on a bare edge sets its direction: start -> end runs in
                // the winding of face0, as everywhere else in the mesh.
                std::swap(edge.start, edge.end);
            }
            std::int32_t other;
            if (edge.face0 < 0) {
                edge.face0 = f;
                other = edge.face1;
            } else {
                edge.face1 = f;
                other = edge.face0;
            }
            faces[idx(f)].edges[i] = found;
            if (other >= 0) {
                faces[idx(f)].neighbours[i] = other;
                MeshFace& g = faces.at(idx(other));
                for (int j = 0; j < 3; ++j) {
                    if (g.edges[j] == found) {
                        g.neighbours[j] = f;
                        break;
                    }
                }
            }
        }
    }
}

std::int32_t BodyMesh::compactOrphanEdges() {
    // Most calls find none: look before building the renumbering.
    const bool anyOrphan = std::any_of(edges.begin(), edges.end(),
                                       [](const MeshEdge& edge) { return edge.face0 < 0 && edge.face1 < 0; });
    if (!anyOrphan) return 0;
    std::vector<std::int32_t> newIndex(edges.size(), -1);
    std::int32_t kept = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (edges[e].face0 >= 0 || edges[e].face1 >= 0) newIndex[e] = kept++;
    }
    const auto dropped = static_cast<std::int32_t>(edges.size()) - kept;
    if (dropped == 0) return 0;

    auto renumber = [&](std::int32_t e) { return e >= 0 && idx(e) < newIndex.size() ? newIndex[idx(e)] : e; };
    std::size_t write = 0;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (newIndex[e] < 0) continue;
        if (write != e) edges[write] = edges[e];
        ++write;
    }
    edges.resize(write);
    for (MeshFace& face : faces) {
        for (std::int32_t& e : face.edges) e = renumber(e);
    }
    for (MeshVertex& v : vertices) {
        erase_if(v.incidentEdges, [&](std::int32_t e) { return e >= 0 && idx(e) < newIndex.size() && newIndex[idx(e)] < 0; });
        for (std::int32_t& e : v.incidentEdges) e = renumber(e);
    }
    return dropped;
}

}  // namespace qv
