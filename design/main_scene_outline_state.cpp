// The outline state shown by the size controls: enabling them with or without outlines.
#include "design/main_scene.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"
#include "shell/ui/layout_binding.h"

namespace qv {

// Disabling writes zeros into both fields and the slider. Enabling only moves the slider to 50,
// which sliderPercentToScale maps to a scale of exactly 1.0; the fields keep whatever text they
// had.
void MainScene::updateSizeControls(bool enable) {
    if (!enable) {
        if (_widthField) _widthField->setString("0");
        if (_lengthField) _lengthField->setString("0");
        if (_sizeSlider) _sizeSlider->setPercent(0);
    } else if (_sizeSlider) {
        _sizeSlider->setPercent(50);
    }
    // The extrude and mirror-outline buttons follow the same enabled state as the size controls.
    // They are looked up only when the draw panel exists.
    if (_drawPanel) {
        for (const char* name : {"ButtonExtrude", "ButtonMirrorOutline"})
            layout::need<ui::Widget>(_drawPanel, name).setEnabled(enable);
    }
    if (_widthField) _widthField->setEnabled(enable);
    if (_lengthField) _lengthField->setEnabled(enable);
    if (_sizeSlider) _sizeSlider->setEnabled(enable);
}

}  // namespace qv
