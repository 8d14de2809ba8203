// Typed text and the layer colours of the design.
#include "design/main_scene.h"
#include "design/text3d_dlg.h"
#include "document/loaders/text_outliner.h"
#include "geometry/polygon_ops.h"
#include "platform/scene_graph.h"
#include "platform/text/font.h"
#include "platform/ui/text_field.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/word_table.h"

namespace qv {

namespace {
void centreIn(Node* dialog, Node* parent) {
    const Size visible = Director::getInstance()->getVisibleSize();
    dialog->setPosition(Vec2((visible.width - dialog->getContentSize().width) / 2.0f,
                             (visible.height - dialog->getContentSize().height) / 2.0f));
    parent->addChild(dialog, 100);
    dialog->setVisible(true);
}
}  // namespace

// ---------------------------------------------------------------- typed text

void MainScene::openTextDialog(Ref*) {
    Text3DDlg* dialog = Text3DDlg::create();
    if (!dialog) return;
    dialog->setOnEntered([this](const TextRequest& request) { onTextEntered(request); });
    dialog->setName("textDlg");
    centreIn(dialog, this);
    // The size scale is reset only when typed text replaces the outlines: a cancelled
    // dialog leaves the outlines at the size the slider and the fields show.
}

void MainScene::onTextEntered(const TextRequest& request) {
    // The outlines are replaced only when the font gave letters; an unusable font keeps the
    // design and says so. Characters that no installed font has are named.
    const TextReport typed = _editor.typeText(request);
    if (!typed.missing.empty()) {
        std::string named;
        for (char32_t c : typed.missing) {
            if (!named.empty()) named += ' ';
            named += utf32ToUtf8(std::u32string(1, c));
        }
        showMessage(lookupWord("TIP_WARNING"), lookupWordWith("TEXTDLG_NOGLYPH", named));
    }
    if (!typed.outlined) {
        if (typed.missing.empty()) showMessage(lookupWord("TIP_TIP"), lookupWord("TEXTDLG_NOFONT"));
        return;
    }
    applyChanges(typed.changes);
}

// ---------------------------------------------------------------- layer colours

void MainScene::openLayerColorDialog(Ref*) {
    const LayerColorDialogFactory& factory = _services.layerColorDialog;
    if (!factory) return;
    LayerColorData record = bodyParams().partColours;
    if (_selectedModel >= 0 && _selectedModel < static_cast<int>(design().models.size())) {
        const AABB box = _editor.liveItems()[static_cast<std::size_t>(_selectedModel)].mainMesh.getMeshBounds();
        record.totalHeight = box._max.z - box._min.z;
    } else {
        record.totalHeight = _paramsPanel->letterHeightOr(0.0f);
    }
    DialogLayer* dialog = factory(record, [this](const LayerColorData& chosen) { onLayerColorsChosen(chosen); });
    if (!dialog) {
        // A body or letter height of zero cannot be divided into bands.
        showMessage(lookupWord("TIP_TIP"), lookupWord("LAYERDLG_NOHEIGHT"));
        return;
    }
    centreIn(dialog, this);
}

void MainScene::onLayerColorsChosen(const LayerColorData& chosen) {
    bodyParams().partColours = chosen;
    _editor.setLayerColors(bodyParams().partColours);
    if (_selectedModel < 0 || _selectedModel >= static_cast<int>(design().models.size())) return;
    applyChanges(_editor.setItemLayerBands(static_cast<std::size_t>(_selectedModel), bodyParams().partColours.layerBands));
}

}  // namespace qv
