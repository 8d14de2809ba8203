#pragma once
// The print-parameter dialog (layout "PrintParalayer"): printer, material, temperatures,
// quality, platform mesh, brim, fan, slicer mode, the print file name and an advanced
// panel of four tabs with 25 numeric fields.
//
// It opens with the stored settings (made safe on reading: see readStoredPrintSettings).
// Fields are checked against their range when they lose the keyboard (a touch elsewhere,
// Enter, or OK or Cancel pressed while typing); OK and Cancel both
// fill the PrintParams record and hand it to the owner's onChosen (which button, and the
// record, valid during the call only); only OK stores the settings. The dialog removes
// itself after either button. OK is enabled only while the file name is a safe plain name.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/ui/dialog_layer.h"
#include "slicing/print_param_store.h"
#include "slicing/print_params.h"

namespace qv {

class DropDownList;
class EventListener;
namespace ui {
class Button;
class CheckBox;
class ImageView;
class Layout;
class RadioButtonGroup;
class Text;
class TextField;
class Widget;
}  // namespace ui

namespace PrintParaTag {
inline constexpr int kOk = dialogTag(DialogAnswer::Ok);
inline constexpr int kCancel = dialogTag(DialogAnswer::Cancel);
inline constexpr int kPlatformField = 3500;
inline constexpr int kExtruderField = 3501;
inline constexpr int kFirstMeshBox = 3000;
inline constexpr int kFirstWasteRadio = 4000;
inline constexpr int kFirstTabButton = 1000;
inline constexpr int kFirstTabPanel = 2000;
}  // namespace PrintParaTag

enum class PrintParaButton { Ok, Cancel };

class PrintParaSettingDlg : public DialogLayer {
public:
    // The owner's answer: the button pressed and the record as the dialog held it then.
    using ChosenCallback = std::function<void(PrintParaButton button, const PrintParams& params)>;
    ChosenCallback onChosen;

    static constexpr float kClosedHeight = 482.0f, kOpenHeight = 760.0f, kAdvancedShift = 278.0f;

    // materials: the printer's material names (empty: PLA only). projectName: the design's
    // project name, from which the proposed file name is made.
    static PrintParaSettingDlg* create(const std::vector<std::string>& materials, const std::string& background,
                                       const std::string& printerType, const std::string& printerName,
                                       const Size& size, const std::string& projectName = std::string());
    virtual bool initWithPrinter(const std::string& background, const std::string& printerType,
                                 const std::string& printerName, const std::vector<std::string>& materials,
                                 const Size& size, const std::string& projectName);
    void onDialogButton(Ref* sender) override;
    void onEnter() override;
    void onExit() override;

    void fillMaterialList(const std::vector<std::string>& materials);
    void loadPrintParams();
    void savePrintParams(const PrintParams& params);
    void onQualityButton(ui::Button* button);
    void applyMaterialTemperatures();
    void resetToDefaults();
    void validateField(ui::TextField* field, int eventType);
    void toggleAdvancedPanel();
    void selectTab(int index);
    void setWasteMode(int mode);
    void sayWasteMode();

    // The record as OK or Cancel would hand it over now.
    PrintParams fillRecord();
    const PrintParams& record() const { return _params; }

