#include "app/wiring.h"

#include <atomic>
#include <memory>
#include <utility>

#include "design/save_question.h"
#include "platform/locale.h"
#include "platform/memory.h"
#include "platform/network/http_client.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/update_check.h"
#include "print/cloud/user_login.h"
#include "print/print_scene.h"
#include "shell/app_delegate.h"
#include "shell/ui/message_dlg.h"
#include "slicing/ui/layer_color_setting.h"

namespace qv {

Services programServices(DesignEditor& editor) {
    Services s;
    s.messageBox = [](const std::string& title, const std::string& text) -> Node* {
        return MessageDlg::create(title, text);
    };
    s.screens.start = [] { return static_cast<Node*>(StartScene::create()); };
    // The print screen prints the program's design as it stands when the print button is
    // pressed; it reads the design and the session and changes neither.
    s.screens.print = [&editor, print = s.printScreen] {
        return static_cast<Node*>(PrintScene::create(editor.design(), editor.session(), print));
    };
    // The once-a-day update check of the start screen asks the update server.
    s.updateCheck = [](std::function<void()> answered) { cloud::startUpdateCheck(std::move(answered)); };
    s.design.layerColorDialog = [](const LayerColorData& record, MainScene::LayerColorChosen chosen) -> DialogLayer* {
        LayerColorSetting* dialog = LayerColorSetting::create(record);
        if (dialog) dialog->setOnChosen(std::move(chosen));
        return dialog;
    };
    // The design screen's account side: its login button, automatic login and logout reach
    // the cloud client here.
    s.design.account.requestLogout = [] { cloud::UserLogin().requestLogout(); };
    s.design.account.autoLogin = [](const std::string& userName, const std::string& password) {
        cloud::UserLogin().sendAutoLogin(userName, password);
    };
    s.design.account.savedPassword = [] { return cloud::UserLogin::savedPassword(); };
    s.design.account.createLoginDialog = [] { return static_cast<Node*>(UserLoginDlg::create()); };
    // An announced update shows the update dialog once per run.
    s.screens.updateDialog = []() -> Node* { return cloud::claimUpdateDialog() ? UpdateDlg::create() : nullptr; };
    auto ready = std::make_shared<std::atomic<bool>>(false);
    s.design.updateReady = ready;
    s.updateReady = [ready] { *ready = true; };
    s.screens.design = [&editor, services = s.design] { return static_cast<Node*>(MainScene::create(editor, services)); };
    // Unsaved or unbuilt work is the editor's answer, asked whichever screen is showing.
    s.closeGuard = [&editor] { return allowCloseOrAsk(editor); };
    return s;
}

void wireProgram(const Services& s) {
    BaseScene::setMessageBoxFactory(s.messageBox);
    Navigator::program().setScreens(s.screens);
    StartScene::setUpdateCheck(s.updateCheck);
    cloud::setUpdateReadyHook(s.updateReady);
    Director::getInstance()->setCloseGuard(s.closeGuard);
}

std::vector<WiredSlot> wiredSlots() {
    const Navigator::Screens& screens = Navigator::program().screens();
    return {
        {"Navigator::start", static_cast<bool>(screens.start)},
        {"Navigator::design", static_cast<bool>(screens.design)},
        {"Navigator::print", static_cast<bool>(screens.print)},
        {"Navigator::updateDialog", static_cast<bool>(screens.updateDialog)},
        {"BaseScene::setMessageBoxFactory", static_cast<bool>(BaseScene::messageBoxFactory())},
        {"StartScene::setUpdateCheck", static_cast<bool>(StartScene::updateCheck())},
        {"Director::setCloseGuard", Director::getInstance()->hasCloseGuard()},
        {"cloud::setUpdateReadyHook", static_cast<bool>(cloud::updateReadyHook())},
    };
}

void prepareProcess() {
    pinNumericLocale();
    keepFreedMemoryForReuse();
}

int runProgram() {
    prepareProcess();
    // The one design of this run, alive until the main loop has ended.
    DesignEditor editor;
    wireProgram(programServices(editor));
    AppDelegate app;
    // The main loop ends with the screens gone and the director's workers (an import's
    // reading, the start screen's loader) stopped and waited for.
    const int code = Application::getInstance()->run();
    // Nor do the network's threads outlive the program: an update check or a cloud request
    // still under way is cancelled and waited for.
    cloud::stopUpdateCheck();
    network::HttpClient::destroyInstance();
    wireProgram(Services{});
    return code;
}

}  // namespace qv
