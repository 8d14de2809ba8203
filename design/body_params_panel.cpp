/*
 * Binds the draw panel's letter-body parameter fields, their steppers, the top, bottom and profile
 * tab groups, the direction buttons and the support box, and keeps `_params` in step with them.
 * Each row of kBodyParamFields gets the `_bound` slot of the same index, holding its row, text
 * field and stepper; bound() finds a slot by tab and node, boundOf() by field. Typing moves the
 * stepper, leaving a field or pressing Enter commits it (a non-number is refused, a value is
 * clamped, and either is said through the say hook), and a stepper click writes the field back.
 * restore() fills everything from the settings, save() writes them back, and gather() builds the
 * parameter block, checks it and adopts the checked values.
 */
#include "design/body_params_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/number_text.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/ui/layout_binding.h"
#include "shell/word_table.h"

namespace qv {

namespace {

// The settings store read and written by save(), restore() and setFieldRange().
UserDefault* store() { return UserDefault::getInstance(); }

// A field's number by the program's one reading rule (platform/number_text.h): 0 for an
// empty field, NaN for a text that is no number (it compares false with every bound).
float readFloat(const ui::TextField* field) {
    // A null field also reads as 0.
    if (!field || field->getString().empty()) return 0.0f;
    return static_cast<float>(typedNumber(field->getString()));
}

// "%g" drops trailing zeros, so 2.50 reads "2.5" and 10 reads "10"; used for the range ends in the
// limit sentence.
std::string boundText(float value) { return StringUtils::format("%g", static_cast<double>(value)); }

void showValue(ui::TextField* field, const char* format, double value) {
    if (field) field->setString(StringUtils::format(format, value));
}

void showInt(ui::TextField* field, int value) {
    if (field) field->setString(StringUtils::format("%d", value));
}

// Profile tab index -> the builders' profile kind.
constexpr int kProfileKindOfTab[] = {kProfileLean,       kProfileUpBump,     kProfileSideBumpArc, kProfileSideBumpTriangle,
                                     kProfileSlope,      kProfileSteepleArc, kProfileSteepleTriangle};

// Degree rows are shown and stepped as whole numbers: truncated in onFieldEvent and commitField,
// cut to int in restore and onStepperChanged.
bool isDegrees(const BodyParamField& row) { return row.unit == BodyParamField::Unit::kDegree; }

void setDirectionImage(ui::Button* button, const char* image) {
    // One image serves the normal, pressed and disabled states; a null button is skipped.
    if (button) button->loadTextures(image, image, image, ui::Widget::TextureResType::PLIST);
}

}  // namespace

// While editing, the field's "<name>Bg" image is swapped for its "_h.png" form, and swapped back
// when editing ends; a field without such a node is left as it is.
void highlightFieldBackground(ui::TextField& field, bool editing) {
    auto* background = layout::optionalNode<ui::ImageView>(field.getParent(), (field.getName() + "Bg").c_str());
    if (!background) return;
    const std::string file = background->getTextureFile();
    if (editing) {
        const auto dot = file.rfind(".png");
        // The second test stops a doubled suffix: for "a_h.png", ".png" is at 3 and "_h.png" at 1,
        // which is 3 - 2, so nothing is reloaded; "a.png" becomes "a_h.png".
        if (dot != std::string::npos && file.rfind("_h.png") != dot - 2) background->loadTexture(file.substr(0, dot) + "_h.png");
    } else {
        const auto at = file.rfind("_h.png");
        // "a_h.png" becomes "a.png"; a file without the suffix is kept.
        if (at != std::string::npos) background->loadTexture(file.substr(0, at) + ".png");
    }
}

// Shared look of every number field: font, visible cursor at the start, digits only.
void styleNumberField(ui::TextField& field) {
    field.setFontName("fonts/Yuanti.ttf");
    field.setCursorEnabled(true);
    field.setCursorPosition(0);
    field.setCursorColor(Color4B(66, 66, 66, 255));
    field.setNumberOnly(true);
}

// Button i of a list opens tab i of the matching tab list; the profile order must also match
// kProfileKindOfTab, which selectProfile indexes with the same number.
const std::vector<std::string>& BodyParamsPanel::profileButtonNames() {
    static const std::vector<std::string> names = {"BtnLean",  "BtnUpBump",     "BtnSideBumpArc", "BtnSideBumpTri",
                                                   "BtnSlope", "BtnSteepleArc", "BtnSteepleTri"};
    return names;
}
const std::vector<std::string>& BodyParamsPanel::profileTabNames() {
    static const std::vector<std::string> names = {"TabLean",  "TabUpBump",     "TabSideBump", "TabSideBumpTri",
                                                   "TabSlope", "TabSteepleArc", "TabSteepleTri"};
    return names;
}
const std::vector<std::string>& BodyParamsPanel::topButtonNames() {
    // refreshModeTabs reads exactly three buttons and tabs, so the top lists must keep three
    // entries.
    static const std::vector<std::string> names = {"BtnUpStep", "BtnUpFill", "BtnUpFiled"};
    return names;
}
const std::vector<std::string>& BodyParamsPanel::topTabNames() {
    static const std::vector<std::string> names = {"TabUpStep", "TabUpFill", "TabUpField"};
    return names;
}
const std::vector<std::string>& BodyParamsPanel::bottomButtonNames() {
    // Likewise three entries for the bottom lists.
    static const std::vector<std::string> names = {"BtnDownFill", "BtnDownWiden", "BtnDownStep"};
    return names;
}
const std::vector<std::string>& BodyParamsPanel::bottomTabNames() {
    static const std::vector<std::string> names = {"TabDownFill", "TabDownWiden", "TabDownStep"};
    return names;
}

// ---------------------------------------------------------------- binding

BodyParamsPanel::BodyParamsPanel(ui::Layout& drawPanel, Hooks hooks)
    : _panel(drawPanel),
      _hooks(std::move(hooks)),
      _pen(bound(nullptr, "TFPen")),
      _height(bound(nullptr, "TFHeight")),
      _wall(bound(nullptr, "TFWallWidth")),
      _outerRaise(bound(nullptr, "TFTextOuterUp")) {
    // Every tab is centred and hidden here first, so later toggles start from a closed group.
    _tops = bindTabGroup(topButtonNames(), topTabNames(), &BodyParamsPanel::selectTopMode);
    _bottoms = bindTabGroup(bottomButtonNames(), bottomTabNames(), &BodyParamsPanel::selectBottomMode);
    _profiles = bindTabGroup(profileButtonNames(), profileTabNames(), &BodyParamsPanel::selectProfile);
    // The slot index equals the table index; bound() and the references made in the initializer
    // list rely on it.
    for (std::size_t i = 0; i < kBodyParamFields.size(); ++i) bindField(kBodyParamFields[i], _bound[i]);
    // The pen width is set with its stepper only.
    _pen.field->setEnabled(false);

    Node* lean = &layout::need<Node>(&_panel, "TabLean");
    layout::need<ui::Text>(lean, "TextLeanPlace").setString(lookupWord("MAIN_LEANDOWN"));
    _leanDirButton = &layout::need<ui::Button>(lean, "BtnLeanDir");
    _leanDirButton->addClickEventListener([this](Ref*) { toggleLeanDirection(); });
    _slopeDirButton = &layout::need<ui::Button>(&layout::need<Node>(&_panel, "TabSlope"), "BtnSlopeDir");
    _slopeDirButton->addClickEventListener([this](Ref*) { toggleSlopeDirection(); });
    _widenDirButton = &layout::need<ui::Button>(&layout::need<Node>(&_panel, "TabDownWiden"), "BtnDownWidenDir");
    _widenDirButton->addClickEventListener([this](Ref*) { toggleWidenDirection(); });
    // The support box is the only choice not kept in `_params`; save() and gather() read it
    // directly.
    _supportBox = &layout::need<ui::CheckBox>(&_panel, "CheckBoxDownSupport");
    _supportBox->addEventListener([this](Ref*, ui::AbstractCheckButton::EventType) {
        // A click writes the settings only while `_saving` is set.
        if (_saving) save();
    });
    // Until this point onStepperChanged ignores stepper events.
    _built = true;
}

BodyParamsPanel::Bound& BodyParamsPanel::bound(const char* tab, const char* node) {
    for (std::size_t i = 0; i < kBodyParamFields.size(); ++i) {
        const BodyParamField& row = kBodyParamFields[i];
        // A null tab asks for the draw panel's own fields (rows with a null tab); the tab must
        // match too, because node names such as "TFArcR" repeat in TabSideBump and TabSideBumpTri.
        const bool sameTab = tab ? (row.tab && std::strcmp(row.tab, tab) == 0) : !row.tab;
        if (sameTab && std::strcmp(row.node, node) == 0) return _bound[i];
    }
    // An unknown tab and node pair throws a LayoutError instead of returning a null slot.
    throw LayoutError(std::string("body parameters: no field \"") + node + "\"");
}

BodyParamsPanel::Bound* BodyParamsPanel::boundOf(const ui::TextField* field) {
    // Null for any field that is not from the table.
    for (Bound& b : _bound)
        if (b.field == field) return &b;
    return nullptr;
}

void BodyParamsPanel::bindField(const BodyParamField& row, Bound& b) {
    // The field is looked up inside its tab node, or on the panel for rows without a tab.
    Node* parent = row.tab ? &layout::need<Node>(&_panel, row.tab) : &_panel;
    ui::TextField& field = layout::need<ui::TextField>(parent, row.node);
    b.row = &row;
    b.field = &field;
    styleNumberField(field);
    // A maxLength of 0 leaves the field unlimited.
    if (row.maxLength > 0) {
        field.setMaxLength(row.maxLength);
        field.setMaxLengthEnabled(true);
    }
    field.addEventListener([this, &field](Ref*, ui::TextField::EventType type) { onFieldEvent(field, static_cast<int>(type)); });
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this, &field](KeyCode k, Event*) { onFieldKey(k, field); };
    field.getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, &field);
    // The row's fixed range; ranges that follow the letter height, profile or pen are narrowed
    // later by setFieldRange and penWidthSet.
    field.setMinVal(row.minimum);
    field.setMaxVal(row.maximum);

    ControlStepper* stepper = ControlStepper::create("stepper-minus1.png", "stepper-plus1.png");
    if (!stepper) throw LayoutError(std::string("body parameters: no stepper for \"") + row.node + "\"");
    // The "step_" name lets updateOuterRaiseControls find "step_TFTextOuterUp" by name.
    stepper->setName(std::string("step_") + row.node);
    stepper->setAnchorPoint(Vec2(0.0f, 0.5f));
    stepper->setMinimumValue(row.minimum);
    stepper->setMaximumValue(row.maximum);
    stepper->setStepValue(row.step);
    stepper->addTargetWithActionForControlEvents(
        nullptr, [this, &b](Ref*, Control::EventType) { onStepperChanged(b); }, Control::EventType::VALUE_CHANGED);
    // Anchored at its left middle, 1.5 units past the field's x plus its width and 4 units above
    // its y.
    stepper->setPosition(Vec2(field.getPosition().x + field.getContentSize().width + 1.5f, field.getPosition().y + 4.0f));
    parent->addChild(stepper);
    b.stepper = stepper;
}

