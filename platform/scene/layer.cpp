/*
 * Provides a full-window node that can link touch and keyboard listeners to its own handler
 * members. init sizes the layer to the director's window size. Each bind* call creates a listener
 * whose callbacks forward to this layer's on* members, registers it with the director's event
 * dispatcher at scene-graph priority for this node, and returns it so the caller can adjust it.
 */
#include "platform/scene/layer.h"

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/scene/director.h"

namespace qv {

Layer::Layer() {
    // The layer is placed by its lower-left corner, whatever its anchor point is.
    _ignoreAnchorPointForPosition = true;
    _anchorPoint = Vec2(0.5f, 0.5f);
}

Layer* Layer::create() {
    auto* layer = new (std::nothrow) Layer();
    if (layer && layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool Layer::init() {
    // Uses the design size at creation time; a later window resize does not change it here.
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

// Returning false means a one-by-one listener does not take the touch, so the moved, ended and
// cancelled handlers never fire for it.
bool Layer::onTouchBegan(Touch*, Event*) { return false; }
void Layer::onTouchMoved(Touch*, Event*) {}
void Layer::onTouchEnded(Touch*, Event*) {}
void Layer::onTouchCancelled(Touch*, Event*) {}
void Layer::onTouchesBegan(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesMoved(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesEnded(const std::vector<Touch*>&, Event*) {}
void Layer::onTouchesCancelled(const std::vector<Touch*>&, Event*) {}
void Layer::onKeyPressed(KeyCode, Event*) {}
void Layer::onKeyReleased(KeyCode, Event*) {}

EventListenerTouchOneByOne* Layer::bindTouchOneByOne(bool swallowTouches) {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(swallowTouches);
    // The lambdas capture this, so the listener must not outlive the layer; registering with
    // scene-graph priority ties the listener to this node.
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return listener;
}

// An all-at-once listener has no began result: it receives every touch in the event and cannot
// swallow any.
EventListenerTouchAllAtOnce* Layer::bindTouchAllAtOnce() {
    auto* listener = EventListenerTouchAllAtOnce::create();
    listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
    listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
    listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return listener;
}

EventListenerKeyboard* Layer::bindKeyboard() {
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyPressed = [this](KeyCode k, Event* e) { onKeyPressed(k, e); };
    listener->onKeyReleased = [this](KeyCode k, Event* e) { onKeyReleased(k, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return listener;
}

}  // namespace qv
