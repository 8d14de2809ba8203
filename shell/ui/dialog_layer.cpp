#include "shell/ui/dialog_layer.h"

#include <algorithm>
#include <new>

#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/scene/director.h"
#include "platform/scene/glview.h"
#include "platform/scene/keyboard.h"
#include "platform/text/label.h"
#include "platform/ui/image_view.h"
#include "platform/ui/menu.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_draw.h"
#include "platform/ui/widget.h"

namespace qv {

namespace {

constexpr const char* kDialogFont = "fonts/Yuanti.ttf";
constexpr float kMinMenuButtonWidth = 100.0f, kMinMenuButtonHeight = 36.0f;

template <class T>
void replaceRetained(T*& slot, T* value) {
    if (slot == value) return;
    safeRetain(value);
    safeRelease(slot);
    slot = value;
}

}  // namespace

DialogLayer::DialogLayer() {
    // Keys typed while a dialog is up are the dialog's, never the screen's behind it.
    keyboard::claim(this);
    Director* director = Director::getInstance();
    _placedForWidth = director->getVisibleSize().width;
    // Heard only while the dialog is on stage; a dialog made and placed in one frame is
    // placed for the width of that frame.
    auto* listener = EventListenerCustom::create(GLView::EVENT_WINDOW_RESIZED, [this](EventCustom*) {
        const float width = Director::getInstance()->getVisibleSize().width;
        const float dx = width - _placedForWidth;
        _placedForWidth = width;
        if (dx != 0.0f) onVisibleWidthChanged(dx);
    });
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    // Escape cancels the topmost dialog on screen; while a field holds the keyboard the
    // field takes it instead (its typing is undone).
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this](KeyCode code, Event* event) {
        if (code != KeyCode::KEY_ESCAPE || !isVisible() || IMEDispatcher::getInstance()->getAttached()) return;
        event->stopPropagation();
        retain();  // cancelling removes the dialog
        onEscape();
        release();
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
}

namespace {
// The shown button (a widget or a menu item) under node that gives this answer.
Node* answerButton(Node* node, DialogAnswer answer) {
    for (Node* child : node->getChildren()) {
        if (!child->isVisible()) continue;
        if (dialogAnswerOf(child) == answer) return child;
        if (Node* found = answerButton(child, answer)) return found;
    }
    return nullptr;
}
}  // namespace

void DialogLayer::onEscape() {
    // Cancel, else Close; a notice whose only button is OK is dismissed by it.
    Node* button = answerButton(this, DialogAnswer::Cancel);
    if (!button) button = answerButton(this, DialogAnswer::Close);
    if (!button && !answerButton(this, DialogAnswer::Save) && !answerButton(this, DialogAnswer::Send) &&
        !answerButton(this, DialogAnswer::Export))
        button = answerButton(this, DialogAnswer::Ok);
    pressButton(button);
}

void DialogLayer::pressButton(Node* button) {
    if (!button) return;
    // As the person's press would: through the widget's own listeners, or the menu's.
    if (auto* widget = dynamic_cast<ui::Widget*>(button)) widget->click();
    else onDialogButton(button);
}

void DialogLayer::onVisibleWidthChanged(float dx) { setPosition(getPosition() + Vec2(dx / 2.0f, 0.0f)); }

void DialogLayer::draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) {
    Layer::draw(renderer, transform, flags);
    _veilCommand.init(_globalZOrder, transform, this);
    _veilCommand.func = [] {
        Director* director = Director::getInstance();
        const Vec2 origin = director->getVisibleOrigin();
        const Size size = director->getVisibleSize();
        // In world points, whatever the dialog's own place.
        uidraw::drawColorRect(Mat4::IDENTITY, Rect(origin.x, origin.y, size.width, size.height),
                              Color4F(0.0f, 0.0f, 0.0f, kVeilOpacity));
    };
    renderer.addCommand(&_veilCommand);
}

