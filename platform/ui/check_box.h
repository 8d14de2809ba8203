#pragma once
// Two-state buttons.
//
// ui::CheckBox: a touch toggles it. The state changes before anyone hears the touch end,
// so the touch (ENDED), click and selection handlers all see the new state; then the
// selection event is raised: 0 selected, 1 unselected. setSelected raises nothing.
//
// ui::RadioButton: a touch selects it (a selected one stays selected). In a
// RadioButtonGroup, selecting one unselects the others; the group reports the selected
// button and its index. Events of a radio button: 0 selected, 1 unselected; of the group:
// 0 selection changed.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/widget.h"

namespace qv::ui {

class Scale9Sprite;

class AbstractCheckButton : public Widget {
public:
    enum class EventType { SELECTED = 0, UNSELECTED = 1 };

    bool init() override;
    void loadTextures(const std::string& background, const std::string& backgroundSelected, const std::string& cross,
                      const std::string& backgroundDisabled = "", const std::string& crossDisabled = "",
                      TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGround(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTextureBackGroundSelected(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTextureFrontCross(const std::string& file, TextureResType type = TextureResType::LOCAL);

    // Sets the state without raising any event.
    virtual void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    Size getVirtualRendererSize() const override;

protected:
    AbstractCheckButton() = default;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void updateImages();
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _box = nullptr;  // renderers
    Scale9Sprite* _boxSelected = nullptr;
    Scale9Sprite* _cross = nullptr;
    std::string _boxFile, _boxSelectedFile, _crossFile;
    bool _selected = false;
    bool _pressed = false;
};

class CheckBox : public AbstractCheckButton {
public:
    using ccCheckBoxCallback = std::function<void(Ref*, EventType)>;

    static CheckBox* create();
    static CheckBox* create(const std::string& background, const std::string& cross,
                            TextureResType type = TextureResType::LOCAL);
    static CheckBox* create(const std::string& background, const std::string& backgroundSelected,
                            const std::string& cross, const std::string& backgroundDisabled = "",
                            const std::string& crossDisabled = "", TextureResType type = TextureResType::LOCAL);
    void addEventListener(const ccCheckBoxCallback& callback) { _checkBoxCallback = callback; }

protected:
    CheckBox() = default;
    void releaseUpEvent() override;
    Widget* createCloneInstance() override { return CheckBox::create(); }
    void copySpecialProperties(Widget* model) override;

    ccCheckBoxCallback _checkBoxCallback;
};

class RadioButtonGroup;

class RadioButton : public AbstractCheckButton {
public:
    using ccRadioButtonCallback = std::function<void(RadioButton*, EventType)>;

    static RadioButton* create();
    static RadioButton* create(const std::string& background, const std::string& cross,
                               TextureResType type = TextureResType::LOCAL);
    static RadioButton* create(const std::string& background, const std::string& backgroundSelected,
                               const std::string& cross, const std::string& backgroundDisabled = "",
                               const std::string& crossDisabled = "", TextureResType type = TextureResType::LOCAL);
    void addEventListener(const ccRadioButtonCallback& callback) { _radioButtonCallback = callback; }
    RadioButtonGroup* getGroup() const { return _group; }

protected:
    RadioButton() = default;
    void releaseUpEvent() override;
    Widget* createCloneInstance() override { return RadioButton::create(); }

    friend class RadioButtonGroup;
    RadioButtonGroup* _group = nullptr;  // not retained; the group forgets its buttons when it goes
    ccRadioButtonCallback _radioButtonCallback;
};

class RadioButtonGroup : public Widget {
public:
    enum class EventType { SELECT_CHANGED = 0 };
    using ccRadioButtonGroupCallback = std::function<void(RadioButton*, int, EventType)>;

    static RadioButtonGroup* create();
    ~RadioButtonGroup() override;

    void addRadioButton(RadioButton* button);
    void removeRadioButton(RadioButton* button);
    void removeAllRadioButtons();
    int getNumberOfRadioButtons() const { return static_cast<int>(_buttons.size()); }
    RadioButton* getRadioButtonByIndex(int index) const;
    int getSelectedButtonIndex() const;
    // Selects without raising events (null or out of range: nothing selected).
    void setSelectedButton(int index);
    void setSelectedButton(RadioButton* button);
    void setSelectedButtonWithoutEvent(int index) { setSelectedButton(index); }
    void setAllowedNoSelection(bool allowed) { _allowNoSelection = allowed; }
    bool isAllowedNoSelection() const { return _allowNoSelection; }
    void addEventListener(const ccRadioButtonGroupCallback& callback) { _groupCallback = callback; }

    // A button of the group was selected by a touch.
    void onButtonSelectedByTouch(RadioButton* button);

protected:
    RadioButtonGroup() = default;
    Widget* createCloneInstance() override { return RadioButtonGroup::create(); }

    std::vector<RadioButton*> _buttons;  // retained
    RadioButton* _selected = nullptr;
    bool _allowNoSelection = false;
    ccRadioButtonGroupCallback _groupCallback;
};

}  // namespace qv::ui
