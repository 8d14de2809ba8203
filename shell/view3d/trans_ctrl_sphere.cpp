/*
 * Puts a transform gizmo around one item of a model list and turns touches and arrow keys into
 * moves, rotations and scales of that item. setupGizmo makes the draw nodes and index tables once.
 * attachGizmoToModel and buildHandleGeometry then size and fill the handles for the current
 * _gizmoType; their vertices lie in the node's local space, and _centre holds the node's world
 * position. A touch is claimed in onTouchBegan only when isTouchInside sets _activeHandle, which
 * onTouchMoved routes to dragMove, dragRotate or dragScale, each measuring from the previous
 * location and world point. onTouchEnded and key release restore the handles and may record an
 * undo step.
 */
#include "shell/view3d/trans_ctrl_sphere.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "builders/model_item.h"
#include "geometry/primitives.h"
#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/touch.h"
#include "platform/math/mat4.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"
#include "platform/scene/keyboard.h"
#include "platform/text/label.h"
#include "shell/view3d/base_scene.h"

namespace qv {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegree = kPi / 180.0f;
const Color4B kWhite(255, 255, 255, 255);
// Colours of the X, Y and Z handles while they are dragged.
const Color4B kRedHighlight(230, 70, 70, 255);
const Color4B kGreenHighlight(70, 230, 70, 255);
const Color4B kBlueHighlight(70, 70, 230, 255);
const Color4B kTickColor(60, 30, 30, 255);
// Ring points closer than this to the touch (view pixels) pick the ring.
constexpr float kRingPickPixels = 40.0f;

// The angle between two vectors with the guards the drags rely on: a right angle when
// either is (nearly) zero, and a cosine clamped into range.
float guardedAngle(const Vec3& a, const Vec3& b) {
    const float lengths = a.length() * b.length();
    if (lengths < 1e-6f) return kPi / 2.0f;
    const float c = a.dot(b) / lengths;
    // Rounding can push the ratio for nearly parallel or opposite vectors just past 1 or -1, where
    // acos would give NaN.
    if (c > 1.0f) return 0.0f;
    if (c < -1.0f) return kPi;
    return std::acos(c);
}

// How far an axis is from the view direction: the sine of the angle between them.
float axisSine(const Vec3& axis, const Vec3& view) {
    // The dot product is the cosine only for unit vectors. Example: an axis at 60 degrees from the
    // view gives c 0.5 and a sine of about 0.866; the max keeps rounding from taking the root of a
    // negative.
    const float c = axis.dot(view);
    return std::sqrt(std::max(0.0f, 1.0f - c * c));
}

// Grows the box by each vertex position in turn; with count zero the box stays as AABB constructs
// it.
AABB boxOf(const DrawVertex* vertices, int count) {
    AABB box;
    for (int i = 0; i < count; ++i) box.updateMinMax(&vertices[i].position, 1);
    return box;
}

}  // namespace

// Allocated without throwing; a failed setup deletes the half-built gizmo and returns null, and a
// good one is autoreleased before it is returned.
TransCtrlSphere* TransCtrlSphere::create(BaseScene* owner, std::vector<ModelItem>& models) {
    auto* gizmo = new (std::nothrow) TransCtrlSphere();
    if (gizmo && gizmo->setupGizmo(owner, models)) {
        gizmo->autorelease();
        return gizmo;
    }
    delete gizmo;
    return nullptr;
}

