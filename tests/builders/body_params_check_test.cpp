// The rules between the letter-body parameters, checked without a screen: what a profile
// carries, how far each part may reach into the letter, which values count.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "builders/body_param_table.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "glyph_outline.h"
#include "testkit/fixture_block.h"
#include "testkit/mesh_audit.h"

using namespace qv;

namespace {

// Every value typed, so that a value the choice does not use shows up if it leaks through.
BodyParams everythingTyped(std::int32_t kind, std::int32_t up, std::int32_t down, float height) {
    // The fixture block supplies every field not set below, such as the wall and pen widths; the
    // lines after it overwrite only the part and profile values.
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.upMode = up;
    p.downMode = down;
    p.letterHeight = height;
    // Every part value is nonzero, so a 0 in a row's expectation shows that the check cleared a
    // value the chosen profile or mode does not use.
    p.upStepHeight = 3.0f;
    p.upStepWidth = 1.0f;
    p.topBoardHeight = 2.0f;
    p.filletRadius = 3.0f;
    p.downStepHeight = 3.0f;
    p.downStepWidth = 1.0f;
    p.bottomBoardHeight = 2.0f;
    p.widenWidth = 1.5f;
    p.leanAngle = 7.0f;
    p.leanDistance = 2.0f;
    p.upBumpHeight = 4.0f;
    // The side bump rows expect this 6 back unchanged because it lies inside the radius range; 0,
    // NaN and 25 are set per row instead.
    p.sideBumpRadius = 6.0f;
    p.sideBumpUpperHeight = 2.0f;
    p.sideBumpLowerHeight = 1.0f;
    // Only kProfileSlope keeps this value; its row types 25 at height 20 and expects 19, the reach
    // H - 1.
    p.slopeHeight = 9.0f;
    p.steepleValue = 6.0f;
    // Outer raise survives only on the plain profile without a board or fillet part, so the board,
    // fillet and non-plain rows expect 0 while the plain step rows keep 2.5.
    p.outerRaise = 2.5f;
    return p;
}

}  // namespace

