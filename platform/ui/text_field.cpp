/*
 * Implements an editable text field. The text is stored as UTF-8, while the cursor, the max length
 * and all edits count code points. The label shows the placeholder, a password mask or the text,
 * and fitShownText then cuts it to the stretch around the cursor that fits the width, with
 * _firstShown marking where that stretch starts. Keyboard access goes through IMEDispatcher, and
 * attach, detach, focus changes and touches keep _attached and focus in step. Edits arrive through
 * insertText, deleteBackward and controlKey, which update the label and then tell the listener
 * through raise().
 */
#include "platform/ui/text_field.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/event/touch.h"
#include "platform/text/font.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_draw.h"

namespace qv::ui {

TextField* TextField::create() { return create("", "", 20.0f); }

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, float fontSize) {
    auto* field = new (std::nothrow) TextField();
    if (field && field->init()) {
        field->_placeholder = placeholder;
        field->_fontName = fontName;
        field->_fontSize = fontSize;
        // init already built a label with empty defaults; this rebuild applies the given font name
        // and size.
        field->rebuildLabel();
        field->autorelease();
        return field;
    }
    delete field;
    return nullptr;
}

bool TextField::init() {
    if (!Widget::init()) return false;
    _ignoreSize = true;
    rebuildLabel();
    setTouchEnabled(true);
    return true;
}

TextField::~TextField() {
    // The input method must not keep a pointer to a field that is gone.
    IMEDispatcher::getInstance()->forget(this);
}

int TextField::getStringLength() const { return static_cast<int>(utf8ToUtf32(_text).size()); }

void TextField::setString(const std::string& text) {
    std::u32string chars = utf8ToUtf32(text);
    // Text longer than the max length is cut to its first _maxLength characters, so with max 5,
    // "abcdefg" becomes "abcde". The cursor then moves to the end, and no event is raised.
    if (_maxLengthEnabled && _maxLength >= 0 && static_cast<int>(chars.size()) > _maxLength)
        chars.resize(static_cast<std::size_t>(_maxLength));
    _text = utf32ToUtf8(chars);
    _cursor = static_cast<int>(chars.size());
    updateLabel();
}

void TextField::setPlaceHolder(const std::string& text) {
    _placeholder = text;
    updateLabel();
}

void TextField::setPlaceHolderColor(const Color4B& color) {
    _placeholderColor = color;
    updateLabel();
}

void TextField::setTextColor(const Color4B& color) {
    _textColor = color;
    updateLabel();
}

void TextField::setFontSize(float size) {
    _fontSize = size;
    if (_label) _label->setFontSize(size);
    updateLabel();
}

void TextField::setFontName(const std::string& name) {
    _fontName = name;
    rebuildLabel();
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment) {
    _hAlign = alignment;
    updateLabel();
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment) {
    _vAlign = alignment;
    updateLabel();
}

void TextField::setTextAreaSize(const Size& size) {
    _areaSize = size;
    updateLabel();
}

void TextField::setPasswordEnabled(bool enabled) {
    _password = enabled;
    updateLabel();
}

void TextField::setPasswordStyleText(const std::string& style) {
    // Only the first character of the style is kept, so "**" masks with "*"; an empty style keeps
    // the current one.
    if (!style.empty()) _passwordStyle = utf32ToUtf8(utf8ToUtf32(style).substr(0, 1));
    updateLabel();
}

void TextField::setCursorPosition(int position) {
    const int length = getStringLength();
    // Positions outside the text are pinned: -3 gives 0, and 9 on a four-character text gives 4.
    _cursor = position < 0 ? 0 : (position > length ? length : position);
    updateLabel();
}

std::string TextField::getShownText() const {
    if (_text.empty()) return _placeholder;
    if (!_password) return _text;
    std::string masked;
    // One mask character per code point, so "héllo" shows five of them.
    for (int i = getStringLength(); i > 0; --i) masked += _passwordStyle;
    return masked;
}

void TextField::rebuildLabel() {
    if (_label) removeRenderer(_label);
    _label = createUiLabel("", _fontName, _fontSize);
    if (_label) addRenderer(_label);
    updateLabel();
}

