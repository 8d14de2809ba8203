// The steeple profile: the shaped roof cap (a flat triangulation whose inner vertices all
// lie on ridges along the strokes' middles), its shaping steps on small meshes, the height
// rule and the letter bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "builder_fixtures.h"
#include "builders/model3d_steeple.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/units.h"
#include "glyph_outline.h"
#include "testkit/mesh_audit.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

BodyParams steepleParams(int kind = kProfileSteepleArc) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.penWidth = 0.4f;
    p.wallWidth = 1.2f;
    p.letterHeight = 20.0f;
    p.steepleValue = 3.0f;
    return p;
}

double signedArea2D(const BodyMesh& m, const MeshFace& f) {
    const Vec3& a = m.vertices[f.vertices[0]].position;
    const Vec3& b = m.vertices[f.vertices[1]].position;
    const Vec3& c = m.vertices[f.vertices[2]].position;
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

double capArea(const BodyMesh& m) {
    double s = 0.0;
    for (const MeshFace& f : m.faces) s += signedArea2D(m, f);
    return s;
}

double pathsArea(const IntPaths& paths) {
    double s = 0.0;
    for (const IntPath& p : paths) s += ClipperLib::Area(p);
    return s / 1e6;
}

// Vertices lying inside an edge they are no end of: a T-junction (a crack once lifted).
int tJunctions(const BodyMesh& m) {
    int count = 0;
    for (const MeshEdge& e : m.edges) {
        if (e.face0 < 0 && e.face1 < 0) continue;
        const Vec3 a = m.vertices[e.start].position, b = m.vertices[e.end].position;
        const Vec3 d = b - a;
        const float len2 = d.lengthSquared();
        for (std::size_t v = 0; v < m.vertices.size(); ++v) {
            if (static_cast<std::int32_t>(v) == e.start || static_cast<std::int32_t>(v) == e.end) continue;
            if (m.vertices[v].incidentFaces.empty()) continue;
            const Vec3 p = m.vertices[v].position;
            const float t = (p - a).dot(d) / len2;
            if (t <= 1e-4f || t >= 1.0f - 1e-4f) continue;
            if ((a + d * t).distance(p) < 1e-4f) ++count;
        }
    }
    return count;
}

int boundaryLoops(BodyMesh m) {
    std::vector<std::vector<std::int32_t>> v, e;
    m.traceBoundaryLoops(v, e);
    return static_cast<int>(v.size());
}

int countMarked(const BodyMesh& m, std::uint32_t mark) {
    int n = 0;
    for (const MeshVertex& v : m.vertices)
        if (v.flags & mark) ++n;
    return n;
}

// Distance of a point from the letter's outline.
double distanceToOutline(const Vec3& p, const IntPaths& paths) {
    double best = std::numeric_limits<double>::max();
    for (const IntPath& path : paths)
        for (std::size_t i = 0; i < path.size(); ++i) {
            const IntPoint& a = path[i];
            const IntPoint& b = path[(i + 1) % path.size()];
            const double ax = a.X / 1000.0, ay = a.Y / 1000.0, bx = b.X / 1000.0, by = b.Y / 1000.0;
            const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            double t = l2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / l2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(p.x - (ax + t * dx), p.y - (ay + t * dy)));
        }
    return best;
}

struct CapCase {
    const char* name;
    IntPaths letter;
    int loops;
    int terminals;  // -1: not checked
    int junctions;  // -1: not checked
    double halfStroke;  // 0: not checked
    // Least distance of a ridge vertex from the outline, in half strokes. Smoothing cuts the
    // ridge's corner where a stroke turns (L), which brings it nearer the inner corner.
    double nearest = 0.3;
};

// Block letters with 4 mm strokes.
std::vector<CapCase> capCases() {
    return {
        {"Rectangle", {rect(0, 0, 30, 4)}, 1, 2, 0, 2.0},
        {"L", {poly({{0, 0}, {20, 0}, {20, 4}, {4, 4}, {4, 24}, {0, 24}})}, 1, 2, 0, 2.0, 0.1},
        {"T", {poly({{10, 0}, {14, 0}, {14, 24}, {34, 24}, {34, 28}, {-10, 28}, {-10, 24}, {10, 24}})}, 1, 3, 1, 2.0},
        {"Y", {poly({{10, 0}, {14, 0}, {14, 20}, {30, 38}, {27, 40.5}, {12, 23.5}, {-3, 40.5}, {-6, 38}, {10, 20}})},
         1, 3, 1, 2.0},
        {"X", {poly({{20, 0}, {24, 0}, {24, 20}, {44, 20}, {44, 24}, {24, 24}, {24, 44}, {20, 44}, {20, 24}, {0, 24},
                     {0, 20}, {20, 20}})},
         1, 4, 1, 2.0},
        {"Ring", {rect(0, 0, 24, 24), rect(4, 4, 20, 20, true)}, 2, 0, -1, 2.0},
    };
}

class SteepleCap : public testing::TestWithParam<CapCase> {};

void expectSoundCap(const BodyMesh& cap, const IntPaths& letter, int loops) {
    auto topo = testkit::auditTopology(cap);
    EXPECT_TRUE(topo.ok) << topo.message;
    for (const MeshFace& f : cap.faces) EXPECT_GT(signedArea2D(cap, f), 0.0) << "face turned over or flat";
    EXPECT_EQ(tJunctions(cap), 0);
    EXPECT_EQ(boundaryLoops(cap), loops);
    const double letterArea = std::fabs(pathsArea(letter));
    EXPECT_NEAR(capArea(cap), letterArea, letterArea * 0.005);
    for (std::size_t f = 0; f < cap.faces.size(); ++f) {
        bool ridge = false;
        for (std::int32_t c : cap.faces[f].vertices) ridge = ridge || isRidgeVertex(cap.vertices[c]);
        EXPECT_TRUE(ridge) << "face " << f << " has no ridge vertex: it would lie flat at the roof's foot";
    }
    for (const MeshVertex& v : cap.vertices) {
        if (v.incidentFaces.empty()) continue;
        EXPECT_TRUE(isRidgeVertex(v) || (v.flags & kMeshBoundaryBit)) << "inner vertex without ridge mark";
    }
}

TEST_P(SteepleCap, IsAFlatTriangulationWithItsRidgeAlongTheStrokes) {
    const CapCase& c = GetParam();
    Model3DSteeple s(steepleParams());
    BodyMesh cap;
    ASSERT_TRUE(s.shapeRoofCap(c.letter, cap)) << s.shapeFailure();
    expectSoundCap(cap, c.letter, c.loops);
    if (c.terminals >= 0) {
        EXPECT_EQ(countMarked(cap, kRidgeTerminal), c.terminals);
    }
    if (c.junctions >= 0) {
        EXPECT_EQ(countMarked(cap, kRidgeJunction), c.junctions);
    }
    if (c.halfStroke > 0) {
        // Ridge vertices near the medial axis: well inside the stroke, and no farther from
        // the outline than the middle of a crossing of two strokes.
        for (const MeshVertex& v : cap.vertices) {
            if (!(v.flags & (kRidgeCrossing | kRidgeSubdivision))) continue;
            const double d = distanceToOutline(v.position, c.letter);
            EXPECT_GT(d, c.halfStroke * c.nearest) << v.position.x << ", " << v.position.y;
            EXPECT_LT(d, c.halfStroke * 1.45) << v.position.x << ", " << v.position.y;
        }
    }
    EXPECT_TRUE(std::isfinite(meanRidgeFlankLength([&] {
        BodyMesh m = cap;
        m.computeAverageEdgeLength();
        return m;
    }())));
}