// Each row types a block, runs the check on it, and compares the returned block field by field
// with the values the row expects.
TEST(BodyParamsCheck, ClampsRefusesAndKeepsOnlyTheChosenValues) {
    struct Row {
        const char* label;
        std::int32_t kind, up, down;
        float height;
        // This is the row's own edit, applied after everythingTyped and before the check.
        std::function<void(BodyParams&)> typed;
        std::int32_t upMode, downMode;
        float upStepH, topBoard, fillet, downStepH, downBoard, widen, slope, radius, outerRaise;
        // This is the count of messages the check should add; every message is the same pair, so
        // the count is what tells the rows apart.
        int messages;
        int accepted;  // -1: not checked
    };
    // This edit leaves the block as everythingTyped made it.
    const auto none = [](BodyParams&) {};
    const Row rows[] = {
        // H/2 - 2w = 5 - 2 = 3
        {"top step clamped", kProfilePlain, kUpStep, kDownPlain, 10, [](BodyParams& p) { p.upStepHeight = 6; },
         kUpStep, kDownPlain, 3, 0, 0, 0, 0, 0, 0, 0, 2.5f, 0, -1},
        {"top step of no height", kProfilePlain, kUpStep, kDownPlain, 10, [](BodyParams& p) { p.upStepHeight = 0; },
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 2.5f, 1, -1},
        // 2.5 - 4.8 < 0: the letter is too low for the step's width
        {"top step above a low letter", kProfilePlain, kUpStep, kDownPlain, 5, [](BodyParams& p) { p.upStepWidth = 2.4f; },
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 2.5f, 1, -1},
        {"bottom step zero", kProfilePlain, kUpPlain, kDownStep, 10, [](BodyParams& p) { p.downStepHeight = 0; },
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 2.5f, 1, 0},
        {"bottom step too wide", kProfilePlain, kUpPlain, kDownStep, 9.5f, [](BodyParams& p) { p.downStepWidth = 2.4f; },
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 2.5f, 1, 0},
        {"bottom step accepted", kProfilePlain, kUpPlain, kDownStep, 20, none,
         kUpPlain, kDownStep, 0, 0, 0, 3, 0, 0, 0, 0, 2.5f, 0, 1},
        {"both steps refused", kProfilePlain, kUpStep, kDownStep, 4, none,
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 2.5f, 2, 0},
        {"top board at most H - 4", kProfilePlain, kUpBoard, kDownPlain, 8, [](BodyParams& p) { p.topBoardHeight = 5; },
         kUpBoard, kDownPlain, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, -1},
        {"fillet at most H - 4", kProfilePlain, kUpFillet, kDownPlain, 8, [](BodyParams& p) { p.filletRadius = 6; },
         kUpFillet, kDownPlain, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, -1},
        {"bottom board at most H - 4, no outer raise", kProfilePlain, kUpPlain, kDownBoard, 5, none,
         kUpPlain, kDownBoard, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1},
        {"widened bottom", kProfilePlain, kUpPlain, kDownWidened, 20, none,
         kUpPlain, kDownWidened, 0, 0, 0, 0, 0, 1.5f, 0, 0, 2.5f, 0, -1},
        {"board on an up bump is not carried", kProfileUpBump, kUpBoard, kDownPlain, 20, none,
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
        {"widened lean bottom is not carried", kProfileLean, kUpStep, kDownWidened, 20, none,
         kUpStep, kDownPlain, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},
        {"side bump radius", kProfileSideBumpTriangle, kUpPlain, kDownPlain, 20, none,
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, -1},
        // A radius outside the panel's range (a field emptied, a value kept from elsewhere)
        // is taken at the range's end: at 0 the tent had no depth and no letter built.
        {"side bump radius of 0", kProfileSideBumpTriangle, kUpPlain, kDownPlain, 20,
         [](BodyParams& p) { p.sideBumpRadius = 0; }, kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, -1},
        {"side bump radius not a number", kProfileSideBumpArc, kUpPlain, kDownPlain, 20,
         [](BodyParams& p) { p.sideBumpRadius = std::nanf(""); }, kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
         -1},
        {"side bump radius above the range", kProfileSideBumpArc, kUpPlain, kDownPlain, 20,
         [](BodyParams& p) { p.sideBumpRadius = 25; }, kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, -1},
        {"slope below the top", kProfileSlope, kUpPlain, kDownStep, 20, [](BodyParams& p) { p.slopeHeight = 25; },
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, -1},
        {"unknown kind builds plain", 12, kUpPlain, kDownPlain, 20, none,
         kUpPlain, kDownPlain, 0, 0, 0, 0, 0, 0, 0, 0, 2.5f, 0, -1},
    };
    // The rows run in one loop, so a failing ASSERT inside it ends the whole test and skips every
    // later row.
    for (const Row& r : rows) {
        BodyParams wanted = everythingTyped(r.kind, r.up, r.down, r.height);
        r.typed(wanted);
        // The check returns the adjusted copy in params together with its messages; the typed
        // block is not written to.
        const BodyParamsCheck c = checkBodyParams(wanted);
        const BodyParams& p = c.params;
        // Failures are tagged with the row label, since all the rows share one test.
        SCOPED_TRACE(r.label);
        EXPECT_EQ(p.upMode, r.upMode);
        EXPECT_EQ(p.downMode, r.downMode);
        EXPECT_NEAR(p.upStepHeight, r.upStepH, 1e-5);
        EXPECT_NEAR(p.topBoardHeight, r.topBoard, 1e-5);
        EXPECT_NEAR(p.filletRadius, r.fillet, 1e-5);
        EXPECT_NEAR(p.downStepHeight, r.downStepH, 1e-5);
        EXPECT_NEAR(p.bottomBoardHeight, r.downBoard, 1e-5);
        EXPECT_NEAR(p.widenWidth, r.widen, 1e-5);
        EXPECT_NEAR(p.slopeHeight, r.slope, 1e-5);
        EXPECT_NEAR(p.sideBumpRadius, r.radius, 1e-5);
        EXPECT_NEAR(p.outerRaise, r.outerRaise, 1e-5);
        // Step heights are never negative in any row, whether the step was clamped, refused or
        // dropped.
        EXPECT_GE(p.upStepHeight, 0.0f);
        EXPECT_GE(p.downStepHeight, 0.0f);
        // A step that is refused falls back to kUpPlain and its height is cleared too, as in the
        // "top step of no height" row.
        if (p.upMode != kUpStep) {
            EXPECT_EQ(p.upStepHeight, 0.0f);
        }
        // For the bottom, the width is tested rather than the height: a bottom step that is not
        // kept must not leave its width behind.
        if (p.downMode != kDownStep) {
            EXPECT_EQ(p.downStepWidth, 0.0f);
        }
        // With a count mismatch, the message loop below would compare the wrong entries, so this
        // asserts instead of expecting.
        ASSERT_EQ(static_cast<int>(c.messages.size()), r.messages);
        for (const BodyParamsMessage& m : c.messages) EXPECT_EQ(m, (BodyParamsMessage{"TIP_TIP", "STEP_ERR"}));
        // A value of -1 in accepted skips this comparison, for rows where bottomStepAccepted does
        // not follow from the typed values.
        if (r.accepted >= 0) {
            EXPECT_EQ(p.bottomStepAccepted, r.accepted);
        }
        // Only the chosen profile's values count.
        const std::int32_t kind = p.kind;
        // Any kind numbered above kProfileSlope comes back as kProfilePlain; for example, the row
        // with kind 12 expects plain.
        EXPECT_EQ(kind, r.kind > kProfileSlope ? kProfilePlain : r.kind);
        // leanOn is derived from the kind alone, 1 only for kProfileLean, whatever was typed.
        EXPECT_EQ(p.leanOn, kind == kProfileLean ? 1 : 0);
        if (kind != kProfileLean) {
            EXPECT_EQ(p.leanAngle, 0.0f);
        }
        if (kind != kProfileUpBump) {
            EXPECT_EQ(p.upBumpHeight, 0.0f);
        }
        if (kind != kProfileSteepleArc && kind != kProfileSteepleTriangle) {
            EXPECT_EQ(p.steepleValue, 0.0f);
        }
    }
}

// The check works on a copy, so the typed block still holds kUpStep and a slope of 9 afterwards.
TEST(BodyParamsCheck, TheInputIsLeftAsTyped) {
    const BodyParams wanted = everythingTyped(kProfileSlope, kUpStep, kDownStep, 20);
    const BodyParamsCheck c = checkBodyParams(wanted);
    EXPECT_EQ(wanted.upMode, kUpStep);
    EXPECT_EQ(wanted.slopeHeight, 9.0f);
    // At height 20 the slope reach is 19, so a slope of 9 passes through unclamped.
    EXPECT_EQ(c.params.slopeHeight, 9.0f);
    EXPECT_EQ(c.params.wallWidth, wanted.wallWidth);
    EXPECT_EQ(c.params.penWidth, wanted.penWidth);
}

TEST(BodyParamsCheck, ProfilesCarryTheirParts) {
    struct Row {
        std::int32_t kind;
        // The array index is the mode number passed to topModeAvailable, and the trailing comments
        // give the part at each index.
        bool top[3];     // step, board, fillet
        bool bottom[3];  // board, widened, step
        bool outerRaise;
    };
    const Row rows[] = {
        {kProfilePlain, {true, true, true}, {true, true, true}, true},
        {kProfileLean, {true, false, false}, {true, false, true}, false},
        {kProfileUpBump, {false, false, false}, {true, true, true}, false},
        {kProfileSideBumpArc, {true, true, false}, {true, false, true}, false},
        {kProfileSideBumpTriangle, {true, true, false}, {true, false, true}, false},
        {kProfileSteepleArc, {false, false, false}, {false, false, true}, false},
        {kProfileSteepleTriangle, {false, false, false}, {false, false, true}, false},
        {kProfileSlope, {false, false, false}, {false, false, false}, false},
    };
    // Each profile is asked about modes 0 to 2 on both ends; the plain modes must be offered by
    // every profile.
    for (const Row& r : rows) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(topModeAvailable(r.kind, i), r.top[i]) << r.kind << " top " << i;
            EXPECT_EQ(bottomModeAvailable(r.kind, i), r.bottom[i]) << r.kind << " bottom " << i;
        }
        EXPECT_TRUE(topModeAvailable(r.kind, kUpPlain));
        EXPECT_TRUE(bottomModeAvailable(r.kind, kDownPlain));
        // Among the rows, only the plain profile allows outer raise once both ends are plain.
        EXPECT_EQ(outerRaiseAllowed(r.kind, kUpPlain, kDownPlain), r.outerRaise) << r.kind;
    }
    // On the plain profile, steps at both ends keep outer raise, while a top board, a fillet or a
    // bottom board each take it away.
    EXPECT_TRUE(outerRaiseAllowed(kProfilePlain, kUpStep, kDownStep));
    EXPECT_FALSE(outerRaiseAllowed(kProfilePlain, kUpBoard, kDownPlain));
    EXPECT_FALSE(outerRaiseAllowed(kProfilePlain, kUpFillet, kDownPlain));
    EXPECT_FALSE(outerRaiseAllowed(kProfilePlain, kUpPlain, kDownBoard));
}

