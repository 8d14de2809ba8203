/*
 * A modal dialog that divides a body's total height into bands, each printed by one of two
 * extruders (0 right, 1 left) in that extruder's colour, in one of five modes chosen with the mode
 * buttons. initWithData builds the controls from "layerSetting.csb", then restoreLayerColors
 * reapplies the last stored mode, boundaries and band extruders. Boundaries live as stepper values
 * in height units and are compared as percentages of the total; a stepper change restacks the bars
 * and narrows the rows' ranges, and typed heights are checked before they reach a stepper. Bar
 * clicks, extruder recolouring, result() and storage all share _bandExtruders and _bandColours; OK
 * passes the result to the callback, then stores the settings.
 */
#include "slicing/ui/layer_color_setting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/data.h"
#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/log.h"
#include "platform/number_text.h"
#include "platform/scene/director.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/control.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/ui/layout_binding.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"

namespace qv {

namespace {
// Width of every colour bar; only a bar's height follows its band's share of the chart.
constexpr float kBarWidth = 32.0f;
// The text field's detach-from-keyboard event as an int, the form in which onRowFieldEvent
// receives the event type.
constexpr int kDetach = static_cast<int>(ui::TextField::EventType::DETACH_WITH_IME);

// Byte colour to a 0..1 float colour with full alpha: (255, 0, 0) gives (1, 0, 0, 1).
Color4F opaque(const Color3B& c) { return Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }
// Exact comparison of all four parts; band colours are only compared with colours made by opaque,
// so the same bytes give equal floats.
bool sameColour(const Color4F& a, const Color4F& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Height text with one decimal, as the row fields show boundaries: 12.345 gives "12.3".
std::string oneDecimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}
// Truncates toward zero instead of rounding: 19.8 gives "19".
std::string whole(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v));
    return buf;
}
// Fills an index into a node name or settings key pattern such as "Button_l%d".
std::string key(const char* format, int i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, i);
    return buf;
}

// Both the main and the keypad Enter confirm a typed value.
bool isEnter(KeyCode code) { return code == KeyCode::KEY_KP_ENTER || code == KeyCode::KEY_ENTER; }
}  // namespace

// Two-phase creation: the dialog is autoreleased only when init succeeds; a failed init deletes it
// and returns null.
LayerColorSetting* LayerColorSetting::create(const LayerColorData& record) {
    auto* dlg = new (std::nothrow) LayerColorSetting();
    if (dlg && dlg->initWithData(record)) {
        dlg->autorelease();
        return dlg;
    }
    delete dlg;
    return nullptr;
}

