// Letter bodies of a 20-letter line of text at 100 mm letter height (DejaVu Sans): the plain
// profile and each other profile on the same line, timed per letter; and a line of CJK
// letters typed as the program types them, in the plain and the side-bump profiles.
//
// The letters build on worker threads. For counts that other programs on the machine do not
// disturb, count instructions with callgrind over every thread and add the threads' totals
// (a run that toggles collection on a function counts the calling thread's share only):
//   valgrind --tool=callgrind --separate-threads=yes build/bench/bench/builders_bench
//       --benchmark_filter='CjkLine/3/1/' --benchmark_min_time=0   (one command line)
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "builders/body_params_check.h"
#include "builders/glyph_outline.h"
#include "builders/hand_over_check.h"
#include "builders/letter_build.h"
#include "builders/model3d_base.h"
#include "document/loaders/text_outliner.h"
#include "platform/device.h"
#include "testkit/fixture_block.h"

namespace {

void bodiesOfALine(benchmark::State& state, const qv::BodyParams& params,
                   const std::u32string& text = U"QaorvelSignLetters&8") {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    // Cap height about 100 mm.
    const std::vector<qv::IntPaths> letters = qv::glyphs::lineOfText(text, 100.0 / 0.73);
    std::size_t faces = 0;
    for (auto _ : state) {
        std::vector<qv::ModelItem> models;
        benchmark::DoNotOptimize(qv::buildLetterModels(letters, models, params));
        if (models.size() != letters.size()) state.SkipWithError("a letter failed to build");
        benchmark::DoNotOptimize(models.data());
        faces = 0;
        for (const qv::ModelItem& m : models) faces += m.mainMesh.faces.size();
    }
    state.counters["letters"] = static_cast<double>(letters.size());
    state.counters["faces"] = static_cast<double>(faces);
    // Time per letter (shown in seconds with a unit prefix, e.g. 1.5m = 1.5 ms).
    state.counters["per_letter"] = benchmark::Counter(
        static_cast<double>(letters.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainBodiesOfALine(benchmark::State& state) { bodiesOfALine(state, qv::testkit::fixtureBlock()); }

void BM_SlopeBodiesOfALine(benchmark::State& state) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = qv::kProfileSlope;
    p.slopeHeight = 10.0f;
    bodiesOfALine(state, p);
}

// Narrow wall (the rim swept over the hollow) and wide wall (the rim on the wall's top).
void BM_UpBumpBodiesOfALine(benchmark::State& state) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = qv::kProfileUpBump;
    p.upBumpHeight = 2.0f;
    p.wallWidth = state.range(0) ? 2.0f : 1.0f;
    bodiesOfALine(state, p);
}

// Arc (kind 3) and tent (kind 4) between straight bands of 5 mm, under a plain top (-1) or
// a step top (0).
void BM_SideBumpBodiesOfALine(benchmark::State& state) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = static_cast<std::int32_t>(state.range(0));
    p.upMode = static_cast<std::int32_t>(state.range(1));
    p.sideBumpRadius = 3.0f;
    p.sideBumpLowerHeight = 5.0f;
    p.sideBumpUpperHeight = 5.0f;
    bodiesOfALine(state, p);
}

// A line of 20 CJK letters (ten Hanzi, ten Hangul syllables, many strokes and counters each)
// typed as the text dialog types them, Noto Sans CJK (Debian's fonts-noto-cjk) at the
// dialog's first-start size of 360 points, and built through the Build button's call with
// the design screen's first-start block (checkBodyParams of a block nobody filled): plain
// (kind 0), side-bump arc (3) and side-bump triangle (4), from Noto Sans CJK Regular (0) or
// Bold (1). per_letter is the wall time per letter; x_plain is the kind's processor time
// per letter (all threads of the process, which other programs on a busy machine disturb
// less than the wall clock) over the plain kind's of the same font in the same run, and
// x_plain_wall the same by the wall clock. Run the plain rows first (the default order).
void BM_SideBumpBodiesOfACjkLine(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const bool bold = state.range(1) != 0;
    const char* font = bold ? "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
                            : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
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
    wanted.kind = kind;
    const qv::BodyParams params = qv::checkBodyParams(wanted).params;
    std::size_t bodies = 0;
    double cpu = 0.0, wall = 0.0;
    auto seconds = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    for (auto _ : state) {
        const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
        qv::BuiltLetters built = qv::buildLetters(letters, 1.0f, params, qv::Color4B(200, 200, 200, 255));
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wall += seconds(CLOCK_MONOTONIC) - wall0;
        bodies = built.items.size();
        benchmark::DoNotOptimize(built.items.data());
    }
    const double perLetters = static_cast<double>(state.iterations()) * static_cast<double>(letters.size());
    // The plain kind's times per letter, by font, for the other kinds' ratios.
    static std::map<bool, std::pair<double, double>> plain;
    if (kind == qv::kProfilePlain) plain[bold] = {cpu / perLetters, wall / perLetters};
    if (const auto at = plain.find(bold); at != plain.end() && kind != qv::kProfilePlain) {
        state.counters["x_plain"] = cpu / perLetters / at->second.first;
        state.counters["x_plain_wall"] = wall / perLetters / at->second.second;
    }
    state.counters["letters"] = static_cast<double>(letters.size());
    state.counters["bodies"] = static_cast<double>(bodies);
    state.counters["per_letter"] = benchmark::Counter(static_cast<double>(letters.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// Leaning walls: the top grown at 3 degrees over a board bottom under a step top (0), and
// the bottom grown at 10 degrees with a 5 mm straight band under a plain top (1).
void BM_LeanBodiesOfALine(benchmark::State& state) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = qv::kProfileLean;
    p.leanOn = 1;
    p.downMode = qv::kDownBoard;
    if (state.range(0) == 0) {
        p.leanTopEnd = 1;
        p.leanAngle = 3.0f;
        p.upMode = qv::kUpStep;
    } else {
        p.leanTopEnd = 0;
        p.leanAngle = 10.0f;
        p.leanDistance = 5.0f;
    }
    bodiesOfALine(state, p);
}

// Arc (kind 5) and straight-sided (kind 6) roofs: the cap shaping dominates.
void BM_SteepleBodiesOfALine(benchmark::State& state) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = static_cast<std::int32_t>(state.range(0));
    p.steepleValue = 5.0f;
    bodiesOfALine(state, p);
}

// One 10-letter word under each roof kind, its level loops evened out after the split.
void BM_SteepleBodiesOfAWord(benchmark::State& state) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = static_cast<std::int32_t>(state.range(0));
    p.steepleValue = 5.0f;
    bodiesOfALine(state, p, U"Storefront");
}

// Every kind with the design screen's first-start values (letter height 30, wall and pen
// 0.6, lean 1 degree, up-bump 2, side bump 5 deep between bands of 2, slope 15, steeple 5,
// plain top and bottom) on the same line of 20 letters: the per-letter time of each kind
// against the plain kind's (kind 0) in the same run.
qv::BodyParams firstStartBlock(int kind) {
    qv::BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.letterHeight = 30.0f;
    p.wallWidth = 0.6f;
    p.penWidth = 0.6f;
    switch (p.kind) {
        case qv::kProfileLean:
            p.leanOn = 1;
            p.leanAngle = 1.0f;
            break;
        case qv::kProfileUpBump: p.upBumpHeight = 2.0f; break;
        case qv::kProfileSideBumpArc:
        case qv::kProfileSideBumpTriangle:
            p.sideBumpRadius = 5.0f;
            p.sideBumpUpperHeight = 2.0f;
            p.sideBumpLowerHeight = 2.0f;
            break;
        case qv::kProfileSlope: p.slopeHeight = 15.0f; break;
        case qv::kProfileSteepleArc:
        case qv::kProfileSteepleTriangle: p.steepleValue = 5.0f; break;
        default: break;
    }
    return p;
}

void BM_EveryKindOfALine(benchmark::State& state) {
    bodiesOfALine(state, firstStartBlock(static_cast<int>(state.range(0))));
}

// The final check every body passes before the build hands it back, alone, on the bodies of
// the line above: its share of each kind's build.
void BM_FinalCheckOfALine(benchmark::State& state) {
    if (!std::filesystem::exists(qv::glyphs::kDejaVuSans)) {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    const std::vector<qv::IntPaths> letters = qv::glyphs::lineOfText(U"QaorvelSignLetters&8", 100.0 / 0.73);
    std::vector<qv::ModelItem> models;
    qv::buildLetterModels(letters, models, firstStartBlock(static_cast<int>(state.range(0))));
    std::size_t faces = 0, faults = 0;
    for (const qv::ModelItem& m : models) faces += m.mainMesh.faces.size();
    for (auto _ : state) {
        faults = 0;
        for (const qv::ModelItem& m : models) faults += !qv::handOverFault(m.mainMesh).empty();
        benchmark::DoNotOptimize(faults);
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["faults"] = static_cast<double>(faults);
    state.counters["per_letter"] = benchmark::Counter(static_cast<double>(models.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// Letters build on worker threads: the time that counts is the wall clock.
BENCHMARK(BM_EveryKindOfALine)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FinalCheckOfALine)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBodiesOfALine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlopeBodiesOfALine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpBumpBodiesOfALine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LeanBodiesOfALine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SideBumpBodiesOfALine)
    ->ArgsProduct({{qv::kProfileSideBumpArc, qv::kProfileSideBumpTriangle}, {qv::kUpPlain, qv::kUpStep}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SideBumpBodiesOfACjkLine)
    ->ArgsProduct({{qv::kProfilePlain, qv::kProfileSideBumpArc, qv::kProfileSideBumpTriangle}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_SteepleBodiesOfALine)
    ->Arg(qv::kProfileSteepleArc)
    ->Arg(qv::kProfileSteepleTriangle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SteepleBodiesOfAWord)
    ->Arg(qv::kProfileSteepleArc)
    ->Arg(qv::kProfileSteepleTriangle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
