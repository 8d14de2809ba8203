#pragma once
// The layer-colour dialog (layout "layerSetting"): divides the height of a letter body into
// colour bands, each printed by the left or the right extruder, in one of five modes (one
// colour, two bands, three bands, stripes, ten free bands). Boundaries are held by steppers
// and number fields in millimetres of the total height T and kept as percentages, so a
// division is reapplied to a body of any height. OK hands a new LayerColorData to the
// owner's `setOnChosen` callback and stores the division under the LYCOLOR_ keys; Cancel stores nothing. A body without height (T not above 0) cannot be
// divided: create returns null and the owner shows "LAYERDLG_NOHEIGHT".

#include <array>
#include <functional>

#include "builders/layer_color_data.h"
#include "shell/ui/dialog_layer.h"
#include "slicing/layer_color_chart.h"

namespace qv {

class ControlColourPicker;
class ControlStepper;
namespace ui {
class Button;
class CheckBox;
class Scale9Sprite;
class TextField;
}  // namespace ui

class LayerColorSetting : public DialogLayer {
public:
    static constexpr int kBarTag = 100, kModeTag = 200, kStepperTag = 300, kRowFieldTag = 400;
    static constexpr int kLeftButtonTag = 1001, kRightButtonTag = 1000;

    static LayerColorSetting* create(const LayerColorData& record);
    // Called with the chosen colours when OK is pressed (the dialog then closes).
    using ChosenCallback = std::function<void(const LayerColorData&)>;
    void setOnChosen(ChosenCallback onChosen) { _onChosen = std::move(onChosen); }
    virtual bool initWithData(const LayerColorData& record);
    void onDialogButton(Ref* sender) override;
    void onEnter() override;

    void onModeButton(ui::Button* button);
    void onColourBar(ui::Button* bar);
    void onExtruderButton(ui::Button* button);
    void onColourPicked();
    // Enter in an RGB field: the three fields (limited to 0..255, empty as 0) colour the
    // selected extruder.
    void onRgbEnter();
    void onBoundaryStepperChanged(ControlStepper* stepper);
    void onRowFieldEnter(ui::TextField* field);
    void onRowFieldEvent(ui::TextField* field, int eventType);
    void storeLayerColors();
    void restoreLayerColors();

    // What OK would hand over now.
    std::optional<LayerColorData> result() const;

    int mode() const { return _mode; }
    Node* getLayoutRoot() const { return _root; }
    ControlStepper* stepper(int k) const { return _steppers[k]; }
    ui::TextField* rowField(int k) const { return _rowFields[k]; }
    ui::Button* bar(int i) const { return _bars[i]; }
    ui::CheckBox* groupCheck(int i) const { return _checks[i]; }
    int bandExtruder(int i) const { return _bandExtruders[i]; }
    const Color4F& bandColour(int i) const { return _bandColours[i]; }
    const Color3B& leftColour() const { return _leftColour; }
    const Color3B& rightColour() const { return _rightColour; }
    float totalHeight() const { return _totalHeight; }
    // How many times the boundary handler has run (a boundary change must run it once).
    int boundaryHandlerRuns() const { return _boundaryRuns; }

protected:
    LayerColorSetting() = default;
    void layoutMode(int mode, const std::array<float, 10>& values, const std::array<float, 10>& mins,
                    const std::array<float, 10>& maxs);
    void setRowRange(int k, float minPercent, float maxPercent);
    void showRow(int k, bool shown);
    void setBar(int i, float height, float centreY);
    void setBarColour(int i, const Color3B& colour, int extruder);
    void selectBar(int index);
    void showRowValue(int k);
    // A boundary typed as no number is refused: the field shows the boundary again, and
    // the sentence says so.
    void refuseRowText(int k, const std::string& typed);
    // Says a sentence about a value the dialog could not take, as the screen's notice.
    void say(const std::string& sentence);
    void applyExtruderColour(const Color3B& colour, bool showInFields);
    float percentOf(int k) const;
    int chartHeight() const;

    Node* _root = nullptr;
    Node* _chart = nullptr;
    std::array<Color4F, kLayerBandCount> _bandColours{};
    std::array<std::int32_t, kLayerBandCount> _bandExtruders{};
    float _totalHeight = 20.0f;
    ui::Button* _selectedExtruderButton = nullptr;
    ui::Button* _selectedBar = nullptr;
    ControlColourPicker* _picker = nullptr;
    int _mode = -1;
    int _selectedBarIndex = -1;
    std::array<ui::TextField*, 3> _rgbFields{};
    std::array<ui::TextField*, 10> _rowFields{};
    std::array<ui::Button*, 10> _bars{};
    std::array<ui::Button*, 5> _modeButtons{};
    std::array<ui::CheckBox*, 10> _checks{};
    std::array<ControlStepper*, kLayerBoundaryCount> _steppers{};
    Node* _rowHighlight = nullptr;
    Node* _extruderHighlight = nullptr;
    Color3B _leftColour{255, 255, 0};
    Color3B _rightColour{255, 0, 255};
    // A stepper set inside the boundary handler raises its own change at once; those
    // nested changes are the handler's own doing and must not run it again.
    bool _inBoundaryChange = false;
    int _boundaryRuns = 0;
    ChosenCallback _onChosen;
};

}  // namespace qv
