#pragma once
// Listeners registered with the EventDispatcher. The handlers are public std::function
// members, set after create(); an unset handler is skipped.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/ref.h"
#include "platform/event/event.h"

namespace qv {

class Node;
class EventDispatcher;

class EventListener : public Ref {
public:
    enum class Type { TOUCH_ONE_BY_ONE, TOUCH_ALL_AT_ONCE, KEYBOARD, MOUSE, FOCUS, CUSTOM };

    Type getType() const { return _type; }
    // A disabled listener gets no events but stays registered.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }
    bool isRegistered() const { return _isRegistered; }
    // The node whose scene-graph position orders this listener; null for fixed priority.
    Node* getAssociatedNode() const { return _node; }
    int getFixedPriority() const { return _fixedPriority; }
    // Paused while its node is not running; fixed-priority listeners never pause.
    bool isPaused() const;

protected:
    explicit EventListener(Type type) : _type(type) {}

private:
    friend class EventDispatcher;
    Type _type;
    bool _isEnabled = true;
    bool _isRegistered = false;
    Node* _node = nullptr;
    int _fixedPriority = 0;
    unsigned long long _order = 0;  // registration order, ties among equal priorities
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create() { return createWithInit<EventListenerTouchOneByOne>(); }
    EventListenerTouchOneByOne() : EventListener(Type::TOUCH_ONE_BY_ONE) {}
    bool init() { return true; }

    // A swallowing listener that claims a touch hides it from the listeners after it.
    void setSwallowTouches(bool swallow) { _swallow = swallow; }
    bool isSwallowTouches() const { return _swallow; }

    // Returning true claims the touch: only claiming listeners see its moves and end.
    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    const std::vector<Touch*>& getClaimedTouches() const { return _claimed; }

private:
    friend class EventDispatcher;
    bool _swallow = false;
    std::vector<Touch*> _claimed;
};

class EventListenerTouchAllAtOnce : public EventListener {
public:
    static EventListenerTouchAllAtOnce* create() { return createWithInit<EventListenerTouchAllAtOnce>(); }
    EventListenerTouchAllAtOnce() : EventListener(Type::TOUCH_ALL_AT_ONCE) {}
    bool init() { return true; }

    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
    std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;
};

class EventListenerMouse : public EventListener {
public:
    static EventListenerMouse* create() { return createWithInit<EventListenerMouse>(); }
    EventListenerMouse() : EventListener(Type::MOUSE) {}
    bool init() { return true; }

    std::function<void(EventMouse*)> onMouseDown;
    std::function<void(EventMouse*)> onMouseUp;
    std::function<void(EventMouse*)> onMouseMove;
    std::function<void(EventMouse*)> onMouseScroll;
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create() { return createWithInit<EventListenerKeyboard>(); }
    EventListenerKeyboard() : EventListener(Type::KEYBOARD) {}
    bool init() { return true; }

    std::function<void(KeyCode, Event*)> onKeyPressed;
    std::function<void(KeyCode, Event*)> onKeyReleased;
};

class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName, std::function<void(EventCustom*)> callback) {
        return createWithInit<EventListenerCustom>(eventName, std::move(callback));
    }
    EventListenerCustom() : EventListener(Type::CUSTOM) {}
    bool init(const std::string& eventName, std::function<void(EventCustom*)> callback) {
        _eventName = eventName;
        _callback = std::move(callback);
        return true;
    }
    const std::string& getEventName() const { return _eventName; }

private:
    friend class EventDispatcher;
    std::string _eventName;
    std::function<void(EventCustom*)> _callback;
};

class EventListenerFocus : public EventListener {
public:
    static EventListenerFocus* create() { return createWithInit<EventListenerFocus>(); }
    EventListenerFocus() : EventListener(Type::FOCUS) {}
    bool init() { return true; }

    // (widget losing the focus, widget getting it); either may be null.
    std::function<void(Node*, Node*)> onFocusChanged;
};

}  // namespace qv
