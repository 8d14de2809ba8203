/*
 * Implements the scene-graph node. Each node holds a retained, z-ordered child list and builds its
 * transform from position, rotation, scale and anchor. Colour and opacity cascade down to
 * children. Life-cycle, timer and action calls go to the Director's shared scheduler, action
 * manager and event dispatcher, with the node as target. Adding a child to a running node enters
 * it at once, and removing one runs the exit callbacks and the optional cleanup before the
 * parent's reference is dropped. Geometry setters only store values and drop any explicit
 * transform, and matrices are computed when getNodeToParentTransform or visit needs them.
 */
#include "platform/scene/node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/actions/action_manager.h"
#include "platform/event/event_dispatcher.h"
#include "platform/event/touch.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"
#include "platform/scene/scene.h"
#include "platform/math/angles.h"

namespace qv {

namespace {

// Builds the rotation as qz * qy * qx, so x is applied first, then y, then z; z is negated so a
// positive angle turns clockwise, matching setRotation.
Quaternion quatFromEulerDegrees(const Vec3& deg) {
    const Quaternion qx(Vec3::UNIT_X, deg.x * kDegToRad);
    const Quaternion qy(Vec3::UNIT_Y, deg.y * kDegToRad);
    const Quaternion qz(Vec3::UNIT_Z, -deg.z * kDegToRad);
    return qz * qy * qx;
}

// Inverse of quatFromEulerDegrees: extracts roll, pitch and yaw from a unit quaternion and negates
// yaw back to the clockwise convention.
Vec3 eulerDegreesFromQuat(const Quaternion& q) {
    const float roll = std::atan2(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    // Rounding can push the sine slightly past plus or minus 1 near a 90-degree pitch; clamping
    // keeps asin from returning NaN.
    const float sinPitch = std::clamp(2.0f * (q.w * q.y - q.z * q.x), -1.0f, 1.0f);
    const float pitch = std::asin(sinPitch);
    const float yaw = std::atan2(2.0f * (q.w * q.z + q.x * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    return {roll * kRadToDeg, pitch * kRadToDeg, -yaw * kRadToDeg};
}

// Multiplies in unsigned so the product (up to 65025) does not overflow a byte; for example 128
// and 128 give 16384 / 255 = 64, and a parent value of 255 leaves the own value unchanged.
std::uint8_t scaleChannel(std::uint8_t own, std::uint8_t parent) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(own) * parent / 255u);
}
}  // namespace

Node::Node() {
    _realColor = Color3B::WHITE;
    _displayedColor = Color3B::WHITE;
}

Node* Node::create() {
    // nothrow new yields null instead of throwing; a null allocation or a failed init ends in
    // delete, which does nothing on null, and a null return.
    Node* node = new (std::nothrow) Node();
    if (node && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

// Drops every action, timer and listener registered with this node as target, so none of them is
// called on a destroyed node.
Node::~Node() {
    Director* director = Director::getInstance();
    director->getActionManager()->removeAllActionsFromTarget(this);
    director->getScheduler()->unscheduleAllForTarget(this);
    director->getEventDispatcher()->removeEventListenersForTarget(this);
    // Each child's parent link is cleared before the reference taken in addChild is released.
    for (Node* child : _children) {
        child->_parent = nullptr;
        child->release();
    }
    _children.clear();
}

Scheduler* Node::getScheduler() const { return Director::getInstance()->getScheduler(); }
EventDispatcher* Node::getEventDispatcher() const { return Director::getInstance()->getEventDispatcher(); }
ActionManager* Node::getActionManager() const { return Director::getInstance()->getActionManager(); }

// ---------------------------------------------------------------- hierarchy

void Node::insertChild(Node* child, int localZOrder) {
    // Expects _children already sorted by z; upper_bound finds the first child with a greater z,
    // so the new child lands after all children of equal z. For example, with z values [0, 0, 2],
    // inserting at z 0 gives index 2.
    child->_localZOrder = localZOrder;
    auto pos = std::upper_bound(_children.begin(), _children.end(), localZOrder,
                                [](int z, const Node* n) { return z < n->_localZOrder; });
    _children.insert(pos, child);
}

// Uses the child's current local z, so a z set before adding is kept.
void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0); }

void Node::addChild(Node* child, int localZOrder) {
    if (!child) return;
    // A node can have only one parent; it must be removed from the old one before it can be added
    // elsewhere.
    if (child->_parent) {
        std::fprintf(stderr, "Node::addChild: child already has a parent, ignored\n");
        return;
    }
    if (child == this) return;
    // The parent's reference, dropped again in removeChild, removeAllChildrenWithCleanup or the
    // destructor.
    child->retain();
    insertChild(child, localZOrder);
    child->_parent = this;
    // The new child's displayed values are refreshed from this node when it cascades, else from
    // 255 and white, which leave the child's own values.
    child->updateDisplayedOpacity(_cascadeOpacityEnabled ? _displayedOpacity : 255);
    child->updateDisplayedColor(_cascadeColorEnabled ? _displayedColor : Color3B::WHITE);
    // A child joining a running node is entered at once, and gets the transition-finished call
    // only if this node already got it.
    if (_running) {
        child->onEnter();
        if (_transitionFinished) child->onEnterTransitionDidFinish();
    }
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) return;
    child->setTag(tag);
    addChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!child) return;
    child->setName(name);
    addChild(child, localZOrder);
}

