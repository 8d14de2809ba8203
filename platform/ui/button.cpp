/*
 * Drives a button through three stretchable image sprites and a title label that is made on first
 * use. Each image load stores its file name, and the normal image also sets the content size while
 * _ignoreSize holds. onSizeChanged then stretches all three sprites over that size and places the
 * title again. Press-state callbacks go through show, which picks one visible sprite and falls
 * back to the normal image when a state has none.
 */
#include "platform/ui/button.h"

#include <new>

#include "platform/ui/sprite.h"
#include "platform/ui/text.h"

namespace qv::ui {

Button* Button::create() { return create("", "", ""); }

Button* Button::create(const std::string& normal, const std::string& selected, const std::string& disabled,
                       TextureResType type) {
    // On a failed init the half-built object is deleted; autorelease runs only after the textures
    // are loaded.
    auto* button = new (std::nothrow) Button();
    if (button && button->init()) {
        button->loadTextures(normal, selected, disabled, type);
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

bool Button::init() {
    if (!Widget::init()) return false;
    // Set before the sprites exist, so the first normal image load sizes the button to that image.
    _ignoreSize = true;
    for (Scale9Sprite** s : {&_normal, &_pressed, &_disabled}) {
        *s = Scale9Sprite::create();
        (*s)->setScale9Enabled(false);
        (*s)->setAnchorPoint(Vec2::ZERO);
        addRenderer(*s);
    }
    setTouchEnabled(true);
    // The sprites exist only from here on, so this is the first show call that changes which
    // sprite is visible.
    show(0);
    return true;
}

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          TextureResType type) {
    loadTextureNormal(normal, type);
    loadTexturePressed(selected, type);
    loadTextureDisabled(disabled, type);
}

void Button::loadTextureNormal(const std::string& file, TextureResType type) {
    _normalFile = file;
    // Only the normal image resets its sprite to the texture size and sizes the button; the
    // pressed and disabled images are stretched to whatever size the normal one gave.
    _normal->setTexture(resolveImageFile(file, type));
    _normal->resetSizeToTexture();
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
    onSizeChanged();
}

void Button::loadTexturePressed(const std::string& file, TextureResType type) {
    _pressedFile = file;
    _pressed->setTexture(resolveImageFile(file, type));
    onSizeChanged();
    // Applies the current state again, so visibility matches the new set of images.
    show(_shown);
}

void Button::loadTextureDisabled(const std::string& file, TextureResType type) {
    _disabledFile = file;
    _disabled->setTexture(resolveImageFile(file, type));
    onSizeChanged();
    show(_shown);
}

void Button::setScale9Enabled(bool enabled) {
    _scale9 = enabled;
    for (Scale9Sprite* s : {_normal, _pressed, _disabled}) s->setScale9Enabled(enabled);
    if (enabled) {
        _ignoreSize = false;
        // Turning nine-slicing on fixes the size: a custom size with positive width wins,
        // otherwise the current size is kept. Turning it off does not set _ignoreSize back.
        Node::setContentSize(_customSize.width > 0.0f ? _customSize : _contentSize);
    }
    onSizeChanged();
}

void Button::setCapInsets(const Rect& insets) {
    _capInsets = insets;
    for (Scale9Sprite* s : {_normal, _pressed, _disabled}) s->setCapInsets(insets);
}

Size Button::getVirtualRendererSize() const {
    // With no normal image the button takes its title's size, so a text-only button sizes to its
    // label.
    if (_normal && _normal->getTexture()) return _normal->getTextureSize();
    if (_title) return _title->getContentSize();
    return Size::ZERO;
}

void Button::onSizeChanged() {
    if (!_normal) return;
    for (Scale9Sprite* s : {_normal, _pressed, _disabled}) s->setContentSize(_contentSize);
    placeTitle();
}

void Button::show(int which) {
    if (!_normal) return;  // state changes during Widget::init come before the images
    // A state without its own image shows the normal one.
    if (which == 1 && !_pressed->getTexture()) which = 0;
    if (which == 2 && !_disabled->getTexture()) which = 0;
    _shown = which;
    _normal->setVisible(which == 0);
    _pressed->setVisible(which == 1);
    _disabled->setVisible(which == 2);
}

void Button::onPressStateChangedToNormal() { show(0); }
void Button::onPressStateChangedToPressed() { show(1); }
void Button::onPressStateChangedToDisabled() { show(2); }

void Button::ensureTitle() {
    if (_title) return;
    // Built from the stored text, font and size, so setters called before the first title still
    // take effect. On failure _title stays null and the next title call tries again.
    _title = createUiLabel(_titleText, _titleFontName, _titleFontSize);
    if (!_title) return;
    _title->setTextColor(Color4B(_titleColor));
    addRenderer(_title);
    placeTitle();
}

void Button::placeTitle() {
    if (!_title) return;
    _title->setAlignment(_titleH, _titleV);
    // Placed inside the button by the alignment (centred by default).
    Vec2 anchor(0.5f, 0.5f);
    // For a button 100 wide: CENTER gives anchor x 0.5 at x 50, and RIGHT gives anchor x 1 at x
    // 100. Vertically the label is always centred at half the height; _titleV only reaches the
    // label's own alignment.
    float x = _contentSize.width / 2.0f;
    if (_titleH == TextHAlignment::LEFT) {
        anchor.x = 0.0f;
        x = 0.0f;
    } else if (_titleH == TextHAlignment::RIGHT) {
        anchor.x = 1.0f;
        x = _contentSize.width;
    }
    _title->setAnchorPoint(anchor);
    _title->setPosition(Vec2(x, _contentSize.height / 2.0f));
}

void Button::setTitleText(const std::string& text) {
    _titleText = text;
    ensureTitle();
    if (_title) _title->setString(text);
    // With no normal image this makes the button follow the new text's size.
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
    onSizeChanged();
}

void Button::setTitleColor(const Color3B& color) {
    _titleColor = color;
    if (_title) _title->setTextColor(Color4B(color));
}

void Button::setTitleFontSize(float size) {
    _titleFontSize = size;
    // The label is placed again, but the button's content size is left as it was.
    if (_title) _title->setFontSize(size);
    placeTitle();
}

void Button::setTitleFontName(const std::string& name) {
    _titleFontName = name;
    if (_title) {
        // A label cannot change its font here, so it is replaced by a new one built with the new
        // name. Without a title the name is only stored for later.
        removeRenderer(_title);
        _title = nullptr;
        ensureTitle();
    }
}

void Button::setTitleAlignment(TextHAlignment h, TextVAlignment v) {
    _titleH = h;
    _titleV = v;
    placeTitle();
}

void Button::copySpecialProperties(Widget* model) {
    auto* button = dynamic_cast<Button*>(model);
    if (!button) return;
    // Scale-9 state and insets are copied before the images so the loaded sprites get them. Images
    // load with the default resource type.
    setScale9Enabled(button->_scale9);
    setCapInsets(button->_capInsets);
    loadTextures(button->_normalFile, button->_pressedFile, button->_disabledFile);
    // The title settings are copied before setTitleText so that a title made there uses them. A
    // title is only made if the model had one.
    _titleFontName = button->_titleFontName;
    _titleFontSize = button->_titleFontSize;
    _titleColor = button->_titleColor;
    _titleH = button->_titleH;
    _titleV = button->_titleV;
    if (button->_title) setTitleText(button->_titleText);
    _pressedAction = button->_pressedAction;
    _zoomScale = button->_zoomScale;
}

}  // namespace qv::ui