bool LayerColorSetting::initWithData(const LayerColorData& record) {
    // Percentages of a height of zero are infinite: such a body cannot be divided.
    if (!isUsableTotalHeight(record.totalHeight)) {
        qvLog("LayerColorSetting: no height to divide");
        return false;
    }
    if (!Layer::init()) return false;
    // The record's band colours and extruders are only a starting point: restoreLayerColors at the
    // end recomputes every band colour from the restored extruders.
    for (int i = 0; i < kLayerBandCount; ++i) {
        _bandColours[i] = record.layerBands.colors[i];
        _bandExtruders[i] = record.layerBands.extruders[i];
    }
    _leftColour = record.leftColor;
    _rightColour = record.rightColor;
    _totalHeight = record.totalHeight;
    auto* settings = UserDefault::getInstance();
    // Stored extruder colours win over the record's: each key holds three bytes r, g, b, and
    // stored data shorter than three bytes leaves the missing parts as they were.
    for (auto [name, colour] : {std::pair{"LYCOLOR_LEFT", &_leftColour}, std::pair{"LYCOLOR_RIGHT", &_rightColour}}) {
        const unsigned char now[3] = {colour->r, colour->g, colour->b};
        const Data stored = settings->getDataForKey(name, Data(now, 3));
        unsigned char bytes[3] = {now[0], now[1], now[2]};
        std::memcpy(bytes, stored.getBytes(), std::min<std::size_t>(3, stored.getSize()));
        *colour = Color3B(bytes[0], bytes[1], bytes[2]);
    }
    attachModalTouch();

    // The layout file supplies every named control, and its size becomes the dialog's.
    _root = CSLoader::createNode("layerSetting.csb");
    if (!_root) return false;
    setContentSize(_root->getContentSize());
    addChild(_root);
    // Every control the dialog works with; a layout without one is reported and the dialog
    // is not made.
    try {
        const struct {
            const char* node;
            const char* word;
        } captions[] = {{"Text_Title", "LAYERDLG_TITLE"}, {"Text_Left", "LAYERDLG_LEFT"}, {"Text_Right", "LAYERDLG_RIGHT"}};
        for (const auto& c : captions) layout::setCaptionWord(_root, c.node, c.word);

        // Five mode buttons, "Button_1" to "Button_5", tagged so onModeButton derives the mode
        // 0..4 from the tag.
        for (int m = 0; m < 5; ++m) {
            auto* b = &layout::need<ui::Button>(_root, key("Button_%d", m + 1).c_str());
            _modeButtons[m] = b;
            b->setTag(kModeTag + m);
            b->addClickEventListener([this, b](Ref*) { onModeButton(b); });
        }
        _chart = &layout::need<Node>(_root, "Panel_1");
        // The row highlight sits behind the chart's bars (z -1) and stays hidden until selectBar
        // places it.
        if (auto* h = ui::ImageView::create("image/bg_select.9.png")) {
            h->setScale9Enabled(true);
            h->ignoreContentAdaptWithSize(false);
            h->setVisible(false);
            _chart->addChild(h, -1);
            _rowHighlight = h;
        }
        // The extruder highlight frames whichever of the two extruder buttons is selected.
        if (auto* h = ui::ImageView::create("image/bg_select.9.png")) {
            h->setScale9Enabled(true);
            h->ignoreContentAdaptWithSize(false);
            _root->addChild(h, -1);
            _extruderHighlight = h;
        }
        // Per band: a clickable bar tinted with the band's colour, a check box that starts
        // selected (it groups bars in mode 4) and a row field.
        for (int k = 0; k < kLayerBandCount; ++k) {
            auto* bar = &layout::need<ui::Button>(_chart, key("Button_l%d", k).c_str());
            _bars[k] = bar;
            if (bar) {
                bar->setColor(Color3B(static_cast<uint8_t>(_bandColours[k].r * 255), static_cast<uint8_t>(_bandColours[k].g * 255),
                                      static_cast<uint8_t>(_bandColours[k].b * 255)));
                bar->setTag(kBarTag + k);
                bar->addClickEventListener([this, bar](Ref*) { onColourBar(bar); });
            }
            _checks[k] = &layout::need<ui::CheckBox>(_chart, key("Check0_%d", k).c_str());
            _checks[k]->setSelected(true);
            _rowFields[k] = &layout::need<ui::TextField>(_chart, key("TextField_%d", k).c_str());
        }
        // Each boundary row gets a field limited to four digits and a stepper; both start with the
        // range 0..total height, and setRowRange narrows them for each mode.
        for (int k = 0; k < kLayerBoundaryCount; ++k) {
            ui::TextField* f = _rowFields[k];
            if (f) {
                f->setCursorEnabled(true);
                f->setMaxLengthEnabled(true);
                f->setMaxLength(4);
                f->setNumberOnly(true);
                f->setTextVerticalAlignment(TextVAlignment::CENTER);
                f->setCursorColor(Color4B(0, 0, 0, 255));
                f->setString("");
                f->setMinVal(0.0f);
                f->setMaxVal(_totalHeight);
                f->setTag(kRowFieldTag + k);
                f->addEventListener([this, f](Ref*, ui::TextField::EventType e) { onRowFieldEvent(f, static_cast<int>(e)); });
                auto* keys = EventListenerKeyboard::create();
                // Enter applies the field only while it is shown and being typed into, so a hidden
                // row ignores the key.
                keys->onKeyPressed = [this, f](KeyCode code, Event*) {
                    if (isEnter(code) && f->isVisible() && f->isAttachedWithIME()) onRowFieldEnter(f);
                };
                Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, f);
            }
            // The stepper sits 4 units right of its field and starts at 0 without firing
            // VALUE_CHANGED, so building the dialog does not run onBoundaryStepperChanged.
            ControlStepper* s = ControlStepper::create("stepper-minus.png", "stepper-plus.png");
            _steppers[k] = s;
            if (!s) continue;
            s->setTag(kStepperTag + k);
            s->setAnchorPoint(Vec2(0, 0.5f));
            if (f) s->setPosition(f->getPosition() + Vec2(f->getContentSize().width * 0.5f + 4, 0));
            s->setMinimumValue(0);
            s->setMaximumValue(_totalHeight);
            s->setValueWithSendingEvent(0, false);
            s->addTargetWithActionForControlEvents(
                this, [this, s](Ref*, Control::EventType) { onBoundaryStepperChanged(s); }, Control::EventType::VALUE_CHANGED);
            _chart->addChild(s);
        }
        // Row 9's field shows the total height with one decimal (a total of 42 shows "42.0");
        // layoutMode keeps it visible in every mode.
        if (_rowFields[9]) {
            _rowFields[9]->setTextVerticalAlignment(TextVAlignment::CENTER);
            _rowFields[9]->setString(oneDecimal(_totalHeight));
        }
        // The R, G and B fields take numbers of up to three digits; Enter in any of them applies
        // all three through onRgbEnter.
        const char* rgbNames[3] = {"TextField_R", "TextField_G", "TextField_B"};
        for (int c = 0; c < 3; ++c) {
            auto* f = &layout::need<ui::TextField>(_root, rgbNames[c]);
            _rgbFields[c] = f;
            f->setFontName("fonts/Yuanti.ttf");
            f->setCursorEnabled(true);
            f->setCursorPosition(0);
            f->setCursorColor(Color4B(66, 66, 66, 255));
            f->setNumberOnly(true);
            f->setMaxLengthEnabled(true);
            f->setMaxLength(3);
            f->setMaxVal(255);
            f->setMinVal(0);
            auto* keys = EventListenerKeyboard::create();
            keys->onKeyPressed = [this, f](KeyCode code, Event*) {
                if (isEnter(code) && f->isAttachedWithIME()) onRgbEnter();
            };
            Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, f);
        }
        // The picker starts at the bottom band's colour; onExtruderButton(left) below then sets it
        // to the left extruder's colour.
        _picker = ControlColourPicker::create();
        if (_picker) {
            _picker->setColor(Color3B(static_cast<uint8_t>(_bandColours[0].r * 255), static_cast<uint8_t>(_bandColours[0].g * 255),
                                      static_cast<uint8_t>(_bandColours[0].b * 255)));
            _picker->setAnchorPoint(Vec2(0.5f, 0.5f));
            _picker->setPosition(Vec2(310, 240));
            _picker->addTargetWithActionForControlEvents(
                this, [this](Ref*, Control::EventType) { onColourPicked(); }, Control::EventType::VALUE_CHANGED);
            _root->addChild(_picker);
        }
        // The extruder buttons show their colours; their tags tell applyExtruderColour which
        // extruder a change belongs to.
        auto* left = &layout::need<ui::Button>(_root, "Button_Left");
        auto* right = &layout::need<ui::Button>(_root, "Button_Right");
        for (auto [b, tag, colour] : {std::tuple{left, kLeftButtonTag, _leftColour}, std::tuple{right, kRightButtonTag, _rightColour}}) {
            b->setColor(colour);
            b->setTag(tag);
            // An init-capture: clang before 16 cannot capture a structured binding itself.
            b->addClickEventListener([this, button = b](Ref*) { onExtruderButton(button); });
        }
        // The left extruder starts selected, so the picker and the RGB fields first edit the left
        // colour.
        onExtruderButton(left);
        // OK and Cancel are tagged with their dialog answers, which onDialogButton reads back with
        // dialogAnswerOf.
        const struct {
            const char* name;
            int tag;
            const char* word;
        } buttons[] = {{"ButtonOK", dialogTag(DialogAnswer::Ok), "TIP_OK"},
                       {"ButtonCancel", dialogTag(DialogAnswer::Cancel), "TIP_CANCEL"}};
        for (const auto& b : buttons) {
            ui::Button& button = layout::setTitleWord(_root, b.name, b.word);
            button.setTag(b.tag);
            button.addClickEventListener([this](Ref* sender) { onDialogButton(sender); });
        }
    } catch (const LayoutError& e) {
        qvLog("LayerColorSetting: %s", e.what());
        return false;
    }
    // Runs last because it lays the chart out through the controls found above; it sets the mode,
    // the boundaries and every band colour.
    restoreLayerColors();
    return true;
}