void TextField::updateLabel() {
    if (!_label) return;
    _label->setString(getShownText());
    // The placeholder colour is used whenever the text is empty, because the placeholder is what
    // the label shows then.
    _label->setTextColor(_text.empty() ? _placeholderColor : _textColor);
    _label->setDimensions(_areaSize.width, _areaSize.height);
    _label->setAlignment(_hAlign, _vAlign);
    if (_ignoreSize) Node::setContentSize(getVirtualRendererSize());
    // Through fitShownText this may replace the label's string with only the visible stretch.
    onSizeChanged();
}

Size TextField::getVirtualRendererSize() const {
    if (!_label) return Size::ZERO;
    Size size = _label->getContentSize();
    // An empty field still has a line's height to be touched.
    if (size.height <= 0.0f) size.height = _fontSize;
    return size;
}

void TextField::fitShownText() {
    const std::size_t previous = static_cast<std::size_t>(_firstShown);
    // The full shown text is laid out first so its width and glyph positions can be measured.
    // Every early return below leaves the text whole, with _firstShown at 0.
    _firstShown = 0;
    const std::string shown = getShownText();
    _label->setString(shown);
    // A field sized by its text, or one that wraps in its own area, never runs over.
    const float width = _contentSize.width;
    if (_text.empty() || _ignoreSize || _areaSize.width > 0.0f || width <= 0.0f) return;
    if (_label->getContentSize().width <= width) return;
    const std::u32string chars = utf8ToUtf32(shown);
    const std::vector<PlacedGlyph>& glyphs = _label->getLayout().glyphs;
    // Positions are read per character, so a layout whose glyph count differs from the character
    // count is not cut.
    if (glyphs.size() != chars.size()) return;
    // x(i): where character i begins (the end of the text for i = n).
    const std::size_t n = chars.size();
    auto x = [&glyphs, n](std::size_t i) {
        return static_cast<float>(i < n ? glyphs[i].penX : glyphs[n - 1].penX + glyphs[n - 1].advance);
    };
    const std::size_t cursor = std::min(static_cast<std::size_t>(std::max(_cursor, 0)), n);
    // The stretch shown moves no more than it must to keep the cursor in it, and is filled
    // from the left when the text's end is in it.
    std::size_t first = std::min(previous, cursor);
    while (first < cursor && x(cursor) - x(first) > width) ++first;
    // Example: ten characters, each 10 wide, in a width of 35. With the cursor at the end and
    // previous 0, first advances to 7, since x(10) - x(7) = 30. last then reaches 10, and first
    // cannot step back to 6 because that span is 40, so characters 7 to 9 show. Moving the cursor
    // home starts first at min(7, 0) = 0 and shows characters 0 to 2.
    std::size_t last = first;
    while (last < n && x(last + 1) - x(first) <= width) ++last;
    while (last == n && first > 0 && x(n) - x(first - 1) <= width) --first;
    // draw() uses this to convert the cursor index into a position within the shown stretch.
    _firstShown = static_cast<int>(first);
    _label->setString(utf32ToUtf8(chars.substr(first, last - first)));
}

void TextField::onSizeChanged() {
    if (!_label) return;
    fitShownText();
    // Anchor and position are chosen together, so the label's left edge, centre or right edge sits
    // at the matching point of the field.
    Vec2 anchor(0.0f, 0.5f);
    float x = 0.0f;
    if (_hAlign == TextHAlignment::CENTER) {
        anchor.x = 0.5f;
        x = _contentSize.width / 2.0f;
    } else if (_hAlign == TextHAlignment::RIGHT) {
        anchor.x = 1.0f;
        x = _contentSize.width;
    }
    float y = _contentSize.height / 2.0f;
    // Vertical alignment applies only without a text area; a wrapping area stays vertically
    // centred.
    if (_areaSize.width <= 0.0f) {
        if (_vAlign == TextVAlignment::TOP) {
            anchor.y = 1.0f;
            y = _contentSize.height;
        } else if (_vAlign == TextVAlignment::BOTTOM) {
            anchor.y = 0.0f;
            y = 0.0f;
        }
    }
    _label->setAnchorPoint(anchor);
    _label->setPosition(Vec2(x, y));
}

