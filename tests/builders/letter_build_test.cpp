// Whole-letter builds beyond one body's shape: letters built together against one at a
// time, the reasons a letter fails, pieces that touch, the outer raise on a top of one
// piece, and the bands turning with the item.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/letter_build.h"
#include "builders/model3d_base.h"
#include "builders/part_operations.h"
#include "geometry/polygon_ops.h"
#include "glyph_outline.h"
#include "platform/log.h"
#include "platform/math/mat4.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

void expectSameSection(const BodySection& a, const BodySection& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.pathCount, b.pathCount);
    EXPECT_EQ(a.z0, b.z0);
    EXPECT_EQ(a.offset0, b.offset0);
    EXPECT_EQ(a.width0, b.width0);
    EXPECT_EQ(a.extraOffset, b.extraOffset);
    EXPECT_EQ(a.z1, b.z1);
    EXPECT_EQ(a.offset1, b.offset1);
    EXPECT_EQ(a.width1, b.width1);
    EXPECT_EQ(a.paths, b.paths);
    EXPECT_EQ(a.pathPieces, b.pathPieces);
}

void expectSameMesh(const BodyMesh& a, const BodyMesh& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_EQ(a.vertices[i].position, b.vertices[i].position) << "vertex " << i;
        EXPECT_EQ(a.vertices[i].color, b.vertices[i].color) << "vertex " << i;
    }
    for (std::size_t f = 0; f < a.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.faces[f].vertices[k], b.faces[f].vertices[k]) << "face " << f;
}

void expectSameItem(const ModelItem& a, const ModelItem& b) {
    expectSameMesh(a.mainMesh, b.mainMesh);
    expectSameMesh(a.supportMesh, b.supportMesh);
    ASSERT_EQ(a.sections.bands.size(), b.sections.bands.size());
    for (std::size_t i = 0; i < a.sections.bands.size(); ++i) expectSameSection(a.sections.bands[i], b.sections.bands[i]);
    expectSameSection(a.sections.leading, b.sections.leading);
    EXPECT_EQ(a.interiorPoints, b.interiorPoints);
    EXPECT_EQ(a.bottomOutline, b.bottomOutline);
    EXPECT_EQ(a.topOutline, b.topOutline);
    EXPECT_EQ(a.bottomInnerOutline, b.bottomInnerOutline);
    EXPECT_EQ(a.topInnerOutline, b.topInnerOutline);
    EXPECT_EQ(a.topStepLevels[0], b.topStepLevels[0]);
    EXPECT_EQ(a.topStepLevels[1], b.topStepLevels[1]);
    EXPECT_EQ(a.bottomStepLevels[1], b.bottomStepLevels[1]);
}

