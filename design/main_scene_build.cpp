// Building letter bodies from the outlines, and the screen's side of undo and redo: the
// step makers and the callbacks through which the history puts a restored state back.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "builders/model3d_base.h"
#include "design/main_scene.h"
#include "document/design_document.h"
#include "document/undo_redo.h"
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

struct PointKey {
    std::int64_t x, y;
    bool operator==(const PointKey& o) const { return x == o.x && y == o.y; }
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& p) const {
        const auto a = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
        const auto b = static_cast<std::uint64_t>(p.y) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(a ^ (b >> 29) ^ (b << 35));
    }
};

// 0.1 mm in path units: far enough to part two vertices, too little to be seen.
constexpr std::int64_t kRepairShift = 100;

void shiftPoint(IntPoint& p) {
    p.X += kRepairShift;
    p.Y += kRepairShift;
}

PointKey keyOf(const IntPoint& p) { return PointKey{p.X, p.Y}; }

// Within one path: a point (never the first) that comes again later in the path moves.
bool repairWithinPath(IntPath& path) {
    const std::size_t n = path.size();
    if (n <= 2) return false;
    // Occurrences of each value among points 1..n-1 not yet passed.
    std::unordered_map<PointKey, std::size_t, PointKeyHash> later;
    later.reserve(n);
    for (std::size_t k = 1; k < n; ++k) ++later[keyOf(path[k])];
    bool moved = false;
    for (std::size_t k = 1; k < n; ++k) {
        auto it = later.find(keyOf(path[k]));
        --it->second;
        if (it->second > 0) {
            shiftPoint(path[k]);
            moved = true;
        }
    }
    return moved;
}

// Between paths of one letter: a point of a later path that lies on a vertex of an
// earlier path (one of more than two points) moves. Each later point is tested once per
// earlier path, against that path's values before the moves of this round.
bool repairBetweenPaths(LetterGroup& group) {
    using Where = std::pair<std::size_t, std::size_t>;  // path, point
    std::unordered_map<PointKey, std::vector<Where>, PointKeyHash> at;
    for (std::size_t l = 0; l < group.size(); ++l) {
        for (std::size_t i = 0; i < group[l].size(); ++i) at[keyOf(group[l][i])].push_back({l, i});
    }
    bool moved = false;
    std::vector<Where> moves;
    for (std::size_t j = 0; j < group.size(); ++j) {
        if (group[j].size() <= 2) continue;
        moves.clear();
        std::unordered_map<PointKey, bool, PointKeyHash> seen;
        for (const IntPoint& p : group[j]) {
            const PointKey key = keyOf(p);
            if (!seen.emplace(key, true).second) continue;
            auto it = at.find(key);
            if (it == at.end()) continue;
            for (const Where& w : it->second) {
                if (w.first > j) moves.push_back(w);
            }
        }
        for (const Where& w : moves) {
            IntPoint& p = group[w.first][w.second];
            std::vector<Where>& old = at[keyOf(p)];
            old.erase(std::find(old.begin(), old.end(), w));
            shiftPoint(p);
            at[keyOf(p)].push_back(w);
            moved = true;
        }
    }
    return moved;
}

}  // namespace

void MainScene::attachHistory() {
    _historyHooks = std::make_unique<SceneHistoryHooks>(this);
    UndoRedoManager::getInstance()->setSceneHooks(_historyHooks.get());
}

void MainScene::detachHistory() {
    UndoRedoManager* history = UndoRedoManager::getInstance();
    if (history->sceneHooks() == _historyHooks.get()) history->setSceneHooks(nullptr);
    _historyHooks.reset();
}

// ---------------------------------------------------------------- building

OutlineSet MainScene::scaledOutlines(const OutlineSet& outlines, float s) {
    OutlineSet copy = outlines;
    for (LetterGroup& group : copy) {
        for (IntPath& path : group) {
            for (IntPoint& p : path) {
                p.X = static_cast<std::int64_t>(static_cast<float>(static_cast<double>(p.X)) * s);
                p.Y = static_cast<std::int64_t>(static_cast<float>(static_cast<double>(p.Y)) * s);
            }
        }
    }
    return copy;
}

bool MainScene::validateContours(OutlineSet& outlines) {
    bool moved = false;
    for (LetterGroup& group : outlines) {
        for (IntPath& path : group) moved = repairWithinPath(path) || moved;
    }
    for (LetterGroup& group : outlines) moved = repairBetweenPaths(group) || moved;
    return moved;
}

