// Cross-sections of a typical letter body, once per printed layer (0.2 mm layers over a
// 20 mm body), as the layer-loop writer calls them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geometry/body_section.h"
#include "geometry/units.h"
#include "testkit/section_bands.h"

namespace {

using qv::BodySection;
using qv::BodySectionSet;
using qv::IntPath;
using qv::IntPaths;
using qv::testkit::makeBand;

IntPath wavyLoop(float cx, float cy, float rx, float ry, int n, float wave, int lobes, bool clockwise) {
    IntPath p;
    for (int i = 0; i < n; ++i) {
        float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        if (clockwise) a = -a;
        const float r = 1.0f + wave * std::sin(static_cast<float>(lobes) * a);
        p.emplace_back(qv::mmToPathUnits(cx + rx * r * std::cos(a)), qv::mmToPathUnits(cy + ry * r * std::sin(a)));
    }
    return p;
}

// A 40 mm letter with a hole: a 2 mm bottom board, walls of 1.6 mm width up to 18 mm with
// a chamfered bottom rim, and a 2 mm top cap, the bands as a plain profile lays them out.
BodySectionSet letterBody() {
    BodySectionSet set;
    const IntPaths base = {wavyLoop(0, 0, 13, 20, 220, 0.08f, 3, false), wavyLoop(0, 7, 5, 5, 60, 0.05f, 2, true)};
    set.leading.initBodySection(0.0f, 0.0f, base, 0.0f, 0.0f, 0.0f);
    set.bands.push_back(makeBand(0, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, base));
    set.bands.push_back(makeBand(1, 4.0f, 0.0f, -1.6f, 2.0f, -0.4f, -1.2f, base));
    set.bands.push_back(makeBand(1, 18.0f, 0.0f, -1.6f, 4.0f, 0.0f, -1.6f, base));
    set.bands.push_back(makeBand(0, 20.0f, 0.0f, 0.0f, 18.0f, 0.0f, 0.0f, base));
    return set;
}

void BM_SectionOutlinePerLayer(benchmark::State& state) {
    const BodySectionSet set = letterBody();
    const int layers = 100;
    std::size_t paths = 0;
    for (auto _ : state) {
        for (int layer = 1; layer <= layers; ++layer) {
            std::vector<BodySection> out;
            qv::sectionOutlineAt(set, 0.2f * static_cast<float>(layer), out);
            for (const BodySection& s : out) paths += s.paths.size();
        }
        benchmark::DoNotOptimize(paths);
    }
    state.counters["layers/s"] = benchmark::Counter(layers, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/layer"] =
        benchmark::Counter(layers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SectionOutlinePerLayer)->Unit(benchmark::kMillisecond);

}  // namespace