// ---------------------------------------------------------------- keyboard

void TextField::raise(EventType type) {
    if (!_eventCallback) return;
    auto callback = _eventCallback;  // the handler may replace it
    // The retain keeps the field alive while the handler runs, even if the handler drops the last
    // other reference to it.
    retain();
    callback(this, type);
    release();
}

void TextField::attachWithIME() { IMEDispatcher::getInstance()->attach(this); }

void TextField::detachWithIME() { IMEDispatcher::getInstance()->detach(this); }

void TextField::didAttachWithIME() {
    _attached = true;
    // This is the value Escape restores.
    _textAtAttach = _text;
    // _attached is set first, so if the focus change reaches onFocusGained, its check finds the
    // field already attached and does not attach again.
    if (!_focused) setFocused(true);
    raise(EventType::ATTACH_WITH_IME);
}

void TextField::didDetachWithIME() {
    _attached = false;
    // _attached is cleared first, so onFocusLost finds nothing left to detach.
    if (_focused) setFocused(false);
    raise(EventType::DETACH_WITH_IME);
}

void TextField::onFocusGained() {
    if (!_attached) attachWithIME();
}

void TextField::onFocusLost() {
    if (_attached) detachWithIME();
}

void TextField::insertText(const std::string& text) {
    std::u32string current = utf8ToUtf32(_text);
    const std::u32string typed = utf8ToUtf32(text);
    std::u32string accepted;
    for (char32_t c : typed) {
        // Control characters, including line breaks, are dropped rather than inserted.
        if (c == U'\n' || c == U'\r' || c < 0x20) continue;
        // Input stops at the max length. With max 5 and "abc" held, typing "de\nf" keeps "d" and
        // "e", skips the newline and stops at "f", giving "abcde".
        if (_maxLengthEnabled && static_cast<int>(current.size() + accepted.size()) >= _maxLength) break;
        accepted += c;
    }
    if (accepted.empty()) return;
    // The cursor is clamped to the text length before inserting, and ends just after the inserted
    // characters. Input that is entirely filtered out raises no event.
    const int cursor = _cursor > static_cast<int>(current.size()) ? static_cast<int>(current.size()) : _cursor;
    current.insert(static_cast<std::size_t>(cursor), accepted);
    _text = utf32ToUtf8(current);
    _cursor = cursor + static_cast<int>(accepted.size());
    updateLabel();
    raise(EventType::INSERT_TEXT);
}

void TextField::deleteBackward() {
    std::u32string current = utf8ToUtf32(_text);
    if (_cursor <= 0 || current.empty()) return;
    const int cursor = _cursor > static_cast<int>(current.size()) ? static_cast<int>(current.size()) : _cursor;
    current.erase(static_cast<std::size_t>(cursor - 1), 1);
    _text = utf32ToUtf8(current);
    _cursor = cursor - 1;
    updateLabel();
    raise(EventType::DELETE_BACKWARD);
}

void TextField::controlKey(KeyCode key) {
    std::u32string current = utf8ToUtf32(_text);
    const int length = static_cast<int>(current.size());
    switch (key) {
        case KeyCode::KEY_LEFT_ARROW:
            if (_cursor > 0) --_cursor;
            break;
        case KeyCode::KEY_RIGHT_ARROW:
            if (_cursor < length) ++_cursor;
            break;
        case KeyCode::KEY_HOME:
            _cursor = 0;
            break;
        case KeyCode::KEY_END:
            _cursor = length;
            break;
        case KeyCode::KEY_DELETE:
        case KeyCode::KEY_KP_DELETE:
            // Forward delete removes the character at the cursor and leaves the cursor where it
            // is. It is reported with the same event as backspace.
            if (_cursor < length) {
                current.erase(static_cast<std::size_t>(_cursor), 1);
                _text = utf32ToUtf8(current);
                updateLabel();
                raise(EventType::DELETE_BACKWARD);
            }
            return;
        case KeyCode::KEY_ESCAPE:
            // The typing is undone: the field gets back what it held when it took the
            // keyboard, and gives the keyboard up (its owner's leave check sees that value).
            if (_text != _textAtAttach) {
                _text = _textAtAttach;
                _cursor = static_cast<int>(utf8ToUtf32(_text).size());
                updateLabel();
            }
            detachWithIME();
            return;
        default:
            // Enter belongs to the screens' keyboard listeners.
            return;
    }
    // The cursor may have left the stretch of a long text that is shown.
    updateLabel();
}

