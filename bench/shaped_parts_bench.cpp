// Letter bodies with the shaped tops and bottoms (step and fillet tops, step and widened
// bottoms) of a 20-letter line of text at 100 mm letter height (DejaVu Sans).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "builders/glyph_outline.h"
#include "builders/model3d_base.h"
#include "testkit/fixture_block.h"

namespace {

// state.range(0): top mode, state.range(1): bottom mode (10 + n: widened, n = outward flag).
void BM_ShapedBodiesOfALine(benchmark::State& state) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const std::vector<qv::IntPaths> letters = qv::glyphs::lineOfText(U"QaorvelSignLetters&8", 100.0 / 0.73);
    qv::BodyParams params = qv::testkit::fixtureBlock();
    params.upMode = static_cast<int>(state.range(0));
    const int down = static_cast<int>(state.range(1));
    params.downMode = down >= 10 ? qv::kDownWidened : down;
    params.widenOutward = down == 11 ? 1 : 0;
    params.filletRadius = 2.0f;
    params.downStepHeight = 3.0f;
    for (auto _ : state) {
        std::vector<qv::ModelItem> models;
        benchmark::DoNotOptimize(qv::buildLetterModels(letters, models, params));
        if (models.size() != letters.size()) state.SkipWithError("a letter failed to build");
        benchmark::DoNotOptimize(models.data());
    }
    state.counters["per_letter"] = benchmark::Counter(
        static_cast<double>(letters.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShapedBodiesOfALine)
    ->Args({qv::kUpStep, qv::kDownPlain})
    ->Args({qv::kUpFillet, qv::kDownPlain})
    ->Args({qv::kUpPlain, qv::kDownStep})
    ->Args({qv::kUpPlain, 11})
    ->Args({qv::kUpPlain, 10})
    ->Unit(benchmark::kMillisecond)
    // Letters build on worker threads: the time that counts is the wall clock.
    ->UseRealTime();

}  // namespace
