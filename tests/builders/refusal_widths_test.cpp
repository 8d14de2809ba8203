// The widths a refusal tells: those of the letter as drawn, to within 0.005 mm, whatever
// the number of points its curves were drawn with. Round dots a hair narrower and a hair
// wider than what each part needs, drawn with 64 to 721 points, against the drawn
// polygon's own width (the diameter of the circle inside it, d cos(pi / n)) and against
// the polygon library's insets of the dot (testkit::widestStrokeMismatch). Before, the
// widths were measured on the outline cleaned from the drawing, which cuts a small curve's
// chords a few hundredths deeper by as much as its number of points lets it: a 2.42 mm dot
// was "at most 2.40 mm wide" for a rim that needs 2.40 mm, and the fillet named a need of
// 4.00 or 4.32 mm for the same dot with one point more or less. QV_WIDTH_TABLE=1 prints
// the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder_fixtures.h"
#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "testkit/stroke_widths.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

IntPaths dot(double diameter, int points) {
    IntPath path;
    for (int i = 0; i < points; ++i) {
        const double a = 2.0 * M_PI * i / points;
        path.emplace_back(std::llround(20000.0 + 500.0 * diameter * std::cos(a)),
                          std::llround(20000.0 + 500.0 * diameter * std::sin(a)));
    }
    return IntPaths{path};
}

// The panel's block for a kind, parts and wall; `more` changes it past what the panel
// gives (a block the builders may still be handed, from a file or another caller).
BodyParams panelBlock(int kind, int up, int down, float wall, bool grownTop = false,
                      void (*more)(BodyParams&) = nullptr) {
    BodyParams wanted;
    wanted.kind = kind;
    wanted.leanTopEnd = grownTop ? 1 : 0;
    wanted.upMode = up;
    wanted.downMode = down;
    wanted.wallWidth = wall;
    BodyParams p = checkBodyParams(wanted).params;
    if (more) more(p);
    return p;
}

// A lean whose top fillet and straight band stand taller than the letter (no panel offers
// the fillet on a lean): the lean shrinks the end it would grow, by 0.36 mm on each side.
void shrinkingLean(BodyParams& p) {
    p.upMode = kUpFillet;
    p.letterHeight = 14.0f;
    p.leanAngle = 20.0f;
    p.leanDistance = 7.0f;
    p.filletRadius = 8.0f;
}

// The width the words name and the need they name, when they name both.
bool widthsInWords(const std::string& detail, float& width, float& need) {
    for (const char* form : {"the strokes are at most %f mm wide; %*[^0-9]%f", "the widest stroke is %f mm, about the %f",
                             "a stroke is only %f mm wide; %*[^0-9]%f", "a stroke is %f mm wide, about the %f"}) {
        const char* from = std::strstr(detail.c_str(), std::string(form).substr(0, std::strcspn(form, "%")).c_str());
        if (from && std::sscanf(from, form, &width, &need) == 2) return true;
    }
    return false;
}

