#pragma once
// The move, rotate and scale gizmo of the 3D views. The owner screen attaches it to one
// model item of its model list and places it at the item's centre; dragging a handle
// edits that item in the list directly and tells the owner through the scene base's hooks
// (selectModelItem after each applied step, checkPlatformOverrun on the plate,
// recordUndoStep once at the end of a drag that changed something).
//
// All handle geometry is built in the gizmo's local coordinates around its own origin into
// fixed arrays and drawn through child DrawNode3D nodes, so a gizmo can be built, attached
// and driven by touches without a GL context.
//
// Types: 0 move, 1 rotate about the vertical axis, 2 move with a plane handle, 3 scale.
// Handles (activeHandle): 1 centre cube (uniform scale), 2 X arrow, 3 Y arrow, 5/6/7 X/Y/Z
// scale, 8 the vertical-axis ring, 11 the plane (the item's own body, or the invisible
// square between the arrows). The Z arrow and the X and Y rings are never drawn and have no
// drag, so they are not pickable either.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/math/aabb.h"
#include "platform/math/ray.h"
#include "platform/math/vec.h"
#include "platform/scene/layer.h"
#include "shell/view3d/draw_node3d.h"

namespace qv {

class BaseScene;
class Camera;
class Label;
class ModelItem;

class TransCtrlSphere : public Layer {
public:
    enum Type { TYPE_MOVE = 0, TYPE_ROTATE = 1, TYPE_PLANE_MOVE = 2, TYPE_SCALE = 3 };
    enum Handle {
        HANDLE_NONE = 0,
        HANDLE_UNIFORM = 1,
        HANDLE_MOVE_X = 2,
        HANDLE_MOVE_Y = 3,
        HANDLE_SCALE_X = 5,
        HANDLE_SCALE_Y = 6,
        HANDLE_SCALE_Z = 7,
        HANDLE_RING_Z = 8,
        HANDLE_PLANE = 11,
    };
    static constexpr int kArrowPoints = 37;
    static constexpr int kScalePoints = 50;
    static constexpr int kRingPoints = 361;
    static constexpr int kTickPoints = 722;
    // A rotation step is applied in radians; the shown angle wraps at a full turn.
    static constexpr float kFullTurn = 6.2831855f;
    // Size limits of the scale drags (millimetres of the item's box).
    static constexpr float kAxisMinExtent = 10.0f, kAxisMaxExtent = 3500.0f;
    static constexpr float kUniformMinExtent = 5.0f, kUniformMaxExtent = 3200.0f;

    // Null when the set-up fails. models must outlive the gizmo.
    static TransCtrlSphere* create(BaseScene* owner, std::vector<ModelItem>& models);
    bool setupGizmo(BaseScene* owner, std::vector<ModelItem>& models);

    // A new type shows its nodes (empty until the next attach); the current type, nothing.
    void setGizmoType(int type);
    int getGizmoType() const { return _gizmoType; }
    // Attaches to item index of the model list, sizes the gizmo from the item and the
    // camera (when set) and rebuilds the handles of the current type.
    void attachGizmoToModel(int index);
    void setGizmoPosition(const Vec3& position);
    bool buildHandleGeometry();
    void rebuildPickBoxes();

    // Touch and key input (bound to the gizmo's own listeners).
    bool isTouchInside(Touch* touch);
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onKeyPressed(KeyCode keyCode, Event* event) override;
    // Releasing an arrow key after it moved the item ends one nudge: like the end of a
    // drag, it records one undo step (when recordUndoOnRelease is set), however long the
    // key was held.
    void onKeyReleased(KeyCode keyCode, Event* event) override;
    void onComeToForeground();

    // The drag steps: kind 0 X, 1 Y, 3 in the XY plane / 0 X, 1 Y, 2 Z, 3 uniform.
    void dragMove(int kind);
    void dragRotate();
    void dragScale(int kind);
    void applyMove(const Vec3& move);
    void translateHandleGeometry(const Vec3& move);
    Vec3 snapToRing(const Vec3& point, const Vec3& axis) const;
    int pickHandleBox(const Vec2& location) const;
    bool hitTestSelectedModel(const Vec2& location);
    // The world point under the view location at the depth of world point p.
    Vec3 unprojectTouch(const Vec3& p, const Vec2& location) const;
    Ray pickRay(const Vec2& location) const;
    Vec3 unprojectScreenPoint(const Vec3& locationWithDepth) const;

    // Written by the owner.
    Camera* camera = nullptr;
    bool recordUndoOnRelease = false;
    float handleSizeBase = 10.0f;
    float handleLengthBase = 80.0f;

