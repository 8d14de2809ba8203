#pragma once
// Independent checks of a BodyMesh for tests of the kernel and the builders.
//
//   auto topo = qv::testkit::auditTopology(mesh);
//   EXPECT_TRUE(topo.ok) << topo.message;
//   auto body = qv::testkit::auditClosedBody(mesh, 1, 0.0f, 5.0f);  // 1 shell, z from 0 to 5
//   EXPECT_TRUE(body.ok) << body.message;
//   auto loose = qv::testkit::auditClosedBody(mesh, ClosedBodyExpectation().withShells(2));
//
//   auto cross = qv::testkit::findCrossingFaces(mesh);   // also part of auditClosedBody
//   EXPECT_EQ(cross.pairs, 0u) << cross;
//
// auditTopology checks the links that buildMeshTopology makes (and that edits must keep);
// auditClosedBody looks at the faces and positions only, so it also serves meshes whose
// links were never built, and it does not trust the links it might find.
//
// A body can be closed and outward and still be unprintable: faces that pass through each
// other make sections whose outlines cross. findCrossingFaces looks for pairs of triangles
// where an edge of one passes strictly through the inside of the other (both ends strictly
// on either side of its plane, the crossing point strictly inside it). Pairs that share two
// corner positions (neighbours) are not compared; pairs that share one are compared through
// the edges opposite that corner. Faces that only touch (on a shared plane, along an edge or
// at a point) never count, so two bodies touching face to face pass. The orientation tests
// are evaluated in double with an error bound: a sign too close to call is taken as zero,
// which can only hide a crossing far below a micrometre, never invent one.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/body_mesh.h"

namespace qv::testkit {

// One pair of faces that pass through each other.
struct CrossingPair {
    std::size_t faceA = 0, faceB = 0;  // faceA < faceB
    // How far the crossing reaches, mm: for the deepest edge passing through the other face,
    // the smallest of the distances of its two ends from that face's plane and of the
    // crossing point from that face's sides.
    double depth = 0.0;
    Vec3 at;  // where that edge passes through
    Vec3 cornersA[3], cornersB[3];
};

struct CrossingReport {
    std::size_t pairs = 0;
    double worstDepth = 0.0;
    std::vector<CrossingPair> deepest;  // the deepest few, deepest first
    std::size_t candidatePairs = 0;     // pairs whose boxes overlap (the cost of the check)
};

std::ostream& operator<<(std::ostream& os, const CrossingReport& r);

// Every pair of faces with valid, distinct corners is looked at; `listed` bounds `deepest`.
CrossingReport findCrossingFaces(const BodyMesh& mesh, std::size_t listed = 8);

struct MeshAuditResult {
    bool ok = true;
    // One line per problem (at most a few dozen are listed), then a summary line.
    std::string message;
    std::vector<std::string> problems;

    std::size_t vertexCount = 0;
    std::size_t edgeCount = 0;
    std::size_t faceCount = 0;
    // Closed-body figures (auditClosedBody only).
    int shells = 0;          // connected pieces of faces
    double volume = 0.0;     // signed, mm^3; positive when the faces point outwards
    float minZ = 0.0f;       // z range of the vertices used by faces
    float maxZ = 0.0f;
    CrossingReport crossings;  // auditClosedBody, unless its expectation turns the check off

    explicit operator bool() const { return ok; }
};

std::ostream& operator<<(std::ostream& os, const MeshAuditResult& r);

// Every face has three distinct corners in range; its edge slot i joins corner i and
// corner i+1 and lists the face; its neighbour slot i is the other face of that edge (or
// -1 when the edge is open) and that face points back. Every edge has distinct ends in
// range, runs start -> end in the winding of face0, is not duplicated and is used by the
// faces it names. Every vertex lists exactly the edges that end at it and the faces that
// use it, each once.
MeshAuditResult auditTopology(const BodyMesh& mesh);

struct TopologyExpectation {
    // Point insertion may leave edges that keep no face, still listed by their two ends;
    // everything else about them must hold (distinct ends in range, no duplicate).
    bool allowOrphanEdges = false;
};
MeshAuditResult auditTopology(const BodyMesh& mesh, const TopologyExpectation& expect);

struct ClosedBodyExpectation {
    int shells = -1;  // expected number of shells; -1: any
    std::optional<float> minZ;
    std::optional<float> maxZ;
    float zTolerance = 1e-4f;
    double minVolume = 0.0;  // the signed volume must exceed this
    bool checkCrossings = true;  // no faces passing through each other

    ClosedBodyExpectation& withShells(int n) {
        shells = n;
        return *this;
    }
    ClosedBodyExpectation& withZRange(float lo, float hi, float tolerance = 1e-4f) {
        minZ = lo;
        maxZ = hi;
        zTolerance = tolerance;
        return *this;
    }
    ClosedBodyExpectation& withMaxZ(float hi) {
        maxZ = hi;
        return *this;
    }
    ClosedBodyExpectation& withMinVolume(double v) {
        minVolume = v;
        return *this;
    }
    // For tests of the audit's other findings on bodies that cross on purpose.
    ClosedBodyExpectation& withoutCrossingCheck() {
        checkCrossings = false;
        return *this;
    }
};

// Closed, consistently oriented surface: no degenerate face, every directed edge used by
// exactly one face and its reverse by exactly one other (so every undirected edge has
// exactly two faces), no vertex without a face, positive signed volume, no faces passing
// through each other (findCrossingFaces); plus the shell count and z range when expected.
MeshAuditResult auditClosedBody(const BodyMesh& mesh, const ClosedBodyExpectation& expect = {});
// The usual case: so many shells, lowest and highest z (within 1e-4).
MeshAuditResult auditClosedBody(const BodyMesh& mesh, int shells, float minZ, float maxZ);

}  // namespace qv::testkit
