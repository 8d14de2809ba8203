// The letter-body parameter panels of the design screen: tab groups, numeric fields with
// their steppers, the rules that tie fields together, mode availability by profile, the
// stored defaults and the copy into the builders' parameter block.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "design/main_scene.h"
#include "document/design_document.h"
#include "geometry/polygon_ops.h"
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
#include "shell/word_table.h"

namespace qv {

namespace {

UserDefault* store() { return UserDefault::getInstance(); }

float readFloat(const ui::TextField* field) { return field ? static_cast<float>(std::atof(field->getString().c_str())) : 0.0f; }

void showValue(ui::TextField* field, const char* format, double value) {
    if (field) field->setString(StringUtils::format(format, value));
}

void showInt(ui::TextField* field, int value) {
    if (field) field->setString(StringUtils::format("%d", value));
}

int indexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Profile tab index -> the builders' profile kind.
constexpr int kProfileKindOfTab[] = {kProfileLean,       kProfileUpBump,     kProfileSideBumpArc, kProfileSideBumpTriangle,
                                     kProfileSlope,      kProfileSteepleArc, kProfileSteepleTriangle};

}  // namespace

const std::vector<std::string>& MainScene::profileButtonNames() {
    static const std::vector<std::string> names = {"BtnLean",  "BtnUpBump",     "BtnSideBumpArc", "BtnSideBumpTri",
                                                   "BtnSlope", "BtnSteepleArc", "BtnSteepleTri"};
    return names;
}
const std::vector<std::string>& MainScene::profileTabNames() {
    static const std::vector<std::string> names = {"TabLean",  "TabUpBump",     "TabSideBump", "TabSideBumpTri",
                                                   "TabSlope", "TabSteepleArc", "TabSteepleTri"};
    return names;
}
const std::vector<std::string>& MainScene::topButtonNames() {
    static const std::vector<std::string> names = {"BtnUpStep", "BtnUpFill", "BtnUpFiled"};
    return names;
}
const std::vector<std::string>& MainScene::topTabNames() {
    static const std::vector<std::string> names = {"TabUpStep", "TabUpFill", "TabUpField"};
    return names;
}
const std::vector<std::string>& MainScene::bottomButtonNames() {
    static const std::vector<std::string> names = {"BtnDownFill", "BtnDownWiden", "BtnDownStep"};
    return names;
}
const std::vector<std::string>& MainScene::bottomTabNames() {
    static const std::vector<std::string> names = {"TabDownFill", "TabDownWiden", "TabDownStep"};
    return names;
}

ui::TextField* MainScene::tabField(const char* tab, const char* field) const {
    const auto it = _fields.find(std::string(tab) + "/" + field);
    return it == _fields.end() ? nullptr : it->second;
}

ui::TextField* MainScene::drawField(const char* name) const {
    return _drawPanel ? dynamic_cast<ui::TextField*>(_drawPanel->getChildByName(name)) : nullptr;
}

ControlStepper* MainScene::stepperOf(ui::TextField* field) const {
    if (!field || !field->getParent()) return nullptr;
    return dynamic_cast<ControlStepper*>(field->getParent()->getChildByTag(field->getTag() + 100));
}

float MainScene::letterHeightOr(float whenEmpty) const {
    if (!_heightField || _heightField->getString().empty()) return whenEmpty;
    return readFloat(_heightField);
}

// ---------------------------------------------------------------- tab groups

void MainScene::setupTabGroup(const std::vector<std::string>& buttons, const std::vector<std::string>& tabs,
                              void (MainScene::*handler)(Ref*)) {
    if (!_drawPanel) return;
    const float midX = _drawPanel->getContentSize().width * 0.5f;
    for (const std::string& name : tabs) {
        if (Node* tab = _drawPanel->getChildByName(name)) {
            tab->setPosition(Vec2(midX, tab->getPosition().y));
            tab->setVisible(false);
        }
    }
    for (const std::string& name : buttons) {
        if (auto* b = dynamic_cast<ui::Widget*>(_drawPanel->getChildByName(name))) {
            b->setName(name);
            b->addClickEventListener([this, handler](Ref* sender) { (this->*handler)(sender); });
        }
    }
}

void MainScene::toggleTab(ui::Widget* clicked, int index, const std::vector<std::string>& buttons,
                          const std::vector<std::string>& tabs) {
    if (index < 0 || !_drawPanel || index >= static_cast<int>(tabs.size())) return;
    Node* chosen = _drawPanel->getChildByName(tabs[static_cast<std::size_t>(index)]);
    for (const std::string& name : tabs) {
        if (name == tabs[static_cast<std::size_t>(index)]) continue;
        if (Node* tab = _drawPanel->getChildByName(name)) tab->setVisible(false);
    }
    for (const std::string& name : buttons) {
        auto* b = dynamic_cast<ui::Widget*>(_drawPanel->getChildByName(name));
        if (!b) continue;
        if (!clicked || name != clicked->getName()) {
            b->setHighlighted(false);
            continue;
        }
        if (chosen && chosen->isVisible()) {
            b->setHighlighted(false);
            chosen->setVisible(false);
        } else if (chosen) {
            b->setHighlighted(true);
            chosen->setOpacity(255);
            chosen->setVisible(true);
        }
    }
}

void MainScene::onTopModeButton(Ref* sender) {
    auto* b = dynamic_cast<ui::Widget*>(sender);
    if (!b) return;
    const int index = indexOf(topButtonNames(), b->getName());
    _selectedTopMode = -1;
    toggleTab(b, index, topButtonNames(), topTabNames());
    if (index >= 0) {
        Node* tab = _drawPanel->getChildByName(topTabNames()[static_cast<std::size_t>(index)]);
        if (tab && tab->isVisible()) _selectedTopMode = index;
    }
    updateOuterRaiseControls(true);
}

void MainScene::onBottomModeButton(Ref* sender) {
    auto* b = dynamic_cast<ui::Widget*>(sender);
    if (!b) return;
    const int index = indexOf(bottomButtonNames(), b->getName());
    _selectedBottomMode = -1;
    toggleTab(b, index, bottomButtonNames(), bottomTabNames());
    if (index >= 0) {
        Node* tab = _drawPanel->getChildByName(bottomTabNames()[static_cast<std::size_t>(index)]);
        if (tab && tab->isVisible()) _selectedBottomMode = index;
    }
    updateOuterRaiseControls(true);
}

void MainScene::selectProfile(Ref* sender) {
    auto* b = dynamic_cast<ui::Widget*>(sender);
    if (!b) return;
    const int index = indexOf(profileButtonNames(), b->getName());
    _params.kind = kProfilePlain;
    toggleTab(b, index, profileButtonNames(), profileTabNames());
    if (index >= 0) {
        Node* tab = _drawPanel->getChildByName(profileTabNames()[static_cast<std::size_t>(index)]);
        if (tab && tab->isVisible()) _params.kind = kProfileKindOfTab[index];
    }
    updateTopModeTabs();
    updateBottomModeTabs();
    updateOuterRaiseControls(_params.kind == kProfilePlain);
}

// ---------------------------------------------------------------- panel builders

void MainScene::initTopPanel() {
    createStepperField("TabUpStep", "TFUpStepH", 1.0f, 10.0f, store()->getFloatForKey("3DPARA_UPSTEP_H", 3.0f), 0.1f, 2000, 4);
    createStepperField("TabUpStep", "TFUpStepW", 0.6f, 2.4f, store()->getFloatForKey("3DPARA_UPSTEP_W", 0.6f), 0.1f, 2001, 3);
    createStepperField("TabUpFill", "TFUpFill", 1.0f, 5.0f, store()->getFloatForKey("3DPARA_BOARD_UPH", 1.0f), 0.1f, 2002, 3);
    createStepperField("TabUpField", "TFUpFiled", 1.0f, 8.0f, store()->getFloatForKey("3DPARA_FILLET_R", 2.0f), 0.1f, 2004, 3);
    setupTabGroup(topButtonNames(), topTabNames(), &MainScene::onTopModeButton);
    _selectedTopMode = -1;
    const int stored = store()->getIntegerForKey("3DPARA_UP_MOD", -1);
    if (stored >= 0 && stored <= 2 && _drawPanel) {
        auto* b = dynamic_cast<ui::Widget*>(_drawPanel->getChildByName(topButtonNames()[static_cast<std::size_t>(stored)]));
        toggleTab(b, stored, topButtonNames(), topTabNames());
        _selectedTopMode = stored;
    }
}

void MainScene::initBottomPanel() {
    createStepperField("TabDownFill", "TFDownFillH", 1.0f, 5.0f, store()->getFloatForKey("3DPARA_BOARD_DOWNH", 1.0f), 0.1f,
                       3000, 3);
    ui::TextField* widen = createStepperField("TabDownWiden", "TFDownWiden", 0.6f, 3.0f,
                                              store()->getFloatForKey("3DPARA_DOWN_W", 1.0f), 0.1f, 3001, 3);
    if (widen && widen->getParent()) {
        _widenDirButton = dynamic_cast<ui::Button*>(widen->getParent()->getChildByName("BtnDownWidenDir"));
        if (_widenDirButton) {
            _widenDirButton->addClickEventListener([this](Ref* sender) { toggleWidenDirection(sender); });
        }
    }
    createStepperField("TabDownStep", "TFDownStepH", 1.0f, 10.0f, store()->getFloatForKey("3DPARA_DSTEP_H", 3.0f), 0.1f,
                       3002, 4);
    createStepperField("TabDownStep", "TFDownStepWidth", 0.6f, 2.4f, store()->getFloatForKey("3DPARA_DSTEP_W", 0.6f), 0.1f,
                       3003, 3);
    setupTabGroup(bottomButtonNames(), bottomTabNames(), &MainScene::onBottomModeButton);
    _selectedBottomMode = -1;
    const int stored = store()->getIntegerForKey("3DPARA_DOWN_MOD", -1);
    if (stored >= 0 && stored <= 2 && _drawPanel) {
        auto* b = dynamic_cast<ui::Widget*>(
            _drawPanel->getChildByName(bottomButtonNames()[static_cast<std::size_t>(stored)]));
        toggleTab(b, stored, bottomButtonNames(), bottomTabNames());
        _selectedBottomMode = stored;
    }
}

void MainScene::initProfilePanels() {
    setupTabGroup(profileButtonNames(), profileTabNames(), &MainScene::selectProfile);
    initLeanPanel();
    createStepperField("TabUpBump", "TFUpBump", 1.0f, 10.0f, store()->getFloatForKey("3DPARA_UPBUMP_H", 2.0f), 1.0f, 4010, 3);
    createStepperField("TabSideBump", "TFArcR", 1.0f, 10.0f, std::max(1.0f, store()->getFloatForKey("3DPARA_ARCR", 5.0f)),
                       1.0f, 4015, 4);
    createStepperField("TabSideBump", "TFTextUpH", 0.0f, 10.0f, store()->getFloatForKey("3DPARA_ARCH", 2.0f), 0.1f, 4016, 3);
    createStepperField("TabSideBump", "TFTextDownH", 0.0f, 10.0f, store()->getFloatForKey("3DPARA_SIDEBUM_DH", 2.0f), 0.1f,
                       4017, 3);
    createStepperField("TabSideBumpTri", "TFArcR", 1.0f, 10.0f,
                       std::max(1.0f, store()->getFloatForKey("3DPARA_TRI_R", 5.0f)), 1.0f, 4020, 4);
    createStepperField("TabSideBumpTri", "TFTextUpH", 0.0f, 10.0f, store()->getFloatForKey("3DPARA_TRI_UPH", 2.0f), 0.1f,
                       4021, 3);
    createStepperField("TabSideBumpTri", "TFTextDownH", 0.0f, 10.0f, store()->getFloatForKey("3DPARA_TRI_DOWNH", 2.0f),
                       0.1f, 4022, 3);
    initSlopePanel();
    createStepperField("TabSteepleArc", "TFSteepleArc", 5.0f, 10.0f, store()->getFloatForKey("3DPARA_STEEPLE_ARC", 5.0f),
                       0.1f, 4030, 4);
    createStepperField("TabSteepleTri", "TFSteepleTri", 5.0f, 10.0f, store()->getFloatForKey("3DPARA_STEEPLE_TRI", 5.0f),
                       0.1f, 4040, 4);
}

void MainScene::initLeanPanel() {
    Node* tab = _drawPanel ? _drawPanel->getChildByName("TabLean") : nullptr;
    if (tab) {
        if (auto* caption = dynamic_cast<ui::Text*>(tab->getChildByName("TextLeanPlace"))) {
            caption->setString(lookupWord("MAIN_LEANDOWN"));
        }
        _leanDirButton = dynamic_cast<ui::Button*>(tab->getChildByName("BtnLeanDir"));
    }
    if (_leanDirButton) _leanDirButton->addClickEventListener([this](Ref* sender) { toggleLeanDirection(sender); });
    _params.leanTopEnd = store()->getBoolForKey("3DPARA_IS_UPEND", false) ? 1 : 0;
    if (_leanDirButton) {
        const char* image = _params.leanTopEnd ? "qingxie_1.png" : "qingxie_2.png";
        _leanDirButton->loadTextures(image, image, image, ui::Widget::TextureResType::PLIST);
    }
    const float angle = std::max(1.0f, store()->getFloatForKey("3DPARA_LEAN_ANG", 1.0f));
    ui::TextField* angleField = createStepperField("TabLean", "TFLeanAngle", 1.0f, 20.0f, angle, 1.0f, 4001, 3);
    showInt(angleField, static_cast<int>(angle));
    const float h = letterHeightOr(0.0f);
    const float distance = store()->getFloatForKey("3DPARA_LEAN_DIS", 0.0f);
    ui::TextField* leanField = createStepperField("TabLean", "TFTextLeanDis", 0.0f, 10.0f, distance, 0.1f, 4002, 4);
    setFieldRange(0.0f, std::min(h * 0.5f, 10.0f), leanField, distance);
    _leanPanelBuilt = true;
}

void MainScene::initSlopePanel() {
    const float h = letterHeightOr(0.0f);
    float value = store()->getFloatForKey("3DPARA_SLOPE_H", h * 0.5f);
    if (value > h - 1.0f) value = h - 1.0f;
    createStepperField("TabSlope", "TFSlopeH", 1.0f, h - 1.0f, value, 1.0f, 4021, 4);
    Node* tab = _drawPanel ? _drawPanel->getChildByName("TabSlope") : nullptr;
    _slopeDirButton = tab ? dynamic_cast<ui::Button*>(tab->getChildByName("BtnSlopeDir")) : nullptr;
    if (_slopeDirButton) _slopeDirButton->addClickEventListener([this](Ref* sender) { toggleSlopeDirection(sender); });
    _params.slopeDirection = store()->getBoolForKey("3DPARA_SLOPE_DIR", true) ? 1 : 0;
    if (_slopeDirButton) {
        const char* image = _params.slopeDirection ? "xiepo_1.png" : "xiepo_2.png";
        _slopeDirButton->loadTextures(image, image, image, ui::Widget::TextureResType::PLIST);
    }
}

void MainScene::initBasicFields() {
    // The pen width saved with the stepper is the start-up pen width too: it is the wall
    // width's lower bound and the document's pen width from the first frame.
    _startPenWidth = store()->getFloatForKey("3DPARA_PEN", 0.6f);
    DesignDocument::getInstance()->penWidth = _startPenWidth;
    ui::TextField* pen = drawField("TFPen");
    showValue(pen, "%.1f", _startPenWidth);
    if (pen) pen->setEnabled(false);

    struct Row {
        const char* name;
        float minimum, maximum, step;
    };
    const Row rows[] = {{"TFLength", 0, 0, 0},       {"TFWidth", 0, 0, 0},
                        {"TFPen", 0.6f, 0.8f, 0.2f}, {"TFHeight", 5.0f, 100.0f, 0.5f},
                        {"TFWallWidth", _startPenWidth, 4.0f, 0.2f}, {"TFTextOuterUp", 0.0f, 20.0f, 0.1f}};
    for (int i = 0; i < 6; ++i) {
        ui::TextField* field = drawField(rows[i].name);
        if (!field) continue;
        field->setFontName("fonts/Yuanti.ttf");
        field->setCursorEnabled(true);
        field->setCursorPosition(0);
        field->setCursorColor(Color4B(66, 66, 66, 255));
        field->setNumberOnly(true);
        field->setTag(1000 + i);
        field->addEventListener([this](Ref* sender, ui::TextField::EventType type) {
            onParamFieldEvent(sender, static_cast<int>(type));
        });
        if (i <= 1) continue;
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyPressed = [this, field](KeyCode k, Event*) { onParamFieldKey(k, field); };
        getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, field);
        field->setMinVal(rows[i].minimum);
        field->setMaxVal(rows[i].maximum);
        ControlStepper* stepper = ControlStepper::create("stepper-minus1.png", "stepper-plus1.png");
        if (!stepper) continue;
        stepper->setTag(1100 + i);
        stepper->setName(std::string("step_") + rows[i].name);
        stepper->setAnchorPoint(Vec2(0.0f, 0.5f));
        stepper->setValueWithSendingEvent(readFloat(field), false);
        stepper->setMinimumValue(rows[i].minimum);
        stepper->setMaximumValue(rows[i].maximum);
        stepper->setStepValue(rows[i].step);
        stepper->addTargetWithActionForControlEvents(
            this, [this](Ref* sender, Control::EventType) { onStepperChanged(sender, 0); },
            Control::EventType::VALUE_CHANGED);
        stepper->setPosition(Vec2(field->getPosition().x + field->getContentSize().width + 1.5f, field->getPosition().y + 4.0f));
        _drawPanel->addChild(stepper);
    }
    _lengthField = drawField("TFLength");
    _widthField = drawField("TFWidth");
    _heightField = drawField("TFHeight");
    _wallField = drawField("TFWallWidth");
    for (ui::TextField* f : {_lengthField, _widthField}) {
        if (!f) continue;
        f->setString("0");
        f->setEnabled(false);
    }
    showValue(_wallField, "%.1f", _startPenWidth);
    if (ControlStepper* s = stepperOf(_wallField)) s->setMinimumValue(_startPenWidth);
}

