// Letter bodies of real glyphs (DejaVu Sans, outlined here with FreeType directly) in every
// top and bottom mode, audited: closed, outward, heights, the wall ring in the wall zone
// (the links of merged bodies are audited on the fixtures).
// One test per glyph and top mode keeps each run short.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>

#include "builder_fixtures.h"
#include "builders/model3d_base.h"
#include "glyph_outline.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

double perimeter(const ClipperLib::Paths& paths) {
    double s = 0.0;
    for (const auto& p : paths)
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            s += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y)) / 1000.0;
        }
    return s;
}

class ShapedGlyphs : public testing::TestWithParam<std::tuple<char32_t, int>> {};

TEST_P(ShapedGlyphs, EveryBottomModeBuildsAClosedBody) {
    const auto [glyph, up] = GetParam();
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, qv::glyphs::kDejaVuSans, 0, &face), 0);
    IntPaths letter;
    const bool outlined = qv::glyphs::glyphPaths(face, glyph, 100.0, 0.0, letter);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    ASSERT_TRUE(outlined);

    const ClipperLib::Paths outline = unitedOf(letter);
    struct Bottom { int mode; std::uint8_t outward; } bottoms[] = {
        {kDownPlain, 1}, {kDownBoard, 1}, {kDownWidened, 1}, {kDownWidened, 0}, {kDownStep, 1}};
    {
        for (const Bottom& b : bottoms) {
            SCOPED_TRACE("top " + std::to_string(up) + " bottom " + std::to_string(b.mode) +
                         (b.mode == kDownWidened ? (b.outward ? " outward" : " inward") : ""));
            BodyParams p;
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
    }
}

std::string caseName(const testing::TestParamInfo<std::tuple<char32_t, int>>& info) {
    const auto [glyph, up] = info.param;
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
        case kUpStep: return name + "StepTop";
        case kUpBoard: return name + "BoardTop";
        case kUpFillet: return name + "FilletTop";
        case kUpArched: return name + "ArchedTop";
        default: return name + "PlainTop";
    }
}

INSTANTIATE_TEST_SUITE_P(DejaVuSans, ShapedGlyphs,
                         testing::Combine(testing::Values(U'A', U'a', U'B', U'b', U'O', U'o', U'&', U'%', U'8', U'@'),
                                          testing::Values(kUpPlain, kUpStep, kUpBoard, kUpFillet, kUpArched)),
                         caseName);

}  // namespace