// Log lines written while the object lives.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { setLogSink({}); }
    bool has(const std::string& text) const {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

// Letters built together on worker threads (long letters handing steps to idle workers)
// give exactly the items, in the same order, that one builder gives building one letter
// after the other on its own, including the letters that fail.
TEST(LetterBuild, TogetherAsOneAtATime) {
    if (!std::filesystem::exists(glyphs::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::vector<IntPaths> letters = glyphs::lineOfText(U"QUORVEL SIGNS 2026 &8ij", 40.0);
    for (const Fixture& f : letterFixtures()) letters.push_back(f.letter);
    letters.insert(letters.begin() + 3, IntPaths{});  // an empty group is skipped
    struct Case {
        const char* what;
        int up, down;
        float support;
        int kind = kProfilePlain;
    } cases[] = {
        {"plain", kUpPlain, kDownPlain, 0},
        {"step top over a board bottom, with support", kUpStep, kDownBoard, 1},
        {"fillet top over a step bottom", kUpFillet, kDownStep, 0},
        {"board top over a widened bottom", kUpBoard, kDownWidened, 0},
        // The bulge's offsets are handed to idle workers.
        {"side-bump arc", kUpPlain, kDownPlain, 0, kProfileSideBumpArc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = qv::testkit::fixtureBlock();
        p.kind = c.kind;
        p.upMode = c.up;
        p.downMode = c.down;
        p.withSupport = c.support > 0 ? 1 : 0;
        p.filletRadius = 1.0f;
        p.upStepWidth = 0.8f;  // a ledge the strokes of 40 mm letters have room for
        p.downStepHeight = 3.0f;
        p.bottomStepAccepted = 1;
        std::vector<ModelItem> together;
        std::vector<std::string> failures;
        const bool result = buildLetterModels(letters, together, p, &failures);
        ASSERT_EQ(failures.size(), letters.size());

        std::vector<ModelItem> alone;
        bool lastResult = false;
        std::unique_ptr<Model3DBase> builder = makeModelBuilder(p);
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (letters[i].empty()) continue;
            builder->restoreParams();
            ModelItem item;
            lastResult = builder->build(letters[i], item);
            if (lastResult) alone.push_back(std::move(item));
            EXPECT_EQ(lastResult ? std::string() : builder->lastLetter().failure, failures[i]) << "letter " << i;
        }
        EXPECT_EQ(result, lastResult);
        ASSERT_EQ(together.size(), alone.size());
        EXPECT_GT(together.size(), 8u);
        for (std::size_t i = 0; i < together.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            expectSameItem(together[i], alone[i]);
        }
    }
}

// A letter that fails says which step failed and why, to the caller and in the log, and
// what stands in the way in a form the screen can put into words.
TEST(LetterBuild, FailedLettersNameTheStepAndTheCause) {
    const IntPaths good{rect(0, 0, 20, 20)};
    const float nan = std::nanf("");
    BodyParams noWall = qv::testkit::fixtureBlock();
    noWall.wallWidth = 0.0f;
    BodyParams thickBoard = qv::testkit::fixtureBlock();
    thickBoard.downMode = kDownBoard;
    thickBoard.bottomBoardHeight = 20.0f;
    BodyParams wideStep = qv::testkit::fixtureBlock();
    wideStep.upMode = kUpStep;
    wideStep.upStepWidth = 2.0f;
    struct Case {
        const char* what;
        IntPaths letter;
        BodyParams params = qv::testkit::fixtureBlock();
        const char* step;
        const char* cause;
        RefusalKind kind;
        float needed, measured;  // NaN: not known
    } cases[] = {
        {"two overlapping rectangles", {rect(0, 0, 12, 10), rect(8, 2, 16, 8)}, qv::testkit::fixtureBlock(), "outlines: ", "over each other",
         RefusalKind::PiecesOverlap, nan, nan},
        // 1.5 mm wide, a 1 mm wall from each side: nothing is left inside.
        {"a stroke thinner than two walls", {rect(0, 0, 1.5, 20)}, qv::testkit::fixtureBlock(), "bottom part: ",
         "the strokes are at most 1.50 mm wide; the wall needs at least 2.00 mm", RefusalKind::StrokesTooNarrow, 2.0f,
         1.5f},
        {"a letter of no area", {poly({{0, 0}, {10, 0}, {20, 0}})}, qv::testkit::fixtureBlock(), "outlines: ", "nothing is left",
         RefusalKind::TooSmall, nan, nan},
        {"no wall", good, noWall, "levels: ", "wall width", RefusalKind::NoWall, nan, nan},
        {"a bottom board as high as the letter", good, thickBoard, "levels: ", "inner wall would not rise",
         RefusalKind::NoRoomForParts, nan, nan},
        // The opening inside the step lies 1 mm (wall) + 1.9 mm (step width less 0.1) + 0.4 mm
        // (the ledge) inside the outline: a stroke needs 6.6 mm.
        {"a step top too wide for a 5 mm stroke", {rect(0, 0, 5, 20)}, wideStep, "top part: ",
         "the opening inside the step needs at least 6.60 mm", RefusalKind::StepTooWide, 6.6f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        std::vector<Refusal> refusals;
        // Parameters that no letter can be built with refuse the good letters too.
        const bool othersBuild = c.kind != RefusalKind::NoWall && c.kind != RefusalKind::NoRoomForParts;
        EXPECT_EQ(buildLetterModels({good, c.letter, good}, models, c.params, &failures, &refusals), othersBuild);
        EXPECT_EQ(models.size(), othersBuild ? 2u : 0u);
        ASSERT_EQ(failures.size(), 3u);
        ASSERT_EQ(refusals.size(), 3u);
        EXPECT_EQ(failures[1].rfind(c.step, 0), 0u) << failures[1];
        EXPECT_NE(failures[1].find(c.cause), std::string::npos) << failures[1];
        EXPECT_TRUE(log.has("letter 2 was not built: " + failures[1]));
        EXPECT_EQ(refusals[1].kind, c.kind) << failures[1];
        EXPECT_EQ(refusals[1].detail, failures[1]);
        EXPECT_EQ(std::isnan(refusals[1].neededMm), std::isnan(c.needed));
        if (!std::isnan(c.needed)) {
            EXPECT_NEAR(refusals[1].neededMm, c.needed, 1e-5f);
        }
        EXPECT_EQ(std::isnan(refusals[1].measuredMm), std::isnan(c.measured));
        if (!std::isnan(c.measured)) {
            EXPECT_NEAR(refusals[1].measuredMm, c.measured, 0.01f);
        }
        if (othersBuild) {
            EXPECT_EQ(failures[0], "");
            EXPECT_EQ(failures[2], "");
            EXPECT_FALSE(log.has("letter 1 "));
        }

        Model3DBase builder(c.params);
        ModelItem item;
        EXPECT_FALSE(builder.build(c.letter, item));
        EXPECT_EQ(builder.lastLetter().failure, failures[1]);
        EXPECT_EQ(builder.lastLetter().refusal.kind, c.kind);
    }
}

// A refusal names the parameter that stands in the way: the step top's width where the
// ledge lies that width inside the wall (and the width is above the panel's least), the wall
// where the step's opening is the wall's and the pen's alone (a bottom step, a side bump's
// step, a step top at its least width) and for boards, which are inset by the wall only;
// the lean angle where the lean shrinks the end it would grow.
TEST(LetterBuild, RefusalsNameTheParameterInTheWay) {
    auto with = [](int kind, int upMode, int downMode, float stepWidth) {
        BodyParams p = qv::testkit::fixtureBlock();
        p.kind = kind;
        p.upMode = upMode;
        p.downMode = downMode;
        p.upStepWidth = stepWidth;
        p.downStepHeight = 3.0f;
        if (kind == kProfileLean) {
            p.leanOn = 1;
            p.leanAngle = 5.0f;
            p.leanTopEnd = 1;
        }
        if (kind == kProfileSideBumpArc) {
            p.sideBumpRadius = 2.0f;
            p.sideBumpUpperHeight = p.sideBumpLowerHeight = 2.0f;
        }
        return p;
    };
    auto shrunkLean = [&] {
        BodyParams p = with(kProfileLean, kUpFillet, kDownPlain, 0.6f);
        p.leanTopEnd = 0;
        p.letterHeight = 14.0f;
        p.leanAngle = 20.0f;
        p.leanDistance = 7.0f;
        p.filletRadius = 8.0f;
        return p;
    };
    auto shrunkEnd = [&](int upMode, int downMode, bool grownTop) {
        BodyParams p = with(kProfileLean, upMode, downMode, 0.6f);
        p.leanTopEnd = grownTop ? 1 : 0;
        p.letterHeight = 14.0f;
        p.leanAngle = 20.0f;
        p.leanDistance = 17.0f;
        p.penWidth = p.wallWidth = 0.6f;
        p.bottomBoardHeight = p.topBoardHeight = 2.0f;
        p.upStepHeight = 2.0f;
        p.widenWidth = 0.6f;
        return p;
    };
    struct Row {
        const char* what;
        double stroke;  // mm, the width of a 20 mm high bar
        BodyParams params;
        RefusalKind kind;
        Obstacle obstacle;
    } rows[] = {
        // The opening lies 1 (wall) + 2.3 (width less 0.1) + 0.4 mm inside each side.
        {"a wide step top", 5.0, with(kProfilePlain, kUpStep, kDownPlain, 2.4f), RefusalKind::StepTooWide,
         Obstacle::StepWidth},
        // At 0.6 mm the opening lies 1 + 0.5 + 0.4 mm inside: only the wall can give way.
        {"a step top at its least width", 3.4, with(kProfilePlain, kUpStep, kDownPlain, 0.6f),
         RefusalKind::StepTooWide, Obstacle::Wall},
        {"a leaning step top", 3.0, with(kProfileLean, kUpStep, kDownPlain, 2.4f), RefusalKind::StepTooWide,
         Obstacle::StepWidth},
        // The side bump builds its step at the least width whatever the panel says.
        {"a side bump's step top", 3.4, with(kProfileSideBumpArc, kUpStep, kDownPlain, 2.4f),
         RefusalKind::StepTooWide, Obstacle::Wall},
        // The bottom step's opening lies the wall and 1.6 mm of its 30 degree slopes inside.
        {"a bottom step", 3.4, with(kProfilePlain, kUpPlain, kDownStep, 2.4f), RefusalKind::StepTooWide,
         Obstacle::Wall},
        {"a board bottom", 1.5, with(kProfilePlain, kUpPlain, kDownBoard, 2.4f), RefusalKind::StrokesTooNarrow,
         Obstacle::Wall},
        // A top fillet and a straight band taller than the letter: the lean shrinks the end it
        // would grow, by the lean angle's tangent times what they stand above it.
        {"a lean's shrunk end", 0.5, shrunkLean(), RefusalKind::StrokesTooNarrow, Obstacle::LeanAngle},
        // A straight band 3 mm taller than the letter at 20 degrees shrinks the grown end by
        // 1.09 mm a side: a 3 mm bar keeps 0.8 mm of it, and the part on it, inset by a wall
        // of the pen's width that can be no thinner, needs 3.38 mm.
        {"a bottom board on a lean's shrunk end", 3.0, shrunkEnd(kUpPlain, kDownBoard, false),
         RefusalKind::StrokesTooNarrow, Obstacle::LeanAngle},
        {"a plain bottom on a lean's shrunk end", 3.0, shrunkEnd(kUpPlain, kDownPlain, false),
         RefusalKind::StrokesTooNarrow, Obstacle::LeanAngle},
        {"a bottom step on a lean's shrunk end", 3.0, shrunkEnd(kUpPlain, kDownStep, false),
         RefusalKind::StrokesTooNarrow, Obstacle::LeanAngle},
        {"a widened bottom on a lean's shrunk end", 3.0, shrunkEnd(kUpPlain, kDownWidened, false),
         RefusalKind::StrokesTooNarrow, Obstacle::LeanAngle},
        {"a step top on a lean's shrunk end", 3.0, shrunkEnd(kUpStep, kDownPlain, true), RefusalKind::StepTooWide,
         Obstacle::LeanAngle},
        {"a plain top on a lean's shrunk end", 3.0, shrunkEnd(kUpPlain, kDownPlain, true),
         RefusalKind::StrokesTooNarrow, Obstacle::LeanAngle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BodyParams p = row.params;
        if (row.params.downMode == kDownStep) p.bottomStepAccepted = 1;
        const BuiltLetters built = buildLetters({{rect(0, 0, row.stroke, 20)}}, 1.0f, p, Color4B(200, 200, 200, 255));
        ASSERT_EQ(built.refused.size(), 1u);
        const Refusal& why = built.refused[0].why;
        EXPECT_EQ(why.kind, row.kind) << why.detail;
        EXPECT_EQ(why.obstacle, row.obstacle) << why.detail;
    }
}

// The design screen's first-start values for each profile kind (height 30, wall and pen
// 0.6; lean 1 degree, up-bump 2, side bump 5/2/2, slope 15, steeple 5).
BodyParams screenDefaults(int kind) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.letterHeight = 30.0f;
    p.wallWidth = 0.6f;
    p.penWidth = 0.6f;
    switch (kind) {
        case kProfileLean: p.leanOn = 1; p.leanAngle = 1.0f; break;
        case kProfileUpBump: p.upBumpHeight = 2.0f; break;
        case kProfileSideBumpArc:
        case kProfileSideBumpTriangle:
            p.sideBumpRadius = 5.0f;
            p.sideBumpUpperHeight = 2.0f;
            p.sideBumpLowerHeight = 2.0f;
            break;
        case kProfileSlope: p.slopeHeight = 15.0f; break;
        case kProfileSteepleArc:
        case kProfileSteepleTriangle: p.steepleValue = 5.0f; break;
        default: break;
    }
    return p;
}

// Pieces that touch are one letter: where they share a stretch of edge they become one
// body, where they meet in a point they are parted there into bodies of their own. Either
// way every body is a closed 2-manifold that faces outwards, in every profile, with as many
// shells and (to within the notch at the point) as much volume as the same pieces built
// apart, or as the outline they form together.
TEST(LetterBuild, TouchingPiecesBuildSoundBodiesInEveryKind) {
    struct Case {
        std::string what;
        IntPaths letter;
        IntPaths apart;  // the same pieces as separate letters, or the outline they form
        bool separate;   // apart holds separate letters (else one outline)
    };
    std::vector<Case> cases = {
        {"two squares meeting at a corner", {rect(0, 0, 10, 10), rect(10, 10, 20, 20)},
         {rect(0, 0, 10, 10), rect(10, 10, 20, 20)}, true},
        {"a corner resting on an edge", {rect(0, 0, 20, 10), poly({{10, 10}, {16, 18}, {4, 18}})},
         {rect(0, 0, 20, 10), poly({{10, 10}, {16, 18}, {4, 18}})}, true},
        {"two rectangles sharing a stretch of edge", {rect(0, 0, 10, 12), rect(10, 3, 20, 9)},
         {poly({{0, 0}, {10, 0}, {10, 3}, {20, 3}, {20, 9}, {10, 9}, {10, 12}, {0, 12}})}, false},
        {"a hole meeting the outline along an edge", {rect(0, 0, 16, 12), rect(6, 0, 10, 7, true)},
         {poly({{0, 0}, {6, 0}, {6, 7}, {10, 7}, {10, 0}, {16, 0}, {16, 12}, {0, 12}})}, false},
    };
    for (const Case& c : cases) {
        for (int kind = kProfilePlain; kind <= kProfileSlope; ++kind) {
            SCOPED_TRACE(c.what + ", kind " + std::to_string(kind));
            const BodyParams p = screenDefaults(kind);
            std::vector<ModelItem> models, reference;
            std::vector<std::string> failures;
            ASSERT_TRUE(buildLetterModels({c.letter}, models, p, &failures)) << failures.at(0);
            ASSERT_EQ(models.size(), 1u);
            const BodyMesh& mesh = models[0].mainMesh;
            auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withMinVolume(0.0));
            EXPECT_TRUE(body.ok) << body.message;
            // Vertices of their own at the touch point would hide it from the audit.
            auto welded = testkit::auditClosedBody(testkit::weldedByPosition(mesh), testkit::ClosedBodyExpectation());
            EXPECT_TRUE(welded.ok) << welded.message;

            // The lean and the side bumps grow the outline and may join the pieces again,
            // the slope tilts each letter by its own height: only the others compare
            // with the pieces built apart.
            if (kind == kProfileLean || kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle ||
                kind == kProfileSlope)
                continue;
            std::vector<IntPaths> apart;
            if (c.separate)
                for (const IntPath& piece : c.apart) apart.push_back({piece});
            else
                apart.push_back(c.apart);
            ASSERT_TRUE(buildLetterModels(apart, reference, p));
            ASSERT_EQ(reference.size(), apart.size());
            int shells = 0;
            double volume = 0.0;
            for (const ModelItem& item : reference) {
                auto r = testkit::auditClosedBody(item.mainMesh, testkit::ClosedBodyExpectation());
                shells += r.shells;
                volume += r.volume;
            }
            EXPECT_EQ(body.shells, shells);
            // The notch at a point takes a sliver of a millimetre's width from the walls.
            EXPECT_NEAR(body.volume, volume, 0.01 * volume);
        }
    }
}

// Touching pieces as a drawing hands them to the Build button, through the build call with
// its repair of repeated vertices: two squares sharing an edge and both its corners, an
// island in the corner of its hole sharing the corner and two stretches of edge. Joined
// before any vertex is moved, each builds, in every kind, as the outline its pieces form:
// one closed body of that outline's shells and volume, with no vertex moved. Pieces drawn
// over each other, also where they share a corner, are refused as before.
TEST(LetterBuild, TouchingPiecesOfADrawingBuildAsTheOutlineTheyForm) {
    struct Case {
        std::string what;
        IntPaths letter;
        IntPaths outline;  // the outline the pieces form; empty: refused as drawn over each other
    };
    const std::vector<Case> cases = {
        {"two squares sharing an edge with common corners", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)},
         {rect(0, 0, 20, 10)}},
        {"an island in the corner of its hole", {rect(0, 0, 30, 30), rect(5, 5, 25, 25, true), rect(5, 5, 12, 12)},
         {rect(0, 0, 30, 30), poly({{12, 12}, {5, 12}, {5, 25}, {25, 25}, {25, 5}, {12, 5}})}},
        {"an island drawn before its hole", {rect(0, 0, 30, 30), rect(5, 5, 12, 12), rect(5, 5, 25, 25, true)},
         {rect(0, 0, 30, 30), poly({{12, 12}, {5, 12}, {5, 25}, {25, 25}, {25, 5}, {12, 5}})}},
        {"overlapping pieces", {rect(0, 0, 12, 10), rect(8, 2, 16, 8)}, {}},
        {"overlapping pieces sharing a corner", {rect(0, 0, 12, 10), rect(0, 0, 6, 14)}, {}},
    };
    for (const Case& c : cases) {
        for (int kind = kProfilePlain; kind <= kProfileSlope; ++kind) {
            SCOPED_TRACE(c.what + ", kind " + std::to_string(kind));
            const BodyParams p = screenDefaults(kind);
            const BuiltLetters built = buildLetters({c.letter}, 1.0f, p, Color4B());
            if (c.outline.empty()) {
                EXPECT_TRUE(built.items.empty());
                ASSERT_EQ(built.refused.size(), 1u);
                EXPECT_EQ(built.refused[0].why.kind, RefusalKind::PiecesOverlap) << built.refused[0].why.detail;
                continue;
            }
            ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
            EXPECT_FALSE(built.verticesRepaired);
            EXPECT_TRUE(built.repaired.empty());
            const BodyMesh& mesh = built.items[0].mainMesh;
            const auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withMinVolume(0.0));
            EXPECT_TRUE(body.ok) << body.message;
            const auto welded =
                testkit::auditClosedBody(testkit::weldedByPosition(mesh), testkit::ClosedBodyExpectation());
            EXPECT_TRUE(welded.ok) << welded.message;

            const BuiltLetters reference = buildLetters({c.outline}, 1.0f, p, Color4B());
            ASSERT_EQ(reference.items.size(), 1u);
            const auto one = testkit::auditClosedBody(reference.items[0].mainMesh,
                                                      testkit::ClosedBodyExpectation().withMinVolume(0.0));
            ASSERT_TRUE(one.ok) << one.message;
            EXPECT_EQ(body.shells, one.shells);
            EXPECT_NEAR(body.volume, one.volume, 1e-3 * one.volume);
        }
    }
}

