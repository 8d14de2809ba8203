/*
 * Builds the typed-text dialog from the "Text3D" layout and turns its fields into a TextRequest
 * for the owner. init loads the layout and fills the font drop-down from makeFontChoices, keeping
 * the list's rows and _fontFiles in the same order. It then wires the text field, the input box,
 * two steppers and the OK and Cancel buttons to the handlers below. Field events refresh the
 * character count and OK's enabled state, font choices change the field's font, and stepper
 * changes rewrite their captions. onDialogButton reads everything through currentRequest,
 * remembers the chosen font and removes the dialog for either button.
 */
#include "design/text3d_dlg.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/device.h"
#include "platform/file_utils.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/control.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/ui/drop_down_list.h"
#include "shell/ui/layout_binding.h"
#include "shell/word_table.h"

namespace qv {

namespace {

// Display names and file paths of fonts that cannot outline letters well (symbol fonts,
// bitmap-heavy faces, collections the outliner cannot open by file name).
const char* const kSkippedNames[] = {"Calibri", "Dotum", "Gulim", "Batang", "Gungsuh", "Winding", "Webdings", "Bookshelf"};
// Each entry is matched as a case-sensitive substring of the path, so ".otf" drops any path that
// contains it anywhere.
const char* const kSkippedPaths[] = {"msgothic", "sim",     "gulim",    "mingliu",  "msmincho",
                                     "outlook",  "refspcl", "windng",   "webdings", ".otf"};

bool containsAny(const std::string& s, const char* const* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (s.find(list[i]) != std::string::npos) return true;
    return false;
}

bool resourceExists(const std::string& path) { return FileUtils::getInstance()->isFileExist(path); }


}  // namespace

FontChoices makeFontChoices(const std::vector<std::pair<std::string, std::string>>& systemFonts,
                            bool (*fileExists)(const std::string&)) {
    FontChoices c;
    // The program's fonts always come first, so rows 0 to 3 are these four whatever the system
    // offers.
    c.names = {"Yuanti", "stxingka", "hwxingwei", "stliti"};
    c.files = {"fonts/Yuanti.ttf", "fonts/stxingka.ttf", "fonts/hwxingwei.ttf", "fonts/stliti.ttf"};
    for (const auto& [name, path] : systemFonts) {
        if (containsAny(name, kSkippedNames, std::size(kSkippedNames))) continue;
        if (containsAny(path, kSkippedPaths, std::size(kSkippedPaths))) continue;
        // A null fileExists skips the existence check entirely.
        if (fileExists && !fileExists(path)) continue;
        // A path already listed, bundled or from an earlier system entry, is kept once, under its
        // first name.
        if (std::find(c.files.begin(), c.files.end(), path) != c.files.end()) continue;
        c.names.push_back(name);
        c.files.push_back(path);
    }
    return c;
}

// With 50 % at size 360 the result is 50*360/200 = 90; with -33 % at size 120 it is -19.8,
// truncated to -19.
int textSpacingFor(double spacingPercent, int size) { return static_cast<int>(std::trunc(spacingPercent * size / 200.0)); }

Text3DDlg* Text3DDlg::create() {
    // nothrow new yields null on allocation failure; a failed init deletes the half-built dialog,
    // while a good one is handed to the autorelease pool.
    auto* dialog = new (std::nothrow) Text3DDlg();
    if (dialog && dialog->init()) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

Text3DDlg::~Text3DDlg() = default;

void Text3DDlg::fillFontList(std::vector<std::string>& names) {
    // -1 is the language passed when none was ever stored.
    const int language = UserDefault::getInstance()->getIntegerForKey("LANGUAGE", -1);
    FontChoices c = makeFontChoices(Device::getSystemFontNames(language), &resourceExists);
    names = std::move(c.names);
    // names and _fontFiles share one order, so a drop-down row is an index into _fontFiles.
    _fontFiles = std::move(c.files);
}

bool Text3DDlg::init() {
    if (!Layer::init()) return false;
    attachModalTouch();
    // Without the layout, init fails and create deletes the dialog.
    _root = CSLoader::createNode("Text3D.csb");
    if (!_root) return false;
    setContentSize(_root->getContentSize());
    addChild(_root);
    _panel = &layout::need<Node>(_root, "Panel");

    static const std::pair<const char*, const char*> captions[] = {{"TextTile", "TEXTDLG_TILE"},
                                                                   {"Textword", "TEXTDLG_WORD"},
                                                                   {"TextFont", "TEXTDLG_FONT"},
                                                                   {"TextFontSize", "TEXTDLG_FSIZE"},
                                                                   {"TextFontSpace", "TEXTDLG_FSPACE"}};
    for (const auto& [node, word] : captions)
        layout::setCaptionWord(_panel, node, word);

    std::vector<std::string> names;
    fillFontList(names);
    // The drop-down shows the first font until a row is chosen; with no fonts its label is empty.
    _fontList = DropDownList::create(names.empty() ? std::string() : names.front(), "image/dropdownlistbtn.png",
                                     "image/dropdownlistbtn_h.png");
    if (_fontList) {
        // Rows are added in _fontFiles order, which onFontSelected, currentRequest and
        // onDialogButton rely on when they index by the current row.
        for (std::size_t i = 0; i < names.size(); ++i) _fontList->addItem(names[i], _fontFiles[i], 16.0f);
        _fontList->callbackTarget = this;
        _fontList->changeCallback = [this]() { onFontSelected(); };
        _fontList->setAnchorPoint(Vec2(0.0f, 0.5f));
        const Node& caption = layout::need<ui::Text>(_panel, "TextFont");
        // Anchored at its left middle, the list sits at x 150 with its middle half its own height
        // below the caption's position.
        _fontList->setPosition(Vec2(150.0f, caption.getPosition().y - _fontList->getContentSize().height / 2.0f));
        // Above the fields below it, so the open list covers them.
        _panel->addChild(_fontList, 10);
    }

    // The font chosen last time, when it is still there.
    const std::string lastFont = UserDefault::getInstance()->getStringForKey(kLastTextFontKey, "");
    const auto last = std::find(_fontFiles.begin(), _fontFiles.end(), lastFont);
    // A stored file that is no longer in the list leaves the first row selected.
    if (_fontList && !lastFont.empty() && last != _fontFiles.end())
        _fontList->selectIndex(static_cast<int>(last - _fontFiles.begin()));

    _textField = &layout::need<ui::TextField>(_panel, "TextInput");
    if (_textField) {
        _textField->setCursorEnabled(true);
        _textField->setCursorPosition(0);
        _textField->setCursorColor(Color4B::BLACK);
        // The field starts in the selected row's font, so a restored last font shows at once.
        const int row = _fontList ? _fontList->getCurrentIndex() : 0;
        if (row >= 0 && row < static_cast<int>(_fontFiles.size()))
            _textField->setFontName(_fontFiles[static_cast<std::size_t>(row)]);
        // Twelve characters as the user sees them (code points, CJK included).
        _textField->setMaxLengthEnabled(true);
        _textField->setMaxLength(kTextCharacterLimit);
        _textField->setTextColor(Color4B(66, 66, 66, 200));
        _textField->setTextVerticalAlignment(TextVAlignment::CENTER);
        _textField->setPlaceHolder(lookupWord("TEXTDLG_PLACEHODER"));
        // The event type is passed on as its number; onTextChanged acts on 0 to 3.
        _textField->addEventListener([this](Ref*, ui::TextField::EventType type) { onTextChanged(static_cast<int>(type)); });
    }
    _inputBg = &layout::need<ui::ImageView>(_panel, "ImageInputBg");
    if (_inputBg) {
        _inputBg->setTouchEnabled(true);
        // A click anywhere on the input's background starts typing, not only a click on the field
        // itself.
        _inputBg->addClickEventListener([this](Ref*) { onInputBgClicked(); });
    }
    // The count under the right end of the input box: the limit is seen before it stops
    // typing or cuts a paste short.
    _countText = ui::Text::create("", "fonts/Yuanti.ttf", 15.0f);
    if (_countText) {
        _countText->setName("TextCount");
        _countText->setAnchorPoint(Vec2(1.0f, 1.0f));
        if (_inputBg) {
            const Vec2 p = _inputBg->getPosition();
            const Size s = _inputBg->getContentSize();
            // Anchored at its top right, the count sits half the box's width right of and half its
            // height below the box's position, plus 3 more below.
            _countText->setPosition(Vec2(p.x + s.width / 2.0f, p.y - s.height / 2.0f - 3.0f));
        }
        _panel->addChild(_countText);
        showCount();
    }

    // Each stepper is named so onStepperChanged can tell the two apart, and is placed half its
    // caption's width plus gap right of that caption, at the same height.
    const auto makeStepper = [this](const char* name, const char* caption, float gap) -> ControlStepper* {
        ControlStepper* s = ControlStepper::create("stepper-minus.png", "stepper-plus.png");
        const ui::Text& text = layout::need<ui::Text>(_panel, caption);
        if (!s) return nullptr;
        s->setName(name);
        s->setAnchorPoint(Vec2(0.0f, 0.5f));
        s->setPosition(Vec2(text.getPosition().x + text.getContentSize().width / 2.0f + gap, text.getPosition().y));
        s->addTargetWithActionForControlEvents(
            this, [this](Ref* sender, Control::EventType) { onStepperChanged(sender); }, Control::EventType::VALUE_CHANGED);
        _panel->addChild(s);
        return s;
    };
    _sizeStepper = makeStepper("textSize", "Text_Size", 18.0f);
    if (_sizeStepper) {
        _sizeStepper->setMaximumValue(600);
        _sizeStepper->setMinimumValue(120);
        // Set without an event, so onStepperChanged does not run and the caption is written by
        // hand below; changing the start value means changing both lines.
        _sizeStepper->setValueWithSendingEvent(360, false);
        _sizeStepper->setStepValue(5);
    }
    layout::need<ui::Text>(_panel, "Text_Size").setString("360");
    _spaceStepper = makeStepper("textSpace", "Text_Space", 10.0f);
    if (_spaceStepper) {
        _spaceStepper->setMinimumValue(-100);
        _spaceStepper->setMaximumValue(100);
        // Spacing keeps the stepper's default step.
        _spaceStepper->setValueWithSendingEvent(0, false);
    }
    layout::need<ui::Text>(_panel, "Text_Space").setString("0%");

    // onDialogButton tells the buttons apart only by this tag, derived from the answer with
    // dialogTag.
    const auto bindButton = [this](const char* name, const char* word, int tag) -> ui::Button* {
        ui::Button* b = &layout::setTitleWord(_panel, name, word);
        b->addClickEventListener([this](Ref* sender) { onDialogButton(sender); });
        b->setTag(tag);
        b->setTitleFontSize(16.0f);
        return b;
    };
    _okButton = bindButton("ButtonOK", "TIP_OK", dialogTag(DialogAnswer::Ok));
    // OK stays disabled until onTextChanged sees a character other than a blank.
    if (_okButton) _okButton->setEnabled(false);
    bindButton("ButtonCancel", "TIP_CANCEL", dialogTag(DialogAnswer::Cancel));
    return true;
}

void Text3DDlg::onStepperChanged(Ref* sender) {
    auto* stepper = dynamic_cast<ControlStepper*>(sender);
    if (!stepper) return;
    // Values are truncated to int for the captions; the space caption adds a percent sign, as in
    // "-25%".
    const int value = static_cast<int>(stepper->getValue());
    if (stepper->getName() == "textSize") {
        layout::need<ui::Text>(_panel, "Text_Size").setString(StringUtils::format("%d", value));
    } else if (stepper->getName() == "textSpace") {
        layout::need<ui::Text>(_panel, "Text_Space").setString(StringUtils::format("%d%%", value));
    }
}

void Text3DDlg::showCount() {
    if (!_countText) return;
    const std::string text = _textField ? _textField->getString() : std::string();
    // Characters as the field counts them: every byte that does not continue a UTF-8 sequence.
    const int count = static_cast<int>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    std::string shown = StringUtils::format("%d/%d", count, kTextCharacterLimit);
    // At 12 or more the count turns red and is prefixed by the limit in words.
    const bool full = count >= kTextCharacterLimit;
    if (full) shown = lookupWordWith("TEXTDLG_LIMIT", StringUtils::format("%d", kTextCharacterLimit)) + "  " + shown;
    _countText->setString(shown);
    _countText->setTextColor(full ? Color4B(200, 30, 30, 255) : Color4B(110, 110, 110, 255));
}

void Text3DDlg::onTextChanged(int type) {
    // Type 0 lights the input box and type 1 dims it; any event closes an open font list so it
    // stops covering the field.
    if (type == 0 && _inputBg) _inputBg->setHighlighted(true);
    if (type == 1 && _inputBg) _inputBg->setHighlighted(false);
    if (_fontList && _fontList->isOpen()) _fontList->closeList();
    showCount();
    // Only types 1 to 3 recheck OK: "   " keeps it disabled, " a" enables it.
    if (type < 1 || type > 3 || !_okButton || !_textField) return;
    const std::string& text = _textField->getString();
    _okButton->setEnabled(text.find_first_not_of(' ') != std::string::npos);
}

void Text3DDlg::onFontSelected() {
    if (!_fontList || !_textField) return;
    const int row = _fontList->getCurrentIndex();
    // A row outside _fontFiles leaves the field's font unchanged.
    if (row >= 0 && row < static_cast<int>(_fontFiles.size())) _textField->setFontName(_fontFiles[static_cast<std::size_t>(row)]);
}

void Text3DDlg::onInputBgClicked() {
    if (_inputBg) _inputBg->setHighlighted(true);
    if (_textField) _textField->attachWithIME();
}

TextRequest Text3DDlg::currentRequest() const {
    TextRequest r;
    r.text = _textField ? _textField->getString() : std::string();
    const int row = _fontList ? _fontList->getCurrentIndex() : 0;
    if (row >= 0 && row < static_cast<int>(_fontFiles.size())) r.fontFile = _fontFiles[static_cast<std::size_t>(row)];
    // Without steppers the size falls back to 120 and the spacing to 0.
    r.size = _sizeStepper ? static_cast<int>(_sizeStepper->getValue()) : 120;
    r.spacing = textSpacingFor(_spaceStepper ? _spaceStepper->getValue() : 0.0, r.size);
    return r;
}

void Text3DDlg::onDialogButton(Ref* sender) {
    retain();  // the owner may drop its own reference in the callback
    // A character still being typed belongs to the text that is read below.
    if (_textField && _textField->isAttachedWithIME()) _textField->detachWithIME();
    auto* pressed = dynamic_cast<Node*>(sender);
    if (dialogAnswerOf(pressed) == DialogAnswer::Ok) {
        // Only OK with a valid row stores the font; the next init selects it again if it is still
        // offered.
        const int row = _fontList ? _fontList->getCurrentIndex() : -1;
        if (row >= 0 && row < static_cast<int>(_fontFiles.size()))
            UserDefault::getInstance()->setStringForKey(kLastTextFontKey, _fontFiles[static_cast<std::size_t>(row)]);
        if (_onEntered) {
            // A copy: the handler may replace the dialog's own.
            EnteredHandler entered = _onEntered;
            // The request is read after the IME detach above, so it holds the finished text.
            entered(currentRequest());
        }
    }
    // Both buttons close the dialog; the release after it may destroy this object, so no member
    // may be touched after it.
    removeFromParentAndCleanup(true);
    release();
}

}  // namespace qv
