#pragma once
// Menu and its image items (the code-built dialog buttons).
//
// Menu: a layer-sized node whose swallowing touch listener finds the visible, enabled
// item under a touch (the last added first among overlapping ones). The item is selected
// while the touch stays on it and activated (its callback) when the touch ends on it.
//
// MenuItemImage: a normal, a selected and a disabled image; the normal image gives its
// size. A missing image leaves the item its previous size (zero at first), so callers
// give items without artwork a size themselves.

#include <functional>
#include <string>

#include "platform/scene/layer.h"
#include "platform/scene/node.h"

namespace qv {

class EventListenerTouchOneByOne;
class Sprite;

class MenuItem : public Node {
public:
    using ccMenuCallback = std::function<void(Ref*)>;

    bool initWithCallback(const ccMenuCallback& callback);
    virtual void activate();
    virtual void selected() { _selected = true; }
    virtual void unselected() { _selected = false; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    bool isSelected() const { return _selected; }
    void setCallback(const ccMenuCallback& callback) { _callback = callback; }
    Rect rect() const;

protected:
    MenuItem() = default;
    ccMenuCallback _callback;
    bool _enabled = true;
    bool _selected = false;
};

class MenuItemImage : public MenuItem {
public:
    static MenuItemImage* create(const std::string& normal, const std::string& selected,
                                 const ccMenuCallback& callback);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled,
                                 const ccMenuCallback& callback);
    bool initWithImages(const std::string& normal, const std::string& selected, const std::string& disabled,
                        const ccMenuCallback& callback);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    // Stretches the item and its images to size (nine-slice: the corners keep their size),
    // so that a title wider than the image still lies on the button.
    void setItemSize(const Size& size);
    Sprite* getNormalImage() const { return _normal; }
    Sprite* getSelectedImage() const { return _selectedImage; }
    Sprite* getDisabledImage() const { return _disabled; }
    // Which image shows: 0 normal, 1 selected, 2 disabled.
    int getShownImage() const { return _shown; }

protected:
    MenuItemImage() = default;
    void updateImages();

    Sprite* _normal = nullptr;  // children (negative z, below a title)
    Sprite* _selectedImage = nullptr;
    Sprite* _disabled = nullptr;
    int _shown = 0;
};

class Menu : public Layer {
public:
    static Menu* create();
    bool init() override;
    ~Menu() override;

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void onEnter() override;
    void onExit() override;

protected:
    Menu() = default;
    MenuItem* itemForTouch(Touch* touch) const;

    bool _enabled = true;
    MenuItem* _selectedItem = nullptr;  // retained while a touch is on it
    EventListenerTouchOneByOne* _listener = nullptr;  // retained
};

}  // namespace qv
