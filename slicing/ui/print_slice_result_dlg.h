#pragma once
// The slicing-result dialog (layout "SliceResultLayerNew"): progress on a dial while the
// slicer runs, then the estimated print time and filament, and the buttons Send, Cancel,
// Export and Preview (answers of those names) with a layer slider (tag 5).
//
// The print screen creates it once and shows it for every run; Send, Cancel and Preview
// go to the owner's button callback and the dialog stays. Export is done here: the printer
// package the finished run names (setPackagePath) is zipped into a ".gvz" chosen by the
// user, encrypted with the package password from the settings (kPackagePasswordKey).
// Without that setting export is refused with a message; the password is never logged or
// shown.

#include <functional>
#include <string>
#include <vector>

#include "platform/math/color.h"
#include "shell/ui/dialog_layer.h"
#include "slicing/print_task.h"
#include "slicing/slicing_job.h"

namespace qv {

class ControlPotentiometer;
namespace ui {
class Button;
class ImageView;
class LoadingBar;
class Slider;
}  // namespace ui

namespace SliceResultTag {
inline constexpr int kSend = dialogTag(DialogAnswer::Send), kCancel = dialogTag(DialogAnswer::Cancel),
                     kExport = dialogTag(DialogAnswer::Export), kPreview = dialogTag(DialogAnswer::Preview), kSlider = 5;
inline constexpr int kNameLabel = 100, kTimeLabel = 101, kFilamentLabel = 102, kFinishedMark = 104, kGauge = 105;
inline constexpr int kPercentLabel = 106, kLayerLabel = 107;
}  // namespace SliceResultTag

class PrintSliceResultDlg : public DialogLayer {
public:
    // The settings key of the password that protects exported packages; set by the
    // installation, shared with the receivers of the packages.
    static constexpr const char* kPackagePasswordKey = "PACKAGE_ZIP_PASSWORD";
    static constexpr float kFinishedAt = 0.999f;

    static PrintSliceResultDlg* create(const std::string& background, const Size& size);
    bool initWithBackground(const std::string& background, const Size& size) override;
    ~PrintSliceResultDlg() override;
    void attachModalTouch() override;
    void onDialogButton(Ref* sender) override;
    void onEnter() override;
    void onExit() override;
    void onTouchMoved(Touch* touch, Event* event) override;

    // Prepares a new run: a running job starts at progress 0, so that Cancel cannot take
    // it for finished before its first report.
    void resetResultView(const std::vector<PrintTask>& tasks);
    void setSliceProgress(float value);
    float getProgress() const { return _progress; }
    void setTipText(const std::string& text, const Color4B& color);
    // The tip of a slicing run in its tone's colour. The finished mark follows the tone: a
    // failure takes it away (and keeps it away until the next run), whatever the progress.
    void setSliceTip(const std::string& text, SliceTipTone tone);
    // The tip's colour for a slicing run's tone: dark grey for a remark, red for a failure.
    static Color4B tipColour(SliceTipTone tone);
    // True while the finished mark is on show.
    bool finishedMarkShown() const;
    void showSliceResult(float minutes, float metres);
    // The preview's layer count: the slider runs over it and its label names the layer shown.
    void setLayerCount(int layers);
    // What the time and filament labels show while there is no estimate yet.
    static constexpr const char* kNoEstimate = "--";
    void exportGcodePackage();

    // The finished run's printer package, which Export packs ("" while none: a new run
    // clears it).
    void setPackagePath(const std::string& path) { _packagePath = path; }
    const std::string& packagePath() const { return _packagePath; }
    Node* getLayoutRoot() const { return _root; }
    // Send, Export and Preview usable or not: only a finished run's result may be used.
    void setResultButtonsEnabled(bool enabled);
    void setSendEnabled(bool enabled);
    // The bar that shows how much of an upload has gone.
    ui::LoadingBar* uploadBar() const { return _loadingBar; }
    std::string tipText() const;

    // The owner's slider and touch callbacks (the button callback is DialogLayer's).
    std::function<void(Node* slider, int percent)> sliderCallback;
    std::function<void(Node* dialog, Touch* touch)> touchCallback;

    // "%.2f " + unit word, as the time and filament labels show them.
    static std::string hoursText(float minutes);
    static std::string metresText(float metres);
    // The export target: ".gvz" appended unless the chosen name already ends with it.
    static std::string packageFileName(const std::string& chosen);

protected:
    PrintSliceResultDlg() = default;
    void showMessage(const char* word);
    // The dialog covers the screen: it keeps its place and takes the new width.
    void onVisibleWidthChanged(float dx) override;
    void showLayerNumber();

    Node* _root = nullptr;
    float _progress = 1.0f;
    ui::Button *_send = nullptr, *_export = nullptr, *_preview = nullptr;
    Node* _panel = nullptr;
    ui::LoadingBar* _loadingBar = nullptr;
    Label* _tip = nullptr;
    ui::Slider* _slider = nullptr;
    // The labels and the dial the dialog makes itself (children of the panel or the root).
    Label* _nameLabel = nullptr;
    Label* _timeLabel = nullptr;
    Label* _filamentLabel = nullptr;
    Label* _percentLabel = nullptr;
    Label* _layerLabel = nullptr;
    ControlPotentiometer* _gauge = nullptr;
    std::string _packagePath;
    // The run's tone so far: a failure never shows the finished mark.
    SliceTipTone _tone = SliceTipTone::Plain;
};

}  // namespace qv