void MainScene::toggleLeanDirection(Ref*) {
    const char* image = _params.leanTopEnd ? "qingxie_2.png" : "qingxie_1.png";
    _params.leanTopEnd = _params.leanTopEnd ? 0 : 1;
    if (_leanDirButton) _leanDirButton->loadTextures(image, image, image, ui::Widget::TextureResType::PLIST);
    updateTopModeTabs();
    updateBottomModeTabs();
}

void MainScene::toggleSlopeDirection(Ref*) {
    const char* image = _params.slopeDirection ? "xiepo_2.png" : "xiepo_1.png";
    _params.slopeDirection = _params.slopeDirection ? 0 : 1;
    if (_slopeDirButton) _slopeDirButton->loadTextures(image, image, image, ui::Widget::TextureResType::PLIST);
}

void MainScene::toggleWidenDirection(Ref* sender) {
    auto* button = dynamic_cast<ui::Button*>(sender);
    if (!button) button = _widenDirButton;
    const char* image = _params.widenOutward ? "b_3_1.png" : "b_3_2.png";
    _params.widenOutward = _params.widenOutward ? 0 : 1;
    if (button) button->loadTextures(image, image, image, ui::Widget::TextureResType::PLIST);
}

// ---------------------------------------------------------------- fields and steppers

