// The steeple roof's level loops: tracing them on a split roof, and the passes that even
// them out under flat outline corners without moving anything else or changing heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/model3d_steeple.h"
#include "geometry/point_ops.h"
#include "glyph_outline.h"
#include "testkit/mesh_audit.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

constexpr float kPi = 3.1415927f;

void presetCornerAngles(BodyMesh& m) {
    for (MeshVertex& v : m.vertices)
        if (v.flags & kMeshBoundaryBit) v.cornerAngle = kPi;
    computeBoundaryCornerAngles(m);
}

// A flat bar cap 12 x 4 mm wound counter-clockwise: outline vertices every 2 mm along both
// long edges (flat corners), a ridge of five vertices at x = 2 .. 10 whose y swings by
// `swing` about the middle. Each inner outline vertex fans to two ridge vertices, so with a
// swinging ridge the level loops zigzag along the straight edges.
BodyMesh barCap(float swing) {
    BodyMesh m;
    auto add = [&](float x, float y, std::uint32_t flags) {
        MeshVertex v;
        v.position = Vec3(x, y, 0.0f);
        v.flags = flags;
        m.vertices.push_back(v);
        return static_cast<std::int32_t>(m.vertices.size() - 1);
    };
    std::array<std::int32_t, 7> B{}, T{};
    std::array<std::int32_t, 6> R{};
    for (int i = 0; i < 7; ++i) B[i] = add(2.0f * i, 0.0f, 0);
    for (int i = 0; i < 7; ++i) T[i] = add(2.0f * i, 4.0f, 0);
    const float sway[] = {0.0f, 0.0f, swing, -swing, swing, 0.0f};
    for (int i = 1; i <= 5; ++i) R[i] = add(2.0f * i, 2.0f + sway[i], kRidgeCrossing);
    auto face = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        MeshFace f;
        f.vertices[0] = a, f.vertices[1] = b, f.vertices[2] = c;
        m.faces.push_back(f);
    };
    face(B[0], B[1], R[1]);
    face(T[1], T[0], R[1]);
    face(T[0], B[0], R[1]);
    for (int i = 1; i <= 4; ++i) {
        face(B[i], B[i + 1], R[i]);
        face(B[i + 1], R[i + 1], R[i]);
        face(T[i + 1], T[i], R[i + 1]);
        face(T[i], R[i], R[i + 1]);
    }
    face(B[5], B[6], R[5]);
    face(T[6], T[5], R[5]);
    face(B[6], T[6], R[5]);
    m.buildMeshTopology();
    m.markBoundaryEdges();
    presetCornerAngles(m);
    return m;
}

// A letter's cap from the builder's own shaping, split on the profile of its kind.
BodyMesh shapedRoof(const IntPaths& letter, int kind, std::vector<float>& levels) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.penWidth = 0.4f;
    p.wallWidth = 1.2f;
    Model3DSteeple s(p);
    BodyMesh cap;
    EXPECT_TRUE(s.shapeRoofCap(letter, cap)) << s.shapeFailure();
    presetCornerAngles(cap);
    if (kind == kProfileSteepleArc)
        splitArcLevels(cap, levels, 4.0f);
    else
        splitTriLevels(cap, levels, 4.0f);
    return cap;
}

double signedArea(const std::vector<Vec3>& ring) {
    double s = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec3& a = ring[i];
        const Vec3& b = ring[(i + 1) % ring.size()];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return s / 2.0;
}

struct Roof {
    std::string name;
    BodyMesh mesh;
    std::vector<float> levels;
    int loopsPerLevel;
};

std::vector<Roof> roofs() {
    std::vector<Roof> out;
    {
        Roof r{"SwingingBar", barCap(0.3f), {}, 1};
        splitTriLevels(r.mesh, r.levels, 2.0f);
        out.push_back(std::move(r));
    }
    if (std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        // B: an outer outline and two holes; A: one of each, on the other profile, with a
        // narrow apex where the passes would fold terraces near the ridge.
        struct Glyph {
            char32_t ch;
            int kind, loops;
        };
        for (const Glyph g : {Glyph{U'B', kProfileSteepleArc, 3}, Glyph{U'A', kProfileSteepleTriangle, 2}}) {
            IntPaths glyph;
            if (!qv::glyphs::dejaVuGlyph(g.ch, 60.0, glyph)) continue;
            Roof r{std::string("glyph ") + static_cast<char>(g.ch), {}, {}, g.loops};
            r.mesh = shapedRoof(unitedOf(glyph), g.kind, r.levels);
            out.push_back(std::move(r));
        }
    }
    return out;
}

}  // namespace

