#pragma once
// The scene-graph node.
//
// Children are kept ordered by local z order, then by the order they were added (a child
// whose z changes goes behind the others of its new z). A parent retains its children.
// Lookups by name or tag look at direct children only.
//
// Node-to-parent transform: translate(position) * rotate * scale * translate(-anchor in
// points); a node that ignores the anchor for its position (Layer, Scene) is placed by its
// bottom-left corner instead: translate(position + anchor in points) first. An explicit
// transform given with setNodeToParentTransform replaces the computed one until the next
// position, rotation, scale, anchor or size change; an additional transform (if set) is
// applied after either: nodeToParent = computed-or-explicit * additional.
//
// Rotation: setRotation(deg) turns clockwise in the x-y plane (about -z);
// setRotation3D((x, y, z) deg) applies x first, then y, then z (z clockwise as above);
// setRotationQuat sets the rotation directly.
//
// Life cycle: onEnter when the node joins a running scene (the node first, then its
// children), onEnterTransitionDidFinish after a scene transition (or at once when there
// is none), onExitTransitionDidStart and onExit when it leaves (children first for onExit).
// cleanup stops the node's actions, timers and event listeners, and those of its
// children. Timers and actions of a node that is not running are paused.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/ref.h"
#include "platform/base/scheduler.h"
#include "platform/math/color.h"
#include "platform/math/mat4.h"
#include "platform/math/quaternion.h"
#include "platform/math/rect.h"
#include "platform/math/vec.h"

namespace qv {

class Action;
class ActionManager;
class Camera;
class EventDispatcher;
class Renderer;
class Scene;
class Touch;

// Bits of a node's camera mask; a camera draws the nodes whose mask holds its flag.
enum class CameraFlag : unsigned short {
    DEFAULT = 1,
    USER1 = 1 << 1,
    USER2 = 1 << 2,
    USER3 = 1 << 3,
    USER4 = 1 << 4,
    USER5 = 1 << 5,
    USER6 = 1 << 6,
    USER7 = 1 << 7,
    USER8 = 1 << 8,
};

class Node : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    static Node* create();
    virtual bool init() { return true; }
    ~Node() override;

