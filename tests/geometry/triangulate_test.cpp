#include "geometry/triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

Contour squareContour(float x0, float y0, float size, bool clockwise = false) {
    Contour c = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (clockwise) std::reverse(c.begin(), c.end());
    return c;
}

float faceArea2D(const BodyMesh& m, const MeshFace& f) {
    const Vec3& a = m.vertices[static_cast<std::size_t>(f.vertices[0])].position;
    const Vec3& b = m.vertices[static_cast<std::size_t>(f.vertices[1])].position;
    const Vec3& c = m.vertices[static_cast<std::size_t>(f.vertices[2])].position;
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

Vec2 faceCentroid2D(const BodyMesh& m, const MeshFace& f) {
    Vec2 sum;
    for (int k = 0; k < 3; ++k) {
        const Vec3& p = m.vertices[static_cast<std::size_t>(f.vertices[static_cast<std::size_t>(k)])].position;
        sum += Vec2(p.x, p.y);
    }
    return sum / 3.0f;
}

double totalArea(const BodyMesh& m) {
    double sum = 0.0;
    for (const MeshFace& f : m.faces) sum += faceArea2D(m, f);
    return sum;
}

// Every vertex is used by a face, lies at z = 0, and every face runs counter-clockwise.
void expectCleanFlatMesh(const BodyMesh& m) {
    std::vector<int> uses(m.vertices.size(), 0);
    for (const MeshFace& f : m.faces) {
        EXPECT_GT(faceArea2D(m, f), 0.0f);
        for (int k = 0; k < 3; ++k) ++uses[static_cast<std::size_t>(f.vertices[static_cast<std::size_t>(k)])];
    }
    for (std::size_t v = 0; v < m.vertices.size(); ++v) {
        EXPECT_GT(uses[v], 0) << "isolated vertex " << v;
        EXPECT_EQ(m.vertices[v].position.z, 0.0f);
    }
}

std::size_t boundaryVertexCount(const BodyMesh& m) {
    return static_cast<std::size_t>(std::count_if(m.vertices.begin(), m.vertices.end(), [](const MeshVertex& v) {
        return (v.flags & kMeshBoundaryBit) != 0;
    }));
}

TEST(TriangulateContours, FramesHolesAndSingleTriangles) {
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        std::size_t faces;
        double area;
        std::size_t boundaryVertices;
    };
    const Case cases[] = {
        {"square with a clockwise hole: a frame", {squareContour(0, 0, 10), squareContour(3, 3, 4, true)}, 8, 84.0,
         8},
        {"hole listed counter-clockwise is filled", {squareContour(0, 0, 10), squareContour(3, 3, 4)}, 10, 100.0, 8},
        {"hole listed first", {squareContour(3, 3, 4, true), squareContour(0, 0, 10)}, 8, 84.0, 8},
        {"single triangle", {{{0, 0}, {4, 0}, {0, 3}}}, 1, 6.0, 3},
        {"two separate squares", {squareContour(0, 0, 2), squareContour(5, 0, 2)}, 4, 8.0, 8},
        {"concave L shape", {{{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}}}, 4, 20.0, 6},
        // The hole's sharpest convex corner (0, 0) has its notch vertex (0.3, 0.3) as the
        // last candidate of the seed search: missing it puts the seed outside the hole, and
        // the frame would keep the hole and lose the rest (41.8 instead of 400 - 41.8).
        {"hole with a notch at its sharpest corner",
         {squareContour(-5, -5, 20), {{0, 0}, {0, 10}, {8, 10}, {0.3f, 0.3f}, {10, 0}}}, 9, 358.2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh;
        ASSERT_TRUE(triangulateContours(c.contours, mesh, kCapSwitches));
        EXPECT_EQ(mesh.faces.size(), c.faces);
        EXPECT_NEAR(totalArea(mesh), c.area, 1e-4);
        EXPECT_EQ(boundaryVertexCount(mesh), c.boundaryVertices);
        expectCleanFlatMesh(mesh);
        for (const MeshVertex& v : mesh.vertices) EXPECT_FLOAT_EQ(v.normal.z, 1.0f);
    }
}

TEST(TriangulateContours, NoTriangleInsideTheHole) {
    BodyMesh mesh;
    ASSERT_TRUE(triangulateContours({squareContour(0, 0, 10), squareContour(3, 3, 4, true)}, mesh, kCapSwitches));
    ASSERT_EQ(mesh.faces.size(), 8u);
    for (const MeshFace& f : mesh.faces) {
        const Vec2 c = faceCentroid2D(mesh, f);
        EXPECT_FALSE(c.x > 3 && c.x < 7 && c.y > 3 && c.y < 7) << c.x << ", " << c.y;
    }
    // The outline is kept exactly: no point added on it.
    EXPECT_EQ(mesh.vertices.size(), 8u);
}

TEST(TriangulateContours, SwitchStringsOfEveryCaller) {
    for (const char* sw : {kCapSwitches, kSupportCapSwitches, kRoofBaseSwitches}) {
        SCOPED_TRACE(sw);
        BodyMesh mesh;
        ASSERT_TRUE(triangulateContours({squareContour(0, 0, 10), squareContour(3, 3, 4, true)}, mesh, sw));
        EXPECT_EQ(mesh.faces.size(), 8u);
        EXPECT_NEAR(totalArea(mesh), 84.0, 1e-4);
    }
}

// Degenerate inputs: failure or a clean mesh, never a crash and never an isolated vertex.
TEST(TriangulateContours, DegenerateInputs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Contour sharingOutline = squareContour(0, 0, 10);
    // A triangular hole touching the outline at its corner (0, 0).
    const Contour touchingHole = {{0, 0}, {2, 5}, {5, 2}};  // clockwise
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        bool ok;
        int faces;  // -1: not checked
    };
    const Case cases[] = {
        {"no contours", {}, false, 0},
        {"only empty contours", {{}, {}}, false, 0},
        {"all points identical", {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}}, false, 0},
        {"two points", {{{0, 0}, {1, 1}}}, false, 0},
        {"two distinct points repeated", {{{0, 0}, {1, 1}, {0, 0}, {1, 1}}}, false, 0},
        {"collinear points", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}, true, 0},
        {"collinear contours", {{{0, 0}, {1, 0}}, {{2, 0}, {5, 0}, {3, 0}}}, true, 0},
        {"a point that is not a number", {{{0, 0}, {1, 0}, {nan, 1}}}, false, 0},
        {"hole sharing a vertex with the outline", {sharingOutline, touchingHole}, true, -1},
        {"repeated point inside a contour", {{{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}}}, true, 2},
        {"contour repeated twice", {squareContour(0, 0, 4), squareContour(0, 0, 4)}, true, 2},
        {"stray two-point contour beside a square", {squareContour(0, 0, 4), {{6, 0}, {7, 1}}}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh;
        bool ok = false;
        ASSERT_NO_THROW(ok = triangulateContours(c.contours, mesh, kCapSwitches));
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_TRUE(mesh.faces.empty());
        }
        if (c.faces >= 0) {
            EXPECT_EQ(mesh.faces.size(), static_cast<std::size_t>(c.faces));
        }
        expectCleanFlatMesh(mesh);
    }
}

