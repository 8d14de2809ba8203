#pragma once
// One slicing run of the print screen's first task, off the UI thread.
//
// The screen copies everything the run reads into a SliceJob (task, models, parameters,
// printer values, folder) and hands it over; the worker never touches the screen. In order
// the worker: removes the outputs of an earlier run of the same name, refuses print settings
// with a value outside its range (printValueOutsideRange: named, never moved into the
// range), writes the slicer configuration, writes the layer-loop files (slicer mode 0),
// builds the command, runs the external slicer and follows its progress, waits for the
// slicer's end and checks its exit status, reads the G-code and prepares the preview model
// and the estimates, writes the ".gx" package and zips it into "N.gzip" (N = the typed file
// name).
//
// Everything the screen learns arrives through the callbacks, run on the UI thread (posted
// through the poster, by default the director's scheduler queue), in the order of the
// steps: tips, progress reports, the floating-model warning and, always last and exactly
// once, the result. Once cancel() or abandon() has been called nothing but the cancelled
// result (after cancel) is delivered, even if reports of this run are still queued, so a
// second run started right after a cancel never sees reports of the first.
//
// Every failure is visible: the result is Failed with the tip "SLICING_ERR" as a failure (plain
// after an unexpected exception, with progress -1) followed by the reason in the person's
// language (sliceResultTip; the slicer's own "error: " line when it gave one), a reason
// for the log, and the result buttons stay disabled. Only Succeeded enables Send, Export
// and Preview.
//
// What stays with the screen: before start() it disables "BtnModelPrint" and the three
// result buttons, shows the dialog and hides the preview node; on the result it enables
// "BtnModelPrint", writes the estimates into its task, checks the brim against the bed's
// edges, sets the layer slider to layerCount, shows the time and filament, keeps the
// model for the preview and, for a cancelled run, hides the dialog and clears its busy
// flag. The screen keeps the job object while it runs and destroys (or abandons) it when
// it goes away, so nothing is delivered to a screen that is gone.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/ui_poster.h"
#include "slicing/gcode_model.h"
#include "slicing/slice_job.h"

namespace qv {

enum class SliceJobOutcome {
    Succeeded,  // G-code read, package and zip written
    Failed,     // a step failed; nothing may be sent
    Cancelled,  // cancel() was called while the job ran; temporary files removed
};

// How a tip reads: a plain remark, or a failure the person must see. The result dialog
// gives each its colour.
enum class SliceTipTone { Plain, Failure };

// Word keys of the tips and the floating-model message.
inline constexpr const char* kSlicingTipWord = "SLICING_TIP";
inline constexpr const char* kSlicingErrorWord = "SLICING_ERR";
inline constexpr const char* kFloatingTitleWord = "TIP_TIP";
inline constexpr const char* kFloatingTextWord = "OVER_HANG";
// A run that succeeded with the colour change's purge nearer to the letters than asked:
// {1} the distance kept, {2} the distance asked (mm).
inline constexpr const char* kPurgeNearWord = "SLICING_PURGE_NEAR";
// The same, the distances measured from the letters and their brims (the slicer's line says
// "from the bodies and their brims").
inline constexpr const char* kPurgeNearBrimWord = "SLICING_PURGE_NEAR_BRIM";

// Word keys of the reasons a run fails.
namespace SliceWhy {
inline constexpr const char* kNoBodies = "SLICING_WHY_NO_BODIES";
inline constexpr const char* kFileName = "SLICING_WHY_FILE_NAME";
inline constexpr const char* kOldFile = "SLICING_WHY_OLD_FILE";
inline constexpr const char* kLayerFiles = "SLICING_WHY_LAYER_FILES";
inline constexpr const char* kNoSlicer = "SLICING_WHY_NO_SLICER";
inline constexpr const char* kSlicerStatus = "SLICING_WHY_SLICER_STATUS";
inline constexpr const char* kSlicerSays = "SLICING_WHY_SLICER_SAYS";
inline constexpr const char* kNoEnd = "SLICING_WHY_NO_END";
inline constexpr const char* kNoGcode = "SLICING_WHY_NO_GCODE";
inline constexpr const char* kVolume = "SLICING_WHY_VOLUME";
inline constexpr const char* kLayers = "SLICING_WHY_LAYERS";
inline constexpr const char* kSetting = "SLICING_WHY_SETTING";
inline constexpr const char* kRange = "SLICING_WHY_RANGE";
inline constexpr const char* kNoEngine = "SLICING_WHY_NO_ENGINE";
inline constexpr const char* kEngine = "SLICING_WHY_ENGINE";
inline constexpr const char* kGcode = "SLICING_WHY_GCODE";
inline constexpr const char* kNothing = "SLICING_WHY_NOTHING";
inline constexpr const char* kEstimate = "SLICING_WHY_ESTIMATE";
inline constexpr const char* kPackage = "SLICING_WHY_PACKAGE";
inline constexpr const char* kZip = "SLICING_WHY_ZIP";
inline constexpr const char* kUnexpected = "SLICING_WHY_UNEXPECTED";
}  // namespace SliceWhy

struct SliceJobResult {
    SliceJobOutcome outcome = SliceJobOutcome::Failed;
    std::string reason;          // why it failed, for the log ("" on success)
    // Why it failed, for the person: a word key of the reason ("" for none) and a detail
    // shown as it stands after it (a setting's name, the slicing engine's own message).
    std::string reasonWord;
    std::string reasonDetail;

