// Letter bodies of the plain profile in the base top and bottom modes, checked against the
// mesh audits (closed, outward, shells, heights), volume formulas and slices.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "builder_fixtures.h"
#include "builders/letter_build.h"
#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

// Letter height for every build here unless a test overrides it; in plain and board tops it is
// also the body's maximum z, and the arched top is checked to lie between it and kHeight + kBoard.
constexpr float kHeight = 20.0f;
// Thickness given to both boards; with kHeight it puts the bottom board at 0..2 and the top board
// at 18..20, which is where the slices at 1.1 and 18.9 land.
constexpr float kBoard = 2.0f;

// Starts from the fixture block and overrides only the pen and wall widths, the height, both
// modes, both board heights and the bounds taken from the letter itself; every other field keeps
// the fixture block's value.
BodyParams paramsFor(const WallSet& w, int up, int down, const IntPaths& letter) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.penWidth = w.pen;
    p.wallWidth = w.wall;
    p.letterHeight = kHeight;
    p.upMode = up;
    p.downMode = down;
    p.bottomBoardHeight = kBoard;
    p.topBoardHeight = kBoard;
    p.contourBounds = boundsOf(letter);
    return p;
}

// Builds a single letter through buildLetterModels and checks the success contract: on success
// exactly one model, copied into out; on failure nothing left in the list and out untouched. The
// result is returned so callers can assert it themselves.
bool buildOne(const IntPaths& letter, const BodyParams& p, ModelItem& out) {
    std::vector<ModelItem> models;
    const bool ok = buildLetterModels({letter}, models, p);
    if (ok) {
        EXPECT_EQ(models.size(), 1u);
        if (!models.empty()) out = models.front();
    } else {
        EXPECT_TRUE(models.empty());
    }
    return ok;
}

// The slice must succeed, and the XOR between slice and expected region may be at most 0.5% of the
// expected area plus 0.05; for a 400 mm² outline that allows 2.05 mm². A failing ASSERT here
// returns only from this helper, so the calling test goes on.
void expectSlice(const BodyMesh& mesh, float z, const ClipperLib::Paths& expected, const std::string& what) {
    ClipperLib::Paths region;
    std::string error;
    ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), z, region, &error)) << what << ": " << error;
    const double area = testkit::regionArea(expected);
    EXPECT_LT(testkit::xorArea(region, expected), 0.005 * area + 0.05) << what << " at z " << z;
}

}  // namespace

