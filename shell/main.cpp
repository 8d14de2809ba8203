// The program's entry: one application delegate, run until the window closes. The
// program takes no command-line arguments.
#include "platform/locale.h"
#include "design/main_scene.h"
#include "print/cloud/update_check.h"
#include "print/print_scene.h"
#include "shell/app_delegate.h"
#include "shell/start_scene.h"

int main() {
    // File formats and settings never depend on the user's locale.
    qv::pinNumericLocale();
    qv::MainScene::setPrintScreenFactory([] { return static_cast<qv::Node*>(qv::PrintScene::create()); });
    qv::StartScene::setNextScreenFactory([] { return static_cast<qv::Node*>(qv::MainScene::create()); });
    // The once-a-day update check of the start screen asks the update server.
    qv::StartScene::setUpdateCheck([] { qv::cloud::startUpdateCheck(); });
    qv::AppDelegate::setStartLayerFactory([] { return static_cast<qv::Node*>(qv::StartScene::create()); });
    qv::AppDelegate app;
    return qv::Application::getInstance()->run();
}
