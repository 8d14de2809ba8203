// Saving and opening a project of 50 letter bodies built by the plain-profile builder (with
// support bodies, so both mesh records and the height bands are filled). Throughput is
// reported as bytes of project file per second.
//
//   build/bench/bench/project_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "builders/body_params.h"
#include "builders/model3d_base.h"
#include "document/design.h"
#include "document/project_file.h"
#include "geometry/polygon_ops.h"
#include "platform/user_default.h"
#include "testkit/fixture_block.h"

namespace {

using namespace qv;

// Outlines are drawn in millimetres and enter path units through the one conversion.
Contour circle(double cx, double cy, double r, int n, bool hole) {
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * (hole ? n - i : i) / n;
        c.emplace_back(static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)));
    }
    return c;
}

Contour rect(double x0, double y0, double x1, double y1) {
    const auto f = [](double v) { return static_cast<float>(v); };
    return {{f(x0), f(y0)}, {f(x1), f(y0)}, {f(x1), f(y1)}, {f(x0), f(y1)}};
}

IntPaths paths(const std::vector<Contour>& contours) { return pathsFromContours(contours); }

// Fifty letter-like groups of 30 mm: rings ("O"), bars with a round counter ("P"-like) and
// blocks ("I"), side by side.
std::vector<IntPaths> letters() {
    std::vector<IntPaths> out;
    for (int i = 0; i < 50; ++i) {
        const double x = 40.0 * i;
        switch (i % 3) {
            case 0: out.push_back(paths({circle(x + 15, 15, 15, 160, false), circle(x + 15, 15, 9, 120, true)})); break;
            case 1: out.push_back(paths({rect(x, 0, x + 24, 30), circle(x + 12, 20, 5, 80, true)})); break;
            default: out.push_back(paths({rect(x, 0, x + 8, 30)})); break;
        }
    }
    return out;
}

std::string benchDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        UserDefault::getInstance()->setFilePath(tmpl + "/settings.json");
        return tmpl + "/";
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// The design every benchmark here saves, opens and encodes.
Design& benchDesign() {
    static Design design;
    return design;
}

// Fills the design once with the 50 bodies.
const std::vector<unsigned char>& designBytes() {
    static const std::vector<unsigned char> bytes = [] {
        benchDir();
        Design& doc = benchDesign();
        BodyParams params = qv::testkit::fixtureBlock();
        params.withSupport = 1;
        params.letterHeight = 20.0f;
        ModelItemList models;
        buildLetterModels(letters(), models, params);
        if (models.size() != 50) std::fprintf(stderr, "only %zu of 50 letters built\n", models.size());
        for (std::size_t i = 0; i < models.size(); ++i) models[i].id = static_cast<std::int32_t>(i);
        doc.models = models;
        doc.outlines = letters();
        return writeProjectData(doc, 1.0f);
    }();
    return bytes;
}

void reportSize(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    std::size_t faces = 0;
    for (const ModelItem& m : benchDesign().models) faces += m.mainMesh.faces.size() + m.supportMesh.faces.size();
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["items"] = static_cast<double>(benchDesign().models.size());
    state.counters["faces"] = static_cast<double>(faces);
}

// The whole save: encoding, writing a temporary file, syncing it to disk and renaming.
void BM_SaveProject(benchmark::State& state) {
    const std::size_t size = designBytes().size();
    const std::string path = benchDir() + "save.qvp";
    for (auto _ : state) {
        if (!saveProjectFile(path, benchDesign(), 1.0f)) state.SkipWithError("save failed");
    }
    reportSize(state, size);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole open: reading the file, decoding and rebuilding every mesh's links, normals
// and pieces.
void BM_OpenProject(benchmark::State& state) {
    const std::size_t size = designBytes().size();
    const std::string path = benchDir() + "open.qvp";
    if (!saveProjectFile(path, benchDesign(), 1.0f)) state.SkipWithError("save failed");
    Design& doc = benchDesign();
    for (auto _ : state) {
        doc.models.clear();
        if (!loadProjectFile(path, benchDesign())) state.SkipWithError("open failed");
    }
    reportSize(state, size);
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding alone, in memory.
void BM_EncodeProject(benchmark::State& state) {
    const std::size_t size = designBytes().size();
    for (auto _ : state) benchmark::DoNotOptimize(writeProjectData(benchDesign(), 1.0f));
    reportSize(state, size);
}
BENCHMARK(BM_EncodeProject)->Unit(benchmark::kMillisecond);

// Decoding alone (with the mesh rebuild), from memory.
void BM_DecodeProject(benchmark::State& state) {
    const std::vector<unsigned char>& bytes = designBytes();
    Design& doc = benchDesign();
    for (auto _ : state) {
        doc.models.clear();
        if (!readProjectData(bytes.data(), bytes.size(), doc)) state.SkipWithError("decode failed");
    }
    reportSize(state, bytes.size());
}
BENCHMARK(BM_DecodeProject)->Unit(benchmark::kMillisecond);

}  // namespace
