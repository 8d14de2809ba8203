/*
 * Builds the GL view on a GLFW window, visible or hidden, loads GL entry points with GLEW, and
 * routes GLFW input and resize callbacks into the GLView handlers. A process-wide counter pairs
 * glfwInit with glfwTerminate. createWithRect and createOffscreen both run initWindow; the
 * offscreen path then adds a framebuffer object that setFrameSize resizes and readPixels reads.
 * Each static callback finds its view through the window user pointer set in initWindow. Frame
 * sizes are in window units divided by zoom, framebuffer sizes in pixels.
 */
#include "platform/window/glview_impl.h"

#include <algorithm>

#include "platform/renderer/gl.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/event/key_code.h"
#include "platform/log.h"
#include "platform/renderer/gl_state.h"

namespace qv {

namespace {

// Number of live views holding GLFW; glfwInit runs for the first of them and glfwTerminate after
// the last.
int g_glfwUsers = 0;

bool acquireGlfw() {
    if (g_glfwUsers == 0) {
        // The error callback is set before glfwInit so init failures are logged too. If glfwInit
        // fails the counter stays at zero and the next call tries again.
        glfwSetErrorCallback([](int code, const char* text) { qvLog("GLFW error %d: %s", code, text); });
        if (!glfwInit()) return false;
    }
    ++g_glfwUsers;
    return true;
}

void releaseGlfw() {
    // The > 0 guard turns an unpaired release into a no-op instead of driving the count negative.
    if (g_glfwUsers > 0 && --g_glfwUsers == 0) glfwTerminate();
}

}  // namespace

ViewMode viewModeFromEnvironment() {
    // Values are matched exactly and case-sensitively; an unknown value such as "Window" falls
    // through to the display check below.
    const char* mode = std::getenv("QV_VIEW_MODE");
    if (mode && std::strcmp(mode, "headless") == 0) return ViewMode::HEADLESS;
    if (mode && std::strcmp(mode, "offscreen") == 0) return ViewMode::OFFSCREEN;
    if (mode && std::strcmp(mode, "window") == 0) return ViewMode::WINDOW;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to the empty string counts as unset, so an empty DISPLAY with no Wayland
    // display gives HEADLESS.
    return (x && *x) || (wayland && *wayland) ? ViewMode::WINDOW : ViewMode::HEADLESS;
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor,
                                       bool resizable) {
    // nothrow new yields nullptr on allocation failure, which skips initWindow; delete on nullptr
    // below does nothing.
    auto* view = new (std::nothrow) GLViewImpl();
    if (view && view->initWindow(viewName, rect.size, frameZoomFactor, resizable, true)) {
        view->autorelease();
        return view;
    }
    // A view whose initWindow failed is deleted here; its destructor releases the window and GLFW
    // only if _window was set.
    delete view;
    return nullptr;
}

GLViewImpl* GLViewImpl::createOffscreen(const std::string& viewName, const Size& size) {
    auto* view = new (std::nothrow) GLViewImpl();
    // Hidden window at zoom 1, so frame, window and framebuffer all get the requested size.
    if (view && view->initWindow(viewName, size, 1.0f, false, false) &&
        view->createOffscreenFramebuffer(static_cast<int>(size.width), static_cast<int>(size.height))) {
        // Set only after the framebuffer object exists, so the setFrameSize call made inside
        // initWindow never takes the resize branch.
        view->_offscreen = true;
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool GLViewImpl::initWindow(const std::string& viewName, const Size& size, float zoom, bool resizable,
                            bool visible) {
    // The GL-available flag is the one-view-per-process guard: a successful initWindow sets it and
    // the destructor clears it.
    if (gl::isAvailable()) {
        qvLog("GLViewImpl: a GL view exists already");
        return false;
    }
    // Base setup runs before GLFW is touched, so its failure leaves nothing to release.
    if (!initHeadless(viewName, size)) return false;
    if (!acquireGlfw()) return false;
    const GLContextAttrs attrs = getGLContextAttrs();
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RED_BITS, attrs.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, attrs.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, attrs.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, attrs.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, attrs.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, attrs.stencilBits);
    // No profile hint and no version: the highest context with the compatibility profile.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    // Example: size 800x600 at zoom 1.5 asks for a 1200x900 window; a zoom of 0 or below is
    // treated as 1.
    _zoom = zoom > 0.0f ? zoom : 1.0f;
    int width = static_cast<int>(size.width * _zoom);
    int height = static_cast<int>(size.height * _zoom);
    // A window larger than the desktop would show only part of the screen; the frame
    // follows the size the window really gets.
    if (visible) fitToWorkArea(width, height);
    // On failure the GLFW reference taken above is handed back, so the counter stays paired.
    _window = glfwCreateWindow(width, height, viewName.c_str(), nullptr, nullptr);
    if (!_window) {
        releaseGlfw();
        return false;
    }
    glfwMakeContextCurrent(_window);
    // Makes GLEW look up entry points itself instead of trusting only the extension string.
    glewExperimental = GL_TRUE;
    const GLenum glewResult = glewInit();
    // GLEW may leave a harmless GL error behind; clear it.
    while (glGetError() != GL_NO_ERROR) {
    }
    // This failure path undoes in reverse order: window first, then the GLFW reference.
    if (glewResult != GLEW_OK || !GLEW_VERSION_2_1) {
        qvLog("GLViewImpl: GL 2.1 entry points not available");
        glfwDestroyWindow(_window);
        _window = nullptr;
        releaseGlfw();
        return false;
    }
    _glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    _glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Set only after the version check, so a refused context never blocks a later attempt.
    gl::setAvailable(true);
    // Visible windows wait for vertical sync on swap; hidden ones do not, so offscreen frames are
    // not paced by the display.
    glfwSwapInterval(visible ? 1 : 0);

    // Runs after the window exists, since decoration sizes are known only then; the sizes read
    // below include any shrinking it did.
    if (visible) keepInsideWorkArea();

    // The frame is the window's size in screen units (cursor positions come in those);
    // the framebuffer may have more pixels on a scaled display.
    int windowWidth = 0, windowHeight = 0, fbWidth = 0, fbHeight = 0;
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(_window, &fbWidth, &fbHeight);
    // A hidden window may be clipped to the X screen; its frame is the requested size.
    if (!visible || windowWidth <= 0 || windowHeight <= 0) {
        windowWidth = fbWidth = width;
        windowHeight = fbHeight = height;
    }
    _framebufferSize = Size(static_cast<float>(fbWidth), static_cast<float>(fbHeight));
    // The frame is in unzoomed units: a 1200x900 window at zoom 1.5 gives an 800x600 frame, while
    // the framebuffer keeps its pixel size.
    setFrameSize(static_cast<float>(windowWidth) / _zoom, static_cast<float>(windowHeight) / _zoom);
    gl::setViewport(0, 0, fbWidth, fbHeight);

    // Each static callback below recovers the view from this pointer.
    glfwSetWindowUserPointer(_window, this);
    glfwSetMouseButtonCallback(_window, onMouseButton);
    glfwSetCursorPosCallback(_window, onCursorPos);
    glfwSetScrollCallback(_window, onScroll);
    glfwSetKeyCallback(_window, onKey);
    glfwSetCharCallback(_window, onChar);
    glfwSetWindowIconifyCallback(_window, onIconify);
    // Hidden windows get no size callbacks, so their frame changes only through explicit
    // setFrameSize calls.
    if (visible) {
        glfwSetWindowSizeCallback(_window, onWindowSize);
        glfwSetFramebufferSizeCallback(_window, onFramebufferSize);
    }
    return true;
}

// Works on the requested client size and leaves it as asked without a primary monitor or a known
// work area. Example: 1200x1200 on a 1920x1040 work area becomes 1200x1040.
void GLViewImpl::fitToWorkArea(int& width, int& height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
    if (w > 0 && width > w) width = w;
    if (h > 0 && height > h) height = h;
}

void GLViewImpl::keepInsideWorkArea() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor || !_window) return;
    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    glfwGetMonitorWorkarea(monitor, &areaX, &areaY, &areaW, &areaH);
    if (areaW <= 0 || areaH <= 0) return;
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(_window, &left, &top, &right, &bottom);
    int width = 0, height = 0;
    glfwGetWindowSize(_window, &width, &height);
    // Room for the client area once decorations are subtracted. Example: a 1920x1040 work area at
    // (0,0) with a 30-pixel title bar gives maxHeight 1010, so a 1040-tall window shrinks to 1010.
    const int maxWidth = areaW - left - right, maxHeight = areaH - top - bottom;
    if (maxWidth <= 0 || maxHeight <= 0) return;
    if (width > maxWidth || height > maxHeight) {
        // For a window that is not resizable GLFW also moves the size hints it gives the
        // window manager to the new size.
        glfwSetWindowSize(_window, std::min(width, maxWidth), std::min(height, maxHeight));
    }
    // The window is always placed at the work area's top-left, offset by its decorations, even
    // when its size already fit; in the example above it goes to (0,30).
    glfwSetWindowPos(_window, areaX + left, areaY + top);
}