TEST(TriangulateContours, HoleSharingAVertexLeavesOnePieceWithoutFalseBoundaryPoints) {
    const Contour outline = squareContour(0, 0, 10);
    const Contour hole = {{0, 0}, {2, 5}, {5, 2}};
    BodyMesh mesh;
    ASSERT_TRUE(triangulateContours({outline, hole}, mesh, kCapSwitches));
    EXPECT_EQ(mesh.vertices.size(), 6u);  // the shared corner once
    EXPECT_EQ(boundaryVertexCount(mesh), 6u);
    EXPECT_NEAR(totalArea(mesh), 100.0 - 10.5, 1e-4);
    expectCleanFlatMesh(mesh);
    EXPECT_EQ(mesh.labelConnectedParts(), 1);
}

// Triangle ends in its error hook when asked to refine without input triangles: the call
// fails cleanly, and (checked by the leak sanitizer) whatever Triangle had allocated is
// freed. The sweepline switch of the support caps leaves nothing behind either.
TEST(TriangulateContours, TriangleErrorsFailOneCallAndLeakNothing) {
    const std::vector<Contour> letter = {squareContour(0, 0, 10), squareContour(3, 3, 4, true)};
    BodyMesh mesh;
    ASSERT_TRUE(triangulateContours(letter, mesh, kCapSwitches));
    bool ok = true;
    ASSERT_NO_THROW(ok = triangulateContours(letter, mesh, "pzQr"));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_TRUE(mesh.vertices.empty());
    // The next call works as before.
    ASSERT_TRUE(triangulateContours(letter, mesh, kSupportCapSwitches));
    EXPECT_EQ(mesh.faces.size(), 8u);
}

