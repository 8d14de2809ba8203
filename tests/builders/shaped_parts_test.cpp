// Letter bodies with the shaped tops (step, fillet) and bottoms (widened out and in, step):
// their level tables, every fixture in every top and bottom mode checked by the mesh audits
// and by slices against regions built with Clipper directly, the widened volume, and the
// level combinations that must fail the letter.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "builder_fixtures.h"
#include "builders/model3d_base.h"
#include "builders/step_fillet_tops.h"
#include "geometry/polygon_ops.h"
#include "geometry/units.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

constexpr float kHeight = 20.0f;
const double kTan40 = std::tan(40.0 * M_PI / 180.0);
const double kTan30 = std::tan(30.0 * M_PI / 180.0);

// The letter grown (positive) or inset (negative) by mm, round joins, as Clipper gives it.
ClipperLib::Paths grownOf(const IntPaths& letter, double mm) {
    const ClipperLib::Paths united = unitedOf(letter);
    if (std::fabs(mm) < 1e-9) return united;
    ClipperLib::ClipperOffset off(2.0, 0.25);
    off.AddPaths(united, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths out;
    off.Execute(out, mm * 1000.0);
    return out;
}

// Region between the letter inset by a and inset by b (a < b; a = 0: the outline).
ClipperLib::Paths band(const IntPaths& letter, double a, double b) {
    return testkit::ringRegion(grownOf(letter, -a), grownOf(letter, -b));
}

ClipperLib::Paths unite(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    c.AddPaths(b, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

// The slice of the body at z against the expected region: the difference may be a thin
// seam along the outlines (polygonal arcs and sloped strips against Clipper's round
// offsets), nothing more.
void expectSlice(const BodyMesh& mesh, float z, const ClipperLib::Paths& expected, const std::string& what) {
    ClipperLib::Paths region;
    std::string error;
    ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), z, region, &error)) << what << ": " << error;
    const double slack = 0.008 * perimeter(expected) + 0.002 * testkit::regionArea(expected) + 0.05;
    EXPECT_LT(testkit::xorArea(region, expected), slack) << what << " at z " << z;
}

struct Bottom {
    const char* name;
    int mode;
    std::uint8_t outward;
};

const Bottom kBottoms[] = {
    {"plain", kDownPlain, 1}, {"board", kDownBoard, 1}, {"widened out", kDownWidened, 1},
    {"widened in", kDownWidened, 0}, {"step", kDownStep, 1},
};

// Parameters of the fixture matrix: sizes that the fixtures' narrowest strokes (5 mm) can
// carry in most modes.
BodyParams matrixParams(const WallSet& w, int up, const Bottom& b, const IntPaths& letter) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.penWidth = w.pen;
    p.wallWidth = w.wall;
    p.letterHeight = kHeight;
    p.upMode = up;
    p.downMode = b.mode;
    p.widenOutward = b.outward;
    p.bottomBoardHeight = 2.0f;
    p.topBoardHeight = 2.0f;
    p.upStepWidth = 0.6f;
    p.upStepHeight = 2.0f;
    p.filletRadius = 0.8f;
    p.widenWidth = 1.2f;
    p.downStepHeight = 3.0f;
    p.contourBounds = boundsOf(letter);
    return p;
}

// Half of each fixture's narrowest stroke.
double halfStroke(const Fixture& f) {
    if (f.name == "Square") return 10.0;
    if (f.name == "SquareRing") return 3.0;
    if (f.name == "LShape") return 3.5;
    return 2.5;  // the i and the frame have 5 mm strokes
}

// True when the letter inset by mm keeps some area, as Clipper finds it.
bool insetKeeps(const IntPaths& letter, double mm) {
    double area = 0.0;
    for (const ClipperLib::Path& q : grownOf(letter, -mm)) area += ClipperLib::Area(q) / 1e6;
    return area > 0.01;
}

// Step-top levels and insets as the top's geometry defines them (double precision).
struct StepTop {
    double v, I, z1, z2, zs, r1, r2;
};
StepTop stepTopOf(const BodyParams& p, double T) {
    StepTop s;
    s.I = p.upStepWidth - 0.1;
    s.zs = T - p.upStepHeight;
    if (1.35 * p.penWidth > p.wallWidth) {
        s.v = 1.35 * p.penWidth;
        const double e = 1.35 * p.penWidth - p.wallWidth;
        if (s.I - e < 0.4) s.I = e + 0.5;
        s.z1 = s.zs - (s.I - e) / kTan40;
    } else {
        s.v = p.wallWidth;
        s.z1 = s.zs - s.I / kTan40;
    }
    s.z2 = s.z1 - 0.5;
    s.r1 = p.wallWidth + s.I;
    s.r2 = p.wallWidth + s.I + 0.4;
    return s;
}

