// Typed text and the layer colours of the design.
#include "design/main_scene.h"
#include "design/text3d_dlg.h"
#include "document/design.h"
#include "document/loaders/text_outliner.h"
#include "document/undo_redo.h"
#include "geometry/polygon_ops.h"
#include "platform/scene_graph.h"
#include "platform/text/font.h"
#include "platform/ui/text_field.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/word_table.h"

namespace qv {

namespace {
MainScene::LayerColorDialogFactory& layerDialogSlot() {
    static MainScene::LayerColorDialogFactory factory;
    return factory;
}

void centreIn(Node* dialog, Node* parent) {
    const Size visible = Director::getInstance()->getVisibleSize();
    dialog->setPosition(Vec2((visible.width - dialog->getContentSize().width) / 2.0f,
                             (visible.height - dialog->getContentSize().height) / 2.0f));
    parent->addChild(dialog, 100);
    dialog->setVisible(true);
}
}  // namespace

void MainScene::setLayerColorDialogFactory(LayerColorDialogFactory factory) { layerDialogSlot() = std::move(factory); }
const MainScene::LayerColorDialogFactory& MainScene::layerColorDialogFactory() { return layerDialogSlot(); }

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
    std::u32string missing;
    std::vector<std::string> names;
    const bool outlined = outlineText(request, _design.outlines, _design.contours, &missing, &names);
    if (!missing.empty()) {
        std::string named;
        for (char32_t c : missing) {
            if (!named.empty()) named += ' ';
            named += utf32ToUtf8(std::u32string(1, c));
        }
        showMessage(lookupWord("TIP_WARNING"), lookupWordWith("TEXTDLG_NOGLYPH", named));
    }
    if (!outlined) {
        if (missing.empty()) showMessage(lookupWord("TIP_TIP"), lookupWord("TEXTDLG_NOFONT"));
        return;
    }
    rememberLetterNames(std::move(names));
    _sizeScale = 1.0f;
    updateSizeControls(true);
    _outerRaiseFlag = allLettersHaveOuter();
    updateOuterRaiseControls(_outerRaiseFlag);
    _modified = true;
    _outlineBounds = contoursBounds(_design.contours);
    showScaledOutlines(_sizeScale);
    showOutlineSize(_sizeScale);
    pushOutlineStep();
}

// ---------------------------------------------------------------- layer colours

void MainScene::openLayerColorDialog(Ref*) {
    const LayerColorDialogFactory& factory = layerColorDialogFactory();
    if (!factory) return;
    LayerColorData record = bodyParams().partColours;
    if (_selectedModel >= 0 && _selectedModel < static_cast<int>(_design.models.size())) {
        const AABB box = _design.models[static_cast<std::size_t>(_selectedModel)].mainMesh.getMeshBounds();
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
    _design.layerColorData = bodyParams().partColours;
    if (_selectedModel < 0 || _selectedModel >= static_cast<int>(_design.models.size())) return;
    ModelItem& item = _design.models[static_cast<std::size_t>(_selectedModel)];
    const LayerBands& bands = bodyParams().partColours.layerBands;
    for (int i = 0; i < kLayerBandCount; ++i) {
        const Color4F& c = bands.colors[i];
        item.layerBands.colors[i] = Color4F(c.r, c.g, c.b, 1.0f);
        item.layerBands.tops[i] = bands.tops[i];
        item.layerBands.extruders[i] = bands.extruders[i];
    }
    recordModelStep(_selectedModel);
    if (MySprite3D* sprite = _modelDrawNode ? _modelDrawNode->getModelSprite(item.id) : nullptr) sprite->applyLayerColors(item);
}

}  // namespace qv
