// Project files (new, open, save) and the import of drawings and STL models.
//
// Work is never lost silently: a file that cannot be written is reported and the design
// stays marked as changed; the save question can be cancelled; a cancelled save dialog
// after "save first" leaves the design as it was; nothing is written that the user did
// not name. A failed import keeps the design and says why.
#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

#include "design/main_scene.h"
#include "document/design_document.h"
#include "document/file_import.h"
#include "document/loaders/outline_importer.h"
#include "document/project_file.h"
#include "document/undo_redo.h"
#include "geometry/polygon_ops.h"
#include "platform/memory.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/menu.h"
#include "platform/ui/sprite.h"
#include "platform/text/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_field.h"
#include "shell/file_dialogs.h"
#include "shell/text_utils.h"
#include "shell/ui_poster.h"
#include "shell/ui/dialog_layer.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/sketch_spline.h"
#include "shell/view3d/stl_model.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"

namespace qv {

namespace {

constexpr unsigned short kModelCameraMask = static_cast<unsigned short>(CameraFlag::USER1);
const Color4B kDefaultModelColor(0, 133, 210, 255);
const Color3B kDialogTextColor(50, 50, 50);

bool endsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string lastPathPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::vector<FileFilter>& projectFilters() {
    static const std::vector<FileFilter> filters = {{"QVP File(*.qvp)", {"*.qvp"}}};
    return filters;
}

const std::vector<FileFilter>& importFilters() {
    static const std::vector<FileFilter> filters = {
        {"*.cdr,*.stl,*.nc,*dxf", {"*.cdr", "*.stl", "*.nc", "*.dxf"}},
        {"CDR File(*.cdr)", {"*.cdr"}},
        {"STL File(*.stl)", {"*.stl"}},
        {"NC File(*.nc)", {"*.nc"}},
        {"DXF File(*.dxf)", {"*.dxf"}},
    };
    return filters;
}

// A dialog that could not be shown (no dialog program) is told; a cancelled one is not.
bool dialogAnswered(MainScene* scene, const FileDialogResult& result) {
    if (result.status == FileDialogResult::Status::Failed) {
        scene->showMessage(lookupWord("TIP_WARNING"), result.error.empty() ? lookupWord("FILEDLG_NOTOOL") : result.error);
    }
    return result.chosen();
}

// The new-project view: 45 degrees about the vertical, then 60 degrees down.
Quaternion startViewRotation() {
    return Quaternion(Vec3(0.0f, 0.0f, 1.0f), 0.7853982f) * Quaternion(Vec3(1.0f, 0.0f, 0.0f), 1.0471976f);
}

}  // namespace

void MainScene::clearOutlineNode() {
    if (!_outlineNode) return;
    _outlineNode->setVertexCount(0);
    _outlineNode->setIndexCount(0);
    _outlineNode->setDirty(true);
}

void MainScene::drawOutlines(const std::vector<Contour>& contours) {
    clearOutlineNode();
    if (!_outlineNode) return;
    const Color4F cyan(0.0f, 1.0f, 1.0f, 1.0f);
    for (const Contour& c : contours) {
        if (c.empty()) continue;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Vec2& a = c[i];
            const Vec2& b = c[(i + 1) % c.size()];
            _outlineNode->drawLine(Vec3(a.x, a.y, 0.0f), Vec3(b.x, b.y, 0.0f), cyan);
        }
    }
}

// ---------------------------------------------------------------- the save question

