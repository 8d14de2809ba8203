// The program's entry: one application delegate, run until the window closes. The
// program takes no command-line arguments.
#include "platform/locale.h"
#include "shell/app_delegate.h"

int main() {
    // File formats and settings never depend on the user's locale.
    qv::pinNumericLocale();
    qv::AppDelegate app;
    return qv::Application::getInstance()->run();
}