// paramReach depends only on kind and height, so every expected number here is traced from those
// two inputs.
TEST(BodyParamsCheck, ReachFollowsTheLetterHeightAndTheProfile) {
    struct Row {
        std::int32_t kind;
        float height;
        float upStep, topBoard, downStep, bottomBoard, leanDistance, slope;
    };
    // On the plain profile, the step reach is H/2 - 0.05 (8 gives 3.95, 30 gives 14.95). Boards
    // follow the same rule but stop at 5. Lean distance is H/2 capped at 10 (5 gives 2.5). The
    // slope reach is H - 1 (30 gives 29).
    const Row rows[] = {
        {kProfilePlain, 8, 3.95f, 3.95f, 3.95f, 3.95f, 4, 7},
        {kProfileSideBumpArc, 8, 7.95f, 3.95f, 3.95f, 3.95f, 4, 7},
        {kProfilePlain, 30, 14.95f, 5, 14.95f, 5, 10, 29},
        {kProfileSideBumpTriangle, 30, 10, 5, 10, 5, 10, 29},
        {kProfileLean, 30, 14.95f, 5, 14.95f, 5, 10, 29},
        {kProfilePlain, 5, 2.45f, 2.45f, 2.45f, 2.45f, 2.5f, 4},
    };
    for (const Row& r : rows) {
        const ParamReach reach = paramReach(r.kind, r.height);
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " height " << r.height);
        // The tolerance is 1e-4 because the reaches are compared as floats, for example 7.95 for
        // the arc side bump at height 8, which is H - 0.05.
        EXPECT_NEAR(reach.upStepMax, r.upStep, 1e-4);
        EXPECT_NEAR(reach.topBoardMax, r.topBoard, 1e-4);
        EXPECT_NEAR(reach.downStepMax, r.downStep, 1e-4);
        EXPECT_NEAR(reach.bottomBoardMax, r.bottomBoard, 1e-4);
        EXPECT_NEAR(reach.leanDistanceMax, r.leanDistance, 1e-4);
        EXPECT_NEAR(reach.slopeMax, r.slope, 1e-4);
    }
}

