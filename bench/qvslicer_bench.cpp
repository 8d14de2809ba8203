// The line "QUORVEL SIGNS 2026" at 100 mm, built as plain letter bodies, written as
// layer-loop files and sliced through qvslicer: wall time, peak memory (qvslicer and the
// engine, the largest of the two) and the engine's share of the time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "builders/model3d_base.h"
#include "document/loaders/text_outliner.h"
#include "platform/file_utils.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

void BM_SliceSignLine(benchmark::State& state) {
    const std::string qvslicer = std::filesystem::path(QV_BINARY_DIR) / "qvslicer";
    if (!std::filesystem::exists(kFont) || !std::filesystem::exists("/usr/bin/prusa-slicer") ||
        !std::filesystem::exists(qvslicer)) {
        state.SkipWithError("needs fonts-dejavu-core, prusa-slicer and the qvslicer program");
        return;
    }
    qv::TextOutliner outliner;
    qv::OutlineSet set;
    outliner.buildTextOutlines({kFont, "QUORVEL SIGNS 2026", 72, 0}, set);
    long long lo = 1LL << 60, hi = -(1LL << 60);
    for (const auto& g : set)
        for (const auto& p : g)
            for (const auto& q : p) {
                lo = std::min<long long>(lo, q.Y);
                hi = std::max<long long>(hi, q.Y);
            }
    const double scale = 100000.0 / static_cast<double>(hi - lo);
    for (auto& g : set)
        for (auto& p : g)
            for (auto& q : p) {
                q.X = static_cast<long long>(static_cast<double>(q.X) * scale);
                q.Y = static_cast<long long>(static_cast<double>(q.Y) * scale);
            }
    qv::BodyParams params;
    params.letterHeight = 20.0f;
    params.wallWidth = 1.0f;
    qv::SliceJob job;
    if (!qv::buildLetterModels(set, job.models, params)) {
        state.SkipWithError("the line did not build");
        return;
    }
    for (auto& m : job.models)
        for (int i = 0; i < 10; ++i) {
            m.layerBands.tops[i] = 1.0f;
            m.layerBands.extruders[i] = 1;
        }
    for (std::size_t i = 0; i < job.models.size(); ++i) job.task.modelIndices.push_back(static_cast<int>(i));
    job.task.name = "Task01";
    job.task.suffix = "01";
    for (int i = 0; i < 10; ++i) {
        job.task.bandHeights[i] = 20.0f;
        job.task.bandExtruders[i] = 1;
    }
    job.printerSelected = true;
    job.buildVolume[0] = 1600;
    job.buildVolume[1] = 600;
    job.buildVolume[2] = 100;
    job.params.brim = false;

    double seconds = 0.0, engineSeconds = 0.0;
    for (auto _ : state) {
        qv::testkit::TempDir dir;
        job.writablePath = dir.path();
        qv::SlicerSettings settings;
        qv::fillAndWriteSlicerSettings(job, settings);
        std::string error;
        qv::writeLayerFiles(job, settings, error);
        const std::string g = dir.file("B.g");
        qv::SlicerCommand cmd = qv::buildPlateSlicerCommand(job, dir.file("config-fdm.cfg"), g);
        cmd.args[0] = qvslicer;
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = qv::testkit::runProcess(cmd.args, {"QVSLICER_TIMING=1"});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r.exitCode != 0 || !std::filesystem::exists(g)) {
            state.SkipWithError(("qvslicer failed: " + r.output).c_str());
            return;
        }
        const std::size_t at = r.output.find("engine-seconds:");
        if (at != std::string::npos) engineSeconds = std::stod(r.output.substr(at + 15));
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["letters"] = static_cast<double>(job.models.size());
    state.counters["seconds"] = seconds;
    state.counters["engine_share"] = seconds > 0 ? engineSeconds / seconds : 0.0;
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SliceSignLine)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
