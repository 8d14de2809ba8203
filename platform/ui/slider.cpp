/*
 * Implements a slider widget. It keeps three Scale9Sprite holders only for their bar, progress and
 * ball textures, and draw() paints all three itself in one custom command. The value is an integer
 * percent kept within 0.._maxPercent. Touches map an x position over the content width to a
 * percent. The ball position, the hit area and the progress width all come from the same fraction,
 * percent / max percent.
 */
#include "platform/ui/slider.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/event/touch.h"
#include "platform/renderer/texture2d.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_draw.h"

namespace qv::ui {

Slider* Slider::create() { return create("", ""); }

// Empty names skip loading, so create() gives a slider with no textures and a zero content size
// until loadBarTexture is called.
Slider* Slider::create(const std::string& bar, const std::string& ball, TextureResType type) {
    auto* slider = new (std::nothrow) Slider();
    if (slider && slider->init()) {
        if (!bar.empty()) slider->loadBarTexture(bar, type);
        if (!ball.empty()) slider->loadSlidBallTextures(ball, "", "", type);
        slider->autorelease();
        return slider;
    }
    delete slider;
    return nullptr;
}

bool Slider::init() {
    if (!Widget::init()) return false;
    _ignoreSize = true;
    // Scale9Sprite::create returns autoreleased objects, so each holder is retained here and
    // released in the destructor.
    for (Scale9Sprite** s : {&_bar, &_progress, &_ball}) {
        *s = Scale9Sprite::create();
        (*s)->retain();
    }
    setTouchEnabled(true);
    return true;
}

Slider::~Slider() {
    safeRelease(_bar);
    safeRelease(_progress);
    safeRelease(_ball);
}

void Slider::loadBarTexture(const std::string& file, TextureResType type) {
    _barFile = file;
    _bar->setTexture(resolveImageFile(file, type));
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
}

void Slider::loadProgressBarTexture(const std::string& file, TextureResType type) {
    _progressFile = file;
    _progress->setTexture(resolveImageFile(file, type));
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string&, const std::string&,
                                  TextureResType type) {
    _ballFile = normal;
    _ball->setTexture(resolveImageFile(normal, type));
}

void Slider::setScale9Enabled(bool enabled) { _scale9 = enabled; }

// Clamping against max(0, _maxPercent) keeps the upper bound at or above zero, as std::clamp
// requires. With the default max of 100, 150 becomes 100 and -5 becomes 0.
void Slider::setPercent(int percent) { _percent = std::clamp(percent, 0, std::max(0, _maxPercent)); }

void Slider::setMaxPercent(int maxPercent) {
    _maxPercent = std::max(0, maxPercent);
    // The current value is clamped again to the new range, so 80 becomes 50 when the new max is
    // 50.
    setPercent(_percent);
}

Size Slider::getVirtualRendererSize() const { return _bar ? _bar->getTextureSize() : Size::ZERO; }

Vec2 Slider::getBallPosition() const {
    // A max of zero puts the ball at the left end. With max 100, percent 25 and width 200, the
    // ball's centre is at x 50, halfway up.
    const float f = _maxPercent > 0 ? static_cast<float>(_percent) / _maxPercent : 0.0f;
    return {_contentSize.width * f, _contentSize.height / 2.0f};
}

bool Slider::hitTest(const Vec2& worldPoint) const {
    // The bar, or the ball where it sticks out of the bar.
    if (Widget::hitTest(worldPoint)) return true;
    const Size ball = _ball->getTextureSize();
    if (ball.width <= 0.0f) return false;
    const Vec2 p = convertToNodeSpace(worldPoint), c = getBallPosition();
    return std::fabs(p.x - c.x) <= ball.width / 2.0f && std::fabs(p.y - c.y) <= ball.height / 2.0f;
}

int Slider::percentAt(const Vec2& worldPoint) const {
    if (_contentSize.width <= 0.0f) return _percent;
    const float x = convertToNodeSpace(worldPoint).x;
    // Touches beyond either end pin to 0 or max. With width 200 and a touch at local x 130, f is
    // 0.65 and the result is 65 for max 100.
    const float f = std::clamp(x / _contentSize.width, 0.0f, 1.0f);
    return static_cast<int>(std::lround(f * _maxPercent));
}

void Slider::raise(EventType type) {
    if (!_sliderCallback) return;
    // The callback is copied so that a handler which replaces the listener does not destroy the
    // function while it runs.
    auto callback = _sliderCallback;
    callback(this, type);
}

bool Slider::onTouchBegan(Touch* touch, Event* event) {
    // The retain around the handlers keeps the slider alive until this method returns, even if a
    // handler drops the last other reference to it.
    retain();
    const bool hit = Widget::onTouchBegan(touch, event);
    if (hit) {
        setPercent(percentAt(touch->getLocation()));
        raise(EventType::ON_SLIDEBALL_DOWN);
        raise(EventType::ON_PERCENTAGE_CHANGED);
    }
    release();
    return hit;
}

void Slider::onTouchMoved(Touch* touch, Event* event) {
    retain();
    setPercent(percentAt(touch->getLocation()));
    raise(EventType::ON_PERCENTAGE_CHANGED);
    Widget::onTouchMoved(touch, event);
    release();
}

void Slider::onTouchEnded(Touch* touch, Event* event) {
    retain();
    Widget::onTouchEnded(touch, event);
    raise(EventType::ON_SLIDEBALL_UP);
    release();
}

void Slider::onTouchCancelled(Touch* touch, Event* event) {
    retain();
    Widget::onTouchCancelled(touch, event);
    raise(EventType::ON_SLIDEBALL_CANCEL);
    release();
}

void Slider::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    _command.init(_globalZOrder, transform, this);
    _command.func = [this, transform] {
        const Color4F tint(_displayedColor, _displayedOpacity / 255.0f * (_bright ? 1.0f : 0.5f));
        const Rect box(0.0f, 0.0f, _contentSize.width, _contentSize.height);
        const Rect full(0.0f, 0.0f, 1.0f, 1.0f);
        if (_scale9)
            uidraw::drawNineSlice(transform, _bar->getTexture(), box, _capInsets, tint);
        else
            uidraw::drawTexture(transform, _bar->getTexture(), box, full, tint);
        const float f = _maxPercent > 0 ? static_cast<float>(_percent) / _maxPercent : 0.0f;
        if (f > 0.0f) {
            // In plain mode the progress image is cropped, not squeezed: both its width and its u
            // range are cut to f, so at 40 percent only the left 40 percent of the image shows.
            const Rect part(0.0f, 0.0f, box.size.width * f, box.size.height);
            if (_scale9)
                uidraw::drawNineSlice(transform, _progress->getTexture(), part, _capInsets, tint);
            else
                uidraw::drawTexture(transform, _progress->getTexture(), part, Rect(0.0f, 0.0f, f, 1.0f), tint);
        }
        const Size ball = _ball->getTextureSize();
        const Vec2 c = getBallPosition();
        uidraw::drawTexture(transform, _ball->getTexture(),
                            Rect(c.x - ball.width / 2.0f, c.y - ball.height / 2.0f, ball.width, ball.height), full,
                            tint);
    };
    renderer.addCommand(&_command);
}

void Slider::copySpecialProperties(Widget* model) {
    auto* slider = dynamic_cast<Slider*>(model);
    if (!slider) return;
    _scale9 = slider->_scale9;
    _capInsets = slider->_capInsets;
    loadBarTexture(slider->_barFile);
    loadProgressBarTexture(slider->_progressFile);
    loadSlidBallTextures(slider->_ballFile);
    // The max is copied before the percent, so the value is clamped against the model's range
    // rather than this slider's.
    _maxPercent = slider->_maxPercent;
    setPercent(slider->_percent);
    _sliderCallback = slider->_sliderCallback;
}

}  // namespace qv::ui
