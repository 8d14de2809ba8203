#pragma once
// The message box: the layout "messageDlg" with a title, a text and the buttons OK (answer
// Ok, titled with the word "TIP_OK") and Cancel (answer Cancel, titled as the layout says).
// Without a callback target both buttons just close it.

#include <string>

#include "shell/ui/dialog_layer.h"

namespace qv {

class MessageDlg : public DialogLayer {
public:
    static MessageDlg* create(const std::string& title, const std::string& text);
    virtual bool initWithText(const std::string& title, const std::string& text);
    // The loaded layout's root (null when the layout is missing).
    Node* getLayoutRoot() const { return _root; }
    void onEnter() override;

protected:
    MessageDlg() = default;
    // Makes the box taller when its text needs more lines than the layout gives it.
    void fitContent();
    Node* _root = nullptr;  // a child
};

// Opens a web address in the browser. When no browser can be started (the opener is
// missing or does not start, or ends in failure, however late: Application::openURL), the
// person is told the address in a notice of the running screen, to open it themselves.
// True when the opener was started (its failure may still be told later).
bool openAddressOrTell(const std::string& address);

// The maker's addresses the About dialog opens; settings with our values as defaults.
std::string aboutWebSiteAddress();
std::string aboutSocialPageAddress();

// The About dialog: the layout "AboutLayer" with the program's name, the version, the
// support and copyright lines, a close button (answer Close) and two link buttons (WebSite,
// SocialPage) that open the address in the browser and leave the dialog open.
class AboutLayer : public DialogLayer {
public:
    // background is not used (the layout draws the dialog).
    static AboutLayer* create(const std::string& background, const Size& size);
    bool initWithBackground(const std::string& background, const Size& size) override;
    void onDialogButton(Ref* sender) override;
    Node* getLayoutRoot() const { return _root; }
    void onEnter() override;

protected:
    AboutLayer() = default;
    Node* _root = nullptr;  // a child
};

}  // namespace qv
