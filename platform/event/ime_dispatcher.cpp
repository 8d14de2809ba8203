/*
 * A single process-wide dispatcher holds at most one attached IMEDelegate and forwards typed text
 * and editing keys to it. Attach and detach tell the delegates of the change, while a delegate
 * being destroyed is only unhooked through forget.
 */
#include "platform/event/ime_dispatcher.h"

namespace qv {

IMEDelegate::~IMEDelegate() { IMEDispatcher::getInstance()->forget(this); }

IMEDispatcher* IMEDispatcher::getInstance() {
    static IMEDispatcher dispatcher;
    return &dispatcher;
}

void IMEDispatcher::attach(IMEDelegate* delegate) {
    if (delegate == _attached) return;
    if (_attached) {
        IMEDelegate* old = _attached;
        // The pointer is cleared before the callback, so a didDetachWithIME that calls detach or
        // getAttached finds nothing attached and no second notification follows.
        _attached = nullptr;
        old->didDetachWithIME();
    }
    _attached = delegate;
    if (delegate) delegate->didAttachWithIME();
}

void IMEDispatcher::detach(IMEDelegate* delegate) {
    if (!delegate || delegate != _attached) return;
    _attached = nullptr;
    delegate->didDetachWithIME();
}

void IMEDispatcher::detachAll() { detach(_attached); }

void IMEDispatcher::dispatchInsertText(const std::string& text) {
    if (_attached && !text.empty()) _attached->insertText(text);
}

void IMEDispatcher::dispatchDeleteBackward() {
    if (_attached) _attached->deleteBackward();
}

void IMEDispatcher::dispatchControlKey(KeyCode key) {
    if (_attached) _attached->controlKey(key);
}

}  // namespace qv
