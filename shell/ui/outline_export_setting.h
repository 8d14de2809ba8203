#pragma once
// The outline export settings dialog (layout "outlineExport"): which outline sets to
// write (inner and outer outline of the top part, Up1 and Up2, and of the bottom part,
// Down1 and Down2) and by what percentage to widen (+) or shrink (-) them.
//
// OK (tag 1) is enabled exactly while at least one set is ticked. On OK the owner's
// handler receives the chosen OutlineExportOptions; Cancel (tag 0) closes without
// calling it. A set that the
// design does not have is disabled and always passes false. The percentage field takes
// numbers from 0 to 5; left empty it reads "0".

#include <functional>

#include "document/hpgl_export.h"
#include "shell/ui/dialog_layer.h"

namespace qv {

namespace ui {
class CheckBox;
class TextField;
}  // namespace ui

class OutlineExportSetting : public DialogLayer {
public:
    static constexpr const char* kSetBoxNames[4] = {"CheckBox_Up1", "CheckBox_Up2", "CheckBox_Down1", "CheckBox_Down2"};
    static constexpr float kMaxPercent = 5.0f;

    static OutlineExportSetting* create();
    bool init() override;

    // Called with the chosen sets when OK is pressed.
    using ChosenHandler = std::function<void(const OutlineExportOptions&)>;
    void setOnChosen(ChosenHandler handler) { _onChosen = std::move(handler); }

    // Disables the box of each set the design lacks and clears its choice.
    void setAvailableSets(bool up1, bool up2, bool down1, bool down2);

    void onSetCheckBox(ui::CheckBox* box);
    void toggleDirection();
    void onScaleField(ui::TextField* field, int eventType);
    void onDialogButton(Ref* sender) override;
    // The layout places everything: no code layout on entering.
    void onEnter() override;

    // What OK would hand over now.
    OutlineExportOptions currentOptions() const;
    Node* getLayoutRoot() const { return _root; }
    bool isInward() const { return _inward; }

protected:
    OutlineExportSetting() = default;
    void updateOkButton();
    // Says a sentence about a value the dialog could not take, as the screen's notice.
    void say(const std::string& sentence);

    Node* _root = nullptr;  // a child
    std::string _scaleBefore;  // the scale field's text when it took the keyboard
    bool _setChosen[4] = {false, false, false, false};
    bool _inward = true;
    ChosenHandler _onChosen;
};

}  // namespace qv
