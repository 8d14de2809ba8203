/*
 * Implements check boxes and radio buttons on top of one base. The base holds three sprites: the
 * box, a pressed box shown during a press, and a cross shown while selected; all are drawn at half
 * opacity when the widget is not bright. A touch release toggles a CheckBox. It selects a
 * RadioButton either directly or, when the button is in a RadioButtonGroup, through the group. The
 * group retains its buttons and keeps at most one of them selected; the _allowNoSelection flag
 * decides whether the first button added is selected automatically.
 */
#include "platform/ui/check_box.h"

#include <algorithm>
#include <new>

#include "platform/ui/sprite.h"

namespace qv::ui {

// ---------------------------------------------------------------- AbstractCheckButton

bool AbstractCheckButton::init() {
    if (!Widget::init()) return false;
    // Set before the sprites exist, so loading the background image sizes the widget.
    _ignoreSize = true;
    for (Scale9Sprite** s : {&_box, &_boxSelected, &_cross}) {
        *s = Scale9Sprite::create();
        (*s)->setScale9Enabled(false);
        (*s)->setAnchorPoint(Vec2::ZERO);
        addRenderer(*s);
    }
    setTouchEnabled(true);
    updateImages();
    return true;
}

void AbstractCheckButton::loadTextures(const std::string& background, const std::string& backgroundSelected,
                                       const std::string& cross, const std::string&, const std::string&,
                                       TextureResType type) {
    loadTextureBackGround(background, type);
    loadTextureBackGroundSelected(backgroundSelected, type);
    loadTextureFrontCross(cross, type);
}

void AbstractCheckButton::loadTextureBackGround(const std::string& file, TextureResType type) {
    _boxFile = file;
    _box->setTexture(resolveImageFile(file, type));
    // Only the background image sizes the widget; the other two sprites are stretched over the
    // result.
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
    onSizeChanged();
}

void AbstractCheckButton::loadTextureBackGroundSelected(const std::string& file, TextureResType type) {
    _boxSelectedFile = file;
    _boxSelected->setTexture(resolveImageFile(file, type));
    onSizeChanged();
}

void AbstractCheckButton::loadTextureFrontCross(const std::string& file, TextureResType type) {
    _crossFile = file;
    _cross->setTexture(resolveImageFile(file, type));
    onSizeChanged();
}

void AbstractCheckButton::setSelected(bool selected) {
    _selected = selected;
    updateImages();
}

Size AbstractCheckButton::getVirtualRendererSize() const { return _box ? _box->getTextureSize() : Size::ZERO; }

void AbstractCheckButton::onSizeChanged() {
    if (!_box) return;
    for (Scale9Sprite* s : {_box, _boxSelected, _cross}) s->setContentSize(_contentSize);
}

void AbstractCheckButton::updateImages() {
    if (!_box) return;
    // The pressed box while pressed (the plain box when there is none); the cross while
    // selected.
    const bool pressed = _pressed && _boxSelected->getTexture();
    _box->setVisible(!pressed);
    _boxSelected->setVisible(pressed);
    // The cross is independent of the press, so a selected box shows its cross over either box
    // image.
    _cross->setVisible(_selected);
    // Not bright, which is the disabled state, halves the opacity of all three sprites.
    const std::uint8_t alpha = _bright ? 255 : 128;
    for (Scale9Sprite* s : {_box, _boxSelected, _cross}) s->setOpacity(alpha);
}

void AbstractCheckButton::onPressStateChangedToNormal() {
    _pressed = false;
    updateImages();
}

void AbstractCheckButton::onPressStateChangedToPressed() {
    _pressed = true;
    updateImages();
}

void AbstractCheckButton::onPressStateChangedToDisabled() {
    // Disabling ends any press, so the plain box comes back.
    _pressed = false;
    updateImages();
}

void AbstractCheckButton::copySpecialProperties(Widget* model) {
    auto* button = dynamic_cast<AbstractCheckButton*>(model);
    if (!button) return;
    // The textures load with the default resource type, then the selection is copied.
    loadTextures(button->_boxFile, button->_boxSelectedFile, button->_crossFile);
    setSelected(button->_selected);
}

// ---------------------------------------------------------------- CheckBox

CheckBox* CheckBox::create() { return create("", "", "", "", ""); }

CheckBox* CheckBox::create(const std::string& background, const std::string& cross, TextureResType type) {
    // No pressed image is given here, so a press keeps showing the plain box.
    return create(background, "", cross, "", "", type);
}

CheckBox* CheckBox::create(const std::string& background, const std::string& backgroundSelected,
                           const std::string& cross, const std::string& backgroundDisabled,
                           const std::string& crossDisabled, TextureResType type) {
    auto* box = new (std::nothrow) CheckBox();
    if (box && box->init()) {
        box->loadTextures(background, backgroundSelected, cross, backgroundDisabled, crossDisabled, type);
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

void CheckBox::releaseUpEvent() {
    // Toggle first: every handler of this touch sees the state it produced.
    retain();
    setSelected(!_selected);
    Widget::releaseUpEvent();
    if (_checkBoxCallback) {
        // The callback is copied before the call, so a handler that replaces _checkBoxCallback
        // does not destroy the function while it runs.
        auto callback = _checkBoxCallback;
        callback(this, _selected ? EventType::SELECTED : EventType::UNSELECTED);
    }
    release();
}

void CheckBox::copySpecialProperties(Widget* model) {
    AbstractCheckButton::copySpecialProperties(model);
    if (auto* box = dynamic_cast<CheckBox*>(model)) _checkBoxCallback = box->_checkBoxCallback;
}

// ---------------------------------------------------------------- RadioButton

RadioButton* RadioButton::create() { return create("", "", "", "", ""); }

RadioButton* RadioButton::create(const std::string& background, const std::string& cross, TextureResType type) {
    return create(background, "", cross, "", "", type);
}

RadioButton* RadioButton::create(const std::string& background, const std::string& backgroundSelected,
                                 const std::string& cross, const std::string& backgroundDisabled,
                                 const std::string& crossDisabled, TextureResType type) {
    auto* button = new (std::nothrow) RadioButton();
    if (button && button->init()) {
        button->loadTextures(background, backgroundSelected, cross, backgroundDisabled, crossDisabled, type);
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

void RadioButton::releaseUpEvent() {
    retain();
    const bool wasSelected = _selected;
    // Touching a selected radio button changes nothing and reports nothing; a touch never
    // deselects it.
    if (!wasSelected) {
        // In a group, the group deselects the others and fires the UNSELECTED and group callbacks
        // before this button's own SELECTED callback.
        if (_group)
            _group->onButtonSelectedByTouch(this);
        else
            setSelected(true);
    }
    Widget::releaseUpEvent();
    if (!wasSelected && _radioButtonCallback) {
        auto callback = _radioButtonCallback;
        callback(this, EventType::SELECTED);
    }
    release();
}

// ---------------------------------------------------------------- RadioButtonGroup

RadioButtonGroup* RadioButtonGroup::create() {
    auto* group = new (std::nothrow) RadioButtonGroup();
    if (group && group->init()) {
        group->autorelease();
        return group;
    }
    delete group;
    return nullptr;
}

// Drops the group's reference to each button and clears each button's link back to the group.
RadioButtonGroup::~RadioButtonGroup() { removeAllRadioButtons(); }

void RadioButtonGroup::addRadioButton(RadioButton* button) {
    // Null buttons and buttons already in the group are ignored. A button in another group leaves
    // that group first.
    if (!button || std::find(_buttons.begin(), _buttons.end(), button) != _buttons.end()) return;
    if (button->_group) button->_group->removeRadioButton(button);
    button->retain();
    button->_group = this;
    _buttons.push_back(button);
    // If a selection is required and none exists, the new button becomes the selected one.
    // Otherwise a selected newcomer is deselected so the group's choice stands; for example, with
    // A already chosen, adding a selected B leaves only A selected.
    if (!_allowNoSelection && !_selected) setSelectedButton(button);
    else if (button->isSelected() && button != _selected) button->setSelected(false);
}

void RadioButtonGroup::removeRadioButton(RadioButton* button) {
    auto it = std::find(_buttons.begin(), _buttons.end(), button);
    if (it == _buttons.end()) return;
    _buttons.erase(it);
    // Removing the selected button leaves the group with no selection, even when one is required.
    // The removed button keeps its own selected flag.
    if (_selected == button) _selected = nullptr;
    button->_group = nullptr;
    button->release();
}

void RadioButtonGroup::removeAllRadioButtons() {
    while (!_buttons.empty()) removeRadioButton(_buttons.back());
}

RadioButton* RadioButtonGroup::getRadioButtonByIndex(int index) const {
    // An out-of-range index gives null, so setSelectedButton with such an index deselects every
    // button.
    if (index < 0 || index >= static_cast<int>(_buttons.size())) return nullptr;
    return _buttons[static_cast<std::size_t>(index)];
}

int RadioButtonGroup::getSelectedButtonIndex() const {
    auto it = std::find(_buttons.begin(), _buttons.end(), _selected);
    // -1 when nothing is selected; members are never null, so the search finds nothing.
    return it == _buttons.end() ? -1 : static_cast<int>(it - _buttons.begin());
}

void RadioButtonGroup::setSelectedButton(int index) { setSelectedButton(getRadioButtonByIndex(index)); }

void RadioButtonGroup::setSelectedButton(RadioButton* button) {
    // A button outside the group is ignored; null deselects all the buttons.
    if (button && std::find(_buttons.begin(), _buttons.end(), button) == _buttons.end()) return;
    for (RadioButton* b : _buttons) b->setSelected(b == button);
    _selected = button;
}

void RadioButtonGroup::onButtonSelectedByTouch(RadioButton* button) {
    // The old selection is read first because setSelectedButton overwrites _selected, and both
    // callbacks need it.
    RadioButton* old = _selected;
    setSelectedButton(button);
    if (old && old != button && old->_radioButtonCallback) {
        auto callback = old->_radioButtonCallback;
        callback(old, RadioButton::EventType::UNSELECTED);
    }
    if (_groupCallback && old != button) {
        auto callback = _groupCallback;
        // Reports the newly selected button together with its index, after the old button has been
        // told it was unselected.
        callback(button, getSelectedButtonIndex(), EventType::SELECT_CHANGED);
    }
}

}  // namespace qv::ui