INSTANTIATE_TEST_SUITE_P(Letters, SteepleCap, testing::ValuesIn(capCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SteepleCapGlyphs, DejaVuLettersShapeIntoSoundCaps) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    for (char32_t ch : {U'A', U'B', U'R', U'S', U'a', U'e', U'g', U'k', U'w', U'8', U'&'}) {
        SCOPED_TRACE(static_cast<char>(ch));
        IntPaths glyph;
        ASSERT_TRUE(qv::glyphs::dejaVuGlyph(ch, 60.0, glyph));
        // The builder shapes the united outline (outer paths counter-clockwise).
        const IntPaths letter = unitedOf(glyph);
        Model3DSteeple s(steepleParams());
        BodyMesh cap;
        ASSERT_TRUE(s.shapeRoofCap(letter, cap)) << s.shapeFailure();
        expectSoundCap(cap, letter, static_cast<int>(letter.size()));
    }
}

// What is wrong with the links of the live faces that carry links (the stroke-end fans
// carry corners only until the cap is compacted): an edge slot that does not join its two
// corners or does not name the face, an edge used by more than two live faces, or a
// neighbour that is removed or does not share the edge.
std::string liveLinkFault(const BodyMesh& cap) {
    std::map<std::int32_t, int> uses;
    for (std::size_t f = 0; f < cap.faces.size(); ++f) {
        const MeshFace& face = cap.faces[f];
        if ((face.flags & kFaceRemoved) || face.edges[0] < 0) continue;
        for (int i = 0; i < 3; ++i) {
            const std::int32_t e = face.edges[i];
            if (e < 0) return "face " + std::to_string(f) + " lacks an edge";
            const MeshEdge& edge = cap.edges[e];
            const std::int32_t a = face.vertices[i], b = face.vertices[(i + 1) % 3];
            if (!((edge.start == a && edge.end == b) || (edge.start == b && edge.end == a)))
                return "face " + std::to_string(f) + " slot " + std::to_string(i) + " names a foreign edge";
            if (edge.face0 != static_cast<std::int32_t>(f) && edge.face1 != static_cast<std::int32_t>(f))
                return "edge " + std::to_string(e) + " does not name face " + std::to_string(f);
            if (++uses[e] > 2) return "edge " + std::to_string(e) + " serves more than two faces";
            const std::int32_t n = face.neighbours[i];
            if (n < 0) continue;
            const MeshFace& other = cap.faces[n];
            if (other.flags & kFaceRemoved) return "face " + std::to_string(f) + " has a removed neighbour";
            if (std::find(std::begin(other.edges), std::end(other.edges), e) == std::end(other.edges))
                return "face " + std::to_string(f) + " has a neighbour across no shared edge";
        }
    }
    return "";
}

TEST(SteepleCapLinks, StayConsistentThroughPruningAndJunctions) {
    std::vector<std::pair<std::string, IntPaths>> letters;
    for (const CapCase& c : capCases()) letters.emplace_back(c.name, c.letter);
    if (std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        for (char32_t ch : {U'A', U'K', U'W', U'x', U'&', U'#'}) {
            IntPaths glyph;
            if (qv::glyphs::dejaVuGlyph(ch, 60.0, glyph))
                letters.emplace_back(std::string("glyph ") + static_cast<char>(ch), unitedOf(glyph));
        }
    }
    for (const auto& [name, letter] : letters) {
        SCOPED_TRACE(name);
        Model3DSteeple s(steepleParams());
        BodyMesh cap;
        ASSERT_TRUE(s.retriangulateCap(letter, cap));
        s.pruneTerminalStrokes(cap);
        EXPECT_EQ(liveLinkFault(cap), "");
        for (const MeshFace& f : cap.faces) {
            if (f.flags & kFaceRemoved) continue;
            EXPECT_NE(f.boundaryClass, 2) << "a junction face was left as it was";
            EXPECT_GT(signedArea2D(cap, f), 0.0);
        }
    }
}

// Flat mesh from corners and faces, linked, with outline marks and face classes.
BodyMesh flatMesh(const std::vector<Vec3>& corners, const std::vector<std::array<int, 3>>& faces) {
    BodyMesh m;
    for (const Vec3& c : corners) {
        MeshVertex v;
        v.position = c;
        m.vertices.push_back(v);
    }
    for (const auto& f : faces) {
        MeshFace face;
        for (int k = 0; k < 3; ++k) face.vertices[k] = f[k];
        m.faces.push_back(face);
    }
    m.buildMeshTopology();
    m.markBoundaryEdges();
    m.classifyFacesByBoundary();
    return m;
}

// An L-shaped cap wound counter-clockwise: the five outer corners turn one way, the inner
// corner the other, and a corner measured from both of its boundary edges keeps one value.
TEST(SteepleCornerAngles, SignedByTurnAndStraightStaysPi) {
    const float pi = 3.1415927f, right = 1.5707964f;
    BodyMesh m = flatMesh({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}, {2, 4, 0}, {0, 4, 0}, {2, 0, 0}},
                          {{0, 6, 2}, {6, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}});
    for (MeshVertex& v : m.vertices) v.cornerAngle = pi;
    computeBoundaryCornerAngles(m);
    const float expected[] = {-right, -right, -right, right, -right, -right, pi};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(m.vertices[i].cornerAngle, expected[i], 1e-5f) << "vertex " << i;
    // Directions: the first face of every edge winds it one way.
    for (std::size_t e = 0; e < m.edges.size(); ++e) {
        const MeshEdge& edge = m.edges[e];
        const MeshFace& f = m.faces[static_cast<std::size_t>(edge.face0)];
        bool forward = false;
        for (int k = 0; k < 3; ++k) forward |= f.vertices[k] == edge.start && f.vertices[(k + 1) % 3] == edge.end;
        EXPECT_EQ(edgeRunsForward(m, static_cast<std::int32_t>(e)), forward) << "edge " << e;
    }
}

// Drops what the step removed and re-links, as the shaping does next.
void settle(BodyMesh& m) {
    for (std::size_t f = 0; f < m.faces.size(); ++f) detachRemovedFace(m, static_cast<std::int32_t>(f));
    compactCapMesh(m);
}

