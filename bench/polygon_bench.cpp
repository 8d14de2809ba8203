// Union, offset and cleaning of a page of letter-like outlines.
//
// The page: 60 letters of about 25 mm on a 10 x 6 grid. Each letter has a wavy outer
// contour of 320 points (curves in and out), 0 to 2 holes of 160 points (clockwise), and
// every fifth letter a separate dot like an "i". About 25,000 points in all.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geometry/polygon_ops.h"

using namespace qv;

namespace {

constexpr double kPi = 3.14159265358979323846;

IntPath blob(double cx, double cy, double r, int n, double wobble, int lobes, double phase, bool clockwise) {
    IntPath p;
    p.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * (clockwise ? n - i : i) / n;
        const double rr = r * (1 + wobble * std::sin(lobes * t + phase) + 0.4 * wobble * std::cos((2 * lobes + 1) * t));
        // Squash a little so the letters are taller than wide.
        p.emplace_back(std::llround(cx + 0.8 * rr * std::cos(t)), std::llround(cy + rr * std::sin(t)));
    }
    return p;
}

std::vector<IntPaths> makePage() {
    std::vector<IntPaths> letters;
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 10; ++col) {
            const int k = row * 10 + col;
            const double cx = col * 30000.0, cy = row * 35000.0;
            IntPaths letter;
            letter.push_back(blob(cx, cy, 12000, 320, 0.12 + 0.02 * (k % 4), 2 + k % 5, 0.3 * k, false));
            const int holes = k % 3;
            for (int h = 0; h < holes; ++h) {
                const double hy = holes == 1 ? cy : cy + (h == 0 ? -4500 : 4500);
                letter.push_back(blob(cx, hy, holes == 1 ? 5000 : 3200, 160, 0.08, 3, 0.7 * k + h, true));
            }
            if (k % 5 == 0) letter.push_back(blob(cx, cy + 15500, 1800, 64, 0.0, 1, 0.0, false));
            letters.push_back(std::move(letter));
        }
    }
    return letters;
}

std::size_t pointCount(const std::vector<IntPaths>& page) {
    std::size_t n = 0;
    for (const IntPaths& l : page) {
        for (const IntPath& p : l) n += p.size();
    }
    return n;
}

const std::vector<IntPaths>& page() {
    static const std::vector<IntPaths> p = makePage();
    return p;
}

void setCounters(benchmark::State& state) {
    state.counters["letters"] = static_cast<double>(page().size());
    state.counters["points"] = static_cast<double>(pointCount(page()));
    state.counters["points/s"] =
        benchmark::Counter(static_cast<double>(pointCount(page())), benchmark::Counter::kIsIterationInvariantRate);
}

// Pure union of every letter (with the 0.05 mm cleaning), as the builders start.
void BM_UnionLetters(benchmark::State& state) {
    IntPaths out;
    for (auto _ : state) {
        for (const IntPaths& letter : page()) {
            unionOffsetPaths(letter, out, 0.0f);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_UnionLetters)->Unit(benchmark::kMillisecond);

// Union, inset by the wall width and cleaning: the inner outline of a letter body.
void BM_UnionInsetLetters(benchmark::State& state) {
    IntPaths out;
    for (auto _ : state) {
        for (const IntPaths& letter : page()) {
            unionOffsetPaths(letter, out, -1.2f);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_UnionInsetLetters)->Unit(benchmark::kMillisecond);

// Outward offset with round joins (the widened bottom) and cleaning.
void BM_OffsetGrowLetters(benchmark::State& state) {
    std::vector<IntPaths> united(page().size());
    for (std::size_t i = 0; i < page().size(); ++i) unionOffsetPaths(page()[i], united[i], 0.0f);
    for (auto _ : state) {
        for (const IntPaths& letter : united) {
            const IntPaths out = offsetPathsMm(letter, 2.0f);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_OffsetGrowLetters)->Unit(benchmark::kMillisecond);

// The cleaner alone on raw (uncleaned) 2 mm offsets, which carry dense round joins. The
// copy of the input is part of the measured time; BM_CopyOnly shows its share.
std::vector<IntPath> rawOffsets() {
    std::vector<IntPath> raw;
    for (const IntPaths& letter : page()) {
        for (IntPath& p : roundOffset(letter, 2000.0)) raw.push_back(std::move(p));
    }
    return raw;
}

void BM_CleanRawOffsets(benchmark::State& state) {
    const std::vector<IntPath> raw = rawOffsets();
    std::size_t points = 0;
    for (const IntPath& p : raw) points += p.size();
    IntPath work;
    for (auto _ : state) {
        for (const IntPath& p : raw) {
            work = p;
            cleanPath(work, 50.0f);
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CleanRawOffsets)->Unit(benchmark::kMicrosecond);

void BM_CopyOnly(benchmark::State& state) {
    const std::vector<IntPath> raw = rawOffsets();
    IntPath work;
    for (auto _ : state) {
        for (const IntPath& p : raw) {
            work = p;
            benchmark::DoNotOptimize(work.data());
        }
    }
}
BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMicrosecond);

// The ring between outline and inset, as contours (every plain part builds one).
void BM_RingToContours(benchmark::State& state) {
    std::vector<IntPaths> outer(page().size()), inner(page().size());
    for (std::size_t i = 0; i < page().size(); ++i) {
        unionOffsetPaths(page()[i], outer[i], 0.0f);
        inner[i] = offsetPathsMm(outer[i], -1.2f);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < outer.size(); ++i) {
            const std::vector<Contour> contours = unionToContours(outer[i], inner[i]);
            benchmark::DoNotOptimize(contours.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_RingToContours)->Unit(benchmark::kMillisecond);

// Resampling of the whole page by mean edge length.
void BM_ResampleByMeanEdge(benchmark::State& state) {
    std::vector<IntPaths> united(page().size());
    for (std::size_t i = 0; i < page().size(); ++i) unionOffsetPaths(page()[i], united[i], 0.0f);
    for (auto _ : state) {
        for (const IntPaths& letter : united) {
            const std::vector<Contour> out = resampleByMeanEdge(letter);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_ResampleByMeanEdge)->Unit(benchmark::kMillisecond);

}  // namespace