// Step-bottom insets: the ledge start h, the tread's edges t and u.
struct StepBottom {
    double h, t, u, d, za, zb;
};
StepBottom stepBottomOf(const BodyParams& p) {
    StepBottom s;
    s.h = 1.35 * p.penWidth > p.wallWidth ? 1.35 * p.penWidth : p.wallWidth;
    s.t = s.h + 0.6 * kTan30;
    s.u = s.t + kTan30;
    s.d = p.downStepHeight;
    s.za = s.d + 0.6;
    s.zb = s.d + 1.0;
    return s;
}

// The deepest inset a mode needs: the fixture builds when something of it is left at that
// inset, and fails otherwise. Strokes narrower than twice that are closed by the part.
double deepestInset(const BodyParams& p) {
    double deepest = p.wallWidth;
    if (p.upMode == kUpStep) deepest = std::max(deepest, stepTopOf(p, kHeight).r2);
    if (p.upMode == kUpFillet && p.wallWidth < p.filletRadius + 0.8) {
        double a = 72.0;
        if (p.wallWidth > 0.8) a = std::min(72.0, std::acos((p.wallWidth - 0.8) / p.filletRadius) * 180.0 / M_PI);
        const double sp = (1 - std::cos(a * M_PI / 180.0)) * p.filletRadius + p.wallWidth + 0.3 * p.penWidth;
        deepest = std::max(deepest, sp < p.filletRadius + 0.6 ? p.filletRadius + 0.6 : sp);
    }
    if (p.downMode == kDownStep) deepest = std::max(deepest, stepBottomOf(p).u);
    return deepest;
}

std::size_t outerCount(const ClipperLib::Paths& region) {
    std::size_t n = 0;
    for (const auto& path : region) n += ClipperLib::Orientation(path) ? 1 : 0;
    return n;
}

// The slices of one built body: the wall zone, then the zones of its bottom and top.
void checkZones(const ModelItem& item, const Fixture& f, const BodyParams& p, const std::string& what) {
    const BodyMesh& mesh = item.mainMesh;
    const IntPaths& L = f.letter;
    const double W = p.wallWidth;
    const ClipperLib::Paths wallRing = band(L, 0, W);
    // Away from the wall rows (the middle row lies near 9 to 10 mm).
    expectSlice(mesh, 7.3f, wallRing, what + " wall zone");

    switch (p.downMode) {
        case kDownBoard:
            expectSlice(mesh, 1.1f, unitedOf(L), what + " bottom board");
            break;
        case kDownWidened:
            if (p.widenOutward)
                expectSlice(mesh, 0.25f, testkit::ringRegion(grownOf(L, p.widenWidth), grownOf(L, -W)),
                            what + " flange");
            else
                expectSlice(mesh, 0.25f, band(L, 0, W + p.widenWidth), what + " inner flange");
            expectSlice(mesh, 0.75f, wallRing, what + " above the flange");
            break;
        case kDownStep: {
            const StepBottom s = stepBottomOf(p);
            expectSlice(mesh, 1.5f, wallRing, what + " open below the step");
            // Between the ledge and the wall base: solid up to the lower slope.
            const double z1 = s.d + 0.3;
            expectSlice(mesh, static_cast<float>(z1), band(L, 0, s.h + (s.u - s.h) * (z1 - s.d) / (s.zb - s.d)),
                        what + " under the ledge");
            // Between the wall base and the tread: the wall and the wedge between the slopes.
            const double z2 = s.za + 0.2;
            const double du = s.h + (s.t - s.h) * (z2 - s.za) / (s.zb - s.za);
            const double dl = s.h + (s.u - s.h) * (z2 - s.d) / (s.zb - s.d);
            expectSlice(mesh, static_cast<float>(z2), unite(wallRing, band(L, du, dl)), what + " ledge wedge");
            expectSlice(mesh, static_cast<float>(s.zb + 0.3), wallRing, what + " above the tread");
            break;
        }
        default:
            break;
    }

    switch (p.upMode) {
        case kUpBoard:
        case kUpArched:
            expectSlice(mesh, 18.9f, unitedOf(L), what + " top board");
            break;
        case kUpStep: {
            const StepTop s = stepTopOf(p, kHeight);
            expectSlice(mesh, static_cast<float>((s.zs + kHeight) / 2), wallRing, what + " top ring zone");
            const double za = (s.z1 + s.zs) / 2;
            const double du = s.v + (s.r1 - s.v) * (za - s.z1) / (s.zs - s.z1);
            const double dl = s.v + (s.r2 - s.v) * (za - s.z2) / (s.zs - s.z2);
            expectSlice(mesh, static_cast<float>(za), unite(wallRing, band(L, du, dl)), what + " ledge wedge");
            const double zb = (s.z2 + s.z1) / 2;
            expectSlice(mesh, static_cast<float>(zb), band(L, 0, s.v + (s.r2 - s.v) * (zb - s.z2) / (s.zs - s.z2)),
                        what + " under the ledge");
            break;
        }
        case kUpFillet: {
            // Part way up the arc (between two of its rings): from the arc to the wall
            // under its inner edge.
            const double R = p.filletRadius, base = kHeight - R, rise = 0.45 * R;
            const double inset = R - std::sqrt(R * R - rise * rise);
            expectSlice(mesh, static_cast<float>(base + rise), band(L, inset, R), what + " rim");
            break;
        }
        default:
            break;
    }
}

