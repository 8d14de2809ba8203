// The print side's two longer waits: the automatic bed layout of 100 letters on a 600 x 600
// bed, and a whole slicing job for the line "QUORVEL SIGNS 2026" at 100 mm (plain bodies
// and steeple arc bodies, 0.3 mm layers) from the job's start to its figures and preview on
// the screen and to its end (package and zip written, the result buttons on), each
// against the slicing engine alone on the same input, with the plastic the print puts down
// against the bodies' volume, the estimated print time and the machine's load.
//
// The job runs as the print screen runs it: the per-body STL files are written first (the
// screen does that before the parameter dialog), then the job writes the layer files.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "builders/model3d_base.h"
#include "sign_line_job.h"
#include "document/loaders/text_outliner.h"
#include "geometry/auto_layout.h"
#include "platform/file_utils.h"
#include "slicing/job_files.h"
#include "slicing/slicing_job.h"
#include "testkit/temp_dir.h"

namespace {

void BM_AutoLayout100Letters(benchmark::State& state) {
    std::mt19937 gen(100);
    std::uniform_real_distribution<float> size(15.0f, 45.0f);
    std::vector<qv::LayoutFootprint> letters;
    for (int i = 0; i < 100; ++i) letters.push_back({size(gen), size(gen), i});
    float reached = 0.0f;
    for (auto _ : state) {
        qv::AutoLayoutGA ga(qv::seededLayoutRandom(1));
        ga.setUpLayout(letters, 600, 600, 5, 5, 16);
        ga.runLayout();
        qv::LayoutIndividual best;
        ga.copyIndividual(best);
        reached = best.reachedLevel;
        benchmark::DoNotOptimize(best.genes.data());
    }
    state.counters["reached_level_mm"] = reached;
}
BENCHMARK(BM_AutoLayout100Letters)->Unit(benchmark::kMillisecond);

// Arguments: 1 for the same G-code bytes (QVSLICER_SAME_BYTES: the engine on one
// processor) instead of the default full speed; the pen width in tenths of a millimetre
// (with 0.6 mm the 1 mm walls are rings, with 0.8 mm thin walls printed as one line); the
// profile kind (0 plain, the steeple arc's number for roofs).
//
// The engine is reached through a wrapper that times it and keeps its input; after the
// job the engine runs again alone on that same input, on every processor, with the
// environment qvslicer gives it, so that the job's whole wait can be set against the
// engine's own ("job_vs_engine").
void BM_SlicingJobSignLine(benchmark::State& state) {
    const std::string qvslicer = std::filesystem::path(QV_BINARY_DIR) / "qvslicer";
    qv::SliceJob job;
    const float pen = static_cast<float>(state.range(1)) / 10.0f;
    if (const std::string why = qvbench::buildSignLineJob(job, pen, static_cast<int>(state.range(2))); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    job.task.name = "Task00";
    job.task.suffix = "01";
    job.task.gcodeFileName = "sign.g";
    job.task.committed = 1;
    float top = 0.0f;
    for (const qv::ModelItem& m : job.models) top = std::max(top, qv::meshBox(m.mainMesh)._max.z);
    for (int i = 0; i < 10; ++i) {
        job.task.bandHeights[i] = top;
        job.task.bandExtruders[i] = 1;
    }
    job.printerSelected = true;
    job.buildVolume[0] = 1600;
    job.buildVolume[1] = 600;
    job.buildVolume[2] = 100;
    job.params.brim = false;
    job.params.layerHeight = 0.3f;
    job.params.slicerMode = 0;
    job.params.extrudeRatio = 1.0f;
    job.penWidth = pen;
    double meshMm3 = 0.0;
    for (const qv::ModelItem& m : job.models) meshMm3 += qvbench::meshVolume(m.mainMesh);

    // The screen's own list stays with the screen; the job gets its copy of the task's bodies.
    const std::vector<qv::ModelItem> all = std::move(job.models);
    job.models.clear();
    qv::testkit::TempDir tools;
    const std::string timing = tools.file("engine-times");
    const std::string kept = tools.file("input");
    std::filesystem::create_directories(kept);
    // The engine is started through engine_timer, which keeps the input by hard links (a
    // copy of a roof line's 50 MB model file would be timed as the job's) with the memory
    // tunables qvslicer gave the engine, and logs the engine's start and end.
    const std::string wrapper = std::filesystem::path(QV_BINARY_DIR) / "bench" / "engine_timer";
    ::setenv("QV_ENGINE_TIMER_KEEP", kept.c_str(), 1);
    ::setenv("QV_ENGINE_TIMER_LOG", timing.c_str(), 1);
    ::setenv("QVSLICER_ENGINE", wrapper.c_str(), 1);
    if (state.range(0) == 1) ::setenv("QVSLICER_SAME_BYTES", "1", 1);

    auto loadNow = [] {
        double load = 0.0;
        std::ifstream("/proc/loadavg") >> load;
        return load;
    };
    double seconds = 0.0, shownSeconds = 0.0, engineSeconds = 0.0, aloneSeconds = 0.0, minutes = 0.0, plasticMm3 = 0.0, load = 0.0;
    int layers = 0;
    for (auto _ : state) {
        load = loadNow();
        qv::testkit::TempDir dir;
        job.writablePath = dir.path();
        qv::FileUtils::getInstance()->setWritablePath(dir.path());
        qv::writeModelStls(job.task, all);
        qv::FileUtils::getInstance()->setWritablePath("");
        std::filesystem::remove(timing);
        std::mutex mutex;
        std::condition_variable wake;
        std::vector<std::function<void()>> queue;
        auto poster = [&](std::function<void()> fn) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(std::move(fn));
            wake.notify_one();
        };
        std::optional<qv::SliceJobResult> result;
        qv::SlicingJobCallbacks callbacks;
        const auto t0 = std::chrono::steady_clock::now();
        callbacks.loaded = [&](const qv::SliceJobResult&) {
            shownSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        callbacks.finished = [&](const qv::SliceJobResult& r) { result = r; };
        // The snapshot the print screen hands the job, made as it makes it.
        qv::SliceJob snapshot = job;
        snapshot.models = qv::copyTaskModels(job.task, all);
        qv::SlicingJob slicing(std::move(snapshot), callbacks, poster, qvslicer);
        slicing.start();
        while (!result) {
            std::vector<std::function<void()>> run;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return !queue.empty(); });
                run.swap(queue);
            }
            for (auto& fn : run) fn();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (result->outcome != qv::SliceJobOutcome::Succeeded || !result->model) {
            state.SkipWithError(("the job failed: " + result->reason).c_str());
            break;
        }
        layers = result->layerCount;
        minutes = result->minutes;
        // Filament of 1.75 mm: 2.405 mm² per mm.
        plasticMm3 = static_cast<double>(result->filamentTotal) * 1000.0 * M_PI * 0.875 * 0.875;
        std::ifstream in(timing);
        double s = 0.0, e = 0.0;
        engineSeconds = 0.0;
        while (in >> s >> e) engineSeconds += e - s;
        // The engine alone on the job's own input, at its full speed, run as qvslicer runs
        // it: the same memory tunables (they change its speed by half) and address layout.
        const std::string command = "cd '" + kept + "' && GLIBC_TUNABLES=\"$(cat tunables)\" setarch -R /usr/bin/prusa-slicer "
                                    "--export-gcode --dont-arrange --load engine.ini -o alone.gcode models.amf > /dev/null 2>&1";
        const auto a0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the engine alone failed on the job's input");
            break;
        }
        aloneSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - a0).count();
        load = std::max(load, loadNow());
    }
    ::unsetenv("QVSLICER_ENGINE");
    ::unsetenv("QVSLICER_SAME_BYTES");
    ::unsetenv("QV_ENGINE_TIMER_KEEP");
    ::unsetenv("QV_ENGINE_TIMER_LOG");
    state.counters["letters"] = static_cast<double>(all.size());
    state.counters["seconds"] = seconds;
    state.counters["engine_seconds"] = engineSeconds;
    state.counters["engine_alone_seconds"] = aloneSeconds;
    state.counters["job_vs_engine"] = aloneSeconds > 0 ? seconds / aloneSeconds : 0.0;
    // The figures and the preview are on the screen before the package is zipped.
    state.counters["shown_seconds"] = shownSeconds;
    state.counters["shown_vs_engine"] = aloneSeconds > 0 ? shownSeconds / aloneSeconds : 0.0;
    state.counters["load1"] = load;
    state.counters["layers"] = layers;
    state.counters["plastic_cm3"] = plasticMm3 / 1000.0;
    state.counters["mesh_cm3"] = meshMm3 / 1000.0;
    state.counters["plastic_vs_mesh"] = meshMm3 > 0 ? plasticMm3 / meshMm3 : 0.0;
    state.counters["print_hours"] = minutes / 60.0;
}
// Plain and steeple arc at full speed (the default), the same bytes, and thin walls.
BENCHMARK(BM_SlicingJobSignLine)
    ->Args({0, 6, qv::kProfilePlain})
    ->Args({0, 6, qv::kProfileSteepleArc})
    ->Args({1, 6, qv::kProfilePlain})
    ->Args({0, 8, qv::kProfilePlain})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
