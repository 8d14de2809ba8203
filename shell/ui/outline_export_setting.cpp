/*
 * Runs the outline export settings dialog. init loads the layout, seeds the four set choices from
 * the check boxes, translates the captions and wires the direction button, the percentage field
 * and OK/Cancel. setAvailableSets reads _root, so it only acts after init has loaded the layout.
 * Each tick passes through onSetCheckBox into _setChosen and then updateOkButton. The percentage
 * is clamped when its field gives up the keyboard. On OK, onDialogButton forces that clamping,
 * builds the options with currentOptions, hands them to the handler and removes the dialog.
 */
#include "shell/ui/outline_export_setting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/event/ime_dispatcher.h"
#include "platform/log.h"
#include "platform/number_text.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"

namespace qv {

OutlineExportSetting* OutlineExportSetting::create() {
    auto* dialog = new (std::nothrow) OutlineExportSetting();
    if (dialog && dialog->init()) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool OutlineExportSetting::init() {
    if (!Layer::init()) return false;
    _root = CSLoader::createNode("outlineExport.csb");
    if (!_root) return false;
    setContentSize(_root->getContentSize());
    addChild(_root);
    attachModalTouch();

    // Each box's tag is its index into kSetBoxNames and _setChosen, which is how onSetCheckBox
    // finds its slot. The starting choice is whatever the layout has ticked, and a missing box
    // leaves its slot false.
    for (int i = 0; i < 4; ++i) {
        auto* box = _root->getChildByName<ui::CheckBox*>(kSetBoxNames[i]);
        if (!box) continue;
        box->setTag(i);
        _setChosen[i] = box->isSelected();
        box->addEventListener([this, box](Ref*, ui::CheckBox::EventType) { onSetCheckBox(box); });
    }

    const struct {
        const char* node;
        const char* word;
    } captions[] = {{"Text_Outline", "OUTLINE_TILE"}, {"Text_Up", "OUTLINE_UP"},     {"Text_up1", "OUTLINE_IN"},
                    {"Text_up2", "OUTLINE_OUT"},      {"Text_Down", "OUTLINE_DOWN"}, {"Text_down1", "OUTLINE_IN"},
                    {"Text_down2", "OUTLINE_OUT"},    {"Text_scale", "OUTLINE_SCALE"}};
    for (const auto& c : captions)
        if (auto* text = _root->getChildByName<ui::Text*>(c.node)) text->setString(lookupWord(c.word));

    // The "-" title below matches this starting value, and toggleDirection keeps the two in step.
    _inward = true;
    if (auto* dir = _root->getChildByName<ui::Button*>("ButtonDir")) {
        dir->setTitleText("-");
        dir->addClickEventListener([this](Ref*) { toggleDirection(); });
    }

    if (auto* field = _root->getChildByName<ui::TextField*>("TextField_Scale")) {
        field->setFontName("fonts/Yuanti.ttf");
        field->setNumberOnly(true);
        field->setCursorEnabled(true);
        field->setCursorPosition(0);
        field->setCursorColor(Color4B(66, 66, 66, 255));
        // The field's range is set to 0..kMaxPercent here, and onScaleField enforces that same
        // range when the field loses the keyboard.
        field->setString("0.0");
        field->setMinVal(0.0f);
        field->setMaxVal(kMaxPercent);
        field->addEventListener(
            [this, field](Ref*, ui::TextField::EventType type) { onScaleField(field, static_cast<int>(type)); });
    }

    const struct {
        const char* node;
        int tag;
        const char* word;
    } buttons[] = {{"ButtonOK", dialogTag(DialogAnswer::Ok), "TIP_OK"},
                   {"ButtonCancel", dialogTag(DialogAnswer::Cancel), "TIP_CANCEL"}};
    for (const auto& b : buttons) {
        auto* button = _root->getChildByName<ui::Button*>(b.node);
        if (!button) continue;
        button->setTag(b.tag);
        button->setTitleText(lookupWord(b.word));
        button->addClickEventListener([this](Ref* sender) { onDialogButton(sender); });
    }
    // Runs after the boxes are read so that OK starts enabled only if the layout ticks at least
    // one set.
    updateOkButton();
    return true;
}

void OutlineExportSetting::onEnter() { Layer::onEnter(); }

// The arguments follow the order of kSetBoxNames (Up1, Up2, Down1, Down2). Clearing _setChosen
// here, and not only the box, keeps updateOkButton from counting a set that can no longer be
// chosen.
void OutlineExportSetting::setAvailableSets(bool up1, bool up2, bool down1, bool down2) {
    static const char* const kCaptionNames[4] = {"Text_up1", "Text_up2", "Text_down1", "Text_down2"};
    const bool available[4] = {up1, up2, down1, down2};
    for (int i = 0; i < 4; ++i) {
        if (available[i]) continue;
        _setChosen[i] = false;
        if (auto* box = _root ? _root->getChildByName<ui::CheckBox*>(kSetBoxNames[i]) : nullptr) {
            box->setSelected(false);
            box->setEnabled(false);
            box->setBright(false);  // drawn faded, as it cannot be chosen
        }
        if (auto* caption = _root ? _root->getChildByName<ui::Text*>(kCaptionNames[i]) : nullptr)
            caption->setTextColor(Color4B(170, 170, 170, 255));
    }
    // Under each pair of boxes: why a set is missing (none of the letters has it).
    const char* topWhy = !up1 && !up2 ? "OUTLINE_NOTOP" : !up2 ? "OUTLINE_NOTOPOUT" : nullptr;
    // The top note tells both-missing ("OUTLINE_NOTOP") apart from only Up2 missing
    // ("OUTLINE_NOTOPOUT"), while the bottom note is the same when either bottom set is missing.
    // With no reason, the tip is set to an empty string, which also clears any earlier text.
    const char* bottomWhy = !down1 || !down2 ? "OUTLINE_NOBOTTOM" : nullptr;
    if (auto* tip = _root ? _root->getChildByName<ui::Text*>("Text_UpTip") : nullptr)
        tip->setString(topWhy ? lookupWord(topWhy) : std::string());
    if (auto* tip = _root ? _root->getChildByName<ui::Text*>("Text_DownTip") : nullptr)
        tip->setString(bottomWhy ? lookupWord(bottomWhy) : std::string());
    updateOkButton();
}

// The tag set in init maps the box back to its slot, and a tag outside 0..3 changes nothing.
void OutlineExportSetting::onSetCheckBox(ui::CheckBox* box) {
    if (!box) return;
    const int i = box->getTag();
    if (i >= 0 && i < 4) _setChosen[i] = box->isSelected();
    updateOkButton();
}

// OK is enabled exactly while at least one slot is true. With all four false it stays disabled.
void OutlineExportSetting::updateOkButton() {
    const bool any = std::any_of(std::begin(_setChosen), std::end(_setChosen), [](bool b) { return b; });
    if (auto* ok = _root ? _root->getChildByName<ui::Button*>("ButtonOK") : nullptr) ok->setEnabled(any);
}

void OutlineExportSetting::toggleDirection() {
    _inward = !_inward;
    if (auto* dir = _root ? _root->getChildByName<ui::Button*>("ButtonDir") : nullptr) dir->setTitleText(_inward ? "-" : "+");
}

// The event arrives as an int, which is compared against the TextField event values. On ATTACH,
// _scaleBefore records the text so that a later non-number can be undone.
void OutlineExportSetting::onScaleField(ui::TextField* field, int eventType) {
    auto* background = _root ? _root->getChildByName<ui::ImageView*>("ImageTextPlatBg") : nullptr;
    if (eventType == static_cast<int>(ui::TextField::EventType::ATTACH_WITH_IME)) {
        if (background) background->loadTexture("input2_h.png", ui::Widget::TextureResType::PLIST);
        if (field) _scaleBefore = field->getString();
    } else if (eventType == static_cast<int>(ui::TextField::EventType::DETACH_WITH_IME)) {
        if (background) background->loadTexture("input2.png", ui::Widget::TextureResType::PLIST);
        if (!field) return;
        if (field->getString().empty()) {
            // An emptied field is set to "0" without any notice.
            field->setString("0");
        } else {
            // The accepted range is kept here, when the user leaves the field, so that OK
            // never reads a value outside it; a text that is no number gets the value before
            // back. Either is said.
            const std::string text = field->getString();
            const double typed = typedNumber(text);
            const std::string caption = lookupWord("OUTLINE_SCALE");
            if (std::isnan(typed)) {
                // If the earlier text is no number either, the field falls back to "0". The notice
                // then names the rejected text and the value restored.
                field->setString(std::isnan(typedNumber(_scaleBefore)) ? "0" : _scaleBefore);
                say(lookupWordFilled("PARA_FIX_NUMBER", {caption, quotedValue(text), field->getString()}));
            } else if (typed > kMaxPercent || typed < 0.0) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%g", static_cast<double>(typed < 0.0 ? 0.0f : kMaxPercent));
                field->setString(buf);
                say(lookupWordFilled("FIELD_FIX_LIMIT",
                                     {caption, quotedValue(text), "0", StringUtils::format("%g", static_cast<double>(kMaxPercent)), buf}));
            }
        }
    }
}

// The first BaseScene among the ancestors shows the sentence. With none, the sentence only goes to
// the log.
void OutlineExportSetting::say(const std::string& sentence) {
    // The screen the dialog is on shows the sentence as its notice, above the dialog.
    for (Node* n = getParent(); n; n = n->getParent())
        if (auto* screen = dynamic_cast<BaseScene*>(n)) {
            screen->showMessage(lookupWord("TIP_TIP"), sentence);
            return;
        }
    qvLog("OutlineExportSetting: %s", sentence.c_str());
}

// A box that is disabled or missing gives false even if it is ticked. For example, "2.5" with the
// inward direction gives 2.5 / 100 = 0.025, negated to -0.025. A field that is absent or not a
// number gives 0.
OutlineExportOptions OutlineExportSetting::currentOptions() const {
    OutlineExportOptions o;
    bool* sets[4] = {&o.up1, &o.up2, &o.down1, &o.down2};
    for (int i = 0; i < 4; ++i) {
        auto* box = _root ? _root->getChildByName<ui::CheckBox*>(kSetBoxNames[i]) : nullptr;
        *sets[i] = box && box->isEnabled() && box->isSelected();
    }
    auto* field = _root ? _root->getChildByName<ui::TextField*>("TextField_Scale") : nullptr;
    const double typed = field ? typedNumber(field->getString()) : 0.0;
    const float percent = std::isnan(typed) ? 0.0f : static_cast<float>(typed);
    o.scale = percent / 100.0f;
    if (_inward) o.scale = -o.scale;
    return o;
}

void OutlineExportSetting::onDialogButton(Ref* sender) {
    retain();  // the owner may drop its own reference in the callback
    // A percentage still being typed passes its leave-field rule before it is read.
    IMEDispatcher::getInstance()->detachAll();
    auto* node = dynamic_cast<Node*>(sender);
    if (dialogAnswerOf(node) == DialogAnswer::Ok && _onChosen) {
        // A copy: the handler may replace the dialog's own.
        ChosenHandler chosen = _onChosen;
        chosen(currentOptions());
    }
    // Cancel, and OK without a handler, only close the dialog. The retain above keeps this object
    // alive until release.
    removeFromParentAndCleanup(true);
    release();
}

}  // namespace qv