// Fails as soon as the layer or any draw node cannot be made. The index tables are filled before
// buildHandleGeometry, which hands them to the nodes, and every node is added as a child before
// the helper nodes that only show during a ring drag are hidden.
bool TransCtrlSphere::setupGizmo(BaseScene* owner, std::vector<ModelItem>& models) {
    if (!Layer::init()) return false;
    // On a return to the foreground the nodes get their modes and dirty flags back, so they upload
    // their vertices again.
    auto* foreground = EventListenerCustom::create("event_come_to_foreground", [this](EventCustom*) {
        onComeToForeground();
    });
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(foreground, this);
    bindKeyboard();
    bindTouchOneByOne(true);

    _owner = owner;
    _models = &models;

    _cubeNode = DrawNode3D::create(DrawNode3D::MODE_TRIANGLES);
    for (auto*& node : _arrowNodes) node = DrawNode3D::create(DrawNode3D::MODE_TRIANGLES);
    for (auto*& node : _scaleNodes) node = DrawNode3D::create(DrawNode3D::MODE_TRIANGLES);
    for (auto*& node : _ringNodes) node = DrawNode3D::create(DrawNode3D::MODE_LINE_STRIP);
    _guideLineNode = DrawNode3D::create(DrawNode3D::MODE_LINES);
    _angleLineNode = DrawNode3D::create(DrawNode3D::MODE_LINES);
    for (auto*& node : _tickNodes) node = DrawNode3D::create(DrawNode3D::MODE_LINES);
    // Depth testing is off for the seven solid handle nodes, so they are not hidden behind the
    // item they surround.
    DrawNode3D* solids[7] = {_cubeNode, _arrowNodes[0], _arrowNodes[1], _arrowNodes[2],
                             _scaleNodes[0], _scaleNodes[1], _scaleNodes[2]};
    for (DrawNode3D* node : solids) {
        if (!node) return false;
        node->setDepthTest(false);
    }
    // The drawn cube is half its pick box, so the box is easy to hit.
    _cubeNode->setOpacity(10);
    _cubeNode->setScale(0.5f);
    for (DrawNode3D* ring : _ringNodes) {
        if (!ring) return false;
        ring->setLineWidth(4.0f);
    }
    if (!_guideLineNode || !_angleLineNode) return false;
    for (DrawNode3D* ticks : _tickNodes)
        if (!ticks) return false;

    // The board that shows the rotation angle: a plain node carrying the label, turned to
    // the view plane whenever it is shown.
    _valueBoard = Node::create();
    _valueBoard->setOpacity(255);
    _valueBoard->setAnchorPoint(Vec2(0.0f, 0.5f));
    _valueBoard->setGlobalZOrder(1.0f);
    _valueLabel = Label::createWithTTF("0", "fonts/Yuanti.ttf", 12.0f);
    // Falls back to a system font when the bundled font cannot be loaded; without either label the
    // board stays empty, and each later use checks _valueLabel.
    if (!_valueLabel) _valueLabel = Label::createWithSystemFont("0", "sans", 12.0f);
    if (_valueLabel) {
        _valueLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        _valueLabel->setTextColor(Color4B(255, 255, 255, 255));
        _valueLabel->setScale(0.5f);
        _valueLabel->setPosition(Vec2(_valueBoard->getContentSize().width / 2.0f,
                                      _valueBoard->getContentSize().height / 2.0f));
        _valueLabel->setGlobalZOrder(2.0f);
        _valueBoard->addChild(_valueLabel, 1);
    }
    _valueBoard->setVisible(false);

    // Corners of a cube of half-size 1, scaled by the handle size in buildHandleGeometry.
    _unitCube = {Vec3(1, 1, 1),  Vec3(1, -1, 1),  Vec3(-1, -1, 1),  Vec3(-1, 1, 1),
                 Vec3(1, 1, -1), Vec3(1, -1, -1), Vec3(-1, -1, -1), Vec3(-1, 1, -1)};
    // Twelve triangles, two per face, as 36 indices into the eight corners.
    _cubeIndices = {1, 0, 2, 2, 0, 3, 4, 5, 6, 6, 7, 4, 0, 4, 3, 3, 4, 7,
                    1, 2, 5, 2, 6, 5, 0, 1, 4, 5, 4, 1, 3, 7, 2, 2, 7, 6};
    // Arrow indices for the 37-point template of buildArrowTemplate: points 0-11 and 12-23 are the
    // shaft's two rings, 24-35 the head's base ring and 36 the tip. Each band takes two triangles
    // per 30-degree step, and (k + 1) % 12 closes it: k 11 joins point 11 back to point 0.
    std::size_t a = 0;
    for (std::uint32_t k = 0; k < 12; ++k) {
        const std::uint32_t k1 = (k + 1) % 12;
        for (std::uint32_t v : {k, 12 + k, k1, 12 + k, 12 + k1, k1}) _arrowIndices[a++] = v;
    }
    // The flat ring from the shaft's end out to the wider head base.
    for (std::uint32_t k = 0; k < 12; ++k) {
        const std::uint32_t k1 = (k + 1) % 12;
        for (std::uint32_t v : {12 + k, 24 + k, 12 + k1, 24 + k, 24 + k1, 12 + k1}) _arrowIndices[a++] = v;
    }
    // The head: a fan from the base ring to the tip, 36 indices, bringing the total to the 180
    // that buildHandleGeometry passes.
    for (std::uint32_t k = 0; k < 12; ++k)
        for (std::uint32_t v : {24 + k, 36u, 24 + (k + 1) % 12}) _arrowIndices[a++] = v;
    // Scale-handle indices for the 50-point template: a fan from point 0 to ring 1-12, bands
    // between rings 1, 13, 25 and 37, then a fan from ring 37-48 to point 49; 36 + 3 * 72 + 36
    // gives the 288 indices used.
    std::size_t s = 0;
    for (std::uint32_t k = 0; k < 12; ++k)
        for (std::uint32_t v : {0u, 1 + k, 1 + (k + 1) % 12}) _scaleIndices[s++] = v;
    for (std::uint32_t b : {1u, 13u, 25u})
        for (std::uint32_t k = 0; k < 12; ++k) {
            const std::uint32_t k1 = (k + 1) % 12;
            for (std::uint32_t v : {b + k, b + 12 + k, b + k1, b + 12 + k, b + 12 + k1, b + k1}) _scaleIndices[s++] = v;
        }
    for (std::uint32_t k = 0; k < 12; ++k)
        for (std::uint32_t v : {37 + k, 49u, 37 + (k + 1) % 12}) _scaleIndices[s++] = v;

    // Runs once the index tables exist, since it hands them to the nodes.
    buildHandleGeometry();

    addChild(_cubeNode);
    for (DrawNode3D* node : _arrowNodes) addChild(node);
    for (DrawNode3D* node : _scaleNodes) addChild(node);
    for (DrawNode3D* node : _ringNodes) addChild(node);
    addChild(_guideLineNode);
    addChild(_angleLineNode);
    for (DrawNode3D* node : _tickNodes) addChild(node);
    addChild(_valueBoard);
    // Ring, guide, angle and tick nodes start hidden; showTypeNodes and a ring drag turn them on.
    for (DrawNode3D* node : _ringNodes) node->setVisible(false);
    _guideLineNode->setVisible(false);
    _angleLineNode->setVisible(false);
    for (DrawNode3D* node : _tickNodes) node->setVisible(false);
    return true;
}

// Without an owner the gizmo acts as off the plate: larger key steps and margins.
bool TransCtrlSphere::isPlate() const { return _owner && _owner->usesPlateGizmo(); }

// _models points at a vector held elsewhere, so the index is checked against its current size on
// every use; a negative index means no item.
bool TransCtrlSphere::hasValidItem() const {
    return _models && _modelIndex >= 0 && static_cast<std::size_t>(_modelIndex) < _models->size();
}

ModelItem* TransCtrlSphere::attachedItem() {
    return hasValidItem() ? &(*_models)[static_cast<std::size_t>(_modelIndex)] : nullptr;
}

// Guide, angle and tick lines belong only to a ring drag, so every type change hides them.
void TransCtrlSphere::showTypeNodes(int type) {
    const bool arrows = type == TYPE_MOVE || type == TYPE_PLANE_MOVE;
    const bool rings = type == TYPE_ROTATE;
    const bool scale = type == TYPE_SCALE;
    _cubeNode->setVisible(scale);
    for (DrawNode3D* node : _arrowNodes) node->setVisible(arrows);
    for (DrawNode3D* node : _scaleNodes) node->setVisible(scale);
    for (DrawNode3D* node : _ringNodes) node->setVisible(rings);
    _guideLineNode->setVisible(false);
    _angleLineNode->setVisible(false);
    for (DrawNode3D* node : _tickNodes) node->setVisible(false);
}

