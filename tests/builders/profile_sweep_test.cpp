// The sweep: letters of real fonts at ems from 20 to 300 mm, in every profile kind, with
// every top and bottom mode the parameter panels offer for it, at the panels' defaults and
// at their limits. A letter either builds a body that passes the independent mesh audit,
// or it is refused because its strokes are too thin for what the parameters ask, which is
// checked here with Clipper directly. Nothing is refused by the builders' own final check.
//
// The grid is sampled: every kind with every parameter set and each of its top and bottom
// modes, once, with the font, em and letter rotating through their lists.
// QV_SWEEP_SAMPLES=n builds n samples of every mode pair instead, and QV_FULL_SWEEP=1 every
// letter of every combination (hours in a release build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "builder_fixtures.h"
#include "builders/model3d_base.h"
#include "glyph_outline.h"
#include "testkit/fixture_block.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

struct Modes {
    int up;
    int down;
    std::uint8_t outward = 1;
};

// The mode pairs the panels let a person choose for each kind (the top and bottom buttons
// each kind leaves enabled, or none selected). Every pair, or (everyPair false) every top
// and every bottom at least once, paired off with a shift so that other panels meet other
// pairs.
std::vector<Modes> offeredModes(int kind, bool everyPair, int shift) {
    std::vector<int> tops{kUpPlain}, bottoms{kDownPlain};
    bool widen = false;
    switch (kind) {
        case kProfilePlain:
            tops = {kUpPlain, kUpStep, kUpBoard, kUpFillet};
            bottoms = {kDownPlain, kDownBoard, kDownStep};
            widen = true;
            break;
        case kProfileLean:
            tops = {kUpPlain, kUpStep};
            bottoms = {kDownPlain, kDownBoard, kDownStep};
            break;
        case kProfileUpBump:
            bottoms = {kDownPlain, kDownBoard, kDownStep};
            widen = true;
            break;
        case kProfileSideBumpArc:
        case kProfileSideBumpTriangle:
            tops = {kUpPlain, kUpStep, kUpBoard};
            bottoms = {kDownPlain, kDownBoard, kDownStep};
            break;
        case kProfileSteepleArc:
        case kProfileSteepleTriangle:
            bottoms = {kDownPlain, kDownStep};
            break;
        default:
            break;
    }
    std::vector<Modes> downs;
    for (int down : bottoms) downs.push_back({kUpPlain, down});
    if (widen) {
        downs.push_back({kUpPlain, kDownWidened, 1});
        downs.push_back({kUpPlain, kDownWidened, 0});
    }
    std::vector<Modes> out;
    if (everyPair) {
        for (int up : tops)
            for (Modes m : downs) out.push_back({up, m.down, m.outward});
        return out;
    }
    const std::size_t count = std::max(tops.size(), downs.size());
    for (std::size_t j = 0; j < count; ++j) {
        const Modes& m = downs[(j + static_cast<std::size_t>(shift)) % downs.size()];
        out.push_back({tops[j % tops.size()], m.down, m.outward});
    }
    return out;
}

// What the panels hold: their first-start defaults, and their limits.
struct Panel {
    const char* name;
    float height, pen, wall;
    float topBoard, bottomBoard, topStep, bottomStep, stepWidth, widen, fillet;
    float leanAngle, leanDistance, upBump, bumpDepth, bumpUpper, bumpLower, slope, steeple;
};

const Panel kPanels[] = {
    {"defaults", 30, 0.6f, 0.6f, 1, 1, 3, 3, 0.6f, 1, 2, 1, 0, 2, 5, 2, 2, 15, 5},
    // The side bump of the issue that made bulges fail: a wider wall on a lower letter.
    {"wide wall", 20, 0.6f, 1.2f, 1, 1, 3, 3, 0.6f, 1, 2, 1, 0, 2, 5, 2, 2, 10, 5},
    {"upper limits", 100, 0.8f, 4.0f, 5, 5, 10, 10, 2.4f, 3, 8, 20, 10, 10, 10, 10, 10, 99, 10},
    {"lower limits", 5, 0.6f, 0.6f, 1, 1, 1, 1, 0.6f, 0.6f, 1, 1, 2.5f, 1, 1, 0, 0, 1, 5},
};

