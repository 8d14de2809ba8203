#pragma once
// A drop-down selector: a button showing the current choice that opens a list of text
// rows below it. Choosing a row (the list's selection-end event) makes it current, tells
// the owner (also when it already was current) and closes the list. Closing happens in
// one place, closeList, whatever closes it: a chosen row, or the focus leaving one of the
// widget's own widgets (a click elsewhere). A second click on the button while open does
// nothing. The node is named "DropDown"; that is how the focus rule finds it.

#include <functional>
#include <string>

#include "platform/math/color.h"
#include "platform/scene/layer.h"

namespace qv {

class EventListenerFocus;
class Label;
namespace ui {
class Button;
class ListView;
class Text;
}  // namespace ui

class DropDownList : public Layer {
public:
    static DropDownList* create(const std::string& text, const std::string& normalImage,
                                const std::string& selectedImage);
    virtual bool initWithImages(const std::string& text, const std::string& normalImage,
                                const std::string& selectedImage);
    ~DropDownList() override;

    // The owner's change callback and its target (not owned), written after creation.
    Ref* callbackTarget = nullptr;
    std::function<void()> changeCallback;

    void addItem(const std::string& text, const std::string& fontFile, float fontSize);
    // Makes row index current without telling the owner; nothing for a row that does not exist.
    void selectIndex(int index);
    std::string getSelectedText() const;
    int getCurrentIndex() const { return _currentIndex; }
    bool isOpen() const { return _open; }

    void openList();
    void closeList();
    void onItemClicked(Ref* list, int eventType);
    void onFocusChanged(Node* widgetLoseFocus, Node* widgetGetFocus);

    ui::ListView* getList() const { return _list; }
    ui::Button* getButton() const { return _button; }
    Label* getLabel() const { return _label; }
    // The text widget of row index, or null.
    ui::Text* rowText(int index) const;

    static const Color4B kLabelColor;
    static const Color3B kRowColor;
    static const Color3B kCurrentRowColor;

protected:
    DropDownList() = default;

    ui::ListView* _list = nullptr;  // children
    Label* _label = nullptr;
    ui::Button* _button = nullptr;
    bool _open = false;
    int _currentIndex = 0;
    Size _buttonSize;
    EventListenerFocus* _focusListener = nullptr;  // registered with the dispatcher
};

}  // namespace qv
