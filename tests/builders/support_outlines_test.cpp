// The finishing steps of a build: the support body between the separate pieces of a
// letter, the interior point of every piece, and the four outline sets of the export.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "builder_fixtures.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "builders/model3d_base.h"
#include "builders/support_and_outlines.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;
using qv::testkit::sameCycle;

namespace {

BodyParams supportParams(int down) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.withSupport = 1;
    p.downMode = down;
    p.downStepHeight = 3.0f;
    return p;
}

// Largest x over every point of a contour set; -1 for an empty set.
float maxX(const std::vector<Contour>& set) {
    float m = -1.0f;
    for (const Contour& c : set)
        for (const Vec2& v : c) m = std::max(m, v.x);
    return m;
}

std::vector<Contour> contoursOf(const IntPaths& paths) {
    std::vector<Contour> out(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) pathToContour(paths[k], out[k]);
    return out;
}

}  // namespace

TEST(SupportBody, TwoSquaresGetOneBridgeInEveryBottomMode) {
    const IntPaths letter{rect(0, 0, 10, 10), rect(15, 0, 25, 10)};
    const IntPath bridge{{15200, 4400}, {15200, 5600}, {9800, 5600}, {9800, 4400}};
    for (int down : {kDownPlain, kDownBoard, kDownWidened, kDownStep}) {
        SCOPED_TRACE(down);
        std::vector<ModelItem> models;
        ASSERT_TRUE(buildLetterModels({letter}, models, supportParams(down)));
        const ModelItem& item = models[0];
        auto body = testkit::auditClosedBody(item.supportMesh, 1, 0.0f, 0.2f);
        EXPECT_TRUE(body.ok) << body.message;
        EXPECT_NEAR(body.volume, 1.2 * 5.4 * 0.2, 1e-3);
        // The bridge joins the first band's paths with the support's piece mark.
        const BodySection& first = item.sections.bands.front();
        ASSERT_EQ(first.paths.size(), 3u);
        EXPECT_EQ(first.pathCount, 3);
        ASSERT_EQ(first.pathPieces.size(), 3u);
        EXPECT_EQ(first.pathPieces[2], -1000);
        EXPECT_NE(first.pathPieces[0], first.pathPieces[1]);
        EXPECT_TRUE(sameCycle(first.paths[2], bridge));
        // The main body is not touched by it.
        auto main = testkit::auditClosedBody(item.mainMesh, {.shells = -1, .minZ = 0.0f, .maxZ = 20.0f});
        EXPECT_TRUE(main.ok) << main.message;
    }
}

