// Plain letter bodies of a 20-letter line of text at 100 mm letter height (DejaVu Sans).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "builders/glyph_outline.h"
#include "builders/model3d_base.h"

namespace {

std::vector<qv::IntPaths> lineOfText(const std::u32string& text, double emMm) {
    std::vector<qv::IntPaths> letters;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return letters;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, qv::glyphs::kDejaVuSans, 0, &face) == 0) {
        double x = 0.0;
        for (char32_t ch : text) {
            qv::IntPaths paths;
            double advance = 0.0;
            if (qv::glyphs::glyphPaths(face, ch, emMm, x, paths, &advance)) letters.push_back(paths);
            x += advance;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return letters;
}

void BM_PlainBodiesOfALine(benchmark::State& state) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    // Cap height about 100 mm.
    const std::vector<qv::IntPaths> letters = lineOfText(U"QaorvelSignLetters&8", 100.0 / 0.73);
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
BENCHMARK(BM_PlainBodiesOfALine)->Unit(benchmark::kMillisecond);

}  // namespace
