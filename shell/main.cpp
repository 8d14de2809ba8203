// The program's entry: one application delegate, run until the window closes. The
// program takes no command-line arguments.
#include "shell/app_delegate.h"

int main() {
    qv::AppDelegate app;
    return qv::Application::getInstance()->run();
}
