/*
 * Shared base of the 3D screens. It keeps four retained light slots, converts between screen
 * points and world space through _conversionCamera, picks meshes with a ray, and follows window
 * resizes by shifting named nodes. It also runs a queue of notices: only one box is shown at a
 * time above everything, and later ones wait retained until the shown one leaves the scene, at
 * which point a per-frame schedule presents the next. Touch records are kept per touch id, each
 * holding a retain that the destructor drops.
 */
#include "shell/view3d/base_scene.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "builders/model_item.h"
#include "platform/3d/light.h"
#include "platform/log.h"
#include "platform/math/mat4.h"
#include "platform/scene/camera.h"
#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/scene/director.h"
#include "platform/scene/glview.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"

namespace qv {

TouchPoint* TouchPoint::create(const Vec2& location) {
    auto* point = new (std::nothrow) TouchPoint();
    if (!point) return nullptr;
    point->location = location;
    point->autorelease();
    return point;
}

namespace {

// A function-local static, shared by every screen and by any code that calls messageBoxFactory.
BaseScene::MessageBoxFactory& messageBoxSlot() {
    static BaseScene::MessageBoxFactory factory;
    return factory;
}

// Does nothing when the slot already holds value. Otherwise it retains the new object before
// releasing the old one, and either may be null.
template <class T>
void replaceRetained(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->retain();
    if (slot) slot->release();
    slot = value;
}

}  // namespace

BaseScene::~BaseScene() {
    // Only what exists is released: the spot light is made by the screens' own lights.
    setLights(nullptr, nullptr, nullptr, nullptr);
    for (auto& entry : _touches) entry.second->release();
    _touches.clear();
    if (_shownNotice) _shownNotice->release();
    for (Node* waiting : _waitingNotices) waiting->release();
}

void BaseScene::setLights(AmbientLight* ambient, DirectionLight* direction, PointLight* point, SpotLight* spot) {
    replaceRetained(_ambientLight, ambient);
    replaceRetained(_directionLight, direction);
    replaceRetained(_pointLight, point);
    replaceRetained(_spotLight, spot);
}

void BaseScene::initLights(Ref*) {
    AmbientLight* ambient = AmbientLight::create(Color3B(100, 100, 100));
    DirectionLight* direction = DirectionLight::create(Vec3(-1.0f, -1.0f, -1.0f), Color3B(150, 150, 150));
    PointLight* point = PointLight::create(Vec3(0.0f, 0.0f, 500.0f), Color3B(100, 100, 100), 10000.0f);
    // If any creation fails, nothing is stored or added. The spot light slot keeps whatever it
    // already holds.
    if (!ambient || !direction || !point) return;
    ambient->setEnabled(true);
    direction->setEnabled(true);
    point->setEnabled(false);
    setLights(ambient, direction, point, _spotLight);
    // The lights are both children and held in the slots, so each one carries two references.
    addChild(ambient);
    addChild(direction);
    addChild(point);
}

Ray BaseScene::screenRay(const Vec2& location) const {
    if (!_conversionCamera) return Ray();
    // The depths -1 and 1 unproject the near and far points under the pointer, and their
    // difference is the ray direction.
    const Vec3 a = _conversionCamera->unproject(Vec3(location.x, location.y, -1.0f));
    const Vec3 b = _conversionCamera->unproject(Vec3(location.x, location.y, 1.0f));
    return Ray(a, b - a);
}

Vec3 BaseScene::screenToPlane(const Vec2& location, const Vec3& planePoint) {
    const Plane plane(viewDirection(), planePoint);
    return screenRay(location).intersects(plane);
}

Vec3 BaseScene::screenToGround(const Vec2& location) {
    if (!_conversionCamera) return Vec3();
    const Vec3 a = _conversionCamera->unproject(Vec3(location.x, location.y, -1.0f));
    const Vec3 b = _conversionCamera->unproject(Vec3(location.x, location.y, 1.0f));
    const Vec3 d = b - a;
    // This intersects the plane z = 0. For example, a.z = 10 and d.z = -20 give t = 0.5.
    const float t = (0.0f - a.z) / d.z;
    return a + d * t;
}

Vec2 BaseScene::worldToScreen(const Vec3& world) {
    if (!_conversionCamera) return Vec2();
    return _conversionCamera->project(world);
}

// The ground distance covered by one screen pixel, measured at the screen origin.
float BaseScene::pixelWorldSize() { return screenToGround(Vec2(0.0f, 0.0f)).distance(screenToGround(Vec2(0.0f, 1.0f))); }

void BaseScene::selectModelItem(int i) {
    // A negative index is ignored. A debug build asserts on an index past the list, and a release
    // build ignores it.
    if (i < 0) return;
    std::vector<ModelItem>& models = modelItems();
    assert(static_cast<std::size_t>(i) < models.size() && "selectModelItem: index beyond the model list");
    if (static_cast<std::size_t>(i) >= models.size()) return;
    if (!_modelDrawNode) return;
    const ModelItem& item = models[static_cast<std::size_t>(i)];
    MySprite3D* sprite = _modelDrawNode->getModelSprite(item.id);
    if (!sprite) return;
    sprite->updateVertices(item);
    sprite->applyLayerColors(item);
}

// Equals 1 when the orbit distance is kUnitZoomDistance, and grows in proportion to that distance.
float BaseScene::zoomFactor() { return _orbit.distance / kUnitZoomDistance; }

void BaseScene::checkPlatformOverrun() {}

void BaseScene::recordUndoStep() {}

bool BaseScene::hitTestMesh(const Vec2& location, const BodyMesh& mesh) {
    // A mesh without faces is never hit, whatever its vertices.
    if (mesh.faces.empty()) return false;
    const Ray ray = screenRay(location);
    // Every vertex once into the plane across the ray (origin at the ray): a face can only
    // be hit when its projected box holds the origin, so the exact (double) triangle test
    // runs for a handful of faces instead of all of them. A million-face body stays
    // pickable while the pointer moves.
    const Vec3 dir = ray._direction;
    // The helper axis is the one not nearly parallel to dir, so the cross product does not
    // collapse. Together u and v span the plane perpendicular to the ray.
    const Vec3 side = (std::fabs(dir.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f));
    const Vec3 u = Vec3::cross(dir, side).getNormalized();
    const Vec3 v = Vec3::cross(dir, u);
    const std::size_t n = mesh.vertices.size();
    std::vector<Vec2> across(n);
    float scale = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = mesh.vertices[i].position - ray._origin;
        across[i] = Vec2(p.dot(u), p.dot(v));
        // scale is the largest absolute coordinate of any vertex relative to the ray origin, so
        // the slack grows with the mesh's extent. For example, scale 1000 gives a slack of
        // 0.010001.
        scale = std::max({scale, std::fabs(across[i].x), std::fabs(across[i].y), std::fabs(p.dot(dir))});
    }
    // Far above float rounding of the projection, far below anything a pixel can tell.
    const float slack = 1e-5f * scale + 1e-6f;
    for (const MeshFace& face : mesh.faces) {
        const std::int32_t a = face.vertices[0], b = face.vertices[1], c = face.vertices[2];
        // A face whose corners are not all vertices of the mesh cannot be hit.
        if (a < 0 || b < 0 || c < 0 || static_cast<std::size_t>(a) >= n || static_cast<std::size_t>(b) >= n ||
            static_cast<std::size_t>(c) >= n)
            continue;
        const Vec2& pa = across[static_cast<std::size_t>(a)];
        const Vec2& pb = across[static_cast<std::size_t>(b)];
        const Vec2& pc = across[static_cast<std::size_t>(c)];
        // The face is skipped when its projected box lies wholly on one side of the origin along
        // either axis.
        if (std::min({pa.x, pb.x, pc.x}) > slack || std::max({pa.x, pb.x, pc.x}) < -slack ||
            std::min({pa.y, pb.y, pc.y}) > slack || std::max({pa.y, pb.y, pc.y}) < -slack)
            continue;
        float distance = 0.0f;
        // Returns at the first face the ray hits, not the nearest one.
        if (ray.intersects(mesh.vertices[static_cast<std::size_t>(a)].position,
                           mesh.vertices[static_cast<std::size_t>(b)].position,
                           mesh.vertices[static_cast<std::size_t>(c)].position, &distance))
            return true;
    }
    return false;
}

