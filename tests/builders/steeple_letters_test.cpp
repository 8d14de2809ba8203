// Letters of real fonts under both steeple roofs, with the design screen's first-start
// values: every letter builds a closed body (checked by the mesh audit), or is refused
// because a piece of it is narrower than its walls need, with both widths named. Also the
// stroke-end fans of a coarse outline, the stepped bottom's lip over a neck narrower than
// it reaches, the ridge round the corners of a narrow frame, the one rule for strokes too
// narrow, and a CJK letter whose roof follows its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/letter_build.h"
#include "builders/model3d_steeple.h"
#include "glyph_outline.h"
#include "testkit/mesh_audit.h"
#include "testkit/slice_audit.h"
#include "testkit/fixture_block.h"
#include "testkit/stroke_widths.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// One glyph of a font at an em of emMm millimetres; empty when the font or glyph is missing.
IntPaths glyphOf(const char* font, char32_t ch, double emMm) {
    IntPaths out;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return out;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, font, 0, &face) == 0) {
        glyphs::glyphPaths(face, ch, emMm, 0.0, out);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

// The em the typed-text dialog gives a font at its first-start size (360 points, at the
// program's 96 dots per inch): the text outliner scales a font unit to the size's line
// height over the height of the face's bounding box.
double typedTextEm(const char* font) {
    double em = 0.0;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return em;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, font, 0, &face) == 0) {
        constexpr int kDpi = 96, kSize = 360;
        const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(kDpi * kSize / 72) * 64;
        if (FT_Set_Char_Size(face, charSize, charSize, kDpi, kDpi) == 0) {
            const double lineMm = static_cast<double>(face->size->metrics.height >> 6) * 25.4 / kDpi;
            em = face->units_per_EM * lineMm / static_cast<double>(face->bbox.yMax - face->bbox.yMin);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return em;
}

// The design screen's first-start values (height 30, wall 0.6, pen 0.6, roof 5), with the
// steeple panels' only bottom, the step, at its stored default height 3 where asked.
BodyParams designDefaults(int kind, bool stepped) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.letterHeight = 30.0f;
    p.wallWidth = 0.6f;
    p.penWidth = 0.6f;
    p.steepleValue = 5.0f;
    if (stepped) {
        p.downMode = kDownStep;
        p.downStepHeight = 3.0f;
        p.downStepWidth = 0.6f;
        p.bottomStepAccepted = 1;
    }
    return p;
}

// A refusal for strokes too narrow: the width found and the width needed.
struct NarrowRefusal {
    bool parsed = false;
    float width = 0.0f, needed = 0.0f;
};

NarrowRefusal parseNarrow(const std::string& failure) {
    NarrowRefusal r;
    r.parsed = std::sscanf(failure.c_str(),
                           "walls: a stroke is only %f mm wide; a hollow inside the walls needs at least %f mm",
                           &r.width, &r.needed) == 2;
    return r;
}

struct LetterRow {
    const char* name;
    const char* font;
    std::u32string chars;
    double em;          // millimetres; with typedShare, the share of the typed-text em
    bool typedShare;
    bool stepped;
    float refusedBelow;  // 0: every letter builds; else each is refused, this width needed
};

void PrintTo(const LetterRow& row, std::ostream* os) { *os << row.name; }

std::vector<LetterRow> letterRows() {
    return {
        // Stroke ends on a coarse outline (a small letter of long straight sides).
        {"DejaVuBold20_ChevronsAndZigzags", kDejaVuSansBold, U"<>MW", 20.0, false, false, 0.0f},
        // The inner roof's edge round the inside of a notch, and strokes just narrower than
        // twice the shell: a roof over a flat ceiling.
        {"Liberation50_Caret", kLiberationSans, U"^", 50.0, false, false, 0.0f},
        {"Liberation20_E", kLiberationSans, U"E", 20.0, false, false, 0.0f},
        // Stems of one width build alike, whether or not a junction leaves room for an inner
        // roof somewhere.
        {"Liberation20_StemsOfOneWidth", kLiberationSans, U"IliHLT1", 20.0, false, false, 0.0f},
        // Below two wall widths nothing of them can hold the walls.
        {"Liberation8_StemsNarrowerThanTheWalls", kLiberationSans, U"IliHLT1", 8.0, false, false, 1.2f},
        // The stepped bottom: straight runs of the wall's inner line with points on them, and
        // a lip that closes over strokes narrower than it reaches.
        {"DejaVuTypedSizeStepped_Capitals", glyphs::kDejaVuSans, U"DKMWX", 1.0, true, true, 0.0f},
        {"DejaVuTypedSizeStepped_SmallAndFour", glyphs::kDejaVuSans, U"knxyz4", 1.0, true, true, 0.0f},
        {"DejaVuQuarterTypedSizeStepped", glyphs::kDejaVuSans, U"zAOdqsy&$", 0.25, true, true, 0.0f},
        {"DejaVuSixthTypedSizeStepped", glyphs::kDejaVuSans, U"BEy5@", 1.0 / 6.0, true, true, 0.0f},
    };
}

class SteepleLetters : public testing::TestWithParam<LetterRow> {};

