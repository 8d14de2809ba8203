#pragma once
// ui::ScrollView: a clipping layout whose children live in an inner container that can be
// larger than the view and is moved to scroll. Children added to the view go into the
// inner container, and the view's child look-ups (getChildren, by name, by tag) answer
// for the inner container's children.
//
// Scrolling: dragging a touch (on the view or on a widget inside it: those hand their
// touches up through interceptTouchEvent) moves the inner container; once a drag passes a
// few points the widget it started on is no longer highlighted, so it raises no click.
// The mouse wheel over the view scrolls it too. The inner container never leaves a gap.
//
// ui::ListView: a scroll view whose items (widgets) are stacked from the top (vertical)
// or the left (horizontal) with a margin between them. A touch on an item (or on a widget
// inside one) makes that item the current selection and raises the selection events:
// 0 (selection start) on BEGAN and 1 (selection end) on ENDED and CANCELED, each only
// while the touched widget is highlighted. Subclasses override interceptTouchEvent to
// change that.

#include <functional>
#include <vector>

#include "platform/ui/layout.h"

namespace qv {
class EventListenerMouse;
}

namespace qv::ui {

class ScrollView : public Layout {
public:
    enum class Direction { NONE, VERTICAL, HORIZONTAL, BOTH };

    static ScrollView* create();
    bool init() override;
    ~ScrollView() override;

    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    Layout* getInnerContainer() const { return _inner; }
    // Never smaller than the view.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const { return _inner->getContentSize(); }
    // The inner container's position (its bottom-left corner in the view).
    void setInnerContainerPosition(const Vec2& position);
    Vec2 getInnerContainerPosition() const { return _inner->getPosition(); }
    void jumpToTop();
    void jumpToBottom();
    void jumpToLeft();
    void jumpToRight();
    void scrollToTop(float, bool) { jumpToTop(); }
    void scrollToBottom(float, bool) { jumpToBottom(); }
    void setBounceEnabled(bool enabled) { _bounce = enabled; }
    void setScrollBarEnabled(bool enabled) { _scrollBar = enabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertia = enabled; }

    // ---- children go to the inner container ----
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;
    const std::vector<Node*>& getChildren() const override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    void onEnter() override;

protected:
    ScrollView() = default;
    void onSizeChanged() override;
    void scrollBy(const Vec2& delta);
    void clampInner();
    Widget* createCloneInstance() override { return ScrollView::create(); }
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    Layout* _inner = nullptr;  // a real child of the view
    Direction _direction = Direction::VERTICAL;
    bool _bounce = false, _scrollBar = true, _inertia = true;
    bool _dragging = false;
    Vec2 _touchStart;
    EventListenerMouse* _wheelListener = nullptr;  // retained
};

class ListView : public ScrollView {
public:
    enum class EventType { ON_SELECTED_ITEM_START = 0, ON_SELECTED_ITEM_END = 1 };
    using ccListViewCallback = std::function<void(Ref*, EventType)>;

    static ListView* create();
    bool init() override;
    ~ListView() override;

    // The model that pushBackDefaultItem and insertDefaultItem clone (retained).
    void setItemModel(Widget* model);
    Widget* getItemModel() const { return _model; }
    void pushBackDefaultItem();
    void insertDefaultItem(int index);
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, int index);
    void removeLastItem();
    void removeItem(int index);
    void removeAllItems();
    Widget* getItem(int index) const;
    std::vector<Widget*> getItems() const;
    // The item's index, -1 for a widget that is not an item.
    int getIndex(Widget* item) const;
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemMargin; }
    int getCurSelectedIndex() const { return _curSelectedIndex; }
    void setCurSelectedIndex(int index) { _curSelectedIndex = index; }
    void addEventListener(const ccListViewCallback& callback) { _listViewCallback = callback; }
    // Items take the list's layout; nothing to adjust here.
    void remedyLayoutParameter(Widget*) {}
    void doLayout() override;

    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    // Raises selection start (BEGAN) or selection end (ENDED, CANCELED).
    void selectedItemEvent(TouchEventType event);

    // Adding a child appends it as the last item; removing one removes the item.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // The items in list order.
    const std::vector<Node*>& getChildren() const override { return _items; }

protected:
    ListView() = default;
    Widget* createCloneInstance() override { return ListView::create(); }
    void copySpecialProperties(Widget* model) override;

    void insertItem(Node* item, int index, int localZOrder);

    std::vector<Node*> _items;  // list order; owned by the inner container
    Widget* _model = nullptr;
    int _curSelectedIndex = -1;
    ccListViewCallback _listViewCallback;
};

}  // namespace qv::ui