namespace {

constexpr float kDialogWidth = 400.0f, kDialogHeight = 228.0f;
constexpr float kButtonWidth = 92.0f, kButtonHeight = 34.0f;

// The panel and button art is stretched to the dialog's size (its own size is only a
// tile), so that the texts of all languages sit inside it.
DialogLayer* makeBoxDialog(const std::string& title, const std::string& text, float height = kDialogHeight) {
    DialogLayer* dialog = DialogLayer::create("image/tishikuang.png", Size(kDialogWidth, height));
    if (!dialog) return nullptr;
    if (ui::ImageView* background = dialog->getBackground()) {
        background->setScale9Enabled(true);
        background->setContentSize(Size(kDialogWidth, height));
    }
    dialog->setTitleText(20, kDialogTextColor, title);
    dialog->setMessageText(16, 20, 100, kDialogTextColor, text);
    return dialog;
}

void addBoxButton(DialogLayer* dialog, const std::string& title, int tag) {
    dialog->addMenuButton("image/btn1.png", "image/btn1_p.png", title, tag);
    auto* item = dynamic_cast<MenuItemImage*>(dialog->getMenu()->getChildByTag(tag));
    if (!item) return;
    for (Sprite* art : {item->getNormalImage(), item->getSelectedImage()}) {
        if (!art || art->getContentSize().width <= 0.0f || art->getContentSize().height <= 0.0f) continue;
        art->setAnchorPoint(Vec2());
        art->setPosition(Vec2());
        art->setScaleX(kButtonWidth / art->getContentSize().width);
        art->setScaleY(kButtonHeight / art->getContentSize().height);
    }
    item->setContentSize(Size(kButtonWidth, kButtonHeight));
    for (Node* child : item->getChildren()) {
        if (dynamic_cast<Label*>(child)) child->setPosition(Vec2(kButtonWidth / 2.0f, kButtonHeight / 2.0f));
    }
}

}  // namespace

void MainScene::askToSaveFirst(void (MainScene::*then)(Node*, void*)) {
    DialogLayer* dialog = makeBoxDialog(lookupWord("TIP_SAVE"), lookupWord("FILE_SAVE"));
    if (!dialog) return;
    addBoxButton(dialog, lookupWord("TIP_OK"), kSaveFirst);
    addBoxButton(dialog, lookupWord("FILE_NOSAVE"), kDiscardChanges);
    addBoxButton(dialog, lookupWord("TIP_CANCEL"), kKeepEditing);
    dialog->setCallback(this, then);
    dialog->setName("saveQuestion");
    dialog->setPosition(Vec2());
    addChild(dialog, 100);
}

namespace {
bool saveQuestionDue(bool modified, const Design& design) {
    return modified && (!design.contours.empty() || !design.models.empty());
}
int answerOf(Node* button) { return button ? button->getTag() : MainScene::kKeepEditing; }
}  // namespace

// ---------------------------------------------------------------- new

void MainScene::onNewClicked(Ref*) {
    if (_sketchDrag) return;
    hideMorePanel();
    if (_scalePanel) _scalePanel->setVisible(false);
    if (saveQuestionDue(_modified, _design)) {
        askToSaveFirst(&MainScene::newProject);
        return;
    }
    startNewProject();
}

void MainScene::newProject(Node* button, void*) {
    switch (answerOf(button)) {
    case kSaveFirst:
        // The design is only dropped once it is safely on disk.
        if (saveProjectAs()) startNewProject();
        break;
    case kDiscardChanges: startNewProject(); break;
    default: break;
    }
}

void MainScene::resetDesign() {
    clearOutlineNode();
    if (_modelDrawNode) _modelDrawNode->removeAllModels(_design.models);
    _modelColor = kDefaultModelColor;
    updateSizeControls(false);
    _modified = false;
    _design.outlines.clear();
    _design.contours.clear();
    // Without outlines the outer raise is offered again, as at start.
    _outerRaiseFlag = allLettersHaveOuter();
    updateOuterRaiseControls(true);
    _design.nextModelNumber = 0;
    _design.models.clear();
    _selectedModel = -1;
    UndoRedoManager::getInstance()->reset();
    if (_undoButton) _undoButton->setEnabled(false);
    if (_redoButton) _redoButton->setEnabled(false);
    _design.sketch.points.clear();
    if (_sketch) _sketch->clearSketch();
    if (_gizmo) {
        _gizmo->setVisible(false);
        _gizmo->attachGizmoToModel(-1);
    }
    resetPickedFace();
    // Stored outlines are already scaled: an opened or new design starts at its own size.
    _sizeScale = 1.0f;
    _orbit.distance = 350.0f;
    _orbit.lookAt = Vec3(0.0f, 50.0f, 0.0f);
    _targetViewRotation = startViewRotation();
    _orbit.rotation = _targetViewRotation;
    _pinchStartDistance = 350.0f;
}

