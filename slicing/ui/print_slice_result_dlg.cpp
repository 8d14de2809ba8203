/*
 * Shows how a slicing run goes and what it produced. The dialog is built from the
 * "SliceResultLayerNew.csb" layout, with labels for the G-code name, the time estimate and the
 * filament estimate, a progress dial with its percent, a wrapping tip line, and a layer slider for
 * the preview. The owner starts a run with resetResultView, feeds setSliceProgress as slicing
 * advances, and then calls showSliceResult, setLayerCount and setSliceTip. setSliceTip and
 * setSliceProgress share the tone in _tone, so once a failure is reported the finished mark stays
 * hidden. Send, Preview and Cancel go through onDialogButton to the owner's callback. Export does
 * not: it zips the package in _packagePath itself, using the stored password.
 */
#include "slicing/ui/print_slice_result_dlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/text/label.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/file_helpers.h"
#include "shell/ui/layout_binding.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"

namespace qv {

namespace {
constexpr const char* kFont = "fonts/Yuanti.ttf";
const Color4B kValueColour(66, 66, 66, 255);

// Puts a TTF label where a layout placeholder stands and hides the placeholder. If the label
// cannot be made it returns null and leaves the placeholder visible, so callers check the result
// before use.
Label* valueLabel(Node* panel, const char* placeholder, int tag, const std::string& text, float size) {
    Node& at = layout::need<Node>(panel, placeholder);
    Label* label = Label::createWithTTF(text, kFont, size);
    if (!label) return label;
    label->setTextColor(kValueColour);
    label->setAnchorPoint(Vec2(0, 0.5f));
    label->setPosition(at.getPosition());
    at.setVisible(false);
    label->setTag(tag);
    panel->addChild(label);
    return label;
}
}  // namespace

// Two-phase creation: a failed init deletes the object and returns null, and a successful one is
// handed over autoreleased.
PrintSliceResultDlg* PrintSliceResultDlg::create(const std::string& background, const Size& size) {
    auto* dlg = new (std::nothrow) PrintSliceResultDlg();
    if (dlg && dlg->initWithBackground(background, size)) {
        dlg->autorelease();
        return dlg;
    }
    delete dlg;
    return nullptr;
}

PrintSliceResultDlg::~PrintSliceResultDlg() { qvLog("PrintSliceResultDlg::~PrintSliceResultDlg------"); }

// Turns minutes into hours with two decimals, so 90 minutes gives "1.50 " followed by the hour
// word.
std::string PrintSliceResultDlg::hoursText(float minutes) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f ", static_cast<double>(minutes) / 60.0);
    return buf + lookupWord("STR_HOUR");
}

// Rounds to two decimals before the metre word, so 3.456 gives "3.46 ".
std::string PrintSliceResultDlg::metresText(float metres) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f ", static_cast<double>(metres));
    return buf + lookupWord("STR_METER");
}

// The suffix check ignores case, so "Part.GVZ" is kept as it is. "part", or any name shorter than
// four characters, gets ".gvz" appended.
std::string PrintSliceResultDlg::packageFileName(const std::string& chosen) {
    // "x.gvz.bak" is not a package name: only a name that ends in ".gvz" is kept as it is.
    const std::string ext = ".gvz";
    if (chosen.size() >= ext.size()) {
        bool same = true;
        for (size_t i = 0; i < ext.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(chosen[chosen.size() - ext.size() + i])) == ext[i];
        if (same) return chosen;
    }
    return chosen + ext;
}

// Changes only the width, by dx; a negative dx narrows the dialog, and the height stays as it is.
void PrintSliceResultDlg::onVisibleWidthChanged(float dx) {
    setContentSize(Size(getContentSize().width + dx, getContentSize().height));
}

