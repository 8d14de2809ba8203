// Building letter bodies from the outlines, and the screen's side of undo and redo: the
// step makers and the callbacks through which the history puts a restored state back.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "builders/letter_build.h"
#include "design/build_reasons.h"
#include "design/main_scene.h"
#include "document/design.h"
#include "document/undo_redo.h"
#include "geometry/polygon_ops.h"
#include "platform/log.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/sketch_spline.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"

namespace qv {

namespace {

constexpr unsigned short kModelCameraMask = static_cast<unsigned short>(CameraFlag::USER1);

// The history reaches the screen through this; the screen stays free of the interface.
class SceneHistoryHooks : public DesignSceneHooks {
public:
    explicit SceneHistoryHooks(MainScene* scene) : _scene(scene) {}
    void setTransformMode(std::int32_t mode) override { _scene->setTransformMode(mode); }
    void applyModelChanges(std::vector<ModelChange> changes) override { _scene->applyModelChanges(changes); }
    void applyViewState(const ViewDirUndoRedoData& state) override { _scene->applyViewState(state); }
    void applySketchState(const SketchUndoRedoData& state) override { _scene->applySketchState(state); }
    void applyContourState(const ClipPathUndoRedoData& state) override { _scene->applyContourState(state); }
    void enterDragControlMode() override { _scene->enterDragControlMode(); }

private:
    MainScene* _scene;
};

}  // namespace

void MainScene::attachHistory() {
    _historyHooks = std::make_unique<SceneHistoryHooks>(this);
    UndoRedoManager::getInstance()->setSceneHooks(_historyHooks.get());
    UndoRedoManager::getInstance()->setModels(&_design.models);
}

void MainScene::detachHistory() {
    UndoRedoManager* history = UndoRedoManager::getInstance();
    // A newer screen may have taken the history over already (a language switch builds the
    // next screen before this one goes).
    if (history->sceneHooks() == _historyHooks.get()) {
        history->setSceneHooks(nullptr);
        history->setModels(nullptr);
    }
    _historyHooks.reset();
}

// ---------------------------------------------------------------- building

void MainScene::rememberLetterNames(std::vector<std::string> names) {
    _letterNames = std::move(names);
    _namedOutlines = _design.outlines;
}

std::vector<std::string> MainScene::letterNames() const {
    const OutlineSet& outlines = _design.outlines;
    if (_letterNames.size() != _namedOutlines.size() || outlines.empty()) return {};
    // The typed letters, or those of them that a build refused and left, in their order.
    std::vector<std::string> names;
    auto from = _namedOutlines.begin();
    for (const LetterGroup& group : outlines) {
        from = std::find(from, _namedOutlines.end(), group);
        if (from == _namedOutlines.end()) return {};
        names.push_back(_letterNames[static_cast<std::size_t>(from - _namedOutlines.begin())]);
        ++from;
    }
    return names;
}

void MainScene::buildModels(Ref*) {
    const BodyParams& params = gatherBodyParams();
    if (_design.outlines.empty()) return;

    BuiltLetters built = buildLetters(_design.outlines, _sizeScale, params, _modelColor);
    // Every letter that could not be built is named with its reason, and every letter whose
    // drawing the build changed; a build that made nothing without a reason (or whose last
    // letter failed) still says so.
    const std::vector<std::string> names = letterNames();
    const std::string repairs = repairMessage(built.repaired, names);
    if (!built.refused.empty())
        showMessage(lookupWord("CTEATE_MODELERR"),
                    refusalMessage(built.refused, names) + (repairs.empty() ? "" : "\n" + repairs));
    else if (built.items.empty() || !built.lastLetterBuilt)
        showMessage(lookupWord("TIP_WARNING"), lookupWord("CTEATE_MODELERR"));
    else if (!repairs.empty())
        showMessage(lookupWord("TIP_WARNING"), repairs);

    // Built letters are consumed; the outlines of refused ones stay on the screen, so that
    // a parameter can be changed and they can be built again. Undo brings all back.
    keepRefusedOutlines(built.refused);

    for (ModelItem& item : built.items) {
        item.id = _design.nextModelNumber;
        item.name = lookupWord("STR_MODE_NAME") + StringUtils::format("%d", item.id);
        if (_modelDrawNode) {
            _modelDrawNode->addModel(item);
            _modelDrawNode->setCameraMask(kModelCameraMask, true);
        }
        pushBackModelItem(_design.models, item);
        ++_design.nextModelNumber;
    }
    if (!built.items.empty()) _modified = true;

    std::vector<bool> mask(_design.models.size(), false);
    for (std::size_t i = _design.models.size() - built.items.size(); i < _design.models.size(); ++i) mask[i] = true;
    pushOutlineAndModelStep(mask, kModeMove);

    if (_design.outlines.empty()) {
        updateSizeControls(false);
        updateOuterRaiseControls(true);
    }
}

void MainScene::keepRefusedOutlines(const std::vector<RefusedLetter>& refused) {
    ClipPathUndoRedoData kept;
    kept.sizeFactor = _sizeScale;
    for (const RefusedLetter& r : refused) {
        if (r.letter >= _design.outlines.size()) continue;
        const LetterGroup& group = _design.outlines[r.letter];
        kept.outlines.push_back(group);
        const std::vector<Contour> contours = contoursFromPaths(group);
        kept.contours.insert(kept.contours.end(), contours.begin(), contours.end());
    }
    if (kept.outlines.empty()) {
        _design.outlines.clear();
        _design.contours.clear();
        clearOutlineNode();
        return;
    }
    // Shown, sized and enabled as an outline set restored by undo is; typed letters keep
    // their names (letterNames).
    applyContourState(kept);
}

// ---------------------------------------------------------------- step makers

void MainScene::pushOutlineAndModelStep(const std::vector<bool>& mask, int mode) {
    UndoStep step;
    auto clip = std::make_unique<ClipPathUndoRedoData>();
    clip->outlines = _design.outlines;
    clip->contours = _design.contours;
    clip->sizeFactor = _sizeScale;
    step.push_back(std::move(clip));
    auto models = std::make_unique<ModelUndoRedoData>();
    UndoRedoManager::getInstance()->captureModels(*models, mask);
    models->interactionMode = mode;
    step.push_back(std::move(models));
    UndoRedoManager::getInstance()->pushStep(std::move(step));
    refreshUndoButtons();
}

void MainScene::recordUndoStep() {
    const std::size_t count = _design.models.size();
    std::vector<bool> mask(count, false);
    if (_selectedModel >= 0 && static_cast<std::size_t>(_selectedModel) < count) {
        mask[static_cast<std::size_t>(_selectedModel)] = true;
    }
    pushOutlineAndModelStep(mask, _interactionMode);
}

void MainScene::recordModelStep(int index) {
    _modified = true;
    const std::size_t count = _design.models.size();
    std::vector<bool> mask(count, false);
    if (index >= 0 && static_cast<std::size_t>(index) < count) mask[static_cast<std::size_t>(index)] = true;
    UndoStep step;
    auto models = std::make_unique<ModelUndoRedoData>();
    UndoRedoManager::getInstance()->captureModels(*models, mask);
    models->interactionMode = _interactionMode;
    step.push_back(std::move(models));
    UndoRedoManager::getInstance()->pushStep(std::move(step));
    refreshUndoButtons();
}

// ---------------------------------------------------------------- undo and redo

void MainScene::undo(Ref*) {
    UndoRedoManager* history = UndoRedoManager::getInstance();
    // The removal animation owns the document until it ends.
    if (*_animationBusy || history->current() < 1) return;
    if (_sketch) _sketch->clearSketch();
    clearOutlineNode();
    deselectModel();
    if (_scalePanel) _scalePanel->setVisible(false);
    if (_gizmo) _gizmo->setVisible(false);
    history->undoStep();
    _modified = !_design.contours.empty() || !_design.models.empty();
    resetPickedFace();
    refreshUndoButtons();
}

void MainScene::redo(Ref*) {
    UndoRedoManager* history = UndoRedoManager::getInstance();
    const auto last = static_cast<std::int32_t>(history->stepCount()) - 1;
    if (*_animationBusy || history->current() >= last) return;
    if (_sketch) _sketch->clearSketch();
    clearOutlineNode();
    deselectModel();
    if (_gizmo) _gizmo->setVisible(false);
    if (_scalePanel) _scalePanel->setVisible(false);
    _design.contours.clear();
    history->redoStep();
    _modified = !_design.contours.empty() || !_design.models.empty();
    resetPickedFace();
    refreshUndoButtons();
}

void MainScene::applyModelChanges(const std::vector<ModelChange>& changes) {
    if (!_modelDrawNode) return;
    auto itemOf = [this](std::int32_t id) -> const ModelItem* {
        for (const ModelItem& item : _design.models) {
            if (item.id == id) return &item;
        }
        return nullptr;
    };
    for (const ModelChange& change : changes) {
        const ModelItem* item = itemOf(change.id);
        MySprite3D* sprite = _modelDrawNode->getModelSprite(change.id);
        switch (change.kind) {
        case ModelChange::kRemoved:
            // Only the sprite goes: the history has already set the document's list, and
            // the draw node's own removal would also erase an item of that id from it.
            if (sprite) sprite->removeFromParentAndCleanup(true);
            break;
        case ModelChange::kAdded:
            if (item) {
                _modelDrawNode->addModel(*item);
                _modelDrawNode->setCameraMask(kModelCameraMask, true);
            }
            break;
        case ModelChange::kMeshChanged:
            if (sprite && item) sprite->updateVertices(*item);
            break;
        case ModelChange::kReplaced:
            if (sprite) {
                sprite->setTag(10000);
                sprite->setName("del");
                sprite->setVisible(false);
                sprite->removeFromParentAndCleanup(true);
            }
            if (item) {
                _modelDrawNode->addModel(*item);
                _modelDrawNode->setCameraMask(kModelCameraMask, true);
            }
            break;
        case ModelChange::kRefreshed:
            if (sprite && item) {
                sprite->setVisible(false);
                sprite->refreshMesh(*item);
                sprite->applyLayerColors(*item);
                sprite->setVisible(true);
            }
            break;
        default:
            // Items that kept their meshes need nothing on screen.
            break;
        }
    }
}

void MainScene::applyViewState(const ViewDirUndoRedoData& view) {
    _orbit.distance = view.cameraDistance;
    _orbit.rotation = view.rotation;
    _orbit.lookAt = view.lookAtOffset;
    _viewMatrix = view.viewMatrix;
    updateCameraTransform(_orbit.rotation);
}

void MainScene::applySketchState(const SketchUndoRedoData& sketch) {
    if (_sketch) {
        _sketch->clearSketch();
        _sketch->curve = sketch.curve;
        _sketch->sketchMode = sketch.sketchMode;
        _sketch->hasView = sketch.guideLineShown != 0;
        _sketch->restored = true;
        _sketch->rebuildSketch();
        _sketch->redrawSketch(10.0f, Color4B(31, 162, 255, 255), Color4B(0, 131, 224, 255));
    }
    _targetViewRotation = sketch.rotation;
    _design.sketch = sketch.curve;
    if (!sketch.curve.points.empty()) {
        _sketchDrag = true;
        _interactionMode = kModeSketchDrag;
    } else {
        _interactionMode = sketch.sketchMode;
        _sketchDrag = false;
    }
}

void MainScene::enterDragControlMode() {
    _modified = true;
    _sketchDrag = true;
    _interactionMode = kModeSketchDrag;
    Node* menu = _layoutRoot ? _layoutRoot->getChildByName("PanelMenu") : nullptr;
    if (auto* drag = menu ? dynamic_cast<ui::Widget*>(menu->getChildByName("BtnDragCtrl")) : nullptr) {
        if (_highlightedTransform && _highlightedTransform != drag) _highlightedTransform->setHighlighted(false);
        _highlightedTransform = drag;
        drag->setHighlighted(true);
    }
}

}  // namespace qv
