#pragma once
// Events delivered by the EventDispatcher. They live on the stack of whoever dispatches
// them; handlers must not keep pointers to them.

#include <string>
#include <vector>

#include "platform/event/key_code.h"
#include "platform/event/touch.h"
#include "platform/math/vec.h"

namespace qv {

class Node;

class Event {
public:
    enum class Type { TOUCH, KEYBOARD, MOUSE, FOCUS, CUSTOM };

    explicit Event(Type type) : _type(type) {}
    virtual ~Event() = default;

    Type getType() const { return _type; }
    // No further listener sees this event.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    // The node of the listener being called (null for fixed-priority listeners).
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* target) { _currentTarget = target; }

private:
    Type _type;
    bool _isStopped = false;
    Node* _currentTarget = nullptr;
};

class EventTouch : public Event {
public:
    enum class EventCode { BEGAN, MOVED, ENDED, CANCELLED };

    EventTouch() : Event(Type::TOUCH) {}
    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};

class EventMouse : public Event {
public:
    enum class MouseEventType { MOUSE_NONE, MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, MOUSE_SCROLL };
    // Button numbers as the program compares them: the right button is 1.
    enum class MouseButton : int {
        BUTTON_UNSET = -1,
        BUTTON_LEFT = 0,
        BUTTON_RIGHT = 1,
        BUTTON_MIDDLE = 2,
        BUTTON_4 = 3,
        BUTTON_5 = 4,
        BUTTON_6 = 5,
        BUTTON_7 = 6,
        BUTTON_8 = 7,
    };

    explicit EventMouse(MouseEventType type) : Event(Type::MOUSE), _mouseEventType(type) {}

    MouseEventType getMouseEventType() const { return _mouseEventType; }
    MouseButton getMouseButton() const { return _mouseButton; }
    void setMouseButton(MouseButton button) { _mouseButton = button; }

    // Positive scrollY: the wheel turned towards the user (one unit per notch).
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }
    void setScrollData(float x, float y) { _scrollX = x; _scrollY = y; }

    // Cursor in design points, origin at the bottom left.
    float getCursorX() const { return _point.x; }
    float getCursorY() const { return _point.y; }
    Vec2 getLocation() const { return _point; }
    Vec2 getPreviousLocation() const { return _prevPoint; }
    Vec2 getDelta() const { return _point - _prevPoint; }
    // Cursor with the origin at the top left, y growing downward.
    Vec2 getLocationInView() const { return _pointInView; }
    Vec2 getPreviousLocationInView() const { return _prevPointInView; }

    void setCursorPosition(const Vec2& locationInView, const Vec2& location,
                           const Vec2& previousInView, const Vec2& previous) {
        _pointInView = locationInView;
        _point = location;
        _prevPointInView = previousInView;
        _prevPoint = previous;
    }

private:
    MouseEventType _mouseEventType;
    MouseButton _mouseButton = MouseButton::BUTTON_UNSET;
    float _scrollX = 0.0f, _scrollY = 0.0f;
    Vec2 _point, _prevPoint, _pointInView, _prevPointInView;
};

class EventKeyboard : public Event {
public:
    using KeyCode = qv::KeyCode;

    EventKeyboard(KeyCode keyCode, bool isPressed)
        : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed) {}
    KeyCode getKeyCode() const { return _keyCode; }
    bool isPressed() const { return _isPressed; }

private:
    KeyCode _keyCode;
    bool _isPressed;
};

class EventCustom : public Event {
public:
    explicit EventCustom(std::string eventName) : Event(Type::CUSTOM), _eventName(std::move(eventName)) {}
    const std::string& getEventName() const { return _eventName; }
    void* getUserData() const { return _userData; }
    void setUserData(void* data) { _userData = data; }

private:
    std::string _eventName;
    void* _userData = nullptr;
};

// Keyboard focus moving from one widget to another (either may be null).
class EventFocus : public Event {
public:
    EventFocus(Node* widgetLoseFocus, Node* widgetGetFocus)
        : Event(Type::FOCUS), _widgetLoseFocus(widgetLoseFocus), _widgetGetFocus(widgetGetFocus) {}
    Node* getWidgetLoseFocus() const { return _widgetLoseFocus; }
    Node* getWidgetGetFocus() const { return _widgetGetFocus; }

private:
    Node* _widgetLoseFocus;
    Node* _widgetGetFocus;
};

}  // namespace qv