BodyParamsPanel::TabGroup BodyParamsPanel::bindTabGroup(const std::vector<std::string>& buttons,
                                                        const std::vector<std::string>& tabs,
                                                        void (BodyParamsPanel::*handler)(int)) {
    TabGroup group;
    // Each tab is centred horizontally in the panel, keeps its y, and starts hidden.
    const float midX = _panel.getContentSize().width * 0.5f;
    for (const std::string& name : tabs) {
        Node& tab = layout::need<Node>(&_panel, name.c_str());
        tab.setPosition(Vec2(midX, tab.getPosition().y));
        tab.setVisible(false);
        group.tabs.push_back(&tab);
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int index = static_cast<int>(i);
        group.buttons.push_back(
            &layout::onClick(&_panel, buttons[i].c_str(), [this, handler, index](Ref*) { (this->*handler)(index); }));
    }
    return group;
}

// ---------------------------------------------------------------- tab groups

void BodyParamsPanel::toggleTab(TabGroup& group, int index) {
    // An index outside the group is ignored.
    if (index < 0 || index >= static_cast<int>(group.tabs.size())) return;
    Node* chosen = group.tabs[static_cast<std::size_t>(index)];
    // Works as a toggle: clicking the open tab's button closes it and clears its highlight, while
    // clicking another opens that tab alone. Example: with tab 1 open, clicking 1 leaves none open
    // and clicking 2 leaves only 2 open.
    for (Node* tab : group.tabs)
        if (tab != chosen) tab->setVisible(false);
    for (std::size_t i = 0; i < group.buttons.size(); ++i) {
        ui::Widget* b = group.buttons[i];
        if (static_cast<int>(i) != index) {
            b->setHighlighted(false);
        } else if (chosen->isVisible()) {
            b->setHighlighted(false);
            chosen->setVisible(false);
        } else {
            b->setHighlighted(true);
            // Full opacity again, since refreshModeTabs dims disabled tabs to 120.
            chosen->setOpacity(255);
            chosen->setVisible(true);
        }
    }
}

