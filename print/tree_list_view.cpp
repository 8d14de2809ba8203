/*
 * A list view of bodies with ticks: an optional title row on top, then rows cloned from one
 * template, each holding a row button named "defaultBtn", a label named "defaultText" and a tick
 * button named "checkBox". A tick's state lives in its button tag, 1 for ticked and 0 for not, and
 * setBoxState swaps its textures to match. The title row's tick shows all rows ticked, none, or a
 * mixed state. Touches on any child are caught in interceptTouchEvent, which selects the row,
 * flips a tick when a touch on it ends and keeps the title tick in step. _rowTexts has one entry
 * per added row, and clearRows removes that many items.
 */
#include "print/tree_list_view.h"

#include <new>

#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "shell/ui/layout_binding.h"

namespace qv {

namespace {
constexpr const char* kRowFont = "fonts/Yuanti.ttf";
}

// Allocates with nothrow new and always builds a title row. On success the list is autoreleased;
// when allocation or init fails, whatever was made is deleted and nullptr is returned.
MyTreeListView* MyTreeListView::create(const Size& size, const std::string& rootText,
                                       const std::string& titleBackground, const std::string& rowBackground,
                                       const std::string& selectedRowBackground, const std::string& uncheckedImage,
                                       const std::string& checkedImage, const std::string& disabledImage) {
    auto* list = new (std::nothrow) MyTreeListView();
    if (list && list->initWithImages(size, true, rootText, titleBackground, rowBackground, selectedRowBackground,
                                     uncheckedImage, checkedImage, disabledImage)) {
        list->autorelease();
        return list;
    }
    delete list;
    return nullptr;
}

MyTreeListView::~MyTreeListView() = default;

bool MyTreeListView::initWithImages(const Size& size, bool hasRoot, const std::string& rootText,
                                    const std::string& titleBackground, const std::string& rowBackground,
                                    const std::string& selectedRowBackground, const std::string& uncheckedImage,
                                    const std::string& checkedImage, const std::string& disabledImage) {
    // The tick images are kept before any widget exists, because setBoxState reloads them on every
    // later state change.
    _uncheckedImage = uncheckedImage;
    _checkedImage = checkedImage;
    _disabledImage = disabledImage;
    if (!ListView::init()) return false;
    setContentSize(size);
    _hasRoot = hasRoot;
    // Tick buttons are scaled by the content scale factor, so they keep the same size on screen at
    // any resolution.
    const float scale = Director::getInstance()->getContentScaleFactor();
    if (hasRoot) {
        ui::Layout* root = ui::Layout::create();
        if (!root) return false;
        root->setContentSize(Size(size.width, 48.0f));
        root->setTouchEnabled(true);
        // The title background is optional and a missing one is skipped. The text and the tick
        // below it are required, because later lookups by name expect them.
        if (ui::ImageView* bg = ui::ImageView::create(titleBackground)) {
            bg->setScale9Enabled(true);
            bg->ignoreContentAdaptWithSize(false);
            bg->setContentSize(Size(size.width, 48.0f));
            bg->setPosition(Vec2(size.width * 0.5f, 24.0f));
            root->addChild(bg);
        }
        // Every part a row is later read by is made here, or there is no list.
        ui::Text* text = ui::Text::create(rootText, kRowFont, 18.0f);
        if (!text) return false;
        text->setName("rootext");
        text->setTextColor(Color4B(0, 167, 229, 255));
        text->setAnchorPoint(Vec2(0.0f, 0.5f));
        text->setPosition(Vec2(20.0f, 24.0f));
        root->addChild(text);
        ui::Button* box = ui::Button::create(uncheckedImage, checkedImage, disabledImage);
        if (!box) return false;
        box->setName("checkBox");
        box->setAnchorPoint(Vec2(1.0f, 0.5f));
        box->setScale(scale);
        // Tag 0 means unticked; setBoxState writes 1 or 0 here and isRowChecked reads it back.
        box->setTag(0);
        box->setPosition(Vec2(size.width - 15.0f, 24.0f));
        root->addChild(box);
        pushBackCustomItem(root);
    }

    // This 32-high layout is only a template for setItemModel; addRow clones it and looks its
    // parts up by name.
    ui::Layout* model = ui::Layout::create();
    if (!model) return false;
    model->setContentSize(Size(size.width, 32.0f));
    model->setTouchEnabled(true);
    ui::Button* rowButton = ui::Button::create(rowBackground, selectedRowBackground);
    if (!rowButton) return false;
    rowButton->setName("defaultBtn");
    rowButton->setAnchorPoint(Vec2(0.0f, 0.5f));
    rowButton->ignoreContentAdaptWithSize(false);
    rowButton->setContentSize(Size(size.width, 32.0f));
    rowButton->setPosition(Vec2(0.0f, 16.0f));
    model->addChild(rowButton);
    ui::Text* text = ui::Text::create("", kRowFont, 16.0f);
    if (!text) return false;
    text->setName("defaultText");
    text->setTextColor(Color4B(102, 102, 102, 255));
    text->setTextHorizontalAlignment(TextHAlignment::LEFT);
    text->setAnchorPoint(Vec2(0.0f, 0.5f));
    text->setPosition(Vec2(20.0f, 16.0f));
    model->addChild(text);
    // The row tick gets the unticked image for both normal and pressed, so pressing it does not
    // show a tick before setBoxState changes the state.
    ui::Button* box = ui::Button::create(uncheckedImage, uncheckedImage, disabledImage);
    if (!box) return false;
    box->setName("checkBox");
    box->setAnchorPoint(Vec2(1.0f, 0.5f));
    box->setScale(scale);
    box->setTag(0);
    box->setPosition(Vec2(size.width - 15.0f, 16.0f));
    model->addChild(box);
    setItemModel(model);
    return true;
}

void MyTreeListView::setRootText(const std::string& text) {
    if (!_hasRoot) return;
    // The title row, when there is one, is always item 0.
    if (ui::Widget* root = getItem(0)) {
        layout::need<ui::Text>(root, "rootext").setString(text);
    }
}

void MyTreeListView::showRootCheckBox() {
    // updateRootCheckBox and clearRows leave the title tick alone while it is not visible, so
    // summarising the rows starts only once it is shown.
    if (ui::Button* box = _hasRoot ? rowCheckBox(0) : nullptr) box->setVisible(true);
}

// A negative row gives nullptr without asking the list. interceptTouchEvent relies on this by
// passing -1 when there is no title row.
ui::Button* MyTreeListView::rowCheckBox(int row) const {
    ui::Widget* item = row >= 0 ? getItem(row) : nullptr;
    return item ? &layout::need<ui::Button>(item, "checkBox") : nullptr;
}

ui::Button* MyTreeListView::rowButton(int row) const {
    ui::Widget* item = row >= 0 ? getItem(row) : nullptr;
    return item ? &layout::need<ui::Button>(item, "defaultBtn") : nullptr;
}

std::string MyTreeListView::rowText(int row) const {
    ui::Widget* item = row >= 0 ? getItem(row) : nullptr;
    auto* text = item ? &layout::need<ui::Text>(item, "defaultText") : nullptr;
    return text ? text->getString() : std::string();
}

// Each row is a clone of the template, added as a child and then laid out on request. Every row
// starts unticked, and its text is also kept in _rowTexts.
bool MyTreeListView::addRow(const std::string& text) {
    ui::Widget* model = getItemModel();
    ui::Widget* row = model ? model->clone() : nullptr;
    if (!row) return false;
    remedyLayoutParameter(row);
    ui::Text& label = layout::need<ui::Text>(row, "defaultText");
    label.setString(text);
    label.setFontName(kRowFont);
    setBoxState(&layout::need<ui::Button>(row, "checkBox"), false);
    addChild(row);
    requestDoLayout();
    _rowTexts.push_back(text);
    return true;
}

// For each recorded row, the first item after the title row is removed, so the title stays and
// only added rows go. The touch memory and the mixed flag are reset, and a visible title tick is
// unticked.
void MyTreeListView::clearRows() {
    const int first = _hasRoot ? 1 : 0;
    while (!_rowTexts.empty()) {
        _rowTexts.erase(_rowTexts.begin());
        removeItem(first);
    }
    _lastTouched = nullptr;
    _rootMixed = false;
    if (ui::Button* root = _hasRoot ? rowCheckBox(0) : nullptr) {
        if (root->isVisible()) setBoxState(root, false);
    }
}

// Both textures are set to the same image, so a pressed tick looks the same as an idle one. A null
// box is ignored.
void MyTreeListView::setBoxState(ui::Button* box, bool checked) {
    if (!box) return;
    const std::string& image = checked ? _checkedImage : _uncheckedImage;
    box->loadTextureNormal(image);
    box->loadTexturePressed(image);
    box->setTag(checked ? 1 : 0);
}

void MyTreeListView::setAllChecked(bool checked) {
    const int first = _hasRoot ? 1 : 0;
    // Starts after the title row when there is one, so the title tick is not counted as a row
    // here.
    for (int row = first; row < first + rowCount(); ++row) setBoxState(rowCheckBox(row), checked);
}

void MyTreeListView::setRowChecked(int row, bool checked) {
    setBoxState(rowCheckBox(row), checked);
    updateRootCheckBox();
}

// Returns 1 for ticked and 0 for unticked or for a row that does not exist.
int MyTreeListView::isRowChecked(int row) const {
    ui::Button* box = rowCheckBox(row);
    return box ? box->getTag() : 0;
}

// Counts the ticked rows below the title. Example: with 3 rows, 3 ticked gives a ticked title; 2
// ticked gives an unticked title that is then shown with _mixedImage if one is set, with
// _rootMixed true; 0 ticked gives unticked and not mixed.
void MyTreeListView::updateRootCheckBox() {
    ui::Button* root = _hasRoot ? rowCheckBox(0) : nullptr;
    if (!root || !root->isVisible()) return;
    int checked = 0;
    for (int row = 1; row <= rowCount(); ++row) checked += isRowChecked(row) == 1 ? 1 : 0;
    const bool all = checked > 0 && checked == rowCount();
    setBoxState(root, all);
    _rootMixed = checked > 0 && !all;
    if (_rootMixed && !_mixedImage.empty()) {
        root->loadTextureNormal(_mixedImage);
        root->loadTexturePressed(_mixedImage);
    }
}

void MyTreeListView::interceptTouchEvent(TouchEventType event, ui::Widget* sender, Touch* touch) {
    // The base handler runs first so that scrolling still works. Move events and touches without a
    // sender stop after it.
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (!isTouchEnabled() || event == TouchEventType::MOVED || !sender) return;
    // The sender may sit deep inside a row. Walking up the widget parents finds the row that is a
    // direct child of the inner container, and that row becomes the current selection.
    for (ui::Widget* w = sender; w; w = w->getWidgetParent()) {
        if (w->getParent() == getInnerContainer()) {
            setCurSelectedIndex(getIndex(w));
            break;
        }
    }
    const bool isBox = sender->getName() == "checkBox";
    // A touch on anything other than a tick goes on only while that widget is highlighted.
    if (!isBox && !sender->isHighlighted()) return;
    if (isBox && event == TouchEventType::ENDED) {
        auto* box = dynamic_cast<ui::Button*>(sender);
        // A tag of 0 means the tick was off, so the touch turns it on, and the other way round.
        setBoxState(box, sender->getTag() == 0);
        // A row tick updates the title summary. A touch on the title tick only clears the mixed
        // flag.
        if (box != rowCheckBox(_hasRoot ? 0 : -1)) {
            updateRootCheckBox();
        } else {
            _rootMixed = false;
        }
    }
    _lastTouched = sender;
    selectedItemEvent(event);
}

}  // namespace qv