// Every fixture against every base mode combination and both wall kinds.
TEST(LetterBody, FixturesInAllBaseModes) {
    // The three top modes and two bottom modes give six combinations per fixture and wall set.
    const int tops[] = {kUpPlain, kUpBoard, kUpArched};
    const int bottoms[] = {kDownPlain, kDownBoard};
    for (const Fixture& f : letterFixtures()) {
        for (const WallSet& w : wallSets()) {
            for (int up : tops) {
                for (int down : bottoms) {
                    const std::string what = f.name + "/" + w.name + "/top " + std::to_string(up) + "/bottom " +
                                             std::to_string(down);
                    SCOPED_TRACE(what);
                    ModelItem item;
                    const bool ok = buildOne(f.letter, paramsFor(w, up, down, f.letter), item);
                    // Fixtures marked as not buildable must fail here too, and are then skipped.
                    ASSERT_EQ(ok, f.mustBuild);
                    if (!ok) continue;
                    const BodyMesh& mesh = item.mainMesh;

                    auto topo = testkit::auditTopology(mesh);
                    EXPECT_TRUE(topo.ok) << topo.message;
                    testkit::ClosedBodyExpectation expect;
                    // An arched top has no fixed highest point, so maxZ is only required for the
                    // flat tops.
                    expect.minZ = 0.0f;
                    if (up != kUpArched) expect.maxZ = kHeight;
                    auto body = testkit::auditClosedBody(mesh, expect);
                    EXPECT_TRUE(body.ok) << body.message;
                    // Welding by position and finding the same vertex count shows the builder
                    // already shares every coincident vertex.
                    auto welded = testkit::auditClosedBody(testkit::weldedByPosition(mesh), expect);
                    EXPECT_TRUE(welded.ok) << welded.message;
                    EXPECT_EQ(welded.vertexCount, body.vertexCount);  // nothing left unwelded
                    // The arch must rise above the walls but no higher than one board thickness,
                    // with a small float allowance: 20 to 22.0001 here.
                    if (up == kUpArched) {
                        EXPECT_GE(body.maxZ, kHeight);
                        EXPECT_LE(body.maxZ, kHeight + kBoard + 1e-4f);
                    }

                    // Counts capped ends: a board bottom gives one, and any top except plain
                    // (board or arched) gives one, so the value is 0, 1 or 2.
                    const int closedEnds = (down == kDownBoard) + (up != kUpPlain);
                    EXPECT_EQ(shellSignature(mesh), expectedShells(f, closedEnds));

                    // outline is the united letter and inset the same letter shrunk by the wall
                    // width; the ring between them is the wall.
                    const ClipperLib::Paths outline = unitedOf(f.letter);
                    const ClipperLib::Paths inset = insetOf(f.letter, w.wall);
                    const double aOut = testkit::regionArea(outline), aIn = testkit::regionArea(inset);
                    // Walls fill the ring over the full height and each board adds the inset area
                    // times its thickness; for the 20 x 20 square with wall 1, the ring is 400 -
                    // 324 = 76, giving 1520, plus 648 per board.
                    if (up != kUpArched) {
                        double v = (aOut - aIn) * kHeight;
                        if (down == kDownBoard) v += aIn * kBoard;
                        if (up == kUpBoard) v += aIn * kBoard;
                        EXPECT_NEAR(testkit::signedVolume(testkit::soupOf(mesh)), v, 0.005 * v);
                    }
                    // Wall zone: a ring of wall width; inside a board: the whole outline.
                    expectSlice(mesh, 7.3f, testkit::ringRegion(outline, inset), "wall zone");
                    // 13.7 lies below the top board's start at 18, so even with a board top it
                    // still cuts only the wall ring.
                    expectSlice(mesh, 13.7f, testkit::ringRegion(outline, inset), "upper wall zone");
                    // Inside a board the slice is solid across the whole outline instead of a
                    // ring.
                    if (down == kDownBoard) expectSlice(mesh, 1.1f, outline, "bottom board");
                    if (up == kUpBoard) expectSlice(mesh, 18.9f, outline, "top board");
                }
            }
        }
    }
}

TEST(LetterBody, SquareVolumesMatchTheFormulas) {
    // The numbers follow the formula above: 76 x 20 = 1520, plus 18 x 18 x 2 = 648 for a board
    // bottom, plus another 648 for a board top.
    struct Case { int up, down; double volume; } cases[] = {
        {kUpPlain, kDownPlain, 1520.0},
        {kUpPlain, kDownBoard, 2168.0},
        {kUpBoard, kDownBoard, 2816.0},
    };
    const IntPaths square{rect(0, 0, 20, 20)};
    for (const auto& c : cases) {
        ModelItem item;
        // Wall set with an empty name, pen 0.8 and wall 1.0, the thin-wall case used by most
        // single tests.
        ASSERT_TRUE(buildOne(square, paramsFor({"", 0.8f, 1.0f}, c.up, c.down, square), item));
        EXPECT_NEAR(testkit::signedVolume(testkit::soupOf(item.mainMesh)), c.volume, 0.005 * c.volume);
    }
}

