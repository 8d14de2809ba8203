// Hanzi and Hangul of Noto Sans CJK and Noto Serif CJK (Regular and Bold, Debian's
// fonts-noto-cjk) typed at several sizes and built in every profile kind through the
// design screen's path: the text outliner, the first-start parameter block made whole by
// checkBodyParams, buildLetters. No program fault: every body passes the mesh audit, no
// letter is refused as a fault of the program, no builder throws, and a letter refused
// for strokes too narrow really has a stroke narrower than the width named (checked with
// the polygon library directly).
//
// Sampled by default: per kind, each font types two letters (a Hanzi and a Hangul) at one
// size, the letters and sizes rotating with the font and the kind. QV_CJK_SWEEP=wide types
// every letter at every size in every font instead (minutes in a release build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "document/loaders/text_outliner.h"
#include "platform/device.h"
#include "testkit/mesh_audit.h"
#include "testkit/stroke_widths.h"

namespace qv {
namespace {

struct SweepFont {
    const char* name;
    const char* path;
};

const SweepFont kFonts[] = {
    {"Noto Sans CJK Regular", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
    {"Noto Sans CJK Bold", "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"},
    {"Noto Serif CJK Regular", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"},
    {"Noto Serif CJK Bold", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc"},
};

// Dense Hanzi with narrow counters and slots, and Hangul syllables of stacked jamo.
const char* const kHanzi[] = {"齉", "碼", "龍", "鬱", "驫", "國", "書", "永", "靈", "嚴"};
const char* const kHangul[] = {"뷁", "똠", "쀍", "흙", "읽", "햏", "괜", "됐", "한", "글"};
// Character sizes in points: ems of about 23 to 115 mm.
const int kSizes[] = {96, 120, 160, 200, 240, 300, 360, 480};

const char* const kKindNames[] = {"Plain",           "Lean",       "UpBump",          "SideBumpArc",
                                  "SideBumpTriangle", "SteepleArc", "SteepleTriangle", "Slope"};

bool wideSweep() {
    const char* v = std::getenv("QV_CJK_SWEEP");
    return v && std::string(v) == "wide";
}

bool strokeRefusal(RefusalKind kind) {
    return kind == RefusalKind::StrokesTooNarrow || kind == RefusalKind::SomeStrokesTooNarrow ||
           kind == RefusalKind::StrokesAtTheLimit || kind == RefusalKind::StepTooWide;
}

struct Tally {
    int letters = 0, built = 0, refused = 0, faults = 0;
    std::ostringstream faultList;
};

// Types text in the font at size points and builds it in the kind, as the Build button does;
// every outcome is checked and counted.
void typeAndBuild(const SweepFont& font, const std::string& text, int size, int kind, Tally& tally) {
    OutlineSet outlines;
    std::vector<Contour> contours;
    std::vector<std::string> names;
    ASSERT_TRUE(outlineText(TextRequest{font.path, text, size, 0}, outlines, contours, nullptr, &names))
        << font.name << " " << text;
    ASSERT_EQ(names.size(), outlines.size());
    BodyParams wanted;
    wanted.kind = kind;
    const BodyParams params = checkBodyParams(wanted).params;
    auto fault = [&](std::size_t letter, const std::string& what) {
        ++tally.faults;
        tally.faultList << "  " << font.name << ", '" << names[letter] << "', size " << size << ", "
                        << kKindNames[kind] << ": " << what << "\n";
    };
    BuiltLetters built;
    try {
        built = buildLetters(outlines, 1.0f, params, Color4B(200, 200, 200, 255));
    } catch (const std::exception& e) {
        tally.letters += static_cast<int>(outlines.size());
        fault(0, std::string("the build threw: ") + e.what());
        return;
    }
    tally.letters += static_cast<int>(outlines.size());
    tally.built += static_cast<int>(built.items.size());
    tally.refused += static_cast<int>(built.refused.size());
    std::vector<bool> refused(outlines.size(), false);
    for (const RefusedLetter& r : built.refused) {
        refused.at(r.letter) = true;
        if (!r.why.impossible()) {
            fault(r.letter, "program fault: " + r.why.detail);
        } else if (strokeRefusal(r.why.kind) && std::isfinite(r.why.neededMm) &&
                   !testkit::hasStrokeNarrowerThan(outlines[r.letter], r.why.neededMm)) {
            fault(r.letter, "refused below its stroke width: " + r.why.detail);
        } else if (!strokeRefusal(r.why.kind)) {
            fault(r.letter, "refused: " + r.why.detail);
        }
    }
    std::size_t item = 0;
    for (std::size_t letter = 0; letter < outlines.size(); ++letter) {
        if (refused[letter]) continue;
        ASSERT_LT(item, built.items.size());
        const testkit::MeshAuditResult body = testkit::auditClosedBody(built.items[item++].mainMesh);
        if (!body.ok) fault(letter, "audit: " + body.message);
    }
}

class CjkTypedSweep : public testing::TestWithParam<int> {};

TEST_P(CjkTypedSweep, NoProgramFaults) {
    const int kind = GetParam();
    Device::setDPI(96);
    bool anyFont = false;
    Tally tally;
    const int hanzi = static_cast<int>(std::size(kHanzi)), hangul = static_cast<int>(std::size(kHangul));
    const int sizes = static_cast<int>(std::size(kSizes));
    for (int f = 0; f < static_cast<int>(std::size(kFonts)); ++f) {
        const SweepFont& font = kFonts[f];
        if (!std::filesystem::exists(font.path)) continue;
        anyFont = true;
        if (wideSweep()) {
            std::string line;
            for (const char* c : kHanzi) line += c;
            for (const char* c : kHangul) line += c;
            for (const int size : kSizes) typeAndBuild(font, line, size, kind, tally);
        } else {
            const int turn = kind * 3 + f;
            const std::string line = std::string(kHanzi[turn % hanzi]) + kHangul[(turn + 5) % hangul];
            typeAndBuild(font, line, kSizes[(kind + 2 * f) % sizes], kind, tally);
        }
    }
    if (!anyFont) GTEST_SKIP() << "Noto Sans CJK and Noto Serif CJK are not installed (fonts-noto-cjk)";
    std::printf("%s: %d letters, %d built, %d refused for strokes too narrow, %d faults\n", kKindNames[kind],
                tally.letters, tally.built, tally.refused, tally.faults);
    EXPECT_EQ(tally.faults, 0) << tally.faultList.str();
}

std::string kindName(const testing::TestParamInfo<int>& info) { return kKindNames[info.param]; }

INSTANTIATE_TEST_SUITE_P(EveryKind, CjkTypedSweep, testing::Range(0, 8), kindName);

// "碼" of Noto Sans CJK Bold typed at 240 points (an em of 57.33 mm) and built at the size
// control's factors for ems of 41.4 and 41.5 mm in both steeple roofs: the second body once
// had its roof solid from the wall top up (its inner roof not cut), 17 % more plastic than
// the first. From one size to the next, the steeple body's volume keeps its share of the
// plain body's, whose volume follows the outline.
TEST(TypedSteeple, RoofFollowsTheSize) {
    const SweepFont& font = kFonts[1];
    if (!std::filesystem::exists(font.path)) GTEST_SKIP() << font.path << " is not installed (fonts-noto-cjk)";
    Device::setDPI(96);
    OutlineSet outlines;
    std::vector<Contour> contours;
    ASSERT_TRUE(outlineText(TextRequest{font.path, "碼", 240, 0}, outlines, contours, nullptr, nullptr));
    ASSERT_EQ(outlines.size(), 1u);
    auto volume = [&](int kind, double em) {
        BodyParams wanted;
        wanted.kind = kind;
        const BuiltLetters built = buildLetters(outlines, static_cast<float>(em / 57.33),
                                                checkBodyParams(wanted).params, Color4B(200, 200, 200, 255));
        if (built.items.size() != 1) {
            ADD_FAILURE() << "refused: " << built.refused.at(0).why.detail;
            return 0.0;
        }
        const testkit::MeshAuditResult body = testkit::auditClosedBody(built.items[0].mainMesh);
        EXPECT_TRUE(body.ok) << body.message;
        return body.volume;
    };
    const double plain[2] = {volume(0, 41.4), volume(0, 41.5)};
    ASSERT_GT(plain[0], 0.0);
    ASSERT_GT(plain[1], 0.0);
    for (int kind : {5, 6}) {
        SCOPED_TRACE(kKindNames[kind]);
        const double share0 = volume(kind, 41.4) / plain[0], share1 = volume(kind, 41.5) / plain[1];
        EXPECT_NEAR(share1 / share0, 1.0, 0.01);
    }
}

}  // namespace
}  // namespace qv
