#pragma once
// A layer: a node that covers the window (content size = the window size, placed by its
// bottom-left corner) and offers overridable input handlers. The handlers do nothing
// (and onTouchBegan claims nothing) until a subclass overrides them and binds them to a
// listener, e.g. through the bind* helpers.

#include <vector>

#include "platform/event/event.h"
#include "platform/scene/node.h"

namespace qv {

class EventListenerTouchOneByOne;
class EventListenerTouchAllAtOnce;
class EventListenerKeyboard;

class Layer : public Node {
public:
    static Layer* create();
    bool init() override;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onKeyPressed(KeyCode keyCode, Event* event);
    virtual void onKeyReleased(KeyCode keyCode, Event* event);

    // A one-by-one touch listener calling this layer's four touch handlers, registered at
    // scene-graph priority on the layer.
    EventListenerTouchOneByOne* bindTouchOneByOne(bool swallowTouches);
    // An all-at-once touch listener calling this layer's four touches handlers.
    EventListenerTouchAllAtOnce* bindTouchAllAtOnce();
    // A keyboard listener calling onKeyPressed and onKeyReleased.
    EventListenerKeyboard* bindKeyboard();

protected:
    Layer();
};

}  // namespace qv