void runMatrixForTop(int up) {
    for (const Fixture& f : letterFixtures()) {
        for (const WallSet& w : wallSets()) {
            for (const Bottom& b : kBottoms) {
                const std::string what = f.name + "/" + w.name + "/top " + std::to_string(up) + "/" + b.name;
                SCOPED_TRACE(what);
                const BodyParams p = matrixParams(w, up, b, f.letter);
                const bool mustBuild = f.mustBuild && insetKeeps(f.letter, deepestInset(p));
                std::vector<ModelItem> models;
                const bool ok = buildLetterModels({f.letter}, models, p);
                ASSERT_EQ(ok, mustBuild);
                ASSERT_EQ(models.size(), ok ? 1u : 0u);
                if (!ok) continue;
                const ModelItem& item = models[0];

                auto topo = testkit::auditTopology(item.mainMesh);
                EXPECT_TRUE(topo.ok) << topo.message;
                testkit::ClosedBodyExpectation expect;
                expect.minZ = 0.0f;
                // The arch rises above the letter height only where the letter has points
                // towards the design's middle line.
                if (up != kUpArched) expect.maxZ = kHeight;
                auto body = testkit::auditClosedBody(item.mainMesh, expect);
                EXPECT_TRUE(body.ok) << body.message;
                EXPECT_GE(body.maxZ, kHeight);
                EXPECT_LE(body.maxZ, kHeight + p.topBoardHeight);

                const int closedEnds = (b.mode == kDownBoard) + (up == kUpBoard || up == kUpArched);
                // An inner flange wider than a stroke closes that piece's bottom, and an outer
                // flange wider than half a gap joins two pieces: no simple count then.
                const bool flangeFills = b.mode == kDownWidened && !b.outward && p.wallWidth + p.widenWidth >= halfStroke(f);
                const bool flangeJoins = b.mode == kDownWidened && b.outward &&
                                         outerCount(grownOf(f.letter, p.widenWidth)) < f.pieceHoles.size();
                // Likewise a step's ledge closes the strokes narrower than it (a frame keeps
                // only its corners open, whose diagonal is wider than its strokes).
                const bool stepCloses = deepestInset(p) >= halfStroke(f);
                if (!flangeFills && !flangeJoins && !stepCloses) {
                    EXPECT_EQ(shellSignature(item.mainMesh), expectedShells(f, closedEnds));
                }
                if (!stepCloses) checkZones(item, f, p, what);
            }
        }
    }
}

}  // namespace

// Every fixture x both wall kinds x every bottom mode, one test per top mode.
TEST(ShapedBodies, FixturesWithPlainTop) { runMatrixForTop(kUpPlain); }
TEST(ShapedBodies, FixturesWithStepTop) { runMatrixForTop(kUpStep); }
TEST(ShapedBodies, FixturesWithBoardTop) { runMatrixForTop(kUpBoard); }
TEST(ShapedBodies, FixturesWithFilletTop) { runMatrixForTop(kUpFillet); }
TEST(ShapedBodies, FixturesWithArchedTop) { runMatrixForTop(kUpArched); }

