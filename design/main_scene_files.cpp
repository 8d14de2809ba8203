// Project files (new, open, save) and the import of drawings and STL models.
//
// Work is never lost silently: a file that cannot be written is reported and the design
// stays marked as changed; the save question can be cancelled; a cancelled save dialog
// after "save first" leaves the design as it was; nothing is written that the user did
// not name. A failed import keeps the design and says why.
#include <algorithm>
#include <cctype>
#include <string>

#include "design/main_scene.h"
#include "design/save_question.h"
#include "document/file_import.h"
#include "geometry/polygon_ops.h"
#include "platform/base/worker_threads.h"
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
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"
#include "shell/file_dialogs.h"
#include "shell/text_utils.h"
#include "shell/ui_poster.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/layout_binding.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/sketch_spline.h"
#include "shell/view3d/stl_model.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"

namespace qv {

namespace {

// Returns the text after the last '/', so "dir/sub/a.stl" gives "a.stl" and a path with no '/'
// comes back whole; it names the file in the import notice and the log.
std::string lastPathPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Camera mask given to the model draw node after sprites are added or replaced, so new sprites are
// drawn by the same camera as the existing ones.
constexpr unsigned short kModelCameraMask = static_cast<unsigned short>(CameraFlag::USER1);
// Colour that new bodies get again when a design is started or opened (see applyChanges).
const Color4B kDefaultModelColor(0, 133, 210, 255);
const Color3B kDialogTextColor(50, 50, 50);

// Function-local statics are built once, on the first call, and then shared by every dialog.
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
    // Only a dialog that failed to appear is reported, with the dialog's own error text when it
    // has one and a stock word otherwise; a cancel passes silently.
    if (result.status == FileDialogResult::Status::Failed) {
        scene->showMessage(lookupWord("TIP_WARNING"), result.error.empty() ? lookupWord("FILEDLG_NOTOOL") : result.error);
    }
    return result.chosen();
}

}  // namespace

void MainScene::drawOutlines(const std::vector<Contour>& contours) {
    // Vertex and index counts go to zero so the lines of the previous call are gone before the new
    // ones are drawn; an empty list therefore just clears the node.
    if (!_outlineNode) return;
    _outlineNode->setVertexCount(0);
    _outlineNode->setIndexCount(0);
    _outlineNode->setDirty(true);
    const Color4F cyan(0.0f, 1.0f, 1.0f, 1.0f);
    for (const Contour& c : contours) {
        // An empty contour is skipped: the modulo below would otherwise divide by its zero size.
        if (c.empty()) continue;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Vec2& a = c[i];
            // The modulo closes each contour: with 4 points, i = 3 draws from c[3] back to c[0]; a
            // single point draws one line from itself to itself.
            const Vec2& b = c[(i + 1) % c.size()];
            _outlineNode->drawLine(Vec3(a.x, a.y, 0.0f), Vec3(b.x, b.y, 0.0f), cyan);
        }
    }
}

// ---------------------------------------------------------------- new

void MainScene::onNewClicked(Ref*) {
    // Ignored while a sketch drag is in progress.
    if (_sketchDrag) return;
    hideMorePanel();
    if (_scalePanel) _scalePanel->setVisible(false);
    // With nothing unsaved there is no question to ask.
    if (!_editor.hasUnsavedWork()) {
        startNewProject();
        return;
    }
    // SaveFirst starts the new project only if saveProjectAs reports success, Discard starts it at
    // once, and any other answer leaves everything as it was.
    askToSaveFirst(this, [this](SaveAnswer answer) {
        // The design is only dropped once it is safely on disk.
        if (answer == SaveAnswer::SaveFirst ? saveProjectAs() : answer == SaveAnswer::Discard) startNewProject();
    });
}

void MainScene::startNewProject() {
    // The project name is a time stamp plus a number from 0 to 10000 padded to four digits, so r =
    // 42 gives "_0042" and r = 10000 gives five digits.
    const int r = RandomHelper::random_int(0, 10000);
    applyChanges(_editor.newProject(StringUtils::format("%s_%04d", makeTimeStamp().c_str(), r)));
    // The dropped bodies, outlines and history are freed; give the memory back too.
    returnFreeMemoryToSystem();
    // The 3D view is entered after the editor's changes are applied and the memory is returned.
    enterView3D();
}