    // The dialog's final state: tip word key ("" = empty tip) and tone (a failure, except
    // after an unexpected exception), progress value (1.0, or -1.0 after an unexpected
    // exception; nothing for a cancelled run).
    std::string tipWord;
    std::vector<std::string> tipValues;  // what fills the tip word's {1}, {2}, ... (none: as it stands)
    SliceTipTone tipTone = SliceTipTone::Plain;
    float progress = 1.0f;
    // Send, Export and Preview may be enabled (only on success).
    bool resultButtonsEnabled = false;
    // The cancelled run: hide the dialog and clear the busy flag.
    bool hideDialog = false;

    // Estimates for the task (written back by the screen): minutes = the estimate x 1.1;
    // filamentTotal = filamentOther alone for the printer types "TOVAN" and "HARROWBY1",
    // else filamentOne + filamentOther; filamentOne = extruder 1 (a), filamentOther =
    // extruder 0 (b), metres.
    float minutes = 0.0f;
    float filamentTotal = 0.0f;
    float filamentOne = 0.0f;
    float filamentOther = 0.0f;

    // The run's files (taskFiles of the job): all of them on success, which the screen
    // keeps in its task for the upload; only gcodePath for G-code that cannot be read;
    // none for other failures.
    TaskFiles files;

    // The loaded preview model (null unless the G-code was read). Made on the worker, handed
    // over through the UI queue; the screen owns it from here (attachDrawNode on the UI
    // thread). layerCount sets the layer slider's maximum and value.
    std::shared_ptr<GcodeModel> model;
    int layerCount = 0;
    // A body did not stand on the bed (the floating-model message was shown).
    bool floatingModel = false;
};

struct SlicingJobCallbacks {
    // One progress report: the slicer's fraction 0..1, 100 for "export finished", 1.0 at the
    // end of a run that got past the start, -1.0 after an unexpected exception.
    std::function<void(float value)> progress;
    // Tip text change: a word key ("" clears the tip) and its tone.
    std::function<void(const std::string& wordKey, SliceTipTone tone)> tip;
    // A body of the task stands above the bed: show the message (title "TIP_TIP", text
    // "OVER_HANG"); the job goes on.
    std::function<void()> floatingModel;
    // The G-code is read: the figures, the layer count and the preview model of a run that
    // is going to succeed unless the package or its zip cannot be written, given before
    // they are made (packing at level 9 takes a while) so the person sees them at once.
    // The result buttons stay off until finished; at most once, before finished.
    std::function<void(const SliceJobResult& shown)> loaded;
    // Always last, exactly once per started job (unless abandoned).
    std::function<void(const SliceJobResult& result)> finished;
};

// The poster hands the job's reports to the UI thread (shell/ui_poster.h); the default posts
// to the director's scheduler.

class SlicingJob {
public:
    // slicerProgram: absolute path of "qvslicer"; "" = slicerProgramPath().
    SlicingJob(SliceJob snapshot, SlicingJobCallbacks callbacks, UiPoster poster = directorPoster(),
               std::string slicerProgram = "");
    // Cancels a running job and waits for its worker (a hung slicer is stopped, so this
    // is bounded by a few seconds).
    ~SlicingJob();
    SlicingJob(const SlicingJob&) = delete;
    SlicingJob& operator=(const SlicingJob&) = delete;

