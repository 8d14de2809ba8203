#pragma once
// Automatic bed layout: every letter is the rectangle of its footprint; an order and, per
// letter, a quarter turn are searched with a small genetic algorithm, and each arrangement is
// placed row by row on a skyline (lowest free stretch first).
//
// Bed coordinates in millimetres with the bed centre as origin; the skyline grows in +y.
// Each letter reserves its footprint plus the gaps (gapX after it along x, gapY along y);
// the usable width is bed width + gapX - margin, so a footprint centred in its reserved
// rectangle keeps margin / 2 from the bed's left and right edges.
//
// The search draws 15-bit random numbers (0..32767) from an injectable source; without
// one it seeds the runtime generator with the time, so every request may differ. Tests and
// benchmarks pass a seeded source.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/math/vec.h"

namespace qv {

// What the layout needs of one letter: its footprint and the caller's index for it.
struct LayoutFootprint {
    float width = 0.0f;   // x extent of the body's bounds
    float depth = 0.0f;   // y extent
    std::int32_t index = 0;
};

struct LayoutLetter {
    float width = 0.0f;
    float depth = 0.0f;
    float aspect = 0.0f;         // the larger of width / depth and depth / width
    float footprintArea = 0.0f;  // width x depth
    std::int32_t modelIndex = 0;
    float score = 0.0f;          // 0.9 x area + 0.1 x aspect, in double precision

    static LayoutLetter fromFootprint(const LayoutFootprint& footprint);
};

struct LayoutGene {
    std::int32_t letter = 0;  // position in the letter list (a model index after copyIndividual)
    bool turned = false;      // placed turned by 90 degrees: width and depth exchanged
    bool operator==(const LayoutGene&) const = default;
};

struct LayoutIndividual {
    std::vector<LayoutGene> genes;     // placement order
    std::vector<bool> turnedFlags;     // filled only by copyIndividual
    float fill = 0.0f;
    float reachedLevel = 0.0f;
    float segmentCount = 0.0f;
    std::vector<Vec2> positions;       // lower-left corner of each gene's reserved rectangle
};

struct SkylineSegment {
    float level = 0.0f;
    float freeRun = 0.0f;    // from startX up to the next higher segment or the right edge
    float ownLength = 0.0f;  // the stretch at this level
    float startX = 0.0f;
};

// Where the caller puts one letter: the footprint's centre, centred in its reserved
// rectangle, and whether it is turned.
struct LayoutPlacement {
    std::int32_t modelIndex = 0;
    bool turned = false;
    Vec2 centre;
};

// A source of numbers 0..32767.
using LayoutRandom = std::function<int()>;
// The runtime generator's formula on its own state: a repeatable sequence per seed,
// independent of other users of the runtime generator.
LayoutRandom seededLayoutRandom(unsigned int seed);

bool individualBetter(const LayoutIndividual& a, const LayoutIndividual& b);
bool segmentLess(const SkylineSegment& a, const SkylineSegment& b);
// Sorts and joins segments of exactly one level that touch or nest.
void mergeSkylineSegments(std::vector<SkylineSegment>& segments);

class AutoLayoutGA {
public:
    explicit AutoLayoutGA(LayoutRandom random = {}) : _random(std::move(random)) {}

    void setUpLayout(const std::vector<LayoutFootprint>& footprints, float bedWidth, float bedDepth, float gapX,
                     float gapY, float margin);
    // Runs the search; nothing happens without letters.
    void runLayout();
    // The best arrangement with model indices in the genes and turnedFlags filled.
    void copyIndividual(LayoutIndividual& out) const;
    // The best arrangement as placements, in placement order (empty without letters).
    std::vector<LayoutPlacement> placements() const;
    void destroyLayout();
    static void destroyIndividual(LayoutIndividual& individual);

    void evaluate(LayoutIndividual& individual) const;
    void raiseLowestSegment(std::vector<SkylineSegment>& skyline) const;
    // Places a reserved rectangle v x l on the first (lowest) segment, which must be wide
    // enough; returns its lower-left corner.
    Vec2 placeOnLowest(std::vector<SkylineSegment>& skyline, float v, float l) const;

    std::int32_t generations = 50;
    std::int32_t populationSize = 40;
    float crossoverShareA = 0.5f;
    float crossoverShareB = 0.5f;
    float swapRate = 0.2f;
    float turnRate = 0.3f;
    std::int32_t letterCount = 0;
    std::vector<LayoutIndividual> population;
    std::vector<LayoutLetter> letters;
    float usableWidth = 0.0f;
    float usableDepth = 0.0f;
    float gapX = 0.0f;
    float gapY = 0.0f;

private:
    float random01();
    std::vector<int> randomPermutation(int n);
    void initPopulation();
    void onePointOrderCrossover(const LayoutIndividual& p, const LayoutIndividual& q, LayoutIndividual& u,
                                LayoutIndividual& v);
    void sliceOrderCrossover(const LayoutIndividual& p, const LayoutIndividual& q, LayoutIndividual& u,
                             LayoutIndividual& v);

    LayoutRandom _random;
    LayoutRandom _active;
};

}  // namespace qv
