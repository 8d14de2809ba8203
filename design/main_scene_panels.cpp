// The design screen's side of the draw panel: it makes the letter-body parameter panel,
// shows the messages of its check, keeps the outlines' length and width fields, and tells
// the panel whether the outlines offer the outer raise.
#include "design/main_scene.h"
#include "geometry/polygon_ops.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/layout.h"
#include "platform/ui/text_field.h"
#include "shell/ui/layout_binding.h"
#include "shell/word_table.h"

namespace qv {

void MainScene::updateOuterRaiseControls(bool wanted) {
    if (_paramsPanel) _paramsPanel->updateOuterRaiseControls(wanted);
}

void MainScene::saveParameters() {
    if (_paramsPanel) _paramsPanel->save();
}

const BodyParams& MainScene::gatherBodyParams() {
    const BodyParamsCheck checked = _paramsPanel->gather(_outlineBounds);
    session().penWidth = checked.params.penWidth;
    for (const BodyParamsMessage& m : checked.messages) showMessage(lookupWord(m.titleWord.c_str()), lookupWord(m.textWord.c_str()));
    return _paramsPanel->params();
}

}  // namespace qv
