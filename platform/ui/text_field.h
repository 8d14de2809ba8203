#pragma once
// ui::TextField: a one-line text entry.
//
// Keyboard: the field takes the keyboard (attaches to the input method) when it gets the
// focus, by a touch on it or by attachWithIME, and drops it (detaches) when it loses the
// focus, when a touch lands outside it, or by detachWithIME. While attached, typed text
// and the editing keys the window hands over (GLView::handleChar, handleKey) reach it.
// Escape undoes the typing: the text the field held when it took the keyboard comes back
// and the field drops the keyboard.
//
// Events, raised at once inside the call that caused them, as numbers for the handlers:
// 0 attached, 1 detached, 2 text inserted, 3 text deleted. Nothing is raised by setters
// (setString, setMaxLength, setMinVal, ...) and nothing when a typed character is refused.
//
// Numbers only: marks a field whose owner reads it as a number (platform/number_text.h)
// when it loses the keyboard. Every typed character is kept: a filter that dropped the
// others would turn "12,5" into 125 and "2e2" into 22 without a word, where the owner
// refuses them and says why. The field keeps a minimum and a maximum, each with a flag
// telling whether it was set, for its owner to read; it never enforces them itself.
//
// Lengths and the cursor count characters, not bytes (UTF-8, CJK included).

#include <string>

#include "platform/event/ime_dispatcher.h"
#include "platform/text/label.h"
#include "platform/renderer/renderer.h"
#include "platform/ui/widget.h"

namespace qv::ui {

class TextField : public Widget, public IMEDelegate {
public:
    enum class EventType { ATTACH_WITH_IME = 0, DETACH_WITH_IME = 1, INSERT_TEXT = 2, DELETE_BACKWARD = 3 };
    using ccTextFieldCallback = std::function<void(Ref*, EventType)>;

    static TextField* create();
    static TextField* create(const std::string& placeholder, const std::string& fontName, float fontSize);
    bool init() override;
    ~TextField() override;

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    int getStringLength() const;
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return _placeholder; }
    void setPlaceHolderColor(const Color4B& color);
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    void setFontSize(float size);
    float getFontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setTextVerticalAlignment(TextVAlignment alignment);
    void setTextAreaSize(const Size& size);
    void setTouchSize(const Size& size) { setContentSize(size); }

    void setMaxLengthEnabled(bool enabled) { _maxLengthEnabled = enabled; }
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int length) { _maxLength = length; }
    int getMaxLength() const { return _maxLength; }
    void setPasswordEnabled(bool enabled);
    bool isPasswordEnabled() const { return _password; }
    void setPasswordStyleText(const std::string& style);

    void setNumberOnly(bool numbersOnly) { _numbersOnly = numbersOnly; }
    bool isNumberOnly() const { return _numbersOnly; }
    void setMinVal(float value) {
        _minVal = value;
        _minValSet = true;
    }
    void setMaxVal(float value) {
        _maxVal = value;
        _maxValSet = true;
    }
    float getMinVal() const { return _minVal; }
    float getMaxVal() const { return _maxVal; }
    bool isMinValSet() const { return _minValSet; }
    bool isMaxValSet() const { return _maxValSet; }

    void setCursorEnabled(bool enabled) { _cursorEnabled = enabled; }
    bool isCursorEnabled() const { return _cursorEnabled; }
    // In characters, clamped to the text.
    void setCursorPosition(int position);
    int getCursorPosition() const { return _cursor; }
    void setCursorColor(const Color4B& color) { _cursorColor = color; }
    const Color4B& getCursorColor() const { return _cursorColor; }

    void addEventListener(const ccTextFieldCallback& callback) { _eventCallback = callback; }

    void attachWithIME();
    void detachWithIME();
    bool isAttachedWithIME() const { return _attached; }

    // ---- input method ----
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void controlKey(KeyCode key) override;
    void didAttachWithIME() override;
    void didDetachWithIME() override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onExit() override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;
    Size getVirtualRendererSize() const override;
    Label* getVirtualRenderer() const { return _label; }
    // The text as drawn (the password mask, or the placeholder while empty). A text wider
    // than a field of fixed size is drawn in part: the stretch that fits and holds the
    // cursor, from character getFirstShown() on; the rest is not drawn over the field's border.
    std::string getShownText() const;
    int getFirstShown() const { return _firstShown; }

protected:
    TextField() = default;
    void onFocusGained() override;
    void onFocusLost() override;
    void onSizeChanged() override;
    void rebuildLabel();
    void updateLabel();
    void fitShownText();
    void raise(EventType type);
    Widget* createCloneInstance() override { return TextField::create(); }
    void copySpecialProperties(Widget* model) override;

    std::string _text;
    std::string _placeholder;
    std::string _fontName;
    float _fontSize = 20.0f;
    Color4B _textColor = Color4B::WHITE;
    Color4B _placeholderColor = Color4B(166, 166, 166, 255);
    TextHAlignment _hAlign = TextHAlignment::LEFT;
    TextVAlignment _vAlign = TextVAlignment::CENTER;
    Size _areaSize;
    bool _maxLengthEnabled = false;
    int _maxLength = 0;
    bool _password = false;
    std::string _passwordStyle = "*";
    bool _numbersOnly = false;
    float _minVal = 0.0f, _maxVal = 0.0f;
    bool _minValSet = false, _maxValSet = false;
    bool _cursorEnabled = false;
    int _cursor = 0;
    int _firstShown = 0;  // the first character drawn; kept while the cursor stays in view
    Color4B _cursorColor = Color4B::WHITE;
    bool _attached = false;
    std::string _textAtAttach;  // what Escape puts back
    ccTextFieldCallback _eventCallback;
    Label* _label = nullptr;  // a renderer
    CustomCommand _cursorCommand;
};

}  // namespace qv::ui
