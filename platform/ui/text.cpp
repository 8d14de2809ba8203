/*
 * Implements the text widget, which stores its string, font and layout settings and pushes them
 * onto one Label renderer. A change of font name, or a copy from a model, rebuilds that label;
 * other setters update it in place. When the size is ignored, the widget's content size copies the
 * label's after each update. createUiLabel chooses between a font file and an installed family.
 */
#include "platform/ui/text.h"

#include <cctype>
#include <new>

#include "platform/file_utils.h"
#include "platform/text/font.h"

namespace qv::ui {

namespace {

bool looksLikeFontFile(const std::string& name) {
    // The extension runs from the last dot and is compared in lower case. "fonts/Body.TTF" gives
    // ".ttf" and counts; "Body" has no dot and does not.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

}  // namespace

Label* createUiLabel(const std::string& text, const std::string& fontName, float fontSize) {
    Label* label = nullptr;
    if (looksLikeFontFile(fontName)) label = Label::createWithTTF(text, fontName, fontSize);
    // If a font file fails to load, the label falls back to the default system font, with an empty
    // family name rather than the file path.
    if (!label) label = Label::createWithSystemFont(text, looksLikeFontFile(fontName) ? "" : fontName, fontSize);
    return label;
}

Text* Text::create() { return create("", "", 10.0f); }

Text* Text::create(const std::string& text, const std::string& fontName, float fontSize) {
    auto* widget = new (std::nothrow) Text();
    if (widget && widget->init(text, fontName, fontSize)) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

bool Text::init() { return init("", "", 10.0f); }

bool Text::init(const std::string& text, const std::string& fontName, float fontSize) {
    if (!Widget::init()) return false;
    _text = text;
    _fontName = fontName;
    _fontSize = fontSize;
    _ignoreSize = true;
    // With _ignoreSize set, the label built here decides the widget's content size.
    rebuildLabel();
    return true;
}

// Counts code points, so "héllo" is six bytes but five characters.
int Text::getStringLength() const { return static_cast<int>(utf8ToUtf32(_text).size()); }

void Text::rebuildLabel() {
    // The old label is detached before the new one is made. updateLabel then applies the text,
    // colour, area and alignment to it.
    if (_label) removeRenderer(_label);
    _label = createUiLabel(_text, _fontName, _fontSize);
    if (_label) addRenderer(_label);
    updateLabel();
}

void Text::updateLabel() {
    if (!_label) return;
    _label->setString(_text);
    _label->setTextColor(_textColor);
    _label->setDimensions(_areaSize.width, _areaSize.height);
    _label->setAlignment(_hAlign, _vAlign);
    if (_ignoreSize)
        Node::setContentSize(getVirtualRendererSize());
    // Called even when the size did not change, so the label is always recentred and re-boxed.
    onSizeChanged();
}

Size Text::getVirtualRendererSize() const { return _label ? _label->getContentSize() : Size::ZERO; }

void Text::onSizeChanged() {
    if (!_label) return;
    _label->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    // A text given a size of its own (not a text area) keeps the text in that box by
    // the alignment.
    if (!_ignoreSize && _areaSize.width <= 0.0f) {
        _label->setDimensions(_contentSize.width, _contentSize.height);
        _label->setAlignment(_hAlign, _vAlign);
    }
}

void Text::setString(const std::string& text) {
    if (text == _text) return;
    _text = text;
    updateLabel();
}

void Text::setFontSize(float size) {
    _fontSize = size;
    if (_label) _label->setFontSize(size);
    updateLabel();
}

void Text::setFontName(const std::string& name) {
    // The early return needs an existing label, so a widget whose label could not be built tries
    // again on any call.
    if (name == _fontName && _label) return;
    _fontName = name;
    rebuildLabel();
}

void Text::setTextColor(const Color4B& color) {
    _textColor = color;
    // Colour and alignment go straight to the label, without recomputing the widget's size.
    if (_label) _label->setTextColor(color);
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment) {
    _hAlign = alignment;
    if (_label) _label->setAlignment(_hAlign, _vAlign);
}

void Text::setTextVerticalAlignment(TextVAlignment alignment) {
    _vAlign = alignment;
    if (_label) _label->setAlignment(_hAlign, _vAlign);
}

void Text::setTextAreaSize(const Size& size) {
    _areaSize = size;
    updateLabel();
}

void Text::copySpecialProperties(Widget* model) {
    auto* text = dynamic_cast<Text*>(model);
    if (!text) return;
    _text = text->_text;
    _fontName = text->_fontName;
    _fontSize = text->_fontSize;
    _textColor = text->_textColor;
    _hAlign = text->_hAlign;
    _vAlign = text->_vAlign;
    _areaSize = text->_areaSize;
    // All fields are copied first, so the single rebuild applies them together.
    rebuildLabel();
}

}  // namespace qv::ui