// A wall thinner than one extruded line cannot be printed: the check raises it to the pen
// width whoever calls it, not only the panel.
TEST(BodyParamsCheck, TheWallIsAtLeastThePenWidth) {
    struct Row {
        float pen, wall, expected;
    };
    // Each Row holds pen, wall and the expected wall. A thinner wall rises to the pen width, a
    // thicker or equal one stays, and a NaN wall takes the pen width.
    for (const Row& r : {Row{0.8f, 0.6f, 0.8f}, Row{0.6f, 1.0f, 1.0f}, Row{0.6f, 0.6f, 0.6f},
                         Row{0.8f, std::nanf(""), 0.8f}}) {
        // Apart from these two fields, the block is default-built, so the raise does not depend on
        // any profile or part.
        BodyParams wanted;
        wanted.penWidth = r.pen;
        wanted.wallWidth = r.wall;
        EXPECT_FLOAT_EQ(checkBodyParams(wanted).params.wallWidth, r.expected) << r.pen << " / " << r.wall;
    }
}

// A block nobody filled holds the first-start value of every row of the parameter table,
// the slope as its share of the letter height, and the plain profile with plain parts.
TEST(BodyParamsCheck, ADefaultBlockHoldsTheTablesFirstStartValues) {
    // The block is default-constructed, which lets the test compare its defaults with the
    // parameter table.
    const BodyParams p;
    for (const BodyParamRow& row : kBodyParamRows) {
        // bodyParamStart receives the letter height, so table rows whose first value scales with
        // the height are compared at the block's own height.
        const float start = bodyParamStart(row, p.letterHeight);
        // Each table row points at a float, a choice or a flag member, and only the non-null
        // pointers are compared.
        if (row.number) {
            EXPECT_FLOAT_EQ(p.*row.number, start) << row.key;
        }
        if (row.choice) {
            // A choice's start is stored as a float in the table, so it is cast to the integer the
            // block holds.
            EXPECT_EQ(p.*row.choice, static_cast<std::int32_t>(start)) << row.key;
        }
        if (row.flag) {
            // A flag stores any nonzero start as 1.
            EXPECT_EQ(p.*row.flag, start != 0.0f ? 1 : 0) << row.key;
        }
    }
    EXPECT_EQ(p.kind, kProfilePlain);
    EXPECT_EQ(p.upMode, kUpPlain);
    EXPECT_EQ(p.downMode, kDownPlain);
    EXPECT_FLOAT_EQ(p.slopeHeight, 0.5f * p.letterHeight);
}

