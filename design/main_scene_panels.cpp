// The design screen's side of the draw panel: it makes the letter-body parameter panel,
// shows the messages of its check, keeps the outlines' length and width fields, and tells
// the panel whether the outlines offer the outer raise.
#include "design/main_scene.h"
#include "document/design_document.h"
#include "geometry/polygon_ops.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_field.h"
#include "shell/ui/layout_binding.h"
#include "shell/word_table.h"

namespace qv {

void MainScene::initSizeFields() {
    for (const char* name : {"TFLength", "TFWidth"}) {
        ui::TextField& field = layout::need<ui::TextField>(_drawPanel, name);
        styleNumberField(field);
        field.addEventListener([this, &field](Ref*, ui::TextField::EventType type) { onSizeFieldEvent(field, static_cast<int>(type)); });
        field.setString("0");
        field.setEnabled(false);
    }
    _lengthField = &layout::need<ui::TextField>(_drawPanel, "TFLength");
    _widthField = &layout::need<ui::TextField>(_drawPanel, "TFWidth");
}

// Leaving a size field without Enter shows the outlines' size again.
void MainScene::onSizeFieldEvent(ui::TextField& field, int type) {
    if (type != 0 && type != 1) return;
    highlightFieldBackground(field, type == 0);
    if (type == 0) return;
    _outlineBounds = contoursBounds(_design.contours);
    _lengthField->setString(StringUtils::format("%.3f", (_outlineBounds.z - _outlineBounds.x) * _sizeScale));
    _widthField->setString(StringUtils::format("%.3f", (_outlineBounds.w - _outlineBounds.y) * _sizeScale));
}

bool MainScene::allLettersHaveOuter() const {
    for (const LetterGroup& group : _design.outlines) {
        if (findOuterContour(group) < 0) return false;
    }
    return true;
}

void MainScene::updateOuterRaiseControls(bool wanted) {
    if (_paramsPanel) _paramsPanel->updateOuterRaiseControls(wanted);
}

void MainScene::saveParameters() {
    if (_paramsPanel) _paramsPanel->save();
}

const BodyParams& MainScene::gatherBodyParams() {
    const BodyParamsCheck checked = _paramsPanel->gather(_outlineBounds);
    _session.penWidth = checked.params.penWidth;
    for (const BodyParamsMessage& m : checked.messages) showMessage(lookupWord(m.titleWord.c_str()), lookupWord(m.textWord.c_str()));
    return _paramsPanel->params();
}

}  // namespace qv