void BodyParamsPanel::selectTopMode(int index) {
    if (index < 0 || index >= static_cast<int>(_tops.tabs.size())) return;
    toggleTab(_tops, index);
    // -1 means no top part chosen, when the click closed the tab.
    _selectedTopMode = _tops.tabs[static_cast<std::size_t>(index)]->isVisible() ? index : -1;
    updateOuterRaiseControls(true);
}

void BodyParamsPanel::selectBottomMode(int index) {
    if (index < 0 || index >= static_cast<int>(_bottoms.tabs.size())) return;
    toggleTab(_bottoms, index);
    _selectedBottomMode = _bottoms.tabs[static_cast<std::size_t>(index)]->isVisible() ? index : -1;
    updateOuterRaiseControls(true);
}

void BodyParamsPanel::selectProfile(int index) {
    if (index < 0 || index >= static_cast<int>(_profiles.tabs.size())) return;
    toggleTab(_profiles, index);
    // Closing the profile tab falls back to kProfilePlain.
    _params.kind = _profiles.tabs[static_cast<std::size_t>(index)]->isVisible() ? kProfileKindOfTab[index] : kProfilePlain;
    updateTopModeTabs();
    updateBottomModeTabs();
    // The outer raise controls are wanted only with the plain profile.
    updateOuterRaiseControls(_params.kind == kProfilePlain);
}