// The parameter block as the design screen gathers it from the panel: the step and board
// fields clamped to the letter height as the screen clamps them, only the chosen kind's
// profile values filled.
BodyParams gather(const Panel& panel, int kind, const Modes& m) {
    BodyParams p = qv::testkit::fixtureBlock();
    const float H = panel.height;
    p.kind = kind;
    p.letterHeight = H;
    p.penWidth = panel.pen;
    p.wallWidth = panel.wall;
    p.upMode = m.up;
    p.downMode = m.down;
    p.widenOutward = m.outward;
    p.upStepHeight = p.upStepWidth = p.topBoardHeight = p.filletRadius = 0.0f;
    p.downStepHeight = p.downStepWidth = p.bottomBoardHeight = p.widenWidth = 0.0f;
    const bool sideBump = kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle;
    const float stepField = std::min(sideBump ? std::min(H - 0.05f, 10.0f) : (H - 0.1f) * 0.5f, panel.topStep);
    const float downStepField = std::min(sideBump ? std::min((H - 0.1f) * 0.5f, 10.0f) : (H - 0.1f) * 0.5f, panel.bottomStep);
    if (m.up == kUpStep) {
        p.upStepWidth = panel.stepWidth;
        p.upStepHeight = std::min(stepField, H * 0.5f - 2.0f * panel.stepWidth);
        if (p.upStepHeight < 0.01f) p.upMode = kUpPlain;  // the screen refuses such a step
    } else if (m.up == kUpBoard) {
        p.topBoardHeight = std::min(std::min(panel.topBoard, (H - 0.1f) * 0.5f), H - 4.0f);
    } else if (m.up == kUpFillet) {
        p.filletRadius = std::min(panel.fillet, H - 4.0f);
    }
    if (m.down == kDownStep) {
        p.downStepWidth = panel.stepWidth;
        p.downStepHeight = std::min(downStepField, H * 0.5f - 2.0f * panel.stepWidth);
        p.bottomStepAccepted = 1;
        if (p.downStepHeight < 0.01f) {
            p.downMode = kDownPlain;
            p.downStepHeight = 0.0f;
            p.bottomStepAccepted = 0;
        }
    } else if (m.down == kDownBoard) {
        p.bottomBoardHeight = std::min(std::min(panel.bottomBoard, (H - 0.1f) * 0.5f), H - 4.0f);
    } else if (m.down == kDownWidened) {
        p.widenWidth = panel.widen;
    }
    switch (kind) {
        case kProfileLean:
            p.leanOn = 1;
            p.leanAngle = panel.leanAngle;
            p.leanDistance = std::min(panel.leanDistance, std::min(H * 0.5f, 10.0f));
            break;
        case kProfileUpBump: p.upBumpHeight = panel.upBump; break;
        case kProfileSideBumpArc:
        case kProfileSideBumpTriangle:
            p.sideBumpRadius = panel.bumpDepth;
            p.sideBumpUpperHeight = panel.bumpUpper;
            p.sideBumpLowerHeight = panel.bumpLower;
            break;
        case kProfileSlope: p.slopeHeight = std::min(panel.slope, H - 1.0f); break;
        case kProfileSteepleArc:
        case kProfileSteepleTriangle: p.steepleValue = panel.steeple; break;
        default: break;
    }
    return p;
}

const char* const kFonts[] = {glyphs::kDejaVuSans, glyphs::kDejaVuSansBold, glyphs::kLiberationSans};
const double kEms[] = {20.0, 35.0, 60.0, 120.0, 300.0};
constexpr int kLetterCount = 94;  // the printable ASCII characters, '!' to '~'

double insetArea(const IntPaths& letter, float inset) {
    double area = 0.0;
    for (const ClipperLib::Path& p : insetOf(letter, inset)) area += ClipperLib::Area(p) / 1e6;
    return area;
}