// Two junction faces P and Q on their shared edge S, with P's point on S and Q's point on
// Q's other edge eQ, which Q shares with the face R beyond. R must be cut at Q's point too,
// or that point sits inside R's edge: a crack once the ridge is lifted.
TEST(SteepleJunctionPair, SplitOnTheSharedEdgeLeavesNoTJunction) {
    // 0 (0,0), 1 (4,0): S; 2 (2,3) corner of Q; 3 (2,-3) corner of P; 4 (5,3) corner of R.
    BodyMesh m = flatMesh({{0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {2, -3, 0}, {5, 3, 0}},
                          {{{0, 1, 2}}, {{1, 0, 3}}, {{1, 4, 2}}});
    const double area = capArea(m);
    Model3DSteeple s(steepleParams());
    const std::int32_t Q = 0, P = 1, R = 2;
    const std::int32_t S = m.sharedEdgeOfFaces(P, Q), eQ = m.sharedEdgeOfFaces(Q, R);
    const int rP = [&] {
        for (int k = 0; k < 3; ++k)
            if (m.faces[P].edges[k] == S) return k;
        return -1;
    }();
    const int rQ = [&] {
        for (int k = 0; k < 3; ++k)
            if (m.faces[Q].edges[k] == eQ) return k;
        return -1;
    }();
    s.splitJunctionPairOnSharedEdge(m, P, Q, S, S, eQ, m.edgeMidpoint(S), m.edgeMidpoint(eQ), rP, rQ);
    EXPECT_EQ(liveLinkFault(m), "");
    settle(m);
    EXPECT_EQ(tJunctions(m), 0);
    EXPECT_NEAR(capArea(m), area, 1e-4);
    for (const MeshFace& f : m.faces) EXPECT_GT(signedArea2D(m, f), 0.0);
    auto topo = testkit::auditTopology(m);
    EXPECT_TRUE(topo.ok) << topo.message;
    EXPECT_EQ(countMarked(m, kRidgeJunction), 2);
}

// Four junction faces forming a hexagon (a middle face and its three neighbours), ringed
// by further faces: six faces around one junction vertex inside the hexagon.
TEST(SteepleJunctionHexagon, FourFacesBecomeAFanOfSix) {
    std::vector<Vec3> c;
    for (int k = 0; k < 6; ++k) {
        const float a = static_cast<float>(k) * 3.14159265f / 3.0f;
        c.emplace_back(2.0f * std::cos(a), 2.0f * std::sin(a), 0.0f);
    }
    for (int k = 0; k < 6; ++k) {
        const float a = (static_cast<float>(k) + 0.5f) * 3.14159265f / 3.0f;
        c.emplace_back(4.0f * std::cos(a), 4.0f * std::sin(a), 0.0f);
    }
    std::vector<std::array<int, 3>> faces = {{{0, 2, 4}}, {{0, 1, 2}}, {{2, 3, 4}}, {{4, 5, 0}}};
    for (int k = 0; k < 6; ++k) {
        faces.push_back({{(k + 1) % 6, k, 6 + k}});                // beyond the hexagon's side k
        faces.push_back({{(k + 1) % 6, 6 + k, 6 + (k + 1) % 6}});  // between two of those
    }
    const BodyMesh start = flatMesh(c, faces);
    const double area = capArea(start);

    // The whole step: the middle face (three junction neighbours) goes first and takes its
    // neighbours with it; the faces beyond the hexagon, junction faces too, are each split
    // around a vertex of their own; none is left as it was.
    {
        BodyMesh m = start;
        Model3DSteeple s(steepleParams());
        s.remeshJunctions(m);
        EXPECT_EQ(liveLinkFault(m), "");
        for (const MeshFace& f : m.faces)
            EXPECT_FALSE(f.boundaryClass == 2 && !(f.flags & kFaceRemoved)) << "junction face left as it was";
        settle(m);
        EXPECT_EQ(countMarked(m, kRidgeJunction), 7);
        EXPECT_NEAR(capArea(m), area, 1e-4);
        EXPECT_EQ(tJunctions(m), 0);
        auto topo = testkit::auditTopology(m);
        EXPECT_TRUE(topo.ok) << topo.message;
    }

    BodyMesh m = start;
    Model3DSteeple s(steepleParams());
    s.remeshJunctionCluster(m, 0);
    EXPECT_EQ(liveLinkFault(m), "");
    for (int f = 0; f < 4; ++f) EXPECT_TRUE(m.faces[f].flags & kFaceRemoved);
    settle(m);
    ASSERT_EQ(countMarked(m, kRidgeJunction), 1);
    for (const MeshVertex& v : m.vertices) {
        if (!(v.flags & kRidgeJunction)) continue;
        EXPECT_EQ(v.incidentFaces.size(), 6u);
        EXPECT_LT(std::hypot(v.position.x, v.position.y), 1.0f);
    }
    EXPECT_NEAR(capArea(m), area, 1e-4);
    EXPECT_EQ(tJunctions(m), 0);
    auto topo = testkit::auditTopology(m);
    EXPECT_TRUE(topo.ok) << topo.message;
}

// Outlines whose triangulation is full of slivers (under 0.05 mm² with a corner under 5
// degrees) away from the stroke tips: shaving them must not take area out of the cap, pinch
// its outline or punch holes into it.
TEST(SteepleCapSlivers, ShavingKeepsTheWholeCap) {
    IntPath zigzag;  // long thin stroke, its upper side a zigzag of 3 µm
    for (int i = 0; i <= 200; ++i) zigzag.emplace_back(i * 200, 0);
    for (int i = 200; i >= 0; --i) zigzag.emplace_back(i * 200, 1500 + (i % 2) * 3);
    // Points every millimetre, so that the triangulation keeps that spacing.
    auto dense = [](const IntPath& corners) {
        IntPath out;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const IntPoint a = corners[i], b = corners[(i + 1) % corners.size()];
            const double len = std::hypot(double(b.X - a.X), double(b.Y - a.Y));
            const int n = std::max(1, static_cast<int>(len / 1000.0));
            for (int k = 0; k < n; ++k)
                out.emplace_back(a.X + (b.X - a.X) * k / n, a.Y + (b.Y - a.Y) * k / n);
        }
        return out;
    };
    struct Case {
        const char* name;
        IntPaths letter;
    };
    const Case cases[] = {
        {"ZigzagStroke", {zigzag}},
        // A square with a hairline of 60 µm: every face of the hairline is a sliver.
        {"Hairline", {dense(poly({{0, 0}, {10, 0}, {10, 4.97}, {30, 4.97}, {30, 5.03}, {10, 5.03}, {10, 10}, {0, 10}}))}},
        // Two squares joined by a hairline: its slivers lie between two strokes.
        {"HairlineBridge", {dense(poly({{0, 0}, {10, 0}, {10, 4.97}, {30, 4.97}, {30, 0}, {40, 0}, {40, 10}, {30, 10},
                                        {30, 5.03}, {10, 5.03}, {10, 10}, {0, 10}}))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model3DSteeple s(steepleParams());
        BodyMesh cap;
        ASSERT_TRUE(s.retriangulateCap(c.letter, cap));
        EXPECT_EQ(boundaryLoops(cap), 1);
        const double area = std::fabs(pathsArea(c.letter));
        EXPECT_NEAR(capArea(cap), area, area * 0.005);
        auto topo = testkit::auditTopology(cap);
        EXPECT_TRUE(topo.ok) << topo.message;
    }
}

// A flat strip of two faces between two ridge vertices (a junction or subdivision mark at
// one end, given by `first`) and two outline vertices.
BodyMesh ridgeStrip(float length, std::uint32_t first, std::uint32_t second) {
    BodyMesh m;
    m.vertices.resize(4);
    m.vertices[0].position = Vec3(0, 0, 0);
    m.vertices[1].position = Vec3(length / 2, -1, 0);
    m.vertices[2].position = Vec3(length, 0, 0);
    m.vertices[3].position = Vec3(length / 2, 1, 0);
    m.vertices[0].flags = first;
    m.vertices[2].flags = second;
    m.faces.resize(2);
    m.faces[0].vertices[0] = 0, m.faces[0].vertices[1] = 1, m.faces[0].vertices[2] = 2;
    m.faces[1].vertices[0] = 0, m.faces[1].vertices[1] = 2, m.faces[1].vertices[2] = 3;
    m.buildMeshTopology();
    m.markBoundaryEdges();
    return m;
}

TEST(SteepleRidgeSubdivision, PiecesByLength) {
    struct Case {
        float length;
        std::uint32_t a, b;
        int pieces;
    };
    const Case cases[] = {
        {5.0f, kRidgeJunction, kRidgeCrossing, 8},
        {2.4f, kRidgeJunction, kRidgeCrossing, 8},
        {1.0f, kRidgeJunction, kRidgeCrossing, 2},
        {0.59f, kRidgeJunction, kRidgeCrossing, 1},
        {1.0f, kRidgeSubdivision, kRidgeCrossing, 2},
        {5.0f, kRidgeCrossing, kRidgeCrossing, 1},  // crossing to crossing: never split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " mm, marks " << std::hex << c.a << "/" << c.b);
        BodyMesh m = ridgeStrip(c.length, c.a, c.b);
        Model3DSteeple s(steepleParams());
        s.subdivideRidgeEdges(m);
        int onRidge = 0;
        for (const MeshVertex& v : m.vertices)
            if (std::fabs(v.position.y) < 1e-6f) ++onRidge;
        EXPECT_EQ(onRidge - 1, c.pieces);
        auto topo = testkit::auditTopology(m);
        EXPECT_TRUE(topo.ok) << topo.message;
        for (const MeshFace& f : m.faces) EXPECT_GT(signedArea2D(m, f), 0.0);
    }
}

TEST(SteepleRidgeEnds, PullMovesTowardTheOnlyRidgeNeighbour) {
    struct Case {
        float distance, moved;
    };
    for (const Case& c : {Case{1.0f, 0.75f}, Case{4.0f, 2.0f}}) {
        BodyMesh m = ridgeStrip(c.distance, kRidgeTerminal, kRidgeCrossing);
        pullRidgeEnds(m);
        EXPECT_NEAR(m.vertices[0].position.x, c.moved, 1e-5f);
        EXPECT_EQ(m.vertices[2].position.x, c.distance);  // an ordinary ridge vertex stays
    }
}

// A stroke end whose fan reaches round a hooked end: the line of one face's far side (b to
// a) passes 0.4 mm ahead of the ridge end, inside the 0.75 mm it would be pulled. Pulled
// all the way, that face would turn over, and the inner roof lifted from it would fold
// terrace into terrace. The end goes half way to that line, and every face keeps its turn.
TEST(SteepleRidgeEnds, PullStopsShortOfTurningAFaceOver) {
    BodyMesh m;
    const Vec3 at[] = {{0, 0, 0}, {1, 0, 0}, {-1, 0.7f, 0}, {-2, 1.2f, 0}, {0.5f, -1, 0}};
    for (const Vec3& p : at) m.vertices.emplace_back().position = p;
    m.vertices[0].flags = kRidgeTerminal;
    m.vertices[1].flags = kRidgeCrossing;
    for (const auto& [a, b, c] : {std::array{0, 1, 2}, std::array{0, 2, 3}, std::array{0, 3, 4}, std::array{0, 4, 1}}) {
        MeshFace& f = m.faces.emplace_back();
        f.vertices[0] = a, f.vertices[1] = b, f.vertices[2] = c;
    }
    m.buildMeshTopology();
    m.markBoundaryEdges();
    for (const MeshFace& f : m.faces) ASSERT_GT(signedArea2D(m, f), 0.0);
    pullRidgeEnds(m);
    EXPECT_NEAR(m.vertices[0].position.x, 0.2f, 1e-5f);
    EXPECT_EQ(m.vertices[0].position.y, 0.0f);
    for (const MeshFace& f : m.faces) EXPECT_GT(signedArea2D(m, f), 0.0);
}

TEST(SteepleRoofMeasure, MeanOfFlankEdgesAndNoneWithoutThem) {
    BodyMesh m = ridgeStrip(4.0f, kRidgeJunction, kRidgeCrossing);
    m.computeAverageEdgeLength();
    // No edge with two faces joins a ridge vertex to an outline vertex here.
    EXPECT_TRUE(std::isnan(meanRidgeFlankLength(m)));
    m.vertices[2].flags = 0;
    m.computeAverageEdgeLength();
    // Now the shared edge (length 4) joins a ridge vertex to one without marks.
    EXPECT_NEAR(meanRidgeFlankLength(m), 4.0f, 1e-5f);
}

TEST(SteepleCompaction, WeldsAndJunctionWinsOverCrossing) {
    for (bool junctionFirst : {false, true}) {
        BodyMesh m;
        m.vertices.resize(5);
        m.vertices[0].position = Vec3(0, 0, 0);
        m.vertices[1].position = Vec3(2, 0, 0);
        m.vertices[2].position = Vec3(1, 1, 0);
        m.vertices[3].position = Vec3(1, 1, 0);  // same place as 2
        m.vertices[4].position = Vec3(1, 3, 0);
        m.vertices[2].flags = junctionFirst ? kRidgeJunction : kRidgeCrossing;
        m.vertices[3].flags = junctionFirst ? kRidgeCrossing : kRidgeJunction;
        m.faces.resize(2);
        m.faces[0].vertices[0] = 0, m.faces[0].vertices[1] = 1, m.faces[0].vertices[2] = 2;
        m.faces[1].vertices[0] = 1, m.faces[1].vertices[1] = 4, m.faces[1].vertices[2] = 3;
        compactCapMesh(m);
        ASSERT_EQ(m.vertices.size(), 4u);
        EXPECT_EQ(countMarked(m, kRidgeJunction), 1);
        EXPECT_EQ(countMarked(m, kRidgeCrossing), 0);
    }
}

// The roof's edge becomes whole path units by rounding, and the edge vertices move onto
// them: truncating 1.234f (1233.99996 units) would put the walls a unit off the rings built
// from the paths, and the bottom edge would not weld.
TEST(SteepleCapOutline, RoundsToTheNearestUnitAndSnapsTheEdge) {
    struct Case {
        float x, y;
        std::int64_t X, Y;
    };
    const Case cases[] = {
        {1.234f, 0.567f, 1234, 567},
        {1.23456f, -1.23456f, 1235, -1235},
        {-0.0004f, 2.0006f, 0, 2001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        BodyMesh m = flatMesh({{c.x, c.y, 0}, {c.x + 5, c.y, 0}, {c.x + 5, c.y + 5, 0}, {c.x, c.y + 5, 0}},
                              {{0, 1, 2}, {0, 2, 3}});
        IntPaths out;
        capOutlinePaths(m, out);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].size(), 4u);
        bool found = false;
        for (const IntPoint& q : out[0]) found = found || (q.X == c.X && q.Y == c.Y);
        EXPECT_TRUE(found);
        VertexKeyMap onPaths;
        outlinePointSet(out, onPaths);
        for (const MeshVertex& v : m.vertices)
            EXPECT_TRUE(onPaths.findVertexKey(Vec3(v.position.x, v.position.y, 0.0f)).has_value())
                << v.position.x << ", " << v.position.y;
    }
}

// An 8 x 8 cap: eight outline vertices fanned round one ridge vertex in the middle.
BodyMesh fanCap() {
    BodyMesh m = flatMesh({{4, 4, 0}, {0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {8, 4, 0}, {8, 8, 0}, {4, 8, 0}, {0, 8, 0}, {0, 4, 0}},
                          {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 7}, {0, 7, 8}, {0, 8, 1}});
    m.vertices[0].flags |= kRidgeJunction;
    m.computeAverageEdgeLength();
    return m;
}

// The cap cut to an inner outline keeps exactly what lies inside it: its outline runs
// along the inner outline through every corner (corners off the cap's edges are reached
// through points put on the edges facing them), or the cut fails when an edge from the
// outline to the ridge meets the inner outline other than once.
TEST(SteepleInnerCut, FollowsTheInnerOutlineOrFails) {
    struct Case {
        const char* name;
        IntPaths inner;
        bool cut;
    };
    const Case cases[] = {
        {"square on the diagonals", {rect(2, 2, 6, 6)}, true},
        {"corners inside faces", {rect(1, 2, 7, 6)}, true},
        {"slanted", {poly({{1.5, 1}, {7, 2}, {6.5, 7}, {1, 6}})}, true},
        // The ridge vertex lies just outside: it moves inside, and the flanks reach it.
        {"ridge just outside", {rect(1, 1, 7, 3.8)}, true},
        // A slot across the flank from (4, 0) to the ridge: that edge meets the inner
        // outline three times.
        {"slot across a flank", {rect(2, 2, 6, 6), rect(3, 2.5, 5, 3, true)}, false},
        {"nothing left", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh cap = fanCap();
        ASSERT_EQ(cutCapAtInnerOutline(cap, c.inner), c.cut);
        if (!c.cut) continue;
        auto topo = testkit::auditTopology(cap);
        EXPECT_TRUE(topo.ok) << topo.message;
        EXPECT_NEAR(capArea(cap), pathsArea(c.inner), 1e-3);
        for (const MeshFace& f : cap.faces) EXPECT_GT(signedArea2D(cap, f), 0.0);
        EXPECT_EQ(boundaryLoops(cap), 1);
        for (const MeshVertex& v : cap.vertices) {
            if (v.flags & kMeshBoundaryBit) {
                EXPECT_LT(distanceToOutline(v.position, c.inner), 1e-4);
            }
        }
        for (const IntPoint& q : c.inner[0]) {
            const Vec3 corner(static_cast<float>(q.X) / 1000.0f, static_cast<float>(q.Y) / 1000.0f, 0.0f);
            EXPECT_TRUE(std::any_of(cap.vertices.begin(), cap.vertices.end(),
                                    [&](const MeshVertex& v) { return v.position.distance(corner) < 1e-3f; }))
                << "corner " << corner.x << ", " << corner.y << " cut off";
        }
        EXPECT_EQ(countMarked(cap, kRidgeJunction), 1);
    }
}

// A flank that meets a corner of the inner outline where the outline turns back toward the
// outer one (the inside of a rounded junction; here the tip of a notch 0.8 deep, on or near
// the flank from (4, 0) to the ridge) enters the inner outline once and only touches or
// grazes it further on: it is cut where it enters. Counted by how the two sides at the tip
// lie, not by how their crossings round, a touch is no crossing. A flank that leaves the
// inner outline again by more than a graze (a twentieth of a millimetre) fails the cut.
TEST(SteepleInnerCut, AFlankThatTouchesOrGrazesACornerFurtherOnIsCut) {
    auto notched = [](double tipX) {
        return IntPaths{poly({{2, 2}, {4.5, 2}, {tipX, 2.8}, {5.5, 2}, {6, 2}, {6, 6}, {2, 6}})};
    };
    const struct {
        const char* name;
        double tipX;
        bool cut;
    } cases[] = {
        {"touches the tip", 4.0, true},
        {"grazes the notch by micrometres", 3.97, true},
        {"runs through the notch 0.07 deep", 3.6, false},
    };
    {
        // The same notch the other way round: seen from the ridge, its near corner (3.5, 2)
        // lies past its far side. An edge aimed at that corner would cross the far side and
        // only touch the corner, which brings the cut nowhere near it, so it gets none; the
        // far corner (2.5, 2) is in sight and gets its edge, from (1, 0).
        BodyMesh cap = fanCap();
        insertInnerCorners(cap, contoursFromPaths({poly({{2, 2}, {2.5, 2}, {4, 2.8}, {3.5, 2}, {6, 2}, {6, 6}, {2, 6}})}));
        auto outlinePointAt = [&](double x) {
            return std::any_of(cap.vertices.begin(), cap.vertices.end(), [&](const MeshVertex& v) {
                return !v.incidentFaces.empty() && v.position.distance(Vec3(static_cast<float>(x), 0, 0)) < 1e-3f;
            });
        };
        EXPECT_FALSE(outlinePointAt(3.0));
        EXPECT_TRUE(outlinePointAt(1.0));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IntPaths inner = notched(c.tipX);
        BodyMesh cap = fanCap();
        EXPECT_EQ(cutCapAtInnerOutline(cap, inner), c.cut);
        if (!c.cut) continue;
        auto topo = testkit::auditTopology(cap);
        EXPECT_TRUE(topo.ok) << topo.message;
        for (const MeshFace& f : cap.faces) EXPECT_GT(signedArea2D(cap, f), 0.0);
        EXPECT_EQ(boundaryLoops(cap), 1);
        // The cap's edge runs on the inner outline, through where the flank enters it; the
        // notch's mouth, whose near corner the ridge cannot see past the tip, is bridged.
        for (const MeshVertex& v : cap.vertices) {
            if (v.flags & kMeshBoundaryBit) {
                EXPECT_LT(distanceToOutline(v.position, inner), 1e-3);
            }
        }
        EXPECT_TRUE(std::any_of(cap.vertices.begin(), cap.vertices.end(), [](const MeshVertex& v) {
            return (v.flags & kMeshBoundaryBit) && v.position.distance(Vec3(4, 2, 0)) < 1e-3f;
        }));
        EXPECT_GE(capArea(cap), pathsArea(inner) - 1e-3);
        EXPECT_LE(capArea(cap), 16.0 + 1e-3);
    }
}

TEST(SteepleHeightRule, Table) {
    struct Case {
        int kind, downMode;
        float M, V, H, P, D;
        float R, Hp, wallTop;
    };
    const Case cases[] = {
        // kind   down        M     V     H    P    D      R      H'     wall top
        {5, kDownPlain, 2.0f, 1.0f, 20.f, 0.4f, 0.f, 2.8f, 20.0f, 17.2f},    // arc: 1.4 M
        {6, kDownPlain, 2.0f, 1.0f, 20.f, 0.4f, 0.f, 2.1f, 20.0f, 17.9f},    // straight: M + 0.1
        {5, kDownPlain, 2.0f, 5.0f, 20.f, 0.4f, 0.f, 5.0f, 20.0f, 15.0f},    // setting above the rule
        {5, kDownPlain, 2.0f, 5.0f, 4.0f, 0.4f, 0.f, 5.0f, 5.8f, 0.8f},      // body raised to 2 P + R
        {6, kDownStep, 2.0f, 5.0f, 6.0f, 0.4f, 3.f, 5.0f, 6.0f, 4.8f},       // D + 1.8 floor
        {6, kDownStep, 2.0f, 3.0f, 20.f, 0.4f, 3.f, 3.0f, 20.0f, 17.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " M " << c.M << " V " << c.V << " H " << c.H);
        BodyParams p = steepleParams(c.kind);
        p.downMode = c.downMode;
        p.penWidth = c.P;
        p.downStepHeight = c.D;
        Model3DSteeple s(p);
        float V = c.V, H = c.H;
        LetterLevels levels;
        const float top = s.applyHeightRule(c.M, V, H, levels);
        EXPECT_NEAR(V, c.R, 1e-5f);
        EXPECT_NEAR(H, c.Hp, 1e-5f);
        EXPECT_NEAR(top, c.wallTop, 1e-5f);
        EXPECT_EQ(levels.totalHeight, top);
        EXPECT_EQ(levels.topStart, top);
        EXPECT_NEAR(levels.wallBase, c.downMode == kDownStep ? c.D + 0.6f : 0.0f, 1e-6f);
    }
}

class SteepleBody : public testing::TestWithParam<CapCase> {};

TEST_P(SteepleBody, ClosedShellWithTheRidgeAtTheTop) {
    // Walls (pen 0.4): thinner than 1.35 P (a ledge under the stepped bottom's lip), between
    // 1.35 P and 1.65 P, and wider.
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle})
        for (int down : {kDownPlain, kDownStep})
            for (float wall : {0.5f, 0.6f, 1.2f}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " down " << down << " wall " << wall);
                BodyParams p = steepleParams(kind);
                p.downMode = down;
                p.downStepHeight = 1.0f;
                p.bottomStepAccepted = 1;
                p.wallWidth = wall;
                std::vector<ModelItem> models;
                std::vector<std::string> failures;
                ASSERT_TRUE(buildLetterModels({GetParam().letter}, models, p, &failures)) << failures[0];
                ASSERT_EQ(models.size(), 1u);
                BodyMesh& mesh = models[0].mainMesh;
                auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation{}.withShells(1));
                EXPECT_TRUE(body.ok) << body.message;
                EXPECT_EQ(body.minZ, 0.0f);
                // Outside probe: the body is at least as tall as the typed letter height, and
                // its top is reached only by ridge vertices of the roof.
                EXPECT_GE(body.maxZ, p.letterHeight - 1e-4f);
                int atTop = 0, outlineAtTop = 0;
                for (const MeshVertex& v : mesh.vertices)
                    if (v.position.z == body.maxZ) {
                        ++atTop;
                        if (distanceToOutline(v.position, GetParam().letter) < 0.01) ++outlineAtTop;
                    }
                EXPECT_GT(atTop, 0);
                EXPECT_EQ(outlineAtTop, 0);
                // A shell thicker than the wall (J = 1.65 P > W) closes under the roof with a
                // chamfer ring starting a pen width under the wall top; otherwise the hollow's
                // walls rise to the wall top itself and nothing lies at that height.
                // The wall top: the upper of the outer wall's two rows of vertices on the
                // outline (a roof's level vertex may come within a micrometre of it too).
                std::map<float, int> onOutline;
                for (const MeshVertex& v : mesh.vertices)
                    if (distanceToOutline(v.position, GetParam().letter) < 1e-5) ++onOutline[v.position.z];
                float wallTop = 0.0f;
                int most = 0;
                for (const auto& [z, n] : onOutline)
                    if (n >= most) {
                        most = n;
                        wallTop = z;
                    }
                int underRoof = 0;
                for (const MeshVertex& v : mesh.vertices)
                    if (std::fabs(v.position.z - (wallTop - p.penWidth)) < 1e-4f) ++underRoof;
                EXPECT_EQ(underRoof > 0, wall < 1.65f * p.penWidth) << underRoof;
                if (down == kDownStep) {
                    // Step 1.0: ledge at 1.0, wall base 1.6, lip top 2.0.
                    EXPECT_FLOAT_EQ(models[0].bottomStepLevels[0], 1.0f);
                    EXPECT_NEAR(models[0].bottomStepLevels[1], 2.0f, 1e-6f);
                    // The lip's top lies inside the wall: every vertex at its height is at
                    // least the wall width plus the upper band's lean in from the outline.
                    const float lean = 0.4f * std::tan(0.4363323f);
                    int onLip = 0;
                    for (const MeshVertex& v : mesh.vertices)
                        if (std::fabs(v.position.z - models[0].bottomStepLevels[1]) < 1e-5f) {
                            ++onLip;
                            EXPECT_GT(distanceToOutline(v.position, GetParam().letter), wall + lean - 0.02)
                                << v.position.x << ", " << v.position.y;
                        }
                    EXPECT_GT(onLip, 0);
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Letters, SteepleBody, testing::ValuesIn(capCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every height where a vertical line at (x, y) meets the body, highest first (a line
// through an edge or a vertex meets it once).
std::vector<float> surfacesAt(const BodyMesh& m, double x, double y) {
    std::vector<float> hits;
    for (const MeshFace& f : m.faces) {
        const Vec3& a = m.vertices[f.vertices[0]].position;
        const Vec3& b = m.vertices[f.vertices[1]].position;
        const Vec3& c = m.vertices[f.vertices[2]].position;
        const double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::fabs(d) < 1e-12) continue;
        const double u = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / d;
        const double v = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / d;
        const double w = 1.0 - u - v;
        if (u < -1e-7 || v < -1e-7 || w < -1e-7) continue;
        hits.push_back(static_cast<float>(u * a.z + v * b.z + w * c.z));
    }
    std::sort(hits.begin(), hits.end(), std::greater<>());
    hits.erase(std::unique(hits.begin(), hits.end(), [](float p, float q) { return std::fabs(p - q) < 1e-4f; }),
               hits.end());
    return hits;
}

// Height of the body's top surface over (x, y): the highest face whose plan holds the point.
float topAt(const BodyMesh& m, double x, double y) {
    const std::vector<float> hits = surfacesAt(m, x, y);
    return hits.empty() ? -std::numeric_limits<float>::infinity() : hits.front();
}

// A 40 x 8 bar: across its middle the roof follows the profile of its kind, measured from
// the outline (straight: in proportion to the distance; arc: a quarter ellipse), reaches
// the roof height only at the centre line and has one ring of vertices per level height.
TEST(SteepleRoofProfile, FollowsItsKindAcrossABar) {
    struct Case {
        int kind;
        float setting;  // roof height setting; the rule may raise it
        std::size_t levels;
    };
    const Case cases[] = {
        {kProfileSteepleArc, 3.0f, 9},
        {kProfileSteepleTriangle, 3.0f, 8},
        {kProfileSteepleArc, 25.0f, 14},
        {kProfileSteepleTriangle, 25.0f, 12},
    };
    const IntPaths bar = {rect(0, 0, 40, 8)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " setting " << c.setting);
        BodyParams p = steepleParams(c.kind);
        p.steepleValue = c.setting;
        p.letterHeight = 40.0f;
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        ASSERT_TRUE(buildLetterModels({bar}, models, p, &failures)) << failures[0];
        const BodyMesh& mesh = models[0].mainMesh;
        auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;
        // The walls' top: the highest vertex on the outline.
        float wallTop = 0.0f;
        for (const MeshVertex& v : mesh.vertices)
            if (distanceToOutline(v.position, bar) < 1e-3) wallTop = std::max(wallTop, v.position.z);
        const float R = body.maxZ - wallTop;
        ASSERT_GT(R, 0.0f);
        for (double y = 0.3; y < 7.8; y += 0.4) {
            SCOPED_TRACE(y);
            const double u = std::min(y, 8.0 - y) / 4.0;  // share of the way to the ridge
            const double expected = c.kind == kProfileSteepleArc ? std::sqrt(1.0 - (1.0 - u) * (1.0 - u)) : u;
            const float z = topAt(mesh, 20.0, y);
            EXPECT_NEAR(z - wallTop, expected * R, 0.1 * R);
            EXPECT_GT(z, wallTop + 1e-3f) << "a pit in the roof";
        }
        // Level heights of the outer roof: its vertices are the ones on the top surface (the
        // inner roof under it has levels of its own).
        std::map<float, int> heights;
        for (const MeshVertex& v : mesh.vertices) {
            if (v.position.z == body.maxZ) {
                EXPECT_NEAR(v.position.y, 4.0f, 0.8f);
            }
            if (v.position.z > wallTop + 1e-4f && v.position.z < body.maxZ - 1e-4f &&
                v.position.z >= topAt(mesh, v.position.x, v.position.y) - 1e-4f)
                ++heights[v.position.z];
        }
        EXPECT_EQ(heights.size(), c.levels);
    }
}


// Across the 40 x 8 bar the body is a shell: under the outer roof, everywhere inside the
// inner outline, a second surface (the inner roof) faces the hollow, lower than the outer
// roof and about the shell thickness T from it, measured square to the roof in the bar's
// cross-section.
TEST(SteepleInnerRoof, LiesUnderTheOuterRoofAtShellThickness) {
    const IntPaths bar = {rect(0, 0, 40, 8)};
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle})
        for (float wall : {0.5f, 1.2f}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " wall " << wall);
            BodyParams p = steepleParams(kind);
            p.wallWidth = wall;
            std::vector<ModelItem> models;
            std::vector<std::string> failures;
            ASSERT_TRUE(buildLetterModels({bar}, models, p, &failures)) << failures[0];
            const BodyMesh& mesh = models[0].mainMesh;
            const float T = std::max(1.65f * p.penWidth, wall);
            // The outer roof's cross-section at x = 20.
            std::vector<std::pair<double, double>> outer;
            for (double y = 0.0; y <= 8.0001; y += 0.02) outer.emplace_back(y, topAt(mesh, 20.0, std::min(y, 8.0)));
            const double wallTop = outer.front().second;
            for (double y = T + 0.05; y < 8.0 - T - 0.05; y += 0.25) {
                SCOPED_TRACE(y);
                const std::vector<float> hits = surfacesAt(mesh, 20.0, y);
                ASSERT_GE(hits.size(), 2u);
                const float zo = hits[0], zi = hits[1];
                EXPECT_LT(zi, zo);
                EXPECT_GE(zi, wallTop - 1e-4);
                double thick = std::numeric_limits<double>::max();
                for (std::size_t k = 0; k + 1 < outer.size(); ++k) {
                    const auto [y0, z0] = outer[k];
                    const auto [y1, z1] = outer[k + 1];
                    const double dy = y1 - y0, dz = z1 - z0, l2 = dy * dy + dz * dz;
                    const double t = std::clamp(((y - y0) * dy + (zi - z0) * dz) / l2, 0.0, 1.0);
                    thick = std::min(thick, std::hypot(y - (y0 + t * dy), zi - (z0 + t * dz)));
                }
                EXPECT_GT(thick, 0.7 * T);
                EXPECT_LT(thick, 1.45 * T);
            }
            // Outside the inner outline the only surface above the wall top is the outer roof.
            const std::vector<float> rim = surfacesAt(mesh, 20.0, T * 0.5);
            EXPECT_EQ(std::count_if(rim.begin(), rim.end(), [&](float z) { return z > wallTop + 1e-4; }), 1);
        }
}