void BodyParamsPanel::showDirections() {
    setDirectionImage(_leanDirButton, _params.leanTopEnd ? "qingxie_1.png" : "qingxie_2.png");
    setDirectionImage(_slopeDirButton, _params.slopeDirection ? "xiepo_1.png" : "xiepo_2.png");
    setDirectionImage(_widenDirButton, _params.widenOutward ? "b_3_2.png" : "b_3_1.png");
}

void BodyParamsPanel::toggleLeanDirection() {
    // The lean direction also changes which top and bottom parts are available, so both tab groups
    // are refreshed.
    _params.leanTopEnd = _params.leanTopEnd ? 0 : 1;
    showDirections();
    updateTopModeTabs();
    updateBottomModeTabs();
}

void BodyParamsPanel::toggleSlopeDirection() {
    _params.slopeDirection = _params.slopeDirection ? 0 : 1;
    showDirections();
}

void BodyParamsPanel::toggleWidenDirection() {
    _params.widenOutward = _params.widenOutward ? 0 : 1;
    showDirections();
}

// ---------------------------------------------------------------- fields and steppers

float BodyParamsPanel::letterHeightOr(float whenEmpty) const {
    // An empty field gives `whenEmpty` instead of readFloat's 0: the tab updates pass 10,
    // commitField passes 0.
    if (_height.field->getString().empty()) return whenEmpty;
    return readFloat(_height.field);
}

void BodyParamsPanel::onFieldKey(KeyCode key, ui::TextField& field) {
    if (key != KeyCode::KEY_KP_ENTER && key != KeyCode::KEY_ENTER) return;
    // Enter commits only a field that is being edited.
    if (field.isAttachedWithIME() || field.isFocused()) commitField(field);
}

void BodyParamsPanel::onFieldEvent(ui::TextField& field, int type) {
    // Types 0 and 1 open and close editing: 0 highlights the background and keeps the text before
    // typing for commitField's refusal, 1 removes the highlight and commits.
    if (type == 0 || type == 1) {
        highlightFieldBackground(field, type == 0);
        if (type == 0) {
            _beforeField = &field;
            _textBefore = field.getString();
        }
        if (type == 1) commitField(field);
        return;
    }
    // Only types 2 and 3 remain to be handled.
    if (type != 2 && type != 3) return;
    // While typing the stepper follows every value inside the field's range, so a click on
    // it continues from what the user sees.
    Bound* b = boundOf(&field);
    const std::string& text = field.getString();
    const float v = readFloat(&field);
    // The stepper is left alone for an empty text, a missing range, or a value outside the range
    // (NaN fails both bounds).
    if (!b || text.empty() || !field.isMinValSet() || !field.isMaxValSet()) return;
    if (!(v >= field.getMinVal() && v <= field.getMaxVal())) return;
    if (b == &_pen) {
        // A typed pen width raises the wall's minimum at once; example: typing 0.8 while the wall
        // shows 0.6 makes it show 0.8.
        _wall.field->setMinVal(v);
        if (v > readFloat(_wall.field)) {
            showValue(_wall.field, "%.1f", v);
            b->stepper->setValueWithSendingEvent(v, false);
        }
    } else {
        // Degrees are truncated: 12.7 gives the stepper 12.
        b->stepper->setValueWithSendingEvent(isDegrees(*b->row) ? std::trunc(v) : v, false);
    }
}