// A refusal the letter's shape justifies, checked with Clipper directly: the part needs a
// stroke wider than any the letter has, so its inset leaves nothing, and the widest stroke
// named is the letter's own. The builders clean every offset at 0.05 mm, which drops
// crumbs of a stroke that far narrower than the inset: the insets here allow for it.
// Refusals for levels that cross (a top and bottom taller than the letter) name the
// parameters, not the letter, and are taken as they are.
testing::AssertionResult impossibleRefusal(const IntPaths& letter, const std::string& failure) {
    const auto number = [&](const std::string& before, float& value) {
        const std::size_t at = failure.find(before);
        if (at == std::string::npos) return false;
        value = std::strtof(failure.c_str() + at + before.size(), nullptr);
        return true;
    };
    constexpr float kClean = 0.05f;
    constexpr double kCrumbs = 0.01;  // mm2
    float widest = 0.0f, needed = 0.0f, offset = 0.0f;
    if (number("the strokes are at most ", widest) && number(" needs at least ", needed)) {
        if (!(needed >= widest)) return testing::AssertionFailure() << "refused, but wide enough: " << failure;
        if (insetArea(letter, 0.5f * widest + kClean) > kCrumbs)
            return testing::AssertionFailure() << "refused, but a wider stroke is there: " << failure;
        if (!(insetArea(letter, 0.5f * widest - kClean) > 0.0))
            return testing::AssertionFailure() << "refused, but the widest stroke is narrower: " << failure;
        return testing::AssertionSuccess();
    }
    // A stroke about as wide as the need, whose inset kept only a sliver the cleaning took:
    // nothing but crumbs is left past the need, or an inset near it loses or splits a piece.
    if ((number("the widest stroke is ", widest) || number("a stroke is ", widest)) &&
        number(", about the ", needed)) {
        if (!(insetArea(letter, 0.5f * widest - kClean) > 0.0))
            return testing::AssertionFailure() << "refused, but the stroke named is narrower: " << failure;
        if (!(widest >= needed - 0.01f))
            return testing::AssertionFailure() << "refused at the limit, but narrower than the need: " << failure;
        if (insetArea(letter, 0.5f * needed + kClean) <= kCrumbs) return testing::AssertionSuccess();
        const auto paths = [](const ClipperLib::Paths& region) {
            std::size_t n = 0;
            for (const ClipperLib::Path& q : region) n += std::fabs(ClipperLib::Area(q)) > 1e4;
            return n;
        };
        const std::size_t letterPaths = paths(unitedOf(letter));
        for (float d = 0.5f * widest - kClean; d <= 0.5f * needed + kClean; d += 0.01f)
            if (paths(insetOf(letter, d)) != letterPaths) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "refused at the limit, but the strokes are wide enough: " << failure;
    }
    if (number("a stroke is only ", widest) && number(" needs at least ", needed)) {
        // Some inset short of the one needed loses or splits a stroke: the outline's paths
        // do not all survive it (paths of crumbs not counted).
        const auto paths = [](const ClipperLib::Paths& region) {
            std::size_t n = 0;
            for (const ClipperLib::Path& q : region) n += std::fabs(ClipperLib::Area(q)) > 1e4;
            return n;
        };
        const std::size_t letterPaths = paths(unitedOf(letter));
        bool changed = false;
        for (float d = std::max(0.0f, 0.5f * widest - kClean); d <= 0.5f * needed + kClean && !changed; d += 0.02f)
            changed = paths(insetOf(letter, d)) != letterPaths;
        if (!(needed >= widest) || !changed)
            return testing::AssertionFailure() << "refused, but every stroke is wide enough: " << failure;
        return testing::AssertionSuccess();
    }
    if (number("nothing is left of the outline offset by ", offset)) {
        if (!(offset < 0.0f)) return testing::AssertionFailure() << "refused for an outward offset: " << failure;
        if (insetArea(letter, -offset + kClean) > kCrumbs)
            return testing::AssertionFailure() << "refused, but the letter survives that inset: " << failure;
        return testing::AssertionSuccess();
    }
    if (failure.rfind("levels: ", 0) == 0 || failure.rfind("levels after the parts: ", 0) == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "refused: " << failure;
}

// One built letter checked: either a body that passes the audits or a refusal the letter's
// shape justifies. Returns whether it was built.
bool checkLetter(const IntPaths& letter, const BodyParams& params, const std::string& where) {
    std::vector<ModelItem> models;
    std::vector<std::string> failures;
    buildLetterModels({letter}, models, params, &failures);
    if (models.empty()) {
        EXPECT_TRUE(impossibleRefusal(letter, failures.at(0))) << where;
        return false;
    }
    const BodyMesh& mesh = models[0].mainMesh;
    const auto body = testkit::auditClosedBody(mesh);
    EXPECT_TRUE(body.ok) << where << "\n" << body.message;
    const auto welded = testkit::auditClosedBody(testkit::weldedByPosition(mesh));
    EXPECT_TRUE(welded.ok) << where << "\n" << welded.message;
    EXPECT_NEAR(body.minZ, 0.0f, 1e-3f) << where;
    return true;
}

// Letters that the builders' own checks refused although nothing about them forbids a
// body: the ceilings under the rim that failed on a changing outline, strips over rings
// that touch themselves where strokes part, bulge slices and step openings whose gap closed
// exactly. Each builds, or (marked) is refused as too thin for what it asks.
// Run as two tests, the up-bump's rows and the others, so that they can run side by side.
class ProfileLetters : public testing::TestWithParam<bool> {};

TEST_P(ProfileLetters, OnceRefusedLettersBuildOrAreTooThin) {
    const bool upBump = GetParam();
    struct Row {
        const char* font;
        double em;
        char32_t ch;
        int kind;
        const char* panel;  // a name in kPanels
        int up = kUpPlain, down = kDownPlain;
        bool builds = true;  // false: refused as too thin is fine too
    };
    const char* const bold = glyphs::kDejaVuSansBold;
    const char* const sans = glyphs::kDejaVuSans;
    const char* const liberation = glyphs::kLiberationSans;
    const Row rows[] = {
        // The up-bump at the design screen's first-start values.
        {bold, 20, U'A', kProfileUpBump, "defaults", kUpPlain, kDownPlain, false},
        {bold, 20, U'b', kProfileUpBump, "defaults", kUpPlain, kDownPlain, false},
        {bold, 20, U'p', kProfileUpBump, "defaults", kUpPlain, kDownPlain, false},
        {bold, 20, U'M', kProfileUpBump, "defaults"},
        {bold, 21, U'!', kProfileUpBump, "defaults"},
        {bold, 23, U'3', kProfileUpBump, "defaults"},
        {bold, 30, U'@', kProfileUpBump, "defaults"},
        {liberation, 50, U'v', kProfileUpBump, "defaults", kUpPlain, kDownPlain, false},
        {liberation, 50, U'%', kProfileUpBump, "defaults"},
        {liberation, 40, U'&', kProfileUpBump, "defaults"},
        {liberation, 40, U'6', kProfileUpBump, "defaults"},
        {liberation, 40, U'@', kProfileUpBump, "defaults"},
        {sans, 30, U'Z', kProfileUpBump, "defaults"},
        {sans, 40, U'C', kProfileUpBump, "defaults"},
        {sans, 50, U'@', kProfileUpBump, "defaults"},
        {sans, 35, U'Y', kProfileUpBump, "wide wall", kUpPlain, kDownStep, false},
        {bold, 20, U'1', kProfileUpBump, "wide wall", kUpPlain, kDownStep, false},
        // The side bump with a 1.2 mm wall on a 20 mm letter.
        {bold, 56, U'B', kProfileSideBumpArc, "wide wall"},
        {bold, 56, U'@', kProfileSideBumpArc, "wide wall"},
        {bold, 28, U'B', kProfileSideBumpTriangle, "wide wall"},
        {bold, 28, U'b', kProfileSideBumpTriangle, "wide wall"},
        {bold, 28, U'8', kProfileSideBumpTriangle, "wide wall"},
        {bold, 28, U'@', kProfileSideBumpTriangle, "wide wall"},
        {bold, 42, U'R', kProfileSideBumpArc, "wide wall"},
        {bold, 42, U'R', kProfileSideBumpTriangle, "wide wall"},
        {bold, 42, U'@', kProfileSideBumpArc, "wide wall"},
        {bold, 42, U'@', kProfileSideBumpTriangle, "wide wall"},
        {bold, 70, U'&', kProfileSideBumpArc, "wide wall"},
        {bold, 70, U'&', kProfileSideBumpTriangle, "wide wall"},
        // A gap closing exactly at the bulge's widest slice, and a step's opening whose two
        // counters meet exactly.
        {liberation, 60, U'G', kProfileSideBumpTriangle, "defaults", kUpPlain, kDownStep},
        {sans, 60, U'8', kProfileSideBumpArc, "defaults", kUpStep, kDownBoard},
        {sans, 60, U'8', kProfilePlain, "defaults", kUpStep, kDownBoard},
        // A step bottom whose ledge closes every stroke.
        {sans, 35, U'k', kProfilePlain, "defaults", kUpPlain, kDownStep, false},
    };
    int built = 0, tried = 0;
    for (const Row& row : rows) {
        if ((row.kind == kProfileUpBump) != upBump) continue;
        ++tried;
        if (!std::filesystem::exists(row.font)) GTEST_SKIP() << "font not installed: " << row.font;
        glyphs::Font font(row.font);
        IntPaths letter;
        ASSERT_TRUE(font.glyph(row.ch, row.em, letter));
        const Panel* panel = nullptr;
        for (const Panel& q : kPanels)
            if (std::string(q.name) == row.panel) panel = &q;
        ASSERT_NE(panel, nullptr) << row.panel;
        const std::string where = std::string(row.font) + " " + std::to_string(row.em) + " mm '" +
                                  static_cast<char>(row.ch) + "' kind " + std::to_string(row.kind);
        const bool ok = checkLetter(letter, gather(*panel, row.kind, {row.up, row.down}), where);
        if (row.builds) {
            EXPECT_TRUE(ok) << where;
        }
        built += ok;
    }
    std::printf("%d of %d letters built\n", built, tried);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProfileLetters, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "UpBump" : "SideBumpAndSteps");
                         });

