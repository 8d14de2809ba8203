// Letter bodies of the lean profile: the lean offset and slice count against worked values,
// footprints and volumes of built bodies measured from outside, every reachable combination
// of parts closed and outward, and the letters that must fail with a reason instead of
// giving an open body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "builders/model3d_lean.h"
#include "builders/part_operations.h"
#include "cjk_letter_outlines.h"
#include "geometry/body_section.h"
#include "geometry/polygon_ops.h"
#include "glyph_outline.h"
#include "testkit/fixture_block.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"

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
    BodyParams p = qv::testkit::fixtureBlock();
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
        // The whole matrix on the letters with a hole and a concave corner; the grown end, the
        // step parts and the wall kind on the others.
        const bool whole = f.name == "SquareRing" || f.name == "LShape";
        for (const WallSet& w : wallSets())
            for (bool grownTop : {true, false})
                for (int up : {kUpPlain, kUpStep})
                    for (int down : {kDownPlain, kDownBoard, kDownStep})
                        for (float distance : {0.0f, 4.0f})
                            for (float angle : {3.0f, 10.0f}) {
                                const bool corner = up == kUpStep && down == kDownStep && distance == 0.0f;
                                if (!whole && !(corner && angle == 10.0f)) continue;
                                BodyParams p = leanParams(angle, grownTop, distance, up, down, w.pen, w.wall);
                                SCOPED_TRACE(f.name + ": " + describe(p));
                                Built b = buildOne(f.letter, p);
                                // Only a stroke too thin for a part's insets may refuse, besides
                                // the fixtures no body can be made of (a thin stroke may still
                                // build where the lean widens it).
                                if (!b.ok) {
                                    if (f.mustBuild)
                                        EXPECT_TRUE(b.failure.find("too thin") != std::string::npos ||
                                                    b.failure.find("the step's ledge needs at least") !=
                                                        std::string::npos)
                                            << b.failure;
                                    else
                                        EXPECT_NE(b.failure.find(": "), std::string::npos) << b.failure;
                                    continue;
                                }
                                EXPECT_TRUE(f.name != "OverlappingRects");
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

// The lean offset and the straight band left for the joining step, on the worked rows and
// the rules around them; the slice count on its worked row.
TEST(LeanProfile, LeanOffsetTable) {
    struct Row {
        const char* what;
        float angle;
        bool grownTop;
        float distance;
        int up, down;
        float offset;        // L0
        float distanceLeft;  // the rewritten lean distance
    } rows[] = {
        {"step top raises a short band to the step", 3.0f, true, 1.0f, kUpStep, kDownPlain, 0.8647284f, 0.0f},
        {"board bottom under a grown bottom", 10.0f, false, 5.0f, kUpPlain, kDownBoard, 2.6449046f, 3.0f},
        {"no angle: nothing changes", 0.0f, true, 5.0f, kUpStep, kDownBoard, 0.0f, 5.0f},
        {"negative angle: nothing changes", -4.0f, false, 5.0f, kUpPlain, kDownStep, 0.0f, 5.0f},
        {"step bottom without distance gets 0.4", 10.0f, false, 0.0f, kUpPlain, kDownStep,
         0.17632698f * (20.0f - 3.6f - 0.4f), 0.4f},
        {"step bottom raises a short band to the tread", 10.0f, false, 1.0f, kUpPlain, kDownStep,
         0.17632698f * (20.0f - 3.6f - 0.4f), 0.4f},
        {"board top with a distance counts no top allowance", 10.0f, false, 2.0f, kUpBoard, kDownPlain,
         0.17632698f * (20.0f - 2.0f), 2.0f},
        {"board top without distance counts the board", 10.0f, false, 0.0f, kUpBoard, kDownPlain,
         0.17632698f * (20.0f - 3.0f), 0.0f},
        {"grown top over a board bottom counts no bottom allowance", 10.0f, true, 0.0f, kUpPlain, kDownBoard,
         0.17632698f * 20.0f, 0.0f},
        {"a distance beyond the letter makes the offset negative", 10.0f, false, 25.0f, kUpPlain, kDownPlain,
         0.17632698f * (20.0f - 25.0f), 25.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BodyParams p = leanParams(r.angle, r.grownTop, r.distance, r.up, r.down);
        p.upStepHeight = 2.4f;
        p.topBoardHeight = 3.0f;
        Model3DLean builder(p);
        EXPECT_NEAR(builder.computeLeanOffset(), r.offset, 2e-6f);
        EXPECT_NEAR(builder.workingParams().leanDistance, r.distanceLeft, 1e-6f);
    }
    EXPECT_EQ(Model3DLean::sliceCount(Model3DLean::leanTangent(20.0f), 100.0f), 364);
    EXPECT_EQ(Model3DLean::sliceCount(0.0f, 100.0f), 1);
    EXPECT_EQ(Model3DLean::leanTangent(10.0f), 0.17632698f);
}

// Volume of leaning square bodies against the integral of the ring area, with round corners
// outside the square and sharp ones inside: A(s, d) = s^2 + 4 s d + pi d^2 for d >= 0 and
// (s + 2 d)^2 below.
TEST(LeanProfile, VolumeAgainstTheRingIntegral) {
    const IntPaths square{rect(0, 0, 20, 20)};
    auto area = [](double s, double d) {
        return d >= 0 ? s * s + 4 * s * d + M_PI * d * d : (s + 2 * d) * (s + 2 * d);
    };
    struct Case {
        float angle;
        bool grownTop;
        float distance;
    } cases[] = {{3.0f, true, 0.0f}, {10.0f, true, 0.0f}, {10.0f, false, 0.0f}, {10.0f, true, 6.0f},
                 {15.0f, false, 6.0f}};
    for (const Case& c : cases) {
        BodyParams p = leanParams(c.angle, c.grownTop, c.distance, kUpPlain, kDownPlain);
        SCOPED_TRACE(describe(p));
        Built b = buildOne(square, p);
        ASSERT_TRUE(b.ok) << b.failure;
        const double t = std::tan(c.angle * M_PI / 180.0), H = kHeight, B = c.distance, W = 1.0;
        double v = 0.0;
        const int steps = 4000;
        for (int k = 0; k < steps; ++k) {
            const double z = (k + 0.5) * H / steps;
            // Height counted from the plain end; the band at the grown end stays straight.
            const double fromPlain = c.grownTop ? z : H - z;
            const double d = std::min(fromPlain, H - B) * t;
            v += (area(20, d) - area(20, d - W)) * H / steps;
        }
        EXPECT_NEAR(testkit::signedVolume(testkit::soupOf(b.item.mainMesh)), v, 0.015 * v);
    }
}

namespace {

// What the slicer prints at height z, read from the item's bands by the section reader: a
// ring band is its ring; a filled band is printed as its outline's perimeter, one pen wide.
ClipperLib::Paths printedAt(const ModelItem& item, float z, float pen) {
    BodySectionSet set = item.sections;
    std::stable_sort(set.bands.begin(), set.bands.end(),
                     [](const BodySection& a, const BodySection& b) { return a.z0 < b.z0; });
    std::vector<BodySection> found;
    sectionOutlineAt(set, z, found);
    ClipperLib::Clipper c;
    for (const BodySection& s : found) {
        if (s.kind == BodySection::kRing) {
            c.AddPaths(s.paths, ClipperLib::ptSubject, true);
        } else {
            ClipperLib::ClipperOffset o(2.0, 0.25);
            o.AddPaths(s.paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            ClipperLib::Paths inner;
            o.Execute(inner, -static_cast<double>(pen) * 1000.0);
            c.AddPaths(testkit::ringRegion(s.paths, inner), ClipperLib::ptSubject, true);
        }
    }
    ClipperLib::Paths printed;
    c.Execute(ClipperLib::ctUnion, printed, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return printed;
}

// At each height the bands print what the mesh's slice holds, to within one pen width on
// either side of every outline.
void expectBandsMatchSlices(const ModelItem& item, const IntPaths& letter, float pen, std::initializer_list<float> zs) {
    ASSERT_FALSE(item.sections.bands.empty());
    // The grown end is longer than the letter's own outline; half again covers any lean here.
    const double tolerance = perimeter(unitedOf(letter)) * 1.5 * 2.0 * pen;
    for (float z : zs) {
        ClipperLib::Paths region;
        std::string error;
        ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(item.mainMesh), z, region, &error)) << error;
        const ClipperLib::Paths printed = printedAt(item, z, pen);
        EXPECT_GT(testkit::regionArea(printed), 0.0) << "nothing printed at z " << z;
        EXPECT_LT(testkit::xorArea(region, printed), tolerance) << "bands and slice differ at z " << z;
    }
}

// Five 10 mm squares joined by 2 mm necks: the wall's foot keeps them one outline, the
// ledge further in falls apart into five islands (the necks, narrower than the ledge, are
// closed by it).
IntPath chainOfSquares() {
    IntPath p;
    auto u = [](double v) { return static_cast<ClipperLib::cInt>(std::llround(v * 1000.0)); };
    const int n = 5;
    for (int i = 0; i < n; ++i) {
        const double x = 14.0 * i;
        if (i > 0) p.emplace_back(u(x), u(4));
        p.emplace_back(u(x), u(0));
        p.emplace_back(u(x + 10), u(0));
        if (i + 1 < n) p.emplace_back(u(x + 10), u(4));
    }
    for (int i = n - 1; i >= 0; --i) {
        const double x = 14.0 * i;
        if (i + 1 < n) p.emplace_back(u(x + 10), u(6));
        p.emplace_back(u(x + 10), u(10));
        p.emplace_back(u(x), u(10));
        if (i > 0) p.emplace_back(u(x), u(6));
    }
    return p;
}

}  // namespace

// The step levels the item hands to the print task, the lean flag and the angle (degrees),
// for each of the three step tops and the plain top.
TEST(LeanProfile, ItemFieldsOfEachTop) {
    const IntPaths square{rect(0, 0, 20, 20)};
    const double uH = 2.4, uW = 2.0, s = kHeight - uH;
    auto cosd = [](double a) { return std::cos(a * M_PI / 180.0); };
    auto tand = [](double a) { return std::tan(a * M_PI / 180.0); };
    struct Case {
        const char* what;
        float angle;
        bool grownTop;
        float distance;
        int up;
        double g, ledge;
    } cases[] = {
        {"general, grown top", 3.0f, true, 0.0f, kUpStep, s - cosd(3) * uW, s},
        {"general, grown bottom", 10.0f, false, 0.0f, kUpStep, s - cosd(10) * (tand(10) * uH + uW), s},
        {"steep", 10.0f, true, 0.0f, kUpStep, s - cosd(10) * uW, s},
        {"straight end", 10.0f, true, 1.0f, kUpStep, s - 1.1, s},
        {"straight end without lean", 0.0f, true, 4.0f, kUpStep, s - 1.1, s},
        {"plain top", 10.0f, true, 0.0f, kUpPlain, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        BodyParams p = leanParams(c.angle, c.grownTop, c.distance, c.up, kDownPlain);
        SCOPED_TRACE(c.what);
        Built b = buildOne(square, p);
        ASSERT_TRUE(b.ok) << b.failure;
        expectSoundBody(b.item.mainMesh);
        EXPECT_NEAR(b.item.topStepLevels[0], c.g, 1e-4);
        EXPECT_NEAR(b.item.topStepLevels[1], c.ledge, 1e-4);
        EXPECT_EQ(b.item.leanFlag, 1);
        EXPECT_EQ(b.item.profileAngle, c.angle);  // degrees
        // Nothing rises above the letter's height.
        auto top = testkit::auditClosedBody(b.item.mainMesh, testkit::ClosedBodyExpectation().withMaxZ(kHeight));
        EXPECT_TRUE(top.ok) << top.message;
    }
}

// Bands and mesh slices agree on leaning walls, thin and thick, with and without a straight
// band.
TEST(LeanProfile, BandsMatchSlices) {
    const IntPaths letter{rect(0, 0, 20, 20), rect(6, 6, 14, 14, true)};
    struct Case {
        float angle;
        bool grownTop;
        float distance;
        float pen, wall;
    } cases[] = {{10.0f, true, 0.0f, 0.8f, 1.0f}, {10.0f, false, 6.0f, 0.6f, 1.6f}, {4.0f, true, 6.0f, 0.6f, 1.6f}};
    for (const Case& c : cases) {
        BodyParams p = leanParams(c.angle, c.grownTop, c.distance, kUpPlain, kDownPlain, c.pen, c.wall);
        SCOPED_TRACE(describe(p));
        Built b = buildOne(letter, p);
        ASSERT_TRUE(b.ok) << b.failure;
        expectBandsMatchSlices(b.item, letter, c.pen, {0.513f, 5.313f, 10.113f, 16.913f, 19.513f});
    }
}

// Letters that must fail with a reason rather than give a wrong or open body.
TEST(LeanProfile, RefusedLetters) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case {
        const char* what;
        float angle;
        bool grownTop;
        float distance;
        int up;
        float height;
        IntPaths letter;
        const char* failure;  // how the reason starts
        RefusalKind kind;
    } cases[] = {
        {"a straight band taller than the letter", 10.0f, false, 25.0f, kUpPlain, 20.0f, square, "walls: ",
         RefusalKind::LeanNotPossible},
        {"too many slices", 89.0f, true, 0.0f, kUpPlain, 100.0f, square, "lean: ", RefusalKind::LeanNotPossible},
        {"right angle", 90.0f, true, 0.0f, kUpPlain, 20.0f, square, "lean: ", RefusalKind::LeanNotPossible},
        {"not a number", std::nanf(""), true, 0.0f, kUpPlain, 20.0f, square, "lean: ", RefusalKind::LeanNotPossible},
        {"board top over leaning walls", 10.0f, true, 0.0f, kUpBoard, 20.0f, square, "top part: ",
         RefusalKind::TopNotPossible},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = leanParams(c.angle, c.grownTop, c.distance, c.up, kDownPlain);
        p.letterHeight = c.height;
        Model3DLean builder(p);
        ModelItem item;
        EXPECT_FALSE(builder.build(c.letter, item));
        EXPECT_EQ(builder.lastLetter().failure.rfind(c.failure, 0), 0u) << builder.lastLetter().failure;
        EXPECT_EQ(builder.lastLetter().refusal.kind, c.kind) << builder.lastLetter().failure;
    }
}

// A negative lean distance builds: nothing at the grown end stands straight, and that end
// grows by the whole offset. (A distance beyond the leaning part makes the offset negative,
// LeanOffsetTable; with it the straight band is taller than the letter, and the letter is
// refused as a lean that cannot be built, RefusedLetters.)
TEST(LeanProfile, NegativeLeanDistanceBuilds) {
    const IntPaths square{rect(0, 0, 20, 20)};
    for (bool grownTop : {false, true}) {
        SCOPED_TRACE(grownTop ? "grown top" : "grown bottom");
        BodyParams p = leanParams(10.0f, grownTop, -3.0f, kUpPlain, kDownPlain);
        Model3DLean builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item)) << builder.lastLetter().failure;
        expectSoundBody(item.mainMesh);
        EXPECT_NEAR(builder.leanOffset(), Model3DLean::leanTangent(10.0f) * 23.0f, 1e-5f);
        const double grown = extentAt(item.mainMesh, grownTop ? kHeight - 0.013f : 0.013f);
        const double plain = extentAt(item.mainMesh, grownTop ? 0.013f : kHeight - 0.013f);
        // The last slice reaches the grown end's outline at the end itself, so just inside
        // it the slice is a little smaller.
        EXPECT_NEAR(grown, 20.0 + 2.0 * builder.leanOffset(), 0.05);
        EXPECT_GT(grown, 20.0 + 2.0 * Model3DLean::leanTangent(10.0f) * kHeight);
        EXPECT_NEAR(plain, 20.0, 0.01);
    }
}