// ---------------------------------------------------------------- the build's busy notice

void MainScene::onBuildButton(Ref*) {
    const std::size_t letters = design().outlines.size();
    // The busy notice's name doubles as a guard: while a build is pending, a second press finds
    // the notice and returns.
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
    // The counter is shared so every copy of the scheduled lambda sees the same count.
    auto frames = std::make_shared<int>(0);
    schedule(
        [this, frames](float) {
            // First tick: 0 < 1, the count becomes 1 and it returns; second tick: 1 < 1 fails, so
            // the build runs one frame after the notice was added.
            if ((*frames)++ < 1) return;
            // Unscheduled before building so the build runs exactly once.
            unschedule("pendingBuild");
            buildModels(nullptr);
            // If the notice could not be made, nothing is found and nothing is removed.
            if (Node* busy = getChildByName(kBuildBusyName)) busy->removeFromParent();
        },
        "pendingBuild");
}

// ---------------------------------------------------------------- open

void MainScene::showOpenDialog(Ref*) {
    hideMorePanel();
    const FileDialogResult result = FileDialogs::instance().openFile(lookupWord("FILEDLG_OPEN"), projectFilters());
    // A chosen path still goes through the save question before anything is replaced.
    if (dialogAnswered(this, result)) confirmOpenProject(result.path);
}

void MainScene::confirmOpenProject(const std::string& path) {
    if (!_editor.hasUnsavedWork()) {
        openProject(path);
        return;
    }
    // The path is captured by value because the answer arrives after this call has returned.
    askToSaveFirst(this, [this, path](SaveAnswer answer) {
        // Saved where the user says, never next to the file being opened.
        if (answer == SaveAnswer::SaveFirst ? saveProjectAs() : answer == SaveAnswer::Discard) openProject(path);
    });
}

void MainScene::openProject(const std::string& path) {
    Changes changes;
    const bool read = _editor.open(path, &changes);
    // Whatever the editor reports as changed is shown even when the read fails, and the 3D view is
    // entered either way.
    applyChanges(changes);
    if (!read) showMessage(lookupWord("TIP_WARNING"), lookupWord("TIP_OPENFAIL"));
    enterView3D();
}

// ---------------------------------------------------------------- save

bool MainScene::saveProjectAs() { return saveDesignAs(_editor, this); }

// ---------------------------------------------------------------- import

void MainScene::importFile(Ref*) {
    // Only one import runs at a time.
    if (importBusy()) return;
    const FileDialogResult result = FileDialogs::instance().openFile(lookupWord("FILEDLG_IMPORT"), importFilters());
    if (!dialogAnswered(this, result)) return;
    FileUtils* files = FileUtils::getInstance();
    const std::string extension = files->getFileExtension(result.path);
    // Any other extension is dropped without a message.
    if (extension != ".stl" && extension != ".cdr" && extension != ".nc" && extension != ".dxf") return;
    // A relative path is taken against the writable folder before it is stored and read.
    _importPath = files->isAbsolutePath(result.path) ? result.path : files->getWritablePath() + result.path;
    // A large file takes seconds to read: the interface stays free and shows that it reads.
    if (DialogLayer* busy = makeBoxDialog(lookupWord("FILEDLG_IMPORT"), "", 130.0f)) {
        busy->setMessageText(18, 20, 45, kDialogTextColor, lookupWordWith("IMPORT_BUSY", lastPathPart(_importPath)));
        busy->setName(kImportBusyName);
        busy->setPosition(Vec2());
        addChild(busy, 150);
    }
    WorkerThreads* workers = Director::getInstance()->getWorkerThreads();
    // The path is copied into the task, so a later change of _importPath does not reach a read
    // already running; results go back through post instead of touching the scene from the worker.
    const auto read = [this, path = _importPath, post = screenPoster(_alive)](const std::atomic<bool>& cancel) {
        // Held in a shared pointer so the posted task can carry the file with it.
        auto file = std::make_shared<ImportedFile>(readImportFile(path, &cancel));
        // A cancelled read is only logged: no task is posted and nothing is handed to the design.
        if (file->kind == ImportKind::Stopped) {
            qvLog("design screen: the import of %s was stopped", lastPathPart(path).c_str());
            return;
        }
        post([this, file] {
            if (Node* busy = getChildByName(kImportBusyName)) busy->removeFromParent();
            takeImportedFile(*file);
        });
    };
    // The returned cancel handle is kept in _importCancel.
    _importCancel = workers->start(read);
}