TEST(ShapedBodies, StepTopLevels) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case {
        const char* what;
        float pen, wall, width, height;
        double z1;  // expected
    } cases[] = {
        // Thick wall (1.35 x 0.8 = 1.08 < 1.2): Z1 = 18 - 2.3 / tan 40.
        {"thick", 0.8f, 1.2f, 2.4f, 2.0f, 18.0 - 2.3 / kTan40},
        // Thin wall: the ledge starts 1.08 inside; Z1 = 18 - (2.3 - 0.08) / tan 40.
        {"thin", 0.8f, 1.0f, 2.4f, 2.0f, 18.0 - 2.22 / kTan40},
        // Thin wall with a narrow step: the width becomes 0.08 + 0.5.
        {"thin, narrow step", 0.8f, 1.0f, 0.3f, 2.0f, 18.0 - 0.5 / kTan40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = qv::testkit::fixtureBlock();
        p.penWidth = c.pen;
        p.wallWidth = c.wall;
        p.upStepWidth = c.width;
        p.upStepHeight = c.height;
        p.upMode = kUpStep;
        Model3DBase builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item));
        const double z2 = c.z1 - 0.5;
        EXPECT_NEAR(builder.lastLetter().levels.topStart, z2, 2e-5);
        EXPECT_NEAR(builder.lastLetter().levels.topStepLevels[0], z2, 2e-5);
        EXPECT_EQ(builder.lastLetter().levels.topStepLevels[1], 18.0f);
        EXPECT_EQ(item.topStepLevels[0], builder.lastLetter().levels.topStepLevels[0]);
        EXPECT_EQ(item.topStepLevels[1], 18.0f);
        EXPECT_EQ(builder.lastLetter().levels.totalHeight, 20.0f);
        // The mesh has rings at Z1 (end of the top ring's inner wall) and at Zs (the tread).
        int atZ1 = 0, atZs = 0;
        for (const MeshVertex& v : item.mainMesh.vertices) {
            if (std::fabs(v.position.z - c.z1) < 2e-5) ++atZ1;
            if (v.position.z == 18.0f) ++atZs;
        }
        EXPECT_GE(atZ1, 4);
        EXPECT_GE(atZs, 8);
        // The ledge is 0.4 mm wide at the tread: between the insets W + I and W + I + 0.4.
        const StepTop s = stepTopOf(p, 20.0);
        expectSlice(item.mainMesh, 17.99f, unite(band(square, 0, c.wall), band(square, s.r1, s.r2)), "tread");
        auto body = testkit::auditClosedBody(item.mainMesh, 1, 0.0f, 20.0f);
        EXPECT_TRUE(body.ok) << body.message;
    }
    // Rounded: Zs 18 and Z1 about 15.259.
    EXPECT_NEAR(18.0 - 2.3 / kTan40, 15.259, 5e-4);
}

TEST(ShapedBodies, FilletLevelsAndSteps) {
    struct Steps { float radius; int steps; } steps[] = {{1.0f, 18}, {3.0f, 30}, {0.5f, 18}, {2.5f, 25}, {1.85f, 18}};
    for (const auto& s : steps) EXPECT_EQ(filletStepCount(s.radius), s.steps) << s.radius;
    for (float r : {1.0f, 3.0f}) {
        const auto profile = filletArcProfile(r, 90.0f);
        ASSERT_FALSE(profile.empty());
        EXPECT_EQ(profile.back().inset, r);
        EXPECT_EQ(profile.back().rise, r);
        for (size_t k = 1; k + 1 < profile.size(); ++k) {
            EXPECT_GE(profile[k].inset - profile[k - 1].inset, 0.1f - 1e-6f);
        }
    }

    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case {
        const char* what;
        float wall, radius;
        bool innerArc;
    } cases[] = {
        {"thin wall, radius 1", 1.0f, 1.0f, true},   // s' = 1.93 >= R + 0.6: lip from N to the arc
        {"thin wall, radius 3", 1.0f, 3.0f, true},   // s' = 3.31 < R + 0.6: lip with two sweeps
        {"thick wall, radius 1", 2.0f, 1.0f, false},  // W >= R + 0.8: no inner arc, no ledge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = qv::testkit::fixtureBlock();
        p.penWidth = 0.8f;
        p.wallWidth = c.wall;
        p.filletRadius = c.radius;
        p.upMode = kUpFillet;
        Model3DBase builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item));
        const double total = 20.0 - c.radius, start = total - 3.5;
        EXPECT_EQ(builder.lastLetter().levels.totalHeight, static_cast<float>(total));
        EXPECT_EQ(builder.lastLetter().levels.topStart, static_cast<float>(start));
        const double zPrime = c.innerArc ? start + std::sin(72.0 * M_PI / 180.0) * c.radius : start;
        EXPECT_NEAR(item.topStepLevels[0], zPrime, 1e-4);
        EXPECT_EQ(item.topStepLevels[1], 20.0f);
        // Only the leading band is kept under a fillet.
        EXPECT_TRUE(item.sections.bands.empty());
        auto body = testkit::auditClosedBody(item.mainMesh, 1, 0.0f, 20.0f);
        EXPECT_TRUE(body.ok) << body.message;
        // The top's inner outline stays the wall inset (the centre works on its own
        // outlines); its innermost outline is the arc's inner edge.
        ASSERT_EQ(builder.lastLetter().outlines.topOut.size(), 1u);
        EXPECT_EQ(ContourExtent(builder.lastLetter().outlines.topOut[0]).maxX, mmToPathUnits(20.0f - c.wall));
        ASSERT_EQ(builder.lastLetter().outlines.topInner.size(), 1u);
        EXPECT_EQ(ContourExtent(builder.lastLetter().outlines.topInner[0]).maxX, mmToPathUnits(20.0f - c.radius));
        // Vertices between the top start and the lip (17.5) belong to the inner arc only.
        int between = 0;
        for (const MeshVertex& v : item.mainMesh.vertices)
            if (v.position.z > start + 0.01 && v.position.z < 17.49) ++between;
        EXPECT_EQ(between > 0, c.innerArc);
        // Part way up the arc the rim reaches from the arc to the wall under its edge.
        const double rise = 0.45 * c.radius, inset = c.radius - std::sqrt(c.radius * c.radius - rise * rise);
        expectSlice(item.mainMesh, static_cast<float>(total + rise), band(square, inset, c.radius), "rim");
        expectSlice(item.mainMesh, 10.0f, band(square, 0, c.wall), "wall");
    }
}

