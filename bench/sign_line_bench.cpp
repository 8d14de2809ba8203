// One sign line from typed text to a printable file, as one run: "QUORVEL SIGNS 2026" in
// DejaVu Sans Bold with 101 mm capitals is outlined, built into plain letter bodies (wall
// 1 mm, height 20 mm, 2 mm bottom board) and written as one binary STL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "builders/model3d_base.h"
#include "document/binary_io.h"
#include "document/loaders/text_outliner.h"
#include "document/stl_writer.h"
#include "testkit/fixture_block.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kLine = "QUORVEL SIGNS 2026";
constexpr double kCapHeightMm = 101.0;

std::int64_t groupHeight(const qv::OutlineSet& set, std::size_t group) {
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const qv::IntPath& p : set.at(group))
        for (const qv::IntPoint& q : p) {
            lo = std::min<std::int64_t>(lo, q.Y);
            hi = std::max<std::int64_t>(hi, q.Y);
        }
    return hi - lo;
}

// The character size whose capitals come closest to 101 mm, and the factor that makes
// them exactly that tall (the outliner takes whole points).
struct CapSize {
    int points = 0;
    double factor = 1.0;
};

CapSize capSize() {
    qv::TextOutliner probe;
    qv::OutlineSet set;
    const int trial = 200;
    if (!probe.buildTextOutlines({kFont, "H", trial, 0}, set) || set.empty()) return {};
    const double mmPerPoint = static_cast<double>(groupHeight(set, 0)) / 1000.0 / trial;
    CapSize s;
    s.points = static_cast<int>(std::lround(kCapHeightMm / mmPerPoint));
    s.factor = kCapHeightMm / (mmPerPoint * s.points);
    return s;
}

void scalePaths(qv::OutlineSet& set, double factor) {
    for (qv::LetterGroup& g : set)
        for (qv::IntPath& p : g)
            for (qv::IntPoint& q : p) {
                q.X = std::llround(static_cast<double>(q.X) * factor);
                q.Y = std::llround(static_cast<double>(q.Y) * factor);
            }
}

void BM_SignLineToStl(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("DejaVu Sans Bold is not installed (fonts-dejavu-core)");
        return;
    }
    const CapSize size = capSize();
    if (size.points <= 0) {
        state.SkipWithError("the font gave no capital H");
        return;
    }
    qv::BodyParams params = qv::testkit::fixtureBlock();
    params.wallWidth = 1.0f;
    params.letterHeight = 20.0f;
    params.downMode = qv::kDownBoard;
    params.bottomBoardHeight = 2.0f;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "qv_sign_line_bench.stl";
    std::size_t letters = 0, facets = 0;
    // Wall time of each stage, summed over the iterations: where the run's time goes.
    using Clock = std::chrono::steady_clock;
    double outlineS = 0, buildS = 0, writeS = 0, releaseS = 0;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        {
            qv::TextOutliner outliner;
            qv::OutlineSet set;
            if (!outliner.buildTextOutlines({kFont, kLine, size.points, 0}, set))
                state.SkipWithError("outlining failed");
            scalePaths(set, size.factor);
            outlineS += since(t);
            t = Clock::now();
            std::vector<qv::ModelItem> models;
            qv::buildLetterModels(set, models, params);
            if (models.size() != set.size()) state.SkipWithError("a letter failed to build");
            buildS += since(t);
            t = Clock::now();
            // All letters in one file, written straight from the items.
            qv::ByteWriter out;
            qv::writeStlBinary(models, out, 1.0f);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(out.data().data()), static_cast<std::streamsize>(out.size()));
            writeS += since(t);
            letters = models.size();
            facets = 0;
            for (const qv::ModelItem& item : models) facets += item.mainMesh.faces.size() + item.supportMesh.faces.size();
            t = Clock::now();
        }
        releaseS += since(t);
    }
    std::filesystem::remove(file);
    state.counters["letters"] = static_cast<double>(letters);
    state.counters["facets"] = static_cast<double>(facets);
    const auto perRun = [&](double s) { return benchmark::Counter(s * 1e3, benchmark::Counter::kAvgIterations); };
    state.counters["outline_ms"] = perRun(outlineS);
    state.counters["build_ms"] = perRun(buildS);
    state.counters["write_ms"] = perRun(writeS);
    state.counters["release_ms"] = perRun(releaseS);
}
BENCHMARK(BM_SignLineToStl)->Unit(benchmark::kMillisecond)->UseRealTime();

// The build alone, for the share of the run that the builders take.
void BM_SignLineBuildOnly(benchmark::State& state) {
    const CapSize size = capSize();
    if (!std::filesystem::exists(kFont) || size.points <= 0) {
        state.SkipWithError("DejaVu Sans Bold is not installed (fonts-dejavu-core)");
        return;
    }
    qv::TextOutliner outliner;
    qv::OutlineSet set;
    outliner.buildTextOutlines({kFont, kLine, size.points, 0}, set);
    scalePaths(set, size.factor);
    qv::BodyParams params = qv::testkit::fixtureBlock();
    params.downMode = qv::kDownBoard;
    for (auto _ : state) {
        std::vector<qv::ModelItem> models;
        benchmark::DoNotOptimize(qv::buildLetterModels(set, models, params));
        benchmark::DoNotOptimize(models.data());
    }
    state.counters["letters"] = static_cast<double>(set.size());
}
BENCHMARK(BM_SignLineBuildOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
