#include "slicing/slicing_job.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/scene/node.h"
#include "platform/base/scheduler.h"
#include "shell/file_helpers.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/slicer_command.h"
#include "slicing/slicer_process.h"
#include "slicing/gx_package.h"

namespace qv {

namespace {

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Removes path when it is there; false only when it is there and stays.
bool removeStale(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return !fileExists(path);
}

SliceJobResult failed(std::string reason) {
    SliceJobResult r;
    r.outcome = SliceJobOutcome::Failed;
    r.reason = std::move(reason);
    r.tipWord = kSlicingErrorWord;
    r.tipColor = kSliceTipRed;
    r.progress = 1.0f;
    return r;
}

// A slicer stopped midway leaves what it was writing beside the G-code: its part file and
// its working folder.
void removeSlicerLeftovers(const std::string& gcodePath) {
    std::error_code ec;
    std::filesystem::remove(gcodePath + ".part", ec);
    const std::filesystem::path g(gcodePath);
    const std::string prefix = g.filename().string() + ".work-";
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(g.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.is_directory(ec)) found.push_back(entry.path());
    }
    for (const auto& dir : found) std::filesystem::remove_all(dir, ec);
}

// Thrown by the worker's steps when cancel() was seen; unwinds to the cancelled end.
struct CancelledRun {};

}  // namespace

UiPoster directorPoster() {
    return [](std::function<void()> fn) {
        Director::getInstance()->getScheduler()->performFunctionInCocosThread(std::move(fn));
    };
}

void applyPrintEstimate(const PrintEstimate& estimate, const std::string& printerType, SliceJobResult& result) {
    const float a = estimate.filament1Metres;
    const float b = estimate.filament0Metres;
    result.minutes = estimate.minutes * 1.1f;
    // These two printers feed both extruders from one spool count: only b is filament used.
    result.filamentTotal = (printerType == "TOVAN" || printerType == "HARROWBY1") ? b : a + b;
    result.filamentOne = a;
    result.filamentOther = b;
}

void attachSlicePreview(Node* previewNode, const GcodeModel& model) {
    if (!previewNode) return;
    previewNode->removeAllChildrenWithCleanup(true);
    model.attachDrawNode(previewNode);
    previewNode->setCameraMask(2, true);
}

void showPreviewLayers(Node* previewNode, int sliderValue) {
    if (!previewNode) return;
    for (int i = static_cast<int>(previewNode->getChildrenCount()) - 1; i >= 0; --i)
        if (Node* layer = previewNode->getChildByTag(i)) layer->setVisible(i < sliderValue);
}

SlicingJob::SlicingJob(SliceJob snapshot, SlicingJobCallbacks callbacks, UiPoster poster, std::string slicerProgram)
    : _job(std::move(snapshot)), _slicerProgram(std::move(slicerProgram)), _shared(std::make_shared<Shared>()) {
    _shared->callbacks = std::move(callbacks);
    _shared->poster = std::move(poster);
}

SlicingJob::~SlicingJob() {
    _shared->abandoned = true;
    _shared->cancelRequested = true;
    join();
}

bool SlicingJob::start() {
    std::lock_guard<std::mutex> lock(_startMutex);
    if (_started) return false;
    _started = true;
    _worker = std::thread([this] { run(); });
    return true;
}

bool SlicingJob::cancel() {
    {
        std::lock_guard<std::mutex> lock(_startMutex);
        if (!_started) return false;
    }
    std::lock_guard<std::mutex> lock(_shared->decision);
    if (_shared->resultPosted) return false;
    return !_shared->cancelRequested.exchange(true);
}

void SlicingJob::abandon() {
    _shared->abandoned = true;
    _shared->cancelRequested = true;
}

void SlicingJob::join() {
    std::lock_guard<std::mutex> lock(_startMutex);
    if (_worker.joinable()) _worker.join();
}

