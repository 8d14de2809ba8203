// The outline state shown by the size controls: enabling them, and putting an outline
// snapshot of the undo history back on screen.
#include "design/main_scene.h"
#include "document/design.h"
#include "geometry/polygon_ops.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"

namespace qv {

void MainScene::updateSizeControls(bool enable) {
    auto* slider = _drawPanel ? dynamic_cast<ui::Slider*>(_drawPanel->getChildByName("Slider_Len")) : nullptr;
    if (!enable) {
        if (_widthField) _widthField->setString("0");
        if (_lengthField) _lengthField->setString("0");
        if (slider) slider->setPercent(0);
    } else if (slider) {
        slider->setPercent(50);
    }
    for (const char* name : {"ButtonExtrude", "ButtonMirrorOutline"}) {
        if (auto* w = _drawPanel ? dynamic_cast<ui::Widget*>(_drawPanel->getChildByName(name)) : nullptr) {
            w->setEnabled(enable);
        }
    }
    if (_widthField) _widthField->setEnabled(enable);
    if (_lengthField) _lengthField->setEnabled(enable);
    if (slider) slider->setEnabled(enable);
}

void MainScene::applyContourState(const ClipPathUndoRedoData& clip) {
    _design.outlines = clip.outlines;
    _design.contours = clip.contours;
    _sizeScale = clip.sizeFactor;
    _outlineBounds = contoursBounds(_design.contours);
    if (!_design.outlines.empty()) {
        updateSizeControls(true);
        _outerRaiseFlag = allLettersHaveOuter();
        updateOuterRaiseControls(_outerRaiseFlag);
    } else {
        updateSizeControls(false);
        _outerRaiseFlag = allLettersHaveOuter();
        updateOuterRaiseControls(true);
    }
    // The outlines are shown at the size the next build will give them.
    std::vector<Contour> shown = _design.contours;
    for (Contour& c : shown) {
        for (Vec2& p : c) p *= _sizeScale;
    }
    drawOutlines(shown);
    if (!_design.outlines.empty()) {
        if (_lengthField) {
            _lengthField->setString(StringUtils::format("%.3f", (_outlineBounds.z - _outlineBounds.x) * _sizeScale));
        }
        if (_widthField) {
            _widthField->setString(StringUtils::format("%.3f", (_outlineBounds.w - _outlineBounds.y) * _sizeScale));
        }
    }
    // The slider shows the restored scale where dragging would have put it.
    setSliderFromScale();
}

}  // namespace qv