// Written as a function-try-block, so a LayoutError thrown while binding any control lands in the
// catch below, returns false, and makes create delete the object.
bool PrintSliceResultDlg::initWithBackground(const std::string& background, const Size& size) try {
    // Every control is bound by name and kind; a layout without one is reported (below) and
    // the dialog is not made.
    if (!DialogLayer::initWithBackground(background, size)) return false;
    _root = CSLoader::createNode("SliceResultLayerNew.csb");
    if (!_root) return false;
    addChild(_root);
    // One content-scale factor sizes both the background sprite and the progress dial, so the two
    // stay matched.
    const float scale = Director::getInstance()->getContentScaleFactor();
    _panel = &layout::need<Node>(_root, "PanelResult");
    layout::need<Node>(_panel, "Sprtbg").setScale(scale);
    const struct {
        const char* node;
        const char* word;
    } captions[] = {{"TextTitle", "PRINT_SLICE"},
                    {"TextPrintFileName", "TIP_SLCIERESULT"},
                    {"TextPrintTime", "PRINT_TIME"},
                    {"TextPrintMaterial", "PRINT_CONSUME"}};
    for (const auto& c : captions) layout::setCaptionWord(_panel, c.node, c.word);

    _nameLabel = valueLabel(_panel, "TextName", SliceResultTag::kNameLabel, "", 15);
    // No estimate is shown before the G-code has been read: a "0.0 h" would read as one.
    _timeLabel = valueLabel(_panel, "TextTime", SliceResultTag::kTimeLabel, kNoEstimate, 15);
    _filamentLabel = valueLabel(_panel, "TextMaterial", SliceResultTag::kFilamentLabel, kNoEstimate, 15);

    // The finished mark stays hidden until setSliceProgress reports a value at or past kFinishedAt
    // for a run that has not failed.
    auto* finished = &layout::need<ui::ImageView>(_panel, "ImageFinsh");
    if (finished) {
        finished->setTag(SliceResultTag::kFinishedMark);
        finished->setVisible(false);
    }
    // The dial runs from 0 to 1, the same range setSliceProgress receives. It is disabled so
    // touches cannot move it, and it is placed at the finished mark, offset by half the size
    // change its scaling causes.
    if (auto* gauge = ControlPotentiometer::create("image/fasongjindu.png", "image/fasongjindu_m.png",
                                                   "image/fasongjindu_z.png")) {
        gauge->setAnchorPoint(Vec2(0.5f, 0.5f));
        gauge->setMinimumValue(0.0f);
        gauge->setMaximumValue(1.0f);
        gauge->setTag(SliceResultTag::kGauge);
        gauge->setValue(0.0f);
        gauge->setEnabled(false);
        gauge->setScale(scale);
        _gauge = gauge;
        if (finished) {
            const Size s = gauge->getContentSize();
            gauge->setPosition(finished->getPosition() - Vec2(s.width * (1 - scale), s.height * (1 - scale)) / 2);
        }
        _panel->addChild(gauge);
        // The dial's own number: how far the slicer has come.
        if (Label* percent = Label::createWithTTF("0 %", kFont, 18)) {
            percent->setTextColor(kValueColour);
            percent->setAnchorPoint(Vec2(0.5f, 0.5f));
            percent->setPosition(gauge->getPosition());
            percent->setTag(SliceResultTag::kPercentLabel);
            // Drawn at z 2, so the percent text sits above the dial.
            _panel->addChild(percent, 2);
            _percentLabel = percent;
        }
    }
    _loadingBar = &layout::need<ui::LoadingBar>(_panel, "LoadingBar_Process");
    if (_loadingBar) _loadingBar->setVisible(false);

    _send = &layout::need<ui::Button>(_panel, "ButtonSend");
    _export = &layout::need<ui::Button>(_panel, "ButtonExportGcode");
    _preview = &layout::need<ui::Button>(_panel, "ButtonPreview");
    auto* cancel = &layout::need<ui::Button>(_panel, "ButtonCancel");
    // Export is the one button wired straight to exportGcodePackage, so the owner's callback never
    // hears it. Send and Export start disabled, and the owner turns them on through
    // setResultButtonsEnabled or setSendEnabled.
    auto bind = [this](ui::Button* b, int tag, const char* word, bool enabled) {
        if (!b) return;
        if (word) b->setTitleText(lookupWord(word));
        b->setTag(tag);
        b->setEnabled(enabled);
        if (tag == SliceResultTag::kExport)
            b->addClickEventListener([this](Ref*) { exportGcodePackage(); });
        else
            b->addClickEventListener([this](Ref* sender) { onDialogButton(sender); });
    };
    bind(_send, SliceResultTag::kSend, "PRINT_SEND", false);
    bind(cancel, SliceResultTag::kCancel, "TIP_CANCEL", true);
    bind(_export, SliceResultTag::kExport, "PRINT_EXPORT", false);
    bind(_preview, SliceResultTag::kPreview, "PRINT_PREVIEW", true);

    _tip = Label::createWithTTF("", kFont, 14);
    if (_tip) {
        _tip->setTextColor(kValueColour);
        // A failure's reason can run long (the slicing engine's own words): it wraps within
        // the panel between the margins, its first line where a one-line tip sits, the
        // others below it toward the buttons rather than over the progress bar.
        _tip->setAnchorPoint(Vec2(0, 1.0f));
        _tip->setPosition(layout::need<Node>(_panel, "Text_Tip").getPosition() + Vec2(0, 10.0f));
        // The width is the panel's width minus twice the left offset, so the right margin mirrors
        // the left one. A height of 0 lets the text grow downward as it wraps.
        _tip->setDimensions(_panel->getContentSize().width - 2.0f * _tip->getPositionX(), 0.0f);
        _panel->addChild(_tip);
    }

    // The slider is looked up under _root rather than the panel. It starts at 100 of 100 until
    // setLayerCount gives it the real layer count.
    _slider = &layout::need<ui::Slider>(_root, "SliderLayer");
    if (_slider) {
        _slider->setVisible(false);
        _slider->setMaxPercent(100);
        _slider->setPercent(100);
        _slider->setTag(SliceResultTag::kSlider);
        _slider->addEventListener([this](Ref*, ui::Slider::EventType type) {
            if (type != ui::Slider::EventType::ON_PERCENTAGE_CHANGED) return;
            showLayerNumber();
            if (!sliderCallback) return;
            auto call = sliderCallback;
            call(_slider, _slider->getPercent());
        });
        // Under the slider: which layer the preview shows up to.
        if (Label* layer = Label::createWithTTF("", kFont, 15)) {
            layer->setTextColor(kValueColour);
            layer->setAnchorPoint(Vec2(0.5f, 1.0f));
            layer->setPosition(_slider->getPosition() - Vec2(0.0f, 14.0f));
            layer->setTag(SliceResultTag::kLayerLabel);
            layer->setVisible(false);
            _root->addChild(layer);
            _layerLabel = layer;
        }
    }
    return true;
} catch (const LayoutError& e) {
    qvLog("PrintSliceResultDlg: %s", e.what());
    return false;
}

