#pragma once
// ui::Widget: the base of every widget.
//
// Touch: a touch-enabled widget has its own one-by-one touch listener at scene-graph
// priority (topmost first), swallowing unless told otherwise. A touch begins on the widget
// when the widget and all its widget ancestors are enabled, it and all its ancestors are
// visible, the point lies in its content rectangle and inside every clipping layout above
// it. Then, in this order: the widget is highlighted; a focus-enabled widget becomes the
// focused one; the widget ancestors' interceptTouchEvent hear the event (scroll and list
// views use this); the touch listeners hear BEGAN. A move re-highlights by the hit test
// and raises MOVED. At the end the ancestors hear ENDED first, then the highlight is
// dropped and a widget that was still highlighted raises ENDED and then the click;
// otherwise CANCELED. Touch event types as numbers: 0 BEGAN, 1 MOVED, 2 ENDED, 3 CANCELED.
//
// Focus: at most one widget has the focus. Moving it tells the widget losing it and the
// widget getting it, then raises an EventFocus (loser, gainer) through the dispatcher.
// A text field takes the keyboard when it gets the focus and drops it when it loses it.
//
// State setters never raise touch, click or value events.
//
// Renderers (images, title labels) are nodes the widget owns and draws itself; they are
// not children, so child look-ups by name or tag only ever see what the layout or the
// program added.

#include <functional>
#include <string>
#include <vector>

#include "platform/event/event.h"
#include "platform/scene/node.h"

namespace qv {

class EventListenerTouchOneByOne;

namespace ui {

class Layout;

class Widget : public Node {
public:
    enum class TouchEventType { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELED = 3 };
    enum class BrightStyle { NONE = -1, NORMAL = 0, HIGHLIGHT = 1 };
    enum class TextureResType { LOCAL = 0, PLIST = 1 };
    using ccWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;
    using ccWidgetClickCallback = std::function<void(Ref*)>;
    // Widget-specific events (check box, slider, text field, list view) as plain ints.
    using ccWidgetEventCallback = std::function<void(Ref*, int)>;

    static Widget* create();
    bool init() override;
    ~Widget() override;

    // ---- state ----
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    virtual void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlight; }
    BrightStyle getBrightStyle() const { return _brightStyle; }

    // ---- touch ----
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return _swallowTouches; }
    void setPropagateTouchEvents(bool propagate) { _propagateTouchEvents = propagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    void addTouchEventListener(const ccWidgetTouchCallback& callback) { _touchEventCallback = callback; }
    void addClickEventListener(const ccWidgetClickCallback& callback) { _clickEventListener = callback; }
    // Runs the touch and click listeners as a touch that ends on the widget does: for a key
    // that stands for the button (Escape for a dialog's Cancel). Nothing while disabled.
    void click();
    // Whether the world point lies in the content rectangle.
    virtual bool hitTest(const Vec2& worldPoint) const;
    bool isClippingParentContainsPoint(const Vec2& worldPoint) const;
    bool isAncestorsEnabled() const;
    bool isAncestorsVisible() const;
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return _touchEndPosition; }

    // The touch listener's handlers (public so that containers can forward touches).
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // Told about the touches of the widgets below it; the base hands them up.
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    Widget* getWidgetParent() const { return dynamic_cast<Widget*>(getParent()); }

    // The file of an image name: images named as sprite-sheet frames (PLIST) are plain
    // files of ours, found as given or under "image/".
    static std::string resolveImageFile(const std::string& file, TextureResType type);

    // ---- focus ----
    void setFocusEnabled(bool enabled) { _focusEnabled = enabled; }
    bool isFocusEnabled() const { return _focusEnabled; }
    bool isFocused() const { return _focused; }
    // Gives this widget the focus (or takes it away).
    void setFocused(bool focused);
    void requestFocus() { setFocused(true); }
    static Widget* getCurrentFocusedWidget() { return s_focusedWidget; }
    // Moves the focus to gainer (null: nobody); see the file comment.
    static void moveFocus(Widget* gainer);

    // ---- size ----
    // Whether the size follows the renderer's natural size (image, text).
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    void setContentSize(const Size& size) override;
    virtual Size getVirtualRendererSize() const { return _contentSize; }
    const Size& getCustomSize() const { return _customSize; }

    // ---- cloning (list view item models) ----
    // A deep copy: the same kind of widget with its properties, listeners and the clones
    // of its widget children; null for a widget that cannot be cloned.
    Widget* clone();

    void setCallbackName(const std::string& name) { _callbackName = name; }
    const std::string& getCallbackName() const { return _callbackName; }

    // ---- node ----
    void onEnter() override;
    void onExit() override;
    void visit(Renderer& renderer, const Mat4& parentTransform, std::uint32_t parentFlags) override;
    void updateDisplayedOpacity(std::uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

protected:
    Widget();
    // Widgets that hold their drawing in renderer nodes add them here (retained).
    void addRenderer(Node* renderer);
    void removeRenderer(Node* renderer);
    // Called when the content size changed (renderers follow it).
    virtual void onSizeChanged() {}
    virtual void onPressStateChangedToNormal() {}
    virtual void onPressStateChangedToPressed() {}
    virtual void onPressStateChangedToDisabled() {}
    void setBrightStyle(BrightStyle style);
    // Focus hooks (text fields take and drop the keyboard here).
    virtual void onFocusGained() {}
    virtual void onFocusLost() {}
    // Clipping layouts wrap the children's drawing in these.
    virtual void beginChildren(Renderer&, const Mat4&) {}
    virtual void endChildren(Renderer&, const Mat4&) {}

    void propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    virtual void pushDownEvent();
    virtual void moveEvent();
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();

    virtual Widget* createCloneInstance() { return Widget::create(); }
    virtual void copySpecialProperties(Widget* model) { (void)model; }
    void copyProperties(Widget* model);
    virtual void copyClonedWidgetChildren(Widget* model);

    bool _enabled = true;
    bool _bright = true;
    bool _touchEnabled = false;
    bool _highlight = false;
    bool _swallowTouches = true;
    bool _propagateTouchEvents = true;
    bool _focusEnabled = true;
    bool _focused = false;
    bool _hitted = false;
    bool _ignoreSize = false;
    Size _customSize;
    BrightStyle _brightStyle = BrightStyle::NONE;
    Vec2 _touchBeganPosition, _touchMovePosition, _touchEndPosition;
    EventListenerTouchOneByOne* _touchListener = nullptr;  // retained
    ccWidgetTouchCallback _touchEventCallback;
    ccWidgetClickCallback _clickEventListener;
    std::string _callbackName;
    std::vector<Node*> _renderers;  // retained, drawn before the children

    static Widget* s_focusedWidget;
};

}  // namespace ui
}  // namespace qv