// A work mesh is reused from letter to letter: when a letter yields no mesh, what was
// cached about the previous one (its bounds, its piece count) must not survive.
TEST(TriangulateContours, EmptyResultForgetsThePreviousMeshsCachedData) {
    const std::vector<Contour> letter = {squareContour(0, 0, 10)};
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        const char* switches;
        bool ok;
    } cases[] = {
        {"collinear points", {{{0, 0}, {1, 1}, {2, 2}}}, kCapSwitches, true},
        {"Triangle fails", letter, "pzQr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyMesh mesh;
        ASSERT_TRUE(triangulateContours(letter, mesh, kCapSwitches));
        mesh.getMeshBounds();
        mesh.labelConnectedParts();
        ASSERT_TRUE(mesh.boundsValid);
        EXPECT_EQ(triangulateContours(c.contours, mesh, c.switches), c.ok);
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_FALSE(mesh.boundsValid);
        EXPECT_EQ(mesh.pieceCount, -1);
        EXPECT_EQ(mesh.getMeshCenter(), Vec3(0, 0, 0));
    }
}

TEST(TriangulateContours, ConcurrentCallsFromSeveralThreads) {
    // Builds on the UI thread and slicing on a worker may triangulate at the same time.
    const std::vector<Contour> letter = {squareContour(0, 0, 10), squareContour(3, 3, 4, true),
                                         squareContour(20, 0, 5)};
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < good.size(); ++t) {
        threads.emplace_back([&, t]() {
            for (int k = 0; k < 25; ++k) {
                BodyMesh mesh;
                const char* sw = (k % 2) ? kSupportCapSwitches : kCapSwitches;
                if (triangulateContours(letter, mesh, sw) && mesh.faces.size() == 10u) ++good[t];
                if (!triangulateContours(letter, mesh, "pzQr")) ++good[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int g : good) EXPECT_EQ(g, 50);
}

TEST(Triexit, ThrowsInsteadOfEndingTheProcess) {
    EXPECT_THROW(triexit(1), TriangulationError);
    try {
        triexit(3);
    } catch (const TriangulationError& e) {
        EXPECT_EQ(e.status(), 3);
    }
}

TEST(InteriorPointOfHole, SeedCases) {
    struct Case {
        const char* name;
        Contour hole;
        Vec2 expected;
    };
    const Case cases[] = {
        // At every corner the sides are 100 : 1, so no corner is chosen: the leftmost vertex
        // (the first of the two at x = 0) with its neighbours' midpoint.
        {"100 x 1 rectangle", {{0, 0}, {0, 1}, {100, 1}, {100, 0}}, {0.49997500f, 0.00499975f}},
        // The midpoint of the corner's neighbours is 0.566 away: half-way, 0.283 from it.
        {"0.8 mm square", {{0, 0}, {0, 0.8f}, {0.8f, 0.8f}, {0.8f, 0}}, {0.2f, 0.2f}},
        // A big square: 0.5 mm along the diagonal of the sharpest convex corner.
        {"10 mm square", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {0.35355339f, 0.35355339f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec2 p = interiorPointOfHole(c.hole);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
    }
    EXPECT_THROW(interiorPointOfHole({{0, 0}, {1, 1}}), std::out_of_range);
}

// The ring of an inset whose stroke nearly runs out: a hole whose own region is a band a few
// micrometres wide around an island. A seed stepped 0.5 mm into the hole's corner would
// land on the island, and the triangulation would drop the island and keep the band.
TEST(InteriorPointOfHole, StaysInAHoleThinnerThanTheStep) {
    for (const float gap : {0.003f, 0.05f}) {
        SCOPED_TRACE(gap);
        const std::vector<Contour> contours = {squareContour(0, 0, 20), squareContour(2, 2, 16, true),
                                               squareContour(2 + gap, 2 + gap, 16 - 2 * gap)};
        const Vec2 seed = interiorPointOfHole(contours, 1);
        const float inward = std::min(std::min(seed.x - 2.0f, seed.y - 2.0f), std::min(18.0f - seed.x, 18.0f - seed.y));
        EXPECT_GT(inward, 0.0f);
        EXPECT_LT(inward, gap);

        BodyMesh mesh;
        ASSERT_TRUE(triangulateContours(contours, mesh, kCapSwitches));
        double area = 0.0;
        for (const MeshFace& f : mesh.faces) area += faceArea2D(mesh, f);
        const double island = (16.0 - 2.0 * gap) * (16.0 - 2.0 * gap);
        EXPECT_NEAR(area, 400.0 - 256.0 + island, 1e-2);
    }
}

// The steeple roof's triangulation runs once per letter: Triangle must not print its
// statistics to the program's standard output.
TEST(TriangulateContours, RoofSwitchesAreQuiet) {
    BodyMesh mesh;
    testing::internal::CaptureStdout();
    const bool ok = triangulateContours({squareContour(0, 0, 10), squareContour(3, 3, 4, true)}, mesh, kRoofBaseSwitches);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace qv