void GLViewImpl::setFrameSize(float width, float height) {
    // Only an offscreen view with a framebuffer object is resized, and only to a new size of at
    // least 1x1. The frame size is compared with the pixel size; the two match because offscreen
    // views use zoom 1.
    if (_offscreen && _framebuffer && width >= 1.0f && height >= 1.0f &&
        (width != _framebufferSize.width || height != _framebufferSize.height)) {
        // Fractions are dropped: 640.7 x 480.2 gives 640 x 480 pixels.
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        // The caller's renderbuffer binding is saved and restored, so resizing leaves that binding
        // as it found it.
        GLint previous = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
        glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthStencilBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
        _framebufferSize = Size(static_cast<float>(w), static_cast<float>(h));
    }
    // The base frame size is updated in every case, including sizes below 1 or unchanged ones.
    GLView::setFrameSize(width, height);
}

void GLViewImpl::onWindowSize(GLFWwindow* window, int width, int height) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    // A minimised window reports zero; the frame keeps its last size until it comes back.
    if (!view || width <= 0 || height <= 0) return;
    // Dividing by zoom keeps the frame in the same units initWindow set.
    view->setFrameSize(static_cast<float>(width) / view->_zoom, static_cast<float>(height) / view->_zoom);
}

void GLViewImpl::onFramebufferSize(GLFWwindow* window, int width, int height) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    if (!view || width <= 0 || height <= 0) return;
    // Only the pixel size is recorded; the viewport is not changed here.
    view->_framebufferSize = Size(static_cast<float>(width), static_cast<float>(height));
}

