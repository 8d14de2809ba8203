// Topology build of a closed 1,000,000-face mesh (a torus grid of 1000 x 500 quads).
//   Fresh:    every vertex's incident lists start empty (first build after loading)
//   Rebuild:  the links already exist and their storage is reused
//   Shuffled: faces in random order, so neighbouring faces are far apart in memory

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "geometry/body_mesh.h"
#include "testkit/mesh_shapes.h"

namespace {

const qv::BodyMesh& torus() {
    static const qv::BodyMesh mesh = qv::testkit::makeTorus(1000, 500);
    return mesh;
}

const qv::BodyMesh& shuffledTorus() {
    static const qv::BodyMesh mesh = [] {
        qv::BodyMesh m = qv::testkit::makeTorus(1000, 500);
        std::mt19937 rng(12345);
        std::shuffle(m.faces.begin(), m.faces.end(), rng);
        return m;
    }();
    return mesh;
}

void report(benchmark::State& state, const qv::BodyMesh& m) {
    state.counters["faces"] = static_cast<double>(m.faces.size());
    state.counters["edges"] = static_cast<double>(m.edges.size());
    state.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(m.faces.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BuildMeshTopology_Fresh(benchmark::State& state) {
    qv::BodyMesh m;
    for (auto _ : state) {
        state.PauseTiming();
        m = torus();
        state.ResumeTiming();
        m.buildMeshTopology();
        benchmark::DoNotOptimize(m.edges.data());
    }
    report(state, m);
}

void BM_BuildMeshTopology_Rebuild(benchmark::State& state) {
    qv::BodyMesh m = torus();
    m.buildMeshTopology();
    for (auto _ : state) {
        m.buildMeshTopology();
        benchmark::DoNotOptimize(m.edges.data());
    }
    report(state, m);
}

void BM_BuildMeshTopology_Shuffled(benchmark::State& state) {
    qv::BodyMesh m = shuffledTorus();
    m.buildMeshTopology();
    for (auto _ : state) {
        m.buildMeshTopology();
        benchmark::DoNotOptimize(m.edges.data());
    }
    report(state, m);
}

}  // namespace

BENCHMARK(BM_BuildMeshTopology_Fresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildMeshTopology_Rebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildMeshTopology_Shuffled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
