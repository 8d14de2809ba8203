#include "geometry/loop_strip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"

namespace qv {
namespace {

IntPath rect(long long x0, long long y0, long long x1, long long y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A polygon round (cx, cy), counter-clockwise.
IntPath circle(long long cx, long long cy, double r, int n) {
    IntPath p;
    for (int k = 0; k < n; ++k) {
        const double t = 2.0 * 3.14159265358979 * k / n;
        p.push_back({cx + std::llround(r * std::cos(t)), cy + std::llround(r * std::sin(t))});
    }
    return p;
}

// The path with a point every `step` along each edge.
IntPath dense(const IntPath& path, long long step) {
    IntPath out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const IntPoint& u = path[i];
        const IntPoint& v = path[(i + 1) % path.size()];
        const long long n = std::max(1LL, std::max(std::llabs(v.X - u.X), std::llabs(v.Y - u.Y)) / step);
        for (long long k = 0; k < n; ++k) out.push_back({u.X + (v.X - u.X) * k / n, u.Y + (v.Y - u.Y) * k / n});
    }
    return out;
}

IntPath reversed(IntPath p) {
    std::reverse(p.begin(), p.end());
    return p;
}

// An "E"-like comb with three teeth and a hole in its back: concave corners, sharp
// turns, and a hole loop to pair up.
IntPaths comb() {
    IntPath outer = {{0, 0},         {30000, 0},     {30000, 6000},  {8000, 6000},  {8000, 17000},
                     {24000, 17000}, {24000, 23000}, {8000, 23000},  {8000, 34000}, {30000, 34000},
                     {30000, 40000}, {0, 40000}};
    return {outer, reversed(rect(2000, 26000, 5000, 32000))};
}

IntPaths offset(const IntPaths& in, float mm) {
    IntPaths out;
    offsetUnitedPaths(unitePaths(in), out, mm);
    return out;
}

double twiceArea(const IntPaths& paths) {
    double sum = 0.0;
    for (const IntPath& p : paths)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            sum += static_cast<double>(p[j].X) * static_cast<double>(p[i].Y) -
                   static_cast<double>(p[i].X) * static_cast<double>(p[j].Y);
    return sum;
}

// Checks the strip as a triangulation of the even-odd union of a and b: every triangle
// turns counter-clockwise and (when walked throughout) spans both outlines, the triangles'
// area is the union's (Clipper's, an independent measure), every interior edge has two
// faces and the open edges are exactly the loops' edges.
void expectStripOf(const IntPaths& a, const IntPaths& b, const BodyMesh& mesh, bool walkedThroughout = true) {
    std::set<std::pair<long long, long long>> onA;
    for (const IntPath& loop : a)
        for (const IntPoint& p : loop) onA.insert({p.X, p.Y});
    double area = 0.0;
    for (const MeshFace& f : mesh.faces) {
        const Vec3& p = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& q = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& r = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        const double twice = (static_cast<double>(q.x) - p.x) * (static_cast<double>(r.y) - p.y) -
                             (static_cast<double>(q.y) - p.y) * (static_cast<double>(r.x) - p.x);
        ASSERT_GT(twice, 0.0) << "a triangle without area, or turning the wrong way";
        area += 0.5 * twice;
        int fromA = 0;
        for (std::int32_t v : f.vertices) {
            const Vec3& pos = mesh.vertices[static_cast<std::size_t>(v)].position;
            fromA += onA.count({std::llround(pos.x * 1000.0), std::llround(pos.y * 1000.0)}) ? 1 : 0;
        }
        if (walkedThroughout) {
            EXPECT_TRUE(fromA == 1 || fromA == 2) << "a triangle lies on one outline only";
        }
    }
    const double expected = 0.5 * std::fabs(twiceArea(unitePaths([&] {
                                IntPaths both = a;
                                both.insert(both.end(), b.begin(), b.end());
                                return both;
                            }()))) /
                            1e6;
    EXPECT_NEAR(area, expected, 1e-4 * std::max(1.0, expected));

    std::size_t loopEdges = 0;
    for (const IntPaths* side : {&a, &b})
        for (const IntPath& loop : *side) loopEdges += loop.size();
    std::size_t open = 0;
    for (const MeshEdge& e : mesh.edges) {
        ASSERT_GE(e.face0, 0);
        if (e.face1 < 0) ++open;
    }
    EXPECT_EQ(open, loopEdges);
    if (walkedThroughout) {
        EXPECT_EQ(mesh.faces.size(), loopEdges);
    }
    // No point added: one vertex per loop point.
    EXPECT_EQ(mesh.vertices.size(), loopEdges);
}

struct StripCase {
    std::string name;
    IntPaths a, b;
};

TEST(LoopStrip, CoversTheStripBetweenNestedOutlines) {
    const IntPaths letter = comb();
    const std::vector<StripCase> cases = {
        {"square in square", {rect(0, 0, 10000, 10000)}, {rect(1000, 1000, 9000, 9000)}},
        {"square around square", {rect(1000, 1000, 9000, 9000)}, {rect(0, 0, 10000, 10000)}},
        {"comb shrinking", offset(letter, 0.4f), offset(letter, 0.2f)},
        {"comb growing", offset(letter, -0.6f), offset(letter, -0.55f)},
        {"comb from its outline", letter, offset(letter, -0.5f)},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.a.size(), c.b.size());
        BodyMesh mesh;
        ASSERT_TRUE(zipLoopStrip(c.a, c.b, mesh));
        expectStripOf(c.a, c.b, mesh);
        for (const MeshVertex& v : mesh.vertices) {
            EXPECT_EQ(v.position.z, 0.0f);
            EXPECT_TRUE(v.flags & kMeshBoundaryBit);
        }
        // Without links: the same vertices and faces, marked as on the boundary, ready to
        // be welded.
        BodyMesh bare;
        ASSERT_TRUE(zipLoopStrip(c.a, c.b, bare, false));
        EXPECT_TRUE(bare.edges.empty());
        EXPECT_TRUE(bare.boundaryMarked);
        ASSERT_EQ(bare.faces.size(), mesh.faces.size());
        ASSERT_EQ(bare.vertices.size(), mesh.vertices.size());
        for (std::size_t f = 0; f < bare.faces.size(); ++f)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(bare.faces[f].vertices[k], mesh.faces[f].vertices[k]);
        for (std::size_t v = 0; v < bare.vertices.size(); ++v) {
            EXPECT_EQ(bare.vertices[v].position, mesh.vertices[v].position);
            EXPECT_TRUE(bare.vertices[v].flags & kMeshBoundaryBit);
        }
    }
}

// A point of one loop on the line through an edge of the other: the triangle from that edge
// to the point has no area. The walk must not emit it; it either steps round it or leaves
// the strip to the general triangulation. Every triangle it emits has area (checked in
// expectStripOf).
TEST(LoopStrip, PointOnTheLineOfTheOtherLoopsEdge) {
    // An L whose strip is wider along one leg than along the other: the inner L has a point
    // straight below the outer L's inner corner, on the line of the outer edge that rises
    // from that corner, and the next outer point is nearer to it than the next inner point
    // is to the corner, so the walk would pick that flat triangle if it let it through.
    const IntPath outerL = {{0, 0}, {10000, 0}, {10000, 4000}, {4000, 4000}, {4000, 4500}, {4000, 10000}, {0, 10000}};
    const IntPath innerL = {{1000, 1000}, {9000, 1000}, {9000, 2000}, {4000, 2000}, {2000, 2000}, {2000, 9000},
                            {1000, 9000}};
    const std::vector<StripCase> cases = {
        {"inner point on the line of an outer edge", {outerL}, {innerL}},
        {"the same walked from the inner loop", {innerL}, {outerL}},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh;
        if (!zipLoopStrip(c.a, c.b, mesh)) {
            EXPECT_TRUE(mesh.faces.empty());
            continue;
        }
        expectStripOf(c.a, c.b, mesh);
    }
}

TEST(LoopStrip, RefusesWhatItCannotCoverOnce) {
    const IntPaths letter = comb();
    const std::vector<StripCase> cases = {
        {"a hole closed", offset(letter, 0.2f), IntPaths{offset(letter, 0.4f)[0]}},
        {"outlines crossing", {rect(0, 0, 10000, 10000)}, {rect(5000, -1000, 15000, 9000)}},
        {"a shared point", {rect(0, 0, 10000, 10000)}, {{{0, 0}, {9000, 1000}, {9000, 9000}, {1000, 9000}}}},
        {"side by side", {rect(0, 0, 10000, 10000)}, {rect(20000, 0, 30000, 10000)}},
        {"turning apart", {rect(0, 0, 10000, 10000)}, {reversed(rect(1000, 1000, 9000, 9000))}},
        {"two points", {rect(0, 0, 10000, 10000)}, {{{1000, 1000}, {9000, 9000}}}},
        {"nothing", {}, {}},
        // Nested, but the long bar in the comb's back has no points beside the teeth: any
        // triangle from a tooth's edge to the bar spans a gap between the teeth.
        {"no walk inside", IntPaths{letter[0]}, {rect(1000, 1000, 3000, 39000)}},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh;
        EXPECT_FALSE(zipLoopStrip(c.a, c.b, mesh));
        EXPECT_TRUE(mesh.faces.empty());
        EXPECT_TRUE(mesh.vertices.empty());
    }
}

// Where only some loops pair up, those are walked and the rest is triangulated on its own.
TEST(LoopStrip, PartlyWalkedStripCoversTheStripOnce) {
    const IntPaths letter = comb();
    const IntPath far = rect(50000, 0, 60000, 10000), farInside = rect(51000, 1000, 59000, 9000);
    const IntPaths roundPair = {circle(5000, 5000, 5000, 72), circle(15600, 5000, 5000, 60)};
    const IntPaths roundTwo = {roundPair[0], roundPair[1], farInside};
    const IntPath letterC = {{5000, 5000},   {35000, 5000},  {35000, 12000}, {12000, 12000},
                             {12000, 28000}, {35000, 28000}, {35000, 35000}, {5000, 35000}};
    const IntPath mouth = rect(14000, 16000, 21000, 24000);
    struct PartCase {
        std::string name;
        IntPaths a, b;
        bool bothSides;  // the rest has loops of both outlines
    };
    const std::vector<PartCase> cases = {
        // The comb grows and its hole closes: the outer loops are walked, the hole's inside
        // is the rest.
        {"a hole closed", offset(letter, 0.2f), IntPaths{offset(letter, 0.4f)[0]}, false},
        {"a hole closed, walked from the other side", IntPaths{offset(letter, 0.4f)[0]}, offset(letter, 0.2f), false},
        // Two strokes grow into one; a third one stays apart.
        {"two strokes joined",
         {rect(0, 0, 10000, 10000), rect(11000, 0, 21000, 10000), farInside},
         {rect(-500, -500, 21500, 10500), far},
         true},
        // A pair whose walk cannot keep turning the strip's way (see "no walk inside" below)
        // next to one that can.
        {"one pair not walked", IntPaths{letter[0], far}, {rect(1000, 1000, 3000, 39000), farInside}, true},
        {"one pair not walked, densely", IntPaths{dense(letter[0], 700), far},
         {dense(rect(1000, 1000, 3000, 39000), 900), farInside}, true},
        // Two round strokes grow into one: each is walked beside the joined outline, and
        // only the neck between them is left over.
        {"round strokes joined", roundTwo, {offset(roundPair, 0.5f)[0], far}, true},
        {"round strokes joined, walked from the other side", {offset(roundPair, 0.5f)[0], far}, roundTwo, true},
        // A "C" whose mouth closes round a new counter.
        {"a counter closing round", {dense(rect(0, 0, 40000, 40000), 1000), reversed(dense(mouth, 800)), far},
         {dense(letterC, 900), farInside}, true},
        {"a counter closing round, walked from the other side", {dense(letterC, 900), farInside},
         {dense(rect(0, 0, 40000, 40000), 1000), reversed(dense(mouth, 800)), far}, true},
        // A "C" and a dot in its mouth joined into one outline: the dot faces the C, not the
        // outline round both, and is walked beside what the C's walk leaves.
        {"a dot in a C's mouth joined in", {dense(letterC, 900), dense(mouth, 800), farInside},
         {dense(rect(0, 0, 40000, 40000), 1000), far}, true},
        {"a dot in a C's mouth joined in, walked from the other side", {dense(rect(0, 0, 40000, 40000), 1000), far},
         {dense(letterC, 900), dense(mouth, 800), farInside}, true},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh whole;
        EXPECT_FALSE(zipLoopStrip(c.a, c.b, whole));
        BodyMesh walked, rest;
        ASSERT_TRUE(zipLoopStripPartly(c.a, c.b, walked, rest));
        ASSERT_FALSE(walked.faces.empty());
        ASSERT_FALSE(rest.faces.empty());
        // The rest's labels tell the outlines apart.
        std::set<std::pair<long long, long long>> onA;
        for (const IntPath& loop : c.a)
            for (const IntPoint& p : loop) onA.insert({p.X, p.Y});
        bool sides[2] = {false, false};
        for (const MeshVertex& v : rest.vertices) {
            const bool a = onA.count({std::llround(v.position.x * 1000.0), std::llround(v.position.y * 1000.0)}) > 0;
            EXPECT_EQ(v.label, a ? 1 : 2);
            sides[a ? 0 : 1] = true;
        }
        EXPECT_EQ(sides[0] && sides[1], c.bothSides);
        // The two parts welded by position must be the strip (the weld uses the labels).
        std::vector<BodyMesh*> parts{&walked, &rest};
        BodyMesh mesh;
        mergeMeshes(mesh, parts);
        expectStripOf(c.a, c.b, mesh, false);
    }

    // Nothing to walk, or a rest that would not close the strip exactly: left to the
    // general triangulation.
    const std::vector<StripCase> refused = {
        {"side by side", {rect(0, 0, 10000, 10000)}, {rect(20000, 0, 30000, 10000)}},
        {"turning apart", {rect(0, 0, 10000, 10000)}, {reversed(rect(1000, 1000, 9000, 9000))}},
        {"outlines crossing", {rect(0, 0, 10000, 10000)}, {rect(5000, -1000, 15000, 9000)}},
        {"joined strokes alone", {rect(0, 0, 10000, 10000), rect(11000, 0, 21000, 10000)}, {rect(-500, -500, 21500, 10500)}},
        {"nothing", {}, {}},
        // The rest's loops cross each other: Triangle adds their crossing points.
        {"rest crossing",
         {rect(0, 0, 40000, 40000)},
         {rect(1000, 1000, 39000, 39000), reversed(rect(10000, 10000, 20000, 20000)),
          reversed(rect(15000, 15000, 25000, 25000))}},
    };
    for (const StripCase& c : refused) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh, rest;
        EXPECT_FALSE(zipLoopStripPartly(c.a, c.b, mesh, rest));
        for (const BodyMesh* m : {&mesh, &rest}) {
            EXPECT_TRUE(m->faces.empty());
            EXPECT_TRUE(m->vertices.empty());
        }
    }
}