bool GLViewImpl::createOffscreenFramebuffer(int width, int height) {
    // Framebuffer objects need GL 3.0 or the ARB extension; a GL 2.1 context, the floor initWindow
    // checks, may lack them.
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        qvLog("GLViewImpl: framebuffer objects not available");
        return false;
    }
    glGenFramebuffers(1, &_framebuffer);
    // The framebuffer stays bound on success, so drawing that follows goes into it rather than
    // into the hidden window.
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glGenRenderbuffers(1, &_colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
    glGenRenderbuffers(1, &_depthStencilBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencilBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencilBuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The renderbuffer is unbound in both outcomes; only the framebuffer binding differs by
    // result.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!complete) {
        qvLog("GLViewImpl: offscreen framebuffer incomplete");
        // On failure, drawing returns to the window's own framebuffer.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    _framebufferSize = Size(static_cast<float>(width), static_cast<float>(height));
    return true;
}

Image GLViewImpl::readPixels() const {
    Image image;
    // Reads the framebuffer's pixel size, not the frame size.
    const int w = static_cast<int>(_framebufferSize.width);
    const int h = static_cast<int>(_framebufferSize.height);
    if (!gl::isAvailable() || w <= 0 || h <= 0) return image;
    // The byte count is computed in size_t so large sizes do not overflow int: 1920x1080 needs
    // 8,294,400 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    // With framebuffer 0 the read comes from the window's back buffer, where the frame just drawn
    // sits before swapBuffers.
    if (_framebuffer == 0) glReadBuffer(GL_BACK);
    // Rows are packed with no padding, so each row is exactly w*4 bytes, matching the vector's
    // size.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    image.initWithRawData(pixels.data(), pixels.size(), w, h, Image::Format::RGBA8888);
    // GL returns the bottom row first; flipping gives the top-first order readPixels promises.
    image.flipVertically();
    return image;
}

GLViewImpl::~GLViewImpl() {
    if (_window) {
        // GL objects are deleted while the window's context still exists, before the window is
        // destroyed.
        if (_framebuffer) {
            glDeleteFramebuffers(1, &_framebuffer);
            glDeleteRenderbuffers(1, &_colorBuffer);
            glDeleteRenderbuffers(1, &_depthStencilBuffer);
        }
        // Clearing the flag lets a later view pass initWindow's one-view check.
        gl::setAvailable(false);
        glfwDestroyWindow(_window);
        _window = nullptr;
        releaseGlfw();
    }
}

// Having no window counts as closing, so a loop on this ends.
bool GLViewImpl::windowShouldClose() const { return !_window || glfwWindowShouldClose(_window); }

void GLViewImpl::cancelClose() {
    if (_window) glfwSetWindowShouldClose(_window, GLFW_FALSE);
}

void GLViewImpl::pollEvents() {
    if (_window) glfwPollEvents();
}

void GLViewImpl::swapBuffers() {
    if (_window) glfwSwapBuffers(_window);
}

void GLViewImpl::end() {
    if (_window) glfwSetWindowShouldClose(_window, GLFW_TRUE);
}

void GLViewImpl::onMouseButton(GLFWwindow* window, int button, int action, int) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    if (!view) return;
    // mods are ignored; left, right and middle map by name, and other GLFW button numbers pass
    // through unchanged as the enum's value.
    EventMouse::MouseButton b = EventMouse::MouseButton::BUTTON_UNSET;
    switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: b = EventMouse::MouseButton::BUTTON_LEFT; break;
    case GLFW_MOUSE_BUTTON_RIGHT: b = EventMouse::MouseButton::BUTTON_RIGHT; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: b = EventMouse::MouseButton::BUTTON_MIDDLE; break;
    default: b = static_cast<EventMouse::MouseButton>(button); break;
    }
    // GLFW_RELEASE gives false.
    view->handleMouseButton(b, action == GLFW_PRESS);
}

