/*
 * Builds a scaled button with a left-aligned label over it and a hidden, clipped ListView hanging
 * below it, and keeps them in step through _currentIndex and _open. A button click runs openList,
 * which shows the list and paints the current row. The list's selection-end event runs
 * onItemClicked, which copies the row text to the label, recolours the old row, tells the owner
 * and closes the list. A focus listener registered with the dispatcher at fixed priority, not with
 * the node, closes whichever drop-down owns the widget that lost focus. initWithImages must run
 * before addItem, selectIndex or openList, which use _list, _label, _button and _buttonSize.
 */
#include "shell/ui/drop_down_list.h"

#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/scene/director.h"
#include "platform/text/label.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

namespace qv {

const Color4B DropDownList::kLabelColor(102, 102, 102, 255);
const Color3B DropDownList::kRowColor(66, 66, 66);
const Color3B DropDownList::kCurrentRowColor(0, 151, 249);

namespace {

constexpr const char* kListImage = "image/xialakuang.png";
// Each row and the item model are 36 points tall, so the list without artwork is 5 × 36 = 180
// points.
constexpr float kRowHeight = 36.0f;
// rowText finds a row's text by this tag, so every row must give its text child this tag.
constexpr int kRowTextTag = 100;

}  // namespace

DropDownList* DropDownList::create(const std::string& text, const std::string& normalImage,
                                   const std::string& selectedImage) {
    auto* list = new (std::nothrow) DropDownList();
    if (list && list->initWithImages(text, normalImage, selectedImage)) {
        list->autorelease();
        return list;
    }
    delete list;
    return nullptr;
}

DropDownList::~DropDownList() {
    // The listener was added at fixed priority rather than to the node, so it is removed here.
    // safeRelease then drops the retain taken in initWithImages.
    if (_focusListener) {
        Director::getInstance()->getEventDispatcher()->removeEventListener(_focusListener);
        safeRelease(_focusListener);
    }
}

bool DropDownList::initWithImages(const std::string& text, const std::string& normalImage,
                                  const std::string& selectedImage) {
    if (!Layer::init()) return false;
    setName("DropDown");
    Director* director = Director::getInstance();
    _focusListener = EventListenerFocus::create();
    _focusListener->retain();
    _focusListener->onFocusChanged = [this](Node* lose, Node* get) { onFocusChanged(lose, get); };
    // Every drop-down's listener hears every focus change. onFocusChanged acts on the parent of
    // the widget that lost focus, not on this instance.
    director->getEventDispatcher()->addEventListenerWithFixedPriority(_focusListener, 1);

    const float s = director->getContentScaleFactor();
    _button = ui::Button::create(normalImage, selectedImage);
    if (!_button) return false;
    _button->setScale(s);
    _button->addClickEventListener([this](Ref*) { openList(); });
    _button->setAnchorPoint(Vec2(0.0f, 0.5f));
    _button->setTitleAlignment(TextHAlignment::RIGHT);
    if (_button->getContentSize().width <= 0.0f) {
        // Without the button artwork the button keeps a usable size of its own.
        _button->ignoreContentAdaptWithSize(false);
        _button->setContentSize(Size(180.0f, 36.0f));
    }
    // The size in parent points is content × scale, so the 180 × 36 fallback at scale 2 gives 360
    // × 72. The label, the rows and the layer's own size all use this value.
    _buttonSize = Size(_button->getContentSize().width * s, _button->getContentSize().height * s);
    _button->setPosition(Vec2(0.0f, _buttonSize.height / 2.0f));

    _label = ui::createUiLabel(text, "fonts/Yuanti.ttf", 16.0f);
    if (!_label) return false;
    _label->setAnchorPoint(Vec2(0.0f, 0.5f));
    _label->setPosition(Vec2(10.0f, _buttonSize.height / 2.0f));
    _label->setTextColor(kLabelColor);
    _label->setDimensions(_buttonSize.width, _buttonSize.height);
    _label->setAlignment(TextHAlignment::LEFT, TextVAlignment::CENTER);
    addChild(_button);
    addChild(_label);
    setContentSize(_buttonSize);

    _list = ui::ListView::create();
    _list->setAnchorPoint(Vec2(0.0f, 1.0f));
    // The list's top-left corner sits 5 points above the layer's bottom edge, so the list hangs
    // down under the button.
    _list->setPosition(Vec2(0.0f, 5.0f));
    _list->setBackGroundImage(kListImage);
    Size listSize = _list->getBackGroundImageTextureSize();
    if (listSize.width <= 0.0f || listSize.height <= 0.0f) {
        // Without the list artwork: a plain white box of five rows under the button.
        listSize = Size(_buttonSize.width, kRowHeight * 5.0f);
        _list->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        _list->setBackGroundColor(Color3B::WHITE);
    }
    _list->setContentSize(listSize);
    _list->setItemsMargin(0.0f);
    _list->setVisible(false);
    _list->setClippingEnabled(true);
    // Every list event arrives here; onItemClicked keeps only the selection-end event.
    _list->addEventListener(
        [this](Ref* sender, ui::ListView::EventType type) { onItemClicked(sender, static_cast<int>(type)); });
    addChild(_list);

    // This row template has the same size and the same tagged text child as addItem's rows, so
    // rowText also finds rows made from it.
    auto* model = ui::Layout::create();
    model->setTouchEnabled(true);
    model->setContentSize(Size(_buttonSize.width, kRowHeight));
    auto* modelText = ui::Text::create("", "fonts/Yuanti.ttf", 16.0f);
    modelText->setAnchorPoint(Vec2(0.0f, 0.5f));
    modelText->setPosition(Vec2(10.0f, kRowHeight / 2.0f));
    modelText->setTag(kRowTextTag);
    model->addChild(modelText);
    _list->setItemModel(model);
    return true;
}

void DropDownList::addItem(const std::string& text, const std::string& fontFile, float fontSize) {
    auto* row = ui::Layout::create();
    row->setTouchEnabled(true);
    row->setContentSize(Size(_buttonSize.width, kRowHeight));
    auto* label = ui::Text::create(text, fontFile, fontSize);
    label->setAnchorPoint(Vec2(0.0f, 0.5f));
    label->setPosition(Vec2(10.0f, kRowHeight / 2.0f));
    label->setTag(kRowTextTag);
    label->setTextColor(Color4B(kRowColor));
    row->addChild(label);
    // A new row takes index = the previous row count. It changes neither the label nor
    // _currentIndex.
    _list->pushBackCustomItem(row);
}

ui::Text* DropDownList::rowText(int index) const {
    ui::Widget* row = _list ? _list->getItem(index) : nullptr;
    return row ? dynamic_cast<ui::Text*>(row->getChildByTag(kRowTextTag)) : nullptr;
}

void DropDownList::selectIndex(int index) {
    ui::Text* text = rowText(index);
    if (!text) return;
    // Only the old row is reset to kRowColor. The new row is painted kCurrentRowColor on the next
    // openList.
    if (index != _currentIndex)
        if (ui::Text* old = rowText(_currentIndex)) old->setTextColor(Color4B(kRowColor));
    _currentIndex = index;
    _label->setString(text->getString());
}

std::string DropDownList::getSelectedText() const { return _label ? _label->getString() : std::string(); }

void DropDownList::openList() {
    // The flag makes a second click while the list is open a no-op. Only closeList clears it.
    if (_open) return;
    _button->setHighlighted(true);
    _open = true;
    _list->setVisible(true);
    if (ui::Text* current = rowText(_currentIndex)) current->setTextColor(Color4B(kCurrentRowColor));
}

void DropDownList::closeList() {
    _list->setVisible(false);
    _open = false;
    _button->setHighlighted(false);
}

void DropDownList::onItemClicked(Ref*, int eventType) {
    if (eventType != static_cast<int>(ui::ListView::EventType::ON_SELECTED_ITEM_END)) return;
    // The owner's callback may remove and drop this drop-down, so a reference is held until
    // closeList has run.
    retain();
    const int index = _list->getCurSelectedIndex();
    // A negative index changes nothing, but the list still closes. For example, with current row 0
    // and row 2 chosen: row 0 returns to kRowColor, the label shows row 2's text, _currentIndex
    // becomes 2, and then the callback runs.
    if (index >= 0) {
        if (ui::Text* text = rowText(index)) _label->setString(text->getString());
        if (index != _currentIndex)
            if (ui::Text* old = rowText(_currentIndex)) old->setTextColor(Color4B(kRowColor));
        _currentIndex = index;
        if (changeCallback && callbackTarget) {
            // The callback is copied, so the owner may replace changeCallback while it runs.
            auto callback = changeCallback;
            callback();
        }
    }
    closeList();
    release();
}

void DropDownList::onFocusChanged(Node* widgetLoseFocus, Node*) {
    if (!widgetLoseFocus) return;
    Node* parent = widgetLoseFocus->getParent();
    // Only a direct child of a node named "DropDown", such as its button, label or list, matches.
    // The cast then confirms the node's type before closing.
    if (parent && parent->getName() == "DropDown")
        if (auto* dropDown = dynamic_cast<DropDownList*>(parent)) dropDown->closeList();
}

}  // namespace qv
