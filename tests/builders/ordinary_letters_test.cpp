// Ordinary letters of installed fonts through the Build button's call (buildLetters) with
// the design screen's first-start values: each builds a closed body or is refused for a
// reason the person can act on, never for a fault of the program.
//
// The rows are letters the builders once left open ("the body is open"): an inset whose
// stroke nearly runs out ends in a tip a few micrometres wide that the cleaning folded
// over itself, or leaves a ring of the stroke so thin that the hole seed of its
// triangulation landed on the other side of it; a bulge slice whose cleaning left a point
// exactly on a straight side, which one strip kept and the next one's union dropped; a rim
// inset whose two sides, almost parallel and micrometres apart along a stroke, crossed
// once rounded to whole units.
// The sweeps sample CJK fonts in both side-bump kinds and serif fonts in the up-bump kind;
// QV_FULL_SWEEP=1 builds every letter at every em instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "builder_fixtures.h"
#include "builders/letter_build.h"
#include "glyph_outline.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

const char* const kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* const kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const kDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char* const kArphicSung = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";
const char* const kArphicKai = "/usr/share/fonts/truetype/arphic-gkai00mp/gkai00mp.ttf";

// The design screen's first-start values: letter height 30, wall and pen 0.6, up-bump 2,
// side bump 5 deep between straight bands of 2, plain top and bottom.
BodyParams firstStartValues(int kind) {
    BodyParams p;
    p.kind = kind;
    p.letterHeight = 30.0f;
    p.wallWidth = 0.6f;
    p.penWidth = 0.6f;
    if (kind == kProfileUpBump) p.upBumpHeight = 2.0f;
    if (kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle) {
        p.sideBumpRadius = 5.0f;
        p.sideBumpUpperHeight = 2.0f;
        p.sideBumpLowerHeight = 2.0f;
    }
    return p;
}

std::string hex(char32_t ch) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(ch));
    return text;
}

// Builds the letters in one call and checks every outcome: a built body passes the mesh
// audit (as built and welded by position), a refused letter names a reason that is not a
// program fault. Returns how many were built.
int buildAndAudit(const std::vector<IntPaths>& letters, const std::vector<std::string>& names, int kind) {
    const BuiltLetters built = buildLetters(letters, 1.0f, firstStartValues(kind), Color4B(200, 200, 200, 255));
    for (const RefusedLetter& r : built.refused) {
        EXPECT_TRUE(r.why.impossible()) << names.at(r.letter) << ": " << r.why.detail;
    }
    for (const ModelItem& item : built.items) {
        const auto body = testkit::auditClosedBody(item.mainMesh);
        EXPECT_TRUE(body.ok) << "kind " << kind << "\n" << body.message;
        const auto welded = testkit::auditClosedBody(testkit::weldedByPosition(item.mainMesh));
        EXPECT_TRUE(welded.ok) << "kind " << kind << "\n" << welded.message;
    }
    EXPECT_EQ(built.items.size() + built.refused.size(), letters.size());
    return static_cast<int>(built.items.size());
}

TEST(OrdinaryLetters, OnceOpenLettersBuildClosedBodies) {
    struct Row {
        const char* font;
        double em;
        char32_t ch;
        int kind;
    };
    const Row rows[] = {
        // A rim inset whose tip the cleaning folded over itself.
        {kLiberationSerif, 42.0, U'O', kProfileUpBump},
        {kDejaVuSerif, 45.9, U'O', kProfileUpBump},
        // The ring under the ceiling a few micrometres thin at the thin bottom stroke.
        {kLiberationSerif, 42.1, U'O', kProfileUpBump},
        // A rim inset along a stroke a hair wider than the rim, rounded into a path that
        // crosses itself: the low ring's hole seed reached one side of the crossing only.
        {kDejaVuSerif, 50.0, U'k', kProfileUpBump},
        // Bulge slices with a point left on a straight side.
        {kMicroHei, 55.0, U'\uD60A', kProfileSideBumpArc},
        {kMicroHei, 55.0, U'\uD60A', kProfileSideBumpTriangle},
        {kMicroHei, 55.0, U'\uADAC', kProfileSideBumpArc},
        {kMicroHei, 55.0, U'\uBE8C', kProfileSideBumpTriangle},
    };
    for (const Row& row : rows) {
        const std::string where = std::string(row.font) + " " + std::to_string(row.em) + " mm " + hex(row.ch) +
                                  " kind " + std::to_string(row.kind);
        if (!std::filesystem::exists(row.font)) {
            std::printf("font not installed, row left out: %s\n", where.c_str());
            continue;
        }
        SCOPED_TRACE(where);
        glyphs::Font font(row.font);
        IntPaths letter;
        ASSERT_TRUE(font.glyph(row.ch, row.em, letter));
        EXPECT_EQ(buildAndAudit({letter}, {where}, row.kind), 1);
    }
}

struct SweepFont {
    const char* path;
    const char32_t* letters;  // Hangul and Hanzi the font has
};