// A part that finds nothing left of the strokes inset for it refuses with the kind its
// measurement bears out: strokes narrower than the need are too narrow, with their width;
// a stroke a hair wider than the need (whose inset only the cleaning took) is at the
// limit, never "at most" as wide as the need. The up-bump's rim needs 3.60 mm here.
TEST(LetterBuild, RefusalKindFollowsTheMeasuredWidth) {
    BodyParams p = screenDefaults(kProfileUpBump);
    // A bracket whose stem and arms are 3.1 mm: where they meet, the stroke is a hair wider
    // than the rim's need; a plain bar of 3.2 mm is narrower than it everywhere.
    const IntPaths bracket{poly({{0, 0}, {8, 0}, {8, 3.1}, {3.1, 3.1}, {3.1, 16.9}, {8, 16.9}, {8, 20}, {0, 20}})};
    const IntPaths bar{rect(0, 0, 3.2, 20)};
    const float widestOfBracket = widestStroke(bracket, 10.0f);
    ASSERT_GT(widestOfBracket, 3.61f);
    ASSERT_LT(widestOfBracket, 3.66f);
    struct Case {
        const char* what;
        IntPaths letter;
        RefusalKind kind;
        float measured;
    } cases[] = {
        {"a bar narrower than the rim", bar, RefusalKind::StrokesTooNarrow, 3.2f},
        {"a bracket whose corner is wider than the rim", bracket, RefusalKind::StrokesAtTheLimit, widestOfBracket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuiltLetters built = buildLetters({c.letter}, 1.0f, p, Color4B());
        ASSERT_EQ(built.refused.size(), 1u);
        const Refusal& why = built.refused[0].why;
        EXPECT_EQ(why.kind, c.kind) << why.detail;
        EXPECT_NEAR(why.neededMm, 3.6f, 1e-4f) << why.detail;
        EXPECT_NEAR(why.measuredMm, c.measured, 0.01f) << why.detail;
        // Never a width that reads as the need by construction.
        EXPECT_NE(why.measuredMm, why.neededMm) << why.detail;
        if (why.kind == RefusalKind::StrokesTooNarrow) {
            EXPECT_LT(why.measuredMm, why.neededMm) << why.detail;
        }
    }
}

// A steeple letter whose pieces are all too narrow for a hollow inside the walls names the
// narrowest of them.
TEST(LetterBuild, SteepleNamesTheNarrowestPiece) {
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(kind);
        BodyParams p = screenDefaults(kind);
        p.wallWidth = 1.0f;
        const BuiltLetters built = buildLetters({{rect(0, 0, 1.6, 20), rect(5, 0, 6.2, 20)}}, 1.0f, p, Color4B());
        ASSERT_EQ(built.refused.size(), 1u);
        const Refusal& why = built.refused[0].why;
        EXPECT_EQ(why.kind, RefusalKind::SomeStrokesTooNarrow) << why.detail;
        EXPECT_NE(why.detail.find("a stroke is only 1.20 mm wide"), std::string::npos) << why.detail;
        EXPECT_NEAR(why.neededMm, 2.0f, 1e-5f);
    }
}