DialogLayer* DialogLayer::create(const std::string& background, const Size& size) {
    auto* dialog = new (std::nothrow) DialogLayer();
    if (dialog && dialog->initWithBackground(background, size)) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool DialogLayer::initWithBackground(const std::string& background, const Size& size) {
    if (!Layer::init()) return false;
    if (!background.empty()) setBackground(ui::ImageView::create(background));
    setContentSize(size);
    Menu* menu = Menu::create();
    if (!menu) return false;
    menu->setPosition(Vec2::ZERO);
    setMenu(menu);
    attachModalTouch();
    return true;
}

DialogLayer::~DialogLayer() {
    keyboard::release(this);
    safeRelease(_menu);
    safeRelease(_background);
    safeRelease(_contentLabel);
    safeRelease(_titleLabel);
}

void DialogLayer::setMenu(Menu* menu) { replaceRetained(_menu, menu); }
void DialogLayer::setBackground(ui::ImageView* background) { replaceRetained(_background, background); }
void DialogLayer::setTitleLabel(Label* label) { replaceRetained(_titleLabel, label); }
void DialogLayer::setContentLabel(Label* label) { replaceRetained(_contentLabel, label); }

void DialogLayer::attachModalTouch() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    // The wheel belongs to the dialog as well: lists inside it scroll (they hear the wheel
    // first), the view behind it does not zoom.
    auto* wheel = EventListenerMouse::create();
    wheel->onMouseScroll = [this](EventMouse* e) {
        if (isVisible()) e->stopPropagation();
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(wheel, this);
}

bool DialogLayer::onTouchBegan(Touch*, Event*) { return isVisible(); }

void DialogLayer::onTouchEnded(Touch*, Event* event) {
    if (event) event->stopPropagation();
}

void DialogLayer::setTitleText(int fontSize, const Color3B& color, const std::string& text) {
    Label* label = ui::createUiLabel(text, kDialogFont, static_cast<float>(fontSize));
    if (!label) return;
    label->setTextColor(Color4B(color));
    setTitleLabel(label);
}

void DialogLayer::setMessageText(int fontSize, int offsetX, int offsetY, const Color3B& color,
                                 const std::string& text) {
    Label* label = ui::createUiLabel(text, kDialogFont, static_cast<float>(fontSize));
    if (!label) return;
    label->setDimensions(static_cast<float>(fontSize) * 20.0f, 0.0f);
    label->setTextColor(Color4B(color));
    setContentLabel(label);
    _contentOffsetX = offsetX;
    _contentOffsetY = offsetY;
}

bool DialogLayer::addMenuButton(const std::string& normal, const std::string& selected, const std::string& title,
                                DialogAnswer answer) {
    Director* director = Director::getInstance();
    MenuItemImage* item = MenuItemImage::create(normal, selected, [this](Ref* sender) { onDialogButton(sender); });
    if (!item || !_menu) return true;
    item->setTag(dialogTag(answer));
    const Size win = director->getWinSize();
    item->setPosition(Vec2(win.width / 2.0f, win.height / 2.0f));
    item->setScale(director->getContentScaleFactor());
    if (Label* label = ui::createUiLabel(title, kDialogFont, 16.0f)) {
        label->setTextColor(Color4B::WHITE);
        // The button image is small: the button grows to hold its title whole (white on the
        // dialog's light background, a title wider than the image would lose its ends).
        const Size image = item->getContentSize();
        const Size wanted(std::max({image.width, kMinMenuButtonWidth, label->getContentSize().width + 32.0f}),
                          std::max(image.height, kMinMenuButtonHeight));
        if (wanted.width > image.width || wanted.height > image.height) item->setItemSize(wanted);
        const Size s = item->getContentSize();
        label->setPosition(Vec2(s.width / 2.0f, s.height / 2.0f));
        item->addChild(label);
    }
    _menu->addChild(item, 10);
    return true;
}

DialogAnswer dialogAnswerOf(const Ref* button) {
    const auto* node = dynamic_cast<const Node*>(button);
    if (!node) return DialogAnswer::None;
    const int tag = node->getTag();
    if (tag < dialogTag(DialogAnswer::Ok) || tag > dialogTag(DialogAnswer::DontSave)) return DialogAnswer::None;
    return static_cast<DialogAnswer>(tag);
}

void DialogLayer::notifyOwner(Ref* sender) {
    IMEDispatcher::getInstance()->detachAll();
    if (callback && callbackTarget) {
        Callback call = callback;  // the owner may replace it while it runs
        call(dialogAnswerOf(sender));
    }
}

void DialogLayer::onDialogButton(Ref* sender) {
    retain();  // the owner may drop its own reference in the callback
    notifyOwner(sender);
    removeFromParentAndCleanup(true);
    release();
}

void DialogLayer::onEnter() {
    Layer::onEnter();
    Director* director = Director::getInstance();
    const Size win = director->getWinSize();
    const float s = director->getContentScaleFactor();
    const Vec2 centre(win.width / 2.0f, win.height / 2.0f);

    // The dialog's size: the background's when there is one, else the layer's own. A
    // dialog with neither has size zero and its buttons sit on the centre line.
    Size dialog = getContentSize();
    if (_background) {
        _background->setPosition(centre);
        _background->setScale(s);
        const Size b = _background->getContentSize();
        dialog = Size(b.width * s, b.height * s);
        if (!_background->getParent()) {
            if (getContentSize().width == 0.0f && getContentSize().height == 0.0f)
                addChild(_background, 0, 0);
            else
                addChild(_background, 0);
        }
    }
    if (_menu && !_menu->getParent()) addChild(_menu);
    if (_menu) {
        // Menu items only; a title label on an item is the item's own child.
        std::vector<Node*> items;
        for (Node* child : _menu->getChildren())
            if (dynamic_cast<MenuItem*>(child)) items.push_back(child);
        const float n = static_cast<float>(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float x = win.width / 2.0f - dialog.width / 2.0f + static_cast<float>(i + 1) * dialog.width / (n + 1.0f);
            items[i]->setPosition(Vec2(x, win.height / 2.0f - dialog.height * 0.36f));
        }
    }
    if (_titleLabel) {
        _titleLabel->setAnchorPoint(Vec2(0.5f, 1.0f));
        _titleLabel->setPosition(centre + Vec2(0.0f, dialog.height / 2.0f - 5.0f));
        _titleLabel->setAlignment(TextHAlignment::CENTER, _titleLabel->getVerticalAlignment());
        if (!_titleLabel->getParent()) addChild(_titleLabel);
    }
    if (_contentLabel) {
        _contentLabel->setPosition(centre + Vec2(0.0f, 20.0f));
        _contentLabel->setAlignment(TextHAlignment::LEFT, _contentLabel->getVerticalAlignment());
        if (!_contentLabel->getParent()) addChild(_contentLabel);
    }
}

}  // namespace qv