// ---------------------------------------------------------------- touch and node

bool TextField::onTouchBegan(Touch* touch, Event* event) {
    retain();
    const bool hit = Widget::onTouchBegan(touch, event);
    // A touch on the field takes the keyboard; a touch that reaches this field but misses it gives
    // the keyboard up.
    if (hit && !_attached) attachWithIME();
    if (!hit && _attached) detachWithIME();
    release();
    return hit;
}

void TextField::onExit() {
    // Leaving the scene drops the keyboard without telling handlers of a screen that is
    // going away.
    if (_attached) {
        IMEDispatcher::getInstance()->forget(this);
        // With _attached cleared, draw() stops drawing the cursor, and a later touch attaches
        // again.
        _attached = false;
    }
    Widget::onExit();
}

void TextField::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    if (!_attached || !_cursorEnabled || !_label) return;
    _cursorCommand.init(_globalZOrder, transform, this);
    _cursorCommand.func = [this, transform] {
        const TextLayout& layout = _label->getLayout();
        float x = 0.0f;
        // The cursor index is shifted by _firstShown into the shown stretch. Its x is the pen end
        // of the glyph before it, or the label's left edge at index 0 or while the placeholder is
        // shown.
        const int cursor = _cursor - _firstShown;  // in the stretch shown
        if (!_text.empty() && cursor > 0 && !layout.glyphs.empty()) {
            const std::size_t i = std::min(static_cast<std::size_t>(cursor), layout.glyphs.size()) - 1;
            x = static_cast<float>(layout.glyphs[i].penX + layout.glyphs[i].advance);
        }
        // The label's bottom-left corner, its position minus anchor times size, is where the glyph
        // x positions start.
        const Vec2 origin = _label->getPosition() - Vec2(_label->getAnchorPoint().x * _label->getContentSize().width,
                                                         _label->getAnchorPoint().y * _label->getContentSize().height);
        // The bar is two units wide and 1.1 times the font size tall, centred on the label's y.
        // Its alpha is scaled by the field's displayed opacity.
        const float h = _fontSize * 1.1f;
        const float y = _label->getPosition().y - h / 2.0f;
        uidraw::drawColorRect(transform, Rect(origin.x + x, y, 2.0f, h),
                              Color4F(_cursorColor.r / 255.0f, _cursorColor.g / 255.0f, _cursorColor.b / 255.0f,
                                      _cursorColor.a / 255.0f * _displayedOpacity / 255.0f));
    };
    renderer.addCommand(&_cursorCommand);
}

void TextField::copySpecialProperties(Widget* model) {
    auto* field = dynamic_cast<TextField*>(model);
    if (!field) return;
    _placeholder = field->_placeholder;
    _fontName = field->_fontName;
    _fontSize = field->_fontSize;
    _textColor = field->_textColor;
    _placeholderColor = field->_placeholderColor;
    _hAlign = field->_hAlign;
    _vAlign = field->_vAlign;
    _areaSize = field->_areaSize;
    _maxLengthEnabled = field->_maxLengthEnabled;
    _maxLength = field->_maxLength;
    _password = field->_password;
    _passwordStyle = field->_passwordStyle;
    _numbersOnly = field->_numbersOnly;
    _minVal = field->_minVal;
    _maxVal = field->_maxVal;
    _minValSet = field->_minValSet;
    _maxValSet = field->_maxValSet;
    _cursorEnabled = field->_cursorEnabled;
    _cursorColor = field->_cursorColor;
    _eventCallback = field->_eventCallback;
    rebuildLabel();
    // setString comes last so that the model's max length, copied above, cuts the text and the
    // cursor lands at its end.
    setString(field->_text);
}

}  // namespace qv::ui