void LayerColorSetting::onEnter() { Layer::onEnter(); }

// Usable bar height: the chart panel's height less 20, truncated to whole units.
int LayerColorSetting::chartHeight() const { return static_cast<int>(_chart->getContentSize().height - 20); }

// A boundary as a percentage of the total: a stepper at 5 of a total of 40 gives 12.5; 0 for a row
// without stepper.
float LayerColorSetting::percentOf(int k) const {
    return _steppers[k] ? static_cast<float>(_steppers[k]->getValue() * 100.0 / _totalHeight) : 0.0f;
}

// Percent limits become height limits on both the stepper and its field, so stepped and typed
// values obey one range: with a total of 40, 1..19 % gives 0.4..7.6.
void LayerColorSetting::setRowRange(int k, float minPercent, float maxPercent) {
    const float lo = _totalHeight * minPercent / 100.0f, hi = _totalHeight * maxPercent / 100.0f;
    if (_steppers[k]) {
        _steppers[k]->setMinimumValue(lo);
        _steppers[k]->setMaximumValue(hi);
    }
    if (_rowFields[k]) {
        _rowFields[k]->setMinVal(lo);
        _rowFields[k]->setMaxVal(hi);
    }
}

// The field shows the stepper's value, the boundary's actual position, with one decimal.
void LayerColorSetting::showRowValue(int k) {
    if (_rowFields[k] && _steppers[k]) _rowFields[k]->setString(oneDecimal(_steppers[k]->getValue()));
}

// Hiding a band also drops its bar's pressed look and sets its extruder to 0; only boundary rows
// have a field and a stepper to toggle.
void LayerColorSetting::showRow(int k, bool shown) {
    if (_bars[k]) {
        _bars[k]->setVisible(shown);
        if (!shown) _bars[k]->setHighlighted(false);
    }
    if (!shown) _bandExtruders[k] = 0;
    if (k < kLayerBoundaryCount) {
        if (_rowFields[k]) _rowFields[k]->setVisible(shown);
        if (_steppers[k]) _steppers[k]->setVisible(shown);
    }
}

// Heights below 0 are clamped to 0; centreY places the bar's middle, so a bar of height h starting
// at y is given y + h / 2.
void LayerColorSetting::setBar(int i, float height, float centreY) {
    if (!_bars[i]) return;
    _bars[i]->setContentSize(Size(kBarWidth, std::max(0.0f, height)));
    _bars[i]->setPositionY(centreY);
}

// Records the band as a full-alpha colour with its extruder, the values result() and
// storeLayerColors read.
void LayerColorSetting::setBarColour(int i, const Color3B& colour, int extruder) {
    if (_bars[i]) _bars[i]->setColor(colour);
    _bandColours[i] = opaque(colour);
    _bandExtruders[i] = extruder;
}