TEST(SupportBody, CasesWithoutABridge) {
    struct Case {
        const char* what;
        IntPaths letter;
        std::uint8_t withSupport;
        int down = kDownPlain;
    } cases[] = {
        {"70 mm gap", {rect(0, 0, 10, 10), rect(80, 0, 90, 10)}, 1},
        {"support not asked for", {rect(0, 0, 10, 10), rect(15, 0, 25, 10)}, 0},
        {"one path", {rect(0, 0, 10, 10)}, 1},
        // Under a board bottom an O is one piece (open at both ends it is two tubes).
        {"a hole of the same piece", {rect(0, 0, 20, 20), rect(6, 6, 14, 14, true)}, 1, kDownBoard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = supportParams(c.down);
        p.withSupport = c.withSupport;
        std::vector<ModelItem> models;
        ASSERT_TRUE(buildLetterModels({c.letter}, models, p));
        const ModelItem& item = models[0];
        EXPECT_TRUE(item.supportMesh.faces.empty());
        const BodySection& first = item.sections.bands.front();
        EXPECT_EQ(first.paths.size(), c.letter.size());
        EXPECT_EQ(first.pathCount, static_cast<std::int32_t>(first.paths.size()));
        for (std::int32_t piece : first.pathPieces) EXPECT_NE(piece, -1000);
    }
}

TEST(SupportBody, LetterIAndAnEmptyBandList) {
    const IntPaths letter = letterFixtures()[3].letter;  // stem and dot, 2 mm apart
    StepBuilder builder(supportParams(kDownPlain));
    ModelItem item;
    ASSERT_TRUE(builder.build(letter, item));
    auto body = testkit::auditClosedBody(item.supportMesh, 1, 0.0f, 0.2f);
    EXPECT_TRUE(body.ok) << body.message;
    // From the dot's bottom (15.2) down to the stem's top (12.8), 1.2 mm wide.
    EXPECT_NEAR(body.volume, 1.2 * 2.4 * 0.2, 1e-3);

    // A profile that runs the step before it has any band: no crash; the pieces come from
    // the main mesh, and no band is made up for the support's paths.
    item.sections.bands.clear();
    item.supportMesh = BodyMesh();
    builder.buildSupportMesh(builder.lastLetter().outlines.bottomIn, item);
    EXPECT_TRUE(item.sections.bands.empty());
    auto again = testkit::auditClosedBody(item.supportMesh, 1, 0.0f, 0.2f);
    EXPECT_TRUE(again.ok) << again.message;
}

TEST(InteriorPoints, OnePointInsideEachPiece) {
    const auto fixtures = letterFixtures();
    struct Case {
        int fixture;
        int down;
        std::uint8_t outward;
        std::size_t points;
    } cases[] = {
        {3, kDownPlain, 1, 2},    // the i: stem and dot
        {3, kDownStep, 1, 2},
        {3, kDownWidened, 1, 2},
        {3, kDownWidened, 0, 2},
        {1, kDownPlain, 1, 1},    // a ring is one piece
        {4, kDownPlain, 1, 2},    // frame and island
        {3, kDownBoard, 1, 0},    // no points under a board bottom
    };
    for (const auto& c : cases) {
        const Fixture& f = fixtures[c.fixture];
        SCOPED_TRACE(f.name + " bottom " + std::to_string(c.down));
        BodyParams p = qv::testkit::fixtureBlock();
        p.downMode = c.down;
        p.widenOutward = c.outward;
        p.downStepHeight = 3.0f;
        p.widenWidth = 0.5f;
        std::vector<ModelItem> models;
        ASSERT_TRUE(buildLetterModels({f.letter}, models, p));
        const std::vector<Vec2>& points = models[0].interiorPoints;
        ASSERT_EQ(points.size(), c.points);
        // Each point lies inside the inner outline, and no two share a piece.
        const ClipperLib::Paths inner = insetOf(f.letter, p.wallWidth);
        std::vector<int> pieceOf;
        for (const Vec2& v : points) {
            const ClipperLib::IntPoint q(std::llround(v.x * 1000.0), std::llround(v.y * 1000.0));
            // The piece: the smallest outline around the point.
            int inside = 0, outer = -1;
            double outerArea = 0.0;
            for (std::size_t k = 0; k < inner.size(); ++k) {
                if (ClipperLib::PointInPolygon(q, inner[k]) == 0) continue;
                ++inside;
                const double area = ClipperLib::Area(inner[k]);
                if (area > 0 && (outer < 0 || area < outerArea)) {
                    outer = static_cast<int>(k);
                    outerArea = area;
                }
            }
            EXPECT_EQ(inside % 2, 1) << v.x << "," << v.y;  // inside an outline, not in a hole
            pieceOf.push_back(outer);
        }
        std::sort(pieceOf.begin(), pieceOf.end());
        EXPECT_EQ(std::unique(pieceOf.begin(), pieceOf.end()), pieceOf.end());
    }
    StepBuilder builder(qv::testkit::fixtureBlock());
    EXPECT_TRUE(builder.pieceInteriorPoints({}).empty());
}

// Which source each set comes from and how it is opened, for every branch.
TEST(OutlineSets, TableOfBranches) {
    const IntPaths bottomIn{rect(0, 0, 20, 20)}, bottomOut{rect(1, 1, 19, 19)};
    const IntPaths topIn{rect(0.5, 0.5, 19.5, 19.5)}, topOut{rect(2, 2, 18, 18)}, topInner{rect(3, 3, 17, 17)};
    // Pen 0.8: an opening by d moves a square's right side to its own x - 0.8 + d.
    struct Case {
        int up;
        bool noBands;
        bool lean;
        float topOutline;  // max x; -1: empty
        float topInner;
    } cases[] = {
        {kUpPlain, true, false, 19.5f, 18.0f},   // the top's inner outline as it is
        {kUpPlain, true, true, 19.5f, 18.0f},
        {kUpPlain, false, false, 19.5f, 18.3f},  // opened: -0.8 then +1.1
        {kUpPlain, false, true, 19.5f, 18.25f},  // -0.8 then +1.05
        {3, false, false, 19.5f, 18.3f},         // an unknown mode is the plain top
        {kUpStep, true, false, 19.5f, 17.0f},    // -0.8 then +0.8
        {kUpStep, true, true, 19.5f, 16.9f},     // -0.8 then +0.7
        {kUpStep, false, false, 19.5f, 17.3f},   // -0.8 then +1.1
        {kUpStep, false, true, 19.5f, 17.25f},   // -0.8 then +1.05
        {kUpFillet, true, false, -1.0f, 16.9f},  // -0.8 then +0.7
        {kUpFillet, true, true, -1.0f, 16.9f},
        {kUpFillet, false, false, -1.0f, 16.9f},
        {kUpFillet, false, true, -1.0f, 16.9f},
        {kUpBoard, true, false, -1.0f, -1.0f},
        {kUpBoard, false, true, -1.0f, -1.0f},
        {kUpArched, true, false, -1.0f, -1.0f},
        {kUpArched, false, true, -1.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("top " + std::to_string(c.up) + (c.noBands ? " no bands" : " bands") + (c.lean ? " lean" : ""));
        BodyParams p = qv::testkit::fixtureBlock();
        p.upMode = c.up;
        p.leanOn = c.lean ? 1 : 0;
        p.leanAngle = c.lean ? 5.0f : 0.0f;
        StepBuilder builder(p);
        builder.computeLevels();
        LetterOutlines o;
        o.bottomIn = bottomIn;
        o.bottomOut = bottomOut;
        o.topIn = topIn;
        o.topOut = topOut;
        o.topInner = topInner;
        ModelItem item;
        if (!c.noBands) item.sections.bands.resize(1);
        item.topOutline = {{Vec2(99, 99)}};  // stale sets are replaced
        builder.fillOutlineSets(o, item);
        EXPECT_NEAR(maxX(item.topOutline), c.topOutline, 0.002f);
        EXPECT_NEAR(maxX(item.topInnerOutline), c.topInner, 0.002f);
        EXPECT_EQ(item.topOutline.empty(), c.topOutline < 0);
        EXPECT_EQ(item.topInnerOutline.empty(), c.topInner < 0);
    }

    struct Bottom {
        int down;
        std::uint8_t outward;
        bool noBands;
        float bottomOutline, bottomInner;
    } bottoms[] = {
        {kDownPlain, 1, true, 20.0f, 19.0f},
        {kDownPlain, 1, false, 20.0f, 19.3f},      // opened: -0.8 then +1.1
        {kDownWidened, 1, false, 21.2f, 19.3f},    // outline grown by the flange
        {kDownWidened, 0, false, 20.0f, 19.3f},
        {kDownStep, 1, true, 20.0f, 19.0f},
        {kDownBoard, 1, false, -1.0f, -1.0f},
        {kDownBoard, 1, true, -1.0f, -1.0f},
    };
    for (const auto& b : bottoms) {
        SCOPED_TRACE("bottom " + std::to_string(b.down) + (b.noBands ? " no bands" : " bands"));
        BodyParams p = qv::testkit::fixtureBlock();
        p.downMode = b.down;
        p.widenOutward = b.outward;
        p.widenWidth = 1.2f;
        StepBuilder builder(p);
        builder.computeLevels();
        LetterOutlines o;
        o.bottomIn = bottomIn;
        o.bottomOut = bottomOut;
        ModelItem item;
        if (!b.noBands) item.sections.bands.resize(1);
        builder.fillOutlineSets(o, item);
        EXPECT_NEAR(maxX(item.bottomOutline), b.bottomOutline, 0.002f);
        EXPECT_NEAR(maxX(item.bottomInnerOutline), b.bottomInner, 0.002f);
    }

    // Bottom and top on one outline (walls standing straight up): each is opened by its
    // own amounts, the same opening or not.
    for (const bool lean : {false, true}) {
        SCOPED_TRACE(lean ? "one outline, lean" : "one outline");
        BodyParams p = qv::testkit::fixtureBlock();
        p.leanOn = lean ? 1 : 0;
        p.leanAngle = lean ? 5.0f : 0.0f;
        StepBuilder builder(p);
        builder.computeLevels();
        LetterOutlines o;
        o.bottomIn = bottomIn;
        o.bottomOut = bottomOut;
        o.topIn = bottomIn;
        o.topOut = bottomOut;
        ModelItem item;
        item.sections.bands.resize(1);
        builder.fillOutlineSets(o, item);
        EXPECT_NEAR(maxX(item.bottomInnerOutline), 19.3f, 0.002f);
        EXPECT_NEAR(maxX(item.topInnerOutline), lean ? 19.25f : 19.3f, 0.002f);
    }
}

TEST(OutlineSets, OpeningKeepsThePathCount) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.upMode = kUpStep;
    StepBuilder builder(p);
    builder.computeLevels();
    // A separate strip 1 mm wide (under two pen widths) would vanish in the opening: the
    // inner outline is kept as it is.
    const IntPaths withStrip{rect(3, 3, 17, 17), rect(30, 0, 31, 10)};
    LetterOutlines o;
    o.topInner = withStrip;
    o.bottomOut = withStrip;
    ModelItem item;
    item.sections.bands.resize(1);
    builder.fillOutlineSets(o, item);
    const std::vector<Contour> expected = contoursOf(withStrip);
    EXPECT_EQ(item.topInnerOutline, expected);
    EXPECT_EQ(item.bottomInnerOutline, expected);

    // A leg of the same width on one outline goes, since the count stays.
    const IntPaths withLeg{poly({{3, 3}, {17, 3}, {17, 9}, {30, 9}, {30, 10}, {17, 10}, {17, 17}, {3, 17}})};
    o.topInner = withLeg;
    o.bottomOut = withLeg;
    builder.fillOutlineSets(o, item);
    ASSERT_EQ(item.topInnerOutline.size(), 1u);
    EXPECT_LT(maxX(item.topInnerOutline), 18.0f);
    EXPECT_LT(maxX(item.bottomInnerOutline), 18.0f);
}

TEST(OutlineSets, FromARealBuild) {
    // A step top on a step bottom: every set filled from the builder's own outlines.
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = qv::testkit::fixtureBlock();
    p.upMode = kUpStep;
    p.downMode = kDownStep;
    p.downStepHeight = 3.0f;
    Model3DBase builder(p);
    ModelItem item;
    ASSERT_TRUE(builder.build(square, item));
    EXPECT_EQ(item.bottomOutline, contoursOf(builder.lastLetter().outlines.bottomIn));
    EXPECT_EQ(item.topOutline, contoursOf(builder.lastLetter().outlines.topIn));
    EXPECT_NEAR(maxX(item.bottomInnerOutline), 19.0f + 0.3f, 0.002f);
    // The step top's innermost outline is its wall inset (19), opened: 19 - 0.8 + 1.1.
    EXPECT_NEAR(maxX(item.topInnerOutline), 19.3f, 0.002f);
    EXPECT_FALSE(item.interiorPoints.empty());
}

namespace {

// A letter of every non-lean kind built from a block that holds a lean angle but not the lean
// switch (as the first-start block does, with its 1 degree): the top's outlines are those of
// a block without the angle. Reading the angle alone would open the plain top's inner outline
// by 0.25 mm instead of 0.3, and move it by 0.05 mm.
TEST(OutlineSets, ALeanAngleWithoutTheSwitchMovesNoOutline) {
    const IntPaths ring{rect(0, 0, 20, 20), rect(6, 6, 14, 14, true)};
    for (int kind = kProfilePlain; kind <= kProfileSlope; ++kind) {
        if (kind == kProfileLean) continue;
        for (const int up : {kUpPlain, kUpStep}) {
            if (!topModeAvailable(kind, up)) continue;
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", top " << up);
            BodyParams upright{};
            upright.kind = kind;
            upright.upMode = up;
            upright.leanAngle = 0.0f;
            BodyParams angled = upright;
            angled.leanAngle = 10.0f;
            ASSERT_EQ(angled.leanOn, 0);
            const BuiltLetters a = buildLetters({ring}, 1.0f, upright, Color4B(200, 200, 200, 255));
            const BuiltLetters b = buildLetters({ring}, 1.0f, angled, Color4B(200, 200, 200, 255));
            ASSERT_EQ(a.items.size(), 1u);
            ASSERT_EQ(b.items.size(), 1u);
            EXPECT_EQ(a.items[0].topOutline, b.items[0].topOutline);
            EXPECT_EQ(a.items[0].topInnerOutline, b.items[0].topInnerOutline);
            EXPECT_EQ(a.items[0].bottomOutline, b.items[0].bottomOutline);
            EXPECT_EQ(a.items[0].bottomInnerOutline, b.items[0].bottomInnerOutline);
        }
    }
}

}  // namespace