    // ---- hierarchy ----
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // Direct children only; null when none matches (the first match in child order).
    // Containers that hold their content in an inner node (scroll views) answer for it.
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    template <class T>
    T getChildByName(const std::string& name) const { return dynamic_cast<T>(getChildByName(name)); }
    virtual const std::vector<Node*>& getChildren() const { return _children; }
    std::size_t getChildrenCount() const { return getChildren().size(); }
    Node* getParent() const { return _parent; }
    // The scene above this node (this node when it is a scene), or null.
    Scene* getScene() const;

    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);

    // ---- identity ----
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    // ---- order and visibility ----
    int getLocalZOrder() const { return _localZOrder; }
    void setLocalZOrder(int z);
    float getGlobalZOrder() const { return _globalZOrder; }
    void setGlobalZOrder(float z) { _globalZOrder = z; }
    bool isVisible() const { return _visible; }
    virtual void setVisible(bool visible) { _visible = visible; }
    unsigned short getCameraMask() const { return _cameraMask; }
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);

    // ---- geometry ----
    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return _position; }
    void getPosition(float* x, float* y) const { *x = _position.x; *y = _position.y; }
    void setPositionX(float x) { setPosition(Vec2(x, _position.y)); }
    void setPositionY(float y) { setPosition(Vec2(_position.x, y)); }
    float getPositionX() const { return _position.x; }
    float getPositionY() const { return _position.y; }
    virtual void setPositionZ(float z);
    float getPositionZ() const { return _positionZ; }
    virtual void setPosition3D(const Vec3& position);
    Vec3 getPosition3D() const { return {_position.x, _position.y, _positionZ}; }

    virtual void setRotation(float degrees);
    float getRotation() const { return _rotation3D.z; }
    virtual void setRotation3D(const Vec3& degrees);
    Vec3 getRotation3D() const { return _rotation3D; }
    virtual void setRotationQuat(const Quaternion& q);
    Quaternion getRotationQuat() const { return _rotationQuat; }

    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    void setScaleX(float s);
    void setScaleY(float s);
    void setScaleZ(float s);
    // The x scale when x and y scales are equal (the usual case).
    float getScale() const { return _scaleX; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    float getScaleZ() const { return _scaleZ; }

    virtual void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    Vec2 getAnchorPointInPoints() const {
        return {_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height};
    }
    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return _contentSize; }
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
    // The content rectangle in the parent's space (axis-aligned around the transformed corners).
    virtual Rect getBoundingBox() const;

    // ---- transforms ----
    virtual Mat4 getNodeToParentTransform() const;
    // Replaces the computed transform until the next geometry change.
    virtual void setNodeToParentTransform(const Mat4& transform);
    // Applied after the node's own transform; null removes it.
    void setAdditionalTransform(const Mat4* additional);
    void setAdditionalTransform(const Mat4& additional) { setAdditionalTransform(&additional); }
    Mat4 getParentToNodeTransform() const { return getNodeToParentTransform().getInversed(); }
    Mat4 getNodeToWorldTransform() const;
    Mat4 getWorldToNodeTransform() const { return getNodeToWorldTransform().getInversed(); }
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    // The same, relative to the anchor point.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const { return convertToNodeSpace(worldPoint) - getAnchorPointInPoints(); }
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const { return convertToWorldSpace(nodePoint + getAnchorPointInPoints()); }
    Vec2 convertTouchToNodeSpace(const Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(const Touch* touch) const;

    // ---- colour and opacity ----
    // The displayed values are the own values times the parent's displayed values when
    // the parent cascades (divided by 255), else the own values.
    virtual void setOpacity(std::uint8_t opacity);
    std::uint8_t getOpacity() const { return _realOpacity; }
    std::uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void updateDisplayedOpacity(std::uint8_t parentOpacity);
    void setCascadeOpacityEnabled(bool enabled);
    bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return _realColor; }
    const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void updateDisplayedColor(const Color3B& parentColor);
    void setCascadeColorEnabled(bool enabled);
    bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }

    // ---- life cycle ----
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    virtual void cleanup();
    bool isRunning() const { return _running; }

    // ---- scheduling (keys are per node) ----
    void schedule(std::function<void(float)> callback, const std::string& key);
    void schedule(std::function<void(float)> callback, float interval, const std::string& key);
    void schedule(std::function<void(float)> callback, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void unscheduleAllCallbacks();
    // Calls update(dt) every frame.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt);

    // ---- actions ----
    Action* runAction(Action* action);
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    void stopAllActions();
    Action* getActionByTag(int tag) const;
    std::size_t getNumberOfRunningActions() const;
    std::size_t getNumberOfRunningActionsByTag(int tag) const;

    // ---- drawing ----
    // Visits the subtree for the current camera pass: invisible nodes are skipped with
    // their subtree; children with a negative local z come before the node's own draw.
    virtual void visit(Renderer& renderer, const Mat4& parentTransform, std::uint32_t parentFlags);
    // Adds the node's render commands; the base node draws nothing.
    virtual void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags);
    // Whether the camera currently visiting may draw this node (camera mask).
    bool isVisitableByVisitingCamera() const;

    Scheduler* getScheduler() const;
    EventDispatcher* getEventDispatcher() const;
    ActionManager* getActionManager() const;

protected:
    Node();
    void setParent(Node* parent) { _parent = parent; }
    void insertChild(Node* child, int localZOrder);
    void geometryChanged() { _hasExplicitTransform = false; }
    Mat4 computeNodeToParentTransform() const;

    std::vector<Node*> _children;
    Node* _parent = nullptr;
    std::string _name;
    int _tag = INVALID_TAG;
    int _localZOrder = 0;
    float _globalZOrder = 0.0f;
    bool _visible = true;
    unsigned short _cameraMask = 1;

    Vec2 _position;
    float _positionZ = 0.0f;
    Vec3 _rotation3D;  // degrees, z clockwise
    Quaternion _rotationQuat;
    float _scaleX = 1.0f, _scaleY = 1.0f, _scaleZ = 1.0f;
    Vec2 _anchorPoint;
    Size _contentSize;
    bool _ignoreAnchorPointForPosition = false;

    bool _hasExplicitTransform = false;
    Mat4 _explicitTransform;
    bool _hasAdditionalTransform = false;
    Mat4 _additionalTransform;

    std::uint8_t _realOpacity = 255, _displayedOpacity = 255;
    Color3B _realColor = Color3B::WHITE, _displayedColor = Color3B::WHITE;
    bool _cascadeOpacityEnabled = false, _cascadeColorEnabled = false;

    bool _running = false;
    bool _transitionFinished = false;
};

}  // namespace qv
