// Input, camera, lights' placement, view animation and transform modes of the design
// screen.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "design/main_scene.h"
#include "geometry/ray_pick.h"
#include "platform/3d/light.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_field.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/layout_binding.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/sketch_spline.h"
#include "shell/view3d/trans_ctrl_sphere.h"

namespace qv {

namespace {

// A one-finger drag must move more than this many view pixels from the last applied anchor before
// the view turns. Moving exactly 16 does nothing, while moving 17 orbits.
constexpr float kOrbitThreshold = 16.0f;
// The number of animateViewStep ticks that blend toward the target rotation. The fractions run
// 0/15 to 14/15, and one further tick sets the target exactly.
constexpr int kViewFrames = 15;

Quaternion axisAngle(float x, float y, float z, float angle) { return Quaternion(Vec3(x, y, z), angle); }

// A quarter-pi turn about z composed with a third-pi turn about x. startView, enterView3D and the
// 2006 view button all use it.
Quaternion defaultView() { return axisAngle(0, 0, 1, 0.7853982f) * axisAngle(1, 0, 0, 1.0471976f); }

// Interpolation that keeps a unit rotation and takes the short way round; a plain linear
// blend shrinks the camera transform mid-way and passes near zero for opposite views.
Quaternion blendRotation(const Quaternion& a, Quaternion b, float t) {
    // A negative dot means b lies on the far hemisphere. -b is the same rotation, so negating it
    // makes the blend take the short way round.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (dot < 0.0f) b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    // Component-wise blend, then normalised below (normalised linear interpolation rather than a
    // true slerp).
    Quaternion q(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Guards the division when the blend has almost no length, handing over to slerp instead.
    if (n < 1e-6f) return Quaternion::slerp(a, b, t);
    return Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
}

// Only used to clear every view button's highlight before one is lit. The button tags handled by
// onViewButton do not depend on this order.
const char* const kViewButtons[] = {"ButtonFront", "ButtonBack", "ButtonLeft",     "ButtonRight",
                                    "ButtonBottom", "ButtonUp",  "ButtonAsixView", "ButtonOri"};

}  // namespace

// Zeroes the vertex and index counts and flags the node dirty so the emptied data is taken up. The
// node itself stays in place.
void MainScene::clearSecondLineNode() {
    if (!_secondLineNode) return;
    _secondLineNode->setVertexCount(0);
    _secondLineNode->setIndexCount(0);
    _secondLineNode->setDirty(true);
}

// Zero point and normal stand for "no face picked". pickModel is what sets them.
void MainScene::resetPickedFace() {
    _pickedNormal = Vec3();
    _pickedPoint = Vec3();
}

// ---------------------------------------------------------------- camera

void MainScene::updateCameraTransform(const Quaternion& rotation) {
    if (!_camera) return;
    // Works on a copy so an animation frame can show an in-between rotation. _orbit.rotation
    // itself only changes on input or on the animation's last tick.
    OrbitCamera shown = _orbit;
    shown.rotation = rotation;
    const Mat4 w = shown.transform();
    // The same matrix becomes the camera's node transform and _viewMatrix, so the two always
    // agree.
    _camera->setNodeToParentTransform(w);
    _viewMatrix = w;
    // The point light sits at the camera's origin. The spot light sits at a fixed offset expressed
    // in camera space, so both follow the camera.
    if (_pointLight) _pointLight->setPosition3D(w.transformPoint(Vec3()));
    if (_spotLight) _spotLight->setPosition3D(w.transformPoint(Vec3(-500.0f, -500.0f, 2000.0f)));
    // The camera looks along its own -z.
    _viewDirection = w.transformVector(Vec3(0.0f, 0.0f, -1.0f)).getNormalized();
    // Both lights shine from the viewer's side onto what is in view, so every face the
    // camera sees is lit by how squarely it faces it.
    if (_directionLight) _directionLight->setDirection(-directionThroughView(Vec3(-1.0f, -1.0f, -1.0f)));
    // Both light directions are negated results of directionThroughView.
    if (_spotLight) _spotLight->setDirection(-directionThroughView(Vec3(0.5f, 0.5f, -2.0f)));
    // A visible gizmo is re-placed on every camera change, but only while the selection index is
    // in range.
    if (_gizmo && _gizmo->isVisible() && _selectedModel >= 0 && _selectedModel < static_cast<int>(design().models.size())) {
        showGizmoAt(_selectedModel);
    }
}

void MainScene::showGizmoAt(int index) {
    // The index is checked against design().models and then used on liveItems.
    if (!_gizmo || index < 0 || index >= static_cast<int>(design().models.size())) return;
    _gizmo->camera = _camera;
    _gizmo->attachGizmoToModel(index);
    _gizmo->setVisible(true);
    // The gizmo sits at the centre of the live item's main mesh.
    _gizmo->setGizmoPosition(_editor.liveItems()[static_cast<std::size_t>(index)].mainMesh.getMeshCenter());
}

int MainScene::pickModel(const Vec2& locationInView) {
    // -1 means no body under the point; with no models it returns before building any ray.
    if (design().models.empty()) return -1;
    // Either side of a face: a letter seen from below is still grabbed.
    std::vector<PickTarget> targets;
    targets.reserve(design().models.size());
    for (ModelItem& item : _editor.liveItems()) {
        // Hidden or sprite-less items still get a slot, with a null mesh and an empty box, so
        // hit->target stays equal to the item's index.
        MySprite3D* sprite = _modelDrawNode ? _modelDrawNode->getModelSprite(item.id) : nullptr;
        const bool shown = sprite && sprite->isVisible();
        targets.push_back({shown ? &item.mainMesh : nullptr, shown ? item.mainMesh.getMeshBounds() : AABB()});
    }
    const std::optional<PickHit> hit = pickNearest(targets, screenRay(locationInView), FaceFilter::anySide());
    if (!hit) return -1;
    // The hit point and normal are kept for later use until resetPickedFace clears them.
    _pickedNormal = hit->normal;
    _pickedPoint = hit->point;
    return hit->target;
}

// ---------------------------------------------------------------- touches

void MainScene::onTouchesBegan(const std::vector<Touch*>& touches, Event*) {
    hideMorePanel();
    for (Touch* t : touches) {
        // One record per touch id; onTouchesMoved updates these records and onTouchesEnded removes
        // them.
        setTouchRecord(t->getID(), TouchPoint::create(t->getLocationInView()));
    }
    // With two or more touches the first two records of _touches are used. The touch never sets an
    // orbit anchor or picks a body.
    if (_touches.size() >= 2) {
        auto it = _touches.begin();
        const Vec2 a = static_cast<TouchPoint*>(it->second)->location;
        const Vec2 b = static_cast<TouchPoint*>((++it)->second)->location;
        const float d = a.distance(b);
        // Any pinch restarts here; the current finger distance becomes the baseline.
        _pinching = false;
        _pinchStartDistance = d;
        // Fingers closer than 400 view pixels start a pan at their midpoint. Farther apart, the
        // move is left to pinch.
        if (d < 400.0f) {
            _panLocation = (a + b) * 0.5f;
            _panning = true;
        }
        return;
    }
    if (!touches.empty()) {
        _orbitAnchor = touches.front()->getLocationInView();
        _orbitAnchorSet = true;
    }
    // Only modes 100 to 103 pick. The first touch's id is remembered and the body under it becomes
    // _pickedIndex, or -1.
    if (_interactionMode >= 100 && _interactionMode <= 103 && !touches.empty()) {
        _pickedIndex = -1;
        _activeTouchId = touches.front()->getID();
        _pickedIndex = pickModel(touches.front()->getLocationInView());
    }
}

void MainScene::onTouchesMoved(const std::vector<Touch*>& touches, Event*) {
    for (Touch* t : touches) {
        // Only touches that already have a record are updated; the dynamic_cast skips anything
        // else.
        if (auto* record = dynamic_cast<TouchPoint*>(getTouchRecord(t->getID()))) record->location = t->getLocationInView();
    }
    if (_touches.size() == 2) {
        auto it = _touches.begin();
        const Vec2 a = static_cast<TouchPoint*>(it->second)->location;
        const Vec2 b = static_cast<TouchPoint*>((++it)->second)->location;
        const float d = a.distance(b);
        if (_panning) {
            // A pan lasts while the distance stays within 50 of the baseline. From a baseline of
            // 300, 340 still pans, but 360 ends the pan; later moves of this gesture then pinch.
            if (std::fabs(d - _pinchStartDistance) < 50.0f) {
                const Vec2 mid = (a + b) * 0.5f;
                const Vec2 delta = mid - _panLocation;
                // View locations grow downward: moving the fingers down moves the scene down,
                // as far as the fingers went.
                panBy(delta);
                _panLocation = mid;
            } else {
                _panning = false;
            }
        } else {
            // The first non-pan move only calls beginPinch and sets the baseline. Later moves call
            // pinch with the new distance.
            if (_pinching) {
                _orbit.pinch(d);
            } else {
                _orbit.beginPinch(d);
                _pinchStartDistance = d;
                _pinching = true;
            }
            updateCameraTransform(_orbit.rotation);
        }
        // Marks the gesture as a camera move so the release is not taken as a deselecting tap.
        _cameraMoved = true;
        return;
    }
    // Orbiting needs exactly one touch and no body picked when the touch began.
    if (_touches.size() != 1 || touches.empty() || _pickedIndex >= 0) return;
    // Modes 0 and 100 to 116 orbit. Mode 107 does not orbit while a model is selected.
    const bool orbitMode = _interactionMode == 0 || (_interactionMode >= 100 && _interactionMode <= 116);
    if (!orbitMode || (_interactionMode == 107 && _selectedModel >= 0)) return;
    const Vec2 now = touches.front()->getLocationInView();
    // Sets the anchor lazily when onTouchesBegan did not (or the anchor was cleared) and waits for
    // the next move.
    if (!_orbitAnchorSet) {
        _orbitAnchor = now;
        _orbitAnchorSet = true;
        return;
    }
    // Measured from the last applied point, so a slow drag (a few pixels per event) still
    // turns the view once it has gone far enough.
    if (_orbitAnchor.distance(now) <= kOrbitThreshold) return;
    // The anchor only advances after an applied orbit, so small steps add up until the threshold
    // is passed.
    orbit(_orbitAnchor, now);
    _orbitAnchor = now;
}

void MainScene::orbit(const Vec2& from, const Vec2& to) {
    // Nothing is redrawn or marked as moved when _orbit.orbit reports no turn.
    if (!_orbit.orbit(from, to, Director::getInstance()->getVisibleSize())) return;
    updateCameraTransform(_orbit.rotation);
    _cameraMoved = true;
}

void MainScene::onTouchesEnded(const std::vector<Touch*>& touches, Event* event) {
    // Every touch record is cleared, not only the ended ones, so any release ends the whole
    // gesture.
    _activeTouchId = -1;
    for (Touch* t : touches) removeTouchRecord(t->getID());
    while (!_touches.empty()) removeTouchRecord(_touches.begin()->first);
    _orbitAnchorSet = false;
    _pinching = false;
    // In the picking modes the release settles the pick made when the touch began.
    if (_interactionMode >= 100 && _interactionMode <= 103) {
            if (_pickedIndex < 0) {
            // A tap on empty space deselects and hides the gizmo and scale panel. A drag that
            // moved the camera keeps the selection.
            if (!_cameraMoved) {
                deselectModel();
                if (_gizmo) _gizmo->setVisible(false);
                if (_scalePanel) _scalePanel->setVisible(false);
            }
            resetPickedFace();
        } else if (_pickedIndex < static_cast<int>(design().models.size())) {
            // The old model is deselected only when a different one was picked, so its sprite
            // stops showing as selected.
            if (_selectedModel != _pickedIndex) deselectModel();
            if (MySprite3D* sprite = _modelDrawNode ? _modelDrawNode->getModelSprite(_editor.liveItems()[static_cast<std::size_t>(_pickedIndex)].id)
                                                     : nullptr) {
                sprite->setSelected(true);
            }
            _selectedModel = _pickedIndex;
            showGizmoAt(_selectedModel);
            // In scale mode the panel shows the picked body's size, whether or not a body
            // was selected when Scale was pressed.
            if (_interactionMode == kModeScale) fillScalePanel(_editor.liveItems()[static_cast<std::size_t>(_selectedModel)]);
            else if (_scalePanel) _scalePanel->setVisible(false);
        }
        // Cleared so the next touch starts without a pick.
        _pickedIndex = -1;
    }
    // Pan and camera-moved flags end with every release, whatever the mode.
    _panning = false;
    _cameraMoved = false;
    if (event) event->stopPropagation();
}

// ---------------------------------------------------------------- mouse and keys

void MainScene::onMouseDown(EventMouse* event) {
    // Only the right button pans with the mouse; the press records the starting pointer location.
    if (event->getMouseButton() != EventMouse::MouseButton::BUTTON_RIGHT) return;
    _panning = true;
    _panLocation = event->getLocationInView();
}

void MainScene::onMouseMove(EventMouse* event) {
    if (!_panning || event->getMouseButton() != EventMouse::MouseButton::BUTTON_RIGHT) return;
    const Vec2 now = event->getLocationInView();
    const Vec2 delta = now - _panLocation;
    // The same direction as the two-finger pan: both work in view locations, and the scene
    // at the orbit centre follows the pointer point for point.
    panBy(delta);
    _panLocation = now;
    _cameraMoved = true;
}

void MainScene::panBy(const Vec2& delta) {
    // Falls back to a 60-degree field of view when there is no camera.
    _orbit.pan(delta, Director::getInstance()->getVisibleSize().height, _camera ? _camera->getFOV() : 60.0f);
    updateCameraTransform(_orbit.rotation);
}

void MainScene::onMouseScroll(EventMouse* event) {
    const float scroll = event->getScrollY();
    _orbit.wheel(scroll);
    updateCameraTransform(_orbit.rotation);
}

void MainScene::onKeyPressed(KeyCode key, Event*) {
    // Keys belong to an open dialog or a field being edited, never to the view behind.
    if (keyboard::taken()) return;
    // Ctrl is tracked by the press and release pair, so Ctrl+Z and Ctrl+Y work while it is held.
    if (key == KeyCode::KEY_LEFT_CTRL || key == KeyCode::KEY_RIGHT_CTRL) {
        _ctrlDown = true;
        return;
    }
    // Ctrl+Z undoes and Ctrl+Y redoes. Delete passes the menu bar's BtnDel node as sender when the
    // menu bar exists, otherwise null.
    if (_ctrlDown && key == KeyCode::KEY_Z) undo(_undoButton);
    else if (_ctrlDown && key == KeyCode::KEY_Y) redo(_redoButton);
    else if (key == KeyCode::KEY_DELETE) deleteSelectedModel(_menuBar ? &layout::need<Node>(_menuBar, "BtnDel") : nullptr);
}

void MainScene::onKeyReleased(KeyCode key, Event*) {
    // Releasing either Ctrl key clears the flag.
    if (key == KeyCode::KEY_LEFT_CTRL || key == KeyCode::KEY_RIGHT_CTRL) _ctrlDown = false;
}

// ---------------------------------------------------------------- modes and views

void MainScene::setTransformMode(int mode) {
    // The view panel is hidden on every call, even during a sketch drag that returns right after.
    if (_layoutRoot) layout::need<Node>(&layout::need<Node>(_layoutRoot, "RightPannel"), "PanelView").setVisible(false);
    if (_sketchDrag) return;
    clearSecondLineNode();
    // Leaving modes 100 to 102 hides the gizmo and forgets the picked face; mode 103 keeps them.
    if (_interactionMode >= 100 && _interactionMode <= 102) {
        if (_gizmo) _gizmo->setVisible(false);
        resetPickedFace();
    }
    // Once the 3D view has been entered, any mode below 100 becomes move mode.
    if (session().viewEntered && mode < 100) mode = kModeMove;
    const char* buttonName = nullptr;
    int gizmoType = -1;
    // Rotate uses gizmo type 1, scale 3 and move 2. Any other mode leaves the gizmo type and the
    // highlighted button unchanged.
    if (mode == kModeRotate) buttonName = "BtnTransRot", gizmoType = 1;
    else if (mode == kModeScale) buttonName = "BtnTransScale", gizmoType = 3;
    else if (mode == kModeMove) buttonName = "BtnTransMove", gizmoType = 2;
    if (buttonName) {
        if (_gizmo) _gizmo->setGizmoType(gizmoType);
        if (_highlightedTransform) _highlightedTransform->setHighlighted(false);
        _highlightedTransform = _menuBar ? &layout::need<ui::Widget>(_menuBar, buttonName) : nullptr;
        if (_highlightedTransform) _highlightedTransform->setHighlighted(true);
    }
    // Stored last, so the range check above still sees the previous mode.
    _interactionMode = mode;
}

namespace {
// The previous button loses its highlight unless it is the pressed one, so pressing the lit button
// again keeps it lit.
void highlightOnly(ui::Widget*& current, ui::Widget* pressed) {
    if (current && current != pressed) current->setHighlighted(false);
    current = pressed;
    if (current) current->setHighlighted(true);
}
}  // namespace

void MainScene::onTransformButton(Ref* sender, int mode) {
    setTransformMode(mode);
    // Moving from the button drags on the ground only (no plane handle).
    if (_gizmo) _gizmo->setGizmoType(mode == kModeRotate ? 1 : mode == kModeScale ? 3 : 0);
    highlightOnly(_highlightedTransform, dynamic_cast<ui::Widget*>(sender));
    // With a valid selection the gizmo is shown on it. Scale mode also fills the scale panel;
    // other modes hide it.
    const bool selected = _selectedModel >= 0 && _selectedModel < static_cast<int>(design().models.size());
    if (selected) showGizmoAt(_selectedModel);
    if (mode == kModeScale && selected) fillScalePanel(_editor.liveItems()[static_cast<std::size_t>(_selectedModel)]);
    else if (mode != kModeScale && _scalePanel) _scalePanel->setVisible(false);
}

void MainScene::toggleViewPanel(Ref*) {
    // Ignored during a sketch drag or when there is no layout root.
    if (_sketchDrag || !_layoutRoot) return;
    layout::need<Node>(_layoutRoot, "PanelMore").setVisible(false);
    auto& views = layout::need<Node>(&layout::need<Node>(_layoutRoot, "RightPannel"), "PanelView");
    // Every view button loses its highlight on each toggle, whether the panel opens or closes.
    for (const char* name : kViewButtons) layout::need<ui::Widget>(&views, name).setHighlighted(false);
    views.setVisible(!views.isVisible());
}

void MainScene::onViewButton(Ref* sender) {
    auto* pressed = dynamic_cast<ui::Widget*>(sender);
    // The highlight is set only when the sender is a widget with a parent; its siblings are found
    // by name in that parent.
    if (pressed && pressed->getParent()) {
        for (const char* name : kViewButtons) layout::need<ui::Widget>(pressed->getParent(), name).setHighlighted(false);
        pressed->setHighlighted(true);
    }
    // Every view button recentres on (0, 50, 0), the same point startView uses.
    _orbit.lookAt = Vec3(0.0f, 50.0f, 0.0f);
    constexpr float kHalfPi = 1.5707964f, kPi = 3.1415927f;
    // A null sender counts as tag 2007, the reset case.
    switch (pressed ? pressed->getTag() : 2007) {
    case 2000: _targetViewRotation = axisAngle(1, 0, 0, kHalfPi); break;
    case 2001: _targetViewRotation = axisAngle(1, 0, 0, kHalfPi) * axisAngle(0, 1, 0, kPi); break;
    case 2002: _targetViewRotation = axisAngle(0, 0, 1, -kHalfPi) * axisAngle(1, 0, 0, kHalfPi); break;
    case 2003: _targetViewRotation = axisAngle(0, 0, 1, kHalfPi) * axisAngle(1, 0, 0, kHalfPi); break;
    case 2004: _targetViewRotation = axisAngle(1, 0, 0, -kPi); break;
    case 2005: _targetViewRotation = Quaternion::identity(); break;
    case 2006: _targetViewRotation = defaultView(); break;
    // The reset view also sets distance 350, as in startView, clears the view matrix and makes 350
    // the pinch baseline.
    default:
        _targetViewRotation = Quaternion::identity();
        _orbit.distance = 350.0f;
        _viewMatrix = Mat4();
        _pinchStartDistance = 350.0f;
        break;
    }
    schedule([this](float dt) { animateViewStep(dt); }, "viewAnimation");
}

void MainScene::animateViewStep(float) {
    // _orbit.rotation stays fixed during the animation, so each tick blends from the same start.
    // With t = ticks/15, tick 5 shows a third of the way.
    if (_viewTicks < kViewFrames) {
        const Quaternion q = blendRotation(_orbit.rotation, _targetViewRotation, static_cast<float>(_viewTicks) / kViewFrames);
        ++_viewTicks;
        updateCameraTransform(q);
        return;
    }
    // After the last blended frame, sketch-drag mode redraws the sketch.
    if (_interactionMode == kModeSketchDrag && _sketch) {
        _sketch->redrawSketch(10.0f, Color4B(31, 162, 255, 255), Color4B(0, 131, 224, 255));
    }
    // Ends the animation and stores the target in the orbit, so later input starts from it.
    _viewTicks = 0;
    unschedule("viewAnimation");
    _orbit.rotation = _targetViewRotation;
    updateCameraTransform(_orbit.rotation);
}

// Distance 350, the default rotation and look-at (0, 50, 0).
DesignView MainScene::startView() { return {350.0f, defaultView(), Vec3(0.0f, 50.0f, 0.0f)}; }

// Jumps to the view without animating. Any running animation is cancelled and the target equals
// the new rotation.
void MainScene::showView(const DesignView& view) {
    unschedule("viewAnimation");
    _viewTicks = 0;
    _orbit.distance = view.distance;
    _orbit.lookAt = view.lookAt;
    _orbit.rotation = view.rotation;
    _targetViewRotation = view.rotation;
    // The new distance becomes the pinch baseline.
    _pinchStartDistance = view.distance;
    updateCameraTransform(_orbit.rotation);
}

void MainScene::enterView3D() {
    // Runs once; session().viewEntered guards it.
    if (session().viewEntered) return;
    session().viewEntered = true;
    clearSecondLineNode();
    const Size visible = Director::getInstance()->getVisibleSize();
    if (_layoutRoot) {
        auto& right = layout::need<Node>(_layoutRoot, "RightPannel");
        right.stopAllActions();
        // Running actions are stopped first so none of them moves the panel after it is placed 80
        // pixels from the right edge.
        right.setPosition(Vec2(visible.width - 80.0f, right.getPosition().y));
        layout::need<Node>(&right, "PanelView").setVisible(false);
    }
    setTransformMode(kModeMove);
    _viewTicks = 0;
    resetPickedFace();
    _sketchDrag = false;
    // The animation runs from the current rotation to the default view.
    _targetViewRotation = defaultView();
    schedule([this](float dt) { animateViewStep(dt); }, "viewAnimation");
}

void MainScene::selectModelItem(int i) {
    // Negative indices are ignored.
    if (i < 0) return;
    resetPickedFace();
    // The scale panel is refilled only while it is visible and the index is in range.
    if (_scalePanel && _scalePanel->isVisible() && i < static_cast<int>(design().models.size())) {
        fillScalePanel(_editor.liveItems()[static_cast<std::size_t>(i)]);
    }
    BaseScene::selectModelItem(i);
}

void MainScene::deselectModel() {
    if (_selectedModel >= 0 && _selectedModel < static_cast<int>(design().models.size()) && _modelDrawNode) {
        if (MySprite3D* sprite = _modelDrawNode->getModelSprite(_editor.liveItems()[static_cast<std::size_t>(_selectedModel)].id)) {
            sprite->setSelected(false);
        }
    }
    _selectedModel = -1;
}

void MainScene::deleteSelectedModel(Ref*) {
    // An out-of-range selection is cleared and nothing is deleted.
    if (_selectedModel < 0 || _selectedModel >= static_cast<int>(design().models.size())) {
        _selectedModel = -1;
        return;
    }
    // A copy, since the editor drops the item below while the flight still needs it.
    const ModelItem item = _editor.liveItems()[static_cast<std::size_t>(_selectedModel)];
    MySprite3D* sprite = _modelDrawNode ? _modelDrawNode->getModelSprite(item.id) : nullptr;
    // A missing or hidden sprite leaves the selection as it is and deletes nothing.
    if (!sprite || !sprite->isVisible()) return;
    // The gizmo is hidden only when it is attached to the model being deleted.
    if (_gizmo && _gizmo->getModelIndex() == _selectedModel) {
        _gizmo->setVisible(false);
        resetPickedFace();
    }
    *_animationBusy = true;
    // The sprite flies off on its own; the editor drops the item and records the step.
    std::vector<ModelItem> none;
    // The shared busy flag is captured by value and cleared when the flight ends.
    _modelDrawNode->animateModel(item, none, [busy = _animationBusy] { *busy = false; });
    // The index is kept before the selection is reset to -1.
    const std::size_t index = static_cast<std::size_t>(_selectedModel);
    _selectedModel = -1;
    if (_gizmo) _gizmo->attachGizmoToModel(-1);
    Changes changes = _editor.deleteItem(index);
    changes.removed.clear();  // the flight removes the sprite when it lands
    // Applies the editor's deletion step without its sprite removals.
    applyChanges(changes);
    resetPickedFace();
}

}  // namespace qv
