#pragma once
// Typed binding of a screen's or dialog's controls to the nodes of its layout file.
//
// A screen names the controls it needs once; a node that is missing, or that is not the
// kind the screen expects, ends the binding with a LayoutError naming the node, its
// parent and the kind wanted, so that a renamed node in a layout or a typo in the code
// fails the first test that opens the screen instead of leaving a button that does
// nothing. Nodes that a layout may leave out on purpose are looked up with `optionalNode`.

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/scene/node.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "platform/ui/widget.h"
#include "shell/word_table.h"

namespace qv {

class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace layout {

// The child `name` of `parent` as a T; throws LayoutError when there is none or it is
// another kind of node.
template <class T>
T& need(Node* parent, const char* name) {
    if (!parent) throw LayoutError(std::string("layout: no parent to look up \"") + name + "\" in");
    Node* node = parent->getChildByName(name);
    if (!node)
        throw LayoutError("layout: \"" + parent->getName() + "\" has no node \"" + name + "\"");
    T* typed = dynamic_cast<T*>(node);
    if (!typed)
        throw LayoutError("layout: node \"" + std::string(name) + "\" under \"" + parent->getName() +
                          "\" is not of the kind the screen needs");
    return *typed;
}

// The child `name` of `parent` as a T, or null: for nodes a layout may leave out.
template <class T>
T* optionalNode(Node* parent, const char* name) {
    return parent ? dynamic_cast<T*>(parent->getChildByName(name)) : nullptr;
}

// The widget `name` calls `handler` when clicked.
inline ui::Widget& onClick(Node* parent, const char* name, std::function<void(Ref*)> handler) {
    ui::Widget& widget = need<ui::Widget>(parent, name);
    widget.addClickEventListener(std::move(handler));
    return widget;
}

// The button `name` shows the word `word` of the word table in the current language.
inline ui::Button& setTitleWord(Node* parent, const char* name, const char* word) {
    ui::Button& button = need<ui::Button>(parent, name);
    button.setTitleText(lookupWord(word));
    return button;
}

// The text `name` shows the word `word` of the word table in the current language.
inline ui::Text& setCaptionWord(Node* parent, const char* name, const char* word) {
    ui::Text& text = need<ui::Text>(parent, name);
    text.setString(lookupWord(word));
    return text;
}

}  // namespace layout
}  // namespace qv