void BodyParamsPanel::commitField(ui::TextField& field) {
    Bound* b = boundOf(&field);
    if (!b) return;
    const std::string typed = field.getString();
    const std::string caption = lookupWord(b->row->captionWord);
    // A text that is no number ("12,5", "2e2") is refused and said: the field gets back the
    // value it held before the typing, never a number read from part of the text.
    if (!typed.empty() && std::isnan(typedNumber(typed))) {
        // The restored text is the one from when editing began if it was this field's and it is a
        // number; otherwise the stepper's value.
        const std::string before = _beforeField == &field && !std::isnan(typedNumber(_textBefore))
                                       ? _textBefore
                                       : StringUtils::format("%g", static_cast<double>(b->stepper->getValue()));
        field.setString(before);
        say(lookupWordFilled("PARA_FIX_NUMBER", {caption, quotedValue(typed), before}));
    }
    // The text after any refusal, compared below to tell whether clamping changed it.
    const std::string taken = field.getString();
    if (field.isMinValSet()) {
        const float m = field.getMinVal();
        // An emptied field is filled: the letter height with 5, any other field with its minimum
        // to two decimals.
        if (field.getString().empty()) {
            if (b == &_height) {
                showInt(&field, 5);
                // The step height maximum follows the letter height, always reckoned with the
                // plain profile.
                setStepHeightMaximum(paramReach(kProfilePlain, 5.0f).upStepMax);
            } else {
                showValue(&field, "%0.2f", m);
            }
        } else {
            float v = readFloat(&field);
            if (b == &_height) {
                // The letter height is at least 5 whatever the field's minimum: 3 becomes 5, and a
                // value above the maximum is cut to it.
                if (v < 5.0f) {
                    v = 5.0f;
                    showInt(&field, 5);
                }
                if (field.isMaxValSet() && v > field.getMaxVal()) {
                    v = field.getMaxVal();
                    showValue(&field, "%.1f", v);
                }
                // The maximum comes from the clamped height, so 3 typed gives the reach of a 5
                // letter.
                setStepHeightMaximum(paramReach(kProfilePlain, v).upStepMax);
            } else if (v < m) {
                showValue(&field, "%0.2f", m);
            } else if (field.isMaxValSet() && v > field.getMaxVal()) {
                // A value above the range must not reach the builders.
                showValue(&field, "%.1f", field.getMaxVal());
            }
        }
    }
    // A number outside the field's range is brought to its nearest end, and said.
    if (!taken.empty() && field.getString() != taken)
        say(lookupWordFilled("FIELD_FIX_LIMIT", {caption, quotedValue(taken), boundText(field.getMinVal()),
                                                 boundText(field.getMaxVal()), field.getString()}));
    // The pen width goes through penWidthSet, which also moves the wall stepper, and skips the
    // stepper update below.
    if (b == &_pen) {
        penWidthSet(readFloat(&field), true);
        return;
    }
    // Decimal values are read whole: a lean distance or wall width of 1.5 must give the
    // stepper 1.5, or its next click jumps away from what the field shows.
    const float value = readFloat(&field);
    // A NaN value leaves the stepper where it was.
    if (!std::isnan(value)) b->stepper->setValueWithSendingEvent(isDegrees(*b->row) ? std::trunc(value) : value, false);
    // Slots are compared by address; the lean distance, the letter height and these side-bump
    // heights change which parts are available.
    const bool arcHeight = b == &bound("TabSideBump", "TFTextUpH") || b == &bound("TabSideBump", "TFTextDownH");
    if (b == &bound("TabLean", "TFTextLeanDis") || b == &_height || arcHeight) {
        updateTopModeTabs();
        updateBottomModeTabs();
    }
    // A new letter height re-ranges the lean distance and slope; an empty height gives 0 here.
    if (b == &_height) rangeByLetterHeight(letterHeightOr(0.0f));
}