BaseScene::ArcballTurn BaseScene::trackballRotation(float p1x, float p1y, float p2x, float p2y) const {
    return _orbit.arcballTurn(p1x, p1y, p2x, p2y);
}

void BaseScene::setMessageBoxFactory(MessageBoxFactory factory) { messageBoxSlot() = std::move(factory); }
const BaseScene::MessageBoxFactory& BaseScene::messageBoxFactory() { return messageBoxSlot(); }

Vec3 BaseScene::directionThroughView(const Vec3& direction) const {
    if (!_camera) return Vec3();
    // A w of 0 treats the input as a direction, so the inverse matrix's translation has no effect.
    const Vec4 r = _camera->getViewProjectionMatrix().getInversed().transformVector(
        Vec4(direction.x, direction.y, direction.z, 0.0f));
    return Vec3(r.x, r.y, r.z).getNormalized();
}

void BaseScene::followWindowSize() {
    // The width at this call is the baseline for the first resize.
    _laidOutWidth = Director::getInstance()->getVisibleSize().width;
    auto* listener = EventListenerCustom::create(GLView::EVENT_WINDOW_RESIZED, [this](EventCustom*) {
        Director* director = Director::getInstance();
        const Size win = director->getWinSize();
        setContentSize(win);
        if (_camera && win.height > 0.0f) _camera->setAspectRatio(win.width / win.height);
        const float width = director->getVisibleSize().width;
        // dx is measured from the last width seen. For example, going from 1280 to 1440 gives 160,
        // and a resize that keeps the visible width calls no handler.
        const float dx = width - _laidOutWidth;
        _laidOutWidth = width;
        if (dx != 0.0f) onVisibleWidthChanged(dx);
    });
    // The listener is bound to this node's scene-graph priority, and it captures this.
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

void BaseScene::onVisibleWidthChanged(float) {}

void BaseScene::shiftWithWidth(Node* root, std::initializer_list<EdgeShare> nodes, float dx) {
    if (!root || dx == 0.0f) return;
    for (const EdgeShare& n : nodes) {
        Node* node = root->getChildByName(n.name);
        if (!node) continue;
        // share is the fraction of dx a node follows. For example, 0.5 with a dx of 160 moves the
        // node 80 to the right. Names not found are skipped.
        node->setPosition(node->getPosition() + Vec2(dx * n.share, 0.0f));
    }
}

// Only one notice is on screen at a time. A notice that arrives while another is shown is retained
// into a first-in, first-out list, and the schedule checks every frame until that list drains.
void BaseScene::showMessage(const std::string& title, const std::string& text) {
    const MessageBoxFactory& factory = messageBoxFactory();
    Node* dialog = factory ? factory(title, text) : nullptr;
    if (!dialog) {
        qvLog("message box not shown (no dialog kit): %s: %s", title.c_str(), text.c_str());
        return;
    }
    if (!shownNotice()) {
        presentNotice(dialog);
        qvLog("message box shown: %s: %s", title.c_str(), text.c_str());
        return;
    }
    dialog->retain();
    _waitingNotices.push_back(dialog);
    qvLog("message box waits for the one shown: %s: %s", title.c_str(), text.c_str());
    if (!isScheduled("nextNotice")) schedule([this](float) { showNextNotice(); }, "nextNotice");
}

Node* BaseScene::shownNotice() const {
    // A notice closes itself by leaving the screen.
    return _shownNotice && _shownNotice->getParent() == this ? _shownNotice : nullptr;
}

void BaseScene::presentNotice(Node* dialog) {
    const Size visible = Director::getInstance()->getVisibleSize();
    const Size size = dialog->getContentSize();
    dialog->setVisible(true);
    dialog->setPosition(Vec2((visible.width - size.width) / 2.0f, (visible.height - size.height) / 2.0f));
    // Above every dialog of the screen: a notice raised while one is open (a failed upload
    // under the slicing-result dialog) must be seen and answered, not hidden behind it.
    addChild(dialog, kMessageZOrder);
    // The scene holds its own reference to the shown notice, so shownNotice can compare its parent
    // even after the box has left the scene. The previous notice's reference is dropped here.
    dialog->retain();
    if (_shownNotice) _shownNotice->release();
    _shownNotice = dialog;
}

void BaseScene::showNextNotice() {
    if (shownNotice()) return;
    if (_waitingNotices.empty()) {
        unschedule("nextNotice");
        return;
    }
    Node* next = _waitingNotices.front();
    _waitingNotices.erase(_waitingNotices.begin());
    presentNotice(next);
    // presentNotice took its own reference, so the queue's reference is released.
    next->release();
    qvLog("message box shown after the one before it closed");
    // Stops the per-frame check as soon as nothing waits, rather than one frame later.
    if (_waitingNotices.empty()) unschedule("nextNotice");
}

// The new record is retained before the old one is released. A null record removes the entry, and
// null for an unknown id does nothing.
void BaseScene::setTouchRecord(int id, Ref* record) {
    if (record) record->retain();
    auto it = _touches.find(id);
    if (it != _touches.end()) {
        it->second->release();
        if (record) it->second = record;
        else _touches.erase(it);
    } else if (record) {
        _touches.emplace(id, record);
    }
}

Ref* BaseScene::getTouchRecord(int id) const {
    auto it = _touches.find(id);
    return it == _touches.end() ? nullptr : it->second;
}

void BaseScene::removeTouchRecord(int id) { setTouchRecord(id, nullptr); }

}  // namespace qv
