/*
 * Base UI node that joins touch input, a single shared focus, a pressed, normal or disabled look,
 * sizing, and cloning. setTouchEnabled creates a one-by-one touch listener whose callbacks run the
 * onTouch methods. A claimed touch is hit-tested, highlighted, may take the focus, is offered to
 * widget parents, and reaches the user's touch and click callbacks. The focus is one static
 * pointer changed by moveFocus, which runs the loser's and gainer's hooks and dispatches a focus
 * event. Renderers added with addRenderer are retained, drawn right after the widget's own draw,
 * and given its displayed opacity and colour.
 */
#include "platform/ui/widget.h"

#include <algorithm>
#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/touch.h"
#include "platform/file_utils.h"
#include "platform/scene/director.h"
#include "platform/ui/layout.h"

namespace qv::ui {

// The one focused widget for the whole program. The destructor and onExit clear it when the widget
// holding it goes away.
Widget* Widget::s_focusedWidget = nullptr;

Widget::Widget() = default;

// Two-phase creation: allocation that returns null instead of throwing, then init. A failed init
// deletes the object and returns null; a good one is handed to autorelease.
Widget* Widget::create() {
    auto* widget = new (std::nothrow) Widget();
    if (widget && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

bool Widget::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
    setBright(true);
    return true;
}

// The listener was retained in setTouchEnabled, and its lambdas capture this. It is taken out of
// the dispatcher before its release, and renderers get the release matching addRenderer's retain.
Widget::~Widget() {
    if (s_focusedWidget == this) s_focusedWidget = nullptr;
    if (_touchListener) {
        Director::getInstance()->getEventDispatcher()->removeEventListener(_touchListener);
        safeRelease(_touchListener);
    }
    for (Node* r : _renderers) r->release();
}

// ---------------------------------------------------------------- state

void Widget::setEnabled(bool enabled) {
    _enabled = enabled;
    setBright(enabled);
}

// _brightStyle is reset to NONE first so that setBrightStyle sees a change. The normal or pressed
// hook therefore runs even when the style was the same before, so becoming bright always refreshes
// the look.
void Widget::setBright(bool bright) {
    _bright = bright;
    if (_bright) {
        _brightStyle = BrightStyle::NONE;
        setBrightStyle(_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

// An unchanged style returns without running any hook.
void Widget::setBrightStyle(BrightStyle style) {
    if (_brightStyle == style) return;
    _brightStyle = style;
    if (style == BrightStyle::HIGHLIGHT)
        onPressStateChangedToPressed();
    else
        onPressStateChangedToNormal();
}

// While not bright, a highlight change only runs the disabled hook again.
void Widget::setHighlighted(bool highlighted) {
    if (highlighted == _highlight) return;
    _highlight = highlighted;
    if (_bright)
        setBrightStyle(_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
    else
        onPressStateChangedToDisabled();
}

// Only a PLIST name that isn't found as given gets the "image/" prefix; a missing "btn.png"
// becomes "image/btn.png". Other types and empty names come back unchanged.
std::string Widget::resolveImageFile(const std::string& file, TextureResType type) {
    if (type != TextureResType::PLIST || file.empty() || FileUtils::getInstance()->isFileExist(file)) return file;
    return "image/" + file;
}

// ---------------------------------------------------------------- touch

void Widget::setTouchEnabled(bool enabled) {
    if (enabled == _touchEnabled) return;
    _touchEnabled = enabled;
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (enabled) {
        // The listener is retained so it outlives the autorelease pool and can be removed later.
        // Because its lambdas capture this, the destructor and the disabling branch below remove
        // it from the dispatcher.
        _touchListener = EventListenerTouchOneByOne::create();
        _touchListener->retain();
        _touchListener->setSwallowTouches(_swallowTouches);
        _touchListener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        _touchListener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        _touchListener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        _touchListener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        dispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else if (_touchListener) {
        dispatcher->removeEventListener(_touchListener);
        safeRelease(_touchListener);
    }
}

// Takes effect at once on an existing listener, and is stored for one created later.
void Widget::setSwallowTouches(bool swallow) {
    _swallowTouches = swallow;
    if (_touchListener) _touchListener->setSwallowTouches(swallow);
}

// The point is converted to node space and tested against the rectangle from the origin to the
// content size. Children don't widen the area.
bool Widget::hitTest(const Vec2& worldPoint) const {
    const Vec2 p = convertToNodeSpace(worldPoint);
    return Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height).containsPoint(p);
}

// Every clipping Layout ancestor must also contain the point; a point on the widget but clipped
// away by any one of them misses.
bool Widget::isClippingParentContainsPoint(const Vec2& worldPoint) const {
    for (Node* p = getParent(); p; p = p->getParent()) {
        auto* layout = dynamic_cast<Layout*>(p);
        if (layout && layout->isClippingEnabled() && !layout->hitTest(worldPoint)) return false;
    }
    return true;
}

bool Widget::isAncestorsEnabled() const {
    for (Node* p = getParent(); p; p = p->getParent()) {
        auto* w = dynamic_cast<Widget*>(p);
        if (w && !w->isEnabled()) return false;
    }
    return true;
}

bool Widget::isAncestorsVisible() const {
    for (Node* p = getParent(); p; p = p->getParent())
        if (!p->isVisible()) return false;
    return true;
}

// Returns true, claiming the touch, only on a hit by a visible, enabled widget whose ancestors are
// all enabled and visible. _hitted is reset first, so a refused touch never leaves an old hit
// standing.
bool Widget::onTouchBegan(Touch* touch, Event*) {
    _hitted = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible()) {
        _touchBeganPosition = touch->getLocation();
        _hitted = hitTest(_touchBeganPosition) && isClippingParentContainsPoint(_touchBeganPosition);
    }
    if (!_hitted) return false;
    retain();  // a handler may remove the widget
    setHighlighted(true);
    if (_focusEnabled) setFocused(true);
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::BEGAN, this, touch);
    pushDownEvent();
    release();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*) {
    retain();
    _touchMovePosition = touch->getLocation();
    // The highlight follows the finger, going off outside the widget and back on inside.
    // onTouchEnded uses it to choose between release and cancel.
    setHighlighted(hitTest(_touchMovePosition));
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::MOVED, this, touch);
    moveEvent();
    release();
}

void Widget::onTouchEnded(Touch* touch, Event*) {
    retain();
    _touchEndPosition = touch->getLocation();
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::ENDED, this, touch);
    // Read before setHighlighted(false) clears it. Ended plus click are raised only when the touch
    // finishes over the widget; otherwise only cancelled is raised.
    const bool highlighted = _highlight;
    setHighlighted(false);
    if (highlighted)
        releaseUpEvent();
    else
        cancelUpEvent();
    release();
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
    retain();
    if (_propagateTouchEvents) propagateTouchEvent(TouchEventType::CANCELED, this, touch);
    setHighlighted(false);
    cancelUpEvent();
    release();
}

// By default an intercept is passed on upward, parent by parent. propagateTouchEvent starts that
// chain at the parent, so the sender never intercepts its own event.
void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    if (Widget* parent = getWidgetParent()) parent->interceptTouchEvent(event, sender, touch);
}

void Widget::propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    if (Widget* parent = getWidgetParent()) parent->interceptTouchEvent(event, sender, touch);
}

