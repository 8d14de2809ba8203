// The build message in words: letters with the same obstacle share a sentence, long lists
// and many obstacles are cut short with a count, sizes never read as large as they need be.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "design/build_reasons.h"
#include "design_files_fixture.h"

namespace qv::designtest {
namespace {

RefusedLetter narrow(std::size_t letter, float measured, float needed) {
    return {letter, Refusal{RefusalKind::StrokesTooNarrow, measured, needed, "bottom part: nothing is left"}};
}

class BuildReasonsTest : public DesignFilesTest {
protected:
    void SetUp() override {
        DesignFilesTest::SetUp();
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    }
};

TEST_F(BuildReasonsTest, SentencesInEnglish) {
    const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    const std::string tail = "; this profile needs at least 2.4 mm: make the letters larger or the wall thinner.";
    struct Row {
        const char* what;
        std::vector<RefusedLetter> refused;
        std::vector<std::string> names;
        std::string text;
    } rows[] = {
        {"one letter, sizes rounded down and up", {narrow(2, 1.19f, 2.31f)}, names,
         "The strokes of \u201cC\u201d are at most 1.1 mm wide; this profile needs at least 2.4 mm: make the letters "
         "larger or the wall thinner."},
        {"letters sharing an obstacle share a sentence, with the widest stroke",
         {narrow(0, 1.0f, 2.4f), narrow(1, 1.15f, 2.4f), narrow(4, 0.9f, 2.4f)}, names,
         "The strokes of \u201cA\u201d, \u201cB\u201d, \u201cE\u201d are at most 1.1 mm wide" + tail},
        {"a long list is counted",
         {narrow(0, 1, 2.4f), narrow(1, 1, 2.4f), narrow(2, 1, 2.4f), narrow(3, 1, 2.4f), narrow(4, 1, 2.4f),
          narrow(5, 1, 2.4f), narrow(6, 1, 2.4f), narrow(7, 1, 2.4f)},
         names,
         "The strokes of \u201cA\u201d, \u201cB\u201d, \u201cC\u201d, \u201cD\u201d, \u201cE\u201d, \u201cF\u201d and "
         "2 more are at most 1.0 mm wide" + tail},
        {"a hair of a stroke keeps two decimals", {narrow(0, 0.047f, 2.4f)}, names,
         "The strokes of \u201cA\u201d are at most 0.04 mm wide" + tail},
        {"letters of a drawing are named by their place", {narrow(1, 1.0f, 2.4f)}, {},
         "The strokes of letter 2 are at most 1.0 mm wide" + tail},
        {"a program fault names the step",
         {{3, Refusal::programFault("body: the body is open (an edge has only one face)")}}, names,
         "\u201cD\u201d could not be built because of a fault in the program (body: the body is open (an edge has "
         "only one face)). Please report it."},
        {"more obstacles than sentences are counted",
         {{0, Refusal::of(RefusalKind::TooSmall, "")}, {1, Refusal::of(RefusalKind::PiecesOverlap, "")},
          {2, Refusal::of(RefusalKind::StepTooWide, "")}, {3, Refusal::of(RefusalKind::NoWall, "")},
          {4, Refusal::of(RefusalKind::TopNotPossible, "")}},
         names,
         "\u201cA\u201d is too small to build: make the letters larger.\n"
         "Pieces of \u201cB\u201d are drawn over each other: join them into one outline in the drawing.\n"
         "The strokes of \u201cC\u201d leave no room for the step: make the letters larger or the wall thinner.\n"
         "2 more letters could not be built for other reasons."},
    };
    for (const Row& r : rows) EXPECT_EQ(refusalMessage(r.refused, r.names), r.text) << r.what;
}

// The advice names what stands in the way besides the letters' size: the fillet radius where
// the fillet's arcs find a stroke too narrow; a stroke a hair wider than the need is told
// as such, to the hundredth; and a letter whose drawing the build changed is named with
// what was changed.
TEST_F(BuildReasonsTest, TheObstacleAndTheChangeAreNamed) {
    Refusal fillet = Refusal::of(RefusalKind::SomeStrokesTooNarrow, "top part: a stroke is only 3.10 mm wide", 16.0f);
    fillet.obstacle = Obstacle::FilletRadius;
    Refusal walls = Refusal::of(RefusalKind::SomeStrokesTooNarrow, "bottom part: a stroke is only 1.10 mm wide", 16.0f);
    Refusal limit = Refusal::of(RefusalKind::StrokesAtTheLimit, "top part: about the need", 3.6f);
    limit.measuredMm = 3.64f;
    const std::vector<std::string> names = {"O", "P", "E", "N"};
    EXPECT_EQ(refusalMessage({{0, fillet}, {1, fillet}, {2, walls}}, names),
              "Some strokes of \u201cO\u201d, \u201cP\u201d are narrower than the 16.0 mm this profile needs: make "
              "the letters larger or the fillet radius smaller.\n"
              "Some strokes of \u201cE\u201d are narrower than the 16.0 mm this profile needs: make the letters larger "
              "or the wall thinner.");
    // A step's sentence ends with what stands in the way: the step top's width, or the wall
    // where the width takes no part (a bottom step).
    Refusal stepWidth = Refusal::of(RefusalKind::StepTooWide, "top part: the opening inside the step", 7.4f);
    stepWidth.measuredMm = 4.99f;
    stepWidth.obstacle = Obstacle::StepWidth;
    Refusal bottomStep = Refusal::of(RefusalKind::StepTooWide, "bottom part: the opening inside the step", 4.01f);
    bottomStep.measuredMm = 3.4f;
    Refusal stepSplits = Refusal::of(RefusalKind::StepTooWide, "top part: the ledge's outline splits");
    stepSplits.obstacle = Obstacle::StepWidth;
    EXPECT_EQ(refusalMessage({{0, stepWidth}, {2, bottomStep}, {3, stepSplits}}, names),
              "The strokes of \u201cO\u201d are at most 4.9 mm wide; the step needs at least 7.4 mm: make the "
              "letters larger or the step width smaller.\n"
              "The strokes of \u201cE\u201d are at most 3.4 mm wide; the step needs at least 4.1 mm: make the "
              "letters larger or the wall thinner.\n"
              "The strokes of \u201cN\u201d leave no room for the step: make the letters larger or the step width "
              "smaller.");
    EXPECT_EQ(refusalMessage({{3, limit}}, names),
              "A stroke of \u201cN\u201d is 3.64 mm wide, only about the 3.60 mm this profile needs, which leaves "
              "too little inside it: make the letters larger or the wall thinner.");
    // A stroke at the limit is named to the nearest hundredth, and never as narrower than
    // the need it is at least as wide as.
    for (const auto& [measured, shown] : {std::pair{3.6299f, "3.63"}, std::pair{3.6f, "3.60"},
                                          std::pair{3.6049f, "3.60"}, std::pair{3.6051f, "3.61"}}) {
        limit.measuredMm = measured;
        EXPECT_EQ(refusalMessage({{3, limit}}, names),
                  std::string("A stroke of \u201cN\u201d is ") + shown +
                      " mm wide, only about the 3.60 mm this profile needs, which leaves too little inside it: make "
                      "the letters larger or the wall thinner.")
            << measured;
    }
    EXPECT_EQ(repairMessage({}, names), "");
    EXPECT_EQ(repairMessage({{1, 2}, {3, 1}}, {}),
              "Outline points of letter 2, letter 4 that lay on one another were moved 0.1 mm apart before building "
              "(3 points): compare the bodies with the drawing.");
}

// Every word of the message exists in every language, and a sentence reads with the
// language's own quotes and separators.
TEST_F(BuildReasonsTest, EveryLanguageHasTheWords) {
    const char* keys[] = {"BUILDERR_LETTER_CHAR", "BUILDERR_LETTER_N", "BUILDERR_SEP", "BUILDERR_AND_MORE",
                          "BUILDERR_NARROW", "BUILDERR_NARROW_SOME", "BUILDERR_NARROW_ANY", "BUILDERR_STEP",
                          "BUILDERR_STEP_SIZES", "BUILDERR_OVERLAP", "BUILDERR_TOOSMALL", "BUILDERR_NOROOM",
                          "BUILDERR_NOWALL", "BUILDERR_PARTSIZE", "BUILDERR_LEAN", "BUILDERR_TOP",
                          "BUILDERR_FAULT", "BUILDERR_MORE", "BUILDERR_MORE_ONE", "CTEATE_MODELERR",
                          "BUILDERR_NARROW_LIMIT", "BUILDERR_ADVICE_WALL", "BUILDERR_ADVICE_FILLET",
                          "BUILDERR_ADVICE_STEPW", "BUILDERR_ADVICE_LEAN", "BUILDWARN_REPAIRED"};
    for (int language = 0; language < 4; ++language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        for (const char* key : keys) EXPECT_FALSE(lookupWord(key).empty()) << key << " in language " << language;
    }
    // Each language's advice for a parameter other than the wall differs from its wall advice
    // and names the parameter with the design panel's own caption for it.
    const struct {
        const char* advice;
        const char* caption;
    } advice[] = {{"BUILDERR_ADVICE_FILLET", "CAP_FILLET"},
                  {"BUILDERR_ADVICE_STEPW", "CAP_STEPW"},
                  {"BUILDERR_ADVICE_LEAN", "CAP_LEANANGLE"}};
    auto lower = [](std::string text) {
        for (char& ch : text)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return text;
    };
    for (int language = 0; language < 4; ++language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        for (const auto& row : advice) {
            EXPECT_NE(lookupWord(row.advice), lookupWord("BUILDERR_ADVICE_WALL")) << row.advice << " " << language;
            EXPECT_NE(lower(lookupWord(row.advice)).find(lower(lookupWord(row.caption))), std::string::npos)
                << row.advice << " in language " << language << ": " << lookupWord(row.advice);
        }
    }
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 1);
    EXPECT_EQ(refusalMessage({narrow(0, 1.0f, 2.4f), narrow(1, 1.0f, 2.4f)}, {"M", "W"}),
              "\u201cM\u201d\u3001\u201cW\u201d\u7684\u7b14\u753b\u6700\u5bbd\u53ea\u6709 1.0 mm\uff0c"
              "\u6b64\u9020\u578b\u81f3\u5c11\u9700\u8981 2.4 mm\uff1a\u8bf7\u653e\u5927\u6587\u5b57\u6216"
              "\u51cf\u5c0f\u58c1\u539a\u3002");
}

}  // namespace
}  // namespace qv::designtest