TEST(SteepleBodyGlyphs, DejaVuLettersBuildClosedShells) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    // Narrow wall (shell thicker than the wall) and wide wall.
    for (float wall : {0.5f, 1.2f}) {
        for (char32_t ch : {U'B', U'g', U'&'}) {
            SCOPED_TRACE(testing::Message() << static_cast<char>(ch) << " wall " << wall);
            IntPaths letter;
            ASSERT_TRUE(qv::glyphs::dejaVuGlyph(ch, 60.0, letter));
            BodyParams p = steepleParams(ch == U'g' ? kProfileSteepleTriangle : kProfileSteepleArc);
            p.wallWidth = wall;
            std::vector<ModelItem> models;
            std::vector<std::string> failures;
            ASSERT_TRUE(buildLetterModels({letter}, models, p, &failures)) << failures[0];
            auto body = testkit::auditClosedBody(models[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
            EXPECT_TRUE(body.ok) << body.message;
        }
    }
}

// Letters with bowls, holes and crossing strokes in both kinds, flat and stepped: each one
// builds a closed shell, or fails with the step that could not be built and nothing else.
TEST(SteepleBodyGlyphs, MixedSetBuildsClosedOrFailsCleanly) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    int built = 0;
    for (char32_t ch : std::u32string(U"AaBbOo&%8@"))
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle})
            for (int down : {kDownPlain, kDownStep}) {
                SCOPED_TRACE(testing::Message() << static_cast<char>(ch) << " kind " << kind << " down " << down);
                IntPaths letter;
                ASSERT_TRUE(qv::glyphs::dejaVuGlyph(ch, 60.0, letter));
                BodyParams p = steepleParams(kind);
                p.downMode = down;
                p.downStepHeight = 1.0f;
                std::vector<ModelItem> models;
                std::vector<std::string> failures;
                if (buildLetterModels({letter}, models, p, &failures)) {
                    ++built;
                    // "%" stands in three pieces: any number of closed, outward shells.
                    auto body = testkit::auditClosedBody(models[0].mainMesh, testkit::ClosedBodyExpectation{});
                    EXPECT_TRUE(body.ok) << body.message;
                } else {
                    EXPECT_TRUE(models.empty());
                    ASSERT_EQ(failures.size(), 1u);
                    EXPECT_NE(failures[0].find(": "), std::string::npos) << failures[0];
                }
            }
    EXPECT_GT(built, 0);
}