TEST_P(SteepleLetters, BuildClosedOrAreRefusedForNarrowStrokes) {
    const LetterRow& row = GetParam();
    if (!std::filesystem::exists(row.font)) GTEST_SKIP() << row.font << " is not installed";
    const double em = row.typedShare ? row.em * typedTextEm(row.font) : row.em;
    ASSERT_GT(em, 0.0);
    for (char32_t ch : row.chars)
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
            SCOPED_TRACE(testing::Message() << "'" << static_cast<char>(ch) << "' kind " << kind << " em " << em);
            const IntPaths letter = glyphOf(row.font, ch, em);
            ASSERT_FALSE(letter.empty());
            const BodyParams p = designDefaults(kind, row.stepped);
            std::vector<ModelItem> models;
            std::vector<std::string> failures;
            const bool built = buildLetterModels({letter}, models, p, &failures);
            if (row.refusedBelow > 0.0f) {
                EXPECT_FALSE(built);
                EXPECT_TRUE(models.empty());
                const NarrowRefusal r = parseNarrow(failures[0]);
                ASSERT_TRUE(r.parsed) << failures[0];
                EXPECT_FLOAT_EQ(r.needed, row.refusedBelow);
                EXPECT_GT(r.width, 0.0f);
                EXPECT_LT(r.width, r.needed);
                continue;
            }
            ASSERT_TRUE(built) << failures[0];
            ASSERT_EQ(models.size(), 1u);
            auto body = testkit::auditClosedBody(models[0].mainMesh);
            EXPECT_TRUE(body.ok) << body.message;
            EXPECT_EQ(body.minZ, 0.0f);
            EXPECT_GE(body.maxZ, p.letterHeight - 1e-4f);
            if (row.stepped) {
                EXPECT_FLOAT_EQ(models[0].bottomStepLevels[0], 3.0f);
                EXPECT_NEAR(models[0].bottomStepLevels[1], 4.0f, 1e-5f);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Rows, SteepleLetters, testing::ValuesIn(letterRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A chevron of seven corners, its strokes 2.2 mm wide and its sides up to 13 mm long: the
// mean outline edge measures more than a stroke is wide, so the stroke-end walk could go
// round the bend. Every face of the shaped cap lies the right way up and holds a ridge
// vertex, and both roofs close over it.
TEST(SteepleCoarseOutline, StrokeEndFansStayUpright) {
    const IntPaths chevron = {poly({{0, 5}, {12, 0}, {12, 2.4}, {4.2, 6}, {12, 9.6}, {12, 12}, {0, 7}})};
    BodyParams p = designDefaults(kProfileSteepleArc, false);
    Model3DSteeple builder(p);
    BodyMesh cap;
    ASSERT_TRUE(builder.shapeRoofCap(chevron, cap)) << builder.shapeFailure();
    int faces = 0;
    for (const MeshFace& f : cap.faces) {
        const Vec3& a = cap.vertices[f.vertices[0]].position;
        const Vec3& b = cap.vertices[f.vertices[1]].position;
        const Vec3& c = cap.vertices[f.vertices[2]].position;
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f) << "face " << faces << " turned over";
        bool ridge = false;
        for (std::int32_t v : f.vertices) ridge = ridge || isRidgeVertex(cap.vertices[v]);
        EXPECT_TRUE(ridge) << "face " << faces << " would lie flat at the roof's foot";
        ++faces;
    }
    EXPECT_GT(faces, 0);
    builder.clearWork();
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(kind);
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        ASSERT_TRUE(buildLetterModels({chevron}, models, designDefaults(kind, false), &failures)) << failures[0];
        auto body = testkit::auditClosedBody(models[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;
    }
}

// True when (x, y) lies inside the region of a slice (positive winding).
bool filledAt(const ClipperLib::Paths& region, double x, double y) {
    const ClipperLib::IntPoint pt(std::llround(x * 1000.0), std::llround(y * 1000.0));
    int winding = 0;
    for (const ClipperLib::Path& path : region)
        if (ClipperLib::PointInPolygon(pt, path) != 0) winding += ClipperLib::Orientation(path) ? 1 : -1;
    return winding > 0;
}

// Two blocks joined by a neck 2 mm wide: wide enough for the walls (1.2 mm), narrower than
// the stepped bottom's lip reaches from both sides (about 2.55 mm). The lip's two bands
// close over the neck, which is solid between them (a plug about half a millimetre thick
// round 3.5), open below and hollow above; the blocks' middles stay open all the way.
// Step 3: the lip runs from 3 (underside) and 3.6 (top) up to 4.
TEST(SteepleSteppedBottom, LipClosesOverANeckNarrowerThanItReaches) {
    const IntPaths letter = {poly({{0, 0}, {10, 0}, {10, 4}, {16, 4}, {16, 0}, {26, 0}, {26, 10}, {16, 10}, {16, 6},
                                   {10, 6}, {10, 10}, {0, 10}})};
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(kind);
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        ASSERT_TRUE(buildLetterModels({letter}, models, designDefaults(kind, true), &failures)) << failures[0];
        const BodyMesh& mesh = models[0].mainMesh;
        auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;
        // Under the lip (open below the step), across the lip, and in the hollow above it.
        const struct {
            float z;
            bool neckSolid;
        } heights[] = {{2.9f, false}, {3.5f, true}, {4.3f, false}};
        for (const auto& h : heights) {
            SCOPED_TRACE(h.z);
            ClipperLib::Paths region;
            std::string error;
            ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), h.z, region, &error)) << error;
            EXPECT_EQ(filledAt(region, 13.0, 5.0), h.neckSolid) << "the neck's middle";
            EXPECT_FALSE(filledAt(region, 5.0, 5.0)) << "the block's middle is closed";
            EXPECT_TRUE(filledAt(region, 5.0, 0.3)) << "the wall is missing";
        }
    }
}