TEST(LetterBody, BoardBottomMovesLevelsAndAppendsItsBands) {
    const IntPaths square{rect(0, 0, 20, 20)};
    // Model3DBase is used directly here so its lastLetter levels can be read after the build.
    Model3DBase builder(paramsFor({"", 0.8f, 1.0f}, kUpPlain, kDownBoard, square));
    ModelItem item;
    ASSERT_TRUE(builder.build(square, item));
    // A board bottom raises the floor top and the wall base to the board thickness.
    EXPECT_EQ(builder.lastLetter().levels.floorTop, 2.0f);
    EXPECT_EQ(builder.lastLetter().levels.wallBase, 2.0f);
    // The bottom contributes the first three bands; the third starts a hair above the board at
    // 2.000005 and ends on it.
    ASSERT_GE(item.sections.bands.size(), 4u);
    const auto& b = item.sections.bands;
    EXPECT_EQ(b[0].z0, 0.0f);
    EXPECT_EQ(b[0].z1, 0.0f);
    EXPECT_EQ(b[1].z0, 2.0f);
    EXPECT_EQ(b[1].z1, 0.0f);
    EXPECT_FLOAT_EQ(b[2].z0, 2.000005f);
    EXPECT_EQ(b[2].z1, 2.0f);
    // Then the plain top: one band from the top down to 0 with the wall ring.
    EXPECT_EQ(b[3].z0, 20.0f);
    EXPECT_EQ(b[3].z1, 0.0f);
    // interiorPoints stays empty when the bottom is a board.
    EXPECT_TRUE(item.interiorPoints.empty());  // no interior points under a board bottom
}

TEST(LetterBody, TopBoardLevelsAndPlainTopBand) {
    const IntPaths square{rect(0, 0, 20, 20)};
    {
        // A top board ends the walls one board below the letter height: 20 - 2 = 18 for both
        // totalHeight and topStart.
        Model3DBase builder(paramsFor({"", 0.8f, 1.0f}, kUpBoard, kDownPlain, square));
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item));
        EXPECT_EQ(builder.lastLetter().levels.totalHeight, 18.0f);
        EXPECT_EQ(builder.lastLetter().levels.topStart, 18.0f);
    }
    // The plain top's band: solid under a thin wall, a ring of wall width under a thick one.
    struct Case { float pen, wall; int kind; } cases[] = {{0.8f, 1.0f, 0}, {0.6f, 1.6f, 1}};
    for (const auto& c : cases) {
        Model3DBase builder(paramsFor({"", c.pen, c.wall}, kUpPlain, kDownPlain, square));
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item));
        // A plain bottom and a plain top give exactly two bands.
        ASSERT_EQ(item.sections.bands.size(), 2u);
        const BodySection& top = item.sections.bands[1];
        EXPECT_EQ(top.z0, 20.0f);
        EXPECT_EQ(top.z1, 0.0f);
        EXPECT_EQ(top.kind, c.kind);
        if (c.kind == 1) {
            // For the thick case this is -1.6 + 0.3 = -1.3.
            EXPECT_FLOAT_EQ(top.width0, -c.wall + 0.5f * c.pen);  // extra offset applied after the tie
        }
        // The square has one path, so the leading band carries one path and the top band refers to
        // piece 0 only.
        EXPECT_EQ(item.sections.leading.paths.size(), 1u);
        ASSERT_EQ(top.pathPieces.size(), 1u);
        EXPECT_EQ(top.pathPieces[0], 0);
    }
}