TEST(ShapedBodies, FilletArcFailsWhenItsLastStripFails) {
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = qv::testkit::fixtureBlock();
    p.filletRadius = 1.0f;
    StepBuilder builder(p);
    builder.computeLevels();
    BodyMesh mesh;
    IntPaths last;
    float lastZ = 0.0f;
    // A quarter circle reaches one radius in and one up.
    ASSERT_TRUE(builder.filletArc(square, mesh, 1.0f, 90.0f, 0.0f, 19.0f, nullptr, &last, &lastZ));
    EXPECT_EQ(lastZ, 20.0f);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(ContourExtent(last[0]).maxX, 19000);
    EXPECT_FALSE(mesh.faces.empty());
    // A sweep of one degree moves its rings by less than a path unit: no strip can be built,
    // and the arc must not report success with a gap where it should be.
    BodyMesh flat;
    EXPECT_FALSE(builder.filletArc(square, flat, 1.0f, 1.0f, 0.0f, 19.0f));

    // Through the panels: a wall just under the radius + 0.8 gives an inner arc of under a
    // degree, its rings a path unit or so apart; the body still closes.
    struct Case { float wall; bool builds; } cases[] = {{1.79f, true}, {1.7999f, true}};
    for (const auto& c : cases) {
        BodyParams q = qv::testkit::fixtureBlock();
        q.upMode = kUpFillet;
        q.filletRadius = 1.0f;
        q.wallWidth = c.wall;
        std::vector<ModelItem> models;
        EXPECT_EQ(buildLetterModels({square}, models, q), c.builds) << c.wall;
        if (!models.empty()) {
            auto body = testkit::auditClosedBody(models[0].mainMesh, 1, 0.0f, 20.0f);
            EXPECT_TRUE(body.ok) << body.message;
        }
    }
}

TEST(ShapedBodies, StepBottomLevels) {
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = qv::testkit::fixtureBlock();
    p.penWidth = 0.8f;
    p.wallWidth = 1.0f;
    p.downStepHeight = 3.0f;
    p.downMode = kDownStep;
    p.bottomStepAccepted = 1;
    Model3DBase builder(p);
    ModelItem item;
    ASSERT_TRUE(builder.build(square, item));
    EXPECT_FLOAT_EQ(builder.lastLetter().levels.wallBase, 3.6f);
    EXPECT_FLOAT_EQ(builder.lastLetter().levels.floorTop, 3.6f);
    EXPECT_EQ(builder.lastLetter().levels.bottomStepLevels[0], 3.0f);
    EXPECT_EQ(builder.lastLetter().levels.bottomStepLevels[1], 4.0f);
    EXPECT_EQ(item.bottomStepAccepted, 1);
    EXPECT_EQ(item.bottomStepLevels[0], 3.0f);
    EXPECT_EQ(item.bottomStepLevels[1], 4.0f);
    auto body = testkit::auditClosedBody(item.mainMesh, 1, 0.0f, 20.0f);
    EXPECT_TRUE(body.ok) << body.message;
    // The thin wall's ledge starts 1.08 inside the outline: just above the step height the
    // body reaches that deep.
    expectSlice(item.mainMesh, 3.01f, band(square, 0, 1.08 + (stepBottomOf(p).u - 1.08) * 0.01), "ledge");
    // Without the accepted flag the item keeps no step levels.
    p.bottomStepAccepted = 0;
    ModelItem plain;
    Model3DBase other(p);
    ASSERT_TRUE(other.build(square, plain));
    EXPECT_EQ(plain.bottomStepAccepted, 0);
    EXPECT_EQ(plain.bottomStepLevels[1], 0.0f);
}