const SweepFont kSweepFonts[] = {
    {kMicroHei, U"\uD55C\uAE00\uD60A\uBE8C\uC0AC\uB791\u6C38\u9F8D\u570B\u66F8"},
    {kDroidFallback, U"\uD55C\uAE00\uD60A\uBE8C\uC0AC\uB791\u6C38\u9F8D\u570B\u66F8"},
    {kArphicSung, U"\u6C38\u5B57\u516B\u6CD5\u9F99\u51E4\u56FD\u9645\u7535\u8BDD"},
    {kArphicKai, U"\u6C38\u5B57\u516B\u6CD5\u9F99\u51E4\u56FD\u9645\u7535\u8BDD"},
};
const double kSweepEms[] = {48.5, 54.0, 60.0};

class CjkSideBumpSweep : public testing::TestWithParam<std::tuple<int, int>> {};

// Sampled: each font and kind builds one letter at each em (rotating through the font's
// letters), all in one call as the Build button would.
TEST_P(CjkSideBumpSweep, NoProgramFaults) {
    const auto [fontIndex, kind] = GetParam();
    const SweepFont& sweep = kSweepFonts[fontIndex];
    if (!std::filesystem::exists(sweep.path)) GTEST_SKIP() << "font not installed: " << sweep.path;
    glyphs::Font font(sweep.path);
    ASSERT_TRUE(font.ok()) << sweep.path;
    const std::u32string letters(sweep.letters);
    const bool full = std::getenv("QV_FULL_SWEEP") != nullptr;
    std::vector<IntPaths> outlines;
    std::vector<std::string> names;
    int turn = fontIndex * 3 + kind;
    for (double em : kSweepEms) {
        for (std::size_t k = 0; k < (full ? letters.size() : 1u); ++k, ++turn) {
            const char32_t ch = full ? letters[k] : letters[static_cast<std::size_t>(turn * 7) % letters.size()];
            IntPaths outline;
            ASSERT_TRUE(font.glyph(ch, em, outline)) << hex(ch);
            outlines.push_back(std::move(outline));
            names.push_back(std::string(sweep.path) + " " + std::to_string(em) + " mm " + hex(ch) + " kind " +
                            std::to_string(kind));
        }
    }
    const int built = buildAndAudit(outlines, names, kind);
    std::printf("%s kind %d: %d of %zu built\n", sweep.path, kind, built, outlines.size());
    EXPECT_GT(built, 0);
}

std::string sweepName(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    const char* const fonts[] = {"MicroHei", "DroidFallback", "ArphicSung", "ArphicKai"};
    return std::string(fonts[std::get<0>(info.param)]) +
           (std::get<1>(info.param) == kProfileSideBumpArc ? "Arc" : "Triangle");
}

INSTANTIATE_TEST_SUITE_P(FontsAndKinds, CjkSideBumpSweep,
                         testing::Combine(testing::Range(0, 4),
                                          testing::Values(int{kProfileSideBumpArc}, int{kProfileSideBumpTriangle})),
                         sweepName);

class SerifUpBumpSweep : public testing::TestWithParam<int> {};

// Every printable ASCII letter of two serif fonts in the up-bump kind over an em of 45-55 mm,
// where the rim's insets run along strokes about as wide as the rim. Sampled: five letters
// at each of three ems, rotating through the letters; in full every letter every 0.1 mm.
TEST_P(SerifUpBumpSweep, NoProgramFaults) {
    const char* const path = GetParam() == 0 ? kDejaVuSerif : kLiberationSerif;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "font not installed: " << path;
    glyphs::Font font(path);
    ASSERT_TRUE(font.ok()) << path;
    const bool full = std::getenv("QV_FULL_SWEEP") != nullptr;
    std::vector<double> ems;
    if (full)
        for (int tenth = 450; tenth <= 550; ++tenth) ems.push_back(tenth / 10.0);
    else
        ems = {45.3, 50.0, 54.7};
    int built = 0, tried = 0, turn = GetParam() * 11;
    for (double em : ems) {
        std::vector<IntPaths> outlines;
        std::vector<std::string> names;
        for (int k = 0; k < (full ? 94 : 5); ++k, ++turn) {
            const char32_t ch = static_cast<char32_t>(U'!' + (full ? k : (turn * 37) % 94));
            IntPaths outline;
            ASSERT_TRUE(font.glyph(ch, em, outline)) << hex(ch);
            outlines.push_back(std::move(outline));
            names.push_back(std::string(path) + " " + std::to_string(em) + " mm " + hex(ch));
        }
        built += buildAndAudit(outlines, names, kProfileUpBump);
        tried += static_cast<int>(outlines.size());
    }
    std::printf("%s up-bump: %d of %d built\n", path, built, tried);
    EXPECT_GT(built, 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, SerifUpBumpSweep, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "DejaVuSerif" : "LiberationSerif");
                         });

}  // namespace