void Widget::pushDownEvent() {
    if (_touchEventCallback) _touchEventCallback(this, TouchEventType::BEGAN);
}

void Widget::moveEvent() {
    if (_touchEventCallback) _touchEventCallback(this, TouchEventType::MOVED);
}

void Widget::releaseUpEvent() {
    // Copies: a handler may replace the listeners or drop the widget's last owner.
    auto touchCallback = _touchEventCallback;
    auto clickCallback = _clickEventListener;
    if (touchCallback) touchCallback(this, TouchEventType::ENDED);
    if (clickCallback) clickCallback(this);
}

// Raises ended and then click as a touch would, but only while enabled. The retain and release
// keep the widget alive through the handlers.
void Widget::click() {
    if (!_enabled) return;
    retain();
    releaseUpEvent();
    release();
}

void Widget::cancelUpEvent() {
    if (_touchEventCallback) _touchEventCallback(this, TouchEventType::CANCELED);
}

// ---------------------------------------------------------------- focus

void Widget::setFocused(bool focused) {
    // setFocused(false) on a widget without the focus does nothing.
    if (focused)
        moveFocus(this);
    else if (s_focusedWidget == this)
        moveFocus(nullptr);
}

// The static pointer changes before any hook runs, so a hook reads the new owner. The event
// carries the loser and whoever holds the focus after the hooks, which may not be gainer.
void Widget::moveFocus(Widget* gainer) {
    Widget* loser = s_focusedWidget;
    if (loser == gainer) return;
    s_focusedWidget = gainer;
    if (loser) {
        loser->_focused = false;
        loser->onFocusLost();
    }
    // The loser's hook may have moved the focus on; only a gainer still chosen gains it.
    if (gainer && s_focusedWidget == gainer) {
        gainer->_focused = true;
        gainer->onFocusGained();
    }
    EventFocus event(loser, s_focusedWidget);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

// ---------------------------------------------------------------- size

void Widget::ignoreContentAdaptWithSize(bool ignore) {
    // With ignore on, the content size follows the renderer's own size, otherwise the stored
    // custom size; onSizeChanged runs either way.
    _ignoreSize = ignore;
    if (ignore)
        Node::setContentSize(getVirtualRendererSize());
    else
        Node::setContentSize(_customSize);
    onSizeChanged();
}

void Widget::setContentSize(const Size& size) {
    // The custom size is stored even while ignored, so turning ignore off later restores it.
    _customSize = size;
    if (_ignoreSize) {
        Node::setContentSize(getVirtualRendererSize());
    } else {
        Node::setContentSize(size);
    }
    onSizeChanged();
}

// ---------------------------------------------------------------- cloning

Widget* Widget::clone() {
    // Properties come first, then widget children are cloned recursively. Children that aren't
    // widgets are not copied.
    Widget* clone = createCloneInstance();
    if (!clone) return nullptr;
    clone->copyProperties(this);
    clone->copyClonedWidgetChildren(this);
    return clone;
}

void Widget::copyProperties(Widget* model) {
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setSwallowTouches(model->isSwallowTouches());
    setPropagateTouchEvents(model->isPropagateTouchEvents());
    setFocusEnabled(model->isFocusEnabled());
    setName(model->getName());
    setTag(model->getTag());
    setLocalZOrder(model->getLocalZOrder());
    setGlobalZOrder(model->getGlobalZOrder());
    setCameraMask(model->getCameraMask(), false);
    setAnchorPoint(model->getAnchorPoint());
    setPosition(model->getPosition());
    setRotation(model->getRotation());
    setScale(model->getScaleX(), model->getScaleY());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    setCascadeOpacityEnabled(model->isCascadeOpacityEnabled());
    setCascadeColorEnabled(model->isCascadeColorEnabled());
    _callbackName = model->_callbackName;
    // Handlers are copied as they are, so the clone calls the same functions with itself as the
    // sender.
    _touchEventCallback = model->_touchEventCallback;
    _clickEventListener = model->_clickEventListener;
    copySpecialProperties(model);
    _ignoreSize = model->_ignoreSize;
    // The size is set last, after the subclass's properties and _ignoreSize. When ignoring,
    // setContentSize then reads the renderer size of the copied content.
    setContentSize(model->_customSize);
}

void Widget::copyClonedWidgetChildren(Widget* model) {
    for (Node* child : model->getChildren())
        if (auto* w = dynamic_cast<Widget*>(child))
            if (Widget* c = w->clone()) addChild(c, c->getLocalZOrder());
}

// ---------------------------------------------------------------- node

void Widget::onEnter() {
    // Removing a node with cleanup drops its listeners; a widget added again gets its
    // touch listener back.
    if (_touchListener && !_touchListener->isRegistered())
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_touchListener, this);
    Node::onEnter();
}