// Every level vertex lies on exactly one loop of its level; the loops are closed chains of
// mesh edges and run the way the outline runs in the faces' winding: round the outside
// counter-clockwise, round a hole clockwise.
TEST(SteepleLevelLoops, TracedClosedOncePerLevelAndWithTheOutline) {
    for (Roof& roof : roofs()) {
        SCOPED_TRACE(roof.name);
        ASSERT_FALSE(roof.levels.empty());
        for (float h : roof.levels) {
            SCOPED_TRACE(testing::Message() << "level " << h);
            LevelLoops loops;
            traceLevelLoops(roof.mesh, h, loops);
            ASSERT_EQ(static_cast<int>(loops.size()), roof.loopsPerLevel);
            std::vector<int> seen(roof.mesh.vertices.size(), 0);
            std::vector<double> areas;
            for (const auto& loop : loops) {
                ASSERT_GE(loop.size(), 3u);
                std::vector<Vec3> at;
                for (std::size_t k = 0; k < loop.size(); ++k) {
                    const MeshVertex& v = roof.mesh.vertices[loop[k]];
                    ++seen[loop[k]];
                    EXPECT_EQ(v.position.z, h);
                    EXPECT_GE(roof.mesh.findEdgeBetween(loop[k], loop[(k + 1) % loop.size()]), 0)
                        << "loop not closed by edges at " << k;
                    at.push_back(v.position);
                }
                areas.push_back(signedArea(at));
            }
            // The largest loop goes round the outside, the others round the holes in it.
            const auto outer = std::max_element(areas.begin(), areas.end(),
                                                [](double a, double b) { return std::fabs(a) < std::fabs(b); });
            for (auto a = areas.begin(); a != areas.end(); ++a)
                EXPECT_EQ(*a > 0.0, a == outer) << "loop " << (a - areas.begin()) << " area " << *a;
            for (std::size_t v = 0; v < seen.size(); ++v) {
                const MeshVertex& mv = roof.mesh.vertices[v];
                const bool level = mv.label >= 0 && !isRidgeVertex(mv) && mv.position.z == h;
                EXPECT_EQ(seen[v], level ? 1 : 0) << "vertex " << v;
            }
        }
    }
}

// The whole refinement: level vertices under flat outline corners move within their level,
// every other vertex stays exactly where it was, and the surface stays one sound sheet
// with the same outline, every face still facing up (no terrace folded over itself).
TEST(SteepleLevelLoops, RefinementMovesOnlyFlatLevelVerticesWithinTheirLevel) {
    for (Roof& roof : roofs()) {
        SCOPED_TRACE(roof.name);
        const BodyMesh before = roof.mesh;
        refineLevelLoops(roof.mesh, roof.levels, 30);
        ASSERT_EQ(roof.mesh.vertices.size(), before.vertices.size());
        int moved = 0;
        for (std::size_t v = 0; v < before.vertices.size(); ++v) {
            const MeshVertex& was = before.vertices[v];
            const Vec3& now = roof.mesh.vertices[v].position;
            EXPECT_EQ(now.z, was.position.z) << "vertex " << v;
            if (std::fabs(was.cornerAngle) > kFlatCornerLimit && was.label >= 0 && !isRidgeVertex(was)) {
                moved += now != was.position;
            } else {
                EXPECT_EQ(now, was.position) << "vertex " << v << " is not under a flat corner";
            }
        }
        EXPECT_GT(moved, 0);
        for (const MeshFace& f : roof.mesh.faces) {
            const Vec3& a = roof.mesh.vertices[f.vertices[0]].position;
            const Vec3& b = roof.mesh.vertices[f.vertices[1]].position;
            const Vec3& c = roof.mesh.vertices[f.vertices[2]].position;
            EXPECT_GT((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y), 0.0)
                << "face " << (&f - roof.mesh.faces.data()) << " turned over";
        }
        auto topo = testkit::auditTopology(roof.mesh);
        EXPECT_TRUE(topo.ok) << topo.message;
        auto openEdges = [](const BodyMesh& m) {
            int n = 0;
            for (const MeshEdge& e : m.edges) n += e.face0 >= 0 && e.face1 < 0;
            return n;
        };
        EXPECT_EQ(openEdges(roof.mesh), openEdges(before));
    }
}

