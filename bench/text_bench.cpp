// Outlining a 200-character paragraph of typed text with DejaVu Sans.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "document/loaders/text_outliner.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Repeats the sentence until the text holds at least 200 characters, then cuts it to exactly 200,
// so every run outlines the same input; the sentence is about 160 characters, so it is appended
// twice.
std::string paragraph() {
    const std::string words =
        "Sign makers turn a line of text into letter bodies: every glyph becomes outlines, "
        "holes stay holes, and the whole line is centred on the origin before printing. ";
    std::string text;
    while (text.size() < 200) text += words;
    text.resize(200);
    return text;
}

void BM_OutlineParagraph(benchmark::State& state) {
    if (!std::filesystem::exists(kFont)) {
        state.SkipWithError("DejaVu Sans is not installed (fonts-dejavu-core)");
        return;
    }
    // The request and its paragraph are built once, outside the timed loop, so only outlining is
    // measured.
    const qv::TextRequest request{kFont, paragraph(), 20, 0};
    std::size_t groups = 0;
    for (auto _ : state) {
        // A fresh outliner and set in each iteration keep results from carrying over between runs.
        qv::TextOutliner outliner;
        qv::OutlineSet set;
        benchmark::DoNotOptimize(outliner.buildTextOutlines(request, set));
        // Only the last run's group count is kept for the counter.
        groups = set.size();
    }
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_OutlineParagraph)->Unit(benchmark::kMillisecond);

}  // namespace