class ProfileSweep : public testing::TestWithParam<int> {};

TEST_P(ProfileSweep, EveryLetterBuildsOrIsTooThin) {
    const int kind = GetParam();
    std::vector<std::unique_ptr<glyphs::Font>> fonts;
    for (const char* path : kFonts) {
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "font not installed: " << path;
        fonts.push_back(std::make_unique<glyphs::Font>(path));
        ASSERT_TRUE(fonts.back()->ok()) << path;
    }
    const bool full = std::getenv("QV_FULL_SWEEP") != nullptr;
    const char* samples = std::getenv("QV_SWEEP_SAMPLES");
    const int samplesPerCase = samples ? std::max(1, std::atoi(samples)) : 1;
    int built = 0, refused = 0, turn = kind * 7, shift = 0;
    for (const Panel& panel : kPanels) {
        for (const Modes& m : offeredModes(kind, full || samples != nullptr, shift++)) {
            const BodyParams params = gather(panel, kind, m);
            std::vector<std::tuple<int, int, int>> picks;  // font, em, letter
            if (full) {
                for (int f = 0; f < 3; ++f)
                    for (int e = 0; e < 5; ++e)
                        for (int l = 0; l < kLetterCount; ++l) picks.emplace_back(f, e, l);
            } else {
                // A 300 mm letter 100 mm tall makes bodies of a million triangles (a side
                // bump's 80 slices), seconds each even in a release build: the tallest panel
                // samples the ems up to 120 mm, the others all of them.
                const int ems = panel.height >= 100.0f ? 4 : 5;
                for (int s = 0; s < samplesPerCase; ++s, ++turn)
                    picks.emplace_back(turn % 3, turn % ems, (turn * 37) % kLetterCount);
            }
            for (const auto& [f, e, l] : picks) {
                const char32_t ch = static_cast<char32_t>(U'!' + l);
                IntPaths letter;
                if (!fonts[static_cast<std::size_t>(f)]->glyph(ch, kEms[e], letter)) continue;
                const std::string where = std::string(kFonts[f]) + " " + std::to_string(kEms[e]) + " mm '" +
                                          static_cast<char>(ch) + "', " + panel.name + ", top " +
                                          std::to_string(m.up) + ", bottom " + std::to_string(m.down) +
                                          (m.down == kDownWidened ? (m.outward ? " out" : " in") : "");
                if (checkLetter(letter, params, where)) ++built;
                else ++refused;
            }
        }
    }
    std::printf("kind %d: %d built, %d refused for a named reason\n", kind, built, refused);
    EXPECT_GT(built, 0);
}

std::string kindName(const testing::TestParamInfo<int>& info) {
    const char* const names[] = {"Plain",           "Lean",       "UpBump",          "SideBumpArc",
                                 "SideBumpTriangle", "SteepleArc", "SteepleTriangle", "Slope"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ProfileSweep, testing::Range(0, 8), kindName);

}  // namespace
