// The shared part-building operations: band appenders, outline look-ups, wall strips, the
// sloped strip with its edge repairs, and the offset sweep.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "builder_fixtures.h"
#include "glyph_outline.h"
#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

BodyMesh flatCap(const IntPaths& paths) {
    BodyMesh mesh;
    EXPECT_TRUE(triangulateContours(contoursFromPaths(paths), mesh, kCapSwitches));
    return mesh;
}

// Sum over the faces of (normal . direction from the centre to the face), a sign test of
// whether a wall faces away from the centre.
double outwardness(const BodyMesh& wall, const Vec3& centre) {
    double s = 0.0;
    for (const MeshFace& f : wall.faces) {
        const Vec3& a = wall.vertices[f.vertices[0]].position;
        const Vec3& b = wall.vertices[f.vertices[1]].position;
        const Vec3& c = wall.vertices[f.vertices[2]].position;
        const Vec3 n = Vec3::cross(b - a, c - a);
        const Vec3 mid = (a + b + c) / 3.0f - centre;
        s += n.x * mid.x + n.y * mid.y;
    }
    return s;
}

// A 20 mm square whose bottom side is a row of 0.5 mm teeth.
IntPath toothedSquare() {
    IntPath teeth;
    for (int i = 0; i <= 20; ++i)
        teeth.emplace_back(i * 1000, i % 2 ? -500 : 0);
    teeth.emplace_back(20000, 20000);
    teeth.emplace_back(0, 20000);
    return teeth;
}

// The general strip's steps open.
class StripSteps : public Model3DBase {
public:
    using Model3DBase::buildStripBetween;
    using Model3DBase::flatStrip;
    using Model3DBase::liftFlatStrip;
    using Model3DBase::Model3DBase;
    using Model3DBase::zipStrip;
};

}  // namespace

TEST(PartOperations, RingBandKindFollowsTheWallWidth) {
    const float pen = 0.8f;
    std::vector<BodySection> sections;
    const IntPaths paths{rect(0, 0, 10, 10)};
    const float limit = 1.35f * 0.8f;
    addRingSection(sections, pen, 5.0f, 0.0f, paths, -limit, 0.4f, 0.0f, 0.0f, -limit);
    addRingSection(sections, pen, 5.0f, 0.0f, paths, -limit + 0.001f, 0.4f, 0.0f, 0.0f, -limit);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].kind, 1);  // exactly 1.35 pen widths: a ring
    EXPECT_EQ(sections[0].width0, -limit);
    EXPECT_EQ(sections[0].extraOffset, 0.4f);
    EXPECT_EQ(sections[1].kind, 0);  // less: solid, no widths or extra offset
    EXPECT_EQ(sections[1].width0, 0.0f);
    EXPECT_EQ(sections[1].width1, 0.0f);
    EXPECT_EQ(sections[1].extraOffset, 0.0f);
    EXPECT_EQ(sections[1].paths, paths);
}

