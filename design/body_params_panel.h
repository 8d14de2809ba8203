#pragma once
// The letter-body parameter panel of the design screen: the numeric fields with their
// steppers (described in design/body_param_fields.h), the tab groups of the profile and of
// the top and bottom parts, the direction toggles and the support box, all under the
// layout's draw panel. The panel keeps the person's choices, narrows the ranges that follow
// the letter height and the pen width, stores and restores the settings, and hands the
// screen a checked parameter block (builders/body_params_check.h) with the messages to
// show.
//
// The field texts are the values that count: the parameter block is gathered from them and
// the settings are written from them.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "builders/body_params.h"
#include "builders/body_params_check.h"
#include "design/body_param_fields.h"
#include "platform/event/key_code.h"
#include "platform/math/vec.h"

namespace qv {

class ControlStepper;
class Node;
class Ref;


namespace ui {
class Button;
class CheckBox;
class Layout;
class TextField;
class Widget;
}  // namespace ui

// The field's background image ("<field>Bg" beside it) shows the "_h" look while the field
// is being edited.
void highlightFieldBackground(ui::TextField& field, bool editing);
// The look and the keyboard of a numeric text field of the panels.
void styleNumberField(ui::TextField& field);

class BodyParamsPanel {
public:
    struct Hooks {
        // The pen width the panel starts with or the person set (the document keeps it).
        std::function<void(float)> penWidthChanged;
        // Whether the outlines on the screen offer the outer raise.
        std::function<bool()> outerRaiseOffered;
        // Says a sentence about a value the panel could not take as typed.
        std::function<void(const std::string&)> say;
    };

    // Binds every control under `drawPanel` (the layout's "PanelDraw") and adds the
    // steppers; a missing or mistyped node throws LayoutError. Values are shown by restore().
    BodyParamsPanel(ui::Layout& drawPanel, Hooks hooks);
    BodyParamsPanel(const BodyParamsPanel&) = delete;
    BodyParamsPanel& operator=(const BodyParamsPanel&) = delete;

    // Shows the stored values (brought into their ranges) and the stored choices.
    void restore();
    void save() const;
    // From now on a change of the support box is saved at once; before, it would store
    // half-made values.
    void startSavingChanges() { _saving = true; }

    // The parameter block from the field texts and the choices, checked; the panel keeps it
    // (params()) until the next gather.
    BodyParamsCheck gather(const Vec4& contourBounds);

    // The mode buttons and tabs follow the profile; the step and board ranges follow the
    // letter height.
    void updateTopModeTabs();
    void updateBottomModeTabs();
    // The outer raise's controls show where it is `wanted`, offered by the outlines and
    // allowed by the profile and the parts chosen.
    void updateOuterRaiseControls(bool wanted);
    // A field's value as left by the person: a text that is no number is refused (the value
    // before comes back), a number outside the range is brought into it, each said; the
    // stepper and the dependent ranges follow.
    void commitField(ui::TextField& field);

    // What the part and profile buttons do: the tab `index` (in the orders below) opens, or
    // closes when it is open; the choice follows.
    void selectTopMode(int index);
    void selectBottomMode(int index);
    void selectProfile(int index);

    BodyParams& params() { return _params; }
    const BodyParams& params() const { return _params; }
    int selectedTopMode() const { return _selectedTopMode; }
    int selectedBottomMode() const { return _selectedBottomMode; }
    // The letter height typed, or `whenEmpty` when the field is empty.
    float letterHeightOr(float whenEmpty) const;

    // The profile tab order (the kind each tab stands for) and the part tab orders.
    static const std::vector<std::string>& profileButtonNames();
    static const std::vector<std::string>& profileTabNames();
    static const std::vector<std::string>& topButtonNames();
    static const std::vector<std::string>& topTabNames();
    static const std::vector<std::string>& bottomButtonNames();
    static const std::vector<std::string>& bottomTabNames();

private:
    struct Bound {
        const BodyParamField* row = nullptr;
        ui::TextField* field = nullptr;
        ControlStepper* stepper = nullptr;
    };
    struct TabGroup {
        std::vector<ui::Widget*> buttons;
        std::vector<Node*> tabs;
    };

    Bound& bound(const char* tab, const char* node);
    Bound* boundOf(const ui::TextField* field);
    void bindField(const BodyParamField& row, Bound& b);
    TabGroup bindTabGroup(const std::vector<std::string>& buttons, const std::vector<std::string>& tabs,
                          void (BodyParamsPanel::*handler)(int));
    void toggleTab(TabGroup& group, int index);
    void refreshModeTabs(TabGroup& group, const bool disabled[3], int selected);
    void toggleLeanDirection();
    void toggleSlopeDirection();
    void toggleWidenDirection();
    void showDirections();

    void onFieldKey(KeyCode key, ui::TextField& field);
    void onFieldEvent(ui::TextField& field, int type);
    void onStepperChanged(Bound& b);
    void say(const std::string& sentence);
    void penWidthSet(float pen, bool moveWallStepper);
    void setStepHeightMaximum(float maximum);
    void rangeByLetterHeight(float height);
    void setFieldRange(float maximum, Bound& b, float letterHeight);

    ui::Layout& _panel;
    Hooks _hooks;
    std::array<Bound, kBodyParamFields.size()> _bound{};
    Bound& _pen;
    Bound& _height;
    Bound& _wall;
    Bound& _outerRaise;
    TabGroup _profiles, _tops, _bottoms;
    ui::Button* _leanDirButton = nullptr;
    ui::Button* _slopeDirButton = nullptr;
    ui::Button* _widenDirButton = nullptr;
    ui::CheckBox* _supportBox = nullptr;

    BodyParams _params;
    int _selectedTopMode = -1;
    int _selectedBottomMode = -1;
    bool _built = false;   // stepper events count once every control exists
    bool _saving = false;
    // The field that last took the keyboard and its text then: a refused text goes back to it.
    const ui::TextField* _beforeField = nullptr;
    std::string _textBefore;
};

}  // namespace qv
