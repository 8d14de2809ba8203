// The final check every body passes before the build hands it back: a closed body turned
// inside out is refused as a fault of the program, never shipped to the slicer.
#include <gtest/gtest.h>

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

// A letter body's shape in small: a closed box with a sealed hollow, whose shell faces inwards.
BodyMesh hollowBox() { return testkit::joinMeshes({box(0, 0, 0, 10, 10, 10), turned(box(2, 2, 2, 8, 8, 8))}); }

struct Case {
    const char* name;
    BodyMesh mesh;
    const char* finding;  // nullptr: the body holds
};

}  // namespace

TEST(HandOverCheck, RefusesBodiesTurnedOverAndKeepsSoundOnes) {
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
        // Faces back to back enclose nothing: no shell is turned over.
        {"box with a flat sliver beside it",
         testkit::joinMeshes({box(0, 0, 0, 10, 10, 10),
                              testkit::makeMesh({{12, 0, 0}, {13, 0, 0}, {12, 1, 0}}, {{0, 1, 2}, {0, 2, 1}})}),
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
        {"a shell facing inwards beside it",
         [](ModelItem& item) { item.mainMesh = testkit::joinMeshes({item.mainMesh, turned(box(45, 0, 0, 46, 1, 1))}); },
         "turned inside out"},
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