// Along the bar's long edges the levels zigzag with the ridge; refined, every level lies
// closer to the straight line between its fixed end vertices (made from the edge's two
// corners), and the levels together much closer.
TEST(SteepleLevelLoops, RefinementStraightensLevelsAlongAStraightEdge) {
    BodyMesh m = barCap(0.3f);
    std::vector<float> levels;
    splitTriLevels(m, levels, 2.0f);
    // Per level, the worst distance of a level vertex made from the lower long edge from
    // the line through that level's vertices made from the edge's end corners.
    auto deviations = [&](const BodyMesh& mesh) {
        std::vector<float> out;
        for (float h : levels) {
            Vec3 a, b;
            std::vector<Vec3> run;
            for (const MeshVertex& v : mesh.vertices) {
                if (v.label < 0 || v.position.z != h || v.sourcePosition.y != 0.0f) continue;
                if (v.sourcePosition.x == 0.0f)
                    a = v.position;
                else if (v.sourcePosition.x == 12.0f)
                    b = v.position;
                else
                    run.push_back(v.position);
            }
            float worst = 0.0f;
            for (const Vec3& p : run) worst = std::max(worst, static_cast<float>(pointLineDistance(p, a, b)));
            out.push_back(worst);
        }
        return out;
    };
    const std::vector<float> zigzag = deviations(m);
    refineLevelLoops(m, levels, 20);
    const std::vector<float> refined = deviations(m);
    float before = 0.0f, after = 0.0f;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_LT(refined[i], zigzag[i]) << "level " << levels[i];
        before += zigzag[i];
        after += refined[i];
    }
    EXPECT_GT(before, 0.5f);
    EXPECT_LT(after, before * 0.6f);
}

// One level vertex v between two fixed neighbours, its loop bent to the given angle; the
// outline lies 1 mm outside. It moves only when its corner is flat and the loop bends it
// otherwise than the outline does.
TEST(SteepleLevelLoops, AFlatVertexMovesOnlyWhereItsLoopBendsOtherwiseThanTheOutline) {
    struct Case {
        const char* name;
        float loopAngle;  // signed, degrees
        float corner;     // signed, degrees
        bool moves;
    };
    const Case cases[] = {
        {"Straight", 180.0f, 180.0f, false},
        {"BentLikeTheOutline", 170.0f, 170.0f, false},
        {"BentTheOtherWay", 170.0f, -175.0f, true},
        {"BentMoreThanTheOutline", 160.0f, 170.0f, true},
        {"NotAFlatCorner", 150.0f, 120.0f, false},
    };
    const auto rad = [](float deg) { return deg * kPi / 180.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loop p, v, q, far; only v has a flat corner. v sits above the line p-q by y, so
        // that the loop's angle at v is c.loopAngle (positive: bent towards +y).
        const float half = (kPi - rad(std::fabs(c.loopAngle))) / 2.0f;
        const float y = 2.0f * std::tan(half) * (c.loopAngle < 0 ? -1.0f : 1.0f);
        BodyMesh m;
        const Vec3 at[] = {{-2, 0, 1}, {0, y, 1}, {2, 0, 1}, {0, -6, 1}};
        for (int k = 0; k < 4; ++k) {
            MeshVertex v;
            v.position = at[k];
            v.sourcePosition = at[k] + Vec3(0, k == 3 ? -1.0f : 1.0f, -1.0f);
            v.label = k;
            v.cornerAngle = k == 1 ? rad(c.corner) : 1.0f;
            m.vertices.push_back(v);
        }
        const LevelLoops loops{{0, 1, 2, 3}};
        ASSERT_NEAR(std::fabs(signedCornerAngle(at[1], at[0], at[2])), rad(std::fabs(c.loopAngle)), 1e-4f);
        smoothLevelLoops(m, loops, 3);
        EXPECT_EQ(m.vertices[1].position != at[1], c.moves) << m.vertices[1].position.y << " from " << y;
        EXPECT_EQ(m.vertices[1].position.z, 1.0f);
        for (int k : {0, 2, 3}) EXPECT_EQ(m.vertices[k].position, at[k]);
    }
}