ui::TextField* MainScene::createStepperField(const std::string& tabName, const std::string& fieldName, float minimum,
                                             float maximum, float initial, float step, int tag, int maxLength) {
    Node* tab = _drawPanel ? _drawPanel->getChildByName(tabName) : nullptr;
    auto* field = tab ? dynamic_cast<ui::TextField*>(tab->getChildByName(fieldName)) : nullptr;
    if (!field) return nullptr;
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this, field](KeyCode k, Event*) { onParamFieldKey(k, field); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, field);
    field->setFontName("fonts/Yuanti.ttf");
    field->setCursorEnabled(true);
    field->setCursorPosition(0);
    field->setCursorColor(Color4B(66, 66, 66, 255));
    field->setNumberOnly(true);
    field->setTag(tag);
    field->setName(fieldName);
    field->setMaxLength(maxLength);
    field->setMaxLengthEnabled(true);
    field->addEventListener(
        [this](Ref* sender, ui::TextField::EventType type) { onParamFieldEvent(sender, static_cast<int>(type)); });
    field->setMinVal(minimum);
    field->setMaxVal(maximum);
    showValue(field, "%.1f", initial);

    if (ControlStepper* stepper = ControlStepper::create("stepper-minus1.png", "stepper-plus1.png")) {
        stepper->setTag(tag + 100);
        stepper->setName("step_" + fieldName);
        stepper->setAnchorPoint(Vec2(0.0f, 0.5f));
        stepper->setValueWithSendingEvent(initial, false);
        stepper->setMinimumValue(minimum);
        stepper->setMaximumValue(maximum);
        stepper->setStepValue(step);
        stepper->addTargetWithActionForControlEvents(
            this, [this](Ref* sender, Control::EventType) { onStepperChanged(sender, 0); },
            Control::EventType::VALUE_CHANGED);
        stepper->setPosition(Vec2(field->getPosition().x + field->getContentSize().width + 1.5f, field->getPosition().y + 4.0f));
        tab->addChild(stepper);
    }
    _fields[tabName + "/" + fieldName] = field;
    return field;
}

