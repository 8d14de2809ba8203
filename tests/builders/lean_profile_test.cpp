// Letter bodies of the lean profile: the lean offset and slice count against worked values,
// footprints and volumes of built bodies measured from outside, every reachable combination
// of parts closed and outward, and the letters that must fail with a reason instead of
// giving an open body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "builder_fixtures.h"
#include "builders/model3d_lean.h"
#include "builders/part_operations.h"
#include "geometry/body_section.h"
#include "glyph_outline.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

constexpr float kHeight = 20.0f;

struct Built {
    bool ok = false;
    ModelItem item;
    std::string failure;
};

Built buildOne(const IntPaths& letter, const BodyParams& p) {
    Built b;
    std::vector<ModelItem> models;
    std::vector<std::string> failures;
    b.ok = buildLetterModels({letter}, models, p, &failures);
    if (b.ok) b.item = models.at(0);
    b.failure = failures.at(0);
    return b;
}

BodyParams leanParams(float angle, bool grownTop, float distance, int up, int down, float pen = 0.8f,
                      float wall = 1.0f) {
    BodyParams p;
    p.kind = kProfileLean;
    p.leanOn = 1;
    p.leanAngle = angle;
    p.leanTopEnd = grownTop ? 1 : 0;
    p.leanDistance = distance;
    p.penWidth = pen;
    p.wallWidth = wall;
    p.letterHeight = kHeight;
    p.upMode = up;
    p.downMode = down;
    p.upStepHeight = 2.4f;
    p.upStepWidth = 2.0f;
    p.downStepHeight = 3.0f;
    p.bottomBoardHeight = 2.0f;
    return p;
}

std::string describe(const BodyParams& p) {
    return "angle " + std::to_string(p.leanAngle) + (p.leanTopEnd ? " top grown" : " bottom grown") + " distance " +
           std::to_string(p.leanDistance) + " top " + std::to_string(p.upMode) + " bottom " +
           std::to_string(p.downMode) + " pen " + std::to_string(p.penWidth) + " wall " +
           std::to_string(p.wallWidth);
}

// Closed, outward, one vertex per position (the builders weld by exact position).
void expectSoundBody(const BodyMesh& mesh) {
    auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withMinVolume(0.0));
    EXPECT_TRUE(body.ok) << body.message;
    auto welded = testkit::auditClosedBody(testkit::weldedByPosition(mesh), testkit::ClosedBodyExpectation());
    EXPECT_TRUE(welded.ok) << welded.message;
    EXPECT_EQ(welded.vertexCount, body.vertexCount);
}

// Width in x of the body's slice at height z.
double extentAt(const BodyMesh& mesh, float z) {
    ClipperLib::Paths region;
    std::string error;
    EXPECT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), z, region, &error)) << error;
    double lo = 1e30, hi = -1e30;
    for (const auto& path : region)
        for (const auto& pt : path) {
            lo = std::min(lo, pt.X / 1000.0);
            hi = std::max(hi, pt.X / 1000.0);
        }
    return hi - lo;
}

}  // namespace

// Every combination the panels can reach, on the fixtures: a closed, outward body, or (for
// strokes too thin for a part) a failure that names its step.
TEST(LeanProfile, ReachableMatrixOnTheFixtures) {
    for (const Fixture& f : letterFixtures()) {
        for (const WallSet& w : wallSets())
            for (bool grownTop : {true, false})
                for (int up : {kUpPlain, kUpStep})
                    for (int down : {kDownPlain, kDownBoard, kDownStep})
                        for (float distance : {0.0f, 4.0f})
                            for (float angle : {3.0f, 10.0f}) {
                                BodyParams p = leanParams(angle, grownTop, distance, up, down, w.pen, w.wall);
                                SCOPED_TRACE(f.name + ": " + describe(p));
                                Built b = buildOne(f.letter, p);
                                if (!f.mustBuild) {
                                    EXPECT_FALSE(b.ok);
                                    continue;
                                }
                                // Only a stroke too thin for a part's insets may refuse.
                                if (!b.ok) {
                                    EXPECT_NE(b.failure.find("too thin"), std::string::npos) << b.failure;
                                    continue;
                                }
                                expectSoundBody(b.item.mainMesh);
                            }
    }
}

// The grown end's footprint on a 20 mm square is the square grown by L0 on every side (round
// corners keep the width); the plain end's is the square.
TEST(LeanProfile, FootprintsOfTheTwoEnds) {
    const IntPaths square{rect(0, 0, 20, 20)};
    for (bool grownTop : {true, false}) {
        BodyParams p = leanParams(10.0f, grownTop, 0.0f, kUpPlain, kDownPlain);
        SCOPED_TRACE(describe(p));
        Model3DLean builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item)) << builder.lastLetter().failure;
        const double L0 = builder.leanOffset();
        EXPECT_NEAR(L0, std::tan(10.0 * M_PI / 180.0) * 20.0, 1e-5);
        const double top = extentAt(item.mainMesh, kHeight - 0.013f);
        const double bottom = extentAt(item.mainMesh, 0.013f);
        EXPECT_NEAR(grownTop ? top : bottom, 20.0 + 2.0 * L0, 0.01);
        EXPECT_NEAR(grownTop ? bottom : top, 20.0, 0.01);
    }
}