// An unchanged type returns early; a value outside the four types is stored but leaves visibility
// alone. The handles are only rebuilt for the new type when buildHandleGeometry next runs, as in
// attachGizmoToModel.
void TransCtrlSphere::setGizmoType(int type) {
    if (type == _gizmoType) return;
    _gizmoType = type;
    if (type < TYPE_MOVE || type > TYPE_SCALE) return;
    showTypeNodes(type);
}

// Zero counts plus the dirty flag make the node draw nothing until it is filled again.
void TransCtrlSphere::emptyNode(DrawNode3D* node) {
    node->setVertexCount(0);
    node->setIndexCount(0);
    node->setDirty(true);
}

// Without indices only the vertices change; rings and ticks are drawn that way, as a strip and as
// line pairs.
void TransCtrlSphere::fillNode(DrawNode3D* node, const DrawVertex* vertices, int count, const std::uint32_t* indices,
                               int indexCount) {
    node->setVertices(vertices, count);
    if (indices) node->setIndices(indices, indexCount);
}

// Every handle node is emptied before the rebuild, so nodes of other types keep no stale geometry.
// Without a camera the radius keeps its last value.
void TransCtrlSphere::attachGizmoToModel(int index) {
    _modelIndex = index;
    DrawNode3D* cleared[13] = {_cubeNode,      _arrowNodes[0], _arrowNodes[1], _arrowNodes[2], _scaleNodes[0],
                               _scaleNodes[1], _scaleNodes[2], _ringNodes[0],  _ringNodes[1],  _ringNodes[2],
                               _tickNodes[0],  _tickNodes[1],  _tickNodes[2]};
    for (DrawNode3D* node : cleared) emptyNode(node);
    if (camera) {
        if (ModelItem* item = attachedItem()) {
            const AABB box = item->mainMesh.getMeshBounds();
            const Vec3 extent = box._max - box._min;
            // Large enough to circle the item, and never smaller on screen than the handles.
            _radius = 0.717f * extent.length() / 2.0f;
            // Example: an item 100 on each side has a diagonal of about 173.2, giving 62.1; half
            // its largest side is 50, so 62.1 stays, and at zoom 1 the floor below lifts it to 80.
            const float halfLargest = std::max({extent.x, extent.y, extent.z}) / 2.0f;
            if (halfLargest > _radius) _radius = halfLargest;
        }
        const float zoom = _owner ? _owner->zoomFactor() : 1.0f;
        if (zoom * 80.0f > _radius) _radius = zoom * 80.0f;
        // The angle board is scaled with the zoom, as the handles are.
        _valueBoard->setScale(zoom);
    }
    buildHandleGeometry();
    // The rebuilt nodes get their draw modes reset and are marked dirty.
    onComeToForeground();
}

// _centre repeats the world position for picking and rotation, which add it to the local handle
// geometry.
void TransCtrlSphere::setGizmoPosition(const Vec3& position) {
    setPosition3D(position);
    _centre = position;
}

// Three rings of 12 points every 30 degrees along +Z: 0-11 of radius r1 at z0, 12-23 of radius r1
// at z1, 24-35 of radius r2 at z1, then the tip at point 36. The indices built in setupGizmo
// assume this order.
void TransCtrlSphere::buildArrowTemplate(float r1, float r2, float z0, float z1, float tip,
                                         std::array<Vec3, kArrowPoints>& out) const {
    for (int i = 0; i < 12; ++i) {
        const float a = static_cast<float>(i * 30) * kDegree;
        const float c = std::cos(a), s = std::sin(a);
        out[static_cast<std::size_t>(i)] = Vec3(r1 * c, r1 * s, z0);
        out[static_cast<std::size_t>(12 + i)] = Vec3(r1 * c, r1 * s, z1);
        out[static_cast<std::size_t>(24 + i)] = Vec3(r2 * c, r2 * s, z1);
    }
    out[36] = Vec3(0.0f, 0.0f, tip);
}

// Each template point is written three times in white: turned onto the X axis, turned onto the Y
// axis, and left on Z, in that order.
void TransCtrlSphere::placeOnAxes(const Vec3* templ, int count, DrawVertex* x, DrawVertex* y, DrawVertex* z) {
    for (int i = 0; i < count; ++i) {
        x[i] = DrawVertex{templ[i].RotateY(kPi / 2.0f), kWhite};
        y[i] = DrawVertex{templ[i].RotateX(-kPi / 2.0f), kWhite};
        z[i] = DrawVertex{templ[i], kWhite};
    }
}