TEST(LetterBody, ArchedTopFollowsTheArc) {
    // A hexagon with corners on the design's middle line (y = 10).
    const IntPaths hex{poly({{0, 10}, {5, 0}, {15, 0}, {20, 10}, {15, 20}, {5, 20}})};
    // Each case sets the rise through topBoardHeight and the expected highest z as height plus
    // rise.
    struct Case { float rise; Vec4 bounds; float top; } cases[] = {
        {2.0f, Vec4(0, 0, 20, 20), kHeight + 2.0f},     // ordinary arc
        {12.0f, Vec4(0, 0, 20, 20), kHeight + 12.0f},   // rise above half the height: elliptic arc
        {0.0f, Vec4(0, 0, 20, 20), kHeight},            // no rise: a flat top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rise);
        BodyParams p = paramsFor({"", 0.8f, 1.0f}, kUpArched, kDownPlain, hex);
        p.topBoardHeight = c.rise;
        p.contourBounds = c.bounds;
        ModelItem item;
        // A positive rise that reaches or passes the letter height is skipped.
        if (c.rise > 0.0f && kHeight - c.rise <= 0.0f) continue;
        ASSERT_TRUE(buildOne(hex, p, item));
        auto body = testkit::auditClosedBody(item.mainMesh, {.shells = -1, .minZ = 0.0f, .maxZ = c.top});
        EXPECT_TRUE(body.ok) << body.message;
        // Every vertex height must be a finite number, whatever the rise.
        for (const MeshVertex& v : item.mainMesh.vertices) ASSERT_TRUE(std::isfinite(v.position.z));
    }
    // On the arc proper every corner of the top lies where the ray from the circle's centre
    // meets it.
    BodyParams p = paramsFor({"", 0.8f, 1.0f}, kUpArched, kDownPlain, hex);
    ModelItem item;
    ASSERT_TRUE(buildOne(hex, p, item));
    // g is the rise and h half the bounds' height; the circle through the crown and both edges has
    // radius r = (4 + 100) / 4 = 26 and its centre d = 24 below the crown level minus the rise.
    const double g = 2.0, h = 10.0, r = (g * g + h * h) / (2 * g), d = r - g;
    int onTop = 0;
    for (const MeshVertex& v : item.mainMesh.vertices) {
        // Vertices at or below 19 belong to the walls and ceiling, not the top surface.
        if (v.position.z <= kHeight - 1.0f) continue;  // walls and ceiling
        const double u = v.position.y - 10.0;
        // At u = 0 this gives 20 + 24 x (26/24 - 1) = 22, the crown; at u = ±10 it gives 20 + 24 x
        // (26/26 - 1) = 20, the edges.
        const double expect = kHeight + d * (r / std::sqrt(u * u + d * d) - 1.0);
        EXPECT_NEAR(v.position.z, expect, 1e-4) << v.position.x << "," << v.position.y;
        ++onTop;
    }
    // Exactly six vertices lie above 19.
    EXPECT_EQ(onTop, 6);
}

TEST(LetterBody, UnknownTopModeIsPlainEverywhere) {
    // Fixture 4 is the framed letter; later tests show it as three shells spanning 0..30.
    const Fixture framed = letterFixtures()[4];
    for (float raise : {0.0f, 2.0f}) {
        BodyParams plain = paramsFor({"", 0.8f, 1.0f}, kUpPlain, kDownPlain, framed.letter);
        plain.outerRaise = raise;
        BodyParams three = plain;
        // Mode 3 is not one of the named top modes used elsewhere in this file.
        three.upMode = 3;
        ModelItem a, b;
        ASSERT_TRUE(buildOne(framed.letter, plain, a));
        ASSERT_TRUE(buildOne(framed.letter, three, b));
        // Same counts and the same positions in the same order mean mode 3 builds exactly the
        // plain body, with and without a raise.
        ASSERT_EQ(a.mainMesh.vertices.size(), b.mainMesh.vertices.size());
        ASSERT_EQ(a.mainMesh.faces.size(), b.mainMesh.faces.size());
        for (size_t i = 0; i < a.mainMesh.vertices.size(); ++i)
            EXPECT_EQ(a.mainMesh.vertices[i].position, b.mainMesh.vertices[i].position);
        EXPECT_EQ(a.sections.bands.size(), b.sections.bands.size());
    }
}