// A vertex under a straight outline whose loop bends by 20 degrees, and a face whose far
// edge (at y = 0.2) lies between it and its neighbours' chord (y = 0). Free, the passes
// pull it past that line; with the face there it may come close, but never across.
TEST(SteepleLevelLoops, AMoveThatWouldFoldAFaceIsNotMade) {
    const float y = 2.0f * std::tan(10.0f * kPi / 180.0f);
    for (bool withFace : {false, true}) {
        SCOPED_TRACE(withFace ? "with the face" : "free");
        BodyMesh m;
        const Vec3 at[] = {{-2, 0, 1}, {0, y, 1}, {2, 0, 1}, {0, -6, 1}, {-1, 0.2f, 1}, {1, 0.2f, 1}};
        for (int k = 0; k < 6; ++k) {
            MeshVertex v;
            v.position = at[k];
            v.sourcePosition = at[k] + Vec3(0, -1.0f, -1.0f);
            v.cornerAngle = k == 1 ? kPi : 1.0f;
            m.vertices.push_back(v);
        }
        if (withFace) {
            MeshFace f;
            f.vertices[0] = 1, f.vertices[1] = 4, f.vertices[2] = 5;
            m.faces.push_back(f);
            m.buildMeshTopology();
        }
        smoothLevelLoops(m, {{0, 1, 2, 3}}, 3);
        const float now = m.vertices[1].position.y;
        EXPECT_LT(now, y);
        if (withFace)
            EXPECT_GT(now, 0.2f);
        else
            EXPECT_LT(now, 0.2f);
    }
}

