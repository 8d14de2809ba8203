/*
 * Arranges rectangular model footprints on a print bed with a genetic search over placement
 * orders. Each individual orders the letters (one per footprint) and gives each gene a turned
 * flag. evaluate packs the letters in that order with a skyline of horizontal stretches: the
 * lowest stretch is raised until it is wide enough, and the letter is placed on it. The result is
 * ranked by the level reached, then by fill, then by stretch count. setUpLayout must run first to
 * build the letters and size the search. runLayout then breeds with two order crossovers, swap and
 * turn mutations, and keeps the best populationSize of parents and children each generation.
 * copyIndividual and placements read population.front().
 */
#include "geometry/auto_layout.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include "platform/random.h"

namespace qv {

namespace {

// Tolerance within which two skyline x-coordinates count as the same point.
constexpr double kTouch = 0.001;

bool near(double a, double b) { return std::fabs(a - b) < kTouch; }

// The reserved size of a gene's letter.
void reservedSize(const LayoutLetter& letter, bool turned, float gapX, float gapY, float& v, float& l) {
    // v is the reserved extent along x and l along y, each including its gap; a turned letter
    // swaps width and depth.
    v = gapX + (turned ? letter.depth : letter.width);
    l = gapY + (turned ? letter.width : letter.depth);
}

// Appends to child the genes of source whose letters it does not hold yet, in source's order.
void fillFrom(LayoutIndividual& child, const LayoutIndividual& source, std::vector<char>& held) {
    // held is indexed by letter index, so each letter enters the child once.
    for (const LayoutGene& g : source.genes) {
        if (held[static_cast<std::size_t>(g.letter)]) continue;
        held[static_cast<std::size_t>(g.letter)] = 1;
        child.genes.push_back(g);
    }
}

}  // namespace

LayoutRandom seededLayoutRandom(unsigned int seed) {
    auto state = std::make_shared<unsigned int>(seed);
    // The state is shared through the pointer, so copies of the returned function continue one
    // sequence.
    return [state] {
        *state = *state * 214013u + 2531011u;
        // Returns bits 16 to 30 of the state, so results lie in 0..32767.
        return static_cast<int>((*state >> 16) & 0x7fffu);
    };
}

LayoutLetter LayoutLetter::fromFootprint(const LayoutFootprint& f) {
    LayoutLetter l;
    l.width = f.width;
    l.depth = f.depth;
    // A footprint without extent has no meaningful aspect; 0 keeps the score finite.
    l.aspect = (f.width > 0.0f && f.depth > 0.0f) ? std::max(f.width / f.depth, f.depth / f.width) : 0.0f;
    l.footprintArea = f.width * f.depth;
    l.modelIndex = f.index;
    // Area dominates the score. Example: a 20 by 10 footprint has area 200 and aspect 2, giving
    // 0.9*200 + 0.1*2 = 180.2.
    l.score = static_cast<float>(0.9 * static_cast<double>(l.footprintArea) + 0.1 * static_cast<double>(l.aspect));
    return l;
}

bool individualBetter(const LayoutIndividual& a, const LayoutIndividual& b) {
    if (a.reachedLevel != b.reachedLevel) return a.reachedLevel < b.reachedLevel;
    if (a.fill != b.fill) return a.fill > b.fill;
    return a.segmentCount < b.segmentCount;
}

bool segmentLess(const SkylineSegment& a, const SkylineSegment& b) {
    if (a.level != b.level) return a.level < b.level;
    return a.startX < b.startX;
}

void mergeSkylineSegments(std::vector<SkylineSegment>& s) {
    // Level-then-x order makes front() the lowest, leftmost stretch, which the placement code
    // relies on.
    std::sort(s.begin(), s.end(), segmentLess);
    std::vector<char> absorbed(s.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (absorbed[i]) continue;
        const double a = s[i].startX;
        const double c = s[i].startX + s[i].ownLength;
        double lo = a, hi = c;
        for (std::size_t j = 0; j < s.size(); ++j) {
            if (j == i || absorbed[j] || s[j].level != s[i].level) continue;
            const double d = s[j].startX;
            const double e = s[j].startX + s[j].ownLength;
            // The ends tested are i's from before this pass, so a stretch that only meets the
            // grown span is not absorbed into i here. Example: at level 5, [0,10) and [10,15)
            // become [0,15).
            const bool touches = near(c, d) || near(a, e) || near(a, d) || near(c, e);
            const bool nests = (d > a && e < c) || (a > d && c < e);
            if (!touches && !nests) continue;
            absorbed[j] = 1;
            any = true;
            lo = std::min(lo, d);
            hi = std::max(hi, e);
            s[i].startX = static_cast<float>(lo);
            // The merged stretch's free run is reset to its own length.
            s[i].freeRun = s[i].ownLength = static_cast<float>(hi - lo);
        }
    }
    if (!any) return;
    std::vector<SkylineSegment> kept;
    kept.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!absorbed[i]) kept.push_back(s[i]);
    s = std::move(kept);
    std::sort(s.begin(), s.end(), segmentLess);
}

