// The program's entry: one application delegate, run until the window closes. The
// program takes no command-line arguments.
#include <string>
#include <utility>

#include "platform/locale.h"
#include "design/main_scene.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/update_check.h"
#include "print/cloud/user_login.h"
#include "print/print_scene.h"
#include "shell/app_delegate.h"
#include "shell/start_scene.h"
#include "slicing/ui/layer_color_setting.h"

int main() {
    // File formats and settings never depend on the user's locale.
    qv::pinNumericLocale();
    qv::MainScene::setPrintScreenFactory([] { return static_cast<qv::Node*>(qv::PrintScene::create()); });
    qv::MainScene::setLayerColorDialogFactory(
        [](const qv::LayerColorData& record) -> qv::DialogLayer* { return qv::LayerColorSetting::create(record); });
    // The design screen's account side: its login button, automatic login and logout reach
    // the cloud client here, and an announced update shows the update dialog once per run.
    qv::MainScene::AccountHooks account;
    account.requestLogout = [] { qv::cloud::UserLogin().requestLogout(); };
    account.autoLogin = [](const std::string& userName, const std::string& password) {
        qv::cloud::UserLogin().sendAutoLogin(userName, password);
    };
    account.savedPassword = [] { return qv::cloud::UserLogin::savedPassword(); };
    account.createLoginDialog = [] { return static_cast<qv::Node*>(qv::UserLoginDlg::create()); };
    qv::MainScene::setAccountHooks(std::move(account));
    qv::MainScene::setUpdateDialogFactory([]() -> qv::Node* {
        return qv::cloud::claimUpdateDialog() ? qv::UpdateDlg::create() : nullptr;
    });
    qv::cloud::setUpdateReadyHook([] { qv::MainScene::updateReady() = true; });
    qv::StartScene::setNextScreenFactory([] { return static_cast<qv::Node*>(qv::MainScene::create()); });
    // The once-a-day update check of the start screen asks the update server.
    qv::StartScene::setUpdateCheck([] { qv::cloud::startUpdateCheck(); });
    qv::AppDelegate::setStartLayerFactory([] { return static_cast<qv::Node*>(qv::StartScene::create()); });
    qv::AppDelegate app;
    return qv::Application::getInstance()->run();
}