TEST(RefusalWidths, ARoundDotIsToldItsDrawnWidthWhateverItsPoints) {
    struct Row {
        const char* part;
        int kind, up, down;
        float wall;
        std::vector<double> diameters;
        bool grownTop = false;
        void (*more)(BodyParams&) = nullptr;
    };
    const std::vector<Row> rows = {
        {"walls", kProfilePlain, kUpPlain, kDownPlain, 1.2f, {2.38, 2.42, 2.45}},
        {"up-bump rim, wall 0.6", kProfileUpBump, kUpPlain, kDownPlain, 0.6f, {2.38, 2.42, 2.45}},
        {"up-bump rim", kProfileUpBump, kUpPlain, kDownPlain, 1.2f, {3.55, 3.62, 3.68}},
        {"fillet", kProfilePlain, kUpFillet, kDownPlain, 0.6f, {4.10, 4.30, 4.36}},
        {"step top", kProfilePlain, kUpStep, kDownPlain, 1.2f, {4.15, 4.22}},
        {"step bottom", kProfilePlain, kUpPlain, kDownStep, 1.2f, {4.20, 4.27}},
        {"lean step ledge", kProfileLean, kUpStep, kDownPlain, 1.2f, {3.45, 3.52}},
        // The leaning body's bottom end is the letter grown by the lean: its strokes are
        // told as drawn, and the need less twice the growth.
        {"lean step bottom", kProfileLean, kUpPlain, kDownStep, 0.6f, {1.2, 1.5}},
        // The plain end of a leaning body is the letter's own outline, inset by the wall:
        // its strokes are told as drawn, at the limit where they are as wide as the need.
        {"lean plain top", kProfileLean, kUpPlain, kDownPlain, 1.5f, {2.95, 3.02}},
        {"lean plain bottom", kProfileLean, kUpPlain, kDownPlain, 1.5f, {2.95, 3.02}, true},
        // Nothing is left of the end the lean shrinks: the need is twice the shrinking.
        {"lean shrunk end", kProfileLean, kUpPlain, kDownPlain, 0.6f, {0.70, 0.74}, false, shrinkingLean},
        {"steeple walls", kProfileSteepleArc, kUpPlain, kDownPlain, 1.2f, {2.38, 2.42}},
    };
    const bool table = std::getenv("QV_WIDTH_TABLE") != nullptr;
    for (const Row& row : rows) {
        const BodyParams p = panelBlock(row.kind, row.up, row.down, row.wall, row.grownTop, row.more);
        for (const double diameter : row.diameters) {
            float need = NAN;
            std::string line;
            for (const int points : {64, 97, 180, 719, 720, 721}) {
                SCOPED_TRACE(testing::Message() << row.part << ", " << diameter << " mm, " << points << " points");
                const IntPaths letter = dot(diameter, points);
                const BuiltLetters built = buildLetters({letter}, 1.0f, p, Color4B(200, 200, 200, 255));
                if (built.refused.empty()) {
                    line += " | built";
                    continue;
                }
                const Refusal& why = built.refused[0].why;
                ASSERT_NE(why.kind, RefusalKind::ProgramFault) << why.detail;
                // A dot is one stroke: never "some strokes", and never without its width, a
                // step's at the limit too.
                EXPECT_NE(why.kind, RefusalKind::SomeStrokesTooNarrow) << why.detail;
                EXPECT_TRUE(std::isfinite(why.measuredMm)) << why.detail;
                const double drawn = diameter * std::cos(M_PI / points);
                // One need for the dot, whatever its points.
                if (std::isnan(need)) need = why.neededMm;
                EXPECT_EQ(why.neededMm, need) << why.detail;
                if (std::isfinite(why.measuredMm)) {
                    EXPECT_NEAR(why.measuredMm, drawn, 0.005) << why.detail;
                    const std::string mismatch = testkit::widestStrokeMismatch(letter, why.measuredMm);
                    EXPECT_TRUE(mismatch.empty()) << mismatch << ": " << why.detail;
                }
                float inWords = NAN, needInWords = NAN;
                // The words name the stroke's width and the need, whatever part refused it.
                const bool named = widthsInWords(why.detail, inWords, needInWords);
                EXPECT_TRUE(named) << why.detail;
                if (named) {
                    // To the hundredth; a stroke narrower than the need never shown as wide
                    // as it, one at the limit never shown narrower.
                    EXPECT_NEAR(inWords, drawn, 0.0101) << why.detail;
                    if (why.kind == RefusalKind::StrokesAtTheLimit || !(drawn < why.neededMm)) {
                        EXPECT_GE(inWords, needInWords) << why.detail;
                    } else {
                        EXPECT_LT(inWords, needInWords) << why.detail;
                    }
                }
                char cell[96];
                std::snprintf(cell, sizeof cell, " | %.3f: %.4f %.2f", drawn, static_cast<double>(why.measuredMm),
                              static_cast<double>(inWords));
                line += cell;
            }
            if (table)
                std::printf("%-22s %.2f need %.3f%s\n", row.part, diameter, static_cast<double>(need), line.c_str());
        }
    }
}

