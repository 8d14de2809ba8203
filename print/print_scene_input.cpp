// Touches, wheel, picking and the three placement modes of the print screen.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "builders/body_params.h"
#include "geometry/ray_pick.h"
#include "platform/math/ray.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/trans_ctrl_sphere.h"

namespace qv {

namespace {

const Color3B kRowMarked(227, 242, 255);

// Gives the stored location of a touch record, or the origin when the record is not a TouchPoint.
Vec2 touchLocation(Ref* record) {
    auto* point = dynamic_cast<TouchPoint*>(record);
    return point ? point->location : Vec2();
}

// The turn that lays a body over onto the bed: a half turn that brings its up direction
// (tilted for a slope body) down.
Quaternion turnOverRotation(const ModelItem& item) {
    // Starts from straight up. For a slope body it tilts by the profile angle about the tilt axis,
    // with the sign set by upright, which layFaceOnBed flips on every turn.
    Vec3 up(0.0f, 0.0f, 1.0f);
    if (item.profileKind == kProfileSlope) {
        const float angle = item.upright == 0 ? -item.profileAngle : item.profileAngle;
        up = up.RotAxis(item.tiltAxis, angle);
    }
    const Vec3 target(0.0f, 0.0f, -1.0f);
    float a = 0.0f;
    const float lengths = up.length() * target.length();
    // A zero-length vector has no angle to the target, so a quarter turn is used instead.
    if (lengths < 1e-6f) {
        a = 1.5707964f;
    } else {
        const float c = up.dot(target) / lengths;
        // Rounding can push the cosine just past ±1, where acos would give NaN. For up (0,0,1) and
        // target (0,0,-1), c is -1 and a is π.
        a = c > 1.0f ? 0.0f : (c < -1.0f ? 3.1415927f : std::acos(c));
    }
    // The target always points straight down, so the cross product has no z part and the turn is
    // about a level axis.
    Vec3 axis = Vec3::cross(up, target);
    // When up is parallel to the target, as for a flat body, the cross product is zero. The X axis
    // then stands in, so (0,0,1) turns by π about X and the body lies upside down.
    if (axis.length() < 1e-6f) axis = Vec3(1.0f, 0.0f, 0.0f);
    return Quaternion(axis.getNormalized(), a);
}

// Amber: apart from the red of the selection outline.
const Color4F kFaceDownColour(1.0f, 0.72f, 0.0f, 1.0f);
// How close to the lowest point (after the turn) a face must lie to go down on the bed.
constexpr float kFaceDownTolerance = 0.05f;
// The outline is drawn this far off the surface, towards the eye, so that it is not hidden
// in the surface it lies on.
constexpr float kFaceDownLift = 0.3f;

}  // namespace

// ---------------------------------------------------------------- touches

void PrintScene::onTouchesBegan(const std::vector<Touch*>& touches, Event*) {
    // Every touch is recorded by its ID before anything else, so _touches holds all fingers that
    // are down, including those from earlier events.
    for (Touch* t : touches) setTouchRecord(t->getID(), TouchPoint::create(t->getLocationInView()));
    if (touches.empty()) return;
    // Only one finger is down, so this is a tap or a drag rather than a pinch.
    if (_touches.size() < 2) {
        Touch* first = touches.front();
        // In these modes the finger picks a whole body. Whatever was marked in the tree is
        // unmarked first.
        if (_transformMode == kModeNone || _transformMode == kModeRotate || _transformMode == kModeMove) {
            _pickedModel = -1;
            _activeTouchId = first->getID();
            const int m = pickModel(first->getLocationInView());
            unmarkTreeButton();
            if (m >= 0) {
                // A body without a sprite is not taken. _pickedModel stays -1, so a drag orbits
                // the view.
                if (!spriteOf(m)) return;
                _pickedModel = m;
                if (_modelTree) {
                    // Tree rows are offset by one because row 0 is the root.
                    _markedTreeButton = _modelTree->rowButton(m + 1);
                    if (_markedTreeButton) _markedTreeButton->setColor(kRowMarked);
                }
                showModelSize(m);
            } else {
                // Passing -1 hides the size panel and also deselects the current body and hides
                // the gizmo.
                showModelSize(-1);
            }
        } else if (_transformMode == kModeFace) {
            _pickedModel = -1;
            _activeTouchId = first->getID();
            // Face mode keeps its pick in _facePick and leaves _pickedModel at -1, so a one-finger
            // drag still orbits the view.
            _facePick = pickModelFace(first->getLocationInView());
            unmarkTreeButton();
            previewFaceDown(_facePick.model);
        }
    } else {
        // This is the second finger: the pinch starts from the distance between the first two
        // records in map order.
        auto it = _touches.begin();
        const Vec2 a = touchLocation(it->second);
        const Vec2 b = touchLocation(std::next(it)->second);
        _orbit.beginPinch(a.distance(b));
        // Cleared so that the first move re-bases the pinch instead of zooming by the jump since
        // the fingers went down.
        _pinching = false;
    }
}

void PrintScene::onTouchesMoved(const std::vector<Touch*>& touches, Event*) {
    if (touches.empty()) return;
    for (Touch* t : touches) setTouchRecord(t->getID(), TouchPoint::create(t->getLocationInView()));
    // A pinch needs exactly two recorded fingers; a third finger stops both pinching and orbiting.
    if (_touches.size() == 2) {
        auto it = _touches.begin();
        const float d = touchLocation(it->second).distance(touchLocation(std::next(it)->second));
        if (_pinching) {
            // Bounded like the wheel, so a wild pinch cannot put the eye inside the bed.
            _orbit.pinch(d);
        } else {
            // The first move with two fingers only sets the baseline distance.
            _orbit.beginPinch(d);
            _pinching = true;
        }
        applyViewTransform(_orbit.rotation);
    } else if (_touches.size() == 1 && _pickedModel < 0) {
        rotateViewByTouch(touches.front());
    }
}

void PrintScene::onTouchesEnded(const std::vector<Touch*>& touches, Event*) {
    _activeTouchId = -1;
    for (Touch* t : touches) removeTouchRecord(t->getID());
    // A gesture ends when any finger lifts.
    while (!_touches.empty()) removeTouchRecord(_touches.begin()->first);
    _pinching = false;
    Node* jobs = _jobList;
    if (_transformMode == kModeNone || _transformMode == kModeRotate || _transformMode == kModeMove) {
        if (jobs && jobs->isVisible()) jobs->setVisible(false);
        const int p = _pickedModel;
        // The body picked when the finger went down is selected on lift, and in rotate or move
        // mode the gizmo appears at its bounds centre. _currentModel is set first because
        // showGizmoAt attaches to it.
        if (p >= 0 && p < static_cast<int>(_models.size())) {
            if (_currentModel >= 0 && _currentModel != p) {
                if (MySprite3D* old = spriteOf(_currentModel)) old->setSelected(false);
            }
            if (MySprite3D* sprite = spriteOf(p)) sprite->setSelected(true);
            _currentModel = p;
            if (_transformMode == kModeRotate || _transformMode == kModeMove) {
                showGizmoAt(_models[static_cast<std::size_t>(p)].mainMesh.getMeshBounds().getCenter());
            }
        } else if (!_rotatedByTouch) {
            if (_currentModel >= 0) {
                if (MySprite3D* old = spriteOf(_currentModel)) old->setSelected(false);
                hideGizmo();
            }
            _currentModel = -1;
        }
        _pickedModel = -1;
    } else if (_transformMode == kModeFace) {
        if (jobs && jobs->isVisible()) jobs->setVisible(false);
        // The old selection is cleared only when a different body is taking it.
        if (_currentModel >= 0 && _currentModel != _facePick.model) {
            if (MySprite3D* old = spriteOf(_currentModel)) old->setSelected(false);
        }
        const int r = _facePick.model;
        // A turn happens only when a body was hit. layFaceOnBed also returns when no face was
        // found.
        if (r >= 0 && r < static_cast<int>(_models.size())) {
            layFaceOnBed(_facePick);
            _currentModel = r;
            if (MySprite3D* sprite = spriteOf(r)) sprite->setSelected(true);
        }
        // The pick is reset so the next touch starts fresh.
        _facePick = FacePick{};
        _pickedModel = -1;
    }
    _rotatedByTouch = false;
}

void PrintScene::onMouseMove(EventMouse* event) {
    // Lay-on-face mode shows, under the pointer, the face that the turn will put down.
    if (!event || _transformMode != kModeFace || _busy || !_touches.empty()) return;
    const int model = pickModel(event->getLocationInView());
    // The outline is redrawn only when the body under the pointer changes; -1 clears it.
    if (model != _faceDownPreview) previewFaceDown(model);
}

void PrintScene::previewFaceDown(int model) {
    // Recorded before the early returns, so a body that cannot be drawn is not retried on every
    // mouse move.
    _faceDownPreview = model;
    clearOverlayLines();
    if (!_overlayLines || model < 0 || model >= static_cast<int>(_models.size())) return;
    const ModelItem& item = _models[static_cast<std::size_t>(model)];
    const BodyMesh& mesh = item.mainMesh;
    if (mesh.faces.empty()) return;
    // Where every vertex would be after the turn; the faces at the new bottom go down.
    const Mat4 turn = Mat4::createRotation(turnOverRotation(item));
    std::vector<float> turnedZ(mesh.vertices.size());
    float lowest = FLT_MAX;
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        turnedZ[v] = turn.transformVector(mesh.vertices[v].position).z;
        lowest = std::min(lowest, turnedZ[v]);
    }
    // Edges are keyed by (smaller, larger) vertex index, so a shared edge counts once from each
    // face that uses it.
    std::map<std::pair<std::int32_t, std::int32_t>, int> edges;
    for (const MeshFace& face : mesh.faces) {
        // A face with a negative first vertex index is skipped.
        if (face.vertices[0] < 0) continue;
        bool down = true;
        for (std::int32_t v : face.vertices) {
            // A face goes down only if all three vertices lie within the tolerance of the lowest
            // point. With lowest -10, a vertex at -9.96 qualifies and one at -9.94 does not.
            if (v < 0 || static_cast<std::size_t>(v) >= turnedZ.size() ||
                turnedZ[static_cast<std::size_t>(v)] > lowest + kFaceDownTolerance) {
                down = false;
            }
        }
        if (!down) continue;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = face.vertices[k], b = face.vertices[(k + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    }
    // Only the rim of the faces going down: inner triangle edges would hide the letter.
    const Vec3 lift = turn.getInversed().transformVector(Vec3(0.0f, 0.0f, -kFaceDownLift));
    for (const auto& [edge, uses] : edges) {
        // An edge used by only one down face lies on the rim; edges shared by two are inner edges
        // and are skipped.
        if (uses != 1) continue;
        const Vec3& p = mesh.vertices[static_cast<std::size_t>(edge.first)].position;
        const Vec3& q = mesh.vertices[static_cast<std::size_t>(edge.second)].position;
        _overlayLines->drawLine(p + lift, q + lift, kFaceDownColour);
    }
    _overlayLines->setVisible(true);
}

void PrintScene::onMouseScroll(EventMouse* event) {
    if (!event) return;
    const float scroll = event->getScrollY();
    _orbit.wheel(scroll);
    applyViewTransform(_orbit.rotation);
}

void PrintScene::rotateViewByTouch(Touch* touch) {
    if (!touch) return;
    // The orbit follows the finger from its previous to its current position, measured against the
    // visible size.
    _orbit.orbit(touch->getPreviousLocationInView(), touch->getLocationInView(),
                 Director::getInstance()->getVisibleSize());
    applyViewTransform(_orbit.rotation);
    // Setting this flag stops the coming lift from deselecting the body.
    _rotatedByTouch = true;
}

// ---------------------------------------------------------------- picking

FacePick PrintScene::pickModelFace(const Vec2& locationInView) {
    FacePick best;
    // With no bodies, or no sprites drawn, the default FacePick is returned.
    if (_models.empty() || !_modelDrawNode || _modelDrawNode->getChildren().empty()) return best;
    std::vector<PickTarget> targets;
    targets.reserve(_models.size());
    // Each model gets exactly one target, in model order, so hit->target is the model index.
    // Hidden or sprite-less bodies get a null mesh and an empty box: they cannot be hit but keep
    // the indices aligned.
    for (std::size_t i = 0; i < _models.size(); ++i) {
        ModelItem& item = _models[i];
        const Node* sprite = spriteOf(static_cast<int>(i));
        const bool shown = sprite && sprite->isVisible();
        targets.push_back({shown ? &item.mainMesh : nullptr, shown ? item.mainMesh.getMeshBounds() : AABB()});
    }
    // Only faces turned towards the eye can be touched.
    const FaceFilter front = FaceFilter::facing(-viewDirection());
    // The nearest front-facing hit along the screen ray wins.
    if (const std::optional<PickHit> hit = pickNearest(targets, screenRay(locationInView), front)) {
        best.model = hit->target;
        best.face = hit->face;
    }
    return best;
}

int PrintScene::pickModel(const Vec2& locationInView) { return pickModelFace(locationInView).model; }

// ---------------------------------------------------------------- modes

void PrintScene::onMoveClicked(Ref* sender) {
    // Mode buttons do nothing while busy or when no body is drawn; the same guard applies to the
    // other two modes.
    if (_busy || !_modelDrawNode || _modelDrawNode->getChildren().empty()) return;
    _transformMode = kModeMove;
    if (_highlightedModeButton) _highlightedModeButton->setHighlighted(false);
    _highlightedModeButton = dynamic_cast<ui::Widget*>(sender);
    if (_highlightedModeButton) _highlightedModeButton->setHighlighted(true);
    if (_gizmo) _gizmo->setGizmoType(2);
    clearOverlayLines();
    if (_currentModel >= 0 && _currentModel < static_cast<int>(_models.size())) {
        // Move mode places the gizmo at the mesh centre, while a touch places it at the bounds
        // centre.
        showGizmoAt(_models[static_cast<std::size_t>(_currentModel)].mainMesh.getMeshCenter());
    }
}

void PrintScene::onRotateClicked(Ref* sender) {
    if (_busy || !_modelDrawNode || _modelDrawNode->getChildren().empty()) return;
    _transformMode = kModeRotate;
    if (_gizmo) _gizmo->setGizmoType(1);
    // A gizmo already showing (from move mode) is rebuilt as the ring at once: its handles
    // are made for the type it had when it was attached.
    if (_gizmo && _gizmo->isVisible() && _currentModel >= 0 && _currentModel < static_cast<int>(_models.size())) {
        // The camera is set before attaching, as in showGizmoAt.
        _gizmo->camera = _camera;
        _gizmo->attachGizmoToModel(_currentModel);
    }
    if (_highlightedModeButton) _highlightedModeButton->setHighlighted(false);
    _highlightedModeButton = dynamic_cast<ui::Widget*>(sender);
    if (_highlightedModeButton) _highlightedModeButton->setHighlighted(true);
    clearOverlayLines();
}

void PrintScene::onFaceClicked(Ref* sender) {
    if (_busy || !_modelDrawNode || _modelDrawNode->getChildren().empty()) return;
    // Face mode shows no gizmo. Resetting the preview to -1 makes the next hover draw an outline
    // even over the same body.
    hideGizmo();
    clearOverlayLines();
    _faceDownPreview = -1;
    _transformMode = kModeFace;
    if (_highlightedModeButton) _highlightedModeButton->setHighlighted(false);
    _highlightedModeButton = dynamic_cast<ui::Widget*>(sender);
    if (_highlightedModeButton) _highlightedModeButton->setHighlighted(true);
}

void PrintScene::showGizmoAt(const Vec3& point) {
    // The gizmo needs a valid _currentModel, so callers must set the selection before calling
    // this.
    if (!_gizmo || _currentModel < 0 || _currentModel >= static_cast<int>(_models.size())) return;
    _gizmo->camera = _camera;
    _gizmo->attachGizmoToModel(_currentModel);
    _gizmo->setVisible(true);
    // The position is set after attaching, so it is not overridden by the attach.
    _gizmo->setGizmoPosition(point);
}

// No range check is made here: spriteOf returns null for an index out of range, and -1 only
// deselects.
void PrintScene::highlightModel(int i) {
    if (_currentModel >= 0 && _currentModel != i) {
        if (MySprite3D* old = spriteOf(_currentModel)) old->setSelected(false);
    }
    if (i >= 0) {
        if (MySprite3D* sprite = spriteOf(i)) sprite->setSelected(true);
    }
    _currentModel = i;
}

void PrintScene::showModelSize(int i) {
    // A size is shown only for a valid index while bodies are drawn.
    const bool valid = i >= 0 && i < static_cast<int>(_models.size()) && _modelDrawNode &&
                       !_modelDrawNode->getChildren().empty();
    if (valid) {
        if (_sizePanel) {
            _sizePanel->setVisible(true);
            const AABB b = _models[static_cast<std::size_t>(i)].mainMesh.getMeshBounds();
            // Width, depth and height of the bounds, shown to two decimals on the three size
            // buttons.
            const float extents[3] = {b._max.x - b._min.x, b._max.y - b._min.y, b._max.z - b._min.z};
            for (int k = 0; k < 3; ++k) {
                if (ui::Button* button = _sizeButtons[static_cast<std::size_t>(k)]) {
                    button->setTitleText(StringUtils::format("%.2f", extents[k]));
                }
            }
        }
        // A valid index leaves the selection and gizmo untouched.
        return;
    }
    // Any other index doubles as a deselect: it hides the panel, clears the selection and hides
    // the gizmo.
    if (_sizePanel) _sizePanel->setVisible(false);
    if (_currentModel >= 0) {
        if (MySprite3D* sprite = spriteOf(_currentModel)) sprite->setSelected(false);
    }
    _currentModel = -1;
    hideGizmo();
}

void PrintScene::selectModelItem(int i) {
    if (i < 0 || i >= static_cast<int>(_models.size())) return;
    showModelSize(i);
    // The sprite is rebuilt from the changed mesh, the word box is recoloured, and overlap with
    // other bodies is checked.
    if (MySprite3D* sprite = spriteOf(i)) sprite->updateVertices(_models[static_cast<std::size_t>(i)]);
    updateWordBox(i, Color4B(60, 80, 150, 80));
    modelsOverlap(i);
}

// ---------------------------------------------------------------- lay on face

void PrintScene::layFaceOnBed(const FacePick& pick) {
    if (pick.model < 0 || pick.face < 0) return;
    // at() throws for an index out of range.
    ModelItem& item = _models.at(static_cast<std::size_t>(pick.model));
    clearOverlayLines();
    if (_overlayLines) _overlayLines->setVisible(false);

    _faceDownPreview = -1;
    // The turn is computed before upright flips, because turnOverRotation reads upright.
    const Quaternion turn = turnOverRotation(item);
    item.upright = item.upright ? 0 : 1;
    // The body turns about its centre, and its cached bounds are invalidated so the new lowest z
    // is read. It is then dropped onto the bed: a min z of -12.5 moves it up by 12.5.
    item.transformModelItemAtCenter(Mat4::createRotation(turn));
    item.mainMesh.boundsValid = false;
    const float minZ = item.mainMesh.getMeshBounds()._min.z;
    item.translateModelItem(Vec3(0.0f, 0.0f, -minZ), false);
    item.mainMesh.boundsValid = false;
    // A half turn about a level axis mirrors the outline as seen from above. Reversing every band
    // path keeps its winding direction.
    for (BodySection& band : item.sections.bands) {
        for (auto& path : band.paths) std::reverse(path.begin(), path.end());
    }

    // Turned over, the bands keep their thicknesses and colours in reverse order.
    LayerBands& bands = item.layerBands;
    // tops holds rising fractions of the height, and tops[9] is the top. With tops {0.2, 0.5, 1,
    // …}, the new tops become {0.5, 0.8, 1, …}: thicknesses 0.2, 0.3, 0.5 become 0.5, 0.3, 0.2.
    const float top = bands.tops[9];
    float old[10];
    // A copy is taken because tops is rewritten in place.
    std::copy(bands.tops, bands.tops + 10, old);
    int n = 0;
    for (int k = 8; k >= 0; --k) {
        // Only bounds below the top divide bands; those equal to it mark unused bands.
        if (old[k] < top) bands.tops[n++] = top - old[k];
    }
    // n bounds make n+1 bands, numbered 0 to n, whose colours and extruders are swapped end for
    // end. With n = 2, bands 0 and 2 swap and band 1 stays.
    for (int i = 0; i < (n + 1) / 2; ++i) {
        std::swap(bands.colors[i], bands.colors[n - i]);
        std::swap(bands.extruders[i], bands.extruders[n - i]);
    }
    // The unused bounds are set back to the top.
    for (int k = n; k < 10; ++k) bands.tops[k] = top;

    // The picked face is outlined in red on the turned mesh, with no lift.
    if (_overlayLines && pick.face < static_cast<int>(item.mainMesh.faces.size())) {
        const MeshFace& face = item.mainMesh.faces[static_cast<std::size_t>(pick.face)];
        if (face.vertices[0] >= 0) {
            for (int k = 0; k < 3; ++k) {
                const Vec3& p = item.mainMesh.vertices.at(static_cast<std::size_t>(face.vertices[k])).position;
                const Vec3& q = item.mainMesh.vertices.at(static_cast<std::size_t>(face.vertices[(k + 1) % 3])).position;
                _overlayLines->drawLine(p, q, Color4F::RED);
            }
        }
    }
    selectModelItem(pick.model);
    // Colours are applied only after the bands have been reordered.
    if (MySprite3D* sprite = spriteOf(pick.model)) sprite->applyLayerColors(item);
    AABB box = item.mainMesh.getMeshBounds();
    // The task's bodies are merged into the box, so the bed marks an overrun by any of them.
    for (std::int32_t i : _currentTask.modelIndices) box.merge(_models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds());
    if (_bed) _bed->markPlatformOverrun(box);
}

}  // namespace qv