void MainScene::startNewProject() {
    resetDesign();
    // The dropped bodies, outlines and history are freed; give the memory back too.
    returnFreeMemoryToSystem();
    const int r = RandomHelper::random_int(0, 10000);
    _projectName = StringUtils::format("%s_%04d", makeTimeStamp().c_str(), r);
    _session.designName = _projectName;
    updateCameraTransform(_targetViewRotation);
    pushInitialUndoStep();
    refreshUndoButtons();
    enterView3D();
}

// ---------------------------------------------------------------- the build's busy notice

void MainScene::onBuildButton(Ref*) {
    const std::size_t letters = _design.outlines.size();
    if (letters == 0 || getChildByName(kBuildBusyName)) return;
    // The build holds the UI thread for seconds with many letters: it starts only after a
    // frame has shown the notice, and the notice goes when the build is done.
    if (DialogLayer* busy = makeBoxDialog(lookupWord("MAIN_3D"), "", 130.0f)) {
        busy->setMessageText(18, 20, 45, kDialogTextColor,
                             lookupWordWith("BUILD_BUSY", StringUtils::format("%zu", letters)));
        busy->setName(kBuildBusyName);
        busy->setPosition(Vec2());
        addChild(busy, 150);
    }
    auto frames = std::make_shared<int>(0);
    schedule(
        [this, frames](float) {
            if ((*frames)++ < 1) return;
            unschedule("pendingBuild");
            buildModels(nullptr);
            if (Node* busy = getChildByName(kBuildBusyName)) busy->removeFromParent();
        },
        "pendingBuild");
}

// ---------------------------------------------------------------- close

bool MainScene::allowClose() {
    if (!saveQuestionDue(_modified, _design)) return true;
    // Pressed again while the question is open: it still waits for its answer.
    if (!getChildByName("saveQuestion")) askToSaveFirst(&MainScene::quitAfterSaveQuestion);
    return false;
}

