// Automatic bed layout: the size and scoring rules, the skyline's placing, raising and
// merging, the ordering of arrangements, and over many seeded random letter sets the
// properties a person relies on: every letter placed once, nothing overlapping, all on
// the bed.

#include "geometry/auto_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qv {
namespace {

// setUpLayout picks the search size from the letter count alone, in steps: one letter gets one
// generation of one, 2 and 9 letters get 20 and 20, 10 and 19 get 30 generations of 40, and 20 and
// 100 get 50 of 40.
TEST(AutoLayoutSetUp, GenerationsAndPopulationFollowTheLetterCount) {
    struct Row {
        int letters, generations, population;
    };
    for (const Row& row : {Row{1, 1, 1}, Row{2, 20, 20}, Row{9, 20, 20}, Row{10, 30, 40}, Row{19, 30, 40},
                           Row{20, 50, 40}, Row{100, 50, 40}}) {
        std::vector<LayoutFootprint> f(static_cast<std::size_t>(row.letters), LayoutFootprint{10, 10, 0});
        AutoLayoutGA ga;
        ga.setUpLayout(f, 600, 600, 10, 10, 16);
        EXPECT_EQ(ga.generations, row.generations) << row.letters;
        EXPECT_EQ(ga.populationSize, row.population) << row.letters;
        EXPECT_EQ(ga.letterCount, row.letters);
    }
    AutoLayoutGA ga;
    ga.setUpLayout({{10, 10, 0}}, 600, 500, 60, 50, 16);
    // With a 600 x 500 bed, gaps of 60 and 50 and a margin of 16, the usable width comes out as
    // 644 (600 + 60 − 16) while the usable depth stays the bed's 500. OneLetterIsPlaced relies on
    // the same 644.
    EXPECT_FLOAT_EQ(ga.usableWidth, 644.0f);
    EXPECT_FLOAT_EQ(ga.usableDepth, 500.0f);
}

// A 10 x 40 footprint and its turned 40 x 10 give the same aspect (long side over short, 4), the
// same area of 400 and the same score, so a letter's score does not depend on which way it lies.
// The model index is carried over unchanged.
TEST(AutoLayoutSetUp, LetterScoreWeighsAreaAndAspect) {
    for (const LayoutFootprint& f : {LayoutFootprint{10, 40, 3}, LayoutFootprint{40, 10, 3}}) {
        const LayoutLetter l = LayoutLetter::fromFootprint(f);
        EXPECT_FLOAT_EQ(l.aspect, 4.0f);
        EXPECT_FLOAT_EQ(l.footprintArea, 400.0f);
        EXPECT_FLOAT_EQ(l.score, 360.4f);
        EXPECT_EQ(l.modelIndex, 3);
    }
    EXPECT_FLOAT_EQ(LayoutLetter::fromFootprint({0, 10, 0}).score, 0.0f);  // no division by zero
}

// Builds a layout object with only a square usable area set, so the skyline methods can be driven
// without setUpLayout. The bed then runs from −usableWidth/2 to +usableWidth/2, which is where the
// fresh rows at −50 with length 100 in the raise cases come from.
AutoLayoutGA skylineOf(float usableWidth) {
    AutoLayoutGA ga;
    ga.usableWidth = usableWidth;
    ga.usableDepth = usableWidth;
    return ga;
}

// The bed starts as one stretch at level −50 over −50..50. A 30 x 12 letter goes at that stretch's
// left end, (−50, −50). The rest remains from −20 with 70 free. The letter's top becomes a new
// stretch at −50 + 12 = −38 over −50..−20, appended after it; its free run of 100 reaches the
// bed's right end because everything to its right is lower.
TEST(AutoLayoutSkyline, PlacingSplitsTheLowestStretch) {
    AutoLayoutGA ga = skylineOf(100);
    std::vector<SkylineSegment> sky{{-50, 100, 100, -50}};
    const Vec2 at = ga.placeOnLowest(sky, 30, 12);
    EXPECT_FLOAT_EQ(at.x, -50);
    EXPECT_FLOAT_EQ(at.y, -50);
    ASSERT_EQ(sky.size(), 2u);
    EXPECT_FLOAT_EQ(sky[0].level, -50);
    EXPECT_FLOAT_EQ(sky[0].startX, -20);
    EXPECT_FLOAT_EQ(sky[0].freeRun, 70);
    EXPECT_FLOAT_EQ(sky[1].level, -38);
    EXPECT_FLOAT_EQ(sky[1].startX, -50);
    EXPECT_FLOAT_EQ(sky[1].ownLength, 30);
    EXPECT_FLOAT_EQ(sky[1].freeRun, 100);  // nothing higher to its right

    // A second, taller letter beside it: the first row's new stretch now ends at it.
    ga.placeOnLowest(sky, 20, 40);
    // The 20 x 40 letter again takes the lowest stretch's left end, −20. The remainder now starts
    // at 0 with 50 free, and the −38 stretch's free run shrinks from 100 to 30, ending where the
    // new stretch at level −10 begins.
    ASSERT_EQ(sky.size(), 3u);
    EXPECT_FLOAT_EQ(sky[0].startX, 0);
    EXPECT_FLOAT_EQ(sky[0].freeRun, 50);
    EXPECT_FLOAT_EQ(sky[1].level, -38);
    EXPECT_FLOAT_EQ(sky[1].freeRun, 30);
}

// Merging needs exactly equal levels (5 and 5.0001 stay apart) but joins ends across a gap of
// about 0.001 (10.0005 joins, 10.01 does not). It swallows a stretch lying inside another of the
// same level and leaves each merged stretch with a free run equal to its own length.
TEST(AutoLayoutSkyline, MergeJoinsOnlyExactlyEqualLevelsThatTouchOrNest) {
    struct Row {
        const char* name;
        std::vector<SkylineSegment> in;
        std::vector<std::pair<float, float>> spans;  // startX, end after merging
    };
    const std::vector<Row> rows = {
        {"ends meet within 0.001", {{5, 10, 10, 0}, {5, 10, 10, 10.0005f}}, {{0, 20.0005f}}},
        {"levels differ slightly", {{5, 10, 10, 0}, {5.0001f, 10, 10, 10}}, {{0, 10}, {10, 20}}},
        {"gap between", {{5, 10, 10, 0}, {5, 10, 10, 10.01f}}, {{0, 10}, {10.01f, 20.01f}}},
        {"touching, then nested", {{5, 10, 10, 0}, {5, 10, 10, 10}, {5, 5, 5, 0}}, {{0, 20}}},
        {"nested inside", {{5, 2, 2, 4}, {5, 10, 10, 0}}, {{0, 10}}},
    };
    for (const Row& row : rows) {
        std::vector<SkylineSegment> s = row.in;
        mergeSkylineSegments(s);
        ASSERT_EQ(s.size(), row.spans.size()) << row.name;
        for (std::size_t i = 0; i < s.size(); ++i) {
            EXPECT_NEAR(s[i].startX, row.spans[i].first, 1e-4) << row.name;
            EXPECT_NEAR(s[i].startX + s[i].ownLength, row.spans[i].second, 1e-4) << row.name;
            EXPECT_FLOAT_EQ(s[i].freeRun, s[i].ownLength) << row.name;
        }
    }
}

// In each row the first stretch, at its level over 0..10, is the lowest. It rises to the lower of
// the neighbours that touch it and merges with that one: neighbours at 5 and 8 give 5 over
// −10..10. A stretch 10 mm away does not count. With no touching neighbour it rises to the next
// higher level anywhere but stays apart (3 stretches). With nothing higher, a fresh full-width row
// 1 mm up takes its place.
TEST(AutoLayoutSkyline, RaiseLiftsTheLowestStretchToItsNeighbours) {
    struct Row {
        const char* name;
        std::vector<SkylineSegment> in;  // the first is the lowest
        float level, startX, length;     // of the raised stretch afterwards (merged)
        std::size_t segments;
    };
    const std::vector<Row> rows = {
        {"both neighbours: the lower", {{0, 10, 10, 0}, {5, 10, 10, -10}, {8, 10, 10, 10}}, 5, -10, 20, 2},
        {"left only", {{0, 10, 10, 0}, {5, 10, 10, -10}, {9, 30, 30, 20}}, 5, -10, 20, 2},
        {"right only", {{0, 10, 10, 0}, {7, 10, 10, 10}, {9, 30, 30, -40}}, 7, 0, 20, 2},
        {"no neighbour: next higher level", {{0, 10, 10, 0}, {6, 5, 5, 30}, {9, 5, 5, -40}}, 6, 0, 10, 3},
        {"nothing higher: a fresh full row 1 mm up", {{3, 10, 10, 0}}, 4, -50, 100, 1},
        // A neighbour that matches only by its free run, at the stretch's own level: the
        // raise must still lift, or the placing loop would never end.
        {"neighbour at its own level", {{0, 10, 10, 0}, {0, -10, 5, 20}}, 1, -50, 100, 2},
    };
    for (const Row& row : rows) {
        AutoLayoutGA ga = skylineOf(100);
        std::vector<SkylineSegment> s = row.in;
        const float before = s.front().level;
        ga.raiseLowestSegment(s);
        ASSERT_EQ(s.size(), row.segments) << row.name;
        const auto it = std::find_if(s.begin(), s.end(), [&](const SkylineSegment& x) { return x.level == row.level; });
        ASSERT_NE(it, s.end()) << row.name;
        EXPECT_FLOAT_EQ(it->startX, row.startX) << row.name;
        EXPECT_FLOAT_EQ(it->ownLength, row.length) << row.name;
        EXPECT_GT(row.level, before) << row.name;
    }
}

// With no gaps and no margin the usable width is the 100 mm bed, so the 200 mm letter never fits.
// It gets the left end of the fresh row at −49 made by one raise, and no stretch. The 30 x 20
// letter then goes at the same spot and reaches −49 + 20 = −29. That leaves two stretches: its top
// and the 70 mm beside it at −49. Of the 2100 up to −29, the other 700 are the letter's 600 plus
// the 1 mm strip under it.
TEST(AutoLayoutEvaluate, TooWideLetterGetsAPositionButNoStretch) {
    AutoLayoutGA ga;
    ga.setUpLayout({{200, 20, 0}, {30, 20, 1}}, 100, 100, 0, 0, 0);
    LayoutIndividual ind;
    ind.genes = {{0, false}, {1, false}};
    ga.evaluate(ind);
    ASSERT_EQ(ind.positions.size(), 2u);
    // The wide one: one raise of the empty bed (a fresh row 1 mm up), nothing placed there.
    EXPECT_FLOAT_EQ(ind.positions[0].x, -50);
    EXPECT_FLOAT_EQ(ind.positions[0].y, -49);
    EXPECT_FLOAT_EQ(ind.positions[1].x, -50);
    EXPECT_FLOAT_EQ(ind.positions[1].y, -49);
    EXPECT_FLOAT_EQ(ind.reachedLevel, -29);
    EXPECT_FLOAT_EQ(ind.segmentCount, 2);
    // (21 x 100 - 20 x 70) / (21 x 100): the stretch beside the letter is waste.
    EXPECT_NEAR(ind.fill, (2100.0 - 1400.0) / 2100.0, 1e-5);
}

// individualBetter ranks by reached level first, so a lower level wins even against far better
// fill and fewer segments. Next comes higher fill, then fewer segments. Two equal arrangements
// compare false both ways, as a strict ordering for sorting needs.
TEST(AutoLayoutEvaluate, ArrangementsSortByLevelThenFillThenSegments) {
    auto make = [](float level, float fill, float segments) {
        LayoutIndividual i;
        i.reachedLevel = level;
        i.fill = fill;
        i.segmentCount = segments;
        return i;
    };
    struct Row {
        LayoutIndividual a, b;
        bool aFirst;
    };
    for (const Row& row : {Row{make(1, 0.1f, 9), make(2, 0.9f, 1), true}, Row{make(2, 0.9f, 9), make(2, 0.8f, 1), true},
                           Row{make(2, 0.8f, 3), make(2, 0.8f, 2), false}, Row{make(2, 0.8f, 2), make(2, 0.8f, 2), false}}) {
        EXPECT_EQ(individualBetter(row.a, row.b), row.aFirst);
    }
}

// An axis-aligned rectangle given by its lower-left (x0, y0) and upper-right (x1, y1) corners.
struct Rect {
    float x0, y0, x1, y1;
};

// Rebuilds each placed letter's rectangle around its centre, swapping width and depth when the
// letter is turned. The footprint is looked up by modelIndex as a position in f, so callers must
// number their footprints 0, 1, 2, … in order, as the run tests do.
std::vector<Rect> footprintRects(const AutoLayoutGA& ga, const std::vector<LayoutFootprint>& f) {
    std::vector<Rect> out;
    for (const LayoutPlacement& p : ga.placements()) {
        const LayoutFootprint& fp = f[static_cast<std::size_t>(p.modelIndex)];
        const float w = p.turned ? fp.depth : fp.width;
        const float d = p.turned ? fp.width : fp.depth;
        out.push_back({p.centre.x - w / 2, p.centre.y - d / 2, p.centre.x + w / 2, p.centre.y + d / 2});
    }
    return out;
}

// Thirty seeded random sets of 1 to 24 letters, with sides of 8 to 60 mm. Each best arrangement
// must hold every letter exactly once, so its sorted genes read 0..count−1. Its turnedFlags must
// follow the genes' turned bits, and it must stay on the bed and overlap nowhere.
TEST(AutoLayoutRun, EveryLetterOnceNoOverlapAllOnTheBed) {
    std::mt19937 gen(20261214);
    const float bedW = 600, bedD = 600, gapX = 10, gapY = 6, margin = 16;
    for (int set = 0; set < 30; ++set) {
        const int count = 1 + static_cast<int>(gen() % 24);
        std::uniform_real_distribution<float> size(8.0f, 60.0f);
        std::vector<LayoutFootprint> f;
        for (int i = 0; i < count; ++i) f.push_back({size(gen), size(gen), i});
        AutoLayoutGA ga(seededLayoutRandom(static_cast<unsigned>(set)));
        ga.setUpLayout(f, bedW, bedD, gapX, gapY, margin);
        ga.runLayout();

        LayoutIndividual best;
        ga.copyIndividual(best);
        ASSERT_EQ(best.genes.size(), f.size()) << "set " << set;
        std::vector<int> seen;
        for (std::size_t i = 0; i < best.genes.size(); ++i) {
            seen.push_back(best.genes[i].letter);
            EXPECT_EQ(static_cast<bool>(best.turnedFlags[i]), best.genes[i].turned);
        }
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i) << "set " << set;

        // Up to 24 letters of at most 60 mm fit this bed: the search must find such an
        // arrangement.
        EXPECT_LE(best.reachedLevel, bedD / 2) << "set " << set;
        const std::vector<Rect> r = footprintRects(ga, f);
        for (std::size_t i = 0; i < r.size(); ++i) {
            // Sideways, letters must keep half the margin from each edge, so within ±292 mm here.
            // Front to back, only the bed's ±300 mm is checked. The 1e-3 tolerances allow a letter
            // to sit exactly on a limit.
            EXPECT_GE(r[i].x0, -bedW / 2 + margin / 2 - 1e-3f) << "set " << set;
            EXPECT_LE(r[i].x1, bedW / 2 - margin / 2 + 1e-3f) << "set " << set;
            EXPECT_GE(r[i].y0, -bedD / 2) << "set " << set;
            EXPECT_LE(r[i].y1, bedD / 2) << "set " << set;
            for (std::size_t j = i + 1; j < r.size(); ++j) {
                // Two rectangles are apart when one lies wholly left of, right of, in front of or
                // behind the other; touching counts as apart. Only overlap is checked, not the
                // gaps between letters.
                const bool apart = r[i].x1 <= r[j].x0 + 1e-3f || r[j].x1 <= r[i].x0 + 1e-3f ||
                                   r[i].y1 <= r[j].y0 + 1e-3f || r[j].y1 <= r[i].y0 + 1e-3f;
                EXPECT_TRUE(apart) << "set " << set << " letters " << i << " and " << j;
            }
        }
    }
}

