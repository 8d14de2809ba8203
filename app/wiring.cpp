#include "app/wiring.h"

#include <utility>

#include "document/design_document.h"
#include "platform/locale.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/update_check.h"
#include "print/cloud/user_login.h"
#include "print/print_scene.h"
#include "shell/app_delegate.h"
#include "shell/ui/message_dlg.h"
#include "slicing/ui/layer_color_setting.h"

namespace qv {

Services programServices() {
    Services s;
    s.messageBox = [](const std::string& title, const std::string& text) -> Node* {
        return MessageDlg::create(title, text);
    };
    s.screens.start = [] { return static_cast<Node*>(StartScene::create()); };
    s.screens.design = [] { return static_cast<Node*>(MainScene::create()); };
    // Back from printing the design screen takes the design back instead of starting anew.
    s.screens.designAfterPrint = [] {
        DesignDocument::getInstance()->returningFromPrint = true;
        return static_cast<Node*>(MainScene::create());
    };
    // The print screen prints the program's design as it stands.
    s.screens.print = [print = s.printScreen] {
        DesignDocument* doc = DesignDocument::getInstance();
        return static_cast<Node*>(PrintScene::create(*doc, *doc, print));
    };
    // The once-a-day update check of the start screen asks the update server.
    s.updateCheck = [](std::function<void()> answered) { cloud::startUpdateCheck(std::move(answered)); };
    s.layerColorDialog = [](const LayerColorData& record, MainScene::LayerColorChosen chosen) -> DialogLayer* {
        LayerColorSetting* dialog = LayerColorSetting::create(record);
        if (dialog) dialog->setOnChosen(std::move(chosen));
        return dialog;
    };
    // The design screen's account side: its login button, automatic login and logout reach
    // the cloud client here.
    s.account.requestLogout = [] { cloud::UserLogin().requestLogout(); };
    s.account.autoLogin = [](const std::string& userName, const std::string& password) {
        cloud::UserLogin().sendAutoLogin(userName, password);
    };
    s.account.savedPassword = [] { return cloud::UserLogin::savedPassword(); };
    s.account.createLoginDialog = [] { return static_cast<Node*>(UserLoginDlg::create()); };
    // An announced update shows the update dialog once per run.
    s.screens.updateDialog = []() -> Node* { return cloud::claimUpdateDialog() ? UpdateDlg::create() : nullptr; };
    s.updateReady = [] { MainScene::updateReady() = true; };
    return s;
}

void wireProgram(const Services& s) {
    BaseScene::setMessageBoxFactory(s.messageBox);
    Navigator::program().setScreens(s.screens);
    StartScene::setUpdateCheck(s.updateCheck);
    MainScene::setLayerColorDialogFactory(s.layerColorDialog);
    MainScene::setAccountHooks(s.account);
    cloud::setUpdateReadyHook(s.updateReady);
}

std::vector<WiredSlot> wiredSlots() {
    const MainScene::AccountHooks& account = MainScene::accountHooks();
    const Navigator::Screens& screens = Navigator::program().screens();
    return {
        {"Navigator::start", static_cast<bool>(screens.start)},
        {"Navigator::design", static_cast<bool>(screens.design)},
        {"Navigator::designAfterPrint", static_cast<bool>(screens.designAfterPrint)},
        {"Navigator::print", static_cast<bool>(screens.print)},
        {"Navigator::updateDialog", static_cast<bool>(screens.updateDialog)},
        {"BaseScene::setMessageBoxFactory", static_cast<bool>(BaseScene::messageBoxFactory())},
        {"StartScene::setUpdateCheck", static_cast<bool>(StartScene::updateCheck())},
        {"MainScene::setLayerColorDialogFactory", static_cast<bool>(MainScene::layerColorDialogFactory())},
        {"MainScene::setAccountHooks", account.requestLogout && account.autoLogin && account.savedPassword &&
                                           account.createLoginDialog},
        {"cloud::setUpdateReadyHook", static_cast<bool>(cloud::updateReadyHook())},
    };
}

int runProgram() {
    // File formats and settings never depend on the user's locale.
    pinNumericLocale();
    wireProgram(programServices());
    AppDelegate app;
    return Application::getInstance()->run();
}

}  // namespace qv