// The Build button's block with a side bump radius of 0 (the panel's field emptied): the
// bold E builds with the bump of the range's least radius, as it did before the tent's
// slices were kept from folding, instead of being refused as a fault of the program.
TEST(BodyParamsCheck, ASideBumpRadiusOfZeroBuildsAtTheRangesLeast) {
    // The test is skipped rather than failed when the font file is absent, because it needs a real
    // glyph.
    if (!std::filesystem::exists(glyphs::kDejaVuSansBold)) GTEST_SKIP() << "DejaVu Sans Bold is not installed";
    const glyphs::Font face(glyphs::kDejaVuSansBold);
    ASSERT_TRUE(face.ok());
    IntPaths letter;
    // The glyph is fetched once and reused for both side bump kinds.
    ASSERT_TRUE(face.glyph(U'E', 56.4, letter));
    for (const std::int32_t kind : {kProfileSideBumpArc, kProfileSideBumpTriangle}) {
        SCOPED_TRACE(kind);
        BodyParams wanted;
        wanted.kind = kind;
        wanted.sideBumpRadius = 0.0f;
        const BuiltLetters built =
            buildLetters({letter}, 1.0f, checkBodyParams(wanted).params, Color4B(200, 200, 200, 255));
        // Refusal details are printed before the count assertion, so a refused E shows its reason
        // instead of only a size mismatch.
        for (const RefusedLetter& r : built.refused) ADD_FAILURE() << r.why.detail;
        ASSERT_EQ(built.items.size(), 1u);
        // Exactly one letter went in, so the single item's main mesh is the body audited for being
        // closed.
        const auto body = testkit::auditClosedBody(built.items[0].mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}