TEST(ShapedBodies, WidenedBottoms) {
    const IntPaths square{rect(0, 0, 20, 20)};
    const double outline = 400.0;
    struct Case {
        const char* what;
        std::uint8_t outward;
        ClipperLib::Paths flangeSlice;  // expected at 0.25
        double volume;
    } cases[] = {
        // Wall ring over the full height (1520) plus the flange beyond the outline, 0.5 high.
        {"outward", 1, testkit::ringRegion(grownOf(square, 1.2), grownOf(square, -1.0)),
         1520.0 + 0.5 * (testkit::regionArea(grownOf(square, 1.2)) - outline)},
        // Wall ring plus the flange inside the wall.
        {"inward", 0, band(square, 0, 2.2), 1520.0 + 0.5 * (18.0 * 18.0 - 15.6 * 15.6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = qv::testkit::fixtureBlock();
        p.penWidth = 0.8f;
        p.wallWidth = 1.0f;
        p.widenWidth = 1.2f;
        p.widenOutward = c.outward;
        p.downMode = kDownWidened;
        Model3DBase builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item));
        EXPECT_EQ(builder.lastLetter().levels.floorTop, 0.5f);
        EXPECT_EQ(builder.lastLetter().levels.wallBase, 0.5f);
        auto body = testkit::auditClosedBody(item.mainMesh, 1, 0.0f, 20.0f);
        EXPECT_TRUE(body.ok) << body.message;
        EXPECT_NEAR(body.volume, c.volume, 0.005 * c.volume);
        expectSlice(item.mainMesh, 0.25f, c.flangeSlice, "flange");
    }
    // Rounded: about 1570.3 mm3 for the outward flange.
    EXPECT_NEAR(1520.0 + 0.5 * (testkit::regionArea(grownOf(square, 1.2)) - outline), 1570.3, 0.1);

    // Built at another height, the outward flange's outer wall still stands on the bed, and
    // the levels go to the flange's top.
    BodyParams p = qv::testkit::fixtureBlock();
    p.downMode = kDownWidened;
    StepBuilder builder(p);
    const LetterLevels levels = builder.computeLevels();
    LetterOutlines outlines;
    ASSERT_FALSE(builder.prepareContours(square, 0.0f, levels, outlines));
    InsetMemo insets;
    const Part part = builder.buildWidenOutward(levels, 0.0f, outlines.base, outlines.bottomIn, 2.0f, Color4F(), insets);
    ASSERT_TRUE(part.ok()) << part.failure;
    const BodyMesh& mesh = part.mesh;
    EXPECT_EQ(part.levels.floorTop, 2.5f);
    EXPECT_EQ(part.levels.wallBase, 2.5f);
    int onBedOutside = 0;
    for (const MeshVertex& v : mesh.vertices)
        if (v.position.z == 0.0f && (v.position.x < -1.0f || v.position.x > 21.0f)) ++onBedOutside;
    EXPECT_GE(onBedOutside, 4);
}