// The lean distance a letter's build rewrites serves that letter only: built again by the
// same builder, without the dispatcher's reset, a letter comes out the same.
TEST(LeanProfile, EveryLetterStartsFromTheCallersDistance) {
    const IntPaths square{rect(0, 0, 20, 20)};
    for (int up : {kUpStep, kUpPlain}) {
        SCOPED_TRACE(up);
        BodyParams p = leanParams(10.0f, true, 4.0f, up, kDownPlain);
        Model3DLean builder(p);
        ModelItem first, second;
        ASSERT_TRUE(builder.build(square, first)) << builder.lastLetter().failure;
        const LetterLevels levels = builder.lastLetter().levels;
        ASSERT_TRUE(builder.build(square, second)) << builder.lastLetter().failure;
        EXPECT_EQ(builder.lastLetter().levels.topStart, levels.topStart);
        EXPECT_EQ(builder.lastLetter().levels.totalHeight, levels.totalHeight);
        EXPECT_EQ(second.mainMesh.vertices.size(), first.mainMesh.vertices.size());
        EXPECT_EQ(second.sections.bands.size(), first.sections.bands.size());
    }
}

// Parts the panels do not offer with a lean, and no lean at all: a closed body or a reason.
TEST(LeanProfile, OtherPartsAndNoLean) {
    // A 7 mm stroke: the step's ledge, 3 mm in, must not meet itself in the middle.
    const IntPaths ring{rect(0, 0, 24, 24), rect(7, 7, 17, 17, true)};
    for (float angle : {0.0f, 8.0f})
        for (bool grownTop : {true, false})
            for (int up : {kUpPlain, kUpStep, kUpBoard, kUpFillet, kUpArched})
                for (int down : {kDownPlain, kDownBoard, kDownWidened, kDownStep}) {
                    BodyParams p = leanParams(angle, grownTop, 0.0f, up, down);
                    p.filletRadius = 1.5f;
                    p.topBoardHeight = 2.0f;
                    p.contourBounds = boundsOf(ring);
                    SCOPED_TRACE(describe(p));
                    Built b = buildOne(ring, p);
                    const bool offered = up != kUpBoard && up != kUpFillet && up != kUpArched && down != kDownWidened;
                    // The parts offered with a lean are the matrix's.
                    if (angle > 0.0f && offered) continue;
                    if (angle == 0.0f || offered) {
                        ASSERT_TRUE(b.ok) << b.failure;
                    }
                    if (b.ok)
                        expectSoundBody(b.item.mainMesh);
                    else
                        EXPECT_NE(b.failure.find(": "), std::string::npos);
                }
}

