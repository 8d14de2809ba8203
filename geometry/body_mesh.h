#pragma once
// The indexed triangle mesh every letter body, part, wall strip, support body and imported
// model is held in. Vertices, edges and faces are plain records in three arrays, linked by
// signed 32-bit indices (-1: none). Derived data (boundary bits, areas, edge lengths,
// bounds, piece numbers) is cached behind flags; operations that make it current set the
// flag and operations that change what it depends on clear it.

#include <cstdint>
#include <vector>

#include "geometry/index_list.h"
#include "platform/math/aabb.h"
#include "platform/math/color.h"
#include "platform/math/mat4.h"
#include "platform/math/vec.h"

namespace qv {

// Flag bits shared by the three records.
inline constexpr std::uint32_t kMeshMarkBit = 0x1;      // visited mark of walks
inline constexpr std::uint32_t kMeshBoundaryBit = 0x2;  // on the open boundary
inline constexpr std::uint32_t kFaceDegenerateBit = 0x4;  // face: two corners coincide, skip
inline constexpr std::uint32_t kVertexLevelBits = 0xf000;  // vertex: level marks of the roof builders

struct MeshVertex {
    Vec3 position;
    Vec3 normal;  // unit once normals are computed; (0,0,0) for a vertex without faces
    // Signed turning angle at a boundary vertex (radians).
    float cornerAngle = 0.0f;
    // Connected-piece number after labelConnectedParts (or, for roof vertices, the vertex
    // they were derived from). Only meaningful after whoever owns it has written it.
    std::int32_t label = -1;
    std::uint32_t flags = 0;
    IndexList incidentEdges;  // edges ending here, each once, in link order
    IndexList incidentFaces;  // faces using this vertex, each once
    Vec3 sourcePosition;                      // a remembered position
    Color4F color;

    // Append unless already present (searched from the front).
    void addIncidentEdge(std::int32_t edge);
    void addIncidentFace(std::int32_t face);
    // Remove the first occurrence, keeping the order of the rest; absent: nothing.
    void removeIncidentEdge(std::int32_t edge);
    void removeIncidentFace(std::int32_t face);
};

// One undirected edge; start -> end runs in the winding direction of face0.
struct MeshEdge {
    std::int32_t start = -1;
    std::int32_t end = -1;
    std::int32_t face0 = -1;  // first face using the edge (-1 after a detach)
    std::int32_t face1 = -1;  // second face; -1 for an open edge
    std::uint32_t flags = 0;
    float length = 0.0f;  // written by computeAverageEdgeLength
};

// One triangle; counter-clockwise seen from outside is the front. Edge i joins corner i
// and corner (i+1) mod 3; neighbour i is the face across edge i.
struct MeshFace {
    std::int32_t vertices[3] = {-1, -1, -1};
    std::int32_t edges[3] = {-1, -1, -1};
    Vec3 normal;
    std::int32_t neighbours[3] = {-1, -1, -1};
    float cornerAngles[3] = {0.0f, 0.0f, 0.0f};
    std::uint32_t flags = 0;
    float area = 0.0f;
    // 0: two boundary edges; 1: one; 2: none or three.
    std::int32_t boundaryClass = -1;
};

struct BodyMesh {
    std::vector<MeshVertex> vertices;
    std::vector<MeshEdge> edges;  // derived from faces by buildMeshTopology
    std::vector<MeshFace> faces;
    std::int32_t pieceCount = -1;  // from the last labelConnectedParts; -1 before the first
    float meanEdgeLength = 0.0f;
    bool meanEdgeLengthValid = false;
    bool boundaryMarked = false;
    bool boundaryClassesDone = false;
    bool faceAreasValid = false;
    bool boundsValid = false;
    AABB bounds;

    // Copy assignment under the name the builders use.
    void assignBodyMesh(const BodyMesh& other) { *this = other; }

    // Frees the three arrays and clears the edge-length, boundary, class and area flags.
    // The cached bounds (with boundsValid), meanEdgeLength and pieceCount are kept: callers
    // that refill the mesh get fresh derived data from buildMeshTopology, which calls
    // invalidateDerivedData.
    void clearBodyMesh();

    // Marks every piece of derived data stale: all guard flags false, bounds reset,
    // pieceCount -1. Called on every refill (topology build, piece extraction).
    void invalidateDerivedData();

    // Rebuilds edges, face edge and neighbour slots and both incident lists of every
    // vertex from vertices and faces alone. Leaves the links alone when there are no
    // vertices or no faces. A corner outside the vertex array throws std::out_of_range
    // before anything is changed.
    void buildMeshTopology();

    // Marks (bit 0 of flags).
    void clearVertexMarks();
    void clearEdgeMarks();
    void clearFaceMarks();
    void clearAllMarks();