// Moves the pressed look and the row highlight (8 units larger than the bar) to the bar at index;
// the index is kept even when that bar is missing.
void LayerColorSetting::selectBar(int index) {
    _selectedBarIndex = index;
    if (_selectedBar) _selectedBar->setHighlighted(false);
    _selectedBar = _bars[index];
    if (!_selectedBar) return;
    _selectedBar->setHighlighted(true);
    if (_rowHighlight) {
        _rowHighlight->setContentSize(_selectedBar->getContentSize() + Size(8, 8));
        _rowHighlight->setPosition(_selectedBar->getPosition());
        _rowHighlight->setVisible(true);
    }
}

void LayerColorSetting::onModeButton(ui::Button* button) {
    if (!button) return;
    button->setHighlighted(true);
    const int m = button->getTag() - kModeTag;
    // Pressing the active mode only keeps its button highlighted; its presets are not applied
    // again.
    if (m == _mode) return;
    if (_mode >= 0 && _modeButtons[_mode]) _modeButtons[_mode]->setHighlighted(false);
    // Presets in percent: mode 1 one boundary at 50 within 1..99; mode 2 at 10 and 90 within 1..19
    // and 20..99; mode 3 at 10 and 20 within 1..19 and 20..50; mode 0 has no boundary.
    std::array<float, 10> values{}, mins{}, maxs{};
    maxs[0] = 100;
    switch (m) {
        case 1: values[0] = 50, mins[0] = 1, maxs[0] = 99; break;
        case 2: values = {10, 90}, mins = {1, 20}, maxs = {19, 99}; break;
        case 3: values = {10, 20}, mins = {1, 20}, maxs = {19, 50}; break;
        // Mode 4: boundary i at 10(i + 1) % within 10i + 1..10(i + 2) − 1, boundary 0 from 1:
        // boundary 2 sits at 30 within 21..39. Every band starts in the right extruder's colour.
        case 4:
            for (int i = 0; i < kLayerBoundaryCount; ++i) {
                values[i] = 10.0f * (i + 1);
                mins[i] = i == 0 ? 1.0f : 10.0f * i + 1;
                maxs[i] = 10.0f * (i + 2) - 1;
            }
            for (auto& c : _bandColours) c = opaque(_rightColour);
            break;
        default: break;
    }
    _mode = m;
    layoutMode(m, values, mins, maxs);
    // Mode 3 leaves bar 9 hidden, so its upper band, bar 1, is selected; every other mode selects
    // bar 9.
    selectBar(m == 3 ? 1 : 9);
}

// Shows the controls of mode m and turns percentages into heights: a value of 10 with a total of
// 40 becomes 4.0. Every row is first hidden, which sets every band's extruder to 0, except in mode
// 4 where all rows stay shown.
void LayerColorSetting::layoutMode(int m, const std::array<float, 10>& values, const std::array<float, 10>& mins,
                                   const std::array<float, 10>& maxs) {
    const int H = chartHeight();
    const float T = _totalHeight;
    for (int k = 0; k < kLayerBandCount; ++k) {
        showRow(k, m == 4);
        if (_checks[k]) _checks[k]->setVisible(m == 4);
    }
    if (_rowFields[9]) _rowFields[9]->setVisible(true);
    auto boundaryRow = [&](int k) {
        setRowRange(k, mins[k], maxs[k]);
        if (_rowFields[k]) {
            _rowFields[k]->setString(oneDecimal(T * values[k] / 100.0f));
            _rowFields[k]->setVisible(true);
        }
        if (_steppers[k]) _steppers[k]->setVisible(true);
        if (_bars[k]) _bars[k]->setVisible(true);
    };
    switch (m) {
        // Mode 0: a single band, bar 9, fills the chart's height in the right colour with extruder
        // 0; H / 2 is integer division.
        case 0:
            if (_bars[9]) {
                _bars[9]->setVisible(true);
                _bars[9]->setHighlighted(false);
            }
            setBar(9, static_cast<float>(H), static_cast<float>(H / 2));
            setBarColour(9, _rightColour, 0);
            _selectedBarIndex = 9;
            break;
        // Mode 1: bar 0 below the boundary in the right colour (extruder 0), bar 9 above it in the
        // left colour (extruder 1).
        case 1:
            boundaryRow(0);
            setBarColour(0, _rightColour, 0);
            if (_bars[9]) _bars[9]->setVisible(true);
            setBarColour(9, _leftColour, 1);
            // Modes 1 to 3 size their bars only in onBoundaryStepperChanged; these calls use
            // setValue, not setValueWithSendingEvent(..., false) as mode 4 does.
            if (_steppers[0]) _steppers[0]->setValue(T * values[0] / 100.0f);
            _bandExtruders[9] = 1;
            break;
        // Modes 2 and 3: bar 0 right, bar 1 left; mode 2 adds bar 9 above them in the right
        // colour, mode 3 leaves bar 9 hidden.
        case 2:
        case 3:
            boundaryRow(0);
            boundaryRow(1);
            setBarColour(0, _rightColour, 0);
            setBarColour(1, _leftColour, 1);
            if (m == 2) {
                if (_bars[9]) _bars[9]->setVisible(true);
                setBarColour(9, _rightColour, 0);
            }
            if (_steppers[0]) _steppers[0]->setValue(T * values[0] / 100.0f);
            if (_steppers[1]) _steppers[1]->setValue(T * values[1] / 100.0f);
            if (m == 2) _bandExtruders[9] = 0;
            break;
        // Mode 4: each band takes a tenth of the chart (integer division: H = 305 gives 30) at its
        // check box's height and keeps its colour, its extruder derived from it: 0 when it matches
        // the right colour, else 1. All check boxes start cleared.
        case 4:
            for (int i = 0; i < kLayerBandCount; ++i) {
                const float y = _checks[i] ? _checks[i]->getPositionY() : 0.0f;
                if (_bars[i]) {
                    _bars[i]->setHighlighted(false);
                    _bars[i]->setColor(Color3B(static_cast<uint8_t>(_bandColours[i].r * 255),
                                               static_cast<uint8_t>(_bandColours[i].g * 255),
                                               static_cast<uint8_t>(_bandColours[i].b * 255)));
                }
                setBar(i, static_cast<float>(H / 10), y);
                if (_rowFields[i]) _rowFields[i]->setPositionY(y);
                if (_checks[i]) _checks[i]->setSelected(false);
                _bandExtruders[i] = sameColour(_bandColours[i], opaque(_rightColour)) ? 0 : 1;
            }
            // Steppers take their values without firing VALUE_CHANGED, so no restacking runs; the
            // fields then copy the values.
            for (int i = 0; i < kLayerBoundaryCount; ++i) {
                if (!_steppers[i]) continue;
                _steppers[i]->setPositionY(_checks[i] ? _checks[i]->getPositionY() : 0.0f);
                setRowRange(i, mins[i], maxs[i]);
                _steppers[i]->setValueWithSendingEvent(T * values[i] / 100.0f, false);
                showRowValue(i);
                _steppers[i]->setVisible(true);
            }
            break;
        default:
            break;
    }
}

