// The program's entry: one application delegate, run until the window closes. The
// program takes no command-line arguments.
#include "platform/locale.h"
#include "design/main_scene.h"
#include "shell/app_delegate.h"
#include "shell/start_scene.h"
#include "slicing/ui/layer_color_setting.h"

int main() {
    // File formats and settings never depend on the user's locale.
    qv::pinNumericLocale();
    qv::MainScene::setLayerColorDialogFactory(
        [](const qv::LayerColorData& record) -> qv::DialogLayer* { return qv::LayerColorSetting::create(record); });
    qv::StartScene::setNextScreenFactory([] { return static_cast<qv::Node*>(qv::MainScene::create()); });
    qv::AppDelegate::setStartLayerFactory([] { return static_cast<qv::Node*>(qv::StartScene::create()); });
    qv::AppDelegate app;
    return qv::Application::getInstance()->run();
}