void AutoLayoutGA::setUpLayout(const std::vector<LayoutFootprint>& footprints, float bedWidth, float bedDepth,
                               float gapXIn, float gapYIn, float margin) {
    destroyLayout();
    for (const LayoutFootprint& f : footprints) letters.push_back(LayoutLetter::fromFootprint(f));
    letterCount = static_cast<std::int32_t>(letters.size());
    // One letter or none needs a single individual and generation; under 10 gives 20 generations
    // of 20, under 20 gives 30 of 40, more gives 50 of 40.
    if (letterCount <= 1) {
        generations = 1;
        populationSize = 1;
    } else if (letterCount < 10) {
        generations = 20;
        populationSize = 20;
    } else if (letterCount < 20) {
        generations = 30;
        populationSize = 40;
    } else {
        generations = 50;
        populationSize = 40;
    }
    gapX = gapXIn;
    gapY = gapYIn;
    // Each reserved width carries one gapX, so adding gapX lets a full row's trailing gap pass the
    // edge. Coordinates are centred: x starts at -usableWidth/2 and y at -usableDepth/2.
    usableWidth = bedWidth + gapX - margin;
    usableDepth = bedDepth;
}

// Uses _active, which runLayout sets before drawing.
float AutoLayoutGA::random01() { return static_cast<float>(_active()) / static_cast<float>(QV_RAND_MAX); }

std::vector<int> AutoLayoutGA::randomPermutation(int n) {
    std::vector<int> p(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = i;
    for (int i = 0; i < n; ++i) {
        // j is drawn from i to n-1 and swapped in; the clamp guards float rounding, and n of 0 or
        // less gives an empty list.
        int j = static_cast<int>(random01() * static_cast<float>(n - i - 1) + static_cast<float>(i));
        j = std::clamp(j, 0, n - 1);
        std::swap(p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(j)]);
    }
    return p;
}

void AutoLayoutGA::initPopulation() {
    population.clear();
    if (letters.empty()) return;
    population.resize(static_cast<std::size_t>(populationSize));
    for (std::size_t k = 0; k < population.size(); ++k) {
        LayoutIndividual& ind = population[k];
        std::vector<int> order = randomPermutation(letterCount);
        if (k == 0) {
            // The first individual starts from the largest letters: a good seed for the search.
            std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
                return static_cast<long long>(letters[static_cast<std::size_t>(a)].score) >
                       static_cast<long long>(letters[static_cast<std::size_t>(b)].score);
            });
        }
        ind.genes.clear();
        for (int letter : order) ind.genes.push_back({letter, random01() < 0.5f});
        // The initial population is left unsorted; it is first sorted after the first generation's
        // children join it.
        evaluate(ind);
    }
}

void AutoLayoutGA::onePointOrderCrossover(const LayoutIndividual& p, const LayoutIndividual& q, LayoutIndividual& u,
                                          LayoutIndividual& v) {
    const int n = static_cast<int>(p.genes.size());
    // cut lies in 1..n: u takes p's first cut genes, then the remaining letters in q's order, with
    // their turned flags; v is the mirror. Example: n 5 and a draw of 0.5 give cut 3.
    const int cut = std::clamp(static_cast<int>(random01() * static_cast<float>(n - 1) + 1.0f), 0, n);
    std::vector<char> heldU(letters.size(), 0), heldV(letters.size(), 0);
    u.genes.assign(p.genes.begin(), p.genes.begin() + cut);
    v.genes.assign(q.genes.begin(), q.genes.begin() + cut);
    for (const LayoutGene& g : u.genes) heldU[static_cast<std::size_t>(g.letter)] = 1;
    for (const LayoutGene& g : v.genes) heldV[static_cast<std::size_t>(g.letter)] = 1;
    fillFrom(u, q, heldU);
    fillFrom(v, p, heldV);
}