void MainScene::onParamFieldKey(KeyCode key, ui::TextField* field) {
    if (key != KeyCode::KEY_KP_ENTER && key != KeyCode::KEY_ENTER) return;
    if (field && (field->isAttachedWithIME() || field->isFocused())) commitParamField(field);
}

void MainScene::onParamFieldEvent(Ref* sender, int type) {
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (!field) return;
    Node* parent = field->getParent();
    auto* background = parent ? dynamic_cast<ui::ImageView*>(parent->getChildByName(field->getName() + "Bg")) : nullptr;
    if (type == 0) {
        if (background) {
            const std::string file = background->getTextureFile();
            const auto dot = file.rfind(".png");
            if (dot != std::string::npos && file.rfind("_h.png") != dot - 2) background->loadTexture(file.substr(0, dot) + "_h.png");
        }
        return;
    }
    if (type == 1) {
        if (background) {
            const std::string file = background->getTextureFile();
            const auto at = file.rfind("_h.png");
            if (at != std::string::npos) background->loadTexture(file.substr(0, at) + ".png");
        }
        commitParamField(field);
        return;
    }
    if (type != 2 && type != 3) return;
    // While typing the stepper follows every value inside the field's range, so a click on
    // it continues from what the user sees.
    const std::string& text = field->getString();
    const float v = readFloat(field);
    if (text.empty() || !field->isMinValSet() || !field->isMaxValSet()) return;
    if (v < field->getMinVal() || v > field->getMaxVal()) return;
    ControlStepper* stepper = stepperOf(field);
    if (!stepper) return;
    const std::string& name = field->getName();
    if (name == "TFLeanAngle") {
        stepper->setValueWithSendingEvent(std::atoi(text.c_str()), false);
    } else if (name == "TFPen") {
        if (_wallField) _wallField->setMinVal(v);
        if (_wallField && v > readFloat(_wallField)) {
            showValue(_wallField, "%.1f", v);
            stepper->setValueWithSendingEvent(v, false);
        }
    } else {
        stepper->setValueWithSendingEvent(std::atof(text.c_str()), false);
    }
}

