/*
 * Gives controls a touch listener and a target-action list, and implements a stepper, a round
 * gauge, a colour picker and the HSV conversions the picker uses. Touches arrive through the
 * listener made in Control::init and go to the virtual onTouch* methods. A subclass turns a touch
 * into a new value, calls setValue, and sendActionsForControlEvents passes the change to the
 * handlers. The gauge and the picker do not draw at once: draw records a CustomCommand whose
 * lambda keeps this and the transform, and the renderer runs it later, reading the control's
 * values at that time.
 */
#include "platform/ui/control.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/touch.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/texture2d.h"
#include "platform/scene/director.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_draw.h"
#include "platform/ui/widget.h"

namespace qv {

namespace {
// Converts the gauge's fraction of a full turn to radians and back.
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

// ---------------------------------------------------------------- Control

bool Control::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The lambdas capture this, so the destructor must unregister this listener before the control
    // is freed. Because touches are swallowed, a touch the control claims does not reach listeners
    // below it.
    _listener = EventListenerTouchOneByOne::create();
    // Balanced by the safeRelease in the destructor, so _listener stays valid for the control's
    // whole life.
    _listener->retain();
    _listener->setSwallowTouches(true);
    _listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    _listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    _listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    _listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_listener, this);
    return true;
}

Control::~Control() {
    if (_listener) {
        // Removed before it is released, so the dispatcher keeps no listener whose lambdas point
        // at a destroyed control.
        Director::getInstance()->getEventDispatcher()->removeEventListener(_listener);
        safeRelease(_listener);
    }
}

void Control::onEnter() {
    // The isRegistered check stops a second registration when the control enters a scene after
    // init has already added the listener.
    if (_listener && !_listener->isRegistered())
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_listener, this);
    Node::onEnter();
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events) {
    // An empty handler is dropped here, so sendActionsForControlEvents never calls an empty
    // std::function.
    if (!action) return;
    // Entries are never merged: adding the same target twice gives two entries, and both run.
    _actions.push_back({target, std::move(action), static_cast<int>(events)});
}

void Control::removeTargetWithActionForControlEvents(Ref* target, EventType events) {
    const int mask = static_cast<int>(events);
    // Only bits are cleared, so an entry keeps its other events. For example, an entry for
    // TOUCH_DOWN|VALUE_CHANGED (0x101) with VALUE_CHANGED removed becomes 0x001 and stays; entries
    // left with no bits are erased below.
    for (auto& a : _actions)
        if (!target || a.target == target) a.events &= ~mask;
    _actions.erase(std::remove_if(_actions.begin(), _actions.end(), [](const Action& a) { return a.events == 0; }),
                   _actions.end());
}

void Control::sendActionsForControlEvents(EventType events) {
    const int mask = static_cast<int>(events);
    // Handlers run from this copy, so a handler that adds or removes targets changes nothing until
    // the next send. The retain/release pair keeps the control alive if a handler drops the last
    // other reference.
    const std::vector<Action> actions = _actions;  // a handler may add or remove targets
    retain();
    // Bits are visited from 0 to 8. For TOUCH_DOWN|VALUE_CHANGED, every TOUCH_DOWN handler runs
    // first and then every VALUE_CHANGED handler, each in the order it was added, and each is
    // given only the one event bit.
    for (int bit = 0; bit <= 8; ++bit) {
        if (!(mask & (1 << bit))) continue;
        for (const Action& a : actions)
            if (a.events & (1 << bit)) a.handler(this, static_cast<EventType>(1 << bit));
    }
    release();
}

void Control::setEnabled(bool enabled) {
    _enabled = enabled;
    // Dimming to 128 or restoring to 255 overwrites any opacity set before.
    setOpacity(enabled ? 255 : 128);
}

bool Control::isShown() const {
    // Walks up to the root; one hidden ancestor is enough to make the control count as hidden.
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

bool Control::isTouchInside(Touch* touch) const {
    // In node space the content box starts at the origin whatever the anchor point is.
    const Vec2 p = convertToNodeSpace(touch->getLocation());
    return Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height).containsPoint(p);
}

