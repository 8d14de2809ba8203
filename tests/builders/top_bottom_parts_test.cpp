// Top and bottom parts on letters they do not quite fit, built through the Build button's
// call with the panel's first-start block: either a closed body, or a refusal that names a
// stroke the part really does not fit (checked with testkit::hasStrokeNarrowerThan), never a
// fault of the program.
//
// - A wall inset that ends in a sliver (three points a hair apart, where a stroke about twice
//   the wall wide runs out): the rings between two outlines leave it out, and a board's face
//   over the whole inset once kept it, a loop that no wall met ("the body is open").
// - Strokes of a letter under a steeple that run out just before the end of the stepped
//   bottom's lip: the last ring of the lip's band and the ring settled before its end lay a
//   hundredth of a millimetre apart and crossed.
// - Serifs that part from their stroke within one step of the fillet's arc: the arc refused
//   rings that gained more than one path at once, and the measure meant to name the stroke
//   that ran out bisected on a path count that rises and falls again, found none and let the
//   letter through as a fault.
// - Strokes running out to a sliver under the fillet's centre: the chamfer climbed to the
//   sliver and could not close the sweep after it, and the letter was refused at that size
//   alone.
// - Two neighbouring rings of the fillet's inner arc that cross at a sharp corner: the strip
//   between them left the crossing's corners open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "builder_fixtures.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "builders/part_operations.h"
#include "cjk_letter_outlines.h"
#include "glyph_outline.h"
#include "testkit/mesh_audit.h"
#include "testkit/stroke_widths.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

BodyParams panelBlock(int kind, int up, int down, float wall) {
    BodyParams wanted;
    wanted.kind = kind;
    wanted.upMode = up;
    wanted.downMode = down;
    wanted.wallWidth = wall;
    return checkBodyParams(wanted).params;
}

BuiltLetters buildAll(const std::vector<IntPaths>& letters, const BodyParams& params) {
    return buildLetters(letters, 1.0f, params, Color4B(200, 200, 200, 255));
}

