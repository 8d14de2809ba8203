#pragma once
// The typed-text dialog (layout "Text3D"): up to twelve characters, a font from the
// program's own fonts and the system's fonts, a size (120..600, steps of 5) and a letter
// spacing (-100..100 % of half the size). OK (tag 1) hands the owner's handler the
// TextRequest; Cancel (tag 0) only closes. OK stays disabled until the
// text holds something other than blanks. The font chosen with OK is the one the dialog
// offers first the next time.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/loaders/text_outliner.h"
#include "shell/ui/dialog_layer.h"

namespace qv {

class ControlStepper;
class DropDownList;
namespace ui {
class Button;
class ImageView;
class Text;
class TextField;
}  // namespace ui

// The rows of the font drop-down: display names and font files, in the same order.
struct FontChoices {
    std::vector<std::string> names;
    std::vector<std::string> files;
};

// The program's four fonts, then every system font (display name, file path) that passes
// the skip lists, exists and is not listed yet.
FontChoices makeFontChoices(const std::vector<std::pair<std::string, std::string>>& systemFonts,
                            bool (*fileExists)(const std::string&));

// The spacing handed to the outliner: the spacing percent of half the size, truncated
// toward zero.
int textSpacingFor(double spacingPercent, int size);

class Text3DDlg : public DialogLayer {
public:
    static Text3DDlg* create();
    ~Text3DDlg() override;
    // Called with the typed text when OK is pressed.
    using EnteredHandler = std::function<void(const TextRequest&)>;
    void setOnEntered(EnteredHandler handler) { _onEntered = std::move(handler); }
    bool init() override;
    void onDialogButton(Ref* sender) override;
    // Keeps the layout's own placement (the base lays out dialogs built in code).
    void onEnter() override { Layer::onEnter(); }

    void onTextChanged(int type);
    void onStepperChanged(Ref* stepper);
    void onFontSelected();
    void onInputBgClicked();

    ui::TextField* textField() const { return _textField; }
    // Below the text field: the characters typed out of the limit ("5/12"), and at the
    // limit the limit itself in words, in red.
    ui::Text* countText() const { return _countText; }
    ui::Button* okButton() const { return _okButton; }
    ControlStepper* sizeStepper() const { return _sizeStepper; }
    ControlStepper* spaceStepper() const { return _spaceStepper; }
    DropDownList* fontList() const { return _fontList; }
    const std::vector<std::string>& fontFiles() const { return _fontFiles; }
    Node* panel() const { return _panel; }
    // What OK hands over now.
    TextRequest currentRequest() const;

protected:
    Text3DDlg() = default;
    void fillFontList(std::vector<std::string>& names);
    void showCount();

    Node* _root = nullptr;
    Node* _panel = nullptr;
    EnteredHandler _onEntered;
    ui::TextField* _textField = nullptr;
    ui::ImageView* _inputBg = nullptr;
    DropDownList* _fontList = nullptr;
    std::vector<std::string> _fontFiles;
    ControlStepper* _sizeStepper = nullptr;
    ControlStepper* _spaceStepper = nullptr;
    ui::Button* _okButton = nullptr;
    ui::Text* _countText = nullptr;
};

// The typed text's limit in characters (code points, CJK included).
inline constexpr int kTextCharacterLimit = 12;
// The setting that keeps the font file chosen last in the text dialog.
inline constexpr const char* kLastTextFontKey = "TEXTDLG_LASTFONT";

}  // namespace qv