// The guard makes any call arriving while this one runs return at once, so setting values and
// ranges below cannot re-enter.
void LayerColorSetting::onBoundaryStepperChanged(ControlStepper* s) {
    if (!s || _inBoundaryChange) return;
    _inBoundaryChange = true;
    ++_boundaryRuns;
    const int r = s->getTag() - kStepperTag;
    const int H = chartHeight();
    showRowValue(r);
    // p holds every boundary and ranges every stepper's current limits, both as percentages, the
    // inputs of keepBoundariesApart below.
    std::array<float, kLayerBoundaryCount> p{};
    for (int k = 0; k < kLayerBoundaryCount; ++k) p[k] = percentOf(k);
    auto top = [&](int i) { return _bars[i] ? _bars[i]->getPositionY() + _bars[i]->getContentSize().height / 2 : 0.0f; };
    auto place = [&](int k, float y) {
        if (_steppers[k]) _steppers[k]->setPositionY(y);
        if (_rowFields[k]) _rowFields[k]->setPositionY(y);
    };
    std::array<BoundaryRange, kLayerBoundaryCount> ranges;
    for (int k = 0; k < kLayerBoundaryCount; ++k)
        if (_steppers[k])
            ranges[k] = {static_cast<float>(_steppers[k]->getMinimumValue() * 100.0 / _totalHeight),
                         static_cast<float>(_steppers[k]->getMaximumValue() * 100.0 / _totalHeight)};
    if (_mode >= 1 && _mode <= 3) {
        // Bars stack from the bottom with 2 units between them; each stepper (and its field)
        // sits at the top of the band below its boundary, but never leaves the chart at the
        // bottom, never climbs into the total-height field and keeps clear of its neighbour.
        auto half = [&](Node* n) { return n ? n->getContentSize().height / 2 : 0.0f; };
        auto yOf = [&](Node* n) { return n ? n->getPositionY() : 0.0f; };
        Node* total = _rowFields[9];
        const float totalBottom = yOf(total) - half(total);
        if (r == 0) {
            // Bar 0 rises from the chart's bottom: with H = 300 and p[0] = 10 it is 30 high,
            // centred at 15, so its top t is 30. A stepper taller than the bar rests on the
            // bottom; mode 1 keeps it under the total-height field, mode 2 14 units under stepper
            // 1, mode 3 under field 1.
            const float h0 = H * p[0] / 100.0f;
            setBar(0, h0, h0 / 2);
            const float t = top(0);
            const float hs = half(_steppers[0]);
            float y;
            if (2 * hs >= t) {
                y = hs;
            } else if (_mode == 1) {
                y = t - hs <= totalBottom ? t - hs : totalBottom - hs;
            } else if (_mode == 2) {
                const float limit = yOf(_steppers[1]) - half(_steppers[1]) - 14;
                y = t <= limit ? t - hs : limit - hs;
            } else {
                const float fieldBottom = yOf(_rowFields[1]) - half(_rowFields[1]);
                y = t <= fieldBottom - 14 ? t - hs : fieldBottom - hs - 5;
            }
            place(0, y);
            // The band above starts 2 units over bar 0: with p[1] = 90 bar 1 is 240 high and
            // centred at 30 + 2 + 120 = 152; in mode 1 bar 9 takes the rest, 100 − p[0].
            if (_mode >= 2) {
                const float h1 = H * (p[1] - p[0]) / 100.0f;
                setBar(1, h1, t + 2 + h1 / 2);
            } else {
                const float h9 = H * (100 - p[0]) / 100.0f;
                setBar(9, h9, t + 2 + h9 / 2);
            }
        } else if (r == 1 && _mode >= 2) {
            // Moving boundary 1 restacks bar 1 on bar 0; stepper 1 follows bar 1's top but stays
            // at least 14 above stepper 0's top and, in mode 2, below the total-height field; bar
            // 9 then takes what lies above boundary 1.
            const float h1 = H * (p[1] - p[0]) / 100.0f;
            setBar(1, h1, top(0) + 2 + h1 / 2);
            const float t = top(1);
            const float c = t - half(_steppers[1]);
            const float floor = yOf(_steppers[0]) + half(_steppers[0]) + 14;
            float y;
            if (c < floor)
                y = floor;
            else if (_mode == 3 || c <= totalBottom)
                y = c;
            else
                y = totalBottom - half(_steppers[1]);
            place(1, y);
            if (_mode == 2) {
                const float h9 = H * (100 - p[1]) / 100.0f;
                setBar(9, h9, t + 2 + h9 / 2);
            }
        }
    }
    // From mode 2 on, keepBoundariesApart is given the mode, the moved row, p and ranges; both
    // controls of every row take the ranges it leaves, and the other rows' fields are refreshed
    // (all of them in mode 4, rows 0 and 1 otherwise).
    if (_mode >= 2) {
        keepBoundariesApart(_mode, r, p, ranges);
        for (int k = 0; k < kLayerBoundaryCount; ++k) setRowRange(k, ranges[k].minPercent, ranges[k].maxPercent);
        for (int k = 0; k < kLayerBoundaryCount; ++k)
            if (k != r && (_mode == 4 || k <= 1)) showRowValue(k);
        if (_rowFields[r]) _rowFields[r]->setCursorPosition(_rowFields[r]->getStringLength());
    }
    // Bar sizes may have changed, so the row highlight is refitted to the selected bar.
    if (_selectedBarIndex >= 0 && _rowHighlight && _bars[_selectedBarIndex]) {
        _rowHighlight->setContentSize(_bars[_selectedBarIndex]->getContentSize() + Size(8, 8));
        _rowHighlight->setPosition(_bars[_selectedBarIndex]->getPosition());
    }
    _inBoundaryChange = false;
}