void MainScene::quitAfterSaveQuestion(Node* button, void*) {
    switch (answerOf(button)) {
    case kSaveFirst:
        if (saveProjectAs()) Director::getInstance()->end();
        break;
    case kDiscardChanges: Director::getInstance()->end(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- open

void MainScene::showOpenDialog(Ref*) {
    hideMorePanel();
    const FileDialogResult result = FileDialogs::instance().openFile(lookupWord("FILEDLG_OPEN"), projectFilters());
    if (dialogAnswered(this, result)) confirmOpenProject(result.path);
}

void MainScene::confirmOpenProject(const std::string& path) {
    _pendingOpenPath = path;
    if (saveQuestionDue(_modified, _design)) {
        askToSaveFirst(&MainScene::saveBeforeOpen);
        return;
    }
    openProject(path);
}

void MainScene::saveBeforeOpen(Node* button, void*) {
    switch (answerOf(button)) {
    case kSaveFirst:
        // Saved where the user says, never next to the file being opened.
        if (saveProjectAs()) openProject(_pendingOpenPath);
        break;
    case kDiscardChanges: openProject(_pendingOpenPath); break;
    default: break;
    }
}

void MainScene::openProject(const std::string& path) {
    resetDesign();
    updateCameraTransform(_targetViewRotation);
    // The empty design first: undo right after opening comes back to it.
    pushInitialUndoStep();

    if (!loadProjectFile(path, _design)) showMessage(lookupWord("TIP_WARNING"), lookupWord("TIP_OPENFAIL"));

    _projectName = endsWithNoCase(path, ".qvp") ? path.substr(0, path.size() - 4) : path;
    _session.designName = lastPathPart(_projectName);

    if (_modelDrawNode) {
        for (const ModelItem& item : _design.models) _modelDrawNode->addModel(item);
        _modelDrawNode->setCameraMask(kModelCameraMask, true);
    }
    drawOutlines(_design.contours);
    _outlineBounds = contoursBounds(_design.contours);
    if (_lengthField) _lengthField->setString(StringUtils::format("%.3f", _outlineBounds.z - _outlineBounds.x));
    if (_widthField) _widthField->setString(StringUtils::format("%.3f", _outlineBounds.w - _outlineBounds.y));
    if (!_design.contours.empty()) updateSizeControls(true);
    _outerRaiseFlag = allLettersHaveOuter();
    updateOuterRaiseControls(_outerRaiseFlag);

    enterView3D();
    pushInitialUndoStep();
    refreshUndoButtons();

    std::int32_t largest = -1;
    for (const ModelItem& item : _design.models) largest = std::max(largest, item.id);
    _design.nextModelNumber = largest + 1;
    // What was just read is what is on disk.
    _modified = false;
}

// ---------------------------------------------------------------- save

void MainScene::showSaveDialog(Ref*) { saveProjectAs(); }

bool MainScene::saveProjectAs() {
    const std::string suggested = lastPathPart(_session.designName.empty() ? _projectName : _session.designName) + ".qvp";
    const FileDialogResult result =
        FileDialogs::instance().saveFile(lookupWord("FILEDLG_SAVE"), projectFilters(), suggested);
    if (!dialogAnswered(this, result)) return false;
    std::string path = result.path;
    if (!endsWithNoCase(path, ".qvp")) path += ".qvp";
    if (!saveProjectFile(path, _design, _sizeScale)) {
        showMessage(lookupWord("TIP_WARNING"), lookupWord("TIP_SAVEFAIL"));
        return false;
    }
    _modified = false;
    return true;
}

// ---------------------------------------------------------------- import

void MainScene::importFile(Ref*) {
    if (importBusy()) return;
    const FileDialogResult result = FileDialogs::instance().openFile(lookupWord("FILEDLG_IMPORT"), importFilters());
    if (!dialogAnswered(this, result)) return;
    FileUtils* files = FileUtils::getInstance();
    const std::string extension = files->getFileExtension(result.path);
    if (extension != ".stl" && extension != ".cdr" && extension != ".nc" && extension != ".dxf") return;
    _importPath = files->isAbsolutePath(result.path) ? result.path : files->getWritablePath() + result.path;
    // A large file takes seconds to read: the interface stays free and shows that it reads.
    if (DialogLayer* busy = makeBoxDialog(lookupWord("FILEDLG_IMPORT"), "", 130.0f)) {
        busy->setMessageText(18, 20, 45, kDialogTextColor, lookupWordWith("IMPORT_BUSY", lastPathPart(_importPath)));
        busy->setName(kImportBusyName);
        busy->setPosition(Vec2());
        addChild(busy, 150);
    }
    std::thread([this, path = _importPath, post = screenPoster(_alive)] {
        auto file = std::make_shared<ImportedFile>(readImportFile(path));
        post([this, file] {
            if (Node* busy = getChildByName(kImportBusyName)) busy->removeFromParent();
            takeImportedFile(*file);
        });
    }).detach();
}

void MainScene::takeImportedFile(ImportedFile& file) {
    switch (file.kind) {
        case ImportKind::Model: importStlModel(std::move(file.model)); break;
        case ImportKind::Drawing: importOutlines(std::move(file.outlines), std::move(file.contours)); break;
        case ImportKind::Refused: showMessage(lookupWord("TIP_WARNING"), lookupWord(file.refusalWord.c_str())); break;
        case ImportKind::Ignored: break;
    }
}

bool MainScene::importOutlines(const std::string& path) {
    // The document's outlines are replaced only by a drawing that holds at least one point.
    OutlineSet outlines;
    std::vector<Contour> contours;
    if (!qv::importOutlines(path, outlines, contours)) return false;
    importOutlines(std::move(outlines), std::move(contours));
    return true;
}

void MainScene::importOutlines(OutlineSet outlines, std::vector<Contour> contours) {
    _design.outlines = std::move(outlines);
    _design.contours = std::move(contours);
    drawOutlines(_design.contours);
    _outlineBounds = contoursBounds(_design.contours);
    if (_lengthField) _lengthField->setString(StringUtils::format("%.3f", _outlineBounds.z - _outlineBounds.x));
    if (_widthField) _widthField->setString(StringUtils::format("%.3f", _outlineBounds.w - _outlineBounds.y));
    _modified = true;
    _sizeScale = 1.0f;
    updateSizeControls(true);
    _outerRaiseFlag = allLettersHaveOuter();
    updateOuterRaiseControls(_outerRaiseFlag);
    pushOutlineAndModelStep(std::vector<bool>(_design.models.size(), false), kModeMove);
}

std::size_t MainScene::countDocumentFaces() const {
    std::size_t faces = 0;
    for (const ModelItem& item : _design.models) faces += item.mainMesh.faces.size();
    return faces;
}

bool MainScene::checkFaceLimit(const ModelItem& item) {
    const std::size_t total = countDocumentFaces() + item.mainMesh.faces.size();
    qvLog("trel---facenum = %zu", total);
    if (total <= kDesignFaceLimit) return false;
    if (DialogLayer* dialog = makeBoxDialog(lookupWord("TIP_WARNING"), lookupWord("MODEL_OUTOF"))) {
        addBoxButton(dialog, lookupWord("TIP_OK"), DialogButtonTag::kConfirmOk);
        dialog->setName("faceLimit");
        dialog->setPosition(Vec2());
        addChild(dialog, 100);
    }
    return true;
}

bool MainScene::importStlModel(const std::string& path) {
    ModelItem item;
    const std::string refusal = readStlModel(item, Vec3(), path);
    if (!refusal.empty()) {
        showMessage(lookupWord("TIP_WARNING"), lookupWord(refusal.c_str()));
        return false;
    }
    return importStlModel(std::move(item));
}

bool MainScene::importStlModel(ModelItem item) {
    if (checkFaceLimit(item)) return false;

    // On the bed: centred on the origin in x and y, lowest point at height 0. The move
    // goes through the item so that its cached box follows.
    const AABB box = item.mainMesh.getMeshBounds();
    const Vec3 centre = (box._min + box._max) * 0.5f;
    item.translateModelItem(Vec3(-centre.x, -centre.y, -box._min.z), false);
    item.mainMesh.boundsValid = false;
    item.supportMesh.boundsValid = false;

    item.id = _design.nextModelNumber;
    item.name = lookupWord("STR_MODE_NAME") + StringUtils::format("%d", item.id);
    item.color = _modelColor;
    const LayerBands& bands = bodyParams().partColours.layerBands;
    for (int i = 0; i < kLayerBandCount; ++i) {
        item.layerBands.tops[i] = bands.tops[i];
        const Color4F& c = bands.colors[i];
        item.layerBands.colors[i] = Color4F(c.r, c.g, c.b, 1.0f);
        item.layerBands.extruders[i] = bands.extruders[i];
    }
    item.profileKind = 0;
    item.profileAngle = 0.0f;
    item.topBoardOffset = 0.0f;
    item.bottomBoardOffset = 0.0f;
    item.leanFlag = 0;
    item.reservedFlag = 0;

    if (_modelDrawNode) {
        _modelDrawNode->addModel(item);
        _modelDrawNode->setCameraMask(kModelCameraMask, true);
    }
    pushBackModelItem(_design.models, item);
    ++_design.nextModelNumber;
    _modified = true;

    const std::size_t index = _design.models.size() - 1;
    std::vector<bool> mask(_design.models.size(), false);
    mask[index] = true;
    pushOutlineAndModelStep(mask, kModeMove);

    setTransformMode(kModeMove);
    if (_gizmo) _gizmo->setGizmoType(0);
    deselectModel();
    _selectedModel = static_cast<int>(index);
    if (MySprite3D* sprite = _modelDrawNode ? _modelDrawNode->getModelSprite(item.id) : nullptr) {
        sprite->setSelected(true);
    }
    Node* menu = _layoutRoot ? _layoutRoot->getChildByName("PanelMenu") : nullptr;
    if (auto* move = menu ? dynamic_cast<ui::Widget*>(menu->getChildByName("BtnTransMove")) : nullptr) {
        if (_highlightedTransform && _highlightedTransform != move) _highlightedTransform->setHighlighted(false);
        _highlightedTransform = move;
        move->setHighlighted(true);
    }
    showGizmoAt(_selectedModel);
    return true;
}

}  // namespace qv
