// The More panel and what it leads to: STL export, About, the language switch; the
// hand-over to the print screen; the update-ready dialog.
#include "design/main_scene.h"
#include "document/stl_writer.h"
#include "platform/actions/action.h"
#include "platform/log.h"
#include "platform/network/http_client.h"
#include "platform/scene/transition.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/navigator.h"
#include "shell/ui/layout_binding.h"
#include "shell/start_scene.h"
#include "shell/ui/message_dlg.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"

namespace qv {

namespace {
constexpr int kSlideTag = 100;

Node* rootChild(Node* root, const char* name) { return root ? &layout::need<Node>(root, name) : nullptr; }

}  // namespace

std::string stlExportPath(const std::string& chosen) {
    static const std::string ext = ".stl";
    if (chosen.size() >= ext.size() && chosen.compare(chosen.size() - ext.size(), ext.size(), ext) == 0) return chosen;
    return chosen + ext;
}

void MainScene::showUpdateDialogIfReady() {
    if (!_services.updateReady || !_services.updateReady->exchange(false)) return;
    Node* dialog = Navigator::program().makeUpdateDialog();
    if (!dialog || !_layoutRoot) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    dialog->setPosition(Vec2(visible.width / 2.0f - dialog->getContentSize().width / 2.0f,
                             visible.height / 2.0f - dialog->getContentSize().height / 2.0f));
    _layoutRoot->addChild(dialog, 100);
}

// ---------------------------------------------------------------- More panel

void MainScene::showMorePanel(Ref*) {
    Node* right = rootChild(_layoutRoot, "RightPannel");
    if (Node* views = rootChild(right, "PanelView")) views->setVisible(false);
    Node* more = rootChild(_layoutRoot, "PanelMore");
    if (!more || more->getActionByTag(kSlideTag)) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    more->setVisible(true);
    layout::need<Node>(more, "Panel_lan").setVisible(false);
    Action* slide = EaseBounceOut::create(MoveTo::create(0.5f, Vec2(visible.width, visible.height - 80.0f)));
    slide->setTag(kSlideTag);
    more->runAction(slide);
}

void MainScene::hideMorePanel() {
    Node* more = rootChild(_layoutRoot, "PanelMore");
    if (!more) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    more->stopAllActionsByTag(kSlideTag);
    more->setPosition(Vec2(more->getContentSize().width + visible.width, visible.height - 60.0f));
    layout::need<Node>(more, "Panel_lan").setVisible(false);
}

void MainScene::switchLanguage(Ref* sender) {
    auto* button = dynamic_cast<Node*>(sender);
    if (!button) return;
    const int language = button->getTag();
    UserDefault* store = UserDefault::getInstance();
    if (language == store->getIntegerForKey("LANGUAGE", -1)) return;
    if (language < 0 || language > 3) return;
    store->setIntegerForKey("LANGUAGE", language);
    // The start screen logs out as at a program start; the session itself lives on in the
    // process, so the next design screen takes the login back instead of greeting nobody
    // until the automatic login answers.
    session().carriedLogin = store->getBoolForKey("UserLogin", false);
    WordTable::loadWordTable(WordTable::wordFileForLanguage(language));
    // The parameters must survive the new screen: they go to the store first (onExit
    // repeats it when the old screen leaves). The design lives on in the editor.
    saveParameters();
    Navigator::program().showStart();
}

// ---------------------------------------------------------------- export and About

void MainScene::exportStl(Ref*) {
    FileFilter filter{"STL File(*.stl)", {"*.stl"}};
    const FileDialogResult chosen = FileDialogs::instance().saveFile(lookupWord("FILEDLG_EXPORT"), {filter});
    if (chosen.status == FileDialogResult::Status::Failed) {
        showMessage(lookupWord("TIP_TIP"), chosen.error.empty() ? lookupWord("FILEDLG_NOTOOL") : chosen.error);
        return;
    }
    if (!chosen.chosen()) return;
    const std::string path = stlExportPath(chosen.path);
    if (!exportStlAscii(path, design().models)) {
        qvLog("design screen: STL export to %s failed", path.c_str());
        showMessage(lookupWord("TIP_TIP"), lookupWord("TIP_EXPORTFAIL"));
    }
}

void MainScene::showAbout(Ref*) {
    AboutLayer* about = AboutLayer::create("", Size(400.0f, 370.0f));
    if (about) {
        const Size visible = Director::getInstance()->getVisibleSize();
        about->setPosition(Vec2((visible.width - about->getContentSize().width) / 2.0f,
                                (visible.height - about->getContentSize().height) / 2.0f));
        addChild(about, 100);
    }
    hideMorePanel();
}

// ---------------------------------------------------------------- hand-over to printing

void MainScene::gotoPrintScene(Ref* sender) {
    if (_sketchDrag) return;
    unscheduleAllCallbacks();
    network::HttpClient::destroyInstance();
    // Only the sprites go: the print screen takes the design's items from the editor.
    if (_modelDrawNode) _modelDrawNode->removeAllChildrenWithCleanup(true);
    if (auto* pressed = dynamic_cast<ui::Widget*>(sender)) {
        if (_highlightedTopButton && _highlightedTopButton != pressed) _highlightedTopButton->setHighlighted(false);
        _highlightedTopButton = pressed;
        pressed->setHighlighted(true);
    }
    Navigator::program().showPrint(0.5f);
}

}  // namespace qv