void GLViewImpl::onCursorPos(GLFWwindow* window, double x, double y) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    // Positions are divided by zoom into frame units; scroll offsets below are not scaled.
    if (view) view->handleMouseMove(static_cast<float>(x / view->_zoom), static_cast<float>(y / view->_zoom));
}

void GLViewImpl::onScroll(GLFWwindow* window, double x, double y) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    if (view) view->handleMouseScroll(static_cast<float>(x), static_cast<float>(y));
}

void GLViewImpl::onKey(GLFWwindow* window, int key, int, int action, int) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    if (!view) return;
    const KeyCode code = keyCodeFromGlfw(key);
    // Keys the table does not know are dropped, not reported.
    if (code == KeyCode::KEY_NONE) return;
    // Held keys produce repeats, which go to their own handler instead of arriving as extra
    // presses.
    if (action == GLFW_REPEAT)
        view->handleKeyRepeat(code);
    else
        view->handleKey(code, action == GLFW_PRESS);
}

void GLViewImpl::onChar(GLFWwindow* window, unsigned int codePoint) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    if (view) view->handleChar(codePoint);
}

void GLViewImpl::onIconify(GLFWwindow* window, int iconified) {
    auto* view = static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
    // Nothing happens when no callback is set.
    if (view && view->_iconifyCallback) view->_iconifyCallback(iconified == GLFW_TRUE);
}