// Sizes scale with the owner's zoom factor; Li drops the shaft length's fraction, so 50.7 becomes
// 50. The axes and local origin go back to the world axes and zero, which undoes any shift
// translateHandleGeometry made. Pick boxes are rebuilt last from the new vertices.
bool TransCtrlSphere::buildHandleGeometry() {
    const float zoom = _owner ? _owner->zoomFactor() : 1.0f;
    const float s = zoom * handleSizeBase;
    const float L = zoom * handleLengthBase;
    const float Li = std::trunc(L);
    _axisX = Vec3(1.0f, 0.0f, 0.0f);
    _axisY = Vec3(0.0f, 1.0f, 0.0f);
    _axisZ = Vec3(0.0f, 0.0f, 1.0f);
    _localOrigin = Vec3();

    if (_gizmoType == TYPE_MOVE || _gizmoType == TYPE_PLANE_MOVE) {
        const bool plane = _gizmoType == TYPE_PLANE_MOVE;
        std::array<Vec3, kArrowPoints> templ{};
        // Move arrows run from 3s to Li with a head ending at Li + 2s; plane-move arrows start at
        // 2s and end at Li + s. All three axes are placed for the pick boxes, but only the X and Y
        // nodes get vertices.
        buildArrowTemplate(0.2f * s, s, plane ? 2.0f * s : 3.0f * s, Li, plane ? Li + s : Li + 2.0f * s, templ);
        placeOnAxes(templ.data(), kArrowPoints, &_arrowVertices[0], &_arrowVertices[kArrowPoints],
                    &_arrowVertices[2 * kArrowPoints]);
        fillNode(_arrowNodes[0], arrowVertices(0), kArrowPoints, _arrowIndices.data(), 180);
        fillNode(_arrowNodes[1], arrowVertices(1), kArrowPoints, _arrowIndices.data(), 180);
        if (plane) {
            // The square spans 2s to Li + 2s on X and Y in the ground plane and supplies the
            // fourth pick box of plane-move.
            const float lo = 2.0f * s, hi = Li + 2.0f * s;
            const Color4B red(255, 0, 0, 255);
            _planeSquare = {DrawVertex{Vec3(lo, lo, 0.0f), red}, DrawVertex{Vec3(lo, hi, 0.0f), red},
                            DrawVertex{Vec3(hi, hi, 0.0f), red}, DrawVertex{Vec3(hi, lo, 0.0f), red}};
        }
    } else if (_gizmoType == TYPE_ROTATE) {
        // The ring lies in the XY plane, turning about Z, 10 beyond the radius. d runs to 360
        // inclusive, so the 361st point repeats the first and the line strip closes.
        const float R = _radius;
        const float Rr = R + 10.0f;
        for (int d = 0; d <= 360; ++d) {
            const float a = static_cast<float>(d) * kDegree;
            const float c = std::cos(a), sn = std::sin(a);
            _ringVertices[0][static_cast<std::size_t>(d)] = DrawVertex{Vec3(Rr * c, Rr * sn, 0.0f), Color4B::BLUE};
            // A protractor scale: long ticks every 10 degrees, medium every 5.
            const float inner = d % 10 == 0 ? R : d % 5 == 0 ? R + 3.3333333f : R + 5.0f;
            // Ticks end at the ring, so their lengths are 10, about 6.7 and 5: d 10 starts at R, d
            // 15 at R + 3.33, d 7 at R + 5.
            _tickVertices[0][static_cast<std::size_t>(2 * d)] = DrawVertex{Vec3(inner * c, inner * sn, 0.0f), kTickColor};
            _tickVertices[0][static_cast<std::size_t>(2 * d + 1)] =
                DrawVertex{Vec3((R + 10.0f) * c, (R + 10.0f) * sn, 0.0f), kTickColor};
        }
        // Only the Z ring and its ticks are filled here.
        fillNode(_ringNodes[0], ringVertices(0), kRingPoints, nullptr, 0);
        fillNode(_tickNodes[0], tickVertices(0), kTickPoints, nullptr, 0);
    } else if (_gizmoType == TYPE_SCALE) {
        // The cube has half-size s; the node's 0.5 scale draws it at half its pick box.
        for (std::size_t i = 0; i < 8; ++i) _cubeVertices[i] = DrawVertex{_unitCube[i] * s, kWhite};
        fillNode(_cubeNode, _cubeVertices.data(), 8, _cubeIndices.data(), 36);
        // T drops the fraction of 8s and sets how far the handle reaches. Point 0 at 4.5s and the
        // rings at 6s form the inner end; the rings at T + s and point 49 at T + 2.5s form the
        // outer end.
        const float T = std::trunc(8.0f * s);
        std::array<Vec3, kScalePoints> templ{};
        templ[0] = Vec3(0.0f, 0.0f, 4.5f * s);
        for (int i = 0; i < 12; ++i) {
            const float a = static_cast<float>(i * 30) * kDegree;
            const float c = std::cos(a), sn = std::sin(a);
            templ[static_cast<std::size_t>(1 + i)] = Vec3(s * c, s * sn, 6.0f * s);
            templ[static_cast<std::size_t>(13 + i)] = Vec3(0.3f * s * c, 0.3f * s * sn, 6.0f * s);
            templ[static_cast<std::size_t>(25 + i)] = Vec3(0.3f * s * c, 0.3f * s * sn, T + s);
            templ[static_cast<std::size_t>(37 + i)] = Vec3(s * c, s * sn, T + s);
        }
        templ[49] = Vec3(0.0f, 0.0f, 2.5f * s + T);
        placeOnAxes(templ.data(), kScalePoints, _scaleVertices[0].data(), _scaleVertices[1].data(),
                    _scaleVertices[2].data());
        for (int axis = 0; axis < 3; ++axis)
            fillNode(_scaleNodes[axis], scaleVertices(axis), kScalePoints, _scaleIndices.data(), 288);
    }
    // The boxes always follow the geometry just built; the rotate type has none.
    rebuildPickBoxes();
    return true;
}

// Box order is what isTouchInside maps to handles. The move types give the X, Y and Z arrows, then
// the plane square; scale gives the cube, then the X, Y and Z handles.
void TransCtrlSphere::rebuildPickBoxes() {
    _pickBoxes.clear();
    switch (_gizmoType) {
    case TYPE_MOVE:
    case TYPE_PLANE_MOVE:
        for (int axis = 0; axis < 3; ++axis) _pickBoxes.push_back(boxOf(arrowVertices(axis), kArrowPoints));
        if (_gizmoType == TYPE_PLANE_MOVE) _pickBoxes.push_back(boxOf(_planeSquare.data(), 4));
        break;
    case TYPE_SCALE:
        _pickBoxes.push_back(boxOf(_cubeVertices.data(), 8));
        for (int axis = 0; axis < 3; ++axis) _pickBoxes.push_back(boxOf(scaleVertices(axis), kScalePoints));
        break;
    default:
        break;
    }
}

// Only the handle nodes are reset; the guide and angle lines are redrawn on each ring drag.
void TransCtrlSphere::onComeToForeground() {
    _cubeNode->setMode(DrawNode3D::MODE_TRIANGLES);
    for (DrawNode3D* node : _arrowNodes) node->setMode(DrawNode3D::MODE_TRIANGLES);
    for (DrawNode3D* node : _scaleNodes) node->setMode(DrawNode3D::MODE_TRIANGLES);
    for (DrawNode3D* node : _ringNodes) node->setMode(DrawNode3D::MODE_LINE_STRIP);
    _cubeNode->setDirty(true);
    for (DrawNode3D* node : _arrowNodes) node->setDirty(true);
    for (DrawNode3D* node : _scaleNodes) node->setDirty(true);
    for (DrawNode3D* node : _ringNodes) node->setDirty(true);
}