void SlicingJob::post(std::function<void(const SlicingJobCallbacks&)> update) {
    // Reports of a run that was cancelled or abandoned are dropped both here and when the
    // UI thread gets to them: the cancel may come while they wait in the queue.
    if (_shared->cancelRequested.load() || !_shared->poster) return;
    std::shared_ptr<Shared> shared = _shared;
    _shared->poster([shared, update = std::move(update)] {
        if (shared->cancelRequested.load() || shared->abandoned.load()) return;
        update(shared->callbacks);
    });
}

void SlicingJob::postResult(SliceJobResult result) {
    if (_shared->abandoned.load() || !_shared->poster) {
        _shared->finished = true;
        return;
    }
    std::shared_ptr<Shared> shared = _shared;
    auto boxed = std::make_shared<SliceJobResult>(std::move(result));
    _shared->finished = true;
    _shared->poster([shared, boxed] {
        if (shared->abandoned.load()) return;
        if (shared->callbacks.finished) shared->callbacks.finished(*boxed);
    });
}

SliceJobResult SlicingJob::unexpectedFailure(const std::string& what) {
    qvLog("slicing job: %s", what.c_str());
    SliceJobResult result;
    result.outcome = SliceJobOutcome::Failed;
    result.reason = what;
    result.tipWord = kSlicingErrorWord;
    result.tipColor = kSliceTipGrey;
    result.progress = -1.0f;
    try {
        removeTempFiles(_job);
    } catch (...) {
        // The failure is reported either way.
    }
    return result;
}

void SlicingJob::run() {
    SliceJobResult result;
    try {
        result = slice();
    } catch (const CancelledRun&) {
        result = SliceJobResult{};
    } catch (const std::exception& e) {
        result = unexpectedFailure(e.what());
    } catch (...) {
        result = unexpectedFailure("unknown exception");
    }
    bool cancelled = false;
    {
        // Decided once, under the lock cancel() takes: a cancel that returns true always
        // yields the cancelled result, one that comes later is refused.
        std::lock_guard<std::mutex> lock(_shared->decision);
        _shared->resultPosted = true;
        cancelled = _shared->cancelRequested.load();
    }
    if (cancelled) {
        // Cancelled at whatever step: nothing of the run survives but the configuration.
        removeTempFiles(_job);
        result = SliceJobResult{};
        result.outcome = SliceJobOutcome::Cancelled;
        result.reason = "cancelled";
        result.hideDialog = true;
        result.progress = 1.0f;
        postResult(std::move(result));
        return;
    }
    if (result.outcome != SliceJobOutcome::Succeeded) qvLog("slicing job failed: %s", result.reason.c_str());
    const std::string tipWord = result.tipWord;
    const Color4B tipColor = result.tipColor;
    const float progress = result.progress;
    post([tipWord, tipColor](const SlicingJobCallbacks& c) {
        if (c.tip) c.tip(tipWord, tipColor);
    });
    post([progress](const SlicingJobCallbacks& c) {
        if (c.progress) c.progress(progress);
    });
    postResult(std::move(result));
}

