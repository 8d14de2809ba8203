/*
 * Implements menu items and the touch-driven menu that holds them. A touch that begins on an item
 * makes it the retained _selectedItem and selects it. Later moves switch its selected look off and
 * on as the touch leaves and returns. A touch that ends on the same item unselects it and calls
 * activate, which runs the item's callback. MenuItemImage shows one of its three child images, and
 * updateImages chooses it again after every selection or enabled change.
 */
#include "platform/ui/menu.h"

#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/touch.h"
#include "platform/scene/director.h"
#include "platform/ui/sprite.h"

namespace qv {

// ---------------------------------------------------------------- MenuItem

bool MenuItem::initWithCallback(const ccMenuCallback& callback) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setCascadeOpacityEnabled(true);
    _callback = callback;
    return true;
}

void MenuItem::activate() {
    if (!_enabled || !_callback) return;
    // The callback is copied and the item retained for the call, so the callback may replace the
    // item's callback or remove the item without destroying the code that is running.
    auto callback = _callback;
    retain();
    callback(this);
    release();
}

Rect MenuItem::rect() const { return getBoundingBox(); }

// ---------------------------------------------------------------- MenuItemImage

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const ccMenuCallback& callback) {
    return create(normal, selected, "", callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, const ccMenuCallback& callback) {
    auto* item = new (std::nothrow) MenuItemImage();
    if (item && item->initWithImages(normal, selected, disabled, callback)) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

bool MenuItemImage::initWithImages(const std::string& normal, const std::string& selected,
                                   const std::string& disabled, const ccMenuCallback& callback) {
    if (!MenuItem::initWithCallback(callback)) return false;
    // Nine-slice images, drawn whole until setItemSize stretches them.
    auto image = [](const std::string& file) -> Sprite* {
        ui::Scale9Sprite* sprite = ui::Scale9Sprite::create(file);
        if (sprite) sprite->setScale9Enabled(false);
        return sprite;
    };
    _normal = image(normal);
    _selectedImage = image(selected);
    _disabled = image(disabled);
    // All three sprites must be created or initialisation fails, and create then deletes the item.
    if (!_normal || !_selectedImage || !_disabled) return false;
    // The normal image sets the item's size. Every image is centred on it at z -1, so children
    // added later at z 0 or above, such as a title, draw over them.
    const Size size = _normal->getContentSize();
    for (Sprite* s : {_normal, _selectedImage, _disabled}) {
        s->setAnchorPoint(Vec2(0.5f, 0.5f));
        s->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
        addChild(s, -1);
    }
    setContentSize(size);
    updateImages();
    return true;
}

void MenuItemImage::setItemSize(const Size& size) {
    setContentSize(size);
    for (Sprite* s : {_normal, _selectedImage, _disabled}) {
        if (auto* nine = dynamic_cast<ui::Scale9Sprite*>(s)) nine->setScale9Enabled(true);
        // Only images that have a texture are resized, but each one is re-centred on the new size.
        if (s->getTexture()) s->setContentSize(size);
        s->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
    }
}

void MenuItemImage::updateImages() {
    // Disabled takes precedence over selected, and each falls back to the normal image when its
    // sprite has no texture: a disabled item whose disabled sprite lacks a texture shows the
    // normal image.
    int shown = 0;
    if (!_enabled && _disabled->getTexture())
        shown = 2;
    else if (_enabled && _selected && _selectedImage->getTexture())
        shown = 1;
    _shown = shown;
    _normal->setVisible(shown == 0);
    _selectedImage->setVisible(shown == 1);
    _disabled->setVisible(shown == 2);
}

void MenuItemImage::selected() {
    MenuItem::selected();
    updateImages();
}

void MenuItemImage::unselected() {
    MenuItem::unselected();
    updateImages();
}

void MenuItemImage::setEnabled(bool enabled) {
    MenuItem::setEnabled(enabled);
    updateImages();
}

// ---------------------------------------------------------------- Menu

Menu* Menu::create() {
    auto* menu = new (std::nothrow) Menu();
    if (menu && menu->init()) {
        menu->autorelease();
        return menu;
    }
    delete menu;
    return nullptr;
}

bool Menu::init() {
    if (!Layer::init()) return false;
    // The listener is retained and only built here. It is registered in onEnter, bound to this
    // node's scene-graph priority, and removed in the destructor.
    _listener = EventListenerTouchOneByOne::create();
    _listener->retain();
    _listener->setSwallowTouches(true);
    _listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    _listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    _listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    _listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    return true;
}

Menu::~Menu() {
    safeRelease(_selectedItem);
    if (_listener) {
        Director::getInstance()->getEventDispatcher()->removeEventListener(_listener);
        safeRelease(_listener);
    }
}

void Menu::onEnter() {
    // The isRegistered check keeps a menu that leaves and re-enters the scene from being
    // registered twice.
    if (_listener && !_listener->isRegistered())
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_listener, this);
    Layer::onEnter();
}

void Menu::onExit() {
    // Leaving the scene in the middle of a touch drops the selection, so the item is not left
    // drawn selected and retained.
    if (_selectedItem) {
        _selectedItem->unselected();
        safeRelease(_selectedItem);
    }
    Layer::onExit();
}

MenuItem* Menu::itemForTouch(Touch* touch) const {
    const std::vector<Node*>& children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        // The touch is converted into the item's own space and tested against (0, 0, width,
        // height), so the item's position, anchor and scale are handled by the conversion.
        const Vec2 local = item->convertToNodeSpace(touch->getLocation());
        const Size s = item->getContentSize();
        if (Rect(0.0f, 0.0f, s.width, s.height).containsPoint(local)) return item;
    }
    return nullptr;
}

bool Menu::onTouchBegan(Touch* touch, Event*) {
    // Only one touch is handled at a time. A second touch while an item is held is refused, as is
    // any touch while the menu or one of its ancestors is hidden. Returning true claims the touch
    // for the later callbacks.
    if (!_enabled || _selectedItem) return false;
    for (const Node* n = this; n; n = n->getParent())
        if (!n->isVisible()) return false;
    MenuItem* item = itemForTouch(touch);
    if (!item) return false;
    // The item stays retained while it is _selectedItem. The release comes in onTouchEnded,
    // onTouchCancelled or onExit.
    item->retain();
    _selectedItem = item;
    item->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*) {
    MenuItem* item = itemForTouch(touch);
    // Coming back onto the held item selects it again. A touch that moves onto a different item
    // never selects that item.
    if (item == _selectedItem) {
        if (item && !item->isSelected()) item->selected();
        return;
    }
    // Off the item: it shows unselected until the touch comes back.
    if (_selectedItem) _selectedItem->unselected();
}

void Menu::onTouchEnded(Touch* touch, Event*) {
    MenuItem* item = _selectedItem;
    // _selectedItem is cleared before activate runs, so the callback sees an idle menu. The item
    // is activated only if the touch ends on it.
    _selectedItem = nullptr;
    if (!item) return;
    item->unselected();
    if (itemForTouch(touch) == item) item->activate();
    item->release();
}

void Menu::onTouchCancelled(Touch*, Event*) {
    if (!_selectedItem) return;
    _selectedItem->unselected();
    safeRelease(_selectedItem);
}

}  // namespace qv