void MainScene::commitParamField(ui::TextField* field) {
    if (!field) return;
    const std::string name = field->getName();
    if (field->isMinValSet()) {
        const float m = field->getMinVal();
        if (field->getString().empty()) {
            if (name == "TFHeight") {
                showInt(field, 5);
                setStepHeightMaximum(2.45f);
            } else {
                showValue(field, "%0.2f", m);
            }
        } else {
            float v = readFloat(field);
            if (name == "TFHeight") {
                if (v < 5.0f) {
                    v = 5.0f;
                    showInt(field, 5);
                }
                if (field->isMaxValSet() && v > field->getMaxVal()) {
                    v = field->getMaxVal();
                    showValue(field, "%.1f", v);
                }
                setStepHeightMaximum(static_cast<float>((static_cast<double>(v) - 0.1) * 0.5));
            } else if (v < m) {
                showValue(field, "%0.2f", m);
            } else if (field->isMaxValSet() && v > field->getMaxVal()) {
                // The field only filters characters; a value above the range must not
                // reach the builders.
                showValue(field, "%.1f", field->getMaxVal());
            }
        }
    }
    if (field == _lengthField || field == _widthField) {
        const DesignDocument* doc = DesignDocument::getInstance();
        _outlineBounds = contoursBounds(doc->contours);
        showValue(_lengthField, "%.3f", (_outlineBounds.z - _outlineBounds.x) * _sizeScale);
        showValue(_widthField, "%.3f", (_outlineBounds.w - _outlineBounds.y) * _sizeScale);
        return;
    }
    if (name == "TFPen") {
        const float p = readFloat(field);
        DesignDocument::getInstance()->penWidth = p;
        if (_wallField) {
            _wallField->setMinVal(p);
            ControlStepper* wallStepper = stepperOf(_wallField);
            if (wallStepper) wallStepper->setMinimumValue(p);
            if (p > readFloat(_wallField)) {
                showValue(_wallField, "%.1f", p);
                if (wallStepper) wallStepper->setValue(p);
            }
        }
        return;
    }
    ControlStepper* stepper = stepperOf(field);
    if (!stepper) return;
    // Decimal values are read whole: a lean distance or wall width of 1.5 must give the
    // stepper 1.5, or its next click jumps away from what the field shows.
    if (name == "TFLeanAngle") {
        stepper->setValueWithSendingEvent(std::atoi(field->getString().c_str()), false);
    } else {
        stepper->setValueWithSendingEvent(std::atof(field->getString().c_str()), false);
    }
    const bool arcHeight = field == tabField("TabSideBump", "TFTextUpH") || field == tabField("TabSideBump", "TFTextDownH");
    if (name == "TFTextLeanDis" || name == "TFHeight" || arcHeight) {
        updateTopModeTabs();
        updateBottomModeTabs();
    }
    if (name == "TFHeight") {
        const float h = letterHeightOr(0.0f);
        setFieldRange(0.0f, std::min(h * 0.5f, 10.0f), tabField("TabLean", "TFTextLeanDis"),
                      store()->getFloatForKey("3DPARA_LEAN_DIS", 0.0f));
        // The slope must stay below the top of the body whatever the letter height.
        setFieldRange(1.0f, h - 1.0f, tabField("TabSlope", "TFSlopeH"), store()->getFloatForKey("3DPARA_SLOPE_H", h * 0.5f));
    }
}

void MainScene::onStepperChanged(Ref* sender, int) {
    if (!_leanPanelBuilt) return;
    auto* stepper = dynamic_cast<ControlStepper*>(sender);
    if (!stepper || !stepper->getParent()) return;
    auto* field = dynamic_cast<ui::TextField*>(stepper->getParent()->getChildByTag(stepper->getTag() - 100));
    if (!field) return;
    double v = stepper->getValue();
    const std::string name = field->getName();
    const bool sideBumpHeight = name == "TFTextUpH" || name == "TFTextDownH";
    if (name == "TFLeanAngle") {
        showInt(field, static_cast<int>(v));
    } else if (name == "TFTextLeanDis" || sideBumpHeight) {
        showValue(field, "%.1f", v);
        updateTopModeTabs();
        updateBottomModeTabs();
    } else if (name == "TFHeight") {
        showValue(field, "%.1f", v);
        updateTopModeTabs();
        updateBottomModeTabs();
        const float h = static_cast<float>(v);
        setFieldRange(0.0f, std::min(h * 0.5f, 10.0f), tabField("TabLean", "TFTextLeanDis"),
                      store()->getFloatForKey("3DPARA_LEAN_DIS", 0.0f));
        setFieldRange(1.0f, h - 1.0f, tabField("TabSlope", "TFSlopeH"), store()->getFloatForKey("3DPARA_SLOPE_H", h * 0.5f));
    } else if (name == "TFWallWidth") {
        if (field->isMinValSet() && v < field->getMinVal()) {
            v = field->getMinVal();
            stepper->setValueWithSendingEvent(v, false);
        }
        showValue(field, "%.1f", v);
    } else if (name == "TFPen") {
        DesignDocument::getInstance()->penWidth = static_cast<float>(v);
        showValue(field, "%.1f", v);
        if (_wallField) {
            _wallField->setMinVal(static_cast<float>(v));
            if (v > readFloat(_wallField)) showValue(_wallField, "%.1f", v);
        }
    } else {
        showValue(field, "%.1f", v);
    }
    field->setCursorPosition(field->getStringLength());
}

