#include "slicing/ui/print_para_setting_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene/director.h"
#include "platform/text/label.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/sprite.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/ui/drop_down_list.h"
#include "shell/ui/layout_binding.h"
#include "shell/word_table.h"

namespace qv {

namespace {
constexpr const char* kFont = "fonts/Yuanti.ttf";
const Color4B kFieldText(66, 66, 66, 200);
const Color4B kCursor(66, 66, 66, 255);
constexpr int kAttach = static_cast<int>(ui::TextField::EventType::ATTACH_WITH_IME);
constexpr int kDetach = static_cast<int>(ui::TextField::EventType::DETACH_WITH_IME);
constexpr int kInsert = static_cast<int>(ui::TextField::EventType::INSERT_TEXT);
constexpr int kDelete = static_cast<int>(ui::TextField::EventType::DELETE_BACKWARD);

void showFrame(ui::ImageView* image, const char* frame) {
    if (image) image->loadTexture(frame, ui::Widget::TextureResType::PLIST);
}

// The value of a field's text, read as every typed print value is read (typedNumber), for
// the leave-field check and for the record alike: -1 for an empty text (below every range),
// NaN for a text that is not wholly a number ("-" and letters reach the check rather than
// being dropped while typing, so "-5" is refused and said instead of becoming 5).
double textValue(const std::string& text) { return text.empty() ? -1.0 : typedNumber(text); }

std::string numberText(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

std::string withoutBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A number the field takes, written plainly: without blanks around it, a plus sign, a
// minus before zero, zeros before the whole part, or a point with nothing on one side of it
// ("-0" is 0, "007" is 7, ".5" is 0.5, "200." is 200). The value is the same; a field that
// kept "00" would read "set back to 00." in a later sentence. A text that is no number
// (typedNumber) stays as it is.
std::string plainNumberText(const std::string& text) {
    const std::string trimmed = withoutBlanks(text);
    const double value = typedNumber(trimmed);
    if (std::isnan(value)) return trimmed;
    std::string digits = trimmed;
    if (digits.front() == '+' || digits.front() == '-') digits.erase(0, 1);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    std::string plain = value < 0.0 ? "-" : "";
    plain += whole;
    if (!fraction.empty()) plain += "." + fraction;
    return plain;
}

// What the dialog says of a value it could not take and replaced by `used`: a text that is
// not a plain number is said to be one (not "outside" a range it may well lie in, as "2e2"
// for 200), a fraction in a range of whole numbers is not whole, anything else is outside.
std::string replacedValueSentence(const std::string& caption, const std::string& text, float minVal, float maxVal,
                                  const std::string& used) {
    const std::string shown = withoutBlanks(text);
    if (shown.empty())
        return lookupWordFilled("PARA_FIX_EMPTY", {caption, numberText(minVal), numberText(maxVal), used});
    const double v = typedNumber(shown);
    const std::string quoted = quotedValue(shown);
    if (std::isnan(v)) return lookupWordFilled("PARA_FIX_NUMBER", {caption, quoted, used});
    if (textValueWithinRange(v, minVal, maxVal)) return lookupWordFilled("PARA_FIX_WHOLE", {caption, quoted, used});
    return lookupWordFilled("PARA_FIX_RANGE", {caption, quoted, numberText(minVal), numberText(maxVal), used});
}

const Color4B kTipColour(200, 40, 40, 255);
// The tip's line lies in the band between the material list and the quality buttons, which
// holds two lines of its type: a longer text (several stored values said at once) is set
// smaller (down to 10) so that it stays within the band.
constexpr float kTipFontSize = 13.0f, kTipLeastFontSize = 10.0f, kTipMostHeight = 40.0f;

// The control `name` under `parent`, of kind T; a missing or mistyped one throws LayoutError.
template <class T>
T* bound(Node* parent, const char* name) {
    return &layout::need<T>(parent, name);
}

// The three mesh shapes' check boxes, in the order of their tags.
constexpr const char* kMeshBoxNames[3] = {"CheckBoxMeshTri", "CheckBoxMeshHex", "CheckBoxMeshSin"};
}  // namespace

PrintParaSettingDlg* PrintParaSettingDlg::create(const std::vector<std::string>& materials,
                                                 const std::string& background, const std::string& printerType,
                                                 const std::string& printerName, const Size& size,
                                                 const std::string& projectName) {
    auto* dlg = new (std::nothrow) PrintParaSettingDlg();
    if (dlg && dlg->initWithPrinter(background, printerType, printerName, materials, size, projectName)) {
        dlg->autorelease();
        return dlg;
    }
    delete dlg;
    return nullptr;
}

ui::Widget* PrintParaSettingDlg::rootWidget(const char* name) const { return bound<ui::Widget>(_root, name); }

void PrintParaSettingDlg::setUpTextField(ui::TextField* field) {
    if (!field) return;
    field->setFontName(kFont);
    field->setCursorEnabled(true);
    field->setCursorColor(kCursor);
    field->setTextColor(kFieldText);
    field->setFontSize(14);
    field->setTextVerticalAlignment(TextVAlignment::CENTER);
    field->setMaxLengthEnabled(true);
}

bool PrintParaSettingDlg::initWithPrinter(const std::string& background, const std::string& printerType,
                                          const std::string& printerName, const std::vector<std::string>& materials,
                                          const Size& size, const std::string& projectName) try {
    // Every control is bound by name and kind; a layout without one is reported (below) and
    // the dialog is not made.
    if (!DialogLayer::initWithBackground(background, size)) return false;
    _extruderReset = 220;
    _platformReset = 50;
    _root = CSLoader::createNode("PrintParalayer.csb");
    if (!_root) return false;
    addChild(_root);
    const float scale = Director::getInstance()->getContentScaleFactor();
    _panelSetUp = rootWidget("PanelSetUp");
    if (_panelSetUp)
        if (auto* bg = bound<Node>(_panelSetUp, "Sprtbg")) bg->setScale(scale);
    auto* tabLayout = bound<ui::Layout>(_root, "Panel_Tab");
    _advPanel = tabLayout;
    if (_advPanel) {
        _advPanel->setName("advPannel");
        _advPanel->setVisible(false);
    }

    const struct {
        const char* node;
        const char* word;
    } captions[] = {{"Text_5", "PRINT_SET"},          {"TextPrinterType", "PRINT_TYPE"},
                    {"TextMaterial", "PRINT_MATERIAL"}, {"TextPrintQuality", "PRINT_QUANTITY"},
                    {"TextFilename", "TIP_SLCIERESULT"}, {"TextPlatForm", "PARA_PlatForm"},
                    {"TextExtrudeTemp", "PARA_ExtrudeTemp"}, {"TextPlatFormMesh", "PARA_PlatFormMesh"},
                    {"TextMeshTri_2", "PARA_PlatFormMesh2"}, {"TextPath", "PARA_SPath"},
                    {"TextFan", "PARA_Fan"},            {"TextBrim", "PARA_Brim"}};
    for (const auto& c : captions) layout::setCaptionWord(_root, c.node, c.word);

    _fileName = bound<ui::TextField>(_root, "TextFieldFileName");
    _fileNameBg = bound<ui::ImageView>(_root, "ImageTextBg");
    _printerName = bound<ui::Text>(_root, "TextPrinterName");
    _lining = bound<ui::CheckBox>(_root, "CheckBox_Lining");
    if (_lining) {
        _lining->setSelected(false);
        _lining->setVisible(false);
    }
    _brim = bound<ui::CheckBox>(_root, "CheckBoxBrim");
    _fan = bound<ui::CheckBox>(_root, "CheckBoxFan");

    // File name.
    if (_fileName) {
        setUpTextField(_fileName);
        _fileName->setMaxLength(16);
        _fileName->setString(proposedPrintFileName(projectName, RandomHelper::random_int(0, 99)));
        _fileName->addEventListener([this](Ref*, ui::TextField::EventType t) { onFileNameEvent(static_cast<int>(t)); });
    }

    // Temperatures.
    _platformBg = bound<ui::ImageView>(_root, "ImageTextPlatBg");
    _extruderBg = bound<ui::ImageView>(_root, "ImageTextExtrudeBg");
    const struct {
        ui::TextField** field;
        const char* name;
        ValueRange range;
        int tag;
        const char* text;
    } temps[] = {{&_platform, "TextFieldPlatform", PrintRange::kPlatformTemp, PrintParaTag::kPlatformField, "50"},
                 {&_extruder, "TextFieldExtrude", PrintRange::kExtruderTemp, PrintParaTag::kExtruderField, "190"}};
    for (const auto& t : temps) {
        auto* field = bound<ui::TextField>(_root, t.name);
        *t.field = field;
        if (!field) continue;
        setUpTextField(field);
        // No length cap on the number fields: a cap drops the keystrokes past it unsaid, and
        // " 205" or "+205" would become 20 degrees. The whole typed text reaches the check
        // when the field is left, which takes it or says why not.
        field->setMaxLengthEnabled(false);
        field->setNumberOnly(false);  // see textValue
        field->setMinVal(static_cast<float>(t.range.low));
        field->setMaxVal(static_cast<float>(t.range.high));
        field->setTag(t.tag);
        field->setString(t.text);
        field->addEventListener(
            [this, field](Ref*, ui::TextField::EventType e) { onTemperatureEvent(field, static_cast<int>(e)); });
    }

    // Quality.
    if (auto* bg = bound<Node>(_root, "SprtZhiliangBg")) bg->setScale(scale);
    const struct {
        const char* name;
        const char* word;
    } qualities[] = {{"BtnLow", "PRINT_QUANTITY_L"}, {"BtnMid", "PRINT_QUANTITY_M"}, {"BtnHigh", "PRINT_QUANTITY_H"}};
    for (int q = 0; q < 3; ++q) {
        auto* button = bound<ui::Button>(_root, qualities[q].name);
        if (!button) continue;
        button->setTag(q);
        button->setTitleText(lookupWord(qualities[q].word));
        button->addClickEventListener([this, button](Ref*) { onQualityButton(button); });
        button->addTouchEventListener([this](Ref*, ui::Widget::TouchEventType type) {
            closeMaterialList();
            dropFileNameKeyboard();
            if (type == ui::Widget::TouchEventType::ENDED || type == ui::Widget::TouchEventType::CANCELED)
                if (_qualityButton) _qualityButton->setHighlighted(true);
        });
        if (q == 1) {
            _qualityButton = button;
            button->setHighlighted(true);
        }
    }
    _quality = 1;

    if (auto* adv = bound<ui::Button>(_root, "ButtonAdv")) {
        adv->setTitleText(lookupWord("PARA_BTNADVANCE"));
        adv->addClickEventListener([this](Ref*) { toggleAdvancedPanel(); });
    }

    // Material list.
    _materialList = DropDownList::create(lookupWord("PRINT_MATRIAL_PLA"), "image/dropdownlistbtn.png",
                                         "image/dropdownlistbtn_h.png");
    if (_materialList) {
        _materialList->selectIndex(0);
        _materialList->setAnchorPoint(Vec2(0, 1));
        auto* material = rootWidget("TextMaterial");
        const float x = _printerName ? _printerName->getPositionX() : 0.0f;
        const float y = material ? material->getPositionY() - material->getContentSize().height - 10 : 0.0f;
        _materialList->setPosition(Vec2(x, y));
        _materialList->callbackTarget = this;
        _materialList->changeCallback = [this] { applyMaterialTemperatures(); };
        _materialList->setName("DropDown");
        _root->addChild(_materialList, 2);
    }

    // Mesh and density.
    for (int i = 0; i < 3; ++i) {
        auto* box = bound<ui::CheckBox>(_root, kMeshBoxNames[i]);
        if (!box) continue;
        box->setTag(PrintParaTag::kFirstMeshBox + i);
        // The kit reports a check box after toggling it, so the handler sees the new state.
        box->addEventListener([this, box](Ref*, ui::CheckBox::EventType) { onMeshBox(box); });
    }
    _meshShape = -1;
    _density = bound<ui::TextField>(_root, "TextFieldDensity");
    _densityBg = bound<ui::ImageView>(_root, "ImageDensityBg");
    if (_density) {
        setUpTextField(_density);
        _density->setMaxLengthEnabled(false);  // as the temperatures
        _density->setNumberOnly(false);  // see textValue
        _density->setMinVal(kDensityMin);
        _density->setMaxVal(kDensityMax);
        _density->addEventListener(
            [this](Ref*, ui::TextField::EventType e) { onTemperatureEvent(_density, static_cast<int>(e)); });
    }

    // Tabs.
    tabLayout->setClippingEnabled(true);
    const struct {
        const char* button;
        const char* word;
        const char* panel;
    } tabs[] = {{"BtnNormal", "PARA_NORMAL", "TabNormal"},
                {"BtnRetract", "PARA_RETRACT", "TabRetract"},
                {"BtnCColor", "PARA_CHGCOLOR", "TabChangeColor"},
                {"BtnOther", "PARA_OTHER", "TabOther"}};
    for (int i = 0; i < 4; ++i) {
        auto* button = bound<ui::Button>(_advPanel, tabs[i].button);
        auto* panel = bound<ui::Widget>(_advPanel, tabs[i].panel);
        _tabButtons.push_back(button);
        _tabPanels.push_back(panel);
        if (button) {
            button->setTitleText(lookupWord(tabs[i].word));
            button->setTag(PrintParaTag::kFirstTabButton + i);
            button->addClickEventListener([this, i](Ref*) { selectTab(i); });
        }
        if (panel) {
            panel->setTag(PrintParaTag::kFirstTabPanel + i);
            panel->setVisible(false);
            const Size s = _advPanel->getContentSize();
            panel->setPosition(Vec2(s.width * 0.5f, (s.height - 40) * 0.5f));
        }
    }
    _colourTab = _tabPanels[2];
    selectTab(0);
    buildFieldRows();

    if (auto* def = bound<ui::Button>(_root, "ButtonDefault")) {
        def->setTitleText(lookupWord("PARA_BTNDEFAULT"));
        def->addClickEventListener([this](Ref*) { resetToDefaults(); });
    }
    if (auto* slicer = bound<ui::CheckBox>(_root, "CheckBoxSlicer"))
        slicer->addEventListener([this, slicer](Ref*, ui::CheckBox::EventType) { onSlicerBox(slicer); });
    const struct {
        const char* name;
        int tag;
        const char* word;
    } buttons[] = {{"BtnOK", PrintParaTag::kOk, "TIP_OK"}, {"BtnCancel", PrintParaTag::kCancel, "TIP_CANCEL"}};
    for (const auto& b : buttons) {
        auto* button = bound<ui::Button>(_panelSetUp, b.name);
        if (!button) continue;
        button->setTag(b.tag);
        button->setTitleText(lookupWord(b.word));
        button->addClickEventListener([this](Ref* sender) { onDialogButton(sender); });
        if (b.tag == PrintParaTag::kOk) _okButton = button;
    }

    // A line in the free band under the material list says what the dialog did with a value
    // it could not take, or why OK is grey.
    _tip = ui::Text::create("", kFont, kTipFontSize);
    if (_tip) {
        _tip->setName("Text_ParaTip");
        _tip->setTextColor(kTipColour);
        _tip->setAnchorPoint(Vec2(0.5f, 0.5f));
        _tip->setTextAreaSize(Size(480.0f, 0.0f));
        _tip->setTextHorizontalAlignment(TextHAlignment::CENTER);
        _tip->setPosition(Vec2(250.0f, 326.0f));
        _root->addChild(_tip, 3);
    }

    applyQualityPreset();
    if (_printerName) _printerName->setString(printerName);
    _printerType = printerType;
    fillMaterialList(materials);
    loadPrintParams();
    updateOkButton();
    return true;
} catch (const LayoutError& e) {
    qvLog("PrintParaSettingDlg: %s", e.what());
    return false;
}

void PrintParaSettingDlg::onEnter() {
    Layer::onEnter();
    EventDispatcher* events = Director::getInstance()->getEventDispatcher();
    if (!_touchWatch) {
        // Heard before every control and claiming nothing: whatever the tip said when a touch
        // begins has been there to be read.
        // It follows the touch to its end without swallowing it: a refusal made while a
        // touch is down was made by that touch, which went on to act elsewhere.
        auto* watch = EventListenerTouchOneByOne::create();
        watch->setSwallowTouches(false);
        watch->onTouchBegan = [this](Touch*, Event*) {
            _noticesSeen = _leaveNotices;
            ++_touchesDown;
            return true;
        };
        watch->onTouchEnded = [this](Touch*, Event*) { _touchesDown = std::max(0, _touchesDown - 1); };
        watch->onTouchCancelled = [this](Touch*, Event*) { _touchesDown = std::max(0, _touchesDown - 1); };
        events->addEventListenerWithFixedPriority(watch, -1);
        _touchWatch = watch;
    }
    if (!_enterKeys) {
        // Enter ends the typing in a field: its value is checked as when the field is left.
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyPressed = [this](KeyCode code, Event*) {
            if (code != KeyCode::KEY_ENTER && code != KeyCode::KEY_KP_ENTER) return;
            for (ui::TextField* field : numberFields())
                if (field->isAttachedWithIME()) field->detachWithIME();
        };
        events->addEventListenerWithSceneGraphPriority(keys, this);
        _enterKeys = keys;
    }
}

void PrintParaSettingDlg::onExit() {
    EventDispatcher* events = Director::getInstance()->getEventDispatcher();
    for (EventListener** listener : {&_touchWatch, &_enterKeys}) {
        if (*listener) events->removeEventListener(*listener);
        *listener = nullptr;
    }
    Layer::onExit();
}

std::vector<ui::TextField*> PrintParaSettingDlg::numberFields() const {
    std::vector<ui::TextField*> fields;
    for (ui::TextField* f : {_platform, _extruder, _density})
        if (f) fields.push_back(f);
    for (ui::TextField* f : _rowFields)
        if (f) fields.push_back(f);
    return fields;
}

void PrintParaSettingDlg::buildFieldRows() {
    for (int i = 0; i < kAdvancedRowCount; ++i) {
        const AdvancedRow& row = kAdvancedRows[i];
        Node* panel = _tabPanels[row.tab];
        auto* field = bound<ui::TextField>(panel, row.field);
        auto* image = bound<ui::ImageView>(panel, row.image);
        layout::setCaptionWord(panel, row.label, row.word);
        if (field) {
            field->setString(row.defaultText);
            setUpTextField(field);
            field->setMaxLengthEnabled(false);
            field->setNumberOnly(false);  // see textValue
            field->setMinVal(row.minVal);
            field->setMaxVal(row.maxVal);
            field->setTag(kFirstAdvancedTag + i);
            field->addEventListener(
                [this, field](Ref*, ui::TextField::EventType e) { validateField(field, static_cast<int>(e)); });
        }
        _rowFields.push_back(field);
        _rowImages.push_back(image);
    }
    _layerHeight = _rowFields[kLayerHeightRow];
    _speed = _rowFields[kSpeedRow];

    // Waste mode: two radio buttons on the line of their caption.
    if (!_colourTab) return;
    // The wall rows take their frames from the height and offset rows, whose places they
    // share; the layout's own frames of the wall rows would be drawn over the height and
    // offset fields (and over either pair's focus frame), so they never show.
    for (const char* name : {"ImageBGWasteWallX", "ImageBGWasteWallY"})
        if (Node* image = _colourTab->getChildByName(name)) image->setVisible(false);
    auto* caption = bound<ui::Text>(_colourTab, "TextWasteMod");
    if (caption) caption->setString(lookupWord("TABCC_MOD"));
    _wasteGroup = ui::RadioButtonGroup::create();
    _colourTab->addChild(_wasteGroup);
    const float y = caption ? caption->getPositionY() : 0.0f;
    const float xs[2] = {245.0f, 335.0f};
    const char* words[2] = {"TABCC_MODSPIN", "TABCC_MODWALL"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = ui::RadioButton::create("image/radio_button_off.png", "image/radio_button_on.png");
        if (!radio) continue;
        radio->setPosition(Vec2(xs[i], y));
        radio->setTag(PrintParaTag::kFirstWasteRadio + i);
        radio->setName(i == 0 ? "RadioWasteSpin" : "RadioWasteWall");
        radio->addEventListener([this](ui::RadioButton* button, ui::AbstractCheckButton::EventType type) {
            if (type == ui::AbstractCheckButton::EventType::SELECTED) {
                setWasteMode(button->getTag() != PrintParaTag::kFirstWasteRadio ? 1 : 0);
                sayWasteMode();
            }
        });
        _wasteGroup->addRadioButton(radio);
        _colourTab->addChild(radio);
        if (auto* label = Label::createWithSystemFont(lookupWord(words[i]), kFont, 14)) {
            // The label starts clear of its circle (the button is centred on its position).
            label->setAnchorPoint(Vec2(0, 0.5f));
            label->setPosition(radio->getPosition() + Vec2(radio->getContentSize().width * 0.5f + 5.0f, 0));
            label->setName(i == 0 ? "LabelWasteSpin" : "LabelWasteWall");
            label->setTextColor(Color4B(102, 102, 102, 255));
            _colourTab->addChild(label);
        }
    }
}

ui::TextField* PrintParaSettingDlg::advancedField(int row) const {
    return row >= 0 && row < static_cast<int>(_rowFields.size()) ? _rowFields[row] : nullptr;
}

void PrintParaSettingDlg::fillMaterialList(const std::vector<std::string>& materials) {
    _materials = materials;
    if (!_materialList) return;
    auto add = [this](const char* word, const std::string& name) {
        const std::string text = lookupWord(word);
        _materialList->addItem(text, kFont, 20);
        _displayToMaterial.emplace(text, name);  // never replaces: names share the first entry
    };
    if (materials.empty()) add("PRINT_MATRIAL_PLA", "PLA");
    for (const auto& name : materials) add(name == "QVF" ? "PRINT_MATRIAL_QVB" : "PRINT_MATRIAL_PLA", name);
}

std::string PrintParaSettingDlg::materialForDisplayText(const std::string& text) const {
    auto it = _displayToMaterial.find(text);
    return it == _displayToMaterial.end() ? std::string("PLA") : it->second;
}

void PrintParaSettingDlg::setFieldInt(ui::TextField* field, int value) {
    if (!field) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    field->setString(buf);
}

void PrintParaSettingDlg::presetField(ui::TextField* field, const std::string& text, const char* captionWord,
                                      ReplacedList* replaced) {
    if (!field) return;
    const std::string was = field->getString();
    if (was == text) return;
    field->setString(text);
    if (!replaced) return;
    // One entry per field, from the person's text to the last one written.
    for (Replaced& r : *replaced)
        if (r.field == field) {
            r.now = text;
            return;
        }
    replaced->push_back({field, captionWord, was, text});
}

void PrintParaSettingDlg::applyQualityPreset(ReplacedList* replaced) {
    const QualityPreset preset = qualityPreset(_quality);
    presetField(_speed, preset.speed, kAdvancedRows[kSpeedRow].word, replaced);
    presetField(_layerHeight, preset.layerHeight, kAdvancedRows[kLayerHeightRow].word, replaced);
}

std::string PrintParaSettingDlg::valueNotes() const {
    std::string said;
    if (_speed) said = speedNote(_speed->getString());
    if (const ui::TextField* waste = advancedField(kWasteLengthRow)) {
        said = joinSentences(said, purgeNote(waste->getString()));
    }
    return said;
}

void PrintParaSettingDlg::sayPreset(const std::string& preset, const ReplacedList& replaced) {
    // Only what still differs: a field the preset changed and changed back is the person's.
    constexpr std::size_t kMostNamed = 4;
    std::vector<std::string> items;
    std::size_t more = 0;
    for (const Replaced& r : replaced) {
        if (r.was == r.now) continue;
        if (items.size() == kMostNamed) {
            ++more;
            continue;
        }
        items.push_back(lookupWordFilled("PARA_PRESET_ITEM", {lookupWord(r.captionWord), r.was, r.now}));
    }
    if (more > 0) items.push_back(lookupWordFilled("PARA_PRESET_MORE", {std::to_string(more)}));
    std::string said;
    if (!items.empty()) {
        std::string list;
        for (const std::string& item : items) list += (list.empty() ? "" : lookupWord("PARA_LIST_SEP")) + item;
        said = lookupWordFilled("PARA_PRESET_DONE", {preset, list});
    }
    said = joinSentences(said, valueNotes());
    if (!said.empty()) {
        showValueTip(said);
    } else if (_valueTipShown) {
        // What the tip said of the values before is no longer true.
        showTip("");
        sayWasteMode();
        updateOkButton();
    }
}

void PrintParaSettingDlg::loadPrintParams() {
    const StoredPrintSettings s = readStoredPrintSettings(*UserDefault::getInstance());
    const char* qualityNames[3] = {"BtnLow", "BtnMid", "BtnHigh"};
    if (auto* button = bound<ui::Button>(_root, qualityNames[s.quality])) selectQuality(button, nullptr);
    if (_materialList)
        for (size_t i = 0; i < _materials.size(); ++i)
            if (_materials[i] == s.material) {
                _materialList->selectIndex(static_cast<int>(i));
                break;
            }
    if (_brim) _brim->setSelected(s.brim);
    if (_fan) _fan->setSelected(s.fan);
    for (int i = 0; i < 3; ++i)
        bound<ui::CheckBox>(_root, kMeshBoxNames[i])->setSelected(i == s.meshShape);
    _meshShape = s.meshShape;
    if (_wasteGroup) _wasteGroup->setSelectedButton(s.wasteMode != 0 ? 1 : 0);
    setWasteMode(s.wasteMode);
    if (_density) _density->setString(s.density);
    auto* slicer = bound<ui::CheckBox>(_root, "CheckBoxSlicer");
    if (slicer) slicer->setSelected(s.slicerMode == 0);
    if (auto* brimText = bound<ui::Text>(_root, "TextBrim"))
        brimText->setString(lookupWord(s.slicerMode != 0 ? "PRAR_DLG_BRIM1" : "PRAR_DLG_BRIM2"));
    setFieldInt(_platform, s.platformTemp);
    setFieldInt(_extruder, s.extruderTemp);
    for (int i = 0; i < kAdvancedRowCount; ++i)
        if (_rowFields[i]) _rowFields[i]->setString(s.advanced[i]);
    // A stored value the fields could not show as it was: said before anything is sliced.
    std::string said;
    for (const StoredValueFix& fix : s.fixes)
        said = joinSentences(said, replacedValueSentence(lookupWord(fix.captionWord), fix.stored, fix.minVal,
                                                         fix.maxVal, fix.used));
    said = joinSentences(said, valueNotes());
    if (!said.empty()) showValueTip(said);
}

void PrintParaSettingDlg::savePrintParams(const PrintParams& p) {
    StoredPrintSettings s;
    s.printerType = p.printerType;
    s.material = p.material;
    s.quality = p.quality;
    s.platformTemp = p.platformTemp;
    s.extruderTemp = p.extruderTemp;
    s.meshShape = p.meshShape;
    s.slicerMode = p.slicerMode;
    s.wasteMode = p.wasteMode;
    s.brim = p.brim;
    s.fan = p.fan;
    s.density = _density ? _density->getString() : kDefaultDensityText;
    for (int i = 0; i < kAdvancedRowCount; ++i) s.advanced[i] = _rowFields[i] ? _rowFields[i]->getString() : "";
    writeStoredPrintSettings(*UserDefault::getInstance(), s);
}

void PrintParaSettingDlg::closeMaterialList() {
    if (_materialList && _materialList->isOpen()) _materialList->closeList();
}

void PrintParaSettingDlg::dropFileNameKeyboard() {
    showFrame(_fileNameBg, "input3.png");
    if (_fileName) _fileName->detachWithIME();
}

void PrintParaSettingDlg::updateOkButton() {
    if (!_okButton || !_fileName) return;
    // A typed separator is refused rather than silently cut away, and the tip says why OK
    // is grey.
    const std::string& text = _fileName->getString();
    const std::string base = printFileBaseName(text);
    const bool usable = text.find_first_of("/\\") == std::string::npos && isSafePrintFileName(base);
    _okButton->setEnabled(usable);
    if (!usable) {
        showTip(lookupWord(base.empty() && text.find_first_of("/\\") == std::string::npos ? "PARA_NAME_EMPTY"
                                                                                         : "PARA_NAME_BAD"));
        _nameTipShown = true;
    } else if (_nameTipShown) {
        showTip("");
        _nameTipShown = false;
    }
}

void PrintParaSettingDlg::showTip(const std::string& text) {
    _tipBody = text;
    renderTip();
    if (!text.empty()) _nameTipShown = false;
    _valueTipShown = false;
}

void PrintParaSettingDlg::renderTip() {
    if (_tip) {
        const std::string text = joinSentences(_refusal, _tipBody);
        _tip->setFontSize(kTipFontSize);
        _tip->setString(text);
        for (float size = kTipFontSize - 1.0f;
             size >= kTipLeastFontSize && _tip->getVirtualRendererSize().height > kTipMostHeight; size -= 1.0f)
            _tip->setFontSize(size);
    }
}

void PrintParaSettingDlg::showValueTip(const std::string& text) {
    showTip(text);
    _valueTipShown = true;
}

std::string PrintParaSettingDlg::speedNote(const std::string& speedText) const {
    // The print speed is kept as typed, but the top layers and, above a higher speed, the
    // outer walls print no faster than their own limits.
    const double v = textValue(speedText);
    const std::string caption = lookupWord(kAdvancedRows[kSpeedRow].word);
    if (v > PrintRange::kOuterWallSpeedMost)
        return lookupWordFilled("PARA_NOTE_OUTER", {caption, speedText, numberText(PrintRange::kOuterWallSpeedMost),
                                                    numberText(PrintRange::kTopLayerSpeedMost)});
    if (v > PrintRange::kTopLayerSpeedMost)
        return lookupWordFilled("PARA_NOTE_TOP", {caption, speedText, numberText(PrintRange::kTopLayerSpeedMost)});
    return "";
}

std::string PrintParaSettingDlg::purgeNote(const std::string& lengthText) const {
    // A purge shorter than 1 mm is none at all.
    const double v = textValue(lengthText);
    if (!(v > 0.0 && v < 1.0)) return "";
    return lookupWordFilled("PARA_NOTE_PURGE", {lookupWord(kAdvancedRows[kWasteLengthRow].word), lengthText});
}

bool PrintParaSettingDlg::wholeOnly(const ui::TextField* field) const {
    // Temperatures are whole degrees, the engine rounds retraction and refill speeds to whole
    // mm/s, the printer takes whole accelerations, and the slow-down area and the start
    // distance are whole in the slicer settings: a fraction would be changed unsaid.
    const int row = field->getTag() - kFirstAdvancedTag;
    const bool advanced = row >= 0 && row < kAdvancedRowCount && _rowFields[row] == field;
    return field == _platform || field == _extruder || (advanced && kAdvancedRows[row].whole);
}

bool PrintParaSettingDlg::accepts(const ui::TextField* field, const std::string& text) const {
    const double v = textValue(text);
    return textValueWithinRange(v, field->getMinVal(), field->getMaxVal()) && (!wholeOnly(field) || v == std::floor(v));
}

std::string PrintParaSettingDlg::tipText() const { return _tip ? _tip->getString() : std::string(); }

void PrintParaSettingDlg::leaveField(ui::TextField* field, const char* captionWord, const std::string& otherwise) {
    const std::string typed = field->getString();
    if (accepts(field, typed)) {
        const std::string plain = plainNumberText(typed);
        if (plain != typed) field->setString(plain);
        // A value taken ends what was said of an earlier refused one.
        if (!_refusal.empty()) {
            _refusal.clear();
            _heldForOk = false;
            renderTip();
        }
        const std::string note = field == _speed                          ? speedNote(plain)
                                 : field == advancedField(kWasteLengthRow) ? purgeNote(plain)
                                                                           : std::string();
        if (!note.empty()) {
            ++_leaveNotices;
            showValueTip(note);
        } else if (_valueTipShown) {
            // What the tip said of an earlier value is done with; the purge mode's note (on
            // its tab, told for the length now in the field) and the file name's own reason
            // come back when there is one.
            showTip("");
            sayWasteMode();
            updateOkButton();
        }
        return;
    }
    // The value the field held before the keyboard came goes back (it passed this check when
    // it was put there); otherwise only when the field had no usable value before.
    const std::string fallback =
        plainNumberText(_beforeField == field && accepts(field, _textBefore) ? _textBefore : otherwise);
    field->setString(fallback);
    ++_leaveNotices;
    // The refusal stands until a value is taken: whatever the touch that ended the typing
    // goes on to do (a radio, a tab, a preset, a list) adds its words after it, and OK
    // stays open once for it, since that touch was aimed at something else.
    _refusal = replacedValueSentence(lookupWord(captionWord), typed, field->getMinVal(), field->getMaxVal(), fallback);
    if (_touchesDown > 0) _heldForOk = true;
    showValueTip("");
}

void PrintParaSettingDlg::onFileNameEvent(int eventType) {
    if (eventType == kAttach) {
        showFrame(_fileNameBg, "input3_h.png");
    } else if (eventType == kDetach) {
        showFrame(_fileNameBg, "input3.png");
        updateOkButton();
    } else if (eventType == kInsert || eventType == kDelete) {
        updateOkButton();
    }
}

void PrintParaSettingDlg::onTemperatureEvent(ui::TextField* field, int eventType) {
    closeMaterialList();
    ui::ImageView* bg = field == _platform ? _platformBg : field == _extruder ? _extruderBg : _densityBg;
    if (eventType == kAttach) {
        showFrame(bg, "input2_h.png");
        _beforeField = field;
        _textBefore = field->getString();
    } else if (eventType == kDetach) {
        showFrame(bg, "input2.png");
        // A density is a share of the volume, 0 to 1: anything else would reach the slicer as
        // nonsense.
        if (field == _extruder)
            leaveField(field, "PARA_ExtrudeTemp", std::to_string(_extruderReset));
        else if (field == _platform)
            leaveField(field, "PARA_PlatForm", std::to_string(_platformReset));
        else if (field == _density)
            leaveField(field, "PARA_PlatFormMesh2", kDefaultDensityText);
    }
}

void PrintParaSettingDlg::validateField(ui::TextField* field, int eventType) {
    closeMaterialList();
    if (!field) return;
    const int row = field->getTag() - kFirstAdvancedTag;
    if (row < 0 || row >= kAdvancedRowCount) return;
    if (eventType == kAttach) {
        showFrame(_rowImages[row], "input5_h.png");
        _beforeField = field;
        _textBefore = field->getString();
    } else if (eventType == kDetach) {
        showFrame(_rowImages[row], "input1.png");
        const QualityPreset preset = qualityPreset(_quality);
        const AdvancedRow& r = kAdvancedRows[row];
        leaveField(field, r.word,
                   row == kLayerHeightRow ? preset.layerHeight : row == kExtrudeRow ? preset.extrude : r.defaultText);
    }
}

void PrintParaSettingDlg::onQualityButton(ui::Button* button) {
    if (!button) return;
    ReplacedList replaced;
    selectQuality(button, &replaced);
    sayPreset(lookupWordFilled("PARA_PRESET_CHOICE", {lookupWord("PRINT_QUANTITY"), button->getTitleText()}), replaced);
}

void PrintParaSettingDlg::selectQuality(ui::Button* button, ReplacedList* replaced) {
    closeMaterialList();
    dropFileNameKeyboard();
    if (!button) return;
    if (_qualityButton) _qualityButton->setHighlighted(false);
    _qualityButton = button;
    _quality = button->getTag();
    button->setHighlighted(true);
    applyQualityPreset(replaced);
}

void PrintParaSettingDlg::applyMaterialTemperatures() {
    ReplacedList replaced;
    applyMaterialPreset(&replaced);
    if (_materialList)
        sayPreset(lookupWordFilled("PARA_PRESET_CHOICE", {lookupWord("PRINT_MATERIAL"), _materialList->getSelectedText()}),
                  replaced);
}

void PrintParaSettingDlg::applyMaterialPreset(ReplacedList* replaced) {
    dropFileNameKeyboard();
    if (!_materialList) return;
    const MaterialPreset preset = materialPreset(materialForDisplayText(_materialList->getSelectedText()));
    presetField(_extruder, std::to_string(preset.extruderTemp), "PARA_ExtrudeTemp", replaced);
    presetField(_platform, std::to_string(preset.platformTemp), "PARA_PlatForm", replaced);
    _extruderReset = preset.extruderTemp;
    _platformReset = preset.platformTemp;
    applyQualityPreset(replaced);
}

void PrintParaSettingDlg::onMeshBox(ui::CheckBox* box) {
    if (!box) return;
    if (box->isSelected()) {
        _meshShape = box->getTag() - PrintParaTag::kFirstMeshBox;
        for (int i = 0; i < 3; ++i)
            if (auto* other = bound<ui::CheckBox>(_root, kMeshBoxNames[i]); other != box) other->setSelected(false);
    } else {
        _meshShape = -1;
    }
}

void PrintParaSettingDlg::onSlicerBox(ui::CheckBox* box) {
    if (!box) return;
    const bool on = box->isSelected();
    if (auto* brimText = bound<ui::Text>(_root, "TextBrim"))
        brimText->setString(lookupWord(on ? "PRAR_DLG_BRIM2" : "PRAR_DLG_BRIM1"));
    if (_brim) _brim->setSelected(on);
}

void PrintParaSettingDlg::setWasteMode(int mode) {
    if (!_colourTab) return;
    const char* wall[4] = {"TextWasteWallX", "TextWasteWallY", "TFWasteWallX", "TFWasteWallY"};
    const char* spin[4] = {"TextWasteOff", "TFWasteOff", "TextWasteZ", "TFWasteZ"};
    for (const char* n : wall)
        bound<Node>(_colourTab, n)->setVisible(mode != 0);
    for (const char* n : spin)
        bound<Node>(_colourTab, n)->setVisible(mode == 0);
}

void PrintParaSettingDlg::resetToDefaults() {
    ReplacedList replaced;
    for (int i = 0; i < kAdvancedRowCount; ++i)
        presetField(_rowFields[i], kAdvancedRows[i].defaultText, kAdvancedRows[i].word, &replaced);
    if (_brim) _brim->setSelected(true);
    if (_wasteGroup) _wasteGroup->setSelectedButton(1);
    // Selecting without an event: show the rows of the mode that is now selected.
    setWasteMode(1);
    presetField(_density, kDefaultDensityText, "PARA_PlatFormMesh2", &replaced);
    applyMaterialPreset(&replaced);
    sayPreset(lookupWordFilled("PARA_PRESET_BUTTON", {lookupWord("PARA_BTNDEFAULT")}), replaced);
}

void PrintParaSettingDlg::toggleAdvancedPanel() {
    if (!_advPanel || !_panelSetUp) return;
    auto* bg = bound<Sprite>(_panelSetUp, "Sprtbg");
    const Size size = _panelSetUp->getContentSize();
    if (_advPanel->isVisible()) {
        _advPanel->setVisible(false);
        _panelSetUp->setContentSize(Size(size.width, kClosedHeight));
        if (bg) {
            bg->setTexture("image/bg_dayincanshu.png");
            bg->setContentSize(Size(size.width, kClosedHeight));
            bg->setPositionY(bg->getPositionY() - kAdvancedShift);
        }
    } else {
        _advPanel->setVisible(true);
        _panelSetUp->setContentSize(Size(size.width, kOpenHeight));
        if (bg) {
            bg->setTexture("image/bg_dayincanshu2.png");
            bg->setContentSize(Size(size.width, kOpenHeight));
            bg->setPositionY(bg->getPositionY() + kAdvancedShift);
        }
    }
}

void PrintParaSettingDlg::selectTab(int index) {
    _currentTab = index;
    for (int i = 0; i < static_cast<int>(_tabPanels.size()); ++i) {
        if (_tabPanels[i]) _tabPanels[i]->setVisible(i == index);
        if (_tabButtons[i]) _tabButtons[i]->setHighlighted(i == index);
    }
    sayWasteMode();
}

void PrintParaSettingDlg::sayWasteMode() {
    // The wall mode builds no wall (the purge falls onto the bed at its place): said whenever
    // the person looks at the mode, on its tab or by choosing it.
    if (!_wasteGroup || _currentTab < 0 || _currentTab >= static_cast<int>(_tabPanels.size()) ||
        _tabPanels[_currentTab] != _colourTab)
        return;
    // A purge shorter than 1 mm is none: the note then says no colour change purges.
    const ui::TextField* waste = advancedField(kWasteLengthRow);
    const double length = waste ? textValue(waste->getString()) : 0.0;
    const std::vector<std::string> mode = {lookupWord("TABCC_MOD"), lookupWord("TABCC_MODWALL")};
    const std::string note = lookupWordFilled(length >= 1.0 ? "PARA_NOTE_WALL" : "PARA_NOTE_WALL_NONE", mode);
    if (_wasteGroup->getSelectedButtonIndex() != 0) {
        showValueTip(note);
    } else if (_valueTipShown && (_tipBody == lookupWordFilled("PARA_NOTE_WALL", mode) ||
                                  _tipBody == lookupWordFilled("PARA_NOTE_WALL_NONE", mode))) {
        showTip("");
        updateOkButton();
    }
}

PrintParams PrintParaSettingDlg::fillRecord() {
    // Each value as the leave-field check read it (textValue); a text it could not read
    // gives a value outside every range, which the slicing job refuses rather than prints.
    auto number = [](const ui::TextField* field) {
        return field ? static_cast<float>(textValue(field->getString())) : std::nanf("");
    };
    auto wholeNumber = [](const ui::TextField* field) {
        const double v = field ? textValue(field->getString()) : -1.0;
        return v == std::floor(v) && std::fabs(v) < 1e6 ? static_cast<std::int32_t>(v) : -1;
    };
    PrintParams p;
    p.printerType = _printerType;
    p.material = _materialList ? materialForDisplayText(_materialList->getSelectedText()) : "PLA";
    p.quality = _quality;
    p.platformTemp = wholeNumber(_platform);
    p.extruderTemp = wholeNumber(_extruder);
    p.lining = _lining && _lining->isSelected();
    for (int i = 0; i < kAdvancedRowCount; ++i)
        setAdvancedValue(p, i, number(_rowFields[i]));
    p.fan = _fan && _fan->isSelected();
    p.brim = _brim && _brim->isSelected();
    p.meshShape = _meshShape;
    p.density = number(_density);
    p.wasteMode = _wasteGroup && _wasteGroup->getSelectedButtonIndex() != 0 ? 1 : 0;
    auto* slicer = bound<ui::CheckBox>(_root, "CheckBoxSlicer");
    p.slicerMode = slicer && slicer->isSelected() ? 0 : 1;
    p.fileName = _fileName ? printFileBaseName(_fileName->getString()) : std::string();
    return p;
}

void PrintParaSettingDlg::onDialogButton(Ref* sender) {
    // A value still being typed passes its leave-field check before the record is read;
    // when that check had to replace it, or had to say what the printer makes of it, OK
    // stays open so that the person reads it before anything is sliced. The touch on OK
    // may itself have ended the typing as it began: what the check said then is as unread.
    IMEDispatcher::getInstance()->detachAll();
    const bool ok = dialogAnswerOf(sender) == DialogAnswer::Ok;
    if (ok && _okButton && !_okButton->isEnabled()) return;
    if (ok && (_heldForOk || (_leaveNotices != _noticesSeen && _valueTipShown))) {
        _noticesSeen = _leaveNotices;  // shown now: the next OK goes on
        _heldForOk = false;
        return;
    }
    retain();  // the owner may drop its own reference in the callback
    _params = fillRecord();
    if (ok) savePrintParams(_params);
    if (onChosen) {
        const ChosenCallback call = onChosen;
        call(ok ? PrintParaButton::Ok : PrintParaButton::Cancel, _params);
    }
    removeFromParentAndCleanup(true);
    release();
}

}  // namespace qv