// Enter in a row field: empty text shows the stepper's value truncated; a number is clamped to the
// field's range and passed to the stepper. With a total of 100 and the range 1..19, typing "30"
// sets 19 and shows "19".
void LayerColorSetting::onRowFieldEnter(ui::TextField* f) {
    const int k = f->getTag() - kRowFieldTag;
    if (k < 0 || k >= kLayerBoundaryCount || !_steppers[k]) return;
    const std::string typed = f->getString();
    if (typed.empty()) {
        f->setString(whole(_steppers[k]->getValue()));
    } else if (const double number = typedNumber(typed); std::isnan(number)) {
        refuseRowText(k, typed);
    } else {
        double v = number;
        if (v >= f->getMaxVal()) {
            v = f->getMaxVal();
            f->setString(whole(v));
        } else if (v < f->getMinVal()) {
            v = f->getMinVal();
            f->setString(whole(v));
        }
        // A notice appears only when clamping rewrote the typed text; it names the typed text, the
        // range and the value kept.
        if (f->getString() != typed)
            say(lookupWordFilled("FIELD_FIX_LIMIT", {lookupWord("TIP_HEIGHT"), quotedValue(typed), oneDecimal(f->getMinVal()),
                                                     oneDecimal(f->getMaxVal()), f->getString()}));
        _steppers[k]->setValue(v);
    }
    f->setCursorPosition(f->getStringLength());
}

// Leaving a row field applies its text only when it is a number inside the range; an out-of-range
// number is not clamped here: the field returns to the stepper's value and PARA_FIX_RANGE reports
// it. Empty text also returns to the stepper's value.
void LayerColorSetting::onRowFieldEvent(ui::TextField* f, int eventType) {
    if (eventType != kDetach) return;
    const int k = f->getTag() - kRowFieldTag;
    if (k < 0 || k >= kLayerBoundaryCount || !_steppers[k]) return;
    const std::string typed = f->getString();
    if (!typed.empty()) {
        const double v = typedNumber(typed);
        if (std::isnan(v)) {
            refuseRowText(k, typed);
            return;
        }
        if (v >= f->getMinVal() && v <= f->getMaxVal()) {
            _steppers[k]->setValue(v);
            return;
        }
        showRowValue(k);
        say(lookupWordFilled("PARA_FIX_RANGE", {lookupWord("TIP_HEIGHT"), quotedValue(typed), oneDecimal(f->getMinVal()),
                                                oneDecimal(f->getMaxVal()), f->getString()}));
        return;
    }
    showRowValue(k);
}