void BodyParamsPanel::onStepperChanged(Bound& b) {
    // Stepper events raised during binding are ignored.
    if (!_built) return;
    ui::TextField* field = b.field;
    double v = b.stepper->getValue();
    const std::string& name = b.row->node;
    // Matched by node name, so the height rows of both side-bump tabs count.
    const bool sideBumpHeight = name == "TFTextUpH" || name == "TFTextDownH";
    if (isDegrees(*b.row)) {
        showInt(field, static_cast<int>(v));
    } else if (&b == &bound("TabLean", "TFTextLeanDis") || sideBumpHeight) {
        showValue(field, "%.1f", v);
        updateTopModeTabs();
        updateBottomModeTabs();
    } else if (&b == &_height) {
        showValue(field, "%.1f", v);
        updateTopModeTabs();
        updateBottomModeTabs();
        rangeByLetterHeight(static_cast<float>(v));
    } else if (&b == &_wall) {
        // The wall stepper may lag the field's minimum, which penWidthSet raises; a value below it
        // is pushed back, e.g. pen 1.0 turns a stepped 0.8 into 1.0.
        if (field->isMinValSet() && v < field->getMinVal()) {
            v = field->getMinVal();
            b.stepper->setValueWithSendingEvent(v, false);
        }
        showValue(field, "%.1f", v);
    } else if (&b == &_pen) {
        showValue(field, "%.1f", v);
        // From the stepper the wall stepper's minimum is not moved.
        penWidthSet(static_cast<float>(v), false);
    } else {
        showValue(field, "%.1f", v);
    }
    // Cursor to the end, after the new text.
    field->setCursorPosition(field->getStringLength());
}

// The wall is at least one pen line wide.
void BodyParamsPanel::penWidthSet(float pen, bool moveWallStepper) {
    // The hook tells the document before the wall is adjusted.
    if (_hooks.penWidthChanged) _hooks.penWidthChanged(pen);
    _wall.field->setMinVal(pen);
    if (moveWallStepper) _wall.stepper->setMinimumValue(pen);
    // A pen wider than the wall lifts the wall: pen 1.2 with wall 1.0 shows 1.2.
    if (pen > readFloat(_wall.field)) {
        showValue(_wall.field, "%.1f", pen);
        if (moveWallStepper) _wall.stepper->setValue(pen);
    }
}

void BodyParamsPanel::setStepHeightMaximum(float maximum) {
    // The top and bottom step heights share one maximum.
    for (Bound* b : {&bound("TabUpStep", "TFUpStepH"), &bound("TabDownStep", "TFDownStepH")}) {
        b->field->setMaxVal(maximum);
        b->stepper->setMaximumValue(maximum);
    }
}

// The lean distance reaches at most half the letter up (and 10); the slope stays below the
// top of the body.
void BodyParamsPanel::rangeByLetterHeight(float h) {
    // The reach depends on both the profile kind and the letter height.
    const ParamReach reach = paramReach(_params.kind, h);
    setFieldRange(reach.leanDistanceMax, bound("TabLean", "TFTextLeanDis"), h);
    setFieldRange(reach.slopeMax, bound("TabSlope", "TFSlopeH"), h);
}

// The field's own minimum up to `maximum`; a value outside becomes the stored one, else the
// row's first-start value for a letter of height `letterHeight`, else the minimum.
void BodyParamsPanel::setFieldRange(float maximum, Bound& b, float letterHeight) {
    const float minimum = b.row->minimum;
    // Fallback order: the stored value, else the row's first-start value for this height; one
    // outside the new range becomes the minimum.
    float fallback = store()->getFloatForKey(b.row->key, bodyParamStart(*b.row, letterHeight));
    const float current = readFloat(b.field);
    b.field->setMinVal(minimum);
    b.field->setMaxVal(maximum);
    b.stepper->setMaximumValue(maximum);
    if (fallback < minimum || fallback > maximum) fallback = minimum;
    // A current value inside the new range is kept; e.g. with range 0 to 5, a shown 7 is replaced
    // by the fallback.
    if (current < minimum || current > maximum) {
        showValue(b.field, "%.1f", fallback);
        b.stepper->setValueWithSendingEvent(fallback, false);
    }
}