void MainScene::takeImportedFile(ImportedFile& file) {
    // Model and drawing contents are moved out, leaving those fields of file empty afterwards; a
    // refusal shows the word the reader named.
    switch (file.kind) {
        case ImportKind::Model: importStlModel(std::move(file.model)); break;
        case ImportKind::Drawing: importOutlines(std::move(file.outlines), std::move(file.contours)); break;
        case ImportKind::Refused: showMessage(lookupWord("TIP_WARNING"), lookupWord(file.refusalWord.c_str())); break;
        case ImportKind::Ignored:
        case ImportKind::Stopped: break;
    }
}

bool MainScene::importOutlines(const std::string& path) {
    Changes changes;
    // On failure this overload neither applies changes nor shows a message; the caller gets false.
    if (!_editor.importOutlines(path, &changes)) return false;
    applyChanges(changes);
    return true;
}

void MainScene::importOutlines(OutlineSet outlines, std::vector<Contour> contours) {
    // Outlines and contours already read on the worker are handed to the editor, and its changes
    // are shown.
    applyChanges(_editor.adoptOutlines(std::move(outlines), std::move(contours)));
}

bool MainScene::importStlModel(const std::string& path) {
    ModelItem item;
    // An empty refusal means the model was read; otherwise it is the word key of the reason.
    const std::string refusal = readStlModel(item, Vec3(), path);
    if (!refusal.empty()) {
        showMessage(lookupWord("TIP_WARNING"), lookupWord(refusal.c_str()));
        return false;
    }
    return importStlModel(std::move(item));
}

bool MainScene::importStlModel(ModelItem item) {
    Changes changes;
    // False here means the face limit would be passed: the item is not added, the face count is
    // logged and an OK dialog explains it.
    if (!_editor.addImportedItem(std::move(item), bodyParams().partColours.layerBands, _modelColor, &changes)) {
        qvLog("design screen: %zu faces would pass the limit", _editor.faceCount());
        if (DialogLayer* dialog = makeBoxDialog(lookupWord("TIP_WARNING"), lookupWord("MODEL_OUTOF"))) {
            addBoxButton(dialog, lookupWord("TIP_OK"), DialogAnswer::Ok);
            dialog->setName("faceLimit");
            dialog->setPosition(Vec2());
            addChild(dialog, 100);
        }
        return false;
    }
    applyChanges(changes);

    // The new body comes up selected in move mode with the gizmo on it, as if the user had picked
    // it.
    setTransformMode(kModeMove);
    if (_gizmo) _gizmo->setGizmoType(0);
    deselectModel();
    // The index of the last item, the same one models.back() names below.
    _selectedModel = static_cast<int>(design().models.size()) - 1;
    if (MySprite3D* sprite = _modelDrawNode ? _modelDrawNode->getModelSprite(design().models.back().id) : nullptr) {
        sprite->setSelected(true);
    }
    auto& move = layout::need<ui::Widget>(_menuBar, "BtnTransMove");
    // The previously highlighted transform button is switched off so only Move stays highlighted.
    if (_highlightedTransform && _highlightedTransform != &move) _highlightedTransform->setHighlighted(false);
    _highlightedTransform = &move;
    move.setHighlighted(true);
    showGizmoAt(_selectedModel);
    return true;
}

// ---------------------------------------------------------------- what a command changed

