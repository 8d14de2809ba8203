// Building letter bodies from the outlines, and undo and redo: each is one editor call
// whose changes the screen shows.
#include <string>
#include <utility>

#include "builders/letter_build.h"
#include "design/build_reasons.h"
#include "design/main_scene.h"
#include "platform/scene_graph.h"
#include "platform/ui/layout.h"
#include "shell/view3d/sketch_spline.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"

namespace qv {

// ---------------------------------------------------------------- building

void MainScene::buildModels(Ref*) {
    const BodyParams& params = gatherBodyParams();
    if (design().outlines.empty()) return;

    const BuildReport built = _editor.build(params, _modelColor);
    // Every letter that could not be built is named with its reason, and every letter whose
    // drawing the build changed; a build that made nothing without a reason (or whose last
    // letter failed) still says so. The refused letters' outlines stay for another try.
    const std::string repairs = repairMessage(built.repaired, built.letterNames);
    if (!built.refused.empty())
        showMessage(lookupWord("CTEATE_MODELERR"),
                    refusalMessage(built.refused, built.letterNames) + (repairs.empty() ? "" : "\n" + repairs));
    else if (built.built == 0 || !built.lastLetterBuilt)
        showMessage(lookupWord("TIP_WARNING"), lookupWord("CTEATE_MODELERR"));
    else if (!repairs.empty())
        showMessage(lookupWord("TIP_WARNING"), repairs);
    applyChanges(built.changes);
}

// ---------------------------------------------------------------- a drag's step

void MainScene::recordUndoStep() {
    const char* name = _interactionMode == kModeRotate ? "turn" : _interactionMode == kModeScale ? "scale" : "move";
    applyChanges(_editor.itemEdited(static_cast<std::size_t>(_selectedModel < 0 ? -1 : _selectedModel), name));
}

// ---------------------------------------------------------------- undo and redo

void MainScene::undo(Ref*) {
    // The removal animation owns the sprites until it ends.
    if (*_animationBusy || !_editor.canUndo()) return;
    if (_sketch) _sketch->clearSketch();
    deselectModel();
    if (_scalePanel) _scalePanel->setVisible(false);
    if (_gizmo) _gizmo->setVisible(false);
    applyChanges(_editor.undo());
    resetPickedFace();
}

void MainScene::redo(Ref*) {
    if (*_animationBusy || !_editor.canRedo()) return;
    if (_sketch) _sketch->clearSketch();
    deselectModel();
    if (_gizmo) _gizmo->setVisible(false);
    if (_scalePanel) _scalePanel->setVisible(false);
    applyChanges(_editor.redo());
    resetPickedFace();
}

}  // namespace qv
