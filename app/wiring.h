#pragma once
// The program's wiring: every factory and hook the screens call to reach what lies above
// them (the next screen, the dialogs of a higher library, the cloud account, the update
// check) comes from one record of services, installed in one place. main installs the
// program's own record; the tests install the same record, or one with a stand-in in a
// field they care about, through the same function, so a slot the program leaves empty
// shows up as a failing test instead of a silently missing dialog.
//
// Screen changes go through the program's navigator (shell/navigator.h), whose screens
// come from this record; the hooks of single screens are still static members of theirs.

#include <functional>
#include <string>
#include <vector>

#include "design/main_scene.h"
#include "print/print_scene.h"
#include "shell/navigator.h"
#include "shell/start_scene.h"
#include "shell/view3d/base_scene.h"

namespace qv {

struct Services {
    // Every screen: the message box behind BaseScene::showMessage.
    BaseScene::MessageBoxFactory messageBox;
    // The screens the navigator changes between: start, design, print.
    Navigator::Screens screens;
    // What the print screen is made with (its screen factory passes it to create()); empty
    // fields are the screen's own behaviour.
    PrintScene::Services printScreen;
    // The start screen: the once-a-day update check.
    StartScene::UpdateCheck updateCheck;
    // The design screen: the layer-colour dialog and the cloud account.
    MainScene::LayerColorDialogFactory layerColorDialog;
    MainScene::AccountHooks account;
    // The update check: tells the design screen that an update is ready.
    std::function<void()> updateReady;
};

// The program's own services.
Services programServices();

// Installs every slot from the record (an empty field empties its slot).
void wireProgram(const Services& services);

// One slot of the program and whether something is installed in it now.
struct WiredSlot {
    std::string name;  // "Class::setter" as the screens declare it, or "Navigator::<screen>"
    bool filled = false;
};
// Every slot that wireProgram fills, as it stands now.
std::vector<WiredSlot> wiredSlots();

// The program's start: the locale pinned, the wiring installed, the main loop run until the
// window closes. Returns the exit code.
int runProgram();

}  // namespace qv