TEST(LetterBody, OuterRaiseLiftsTheOutermostPiece) {
    const Fixture framed = letterFixtures()[4];
    BodyParams p = paramsFor({"", 0.8f, 1.0f}, kUpPlain, kDownPlain, framed.letter);
    p.outerRaise = 2.0f;
    ModelItem item;
    ASSERT_TRUE(buildOne(framed.letter, p, item));
    // The raise lifts the top to 20 + 2 = 22 while the body stays closed in three shells.
    auto body = testkit::auditClosedBody(item.mainMesh, {.shells = 3, .minZ = 0.0f, .maxZ = 22.0f});
    EXPECT_TRUE(body.ok) << body.message;
    // Only the frame's outer ring (outline and its inset) reaches 22.
    int raised = 0;
    for (const MeshVertex& v : item.mainMesh.vertices) {
        if (v.position.z <= kHeight + 1e-4f) continue;
        ++raised;
        EXPECT_EQ(v.position.z, 22.0f);
        const float x = v.position.x, y = v.position.y;
        // With wall 1 on a 0..30 frame, the outer ring is every point within 1 of an edge.
        const bool onOuterRing = x <= 1.0f || x >= 29.0f || y <= 1.0f || y >= 29.0f;
        EXPECT_TRUE(onOuterRing) << x << "," << y;
    }
    EXPECT_GT(raised, 0);
    // The raised body keeps only its leading band.
    EXPECT_TRUE(item.sections.bands.empty());
    // The bands list is empty while the leading band holds three paths.
    EXPECT_EQ(item.sections.leading.paths.size(), 3u);

    // Under a board top the top is not raised, and neither are the walls: the body stays closed.
    p.upMode = kUpBoard;
    p.downMode = kDownBoard;
    ModelItem boarded;
    ASSERT_TRUE(buildOne(framed.letter, p, boarded));
    auto closed = testkit::auditClosedBody(boarded.mainMesh, {.shells = -1, .minZ = 0.0f, .maxZ = kHeight});
    EXPECT_TRUE(closed.ok) << closed.message;
}

TEST(LetterBody, WallRowsFollowTheHeight) {
    const IntPaths square{rect(0, 0, 20, 20)};
    // At height 10 no vertex may sit at z = 5; at 10.5 a row of vertices is expected at exactly
    // 5.25.
    struct Case { float height; bool middleRow; } cases[] = {{10.0f, false}, {10.5f, true}};
    for (const auto& c : cases) {
        BodyParams p = paramsFor({"", 0.8f, 1.0f}, kUpPlain, kDownPlain, square);
        p.letterHeight = c.height;
        ModelItem item;
        ASSERT_TRUE(buildOne(square, p, item));
        int middle = 0;
        for (const MeshVertex& v : item.mainMesh.vertices)
            if (v.position.z == c.height / 2) ++middle;
        // Four corners of the outline and four of the inset.
        EXPECT_EQ(middle, c.middleRow ? 8 : 0) << c.height;
    }
}

TEST(LetterBody, SealedHollowIsNoPieceOfItsOwn) {
    const auto fixtures = letterFixtures();
    // With board top and bottom, fixtures 0 and 1 build one piece and fixtures 3 and 4 two.
    struct Case { int fixture; int pieces; } cases[] = {{0, 1}, {1, 1}, {3, 2}, {4, 2}};
    for (const auto& c : cases) {
        const Fixture& f = fixtures[c.fixture];
        SCOPED_TRACE(f.name);
        ModelItem item;
        ASSERT_TRUE(buildOne(f.letter, paramsFor({"", 0.8f, 1.0f}, kUpBoard, kDownBoard, f.letter), item));
        EXPECT_EQ(item.mainMesh.pieceCount, c.pieces);
        // Vertex labels must give exactly as many distinct values as pieceCount.
        std::set<int> labels;
        for (const MeshVertex& v : item.mainMesh.vertices) labels.insert(v.label);
        EXPECT_EQ(static_cast<int>(labels.size()), c.pieces);
        // Every band may only refer to pieces that exist.
        for (const BodySection& band : item.sections.bands)
            for (int piece : band.pathPieces) EXPECT_TRUE(piece >= 0 && piece < c.pieces);
        // A piece taken out whole carries its hollow along and stays a closed body.
        BodyMesh piece;
        // Piece 0 must pass the default closed-body audit on its own.
        item.mainMesh.extractPiece(0, piece);
        auto body = testkit::auditClosedBody(piece);
        EXPECT_TRUE(body.ok) << body.message;
    }
}