void MainScene::buildModels(Ref*) {
    gatherBodyParams();
    DesignDocument* doc = DesignDocument::getInstance();
    if (doc->outlines.empty()) return;

    OutlineSet letters = scaledOutlines(doc->outlines, _sizeScale);
    // Repaired vertices are not a failure: the bodies come out as drawn, so the user is
    // not told about them.
    if (validateContours(letters)) qvLog("design screen: repeated outline vertices moved apart before the build");

    std::vector<ModelItem> built;
    std::vector<std::string> failures;
    buildLetterModels(letters, built, _params, &failures);
    const bool someLetterFailed =
        built.empty() || std::any_of(failures.begin(), failures.end(), [](const std::string& f) { return !f.empty(); });
    if (someLetterFailed) showMessage(lookupWord("TIP_WARNING"), lookupWord("CTEATE_MODELERR"));

    // The outlines are consumed by every build; undo brings them back.
    doc->outlines.clear();
    doc->contours.clear();
    clearOutlineNode();

    const LayerBands& bands = _params.partColours.layerBands;
    for (ModelItem& item : built) {
        item.id = doc->nextModelNumber;
        item.name = lookupWord("STR_MODE_NAME") + StringUtils::format("%d", item.id);
        item.color = _modelColor;
        for (int i = 0; i < kLayerBandCount; ++i) {
            item.layerBands.tops[i] = bands.tops[i];
            const Color4F& c = bands.colors[i];
            item.layerBands.colors[i] = Color4F(c.r, c.g, c.b, 1.0f);
            item.layerBands.extruders[i] = bands.extruders[i];
        }
        item.profileKind = _params.kind;
        item.reservedFlag = _params.reservedFlag;
        item.bottomStepAccepted = _params.bottomStepAccepted;
        item.bottomBoardOffset = _params.downMode == kDownBoard ? _params.bottomBoardHeight : 0.0f;
        item.topBoardOffset =
            (_params.upMode == kUpBoard || _params.upMode == kUpArched) ? _params.topBoardHeight : 0.0f;
        if (_modelDrawNode) {
            _modelDrawNode->addModel(item);
            _modelDrawNode->setCameraMask(kModelCameraMask, true);
        }
        pushBackModelItem(doc->models, item);
        ++doc->nextModelNumber;
    }
    if (!built.empty()) _modified = true;

    std::vector<bool> mask(doc->models.size(), false);
    for (std::size_t i = doc->models.size() - built.size(); i < doc->models.size(); ++i) mask[i] = true;
    pushOutlineAndModelStep(mask, kModeMove);

    updateSizeControls(false);
    updateOuterRaiseControls(true);
}

// ---------------------------------------------------------------- step makers

void MainScene::pushOutlineAndModelStep(const std::vector<bool>& mask, int mode) {
    DesignDocument* doc = DesignDocument::getInstance();
    UndoStep step;
    auto clip = std::make_unique<ClipPathUndoRedoData>();
    clip->outlines = doc->outlines;
    clip->contours = doc->contours;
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
    const std::size_t count = DesignDocument::getInstance()->models.size();
    std::vector<bool> mask(count, false);
    if (_selectedModel >= 0 && static_cast<std::size_t>(_selectedModel) < count) {
        mask[static_cast<std::size_t>(_selectedModel)] = true;
    }
    pushOutlineAndModelStep(mask, _interactionMode);
}

void MainScene::recordModelStep(int index) {
    _modified = true;
    const std::size_t count = DesignDocument::getInstance()->models.size();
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
    DesignDocument* doc = DesignDocument::getInstance();
    UndoRedoManager* history = UndoRedoManager::getInstance();
    // The removal animation owns the document until it ends.
    if (doc->animationBusy || history->current() < 1) return;
    if (_sketch) _sketch->clearSketch();
    clearOutlineNode();
    deselectModel();
    if (_scalePanel) _scalePanel->setVisible(false);
    if (_gizmo) _gizmo->setVisible(false);
    history->undoStep();
    _modified = !doc->contours.empty() || !doc->models.empty();
    resetPickedFace();
    refreshUndoButtons();
}

void MainScene::redo(Ref*) {
    DesignDocument* doc = DesignDocument::getInstance();
    UndoRedoManager* history = UndoRedoManager::getInstance();
    const auto last = static_cast<std::int32_t>(history->stepCount()) - 1;
    if (doc->animationBusy || history->current() >= last) return;
    if (_sketch) _sketch->clearSketch();
    clearOutlineNode();
    deselectModel();
    if (_gizmo) _gizmo->setVisible(false);
    if (_scalePanel) _scalePanel->setVisible(false);
    doc->contours.clear();
    history->redoStep();
    _modified = !doc->contours.empty() || !doc->models.empty();
    resetPickedFace();
    refreshUndoButtons();
}

void MainScene::applyModelChanges(const std::vector<ModelChange>& changes) {
    if (!_modelDrawNode) return;
    DesignDocument* doc = DesignDocument::getInstance();
    auto itemOf = [doc](std::int32_t id) -> const ModelItem* {
        for (const ModelItem& item : doc->models) {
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
    _cameraDistance = view.cameraDistance;
    _viewRotation = view.rotation;
    _lookAtOffset = view.lookAtOffset;
    _viewMatrix = view.viewMatrix;
    updateCameraTransform(_viewRotation);
}

void MainScene::applySketchState(const SketchUndoRedoData& sketch) {
    DesignDocument* doc = DesignDocument::getInstance();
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
    if (sketch.guideLineShown) {
        doc->sketchLineStart = sketch.lineStart;
        doc->sketchLineEnd = sketch.lineEnd;
    }
    doc->sketch = sketch.curve;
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