void LayerColorSetting::refuseRowText(int k, const std::string& typed) {
    // No number ("12,5", "2e2"): the boundary stays where it was, and the field shows it.
    showRowValue(k);
    say(lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TIP_HEIGHT"), quotedValue(typed), _rowFields[k]->getString()}));
}

void LayerColorSetting::say(const std::string& sentence) {
    // The screen the dialog is on shows the sentence as its notice, above the dialog.
    for (Node* n = getParent(); n; n = n->getParent())
        if (auto* screen = dynamic_cast<BaseScene*>(n)) {
            screen->showMessage(lookupWord("TIP_TIP"), sentence);
            return;
        }
    // With no BaseScene above the dialog, the sentence goes only to the log.
    qvLog("LayerColorSetting: %s", sentence.c_str());
}

// A click selects the bar and swaps its band between extruders: 0 (right colour) becomes 1 (left
// colour) and back; any other extruder value leaves the colour alone. In mode 4 a checked bar
// passes its new colour and extruder to every other checked bar.
void LayerColorSetting::onColourBar(ui::Button* bar) {
    const int k = bar->getTag() - kBarTag;
    if (k < 0 || k >= kLayerBandCount) return;
    selectBar(k);
    if (_bandExtruders[k] == 0)
        setBarColour(k, _leftColour, 1);
    else if (_bandExtruders[k] == 1)
        setBarColour(k, _rightColour, 0);
    if (_mode == 4 && _checks[k] && _checks[k]->isSelected())
        for (int i = 0; i < kLayerBandCount; ++i)
            if (i != k && _checks[i] && _checks[i]->isSelected()) {
                if (_bars[i]) _bars[i]->setColor(bar->getColor());
                _bandColours[i] = _bandColours[k];
                _bandExtruders[i] = _bandExtruders[k];
            }
}

// Selecting an extruder loads its colour into the picker and the RGB fields, so the following
// edits apply to that extruder.
void LayerColorSetting::onExtruderButton(ui::Button* button) {
    if (_selectedExtruderButton) _selectedExtruderButton->setHighlighted(false);
    _selectedExtruderButton = button;
    if (_picker) _picker->setColor(button->getColor());
    for (int c = 0; c < 3; ++c)
        if (_rgbFields[c]) {
            const Color3B col = button->getColor();
            _rgbFields[c]->setString(whole(c == 0 ? col.r : c == 1 ? col.g : col.b));
        }
    button->setHighlighted(true);
    if (_extruderHighlight) {
        _extruderHighlight->setContentSize(button->getContentSize() + Size(8, 8));
        _extruderHighlight->setPosition(button->getPosition());
    }
}

// Sets the selected extruder's colour on its button and in _leftColour or _rightColour;
// showInFields rewrites the RGB fields, which onRgbEnter skips since its fields already hold the
// value.
void LayerColorSetting::applyExtruderColour(const Color3B& c, bool showInFields) {
    if (!_selectedExtruderButton) return;
    _selectedExtruderButton->setColor(c);
    const int e = _selectedExtruderButton->getTag() - kRightButtonTag;  // 1 left, 0 right
    (e == 1 ? _leftColour : _rightColour) = c;
    if (showInFields)
        for (int i = 0; i < 3; ++i)
            if (_rgbFields[i]) _rgbFields[i]->setString(whole(i == 0 ? c.r : i == 1 ? c.g : c.b));
    // Only the bars of that extruder change; in ten-band mode the check boxes group bars
    // for clicks, not for colours, so typed colours follow the extruder alone.
    for (int i = 0; i < kLayerBandCount; ++i)
        if (_bandExtruders[i] == e) {
            if (_bars[i]) _bars[i]->setColor(c);
            _bandColours[i] = opaque(c);
        }
}

void LayerColorSetting::onColourPicked() {
    if (_picker) applyExtruderColour(_picker->getColor(), true);
}

// Empty fields count as 0. A field without a whole number ("12.5") cancels the whole entry; other
// values are clamped to 0..255 and set on the picker and the selected extruder.
void LayerColorSetting::onRgbEnter() {
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (!_rgbFields[i] || _rgbFields[i]->getString().empty()) continue;
        const double number = typedNumber(_rgbFields[i]->getString());
        if (std::isnan(number) || number != std::floor(number)) {
            // No whole number: the colour stays as it was, and the fields show it.
            const std::string typed = _rgbFields[i]->getString();
            const Color3B now = _picker ? _picker->getColor() : Color3B();
            const int parts[3] = {now.r, now.g, now.b};
            for (int c = 0; c < 3; ++c)
                if (_rgbFields[c]) _rgbFields[c]->setString(std::to_string(parts[c]));
            // The notice names the field that failed and the value restored to it from the picker.
            say(lookupWordFilled("PARA_FIX_NUMBER", {"RGB", quotedValue(typed), std::to_string(parts[i])}));
            return;
        }
        v[i] = static_cast<int>(std::clamp(number, 0.0, 255.0));
    }
    const Color3B c(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]));
    if (_picker) _picker->setColor(c);
    applyExtruderColour(c, false);
}

// Gathers the mode, the total, the boundary heights (0 for a row without stepper), the band
// extruders and colours; buildLayerColorResult decides whether there is a result.
std::optional<LayerColorData> LayerColorSetting::result() const {
    LayerColorChartState s;
    s.mode = _mode;
    s.totalHeight = _totalHeight;
    for (int k = 0; k < kLayerBoundaryCount; ++k) s.boundaries[k] = _steppers[k] ? static_cast<float>(_steppers[k]->getValue()) : 0.0f;
    s.bandExtruders = _bandExtruders;
    s.bandColours = _bandColours;
    s.leftColour = _leftColour;
    s.rightColour = _rightColour;
    return buildLayerColorResult(s);
}