TEST(PartOperations, SameContourCounts) {
    const IntPath four = rect(0, 0, 1, 1);
    IntPath many;
    for (int i = 0; i < 25; ++i) many.emplace_back(i, i * i);
    IntPath some(many.begin(), many.begin() + 24);
    struct Case { IntPaths a, b; bool same; } cases[] = {
        {{four}, {four}, true},
        {{four}, {four, four}, false},
        {{many}, {four}, false},  // 25 vs 4 points: more than 20 apart
        {{some}, {four}, true},   // 24 vs 4: exactly 20 apart
        {{}, {}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(sameContourCounts(c.a, c.b), c.same);
}

TEST(PartOperations, OutlinePointSetFindsExactPoints) {
    VertexKeyMap set;
    EXPECT_EQ(outlinePointSet({rect(0, 0, 10, 10), rect(2, 2, 3, 3)}, set), 2);
    EXPECT_EQ(set.findVertexKey(Vec3(10, 10, 0)), 0);
    EXPECT_EQ(set.findVertexKey(Vec3(3, 2, 0)), 1);
    EXPECT_FALSE(set.findVertexKey(Vec3(10.001f, 10, 0)).has_value());
}

TEST(PartOperations, LoopWallsFaceOutwardAndWallsOnSetTurnWithTheirHeights) {
    const IntPaths ring{rect(0, 0, 20, 20), rect(5, 5, 15, 15, true)};
    BodyMesh cap = flatCap(ring);
    std::vector<BodyMesh> walls;
    IntPaths loops;
    ASSERT_TRUE(buildLoopWalls(cap, walls, 3.0f, 0.0f, loops));
    ASSERT_EQ(walls.size(), 2u);
    ASSERT_EQ(loops.size(), 2u);
    const Vec3 centre(10, 10, 0);
    for (const BodyMesh& w : walls) {
        auto topo = testkit::auditTopology(w);
        EXPECT_TRUE(topo.ok) << topo.message;
        float lo = 1e9f, hi = -1e9f;
        for (const MeshVertex& v : w.vertices) lo = std::min(lo, v.position.z), hi = std::max(hi, v.position.z);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 3.0f);
    }
    // The loops are the cap's outlines, point for point.
    std::set<std::pair<long long, long long>> expected, got;
    for (const auto& p : ring)
        for (const auto& q : p) expected.insert({q.X, q.Y});
    for (const auto& p : loops)
        for (const auto& q : p) got.insert({q.X, q.Y});
    EXPECT_EQ(got, expected);
    // Away from the solid ring on both outlines: outward on the outer, inward on the hole.
    const bool firstIsOuter = walls[0].vertices[0].position.x == 0.0f || walls[0].vertices[0].position.x == 20.0f;
    const BodyMesh& outer = firstIsOuter ? walls[0] : walls[1];
    const BodyMesh& hole = firstIsOuter ? walls[1] : walls[0];
    EXPECT_GT(outwardness(outer, centre), 0.0);
    EXPECT_LT(outwardness(hole, centre), 0.0);

    // Only the loops on the set; going down instead of up turns the faces round.
    VertexKeyMap set;
    outlinePointSet({ring[0]}, set);
    std::vector<BodyMesh> up, down;
    buildWallsOnSet(up, cap, set, 0.0f, 3.0f);
    buildWallsOnSet(down, cap, set, 3.0f, 0.0f);
    ASSERT_EQ(up.size(), 2u);
    int built = 0;
    for (size_t i = 0; i < up.size(); ++i) {
        if (up[i].faces.empty()) continue;
        ++built;
        EXPECT_LT(outwardness(up[i], centre), 0.0);
        EXPECT_GT(outwardness(down[i], centre), 0.0);
    }
    EXPECT_EQ(built, 1);
}

TEST(PartOperations, StripBetweenOutlinesHasNoFlatTriangles) {
    // Teeth along the bottom of the outer outline: each tooth is a triangle of three outer
    // points, whose inner edge must be split; elsewhere flips make triangles span both.
    const IntPath teeth = toothedSquare();
    const IntPaths outer{teeth};
    const IntPaths inner{rect(2, 2, 18, 18, true)};
    BodyParams p = qv::testkit::fixtureBlock();
    StepBuilder b(p);
    BodyMesh strip;
    ASSERT_TRUE(b.buildStripBetween(outer, inner, 5.0f, strip, 4.0f));
    auto topo = testkit::auditTopology(strip);
    EXPECT_TRUE(topo.ok) << topo.message;
    VertexKeyMap outerSet, innerSet;
    outlinePointSet(outer, outerSet);
    outlinePointSet(inner, innerSet);
    for (const MeshVertex& v : strip.vertices) {
        if (innerSet.findVertexKey(Vec3(v.position.x, v.position.y, 0))) {
            EXPECT_EQ(v.position.z, 5.0f);
        } else if (outerSet.findVertexKey(Vec3(v.position.x, v.position.y, 0))) {
            EXPECT_EQ(v.position.z, 4.0f);
        }
    }
    for (const MeshFace& f : strip.faces) {
        const float z0 = strip.vertices[f.vertices[0]].position.z;
        const float z1 = strip.vertices[f.vertices[1]].position.z;
        const float z2 = strip.vertices[f.vertices[2]].position.z;
        EXPECT_FALSE(z0 == z1 && z1 == z2) << "flat triangle";
    }
    EXPECT_GT(strip.vertices.size(), teeth.size() + 4);  // some edges were split
    // Two boundary loops, the two outlines.
    std::vector<std::vector<std::int32_t>> loops, edgeLoops;
    strip.markBoundaryEdges();
    strip.traceBoundaryLoops(loops, edgeLoops);
    EXPECT_EQ(loops.size(), 2u);
}

// The side bump's strips above the middle join the outlines of strips below the other way
// round and take over their flat stage, exchanged. Lifted, it must be exactly the strip built
// afresh that way round: vertex for vertex and face for face, the flips and splits included.
TEST(PartOperations, ExchangedFlatStripIsTheStripTakenTheOtherWayRound) {
    const IntPath teeth = toothedSquare();  // both flips and splits happen
    const IntPaths a{teeth};
    const IntPaths b{rect(2, 2, 18, 18, true)};
    const std::vector<Contour> region = unionToContours(a, b);
    ASSERT_EQ(unionToContours(b, a), region);  // the reuse's own check
    StripSteps steps(qv::testkit::fixtureBlock());
    BodyMesh reused;
    std::vector<bool> onInner;
    ASSERT_TRUE(steps.flatStrip(a, b, region, reused, onInner));
    ASSERT_TRUE(exchangeFlatStrip(reused, onInner));
    StripSteps::liftFlatStrip(reused, onInner, 4.0f, 5.0f);
    BodyMesh fresh;
    ASSERT_TRUE(steps.buildStripBetween(b, a, 4.0f, fresh, 5.0f));
    ASSERT_EQ(reused.vertices.size(), fresh.vertices.size());
    ASSERT_EQ(reused.faces.size(), fresh.faces.size());
    EXPECT_GT(fresh.vertices.size(), teeth.size() + 4);  // some edges were split
    for (std::size_t i = 0; i < fresh.vertices.size(); ++i) {
        EXPECT_EQ(reused.vertices[i].position, fresh.vertices[i].position) << "vertex " << i;
        EXPECT_EQ(reused.vertices[i].label, fresh.vertices[i].label) << "vertex " << i;
    }
    for (std::size_t f = 0; f < fresh.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(reused.faces[f].vertices[k], fresh.faces[f].vertices[k]) << "face " << f;

    // A point on both outlines keeps its label either way round: such a stage is not exchanged.
    const IntPaths outer{poly({{0, 0}, {5, 0}, {15, 0}, {20, 0}, {20, 20}, {0, 20}})};
    const IntPaths inner{rect(5, 0, 15, 10, true)};
    BodyParams leaning = qv::testkit::fixtureBlock();
    leaning.leanOn = 1;  // the strip may pinch
    StripSteps lean(leaning);
    BodyMesh shared;
    ASSERT_TRUE(lean.flatStrip(outer, inner, unionToContours(outer, inner), shared, onInner));
    const std::vector<bool> before = onInner;
    std::vector<std::int32_t> labels;
    for (const MeshVertex& v : shared.vertices) labels.push_back(v.label);
    EXPECT_FALSE(exchangeFlatStrip(shared, onInner));
    EXPECT_EQ(onInner, before);
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(shared.vertices[i].label, labels[i]);
}

// The counter of a growing outline closes between its two outlines: the outer loops are
// walked, the counter's inside is triangulated on its own, and together they must make the
// strip the general triangulation makes: the same border, the same area, nothing flat, every
// outline point at its outline's height.
TEST(PartOperations, StripOverAClosingCounterIsWalkedWhereTheLoopsPair) {
    const IntPaths from{rect(2, 2, 18, 18), rect(5, 5, 15, 15, true)};
    const IntPaths to{rect(0, 0, 20, 20)};
    BodyMesh walked;
    ASSERT_TRUE(StripSteps::zipStrip(from, to, 5.0f, walked, 4.0f));
    BodyMesh strip;
    mergeMeshes(strip, {&walked});
    StripSteps steps(qv::testkit::fixtureBlock());
    BodyMesh general;
    ASSERT_TRUE(steps.buildStripBetween(from, to, 5.0f, general, 4.0f));

    VertexKeyMap fromSet, toSet;
    outlinePointSet(from, fromSet);
    outlinePointSet(to, toSet);
    for (const BodyMesh* m : {&strip, &general}) {
        auto topo = testkit::auditTopology(*m);
        EXPECT_TRUE(topo.ok) << topo.message;
        double area = 0.0;
        for (const MeshFace& f : m->faces) {
            const Vec3& a = m->vertices[f.vertices[0]].position;
            const Vec3& b = m->vertices[f.vertices[1]].position;
            const Vec3& c = m->vertices[f.vertices[2]].position;
            EXPECT_FALSE(a.z == b.z && b.z == c.z) << "flat triangle";
            area += 0.5 * Vec3::cross(b - a, c - a).z;
        }
        EXPECT_NEAR(std::fabs(area), 20.0 * 20.0 - 16.0 * 16.0 + 10.0 * 10.0, 1e-3);
        std::size_t onFrom = 0, onTo = 0;
        for (const MeshVertex& v : m->vertices) {
            const Vec3 flat(v.position.x, v.position.y, 0.0f);
            if (fromSet.findVertexKey(flat)) {
                EXPECT_EQ(v.position.z, 4.0f);
                ++onFrom;
            } else if (toSet.findVertexKey(flat)) {
                EXPECT_EQ(v.position.z, 5.0f);
                ++onTo;
            }
        }
        EXPECT_EQ(onFrom, 8u);
        EXPECT_EQ(onTo, 4u);
        std::vector<std::vector<std::int32_t>> loops, edgeLoops;
        BodyMesh copy = *m;
        copy.markBoundaryEdges();
        copy.traceBoundaryLoops(loops, edgeLoops);
        EXPECT_EQ(loops.size(), 3u);
    }
    // Walked, the ring between the outer loops spans from one outline to the other: only the
    // counter's inside has triangles on one outline.
    for (const MeshFace& f : strip.faces) {
        bool allFrom = true;
        Vec3 centre;
        for (std::int32_t v : f.vertices) {
            const Vec3& p = strip.vertices[v].position;
            allFrom = allFrom && fromSet.findVertexKey(Vec3(p.x, p.y, 0.0f)).has_value();
            centre = centre + p / 3.0f;
        }
        if (allFrom) {
            EXPECT_TRUE(centre.x > 5 && centre.x < 15 && centre.y > 5 && centre.y < 15);
        }
    }
}

// A counter that only the middle one of three outlines has (the narrowest, as at a bump's
// waist): the strips below and above it both cover its inside flat at the middle height.
// Each bends its flat faces into its own band, so the two stay apart where they are welded
// into one body.
TEST(PartOperations, CounterOfOneOutlineOnlyIsCoveredApartFromBelowAndAbove) {
    const IntPaths below{rect(0, 0, 20, 20)};
    const IntPaths middle{rect(1, 1, 19, 19), rect(6, 6, 14, 14, true)};
    const IntPaths above{rect(-1, -1, 21, 21)};
    BodyMesh lower, upper;
    ASSERT_TRUE(StripSteps::zipStrip(below, middle, 5.0f, lower, 4.0f));
    ASSERT_TRUE(StripSteps::zipStrip(middle, above, 6.0f, upper, 5.0f));
    for (const auto& [strip, lo, hi] : {std::tuple{&lower, 4.0f, 5.0f}, std::tuple{&upper, 5.0f, 6.0f}})
        for (const MeshVertex& v : strip->vertices) {
            EXPECT_GE(v.position.z, lo);
            EXPECT_LE(v.position.z, hi);
        }
    BodyMesh both;
    mergeMeshes(both, {&lower, &upper});
    std::set<std::tuple<float, float, float>> places;
    for (const MeshVertex& v : both.vertices)
        EXPECT_TRUE(places.insert({v.position.x, v.position.y, v.position.z}).second)
            << "two vertices at " << v.position.x << " " << v.position.y << " " << v.position.z;
    auto topo = testkit::auditTopology(both);
    EXPECT_TRUE(topo.ok) << topo.message;
}

// Whether the strip's open edges are exactly the loops' edges, outer at zOuter and inner at
// zInner, each once, and every other edge is shared by two faces: found by the edges' end
// positions alone, as the body's check welds them.
::testing::AssertionResult coversTheBand(const IntPaths& outer, float zOuter, const IntPaths& inner, float zInner,
                                         const BodyMesh& strip) {
    using End = std::array<long long, 3>;
    auto end = [](double x, double y, float z) {
        std::uint32_t bits;
        std::memcpy(&bits, &z, sizeof bits);
        return End{std::llround(x * 1000.0), std::llround(y * 1000.0), static_cast<long long>(bits)};
    };
    auto key = [](End u, End v) { return u < v ? std::pair{u, v} : std::pair{v, u}; };
    std::map<std::pair<End, End>, int> uses;
    for (const MeshFace& f : strip.faces)
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = strip.vertices[f.vertices[k]].position;
            const Vec3& b = strip.vertices[f.vertices[(k + 1) % 3]].position;
            ++uses[key(end(a.x, a.y, a.z), end(b.x, b.y, b.z))];
        }
    for (const auto& [paths, z] : {std::pair{&outer, zOuter}, std::pair{&inner, zInner}})
        for (const IntPath& loop : *paths)
            for (std::size_t i = 0; i < loop.size(); ++i) {
                const IntPoint& a = loop[i];
                const IntPoint& b = loop[(i + 1) % loop.size()];
                auto it = uses.find(key(end(a.X / 1000.0, a.Y / 1000.0, z), end(b.X / 1000.0, b.Y / 1000.0, z)));
                if (it == uses.end() || it->second != 1)
                    return ::testing::AssertionFailure()
                           << "the loop edge from " << a.X << " " << a.Y << " to " << b.X << " " << b.Y << " at z " << z
                           << " is used by " << (it == uses.end() ? 0 : it->second) << " faces";
                it->second = 2;
            }
    for (const auto& [edge, count] : uses)
        if (count != 2)
            return ::testing::AssertionFailure() << "an edge from " << edge.first[0] << " " << edge.first[1] << " to "
                                                 << edge.second[0] << " " << edge.second[1] << " has " << count
                                                 << " faces";
    return ::testing::AssertionSuccess();
}

// Two rings of one outline offset a micrometre or a few apart (one outline cleaned twice,
// as a lean's wall between two nearby heights has them): the polygon union joined a loop of
// the one with its neighbour of the other across the gap, and the strip triangulated over
// that union lacked the face pair between the two loops there, so the body was open. The
// strip covers the band between the rings exactly, or is not built at all.
TEST(PartOperations, StripBetweenRingsAMicrometreApartCoversTheBand) {
    const char* const font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed";
    const glyphs::Font face(font);
    ASSERT_TRUE(face.ok());
    BodyParams p = qv::testkit::fixtureBlock();
    p.leanOn = 1;
    StepBuilder b(p);
    int built = 0, apartPairs = 0;
    for (const char32_t ch : {U'\u9F8D', U'\u9A5A'}) {  // the Hanzi for dragon and for startle
        IntPaths letter;
        ASSERT_TRUE(face.glyph(ch, 33.7, letter));
        for (const float from : {0.0524f, -0.0524f, 0.3f, 0.5f, -0.6f})
            for (const float gap : {0.0009f, 0.001f, 0.002f, 0.003f, 0.005f}) {
                const IntPaths near = withoutSlivers(offsetBy(letter, from));
                const IntPaths far = withoutSlivers(offsetBy(letter, from + gap));
                for (const auto& [outer, inner] : {std::pair{&near, &far}, std::pair{&far, &near}}) {
                    SCOPED_TRACE(testing::Message() << "letter " << static_cast<int>(ch) << " offset " << from
                                                    << " gap " << gap << (outer == &near ? "" : ", the other way"));
                    // Rings that neither cross nor touch bound a band the walk covers.
                    const bool apart = !stripFolds(*outer, *inner) && !stripFolds(*inner, *outer);
                    apartPairs += apart ? 1 : 0;
                    BodyMesh strip;
                    if (!b.buildStripBetween(*outer, *inner, 26.947735f, strip, 27.0f)) {
                        EXPECT_FALSE(apart) << "not built";
                        EXPECT_TRUE(strip.faces.empty());
                        continue;
                    }
                    ++built;
                    EXPECT_TRUE(coversTheBand(*outer, 27.0f, *inner, 26.947735f, strip));
                }
            }
    }
    // Both kinds of pair are here: rings apart, and rings whose cleaning made them cross.
    EXPECT_GE(apartPairs, 4);
    EXPECT_GE(built, apartPairs);
    EXPECT_LT(built, 100);
}

TEST(PartOperations, PinchedStripFailsUnlessLeaning) {
    // The inner outline touches the outer one: the region between them is one contour.
    const IntPaths outer{rect(0, 0, 20, 20)};
    const IntPaths inner{rect(5, 0, 15, 10, true)};
    BodyParams p = qv::testkit::fixtureBlock();
    StepBuilder plain(p);
    BodyMesh mesh;
    EXPECT_FALSE(plain.buildStripBetween(outer, inner, 1.0f, mesh, 0.0f));
    EXPECT_TRUE(mesh.faces.empty());
    p.leanOn = 1;
    StepBuilder lean(p);
    EXPECT_TRUE(lean.buildStripBetween(outer, inner, 1.0f, mesh, 0.0f));
    EXPECT_FALSE(mesh.faces.empty());
}

TEST(PartOperations, ChamferSweep) {
    const IntPaths source{rect(0, 0, 20, 20)};
    BodyParams p = qv::testkit::fixtureBlock();
    StepBuilder b(p);
    std::vector<BodySection> scratch(3);
    {
        // Offsets less than 0.05 mm apart: only the final strip, start to end.
        const IntPaths end = offsetPathsMm(source, -0.04f);
        BodyMesh mesh;
        ASSERT_TRUE(b.buildChamferRing(source, source, end, 0.0f, -0.04f, 10.0f, 11.0f, mesh, scratch));
        EXPECT_TRUE(scratch.empty());
        float lo = 1e9f, hi = -1e9f;
        for (const MeshVertex& v : mesh.vertices) lo = std::min(lo, v.position.z), hi = std::max(hi, v.position.z);
        EXPECT_NEAR(lo, 10.0f, 0.006f);
        EXPECT_EQ(hi, 11.0f);
    }
    {
        // A sweep over 2 mm that ends on the inset: a surface from the outline at 10 to the
        // inset at 12, facing the other way round from its strips.
        const IntPaths end = offsetPathsMm(source, -2.0f);
        BodyMesh mesh;
        ASSERT_TRUE(b.buildChamferRing(source, source, end, 0.0f, -2.0f, 10.0f, 12.0f, mesh, scratch));
        EXPECT_FALSE(mesh.faces.empty());
        for (const MeshVertex& v : mesh.vertices) {
            EXPECT_GE(v.position.z, 10.0f - 0.006f);
            EXPECT_LE(v.position.z, 12.0f);
        }
    }
    {
        // The final strip cannot be built: the sweep fails instead of leaving a gap.
        const IntPaths pinched{rect(5, 0, 15, 10, true)};
        BodyMesh mesh;
        EXPECT_FALSE(b.buildChamferRing(source, source, pinched, 0.0f, -0.01f, 0.0f, 1.0f, mesh, scratch));
    }
}

// A sweep whose strips are bounded (a neighbouring surface lies close by, as the sides of a
// lean's ledge do) spans no more offsets in one strip than the bound, the strip that reaches
// a ring beyond it included: a strip strays from its slope by up to its span, and one ring
// more let a ledge side lie through its neighbour over a Hangul's slots. A square's rings
// all keep its four points, so only the bound ends a strip.
TEST(PartOperations, ABoundedSweepSpansNoMoreThanItsBound) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.leanOn = 1;
    StepBuilder b(p);
    std::vector<BodySection> scratch;
    const IntPaths source{rect(0, 0, 20, 20)};
    const float maxSpan = 0.12f;
    BodyMesh mesh;
    // Offsets map to heights one to one: offset 1 at z 10, offset 0 at z 11.
    ASSERT_TRUE(
        b.buildChamferRing(source, offsetPathsMm(source, 1.0f), source, 1.0f, 0.0f, 10.0f, 11.0f, mesh, scratch, maxSpan));
    std::set<float> heights;
    for (const MeshVertex& v : mesh.vertices) heights.insert(v.position.z);
    ASSERT_GT(heights.size(), 2u);
    for (auto it = std::next(heights.begin()); it != heights.end(); ++it)
        EXPECT_LE(*it - *std::prev(it), maxSpan + 1e-4f) << "strip from " << *std::prev(it) << " to " << *it;
}