// The hollow stays inside the letter at every height, where two strokes meet in a point with
// a notch above it (the feet of a bold 'w'). There the inner roof, lifted from a cap cut to
// the inner outline, had a long flank from far up the stroke run over the notch, where the
// outer roof comes down steeply: at 33.7 mm its terraces passed up to 0.4 mm through the
// outer roof, and sections from 26.9 to 28.4 showed the hollow's outline outside the
// letter's. Every section must wind one way only (no hollow loop outside the material), and
// the audit finds no faces passing through each other. The volume stays within a few
// tenths of a percent of what it was with the hollow let out.
TEST(SteepleInsideCorners, HollowStaysUnderTheRoofWhereStrokesMeetInAPoint) {
    if (!std::filesystem::exists(kDejaVuSansBold)) GTEST_SKIP() << kDejaVuSansBold << " is not installed";
    const struct {
        int kind;
        double em;
        double volume;  // mm^3, as built before the roofs crossed: the shape held
    } cases[] = {
        {kProfileSteepleTriangle, 28.0, 4344.6},
        {kProfileSteepleTriangle, 33.7, 4564.5},
        {kProfileSteepleTriangle, 38.0, 5130.4},
        {kProfileSteepleArc, 33.7, 4825.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " em " << c.em);
        BodyParams p = designDefaults(c.kind, false);
        p.wallWidth = 1.2f;
        const BuiltLetters built = buildLetters({glyphOf(kDejaVuSansBold, U'w', c.em)}, 1.0f, p, Color4B(200, 200, 200, 255));
        ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
        const BodyMesh& mesh = built.items[0].mainMesh;
        auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;
        EXPECT_NEAR(body.volume, c.volume, 0.003 * c.volume);
        const testkit::TriangleSoup soup = testkit::soupOf(mesh);
        int sections = 0;
        for (float z = 24.0137f; z < body.maxZ; z += 0.1f) {
            ClipperLib::Paths wrongWay;
            std::string error;
            ASSERT_TRUE(testkit::sliceRegion(soup, z, wrongWay, ClipperLib::pftNegative, &error)) << z << ": " << error;
            EXPECT_LT(testkit::regionArea(wrongWay), 1e-6) << "the hollow's outline lies outside the letter's at " << z;
            ++sections;
        }
        EXPECT_GT(sections, 50);
    }
}