// ---------------------------------------------------------------- availability and limits

void BodyParamsPanel::refreshModeTabs(TabGroup& group, const bool disabled[3], int selected) {
    // Exactly three entries per group.
    for (int i = 0; i < 3; ++i) {
        ui::Widget* b = group.buttons[static_cast<std::size_t>(i)];
        Node* tab = group.tabs[static_cast<std::size_t>(i)];
        // A disabled part keeps its tab's visibility but shows it dimmed to 120, with its button
        // off.
        if (disabled[i]) {
            b->setEnabled(false);
            b->setHighlighted(false);
            tab->setOpacity(120);
            continue;
        }
        if (!b->isEnabled()) b->setEnabled(true);
        // The selected part's tab is shown again and the others are hidden; the selection is not
        // cleared by disabling.
        if (selected == i) {
            b->setHighlighted(true);
            tab->setOpacity(255);
            tab->setVisible(true);
        } else {
            tab->setVisible(false);
        }
    }
}

void BodyParamsPanel::updateTopModeTabs() {
    const int kind = _params.kind;
    bool disabled[3];
    for (int i = 0; i < 3; ++i) disabled[i] = !topModeAvailable(kind, i);
    // A letter height of 10 is assumed while the field is empty.
    const float h = letterHeightOr(10.0f);
    const ParamReach reach = paramReach(kind, h);
    setFieldRange(reach.upStepMax, bound("TabUpStep", "TFUpStepH"), h);
    setFieldRange(reach.topBoardMax, bound("TabUpFill", "TFUpFill"), h);
    refreshModeTabs(_tops, disabled, _selectedTopMode);
}

void BodyParamsPanel::updateBottomModeTabs() {
    // The support box is enabled again on every refresh.
    _supportBox->setEnabled(true);
    const int kind = _params.kind;
    bool disabled[3];
    for (int i = 0; i < 3; ++i) disabled[i] = !bottomModeAvailable(kind, i);
    const float h = letterHeightOr(10.0f);
    const ParamReach reach = paramReach(kind, h);
    setFieldRange(reach.downStepMax, bound("TabDownStep", "TFDownStepH"), h);
    setFieldRange(reach.bottomBoardMax, bound("TabDownFill", "TFDownFillH"), h);
    refreshModeTabs(_bottoms, disabled, _selectedBottomMode);
}

void BodyParamsPanel::updateOuterRaiseControls(bool wanted) {
    // Without the hook the outer raise is never offered.
    const bool offered = _hooks.outerRaiseOffered && _hooks.outerRaiseOffered();
    // Shown only when wanted, offered by the hooks, and allowed for the profile and the chosen
    // parts.
    const bool show = wanted && offered && outerRaiseAllowed(_params.kind, _selectedTopMode, _selectedBottomMode);
    // The field's caption goes with it.
    for (const char* name : {"BtnOuterUp", "TFTextOuterUp", "step_TFTextOuterUp", "TFTextOuterUpBg", "Cap_CAP_OUTERUP"}) {
        // Nodes missing from the layout are skipped.
        if (Node* n = layout::optionalNode<Node>(&_panel, name)) n->setVisible(show);
    }
}

// ---------------------------------------------------------------- settings

void BodyParamsPanel::save() const {
    UserDefault* s = store();
    // Every number is written in table order; an empty field is written as 0.
    for (const Bound& b : _bound) s->setFloatForKey(b.row->key, readFloat(b.field));
    // The chosen parts and the yes/no values, as the parameter block holds them.
    BodyParams chosen = _params;
    // -1 is stored when no part is chosen, and restore opens no tab for it.
    chosen.upMode = _selectedTopMode;
    chosen.downMode = _selectedBottomMode;
    chosen.withSupport = _supportBox->isSelected() ? 1 : 0;
    for (const BodyParamRow& row : kBodyParamRows) {
        // Choice rows are written as integers and flag rows as booleans, through their member
        // pointers.
        if (row.choice) s->setIntegerForKey(row.key, chosen.*row.choice);
        if (row.flag) s->setBoolForKey(row.key, chosen.*row.flag != 0);
    }
}