void Widget::onExit() {
    // A widget leaving the scene gives up the focus quietly: nothing below it hears more.
    if (s_focusedWidget == this) {
        s_focusedWidget = nullptr;
        _focused = false;
    }
    Node::onExit();
}

// A renderer is retained but not added as a child; visit draws it. Null is ignored. Adding the
// same renderer twice stores and retains it twice.
void Widget::addRenderer(Node* renderer) {
    if (!renderer) return;
    renderer->retain();
    _renderers.push_back(renderer);
    renderer->updateDisplayedOpacity(_displayedOpacity);
    renderer->updateDisplayedColor(_displayedColor);
}

// Removes and releases only the first match; an unknown renderer is ignored.
void Widget::removeRenderer(Node* renderer) {
    auto it = std::find(_renderers.begin(), _renderers.end(), renderer);
    if (it == _renderers.end()) return;
    _renderers.erase(it);
    renderer->release();
}

// Children are drawn in their stored order, split at the first child with local z of 0 or more.
// Those before the split are drawn beneath the widget's own draw and renderers, the rest above.
void Widget::visit(Renderer& renderer, const Mat4& parentTransform, std::uint32_t parentFlags) {
    if (!_visible) return;
    const Mat4 transform = parentTransform * getNodeToParentTransform();
    beginChildren(renderer, transform);
    std::size_t i = 0;
    for (; i < _children.size() && _children[i]->getLocalZOrder() < 0; ++i)
        _children[i]->visit(renderer, transform, parentFlags);
    // The camera check gates only the widget's own drawing and its renderers; children are visited
    // either way.
    if (isVisitableByVisitingCamera()) {
        draw(renderer, transform, parentFlags);
        for (Node* r : _renderers) r->visit(renderer, transform, parentFlags);
    }
    for (; i < _children.size(); ++i) _children[i]->visit(renderer, transform, parentFlags);
    endChildren(renderer, transform);
}

// Renderers aren't children, so the displayed opacity and colour are handed to them here.
void Widget::updateDisplayedOpacity(std::uint8_t parentOpacity) {
    Node::updateDisplayedOpacity(parentOpacity);
    for (Node* r : _renderers) r->updateDisplayedOpacity(_displayedOpacity);
}

void Widget::updateDisplayedColor(const Color3B& parentColor) {
    Node::updateDisplayedColor(parentColor);
    for (Node* r : _renderers) r->updateDisplayedColor(_displayedColor);
}

}  // namespace qv::ui
