// Print tasks, plate layout and the model tree of the print screen.

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "print/bed_spot.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"

namespace qv {

namespace {

std::string newTaskName(int counter) { return StringUtils::format("Task%02d", counter); }
std::string newSuffix() { return StringUtils::format("%02d", RandomHelper::random_int(0, 99)); }
const Color3B kRowNormal(255, 255, 255);
const Color3B kRowMarked(227, 242, 255);

// The task's body that reaches highest (the first of equals), -1 for none.
int tallestBody(std::vector<ModelItem>& models, const std::vector<std::int32_t>& indices) {
    int tallest = -1;
    float top = 0.0f;
    for (const std::int32_t i : indices) {
        const float z = models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds()._max.z;
        if (tallest < 0 || z > top) {
            tallest = i;
            top = z;
        }
    }
    return tallest;
}

bool contains(const std::vector<std::int32_t>& list, std::int32_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
}

Rect footprint(const AABB& b) { return Rect(b._min.x, b._min.y, b._max.x - b._min.x, b._max.y - b._min.y); }

}  // namespace

AABB PrintScene::taskBox() {
    AABB box;
    for (std::int32_t i : _currentTask.modelIndices) box.merge(_models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds());
    return box;
}

void PrintScene::copyBandsIntoTask(int model) {
    ModelItem& item = _models.at(static_cast<std::size_t>(model));
    const AABB b = item.mainMesh.getMeshBounds();
    const float height = b.isEmpty() ? 0.0f : b._max.z - b._min.z;
    for (int k = 0; k < 10; ++k) {
        _currentTask.bandHeights[k] = item.layerBands.tops[k] * height;
        _currentTask.bandExtruders[k] = item.layerBands.extruders[k];
    }
    _currentTask.buildFlags[0] = item.leanFlag;
    _currentTask.buildFlags[1] = item.reservedFlag;
    _currentTask.buildFlags[2] = item.bottomStepAccepted;
    for (int k = 0; k < 2; ++k) {
        _currentTask.topStepLevels[k] = item.topStepLevels[k];
        _currentTask.bottomStepLevels[k] = item.bottomStepLevels[k];
    }
    _currentTask.furtherBuildValues[0] = item.topBoardOffset;
    _currentTask.furtherBuildValues[1] = item.bottomBoardOffset;
    _currentTask.profileAngle = item.profileAngle;
    _currentTask.profileKind = item.profileKind;
}

void PrintScene::setRowChecked(int model, bool checked) {
    if (_modelTree) _modelTree->setRowChecked(model + 1, checked);
}

void PrintScene::addSprite(int model) {
    if (_modelDrawNode) _modelDrawNode->addModel(_models.at(static_cast<std::size_t>(model)));
}

MySprite3D* PrintScene::spriteOf(int model) const {
    if (!_modelDrawNode || model < 0 || model >= static_cast<int>(_models.size())) return nullptr;
    return _modelDrawNode->getModelSprite(_models[static_cast<std::size_t>(model)].id);
}

void PrintScene::refreshPrintButton() {
    if (_printButton) _printButton->setEnabled(!_currentTask.modelIndices.empty());
}

void PrintScene::hideGizmo() {
    if (_gizmo) _gizmo->setVisible(false);
}

void PrintScene::clearOverlayLines() {
    if (!_overlayLines) return;
    _overlayLines->setVertexCount(0);
    _overlayLines->setIndexCount(0);
    _overlayLines->setDirty(true);
}

void PrintScene::unmarkTreeButton() {
    if (_markedTreeButton) _markedTreeButton->setColor(kRowNormal);
}

int PrintScene::firstModelNamed(const std::string& name) const {
    for (std::size_t i = 0; i < _models.size(); ++i) {
        if (_models[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

std::vector<bool> PrintScene::untickedRows() const {
    std::vector<bool> unticked(_models.size(), false);
    if (!_modelTree || _modelTree->rowCount() != static_cast<int>(_models.size())) return unticked;
    for (std::size_t i = 0; i < _models.size(); ++i) unticked[i] = _modelTree->isRowChecked(static_cast<int>(i) + 1) == 0;
    return unticked;
}

void PrintScene::layoutPlate(const std::vector<bool>& leaveOut) {
    if (_modelDrawNode) _modelDrawNode->removeAllChildren();
    if (_wordBoxNode) _wordBoxNode->removeAllChildren();
    hideGizmo();
    _currentModel = -1;
    _pickedModel = -1;
    showModelSize(-1);
    if (_models.empty()) {
        refreshPrintButton();
        return;
    }

    AABB plate;
    for (ModelItem& item : _models) plate.merge(item.mainMesh.getMeshBounds());
    // Halves of the printer's whole-millimetre values, taken before the subtraction.
    const cloud::BedSpec bed = bedSpec();
    const float xm = static_cast<float>(bed.marginX / 2 - bed.width / 2);
    const float ym = static_cast<float>(bed.marginY / 2 - bed.depth / 2);
    const Vec3 t(xm - plate._min.x, ym - plate._min.y, -plate._min.z);

    _currentTask.name = newTaskName(_taskCounter);
    _currentTask.suffix = newSuffix();
    _currentTask.modelIndices.clear();
    for (std::size_t i = 0; i < _models.size(); ++i) {
        const int index = static_cast<int>(i);
        ModelItem& item = _models[i];
        item.translateModelItem(t, false);
        item.mainMesh.boundsValid = false;
        // A body the person took out of the task stays out (and unticked) when the plate is
        // laid out again; like a sent body it has no sprite until its row is ticked.
        if (i < leaveOut.size() && leaveOut[i]) continue;
        _currentTask.modelIndices.push_back(index);
        item.printMark = 1;
        setRowChecked(index, true);
        addSprite(index);
        if (_wordForWord) addWordBox(index);
    }
    // The task slices with the bands of its tallest body: the plate's layers reach its top.
    if (const int tallest = tallestBody(_models, _currentTask.modelIndices); tallest >= 0) copyBandsIntoTask(tallest);
    _plateBox.set(plate._min + t, plate._max + t);
    if (_modelDrawNode) _modelDrawNode->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    if (_currentTask.modelIndices.size() == _models.size()) {
        if (_bed) _bed->markPlatformOverrun(_plateBox);
    } else {
        checkPlatformOverrun();  // only the bodies of the task count
    }
    refreshPrintButton();
    if (_wordForWord) checkWordLayout(_currentTask.modelIndices);
}

void PrintScene::commitCurrentTask() {
    hideGizmo();
    for (std::int32_t i : _currentTask.modelIndices) _models.at(static_cast<std::size_t>(i)).printMark = 1;
    clearOverlayLines();
    _currentTask.committed = 1;
    _taskQueue.clear();
    ++_taskCounter;
    _taskQueue.push_back(_currentTask);
}

void PrintScene::completeSentTask() {
    if (_taskQueue.empty()) return;
    if (_modelDrawNode) _modelDrawNode->removeAllChildren();
    if (_gcodePreview) _gcodePreview->removeAllChildren();
    if (_wordForWord && _wordBoxNode) _wordBoxNode->removeAllChildren();
    _currentTask.name = newTaskName(_taskCounter);
    _currentTask.suffix = newSuffix();
    _currentTask.modelIndices.clear();
    _currentTask.committed = 0;
    for (int k = 0; k < 10; ++k) {
        _currentTask.bandHeights[k] = 0.0f;
        _currentTask.bandExtruders[k] = 0;
    }
    takeFreeModelsIntoTask();
    for (std::int32_t i : _taskQueue.front().modelIndices) {
        if (i < 0 || i >= static_cast<int>(_models.size())) continue;
        _models[static_cast<std::size_t>(i)].printMark = 0;
        setRowChecked(i, false);
    }
    _taskQueue.erase(_taskQueue.begin());
    hideGizmo();
    unmarkTreeButton();
    checkPlatformOverrun();
    showModelSize(-1);
}

void PrintScene::takeFreeModelsIntoTask() {
    const std::vector<std::int32_t> before = _currentTask.modelIndices;
    _currentTask.name = newTaskName(_taskCounter);
    _currentTask.suffix = newSuffix();
    for (std::size_t i = 0; i < _models.size(); ++i) {
        const int index = static_cast<int>(i);
        if (_modelTree && _modelTree->isRowChecked(index + 1) == 1) continue;
        // The sent task's bodies still carry their in-task mark until it is cleared below,
        // so a free body is one whose row is unchecked and which is not in the sent task.
        const std::vector<std::int32_t>& sent = _taskQueue.empty() ? std::vector<std::int32_t>() : _taskQueue.front().modelIndices;
        if (std::find(sent.begin(), sent.end(), index) != sent.end()) continue;
        _models[i].printMark = 0;
        addModelToTask(_models[i].name);
        addSprite(index);
        if (_wordForWord) addWordBox(index);
        setRowChecked(index, true);
    }
    refreshPrintButton();
    if (_modelDrawNode) {
        _modelDrawNode->setVisible(true);
        _modelDrawNode->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    }
    // The bed is free of the sent bodies: what was left out of them (often for want of room)
    // is placed on it now.
    settleTask(before);
    checkPlatformOverrun();
}

void PrintScene::resetTasks() {
    _taskQueue.clear();
    for (std::size_t i = 0; i < _models.size(); ++i) {
        _models[i].printMark = 0;
        setRowChecked(static_cast<int>(i), false);
    }
    if (_modelDrawNode) {
        _modelDrawNode->removeAllChildren();
        _modelDrawNode->stopAllActions();
        _modelDrawNode->setScale(1.0f);
        _modelDrawNode->setPosition3D(Vec3());
    }
    if (_gcodePreview) _gcodePreview->removeAllChildren();
    if (_wordForWord && _wordBoxNode) {
        _wordBoxNode->setVisible(true);
        _wordBoxNode->removeAllChildren();
    }
    clearOverlayLines();
    _taskCounter = 0;
}

void PrintScene::addModelToTask(const std::string& name) {
    const int i = firstModelNamed(name);
    if (i >= 0) {
        ModelItem& item = _models[static_cast<std::size_t>(i)];
        if (item.printMark == 0) {
            item.printMark = 1;
            _currentTask.modelIndices.push_back(i);
            // The task slices with the bands of its tallest body.
            if (item.mainMesh.getMeshBounds()._max.z > _currentTask.bandHeights[9]) copyBandsIntoTask(i);
        }
    }
    refreshPrintButton();
}

void PrintScene::removeModelFromTask(const std::string& name) {
    std::vector<std::int32_t>& indices = _currentTask.modelIndices;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const int i = indices[k];
        if (_models.at(static_cast<std::size_t>(i)).name == name) {
            indices.erase(indices.begin() + static_cast<std::ptrdiff_t>(k));
            _models[static_cast<std::size_t>(i)].printMark = 0;
            break;
        }
    }
    // The task slices with the bands of its tallest body: the plate's layers reach its top.
    if (const int tallest = tallestBody(_models, indices); tallest >= 0) copyBandsIntoTask(tallest);
    refreshPrintButton();
}

// ---------------------------------------------------------------- bodies on the bed

void PrintScene::moveBodyTo(int model, const Vec2& corner, bool turn) {
    ModelItem& item = _models.at(static_cast<std::size_t>(model));
    if (turn) {
        item.transformModelItemAtCenter(Mat4::createRotationZ(1.5707964f));
        item.mainMesh.boundsValid = false;
    }
    const AABB b = item.mainMesh.getMeshBounds();
    item.translateModelItem(Vec3(corner.x - b._min.x, corner.y - b._min.y, 0.0f), false);
    item.mainMesh.boundsValid = false;
    if (MySprite3D* sprite = spriteOf(model)) sprite->updateVertices(item);
    if (_wordForWord) redrawWordBox(model);
    if (model == _currentModel) hideGizmo();
}

std::vector<std::int32_t> PrintScene::fitTaskOnBed(const std::vector<std::int32_t>& joined) {
    if (_currentTask.modelIndices.empty() || !_bed) return {};
    auto keeps = [&](std::int32_t i) { return !contains(joined, i) && onBed(i); };
    const bool keepSome = std::any_of(_currentTask.modelIndices.begin(), _currentTask.modelIndices.end(), keeps);
    // Word for word, a body that joins is arranged with the others afresh, as long as that
    // leaves none of the bodies that were on the bed off it.
    if (_wordForWord && !joined.empty()) {
        checkWordLayout(_currentTask.modelIndices, keepSome);
        // A letter larger than the bed stopped the layout and was named.
        if (_wordLayoutRefused) return {};
    }

    const cloud::BedSpec printerBed = bedSpec();
    // The printer's margins between bodies, as the word boxes take them (integer halves).
    const float gapX = static_cast<float>(2 * (printerBed.marginX / 2));
    const float gapY = static_cast<float>(2 * (printerBed.marginY / 2));
    const AABB& bedBox = _bed->bedBox();
    const Rect bed = footprint(bedBox);
    // Bodies are placed as the word layout places letters, half its rim from every edge.
    const float rim = kWordLayoutMargin / 2.0f;
    const Rect area(bed.getMinX() + rim, bed.getMinY() + rim, bed.size.width - 2.0f * rim, bed.size.height - 2.0f * rim);
    // Where a body already stands it may stay when it is on the bed and clear of the others:
    // word for word clear of their boxes, on a plate (bodies set as they were designed) only
    // not on top of them.
    const float standX = _wordForWord ? gapX : 0.0f, standY = _wordForWord ? gapY : 0.0f;
    std::vector<Rect> placed;
    for (std::int32_t i : _currentTask.modelIndices) {
        if (keeps(i)) placed.push_back(footprint(_models[static_cast<std::size_t>(i)].mainMesh.getMeshBounds()));
    }
    const auto crowds = [&](const Rect& r, float gx, float gy) {
        return std::any_of(placed.begin(), placed.end(), [&](const Rect& p) { return footprintsCrowd(r, p, gx, gy); });
    };
    std::vector<std::int32_t> homeless;
    for (std::int32_t i : _currentTask.modelIndices) {
        if (keeps(i)) continue;
        const AABB b = _models[static_cast<std::size_t>(i)].mainMesh.getMeshBounds();
        const Rect here = footprint(b);
        if (onBed(i) && !crowds(here, standX, standY)) {
            placed.push_back(here);
            continue;
        }
        std::optional<Vec2> spot;
        bool turn = false;
        // A body taller than the bed has no place on it.
        if (b._max.z - b._min.z <= bedBox._max.z - bedBox._min.z) {
            spot = findBedSpot(here.size.width, here.size.height, placed, area, gapX, gapY);
            // Word for word, letters may be turned a quarter to fit, as the layout turns them.
            if (!spot && _wordForWord) {
                spot = findBedSpot(here.size.height, here.size.width, placed, area, gapX, gapY);
                turn = spot.has_value();
            }
        }
        if (spot) {
            moveBodyTo(i, *spot, turn);
            placed.push_back(footprint(_models[static_cast<std::size_t>(i)].mainMesh.getMeshBounds()));
        } else {
            homeless.push_back(i);
        }
    }
    // A body with no place on the bed does not stay on top of one that has: it waits behind
    // the bed, in a row, until the person unticks something or prints it in a later task.
    float waitingX = area.getMinX();
    for (std::int32_t i : homeless) {
        const Rect here = footprint(_models[static_cast<std::size_t>(i)].mainMesh.getMeshBounds());
        if (!crowds(here, 0.0f, 0.0f)) continue;
        moveBodyTo(i, Vec2(waitingX, bed.getMaxY() + gapY), false);
        waitingX += here.size.width + gapX;
    }
    checkPlatformOverrun();
    std::vector<std::int32_t> named;
    for (std::int32_t i : homeless) {
        if (contains(joined, i)) named.push_back(i);
    }
    return named;
}

void PrintScene::settleTask(const std::vector<std::int32_t>& before) {
    std::vector<std::int32_t> joined;
    for (std::int32_t i : _currentTask.modelIndices) {
        if (!contains(before, i)) joined.push_back(i);
    }
    const std::vector<std::int32_t> homeless = fitTaskOnBed(joined);
    if (homeless.empty()) return;
    showMessage(lookupWord("TIP_TIP"), namedWord("PRINT_BED_NOFIT", std::vector<int>(homeless.begin(), homeless.end())));
}

// ---------------------------------------------------------------- model tree

void PrintScene::initModelTree() {
    Node* panel = _modelTreePanel;
    if (!panel) return;
    const Size size = panel->getContentSize();
    _modelTree = MyTreeListView::create(size, lookupWord("PRINT_MODELLIST"), "image/ku_biaoti_bg.png",
                                        "image/liebiao_bg.png", "image/liebiao_bg_h.png", "image/listCheckNormal.png",
                                        "image/listCheckPress.png", "image/listCheckDisable.png");
    if (!_modelTree) return;
    _modelTree->setDirection(ui::ScrollView::Direction::VERTICAL);
    _modelTree->setBounceEnabled(true);
    _modelTree->setContentSize(size);
    _modelTree->setBackGroundImageScale9Enabled(true);
    _modelTree->setClippingEnabled(true);
    _modelTree->setName("modelTreeView");
    _modelTree->addEventListener([this](Ref* list, ui::ListView::EventType type) {
        onModelTreeEvent(list, static_cast<int>(type));
    });
    _modelTree->setMixedImage("image/listCheckMixed.png");
    _modelTree->setRootText(lookupWord("PRINT_MODELLIST"));
    _modelTree->showRootCheckBox();
    panel->addChild(_modelTree);
    for (const ModelItem& item : _models) _modelTree->addRow(item.name);
}

void PrintScene::onModelTreeEvent(Ref* list, int eventType) {
    if (_busy || !_modelTree) return;
    if (eventType != static_cast<int>(ui::ListView::EventType::ON_SELECTED_ITEM_END)) return;
    ui::Widget* touched = _modelTree->lastTouchedWidget();
    if (!touched) return;
    const int row = _modelTree->getCurSelectedIndex();
    if (touched->getName() == "checkBox") {
        if (row == 0) {
            onRootCheckToggled(list, _modelTree->rowCheckBox(0));
        } else {
            onModelRowToggled(row);
        }
    } else if (touched->getName() == "defaultBtn") {
        hideGizmo();
        // A row's name selects its body, on the bed as by a touch on the body itself.
        unmarkTreeButton();
        _markedTreeButton = _modelTree->rowButton(row);
        if (_markedTreeButton) _markedTreeButton->setColor(kRowMarked);
        const int model = firstModelNamed(_modelTree->rowText(row));
        if (model < 0) return;
        highlightModel(model);
        _selectedModelName = _models[static_cast<std::size_t>(model)].name;
        showModelSize(model);
        MySprite3D* sprite = spriteOf(model);
        if (_modelTree->isRowChecked(row) == 1 && sprite && sprite->isVisible() &&
            (_transformMode == kModeMove || _transformMode == kModeRotate)) {
            showGizmoAt(_models[static_cast<std::size_t>(model)].mainMesh.getMeshBounds().getCenter());
        }
    }
}

void PrintScene::onRootCheckToggled(Ref*, ui::Button* rootBox) {
    if (!_modelTree || !rootBox) return;
    if (rootBox->getTag() == 1) {
        const std::vector<std::int32_t> before = _currentTask.modelIndices;
        _modelTree->setAllChecked(true);
        for (std::size_t i = 0; i < _models.size(); ++i) {
            const int index = static_cast<int>(i);
            if (MySprite3D* sprite = spriteOf(index)) {
                sprite->setVisible(true);
            } else {
                addSprite(index);
                if (_modelDrawNode) _modelDrawNode->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
            }
            if (_wordForWord) {
                if (DrawNode3D* box = wordBox(index)) {
                    box->setVisible(true);
                } else {
                    addWordBox(index);
                }
            }
            addModelToTask(_models[i].name);
        }
        settleTask(before);
    } else {
        _modelTree->setAllChecked(false);
        if (_modelDrawNode) {
            for (Node* sprite : _modelDrawNode->getChildren()) {
                sprite->setVisible(false);
                removeModelFromTask(sprite->getName());
            }
        }
        if (_wordBoxNode) {
            for (Node* box : _wordBoxNode->getChildren()) box->setVisible(false);
        }
        unmarkTreeButton();
        showModelSize(-1);
        hideGizmo();
    }
    checkPlatformOverrun();
    clearOverlayLines();
}

void PrintScene::onModelRowToggled(int row, bool placeOnBed) {
    if (!_modelTree) return;
    const std::vector<std::int32_t> before = _currentTask.modelIndices;
    const std::string name = _modelTree->rowText(row);
    const bool checked = _modelTree->isRowChecked(row) == 1;
    const int model = firstModelNamed(name);
    MySprite3D* sprite = model >= 0 ? spriteOf(model) : nullptr;
    if (sprite) {
        if (checked) {
            sprite->setVisible(true);
            addModelToTask(name);
            if (_printButton) _printButton->setEnabled(true);
        } else {
            sprite->setVisible(false);
            removeModelFromTask(name);
            if (_gizmo && _gizmo->isVisible() && _currentModel == model) hideGizmo();
            if (_markedTreeButton && _markedTreeButton == _modelTree->rowButton(row)) {
                unmarkTreeButton();
                showModelSize(-1);
            }
        }
        if (_wordForWord) {
            if (DrawNode3D* box = wordBox(model)) {
                box->setVisible(checked);
            } else if (checked) {
                // A body that joins the task without a box gets one; one that leaves needs none.
                addWordBox(model);
            }
        }
    } else if (checked && model >= 0) {
        if (_modelDrawNode) {
            _modelDrawNode->setScale(1.0f);
            _modelDrawNode->setVisible(true);
        }
        for (std::size_t i = 0; i < _models.size(); ++i) {
            if (_models[i].name != name || _models[i].printMark != 0) continue;
            addSprite(static_cast<int>(i));
            if (_wordForWord) addWordBox(static_cast<int>(i));
            addModelToTask(name);
            break;
        }
        if (_modelDrawNode) _modelDrawNode->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    }
    clearOverlayLines();
    // A body ticked again lies where it fits on the bed, and one that waited off the bed
    // takes the room an unticked body left.
    if (placeOnBed) settleTask(before);
    checkPlatformOverrun();
}

}  // namespace qv