TEST(PartOperations, MergePartMeshesSkipsWallsWithoutFaces) {
    const IntPaths square{rect(0, 0, 10, 10)};
    BodyMesh parts[1] = {flatCap(square)};
    std::vector<BodyMesh> walls(2);
    BodyMesh target;
    mergePartMeshes(target, parts, 1, walls);
    EXPECT_EQ(target.faces.size(), parts[0].faces.size());
    EXPECT_EQ(target.vertices.size(), 4u);
}

// Where the slope over a thin wall starts: on a ring from the wall's inset to the foot only
// when that ring is at least the outlines' cleaning wide and the two outlines do not meet;
// else at the wall's inset, with nothing drawn.
TEST(PartOperations, AThinWallsFootRingIsDrawnOnlyWhenWideAndApart) {
    const IntPaths inset{rect(0, 0, 10, 10)};
    struct Case {
        const char* what;
        IntPaths foot;
        float width;
        ThinWallFoot expected;
    } cases[] = {
        {"apart and wide", {rect(0.2, 0.2, 9.8, 9.8)}, 0.2f, ThinWallFoot::Ring},
        {"apart but a hundredth wide", {rect(0.01, 0.01, 9.99, 9.99)}, 0.01f, ThinWallFoot::AtWall},
        {"wide but crossing the inset", {rect(0.2, 0.2, 10.5, 9.8)}, 0.2f, ThinWallFoot::AtWall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyMesh ring;
        EXPECT_EQ(thinWallFootRing(inset, c.foot, c.width, ring), c.expected);
        EXPECT_EQ(ring.faces.empty(), c.expected != ThinWallFoot::Ring);
    }
}