// The roof's thickness straight down at each vertex of the body at least zMin high: from the
// highest surface over the vertex to the next one under it (the inner roof, where the hollow
// lies under the roof). Both roofs are flat between their vertices, so the thinnest place
// lies under a vertex of one of them. The thinnest found, in mm.
double thinnestRoofAtVertices(const BodyMesh& mesh, float zMin) {
    constexpr float kCell = 0.5f;
    std::map<std::pair<int, int>, std::vector<std::size_t>> cells;
    auto cellOf = [](float v) { return static_cast<int>(std::floor(v / kCell)); };
    for (std::size_t fi = 0; fi < mesh.faces.size(); ++fi) {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = mesh.vertices[static_cast<std::size_t>(mesh.faces[fi].vertices[k])].position;
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        for (int cx = cellOf(x0); cx <= cellOf(x1); ++cx)
            for (int cy = cellOf(y0); cy <= cellOf(y1); ++cy) cells[{cx, cy}].push_back(fi);
    }
    double thinnest = std::numeric_limits<double>::infinity();
    for (const MeshVertex& v : mesh.vertices) {
        if (v.position.z < zMin) continue;
        const double x = v.position.x, y = v.position.y;
        std::vector<double> heights;
        for (std::size_t fi : cells[{cellOf(v.position.x), cellOf(v.position.y)}]) {
            const MeshFace& f = mesh.faces[fi];
            const Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
            const Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
            const Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
            const double d = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                             (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
            if (std::fabs(d) < 1e-12) continue;  // upright: no height over the point
            const double u = ((x - a.x) * (static_cast<double>(c.y) - a.y) - (y - a.y) * (static_cast<double>(c.x) - a.x)) / d;
            const double w = ((static_cast<double>(b.x) - a.x) * (y - a.y) - (static_cast<double>(b.y) - a.y) * (x - a.x)) / d;
            if (u < -1e-9 || w < -1e-9 || u + w > 1.0 + 1e-9) continue;
            heights.push_back(a.z + u * (static_cast<double>(b.z) - a.z) + w * (static_cast<double>(c.z) - a.z));
        }
        std::sort(heights.begin(), heights.end(), std::greater<double>());
        // Faces round the point give its height several times over.
        heights.erase(std::unique(heights.begin(), heights.end(), [](double p, double q) { return p - q < 1e-5; }),
                      heights.end());
        if (heights.size() >= 2 && heights[0] >= zMin) thinnest = std::min(thinnest, heights[0] - heights[1]);
    }
    return thinnest;
}

// The inner roof keeps a tenth of a millimetre under the outer one where it is brought down
// to it, never a hair: a roof a hundredth of a millimetre thick there does not print. The
// feet of a bold 'w' under the straight roof, where the inner roof's flanks run over the
// notch, and the foot of a plain 'V' at a wall of 0.6, where the inner roof comes within a
// tenth of the outer one without passing through it: only the tenth that the check's first
// screen (the lowest the outer roof comes over each cell) asks for brings it down there; a
// screen that forgot it let the roof ship 0.060 mm thick.
TEST(SteepleInsideCorners, RoofStaysATenthThickWhereTheInnerRoofIsBroughtDown) {
    const struct {
        const char* font;
        char32_t letter;
        double em;
        float wall;
    } cases[] = {
        {kDejaVuSansBold, U'w', 28.0, 1.2f},
        {kDejaVuSansBold, U'w', 33.7, 1.2f},
        {kDejaVuSansBold, U'w', 38.0, 1.2f},
        {glyphs::kDejaVuSans, U'V', 28.0, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.font << " " << static_cast<char>(c.letter) << " em " << c.em);
        if (!std::filesystem::exists(c.font)) GTEST_SKIP() << c.font << " is not installed";
        BodyParams p = designDefaults(kProfileSteepleTriangle, false);
        p.wallWidth = c.wall;
        const BuiltLetters built = buildLetters({glyphOf(c.font, c.letter, c.em)}, 1.0f, p, Color4B(200, 200, 200, 255));
        ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
        // Over the roof's foot (the wall top lies 5 under the top), where the inner roof
        // comes down to its edge.
        const double thinnest = thinnestRoofAtVertices(built.items[0].mainMesh, 25.3f);
        EXPECT_GE(thinnest, 0.1 - 1e-3);
        EXPECT_LT(thinnest, 0.2) << "the inner roof is not brought down here: the case shows nothing";
    }
}

// Under the inner corners of a plain 'M' at a small size (DejaVu Sans at 26.5 mm, straight
// roof, wall 0.6) the inner roof comes down under a long run of the outer roof's creases,
// one split a face each round: it had stopped after six rounds still 0.013 mm through the
// outer roof, and the body shipped with 8 pairs of faces crossing. It builds sound.
TEST(SteepleInsideCorners, InnerRoofComesDownUnderALongRunOfCreases) {
    const BuiltLetters built = buildLetters({glyphOf(glyphs::kDejaVuSans, U'M', 26.5)}, 1.0f,
                                            designDefaults(kProfileSteepleTriangle, false), Color4B(200, 200, 200, 255));
    ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
    auto body = testkit::auditClosedBody(built.items[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
    EXPECT_TRUE(body.ok) << body.message;
}

// The same 'M' with fewer rounds of splits than its inner roof needs to come down: the
// check cannot show the inner roof under the outer one, and the letter is refused as a
// fault of the inner roof, never shipped with its roofs crossing.
TEST(SteepleInsideCorners, InnerRoofNotShownClearWithinItsRoundsIsRefused) {
    const IntPaths m = glyphOf(glyphs::kDejaVuSans, U'M', 26.5);
    ASSERT_FALSE(m.empty());
    for (int rounds : {0, 3}) {
        SCOPED_TRACE(testing::Message() << rounds << " rounds");
        Model3DSteeple builder(designDefaults(kProfileSteepleTriangle, false));
        builder.innerRoofRounds = rounds;
        ModelItem item;
        EXPECT_FALSE(builder.build(m, item));
        EXPECT_EQ(builder.lastLetter().failure.rfind("inner roof:", 0), 0u) << builder.lastLetter().failure;
    }
}

// A font file from /usr/share/fonts or a folder of QV_SWEEP_FONT_DIRS (as the part sweep
// finds its fonts); empty when it is in none of them.
std::string fontFile(const char* file) {
    std::vector<std::filesystem::path> dirs = {"/usr/share/fonts"};
    if (const char* v = std::getenv("QV_SWEEP_FONT_DIRS")) {
        std::stringstream list(v);
        for (std::string one; std::getline(list, one, ':');)
            if (!one.empty()) dirs.emplace_back(one);
    }
    std::error_code ec;
    for (const auto& dir : dirs)
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == file) return it->path().string();
    return {};
}

// The stepped bottom's lip over a serif's foot: its two bands, a little under 0.3 mm apart
// across the lip, were each one strip from the wall's inner line to a ring near their end
// wherever the rings between kept their shape, and the long faces of those strips across
// the narrowing foot passed through the other band (C059 Bold 'P' at 33.7 mm, wall 0.6: by
// 0.68 mm, between 3.0 and 3.9). Both roofs build sound.
TEST(SteepleSteppedBottom, LipBandsStayApartOverASerifFoot) {
    const std::string font = fontFile("C059-Bold.otf");
    if (font.empty()) GTEST_SKIP() << "C059 Bold is not installed (fonts-urw-base35)";
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const BuiltLetters built =
            buildLetters({glyphOf(font.c_str(), U'P', 33.7)}, 1.0f, designDefaults(kind, true), Color4B(200, 200, 200, 255));
        ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
        auto body = testkit::auditClosedBody(built.items[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;
    }
}

// The stepped bottom's lip over a thin stroke whose upper band was taken deeper to settle:
// the lower band closed the stroke with one strip from a ring half a millimetre in to its
// end, a cap sloping up along the whole stroke that passed through the upper band's end
// (Liberation Sans 'A' at 28 mm, wall 0.6: 10 pairs of faces 0.012 mm deep, just under the
// lip's top a millimetre over the step; Lato 'k' at 27 mm, where the fonts are unpacked).
// Both roofs build sound, and every section through the lip winds one way.
TEST(SteepleSteppedBottom, LowerBandClosesAThinStrokeUnderTheUpperBand) {
    struct Row {
        const char* file;
        char32_t letter;
        double em;
    };
    for (const Row& row : {Row{"LiberationSans-Regular.ttf", U'A', 28.0}, Row{"Lato-Regular.ttf", U'k', 27.0}}) {
        const std::string font = fontFile(row.file);
        if (font.empty()) continue;
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
            SCOPED_TRACE(testing::Message() << row.file << " kind " << kind);
            const BuiltLetters built = buildLetters({glyphOf(font.c_str(), row.letter, row.em)}, 1.0f,
                                                    designDefaults(kind, true), Color4B(200, 200, 200, 255));
            ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
            const BodyMesh& mesh = built.items[0].mainMesh;
            auto body = testkit::auditClosedBody(mesh);
            EXPECT_TRUE(body.ok) << body.message;
            const testkit::TriangleSoup soup = testkit::soupOf(mesh);
            // The lip: from the step (3) and its top (3.6) up to 4.
            // (Odd heights: none of the lip's rings lies on them.)
            for (float z = 3.6013f; z < 4.0f; z += 0.0097f) {
                ClipperLib::Paths wrong;
                std::string why;
                ASSERT_TRUE(testkit::sliceRegion(soup, z, wrong, ClipperLib::pftNegative, &why)) << z << ": " << why;
                EXPECT_LT(testkit::regionArea(wrong), 1e-6) << "a loop winds the wrong way at " << z;
            }
        }
    }
}

// A tapered bar as thin as the apostrophe of a light face, about as wide as two walls: its
// hollow inside the walls is a three-point sliver, which the plain bottom's flat ceiling
// closes over, but the stepped bottom's lip cannot stand on (it had left the ceiling with
// no outline: "the ceiling under the roof cannot be triangulated", a program fault). Under
// the step it is refused for its stroke's width, which the letter really has.
TEST(SteepleSteppedBottom, HollowOfOnlyASliverIsRefusedWithTheStrokesWidth) {
    const IntPaths bar = {{{10000, 5000}, {11040, 5000}, {11250, 8600}, {11250, 10200}, {10060, 10200}, {10060, 9000}}};
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const BuiltLetters plain = buildLetters({bar}, 1.0f, designDefaults(kind, false), Color4B(200, 200, 200, 255));
        ASSERT_EQ(plain.items.size(), 1u) << plain.refused.at(0).why.detail;
        const BuiltLetters stepped = buildLetters({bar}, 1.0f, designDefaults(kind, true), Color4B(200, 200, 200, 255));
        ASSERT_EQ(stepped.refused.size(), 1u);
        const Refusal& why = stepped.refused[0].why;
        EXPECT_TRUE(why.kind == RefusalKind::StrokesTooNarrow || why.kind == RefusalKind::StrokesAtTheLimit)
            << why.detail;
        EXPECT_FLOAT_EQ(why.neededMm, 1.2f) << why.detail;
        EXPECT_EQ(testkit::widestStrokeMismatch(bar, why.measuredMm), "") << why.detail;
    }
}

// A light 'y' (DejaVu Sans ExtraLight at 39 mm, its 42 points as the font gives them): at one
// ring of the stepped bottom's lip the offset kept only a speck near the top, turned over
// by the cleaning, and lost the piece where the arms meet, which the next ring had again;
// the strip between them faced the wrong way ("the faces of the body are not consistently
// oriented", a program fault). Both roofs build it sound.
TEST(SteepleSteppedBottom, LipKeepsEveryPieceOfALightLetter) {
    const IntPaths y = {{{11616, -1980}, {11328, -2662}, {11034, -3290}, {10735, -3862}, {10431, -4380}, {10121, -4843},
                         {9806, -5251},  {9485, -5605},  {9160, -5903},  {8718, -6247},  {8279, -6545},  {7842, -6797},
                         {7408, -7003},  {6976, -7163},  {6546, -7278},  {6119, -7347},  {5694, -7370},  {3085, -7370},
                         {3085, -5884},  {5313, -5884},  {5655, -5870},  {5987, -5828},  {6307, -5758},  {6617, -5661},
                         {6917, -5535},  {7205, -5381},  {7483, -5199},  {7750, -4989},  {8081, -4682},  {8397, -4341},
                         {8698, -3965},  {8984, -3556},  {9255, -3113},  {9511, -2636},  {9752, -2125},  {9979, -1581},
                         {10607, 0},     {2095, 21328},  {3961, 21328},  {11540, 2323},  {19138, 21328}, {20985, 21328}}};
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const BuiltLetters built = buildLetters({y}, 1.0f, designDefaults(kind, true), Color4B(200, 200, 200, 255));
        ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
        auto body = testkit::auditClosedBody(built.items[0].mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
    }
}

// The hooked tail of a bold 'y': the stroke end's ridge vertex, pulled in along the ridge
// before the inner roof is cut, went past the line of the fan's side over the hook
// (Nimbus Sans Bold at 46.9 mm, wall 1.2): one face of the inner cap lay turned over, and
// every terrace of the inner roof above it folded into the next, 11 pairs of faces
// crossing in both roofs. Round that size and on either roof every body is sound.
TEST(SteepleHookedTail, InnerRoofTerracesDoNotFold) {
    const std::string font = fontFile("NimbusSans-Bold.otf");
    if (font.empty()) GTEST_SKIP() << "Nimbus Sans Bold is not installed (fonts-urw-base35)";
    for (double em : {46.3, 46.9, 47.7})
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " em " << em);
            BodyParams p = designDefaults(kind, false);
            p.wallWidth = 1.2f;
            const BuiltLetters built = buildLetters({glyphOf(font.c_str(), U'y', em)}, 1.0f, p, Color4B(200, 200, 200, 255));
            ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
            auto body = testkit::auditClosedBody(built.items[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
            EXPECT_TRUE(body.ok) << body.message;
        }
}

// One rule for strokes too narrow: a letter is refused only when a piece of it has no room
// for a hollow inside walls of the wall width, and the refusal names the narrowest such
// piece's widest stroke and the width the walls need. Anything wider builds (strokes
// narrower than twice the shell under a flat ceiling, a neck narrower than the walls
// solid).
TEST(SteepleNarrowStrokes, RefusedOnlyWhereAPieceHasNoRoomForItsWalls) {
    struct Case {
        const char* name;
        IntPaths letter;
        float wall;
        float width;   // 0: builds; else the refusal's width
        float needed;
    };
    const Case cases[] = {
        {"DotNarrowerThanTwoWalls", {rect(0, 0, 1.5, 1.5)}, 1.2f, 1.5f, 2.4f},
        {"BlockWithATinyDot", {rect(0, 0, 10, 10), rect(12, 0, 13, 1)}, 0.6f, 1.0f, 1.2f},
        {"NeckNarrowerThanTwoWalls",
         {poly({{0, 0}, {10, 0}, {10, 4.2}, {20, 4.2}, {20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5.8}, {10, 5.8},
                {10, 10}, {0, 10}})},
         1.2f, 0.0f, 0.0f},
        {"BarBetweenTheWallsAndTheShell", {rect(0, 0, 20, 1.8)}, 0.6f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
            SCOPED_TRACE(testing::Message() << c.name << " kind " << kind);
            BodyParams p = designDefaults(kind, false);
            p.wallWidth = c.wall;
            std::vector<ModelItem> models;
            std::vector<std::string> failures;
            const bool built = buildLetterModels({c.letter}, models, p, &failures);
            if (c.width == 0.0f) {
                ASSERT_TRUE(built) << failures[0];
                auto body = testkit::auditClosedBody(models[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
                EXPECT_TRUE(body.ok) << body.message;
                continue;
            }
            EXPECT_FALSE(built);
            const NarrowRefusal r = parseNarrow(failures[0]);
            ASSERT_TRUE(r.parsed) << failures[0];
            EXPECT_NEAR(r.width, c.width, 0.011f);
            EXPECT_FLOAT_EQ(r.needed, c.needed);
        }
}

// A stroke a hair wider than two walls is measured to its full width, not only as far as
// the walls need: with walls of 1.8 mm a bar 3.63 mm wide builds, and a square of that
// width, whose hollow would be 0.03 mm across, is refused as about as wide as the walls
// need (3.63 measured), never as narrower than 3.60.
TEST(SteepleNarrowStrokes, StrokeJustWiderThanTheWallsIsMeasuredInFull) {
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        SCOPED_TRACE(kind);
        BodyParams p = designDefaults(kind, false);
        p.wallWidth = 1.8f;
        const BuiltLetters bar = buildLetters({{rect(0, 0, 30, 3.63)}}, 1.0f, p, Color4B(200, 200, 200, 255));
        ASSERT_EQ(bar.items.size(), 1u) << bar.refused.at(0).why.detail;
        auto body = testkit::auditClosedBody(bar.items[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(1));
        EXPECT_TRUE(body.ok) << body.message;

        const BuiltLetters square = buildLetters({{rect(0, 0, 3.63, 3.63)}}, 1.0f, p, Color4B(200, 200, 200, 255));
        ASSERT_EQ(square.refused.size(), 1u);
        const Refusal& why = square.refused[0].why;
        EXPECT_EQ(why.kind, RefusalKind::StrokesAtTheLimit) << why.detail;
        EXPECT_NEAR(why.measuredMm, 3.63f, 0.005f) << why.detail;
        EXPECT_FLOAT_EQ(why.neededMm, 3.6f);
        EXPECT_EQ(why.detail.find("only"), std::string::npos) << why.detail;
    }
}

// A narrow rectangular frame (a font's box for a letter it lacks is one) has a ridge running
// round it with no stroke end or junction to hold it at the corners: the ridge keeps to the
// middle of the strokes there, and neither roof folds through itself at the corners, plain
// or on the stepped bottom. Frames 1.086 mm wide (the box a font draws) and 1.5 mm wide.
TEST(SteepleFrameCorners, RidgeKeepsOffTheInnerCorners) {
    struct Frame {
        double stroke, width, height;
    };
    for (const Frame& f : {Frame{1.086, 10.991, 21.983}, Frame{1.5, 14.0, 26.0}}) {
        const IntPaths frame = {rect(0, 0, f.width, f.height),
                                rect(f.stroke, f.stroke, f.width - f.stroke, f.height - f.stroke, true)};
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle})
            for (bool stepped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "stroke " << f.stroke << " kind " << kind << " stepped " << stepped);
                const BuiltLetters built =
                    buildLetters({frame}, 1.0f, designDefaults(kind, stepped), Color4B(200, 200, 200, 255));
                ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
                // On the step the lip closes over strokes this narrow and seals the hollow
                // above it off as shells of its own.
                auto body = testkit::auditClosedBody(
                    built.items[0].mainMesh, testkit::ClosedBodyExpectation{}.withShells(stepped ? -1 : 1));
                EXPECT_TRUE(body.ok) << body.message;
            }
    }
}

// A round dot a hair wider than two walls is named by the width it is drawn with, however
// finely its curve is drawn: with 64, 180 or 720 points, the width named (in the refusal's
// figure and in its words) is the drawn polygon's own, the diameter of the circle inside
// it, to a hundredth. The roof's outline, coarser than the drawing, is no measure of it. A
// dot at the limit is never named narrower than the need, and one clearly wider builds.
TEST(SteepleNarrowStrokes, ARoundDotIsNamedItsDrawnWidthWhateverItsPoints) {
    auto dot = [](double diameter, int points) {
        IntPath path;
        for (int i = 0; i < points; ++i) {
            const double a = 2.0 * M_PI * i / points;
            path.emplace_back(std::llround(20000.0 + 500.0 * diameter * std::cos(a)),
                              std::llround(20000.0 + 500.0 * diameter * std::sin(a)));
        }
        return IntPaths{path};
    };
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        BodyParams p = designDefaults(kind, false);
        p.wallWidth = 1.8f;
        for (double diameter : {3.62, 3.65, 4.0}) {
            for (int points : {64, 180, 720}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << diameter << " mm, " << points << " points");
                const BuiltLetters built = buildLetters({dot(diameter, points)}, 1.0f, p, Color4B(200, 200, 200, 255));
                if (diameter > 3.9) {
                    ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
                    auto body = testkit::auditClosedBody(built.items[0].mainMesh, 1, 0.0f, p.letterHeight);
                    EXPECT_TRUE(body.ok) << body.message;
                    continue;
                }
                if (built.items.size() == 1) continue;
                ASSERT_EQ(built.refused.size(), 1u);
                const Refusal& why = built.refused[0].why;
                const double drawn = diameter * std::cos(M_PI / points);
                EXPECT_NEAR(why.measuredMm, drawn, 0.01) << why.detail;
                float inWords = 0.0f, needInWords = 0.0f;
                if (why.kind == RefusalKind::StrokesAtTheLimit) {
                    ASSERT_EQ(std::sscanf(why.detail.c_str(), "walls: a stroke is %f mm wide, about the %f", &inWords,
                                          &needInWords),
                              2)
                        << why.detail;
                    // To the nearest hundredth, and never below the need.
                    EXPECT_NEAR(inWords, why.measuredMm, 0.0051) << why.detail;
                    EXPECT_GE(inWords, needInWords) << why.detail;
                } else {
                    ASSERT_EQ(why.kind, RefusalKind::StrokesTooNarrow) << why.detail;
                    ASSERT_EQ(std::sscanf(why.detail.c_str(), "walls: a stroke is only %f", &inWords), 1) << why.detail;
                }
                EXPECT_NEAR(inWords, drawn, 0.0101) << why.detail;
            }
        }
    }
}