void AutoLayoutGA::sliceOrderCrossover(const LayoutIndividual& p, const LayoutIndividual& q, LayoutIndividual& u,
                                       LayoutIndividual& v) {
    const int n = static_cast<int>(p.genes.size());
    const int h = n / 2;
    const float x = static_cast<float>(h - 1);
    // For n 8, h is 4, so first lies in 1..4 and last in 4..7. When both are 4 the slice is empty,
    // and each child copies the other parent's order.
    const int first = std::clamp(static_cast<int>(random01() * x + 1.0f), 0, n);
    const int last = std::clamp(static_cast<int>(random01() * x + static_cast<float>(h)), 0, n);
    u.genes.clear();
    v.genes.clear();
    if (first < last) {
        u.genes.assign(p.genes.begin() + first, p.genes.begin() + last);
        v.genes.assign(q.genes.begin() + first, q.genes.begin() + last);
    }
    std::vector<char> heldU(letters.size(), 0), heldV(letters.size(), 0);
    for (const LayoutGene& g : u.genes) heldU[static_cast<std::size_t>(g.letter)] = 1;
    for (const LayoutGene& g : v.genes) heldV[static_cast<std::size_t>(g.letter)] = 1;
    // The missing letters are appended after the slice, so the slice moves to the front of the
    // child.
    fillFrom(u, q, heldU);
    fillFrom(v, p, heldV);
}

void AutoLayoutGA::runLayout() {
    if (letters.empty()) return;
    // A set _random makes runs repeatable; otherwise the library generator is seeded from the
    // current time.
    if (_random) {
        _active = _random;
    } else {
        srand(static_cast<unsigned int>(std::time(nullptr)));
        _active = [] { return qv::rand(); };
    }
    initPopulation();
    const int pop = populationSize;
    for (int gen = 0; gen < generations; ++gen) {
        std::vector<LayoutIndividual> children(static_cast<std::size_t>(pop));
        std::vector<char> filled(children.size(), 0);
        std::size_t next = 0;
        // Parents come from the first k individuals, which after each sort are the k best.
        const int k = std::min(static_cast<int>(static_cast<float>(pop) * crossoverShareA), pop);
        auto breed = [&](int count, bool onePoint) {
            const std::vector<int> parents = randomPermutation(k);
            // Both breeds share next, so the slice crossover fills the slots after the one-point
            // ones and stops when no pair of slots is left.
            for (int i = 0; i + 1 < count && i + 1 < k && next + 1 < children.size(); i += 2) {
                const LayoutIndividual& p = population[static_cast<std::size_t>(parents[static_cast<std::size_t>(i)])];
                const LayoutIndividual& q =
                    population[static_cast<std::size_t>(parents[static_cast<std::size_t>(i + 1)])];
                if (onePoint)
                    onePointOrderCrossover(p, q, children[next], children[next + 1]);
                else
                    sliceOrderCrossover(p, q, children[next], children[next + 1]);
                filled[next] = filled[next + 1] = 1;
                next += 2;
            }
        };
        breed(k, true);
        breed(static_cast<int>(static_cast<float>(pop) * crossoverShareB), false);

        auto pickChild = [&]() {
            // Any slot may be picked; unfilled slots hold no genes, so the mutations skip them.
            return std::clamp(static_cast<int>(static_cast<float>(pop - 1) * random01()), 0, pop - 1);
        };
        const int swaps = static_cast<int>(static_cast<float>(pop) * swapRate);
        for (int s = 0; s < swaps; ++s) {
            LayoutIndividual& c = children[static_cast<std::size_t>(pickChild())];
            const int n = static_cast<int>(c.genes.size());
            if (n < 2) continue;
            const int h = n / 2;
            // a comes from the first half and b from the second. Example: n 6 gives h 3, a in 0..1
            // and b in 3..4; 2 and 5 occur only for a draw of exactly 1.
            const int a = static_cast<int>(random01() * static_cast<float>(h - 1));
            const int b = static_cast<int>(random01() * static_cast<float>(h - 1) + static_cast<float>(h));
            std::swap(c.genes[static_cast<std::size_t>(a)], c.genes[static_cast<std::size_t>(b)]);
        }
        const int turns = static_cast<int>(static_cast<float>(pop) * turnRate);
        for (int t = 0; t < turns; ++t) {
            LayoutIndividual& c = children[static_cast<std::size_t>(pickChild())];
            const int n = static_cast<int>(c.genes.size());
            const int at = std::clamp(static_cast<int>(random01() * static_cast<float>(n - 1)), 0, std::max(n - 1, 0));
            // One gene turns: a small step, so a good arrangement is not thrown away whole.
            if (n > 0) c.genes[static_cast<std::size_t>(at)].turned = !c.genes[static_cast<std::size_t>(at)].turned;
        }
        // A slot no crossover filled (a population of one) holds no arrangement: it must
        // not enter the population, where an empty arrangement would sort first.
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (!filled[i]) continue;
            evaluate(children[i]);
            // Children join the parents before the sort, so the best individuals survive between
            // generations.
            population.push_back(std::move(children[i]));
        }
        std::stable_sort(population.begin(), population.end(), individualBetter);
        if (population.size() > static_cast<std::size_t>(pop)) population.resize(static_cast<std::size_t>(pop));
    }
}

