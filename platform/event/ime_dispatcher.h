#pragma once
// Text entry: the window's typed characters and editing keys go to the one delegate that
// is attached (a text field that has the keyboard). Without an attached delegate they go
// nowhere. The window and the tests feed the same entry points of GLView (handleChar,
// handleKey), which end here.

#include <string>

#include "platform/event/key_code.h"

namespace qv {

class IMEDelegate {
public:
    virtual ~IMEDelegate();
    // Text typed while attached (UTF-8, one or more characters).
    virtual void insertText(const std::string& text) = 0;
    // Backspace.
    virtual void deleteBackward() = 0;
    // Delete, arrows, Home, End, Enter, Escape.
    virtual void controlKey(KeyCode key) = 0;
    // Told when the dispatcher attaches or detaches this delegate.
    virtual void didAttachWithIME() {}
    virtual void didDetachWithIME() {}
};

class IMEDispatcher {
public:
    static IMEDispatcher* getInstance();

    // Makes delegate the attached one; the one attached before is detached first.
    void attach(IMEDelegate* delegate);
    // Detaches delegate when it is the attached one.
    void detach(IMEDelegate* delegate);
    // Detaches whatever is attached.
    void detachAll();
    IMEDelegate* getAttached() const { return _attached; }
    // Drops delegate without telling it (it is being destroyed).
    void forget(IMEDelegate* delegate) {
        if (delegate == _attached) _attached = nullptr;
    }

    void dispatchInsertText(const std::string& text);
    void dispatchDeleteBackward();
    void dispatchControlKey(KeyCode key);

private:
    IMEDispatcher() = default;
    IMEDelegate* _attached = nullptr;
};

}  // namespace qv