TEST(ShapedBodies, CrossingLevelsFailTheLetter) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case {
        const char* what;
        bool builds;
        float height;
        int up, down;
        float fillet, bottomBoard, topBoard, downStep, upStepWidth, widen;
        float wall = 1.0f, pen = 0.8f;
    } cases[] = {
        // Letter 10, fillet 6: the top starts at 0.5, below a 1 mm board or any step bottom.
        {"fillet over a bottom board", false, 10, kUpFillet, kDownBoard, 6, 1, 2, 0, 2.4f, 1.2f},
        {"fillet over a step bottom", false, 10, kUpFillet, kDownStep, 6, 1, 2, 1, 2.4f, 1.2f},
        {"fillet over a plain bottom", true, 10, kUpFillet, kDownPlain, 6, 1, 2, 0, 2.4f, 1.2f},
        // Step top (Z2 about 8.9995) over a step bottom: the tread at 9 meets the ledge.
        {"step top on a step bottom's tread", false, 12, kUpStep, kDownStep, 0, 2, 2, 8.0f, 0.6f, 1.2f},
        {"step top clear of the step bottom", true, 12, kUpStep, kDownStep, 0, 2, 2, 7.5f, 0.6f, 1.2f},
        // A board top at 6: a step bottom's tread at 6 would touch it.
        {"tread touches a top board", false, 10, kUpBoard, kDownStep, 0, 2, 4, 5.0f, 2.4f, 1.2f},
        {"tread under a top board", true, 10, kUpBoard, kDownStep, 0, 2, 4, 4.5f, 2.4f, 1.2f},
        // A negative radius (the panels give one for letters under 4 mm) or none at all.
        {"negative fillet", false, 3.5f, kUpFillet, kDownPlain, -0.5f, 2, 2, 0, 2.4f, 1.2f},
        {"no fillet", false, 20, kUpFillet, kDownPlain, 0, 2, 2, 0, 2.4f, 1.2f},
        {"fillet NaN", false, 20, kUpFillet, kDownPlain, std::nanf(""), 2, 2, 0, 2.4f, 1.2f},
        // A step bottom at the bed has no room under its ledge.
        {"step bottom at the bed", false, 20, kUpPlain, kDownStep, 0, 2, 2, 0.0f, 2.4f, 1.2f},
        // A thick wall's step without width: its slopes would turn over.
        {"step without width", false, 20, kUpStep, kDownPlain, 0, 2, 2, 0, 0.1f, 1.2f, 1.6f, 0.6f},
        {"flange without width", false, 20, kUpPlain, kDownWidened, 0, 2, 2, 0, 2.4f, 0.0f},
    };
    for (const auto& c : cases) {
        BodyParams p = qv::testkit::fixtureBlock();
        p.letterHeight = c.height;
        p.upMode = c.up;
        p.downMode = c.down;
        p.filletRadius = c.fillet;
        p.bottomBoardHeight = c.bottomBoard;
        p.topBoardHeight = c.topBoard;
        p.downStepHeight = c.downStep;
        p.upStepWidth = c.upStepWidth;
        p.widenWidth = c.widen;
        p.wallWidth = c.wall;
        p.penWidth = c.pen;
        std::vector<ModelItem> models;
        EXPECT_EQ(buildLetterModels({square}, models, p), c.builds) << c.what;
        EXPECT_EQ(models.size(), c.builds ? 1u : 0u) << c.what;
        if (!models.empty()) {
            auto body = testkit::auditClosedBody(models[0].mainMesh, 1, 0.0f, c.height);
            EXPECT_TRUE(body.ok) << c.what << ": " << body.message;
        }
    }
    // The inward flange without width also fails.
    BodyParams p = qv::testkit::fixtureBlock();
    p.downMode = kDownWidened;
    p.widenOutward = 0;
    p.widenWidth = -1.0f;
    std::vector<ModelItem> models;
    EXPECT_FALSE(buildLetterModels({square}, models, p));
}

