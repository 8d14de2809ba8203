/*
 * Two image widgets are implemented here. ImageView adds a Scale9Sprite as a renderer and, in
 * onSizeChanged, sizes it to the widget's content size; while _ignoreSize is set, each loadTexture
 * resizes the widget to the texture. LoadingBar keeps its own retained Scale9Sprite only to hold
 * the texture and its size. In draw() it queues a custom command that paints just the filled part.
 * Each class copies its state from a model in copySpecialProperties when cloned.
 */
#include "platform/ui/image_view.h"

#include <algorithm>
#include <new>

#include "platform/renderer/texture2d.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_draw.h"

namespace qv::ui {

// ---------------------------------------------------------------- ImageView

ImageView* ImageView::create() { return create(""); }

ImageView* ImageView::create(const std::string& file, TextureResType type) {
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init()) {
        // An empty name skips loading, so the widget keeps the size init gave it and has no
        // texture.
        if (!file.empty()) view->loadTexture(file, type);
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ImageView::init() {
    if (!Widget::init()) return false;
    // While this stays true, the widget follows its texture's size on every loadTexture.
    _ignoreSize = true;
    _image = Scale9Sprite::create();
    _image->setScale9Enabled(false);
    // A zero anchor lets the sprite, sized to _contentSize in onSizeChanged, cover the widget from
    // its bottom-left corner.
    _image->setAnchorPoint(Vec2::ZERO);
    addRenderer(_image);
    return true;
}

void ImageView::loadTexture(const std::string& file, TextureResType type) {
    _file = file;
    _type = type;
    _image->setTexture(resolveImageFile(file, type));
    // A 64x32 texture makes the widget 64x32 while _ignoreSize is set. Otherwise the widget keeps
    // its size and onSizeChanged stretches the image over it.
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
    onSizeChanged();
}

void ImageView::setScale9Enabled(bool enabled) {
    _scale9 = enabled;
    _image->setScale9Enabled(enabled);
    // Turning scale9 on ends the follow-the-texture mode. A stored _customSize with a width above
    // zero becomes the content size; otherwise the current size stays.
    if (enabled && _ignoreSize) {
        _ignoreSize = false;
        if (_customSize.width > 0.0f) Node::setContentSize(_customSize);
    }
    onSizeChanged();
}

void ImageView::setCapInsets(const Rect& insets) { _image->setCapInsets(insets); }

Size ImageView::getVirtualRendererSize() const { return _image ? _image->getTextureSize() : Size::ZERO; }

void ImageView::onSizeChanged() {
    if (_image) _image->setContentSize(_contentSize);
}

void ImageView::copySpecialProperties(Widget* model) {
    auto* view = dynamic_cast<ImageView*>(model);
    if (!view) return;
    // Scale9 is set before the texture load so that, for a scale9 model, _ignoreSize is already
    // off and loadTexture keeps the size instead of snapping to the texture.
    setScale9Enabled(view->_scale9);
    setCapInsets(view->_image->getCapInsets());
    loadTexture(view->_file, view->_type);
}

// ---------------------------------------------------------------- LoadingBar

LoadingBar* LoadingBar::create() { return create(""); }

LoadingBar* LoadingBar::create(const std::string& file, float percent) {
    auto* bar = new (std::nothrow) LoadingBar();
    if (bar && bar->init()) {
        if (!file.empty()) bar->loadTexture(file);
        bar->setPercent(percent);
        bar->autorelease();
        return bar;
    }
    delete bar;
    return nullptr;
}

bool LoadingBar::init() {
    if (!Widget::init()) return false;
    _ignoreSize = true;
    _image = Scale9Sprite::create();
    // The sprite is retained rather than added as a renderer. It is never drawn as a child, only
    // asked for its texture and size, and the destructor releases it.
    _image->retain();
    return true;
}

LoadingBar::~LoadingBar() { safeRelease(_image); }

void LoadingBar::loadTexture(const std::string& file, TextureResType type) {
    _file = file;
    _image->setTexture(resolveImageFile(file, type));
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
    onSizeChanged();
}

void LoadingBar::setPercent(float percent) {
    // Any comparison with NaN is false, so the negated test maps NaN and negatives to 0. With the
    // min below, 150 becomes 100 and -5 becomes 0.
    if (!(percent >= 0.0f)) percent = 0.0f;  // NaN too
    _percent = std::min(percent, 100.0f);
}

Size LoadingBar::getVirtualRendererSize() const { return _image ? _image->getTextureSize() : Size::ZERO; }

void LoadingBar::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    // Nothing is queued when there is no texture or the bar is empty.
    if (!_image->getTexture() || _percent <= 0.0f) return;
    _command.init(_globalZOrder, transform, this);
    // The lambda reads _percent, the colours and the size when the renderer runs the command, not
    // when draw queues it.
    _command.func = [this, transform] {
        const float f = _percent / 100.0f;
        const float w = _contentSize.width * f, h = _contentSize.height;
        const Color4F tint(_displayedColor, _displayedOpacity / 255.0f);
        // For width 200 and percent 25, f is 0.25 and w is 50. LEFT draws x 0..50 with u 0..0.25;
        // RIGHT draws x 150..200 with u 0.75..1. The plain image is cropped, not squeezed, while
        // the nine-slice path stretches over the visible rect.
        const float x = _direction == Direction::LEFT ? 0.0f : _contentSize.width - w;
        if (_scale9) {
            uidraw::drawNineSlice(transform, _image->getTexture(), Rect(x, 0.0f, w, h), _capInsets, tint);
        } else {
            const float u0 = _direction == Direction::LEFT ? 0.0f : 1.0f - f;
            uidraw::drawTexture(transform, _image->getTexture(), Rect(x, 0.0f, w, h), Rect(u0, 0.0f, f, 1.0f), tint);
        }
    };
    renderer.addCommand(&_command);
}

void LoadingBar::copySpecialProperties(Widget* model) {
    auto* bar = dynamic_cast<LoadingBar*>(model);
    if (!bar) return;
    // These fields are copied directly because their setters only assign them.
    _scale9 = bar->_scale9;
    _capInsets = bar->_capInsets;
    _direction = bar->_direction;
    loadTexture(bar->_file);
    setPercent(bar->_percent);
}

}  // namespace qv::ui
