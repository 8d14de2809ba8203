// The cost of the crossing-face check of the tests' body audit (testkit findCrossingFaces)
// on the biggest bodies the sweeps build: a line of 20 CJK letters (ten Hanzi, ten Hangul
// syllables, many strokes and counters each), Noto Sans CJK Bold at the text dialog's
// first-start size of 360 points, built with the design screen's first-start block for each
// kind (0 to 7). The bodies are built once; each iteration checks every body of the line.
// faces is the line's face count, candidates the face pairs whose boxes overlap, and
// per_face the time per face. A closed torus of about 100,000 faces is the steady case.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "builders/body_params_check.h"
#include "builders/letter_build.h"
#include "document/loaders/text_outliner.h"
#include "platform/device.h"
#include "testkit/mesh_audit.h"
#include "testkit/mesh_shapes.h"

namespace {

void BM_CrossingCheckOfACjkLine(benchmark::State& state) {
    const char* font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
    if (!std::filesystem::exists(font)) {
        state.SkipWithError("Noto Sans CJK is not installed (fonts-noto-cjk)");
        return;
    }
    qv::Device::setDPI(96);
    qv::OutlineSet letters;
    std::vector<qv::Contour> contours;
    if (!qv::outlineText(qv::TextRequest{font, "\u9F49\u78BC\u9F8D\u9B31\u570B\u66F8\u6C38\u9748\u56B4\u9A6B"
                                               "\uBDC1\uB620\uD759\uC77D\uD68F\uAD1C\uB410\uD55C\uAE00\uC0AC",
                                         360, 0},
                         letters, contours)) {
        state.SkipWithError("the line could not be typed");
        return;
    }
    qv::BodyParams wanted;
    wanted.kind = static_cast<std::int32_t>(state.range(0));
    const qv::BuiltLetters built =
        qv::buildLetters(letters, 1.0f, qv::checkBodyParams(wanted).params, qv::Color4B(200, 200, 200, 255));
    std::size_t faces = 0, candidates = 0, crossing = 0;
    for (const auto& item : built.items) faces += item.mainMesh.faces.size();
    for (auto _ : state) {
        candidates = crossing = 0;
        for (const auto& item : built.items) {
            const qv::testkit::CrossingReport r = qv::testkit::findCrossingFaces(item.mainMesh);
            candidates += r.candidatePairs;
            crossing += r.pairs;
        }
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["bodies"] = static_cast<double>(built.items.size());
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["crossing"] = static_cast<double>(crossing);
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_CrossingCheckOfATorus(benchmark::State& state) {
    const qv::BodyMesh torus = qv::testkit::makeTorus(400, 128);
    for (auto _ : state) benchmark::DoNotOptimize(qv::testkit::findCrossingFaces(torus).pairs);
    state.counters["faces"] = static_cast<double>(torus.faces.size());
    state.counters["per_face"] = benchmark::Counter(static_cast<double>(torus.faces.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_CrossingCheckOfACjkLine)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrossingCheckOfATorus)->Unit(benchmark::kMillisecond)->UseRealTime();