// retain and release bracket the handler so the dialog outlives its own removal from the parent.
void LayerColorSetting::onDialogButton(Ref* sender) {
    retain();
    // Closing the keyboard first ends any field edit before the result is read.
    IMEDispatcher::getInstance()->detachAll();
    if (dialogAnswerOf(sender) == DialogAnswer::Ok && _onChosen) {
        if (auto r = result()) {
            // The callback is called through a copy, and the settings are stored only after an OK
            // that produced a result; Cancel stores nothing.
            ChosenCallback call = _onChosen;
            call(*r);
            storeLayerColors();
        }
    }
    removeFromParentAndCleanup(true);
    release();
}

// Stored keys: the mode, each extruder colour as three bytes, band extruders in LYCOLOR_EXTRUDE,
// and for every row its value, maximum and minimum as percentages of the total.
void LayerColorSetting::storeLayerColors() {
    auto* settings = UserDefault::getInstance();
    settings->setIntegerForKey("LYCOLOR_MOD", _mode);
    for (auto [name, c] : {std::pair{"LYCOLOR_LEFT", _leftColour}, std::pair{"LYCOLOR_RIGHT", _rightColour}}) {
        const unsigned char bytes[3] = {c.r, c.g, c.b};
        settings->setDataForKey(name, Data(bytes, 3));
    }
    // Four bytes per band, read back by restoreLayerColors as a little-endian integer; only the
    // first is set, 1 when the band has the left colour, else 0.
    unsigned char flags[40] = {};
    for (int i = 0; i < kLayerBandCount; ++i) flags[i * 4] = sameColour(_bandColours[i], opaque(_leftColour)) ? 1 : 0;
    settings->setDataForKey("LYCOLOR_EXTRUDE", Data(flags, sizeof flags));
    for (int i = 0; i < kLayerBandCount; ++i) {
        ui::TextField* f = _rowFields[i];
        if (!f) continue;
        const double typed = typedNumber(f->getString());
        // A field holding no number is stored as −1; with a total of 40 a field showing "10.0" is
        // stored as 25, and row 9, showing the total, as 100.
        const float value = std::isnan(typed) ? -1.0f : static_cast<float>(typed * 100.0 / _totalHeight);
        settings->setFloatForKey(key("LYCOLOR_PETCENT_%d", i).c_str(), value);
        settings->setFloatForKey(key("LYCOLOR_PETCENT_MAX%d", i).c_str(), f->getMaxVal() * 100.0f / _totalHeight);
        settings->setFloatForKey(key("LYCOLOR_PETCENT_MIN%d", i).c_str(), f->getMinVal() * 100.0f / _totalHeight);
    }
}

// Defaults stand in for settings never stored: the current band extruders, mode −1, and
// percentages 0, 100 and 0.
void LayerColorSetting::restoreLayerColors() {
    auto* settings = UserDefault::getInstance();
    const int m = settings->getIntegerForKey("LYCOLOR_MOD", -1);
    unsigned char flags[40] = {};
    for (int i = 0; i < kLayerBandCount; ++i) flags[i * 4] = static_cast<unsigned char>(_bandExtruders[i]);
    const Data stored = settings->getDataForKey("LYCOLOR_EXTRUDE", Data(flags, sizeof flags));
    std::memcpy(flags, stored.getBytes(), std::min<std::size_t>(sizeof flags, stored.getSize()));
    // Each band's extruder is its four bytes read as a little-endian integer, and its colour
    // follows it: non-zero gives the left colour, zero the right.
    for (int i = 0; i < kLayerBandCount; ++i) {
        _bandExtruders[i] = static_cast<std::int32_t>(flags[i * 4] | flags[i * 4 + 1] << 8 | flags[i * 4 + 2] << 16 |
                                                      static_cast<std::uint32_t>(flags[i * 4 + 3]) << 24);
        _bandColours[i] = opaque(_bandExtruders[i] != 0 ? _leftColour : _rightColour);
    }
    // No stored mode, or one outside 0..4, falls back to pressing mode button 0, which applies
    // mode 0's layout.
    if (m < 0 || m > 4) {
        if (_modeButtons[0]) onModeButton(_modeButtons[0]);
        return;
    }
    // A stored mode is laid out with the stored percentages instead of its presets and _mode is
    // set directly, so mode 4 keeps the restored band colours rather than resetting them to the
    // right colour.
    std::array<float, 10> values{}, mins{}, maxs{};
    for (int i = 0; i < kLayerBandCount; ++i) {
        values[i] = settings->getFloatForKey(key("LYCOLOR_PETCENT_%d", i).c_str(), 0.0f);
        maxs[i] = settings->getFloatForKey(key("LYCOLOR_PETCENT_MAX%d", i).c_str(), 100.0f);
        mins[i] = settings->getFloatForKey(key("LYCOLOR_PETCENT_MIN%d", i).c_str(), 0.0f);
    }
    _mode = m;
    if (_modeButtons[m]) _modeButtons[m]->setHighlighted(true);
    layoutMode(m, values, mins, maxs);
    selectBar(m == 3 ? 1 : 9);
}

}  // namespace qv