    int getModelIndex() const { return _modelIndex; }
    int getActiveHandle() const { return _activeHandle; }
    bool isChangedDuringDrag() const { return _changedDuringDrag; }
    float getRadius() const { return _radius; }
    const Vec3& getCentre() const { return _centre; }
    const Vec3& getLocalOrigin() const { return _localOrigin; }
    float getAccumulatedAngle() const { return _accumulatedAngle; }
    const std::vector<AABB>& getPickBoxes() const { return _pickBoxes; }
    Label* getValueLabel() const { return _valueLabel; }
    Node* getValueBoard() const { return _valueBoard; }

    // The child nodes, in the order they are added.
    DrawNode3D* cubeNode() const { return _cubeNode; }
    DrawNode3D* arrowNode(int axis) const { return _arrowNodes[axis]; }
    DrawNode3D* scaleNode(int axis) const { return _scaleNodes[axis]; }
    DrawNode3D* ringNode(int axis) const { return _ringNodes[axis]; }  // 0 Z, 1 X, 2 Y
    DrawNode3D* guideLineNode() const { return _guideLineNode; }
    DrawNode3D* angleLineNode() const { return _angleLineNode; }
    DrawNode3D* tickNode(int axis) const { return _tickNodes[axis]; }  // 0 Z, 1 X, 2 Y

    // The stored point lists (local coordinates).
    const DrawVertex* arrowVertices(int axis) const { return &_arrowVertices[static_cast<std::size_t>(axis) * kArrowPoints]; }
    const DrawVertex* scaleVertices(int axis) const { return _scaleVertices[static_cast<std::size_t>(axis)].data(); }
    const DrawVertex* ringVertices(int axis) const { return _ringVertices[static_cast<std::size_t>(axis)].data(); }
    const DrawVertex* tickVertices(int axis) const { return _tickVertices[static_cast<std::size_t>(axis)].data(); }
    const DrawVertex* cubeVertices() const { return _cubeVertices.data(); }
    const DrawVertex* planeSquareVertices() const { return _planeSquare.data(); }

protected:
    TransCtrlSphere() = default;

    bool isPlate() const;
    bool hasValidItem() const;
    ModelItem* attachedItem();
    void buildArrowTemplate(float r1, float r2, float z0, float z1, float tip, std::array<Vec3, kArrowPoints>& out) const;
    // +Z of the template onto X (turned about Y), Y (turned about X) and Z (as it is).
    static void placeOnAxes(const Vec3* templ, int count, DrawVertex* x, DrawVertex* y, DrawVertex* z);
    void emptyNode(DrawNode3D* node);
    void fillNode(DrawNode3D* node, const DrawVertex* vertices, int count, const std::uint32_t* indices, int indexCount);
    void showTypeNodes(int type);

    BaseScene* _owner = nullptr;
    std::vector<ModelItem>* _models = nullptr;
    int _modelIndex = -1;
    bool _changedDuringDrag = false;
    bool _nudgedByKeys = false;  // an arrow key moved the item since the last release
    float _radius = 80.0f;
    int _gizmoType = TYPE_MOVE;
    int _activeHandle = HANDLE_NONE;
    Vec3 _centre;
    Vec3 _touchBeginWorld, _currentWorld, _previousWorld;
    Vec2 _touchBeginLocation, _currentLocation, _previousLocation;
    Vec3 _indicatorPoint;
    float _accumulatedAngle = 0.0f;

    std::array<Vec3, 8> _unitCube{};
    std::array<std::uint32_t, 180> _arrowIndices{};
    std::array<std::uint32_t, 36> _cubeIndices{};
    std::array<std::uint32_t, 288> _scaleIndices{};

    DrawNode3D* _cubeNode = nullptr;
    DrawNode3D* _arrowNodes[3] = {nullptr, nullptr, nullptr};
    DrawNode3D* _scaleNodes[3] = {nullptr, nullptr, nullptr};
    DrawNode3D* _ringNodes[3] = {nullptr, nullptr, nullptr};
    DrawNode3D* _guideLineNode = nullptr;
    DrawNode3D* _angleLineNode = nullptr;
    DrawNode3D* _tickNodes[3] = {nullptr, nullptr, nullptr};
    Label* _valueLabel = nullptr;
    Node* _valueBoard = nullptr;

    std::array<DrawVertex, 8> _cubeVertices{};
    std::array<DrawVertex, 3 * kArrowPoints> _arrowVertices{};
    std::array<std::array<DrawVertex, kScalePoints>, 3> _scaleVertices{};
    std::array<DrawVertex, 4> _planeSquare{};
    std::array<std::array<DrawVertex, kRingPoints>, 3> _ringVertices{};
    std::array<std::array<DrawVertex, kTickPoints>, 3> _tickVertices{};
    std::vector<AABB> _pickBoxes;

    Vec3 _axisX{1.0f, 0.0f, 0.0f}, _axisY{0.0f, 1.0f, 0.0f}, _axisZ{0.0f, 0.0f, 1.0f};
    Vec3 _localOrigin;
};

}  // namespace qv
