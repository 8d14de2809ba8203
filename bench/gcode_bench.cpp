// Reading, estimating and previewing a 100 MB G-code file (about 3.5 million lines of a
// two-extruder print in the slicer's dialect, made once per run in the temporary folder).
//
//   build/bench/bench/gcode_bench
//
// GcodeReadVsLineCount times `wc -l` and the reader plus the estimate on the same file in
// the same run and reports speed_vs_wc (reader speed / wc speed; the goal is at least
// 0.25). GcodePreview reports the seconds of the preview model and its draw arrays, the
// resident memory the whole preview adds, the bytes per drawn segment and the process's
// peak resident memory.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/base/ref.h"
#include "platform/scene/node.h"
#include "slicing/gcode_model.h"
#include "slicing/gcode_parser.h"
#include "slicing/print_estimate.h"

extern char** environ;

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr long long kTargetBytes = 100LL * 1000 * 1000;

// Removed again when the program ends.
struct BenchFile {
    std::string path;
    ~BenchFile() { std::remove(path.c_str()); }
};

const std::string& bigFile() {
    static const BenchFile file{[] {
        const std::string p = "/tmp/qv-gcode-bench-" + std::to_string(::getpid()) + ".g";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
        long long written = 0;
        double e[2] = {0, 0};
        int tool = 0;
        char line[128];
        for (int layer = 0; written < kTargetBytes; ++layer) {
            const float z = 0.2f * static_cast<float>(layer + 1);
            written += std::fprintf(f, ";layer:0.2\nG1 E%.5f F2400\nG0 Z%.2f F1200\n", e[tool] - 1.0, z);
            if (layer % 50 == 0) {
                tool = 1 - tool;
                written += std::fprintf(f, "M108 T%d\nG92 E0\n", tool);
                e[tool] = 0;
            }
            // Ring after ring of short segments around the centre, as perimeters of letters are.
            for (int ring = 0; ring < 40; ++ring) {
                const float r = 10.0f + static_cast<float>(ring) * 1.5f;
                written += std::fprintf(f, "G0 X%.3f Y0.000 F9000\n", r);
                for (int k = 1; k <= 500; ++k) {
                    const float a = static_cast<float>(k) * 6.2831853f / 500.0f;
                    e[tool] += 0.0105;
                    const int n = std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f E%.5f\n",
                                                (r + jitter(rng) * 0.01f) * std::cos(a),
                                                (r + jitter(rng) * 0.01f) * std::sin(a), e[tool]);
                    std::fwrite(line, 1, static_cast<std::size_t>(n), f);
                    written += n;
                }
            }
        }
        std::fclose(f);
        return p;
    }()};
    return file.path;
}

double secondsOfWc(const std::string& path) {
    const auto start = Clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("wc"), const_cast<char*>("-l"), const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawnp(&pid, "wc", &fa, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The most resident memory the process has had (VmHWM), in bytes.
double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb * 1024.0;
        }
    }
    return 0;
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

void GcodeReadVsLineCount(benchmark::State& state) {
    const std::string& path = bigFile();
    secondsOfWc(path);  // both read the file from the page cache
    double wc = 0, reader = 0;
    long long points = 0;
    for (auto _ : state) {
        wc += secondsOfWc(path);
        const auto start = Clock::now();
        GcodeParser parser;
        std::vector<GcodeLayer> layers;
        if (parser.loadGcodeFile(path, layers) != 0) state.SkipWithError("the file did not load");
        const PrintEstimate estimate = estimatePrintTime(layers);
        benchmark::DoNotOptimize(estimate);
        reader += std::chrono::duration<double>(Clock::now() - start).count();
        points = 0;
        for (const auto& l : layers)
            for (const auto& p : l) points += static_cast<long long>(p.points.size());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wc_s"] = wc / n;
    state.counters["read_estimate_s"] = reader / n;
    state.counters["speed_vs_wc"] = wc / reader;
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(GcodeReadVsLineCount)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void GcodePreview(benchmark::State& state) {
    const std::string& path = bigFile();
    double seconds = 0;
    double addedBytes = 0;
    double segments = 0;
    for (auto _ : state) {
        const long before = residentBytes();
        GcodeParser parser;
        std::vector<GcodeLayer> layers;
        parser.loadGcodeFile(path, layers);
        const auto start = Clock::now();
        auto model = std::make_unique<GcodeModel>(path);
        model->prepare(layers);
        // The layers are not needed once the model is built.
        std::vector<GcodeLayer>().swap(layers);
        Node* preview = Node::create();
        preview->retain();
        model->attachDrawNode(preview);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        addedBytes = static_cast<double>(residentBytes() - before);
        segments = 0;
        for (const auto& mesh : model->meshes()) segments += static_cast<double>(mesh->drawnSegments());
        preview->release();
        AutoreleasePool::getInstance().clear();
    }
    state.counters["model_and_nodes_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["segments"] = segments;
    state.counters["preview_MB"] = addedBytes / 1e6;
    state.counters["bytes_per_segment"] = segments > 0 ? addedBytes / segments : 0;
    // While the model is built the layers are still held: the process's peak holds both.
    state.counters["peak_MB"] = peakResidentBytes() / 1e6;
}
BENCHMARK(GcodePreview)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
