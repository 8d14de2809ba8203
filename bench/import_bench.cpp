// Import times of small hostile files (each must import or fail within 2 s on one core),
// and of the real drawings they are meant to stay far from: repeated DXF count groups at
// 11 KB, 110 KB and 1 MB, and CorelDRAW pages of huge nested curves.

#include <benchmark/benchmark.h>

#include <string>

#include "document/hostile_inputs.h"
#include "document/loaders/cdr_file_loader.h"
#include "document/loaders/dxf_file_loader.h"

namespace {

// The DXF text is generated once, outside the loop, so only loading and outline extraction are
// timed. Each iteration uses a fresh loader and output set. Outlines are read only when loadText
// succeeds, so a rejected file is timed up to its rejection.
void importDxf(benchmark::State& state, const std::string& entity, int code) {
    const std::string text = qv::hostile::repeatedCountDxf(entity, code, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qv::DxfFileLoader loader;
        qv::OutlineSet out;
        if (loader.loadText(text)) loader.getOutlines(out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["KB"] = static_cast<double>(text.size()) / 1024.0;
}

void BM_DxfRepeatedVertexCount(benchmark::State& state) { importDxf(state, "LWPOLYLINE", 90); }
void BM_DxfRepeatedControlCount(benchmark::State& state) { importDxf(state, "SPLINE", 73); }
void BM_DxfRepeatedLeaderCount(benchmark::State& state) { importDxf(state, "LEADER", 76); }
// The argument is the repeat count given to repeatedCountDxf. The KB counter shows the text size
// that each count produces.
BENCHMARK(BM_DxfRepeatedVertexCount)->Arg(1000)->Arg(10000)->Arg(90000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DxfRepeatedControlCount)->Arg(1000)->Arg(10000)->Arg(90000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DxfRepeatedLeaderCount)->Arg(1000)->Arg(10000)->Arg(90000)->Unit(benchmark::kMillisecond);

// This follows importDxf's pattern, with hugeCirclesDxf generating the text from the argument.
void BM_DxfHugeCircles(benchmark::State& state) {
    const std::string text = qv::hostile::hugeCirclesDxf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qv::DxfFileLoader loader;
        qv::OutlineSet out;
        if (loader.loadText(text)) loader.getOutlines(out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["KB"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(BM_DxfHugeCircles)->Arg(40)->Arg(25000)->Unit(benchmark::kMillisecond);

// The points counter keeps the count from the last iteration. A page the loader rejects leaves the
// output set empty, and its count is read from that empty set.
void BM_CdrNestedHugeCurves(benchmark::State& state) {
    const std::string page = qv::hostile::nestedHugeCurvesPage(static_cast<int>(state.range(0)));
    std::size_t points = 0;
    for (auto _ : state) {
        qv::CdrFileLoader loader;
        qv::OutlineSet out;
        if (loader.loadText(page)) loader.getOutlines(out);
        // Counting points falls inside the timed loop, so its cost is included in each iteration's
        // time.
        points = qv::outlinePointCount(out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["KB"] = static_cast<double>(page.size()) / 1024.0;
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_CdrNestedHugeCurves)->Arg(5)->Arg(10)->Arg(20)->Arg(2000)->Arg(9000)->Unit(benchmark::kMillisecond);

}  // namespace
