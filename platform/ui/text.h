#pragma once
// ui::Text: a line or box of text. Its size follows the text unless a text area is set,
// which wraps the text at the area's width by the layout's line-breaking rules (line_break.h).
//
// Fonts: a font file name ("fonts/arial.ttf") is looked up through the resource search
// path; a file that is not there (or a family name) falls back to an installed font, so a
// widget is never left without text.

#include <string>

#include "platform/math/color.h"
#include "platform/text/label.h"
#include "platform/ui/widget.h"

namespace qv::ui {

// A label of the font file or installed family; never null while any font is installed.
Label* createUiLabel(const std::string& text, const std::string& fontName, float fontSize);

class Text : public Widget {
public:
    static Text* create();
    static Text* create(const std::string& text, const std::string& fontName, float fontSize);
    bool init() override;
    bool init(const std::string& text, const std::string& fontName, float fontSize);

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    // In characters (UTF-8 aware).
    int getStringLength() const;
    void setFontSize(float size);
    float getFontSize() const { return _fontSize; }
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const { return _hAlign; }
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const { return _vAlign; }
    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const { return _areaSize; }
    Label* getVirtualRenderer() const { return _label; }
    Size getVirtualRendererSize() const override;

protected:
    Text() = default;
    void rebuildLabel();
    void updateLabel();
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return Text::create(); }
    void copySpecialProperties(Widget* model) override;

    std::string _text;
    std::string _fontName;
    float _fontSize = 10.0f;
    Color4B _textColor = Color4B::WHITE;
    TextHAlignment _hAlign = TextHAlignment::LEFT;
    TextVAlignment _vAlign = TextVAlignment::TOP;
    Size _areaSize;
    Label* _label = nullptr;  // a renderer
};

}  // namespace qv::ui