Node* Node::getChildByTag(int tag) const {
    for (Node* child : _children)
        if (child->_tag == tag) return child;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* child : _children)
        if (child->_name == name) return child;
    return nullptr;
}

Scene* Node::getScene() const {
    for (const Node* n = this; n; n = n->_parent)
        if (auto* scene = dynamic_cast<const Scene*>(n)) return const_cast<Scene*>(scene);
    return nullptr;
}

void Node::removeChild(Node* child, bool cleanup) {
    auto it = std::find(_children.begin(), _children.end(), child);
    // Not a direct child: nothing happens, with no callbacks and no release.
    if (it == _children.end()) return;
    _children.erase(it);
    // The child leaves the list first, so exit callbacks that look at this node's children no
    // longer see it.
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (cleanup) child->cleanup();
    // Once detached, the child's displayed opacity and colour return to its own values.
    child->_parent = nullptr;
    child->updateDisplayedOpacity(255);
    child->updateDisplayedColor(Color3B::WHITE);
    // Released last so the child stays alive through its exit and cleanup calls.
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    if (Node* child = getChildByName(name)) removeChild(child, cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    std::vector<Node*> removing;
    // Swapping into a local empties _children before any callback runs, so callbacks that add or
    // remove children do not disturb this loop.
    removing.swap(_children);
    for (Node* child : removing) {
        if (_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) child->cleanup();
        child->_parent = nullptr;
        child->release();
    }
}

void Node::reorderChild(Node* child, int localZOrder) {
    // Erased and reinserted even when z is unchanged, so the child moves behind the others of its
    // z.
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    _children.erase(it);
    insertChild(child, localZOrder);
}

void Node::setLocalZOrder(int z) {
    // With a parent, insertChild stores the new z while keeping the parent's list sorted; writing
    // the field alone would break that order.
    if (_parent)
        _parent->reorderChild(this, z);
    else
        _localZOrder = z;
}

void Node::setCameraMask(unsigned short mask, bool applyChildren) {
    _cameraMask = mask;
    // Recursion covers the whole subtree, since each child also passes true.
    if (applyChildren)
        for (Node* child : _children) child->setCameraMask(mask, true);
}

// ---------------------------------------------------------------- geometry

void Node::setPosition(const Vec2& position) {
    _position = position;
    // Every geometry setter ends in geometryChanged, which drops an explicit transform set with
    // setNodeToParentTransform.
    geometryChanged();
}

void Node::setPositionZ(float z) {
    _positionZ = z;
    geometryChanged();
}

void Node::setPosition3D(const Vec3& position) {
    // setPosition stores x and y and calls geometryChanged, which also covers the z change.
    _positionZ = position.z;
    setPosition(Vec2(position.x, position.y));
}

void Node::setRotation(float degrees) {
    // Only the z angle changes; the quaternion is rebuilt from all three stored angles.
    _rotation3D.z = degrees;
    _rotationQuat = quatFromEulerDegrees(_rotation3D);
    geometryChanged();
}

void Node::setRotation3D(const Vec3& degrees) {
    _rotation3D = degrees;
    _rotationQuat = quatFromEulerDegrees(_rotation3D);
    geometryChanged();
}

void Node::setRotationQuat(const Quaternion& q) {
    _rotationQuat = q;
    // Keeps the stored angles in step so getRotation and getRotation3D report the new rotation.
    _rotation3D = eulerDegreesFromQuat(q);
    geometryChanged();
}

void Node::setScale(float scale) {
    // The single-value form also sets the z scale; the two-value form below leaves it.
    _scaleX = _scaleY = _scaleZ = scale;
    geometryChanged();
}

void Node::setScale(float scaleX, float scaleY) {
    _scaleX = scaleX;
    _scaleY = scaleY;
    geometryChanged();
}

void Node::setScaleX(float s) {
    _scaleX = s;
    geometryChanged();
}

void Node::setScaleY(float s) {
    _scaleY = s;
    geometryChanged();
}

void Node::setScaleZ(float s) {
    _scaleZ = s;
    geometryChanged();
}

void Node::setAnchorPoint(const Vec2& anchor) {
    _anchorPoint = anchor;
    geometryChanged();
}

void Node::setContentSize(const Size& size) {
    _contentSize = size;
    geometryChanged();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    _ignoreAnchorPointForPosition = ignore;
    geometryChanged();
}

Mat4 Node::computeNodeToParentTransform() const {
    // The anchor in points is the normalised anchor times the content size.
    const Vec2 anchor = getAnchorPointInPoints();
    Vec3 translation(_position.x, _position.y, _positionZ);
    // Example: size 100 x 50 with anchor (0.5, 0.5) gives (50, 25). At position (200, 100), an
    // ordinary node's corner (0, 0) maps to (150, 75). A node that ignores the anchor translates
    // by (250, 125), so its corner lands on (200, 100).
    if (_ignoreAnchorPointForPosition) {
        translation.x += anchor.x;
        translation.y += anchor.y;
    }
    // Applied right to left on a point: shift by minus the anchor, scale, rotate, then translate.
    // Identity rotation, unit scale and a zero anchor are skipped.
    Mat4 m = Mat4::createTranslation(translation);
    if (!_rotationQuat.isIdentity()) m = m * Mat4::createRotation(_rotationQuat);
    if (_scaleX != 1.0f || _scaleY != 1.0f || _scaleZ != 1.0f) m = m * Mat4::createScale(_scaleX, _scaleY, _scaleZ);
    if (!anchor.isZero()) m = m * Mat4::createTranslation(-anchor.x, -anchor.y, 0.0f);
    return m;
}

Mat4 Node::getNodeToParentTransform() const {
    // An explicit transform wins over the computed one; the additional one, if set, is multiplied
    // on the right of either.
    Mat4 m = _hasExplicitTransform ? _explicitTransform : computeNodeToParentTransform();
    if (_hasAdditionalTransform) m = m * _additionalTransform;
    return m;
}

void Node::setNodeToParentTransform(const Mat4& transform) {
    _explicitTransform = transform;
    _hasExplicitTransform = true;
}

void Node::setAdditionalTransform(const Mat4* additional) {
    // Null clears only the flag; the stored matrix is kept but ignored.
    _hasAdditionalTransform = additional != nullptr;
    if (additional) _additionalTransform = *additional;
}

Mat4 Node::getNodeToWorldTransform() const {
    Mat4 m = getNodeToParentTransform();
    // Each ancestor's transform goes on the left, up to and including the root, the same
    // composition visit uses with parentTransform * nodeToParent.
    for (const Node* p = _parent; p; p = p->_parent) m = p->getNodeToParentTransform() * m;
    return m;
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
    // The point is taken at z 0, and the resulting z is dropped.
    const Vec3 p = getWorldToNodeTransform().transformPoint(Vec3(worldPoint.x, worldPoint.y, 0.0f));
    return {p.x, p.y};
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
    const Vec3 p = getNodeToWorldTransform().transformPoint(Vec3(nodePoint.x, nodePoint.y, 0.0f));
    return {p.x, p.y};
}

Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const { return convertToNodeSpace(touch->getLocation()); }

Vec2 Node::convertTouchToNodeSpaceAR(const Touch* touch) const { return convertToNodeSpaceAR(touch->getLocation()); }

Rect Node::getBoundingBox() const {
    const Mat4 m = getNodeToParentTransform();
    const float w = _contentSize.width, h = _contentSize.height;
    // The four content corners are mapped to parent space, and the min and max of their x and y
    // give the axis-aligned box, so a rotated node gets a box larger than its content.
    const Vec3 corners[4] = {m.transformPoint(Vec3(0, 0, 0)), m.transformPoint(Vec3(w, 0, 0)),
                             m.transformPoint(Vec3(0, h, 0)), m.transformPoint(Vec3(w, h, 0))};
    float x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const Vec3& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// ---------------------------------------------------------------- colour and opacity

void Node::setOpacity(std::uint8_t opacity) {
    _realOpacity = opacity;
    // The parent's displayed opacity counts only when that parent cascades; a root or a
    // non-cascading parent passes 255.
    updateDisplayedOpacity(_parent && _parent->_cascadeOpacityEnabled ? _parent->_displayedOpacity : 255);
}

void Node::updateDisplayedOpacity(std::uint8_t parentOpacity) {
    // Example: a cascading parent showing 128 and an own opacity of 128 give 64; the new value is
    // then pushed down the subtree.
    _displayedOpacity = scaleChannel(_realOpacity, parentOpacity);
    for (Node* child : _children) child->updateDisplayedOpacity(_cascadeOpacityEnabled ? _displayedOpacity : 255);
}

void Node::setCascadeOpacityEnabled(bool enabled) {
    // An unchanged flag has nothing to push.
    if (_cascadeOpacityEnabled == enabled) return;
    _cascadeOpacityEnabled = enabled;
    // Turning cascade off passes 255, so the children return to their own values.
    for (Node* child : _children) child->updateDisplayedOpacity(enabled ? _displayedOpacity : 255);
}

void Node::setColor(const Color3B& color) {
    _realColor = color;
    updateDisplayedColor(_parent && _parent->_cascadeColorEnabled ? _parent->_displayedColor : Color3B::WHITE);
}

void Node::updateDisplayedColor(const Color3B& parentColor) {
    // Each channel is scaled the same way as opacity; a white parent colour leaves the own colour.
    _displayedColor = Color3B(scaleChannel(_realColor.r, parentColor.r), scaleChannel(_realColor.g, parentColor.g),
                              scaleChannel(_realColor.b, parentColor.b));
    for (Node* child : _children) child->updateDisplayedColor(_cascadeColorEnabled ? _displayedColor : Color3B::WHITE);
}

void Node::setCascadeColorEnabled(bool enabled) {
    if (_cascadeColorEnabled == enabled) return;
    _cascadeColorEnabled = enabled;
    for (Node* child : _children) child->updateDisplayedColor(enabled ? _displayedColor : Color3B::WHITE);
}

// ---------------------------------------------------------------- life cycle

void Node::onEnter() {
    // The transition flag resets so onEnterTransitionDidFinish must follow; resuming the scheduler
    // target starts timers that were scheduled paused while the node was not running.
    _transitionFinished = false;
    _running = true;
    getScheduler()->resumeTarget(this);
    // Iterates a copy because a child's onEnter may add or remove siblings. Children no longer
    // attached here are skipped, and so are children already entered, such as ones added during
    // this loop, which addChild enters at once.
    const std::vector<Node*> children = _children;
    for (Node* child : children)
        if (child->_parent == this && !child->_running) child->onEnter();
}

void Node::onEnterTransitionDidFinish() {
    _transitionFinished = true;
    const std::vector<Node*> children = _children;
    for (Node* child : children)
        if (child->_parent == this) child->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart() {
    const std::vector<Node*> children = _children;
    for (Node* child : children)
        if (child->_parent == this) child->onExitTransitionDidStart();
}

void Node::onExit() {
    const std::vector<Node*> children = _children;
    // Children exit before this node, the reverse of onEnter; then this node's timers pause and it
    // stops running.
    for (Node* child : children)
        if (child->_parent == this && child->_running) child->onExit();
    getScheduler()->pauseTarget(this);
    _running = false;
}

void Node::cleanup() {
    // Stops this node's own actions, timers and listeners first, then does the same for each child
    // still attached.
    stopAllActions();
    unscheduleAllCallbacks();
    getEventDispatcher()->removeEventListenersForTarget(this);
    const std::vector<Node*> children = _children;
    for (Node* child : children)
        if (child->_parent == this) child->cleanup();
}

// ---------------------------------------------------------------- scheduling

void Node::schedule(std::function<void(float)> callback, const std::string& key) {
    // Interval 0 and no delay, repeating forever.
    schedule(std::move(callback), 0.0f, Scheduler::kRepeatForever, 0.0f, key);
}

void Node::schedule(std::function<void(float)> callback, float interval, const std::string& key) {
    schedule(std::move(callback), interval, Scheduler::kRepeatForever, 0.0f, key);
}

void Node::schedule(std::function<void(float)> callback, float interval, unsigned int repeat, float delay,
                    const std::string& key) {
    // The timer is scheduled paused when the node is not running, and onEnter resumes it; the key
    // identifies the timer for unschedule and isScheduled.
    getScheduler()->schedule(std::move(callback), this, interval, repeat, delay, !_running, key);
}

void Node::scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key) {
    // Repeat count 0 and interval 0, starting after the delay.
    schedule(std::move(callback), 0.0f, 0, delay, key);
}

void Node::unschedule(const std::string& key) { getScheduler()->unschedule(key, this); }

bool Node::isScheduled(const std::string& key) const { return getScheduler()->isScheduled(key, this); }

void Node::unscheduleAllCallbacks() { getScheduler()->unscheduleAllForTarget(this); }

void Node::scheduleUpdate() { scheduleUpdateWithPriority(0); }

void Node::scheduleUpdateWithPriority(int priority) {
    // The update is paused like timers when the node is not running; the lambda calls the virtual
    // update, so subclasses override update rather than schedule their own callback.
    getScheduler()->scheduleUpdate([this](float dt) { update(dt); }, this, priority, !_running);
}

void Node::unscheduleUpdate() { getScheduler()->unscheduleUpdate(this); }

void Node::update(float) {}

// ---------------------------------------------------------------- actions

Action* Node::runAction(Action* action) {
    // Returns its argument so calls can be chained.
    getActionManager()->addAction(action, this);
    return action;
}

void Node::stopAction(Action* action) { getActionManager()->removeAction(action); }
void Node::stopActionByTag(int tag) { getActionManager()->removeActionByTag(tag, this); }
void Node::stopAllActionsByTag(int tag) { getActionManager()->removeAllActionsByTag(tag, this); }
void Node::stopAllActions() { getActionManager()->removeAllActionsFromTarget(this); }
Action* Node::getActionByTag(int tag) const { return getActionManager()->getActionByTag(tag, this); }
std::size_t Node::getNumberOfRunningActions() const { return getActionManager()->getNumberOfRunningActionsInTarget(this); }
std::size_t Node::getNumberOfRunningActionsByTag(int tag) const {
    return getActionManager()->getNumberOfRunningActionsByTag(tag, this);
}

// ---------------------------------------------------------------- drawing

bool Node::isVisitableByVisitingCamera() const {
    const Camera* camera = Camera::getVisitingCamera();
    // With no visiting camera, every node passes; otherwise the camera's flag bit must be set in
    // the mask. Example: mask 1 (DEFAULT) under a USER1 camera (flag 2) gives 2 & 1 = 0, so the
    // node is not drawn.
    return !camera || (static_cast<unsigned short>(camera->getCameraFlag()) & _cameraMask) != 0;
}

void Node::visit(Renderer& renderer, const Mat4& parentTransform, std::uint32_t parentFlags) {
    // An invisible node skips its whole subtree, children included.
    if (!_visible) return;
    const Mat4 transform = parentTransform * getNodeToParentTransform();
    std::size_t i = 0;
    // Since children are sorted by z, those with a negative z form a prefix that is visited before
    // this node's draw, and the rest follow after it. The camera mask gates only this node's draw,
    // not the children's visits.
    for (; i < _children.size() && _children[i]->_localZOrder < 0; ++i)
        _children[i]->visit(renderer, transform, parentFlags);
    if (isVisitableByVisitingCamera()) draw(renderer, transform, parentFlags);
    for (; i < _children.size(); ++i) _children[i]->visit(renderer, transform, parentFlags);
}

void Node::draw(Renderer&, const Mat4&, std::uint32_t) {}

}  // namespace qv