void MainScene::applyChanges(const Changes& changes) {
    // A new or opened design: removed sprites go here, and the non-view branch below skips them so
    // each is removed once.
    if (changes.view) {
        // A new or opened design: no selection, no gizmo, the start view.
        if (_modelDrawNode) {
            for (std::int32_t id : changes.removed)
                if (MySprite3D* sprite = _modelDrawNode->getModelSprite(id)) sprite->removeFromParentAndCleanup(true);
        }
        _modelColor = kDefaultModelColor;
        _selectedModel = -1;
        if (_sketch) _sketch->clearSketch();
        if (_gizmo) {
            _gizmo->setVisible(false);
            _gizmo->attachGizmoToModel(-1);
        }
        resetPickedFace();
        showView(startView());
    }
    // A view stored with the step being undone or redone is restored.
    if (changes.restoredView) showView(*changes.restoredView);
    if (_modelDrawNode) {
        // Linear search by id; it gives null when the item no longer exists in the design.
        auto itemOf = [this](std::int32_t id) -> const ModelItem* {
            for (const ModelItem& item : design().models)
                if (item.id == id) return &item;
            return nullptr;
        };
        if (!changes.view) {
            for (std::int32_t id : changes.removed)
                if (MySprite3D* sprite = _modelDrawNode->getModelSprite(id)) sprite->removeFromParentAndCleanup(true);
        }
        // A replaced item loses its old sprite and gets a new one only if it is still in the
        // design.
        for (std::int32_t id : changes.replaced) {
            if (MySprite3D* sprite = _modelDrawNode->getModelSprite(id)) {
                sprite->setVisible(false);
                sprite->removeFromParentAndCleanup(true);
            }
            if (const ModelItem* item = itemOf(id)) _modelDrawNode->addModel(*item);
        }
        for (std::int32_t id : changes.added)
            if (const ModelItem* item = itemOf(id)) _modelDrawNode->addModel(*item);
        // Moved items keep their sprite but rebuild its mesh and colours; an id missing from
        // either side is skipped.
        for (std::int32_t id : changes.moved) {
            const ModelItem* item = itemOf(id);
            MySprite3D* sprite = _modelDrawNode->getModelSprite(id);
            if (!item || !sprite) continue;
            sprite->refreshMesh(*item);
            sprite->applyLayerColors(*item);
        }
        for (std::int32_t id : changes.recoloured) {
            const ModelItem* item = itemOf(id);
            MySprite3D* sprite = _modelDrawNode->getModelSprite(id);
            if (item && sprite) sprite->applyLayerColors(*item);
        }
        // The mask is set on the node and its children only when sprites were created, since only
        // new sprites lack it.
        if (!changes.added.empty() || !changes.replaced.empty())
            _modelDrawNode->setCameraMask(kModelCameraMask, true);
    }
    if (changes.itemsRestored) setTransformMode(0);
    // The sketch is rebuilt only when the design holds points; an empty sketch leaves the current
    // drawing untouched.
    if (changes.sketchChanged && _sketch && !design().sketch.points.empty()) {
        _sketch->clearSketch();
        _sketch->curve = design().sketch;
        _sketch->restored = true;
        _sketch->rebuildSketch();
        _sketch->redrawSketch(10.0f, Color4B(31, 162, 255, 255), Color4B(0, 131, 224, 255));
    }
    if (changes.outlinesChanged) {
        const bool some = !design().outlines.empty();
        // Bounds, size controls and the outer-raise state all follow the new outlines; with no
        // outlines the outer-raise controls get true and the drawing is cleared.
        _outlineBounds = contoursBounds(design().contours);
        updateSizeControls(some);
        _outerRaiseFlag = _editor.allLettersHaveOuter();
        updateOuterRaiseControls(some ? _outerRaiseFlag : true);
        // The outlines are shown at the size the next build will give them, and the slider
        // where dragging would have put that size.
        if (some) {
            showScaledOutlines(sizeScale());
            if (_sizeSlider) _sizeSlider->setPercent(scaleToSliderPercent(sizeScale()));
        } else {
            drawOutlines({});
        }
    }
    // Run after every change so undo and redo buttons match the editor's history.
    refreshUndoButtons();
}

}  // namespace qv