// Far from the origin a float holds positions to about a tenth of a micrometre: the arc's
// first levels (a few micrometres up a flank) of two flanks leaving one vertex almost in
// line round to the same places there, and the body must still close.
TEST(SteepleBodyGlyphs, LettersFarAlongALineBuildClosedShells) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    const std::vector<IntPaths> line = qv::glyphs::lineOfText(U"QaorvelSignLetters&8", 100.0 / 0.73);
    for (std::size_t i : {9u, 15u}) {  // "g" about 700 mm and "e" about 1170 mm along
        SCOPED_TRACE(i);
        BodyParams p = qv::testkit::fixtureBlock();
        p.kind = kProfileSteepleArc;
        p.steepleValue = 5.0f;
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        ASSERT_TRUE(buildLetterModels({line[i]}, models, p, &failures)) << failures[0];
        auto body = testkit::auditClosedBody(models[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;
    }
}

// A roof taller than the typed letter height allows: the body grows to two pen widths of
// wall under the full roof, taller than typed (by design), its top exactly at the ridge.
TEST(SteepleBodyHeight, LowLetterHeightGrowsTheBody) {
    BodyParams p = steepleParams(kProfileSteepleTriangle);
    p.letterHeight = 1.0f;
    p.steepleValue = 10.0f;  // well above M + 0.1 for a 4 mm stroke
    std::vector<ModelItem> models;
    std::vector<std::string> failures;
    ASSERT_TRUE(buildLetterModels({{rect(0, 0, 30, 4)}}, models, p, &failures)) << failures[0];
    auto body = testkit::auditClosedBody(models[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
    EXPECT_TRUE(body.ok) << body.message;
    EXPECT_NEAR(body.maxZ, 2 * p.penWidth + p.steepleValue, 1e-4f);
    // The walls are two pen widths high: the outline's highest vertex sits there.
    float outlineTop = 0.0f;
    for (const MeshVertex& v : models[0].mainMesh.vertices)
        if (distanceToOutline(v.position, {rect(0, 0, 30, 4)}) < 1e-3) outlineTop = std::max(outlineTop, v.position.z);
    EXPECT_NEAR(outlineTop, 2 * p.penWidth, 1e-5f);
}

// Strokes wide enough for the shell whose flanks still cross the inner outline twice where
// they turn or meet: the letter keeps its roof over a flat ceiling a pen width under the
// roof's foot instead of being refused.
TEST(SteepleBodyGlyphs, LettersWhoseInnerRoofCannotBeCutKeepTheirRoofOverACeiling) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    // The "4" and the "k": flanks cross their inner outlines twice. (The "1" did once, at the
    // foot of its flag, only because its ridge end was pulled to within a hair of the far
    // side of a face round it; stopping short of that side, it takes an inner roof.)
    for (char32_t ch : std::u32string(U"4k"))
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
            SCOPED_TRACE(testing::Message() << static_cast<char>(ch) << " kind " << kind);
            IntPaths letter;
            ASSERT_TRUE(qv::glyphs::dejaVuGlyph(ch, 60.0, letter));
            BodyParams p = qv::testkit::fixtureBlock();
            p.kind = kind;
            p.steepleValue = 5.0f;
            p.letterHeight = 20.0f;
            std::vector<ModelItem> models;
            std::vector<std::string> failures;
            ASSERT_TRUE(buildLetterModels({letter}, models, p, &failures)) << failures[0];
            const BodyMesh& m = models[0].mainMesh;
            auto body = testkit::auditClosedBody(m, testkit::ClosedBodyExpectation{}.withShells(1));
            EXPECT_TRUE(body.ok) << body.message;
            // Level faces facing down above the bottom: only a ceiling covers this much.
            double ceilingArea = 0.0;
            for (const MeshFace& f : m.faces) {
                const float z = m.vertices[f.vertices[0]].position.z;
                bool level = z > 0.01f;
                for (int k = 1; k < 3; ++k) level &= m.vertices[f.vertices[k]].position.z == z;
                if (level && signedArea2D(m, f) < 0.0) ceilingArea -= signedArea2D(m, f);
            }
            EXPECT_GT(ceilingArea, 50.0) << "a flat ceiling under the roof";
        }
}

}  // namespace