// DejaVu Sans' t with cedilla: the cedilla rests on the stem in one point. As the font
// draws it, and as typed text hands it over (the glyph united under the non-zero rule, then
// the build call, which parts the meeting point by a notch before any repair of repeated
// vertices), at an em of 100 mm it builds as sound bodies in every profile, with no vertex
// moved; at 30 mm a profile whose rim or
// shell is wider than the strokes may refuse it, for that reason only.
TEST(LetterBuild, TWithCedillaBuildsInEveryKind) {
    if (!std::filesystem::exists(glyphs::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
    for (double em : {30.0, 100.0}) {
        IntPaths drawn;
        ASSERT_TRUE(glyphs::dejaVuGlyph(U'\u0163', em, drawn));
        const IntPaths typed = unitePaths(drawn, FillRule::NonZero);
        for (int kind = kProfilePlain; kind <= kProfileSlope; ++kind) {
            for (const IntPaths* letter : {static_cast<const IntPaths*>(&drawn), &typed}) {
                SCOPED_TRACE("em " + std::to_string(em) + ", kind " + std::to_string(kind) +
                             (letter == &typed ? ", typed" : ", drawn"));
                const BuiltLetters built = buildLetters({*letter}, 1.0f, screenDefaults(kind), Color4B());
                if (built.items.empty()) {
                    ASSERT_EQ(built.refused.size(), 1u);
                    const Refusal& why = built.refused[0].why;
                    EXPECT_LT(em, 100.0) << why.detail;
                    EXPECT_TRUE(why.kind == RefusalKind::StrokesTooNarrow ||
                                why.kind == RefusalKind::SomeStrokesTooNarrow)
                        << why.detail;
                    continue;
                }
                EXPECT_FALSE(built.verticesRepaired);
                const BodyMesh& mesh = built.items[0].mainMesh;
                auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withMinVolume(0.0));
                EXPECT_TRUE(body.ok) << body.message;
                auto welded =
                    testkit::auditClosedBody(testkit::weldedByPosition(mesh), testkit::ClosedBodyExpectation());
                EXPECT_TRUE(welded.ok) << welded.message;
                // As drawn, where the outline keeps its size, the cedilla is a body of its own.
                if (letter == &drawn && (kind == kProfilePlain || kind == kProfileUpBump)) {
                    EXPECT_EQ(body.shells, 2);
                }
            }
        }
    }
}

// The closedness check counts the faces of every edge: two closed tetrahedra that share
// an edge have every edge in two faces or more, consistently wound, and still no 2-manifold.
TEST(ClosedMeshCheck, CountsFacesAroundAnEdge) {
    auto tetrahedron = [](BodyMesh& m, int a, int b, int c, int d) {
        for (auto [x, y, z] : {std::array<int, 3>{a, b, c}, {a, d, b}, {b, d, c}, {c, d, a}}) {
            MeshFace f;
            f.vertices[0] = x;
            f.vertices[1] = y;
            f.vertices[2] = z;
            m.faces.push_back(f);
        }
    };
    BodyMesh one;
    for (Vec3 p : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}) {
        MeshVertex v;
        v.position = p;
        one.vertices.push_back(v);
    }
    BodyMesh two = one;
    tetrahedron(one, 0, 1, 2, 3);
    one.buildMeshTopology();
    EXPECT_EQ(closedMeshFault(one), "");
    EXPECT_TRUE(isClosedMesh(one));
    // One face turned over: every edge still has two faces, but they run along it the same way.
    BodyMesh turned = one;
    std::swap(turned.faces[2].vertices[1], turned.faces[2].vertices[2]);
    turned.buildMeshTopology();
    EXPECT_NE(closedMeshFault(turned).find("not consistently oriented"), std::string::npos)
        << closedMeshFault(turned);
    // A second tetrahedron on the edge 0-1, on the far side of the first one's faces.
    for (Vec3 p : {Vec3(0, -1, 0), Vec3(0, 0, -1)}) {
        MeshVertex v;
        v.position = p;
        two.vertices.push_back(v);
    }
    tetrahedron(two, 0, 1, 2, 3);
    tetrahedron(two, 1, 0, 4, 5);
    two.buildMeshTopology();
    EXPECT_NE(closedMeshFault(two).find("more than two faces"), std::string::npos) << closedMeshFault(two);
    EXPECT_FALSE(isClosedMesh(two));
    auto audit = testkit::auditClosedBody(two, testkit::ClosedBodyExpectation());
    EXPECT_FALSE(audit.ok);
    // The same two, the second with corners of its own at the first one's 0 and 1 (one of
    // them written as -0): every edge has two faces, but two edges lie on one place.
    BodyMesh apart = two;
    apart.faces.resize(4);
    for (Vec3 p : {Vec3(1, 0, 0), Vec3(-0.0f, 0, 0)}) {
        MeshVertex v;
        v.position = p;
        apart.vertices.push_back(v);
    }
    tetrahedron(apart, 6, 7, 4, 5);
    apart.buildMeshTopology();
    EXPECT_NE(closedMeshFault(apart).find("two edges lie on the same place"), std::string::npos)
        << closedMeshFault(apart);
}

