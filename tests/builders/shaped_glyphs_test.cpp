// Letter bodies of real glyphs (DejaVu Sans, outlined here with FreeType directly) in every
// top and bottom mode, audited: closed, outward, heights, the wall ring in the wall zone
// (the links of merged bodies are audited on the fixtures).
// One test per glyph, top mode and bottom mode keeps each run short.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>

#include "builder_fixtures.h"
#include "builders/model3d_base.h"
#include "glyph_outline.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

struct Bottom {
    const char* name;
    int mode;
    std::uint8_t outward;
};
const Bottom kBottoms[] = {{"PlainBottom", kDownPlain, 1},
                           {"BoardBottom", kDownBoard, 1},
                           {"WidenedOutward", kDownWidened, 1},
                           {"WidenedInward", kDownWidened, 0},
                           {"StepBottom", kDownStep, 1}};

class ShapedGlyphs : public testing::TestWithParam<std::tuple<char32_t, int, int>> {};

TEST_P(ShapedGlyphs, BuildsAClosedBody) {
    const auto [glyph, up, bottomIndex] = GetParam();
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    IntPaths letter;
    ASSERT_TRUE(qv::glyphs::dejaVuGlyph(glyph, 100.0, letter)) << "glyph U+" << static_cast<unsigned>(glyph);

    const ClipperLib::Paths outline = unitedOf(letter);
    const Bottom& b = kBottoms[bottomIndex];
    BodyParams p = qv::testkit::fixtureBlock();
    p.upMode = up;
    p.downMode = b.mode;
    p.widenOutward = b.outward;
    p.filletRadius = 2.0f;
    p.downStepHeight = 3.0f;
    p.contourBounds = Vec4(0, -25, 100, 75);
    std::vector<ModelItem> models;
    ASSERT_TRUE(buildLetterModels({letter}, models, p));
    const BodyMesh& mesh = models[0].mainMesh;
    testkit::ClosedBodyExpectation expect;
    expect.minZ = 0.0f;
    if (up != kUpArched) expect.maxZ = 20.0f;
    auto body = testkit::auditClosedBody(mesh, expect);
    EXPECT_TRUE(body.ok) << body.message;
    EXPECT_LE(body.maxZ, 20.0f + p.topBoardHeight);

    // The wall zone is the ring between the outline and its inset, up to the
    // cleaning of the outline (0.05 mm) along its length.
    const ClipperLib::Paths inset = insetOf(letter, p.wallWidth);
    ClipperLib::Paths region;
    std::string error;
    ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), 6.1f, region, &error)) << error;
    const double slack = 0.05 * (perimeter(outline) + perimeter(inset));
    EXPECT_LT(testkit::xorArea(region, testkit::ringRegion(outline, inset)), slack);
}

std::string caseName(const testing::TestParamInfo<std::tuple<char32_t, int, int>>& info) {
    const auto [glyph, up, bottomIndex] = info.param;
    std::string name;
    switch (glyph) {
        case U'&': name = "Ampersand"; break;
        case U'%': name = "Percent"; break;
        case U'@': name = "At"; break;
        case U'8': name = "Eight"; break;
        default: {
            const char c = static_cast<char>(glyph);
            name = std::string(1, c) + (c >= 'a' ? "Small" : "Capital");
        }
    }
    switch (up) {
        case kUpStep: name += "StepTop"; break;
        case kUpBoard: name += "BoardTop"; break;
        case kUpFillet: name += "FilletTop"; break;
        case kUpArched: name += "ArchedTop"; break;
        default: name += "PlainTop"; break;
    }
    return name + kBottoms[bottomIndex].name;
}

INSTANTIATE_TEST_SUITE_P(DejaVuSans, ShapedGlyphs,
                         testing::Combine(testing::Values(U'A', U'a', U'B', U'b', U'O', U'o', U'&', U'%', U'8', U'@'),
                                          testing::Values(kUpPlain, kUpStep, kUpBoard, kUpFillet, kUpArched),
                                          testing::Range(0, 5)),
                         caseName);

}  // namespace
