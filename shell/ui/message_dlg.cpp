#include "shell/ui/message_dlg.h"

#include <algorithm>
#include <new>

#include "document/version.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"

namespace qv {

namespace {

// A button of the layout that reports to the dialog; a missing one is skipped.
void bindButton(Node* root, const char* name, int tag, const std::function<void(Ref*)>& onClick) {
    auto* button = root ? root->getChildByName<ui::Button*>(name) : nullptr;
    if (!button) {
        qvLog("dialog layout: button \"%s\" missing", name);
        return;
    }
    button->setTag(tag);
    button->addClickEventListener(onClick);
}

void setText(Node* root, const char* name, const std::string& text) {
    if (auto* label = root ? root->getChildByName<ui::Text*>(name) : nullptr) label->setString(text);
}

}  // namespace

// ---------------------------------------------------------------- MessageDlg

MessageDlg* MessageDlg::create(const std::string& title, const std::string& text) {
    auto* dialog = new (std::nothrow) MessageDlg();
    if (dialog && dialog->initWithText(title, text)) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool MessageDlg::initWithText(const std::string& title, const std::string& text) {
    if (!Layer::init()) return false;
    _root = CSLoader::createNode("messageDlg.csb");
    if (!_root) return false;
    setContentSize(_root->getContentSize());
    addChild(_root);
    attachModalTouch();
    setText(_root, "TextTitle", title);
    setText(_root, "TextContent", text);
    fitContent();
    auto onButton = [this](Ref* sender) { onDialogButton(sender); };
    bindButton(_root, "ButtonOK", dialogTag(DialogAnswer::Ok), onButton);
    if (auto* ok = _root->getChildByName<ui::Button*>("ButtonOK")) ok->setTitleText(lookupWord("TIP_OK"));
    bindButton(_root, "ButtonCancel", dialogTag(DialogAnswer::Cancel), onButton);
    // The layout's own title is English; every language gets its word.
    if (auto* cancel = _root->getChildByName<ui::Button*>("ButtonCancel")) cancel->setTitleText(lookupWord("TIP_CANCEL"));
    return true;
}

void MessageDlg::onEnter() { Layer::onEnter(); }

void MessageDlg::fitContent() {
    auto* content = _root->getChildByName<ui::Text*>("TextContent");
    if (!content) return;
    // A long message (a build names the letters it could not make, and why) makes the box
    // taller instead of running over its title and buttons: the text keeps its width, the
    // box grows by what the text needs beyond its area, up to the height of the screen.
    const Size area = content->getTextAreaSize();
    if (area.width <= 0.0f) return;
    content->setTextAreaSize(Size(area.width, 0.0f));
    const float needed = content->getVirtualRendererSize().height;
    const Size visible = Director::getInstance()->getVisibleSize();
    const float limit = std::max(0.0f, visible.height - 40.0f - _root->getContentSize().height);
    const float grow = std::min(std::max(0.0f, needed + 8.0f - area.height), limit);
    content->setTextAreaSize(Size(area.width, area.height + grow));
    if (grow <= 0.0f) return;
    // Everything above the text moves up with the box's top; the text's centre by half.
    const float textTop = content->getPositionY() + 0.5f * area.height;
    for (Node* child : _root->getChildren()) {
        if (child == content) child->setPositionY(child->getPositionY() + 0.5f * grow);
        else if (child->getPositionY() >= textTop) child->setPositionY(child->getPositionY() + grow);
    }
    if (Node* bg = _root->getChildByName("PanelBg")) bg->setContentSize(bg->getContentSize() + Size(0.0f, grow));
    _root->setContentSize(_root->getContentSize() + Size(0.0f, grow));
    setContentSize(_root->getContentSize());
}

// ---------------------------------------------------------------- AboutLayer

namespace {

// The address in a notice of the running screen, in the screen's own queue of notices like
// every other one (an opener can fail long after it was started, while another notice is
// open). A screen without that queue gets the message box over the whole running scene.
void tellAddress(const std::string& address) {
    const std::string title = lookupWord("TIP_TIP");
    const std::string text = lookupWordFilled("OPEN_NOBROWSER", {address});
    Scene* scene = Director::getInstance()->getRunningScene();
    if (scene) {
        for (Node* child : scene->getChildren()) {
            if (auto* screen = dynamic_cast<BaseScene*>(child)) {
                screen->showMessage(title, text);
                return;
            }
        }
    }
    const BaseScene::MessageBoxFactory& factory = BaseScene::messageBoxFactory();
    Node* box = factory ? factory(title, text) : nullptr;
    if (!scene || !box) {
        qvLog("message box not shown: %s", text.c_str());
        return;
    }
    const Size visible = Director::getInstance()->getVisibleSize();
    const Size size = box->getContentSize();
    box->setVisible(true);
    box->setPosition(Vec2((visible.width - size.width) / 2.0f, (visible.height - size.height) / 2.0f));
    scene->addChild(box, BaseScene::kMessageZOrder);
}

}  // namespace

bool openAddressOrTell(const std::string& address) {
    // An opener that starts and then finds no browser tells the address when it ends.
    if (Application::openURL(address, [address] { tellAddress(address); })) return true;
    // Addresses the opener refuses (not http or https) are not offered either.
    if (Application::isWebAddress(address)) tellAddress(address);
    return false;
}

std::string aboutWebSiteAddress() {
    return UserDefault::getInstance()->getStringForKey("AboutWebSite", "https://www.keldarwood.example/");
}

std::string aboutSocialPageAddress() {
    return UserDefault::getInstance()->getStringForKey("AboutSocialPage", "https://social.keldarwood.example/");
}

AboutLayer* AboutLayer::create(const std::string& background, const Size& size) {
    auto* dialog = new (std::nothrow) AboutLayer();
    if (dialog && dialog->initWithBackground(background, size)) {
        dialog->autorelease();
        return dialog;
    }
    delete dialog;
    return nullptr;
}

bool AboutLayer::initWithBackground(const std::string&, const Size& size) {
    if (!Layer::init()) return false;
    setContentSize(size);
    _root = CSLoader::createNode("AboutLayer.csb");
    if (!_root) return false;
    addChild(_root);
    setText(_root, "TextTitle", lookupWord("ABOUT_TITLE"));
    setText(_root, "TextVersion", lookupWord("ABOUT_VERSION") + kProgramVersionLabel);
    setText(_root, "TextTel", lookupWord("ABOUT_TEL"));
    setText(_root, "TextCopyRight", lookupWord("ABOUT_RIGHT"));
    setText(_root, "Text_1", "Quorvel");
    Node* version = _root->getChildByName("TextVersion");
    Node* name = _root->getChildByName("Text_1");
    if (version && name) version->setPositionX(name->getPositionX());
    auto onButton = [this](Ref* sender) { onDialogButton(sender); };
    bindButton(_root, "ButtonClose", dialogTag(DialogAnswer::Close), onButton);
    bindButton(_root, "ButtonGuanWang", dialogTag(DialogAnswer::WebSite), onButton);
    bindButton(_root, "ButtonWeibo", dialogTag(DialogAnswer::SocialPage), onButton);
    attachModalTouch();
    return true;
}

void AboutLayer::onDialogButton(Ref* sender) {
    retain();
    notifyOwner(sender);
    const DialogAnswer answer = dialogAnswerOf(sender);
    if (answer == DialogAnswer::WebSite) {
        openAddressOrTell(aboutWebSiteAddress());
    } else if (answer == DialogAnswer::SocialPage) {
        openAddressOrTell(aboutSocialPageAddress());
    } else {
        removeFromParentAndCleanup(true);
    }
    release();
}

void AboutLayer::onEnter() { Layer::onEnter(); }

}  // namespace qv