    Node* getLayoutRoot() const { return _root; }
    DropDownList* materialList() const { return _materialList; }
    ui::RadioButtonGroup* wasteGroup() const { return _wasteGroup; }
    int quality() const { return _quality; }
    int meshShape() const { return _meshShape; }
    int currentTab() const { return _currentTab; }
    int extruderResetValue() const { return _extruderReset; }
    int platformResetValue() const { return _platformReset; }
    ui::TextField* advancedField(int row) const;
    // The dialog's line that says what it did with a value it could not take, or why OK
    // stays grey; empty while there is nothing to say.
    std::string tipText() const;
    // The material name a display text of the list stands for ("PLA" when unknown).
    std::string materialForDisplayText(const std::string& text) const;

protected:
    PrintParaSettingDlg() = default;
    void setUpTextField(ui::TextField* field);
    void buildFieldRows();
    // What a preset changed of the values the dialog showed: the field, its caption word,
    // the text shown before and the one the field holds now.
    struct Replaced {
        const ui::TextField* field;
        const char* captionWord;
        std::string was, now;
    };
    using ReplacedList = std::vector<Replaced>;
    // Writes a preset's text into a field; a text it changes is listed.
    void presetField(ui::TextField* field, const std::string& text, const char* captionWord, ReplacedList* replaced);
    void selectQuality(ui::Button* button, ReplacedList* replaced);
    void applyQualityPreset(ReplacedList* replaced = nullptr);
    void applyMaterialPreset(ReplacedList* replaced);
    // The tip after a preset: what it replaced (named by `preset`) and the notes that hold
    // for the values now in the fields; nothing that no longer holds stays.
    void sayPreset(const std::string& preset, const ReplacedList& replaced);
    // The notes that hold for the values in the fields (a speed the walls do not reach, a
    // purge too short to be made), one after another.
    std::string valueNotes() const;
    void onFileNameEvent(int eventType);
    void onTemperatureEvent(ui::TextField* field, int eventType);
    void onMeshBox(ui::CheckBox* box);
    void onSlicerBox(ui::CheckBox* box);
    void dropFileNameKeyboard();
    void closeMaterialList();
    void updateOkButton();
    // The platform, extruder and density fields and the advanced rows.
    std::vector<ui::TextField*> numberFields() const;
    void setFieldInt(ui::TextField* field, int value);
    // The leave-field check. A field left with a value it cannot take gets the value it held
    // before (otherwise, when that was not usable); the tip names the field (its caption
    // word), what was typed, the range and the value now in the field. A value it takes
    // clears what the tip said of an earlier value.
    void leaveField(ui::TextField* field, const char* captionWord, const std::string& otherwise);
    bool accepts(const ui::TextField* field, const std::string& text) const;
    bool wholeOnly(const ui::TextField* field) const;
    // What the tip says of a print speed the outer walls do not reach ("" for one they do).
    std::string speedNote(const std::string& speedText) const;
    std::string purgeNote(const std::string& lengthText) const;
    // The tip's own words (a preset's list, a note, why OK is grey); a standing refusal
    // stays in front of them.
    void showTip(const std::string& text);
    void renderTip();
    // A tip about a value (a refusal, a stored value replaced, a note): the next value taken
    // clears it.
    void showValueTip(const std::string& text);
    ui::Widget* rootWidget(const char* name) const;

    Node* _root = nullptr;
    DropDownList* _materialList = nullptr;
    ui::RadioButtonGroup* _wasteGroup = nullptr;
    PrintParams _params;
    std::string _printerType;
    ui::Button* _qualityButton = nullptr;
    int _quality = 1;
    int _platformReset = 50;
    int _extruderReset = 220;
    int _meshShape = -1;
    std::vector<ui::Button*> _tabButtons;
    std::vector<ui::Widget*> _tabPanels;
    int _currentTab = 0;
    ui::Text* _printerName = nullptr;
    ui::TextField *_fileName = nullptr, *_platform = nullptr, *_extruder = nullptr, *_density = nullptr;
    ui::TextField *_layerHeight = nullptr, *_speed = nullptr;
    ui::ImageView *_fileNameBg = nullptr, *_platformBg = nullptr, *_extruderBg = nullptr, *_densityBg = nullptr;
    std::vector<ui::TextField*> _rowFields;
    std::vector<ui::ImageView*> _rowImages;
    ui::Widget* _colourTab = nullptr;
    ui::Widget* _advPanel = nullptr;
    ui::Widget* _panelSetUp = nullptr;
    ui::Button* _okButton = nullptr;
    ui::CheckBox *_lining = nullptr, *_brim = nullptr, *_fan = nullptr;
    ui::Text* _tip = nullptr;
    bool _nameTipShown = false, _valueTipShown = false;
    // The field that last took the keyboard and its text then: a refused value goes back to it.
    const ui::TextField* _beforeField = nullptr;
    std::string _textBefore;
    // Counts what the leave-field checks said (a value replaced, a note), and how many of
    // those were on the screen when the last touch began: OK stays open once for a notice
    // the person has not had the chance to read, also when the touch on OK itself ended the
    // typing (the field drops the keyboard as that touch begins, before OK hears it).
    int _leaveNotices = 0;
    int _noticesSeen = 0;
    EventListener* _touchWatch = nullptr;
    EventListener* _enterKeys = nullptr;
    // What the leave-field check said of the last value it refused, standing until a value
    // is taken; held: OK stays open once for it (the touch that ended the typing was aimed
    // at another control).
    std::string _refusal;
    std::string _tipBody;
    bool _heldForOk = false;
    int _touchesDown = 0;
    std::map<std::string, std::string> _displayToMaterial;
    std::vector<std::string> _materials;
};

}  // namespace qv