// A 4 mm round dot under both steeple roofs is a cone about its centre, however finely it
// was drawn: with 64, 97, 180 or 720 points the body holds the same plastic (within 0.6 % of
// the 180-point dot's) and the roof rises to one apex over the dot's centre. The cleaned
// outline of a dot is a polygon of nearly cocircular points; its centre lines followed
// whichever of the many equally good triangulations it got, four or five arms reaching up to
// 1.7 mm out of 2, and the volume moved by 4 % (arc) and 7 % (straight) with the count.
TEST(SteepleRoundDot, IsTheSameConeWhateverItsPoints) {
    auto dot = [](int points) {
        IntPath path;
        for (int i = 0; i < points; ++i) {
            const double a = 2.0 * M_PI * i / points;
            path.emplace_back(std::llround(20000.0 + 2000.0 * std::cos(a)), std::llround(20000.0 + 2000.0 * std::sin(a)));
        }
        return IntPaths{path};
    };
    struct Built {
        double volume = 0.0;
        std::vector<Vec3> apex;  // every vertex at the top height
    };
    auto build = [&](int kind, float wall, int points) {
        Built out;
        BodyParams p = designDefaults(kind, false);
        p.wallWidth = wall;
        const BuiltLetters built = buildLetters({dot(points)}, 1.0f, p, Color4B(200, 200, 200, 255));
        EXPECT_EQ(built.items.size(), 1u);
        if (built.items.size() != 1) return out;
        const BodyMesh& mesh = built.items[0].mainMesh;
        auto body = testkit::auditClosedBody(mesh);
        EXPECT_TRUE(body.ok) << body.message;
        out.volume = body.volume;
        float top = -std::numeric_limits<float>::max();
        for (const MeshVertex& v : mesh.vertices) top = std::max(top, v.position.z);
        for (const MeshVertex& v : mesh.vertices)
            if (v.position.z > top - 0.001f) out.apex.push_back(v.position);
        return out;
    };
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle})
        for (float wall : {0.6f, 1.2f}) {
            const Built reference = build(kind, wall, 180);
            for (int points : {64, 97, 180, 720}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << ", wall " << wall << ", " << points << " points");
                const Built b = points == 180 ? reference : build(kind, wall, points);
                EXPECT_NEAR(b.volume / reference.volume, 1.0, 0.006) << b.volume << " against " << reference.volume;
                ASSERT_EQ(b.apex.size(), 1u) << "the roof's top is a ridge, not a point";
                EXPECT_LT(std::hypot(b.apex[0].x - 20.0f, b.apex[0].y - 20.0f), 0.05f)
                    << "apex at " << b.apex[0].x << ", " << b.apex[0].y;
            }
        }
}