    // Starts the worker; false when it was started before.
    bool start();

    // From the UI thread (the dialog's cancel): the running slicer is stopped, every file of
    // the task but the configuration is removed and the result is Cancelled. Reports of
    // this run still queued are dropped. False when the job is not running (not started,
    // or its result is already on its way).
    bool cancel();
    // The screen goes away: nothing more is delivered; the worker is cancelled.
    void abandon();

    bool finished() const { return _shared->finished.load(); }
    bool cancelRequested() const { return _shared->cancelRequested.load(); }
    // Waits for the worker to end (its result may still be queued for the UI thread).
    void join();

    const SliceJob& snapshot() const { return _job; }

    // How long the job waits for the slicer's end after its last progress line.
    static constexpr int kExitWaitMs = 5000;

private:
    struct Shared {
        SlicingJobCallbacks callbacks;
        UiPoster poster;
        std::atomic<bool> cancelRequested{false};
        std::atomic<bool> abandoned{false};
        std::atomic<bool> finished{false};
        std::mutex decision;          // cancel() against the worker's final outcome
        bool resultPosted = false;    // under decision
    };

    void run();
    void post(std::function<void(const SlicingJobCallbacks&)> update);
    void postResult(SliceJobResult result);
    SliceJobResult slice();
    SliceJobResult unexpectedFailure(const std::string& what);

    SliceJob _job;
    std::string _slicerProgram;
    std::shared_ptr<Shared> _shared;
    std::thread _worker;
    std::mutex _startMutex;
    bool _started = false;
};

class Node;

// The result's preview under the screen's preview node (UI thread): its children replaced
// by the model's layer nodes, tagged by layer index, seen by the camera of mask 2.
void attachSlicePreview(Node* previewNode, const GcodeModel& model);
// The layer slider at value v: the layer node tagged i is visible exactly when i < v.
void showPreviewLayers(Node* previewNode, int sliderValue);

// The task's estimates from the G-code's estimate (see SliceJobResult).
void applyPrintEstimate(const PrintEstimate& estimate, const std::string& printerType, SliceJobResult& result);

// The result dialog's tip for a result: the tip word, then the reason of a failure in the
// person's language with its detail ("Slicing failed. A body lies outside the printer's
// build volume."). "" for an empty tip word.
std::string sliceResultTip(const SliceJobResult& result);

// A run that succeeded: when the slicer's "warning: " line (its text after the marker) says
// the purge kept less than the distance asked ("purge kept 0.4 of 10 mm ..."), the tip that
// tells the person so, with both distances; else nothing changes.
void notePurgeDistance(const std::string& warningLine, SliceJobResult& result);

// The reason word and detail for the slicer's "error: " line (its text after the marker):
// the slicer's own reasons by their fixed wording, anything else (the engine's words) as
// the detail of a general reason.
void describeSlicerError(const std::string& errorLine, SliceJobResult& result);

// What in read G-code no print can use: a position or feed that is not a finite number, an
// E value beyond what a float holds (the estimate would not be a number). "" when none.
std::string unusableGcodeValue(const std::vector<GcodeLayer>& layers);

}  // namespace qv
