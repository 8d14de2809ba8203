// The line "QUORVEL SIGNS 2026" at 100 mm, built as plain letter bodies, written as
// layer-loop files (with the per-body STL files the print screen writes beside them) and
// sliced through qvslicer: wall time, peak memory (qvslicer and the engine, the largest of
// the two) and qvslicer's whole time over the engine's alone (overhead; goal at most 1.1).
// And the reading of a layer-loop file of 20,000 layers that repeat one loop of 20,000
// points (1 MB): linear in the file's size, so about as fast as its first layer.
// The line is sliced without a hole fill (argument 0) and with one (1).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "builders/model3d_base.h"
#include "sign_line_job.h"
#include "document/loaders/text_outliner.h"
#include "platform/file_utils.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"
#include "tools/qvslicer/gcode_rewrite.h"
#include "tools/qvslicer/qvslicer.h"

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
    // Argument 1: a hexagon hole fill at 0.3 in every letter's hollow.
    if (state.range(0) >= 1) {
        job.params.meshShape = 1;
        job.params.density = 0.3f;
    }
    job.penWidth = qvbench::kSignLinePen;

    double seconds = 0.0, engineSeconds = 0.0, prepareSeconds = 0.0, finishSeconds = 0.0;
    for (auto _ : state) {
        qv::testkit::TempDir dir;
        job.writablePath = dir.path();
        qv::FileUtils::getInstance()->setWritablePath(dir.path());
        qv::writeModelStls(job);
        qv::FileUtils::getInstance()->setWritablePath("");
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
        auto timing = [&](const std::string& key) {
            const std::size_t at = r.output.find(key + ":");
            return at == std::string::npos ? 0.0 : std::stod(r.output.substr(at + key.size() + 1));
        };
        engineSeconds = timing("engine-seconds");
        prepareSeconds = timing("prepare-seconds");
        finishSeconds = timing("finish-seconds");
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["letters"] = static_cast<double>(job.models.size());
    state.counters["seconds"] = seconds;
    state.counters["engine_share"] = seconds > 0 ? engineSeconds / seconds : 0.0;
    state.counters["overhead_x"] = engineSeconds > 0 ? seconds / engineSeconds : 0.0;
    state.counters["prepare_s"] = prepareSeconds;
    state.counters["finish_s"] = finishSeconds;
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SliceSignLine)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ReadRepeatedLayerFile(benchmark::State& state) {
    qv::testkit::TempDir dir;
    const int layers = static_cast<int>(state.range(0)), points = 20000;
    std::ostringstream text;
    text << "version:1.0\r\nlayerNum:" << layers << "\r\nlayer:0,z:0.3,loopNum:1,useLastLayer:0\r\nloopFlag:1,loopPnts:";
    for (int k = 0; k <= points; ++k) {
        const double a = 6.283185307179586 * (k % points) / points;
        text << 40.0 * std::cos(a) << ',' << 40.0 * std::sin(a) << ';';
    }
    text << "\r\n";
    for (int j = 1; j < layers; ++j) text << "layer:" << j << ",z:" << 0.3 + 0.2 * j << ",loopNum:1,useLastLayer:1\r\n";
    const std::string path = dir.write("repeat.gp", text.str());
    for (auto _ : state) {
        std::vector<qv::qvslicer::GpLayer> read;
        std::string error;
        if (!qv::qvslicer::readGpFile(path, read, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(read.data());
    }
    state.counters["file_MB"] = static_cast<double>(text.str().size()) / 1e6;
}
BENCHMARK(BM_ReadRepeatedLayerFile)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The rewrite of the engine's G-code alone, side by side in stretches as qvslicer runs it:
// about 30 MB in the engine's form (1,500 layers of ten runs of 60 short lines, each run
// after a retraction and a travel). Arg 0: the speeds of laying left alone; 1: each run
// rising from 60 % of its speed over 20 mm and layers under 200 mm2 slowed (the dialog's
// defaults), every layer read ahead for its area; 2: as 1 in two colours, the tools taking
// turns every layer, each change purged (230 mm) and each layer a new colour's first.
void BM_RewriteEngineGcode(benchmark::State& state) {
    std::string engine = "G28 ; home\nG92 E0\n";
    char line[96];
    double e = 0.0;
    for (int layer = 0; layer < 1500; ++layer) {
        std::snprintf(line, sizeof line, ";LAYER_CHANGE\n;Z:%.3f\n;HEIGHT:0.2\n", 0.2 * (layer + 1));
        engine += line;
        if (state.range(0) == 2 && layer > 0) engine += layer % 2 ? "T1\nG92 E0\n" : "T0\nG92 E0\n";
        for (int run = 0; run < 10; ++run) {
            const double cx = -60.0 + 12.0 * run, cy = 0.0;
            std::snprintf(line, sizeof line, "G1 E%.5f F2400\nG1 X%.3f Y%.3f F9000\nG1 E%.5f F2400\nG1 F1800\n", e - 1.0,
                          cx + 5.0, cy, e);
            engine += line;
            for (int k = 1; k <= 60; ++k) {
                const double a = 6.283185307179586 * k / 60.0;
                e += 0.02;
                std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f E%.5f\n", cx + 5.0 * std::cos(a), cy + 5.0 * std::sin(a), e);
                engine += line;
            }
        }
    }
    qv::qvslicer::LayingSpeeds speeds;
    if (state.range(0) >= 1) {
        speeds.startRatio = 0.6;
        speeds.startDistance = 20.0;
        speeds.slowArea = 200.0;
        speeds.slowRate = 0.7;
        speeds.slowestFeed = 300.0;
    }
    qv::qvslicer::ToolChangeRules change;
    if (state.range(0) == 2) {
        change.interfaceSpeed = 0.6;
        change.purgeLength = 230.0;
        change.ePerMm = 0.03;
        change.spotX = 100.0;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::string> pieces =
            qv::qvslicer::rewriteGcodeInPieces(engine, {}, std::size_t{1} << 18, {}, speeds, change);
        bytes = 0;
        for (const std::string& piece : pieces) bytes += piece.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["engine_MB"] = static_cast<double>(engine.size()) / 1e6;
    state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RewriteEngineGcode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