// Swallowing means a touch that onTouchBegan claims does not reach listeners below the dialog. The
// three handlers are tied to this node's place in the scene graph.
void PrintSliceResultDlg::attachModalTouch() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

// Stopping propagation keeps the drag from reaching other handlers of the same event after the
// print screen has used it.
void PrintSliceResultDlg::onTouchMoved(Touch* touch, Event* event) {
    // The print screen turns its view with a drag over the dialog.
    if (touchCallback) {
        auto call = touchCallback;
        call(this, touch);
    }
    if (event) event->stopPropagation();
}

void PrintSliceResultDlg::onEnter() { Layer::onEnter(); }
void PrintSliceResultDlg::onExit() { Layer::onExit(); }

// Only the first task counts. A committed first task returns every display to its starting state,
// and any other input just marks progress as complete. The slider and layer label are hidden in
// both cases.
void PrintSliceResultDlg::resetResultView(const std::vector<PrintTask>& tasks) {
    if (!tasks.empty() && tasks.front().committed) {
        const PrintTask& task = tasks.front();
        if (auto* name = _nameLabel)
            name->setString(task.gcodeFileName);
        if (auto* gauge = _gauge) {
            gauge->setVisible(true);
            gauge->setValue(0.0f);
        }
        if (auto* time = _timeLabel)
            time->setString(kNoEstimate);
        if (auto* metres = _filamentLabel)
            metres->setString(kNoEstimate);
        if (auto* percent = _percentLabel) {
            percent->setString("0 %");
            percent->setVisible(true);
        }
        if (auto* mark = _panel->getChildByTag(SliceResultTag::kFinishedMark)) mark->setVisible(false);
        // Clearing the tone lets the finished mark show again for the new run, after an earlier
        // failure had blocked it.
        _tone = SliceTipTone::Plain;
        if (_loadingBar) {
            _loadingBar->setPercent(0);
            _loadingBar->setVisible(false);
        }
        // With the path cleared, exportGcodePackage does nothing until a new package path is set.
        _packagePath.clear();
        _progress = 0.0f;
    } else {
        // No run starts: nothing is in progress.
        _progress = 1.0f;
    }
    if (_slider) _slider->setVisible(false);
    if (Node* layer = _layerLabel) layer->setVisible(false);
}