void expectClosedBodies(const BuiltLetters& built, std::size_t letters) {
    for (const RefusedLetter& r : built.refused) ADD_FAILURE() << "letter " << r.letter << ": " << r.why.detail;
    EXPECT_EQ(built.items.size(), letters);
    for (const ModelItem& item : built.items) {
        const auto body = testkit::auditClosedBody(item.mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}

// An I of a 6 mm stem with four 1.5 mm arms, each ending in a 3 mm serif block: inset by
// 0.75 mm the four arms run out together and the four serifs part from the stem at once; by
// 1.5 mm the serifs are gone and the count of paths is back where it started.
IntPaths serifedI() {
    return {poly({{-13, 0}, {13, 0}, {13, 4}, {10, 4}, {10, 1.5}, {3, 1.5}, {3, 28.5}, {10, 28.5}, {10, 26},
                  {13, 26}, {13, 30}, {-13, 30}, {-13, 26}, {-10, 26}, {-10, 28.5}, {-3, 28.5}, {-3, 1.5},
                  {-10, 1.5}, {-10, 4}, {-13, 4}})};
}

TEST(PartSeams, AWallInsetEndingInASliverHasTheSameLoopsInEveryPart) {
    // The stroke beside a square: the square's inset is whole, the stroke's only a sliver.
    IntPaths letter = zenHeiTingStroke();
    letter.push_back(rect(0, 0, 20, 20));
    for (const int kind : {kProfilePlain, kProfileSideBumpArc, kProfileSideBumpTriangle})
        for (const auto& [up, down] : {std::pair{kUpBoard, kDownPlain}, std::pair{kUpPlain, kDownBoard}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", top " << up << ", bottom " << down);
            expectClosedBodies(buildAll({letter}, panelBlock(kind, up, down, 1.2f)), 1);
        }

    // The stroke alone keeps nothing inside a 1.2 mm wall but the sliver: refused for the
    // strokes, whatever the parts.
    for (const auto& [up, down] : {std::pair{kUpPlain, kDownPlain}, std::pair{kUpBoard, kDownPlain}}) {
        const IntPaths stroke = zenHeiTingStroke();
        const BuiltLetters built = buildAll({stroke}, panelBlock(kProfilePlain, up, down, 1.2f));
        ASSERT_EQ(built.refused.size(), 1u);
        const Refusal& why = built.refused[0].why;
        EXPECT_TRUE(why.impossible()) << why.detail;
        EXPECT_NEAR(why.neededMm, 2.4f, 1e-4f) << why.detail;
        EXPECT_TRUE(testkit::hasStrokeNarrowerThan(stroke, why.neededMm)) << why.detail;
    }
}

TEST(PartSeams, TheSteeplesSteppedBottomOverAWallInsetWithASliver) {
    // 鬱 of Noto Serif CJK Bold at a 25 mm em: the wall's inner line of a 0.6 mm wall keeps a
    // sliver, which the floor ring under the wall kept and the lip's rings left out.
    const char* serif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc";
    if (!std::filesystem::exists(serif)) GTEST_SKIP() << "font not installed: " << serif;
    glyphs::Font font(serif);
    IntPaths letter;
    ASSERT_TRUE(font.glyph(U'鬱', 25.0, letter));
    for (const int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        expectClosedBodies(buildAll({letter}, panelBlock(kind, kUpPlain, kDownStep, 0.6f)), 1);
    }
}

TEST(SteepleSteppedBottom, StrokesRunningOutAtTheEndOfTheLipBuildClosed) {
    const IntPaths nang = notoSansBlackNang25();
    for (const int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        expectClosedBodies(buildAll({nang}, panelBlock(kind, kUpPlain, kDownStep, 0.6f)), 1);
    }
}

TEST(SideBumpStepTop, ASliceLeftOutForFoldingLeavesNoStripWhereBothSkinsClose) {
    // 驚 of Noto Sans CJK Bold at a 71.3 mm em under the tent bulge, a 5 x 1.2 mm step top
    // and a 0.6 mm wall: the bulge's slice at an offset of 0.5 mm folds its inner skin's
    // outline and is left out. The one strip from the slice below to the step then narrowed
    // the offset by 1 mm, more than the wall, and both skins closed the same slots flat
    // within it: 22 pairs of faces crossed, by up to 0.32 mm.
    const char* sans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(sans)) GTEST_SKIP() << "font not installed: " << sans;
    glyphs::Font font(sans);
    IntPaths letter;
    ASSERT_TRUE(font.glyph(U'驚', 71.3, letter));
    BodyParams wanted;
    wanted.kind = kProfileSideBumpTriangle;
    wanted.upMode = kUpStep;
    wanted.upStepHeight = 5.0f;
    wanted.upStepWidth = 1.2f;
    wanted.wallWidth = 0.6f;
    const BodyParamsCheck checked = checkBodyParams(wanted);
    ASSERT_TRUE(checked.messages.empty());
    expectClosedBodies(buildAll({letter}, checked.params), 1);
}

TEST(FilletTop, SerifsPartingTogetherBuild) {
    const IntPaths letter = serifedI();
    for (const float wall : {0.6f, 1.2f}) {
        SCOPED_TRACE(testing::Message() << "wall " << wall);
        const BuiltLetters built = buildAll({letter}, panelBlock(kProfilePlain, kUpFillet, kDownPlain, wall));
        expectClosedBodies(built, 1);
        if (built.items.size() != 1) continue;
        // The rim is rounded up to the letter's top on the stem; the serifs, narrower than
        // the arc is deep, are closed lower down.
        float top = 0.0f, serifTop = 0.0f;
        for (const MeshVertex& v : built.items[0].mainMesh.vertices) {
            top = std::max(top, v.position.z);
            if (std::fabs(v.position.x) > 10.5f) serifTop = std::max(serifTop, v.position.z);
        }
        EXPECT_FLOAT_EQ(top, 30.0f);
        EXPECT_GT(serifTop, 28.0f);
        EXPECT_LT(serifTop, 30.0f);
    }

    // A bold serif face at sizes around one where its serifs part in one step: the capital E
    // builds at every one of them.
    const char* serif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
    if (!std::filesystem::exists(serif)) GTEST_SKIP() << "font not installed: " << serif;
    glyphs::Font font(serif);
    std::vector<IntPaths> sizes;
    for (const double em : {36.0, 36.9, 38.0}) {
        IntPaths e;
        ASSERT_TRUE(font.glyph(U'E', em, e));
        sizes.push_back(std::move(e));
    }
    for (const float wall : {0.6f, 1.2f}) {
        SCOPED_TRACE(testing::Message() << "E, wall " << wall);
        expectClosedBodies(buildAll(sizes, panelBlock(kProfilePlain, kUpFillet, kDownPlain, wall)), sizes.size());
    }
}

// The bold serif's s, x and z at 37.2 to 37.5 mm: strokes a little narrower than the centre's
// deepest ring is deep. At one size or another, the ring before that depth was a three-point
// sliver, where the last stroke ran out: the chamfer climbed to it, closing the region before
// it, and the strip after it had nothing to close. Refused at that size alone, as if the
// strokes were too narrow, the letter built a tenth of a millimetre smaller and larger.
TEST(FilletTop, AStrokeRunningOutToASliverBuildsAsItsNeighbours) {
    const char* serif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
    if (!std::filesystem::exists(serif)) GTEST_SKIP() << "font not installed: " << serif;
    glyphs::Font font(serif);
    std::vector<IntPaths> letters;
    for (const double em : {37.2, 37.3, 37.4, 37.5})
        for (const char32_t c : std::u32string(U"sxz")) {
            IntPaths letter;
            ASSERT_TRUE(font.glyph(c, em, letter));
            letters.push_back(std::move(letter));
        }
    expectClosedBodies(buildAll(letters, panelBlock(kProfilePlain, kUpFillet, kDownPlain, 0.6f)), letters.size());
}

// 齉 and 驚 of Noto Sans CJK Bold at a 46.9 mm em under a 1 mm fillet over a 1.5 mm wall: the
// inner arc's last rings lie 0.03 mm apart, and at the sharp inner corners of the small
// counters the deeper ring's corner stood 0.003 mm outside the shallower ring's cut one. The
// strip between the two closed over the crossing and left its corners open: "the body is
// open".
TEST(FilletTop, DenseHanziUnderTheSmallestFilletAndAThickWallBuildClosed) {
    const char* sans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(sans)) GTEST_SKIP() << "font not installed: " << sans;
    glyphs::Font font(sans);
    std::vector<IntPaths> letters;
    for (const char32_t c : std::u32string(U"齉驚")) {
        IntPaths letter;
        ASSERT_TRUE(font.glyph(c, 46.9, letter));
        letters.push_back(std::move(letter));
    }
    BodyParams wanted = panelBlock(kProfilePlain, kUpFillet, kDownPlain, 1.5f);
    wanted.filletRadius = 1.0f;
    const BodyParamsCheck checked = checkBodyParams(wanted);
    ASSERT_TRUE(checked.messages.empty());
    expectClosedBodies(buildAll(letters, checked.params), letters.size());
}