    // Look-ups; -1 for none. Indices are range-tested (std::out_of_range).
    std::int32_t findEdgeBetween(std::int32_t u, std::int32_t w) const;
    std::int32_t sharedEdgeOfFaces(std::int32_t f, std::int32_t g) const;
    std::int32_t otherFaceOfEdge(std::int32_t f, std::int32_t e) const;
    std::int32_t faceVertexOffEdge(std::int32_t f, std::int32_t e) const;
    Vec3 edgeMidpoint(std::int32_t e) const;
    Vec3 faceCentroid(std::int32_t f) const;
    // First face (in index order) whose xy projection holds p's xy projection.
    std::int32_t findFaceAtPoint(const Vec3& p) const;

    // Measures.
    float faceArea(std::int32_t f) const;
    void computeFaceAreas();
    void computeFaceAngles(std::int32_t f);
    void computeAverageEdgeLength();
    AABB getMeshBounds();
    Vec3 getMeshCenter();

    // Normals.
    void computeVertexNormals();
    void updateNormalsForFaces(std::vector<std::int32_t> faceList);

    // Boundary.
    void markBoundaryEdges();
    void classifyFacesByBoundary();
    // Appends one vertex loop and one edge loop per closed loop of open edges. Edges that
    // keep no face (left behind by point insertion) are dropped first, which renumbers the
    // edges above them. Always true.
    bool traceBoundaryLoops(std::vector<std::vector<std::int32_t>>& vertexLoops,
                            std::vector<std::vector<std::int32_t>>& edgeLoops);

    // Pieces.
    std::int32_t labelConnectedParts();
    // Fills out with the faces whose corner 0 carries the label piece (needs
    // labelConnectedParts); out is expected fresh or cleared.
    void extractPiece(std::int32_t piece, BodyMesh& out) const;

    // Edits.
    void flipFaceWinding();
    void setVerticesZAndColor(float z, float r, float g, float b, float a);
    // Applies m's linear part about centre (the translation is not applied).
    void transformMeshAbout(const Mat4& m, const Vec3& centre);
    // Unlinks face f from its corners, edges and neighbours and removes corners left
    // without faces; f stays in the face list, unreferenced.
    void detachFace(std::int32_t f);
    // Removes vertex a with its edges and faces and renumbers every stored index.
    bool removeVertex(std::int32_t a);

    // Point insertion and local re-linking (edge_insertion.cpp).
    //
    // Puts points[i] on edge edgeList[i] as a new vertex, splits every face touching a
    // listed edge into two, three or four faces of the same winding, re-links only those
    // faces and recomputes their normals. Appends every split or created face to outFaces.
    // A listed edge with the visited bit set is re-used as the half from its start to the
    // new vertex; one without it keeps no face afterwards (see compactOrphanEdges).
    // Indices out of range and a points list shorter than edgeList throw
    // std::out_of_range. Always true.
    bool insertEdgePoints(std::vector<std::int32_t>& outFaces, const std::vector<std::int32_t>& edgeList,
                          std::vector<Vec3> points);
    // Clears all face marks, then appends each face of the listed edges (face0 before
    // face1, edge by edge) that is not degenerate and not yet taken, marking it. Returns
    // the number appended.
    std::int32_t collectEdgeFaces(const std::vector<std::int32_t>& edgeList, std::vector<std::int32_t>& outFaces);
    // Writes the split faces over facesToSplit and after the current faces (the face list
    // grows by three per face to split; the caller cuts it to the returned count).
    // edgeVertex holds one new vertex per edge, -1 where an edge is not split.
    std::int32_t splitFacesAtEdgePoints(std::vector<std::int32_t>& outFaces, const std::vector<std::int32_t>& edgeList,
                                        const std::vector<std::int32_t>& facesToSplit,
                                        const std::vector<std::int32_t>& edgeVertex);
    // Re-links the listed faces as buildMeshTopology would, touching nothing else: kept
    // edges keep their indices, new edges are appended, and an edge with the visited bit
    // and an entry in edgeVertex is cut back to its start and that new vertex.
    void refineRegion(std::vector<std::int32_t> faceList, const std::vector<std::int32_t>& edgeVertex);
    // Drops the edges that keep no face, from the edge list and their ends' incident
    // lists, renumbering the rest. Returns how many were dropped.
    std::int32_t compactOrphanEdges();
};

// Sets the z of every point.
void setPointsZ(std::vector<Vec3>& points, float z);

// Whether p lies inside or on the triangle c0 c1 c2 seen along n (x/y box test first, then
// the side tests with a 0.0001 tolerance at the corners).
bool pointInTriangleXY(const Vec3& p, const Vec3& n, const Vec3& c0, const Vec3& c1, const Vec3& c2);

}  // namespace qv