// A single 40 x 25 letter with model index 12 comes back with gene letter 12, so genes carry the
// footprint's modelIndex. With a usable width of 644, the reserved rectangle starts at −322 and
// spans the 60 mm gap plus the letter. Centred in it, the letter's left edge lands at −322 + 30 =
// −292 whichever way it is turned, inside the bed's −300.
TEST(AutoLayoutRun, OneLetterIsPlaced) {
    AutoLayoutGA ga(seededLayoutRandom(7));
    ga.setUpLayout({{40, 25, 12}}, 600, 600, 60, 50, 16);
    ga.runLayout();
    LayoutIndividual best;
    ga.copyIndividual(best);
    ASSERT_EQ(best.genes.size(), 1u);
    EXPECT_EQ(best.genes[0].letter, 12);
    ASSERT_EQ(ga.placements().size(), 1u);
    const LayoutPlacement p = ga.placements()[0];
    const float w = p.turned ? 25.0f : 40.0f;
    // Centred in its reserved rectangle at the bed's front left corner.
    EXPECT_FLOAT_EQ(p.centre.x, -322.0f + (60.0f + w) / 2);
    EXPECT_GT(p.centre.x - w / 2, -300.0f);
}

// Two runs with seed 5 must give identical gene orders. The empty set uses a counting random
// source: with no letters, runLayout must not draw at all, and it leaves no genes and no
// placements.
TEST(AutoLayoutRun, SeededRunsRepeatAndNoLettersDoNothing) {
    std::vector<LayoutFootprint> f;
    for (int i = 0; i < 12; ++i) f.push_back({10.0f + 7.0f * static_cast<float>(i % 5), 30.0f + static_cast<float>(i), i});
    auto run = [&](unsigned seed) {
        AutoLayoutGA ga(seededLayoutRandom(seed));
        ga.setUpLayout(f, 600, 600, 10, 10, 16);
        ga.runLayout();
        LayoutIndividual best;
        ga.copyIndividual(best);
        return best.genes;
    };
    EXPECT_EQ(run(5), run(5));

    int draws = 0;
    AutoLayoutGA empty([&] { return ++draws; });
    empty.setUpLayout({}, 600, 600, 10, 10, 16);
    empty.runLayout();
    LayoutIndividual best;
    empty.copyIndividual(best);
    EXPECT_TRUE(best.genes.empty());
    EXPECT_TRUE(empty.placements().empty());
    EXPECT_EQ(draws, 0);
}

}  // namespace
}  // namespace qv