// A bar, drawn or a font's, under both steeple roofs and with both walls is a closed body
// under a hip roof: its ridge runs along the bar's middle, at the body's full height, from
// half the bar's width in from one end to half its width in from the other. A drawn
// rectangle reaches the roof as its four corners, and the stroke ends were pruned from both
// ends until they met: every one of these bars had a single top point in its middle.
TEST(SteepleBars, RidgeRunsAlongTheMiddle) {
    if (!std::filesystem::exists(kLiberationSans)) GTEST_SKIP() << kLiberationSans << " is not installed";
    auto drawn = [](double width, double length) {
        const auto at = [](double mm) { return static_cast<ClipperLibX::cInt>(std::llround(mm * 1000.0)); };
        IntPath path;
        path.emplace_back(at(10.0), at(10.0));
        path.emplace_back(at(10.0 + width), at(10.0));
        path.emplace_back(at(10.0 + width), at(10.0 + length));
        path.emplace_back(at(10.0), at(10.0 + length));
        return IntPaths{path};
    };
    struct Bar {
        const char* name;
        IntPaths paths;
    };
    const std::vector<Bar> bars = {
        {"drawn 3 x 18", drawn(3.0, 18.0)},
        {"drawn 6 x 3", drawn(6.0, 3.0)},
        {"drawn 9 x 3", drawn(9.0, 3.0)},
        {"Liberation Sans l", glyphOf(kLiberationSans, U'l', 33.7)},  // 2.96 x 24.42 mm
        {"Liberation Sans -", glyphOf(kLiberationSans, U'-', 33.7)},  // 8.23 x 2.63 mm
    };
    for (const Bar& bar : bars) {
        ASSERT_EQ(bar.paths.size(), 1u) << bar.name;
        double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const IntPoint& q : bar.paths[0]) {
            x0 = std::min(x0, q.X / 1000.0), x1 = std::max(x1, q.X / 1000.0);
            y0 = std::min(y0, q.Y / 1000.0), y1 = std::max(y1, q.Y / 1000.0);
        }
        const bool upright = y1 - y0 > x1 - x0;
        const double length = upright ? y1 - y0 : x1 - x0, width = upright ? x1 - x0 : y1 - y0;
        const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
        for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle})
            for (float wall : {0.6f, 1.2f}) {
                SCOPED_TRACE(testing::Message() << bar.name << ", kind " << kind << ", wall " << wall);
                BodyParams p = designDefaults(kind, false);
                p.wallWidth = wall;
                const BuiltLetters built = buildLetters({bar.paths}, 1.0f, p, Color4B(200, 200, 200, 255));
                ASSERT_EQ(built.items.size(), 1u);
                const BodyMesh& mesh = built.items[0].mainMesh;
                const auto body = testkit::auditClosedBody(mesh);
                EXPECT_TRUE(body.ok) << body.message;
                float top = -std::numeric_limits<float>::max();
                for (const MeshVertex& v : mesh.vertices) top = std::max(top, v.position.z);
                EXPECT_NEAR(top, p.letterHeight, 0.001f);
                // The ridge: every vertex at the top, measured along the bar and across it.
                double low = std::numeric_limits<double>::max(), high = -low, off = 0.0;
                for (const MeshVertex& v : mesh.vertices) {
                    if (v.position.z < top - 0.001f) continue;
                    const double along = upright ? v.position.y - cy : v.position.x - cx;
                    const double across = upright ? v.position.x - cx : v.position.y - cy;
                    low = std::min(low, along), high = std::max(high, along);
                    off = std::max(off, std::fabs(across));
                }
                EXPECT_NEAR(high - low, length - width, 0.1) << "ridge from " << low << " to " << high;
                EXPECT_NEAR(high + low, 0.0, 0.1) << "the ridge is not centred along the bar";
                EXPECT_LT(off, 0.05) << "the ridge leaves the bar's middle";
            }
    }
}