// Points added on a dot's sides, each on the line between two of its points, change
// nothing the refusal tells.
TEST(RefusalWidths, PointsAddedOnTheSidesChangeNothing) {
    auto withPointsOnSides = [](const IntPaths& in, int perSide) {
        IntPath out;
        const IntPath& p = in[0];
        for (std::size_t i = 0; i < p.size(); ++i) {
            const IntPoint &u = p[i], &v = p[(i + 1) % p.size()];
            for (int k = 0; k <= perSide; ++k) {
                const ClipperLib::cInt x = u.X + (v.X - u.X) * k / (perSide + 1), y = u.Y + (v.Y - u.Y) * k / (perSide + 1);
                // Only points that lie exactly on the side.
                if ((x - u.X) * (v.Y - u.Y) == (y - u.Y) * (v.X - u.X)) out.emplace_back(x, y);
            }
        }
        return IntPaths{out};
    };
    struct Row {
        const char* part;
        int kind;
        float wall;
        double diameter;
    };
    for (const Row& row : {Row{"walls", kProfilePlain, 1.2f, 2.38}, Row{"up-bump rim", kProfileUpBump, 0.6f, 2.42},
                           Row{"up-bump rim", kProfileUpBump, 1.2f, 3.55}}) {
        SCOPED_TRACE(testing::Message() << row.part << ", " << row.diameter << " mm");
        const BodyParams p = panelBlock(row.kind, kUpPlain, kDownPlain, row.wall);
        const IntPaths plain = dot(row.diameter, 64);
        const BuiltLetters first = buildLetters({plain}, 1.0f, p, Color4B(200, 200, 200, 255));
        ASSERT_EQ(first.refused.size(), 1u);
        for (const int perSide : {1, 3}) {
            const BuiltLetters more =
                buildLetters({withPointsOnSides(plain, perSide)}, 1.0f, p, Color4B(200, 200, 200, 255));
            ASSERT_EQ(more.refused.size(), 1u);
            EXPECT_EQ(more.refused[0].why.detail, first.refused[0].why.detail);
            EXPECT_NEAR(more.refused[0].why.measuredMm, first.refused[0].why.measuredMm, 0.001f);
            EXPECT_EQ(more.refused[0].why.kind, first.refused[0].why.kind);
        }
    }
}

// The check the width tests rely on tells a true width from a wrong one: a 1 mm stroke is
// not 3 mm wide, nor 0.9 mm; a frame of 1.5 mm strokes is widest at its corners (the circle
// there touches both outer sides and the inner corner); a round dot is as wide as the
// circle inside its polygon.
TEST(RefusalWidths, TheWidestStrokeCheckRefusesAWrongWidth) {
    const IntPaths bar{rect(0, 0, 20, 1)};
    const IntPaths frame{rect(0, 0, 10, 10), rect(1.5, 1.5, 8.5, 8.5, true)};
    const IntPaths round = dot(2.42, 64);
    const double roundWidth = 2.42 * std::cos(M_PI / 64);
    struct Case {
        const char* name;
        IntPaths outline;
        double width;
        bool right;
    };
    const double frameWidth = 3.0 * std::sqrt(2.0) / (1.0 + std::sqrt(2.0));
    const std::vector<Case> cases = {
        {"a 1 mm bar, 1 mm", bar, 1.0, true},
        {"a 1 mm bar, 3 mm", bar, 3.0, false},
        {"a 1 mm bar, 0.9 mm", bar, 0.9, false},
        {"a 1.5 mm frame, as wide as its corners", frame, frameWidth, true},
        {"a 1.5 mm frame, 1.5 mm", frame, 1.5, false},
        {"a round dot, its polygon's width", round, roundWidth, true},
        {"a round dot, its diameter less 0.025 mm", round, 2.42 - 0.025, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testkit::widestStrokeMismatch(c.outline, static_cast<float>(c.width)).empty(), c.right);
    }
}

}  // namespace
