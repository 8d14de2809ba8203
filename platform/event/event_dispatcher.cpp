/*
 * Keeps the registered listeners in one retained vector and turns each event into an ordered pass
 * over a snapshot of them. orderedListeners filters, sorts and retains the matching listeners, and
 * RetainedList releases them when the pass ends, so a listener removed by a handler keeps the
 * snapshot's reference until then. Input events go through dispatchTouchEvent or dispatchSimple,
 * and every handler call is checked again with isCallable, which is how removal and disabling take
 * effect inside a pass. Touch claims are stored on the one-by-one listeners themselves and cleared
 * when a touch ends or is cancelled.
 */
#include "platform/event/event_dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/scene/node.h"

namespace qv {

// A listener with no node is never paused; one with a node is paused whenever that node reports it
// is not running, with no separate pause flag to keep in step.
bool EventListener::isPaused() const { return _node != nullptr && !_node->isRunning(); }

namespace {

// Position of every node below the roots in visit order (children with a negative local
// z first, then the node, then the others).
void collectVisitOrder(Node* node, std::unordered_map<const Node*, int>& order, int& counter) {
    const auto& children = node->getChildren();
    std::size_t i = 0;
    // Only the leading run of children with local z below 0 goes before the node, so this needs
    // the children kept sorted by local z. Example: parent P with children A (z -1), B (0), C (2)
    // and counter 0 gives A 0, P 1, B 2, C 3.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        collectVisitOrder(children[i], order, counter);
    // Higher numbers are visited later, and orderedListeners puts nodes visited later first,
    // treating them as drawn on top.
    order[node] = counter++;
    for (; i < children.size(); ++i) collectVisitOrder(children[i], order, counter);
}

// Owns one reference to each listener in a snapshot made by orderedListeners and drops them all on
// leaving scope, so every early return from a dispatch still releases them; copying is deleted so
// no reference is released twice.
class RetainedList {
public:
    explicit RetainedList(std::vector<EventListener*> list) : _list(std::move(list)) {}
    ~RetainedList() {
        for (EventListener* l : _list) l->release();
    }
    RetainedList(const RetainedList&) = delete;
    RetainedList& operator=(const RetainedList&) = delete;
    const std::vector<EventListener*>& get() const { return _list; }

private:
    std::vector<EventListener*> _list;
};

}  // namespace

// Removing every listener gives back the reference taken for each at registration.
EventDispatcher::~EventDispatcher() { removeAllEventListeners(); }

void EventDispatcher::addListener(EventListener* listener, Node* node, int fixedPriority) {
    if (!listener) return;
    // A second registration is refused rather than retained again, so each registered listener
    // holds one reference from the dispatcher and sits once in _listeners.
    if (listener->_isRegistered) {
        std::fprintf(stderr, "EventDispatcher: listener registered twice, ignored\n");
        return;
    }
    listener->retain();
    listener->_isRegistered = true;
    listener->_node = node;
    listener->_fixedPriority = fixedPriority;
    listener->_order = _nextOrder++;
    // Appending keeps _listeners in registration order, which the stable sorts in orderedListeners
    // preserve among equal priorities.
    _listeners.push_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    // A null node would leave the listener nodeless with priority 0, which orderedListeners would
    // file among the positive fixed-priority listeners.
    if (!node) {
        std::fprintf(stderr, "EventDispatcher: scene-graph listener without a node, ignored\n");
        return;
    }
    addListener(listener, node, 0);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
    // Refusing 0 keeps every fixed-priority listener strictly before or after the scene-graph
    // block.
    if (fixedPriority == 0) {
        std::fprintf(stderr, "EventDispatcher: fixed priority 0 is reserved for the scene graph, ignored\n");
        return;
    }
    addListener(listener, nullptr, fixedPriority);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             std::function<void(EventCustom*)> callback) {
    // The returned pointer is the handle to pass to removeEventListener.
    EventListenerCustom* listener = EventListenerCustom::create(eventName, std::move(callback));
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    // An unknown listener is ignored, so a second removal does nothing.
    auto it = std::find(_listeners.begin(), _listeners.end(), listener);
    if (it == _listeners.end()) return;
    _listeners.erase(it);
    // Clearing the flag makes isCallable reject the listener in any snapshot still being iterated,
    // while that snapshot's own reference keeps it alive until the pass ends.
    listener->_isRegistered = false;
    listener->_node = nullptr;
    listener->release();
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
    if (!target) return;
    // Matches are collected first because removeEventListener erases from _listeners, which would
    // invalidate this loop.
    std::vector<EventListener*> removing;
    for (EventListener* l : _listeners)
        if (l->_node == target) removing.push_back(l);
    for (EventListener* l : removing) removeEventListener(l);
    if (recursive)
        for (Node* child : target->getChildren()) removeEventListenersForTarget(child, true);
}

void EventDispatcher::removeEventListenersForType(EventListener::Type type) {
    std::vector<EventListener*> removing;
    for (EventListener* l : _listeners)
        if (l->getType() == type) removing.push_back(l);
    for (EventListener* l : removing) removeEventListener(l);
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
    std::vector<EventListener*> removing;
    for (EventListener* l : _listeners)
        if (l->getType() == EventListener::Type::CUSTOM &&
            static_cast<EventListenerCustom*>(l)->getEventName() == eventName)
            removing.push_back(l);
    for (EventListener* l : removing) removeEventListener(l);
}

void EventDispatcher::removeAllEventListeners() {
    // Iterates a copy because each removal erases from _listeners.
    std::vector<EventListener*> removing = _listeners;
    for (EventListener* l : removing) removeEventListener(l);
}

bool EventDispatcher::hasEventListener(EventListener::Type type) const {
    // Disabled and paused listeners count too; only registration matters here.
    return std::any_of(_listeners.begin(), _listeners.end(),
                       [type](const EventListener* l) { return l->getType() == type; });
}

bool EventDispatcher::isCallable(const EventListener* listener) {
    // All three checks run before every handler call, so a listener removed, disabled or whose
    // node stopped running during a pass is skipped from then on.
    return listener->_isRegistered && listener->_isEnabled && !listener->isPaused();
}

std::vector<EventListener*> EventDispatcher::orderedListeners(
    const std::function<bool(const EventListener*)>& match) const {
    // Every match lands in exactly one bucket: having a node means scene graph, otherwise the sign
    // of the priority decides.
    std::vector<EventListener*> negative, sceneGraph, positive;
    for (EventListener* l : _listeners) {
        if (!match(l)) continue;
        if (l->_node)
            sceneGraph.push_back(l);
        else if (l->_fixedPriority < 0)
            negative.push_back(l);
        else
            positive.push_back(l);
    }
    auto byPriority = [](const EventListener* a, const EventListener* b) {
        return a->_fixedPriority < b->_fixedPriority;
    };
    // Stable sorts keep registration order among equal priorities. Example: priorities 3, -2, 1,
    // -2 registered in that order give negative [first -2, second -2] and positive [1, 3].
    std::stable_sort(negative.begin(), negative.end(), byPriority);
    std::stable_sort(positive.begin(), positive.end(), byPriority);

    // Without a roots provider the scene-graph bucket keeps registration order and is not filtered
    // by stage membership.
    if (!sceneGraph.empty() && _rootsProvider) {
        std::unordered_map<const Node*, int> visitOrder;
        int counter = 0;
        // Every root continues the same counter, so nodes under a later root rank above all nodes
        // under an earlier one.
        for (Node* root : _rootsProvider())
            if (root) collectVisitOrder(root, visitOrder, counter);
        // Nodes off the stage take no part.
        std::erase_if(sceneGraph, [&](const EventListener* l) { return !visitOrder.count(l->_node); });
        // Example: A and B at global z 0 with visit orders 3 and 7, plus C at global z 1, give C,
        // B, A. The at() lookups cannot miss because listeners whose node has no entry were erased
        // just before.
        std::stable_sort(sceneGraph.begin(), sceneGraph.end(), [&](const EventListener* a, const EventListener* b) {
            const float za = a->_node->getGlobalZOrder(), zb = b->_node->getGlobalZOrder();
            if (za != zb) return za > zb;
            return visitOrder.at(a->_node) > visitOrder.at(b->_node);
        });
    }

    std::vector<EventListener*> result;
    result.reserve(negative.size() + sceneGraph.size() + positive.size());
    result.insert(result.end(), negative.begin(), negative.end());
    result.insert(result.end(), sceneGraph.begin(), sceneGraph.end());
    result.insert(result.end(), positive.begin(), positive.end());
    // Each listener in the result carries an extra reference the caller must release; both
    // dispatch paths hand the result straight to RetainedList.
    for (EventListener* l : result) l->retain();
    return result;
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!event) return;
    switch (event->getType()) {
        case Event::Type::TOUCH: {
            auto* touchEvent = static_cast<EventTouch*>(event);
            // The claim cleanup below runs even while input is disabled.
            if (_inputEnabled) dispatchTouchEvent(touchEvent);
            // An ended touch is claimed by nobody any more, also where its end was not
            // delivered (input blocked, listener disabled or paused, propagation stopped).
            if (touchEvent->getEventCode() == EventTouch::EventCode::ENDED ||
                touchEvent->getEventCode() == EventTouch::EventCode::CANCELLED)
                for (EventListener* l : _listeners)
                    if (l->getType() == EventListener::Type::TOUCH_ONE_BY_ONE)
                        for (Touch* t : touchEvent->getTouches())
                            std::erase(static_cast<EventListenerTouchOneByOne*>(l)->_claimed, t);
            break;
        }
        case Event::Type::MOUSE:
            // Mouse, keyboard and focus events are dropped entirely while input is disabled.
            if (_inputEnabled) dispatchSimple(event, EventListener::Type::MOUSE);
            break;
        case Event::Type::KEYBOARD:
            if (_inputEnabled) dispatchSimple(event, EventListener::Type::KEYBOARD);
            break;
        case Event::Type::FOCUS:
            if (_inputEnabled) dispatchSimple(event, EventListener::Type::FOCUS);
            break;
        case Event::Type::CUSTOM:
            // Custom events ignore the input switch.
            dispatchSimple(event, EventListener::Type::CUSTOM);
            break;
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    // The event lives in this frame, so handlers get a pointer valid only during the call; the
    // user data is only stored on it, not owned.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

void EventDispatcher::dispatchSimple(Event* event, EventListener::Type type) {
    const std::string* customName = nullptr;
    // Custom listeners must also match the event's name; other types match on type alone.
    if (type == EventListener::Type::CUSTOM) customName = &static_cast<EventCustom*>(event)->getEventName();
    // The snapshot is taken once before any handler runs, so a listener a handler adds is not in
    // it.
    RetainedList listeners(orderedListeners([&](const EventListener* l) {
        if (l->getType() != type) return false;
        return !customName || static_cast<const EventListenerCustom*>(l)->getEventName() == *customName;
    }));
    for (EventListener* l : listeners.get()) {
        if (!isCallable(l)) continue;
        // Fixed-priority listeners give a null current target.
        event->setCurrentTarget(l->getAssociatedNode());
        switch (type) {
            case EventListener::Type::MOUSE: {
                auto* ml = static_cast<EventListenerMouse*>(l);
                auto* me = static_cast<EventMouse*>(event);
                switch (me->getMouseEventType()) {
                    case EventMouse::MouseEventType::MOUSE_DOWN:
                        if (ml->onMouseDown) ml->onMouseDown(me);
                        break;
                    case EventMouse::MouseEventType::MOUSE_UP:
                        if (ml->onMouseUp) ml->onMouseUp(me);
                        break;
                    case EventMouse::MouseEventType::MOUSE_MOVE:
                        if (ml->onMouseMove) ml->onMouseMove(me);
                        break;
                    case EventMouse::MouseEventType::MOUSE_SCROLL:
                        if (ml->onMouseScroll) ml->onMouseScroll(me);
                        break;
                    case EventMouse::MouseEventType::MOUSE_NONE:
                        break;
                }
                break;
            }
            case EventListener::Type::KEYBOARD: {
                auto* kl = static_cast<EventListenerKeyboard*>(l);
                auto* ke = static_cast<EventKeyboard*>(event);
                // One keyboard listener answers both directions; isPressed picks the handler.
                if (ke->isPressed()) {
                    if (kl->onKeyPressed) kl->onKeyPressed(ke->getKeyCode(), event);
                } else {
                    if (kl->onKeyReleased) kl->onKeyReleased(ke->getKeyCode(), event);
                }
                break;
            }
            case EventListener::Type::FOCUS: {
                auto* fl = static_cast<EventListenerFocus*>(l);
                auto* fe = static_cast<EventFocus*>(event);
                if (fl->onFocusChanged) fl->onFocusChanged(fe->getWidgetLoseFocus(), fe->getWidgetGetFocus());
                break;
            }
            case EventListener::Type::CUSTOM: {
                auto* cl = static_cast<EventListenerCustom*>(l);
                if (cl->_callback) cl->_callback(static_cast<EventCustom*>(event));
                break;
            }
            // dispatchEvent never sends touches here, so these cases only complete the switch.
            case EventListener::Type::TOUCH_ONE_BY_ONE:
            case EventListener::Type::TOUCH_ALL_AT_ONCE:
                break;
        }
        // Stopping takes effect after the current handler returns; later listeners in the snapshot
        // are skipped.
        if (event->isStopped()) break;
    }
    // Clearing the target leaves no node pointer on an event the caller may keep using.
    event->setCurrentTarget(nullptr);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
    const EventTouch::EventCode code = event->getEventCode();
    // remaining starts as every touch and loses each one a claiming, swallowing listener takes;
    // what is left goes to the all-at-once listeners.
    std::vector<Touch*> remaining = event->getTouches();

    {
        // The snapshot is scoped to this block so its references are released before the
        // all-at-once snapshot is built.
        RetainedList oneByOne(orderedListeners(
            [](const EventListener* l) { return l->getType() == EventListener::Type::TOUCH_ONE_BY_ONE; }));
        if (!oneByOne.get().empty()) {
            // A copy, so the loop keeps its touches even if a handler calls setTouches on the
            // event.
            const std::vector<Touch*> touches = event->getTouches();
            for (Touch* touch : touches) {
                // Each touch walks the whole ordered list on its own, so two touches in one event
                // can reach different listeners.
                for (EventListener* base : oneByOne.get()) {
                    auto* l = static_cast<EventListenerTouchOneByOne*>(base);
                    if (!isCallable(l)) continue;
                    event->setCurrentTarget(l->getAssociatedNode());
                    bool claimed = false;
                    if (code == EventTouch::EventCode::BEGAN) {
                        if (l->onTouchBegan) claimed = l->onTouchBegan(touch, event);
                        // The claim is recorded only if the listener is still registered after its
                        // handler, so one that removed itself in onTouchBegan holds no claim.
                        if (claimed && l->isRegistered()) l->_claimed.push_back(touch);
                    } else {
                        // Moves, ends and cancels reach only listeners holding the touch.
                        auto it = std::find(l->_claimed.begin(), l->_claimed.end(), touch);
                        if (it != l->_claimed.end()) {
                            claimed = true;
                            if (code == EventTouch::EventCode::MOVED) {
                                if (l->onTouchMoved) l->onTouchMoved(touch, event);
                            } else {
                                // The claim is dropped before the end or cancel handler runs, so
                                // that handler already sees the touch released.
                                l->_claimed.erase(it);
                                if (code == EventTouch::EventCode::ENDED) {
                                    if (l->onTouchEnded) l->onTouchEnded(touch, event);
                                } else if (l->onTouchCancelled) {
                                    l->onTouchCancelled(touch, event);
                                }
                            }
                        }
                    }
                    // Stopping ends the whole event: the other touches and all-at-once listeners
                    // get nothing.
                    if (event->isStopped()) {
                        event->setCurrentTarget(nullptr);
                        return;
                    }
                    // Example: swallowing L1 claims touch T on BEGAN, so T leaves remaining and no
                    // later one-by-one listener sees it; on the next MOVED L1 still holds T,
                    // counts as claimed and swallows it again.
                    if (claimed && l->isSwallowTouches()) {
                        std::erase(remaining, touch);
                        break;
                    }
                }
            }
        }
    }

    // When every touch was swallowed the all-at-once listeners are not consulted.
    if (remaining.empty()) {
        event->setCurrentTarget(nullptr);
        return;
    }
    // All-at-once listeners get the unswallowed touches for every event code, with no claim check.
    RetainedList allAtOnce(orderedListeners(
        [](const EventListener* l) { return l->getType() == EventListener::Type::TOUCH_ALL_AT_ONCE; }));
    for (EventListener* base : allAtOnce.get()) {
        auto* l = static_cast<EventListenerTouchAllAtOnce*>(base);
        if (!isCallable(l)) continue;
        event->setCurrentTarget(l->getAssociatedNode());
        switch (code) {
            case EventTouch::EventCode::BEGAN:
                if (l->onTouchesBegan) l->onTouchesBegan(remaining, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (l->onTouchesMoved) l->onTouchesMoved(remaining, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (l->onTouchesEnded) l->onTouchesEnded(remaining, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (l->onTouchesCancelled) l->onTouchesCancelled(remaining, event);
                break;
        }
        // Here stopping only skips the later all-at-once listeners.
        if (event->isStopped()) break;
    }
    event->setCurrentTarget(nullptr);
}

}  // namespace qv