// The outer raise lifts the outermost piece of a top of several pieces; a top of one piece
// (a frame whose hole does not split it) stays as it is and the letter builds.
TEST(LetterBuild, OuterRaiseLeavesATopOfOnePiece) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.outerRaise = 2.0f;
    std::vector<ModelItem> models;
    std::vector<std::string> failures;
    ASSERT_TRUE(buildLetterModels({{rect(0, 0, 20, 20), rect(1.5, 6, 14, 14, true)}}, models, p, &failures))
        << failures.at(0);
    auto body = testkit::auditClosedBody(models.at(0).mainMesh, testkit::ClosedBodyExpectation().withShells(1).withZRange(0.0f, 20.0f));
    EXPECT_TRUE(body.ok) << body.message;
}

// Turning an item turns its bands and the leading band's outline with its meshes.
TEST(ItemTransform, BandsTurnWithTheItem) {
    ModelItem item;
    BodySection band;
    band.initBodySection(4.0f, 0.0f, {rect(0, 0, 10, 10)}, 1.0f, 0.0f, 0.0f);
    item.sections.bands.push_back(band);
    item.sections.leading.initBodySection(0.0f, 0.0f, {rect(0, 0, 10, 10)}, 0.0f, 0.0f, 0.0f);
    item.transformModelItemAbout(Mat4::createRotationZ(1.57079632679f), Vec3(0, 0, 0), false);
    // The corner (10, 0) turns to (0, 10).
    for (const BodySection* s : {&item.sections.bands[0], &item.sections.leading}) {
        const IntPoint q = s->paths.at(0).at(1);
        EXPECT_NEAR(static_cast<double>(q.X), 0.0, 1.0);
        EXPECT_NEAR(static_cast<double>(q.Y), 10000.0, 1.0);
    }
    EXPECT_EQ(item.sections.bands[0].z0, 4.0f);
}