// The check on each walked piece of the rest: a walk that does not cover its piece exactly
// once (a triangle left out, one laid twice, one turned over, none at all) is refused, the piece is
// triangulated whole instead, and the strip comes out sound all the same. A walk left as it
// is passes the check and is kept.
TEST(LoopStrip, APieceWhoseWalkDoesNotCoverItIsTriangulatedWhole) {
    // A "C" whose mouth closes round a new counter, beside a pair that walks whole: the
    // rest (the square round the C, the counter's loop inside it) is walked, and the walk
    // lays other triangles than the general triangulation does.
    const IntPath far = rect(50000, 0, 60000, 10000), farInside = rect(51000, 1000, 59000, 9000);
    const IntPath letterC = {{5000, 5000},   {35000, 5000},  {35000, 12000}, {12000, 12000},
                             {12000, 28000}, {35000, 28000}, {35000, 35000}, {5000, 35000}};
    const IntPaths a = {dense(rect(0, 0, 40000, 40000), 1000), reversed(dense(rect(14000, 16000, 21000, 24000), 800)),
                        far};
    const IntPaths b = {dense(letterC, 900), farInside};
    auto faces = [](const BodyMesh& m) {
        std::set<std::set<std::pair<long long, long long>>> out;
        for (const MeshFace& f : m.faces) {
            std::set<std::pair<long long, long long>> corners;
            for (std::int32_t v : f.vertices) {
                const Vec3& p = m.vertices[static_cast<std::size_t>(v)].position;
                corners.insert({std::llround(p.x * 1000.0), std::llround(p.y * 1000.0)});
            }
            out.insert(corners);
        }
        return out;
    };
    BodyMesh asWalked, asWalkedRest;
    std::size_t walkedTriangles = 0;
    ASSERT_TRUE(
        zipLoopStripPartly(a, b, asWalked, asWalkedRest, [&](WalkedTriangles& t) { walkedTriangles += t.size(); }));
    ASSERT_GT(walkedTriangles, 3u) << "the rest of this strip is walked";
    // Unaltered, the walk is what the rest is made of.
    EXPECT_EQ(asWalkedRest.faces.size(), walkedTriangles);
    {
        BodyMesh mesh, rest;
        ASSERT_TRUE(zipLoopStripPartly(a, b, mesh, rest));
        EXPECT_EQ(faces(rest), faces(asWalkedRest));
    }
    // The whole piece as the general triangulation lays it: a walk that finds nothing.
    BodyMesh unwalked, unwalkedRest;
    ASSERT_TRUE(zipLoopStripPartly(a, b, unwalked, unwalkedRest, [](WalkedTriangles& t) { t.clear(); }));
    ASSERT_NE(faces(unwalkedRest), faces(asWalkedRest));

    struct Bad {
        const char* name;
        std::function<void(WalkedTriangles&)> alter;
    };
    const std::vector<Bad> bad = {
        {"a triangle left out",
         [](WalkedTriangles& t) { t.erase(t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2)); }},
        {"a triangle laid twice", [](WalkedTriangles& t) { t.push_back(t[t.size() / 2]); }},
        {"a triangle turned over", [](WalkedTriangles& t) { std::swap(t[t.size() / 2][0], t[t.size() / 2][1]); }},
        {"no triangle at all", [](WalkedTriangles& t) { t.clear(); }},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh, rest;
        ASSERT_TRUE(zipLoopStripPartly(a, b, mesh, rest, c.alter));
        EXPECT_EQ(faces(rest), faces(unwalkedRest));
        std::vector<BodyMesh*> parts{&mesh, &rest};
        BodyMesh strip;
        mergeMeshes(strip, parts);
        expectStripOf(a, b, strip, false);
    }
}

}  // namespace
}  // namespace qv
