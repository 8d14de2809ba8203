#pragma once
// The dialogs of the cloud account: login, printer registration and the update notice.
// Each is built from its layout and is modal (its touch listener swallows every touch).
// A dialog that closes drops the replies of its own requests only; requests of the
// screens in flight are left alone.

#include <functional>
#include <string>

#include "print/cloud/cloud_request.h"
#include "shell/ui/dialog_layer.h"

namespace qv {

class EventListenerCustom;
namespace ui {
class Button;
class Text;
class TextField;
}  // namespace ui

// Login: user name and password. The owner's onClosed hears whether the dialog closed
// after a successful login and the stored nickname.
class UserLoginDlg : public DialogLayer {
public:
    static constexpr int kRegisterTag = 0;
    static constexpr int kCloseTag = 2;

    std::function<void(bool loggedIn, const std::string& nickname)> onClosed;

    static UserLoginDlg* create();
    ~UserLoginDlg() override;
    void onExit() override;
    virtual bool init() override;
    void onDialogButton(Ref* sender) override;
    void onEnter() override;

    void onLoginClicked(Ref* sender);
    void onRegisterClicked(Ref* sender);
    void onLoginResult(EventCustom* event);

    ui::TextField* nameField() const { return _nameField; }
    ui::TextField* passwordField() const { return _passwordField; }
    ui::Text* tipText() const { return _tip; }
    Node* layoutRoot() const { return _root; }

protected:
    UserLoginDlg() = default;
    void onEscape() override;

    Node* _root = nullptr;
    ui::TextField* _nameField = nullptr;
    ui::TextField* _passwordField = nullptr;
    ui::Text* _tip = nullptr;
    EventListenerCustom* _loginListener = nullptr;
    cloud::ReplyGuard _guard;
    std::string _nickName;
};

// Printer registration: a 6-character code and a name. The owner's onClosed hears whether
// the service accepted the printer (else the person closed the dialog) and the name
// field's text.
class PrinterAddDlg : public DialogLayer {
public:
    std::function<void(bool added, const std::string& name)> onClosed;
    static PrinterAddDlg* create();
    ~PrinterAddDlg() override;
    void onExit() override;
    virtual bool init() override;
    void onDialogButton(Ref* sender) override;
    void onEnter() override;

    void submitAddPrinter(Ref* sender);
    // The reply's effect (also the test entry for replies made up by hand).
    void onAddPrinterResponse(cloud::Reply& reply);

    ui::TextField* codeField() const { return _codeField; }
    ui::TextField* nameField() const { return _nameField; }
    ui::Text* tipText() const { return _tip; }
    Node* layoutRoot() const { return _root; }

protected:
    PrinterAddDlg() = default;
    void closeAfterSuccess();

    Node* _root = nullptr;
    ui::TextField* _codeField = nullptr;
    ui::TextField* _nameField = nullptr;
    ui::Text* _tip = nullptr;
    cloud::ReplyGuard _guard;
    std::string _nameText;
};

// What the registration dialog sends, or the word key of the tip when nothing is sent.
struct PrinterAddInput {
    std::string name;  // trimmed of blanks
    std::string code;  // trimmed of blanks and upper-cased
    const char* errorWord = nullptr;
};
PrinterAddInput checkPrinterAddInput(const std::string& nameText, const std::string& codeText);

// The update notice with the introduction text; OK (tag 1) opens the installer's address
// in the browser, Cancel (tag 0) only closes.
class UpdateDlg : public DialogLayer {
public:
    static UpdateDlg* create();
    virtual bool init() override;
    void onDialogButton(Ref* sender) override;
    void onEnter() override;
    Node* layoutRoot() const { return _root; }

protected:
    UpdateDlg() = default;
    Node* _root = nullptr;
};

}  // namespace qv
