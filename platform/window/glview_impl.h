#pragma once
// The GL view on a GLFW window: the program's one window, or a hidden window whose
// context draws offscreen (tests under Xvfb). Window input goes through the same handle*
// entry points of GLView that tests call directly.
//
// The context is an OpenGL compatibility-profile context (line widths above 1, line
// smoothing and the fixed lighting switch are used) with the attributes of
// GLView::setGLContextAttrs; GLEW loads the entry points. Only one GL view exists at a
// time in a process.

#include <string>

#include "platform/image/image.h"
#include "platform/math/rect.h"
#include "platform/scene/glview.h"

struct GLFWwindow;

namespace qv {

// How the program shows itself, from the environment variable QV_VIEW_MODE: "window",
// "offscreen" (hidden window) or "headless" (no GL at all). Without the variable: the
// window when an X or Wayland display is set, headless otherwise.
enum class ViewMode { WINDOW, OFFSCREEN, HEADLESS };
ViewMode viewModeFromEnvironment();

class GLViewImpl : public GLView {
public:
    // A visible window of the rectangle's size (origin ignored) titled viewName.
    static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f,
                                      bool resizable = false);
    // A hidden window whose framebuffer has that size; for drawing offscreen.
    static GLViewImpl* createOffscreen(const std::string& viewName, const Size& size);
    ~GLViewImpl() override;

    bool isHeadless() const override { return false; }
    // The window changed size (or, for an offscreen view, the caller wants another size):
    // an offscreen view gives its framebuffer the new size, then the frame follows.
    void setFrameSize(float width, float height) override;
    bool isOffscreen() const { return _offscreen; }
    GLFWwindow* getWindow() const { return _window; }
    const std::string& getGLVersion() const { return _glVersion; }
    const std::string& getGLRenderer() const { return _glRenderer; }

    // The framebuffer frames are drawn into: the window's (0), or for an offscreen view a
    // framebuffer object of the frame's size (colour RGBA8, depth 24, stencil 8).
    unsigned getFramebuffer() const { return _framebuffer; }
    Size getFramebufferSize() const { return _framebufferSize; }
    // The current content of the view's framebuffer, top row first.
    Image readPixels() const;

    // The window's close button was pressed (or end() was called).
    bool windowShouldClose() const;
    // Keeps the window open after its close button was pressed.
    void cancelClose();
    void pollEvents();
    void swapBuffers();
    void end() override;
    // Hands minimising and restoring of the window to a callback (true: minimised).
    void setIconifyCallback(void (*callback)(bool iconified)) { _iconifyCallback = callback; }

private:
    GLViewImpl() = default;
    bool initWindow(const std::string& viewName, const Size& size, float zoom, bool resizable, bool visible);
    bool createOffscreenFramebuffer(int width, int height);
    static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
    static void onCursorPos(GLFWwindow* window, double x, double y);
    static void onScroll(GLFWwindow* window, double x, double y);
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onChar(GLFWwindow* window, unsigned int codePoint);
    static void onIconify(GLFWwindow* window, int iconified);
    static void onWindowSize(GLFWwindow* window, int width, int height);
    static void onFramebufferSize(GLFWwindow* window, int width, int height);
    // The size the window can have on the desktop: the asked size, cut to the monitor's work
    // area (the screen without panels and docks).
    static void fitToWorkArea(int& width, int& height);
    // After the window exists: when it and its decorations do not fit the work area, made
    // smaller and moved inside it.
    void keepInsideWorkArea();

    GLFWwindow* _window = nullptr;
    bool _offscreen = false;
    unsigned _framebuffer = 0;
    unsigned _colorBuffer = 0;
    unsigned _depthStencilBuffer = 0;
    Size _framebufferSize;
    float _zoom = 1.0f;
    std::string _glVersion, _glRenderer;
    void (*_iconifyCallback)(bool) = nullptr;
};

// The program's key code of a GLFW key; KEY_NONE for keys the table does not hold.
KeyCode keyCodeFromGlfw(int glfwKey);

}  // namespace qv
