#pragma once
// Planar triangulation of a letter's contours (through Triangle, without points added on
// the outline) into a flat BodyMesh at z = 0, the seed point of each hole, and the merge
// of several meshes into one with their boundary vertices welded.
//
// This header does not include Triangle's header: its macros clash with ordinary names.
// Only triangulate.cpp includes it.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "geometry/body_mesh.h"
#include "geometry/contour.h"
#include "platform/math/vec.h"

struct triangulateio;  // Triangle's input/output record

extern "C" {
// Triangle's error hook, replaced by ours: it throws TriangulationError instead of ending
// the process, and triangulateContours turns that into a failed triangulation.
void triexit(int status);
}

namespace qv {

class TriangulationError : public std::runtime_error {
public:
    explicit TriangulationError(int status);
    int status() const { return status_; }

private:
    int status_;
};

// Switch strings of the callers.
inline constexpr const char* kCapSwitches = "npQYYz";         // caps, boards and steps
inline constexpr const char* kSupportCapSwitches = "npQYYzF";  // support-body caps
inline constexpr const char* kRoofBaseSwitches = "pQYz";       // steeple roof base (quiet)

// Triangulates one letter's (or band's) contours: clockwise contours are holes. The mesh
// is replaced. False for no contours, fewer than three distinct points, points that are
// not finite, and when Triangle fails; true with an empty mesh when all points lie on one
// line. Exact duplicate points are merged before Triangle sees them. Without normals the
// faces' and vertices' normals are left unset, for a flat mesh that is lifted and welded
// into a body whose normals are computed afterwards.
bool triangulateContours(const std::vector<Contour>& contours, BodyMesh& mesh, const char* switches,
                         bool normals = true);

// A point 0.5 mm inside a convex corner of the hole (or half-way to the corner's target
// when that is nearer), used as the hole's seed. The hole needs at least three points.
Vec2 interiorPointOfHole(const Contour& hole);
// The same for contour holeIndex among contours, kept clear of the others: where another
// contour lies nearer than that step, the seed lies half way to it, so that it is inside
// the hole's own region however thin that is.
Vec2 interiorPointOfHole(const std::vector<Contour>& contours, std::size_t holeIndex);

// Converts Triangle's output into mesh (replaced): one vertex per output point at z = 0
// (points that no triangle uses are left out), one face per non-degenerate triangle;
// outline points carry the boundary bit. False (and an empty mesh) when the output has no
// triangles, points, edges or segments.
bool triangulationToMesh(BodyMesh& mesh, const triangulateio& out);

// Merges the sources (null entries skipped) into out, which should be empty: boundary
// vertices at exactly the same position are welded across and within sources, interior
// vertices are shared only within their own source; degenerate faces are dropped. The
// sources' vertex labels are used as scratch space and are left at their new values.
void mergeMeshes(BodyMesh& out, BodyMesh* const* sources, int count);
void mergeMeshes(BodyMesh& out, const std::vector<BodyMesh*>& sources);

// The same merge fed one source at a time, for a body built from many pieces: a piece is
// welded in as soon as it is made and can be dropped at once, so the pieces of a letter
// never all stand in memory next to the body they become, and the next piece reuses the
// last one's storage. Adding the sources of mergeMeshes in its order gives the very same
// body, vertex for vertex and face for face.
class MeshWelder {
public:
    MeshWelder();
    ~MeshWelder();
    MeshWelder(const MeshWelder&) = delete;
    MeshWelder& operator=(const MeshWelder&) = delete;

    // Room for this many more kept vertices and faces than asked for so far (a guess is
    // fine: the welder grows; a close one spares copying the body while it grows).
    void reserve(std::size_t vertices, std::size_t faces);
    // Welds source in after the sources added so far. Its boundary edges are marked when
    // they are not yet; its vertex labels are used as scratch space.
    void add(BodyMesh& source);
    // Moves the body into out (replaced) with its links, normals and boundary marks built,
    // and leaves the welder empty.
    void finish(BodyMesh& out);

private:
    // A weld table slot: the kept vertex (-1: empty) and the high half of its position's
    // hash, so that a probe reads a kept vertex only when the halves agree. Eight bytes a
    // slot where a table holding the positions takes twenty: the table is written fresh for
    // every letter.
    struct Slot {
        std::int32_t vertex = -1;
        std::uint32_t tag = 0;
    };
    // The vertex kept at position p, or -1 after recording next as the vertex kept there.
    std::int32_t findOrKeep(const Vec3& p, std::int32_t next);
    void growTable(std::size_t keys);

    BodyMesh body_;
    std::size_t plannedVertices_ = 0, plannedFaces_ = 0;
    std::vector<Slot> table_;
    std::size_t keys_ = 0;
    std::vector<std::int32_t> weldedTo_;
};

}  // namespace qv
