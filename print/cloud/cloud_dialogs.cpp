/*
 * Builds three modal cloud dialogs from layout files: account login, printer registration and the
 * update notice. Each create() allocates without throwing and runs init(), then returns an
 * autoreleased dialog or nullptr. init() loads the layout, fills the captions from the word table,
 * looks up the fields and binds the buttons, and fails when a node it needs is missing. The login
 * and registration dialogs each keep a ReplyGuard that is dropped on close and in onExit, so
 * replies that arrive after the dialog is gone are skipped. Closing through onDialogButton reports
 * to the owner's onClosed, where a null sender means the service accepted the request.
 */
#include "print/cloud/cloud_dialogs.h"

#include <new>

#include "platform/application.h"
#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/ui/button.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "print/cloud/update_check.h"
#include "print/cloud/user_login.h"
#include "shell/text_utils.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"

namespace qv {

namespace {

const Color4B kCursorColour(66, 66, 66, 255);
const Color4B kPlaceholderColour(128, 128, 128, 128);

// Gives nullptr for a null root or a missing child and logs the name, so callers test the result
// and a broken layout shows up in the log instead of crashing.
template <class T>
T* find(Node* root, const char* name) {
    T* node = root ? root->getChildByName<T*>(name) : nullptr;
    if (!node) qvLog("dialog layout: \"%s\" missing", name);
    return node;
}

void setText(Node* root, const char* name, const std::string& text) {
    if (auto* label = find<ui::Text>(root, name)) label->setString(text);
}

// An empty title keeps the layout's own text. A missing button yields nullptr and nothing is
// bound. The tag is what sender-based handlers read back to tell buttons apart.
ui::Button* bindButton(Node* root, const char* name, int tag, const std::string& title,
                       std::function<void(Ref*)> onClick) {
    auto* button = find<ui::Button>(root, name);
    if (!button) return nullptr;
    button->setTag(tag);
    if (!title.empty()) button->setTitleText(title);
    button->addClickEventListener(std::move(onClick));
    return button;
}

// Applies the shared font, the placeholder colour and a visible cursor at position 0. A null field
// is ignored, and an empty placeholder leaves the layout's own.
void setUpField(ui::TextField* field, const std::string& placeholder) {
    if (!field) return;
    field->setFontName("fonts/Yuanti.ttf");
    if (!placeholder.empty()) field->setPlaceHolder(placeholder);
    field->setPlaceHolderColor(kPlaceholderColour);
    field->setCursorEnabled(true);
    field->setCursorPosition(0);
    field->setCursorColor(kCursorColour);
}

// A dialog's layout below it, its size taken as the dialog's.
Node* loadLayout(Layer* dialog, const char* file) {
    Node* root = CSLoader::createNode(file);
    if (!root) return nullptr;
    dialog->setContentSize(root->getContentSize());
    dialog->addChild(root);
    return root;
}

}  // namespace

// ---------------------------------------------------------------- UserLoginDlg

UserLoginDlg* UserLoginDlg::create() {
    // nothrow new turns an allocation failure into a nullptr return. A failed init deletes the
    // half-built dialog, which was never autoreleased.
    auto* dialog = new (std::nothrow) UserLoginDlg();
    if (dialog && dialog->init()) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

UserLoginDlg::~UserLoginDlg() = default;

bool UserLoginDlg::init() {
    if (!Layer::init()) return false;
    attachModalTouch();
    _loginListener = EventListenerCustom::create(cloud::kUserLoginEvent, [this](EventCustom* e) { onLoginResult(e); });
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_loginListener, this);
    _root = loadLayout(this, "UserLoginDlg.csb");
    if (!_root) return false;
    setText(_root, "Text_Title", lookupWord("LOGIN_DLG_TITLE"));
    setText(_root, "Text_Name", lookupWord("LOGIN_DLG_UNAME"));
    setText(_root, "Text_psw", lookupWord("LOGIN_DLG_PSW"));
    _nameField = find<ui::TextField>(_root, "TextField_Name");
    _passwordField = find<ui::TextField>(_root, "TextField_psw");
    _tip = find<ui::Text>(_root, "Text_Tip");
    // The click and result handlers dereference these three without checks, so init fails here
    // instead.
    if (!_nameField || !_passwordField || !_tip) return false;
    setUpField(_nameField, "");
    // The last stored user name is prefilled; the password field starts empty.
    _nameField->setString(UserDefault::getInstance()->getStringForKey(cloud::kUserNameKey, ""));
    setUpField(_passwordField, "");
    // The password is never drawn: the field shows a mask whatever its layout says.
    _passwordField->setPasswordEnabled(true);
    _passwordField->setMaxLengthEnabled(true);
    // Caps input at 16 characters; onLoginClicked separately requires at least 6.
    _passwordField->setMaxLength(16);
    _tip->setString("");
    bindButton(_root, "Button_Login", -1, lookupWord("LOGIN_DLG_LOGIN"), [this](Ref* s) { onLoginClicked(s); });
    bindButton(_root, "Button_Reg", kRegisterTag, lookupWord("LOGIN_DLG_REG"), [this](Ref* s) { onRegisterClicked(s); });
    bindButton(_root, "ButtonClose", kCloseTag, "", [this](Ref* s) { onDialogButton(s); });
    return true;
}

void UserLoginDlg::onEnter() { Layer::onEnter(); }

void UserLoginDlg::onEscape() {
    // The close button is this dialog's cancel.
    if (_root) pressButton(_root->getChildByName("ButtonClose"));
}

void UserLoginDlg::onExit() {
    // Only this dialog's own login request is dropped; the screens' requests go on.
    _guard.drop();
    Layer::onExit();
}

void UserLoginDlg::onLoginClicked(Ref*) {
    const std::string name = _nameField->getString();
    const std::string password = _passwordField->getString();
    _passwordField->detachWithIME();
    if (!cloud::isAcceptableUserName(name)) {
        _tip->setString(lookupWord("msg_email_err"));
        return;
    }
    // The length is counted in bytes of the string. For example "abcde" shows msg_psw_err1 and
    // sends nothing, while "abcdef" is sent.
    if (password.size() <= 5) {
        _tip->setString(lookupWord("msg_psw_err1"));
        return;
    }
    // The request is given this dialog's guard, which onExit and onDialogButton drop; the outcome
    // is handled in onLoginResult through the login event listener.
    cloud::UserLogin login;
    login.requestLogin(name, password, &_guard);
}

void UserLoginDlg::onRegisterClicked(Ref*) { openAddressOrTell(cloud::serviceUrl(cloud::kRegisterPagePath)); }

// A failed login shows the event's text in the tip and keeps the dialog open. On success the typed
// name, the password and the nickname carried in the event's text are stored and flushed. The
// dialog then closes with a null sender, which onClosed reads as logged in.
void UserLoginDlg::onLoginResult(EventCustom* event) {
    auto* data = event ? static_cast<cloud::LoginEventData*>(event->getUserData()) : nullptr;
    if (!data) return;
    if (!data->success) {
        _tip->setString(data->text);
        return;
    }
    UserDefault* settings = UserDefault::getInstance();
    settings->setStringForKey(cloud::kUserNameKey, _nameField->getString());
    cloud::UserLogin::savePassword(_passwordField->getString());
    settings->setStringForKey(cloud::kNickNameKey, data->text);
    settings->flush();
    onDialogButton(nullptr);
}

void UserLoginDlg::onDialogButton(Ref* sender) {
    // retain keeps this object alive through removeFromParentAndCleanup, so the last steps still
    // run on a live object. The nickname is read back from UserDefault, so a close without a login
    // reports whatever was stored before. onClosed is copied before the call, so the owner may
    // reassign or clear it while it runs.
    retain();
    IMEDispatcher::getInstance()->detachAll();
    _nickName = UserDefault::getInstance()->getStringForKey(cloud::kNickNameKey, "");
    if (onClosed) {
        const auto call = onClosed;
        call(sender == nullptr, _nickName);
    }
    // Skips replies to requests still in flight.
    _guard.drop();
    removeFromParentAndCleanup(true);
    release();
}

// ---------------------------------------------------------------- PrinterAddDlg

PrinterAddInput checkPrinterAddInput(const std::string& nameText, const std::string& codeText) {
    // The name is trimmed, and the code is trimmed and upper-cased. The code is checked first, by
    // byte length: " ab12cd " becomes "AB12CD" and passes, while "ab12c" gives printer_add_err1
    // whatever the name is. A valid code with a blank name gives printer_add_err2.
    PrinterAddInput in;
    in.name = nameText;
    trim(in.name);
    std::string code = codeText;
    in.code = toUpper(trim(code));
    if (in.code.size() != 6) {
        in.errorWord = "printer_add_err1";
    } else if (in.name.empty()) {
        in.errorWord = "printer_add_err2";
    }
    return in;
}

PrinterAddDlg* PrinterAddDlg::create() {
    auto* dialog = new (std::nothrow) PrinterAddDlg();
    if (dialog && dialog->init()) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

PrinterAddDlg::~PrinterAddDlg() = default;

bool PrinterAddDlg::init() {
    if (!Layer::init()) return false;
    attachModalTouch();
    _root = loadLayout(this, "AddPrinterDlg.csb");
    if (!_root) return false;
    setText(_root, "Text_Title", lookupWord("ADDPRINT_TITLE"));
    setText(_root, "Text_RegName", lookupWord("ADDPRINT_REG"));
    setText(_root, "Text_name", lookupWord("ADDPRINT_NAME"));
    _codeField = find<ui::TextField>(_root, "TextField_RegName");
    _nameField = find<ui::TextField>(_root, "TextField_Name");
    _tip = find<ui::Text>(_root, "Text_Tip");
    if (!_codeField || !_nameField || !_tip) return false;
    setUpField(_codeField, lookupWord("ADDPRINT_REGPLACE"));
    _codeField->setMaxLengthEnabled(true);
    // The field caps input at 6 characters, but checkPrinterAddInput still requires exactly 6
    // after trimming.
    _codeField->setMaxLength(6);
    setUpField(_nameField, lookupWord("ADDPRINT_NAMEPLACE"));
    _nameField->setMaxLengthEnabled(true);
    _nameField->setMaxLength(16);
    _tip->setString("");
    bindButton(_root, "Button_OK", dialogTag(DialogAnswer::Ok), lookupWord("TIP_OK"), [this](Ref* s) { submitAddPrinter(s); });
    // Cancel closes without telling the owner.
    bindButton(_root, "Button_Cancel", dialogTag(DialogAnswer::Cancel), lookupWord("TIP_CANCEL"), [this](Ref*) {
        // retain keeps the dialog alive through its own removal. The guard is dropped so a pending
        // registration reply is skipped.
        retain();
        _guard.drop();
        removeFromParentAndCleanup(true);
        release();
    });
    return true;
}

void PrinterAddDlg::onEnter() { Layer::onEnter(); }

void PrinterAddDlg::onExit() {
    // Leaving the scene by any other path also drops pending replies.
    _guard.drop();
    Layer::onExit();
}

void PrinterAddDlg::submitAddPrinter(Ref*) {
    const PrinterAddInput in = checkPrinterAddInput(_nameField->getString(), _codeField->getString());
    if (in.errorWord) {
        _tip->setString(lookupWord(in.errorWord));
        return;
    }
    // The path doubles as the request's tag. The handler is wrapped by the guard, so it runs only
    // while this dialog has not dropped it.
    cloud::postJson(cloud::kPrinterPath, cloud::addPrinterBody(in.name, in.code), cloud::kPrinterPath,
                    _guard.wrap([this](cloud::Reply& reply, network::HttpResponse*) { onAddPrinterResponse(reply); }));
}

void PrinterAddDlg::onAddPrinterResponse(cloud::Reply& reply) {
    // Transport shows the word for the service's reason, or a generic error. Unreadable and
    // NoErrorCode leave the tip as it was. Refused shows the reason's word only when a Message
    // string came, and that word is empty when the word table lacks the key. Success clears the
    // tip and closes as accepted.
    switch (reply.kind) {
        case cloud::ReplyKind::Transport: {
            const std::string reason = cloud::messageWord(reply);
            _tip->setString(reason.empty() ? lookupWord("ADDPRINTER_ERR") : reason);
            break;
        }
        case cloud::ReplyKind::Unreadable:
        case cloud::ReplyKind::NoErrorCode: break;
        case cloud::ReplyKind::Success:
            _tip->setString("");
            closeAfterSuccess();
            break;
        case cloud::ReplyKind::Refused:
            if (reply.message) _tip->setString(cloud::messageWord(reply));
            break;
    }
}

// A null sender tells onClosed that the printer was added.
void PrinterAddDlg::closeAfterSuccess() { onDialogButton(nullptr); }

void PrinterAddDlg::onDialogButton(Ref* sender) {
    // These are the same close steps as the login dialog. The name field's text is taken before
    // removal and passed to onClosed, with added true only for a null sender.
    retain();
    IMEDispatcher::getInstance()->detachAll();
    _nameText = _nameField ? _nameField->getString() : "";
    if (onClosed) {
        const auto call = onClosed;
        call(sender == nullptr, _nameText);
    }
    _guard.drop();
    removeFromParentAndCleanup(true);
    release();
}

// ---------------------------------------------------------------- UpdateDlg

UpdateDlg* UpdateDlg::create() {
    auto* dialog = new (std::nothrow) UpdateDlg();
    if (dialog && dialog->init()) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool UpdateDlg::init() {
    if (!Layer::init()) return false;
    attachModalTouch();
    _root = loadLayout(this, "UpdateDlg.csb");
    if (!_root) return false;
    // Set after loadLayout, so the dialog is 400 by 360 whatever the layout's own size.
    setContentSize(Size(400, 360));
    setText(_root, "Text_1", lookupWord("UPDATE_TITLE"));
    // The background follows the director's content scale factor.
    if (Node* bg = find<Node>(_root, "xzdyj_bg_1")) bg->setScale(Director::getInstance()->getContentScaleFactor());
    // The update state's introduction text is split into heading, version and details for the
    // three labels inside the scroll view.
    const cloud::IntroText intro = cloud::splitIntro(cloud::updateState().introText);
    if (Node* scroll = find<Node>(_root, "ScrollView_1")) {
        setText(scroll, "TextLog", intro.heading);
        setText(scroll, "TextLogVer", intro.version);
        setText(scroll, "TextLogDetail", intro.details);
    }
    // Both buttons share one handler, which tells them apart through dialogAnswerOf and their
    // tags.
    auto onButton = [this](Ref* s) { onDialogButton(s); };
    bindButton(_root, "ButtonOK", dialogTag(DialogAnswer::Ok), lookupWord("UPDATE_BTN"), onButton);
    bindButton(_root, "ButtonCancel", dialogTag(DialogAnswer::Cancel), lookupWord("TIP_CANCEL"), onButton);
    return true;
}

void UpdateDlg::onEnter() { Layer::onEnter(); }

void UpdateDlg::onDialogButton(Ref* sender) {
    auto* node = dynamic_cast<Node*>(sender);
    const bool ok = dialogAnswerOf(node) == DialogAnswer::Ok;
    // The address is copied before removal, so nothing of this dialog is read after it leaves its
    // parent.
    const std::string address = cloud::updateState().installerUrl;
    removeFromParentAndCleanup(true);
    // The browser opens only http and https addresses.
    if (ok && !openAddressOrTell(address)) qvLog("update: the installer address was not opened");
}

}  // namespace qv
