/*
 * Implements a scrolling view and a list built on it. ScrollView creates an inner Layout as its
 * real child and forwards child management to it. It moves that container for its own touch drags,
 * for drags handed up from widgets inside it, and for the mouse wheel. Every move ends in
 * clampInner, which keeps the container covering the view. ListView keeps an ordered _items vector
 * beside the inner container's children. Each insertion, removal or margin change calls doLayout,
 * which resizes the container and places every item. Touches handed up from items also set the
 * current selection index and fire the list's callback.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/touch.h"
#include "platform/scene/director.h"

namespace qv::ui {

namespace {

// A drag shorter than this is still a tap on the widget under it.
constexpr float kDragThreshold = 7.0f;
// Points scrolled per wheel notch.
constexpr float kWheelStep = 40.0f;

}  // namespace

// ---------------------------------------------------------------- ScrollView

ScrollView* ScrollView::create() {
    auto* view = new (std::nothrow) ScrollView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ScrollView::init() {
    if (!Layout::init()) return false;
    _inner = Layout::create();
    if (!_inner) return false;
    // Node::addChild is called directly because this class's addChild overrides send children into
    // the inner container, and ListView's into its item list.
    Node::addChild(_inner, 1);
    setClippingEnabled(true);
    setTouchEnabled(true);
    _wheelListener = EventListenerMouse::create();
    _wheelListener->retain();
    // The wheel only scrolls while the view and its ancestors are visible, the view is enabled and
    // the pointer is over it. Each notch moves the container 40 points on y, and scrollBy drops
    // that movement for a horizontal-only view.
    _wheelListener->onMouseScroll = [this](EventMouse* event) {
        if (!isVisible() || !isAncestorsVisible() || !_enabled) return;
        if (!hitTest(event->getLocation())) return;
        scrollBy(Vec2(0.0f, event->getScrollY() * kWheelStep));
    };
    return true;
}

ScrollView::~ScrollView() {
    if (_wheelListener) {
        Director::getInstance()->getEventDispatcher()->removeEventListener(_wheelListener);
        safeRelease(_wheelListener);
    }
}

void ScrollView::onEnter() {
    if (_wheelListener && !_wheelListener->isRegistered())
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_wheelListener, this);
    Layout::onEnter();
}

void ScrollView::setDirection(Direction direction) {
    _direction = direction;
    clampInner();
}

void ScrollView::onSizeChanged() {
    Layout::onSizeChanged();
    if (!_inner) return;
    // Applying the inner size again grows the container to the new view size if it has become
    // smaller than the view, and clamps its position again.
    setInnerContainerSize(_inner->getContentSize());
}

void ScrollView::setInnerContainerSize(const Size& size) {
    if (!_inner) return;
    const Size old = _inner->getContentSize();
    // Each dimension is raised to the view's, so the container always covers the view and the
    // clamp range is never inverted.
    const Size sized(std::max(size.width, _contentSize.width), std::max(size.height, _contentSize.height));
    // Keep what is at the top of the view where it is.
    const float topOffset = _inner->getPositionY() + old.height;
    _inner->setContentSize(sized);
    // A container that had no height is placed with its top at the view's top.
    if (old.height <= 0.0f)
        _inner->setPositionY(_contentSize.height - sized.height);
    else
        _inner->setPositionY(topOffset - sized.height);
    clampInner();
}

void ScrollView::setInnerContainerPosition(const Vec2& position) {
    _inner->setPosition(position);
    clampInner();
}

void ScrollView::clampInner() {
    if (!_inner) return;
    const Size inner = _inner->getContentSize();
    Vec2 p = _inner->getPosition();
    // Positions are clamped to the range from view size minus inner size up to 0. For a view 100
    // high over a container 300 high, y stays between -200 and 0, so neither edge leaves a gap.
    p.x = std::clamp(p.x, std::min(0.0f, _contentSize.width - inner.width), 0.0f);
    p.y = std::clamp(p.y, std::min(0.0f, _contentSize.height - inner.height), 0.0f);
    _inner->setPosition(p);
}

void ScrollView::scrollBy(const Vec2& delta) {
    Vec2 d = delta;
    // BOTH keeps both components, and NONE ignores every drag and wheel scroll.
    if (_direction == Direction::VERTICAL) d.x = 0.0f;
    if (_direction == Direction::HORIZONTAL) d.y = 0.0f;
    if (_direction == Direction::NONE) return;
    _inner->setPosition(_inner->getPosition() + d);
    clampInner();
}

// Top puts the container's top edge at the view's top, at y = view height - inner height. Bottom
// is y 0.
void ScrollView::jumpToTop() { setInnerContainerPosition(Vec2(_inner->getPositionX(), _contentSize.height - _inner->getContentSize().height)); }
void ScrollView::jumpToBottom() { setInnerContainerPosition(Vec2(_inner->getPositionX(), 0.0f)); }
void ScrollView::jumpToLeft() { setInnerContainerPosition(Vec2(0.0f, _inner->getPositionY())); }
void ScrollView::jumpToRight() { setInnerContainerPosition(Vec2(_contentSize.width - _inner->getContentSize().width, _inner->getPositionY())); }

void ScrollView::addChild(Node* child) { addChild(child, child ? child->getLocalZOrder() : 0); }
void ScrollView::addChild(Node* child, int localZOrder) { _inner->addChild(child, localZOrder); }
void ScrollView::addChild(Node* child, int localZOrder, int tag) { _inner->addChild(child, localZOrder, tag); }
void ScrollView::addChild(Node* child, int localZOrder, const std::string& name) {
    _inner->addChild(child, localZOrder, name);
}

void ScrollView::removeChild(Node* child, bool cleanup) {
    // The inner container cannot be removed through the view. Removing any other node is forwarded
    // to the inner container.
    if (child == _inner) return;
    _inner->removeChild(child, cleanup);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup) { _inner->removeAllChildrenWithCleanup(cleanup); }
Node* ScrollView::getChildByTag(int tag) const { return _inner->getChildByTag(tag); }
Node* ScrollView::getChildByName(const std::string& name) const { return _inner->getChildByName(name); }
const std::vector<Node*>& ScrollView::getChildren() const { return _inner->getChildren(); }

bool ScrollView::onTouchBegan(Touch* touch, Event* event) {
    // The base class does the hit test, and only a touch it accepts resets the drag state.
    const bool hit = Widget::onTouchBegan(touch, event);
    if (hit) {
        _touchStart = touch->getLocation();
        _dragging = false;
    }
    return hit;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event) {
    Widget::onTouchMoved(touch, event);
    // A drag starts once the touch is more than 7 points from where it began, and it lasts until
    // the touch ends. Only the current move's delta scrolls, so the first 7 points are not
    // replayed.
    if (!_dragging && touch->getLocation().distance(_touchStart) > kDragThreshold) _dragging = true;
    if (_dragging) scrollBy(touch->getDelta());
}

void ScrollView::onTouchEnded(Touch* touch, Event* event) {
    Widget::onTouchEnded(touch, event);
    _dragging = false;
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event) {
    Widget::onTouchCancelled(touch, event);
    _dragging = false;
}

// Touches on widgets inside the view arrive here. The same drag detection as the view's own
// handlers runs, so a drag that starts on a button still scrolls.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    switch (event) {
        case TouchEventType::BEGAN:
            _touchStart = touch->getLocation();
            _dragging = false;
            break;
        case TouchEventType::MOVED:
            if (!_dragging && touch->getLocation().distance(_touchStart) > kDragThreshold) _dragging = true;
            if (_dragging) {
                // A drag is not a tap: the widget it started on raises no click.
                if (sender != this) sender->setHighlighted(false);
                scrollBy(touch->getDelta());
            }
            break;
        case TouchEventType::ENDED:
        case TouchEventType::CANCELED:
            _dragging = false;
            break;
    }
}

void ScrollView::copySpecialProperties(Widget* model) {
    Layout::copySpecialProperties(model);
    auto* view = dynamic_cast<ScrollView*>(model);
    if (!view) return;
    _direction = view->_direction;
    _bounce = view->_bounce;
    setInnerContainerSize(view->getInnerContainerSize());
}

void ScrollView::copyClonedWidgetChildren(Widget* model) {
    // The model's getChildren gives its inner container's children, or its items for a list view.
    // The virtual addChild places each clone in this view's inner container or item list, so no
    // clone lands beside _inner.
    for (Node* child : model->getChildren())
        if (auto* w = dynamic_cast<Widget*>(child))
            if (Widget* c = w->clone()) addChild(c, c->getLocalZOrder());
}

// ---------------------------------------------------------------- ListView

ListView* ListView::create() {
    auto* view = new (std::nothrow) ListView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ListView::init() {
    if (!ScrollView::init()) return false;
    setDirection(Direction::VERTICAL);
    return true;
}

ListView::~ListView() { safeRelease(_model); }

void ListView::setItemModel(Widget* model) {
    // A null model or the current model is ignored. The new model is retained before the old one
    // is released.
    if (!model || model == _model) return;
    model->retain();
    safeRelease(_model);
    _model = model;
}

void ListView::insertItem(Node* item, int index, int localZOrder) {
    // Null items and nodes that already have a parent are ignored. The index is clamped, so with 5
    // items an index of 9 appends and an index of -2 inserts at the front.
    if (!item || item->getParent()) return;
    index = std::clamp(index, 0, static_cast<int>(_items.size()));
    _items.insert(_items.begin() + index, item);
    // The inner container is the node's parent. _items only records the order that doLayout uses.
    _inner->addChild(item, localZOrder);
    doLayout();
}

void ListView::pushBackDefaultItem() {
    if (_model) insertItem(_model->clone(), static_cast<int>(_items.size()), 0);
}

void ListView::insertDefaultItem(int index) {
    if (_model) insertItem(_model->clone(), index, 0);
}

void ListView::pushBackCustomItem(Widget* item) { insertItem(item, static_cast<int>(_items.size()), 0); }
void ListView::insertCustomItem(Widget* item, int index) { insertItem(item, index, 0); }

void ListView::addChild(Node* child) { addChild(child, child ? child->getLocalZOrder() : 0); }
// Every addChild form appends a new item, and the tag and name forms set the tag or name on the
// child first.
void ListView::addChild(Node* child, int localZOrder) { insertItem(child, static_cast<int>(_items.size()), localZOrder); }
void ListView::addChild(Node* child, int localZOrder, int tag) {
    if (child) child->setTag(tag);
    addChild(child, localZOrder);
}
void ListView::addChild(Node* child, int localZOrder, const std::string& name) {
    if (child) child->setName(name);
    addChild(child, localZOrder);
}

void ListView::removeChild(Node* child, bool cleanup) {
    auto it = std::find(_items.begin(), _items.end(), child);
    if (it == _items.end()) return;
    const int index = static_cast<int>(it - _items.begin());
    _items.erase(it);
    // The selection index follows its item. With item 3 selected, removing item 1 makes it 2.
    // Removing the selected item sets the index to -1.
    if (_curSelectedIndex == index) _curSelectedIndex = -1;
    else if (_curSelectedIndex > index) --_curSelectedIndex;
    _inner->removeChild(child, cleanup);
    doLayout();
}

void ListView::removeAllChildrenWithCleanup(bool cleanup) {
    _items.clear();
    _curSelectedIndex = -1;
    _inner->removeAllChildrenWithCleanup(cleanup);
    doLayout();
}

void ListView::removeLastItem() {
    if (!_items.empty()) removeChild(_items.back());
}

void ListView::removeItem(int index) {
    if (index >= 0 && index < static_cast<int>(_items.size())) removeChild(_items[static_cast<std::size_t>(index)]);
}

void ListView::removeAllItems() { removeAllChildren(); }

Widget* ListView::getItem(int index) const {
    if (index < 0 || index >= static_cast<int>(_items.size())) return nullptr;
    // An item that is not a widget comes back as null here and is left out by getItems.
    return dynamic_cast<Widget*>(_items[static_cast<std::size_t>(index)]);
}

std::vector<Widget*> ListView::getItems() const {
    std::vector<Widget*> items;
    for (Node* n : _items)
        if (auto* w = dynamic_cast<Widget*>(n)) items.push_back(w);
    return items;
}

int ListView::getIndex(Widget* item) const {
    auto it = std::find(_items.begin(), _items.end(), item);
    return it == _items.end() ? -1 : static_cast<int>(it - _items.begin());
}

void ListView::setItemsMargin(float margin) {
    _itemMargin = margin;
    doLayout();
}

void ListView::doLayout() {
    if (!_inner) return;
    const bool vertical = _direction != Direction::HORIZONTAL;
    float total = 0.0f;
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const Size s = _items[i]->getBoundingBox().size;
        // total is the sum of the item extents plus one margin between each pair of neighbours.
        // Three items 50 high with a margin of 10 give 170.
        total += (vertical ? s.height : s.width) + (i > 0 ? _itemMargin : 0.0f);
    }
    const Size inner = vertical ? Size(_contentSize.width, total) : Size(total, _contentSize.height);
    // setInnerContainerSize raises this to at least the view size and keeps the top edge in place,
    // so the items are then stacked from the container's top.
    setInnerContainerSize(inner);
    const Size sized = _inner->getContentSize();
    float cursor = vertical ? sized.height : 0.0f;
    for (Node* item : _items) {
        const Size s = item->getContentSize();
        const float w = s.width * item->getScaleX(), h = s.height * item->getScaleY();
        const Vec2 a = item->getAnchorPoint();
        if (vertical) {
            // The anchor offset places each item's box just under the cursor. In a container 300
            // high, an item 50 high with anchor 0.5 goes to y 275, and with a margin of 10 the
            // next one starts at 240.
            item->setPosition(Vec2(a.x * w, cursor - h + a.y * h));
            cursor -= h + _itemMargin;
        } else {
            item->setPosition(Vec2(cursor + a.x * w, sized.height - h + a.y * h));
            cursor += w + _itemMargin;
        }
    }
}

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) {
    ScrollView::interceptTouchEvent(event, sender, touch);
    // Scrolling runs first. Moves, and every event while touch is disabled, stop here, so only
    // BEGAN, ENDED and CANCELED reach the selection logic.
    if (!_touchEnabled || event == TouchEventType::MOVED) return;
    // The walk goes up from the touched widget to the ancestor that sits directly in the inner
    // container, so a touch on a button inside a row selects the row. If no ancestor is found, the
    // index stays as it was.
    for (Widget* w = sender; w; w = w->getWidgetParent()) {
        if (w->getParent() == _inner) {
            _curSelectedIndex = getIndex(w);
            break;
        }
    }
    // A drag that unhighlighted the sender during MOVED suppresses the event here, so scrolling
    // across an item does not choose it.
    if (sender->isHighlighted()) selectedItemEvent(event);
}

void ListView::selectedItemEvent(TouchEventType event) {
    if (!_listViewCallback) return;
    // The callback is copied and the list retained for the call, so the callback may replace the
    // listener or remove the list.
    auto callback = _listViewCallback;
    retain();
    callback(this, event == TouchEventType::BEGAN ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END);
    release();
}

void ListView::copySpecialProperties(Widget* model) {
    ScrollView::copySpecialProperties(model);
    auto* view = dynamic_cast<ListView*>(model);
    if (!view) return;
    // The clone shares the same model widget, retained once more, and the same callback.
    setItemModel(view->_model);
    _listViewCallback = view->_listViewCallback;
}

}  // namespace qv::ui