// Covers Send, Export and Preview; Cancel is never disabled here.
void PrintSliceResultDlg::setResultButtonsEnabled(bool enabled) {
    for (ui::Button* b : {_send, _export, _preview})
        if (b) b->setEnabled(enabled);
}

void PrintSliceResultDlg::setSendEnabled(bool enabled) {
    if (_send) _send->setEnabled(enabled);
}

// For example, 0.5 shows "50 %", and a value just below kFinishedAt such as 0.997 shows "99 %". A
// negative value shows "0 %", and once the value reaches kFinishedAt the percent is hidden.
void PrintSliceResultDlg::setSliceProgress(float value) {
    _progress = value;
    if (auto* gauge = _gauge)
        gauge->setValue(value);
    const bool finished = value >= kFinishedAt;
    // The mark says "done and good": a failed run reaches its end too, but without it.
    if (auto* mark = _panel->getChildByTag(SliceResultTag::kFinishedMark))
        mark->setVisible(finished && _tone != SliceTipTone::Failure);
    if (auto* percent = _percentLabel) {
        // Whole percent, never 100 before the run is done; the finished mark takes its place.
        const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        char text[16];
        std::snprintf(text, sizeof text, "%d %%", finished ? 100 : std::min(99, static_cast<int>(clamped * 100.0f)));
        percent->setString(text);
        percent->setVisible(!finished);
    }
}

// The slider's maximum and position are both set to the layer count, so the preview opens at the
// top layer. A count of 0 or below is treated as 1, which keeps the maximum non-zero.
void PrintSliceResultDlg::setLayerCount(int layers) {
    if (!_slider) return;
    _slider->setMaxPercent(layers < 1 ? 1 : layers);
    _slider->setPercent(layers < 1 ? 1 : layers);
    showLayerNumber();
}

// Fills the worded line with the current and maximum layer, for example "12" and "40". The line is
// visible only while the slider is.
void PrintSliceResultDlg::showLayerNumber() {
    auto* layer = _slider ? _layerLabel : nullptr;
    if (!layer) return;
    layer->setString(lookupWordFilled("PRINT_LAYER_OF", {std::to_string(_slider->getPercent()),
                                                         std::to_string(_slider->getMaxPercent())}));
    layer->setVisible(_slider->isVisible());
}

void PrintSliceResultDlg::setTipText(const std::string& text, const Color4B& color) {
    if (!_tip) return;
    _tip->setTextColor(color);
    _tip->setString(text);
}

// Only a failure changes _tone. Later plain tips keep the failure in force until resetResultView,
// and a finished mark already shown is hidden at once.
void PrintSliceResultDlg::setSliceTip(const std::string& text, SliceTipTone tone) {
    if (tone == SliceTipTone::Failure) {
        _tone = tone;
        if (auto* mark = _panel->getChildByTag(SliceResultTag::kFinishedMark)) mark->setVisible(false);
    }
    setTipText(text, tipColour(tone));
}

