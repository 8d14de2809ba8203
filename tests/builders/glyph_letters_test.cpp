// Letter bodies of real glyphs: DejaVu Sans outlined here with FreeType directly, built in
// the base modes and audited.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "builder_fixtures.h"
#include "builders/model3d_base.h"
#include "glyph_outline.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

// One test per glyph keeps each run short.
class GlyphLetters : public testing::TestWithParam<char32_t> {};

// Each glyph is outlined at 40 mm to the em and built in four pairs of top and bottom modes. Each
// built body is checked for sound topology, for being a closed body, for an even Euler
// characteristic on every shell, and for a wall ring matching a mid-height slice.
TEST_P(GlyphLetters, DejaVuSansBuildsClosedBodies) {
    const char32_t ch = GetParam();
    // A missing font skips the test rather than failing it.
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans))
        GTEST_SKIP() << "DejaVu Sans is not installed (" << qv::glyphs::kDejaVuSans << ")";
    struct Mode { int up, down; } modes[] = {
        {kUpPlain, kDownPlain}, {kUpPlain, kDownBoard}, {kUpBoard, kDownBoard}, {kUpArched, kDownPlain}};
    IntPaths letter;
    // Fails if the font cannot be opened or the glyph has no outline.
    ASSERT_TRUE(qv::glyphs::dejaVuGlyph(ch, 40.0, letter)) << "glyph U+" << static_cast<unsigned>(ch);
    {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string("glyph ") + static_cast<char>(ch) + " top " + std::to_string(m.up) +
                         " bottom " + std::to_string(m.down));
            BodyParams p = qv::testkit::fixtureBlock();
            p.upMode = m.up;
            p.downMode = m.down;
            p.contourBounds = Vec4(0, -10, 40, 30);
            std::vector<ModelItem> models;
            ASSERT_TRUE(buildLetterModels({letter}, models, p));
            // Exactly one model per letter, so models[0] is this letter's body.
            ASSERT_EQ(models.size(), 1u);
            const BodyMesh& mesh = models[0].mainMesh;
            auto topo = testkit::auditTopology(mesh);
            EXPECT_TRUE(topo.ok) << topo.message;
            testkit::ClosedBodyExpectation expect;
            expect.minZ = 0.0f;
            // The 20 mm height limit is set only for non-arched tops; the arched top's height is
            // not bounded here.
            if (m.up != kUpArched) expect.maxZ = 20.0f;
            auto body = testkit::auditClosedBody(mesh, expect);
            EXPECT_TRUE(body.ok) << body.message;
            // A closed orientable shell has Euler characteristic 2 - 2g, so an odd value means the
            // shell is not a proper closed surface.
            for (const auto& shell : testkit::shellsOf(testkit::soupOf(mesh))) EXPECT_EQ(shell.euler % 2, 0);

            // The wall zone is the ring between the outline and its inset, up to the cleaning
            // of the outline (0.05 mm) along its length.
            const ClipperLib::Paths outline = unitedOf(letter);
            const ClipperLib::Paths inset = insetOf(letter, p.wallWidth);
            ClipperLib::Paths region;
            std::string error;
            ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), 9.7f, region, &error)) << error;
            // The allowed area is a 0.05 band along both outlines: perimeters summing to 190 give
            // a slack of 9.5.
            const double slack = 0.05 * (perimeter(outline) + perimeter(inset));
            EXPECT_LT(testkit::xorArea(region, testkit::ringRegion(outline, inset)), slack);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AaBbOoAmpersandPercentEightAt, GlyphLetters,
                         testing::Values(U'A', U'a', U'B', U'b', U'O', U'o', U'&', U'%', U'8', U'@'),
                         [](const testing::TestParamInfo<char32_t>& info) {
                             // Test names use the decimal code point, so 'A' becomes "U65"; this
                             // keeps characters such as '&' and '%' out of the names.
                             return "U" + std::to_string(static_cast<unsigned>(info.param));
                         });