TEST(FilletTop, NoStrokeAsWideAsTheArcIsDeepIsRefusedWithTheWidestStroke) {
    // A 3 mm bar under a fillet of radius 2: the arc's rings run out before its inner edge.
    // The need named is the inner arc's, the deepest the fillet reaches over a 0.6 mm wall:
    // (1 - cos 72 degrees) 2 + 0.6 + 0.3 * 0.6 mm, twice over.
    const IntPaths bar{rect(0, 0, 40, 3)};
    const BuiltLetters built = buildAll({bar}, panelBlock(kProfilePlain, kUpFillet, kDownPlain, 0.6f));
    ASSERT_EQ(built.refused.size(), 1u);
    const Refusal& why = built.refused[0].why;
    EXPECT_EQ(why.kind, RefusalKind::StrokesTooNarrow) << why.detail;
    EXPECT_EQ(why.obstacle, Obstacle::FilletRadius);
    EXPECT_NEAR(why.neededMm, 2.0 * ((1.0 - std::cos(72.0 * M_PI / 180.0)) * 2.0 + 0.6 + 0.18), 1e-3);
    EXPECT_NEAR(why.measuredMm, 3.0f, 0.02f);
}

TEST(StrokeMeasure, NarrowestStrokeWherePiecesPartAndRunOut) {
    // The arms part the serifs at 0.75 mm, and at 1.5 mm the serifs are gone: deeper down the
    // outline has as many paths as it has.
    EXPECT_NEAR(narrowestStroke(serifedI(), 2.0f), 1.5f, 0.02f);
    // One piece parting where another runs out keeps the count of the whole letter: a dot
    // that the offsets' cleaning takes at the inset where a bar of 6 mm parts at its 2 mm
    // waist.
    const IntPaths dotAndWaist{rect(-10, 0, -7.93, 2.07),
                               poly({{0, 0}, {20, 0}, {20, 6}, {12, 6}, {12, 2}, {8, 2}, {8, 6}, {0, 6}})};
    EXPECT_NEAR(narrowestStroke(dotAndWaist, 2.0f), 2.0f, 0.1f);
    // Every stroke wider than twice the depth asked about.
    EXPECT_EQ(narrowestStroke({rect(0, 0, 10, 10)}, 2.0f), 4.0f);
}

}  // namespace
