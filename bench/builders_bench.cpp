// Plain letter bodies of a 20-letter line of text at 100 mm letter height (DejaVu Sans).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "builders/glyph_outline.h"
#include "builders/model3d_base.h"

namespace {

void BM_PlainBodiesOfALine(benchmark::State& state) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    // Cap height about 100 mm.
    const std::vector<qv::IntPaths> letters = qv::glyphs::lineOfText(U"QaorvelSignLetters&8", 100.0 / 0.73);
    qv::BodyParams params;
    for (auto _ : state) {
        std::vector<qv::ModelItem> models;
        benchmark::DoNotOptimize(qv::buildLetterModels(letters, models, params));
        if (models.size() != letters.size()) state.SkipWithError("a letter failed to build");
        benchmark::DoNotOptimize(models.data());
    }
    state.counters["letters"] = static_cast<double>(letters.size());
    // Time per letter (shown in seconds with a unit prefix, e.g. 1.5m = 1.5 ms).
    state.counters["per_letter"] = benchmark::Counter(
        static_cast<double>(letters.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Letters build on worker threads: the time that counts is the wall clock.
BENCHMARK(BM_PlainBodiesOfALine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