KeyCode keyCodeFromGlfw(int key) {
    // The ranges map by offset, so KeyCode's letters, digits and F1 to F12 must be consecutive and
    // in GLFW's order. Example: GLFW_KEY_C is two past GLFW_KEY_A and gives KEY_A + 2.
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KEY_A) + (key - GLFW_KEY_A));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KEY_0) + (key - GLFW_KEY_0));
    // F13 and above fall outside this range and the table, so they give KEY_NONE.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KEY_F1) + (key - GLFW_KEY_F1));
    switch (key) {
    case GLFW_KEY_SPACE: return KeyCode::KEY_SPACE;
    case GLFW_KEY_APOSTROPHE: return KeyCode::KEY_APOSTROPHE;
    case GLFW_KEY_COMMA: return KeyCode::KEY_COMMA;
    case GLFW_KEY_MINUS: return KeyCode::KEY_MINUS;
    case GLFW_KEY_PERIOD: return KeyCode::KEY_PERIOD;
    case GLFW_KEY_SLASH: return KeyCode::KEY_SLASH;
    case GLFW_KEY_SEMICOLON: return KeyCode::KEY_SEMICOLON;
    case GLFW_KEY_EQUAL: return KeyCode::KEY_EQUAL;
    case GLFW_KEY_LEFT_BRACKET: return KeyCode::KEY_LEFT_BRACKET;
    case GLFW_KEY_BACKSLASH: return KeyCode::KEY_BACK_SLASH;
    case GLFW_KEY_RIGHT_BRACKET: return KeyCode::KEY_RIGHT_BRACKET;
    case GLFW_KEY_GRAVE_ACCENT: return KeyCode::KEY_GRAVE;
    case GLFW_KEY_ESCAPE: return KeyCode::KEY_ESCAPE;
    case GLFW_KEY_ENTER: return KeyCode::KEY_ENTER;
    case GLFW_KEY_TAB: return KeyCode::KEY_TAB;
    case GLFW_KEY_BACKSPACE: return KeyCode::KEY_BACKSPACE;
    case GLFW_KEY_INSERT: return KeyCode::KEY_INSERT;
    case GLFW_KEY_DELETE: return KeyCode::KEY_DELETE;
    case GLFW_KEY_RIGHT: return KeyCode::KEY_RIGHT_ARROW;
    case GLFW_KEY_LEFT: return KeyCode::KEY_LEFT_ARROW;
    case GLFW_KEY_DOWN: return KeyCode::KEY_DOWN_ARROW;
    case GLFW_KEY_UP: return KeyCode::KEY_UP_ARROW;
    case GLFW_KEY_PAGE_UP: return KeyCode::KEY_PG_UP;
    case GLFW_KEY_PAGE_DOWN: return KeyCode::KEY_PG_DOWN;
    case GLFW_KEY_HOME: return KeyCode::KEY_HOME;
    case GLFW_KEY_END: return KeyCode::KEY_END;
    case GLFW_KEY_CAPS_LOCK: return KeyCode::KEY_CAPS_LOCK;
    case GLFW_KEY_SCROLL_LOCK: return KeyCode::KEY_SCROLL_LOCK;
    case GLFW_KEY_NUM_LOCK: return KeyCode::KEY_NUM_LOCK;
    case GLFW_KEY_PRINT_SCREEN: return KeyCode::KEY_PRINT;
    case GLFW_KEY_PAUSE: return KeyCode::KEY_PAUSE;
    // Keypad digits share the top-row digit codes, so handlers cannot tell the two apart.
    case GLFW_KEY_KP_0: return KeyCode::KEY_0;
    case GLFW_KEY_KP_1: return KeyCode::KEY_1;
    case GLFW_KEY_KP_2: return KeyCode::KEY_2;
    case GLFW_KEY_KP_3: return KeyCode::KEY_3;
    case GLFW_KEY_KP_4: return KeyCode::KEY_4;
    case GLFW_KEY_KP_5: return KeyCode::KEY_5;
    case GLFW_KEY_KP_6: return KeyCode::KEY_6;
    case GLFW_KEY_KP_7: return KeyCode::KEY_7;
    case GLFW_KEY_KP_8: return KeyCode::KEY_8;
    case GLFW_KEY_KP_9: return KeyCode::KEY_9;
    // Keypad decimal and equal likewise share the main period and equal codes.
    case GLFW_KEY_KP_DECIMAL: return KeyCode::KEY_PERIOD;
    case GLFW_KEY_KP_DIVIDE: return KeyCode::KEY_KP_DIVIDE;
    case GLFW_KEY_KP_MULTIPLY: return KeyCode::KEY_KP_MULTIPLY;
    case GLFW_KEY_KP_SUBTRACT: return KeyCode::KEY_KP_MINUS;
    case GLFW_KEY_KP_ADD: return KeyCode::KEY_KP_PLUS;
    case GLFW_KEY_KP_ENTER: return KeyCode::KEY_KP_ENTER;
    case GLFW_KEY_KP_EQUAL: return KeyCode::KEY_EQUAL;
    case GLFW_KEY_LEFT_SHIFT: return KeyCode::KEY_LEFT_SHIFT;
    case GLFW_KEY_LEFT_CONTROL: return KeyCode::KEY_LEFT_CTRL;
    case GLFW_KEY_LEFT_ALT: return KeyCode::KEY_LEFT_ALT;
    // Both super keys map to KEY_HYPER.
    case GLFW_KEY_LEFT_SUPER: return KeyCode::KEY_HYPER;
    case GLFW_KEY_RIGHT_SHIFT: return KeyCode::KEY_RIGHT_SHIFT;
    case GLFW_KEY_RIGHT_CONTROL: return KeyCode::KEY_RIGHT_CTRL;
    case GLFW_KEY_RIGHT_ALT: return KeyCode::KEY_RIGHT_ALT;
    case GLFW_KEY_RIGHT_SUPER: return KeyCode::KEY_HYPER;
    case GLFW_KEY_MENU: return KeyCode::KEY_MENU;
    default: return KeyCode::KEY_NONE;
    }
}

}  // namespace qv