bool PrintSliceResultDlg::finishedMarkShown() const {
    const Node* mark = _panel ? _panel->getChildByTag(SliceResultTag::kFinishedMark) : nullptr;
    return mark && mark->isVisible();
}

// A failure is red; every other tone uses the same grey as the value labels.
Color4B PrintSliceResultDlg::tipColour(SliceTipTone tone) {
    return tone == SliceTipTone::Failure ? Color4B(255, 0, 0, 255) : Color4B(66, 66, 66, 255);
}

std::string PrintSliceResultDlg::tipText() const { return _tip ? _tip->getString() : std::string(); }

// Replaces the "no estimate" text that resetResultView put in these labels.
void PrintSliceResultDlg::showSliceResult(float minutes, float metres) {
    if (auto* time = _timeLabel)
        time->setString(hoursText(minutes));
    if (auto* m = _filamentLabel)
        m->setString(metresText(metres));
}

// Preview toggles the slider before the owner hears the answer, so the owner sees the slider's new
// visibility. The owner is called only when both callback and callbackTarget are set.
void PrintSliceResultDlg::onDialogButton(Ref* sender) {
    const DialogAnswer answer = dialogAnswerOf(sender);
    if (answer == DialogAnswer::Preview && _slider) {
        _slider->setVisible(!_slider->isVisible());
        showLayerNumber();
    }
    if (callback && callbackTarget) {
        Callback call = callback;
        call(answer);
    }
}

// The box is centred on the visible screen size and added at z 10, above the dialog's own
// controls.
void PrintSliceResultDlg::showMessage(const char* word) {
    MessageDlg* box = MessageDlg::create(lookupWord("TIP_TIP"), lookupWord(word));
    if (!box) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    const Size size = box->getContentSize();
    box->setPosition(Vec2((visible.width - size.width) / 2, (visible.height - size.height) / 2));
    box->setName("exportMessage");
    addChild(box, 10);
}

// Does nothing while there is no package path or the file is missing. With no stored password,
// Export stays disabled until something enables it again.
void PrintSliceResultDlg::exportGcodePackage() {
    if (_packagePath.empty() || !FileUtils::getInstance()->isFileExist(_packagePath)) return;
    const std::string password = UserDefault::getInstance()->getStringForKey(kPackagePasswordKey, "");
    if (password.empty()) {
        // Packages without the shared password cannot be opened by their receivers.
        if (_export) _export->setEnabled(false);
        showMessage("TIP_PACKAGE_NOKEY");
        return;
    }
    std::string suggested;
    // The label's text with "vz" appended, so a name that ends in ".g" becomes one that ends in
    // ".gvz". The result is cut to 255 characters.
    if (auto* name = _nameLabel)
        suggested = name->getString() + "vz";
    if (suggested.size() > 255) suggested.resize(255);
    const FileDialogResult chosen =
        FileDialogs::instance().saveFile(lookupWord("FILEDLG_EXPORT"), {{"QVP File(*.gvz)", {"*.gvz"}}}, suggested);
    // A dialog that could not be shown gets a message. A plain cancel returns without one.
    if (chosen.status == FileDialogResult::Status::Failed) showMessage("FILEDLG_NOTOOL");
    if (!chosen.chosen()) return;
    // Export is disabled while the archive is written and enabled again afterwards, whether the
    // write worked or not.
    if (_export) _export->setEnabled(false);
    const std::string target = packageFileName(chosen.path);
    // The archive is written under a temporary name and renamed into place when whole, so
    // a failure leaves no partial package behind.
    const bool written = zipSingleFile(_packagePath, target, password.c_str());
    showMessage(written ? "TIP_SAVESUC" : "TIP_SAVEFAIL");
    if (_export) _export->setEnabled(true);
}

}  // namespace qv