void MainScene::setStepHeightMaximum(float maximum) {
    for (ui::TextField* f : {tabField("TabUpStep", "TFUpStepH"), tabField("TabDownStep", "TFDownStepH")}) {
        if (!f) continue;
        f->setMaxVal(maximum);
        if (ControlStepper* s = stepperOf(f)) s->setMaximumValue(maximum);
    }
}

// ---------------------------------------------------------------- availability and limits

void MainScene::setFieldRange(float minimum, float maximum, ui::TextField* field, float fallback) {
    if (!field) return;
    const float current = readFloat(field);
    field->setMinVal(minimum);
    field->setMaxVal(maximum);
    ControlStepper* stepper = stepperOf(field);
    if (stepper) stepper->setMaximumValue(maximum);
    if (fallback < minimum || fallback > maximum) fallback = minimum;
    if (current < minimum || current > maximum) {
        showValue(field, "%.1f", fallback);
        if (stepper) stepper->setValueWithSendingEvent(fallback, false);
    }
}

void MainScene::refreshModeTabs(const std::vector<std::string>& buttons, const std::vector<std::string>& tabs,
                                const bool disabled[3], int selected) {
    if (!_drawPanel) return;
    for (int i = 0; i < 3; ++i) {
        auto* b = dynamic_cast<ui::Widget*>(_drawPanel->getChildByName(buttons[static_cast<std::size_t>(i)]));
        Node* tab = _drawPanel->getChildByName(tabs[static_cast<std::size_t>(i)]);
        if (disabled[i]) {
            if (b) {
                b->setEnabled(false);
                b->setHighlighted(false);
            }
            if (tab) tab->setOpacity(120);
            continue;
        }
        if (b && !b->isEnabled()) b->setEnabled(true);
        if (selected == i) {
            if (b) b->setHighlighted(true);
            if (tab) {
                tab->setOpacity(255);
                tab->setVisible(true);
            }
        } else if (tab) {
            tab->setVisible(false);
        }
    }
}

void MainScene::updateTopModeTabs() {
    const int kind = _params.kind;
    bool disabled[3] = {false, false, false};
    if (kind == kProfileLean) disabled[1] = disabled[2] = true;
    if (kind == kProfileUpBump || kind == kProfileSteepleArc || kind == kProfileSteepleTriangle || kind == kProfileSlope) {
        disabled[0] = disabled[1] = disabled[2] = true;
    }
    if (kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle) disabled[2] = true;
    const float h = letterHeightOr(10.0f);
    const float stepDefault = store()->getFloatForKey("3DPARA_UPSTEP_H", 3.0f);
    const float boardDefault = store()->getFloatForKey("3DPARA_BOARD_UPH", 1.0f);
    const float boardMax = std::min((h - 0.1f) * 0.5f, 5.0f);
    if (kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle) {
        setFieldRange(1.0f, std::min(h - 0.05f, 10.0f), tabField("TabUpStep", "TFUpStepH"), stepDefault);
    } else {
        setFieldRange(1.0f, (h - 0.1f) * 0.5f, tabField("TabUpStep", "TFUpStepH"), stepDefault);
    }
    setFieldRange(1.0f, boardMax, tabField("TabUpFill", "TFUpFill"), boardDefault);
    refreshModeTabs(topButtonNames(), topTabNames(), disabled, _selectedTopMode);
}

void MainScene::updateBottomModeTabs() {
    if (_supportBox) _supportBox->setEnabled(true);
    const int kind = _params.kind;
    bool disabled[3] = {false, false, false};
    if (kind == kProfileLean || kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle) disabled[1] = true;
    if (kind == kProfileSteepleArc || kind == kProfileSteepleTriangle) disabled[0] = disabled[1] = true;
    if (kind == kProfileSlope) disabled[0] = disabled[1] = disabled[2] = true;
    const float h = letterHeightOr(10.0f);
    const float stepDefault = store()->getFloatForKey("3DPARA_DSTEP_H", 3.0f);
    const float boardDefault = store()->getFloatForKey("3DPARA_BOARD_DOWNH", 1.0f);
    // A lean profile used to range the bottom step by the lean distance first and then by
    // the letter height; only the second range ever held, and the first one replaced the
    // user's value on the way. The letter-height range alone is applied.
    if (kind == kProfileSideBumpArc || kind == kProfileSideBumpTriangle) {
        setFieldRange(1.0f, std::min((h - 0.1f) * 0.5f, 10.0f), tabField("TabDownStep", "TFDownStepH"), stepDefault);
    } else {
        setFieldRange(1.0f, (h - 0.1f) * 0.5f, tabField("TabDownStep", "TFDownStepH"), stepDefault);
    }
    setFieldRange(1.0f, std::min((h - 0.1f) * 0.5f, 5.0f), tabField("TabDownFill", "TFDownFillH"), boardDefault);
    refreshModeTabs(bottomButtonNames(), bottomTabNames(), disabled, _selectedBottomMode);
}

bool MainScene::allLettersHaveOuter() const {
    for (const LetterGroup& group : DesignDocument::getInstance()->outlines) {
        if (findOuterContour(group) < 0) return false;
    }
    return true;
}

void MainScene::updateOuterRaiseControls(bool wanted) {
    const bool show = wanted && _outerRaiseFlag && _params.kind == kProfilePlain &&
                      (_selectedTopMode == -1 || _selectedTopMode == 0) && _selectedBottomMode != 0;
    if (!_drawPanel) return;
    // The field's caption goes with it.
    for (const char* name : {"BtnOuterUp", "TFTextOuterUp", "step_TFTextOuterUp", "TFTextOuterUpBg", "Cap_CAP_OUTERUP"}) {
        if (Node* n = _drawPanel->getChildByName(name)) n->setVisible(show);
    }
}