bool Control::onTouchBegan(Touch* touch, Event*) {
    // Returning true claims the touch for the moved, ended and cancelled callbacks; false leaves
    // it to other listeners.
    return _enabled && isShown() && isTouchInside(touch);
}
void Control::onTouchMoved(Touch*, Event*) {}
void Control::onTouchEnded(Touch*, Event*) {}
void Control::onTouchCancelled(Touch*, Event*) {}

// ---------------------------------------------------------------- ControlStepper

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite) {
    // If init fails the half-built object is deleted, and delete on a null pointer does nothing.
    // On success autorelease hands the reference to the pool.
    auto* stepper = new (std::nothrow) ControlStepper();
    if (stepper && stepper->initWithSprites(minusSprite, plusSprite)) {
        stepper->autorelease();
        return stepper;
    }
    delete stepper;
    return nullptr;
}

ControlStepper* ControlStepper::create(const std::string& minusImage, const std::string& plusImage) {
    using Res = ui::Widget::TextureResType;
    // A name that gives no sprite yields null, which initWithSprites refuses.
    return create(Sprite::create(ui::Widget::resolveImageFile(minusImage, Res::PLIST)),
                  Sprite::create(ui::Widget::resolveImageFile(plusImage, Res::PLIST)));
}

ControlStepper::~ControlStepper() = default;

bool ControlStepper::initWithSprites(Sprite* minusSprite, Sprite* plusSprite) {
    // The sprites are checked before Control::init, so a missing sprite fails before any listener
    // is registered.
    if (!minusSprite || !plusSprite || !Control::init()) return false;
    _minus = minusSprite;
    _plus = plusSprite;
    // The two halves side by side; a stepper without artwork still has a usable size.
    Size m = _minus->getContentSize(), p = _plus->getContentSize();
    // For example, an empty 0×0 minus sprite becomes 47×32; if both are empty the stepper is
    // 94×32.
    if (m.width <= 0.0f || m.height <= 0.0f) m = Size(47.0f, 32.0f);
    if (p.width <= 0.0f || p.height <= 0.0f) p = Size(47.0f, 32.0f);
    _minus->setContentSize(m);
    _plus->setContentSize(p);
    // With a 40×30 minus and a 50×20 plus, h is 30, minus sits at (20,15), plus at (65,15), and
    // the content size is 90×30.
    const float h = std::max(m.height, p.height);
    _minus->setPosition(Vec2(m.width / 2.0f, h / 2.0f));
    _plus->setPosition(Vec2(m.width + p.width / 2.0f, h / 2.0f));
    addChild(_minus);
    addChild(_plus);
    setContentSize(Size(m.width + p.width, h));
    updateButtons();
    return true;
}

