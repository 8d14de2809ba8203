#pragma once
// The one way the program changes screens: the start screen at launch and after a change of
// the UI language, the design screen after the start screen and on the way back from
// printing, the print screen from the design screen, and the update dialog over the design
// screen once an update is announced. The screens above this library (design,
// print) are made by factories that the program's wiring (app/) installs, so no screen
// includes or creates another screen of its own level or above.
//
// A factory left empty falls back to something a person can still use: the start screen
// itself, a plain page for the design screen, and for the print screen a page that says
// where the user is and leads back to the design (which the program still holds).

#include <functional>

namespace qv {

class Node;
class Scene;

class Navigator {
public:
    using ScreenFactory = std::function<Node*()>;
    struct Screens {
        ScreenFactory start;   // empty: the start screen of this library
        ScreenFactory design;  // empty: a plain page
        ScreenFactory print;   // empty: a page leading back to the design
        // The update dialog; null when there is none to show (empty: never one).
        ScreenFactory updateDialog;
    };

    // The program's navigator; the wiring fills it, the screens call it.
    static Navigator& program();

    void setScreens(Screens screens) { _screens = std::move(screens); }
    const Screens& screens() const { return _screens; }

    // The screens themselves (null when a factory fails).
    Node* makeStart() const;
    Node* makeDesign() const;
    Node* makePrint() const;
    Node* makeUpdateDialog() const;

    // The program's first scene: a new scene holding the start screen.
    Scene* firstScene() const;
    // Replace the running scene (on the next frame) with a new one holding the screen; with
    // flipSeconds > 0 the screens change with a flip over that time. A screen that cannot
    // be made changes nothing. On the way back from printing the design screen shows the
    // program's design as the print screen left it.
    void showStart() const;
    void showDesign(float flipSeconds = 0.0f) const;
    void returnFromPrint(float flipSeconds) const;
    void showPrint(float flipSeconds) const;

private:
    Screens _screens;
};

}  // namespace qv