// ---------------------------------------------------------------- stored defaults

void MainScene::saveParameters() {
    UserDefault* s = store();
    const std::pair<const char*, const char*> basic[] = {
        {"TFPen", "3DPARA_PEN"}, {"TFHeight", "3DPARA_CHAR_H"}, {"TFWallWidth", "3DPARA_WALL_W"}, {"TFTextOuterUp", "3DPARA_OUTEST_H"}};
    for (const auto& [field, key] : basic) {
        if (ui::TextField* f = drawField(field)) s->setFloatForKey(key, readFloat(f));
    }
    const char* const tabbed[][3] = {{"TabUpStep", "TFUpStepH", "3DPARA_UPSTEP_H"},      {"TabUpStep", "TFUpStepW", "3DPARA_UPSTEP_W"},
                                     {"TabUpFill", "TFUpFill", "3DPARA_BOARD_UPH"},      {"TabUpField", "TFUpFiled", "3DPARA_FILLET_R"},
                                     {"TabDownFill", "TFDownFillH", "3DPARA_BOARD_DOWNH"}, {"TabDownWiden", "TFDownWiden", "3DPARA_DOWN_W"},
                                     {"TabDownStep", "TFDownStepH", "3DPARA_DSTEP_H"},   {"TabDownStep", "TFDownStepWidth", "3DPARA_DSTEP_W"}};
    for (const auto& row : tabbed) {
        if (ui::TextField* f = tabField(row[0], row[1])) s->setFloatForKey(row[2], readFloat(f));
    }
    saveProfileParameters();
    s->setIntegerForKey("3DPARA_UP_MOD", _selectedTopMode);
    s->setIntegerForKey("3DPARA_DOWN_MOD", _selectedBottomMode);
    s->setBoolForKey("3DPARA_IS_DOWN_SUP", _supportBox && _supportBox->isSelected());
    s->setBoolForKey("3DPARA_IS_OUTW", _params.widenOutward != 0);
}

void MainScene::saveProfileParameters() {
    UserDefault* s = store();
    const char* const rows[][3] = {{"TabLean", "TFLeanAngle", "3DPARA_LEAN_ANG"},
                                   {"TabLean", "TFTextLeanDis", "3DPARA_LEAN_DIS"},
                                   {"TabUpBump", "TFUpBump", "3DPARA_UPBUMP_H"},
                                   {"TabSideBump", "TFArcR", "3DPARA_ARCR"},
                                   {"TabSideBump", "TFTextUpH", "3DPARA_ARCH"},
                                   {"TabSideBump", "TFTextDownH", "3DPARA_SIDEBUM_DH"},
                                   {"TabSideBumpTri", "TFArcR", "3DPARA_TRI_R"},
                                   {"TabSideBumpTri", "TFTextUpH", "3DPARA_TRI_UPH"},
                                   {"TabSideBumpTri", "TFTextDownH", "3DPARA_TRI_DOWNH"},
                                   {"TabSlope", "TFSlopeH", "3DPARA_SLOPE_H"},
                                   {"TabSteepleArc", "TFSteepleArc", "3DPARA_STEEPLE_ARC"},
                                   {"TabSteepleTri", "TFSteepleTri", "3DPARA_STEEPLE_TRI"}};
    for (const auto& row : rows) {
        if (ui::TextField* f = tabField(row[0], row[1])) s->setFloatForKey(row[2], readFloat(f));
    }
    s->setBoolForKey("3DPARA_IS_UPEND", _params.leanTopEnd != 0);
    s->setBoolForKey("3DPARA_SLOPE_DIR", _params.slopeDirection != 0);
}

void MainScene::restoreParameters() {
    UserDefault* s = store();
    if (ControlStepper* wall = stepperOf(_wallField)) wall->setMinimumValue(_startPenWidth);
    if (_wallField) _wallField->setMinVal(_startPenWidth);
    const std::tuple<const char*, const char*, float> basic[] = {{"TFPen", "3DPARA_PEN", 0.6f},
                                                                 {"TFHeight", "3DPARA_CHAR_H", 30.0f},
                                                                 {"TFWallWidth", "3DPARA_WALL_W", 0.6f},
                                                                 {"TFTextOuterUp", "3DPARA_OUTEST_H", 0.0f}};
    for (const auto& [name, key, fallback] : basic) {
        const float v = s->getFloatForKey(key, fallback);
        ui::TextField* f = drawField(name);
        showValue(f, "%.1f", v);
        if (ControlStepper* st = stepperOf(f)) st->setValueWithSendingEvent(v, false);
    }
    // The byte follows the stored choice both ways: the parameter block starts with
    // widening outward, while a first start has it off.
    _params.widenOutward = 1;
    toggleWidenDirection(_widenDirButton);
    if (s->getBoolForKey("3DPARA_IS_OUTW", false)) toggleWidenDirection(_widenDirButton);
    if (_supportBox && s->getBoolForKey("3DPARA_IS_DOWN_SUP", false)) _supportBox->setSelected(true);
    const int up = s->getIntegerForKey("3DPARA_UP_MOD", -1);
    if (up > 2) _selectedTopMode = -1;
    else if (up >= 0) updateOuterRaiseControls(true);
    const int down = s->getIntegerForKey("3DPARA_DOWN_MOD", -1);
    if (down > 2) _selectedBottomMode = -1;
    else if (down >= 0) updateOuterRaiseControls(true);
}

// ---------------------------------------------------------------- the parameter block

bool MainScene::tabDimmed(ui::TextField* field) const {
    return field && field->getParent() && field->getParent()->getOpacity() < 255;
}

