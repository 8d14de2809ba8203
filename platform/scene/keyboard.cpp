/*
 * Decides who has the keyboard by combining the IME dispatcher's attached delegate with a
 * process-wide list of nodes that claim keys. taken() is true when a delegate is attached, or when
 * any claimed node is running and it and all its ancestors are visible.
 */
#include "platform/scene/keyboard.h"

#include <algorithm>
#include <vector>

#include "platform/event/ime_dispatcher.h"
#include "platform/scene/node.h"

namespace qv::keyboard {

namespace {

std::vector<const Node*>& claims() {
    // A function-local static avoids depending on the order in which globals are initialised, and
    // claims persist until they are released.
    static std::vector<const Node*> nodes;
    return nodes;
}

bool shown(const Node* node) {
    if (!node->isRunning()) return false;
    for (const Node* n = node; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

}  // namespace

bool taken() {
    if (IMEDispatcher::getInstance()->getAttached()) return true;
    // A claimed node that is hidden or not running is kept in the list but does not count until it
    // is shown again.
    return std::any_of(claims().begin(), claims().end(), shown);
}

void claim(const Node* modal) {
    // Claiming the same node twice adds it only once, so a single release removes it entirely. A
    // null node is ignored.
    if (modal && std::find(claims().begin(), claims().end(), modal) == claims().end()) claims().push_back(modal);
}

void release(const Node* modal) { claims().erase(std::remove(claims().begin(), claims().end(), modal), claims().end()); }

}  // namespace qv::keyboard
