#include "slicing/slicing_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/scene/node.h"
#include "shell/file_helpers.h"
#include "shell/word_table.h"
#include "slicing/job_files.h"
#include "slicing/job_settings.h"
#include "slicing/layer_files.h"
#include "slicing/print_param_store.h"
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

SliceJobResult failed(std::string reason, const char* word = "", std::string detail = "") {
    SliceJobResult r;
    r.outcome = SliceJobOutcome::Failed;
    r.reason = std::move(reason);
    r.reasonWord = word;
    r.reasonDetail = std::move(detail);
    r.tipWord = kSlicingErrorWord;
    r.tipTone = SliceTipTone::Failure;
    r.progress = 1.0f;
    return r;
}

// The text after the first occurrence of marker ("" when it does not occur).
std::string after(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at + marker.size());
}

// A detail as the dialog shows it: one line of at most a few hundred characters.
std::string shortDetail(std::string text) {
    constexpr std::size_t kMost = 240;
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (text.size() > kMost) {
        std::size_t cut = kMost;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        text = text.substr(0, cut) + "...";
    }
    return text;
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

void applyPrintEstimate(const PrintEstimate& estimate, const std::string& printerType, SliceJobResult& result) {
    const float a = estimate.filament1Metres;
    const float b = estimate.filament0Metres;
    result.minutes = estimate.minutes * 1.1f;
    // These two printers feed both extruders from one spool count: only b is filament used.
    result.filamentTotal = (printerType == "TOVAN" || printerType == "HARROWBY1") ? b : a + b;
    result.filamentOne = a;
    result.filamentOther = b;
}

std::string sliceResultTip(const SliceJobResult& result) {
    if (result.tipWord.empty()) return "";
    std::string text = result.tipValues.empty() ? lookupWord(result.tipWord.c_str())
                                                : lookupWordFilled(result.tipWord.c_str(), result.tipValues);
    if (!result.reasonWord.empty()) text = joinSentences(text, lookupWord(result.reasonWord.c_str()));
    return joinSentences(text, result.reasonDetail);
}

void notePurgeDistance(const std::string& line, SliceJobResult& r) {
    // "purge kept <kept> of <asked> mm ...": two plain numbers, as the slicer writes them.
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::string purge, kept, of, kept2, asked, mm;
    if (!(in >> purge >> kept2 >> kept >> of >> asked >> mm) || purge != "purge" || kept2 != "kept" || of != "of" ||
        mm != "mm")
        return;
    auto number = [](const std::string& t) {
        return !t.empty() && t.size() <= 12 && t.find_first_not_of("0123456789.") == std::string::npos &&
               std::count(t.begin(), t.end(), '.') <= 1 && t.front() != '.' && t.back() != '.';
    };
    if (!number(kept) || !number(asked)) return;
    // With a brim the distances are the brim's, which lies outside the letters.
    std::string from, the, bodies, andWord, their, brims;
    in >> from >> the >> bodies >> andWord >> their >> brims;
    const bool fromBrims = andWord == "and" && their == "their" && brims == "brims";
    r.tipWord = fromBrims ? kPurgeNearBrimWord : kPurgeNearWord;
    r.tipValues = {kept, asked};
    r.tipTone = SliceTipTone::Plain;
}

void describeSlicerError(const std::string& line, SliceJobResult& r) {
    // qvslicer's own reasons, by the wording it prints them with.
    if (line.find("outside the build volume") != std::string::npos) {
        r.reasonWord = SliceWhy::kVolume;
        r.reasonDetail.clear();
    } else if (line.find("not above the layer before it") != std::string::npos ||
               line.find("not above the bed") != std::string::npos) {
        r.reasonWord = SliceWhy::kLayers;
        // "<file>: layer 5 lies at z ..." without the folder the person never sees.
        const std::size_t layer = line.find("layer ");
        r.reasonDetail = shortDetail(layer == std::string::npos ? line : line.substr(layer));
    } else if (line.rfind("the configuration value ", 0) == 0) {
        r.reasonWord = SliceWhy::kSetting;
        std::string setting = after(line, "the configuration value ");
        for (const char* end : {" is not", " lies outside"}) {
            const std::size_t at = setting.find(end);
            if (at != std::string::npos) setting = setting.substr(0, at);
        }
        r.reasonDetail = shortDetail(setting);
    } else if (line.rfind("cannot start the slicing engine", 0) == 0) {
        r.reasonWord = SliceWhy::kNoEngine;
        r.reasonDetail.clear();
    } else if (line.rfind("the slicing engine failed", 0) == 0) {
        // The engine's own words, as it said them.
        r.reasonWord = SliceWhy::kEngine;
        r.reasonDetail = shortDetail(after(line, "): "));
        if (r.reasonDetail.empty()) {
            // No words of its own: its exit status, "(exit 1)".
            const std::size_t open = line.find('('), close = line.find(')');
            r.reasonDetail = open != std::string::npos && close > open ? line.substr(open, close - open + 1) : "";
        }
    } else {
        r.reasonWord = SliceWhy::kSlicerSays;
        r.reasonDetail = shortDetail(line);
    }
}

std::string unusableGcodeValue(const std::vector<GcodeLayer>& layers) {
    // The estimate counts filament in single precision: an E beyond that range gives no number.
    constexpr double kMostE = 3.0e38;
    for (std::size_t l = 0; l < layers.size(); ++l)
        for (const GcodePath& path : layers[l])
            for (const GcodePoint& p : path.points) {
                const bool position = std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
                                      std::isfinite(p.position.z) && std::isfinite(p.feed);
                if (!position)
                    return "layer " + std::to_string(l + 1) + ": a position or feed that is not a finite number";
                if (!std::isfinite(p.extrusion) || std::fabs(p.extrusion) > kMostE) {
                    char text[96];
                    std::snprintf(text, sizeof text, "layer %zu: E %g is not a finite number of millimetres", l + 1,
                                  p.extrusion);
                    return text;
                }
            }
    return "";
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
    result.reasonWord = SliceWhy::kUnexpected;
    result.reasonDetail = shortDetail(what);
    result.tipWord = kSlicingErrorWord;
    result.tipTone = SliceTipTone::Plain;
    result.progress = -1.0f;
    try {
        removeTempFiles(_job.writablePath, _job.task);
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
        removeTempFiles(_job.writablePath, _job.task);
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
    const SliceTipTone tipTone = result.tipTone;
    const float progress = result.progress;
    post([tipWord, tipTone](const SlicingJobCallbacks& c) {
        if (c.tip) c.tip(tipWord, tipTone);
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
    const TaskFiles files = taskFiles(dir, _job.task);
    const std::string& gcodePath = files.gcodePath;
    const std::string& packagePath = files.packagePath;
    const std::string& thumbnailPath = files.thumbnailPath;

    if (_job.task.modelIndices.empty()) return failed("the task has no bodies", SliceWhy::kNoBodies);
    if (!_job.task.committed) return failed("the task is not committed", SliceWhy::kNoBodies);
    // The typed name becomes a file in the job's folder: never a path of its own.
    if (files.zipPath.empty()) return failed("the print file name is not a plain file name", SliceWhy::kFileName);
    const std::string& zipPath = files.zipPath;
    const std::string& renamedGcodePath = files.keptGcodePath;

    // Success is judged by the files this run writes: an output of an earlier run of the
    // same name must not pass for this one's.
    for (const std::string& stale : {gcodePath, packagePath, zipPath, renamedGcodePath})
        if (!removeStale(stale)) return failed("cannot remove the earlier file " + stale, SliceWhy::kOldFile);

    // A value outside its range reaches no file: the person learns which and what it may be.
    if (const PrintValueOutside out = printValueOutsideRange(_job.params); *out.captionWord) {
        char figures[96];
        std::snprintf(figures, sizeof figures, " %g (%g - %g)", static_cast<double>(out.shown),
                      static_cast<double>(out.low), static_cast<double>(out.high));
        return failed(std::string("a print setting lies outside its range: ") + out.captionWord + figures,
                      SliceWhy::kRange, lookupWord(out.captionWord) + figures);
    }

    initSlicerEnumNames();
    SlicerSettings settings;
    settings.resetSlicerSettings();
    fillAndWriteSlicerSettings(_job, settings);
    checkCancel();

    if (_job.params.slicerMode == 0) {
        std::string error;
        if (!writeLayerFiles(_job, settings, error)) return failed("layer files: " + error, SliceWhy::kLayerFiles);
    }
    {
        std::string error;
        if (!writeBrimFiles(_job, settings, error)) return failed("brim files: " + error, SliceWhy::kLayerFiles);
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
    if (!slicer.start(program, args)) return failed("cannot start the slicer " + program, SliceWhy::kNoSlicer);
    post([](const SlicingJobCallbacks& c) {
        if (c.tip) c.tip(kSlicingTipWord, SliceTipTone::Plain);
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
        return failed("the slicer did not end after its last progress report", SliceWhy::kNoEnd);
    }
    checkCancel();
    if (slicer.exitCode() != 0) {
        // The slicer's own word on why, when it gave one; else its status.
        const std::string status = "the slicer ended with status " + std::to_string(slicer.exitCode());
        if (slicer.errorLine().empty())
            return failed(status, SliceWhy::kSlicerStatus, std::to_string(slicer.exitCode()));
        SliceJobResult r = failed(status + ": " + slicer.errorLine());
        describeSlicerError(slicer.errorLine(), r);
        return r;
    }
    if (!fileExists(gcodePath)) return failed("the slicer wrote no G-code file", SliceWhy::kNoGcode);

    SliceJobResult result;
    result.floatingModel = floating.floatingModel;
    result.files = files;

    GcodeParser parser;
    std::vector<GcodeLayer> layers;
    const std::string unusable = parser.loadGcodeFile(gcodePath, layers) != 0 ? parser.lastError() : unusableGcodeValue(layers);
    if (!unusable.empty()) {
        SliceJobResult r = failed("the G-code cannot be read: " + unusable, SliceWhy::kGcode, shortDetail(unusable));
        r.floatingModel = result.floatingModel;
        r.files.gcodePath = gcodePath;
        return r;
    }
    auto model = std::make_shared<GcodeModel>(gcodePath);
    model->prepare(layers);
    layers.clear();
    checkCancel();
    if (model->estimate()) applyPrintEstimate(*model->estimate(), _job.printerType, result);
    result.layerCount = model->layerCount();
    result.model = std::move(model);
    // Nothing to print, or figures the package cannot carry (seconds and millimetres in 32
    // bits): no package is written that would tell the printer a print of 0 s or 4294 km.
    constexpr double kMostInHeader = 4294967295.0;
    if (result.layerCount <= 0) {
        SliceJobResult r = failed("the G-code prints nothing", SliceWhy::kNothing);
        r.floatingModel = result.floatingModel;
        return r;
    }
    const double seconds = static_cast<double>(result.minutes) * 60.0;
    const double mm0 = static_cast<double>(result.filamentOther) * 1000.0, mm1 = static_cast<double>(result.filamentOne) * 1000.0;
    if (!std::isfinite(seconds) || !std::isfinite(mm0) || !std::isfinite(mm1) || seconds < 0 || mm0 < 0 || mm1 < 0 ||
        seconds > kMostInHeader || mm0 > kMostInHeader || mm1 > kMostInHeader) {
        char detail[128];
        std::snprintf(detail, sizeof detail, "%g min, %g m + %g m", static_cast<double>(result.minutes),
                      static_cast<double>(result.filamentOther), static_cast<double>(result.filamentOne));
        SliceJobResult r = failed(std::string("the estimate is out of range: ") + detail, SliceWhy::kEstimate, detail);
        r.floatingModel = result.floatingModel;
        return r;
    }

    {
        auto shown = std::make_shared<SliceJobResult>(result);
        shown->outcome = SliceJobOutcome::Succeeded;
        shown->files = TaskFiles{};
        post([shown](const SlicingJobCallbacks& c) {
            if (c.loaded) c.loaded(*shown);
        });
    }

    GxHeader header;
    fillGxHeader(header, settings, "", thumbnailPath, result.minutes, result.filamentOther, result.filamentOne);
    if (!writeGxFile(packagePath, header, "", thumbnailPath, gcodePath)) {
        SliceJobResult r = failed("cannot write the package " + packagePath, SliceWhy::kPackage);
        r.floatingModel = result.floatingModel;
        return r;
    }
    checkCancel();

    if (!zipSingleFile(packagePath, zipPath, nullptr)) {
        // Kept under the typed name so the person still has the G-code, but nothing may be
        // sent: the upload needs the zip.
        SliceJobResult r = failed("cannot zip the package into " + zipPath, SliceWhy::kZip);
        if (!renameFile(gcodePath, renamedGcodePath)) r.reason += "; cannot rename the G-code";
        r.floatingModel = result.floatingModel;
        return r;
    }

    result.outcome = SliceJobOutcome::Succeeded;
    result.tipWord = "";
    result.tipTone = SliceTipTone::Plain;
    notePurgeDistance(slicer.warningLine(), result);
    result.progress = 1.0f;
    result.resultButtonsEnabled = true;
    return result;
}

}  // namespace qv