void MainScene::gatherBodyParams() {
    DesignDocument* doc = DesignDocument::getInstance();
    BodyParams& p = _params;
    if (ui::TextField* pen = drawField("TFPen")) doc->penWidth = readFloat(pen);
    p.penWidth = doc->penWidth;
    p.contourBounds = _outlineBounds;
    if (_heightField && !_heightField->getString().empty()) p.letterHeight = readFloat(_heightField);
    if (_wallField && !_wallField->getString().empty()) p.wallWidth = readFloat(_wallField);
    const float H = p.letterHeight;

    p.outerRaise = 0.0f;
    if (ui::TextField* outer = drawField("TFTextOuterUp"); outer && outer->isVisible()) p.outerRaise = readFloat(outer);
    p.withSupport = 0;
    if (_supportBox && _supportBox->isEnabled()) p.withSupport = _supportBox->isSelected() ? 1 : 0;

    const auto refuseStep = [this]() { showMessage(lookupWord("TIP_TIP"), lookupWord("STEP_ERR")); };

    // Top part.
    p.upStepHeight = p.upStepWidth = p.topBoardHeight = p.filletRadius = 0.0f;
    p.upMode = _selectedTopMode;
    ui::TextField* upStepW = tabField("TabUpStep", "TFUpStepW");
    ui::TextField* upFill = tabField("TabUpFill", "TFUpFill");
    ui::TextField* upFillet = tabField("TabUpField", "TFUpFiled");
    const ui::TextField* upHolders[] = {upStepW, upFill, upFillet};
    if (p.upMode >= 0 && p.upMode <= 2 && tabDimmed(const_cast<ui::TextField*>(upHolders[p.upMode]))) p.upMode = kUpPlain;
    if (p.upMode == kUpStep) {
        p.upStepWidth = readFloat(upStepW);
        float height = readFloat(tabField("TabUpStep", "TFUpStepH"));
        const float bound = H * 0.5f - 2.0f * p.upStepWidth;
        if (height > bound) height = bound;
        // A step of no height (typed so, or a letter too low for its width) is refused
        // rather than handed on as a negative height.
        if (height < 0.01f) {
            p.upStepHeight = 0.0f;
            p.upMode = kUpPlain;
            refuseStep();
        } else {
            p.upStepHeight = height;
        }
    } else if (p.upMode == kUpBoard) {
        p.topBoardHeight = std::min(readFloat(upFill), H - 4.0f);
    } else if (p.upMode == kUpFillet) {
        p.filletRadius = std::min(readFloat(upFillet), H - 4.0f);
    }

    // Bottom part.
    p.downStepHeight = p.downStepWidth = p.bottomBoardHeight = p.widenWidth = 0.0f;
    p.downMode = _selectedBottomMode;
    ui::TextField* downStepH = tabField("TabDownStep", "TFDownStepH");
    ui::TextField* downFill = tabField("TabDownFill", "TFDownFillH");
    ui::TextField* downWiden = tabField("TabDownWiden", "TFDownWiden");
    ui::TextField* downHolders[] = {downFill, downWiden, downStepH};
    if (p.downMode >= 0 && p.downMode <= 2 && tabDimmed(downHolders[p.downMode])) p.downMode = kDownPlain;
    if (p.downMode == kDownStep) {
        const float width = readFloat(tabField("TabDownStep", "TFDownStepWidth"));
        double height = readFloat(downStepH);
        const double bound = H * 0.5 - 2.0 * width;
        if (height > bound) height = bound;
        if (height < 0.01) {
            p.downMode = kDownPlain;
            p.bottomStepAccepted = 0;
            refuseStep();
        } else {
            p.downStepHeight = static_cast<float>(height);
            p.downStepWidth = width;
            p.bottomStepAccepted = 1;
        }
    } else if (p.downMode == kDownBoard) {
        p.bottomBoardHeight = std::min(readFloat(downFill), H - 4.0f);
    } else if (p.downMode == kDownWidened) {
        p.widenWidth = readFloat(downWiden);
    }

    // Profile values: only the selected profile's.
    p.leanAngle = p.leanDistance = p.upBumpHeight = p.sideBumpRadius = 0.0f;
    p.sideBumpUpperHeight = p.sideBumpLowerHeight = p.slopeHeight = p.steepleValue = 0.0f;
    p.leanOn = 0;
    switch (p.kind) {
    case kProfileLean:
        p.leanAngle = readFloat(tabField("TabLean", "TFLeanAngle"));
        p.leanDistance = readFloat(tabField("TabLean", "TFTextLeanDis"));
        p.leanOn = 1;
        break;
    case kProfileUpBump: p.upBumpHeight = readFloat(tabField("TabUpBump", "TFUpBump")); break;
    case kProfileSideBumpArc:
    case kProfileSideBumpTriangle: {
        const char* tab = p.kind == kProfileSideBumpArc ? "TabSideBump" : "TabSideBumpTri";
        p.sideBumpUpperHeight = readFloat(tabField(tab, "TFTextUpH"));
        p.sideBumpLowerHeight = readFloat(tabField(tab, "TFTextDownH"));
        p.sideBumpRadius = readFloat(tabField(tab, "TFArcR"));
        break;
    }
    case kProfileSlope:
        // Kept below the top of the body: a slope above it tilts the plane the wrong way.
        p.slopeHeight = std::min(readFloat(tabField("TabSlope", "TFSlopeH")), H - 1.0f);
        break;
    case kProfileSteepleArc: p.steepleValue = readFloat(tabField("TabSteepleArc", "TFSteepleArc")); break;
    case kProfileSteepleTriangle: p.steepleValue = readFloat(tabField("TabSteepleTri", "TFSteepleTri")); break;
    default: p.kind = kProfilePlain; break;
    }
}

}  // namespace qv