void AutoLayoutGA::raiseLowestSegment(std::vector<SkylineSegment>& s) const {
    if (s.empty()) return;
    SkylineSegment& p = s.front();
    const double pEnd = static_cast<double>(p.startX) + p.freeRun;
    float b = s.back().level;
    const SkylineSegment* left = nullptr;
    const SkylineSegment* right = nullptr;
    for (std::size_t i = 1; i < s.size(); ++i) {
        // b starts at the top level and falls to the lowest level above p among the stretches
        // scanned before a left neighbour is found.
        if (s[i].level > p.level && s[i].level < b) b = s[i].level;
        // A left neighbour ends where p starts, or its free run ends where p's free run ends.
        if (near(static_cast<double>(s[i].startX) + s[i].ownLength, p.startX) ||
            near(static_cast<double>(s[i].startX) + s[i].freeRun, pEnd)) {
            left = &s[i];
            break;
        }
    }
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (near(s[i].startX, pEnd)) {
            right = &s[i];
            break;
        }
    }
    float level = p.level;
    // Example: p at 10 between a left stretch at 30 and a right one at 25 rises to 25, where the
    // merge can join it to the right one.
    if (left && right)
        level = std::min(left->level, right->level);
    else if (left)
        level = left->level;
    else if (right)
        level = right->level;
    else if (b != p.level)
        level = b;
    // Every raise must lift the stretch: a neighbour found at its own level (one that only
    // matches by its free run) would otherwise raise it to where it is, for ever.
    if (!(level > p.level) && b > p.level) level = b;
    if (level > p.level) {
        p.level = level;
    } else {
        // Nothing lies above p, so it becomes a full-width stretch one unit above b, starting a
        // new row.
        p.level = b + 1.0f;
        p.freeRun = p.ownLength = usableWidth;
        p.startX = -usableWidth / 2.0f;
    }
    mergeSkylineSegments(s);
}

Vec2 AutoLayoutGA::placeOnLowest(std::vector<SkylineSegment>& sky, float v, float l) const {
    // Precondition: the front's free run is at least v, which evaluate ensures.
    SkylineSegment& p = sky.front();
    const Vec2 position(p.startX, p.level);
    SkylineSegment n;
    n.level = p.level + l;
    const float g = p.startX;
    n.startX = g;
    n.ownLength = v;
    p.startX += v;
    // p gives up its first v units. Example: p at level -100 from x -50 with run 100, v 20 and l
    // 15: the box corner is (-50,-100), p runs from -30 for 80, and the new stretch lies at -85.
    p.freeRun = p.ownLength = p.freeRun - v;
    float edge = usableWidth / 2.0f;
    for (SkylineSegment& s : sky) {
        // A lower stretch that runs under the new one now ends at it; a higher one to the
        // right limits the new stretch's free run.
        if (n.level >= s.level && s.startX < g && g < s.startX + s.freeRun)
            s.freeRun = g - s.startX;
        else if (s.level > n.level && s.startX > g && s.startX < edge)
            edge = s.startX;
    }
    // edge starts at the right bed edge and shrinks to the nearest higher stretch right of g.
    n.freeRun = edge - g;
    sky.push_back(n);
    mergeSkylineSegments(sky);
    return position;
}