TEST(LetterBody, CrossingLevelsFailTheLetter) {
    const IntPaths square{rect(0, 0, 20, 20)};
    // Each case puts the levels out of order or gives a zero, negative or NaN size: for example 6
    // + 5 = 11 of board on a height of 10, or 2 + 2 that exactly fill a height of 4.
    struct Case { const char* what; float height, bottomBoard, topBoard, wall; int up, down; } cases[] = {
        {"boards meet", 10.0f, 6.0f, 5.0f, 1.0f, kUpBoard, kDownBoard},
        {"boards touch", 4.0f, 2.0f, 2.0f, 1.0f, kUpBoard, kDownBoard},
        {"bottom board through the top", 10.0f, 10.0f, 2.0f, 1.0f, kUpPlain, kDownBoard},
        {"arch below the floor", 10.0f, 3.0f, 8.0f, 1.0f, kUpArched, kDownBoard},
        {"board without thickness", 20.0f, 0.0f, 2.0f, 1.0f, kUpPlain, kDownBoard},
        {"no wall", 20.0f, 2.0f, 2.0f, 0.0f, kUpPlain, kDownPlain},
        {"negative wall", 20.0f, 2.0f, 2.0f, -1.0f, kUpPlain, kDownPlain},
        {"no height", 0.0f, 2.0f, 2.0f, 1.0f, kUpPlain, kDownPlain},
        {"height NaN", std::nanf(""), 2.0f, 2.0f, 1.0f, kUpPlain, kDownPlain},
    };
    for (const auto& c : cases) {
        BodyParams p = paramsFor({"", 0.8f, c.wall}, c.up, c.down, square);
        p.letterHeight = c.height;
        p.bottomBoardHeight = c.bottomBoard;
        p.topBoardHeight = c.topBoard;
        std::vector<ModelItem> models;
        // A failing letter must return false and leave no model in the list.
        EXPECT_FALSE(buildLetterModels({square}, models, p)) << c.what;
        EXPECT_TRUE(models.empty()) << c.what;
    }
}

TEST(LetterBody, StepLevelsOnlyFromABuiltStepBottom) {
    // A block whose accepted flag was left over from an earlier step-bottom build.
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = paramsFor({"", 0.8f, 1.0f}, kUpPlain, kDownPlain, square);
    // The block claims an accepted step bottom while the bottom mode is plain.
    p.bottomStepAccepted = 1;
    p.downStepHeight = 3.0f;
    ModelItem item;
    // These stale values are overwritten, because buildOne copies the freshly built model into
    // item; the checks read the new model's fields.
    item.bottomStepLevels[0] = item.bottomStepLevels[1] = 99.0f;
    item.bottomStepAccepted = 1;
    ASSERT_TRUE(buildOne(square, p, item));
    // A body with a plain bottom reports no accepted step and zero step levels.
    EXPECT_EQ(item.bottomStepAccepted, 0);
    EXPECT_EQ(item.bottomStepLevels[0], 0.0f);
    EXPECT_EQ(item.bottomStepLevels[1], 0.0f);
}

