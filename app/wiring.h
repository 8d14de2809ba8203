#pragma once
// The program's wiring: every factory and hook the screens call to reach what lies above
// them (the next screen, the dialogs of a higher library, the cloud account, the update
// check) comes from one record of services, installed in one place. main installs the
// program's own record; the tests install the same record, or one with a stand-in in a
// field they care about, through the same function, so a slot the program leaves empty
// shows up as a failing test instead of a silently missing dialog.
//
// Screen changes go through the program's navigator (shell/navigator.h), whose screens
// come from this record. The program's design editor (document/design_editor.h) is owned
// by runProgram for the whole run: the design screen is handed it, and the window's close
// button asks it whether work would be lost, whichever screen is showing.

#include <functional>
#include <string>
#include <vector>

#include "design/main_scene.h"
#include "document/design_editor.h"
#include "platform/scene/director.h"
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
    // The design screen: the layer-colour dialog, the cloud account and the flag the update
    // check raises; the navigator's design factory hands them to the screen.
    MainScene::Services design;
    // The update check: tells the design screen that an update is ready.
    std::function<void()> updateReady;
    // The window's close button on every screen: asks the save question while the editor
    // has unsaved work (empty: the window closes at once).
    Director::CloseGuard closeGuard;
};

// The program's own services around the program's design editor, which must outlive them.
Services programServices(DesignEditor& editor);

// Installs every slot from the record (an empty field empties its slot).
void wireProgram(const Services& services);

// One slot of the program and whether something is installed in it now.
struct WiredSlot {
    std::string name;  // "Class::setter" as the screens declare it, or "Navigator::<screen>"
    bool filled = false;
};
// Every slot that wireProgram fills, as it stands now.
std::vector<WiredSlot> wiredSlots();

// What the process sets before anything else runs: the numeric locale pinned (file formats
// and settings never depend on the user's locale) and the heap keeping what builds free.
void prepareProcess();

// The program's start: the process prepared, the wiring installed, the main loop run until
// the window closes. Every thread the program started has ended when it returns (the
// director's workers, the update check, the cloud client). Returns the exit code.
int runProgram();

}  // namespace qv