void AutoLayoutGA::evaluate(LayoutIndividual& ind) const {
    ind.fill = 0.0f;
    ind.reachedLevel = 0.0f;
    ind.segmentCount = 0.0f;
    // One stretch at the bed's lower edge across the full usable width.
    std::vector<SkylineSegment> sky{{-usableDepth / 2.0f, usableWidth, usableWidth, -usableWidth / 2.0f}};
    ind.positions.assign(ind.genes.size(), Vec2(0.0f, 0.0f));
    for (std::size_t gi = 0; gi < ind.genes.size(); ++gi) {
        const LayoutGene& gene = ind.genes[gi];
        float v = 0.0f, l = 0.0f;
        reservedSize(letters[static_cast<std::size_t>(gene.letter)], gene.turned, gapX, gapY, v, l);
        bool tooWide = false;
        // Every raise lifts the lowest stretch, so the loop ends; the bound is a safety net
        // against float edge cases: past it the letter starts a fresh row above everything.
        std::size_t raises = 0;
        const std::size_t raiseBound = 8 * (sky.size() + ind.genes.size()) + 64;
        while (sky.front().freeRun < v) {
            if (++raises > raiseBound) {
                float top = sky.front().level;
                for (const SkylineSegment& s : sky) top = std::max(top, s.level);
                sky.assign(1, SkylineSegment{top + 1.0f, usableWidth, usableWidth, -usableWidth / 2.0f});
                if (v > usableWidth) {
                    ind.positions[gi] = Vec2(sky.front().startX, sky.front().level);
                    tooWide = true;
                }
                break;
            }
            raiseLowestSegment(sky);
            // A letter wider than the usable width gets the front's start after one raise and is
            // not placed, so it reserves no space.
            if (v > usableWidth) {
                ind.positions[gi] = Vec2(sky.front().startX, sky.front().level);
                tooWide = true;
                break;
            }
        }
        if (tooWide) continue;
        ind.positions[gi] = placeOnLowest(sky, v, l);
    }
    std::sort(sky.begin(), sky.end(), segmentLess);
    const float top = sky.back().level;
    mergeSkylineSegments(sky);
    // The area runs from the bed's lower edge up to top. Example: width 100, depth 200 and one 40
    // by 30 reserved box give top -70, area 3000, and a 60-long floor stretch under 30 units of
    // air: waste 1800, fill 0.4.
    const float area = (usableDepth / 2.0f + top) * usableWidth;
    float waste = 0.0f;
    for (const SkylineSegment& s : sky)
        if (s.level < top) waste += (top - s.level) * std::min(s.freeRun, s.ownLength);
    if (area != 0.0f) ind.fill = (area - waste) / area;
    ind.reachedLevel = top;
    ind.segmentCount = static_cast<float>(sky.size());
}

void AutoLayoutGA::copyIndividual(LayoutIndividual& out) const {
    destroyIndividual(out);
    if (population.empty()) return;
    const LayoutIndividual& best = population.front();
    out.genes = best.genes;
    // turnedFlags mirrors the genes; the genes' letter field is then overwritten with model
    // indices.
    out.turnedFlags.assign(best.genes.size(), false);
    for (std::size_t i = 0; i < out.genes.size(); ++i) {
        out.turnedFlags[i] = out.genes[i].turned;
        out.genes[i].letter = letters[static_cast<std::size_t>(best.genes[i].letter)].modelIndex;
    }
    out.positions = best.positions;
    out.fill = best.fill;
    out.reachedLevel = best.reachedLevel;
    out.segmentCount = best.segmentCount;
}

std::vector<LayoutPlacement> AutoLayoutGA::placements() const {
    std::vector<LayoutPlacement> out;
    if (population.empty()) return out;
    const LayoutIndividual& best = population.front();
    for (std::size_t i = 0; i < best.genes.size(); ++i) {
        const LayoutLetter& letter = letters[static_cast<std::size_t>(best.genes[i].letter)];
        float v = 0.0f, l = 0.0f;
        reservedSize(letter, best.genes[i].turned, gapX, gapY, v, l);
        LayoutPlacement p;
        p.modelIndex = letter.modelIndex;
        p.turned = best.genes[i].turned;
        // The centre of the reserved box, gaps included. Example: corner (-50,-100) with v 20 and
        // l 15 gives (-40,-92.5).
        p.centre = Vec2(best.positions[i].x + v / 2.0f, best.positions[i].y + l / 2.0f);
        out.push_back(p);
    }
    return out;
}

void AutoLayoutGA::destroyLayout() {
    population.clear();
    letters.clear();
    // generations, populationSize and the gaps keep their values until the next setUpLayout.
    letterCount = 0;
}

void AutoLayoutGA::destroyIndividual(LayoutIndividual& individual) { individual = LayoutIndividual{}; }

}  // namespace qv
