/*
 * Checks two mappings of the window layer. keyCodeFromGlfw turns GLFW key constants into the
 * program's key enum, and viewModeFromEnvironment picks headless, offscreen or windowed display
 * from QV_VIEW_MODE and DISPLAY. The second test changes process environment variables and
 * restores them afterwards.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>

#include "platform/event/key_code.h"
#include "platform/window/glview_impl.h"

namespace qv {
namespace {

TEST(WindowKeys, GlfwKeysMapOntoTheProgramsKeyTable) {
    struct Case {
        int glfw;
        int code;
    };
    const Case cases[] = {
        {GLFW_KEY_ENTER, 164},    {GLFW_KEY_KP_ENTER, 35},  {GLFW_KEY_LEFT, 26},   {GLFW_KEY_RIGHT, 27},
        {GLFW_KEY_UP, 28},        {GLFW_KEY_DOWN, 29},      {GLFW_KEY_ESCAPE, 6},  {GLFW_KEY_BACKSPACE, 7},
        {GLFW_KEY_LEFT_CONTROL, 14}, {GLFW_KEY_RIGHT_CONTROL, 15}, {GLFW_KEY_DELETE, 23}, {GLFW_KEY_F1, 47},
        {GLFW_KEY_F12, 58},       {GLFW_KEY_SPACE, 59},     {GLFW_KEY_0, 76},      {GLFW_KEY_9, 85},
        {GLFW_KEY_A, 124},        {GLFW_KEY_Z, 149},        {GLFW_KEY_KP_5, 81},   {GLFW_KEY_UNKNOWN, 0},
    };
    // Compares numeric enum values, so reordering the key table fails this test; GLFW_KEY_UNKNOWN
    // must map to 0.
    for (const Case& c : cases) EXPECT_EQ(static_cast<int>(keyCodeFromGlfw(c.glfw)), c.code) << c.glfw;
}

TEST(WindowMode, TheEnvironmentChoosesHowTheProgramShowsItself) {
    struct Case {
        const char* mode;
        const char* display;
        ViewMode expected;
    };
    // A recognised QV_VIEW_MODE wins even when a display is set. Without it, a display means
    // WINDOW and no display means HEADLESS. An unrecognised mode also gives HEADLESS.
    const Case cases[] = {
        {"headless", ":0", ViewMode::HEADLESS}, {"offscreen", nullptr, ViewMode::OFFSCREEN},
        {"window", nullptr, ViewMode::WINDOW},  {nullptr, ":0", ViewMode::WINDOW},
        {nullptr, nullptr, ViewMode::HEADLESS}, {"bogus", nullptr, ViewMode::HEADLESS},
    };
    const char* savedMode = std::getenv("QV_VIEW_MODE");
    const char* savedDisplay = std::getenv("DISPLAY");
    const char* savedWayland = std::getenv("WAYLAND_DISPLAY");
    // Pointers from getenv may be invalidated by later setenv or unsetenv, so the values are
    // copied into strings before the cases run.
    const std::string keepMode = savedMode ? savedMode : "", keepDisplay = savedDisplay ? savedDisplay : "",
                      keepWayland = savedWayland ? savedWayland : "";
    // Cleared for every case so that a Wayland session on the machine running the test cannot
    // affect the cases.
    unsetenv("WAYLAND_DISPLAY");
    for (const Case& c : cases) {
        if (c.mode) setenv("QV_VIEW_MODE", c.mode, 1);
        else unsetenv("QV_VIEW_MODE");
        if (c.display) setenv("DISPLAY", c.display, 1);
        else unsetenv("DISPLAY");
        EXPECT_EQ(viewModeFromEnvironment(), c.expected) << (c.mode ? c.mode : "-") << " " << (c.display ? c.display : "-");
    }
    // A variable that was unset before the test is unset again rather than set to an empty string.
    auto restore = [](const char* name, const char* saved, const std::string& value) {
        if (saved) setenv(name, value.c_str(), 1);
        else unsetenv(name);
    };
    restore("QV_VIEW_MODE", savedMode, keepMode);
    restore("DISPLAY", savedDisplay, keepDisplay);
    restore("WAYLAND_DISPLAY", savedWayland, keepWayland);
}

}  // namespace
}  // namespace qv