// "碼" of Noto Sans CJK Bold in both steeple roofs at ems a tenth of a millimetre apart: every
// body is closed, and its volume follows the plain body's from size to size. The inner roof
// once failed to cut at one size and not at the next, where a flank from the outline to the
// ridge had been aimed through a corner of the inner outline that it only touched (41.8 mm):
// that body had its roof solid from the wall top up, 17 % more plastic. QV_CJK_SWEEP=wide
// builds twenty sizes from 41.0 mm instead of that one and the one before.
TEST(SteepleCjkSizes, VolumeFollowsTheSize) {
    const char* font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed (fonts-noto-cjk)";
    const char* sweep = std::getenv("QV_CJK_SWEEP");
    const bool wide = sweep && std::string(sweep) == "wide";
    std::vector<double> ems;
    for (int i = wide ? 0 : 7; i < (wide ? 20 : 9); ++i) ems.push_back(41.0 + 0.1 * i);
    for (int kind : {kProfileSteepleArc, kProfileSteepleTriangle}) {
        double lastShare = 0.0;
        for (double em : ems) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", em " << em << " mm");
            const IntPaths letter = glyphOf(font, U'\u78bc', em);
            ASSERT_FALSE(letter.empty());
            double volumes[2] = {0.0, 0.0};
            for (int k = 0; k < 2; ++k) {
                const BodyParams p = designDefaults(k == 0 ? kProfilePlain : kind, false);
                const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
                ASSERT_EQ(built.items.size(), 1u) << built.refused.at(0).why.detail;
                auto body = testkit::auditClosedBody(built.items[0].mainMesh);
                EXPECT_TRUE(body.ok) << body.message;
                volumes[k] = body.volume;
                if (wide && k == 1)
                    std::printf("kind %d em %.1f: %zu faces, %.1f mm3 (plain %.1f mm3)\n", kind, em, body.faceCount,
                                body.volume, volumes[0]);
            }
            // From one size to the next the share changes by a few tenths of a percent.
            const double share = volumes[1] / volumes[0];
            if (lastShare > 0.0) {
                EXPECT_NEAR(share / lastShare, 1.0, 0.03);
            }
            lastShare = share;
        }
    }
}

}  // namespace