TEST(Dispatcher, BuildsByKindAndReportsTheLastLetter) {
    const IntPaths good{rect(0, 0, 20, 20)};
    // Two rectangles overlapping at x 8..12, y 2..8.
    const IntPaths bad{rect(0, 0, 12, 10), rect(8, 2, 16, 8)};  // drawn over each other
    const IntPaths none{};
    struct Case {
        const char* what;
        int kind;
        std::vector<IntPaths> letters;
        bool result;
        size_t items;
    } cases[] = {
        {"empty list", kProfilePlain, {}, false, 0},
        {"one good", kProfilePlain, {good}, true, 1},
        {"good, bad, empty", kProfilePlain, {good, bad, none}, false, 1},
        {"bad, good", kProfilePlain, {bad, good}, true, 1},
        {"good, empty", kProfilePlain, {good, none}, true, 1},
        {"two good", kProfilePlain, {good, good}, true, 2},
        {"steeple arc", kProfileSteepleArc, {good, good}, true, 2},
        {"steeple straight", kProfileSteepleTriangle, {good}, true, 1},
        {"kind 8", 8, {good}, false, 0},
        {"kind -1", -1, {good}, false, 0},
    };
    for (const auto& c : cases) {
        BodyParams p = qv::testkit::fixtureBlock();
        p.kind = c.kind;
        std::vector<ModelItem> models;
        EXPECT_EQ(buildLetterModels(c.letters, models, p), c.result) << c.what;
        EXPECT_EQ(models.size(), c.items) << c.what;
    }
    // The factory returns a builder for the fixture block.
    EXPECT_NE(makeModelBuilder(qv::testkit::fixtureBlock()), nullptr);
}

TEST(Dispatcher, DefaultBlockBuildsAPlainBodyAndLeavesTheBlockAlone) {
    BodyParams p = qv::testkit::fixtureBlock();
    // The existing comment applies to both step heights: negative values change only the builder's
    // working copy.
    p.upStepHeight = -1.0f;   // turns the top mode plain in the builder's copy only
    p.downStepHeight = -1.0f;
    p.upMode = kUpBoard;
    p.downMode = kDownBoard;
    const BodyParams before = p;
    std::vector<ModelItem> models;
    ASSERT_TRUE(buildLetterModels({{rect(0, 0, 20, 20)}}, models, p));
    // After the build the caller's block still holds its board modes and negative step heights.
    EXPECT_EQ(p.upMode, before.upMode);
    EXPECT_EQ(p.downMode, before.downMode);
    EXPECT_EQ(p.upStepHeight, before.upStepHeight);
    EXPECT_EQ(p.downStepHeight, before.downStepHeight);
    ASSERT_EQ(models.size(), 1u);
    auto body = testkit::auditClosedBody(models[0].mainMesh, {.shells = 1, .minZ = 0.0f, .maxZ = 20.0f});
    EXPECT_TRUE(body.ok) << body.message;
    // 7.6 is 0.5% of 1520, the plain-top, plain-bottom volume of the 20 x 20 square with wall 1.
    EXPECT_NEAR(testkit::signedVolume(testkit::soupOf(models[0].mainMesh)), 1520.0, 7.6);

    // Every letter starts again from the caller's block.
    Model3DBase builder(p);
    ModelItem item;
    ASSERT_TRUE(builder.build({rect(0, 0, 20, 20)}, item));
    // The working copy was turned plain during the build; restoreParams puts back the caller's
    // board top.
    EXPECT_EQ(builder.workingParams().upMode, kUpPlain);
    builder.restoreParams();
    EXPECT_EQ(builder.workingParams().upMode, kUpBoard);
}

