// Triangulating a page of letter caps: procedurally generated glyph-like letters (an
// outer contour with a wavy rim, one or two holes), one triangulation per letter as the
// builders do it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/triangulate.h"

namespace {

using qv::Contour;
using qv::Vec2;

// A closed wavy loop around (cx, cy): radii rx, ry, n points, counter-clockwise.
Contour wavyLoop(float cx, float cy, float rx, float ry, int n, float wave, int lobes, float phase) {
    Contour c;
    c.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        const float r = 1.0f + wave * std::sin(static_cast<float>(lobes) * a + phase);
        c.emplace_back(cx + rx * r * std::cos(a), cy + ry * r * std::sin(a));
    }
    return c;
}

Contour reversed(Contour c) {
    std::reverse(c.begin(), c.end());
    return c;
}

// 6 lines of 10 letters, 40 mm high, about 300 outline points each.
std::vector<std::vector<Contour>> page() {
    std::vector<std::vector<Contour>> letters;
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 10; ++col) {
            const int k = row * 10 + col;
            const float cx = 30.0f * static_cast<float>(col), cy = 50.0f * static_cast<float>(row);
            std::vector<Contour> letter;
            letter.push_back(wavyLoop(cx, cy, 13.0f, 20.0f, 220, 0.08f, 3 + k % 4, 0.3f * static_cast<float>(k)));
            letter.push_back(reversed(wavyLoop(cx, cy + 7.0f, 5.0f, 5.0f, 60, 0.05f, 2, 0.0f)));
            if (k % 3 == 0) letter.push_back(reversed(wavyLoop(cx, cy - 8.0f, 4.0f, 4.0f, 40, 0.05f, 2, 1.0f)));
            letters.push_back(std::move(letter));
        }
    }
    return letters;
}

void BM_TriangulatePage(benchmark::State& state) {
    const auto letters = page();
    std::size_t faces = 0;
    for (auto _ : state) {
        faces = 0;
        for (const auto& letter : letters) {
            qv::BodyMesh mesh;
            if (!qv::triangulateContours(letter, mesh, qv::kCapSwitches)) state.SkipWithError("triangulation failed");
            faces += mesh.faces.size();
        }
        benchmark::DoNotOptimize(faces);
    }
    state.counters["letters"] = static_cast<double>(letters.size());
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["letters/s"] =
        benchmark::Counter(static_cast<double>(letters.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TriangulatePage)->Unit(benchmark::kMillisecond);

}  // namespace