void BodyParamsPanel::restore() {
    UserDefault* s = store();
    // The letter height is read first, clamped, because the other rows' first-start values depend
    // on it.
    const float h = std::clamp(s->getFloatForKey(_height.row->key, _height.row->start), _height.row->minimum,
                               _height.row->maximum);
    for (Bound& b : _bound) {
        const BodyParamField& row = *b.row;
        // Each stored value is clamped to the row's fixed range.
        float v = std::clamp(s->getFloatForKey(row.key, bodyParamStart(row, h)), row.minimum, row.maximum);
        if (isDegrees(row)) {
            v = static_cast<float>(static_cast<int>(v));
            showInt(b.field, static_cast<int>(v));
        } else {
            showValue(b.field, "%.1f", v);
        }
        // Set without an event, so onStepperChanged does not run for it.
        b.stepper->setValueWithSendingEvent(v, false);
    }
    // A stored slope above the body is brought down to its top, a lean distance above its
    // reach starts at none.
    Bound& slope = bound("TabSlope", "TFSlopeH");
    const float slopeMax = paramReach(_params.kind, h).slopeMax;
    // Then rangeByLetterHeight checks the lean distance and slope against their reach again.
    if (readFloat(slope.field) > slopeMax) showValue(slope.field, "%.1f", slopeMax);
    rangeByLetterHeight(h);

    // The pen width saved with the stepper is the start-up pen width: the wall width's
    // lower bound and the document's pen width from the first frame.
    const float pen = readFloat(_pen.field);
    // The document learns the start-up pen width before anything is built.
    if (_hooks.penWidthChanged) _hooks.penWidthChanged(pen);
    _wall.field->setMinVal(pen);
    _wall.stepper->setMinimumValue(pen);
    if (readFloat(_wall.field) < pen) showValue(_wall.field, "%.1f", pen);

    BodyParams stored;
    for (const BodyParamRow& row : kBodyParamRows) {
        // Only the three direction flags and the support box are taken from these values; the
        // profile kind is not restored here.
        if (row.choice) stored.*row.choice = s->getIntegerForKey(row.key, static_cast<int>(row.start));
        if (row.flag) stored.*row.flag = s->getBoolForKey(row.key, row.start != 0.0f) ? 1 : 0;
    }
    _params.leanTopEnd = stored.leanTopEnd;
    _params.slopeDirection = stored.slopeDirection;
    _params.widenOutward = stored.widenOutward;
    showDirections();
    _supportBox->setSelected(stored.withSupport != 0);

    // A stored part that no tab stands for opens none.
    _selectedTopMode = _selectedBottomMode = -1;
    // With both selections reset to -1 and every tab hidden, selecting opens the stored tab
    // instead of toggling it closed.
    if (stored.upMode >= 0 && stored.upMode <= 2) selectTopMode(stored.upMode);
    if (stored.downMode >= 0 && stored.downMode <= 2) selectBottomMode(stored.downMode);
}

// ---------------------------------------------------------------- the parameter block

BodyParamsCheck BodyParamsPanel::gather(const Vec4& contourBounds) {
    // Starts from `_params`, so the kind, the direction flags and any skipped numbers keep their
    // last values.
    BodyParams wanted = _params;
    wanted.contourBounds = contourBounds;
    wanted.upMode = _selectedTopMode;
    wanted.downMode = _selectedBottomMode;
    for (const Bound& b : _bound) {
        const BodyParamField& row = *b.row;
        // Rows tied to another profile kind leave their member unchanged.
        if (row.onlyKind >= 0 && row.onlyKind != wanted.kind) continue;
        // An emptied letter height or wall width keeps the value of the last build.
        if ((&b == &_height || &b == &_wall) && b.field->getString().empty()) continue;
        // A NaN field is passed on as NaN, for checkBodyParams to judge.
        wanted.*row.number = readFloat(b.field);
    }
    // A hidden outer raise field counts as no raise.
    if (!_outerRaise.field->isVisible()) wanted.outerRaise = 0.0f;
    // Support only when the box is both enabled and ticked.
    wanted.withSupport = _supportBox->isEnabled() && _supportBox->isSelected() ? 1 : 0;
    BodyParamsCheck checked = checkBodyParams(wanted);
    // The checked values are kept, so an emptied height or wall width falls back to them on the
    // next gather.
    _params = checked.params;
    return checked;
}

void BodyParamsPanel::say(const std::string& sentence) {
    // Without a say hook the sentence is dropped.
    if (_hooks.say) _hooks.say(sentence);
}

}  // namespace qv