SliceJobResult SlicingJob::slice() {
    auto checkCancel = [this] {
        if (_shared->cancelRequested.load()) throw CancelledRun{};
    };
    const std::string& dir = _job.writablePath;
    const std::string base = _job.task.baseName();
    const std::string gcodePath = dir + base + ".g";
    const std::string packagePath = gcodePath + "x";
    const std::string thumbnailPath = dir + _job.task.name + "thumb.bmp";

    if (_job.task.modelIndices.empty()) return failed("the task has no bodies");
    if (!_job.task.committed) return failed("the task is not committed");
    // The typed name becomes a file in the job's folder: never a path of its own.
    const std::string& gcodeName = _job.task.gcodeFileName;
    if (!isPlainFileName(gcodeName)) return failed("the print file name is not a plain file name");
    const std::string zipPath = dir + gcodeName + "zip";
    const std::string renamedGcodePath = dir + gcodeName;

    // Success is judged by the files this run writes: an output of an earlier run of the
    // same name must not pass for this one's.
    for (const std::string& stale : {gcodePath, packagePath, zipPath, renamedGcodePath})
        if (!removeStale(stale)) return failed("cannot remove the earlier file " + stale);

    initSlicerEnumNames();
    SlicerSettings settings;
    settings.resetSlicerSettings();
    fillAndWriteSlicerSettings(_job, settings);
    checkCancel();

    if (_job.params.slicerMode == 0) {
        std::string error;
        if (!writeLayerFiles(_job, settings, error)) return failed("layer files: " + error);
    }
    checkCancel();

    SliceJobResult floating;
    if (hasFloatingModel(_job)) {
        floating.floatingModel = true;
        post([](const SlicingJobCallbacks& c) {
            if (c.floatingModel) c.floatingModel();
        });
    }

    const std::string configPath = dir + kSlicerConfigName;
    SlicerCommand command = _job.wordForWord ? buildSlicerCommand(_job, configPath, gcodePath)
                                             : buildPlateSlicerCommand(_job, configPath, gcodePath);
    const std::string program = _slicerProgram.empty() ? slicerProgramPath() : _slicerProgram;
    std::vector<std::string> args(command.args.begin() + (command.args.empty() ? 0 : 1), command.args.end());

    SlicerProcess slicer;
    if (!slicer.start(program, args)) return failed("cannot start the slicer " + program);
    post([](const SlicingJobCallbacks& c) {
        if (c.tip) c.tip(kSlicingTipWord, kSliceTipGrey);
    });

    while (true) {
        if (_shared->cancelRequested.load()) {
            // A slicer that hangs must not hold the job: stop it.
            slicer.stop();
            removeSlicerLeftovers(gcodePath);
            throw CancelledRun{};
        }
        if (slicer.poll() < 0) break;
        float value = 0.0f;
        if (slicer.readProgress(value)) {
            post([value](const SlicingJobCallbacks& c) {
                if (c.progress) c.progress(value);
            });
            if (value >= 1.0f) break;
        }
    }
    // The last progress line may come before the file is complete: read the G-code only
    // after the slicer has ended, and only when it says it succeeded.
    if (!slicer.waitForExit(kExitWaitMs)) {
        slicer.stop();
        removeSlicerLeftovers(gcodePath);
        checkCancel();
        return failed("the slicer did not end after its last progress report");
    }
    checkCancel();
    if (slicer.exitCode() != 0)
        return failed("the slicer ended with status " + std::to_string(slicer.exitCode()));
    if (!fileExists(gcodePath)) return failed("the slicer wrote no G-code file");

    SliceJobResult result;
    result.floatingModel = floating.floatingModel;
    result.gcodePath = gcodePath;
    result.packagePath = packagePath;
    result.zipPath = zipPath;

    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    if (parser.loadGcodeFile(gcodePath, layers) != 0) {
        SliceJobResult r = failed("the G-code cannot be read: " + parser.lastError());
        r.floatingModel = result.floatingModel;
        r.gcodePath = gcodePath;
        return r;
    }
    auto model = std::make_shared<GcodeModel>(gcodePath);
    model->prepare(layers);
    layers.clear();
    checkCancel();
    if (model->estimate()) applyPrintEstimate(*model->estimate(), _job.printerType, result);
    result.layerCount = model->layerCount();
    result.model = std::move(model);

    GxHeader header;
    fillGxHeader(header, settings, "", thumbnailPath, result.minutes, result.filamentOther, result.filamentOne);
    if (!writeGxFile(packagePath, header, "", thumbnailPath, gcodePath)) {
        SliceJobResult r = failed("cannot write the package " + packagePath);
        r.floatingModel = result.floatingModel;
        return r;
    }
    checkCancel();

    if (!zipSingleFile(packagePath, zipPath, nullptr)) {
        // Kept under the typed name so the person still has the G-code, but nothing may be
        // sent: the upload needs the zip.
        SliceJobResult r = failed("cannot zip the package into " + zipPath);
        if (!renameFile(gcodePath, renamedGcodePath)) r.reason += "; cannot rename the G-code";
        r.floatingModel = result.floatingModel;
        return r;
    }

    result.outcome = SliceJobOutcome::Succeeded;
    result.tipWord = "";
    result.tipColor = kSliceTipGrey;
    result.progress = 1.0f;
    result.resultButtonsEnabled = true;
    return result;
}

}  // namespace qv
