// The final check every body passes before the build hands it back: a closed body turned
// inside out, or with faces passing through each other, is refused as a fault of the
// program, never shipped to the slicer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/letter_build.h"
#include "builders/hand_over_check.h"
#include "builders/part_operations.h"
#include "testkit/fixture_block.h"
#include "testkit/mesh_audit.h"
#include "testkit/mesh_shapes.h"

using namespace qv;
using qv::buildertest::rect;

namespace {

BodyMesh turned(BodyMesh mesh) {
    mesh.flipFaceWinding();
    return mesh;
}

BodyMesh box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return testkit::makeBox(Vec3(x0, y0, z0), Vec3(x1, y1, z1));
}

// A tetrahedron with its right-angled corner at c and legs of length a along +x, +y and
// +z: three faces level or upright, the fourth sloped, as a swept skin is.
BodyMesh wedge(Vec3 c, float a) {
    return testkit::makeMesh({c, c + Vec3(a, 0, 0), c + Vec3(0, a, 0), c + Vec3(0, 0, a)},
                             {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

// A letter body's shape in small: a closed box with a sealed hollow, whose shell faces inwards.
BodyMesh hollowBox() { return testkit::joinMeshes({box(0, 0, 0, 10, 10, 10), turned(box(2, 2, 2, 8, 8, 8))}); }

struct Case {
    const char* name;
    BodyMesh mesh;
    const char* finding;  // nullptr: the body holds
};

}  // namespace

TEST(HandOverCheck, RefusesBodiesTurnedOverOrCrossingAndKeepsSoundOnes) {
    const std::vector<Case> cases = {
        {"closed box", box(0, 0, 0, 10, 10, 10), nullptr},
        {"box with a sealed hollow", hollowBox(), nullptr},
        {"two boxes touching face to face", testkit::joinMeshes({box(0, 0, 0, 5, 5, 5), box(5, 1, 1, 10, 4, 4)}),
         nullptr},
        {"box turned inside out", turned(box(0, 0, 0, 10, 10, 10)), "turned inside out"},
        // Closed and consistently wound, its hollow now facing outwards: still turned over.
        {"hollow box turned inside out", turned(hollowBox()), "turned inside out"},
        // A piece beside the body facing inwards is no hollow, whatever its size.
        {"small shell facing inwards beside a body",
         testkit::joinMeshes({box(0, 0, 0, 10, 10, 10), turned(box(12, 0, 0, 13, 1, 1))}), "turned inside out"},
        // The wedge's sloped face passes through the box's upright side at x = 10.
        {"sloped face through an upright side",
         testkit::joinMeshes({box(0, 0, 0, 10, 10, 10), wedge(Vec3(8, 2, 2), 6)}), "pass through each other"},
        {"sloped face through the hollow's side",
         testkit::joinMeshes({hollowBox(), turned(wedge(Vec3(6.5f, 3, 3), 3))}), "pass through each other"},
        {"wedge on a box, touching it", testkit::joinMeshes({box(0, 0, 0, 10, 10, 10), wedge(Vec3(10, 2, 2), 6)}),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The independent audit agrees on which bodies are sound.
        const auto audit = testkit::auditClosedBody(c.mesh, testkit::ClosedBodyExpectation());
        const std::string why = handOverFault(c.mesh);
        if (!c.finding) {
            EXPECT_EQ(why, "");
            EXPECT_TRUE(audit.ok) << audit.message;
        } else {
            EXPECT_NE(why.find(c.finding), std::string::npos) << why;
        }
    }
}

// The Build button's call runs the check on what the builders made: a body spoilt after
// its builder finished never reaches the design, and the person is told of a program fault
// in the final check.
TEST(HandOverCheck, BuildLettersRefusesASpoiltBody) {
    const std::vector<IntPaths> letters = {{rect(0, 0, 20, 20), rect(6, 6, 14, 14, true)}, {rect(30, 0, 40, 20)}};
    const BodyParams params = testkit::fixtureBlock();
    const Color4B colour(200, 200, 200, 255);
    struct Spoil {
        const char* name;
        BuiltBodyHook hook;
        const char* finding;
    };
    const std::vector<Spoil> spoils = {
        {"untouched", nullptr, nullptr},
        {"turned inside out", [](ModelItem& item) { item.mainMesh.flipFaceWinding(); }, "turned inside out"},
        {"a wedge through its outer wall",
         [](ModelItem& item) {
             float x = 1e9f;
             for (const MeshVertex& v : item.mainMesh.vertices) x = std::min(x, v.position.x);
             // Its sloped face passes through the wall at y = 0, at x + 5.37, z 8.37.
             item.mainMesh = testkit::joinMeshes({item.mainMesh, wedge(Vec3(x + 1.37f, -2, 8.37f), 6)});
         },
         "pass through each other"},
    };
    for (const Spoil& s : spoils) {
        SCOPED_TRACE(s.name);
        setBuiltBodyHook(s.hook);
        const BuiltLetters built = buildLetters(letters, 1.0f, params, colour);
        setBuiltBodyHook(nullptr);
        if (!s.finding) {
            EXPECT_EQ(built.items.size(), letters.size());
            EXPECT_TRUE(built.refused.empty());
            continue;
        }
        EXPECT_TRUE(built.items.empty());
        ASSERT_EQ(built.refused.size(), letters.size());
        for (const RefusedLetter& r : built.refused) {
            EXPECT_EQ(r.why.kind, RefusalKind::ProgramFault);
            EXPECT_EQ(r.why.detail.rfind("final check: ", 0), 0u) << r.why.detail;
            EXPECT_NE(r.why.detail.find(s.finding), std::string::npos) << r.why.detail;
        }
    }
}
