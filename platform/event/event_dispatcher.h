#pragma once
// Delivers touches, mouse, keys, focus changes and custom events to listeners.
//
// Order: fixed-priority listeners below 0 (lowest first), then scene-graph listeners
// topmost first (higher global z first; within one global z, later in visit order first),
// then fixed-priority listeners above 0 (lowest first). Equal priorities keep their
// registration order. A scene-graph listener whose node is not running is paused and
// skipped. Listeners may be added or removed from inside a handler: a listener added
// during a dispatch first hears the next event, a removed one hears nothing more.
//
// Touches: one-by-one listeners see each touch first; a listener whose began handler
// returns true claims the touch and alone (with the other claimers) gets its moves, end
// or cancel; a claiming listener that swallows hides the touch from every listener after
// it. The touches nobody swallowed then go to the all-at-once listeners.
// `stopPropagation` ends the whole dispatch of that event.

#include <functional>
#include <string>
#include <vector>

#include "platform/event/event.h"
#include "platform/event/event_listener.h"

namespace qv {

class Node;

class EventDispatcher {
public:
    EventDispatcher() = default;
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // The listener is retained until it is removed. A listener can be registered once.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // priority must not be 0 (that slot belongs to the scene graph).
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // A custom listener with fixed priority 1.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                std::function<void(EventCustom*)> callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeEventListenersForType(EventListener::Type type);
    void removeCustomEventListeners(const std::string& eventName);
    void removeAllEventListeners();

    // Input (touch, mouse, keyboard, focus) is dropped while disabled; custom events are
    // still delivered. A scene transition disables input while it runs.
    void setEnabled(bool enabled) { _inputEnabled = enabled; }
    bool isEnabled() const { return _inputEnabled; }

    void dispatchEvent(Event* event);
    // Synchronous: every listener for the name has run when this returns.
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    bool hasEventListener(EventListener::Type type) const;
    std::size_t getListenerCount() const { return _listeners.size(); }

    // The roots whose visit order decides scene-graph priority (the stage); the director
    // sets it. Without it, scene-graph listeners are ordered by registration only.
    void setSceneGraphRootsProvider(std::function<std::vector<Node*>()> provider) {
        _rootsProvider = std::move(provider);
    }

private:
    void addListener(EventListener* listener, Node* node, int fixedPriority);
    // Retained snapshot of the matching listeners in dispatch order.
    std::vector<EventListener*> orderedListeners(const std::function<bool(const EventListener*)>& match) const;
    static bool isCallable(const EventListener* listener);
    void dispatchTouchEvent(EventTouch* event);
    void dispatchSimple(Event* event, EventListener::Type type);

    std::vector<EventListener*> _listeners;  // registration order, each retained
    unsigned long long _nextOrder = 0;
    bool _inputEnabled = true;
    std::function<std::vector<Node*>()> _rootsProvider;
};

}  // namespace qv