// ---- picking ----

Vec3 TransCtrlSphere::unprojectTouch(const Vec3& p, const Vec2& location) const {
    // Projects p to clip space, swaps its x and y for the touch's normalised position times w, and
    // maps back, giving the world point under the touch at p's depth. View y grows downward, hence
    // the flip: a touch at the window's top edge gives 1. Without a camera p comes back unchanged.
    if (!camera) return p;
    const Size win = Director::getInstance()->getWinSize();
    const Mat4 m = camera->getViewProjectionMatrix();
    Vec4 c = m.transformVector(Vec4(p.x, p.y, p.z, 1.0f));
    c.x = (2.0f * location.x / win.width - 1.0f) * c.w;
    c.y = (1.0f - 2.0f * location.y / win.height) * c.w;
    const Vec4 r = m.getInversed().transformVector(c);
    return Vec3(r.x, r.y, r.z);
}

// Without a camera the origin comes back.
Vec3 TransCtrlSphere::unprojectScreenPoint(const Vec3& locationWithDepth) const {
    if (!camera) return Vec3();
    return camera->unproject(locationWithDepth);
}

// Joins the points under the touch at depths -1 and 1; the direction is their difference and is
// not normalised here.
Ray TransCtrlSphere::pickRay(const Vec2& location) const {
    const Vec3 a = unprojectScreenPoint(Vec3(location.x, location.y, -1.0f));
    const Vec3 b = unprojectScreenPoint(Vec3(location.x, location.y, 1.0f));
    return Ray(a, b - a);
}

// Boxes are stored around the local origin and shifted by _centre. The first box in list order
// that the ray meets wins, so overlapping handles favour the earlier one; -1 means no hit or no
// camera.
int TransCtrlSphere::pickHandleBox(const Vec2& location) const {
    if (!camera) return -1;
    const Ray ray = pickRay(location);
    for (std::size_t i = 0; i < _pickBoxes.size(); ++i) {
        // The Z arrow is never drawn and has no drag: its box picks nothing.
        if ((_gizmoType == TYPE_MOVE || _gizmoType == TYPE_PLANE_MOVE) && i == 2) continue;
        const AABB box(_pickBoxes[i]._min + _centre, _pickBoxes[i]._max + _centre);
        if (ray.intersects(box)) return static_cast<int>(i);
    }
    return -1;
}

// Lets a plane-move drag start on the item itself, which the owner tests against its main mesh.
bool TransCtrlSphere::hitTestSelectedModel(const Vec2& location) {
    ModelItem* item = attachedItem();
    if (!item || !_owner) return false;
    return _owner->hitTestMesh(location, item->mainMesh);
}