namespace {

// The largest circle inside a piece, against its radius worked out by hand: a scalene
// triangle (twice its area over its perimeter), a slanted bar (half its height) and an L
// whose arms are 2 mm wide (at the outer corner, touching the inner one: 2 sqrt 2 /
// (1 + sqrt 2) mm across), none of them with the centre where the search starts. Widths
// told in refusals come from this radius, to the hundredth: it must hold to a few
// micrometres, where a search stopped at a tenth of a millimetre still names strokes up to
// 0.08 mm narrow.
TEST(SteepleInscribedCircle, RadiusToAFewMicrometres) {
    const struct {
        const char* name;
        IntPaths piece;
        double radius;  // path units
    } cases[] = {
        {"triangle", {{{0, 0}, {9000, 0}, {2000, 5000}}}, 45.0e6 / (9000.0 + std::hypot(7000.0, 5000.0) + std::hypot(2000.0, 5000.0))},
        {"slanted bar", {{{0, 0}, {10000, 0}, {13000, 2400}, {3000, 2400}}}, 1200.0},
        {"L", {{{0, 0}, {12000, 0}, {12000, 2000}, {2000, 2000}, {2000, 9000}, {0, 9000}}},
         2000.0 * std::sqrt(2.0) / (1.0 + std::sqrt(2.0))},
    };
    for (const auto& c : cases) {
        const InscribedCircle circle = largestInscribedCircle(c.piece);
        EXPECT_NEAR(circle.radius, c.radius, 3.0) << c.name;
    }
}

}  // namespace