// A line of real glyphs: every letter builds a sound body, and every letter of the line gets
// the same bands heights (the same offset, straight band and step top).
TEST(LeanProfile, GlyphLine) {
    if (!std::filesystem::exists(glyphs::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::vector<IntPaths> line = glyphs::lineOfText(U"a&8", 60.0);
    struct Case {
        float angle;
        bool grownTop;
        float distance;
        int up, down;
    } cases[] = {
        {3.0f, true, 0.0f, kUpStep, kDownBoard},
        {12.0f, true, 0.0f, kUpStep, kDownStep},
        {10.0f, false, 5.0f, kUpPlain, kDownBoard},
        {5.0f, false, 0.0f, kUpStep, kDownStep},
    };
    for (const Case& c : cases) {
        BodyParams p = leanParams(c.angle, c.grownTop, c.distance, c.up, c.down);
        p.upStepWidth = 1.0f;
        p.upStepHeight = 1.5f;
        SCOPED_TRACE(describe(p));
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        buildLetterModels(line, models, p, &failures);
        for (std::size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], "") << "letter " << i;
        ASSERT_EQ(models.size(), line.size());
        for (std::size_t i = 0; i < models.size(); ++i) {
            SCOPED_TRACE("letter " + std::to_string(i));
            expectSoundBody(models[i].mainMesh);
            EXPECT_EQ(models[i].topStepLevels[0], models[0].topStepLevels[0]);
            EXPECT_EQ(models[i].topStepLevels[1], models[0].topStepLevels[1]);
        }
        if (c.up == kUpPlain) expectBandsMatchSlices(models[1], line[1], p.penWidth, {7.3f, 16.9f});
    }
}

// A grown top over a board or step bottom: the step top's outer foot lies on the same lean
// as the leaning wall below it (both measured from the wall's base), so the outer surface is
// one straight line from the bed to the ledge.
TEST(LeanProfile, StepTopFootOnTheWallsLean) {
    const IntPaths square{rect(0, 0, 20, 20)};
    for (int down : {kDownBoard, kDownStep}) {
        BodyParams p = leanParams(3.0f, true, 0.0f, kUpStep, down);
        SCOPED_TRACE(describe(p));
        Built b = buildOne(square, p);
        ASSERT_TRUE(b.ok) << b.failure;
        const double t = std::tan(3.0 * M_PI / 180.0);
        const float g = b.item.topStepLevels[0];
        for (float z : {5.013f, g - 0.05f, g + 0.05f})
            EXPECT_NEAR(extentAt(b.item.mainMesh, z), 20.0 + 2.0 * z * t, 0.01) << z;
    }
}

// The block as a program puts it together without the design screen (the first-start
// default with the lean kind chosen) leaves the lean switch off. The lean profile leans all
// the same: with the ends prepared upright while the walls lean, the slices crossed the
// bottom board of an italic ampersand ("pieces of the body touch").
TEST(LeanProfile, TheBareDefaultBlockLeansWithoutItsSwitch) {
    const char* italic = "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf";
    if (!std::filesystem::exists(italic)) GTEST_SKIP() << "font not installed: " << italic;
    glyphs::Font font(italic);
    std::vector<IntPaths> sizes;
    for (const double em : {26.1, 30.7, 35.3}) {
        IntPaths amp;
        ASSERT_TRUE(font.glyph(U'&', em, amp));
        sizes.push_back(std::move(amp));
    }
    BodyParams bare{};
    bare.kind = kProfileLean;
    bare.downMode = kDownBoard;
    bare.wallWidth = 1.2f;
    ASSERT_EQ(bare.leanOn, 0);
    ASSERT_GT(bare.leanAngle, 0.0f);
    const BuiltLetters built = buildLetters(sizes, 1.0f, bare, Color4B(200, 200, 200, 255));
    for (const RefusedLetter& r : built.refused) ADD_FAILURE() << "letter " << r.letter << ": " << r.why.detail;
    ASSERT_EQ(built.items.size(), sizes.size());
    for (const ModelItem& item : built.items) {
        EXPECT_EQ(item.leanFlag, 1);
        const auto body = testkit::auditClosedBody(item.mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}

// The step top at the first-start lean of 1 degree: over the step's three millimetres the
// wall moves by hundredths of a millimetre, less than the offsets' cleaning moves their
// points. Swept between outlines that close, the outer wall crossed itself (an open body on
// every round letter) and the lid's inner wall lay flat where the ledge's upper side left the
// same outline (two surfaces on one edge); both now stand upright there.
TEST(LeanProfile, AStepTopOnASlightLeanBuildsClosed) {
    struct Row {
        const char* font;
        char32_t letter;
        double em;
        float wall;
    };
    const char* const sansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    const Row rows[] = {
        // Round letters: the outer wall crossed itself.
        {glyphs::kDejaVuSansBold, U's', 36.9, 0.6f},
        {glyphs::kDejaVuSansBold, U's', 36.9, 1.2f},
        // A thick wall: the lid's inner wall and the ledge's upper side met.
        {sansCjk, U'鬱', 36.9, 1.2f},
        {sansCjk, U'鬱', 45.0, 1.2f},
        // The lid's upright inner wall on an outline with a sliver, which the rings above and
        // below it leave out.
        {"/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", U'驫', 36.9, 1.2f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.font << ", em " << row.em << ", wall " << row.wall);
        if (!std::filesystem::exists(row.font)) {
            std::printf("font not installed, left out: %s\n", row.font);
            continue;
        }
        glyphs::Font font(row.font);
        IntPaths letter;
        ASSERT_TRUE(font.glyph(row.letter, row.em, letter));
        BodyParams wanted;
        wanted.kind = kProfileLean;
        wanted.upMode = kUpStep;
        wanted.wallWidth = row.wall;
        const BuiltLetters built =
            buildLetters({letter}, 1.0f, checkBodyParams(wanted).params, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        for (const ModelItem& item : built.items) {
            const auto body = testkit::auditClosedBody(item.mainMesh);
            EXPECT_TRUE(body.ok) << body.message;
        }
    }
}

// Grown by the lean offset (0.51 mm at the first-start lean of 1 degree over a 30 mm letter
// with a 1 mm bottom board), a counter hardly wider than twice that closes to a sliver. The
// leaning walls' strips leave it out; the bottom board's underside kept it, and its side wall
// ended open under the first strip.
TEST(LeanProfile, ACounterClosingToASliverAtTheGrownEnd) {
    // A flat wedge of a counter in an 80 by 10 mm block, its inscribed circle a hair wider
    // than the lean offset: grown, it leaves three points almost in a line.
    const IntPaths block{rect(-5, -5, 75, 5), poly({{0, 0}, {34.65, 1.03}, {69.3, 0}})};
    BodyParams wanted;
    wanted.kind = kProfileLean;
    wanted.downMode = kDownBoard;
    const BodyParams p = checkBodyParams(wanted).params;
    const BuiltLetters built = buildLetters({block}, 1.0f, p, Color4B(200, 200, 200, 255));
    for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
    ASSERT_EQ(built.items.size(), 1u);
    const auto body = testkit::auditClosedBody(built.items[0].mainMesh);
    EXPECT_TRUE(body.ok) << body.message;
}

// Slices of the leaning wall whose outline touches the last one kept are left out, as a
// chamfer leaves out such rings: the strip runs on to the next slice.
TEST(LeanProfile, ASliceTouchingTheLastOneIsLeftOut) {
    const IntPaths guo = notoSansBlackGuo20();
    BodyParams wanted;
    wanted.kind = kProfileLean;
    wanted.upMode = kUpStep;
    wanted.wallWidth = 0.6f;
    const BuiltLetters built = buildLetters({guo}, 1.0f, checkBodyParams(wanted).params, Color4B(200, 200, 200, 255));
    for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
    ASSERT_EQ(built.items.size(), 1u);
    const auto body = testkit::auditClosedBody(built.items[0].mainMesh);
    EXPECT_TRUE(body.ok) << body.message;
}

// Lean bodies of dense Hanzi on a bottom board or a bottom step, at the first-start lean of
// 1 degree over 30 mm. The grown bottom end is the letter grown by 0.51 mm (0.44 mm over the
// step), and the first leaning slice a few millimetres up grows it by less: a slot or
// counter closed at the bottom end is open at that slice. The floor (and the step's inner
// outlines) cut from the grown end passed over such a slot, the inner wall at the slice kept
// clear of it, and the wall between them ran through the slot's sides; faces flat on a
// strip's lower outline were bent 0.005 mm below the floor they stand on. Closed, outward
// and no faces that cross.
TEST(LeanProfile, HanziOnABottomPartBuildWithoutCrossingFaces) {
    const char* const font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed";
    const glyphs::Font face(font);
    ASSERT_TRUE(face.ok());
    struct Case {
        char32_t letter;
        double em;
        int down;
        float wall;
        bool grownTop = false;
        float stepHeight = 3.0f;
        float angle = 0.0f;  // 0: the first-start lean
    };
    // Each crossed before: 店 by 8 pairs (bent faces), 電 by 70 and 店 on the step by 128.
    // The step's inner outlines are cut from the letter's own outline, offset by the lean:
    // cut from the grown end, 靈 crossed by 42 pairs, 1.2 mm deep, and 國 by 8 at the
    // first-start lean and step.
    // Under the grown top end a 1 mm step's inner wall leans by 0.017 mm: its two outlines
    // are one outline cleaned twice, and where they crossed it was refused as a program
    // fault ("the step's inner wall cannot be swept"); it stands upright there.
    const Case cases[] = {
        {U'店', 27.3, kDownBoard, 0.6f},
        {U'電', 27.3, kDownBoard, 1.5f},
        {U'店', 27.3, kDownStep, 1.5f},
        {U'靈', 27.0, kDownStep, 1.2f},
        {U'國', 27.0, kDownStep, 1.2f},
        {U'鬱', 27.0, kDownStep, 0.6f, true, 1.0f},
        {U'齉', 71.0, kDownStep, 1.5f, true, 1.0f},
        // At 20 degrees a 10 mm step's inner wall leans by 3.6 mm: swept in one strip it cut
        // across the kana's loop and crossed the walls above by 35 pairs.
        {U'\u306C', 20.0, kDownStep, 0.6f, true, 10.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.letter) << std::dec << " em "
                                        << c.em << " bottom " << c.down << " wall " << c.wall << " top grown "
                                        << c.grownTop);
        IntPaths letter;
        ASSERT_TRUE(face.glyph(c.letter, c.em, letter));
        BodyParams wanted;
        wanted.kind = kProfileLean;
        wanted.downMode = c.down;
        wanted.wallWidth = c.wall;
        wanted.leanTopEnd = c.grownTop ? 1 : 0;
        if (c.angle > 0.0f) wanted.leanAngle = c.angle;
        if (c.down == kDownStep) wanted.downStepHeight = c.stepHeight;
        const BodyParams p = checkBodyParams(wanted).params;
        const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        if (built.items.size() != 1) continue;
        const BodyMesh& mesh = built.items[0].mainMesh;
        const auto body = testkit::auditClosedBody(mesh);
        EXPECT_TRUE(body.ok) << body.message;
        const testkit::CrossingReport crossing = testkit::findCrossingFaces(mesh);
        EXPECT_EQ(crossing.pairs, 0u) << crossing;
    }
}

// A step top as tall as the panel allows, at leans from the first-start degree to the
// panel's largest angle and distance, both ends grown, on a kana with a narrow loop. The lid's
// inner wall and the ledge's upper side left one outline: where the loop's counter ran out
// both closed over it with the same faces, and the body was refused as a program fault ("two
// edges lie on the same place"); at 20 degrees the ledge's two sides, a tenth of a millimetre
// apart at its foot, and the lid's two walls crossed where one strip spanned many rings. Each
// body is closed, outward and without crossing faces; its top stands at the letter's height
// with the lid's ring under it, and the ledge adds to the section just below its height.
// A bold E at 20 degrees: the lid's inner wall closed over the middle arm in one strip from
// the arm's tip, under the ledge's upper side, and the leaning walls crossed in the notches
// between the arms where one strip spanned seven millimetres of height.
// A Hangul block at 20 degrees under a 5 mm step: the ledge's two sides lie a tenth of a
// millimetre apart at the upper foot, and a strip of either may span no more offsets than
// that; the sweep let each strip run one ring past the bound, and over the slots between the
// strokes, which open as the offsets pass half a slot's width, the two sides met through the
// ledge.
// One test a row, so that each build has the time limit of a test of its own.
struct TallStepRow {
    const char* name;  // "nu", "&", "E", "large E", "ik"
    float angle, distance;
    int grownTop;
    float wall, height, width;
};
const TallStepRow kTallStepRows[] = {
    {"nu", 1.0f, 0.0f, 0, 1.5f, 10.0f, 0.6f},  {"nu", 2.0f, 0.0f, 0, 1.5f, 10.0f, 0.6f},
    {"nu", 2.0f, 0.0f, 1, 1.5f, 10.0f, 1.2f},  {"nu", 5.0f, 0.0f, 0, 1.5f, 7.0f, 0.6f},
    {"nu", 20.0f, 0.0f, 0, 1.5f, 10.0f, 1.2f}, {"nu", 20.0f, 0.0f, 1, 0.6f, 10.0f, 0.6f},
    {"nu", 1.0f, 10.0f, 1, 1.5f, 10.0f, 1.2f}, {"nu", 1.0f, 10.0f, 0, 1.5f, 10.0f, 0.6f},
    {"E", 20.0f, 0.0f, 0, 1.5f, 10.0f, 0.6f},  {"E", 20.0f, 0.0f, 0, 1.5f, 10.0f, 1.2f},
    {"large E", 20.0f, 0.0f, 0, 1.5f, 10.0f, 0.6f}, {"&", 20.0f, 0.0f, 0, 0.6f, 3.0f, 0.6f},
    {"ik", 20.0f, 0.0f, 0, 1.2f, 5.0f, 1.2f},
};
class LeanTallStepTop : public testing::TestWithParam<std::size_t> {};

TEST_P(LeanTallStepTop, BuildsSoundAtEveryLean) {
    const char* const kana = "/usr/share/fonts/truetype/arphic-gkai00mp/gkai00mp.ttf";
    const char* const hangul = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    if (!std::filesystem::exists(kana)) GTEST_SKIP() << kana << " is not installed";
    if (!std::filesystem::exists(hangul)) GTEST_SKIP() << hangul << " is not installed";
    const TallStepRow& row = kTallStepRows[GetParam()];
    const std::string name = row.name;
    IntPaths letter;
    if (name == "nu" || name == "&") {
        const glyphs::Font kanaFace(kana);
        ASSERT_TRUE(kanaFace.ok());
        ASSERT_TRUE(kanaFace.glyph(name == "nu" ? U'\u306C' : U'&', 71.3, letter));  // the kana nu
    } else if (name == "ik") {
        const glyphs::Font hangulFace(hangul);
        ASSERT_TRUE(hangulFace.ok());
        ASSERT_TRUE(hangulFace.glyph(U'\uC77D', 45.0, letter));  // the Hangul block ik
    } else {
        const glyphs::Font latinFace(glyphs::kDejaVuSansBold);
        ASSERT_TRUE(latinFace.ok());
        ASSERT_TRUE(latinFace.glyph(U'E', name == "E" ? 33.7 : 71.3, letter));
    }
    {
        SCOPED_TRACE(testing::Message() << name << ", lean " << row.angle
                                        << " degrees, distance " << row.distance << ", end " << row.grownTop
                                        << ", wall " << row.wall << ", step " << row.height << " x " << row.width);
        BodyParams wanted;
        wanted.kind = kProfileLean;
        wanted.leanAngle = row.angle;
        wanted.leanDistance = row.distance;
        wanted.leanTopEnd = static_cast<std::uint8_t>(row.grownTop);
        wanted.upMode = kUpStep;
        wanted.wallWidth = row.wall;
        wanted.upStepHeight = row.height;
        wanted.upStepWidth = row.width;
        const BodyParamsCheck checked = checkBodyParams(wanted);
        ASSERT_TRUE(checked.messages.empty());
        const BodyParams& p = checked.params;
        const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        if (built.items.size() != 1) return;
        const BodyMesh& mesh = built.items[0].mainMesh;
        const auto body = testkit::auditClosedBody(mesh);
        EXPECT_TRUE(body.ok) << body.message;
        EXPECT_NEAR(body.maxZ, p.letterHeight, 1e-4);

        // Just under the top: the lid's ring, the letter's outline (the plain end) or the
        // outline grown by the lean (the grown end) less the wall.
        const testkit::TriangleSoup soup = testkit::soupOf(mesh);
        const float H = p.letterHeight, s = H - p.upStepHeight;
        const float topOffset = !row.grownTop      ? 0.0f
                                : row.distance > 0.0f ? Model3DLean(p).computeLeanOffset()
                                                      : H * Model3DLean::leanTangent(row.angle);
        const IntPaths outer = topOffset > 0.0f ? offsetPathsMm(letter, topOffset) : letter;
        const IntPaths inner = offsetPathsMm(letter, topOffset - p.wallWidth);
        ClipperLib::Paths underTop;
        ASSERT_TRUE(testkit::sliceRegion(soup, H - 0.0123f, underTop));
        const double lidArea = testkit::regionArea(testkit::ringRegion(outer, inner));
        EXPECT_LT(testkit::xorArea(underTop, testkit::ringRegion(outer, inner)), 0.05 * lidArea);
        // The ledge: more material just under its height than just over it.
        ClipperLib::Paths overLedge, underLedge;
        ASSERT_TRUE(testkit::sliceRegion(soup, s + 0.0123f, overLedge));
        ASSERT_TRUE(testkit::sliceRegion(soup, s - 0.0123f, underLedge));
        EXPECT_GT(testkit::regionArea(underLedge), testkit::regionArea(overLedge) + 1.0);
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, LeanTallStepTop, testing::Range<std::size_t>(0, std::size(kTallStepRows)));

// The step top at its first-start size on a lean of its first-start degree: the outer wall
// between the ledge and the upper foot is a twentieth of a millimetre high and leans by a
// micrometre, so its two outlines are one outline cleaned twice. A strip walked between
// them left one face pair out under the ledge of this Hanzi, and the body was refused as
// open at both walls. Closed, outward and no faces that cross; the ledge still there.
TEST(LeanProfile, FirstStartStepTopOnAHanziIsClosed) {
    const char* const font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed";
    const glyphs::Font face(font);
    ASSERT_TRUE(face.ok());
    IntPaths letter;
    ASSERT_TRUE(face.glyph(U'\u9F8D', 33.7, letter));  // the Hanzi for dragon
    for (const float wall : {0.6f, 1.2f}) {
        SCOPED_TRACE(testing::Message() << "wall " << wall);
        BodyParams wanted;
        wanted.kind = kProfileLean;
        wanted.upMode = kUpStep;
        wanted.wallWidth = wall;
        const BodyParams p = checkBodyParams(wanted).params;
        const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        ASSERT_EQ(built.items.size(), 1u);
        const BodyMesh& mesh = built.items[0].mainMesh;
        const auto body = testkit::auditClosedBody(mesh);
        EXPECT_TRUE(body.ok) << body.message;
        const testkit::TriangleSoup soup = testkit::soupOf(mesh);
        const float s = p.letterHeight - p.upStepHeight;
        ClipperLib::Paths overLedge, underLedge;
        ASSERT_TRUE(testkit::sliceRegion(soup, s + 0.0123f, overLedge));
        ASSERT_TRUE(testkit::sliceRegion(soup, s - 0.0123f, underLedge));
        EXPECT_GT(testkit::regionArea(underLedge), testkit::regionArea(overLedge) + 1.0);
    }
}

// A step top on the grown top end, on dense Hanzi: at the first-start lean and step (the
// general step top) and at 6 degrees under a tall step (the steep one). The ledge's outline
// and the wall's foot are the letter grown by different amounts, so a counter closes at the
// one and not at the other and their path counts part; these letters were refused as "the
// strokes leave no room for the step" while a wider step or a thicker wall on the same
// letter built. Each builds closed, outward and without crossing faces, its ledge there;
// so does a ledge that falls into islands where necks narrower than it are closed by it.
TEST(LeanProfile, AStepTopOnTheGrownTopEndBuildsWhereItsPathCountsPart) {
    {
        SCOPED_TRACE("a ledge in five islands");
        Model3DLean builder(leanParams(3.0f, true, 0.0f, kUpStep, kDownPlain));
        ModelItem item;
        ASSERT_TRUE(builder.build({chainOfSquares()}, item)) << builder.lastLetter().failure;
        expectSoundBody(item.mainMesh);
        const testkit::CrossingReport crossing = testkit::findCrossingFaces(item.mainMesh);
        EXPECT_EQ(crossing.pairs, 0u) << crossing;
    }
    const char* const font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed";
    const glyphs::Font face(font);
    ASSERT_TRUE(face.ok());
    struct Row {
        char32_t letter;
        double em;
        float wall, angle, height, width;
    };
    const Row rows[] = {
        {U'\u9B31', 45.0, 0.6f, 1.0f, 3.0f, 0.6f},   // the first-start lean and step
        {U'\u9748', 27.0, 1.2f, 1.0f, 3.0f, 0.6f},
        {U'\u9B31', 27.0, 1.5f, 6.0f, 10.0f, 1.2f},  // the steep step top
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(row.letter) << std::dec
                                        << " em " << row.em << " wall " << row.wall << " lean " << row.angle
                                        << " step " << row.height << " x " << row.width);
        IntPaths letter;
        ASSERT_TRUE(face.glyph(row.letter, row.em, letter));
        BodyParams wanted;
        wanted.kind = kProfileLean;
        wanted.leanAngle = row.angle;
        wanted.leanTopEnd = 1;
        wanted.upMode = kUpStep;
        wanted.wallWidth = row.wall;
        wanted.upStepHeight = row.height;
        wanted.upStepWidth = row.width;
        const BodyParamsCheck checked = checkBodyParams(wanted);
        ASSERT_TRUE(checked.messages.empty());
        const BodyParams& p = checked.params;
        const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        if (built.items.size() != 1) continue;
        const BodyMesh& mesh = built.items[0].mainMesh;
        const auto body = testkit::auditClosedBody(mesh);
        EXPECT_TRUE(body.ok) << body.message;
        EXPECT_NEAR(body.maxZ, p.letterHeight, 1e-4);
        const testkit::TriangleSoup soup = testkit::soupOf(mesh);
        const float s = p.letterHeight - p.upStepHeight;
        ClipperLib::Paths overLedge, underLedge;
        ASSERT_TRUE(testkit::sliceRegion(soup, s + 0.0123f, overLedge));
        ASSERT_TRUE(testkit::sliceRegion(soup, s - 0.0123f, underLedge));
        EXPECT_GT(testkit::regionArea(underLedge), testkit::regionArea(overLedge) + 1.0);
    }
}

// A pocket between two strokes of a heavy Hanzi whose mouth is a hair narrower than its
// inside: grown by the lean, the mouth closes just under the upper foot of a tall step and
// the inside just over it, so the outer wall's outline at the foot alone holds the pocket
// as a hole. The sweeps above and below it each closed that hole with the same flat face,
// and the body was refused as a fault of the program (faces not consistently oriented),
// while a narrower and a wider step built. Closed, outward, no faces that cross.
TEST(LeanProfile, APocketClosingAtTheUpperFootLeavesNoFaceTwice) {
    // "麵" (U+9EB5) of Noto Sans CJK Black (Debian fonts-noto-cjk-extra, face 0) at an em of
    // 71 mm, cut to the 12 mm square around the pocket (path units).
    const IntPaths letter = pathsFromPairs({{
        28830, 34993, 28772, 35029, 28254, 35351, 27734, 35671, 27215, 35989, 26701, 36303, 26193, 36611, 25695,
        36911, 25209, 37202, 24737, 37482, 24283, 37750, 23849, 38003, 23437, 38239, 23051, 38458, 22693, 38658,
        22365, 38837, 22365, 39689, 22777, 39423, 23199, 39142, 23627, 38849, 24051, 38550, 24468, 38251, 24869,
        37956, 25250, 37670, 25602, 37398, 25921, 37147, 26199, 36920, 26348, 37111, 26497, 37304, 26646, 37498,
        26795, 37695, 26944, 37896, 27093, 38100, 27242, 38310, 27391, 38526, 27540, 38748, 27690, 38979, 27922,
        38659, 28148, 38342, 28369, 38028, 28584, 37719, 28790, 37417, 28830, 37358, 28830, 44980, 24435, 44980,
        24317, 44659, 24124, 44176, 23917, 43701, 23696, 43234, 23461, 42775, 23210, 42325, 22944, 41885, 22662,
        41456, 22365, 41038, 22365, 44980, 16830, 44980, 16830, 32980, 28830, 32980,
    }});
    for (const float wall : {0.6f, 1.5f}) {
        SCOPED_TRACE(testing::Message() << "wall " << wall);
        BodyParams wanted;
        wanted.kind = kProfileLean;
        wanted.leanTopEnd = 1;
        wanted.upMode = kUpStep;
        wanted.upStepHeight = 10.0f;
        wanted.upStepWidth = 1.2f;
        wanted.wallWidth = wall;
        const BuiltLetters built = buildLetters({letter}, 1.0f, checkBodyParams(wanted).params,
                                                Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        if (built.items.size() != 1) continue;
        const auto body = testkit::auditClosedBody(built.items[0].mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}

namespace {

// The panel's lean at `angle` with its lower end grown and a 10 x 0.6 step top over a
// 0.6 mm wall, as checked for building.
BodyParams grownLowerEndWithATallStepTop(float angle) {
    BodyParams wanted;
    wanted.kind = kProfileLean;
    wanted.leanAngle = angle;
    wanted.leanTopEnd = 0;
    wanted.upMode = kUpStep;
    wanted.upStepHeight = 10.0f;
    wanted.upStepWidth = 0.6f;
    wanted.wallWidth = 0.6f;
    const BodyParamsCheck checked = checkBodyParams(wanted);
    EXPECT_TRUE(checked.messages.empty());
    return checked.params;
}

}  // namespace

// A counter whose mouth is narrower than its inside, on a lean with its lower end grown and
// a tall step top: the outer wall, grown 3.6 mm at the ledge at 20 degrees, has closed the
// mouth there and holds the counter as a hole, which the top outline above it and the
// upper foot's outline below it (the counter grown shut) do not hold. The seam at the
// ledge gave way to the top outline, millimetres inside it, and the wall between them was
// swept back on itself: the body came back turned inside out, its faces crossing. Each
// lean builds closed, outward and without crossing faces, as wide under the ledge as the
// wall grows there.
TEST(LeanProfile, ALedgeSeamTakesNoOutlineFromFarAboveIt) {
    // A 24 mm square with a 9 mm counter, open to the right through a 6 mm mouth: grown
    // by 3 to 4.5 mm the mouth is shut and the counter a hole.
    const IntPaths letter = pathsFromPairs({{
        0, 0, 24000, 0, 24000, 9000, 16500, 9000, 16500, 7500, 7500, 7500, 7500, 16500, 16500, 16500,
        16500, 15000, 24000, 15000, 24000, 24000, 0, 24000,
    }});
    for (const float angle : {15.0f, 17.0f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << "lean " << angle);
        const BodyParams p = grownLowerEndWithATallStepTop(angle);
        const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        if (built.items.size() != 1) continue;
        const BodyMesh& mesh = built.items[0].mainMesh;
        const auto body = testkit::auditClosedBody(mesh);
        EXPECT_TRUE(body.ok) << body.message;
        // Just under the ledge the outer wall stands the lean's offset outside the letter.
        const float z = p.letterHeight - p.upStepHeight - 0.0123f;
        EXPECT_NEAR(extentAt(mesh, z), 24.0 + 2.0 * (p.letterHeight - z) * Model3DLean::leanTangent(angle), 0.05);
    }
}

// A script figure's bowl under a tall step top, on a lean with its lower end grown: the
// ledge's lower side leaves the wall's line by a tenth of a millimetre per millimetre of
// height, and a pen's width above the lower foot, where the ledge's upper side started, the
// two sides stood 0.054 mm apart. Over the bowl's sharp tip the strips of both sweeps cut
// the curve's corners by more than that and passed through each other. Closed, outward and
// without crossing faces at each lean.
TEST(LeanProfile, TheLedgesTwoSidesStayApartOverAScriptCurve) {
    // The bowl and the bar's end of Dancing Script Bold '5' at an em of 58.003 mm, cut to
    // the 17 x 20 mm box around the bowl's tip (path units).
    const IntPaths letter = pathsFromPairs({
        {7448,  18093, 8040,  18197, 8619,  18294, 9183,  18382, 9730,  18461, 10259, 18531, 10767,
         18592, 11252, 18642, 11713, 18682, 12149, 18711, 12556, 18728, 12934, 18734, 13568, 18716,
         14173, 18662, 14749, 18573, 15296, 18451, 15815, 18298, 16000, 18228, 16000, 20000, 7193,
         20000, 7138,  19715, 7053,  19259, 6976,  18818, 6906,  18391, 6844,  17980},
        {6260, 235,  6024, 661,  5822, 1106, 5653, 1566, 5516, 2039, 5411, 2523, 5336, 3013, 5292, 3507,
         5278, 4002, 5298, 4581, 5358, 5156, 5455, 5724, 5587, 6279, 5754, 6818, 5952, 7337, 6181, 7832,
         6438, 8298, 6722, 8733, 7030, 9131, 7361, 9488, 7714, 9802, 7370, 9865, 7068, 9915, 6802, 9954,
         6570, 9984, 6365, 10005, 6185, 10019, 6026, 10028, 5882, 10032, 5750, 10034, 5626, 10034, 5063,
         10002, 4534, 9911, 4039, 9762, 3578, 9562, 3150, 9313, 2756, 9020, 2394, 8687, 2065, 8318, 1769,
         7917, 1504, 7488, 1272, 7035, 1071, 6562, 902,  6074, 765,  5574, 658,  5066, 582,  4555, 537,
         4044, 522,  3538, 530,  3165, 556,  2787, 599,  2405, 661,  2022, 741,  1637, 842,  1252, 962,
         868,  1102, 486,  1264, 108,  1317, 0,    6416, 0},
    });
    for (const float angle : {15.0f, 17.0f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << "lean " << angle);
        const BuiltLetters built =
            buildLetters({letter}, 1.0f, grownLowerEndWithATallStepTop(angle), Color4B(200, 200, 200, 255));
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        if (built.items.size() != 1) continue;
        const auto body = testkit::auditClosedBody(built.items[0].mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}