// The bands the shaped parts hand to the slicer, in order, for the thin and the thick wall:
// kind, heights, offsets and widths as the parts' band tables give them (P 0.8, step width
// 2.4 and height 2 at the top, step height 3 at the bottom, widening 1.2).
TEST(ShapedBodies, BandTablesOfTheShapedParts) {
    struct B {
        int kind;
        double z0, offset0, width0, extra, z1, offset1, width1;
    };
    const double P = 0.8;
    const double tan40 = std::tan(40.0f * static_cast<float>(M_PI) / 180.0f);
    const double tan30 = std::tan(30.0f * static_cast<float>(M_PI) / 180.0f);
    const B plainBottomThin{0, 0, 0, 0, 0, 0, 0, 0}, plainBottomThick{1, 0, 0, -1.2, 0.4, 0, 0, -1.2};
    const B plainTopThin{0, 20, 0, 0, 0, 0, 0, 0}, plainTopThick{1, 20, 0, -1.2, 0.4, 0, 0, -1.2};
    const double z1Thin = 18 - 2.22 / tan40, z1Thick = 18 - 2.3 / tan40;
    const double h = -1.08, t = h - 0.6 * tan30, u = t - tan30;
    const double hk = -1.2, tk = hk - 0.6 * tan30, uk = tk - tan30;
    struct Case {
        const char* what;
        float wall;
        int up, down;
        std::uint8_t outward;
        std::vector<B> bands;
    } cases[] = {
        {"step top, thin", 1.0f, kUpStep, kDownPlain, 1,
         {plainBottomThin,
          {0, 20, 0, 0, 0, 18, 0, 0},
          {0, z1Thin - 0.5 - 0.000005, 0, 0, 0, 0, 0, 0},
          {1, z1Thin, 0, -1.08, -0.011 * P + 0.5 * P, z1Thin - 0.5 - 0.000005, 0, -1.08},
          {0, 18, 0, 0, 0, z1Thin, 0, 0},
          {0, 18, -3.3, 0, 0.4, z1Thin, -1.08, 0}}},
        {"step top, thick", 1.2f, kUpStep, kDownPlain, 1,
         {plainBottomThick,
          {1, 20, 0, -1.2, 0.4, 18, 0, -1.2},
          {1, z1Thick - 0.000005, 0, -1.2, 0.4, 0, 0, -1.2},
          {1, z1Thick, 0, -1.2, 0.4, z1Thick - 0.000005, 0, -1.2},
          {0, z1Thick, -1.2 - 0.6 * P, 0, 0.4, z1Thick - 0.5, -1.2 - 0.6 * P, 0},
          {1, 18, 0, -1.2, 0.4, z1Thick, 0, -1.2},
          {0, 18, -3.5, 0, 0.4, z1Thick, -1.2 - 0.5 * P, 0}}},
        {"step bottom, thin", 1.0f, kUpPlain, kDownStep, 1,
         {{0, 0, 0, 0, 0, 0, 0, 0},
          {0, 3 - 0.000005, 0, 0, 0, 0, 0, 0},
          {1, 3, 0, h, 0.485 * P, 3, 0, h},
          {1, 3.6, 0, h, 0.485 * P, 3, 0, h},
          {0, 3.6 + 0.000005, 0, 0, 0, 3, 0, 0},
          {0, 3.6 + 0.000005, h, 0, 0.485 * P, 3, h, 0},
          {0, 4, 0, 0, 0, 3.6, 0, 0},
          {0, 4, u, 0, 0.4, 3.6, h - 0.2 * P, 0},
          plainTopThin}},
        {"step bottom, thick", 1.2f, kUpPlain, kDownStep, 1,
         {plainBottomThick,
          {1, 3, 0, -1.2, 0.4, 0, 0, -1.2},
          {1, 3.6, 0, -1.2, 0.4, 3, 0, -1.2},
          {0, 3.6, hk - 0.4, 0, 0.4, 3, hk - 0.4, 0},
          {1, 4, 0, -1.2, 0.4, 3.6, 0, -1.2},
          {0, 4, uk, 0, 0.4, 3.6, hk - 0.4, 0},
          plainTopThick}},
        {"widened outward, thin", 1.0f, kUpPlain, kDownWidened, 1,
         {{1, 0, 1.2, -1.2, 0, 0, 1.2, -1.2},
          {1, 0.5, 1.2, -1.2, 0, 0, 1.2, -1.2},
          {0, 0.500005, 0, 0, 0, 0.5, 0, 0},
          plainTopThin}},
        {"widened outward, thick", 1.2f, kUpPlain, kDownWidened, 1,
         {{1, 0, 1.2, -2.4, 0, 0, 1.2, -2.4},
          {1, 0.5, 1.2, -2.4, 0, 0, 1.2, -2.4},
          {0, 0.500005, 0, 0, 0, 0.5, 0, 0},
          plainTopThick}},
        {"widened inward, thin", 1.0f, kUpPlain, kDownWidened, 0,
         {{1, 0, 0, -1.2, 0, 0, 0, -1.2},
          {1, 0.5, 0, -1.2, 0, 0, 0, -1.2},
          {0, 0.500005, 0, 0, 0, 0.5, 0, 0},
          plainTopThin}},
        {"widened inward, thick", 1.2f, kUpPlain, kDownWidened, 0,
         {{1, 0, 0, -2.4, 0, 0, 0, -2.4},
          {1, 0.5, 0, -2.4, 0, 0, 0, -2.4},
          {1, 0.500005, 0, -1.2, 0, 0.5, 0, -1.2},
          plainTopThick}},
    };
    const IntPaths square{rect(0, 0, 20, 20)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = qv::testkit::fixtureBlock();
        p.penWidth = 0.8f;
        p.wallWidth = c.wall;
        p.upMode = c.up;
        p.downMode = c.down;
        p.widenOutward = c.outward;
        p.downStepHeight = 3.0f;
        Model3DBase builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item));
        ASSERT_EQ(builder.lastLetter().bands.size(), c.bands.size());
        for (size_t i = 0; i < c.bands.size(); ++i) {
            SCOPED_TRACE("band " + std::to_string(i));
            const BodySection& s = builder.lastLetter().bands[i];
            const B& e = c.bands[i];
            EXPECT_EQ(s.kind, e.kind);
            EXPECT_NEAR(s.z0, e.z0, 2e-5);
            EXPECT_NEAR(s.offset0, e.offset0, 2e-5);
            EXPECT_NEAR(s.width0, e.width0, 2e-5);
            EXPECT_NEAR(s.extraOffset, e.extra, 2e-5);
            EXPECT_NEAR(s.z1, e.z1, 2e-5);
            EXPECT_NEAR(s.offset1, e.offset1, 2e-5);
            EXPECT_NEAR(s.width1, e.width1, 2e-5);
            // Readers of the bands go by the count or by the paths: both must agree.
            EXPECT_FALSE(s.paths.empty());
            EXPECT_EQ(s.pathCount, static_cast<std::int32_t>(s.paths.size()));
        }
    }
}