void ControlStepper::setValueWithSendingEvent(double value, bool send) {
    // Overshoot does not carry over when wrapping. With min 0 and max 100, stepping up from 99.5
    // by 1 gives 100.5, which becomes 0 with wrapping and 100 without.
    if (value < _minimumValue)
        value = _wraps ? _maximumValue : _minimumValue;
    else if (value > _maximumValue)
        value = _wraps ? _minimumValue : _maximumValue;
    _value = value;
    updateButtons();
    // Sent even when the value did not change, for example when pressing plus at the maximum
    // without wrapping.
    if (send) sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlStepper::setMinimumValue(double minimum) {
    // The negated comparison also refuses NaN and a minimum equal to the maximum. The current
    // value is applied again quietly; with wrapping on, a value below the new minimum becomes the
    // maximum.
    if (!(minimum < _maximumValue)) return;  // an empty range is refused
    _minimumValue = minimum;
    setValueWithSendingEvent(_value, false);
}

void ControlStepper::setMaximumValue(double maximum) {
    if (!(maximum > _minimumValue)) return;
    _maximumValue = maximum;
    setValueWithSendingEvent(_value, false);
}

void ControlStepper::setStepValue(double step) {
    // Zero, negative and NaN steps are ignored.
    if (step > 0.0) _stepValue = step;
}

void ControlStepper::updateButtons() {
    // Null only before initWithSprites succeeds; both halves are set together there.
    if (!_minus) return;
    // Without wrapping, a half that cannot step any further is dimmed.
    _minus->setOpacity(!_wraps && _value <= _minimumValue ? 128 : 255);
    _plus->setOpacity(!_wraps && _value >= _maximumValue ? 128 : 255);
}

bool ControlStepper::onTouchBegan(Touch* touch, Event* event) {
    if (!Control::onTouchBegan(touch, event)) return false;
    const Vec2 p = convertToNodeSpace(touch->getLocation());
    // The left-right split uses the minus half's content width in node space. Stepping happens on
    // touch down, and each touch raises VALUE_CHANGED once.
    const bool minus = p.x < _minus->getContentSize().width;
    setValue(_value + (minus ? -_stepValue : _stepValue));
    return true;
}

void ControlStepper::onTouchEnded(Touch*, Event*) {}

// ---------------------------------------------------------------- ControlPotentiometer

ControlPotentiometer* ControlPotentiometer::create(const std::string& track, const std::string& progress,
                                                   const std::string& thumb) {
    auto* gauge = new (std::nothrow) ControlPotentiometer();
    if (gauge && gauge->initWithFiles(track, progress, thumb)) {
        gauge->autorelease();
        return gauge;
    }
    delete gauge;
    return nullptr;
}

bool ControlPotentiometer::initWithFiles(const std::string& track, const std::string& progress,
                                         const std::string& thumb) {
    if (!Control::init()) return false;
    // The sprites are not added as children; draw reads their textures and sizes directly.
    _track = Sprite::create(track);
    _progress = Sprite::create(progress);
    _thumb = Sprite::create(thumb);
    if (!_track || !_progress || !_thumb) return false;
    for (Sprite* s : {_track, _progress, _thumb}) s->retain();
    Size size = _track->getContentSize();
    // A track with zero width gives a 100×100 gauge.
    if (size.width <= 0.0f) size = Size(100.0f, 100.0f);
    setContentSize(size);
    return true;
}

ControlPotentiometer::~ControlPotentiometer() {
    safeRelease(_track);
    safeRelease(_progress);
    safeRelease(_thumb);
}

void ControlPotentiometer::setValueWithSendingEvent(float value, bool send) {
    // std::clamp needs min ≤ max, which the setters ensure by refusing empty ranges.
    _value = std::clamp(value, _minimumValue, _maximumValue);
    if (send) sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlPotentiometer::setMinimumValue(float minimum) {
    if (!(minimum < _maximumValue)) return;
    _minimumValue = minimum;
    setValueWithSendingEvent(_value, false);
}

void ControlPotentiometer::setMaximumValue(float maximum) {
    if (!(maximum > _minimumValue)) return;
    _maximumValue = maximum;
    setValueWithSendingEvent(_value, false);
}

void ControlPotentiometer::setValueFromTouch(Touch* touch) {
    // Offset from the centre of the content box.
    const Vec2 p = convertToNodeSpace(touch->getLocation()) - Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
    // The exact centre has no direction, so it leaves the value unchanged.
    if (p.isZero()) return;
    // Clockwise from twelve o'clock.
    float angle = std::atan2(p.x, p.y);
    // A point straight to the right gives π/2, a quarter of the range; straight down gives π;
    // straight left gives -π/2, which becomes 3π/2, three quarters. Crossing twelve o'clock jumps
    // between the maximum and the minimum.
    if (angle < 0.0f) angle += 2.0f * kPi;
    setValue(_minimumValue + (_maximumValue - _minimumValue) * angle / (2.0f * kPi));
}

bool ControlPotentiometer::onTouchBegan(Touch* touch, Event* event) {
    if (!Control::onTouchBegan(touch, event)) return false;
    setValueFromTouch(touch);
    return true;
}

void ControlPotentiometer::onTouchMoved(Touch* touch, Event*) {
    // Only the enabled flag is checked here: once the touch was claimed inside the box, dragging
    // outside it still turns the gauge.
    if (_enabled) setValueFromTouch(touch);
}

void ControlPotentiometer::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    _command.init(_globalZOrder, transform, this);
    _command.func = [this, transform] {
        // Without GL nothing is drawn, but the command is still queued.
        if (!gl::isAvailable()) return;
        const Color4F tint(1.0f, 1.0f, 1.0f, _displayedOpacity / 255.0f);
        const Rect box(0.0f, 0.0f, _contentSize.width, _contentSize.height);
        const Rect full(0.0f, 0.0f, 1.0f, 1.0f);
        uidraw::drawTexture(transform, _track->getTexture(), box, full, tint);
        // f is the value as a 0..1 fraction; the guard avoids dividing by zero.
        const float f = _maximumValue > _minimumValue ? (_value - _minimumValue) / (_maximumValue - _minimumValue) : 0.0f;
        uidraw::drawTextureSector(transform, _progress->getTexture(), box, f, tint);
        const Size t = _thumb->getContentSize();
        // The radius keeps the thumb inside the box. For a 100×100 box and a 20-tall thumb, r is
        // 40; at f 0.25, a is π/2 and the thumb centre is (90,50).
        const float a = f * 2.0f * kPi, r = std::min(box.size.width, box.size.height) / 2.0f - t.height / 2.0f;
        // sin for x and cos for y match the atan2(x, y) in setValueFromTouch, so the thumb sits
        // under the finger.
        const Vec2 c(box.size.width / 2.0f + r * std::sin(a), box.size.height / 2.0f + r * std::cos(a));
        uidraw::drawTexture(transform, _thumb->getTexture(), Rect(c.x - t.width / 2.0f, c.y - t.height / 2.0f, t.width, t.height),
                            full, tint);
    };
    renderer.addCommand(&_command);
}

// ---------------------------------------------------------------- ControlColourPicker

Color3B colorFromHsv(float hue, float saturation, float value) {
    // Folds the hue into [0,360); fmod keeps the sign, so -30 becomes 330.
    hue = std::fmod(hue, 360.0f);
    if (hue < 0.0f) hue += 360.0f;
    const float c = value * saturation;
    // c is the largest channel minus m, and x is the middle channel. For hue 90, s 1, v 1: c is 1,
    // x is 0.5, m is 0, giving (128,255,0), since lround(127.5) is 128.
    const float x = c * (1.0f - std::fabs(std::fmod(hue / 60.0f, 2.0f) - 1.0f));
    const float m = value - c;
    float r = 0, g = 0, b = 0;
    if (hue < 60) { r = c; g = x; }
    else if (hue < 120) { r = x; g = c; }
    else if (hue < 180) { g = c; b = x; }
    else if (hue < 240) { g = x; b = c; }
    else if (hue < 300) { r = x; b = c; }
    else { r = c; b = x; }
    // Clamps to 0..1, then rounds to the nearest of 0..255.
    auto to8 = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return Color3B(to8(r + m), to8(g + m), to8(b + m));
}

void hsvFromColor(const Color3B& color, float* hue, float* saturation, float* value) {
    const float r = color.r / 255.0f, g = color.g / 255.0f, b = color.b / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    float h = 0.0f;
    // Greys (d 0) keep hue 0.
    if (d > 0.0f) {
        // Can be negative. For (255,0,128), (g-b)/d is about -0.502, h is about -30.1, and the
        // correction below makes it about 329.9.
        if (mx == r) h = 60.0f * std::fmod((g - b) / d, 6.0f);
        else if (mx == g) h = 60.0f * ((b - r) / d + 2.0f);
        else h = 60.0f * ((r - g) / d + 4.0f);
    }
    if (h < 0.0f) h += 360.0f;
    *hue = h;
    *saturation = mx > 0.0f ? d / mx : 0.0f;
    *value = mx;
}

ControlColourPicker* ControlColourPicker::create() {
    auto* picker = new (std::nothrow) ControlColourPicker();
    if (picker && picker->init()) {
        picker->autorelease();
        return picker;
    }
    delete picker;
    return nullptr;
}

bool ControlColourPicker::init() {
    if (!Control::init()) return false;
    // 150 + 10 + 24 gives a 184×150 control.
    setContentSize(Size(kSquare + kBarGap + kBarWidth, kSquare));
    return true;
}

void ControlColourPicker::setColor(const Color3B& color) {
    // The exact colour is kept; the derived HSV only places the markers and is the starting point
    // for later picks.
    _picked = color;
    hsvFromColor(color, &_hue, &_saturation, &_brightness);
}

void ControlColourPicker::pickAt(const Vec2& local, bool fromBar) {
    if (fromBar) {
        // The top of the bar is hue 0 and the hue rises downward: y 112.5 gives 90, y 75 gives
        // 180.
        _hue = std::clamp(1.0f - local.y / kSquare, 0.0f, 1.0f) * 360.0f;
        // The bottom edge would give 360, which is folded to 0 so the hue stays in [0,360).
        if (_hue >= 360.0f) _hue = 0.0f;
    } else {
        // Clamping lets a drag outside the square still pick the edge value.
        _saturation = std::clamp(local.x / kSquare, 0.0f, 1.0f);
        _brightness = std::clamp(local.y / kSquare, 0.0f, 1.0f);
    }
    // After a pick, the colour is rebuilt from HSV, replacing any exact colour given to setColor.
    _picked = colorFromHsv(_hue, _saturation, _brightness);
    // Raised for each pick, including every move of a drag.
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlColourPicker::onTouchBegan(Touch* touch, Event* event) {
    if (!Control::onTouchBegan(touch, event)) return false;
    const Vec2 p = convertToNodeSpace(touch->getLocation());
    // The area chosen at touch down stays for the whole drag, even if the finger crosses into the
    // other area. A touch on the 10-unit gap between them is declined.
    if (p.x <= kSquare) {
        _dragging = 1;
    } else if (p.x >= kSquare + kBarGap) {
        _dragging = 2;
    } else {
        return false;
    }
    pickAt(p, _dragging == 2);
    return true;
}

void ControlColourPicker::onTouchMoved(Touch* touch, Event*) {
    if (_dragging) pickAt(convertToNodeSpace(touch->getLocation()), _dragging == 2);
}

void ControlColourPicker::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    _command.init(_globalZOrder, transform, this);
    _command.func = [this, transform] {
        const float alpha = _displayedOpacity / 255.0f;
        // The square in cells: saturation grows to the right, brightness upward.
        const int cells = 24;
        // Each cell is coloured at its centre; the extra half unit overlaps the next cell so no
        // gaps show between them.
        const float cell = kSquare / cells;
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                const Color3B c = colorFromHsv(_hue, (i + 0.5f) / cells, (j + 0.5f) / cells);
                uidraw::drawColorRect(transform, Rect(i * cell, j * cell, cell + 0.5f, cell + 0.5f), Color4F(c, alpha));
            }
        const int bands = 36;
        const float band = kSquare / bands;
        for (int k = 0; k < bands; ++k) {
            // Band colours are taken at band centres with the same top-to-bottom mapping as
            // pickAt, so hue 0 is at the top.
            const Color3B c = colorFromHsv(360.0f * (1.0f - (k + 0.5f) / bands), 1.0f, 1.0f);
            uidraw::drawColorRect(transform, Rect(kSquare + kBarGap, k * band, kBarWidth, band + 0.5f), Color4F(c, alpha));
        }
        // Markers: the picked point and the hue.
        const Color4F mark(0.1f, 0.1f, 0.1f, alpha);
        // The inverse of the mappings in pickAt: a cross at (saturation, brightness) and a tick at
        // the hue's height.
        const float x = _saturation * kSquare, y = _brightness * kSquare, hy = (1.0f - _hue / 360.0f) * kSquare;
        uidraw::drawColorRect(transform, Rect(x - 4.0f, y - 1.0f, 8.0f, 2.0f), mark);
        uidraw::drawColorRect(transform, Rect(x - 1.0f, y - 4.0f, 2.0f, 8.0f), mark);
        // The hue tick reaches 2 units past each side of the bar.
        uidraw::drawColorRect(transform, Rect(kSquare + kBarGap - 2.0f, hy - 1.0f, kBarWidth + 4.0f, 2.0f), mark);
    };
    renderer.addCommand(&_command);
}

}  // namespace qv
