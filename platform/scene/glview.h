#pragma once
// The view the director draws into, and the entry point of all input.
//
// This base class is the headless view: it holds the frame size (window pixels) and the
// design resolution, converts window pixels to design points, and turns window input into
// events. The interactive window derives from it and calls the same handle* functions
// from its callbacks, so tests drive input exactly as the window does.
//
// Coordinates given to the handle* functions are window pixels with the origin at the top
// left. Touch and mouse events carry them as design points, both "in view" (origin top
// left) and as scene locations (origin bottom left).

#include <map>
#include <string>
#include <vector>

#include "platform/base/ref.h"
#include "platform/event/event.h"
#include "platform/math/rect.h"

namespace qv {

enum class ResolutionPolicy {
    EXACT_FIT,     // stretch the design size over the frame
    NO_BORDER,     // fill the frame, keep the aspect, cut what sticks out
    SHOW_ALL,      // show all of the design size, keep the aspect, add borders
    FIXED_HEIGHT,  // keep the design height; the design width follows the frame's aspect
    FIXED_WIDTH,   // keep the design width; the design height follows the frame's aspect
};

struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

class GLView : public Ref {
public:
    // Custom event raised after the frame of the director's view changed size; the design
    // resolution (and with it the visible size) already follows the new frame.
    static constexpr const char* EVENT_WINDOW_RESIZED = "glview_window_resized";

    // A headless view whose frame and design resolution are both frameSize.
    static GLView* createHeadless(const std::string& viewName, const Size& frameSize);
    bool initHeadless(const std::string& viewName, const Size& frameSize);

    virtual bool isHeadless() const { return true; }
    const std::string& getViewName() const { return _viewName; }
    // Closes the window (nothing for a headless view).
    virtual void end() {}

    // A new frame size (window units). The design resolution follows by its policy; when
    // the size changed and this is the director's view, the director is told
    // (Director::onViewResized), so screens can follow the window.
    virtual void setFrameSize(float width, float height);
    const Size& getFrameSize() const { return _frameSize; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    const Size& getDesignResolutionSize() const { return _designResolutionSize; }
    ResolutionPolicy getResolutionPolicy() const { return _policy; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    // Where the design area lies in the frame, in window pixels.
    const Rect& getViewPortRect() const { return _viewPortRect; }

    static void setGLContextAttrs(const GLContextAttrs& attrs) { s_glContextAttrs = attrs; }
    static GLContextAttrs getGLContextAttrs() { return s_glContextAttrs; }

    // Window pixels -> design points with the origin at the top left.
    Vec2 frameToView(float x, float y) const;
    // Design point with the origin at the top left -> scene location (origin bottom left).
    Vec2 viewToScene(const Vec2& inView) const;

    // ---- input entry points ----
    // Touches by id; an id that is already down is ignored by begin, an unknown id by the others.
    void handleTouchesBegin(int num, const int ids[], const float xs[], const float ys[]);
    void handleTouchesMove(int num, const int ids[], const float xs[], const float ys[]);
    void handleTouchesEnd(int num, const int ids[], const float xs[], const float ys[]);
    void handleTouchesCancel(int num, const int ids[], const float xs[], const float ys[]);
    // The cursor moved. While the left button is down this also moves touch 0.
    void handleMouseMove(float x, float y);
    // A button went down or up at the cursor. The left button also begins and ends
    // touch 0 (before the mouse event), so that a mouse can do what a finger does.
    void handleMouseButton(EventMouse::MouseButton button, bool pressed);
    // Wheel offsets as the windowing system reports them (positive y: turned away from
    // the user); the event carries them negated, so a positive scroll value means the
    // wheel turned towards the user.
    void handleMouseScroll(float xOffset, float yOffset);
    // A key went down (pressed) or up. Keyboard listeners hear every key; while a text
    // field has the keyboard, a press (or a held key's repeat, pressed again) of Backspace,
    // Delete, the arrows, Home, End, Enter or Escape also goes to that field.
    void handleKey(KeyCode keyCode, bool pressed);
    // A held key repeating: only the text field with the keyboard hears it (editing keys).
    void handleKeyRepeat(KeyCode keyCode);
    // A typed character (a Unicode code point, as the window's character callback gives
    // it) for the text field that has the keyboard; control characters are ignored.
    void handleChar(unsigned int codePoint);
    // Typed text (UTF-8) for the text field that has the keyboard.
    void handleText(const std::string& utf8);

    Vec2 getCursorInView() const { return _cursorInView; }
    std::size_t getActiveTouchCount() const { return _touches.size(); }

    ~GLView() override;

protected:
    GLView() = default;
    void updateDesignResolution();
    void dispatchTouches(EventTouch::EventCode code, int num, const int ids[], const float xs[], const float ys[]);
    static void dispatchEditKey(KeyCode keyCode);
    void dispatchMouse(EventMouse::MouseEventType type, EventMouse::MouseButton button, float scrollX, float scrollY);

    std::string _viewName;
    Size _frameSize;
    Size _designResolutionSize;
    Size _requestedDesignSize;
    ResolutionPolicy _policy = ResolutionPolicy::EXACT_FIT;
    float _scaleX = 1.0f, _scaleY = 1.0f;
    Rect _viewPortRect;

    std::map<int, Touch*> _touches;
    Vec2 _cursorInView, _previousCursorInView;
    Vec2 _cursorInFrame;  // window pixels: the cursor's place when the frame changes size
    bool _leftButtonDown = false;
    bool _rightButtonDown = false;
    bool _middleButtonDown = false;

    static GLContextAttrs s_glContextAttrs;
};

}  // namespace qv
