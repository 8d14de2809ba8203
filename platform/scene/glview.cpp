/*
 * Sizes the view and turns window input into events. The frame size and the requested design size
 * feed updateDesignResolution, which sets the per-axis scale, the effective design size and the
 * viewport by policy; frameToView and viewToScene then map window pixels to design points with
 * those values. Touches are kept by id in _touches and sent as EventTouch. Mouse moves and buttons
 * update the cursor fields, and the left button also acts as touch 0. Keys go to the director's
 * event dispatcher, and editing keys and typed text also go to the IME dispatcher.
 */
#include "platform/scene/glview.h"

#include <algorithm>
#include <cmath>

#include "platform/event/event_dispatcher.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/scene/director.h"
#include "platform/text/font.h"

namespace qv {

GLContextAttrs GLView::s_glContextAttrs;

GLView* GLView::createHeadless(const std::string& viewName, const Size& frameSize) {
    auto* view = new (std::nothrow) GLView();
    // On failure the half-built view is deleted here; on success autorelease hands it to the pool,
    // so a caller that keeps it must retain it.
    if (view && view->initHeadless(viewName, frameSize)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool GLView::initHeadless(const std::string& viewName, const Size& frameSize) {
    // The negated comparison also rejects NaN sizes, not only zero and negative ones.
    if (!(frameSize.width > 0.0f) || !(frameSize.height > 0.0f)) return false;
    _viewName = viewName;
    _frameSize = frameSize;
    _requestedDesignSize = frameSize;
    // The requested design size equals the frame, so EXACT_FIT gives a scale of 1 on both axes and
    // a viewport equal to the frame.
    _policy = ResolutionPolicy::EXACT_FIT;
    updateDesignResolution();
    return true;
}

GLView::~GLView() {
    for (auto& [id, touch] : _touches) touch->release();
}

void GLView::setFrameSize(float width, float height) {
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    const bool changed = width != _frameSize.width || height != _frameSize.height;
    _frameSize = Size(width, height);
    // The scale and viewport are recomputed even when the size is unchanged; only the cursor
    // update and the director's notification depend on a real change.
    updateDesignResolution();
    if (!changed) return;
    // The cursor stays where it is in the window; its design point moves with the frame.
    _cursorInView = frameToView(_cursorInFrame.x, _cursorInFrame.y);
    // Setting the previous point equal to the new one means the next mouse event shows no movement
    // caused by the resize itself.
    _previousCursorInView = _cursorInView;
    Director* director = Director::getInstance();
    // Views that are not the director's view change size without telling the scenes.
    if (director->getOpenGLView() == this) director->onViewResized();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    _requestedDesignSize = Size(width, height);
    _policy = policy;
    updateDesignResolution();
}

void GLView::updateDesignResolution() {
    Size design = _requestedDesignSize;
    // Falls back to the frame size when no positive design size was requested, so the divisions
    // below never use zero or a negative divisor.
    if (!(design.width > 0.0f) || !(design.height > 0.0f)) design = _frameSize;
    _scaleX = _frameSize.width / design.width;
    _scaleY = _frameSize.height / design.height;
    switch (_policy) {
        case ResolutionPolicy::EXACT_FIT:
            break;
        case ResolutionPolicy::NO_BORDER:
            _scaleX = _scaleY = std::max(_scaleX, _scaleY);
            break;
        case ResolutionPolicy::SHOW_ALL:
            _scaleX = _scaleY = std::min(_scaleX, _scaleY);
            break;
        case ResolutionPolicy::FIXED_HEIGHT:
            _scaleX = _scaleY;
            // With frame 1600x720 and a requested 1280x720, both scales become 1, the design width
            // becomes 1600 and the viewport is (0, 0, 1600, 720).
            design.width = std::ceil(_frameSize.width / _scaleX);
            break;
        case ResolutionPolicy::FIXED_WIDTH:
            _scaleY = _scaleX;
            design.height = std::ceil(_frameSize.height / _scaleY);
            break;
    }
    _designResolutionSize = design;
    const float w = design.width * _scaleX, h = design.height * _scaleY;
    // The viewport is centred in the frame. With SHOW_ALL, frame 1000x1000 and design 2000x1000,
    // the scale is 0.5 and the viewport is (0, 250, 1000, 500). With NO_BORDER it is 1 and the
    // viewport is (-500, 0, 2000, 1000).
    _viewPortRect = Rect((_frameSize.width - w) / 2.0f, (_frameSize.height - h) / 2.0f, w, h);
}

Size GLView::getVisibleSize() const {
    if (_policy == ResolutionPolicy::NO_BORDER)
        return {_frameSize.width / _scaleX, _frameSize.height / _scaleY};
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const {
    if (_policy == ResolutionPolicy::NO_BORDER) {
        const Size visible = getVisibleSize();
        return {(_designResolutionSize.width - visible.width) / 2.0f,
                (_designResolutionSize.height - visible.height) / 2.0f};
    }
    return Vec2::ZERO;
}

Vec2 GLView::frameToView(float x, float y) const {
    return {(x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY};
}

// Flips y against the effective design height, so a view point at y = 0 lands on the top edge of
// the scene.
Vec2 GLView::viewToScene(const Vec2& inView) const { return {inView.x, _designResolutionSize.height - inView.y}; }

void GLView::dispatchTouches(EventTouch::EventCode code, int num, const int ids[], const float xs[], const float ys[]) {
    std::vector<Touch*> touches;
    for (int i = 0; i < num; ++i) {
        const Vec2 inView = frameToView(xs[i], ys[i]);
        const Vec2 location = viewToScene(inView);
        auto it = _touches.find(ids[i]);
        if (code == EventTouch::EventCode::BEGAN) {
            // A repeated BEGAN for an id that is already down is dropped, and so is a second copy
            // of an id within the same call, because the first copy is already in the map.
            if (it != _touches.end()) continue;
            Touch* touch = Touch::create();
            touch->retain();
            touch->setTouchInfo(ids[i], inView, location);
            _touches[ids[i]] = touch;
            touches.push_back(touch);
        } else {
            if (it == _touches.end()) continue;
            // Skips an id listed twice in one call, so a single event never carries the same Touch
            // twice.
            if (std::find(touches.begin(), touches.end(), it->second) != touches.end()) continue;
            it->second->moveTo(inView, location);
            touches.push_back(it->second);
        }
    }
    if (touches.empty()) return;
    EventTouch event;
    event.setEventCode(code);
    event.setTouches(touches);
    for (Touch* t : touches) t->retain();  // a handler may reset the view
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    if (code == EventTouch::EventCode::ENDED || code == EventTouch::EventCode::CANCELLED) {
        for (Touch* t : touches) {
            auto it = _touches.find(t->getID());
            // A touch is erased and released only while the map still holds this same Touch, so an
            // entry that was cleared or replaced during dispatch is not released a second time.
            if (it != _touches.end() && it->second == t) {
                _touches.erase(it);
                t->release();
            }
        }
    }
    // Drops the extra reference taken before dispatch. For ended touches this may be the last
    // reference.
    for (Touch* t : touches) t->release();
}

void GLView::handleTouchesBegin(int num, const int ids[], const float xs[], const float ys[]) {
    dispatchTouches(EventTouch::EventCode::BEGAN, num, ids, xs, ys);
}

void GLView::handleTouchesMove(int num, const int ids[], const float xs[], const float ys[]) {
    dispatchTouches(EventTouch::EventCode::MOVED, num, ids, xs, ys);
}

void GLView::handleTouchesEnd(int num, const int ids[], const float xs[], const float ys[]) {
    dispatchTouches(EventTouch::EventCode::ENDED, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, const int ids[], const float xs[], const float ys[]) {
    dispatchTouches(EventTouch::EventCode::CANCELLED, num, ids, xs, ys);
}

void GLView::dispatchMouse(EventMouse::MouseEventType type, EventMouse::MouseButton button, float scrollX,
                           float scrollY) {
    EventMouse event(type);
    event.setMouseButton(button);
    event.setScrollData(scrollX, scrollY);
    event.setCursorPosition(_cursorInView, viewToScene(_cursorInView), _previousCursorInView,
                            viewToScene(_previousCursorInView));
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void GLView::handleMouseMove(float x, float y) {
    // The previous point is saved before the new one is computed, so the event carries both
    // positions.
    _previousCursorInView = _cursorInView;
    _cursorInFrame = Vec2(x, y);
    _cursorInView = frameToView(x, y);
    if (_leftButtonDown) {
        const int id = 0;
        // Touch 0 takes raw window pixels, like the native touch entry points.
        handleTouchesMove(1, &id, &x, &y);
    }
    EventMouse::MouseButton button = EventMouse::MouseButton::BUTTON_UNSET;
    // When several buttons are held, the move event reports only one of them, chosen in the order
    // left, right, middle.
    if (_leftButtonDown)
        button = EventMouse::MouseButton::BUTTON_LEFT;
    else if (_rightButtonDown)
        button = EventMouse::MouseButton::BUTTON_RIGHT;
    else if (_middleButtonDown)
        button = EventMouse::MouseButton::BUTTON_MIDDLE;
    dispatchMouse(EventMouse::MouseEventType::MOUSE_MOVE, button, 0.0f, 0.0f);
}

void GLView::handleMouseButton(EventMouse::MouseButton button, bool pressed) {
    // The touch entry points take window pixels.
    const float x = _cursorInFrame.x;
    const float y = _cursorInFrame.y;
    const int id = 0;
    switch (button) {
        case EventMouse::MouseButton::BUTTON_LEFT:
            // The flag keeps a repeated press or release from beginning or ending touch 0 twice,
            // but the mouse event below is still sent each time.
            if (pressed && !_leftButtonDown) {
                _leftButtonDown = true;
                handleTouchesBegin(1, &id, &x, &y);
            } else if (!pressed && _leftButtonDown) {
                _leftButtonDown = false;
                handleTouchesEnd(1, &id, &x, &y);
            }
            break;
        case EventMouse::MouseButton::BUTTON_RIGHT:
            _rightButtonDown = pressed;
            break;
        case EventMouse::MouseButton::BUTTON_MIDDLE:
            _middleButtonDown = pressed;
            break;
        default:
            break;
    }
    // Button events report no movement: the previous point is set equal to the current one.
    _previousCursorInView = _cursorInView;
    dispatchMouse(pressed ? EventMouse::MouseEventType::MOUSE_DOWN : EventMouse::MouseEventType::MOUSE_UP, button,
                  0.0f, 0.0f);
}

void GLView::handleMouseScroll(float xOffset, float yOffset) {
    _previousCursorInView = _cursorInView;
    // The offsets are negated: a reported yOffset of 1 reaches listeners as a scroll value of -1.
    dispatchMouse(EventMouse::MouseEventType::MOUSE_SCROLL, EventMouse::MouseButton::BUTTON_UNSET, -xOffset, -yOffset);
}

void GLView::handleKey(KeyCode keyCode, bool pressed) {
    EventKeyboard event(keyCode, pressed);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    // Releases never reach the IME dispatcher; only presses go on to dispatchEditKey.
    if (pressed) dispatchEditKey(keyCode);
}

// Repeats go to the IME dispatcher only and raise no keyboard event.
void GLView::handleKeyRepeat(KeyCode keyCode) { dispatchEditKey(keyCode); }

void GLView::dispatchEditKey(KeyCode keyCode) {
    IMEDispatcher* ime = IMEDispatcher::getInstance();
    switch (keyCode) {
        case KeyCode::KEY_BACKSPACE:
            ime->dispatchDeleteBackward();
            break;
        case KeyCode::KEY_DELETE:
        case KeyCode::KEY_KP_DELETE:
        case KeyCode::KEY_LEFT_ARROW:
        case KeyCode::KEY_RIGHT_ARROW:
        case KeyCode::KEY_UP_ARROW:
        case KeyCode::KEY_DOWN_ARROW:
        case KeyCode::KEY_HOME:
        case KeyCode::KEY_END:
        case KeyCode::KEY_ENTER:
        case KeyCode::KEY_KP_ENTER:
        case KeyCode::KEY_ESCAPE:
            ime->dispatchControlKey(keyCode);
            break;
        default:
            break;
    }
}

void GLView::handleChar(unsigned int codePoint) {
    // Control characters come as keys; surrogates and values past Unicode are not text.
    if (codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return;
    // A code point that passes the filter, such as 0x41, becomes the one-character UTF-8 string
    // "A" and takes the same path as handleText.
    handleText(utf32ToUtf8(std::u32string(1, static_cast<char32_t>(codePoint))));
}

void GLView::handleText(const std::string& utf8) { IMEDispatcher::getInstance()->dispatchInsertText(utf8); }

}  // namespace qv