// Clears the handle first, so a touch that hits nothing leaves HANDLE_NONE and is not claimed.
bool TransCtrlSphere::isTouchInside(Touch* touch) {
    _activeHandle = HANDLE_NONE;
    const Vec2 location = touch->getLocationInView();
    switch (_gizmoType) {
    case TYPE_MOVE: {
        const int box = pickHandleBox(location);
        if (box == 0) _activeHandle = HANDLE_MOVE_X;
        else if (box == 1) _activeHandle = HANDLE_MOVE_Y;
        break;
    }
    case TYPE_PLANE_MOVE: {
        // Box 2, the Z arrow, is skipped in pickHandleBox; missing every box still starts a plane
        // drag when the touch lands on the item.
        const int box = pickHandleBox(location);
        if (box == 0) _activeHandle = HANDLE_MOVE_X;
        else if (box == 1) _activeHandle = HANDLE_MOVE_Y;
        else if (box == 3 || (box < 0 && hitTestSelectedModel(location))) _activeHandle = HANDLE_PLANE;
        break;
    }
    case TYPE_SCALE: {
        // Box 0 is the centre cube and boxes 1 to 3 are the axis handles.
        static const int handles[4] = {HANDLE_UNIFORM, HANDLE_SCALE_X, HANDLE_SCALE_Y, HANDLE_SCALE_Z};
        const int box = pickHandleBox(location);
        if (box >= 0 && box < 4) _activeHandle = handles[box];
        break;
    }
    case TYPE_ROTATE: {
        if (!camera) break;
        const Ray ray = pickRay(location);
        Vec3 hit1, hit2;
        // A cheap first test: the ray must meet a sphere 1.7 times the radius around the centre
        // before any ring point is projected.
        if (intersectRaySphere(ray._origin, ray._direction, 1.7f * _radius, _centre, hit1, hit2) == 0) break;
        // Only the vertical-axis ring is drawn and dragged.
        for (const DrawVertex& v : _ringVertices[0]) {
            // Up to 361 projections; the first point close enough ends the search.
            if (camera->project(v.position + _centre).distance(location) < kRingPickPixels) {
                _activeHandle = HANDLE_RING_Z;
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    return _activeHandle != HANDLE_NONE;
}

// ---- touches ----

bool TransCtrlSphere::onTouchBegan(Touch* touch, Event*) {
    // Reset on every touch, so an undo step on release covers only this drag.
    _changedDuringDrag = false;
    if (!isVisible() || !hasValidItem() || !isTouchInside(touch)) return false;
    // Margin for the rotation indicator: half of it, 5 on the plate or 20 elsewhere, is the same
    // offset dragRotate uses, so the first step compares points on one circle.
    const float e = isPlate() ? 10.0f : 40.0f;
    _touchBeginLocation = touch->getLocationInView();
    // The world point under the touch at the depth of the origin; the drags take the difference of
    // successive such points.
    _touchBeginWorld = unprojectTouch(Vec3(), _touchBeginLocation);
    _previousWorld = _touchBeginWorld;
    _previousLocation = _touchBeginLocation;
    _accumulatedAngle = 0.0f;

    auto hideScaleAndRotate = [this] {
        for (DrawNode3D* node : _ringNodes) node->setVisible(false);
        _guideLineNode->setVisible(false);
        _angleLineNode->setVisible(false);
        for (DrawNode3D* node : _tickNodes) node->setVisible(false);
    };
    switch (_activeHandle) {
    // The dragged arrow takes its highlight colour and the others hide.
    case HANDLE_UNIFORM:
    case HANDLE_MOVE_X:
        _arrowNodes[0]->setVertexColor(kRedHighlight);
        _arrowNodes[0]->setVisible(true);
        _arrowNodes[1]->setVisible(false);
        _arrowNodes[2]->setVisible(false);
        break;
    case HANDLE_MOVE_Y:
        _arrowNodes[1]->setVertexColor(kGreenHighlight);
        _arrowNodes[1]->setVisible(true);
        _arrowNodes[0]->setVisible(false);
        _arrowNodes[2]->setVisible(false);
        break;
    case HANDLE_SCALE_X:
    case HANDLE_SCALE_Y:
    case HANDLE_SCALE_Z: {
        // Relies on the three scale handle values being consecutive, X first.
        const int axis = _activeHandle - HANDLE_SCALE_X;
        const Color4B colours[3] = {kRedHighlight, kGreenHighlight, kBlueHighlight};
        _scaleNodes[axis]->setVertexColor(colours[axis]);
        for (int other = 0; other < 3; ++other)
            if (other != axis) _scaleNodes[other]->setVisible(false);
        hideScaleAndRotate();
        break;
    }
    case HANDLE_RING_Z: {
        _ringNodes[1]->setVisible(false);
        _ringNodes[2]->setVisible(false);
        _tickNodes[1]->setVisible(false);
        _tickNodes[2]->setVisible(false);
        _cubeNode->setVisible(false);
        for (DrawNode3D* node : _scaleNodes) node->setVisible(false);
        _guideLineNode->setVisible(true);
        _angleLineNode->setVisible(true);
        _tickNodes[0]->setVisible(true);
        // The touched point on the ring's plane, snapped to a ring point, is where the first
        // rotation step starts.
        const Ray ray = _owner ? _owner->screenRay(_previousLocation) : pickRay(_previousLocation);
        _previousWorld = snapToRing(ray.intersects(Plane(_axisZ, _centre)), _axisZ);
        emptyNode(_guideLineNode);
        // The black guide points from the local origin toward the touch at radius + e/2; the blue
        // one marks the ring's axis.
        const Vec3 u = (_previousWorld - _centre).getNormalized();
        _indicatorPoint = _localOrigin + u * (_radius + e / 2.0f);
        _guideLineNode->drawLine(_localOrigin, _indicatorPoint, Color4F::BLACK);
        _guideLineNode->drawLine(_localOrigin, _localOrigin + _axisZ * _radius, Color4F::BLUE);
        // The board sits a little further out. The indicator itself stays on the touched
        // direction: the first step's angle is measured from it, and an offset taken from
        // the world origin would turn an item away from the origin by a jump at once.
        const Vec3 board = _indicatorPoint + _previousWorld.getNormalized() * (isPlate() ? 10.0f : 30.0f);
        if (_valueLabel) _valueLabel->setString("0");
        _valueBoard->setVisible(true);
        _valueBoard->setPosition3D(board);
        // Turned to lie in the view plane, so the angle reads upright.
        if (camera) _valueBoard->setRotationQuat(camera->getRotationQuat());
        break;
    }
    case HANDLE_PLANE:
        _cubeNode->setVisible(false);
        for (DrawNode3D* node : _scaleNodes) node->setVisible(false);
        hideScaleAndRotate();
        break;
    default:
        break;
    }
    return true;
}

// The location and world point are stored even when no handle is active. Kind 3 means uniform
// scale in dragScale and plane move in dragMove.
void TransCtrlSphere::onTouchMoved(Touch* touch, Event*) {
    _currentLocation = touch->getLocationInView();
    _currentWorld = unprojectTouch(Vec3(), _currentLocation);
    if (_activeHandle == HANDLE_NONE || !hasValidItem()) return;
    switch (_activeHandle) {
    case HANDLE_UNIFORM: dragScale(3); break;
    case HANDLE_MOVE_X: dragMove(0); break;
    case HANDLE_MOVE_Y: dragMove(1); break;
    case HANDLE_SCALE_X: dragScale(0); break;
    case HANDLE_SCALE_Y: dragScale(1); break;
    case HANDLE_SCALE_Z: dragScale(2); break;
    case HANDLE_RING_Z: dragRotate(); break;
    case HANDLE_PLANE: dragMove(3); break;
    default: break;
    }
}

void TransCtrlSphere::onTouchEnded(Touch*, Event*) {
    // Only a touch that picked a handle does anything here.
    if (_activeHandle == HANDLE_NONE) return;
    _valueBoard->setVisible(false);
    // After a ring drag the tick nodes are refilled from their stored vertices.
    if (_activeHandle == HANDLE_RING_Z)
        for (int axis = 0; axis < 3; ++axis) _tickNodes[axis]->setVertices(tickVertices(axis), kTickPoints);
    // Normals are recomputed before the undo step is taken, and only when the drag really changed
    // the item.
    if (recordUndoOnRelease && _changedDuringDrag) {
        if (ModelItem* item = attachedItem()) {
            item->mainMesh.computeVertexNormals();
            if (_owner) _owner->recordUndoStep();
        }
    }
    // Colours and visibility go back to the rest state of the current type.
    switch (_gizmoType) {
    case TYPE_MOVE:
    case TYPE_PLANE_MOVE:
        for (DrawNode3D* node : _arrowNodes) {
            node->setVisible(true);
            node->setVertexColor(Color4B::WHITE);
        }
        break;
    case TYPE_ROTATE:
        for (DrawNode3D* node : _ringNodes) node->setVisible(true);
        _guideLineNode->setVisible(false);
        _angleLineNode->setVisible(false);
        for (DrawNode3D* node : _tickNodes) node->setVisible(false);
        emptyNode(_guideLineNode);
        emptyNode(_angleLineNode);
        break;
    case TYPE_SCALE:
        _cubeNode->setVisible(true);
        for (DrawNode3D* node : _scaleNodes) {
            node->setVisible(true);
            node->setVertexColor(Color4B::WHITE);
        }
        break;
    default:
        break;
    }
    // Arrow boxes are rebuilt from vertices that translateHandleGeometry shifted during the drag.
    rebuildPickBoxes();
}

// ---- drags ----

void TransCtrlSphere::dragMove(int kind) {
    // d is the world distance since the last applied step. On an axis the step keeps d's length
    // and its sign along the axis, divided by the axis's sine to the view: d of length 2 with a
    // sine of 0.5 moves 4. The plane move drops d's z. When nothing is applied _previousWorld
    // stays, so the next delta still counts from the last applied step.
    const Vec3 d = _currentWorld - _previousWorld;
    Vec3 move;
    if (kind == 0 || kind == 1) {
        const Vec3 a = kind == 0 ? _axisX : _axisY;
        const float c = axisSine(a, _owner ? _owner->viewDirection() : Vec3(0.0f, 0.0f, -1.0f));
        // Looking along the axis no drag length maps onto it.
        if (c < 1e-4f) return;
        const float sign = d.dot(a) > 0.0f ? 1.0f : -1.0f;
        move = a * (sign * d.length() / c);
    } else if (kind == 3) {
        move = Vec3(d.x, d.y, 0.0f);
    } else {
        return;
    }
    applyMove(move);
}

void TransCtrlSphere::applyMove(const Vec3& move) {
    ModelItem* item = attachedItem();
    // A step of length zero changes nothing, so it must not count as a change for undo.
    if (!item || move.isZero()) return;
    item->translateModelItem(move, !isPlate());
    // The handles follow the item, then the next delta counts from here.
    translateHandleGeometry(move);
    if (_owner) _owner->selectModelItem(_modelIndex);
    _previousWorld = _currentWorld;
    _changedDuringDrag = true;
    // Only plane moves ask the owner to check the platform bounds.
    if (_gizmoType == TYPE_PLANE_MOVE && _owner) _owner->checkPlatformOverrun();
}

void TransCtrlSphere::translateHandleGeometry(const Vec3& move) {
    // Only the move-type handles follow the item.
    if (_activeHandle != HANDLE_MOVE_X && _activeHandle != HANDLE_MOVE_Y && _activeHandle != 4 &&
        _activeHandle != HANDLE_PLANE)
        return;
    // The node stays where it is; the arrows follow the item inside it.
    _localOrigin += move;
    // The arrows are shifted three times over: the stored vertices feed the pick boxes, the plane
    // square feeds its box, and the node's own copy is edited in place and marked dirty for
    // drawing.
    for (DrawVertex& v : _arrowVertices) v.position += move;
    for (DrawVertex& v : _planeSquare) v.position += move;
    for (DrawNode3D* node : _arrowNodes) {
        auto* vertices = const_cast<DrawVertex*>(node->getVertices());
        for (int i = 0; i < node->getVertexCount(); ++i) vertices[i].position += move;
        node->setDirty(true);
    }
}

// Compares directions from the centre: the first ring point within half a degree of the point's
// direction replaces it, so the point lands on the ring radius. Example: a touch at 30.2 degrees
// snaps to the 30-degree ring point; with none close enough the point is returned as given.
Vec3 TransCtrlSphere::snapToRing(const Vec3& point, const Vec3&) const {
    const Vec3 p = point - _centre;
    for (const DrawVertex& r : _ringVertices[0])
        if (guardedAngle(p, r.position) < kPi / 360.0f) return r.position + _centre;
    return point;
}

// Each step takes the turn between the last indicator and the new one, both around the local
// origin; the sign comes from whether previous × current points along +Z or -Z. Example: from the
// 0-degree ring point to the 10-degree one gives n along +Z and a step of about 0.1745, shown as
// 10.
void TransCtrlSphere::dragRotate() {
    ModelItem* item = attachedItem();
    if (!item) return;
    const Ray ray = _owner ? _owner->screenRay(_currentLocation) : pickRay(_currentLocation);
    _currentWorld = snapToRing(ray.intersects(Plane(_axisZ, _centre)), _axisZ);
    const Vec3 n = Vec3::cross(_previousWorld - _centre, _currentWorld - _centre);
    emptyNode(_angleLineNode);
    const Vec3 p = _localOrigin + (_currentWorld - _centre).getNormalized() * (_radius + (isPlate() ? 5.0f : 20.0f));
    _angleLineNode->drawLine(_localOrigin, p, Color4F::BLACK);
    const float theta = guardedAngle(p - _localOrigin, _indicatorPoint - _localOrigin);
    _indicatorPoint = p;
    const float nz = n.dot(_axisZ);
    const float sign = nz > 0.0f ? 1.0f : nz < 0.0f ? -1.0f : 0.0f;
    const float step = sign * theta;
    _accumulatedAngle += step;
    // Keeps the total within one full turn either way; 57.29578 converts radians to degrees for
    // the label.
    if (_accumulatedAngle > kFullTurn) _accumulatedAngle -= kFullTurn;
    else if (_accumulatedAngle < -kFullTurn) _accumulatedAngle += kFullTurn;
    if (_valueLabel) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(_accumulatedAngle * 57.29578f));
        _valueLabel->setString(text);
    }
    // The previous point moves on even for a zero step, so the next step measures from here.
    _previousLocation = _currentLocation;
    _previousWorld = _currentWorld;
    if (step == 0.0f) return;
    // Rotates about the Z axis through the gizmo's centre by this step alone, not by the total.
    item->transformModelItemAbout(Mat4::createRotation(_axisZ, step), _centre, !isPlate());
    if (_owner) _owner->selectModelItem(_modelIndex);
    _changedDuringDrag = true;
    if (_owner) _owner->checkPlatformOverrun();
}

void TransCtrlSphere::dragScale(int kind) {
    ModelItem* item = attachedItem();
    if (!item || !camera) return;
    // The camera's stored distance sets how much a drag scales; at 0 no drag has a size.
    const float cameraZ = camera->getPositionZ();
    if (cameraZ == 0.0f || !std::isfinite(cameraZ)) return;
    const float k = 1.0f / cameraZ;
    const AABB box = item->mainMesh.getMeshBounds();
    const Vec3 extent = box._max - box._min;
    const Vec3 view = _owner ? _owner->viewDirection() : Vec3(0.0f, 0.0f, -1.0f);
    const Vec3 d = _currentWorld - _previousWorld;
    Vec3 factors(1.0f, 1.0f, 1.0f);
    if (kind >= 0 && kind <= 2) {
        const Vec3 axes[3] = {_axisX, _axisY, _axisZ};
        const float extents[3] = {extent.x, extent.y, extent.z};
        const Vec3& a = axes[kind];
        // The floor of 0.1 caps the foreshortening correction at ten times when looking nearly
        // along the axis.
        const float c = std::max(axisSine(a, view), 0.1f);
        const float da = d.dot(a);
        const float sign = da > 0.0f ? 1.0f : da < 0.0f ? -1.0f : 0.0f;
        // Example: a drag of 5 along the axis with z 500 and sine 1 gives 5 * 2 / 500 + 1 = 1.02.
        const float f = d.length() * 2.0f * sign * k / c + 1.0f;
        const float E = extents[kind];
        // Refuses to shrink an axis already below its minimum extent or to grow one above its
        // maximum.
        if ((f < 1.0f && E < kAxisMinExtent) || (f > 1.0f && E > kAxisMaxExtent)) return;
        // A step so long that it would flatten or mirror the item is refused as well.
        if (!(f > 0.0f)) return;
        (kind == 0 ? factors.x : kind == 1 ? factors.y : factors.z) = f;
    } else if (kind == 3) {
        // The uniform factor follows the dominant screen direction: dl (10, -3) moves mostly right
        // and grows, and (2, -8) moves up and grows, by 1 plus the world drag times k.
        const Vec2 dl = _currentLocation - _previousLocation;
        const float grow = 1.0f + d.length() * k, shrink = 1.0f - d.length() * k;
        // Dragging right or up enlarges; view y grows downward.
        float f;
        if (std::fabs(dl.x) > std::fabs(dl.y)) f = dl.x > 0.0f ? grow : shrink;
        else f = dl.y > 0.0f ? shrink : grow;
        const float smallest = std::min({extent.x, extent.y, extent.z});
        if ((f < 1.0f && smallest < kUniformMinExtent) || (f > 1.0f && smallest > kUniformMaxExtent)) return;
        if (!(f > 0.0f)) return;
        factors = Vec3(f, f, f);
    } else {
        return;
    }
    // Only an accepted step moves the previous points; refused steps keep counting from the last
    // accepted one.
    _previousLocation = _currentLocation;
    _previousWorld = _currentWorld;
    // A zero sign gives factors of one, which change nothing and must not mark the drag as a
    // change.
    if (factors == Vec3(1.0f, 1.0f, 1.0f)) return;
    item->transformModelItemOnBase(Mat4::createScale(factors), !isPlate());
    if (_owner) _owner->selectModelItem(_modelIndex);
    _changedDuringDrag = true;
}

// ---- keys ----

void TransCtrlSphere::onKeyPressed(KeyCode keyCode, Event*) {
    if (!isVisible()) return;
    // Keys typed into a dialog or a text field, on any screen, are not moves.
    if (keyboard::taken()) return;
    const bool plate = isPlate();
    const float step = plate ? 0.05f : 1.0f;
    if (keyCode != KeyCode::KEY_LEFT_ARROW && keyCode != KeyCode::KEY_RIGHT_ARROW && keyCode != KeyCode::KEY_UP_ARROW &&
        keyCode != KeyCode::KEY_DOWN_ARROW)
        return;
    ModelItem* item = attachedItem();
    // Arrow keys nudge the item only for the two move types.
    if (!item || (_gizmoType != TYPE_MOVE && _gizmoType != TYPE_PLANE_MOVE)) return;
    const AABB box = item->mainMesh.getMeshBounds();
    // The bed is taken as centred on the origin, its edges at plus and minus half its size; off
    // the plate it stays zero and no snap reads it.
    const Vec3 bed = plate && _owner ? _owner->getBuildVolume() : Vec3();
    const float hx = bed.x / 2.0f, hy = bed.y / 2.0f;
    Vec3 move;
    // On the plate an item whose leading edge is already at the bed's edge lands exactly on
    // it instead of crossing it.
    switch (keyCode) {
    case KeyCode::KEY_LEFT_ARROW:
        move = plate && std::fabs(box._min.x + hx) < 0.1f ? Vec3(-hx - box._min.x, 0, 0) : Vec3(-step, 0, 0);
        break;
    case KeyCode::KEY_RIGHT_ARROW:
        // Example: with hx 100, a right edge at 99.95 is within 0.1 and moves 0.05 onto 100; at
        // exactly 100 the move is zero, which applyMove ignores, so the item stays on the edge.
        move = plate && std::fabs(box._max.x - hx) < 0.1f ? Vec3(hx - box._max.x, 0, 0) : Vec3(step, 0, 0);
        break;
    case KeyCode::KEY_UP_ARROW:
        move = plate && std::fabs(box._max.y - hy) < 0.1f ? Vec3(0, hy - box._max.y, 0) : Vec3(0, step, 0);
        break;
    default:
        // Only the down arrow is left to reach here.
        move = plate && std::fabs(box._min.y + hy) < 0.1f ? Vec3(0, -hy - box._min.y, 0) : Vec3(0, -step, 0);
        break;
    }
    applyMove(move);
    // Every press before a release sets the same flag, so the release records one undo step.
    _nudgedByKeys = true;
}

void TransCtrlSphere::onKeyReleased(KeyCode keyCode, Event*) {
    if (keyCode != KeyCode::KEY_LEFT_ARROW && keyCode != KeyCode::KEY_RIGHT_ARROW && keyCode != KeyCode::KEY_UP_ARROW &&
        keyCode != KeyCode::KEY_DOWN_ARROW)
        return;
    // Arrow releases that followed no nudge record nothing.
    if (!_nudgedByKeys) return;
    _nudgedByKeys = false;
    if (recordUndoOnRelease && attachedItem() && _owner) _owner->recordUndoStep();
}

}  // namespace qv