// The first-start block as it stands, with only the kind and the two part modes chosen:
// every top and bottom part builds a closed, outward body in every kind. The block carries
// every profile's first value (a 1 degree lean among them); only the lean profile's switch
// (leanOn) makes a part lean, so no other kind may read the angle as a lean.
TEST(Dispatcher, TheBareDefaultBlockBuildsEveryTopAndBottomInEveryKind) {
    const IntPaths ring{rect(0, 0, 20, 20), rect(6, 6, 14, 14, true)};
    const int tops[] = {kUpPlain, kUpStep, kUpBoard, kUpFillet, kUpArched};
    const int bottoms[] = {kDownPlain, kDownBoard, kDownWidened, kDownStep};
    // A value-initialised block, the first-start state, not the fixture block.
    const BodyParams block{};
    // The loop steps through every integer kind from kProfilePlain to kProfileSlope.
    for (int kind = kProfilePlain; kind <= kProfileSlope; ++kind)
        for (int up : tops)
            for (int down : bottoms) {
                const std::string what = "kind " + std::to_string(kind) + ", top " + std::to_string(up) +
                                         ", bottom " + std::to_string(down);
                SCOPED_TRACE(what);
                BodyParams p = block;
                p.kind = kind;
                // Only the lean kind switches leanOn, so a lean in any other kind would show up as
                // a failed audit.
                p.leanOn = kind == kProfileLean ? 1 : 0;
                p.upMode = up;
                p.downMode = down;
                // A step bottom is only built when marked accepted, so the flag follows the bottom
                // mode.
                p.bottomStepAccepted = down == kDownStep ? 1 : 0;
                p.contourBounds = boundsOf(ring);
                const BuiltLetters out = buildLetters({ring}, 1.0f, p, Color4B(200, 200, 200, 255));
                // Lean with a board top is the one combination that must be refused, with
                // TopNotPossible as the reason.
                if (kind == kProfileLean && up == kUpBoard) {
                    // The board keeps the outer wall upright to the top: the lean profile
                    // says it cannot have one rather than build it.
                    ASSERT_EQ(out.refused.size(), 1u);
                    EXPECT_EQ(out.refused[0].why.kind, RefusalKind::TopNotPossible) << out.refused[0].why.detail;
                    continue;
                }
                // Any other refusal is a failure; continue lets the remaining combinations still
                // run.
                if (!out.refused.empty()) {
                    ADD_FAILURE() << out.refused[0].why.detail;
                    continue;
                }
                ASSERT_EQ(out.items.size(), 1u);
                const auto body = testkit::auditClosedBody(out.items[0].mainMesh,
                                                           testkit::ClosedBodyExpectation().withMinVolume(1.0));
                EXPECT_TRUE(body.ok) << body.message;
            }
}

// An 'E' whose arms, once inset by the wall, are left so narrow that they run out partway up
// a step's two slopes. Each slope closes over the arm ends from its own rings; closed from
// rings far apart, the two closings rose across the arms off their slopes and crossed.
TEST(LetterBody, StepSlopesCloseOverArmsRunningOut) {
    // The E spans 36 x 44; arm sets the thickness of all three arms, and the middle arm runs from
    // x = 14 to 30.
    auto letterE = [](double arm) {
        return IntPaths{poly({{0, 0}, {36, 0}, {36, arm}, {14, arm}, {14, 18}, {30, 18}, {30, 18 + arm}, {14, 18 + arm},
                              {14, 44 - arm}, {36, 44 - arm}, {36, 44}, {0, 44}})};
    };
    // The wider case inset by wall 4 leaves arms 0.6 wide; the step case inset by 1.2 leaves 0.6
    // too.
    struct Case { const char* what; int kind, up, down; float height, wall, arm, stepHeight, stepWidth; } cases[] = {
        {"side bump, bottom step", kProfileSideBumpTriangle, kUpPlain, kDownStep, 100.0f, 4.0f, 8.6f, 10.0f, 2.4f},
        {"top step", kProfilePlain, kUpStep, kDownPlain, 30.0f, 1.2f, 3.0f, 1.2f, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IntPaths letter = letterE(c.arm);
        BodyParams p = paramsFor({"", 0.8f, c.wall}, c.up, c.down, letter);
        p.kind = c.kind;
        p.letterHeight = c.height;
        // The side bump radius and both bump heights are set to 10.
        p.sideBumpRadius = p.sideBumpUpperHeight = p.sideBumpLowerHeight = 10.0f;
        p.downStepHeight = p.upStepHeight = c.stepHeight;
        p.downStepWidth = p.upStepWidth = c.stepWidth;
        p.bottomStepAccepted = c.down == kDownStep ? 1 : 0;
        ModelItem item;
        ASSERT_TRUE(buildOne(letter, p, item));
        // The body must stay one closed shell from 0 to the letter height.
        const auto body = testkit::auditClosedBody(item.mainMesh, {.shells = 1, .minZ = 0.0f, .maxZ = c.height});
        EXPECT_TRUE(body.ok) << body.message;
    }
}