// The neighbours a flat vertex's line is taken to: the loop neighbours, except that the
// walk steps over vertices made from the vertex's own outline point (a fan at one outline
// vertex) and along runs of flat vertices sharing one outline point.
TEST(SteepleLevelLoops, FlatNeighboursStepOverFansAndFlatRuns) {
    struct Case {
        const char* name;
        std::vector<int> sources;  // outline point of each loop vertex (all flat)
        int at, forward, backward;
    };
    const Case cases[] = {
        {"AllDistinct", {0, 1, 2, 3, 4, 5}, 2, 3, 1},
        {"InsideItsOwnFan", {0, 1, 1, 1, 1, 1, 2, 3}, 3, 5, 1},
        {"BehindAFlatRun", {0, 1, 1, 1, 2, 3, 4}, 4, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh m;
        LevelLoops loops(1);
        for (int s : c.sources) {
            MeshVertex v;
            v.position = Vec3(static_cast<float>(m.vertices.size()), 1.0f, 1.0f);
            v.sourcePosition = Vec3(static_cast<float>(s), 0.0f, 0.0f);
            v.cornerAngle = kPi;
            loops[0].push_back(static_cast<std::int32_t>(m.vertices.size()));
            m.vertices.push_back(v);
        }
        FlatNeighbourMap map;
        mapFlatNeighbours(m, loops, map);
        EXPECT_EQ(map.size(), c.sources.size());
        EXPECT_EQ(map[c.at], std::make_pair(c.forward, c.backward));
    }
}

// The chord pass alone, step 3: a vertex under an outline corner that turns the outline's
// own way (positive) and more than its loop does comes a quarter of the way to its
// neighbours' chord in each of three rounds; a reflex corner, a loop bent nearly like the
// outline, or a move away from the outline point leaves it where it is.
TEST(SteepleLevelLoops, ChordPullByRoundsAndItsGuards) {
    struct Case {
        const char* name;
        float corner;      // degrees, signed
        float loopAngle;   // degrees, the loop bends towards +y
        float sourceSide;  // the outline point lies 1 mm this way in y
        bool moves;
    };
    const Case cases[] = {
        {"Pulled", 180.0f, 160.0f, -1.0f, true},
        {"ReflexCorner", -170.0f, 160.0f, -1.0f, false},
        {"BentNearlyLikeTheOutline", 180.0f, 177.0f, -1.0f, false},
        {"WouldLeaveTheOutline", 180.0f, 160.0f, 1.0f, false},
    };
    const auto rad = [](float deg) { return deg * kPi / 180.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float y = 2.0f * std::tan((kPi - rad(c.loopAngle)) / 2.0f);
        BodyMesh m;
        const Vec3 at[] = {{-2, 0, 1}, {0, y, 1}, {2, 0, 1}};
        for (int k = 0; k < 3; ++k) {
            MeshVertex v;
            v.position = at[k];
            v.sourcePosition = at[k] + Vec3(0, c.sourceSide, -1.0f);
            v.cornerAngle = k == 1 ? rad(c.corner) : 1.0f;
            m.vertices.push_back(v);
        }
        const FlatNeighbourMap map{{1, {2, 0}}};
        pullTowardChords(m, 3, {{0, 1, 2}}, map);
        const float expected = c.moves ? y * 0.75f * 0.75f * 0.75f : y;
        EXPECT_NEAR(m.vertices[1].position.y, expected, 1e-5f);
        EXPECT_EQ(m.vertices[1].position.x, 0.0f);
        EXPECT_EQ(m.vertices[1].position.z, 1.0f);
    }
}

// The distance pass alone: a straight run of flat level vertices 1 mm from a straight
// outline, its middle vertex bulging to 1.5 mm (outward) or 0.5 mm (inward). Outward, the
// middle comes a quarter of its excess closer in each of the four rounds; inward it stays,
// as this pass never pushes a vertex away from the outline.
TEST(SteepleLevelLoops, DistancePassPullsOnlyOutwardBulgesBack) {
    for (auto [bulge, expected] : {std::pair{1.5f, 1.0f + 0.5f * 0.75f * 0.75f * 0.75f * 0.75f}, {0.5f, 0.5f}}) {
        SCOPED_TRACE(bulge);
        BodyMesh m;
        LevelLoops loops(1);
        auto add = [&](float x, float y, float corner) {
            MeshVertex v;
            v.position = Vec3(x, y, 1.0f);
            v.sourcePosition = Vec3(x, 0.0f, 0.0f);
            v.cornerAngle = corner;
            loops[0].push_back(static_cast<std::int32_t>(m.vertices.size()));
            m.vertices.push_back(v);
        };
        // Closed by two vertices under real corners, far from the middle.
        for (int x = -8; x <= 8; ++x) add(static_cast<float>(x), x == 0 ? bulge : 1.0f, kPi);
        add(8.0f, 4.0f, 1.0f);
        add(-8.0f, 4.0f, 1.0f);
        const std::int32_t middle = 8;
        FlatNeighbourMap map;
        mapFlatNeighbours(m, loops, map);
        evenOutSourceDistance(m, loops, map);
        EXPECT_EQ(m.vertices[middle].position.x, 0.0f);
        EXPECT_NEAR(m.vertices[middle].position.y, expected, 1e-5f);
        for (const MeshVertex& v : m.vertices) EXPECT_EQ(v.position.z, 1.0f);
    }
}

// Two faces on an edge whose ends have come to one place: the faces go, the two ends
// become one vertex, and the square around them stays a single sheet with no slit.
TEST(SteepleLevelLoops, CollapsedFacesAreWeldedShut) {
    BodyMesh m;
    const Vec3 at[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}, {1.5f, 1, 0}};
    for (const Vec3& p : at) {
        MeshVertex v;
        v.position = p;
        m.vertices.push_back(v);
    }
    for (auto [a, b, c] : {std::array{0, 1, 4}, {1, 2, 5}, {2, 3, 5}, {3, 0, 4}, {1, 5, 4}, {3, 4, 5}}) {
        MeshFace f;
        f.vertices[0] = a, f.vertices[1] = b, f.vertices[2] = c;
        m.faces.push_back(f);
    }
    m.buildMeshTopology();
    m.vertices[5].position = m.vertices[4].position;
    removeCollapsedFaces(m);
    ASSERT_EQ(m.faces.size(), 4u);
    for (const MeshFace& f : m.faces)
        for (std::int32_t c : f.vertices) EXPECT_NE(c, 5);
    auto topo = testkit::auditTopology(m);
    EXPECT_TRUE(topo.ok) << topo.message;
    int open = 0;
    for (const MeshEdge& e : m.edges) open += e.face1 < 0;
    EXPECT_EQ(open, 4);  // the square's sides only
}
