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
#include "sign_line_job.h"
#include "document/loaders/text_outliner.h"
#include "platform/file_utils.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace {

void BM_SliceSignLine(benchmark::State& state) {
    const std::string qvslicer = std::filesystem::path(QV_BINARY_DIR) / "qvslicer";
    qv::SliceJob job;
    if (const std::string why = qvbench::buildSignLineJob(job); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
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
