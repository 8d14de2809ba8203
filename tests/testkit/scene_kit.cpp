/*
 * Drives the running scene in tests the way a user would: it finds nodes by slash-separated child
 * names, turns scene points into window coordinates, and feeds touches, keys, text and mouse input
 * into the OpenGL view's handlers. Every helper goes through the Director's current view and
 * running scene, so each one acts on whatever runScene last started.
 */
#include "testkit/scene_kit.h"

#include "platform/text/font.h"

#include <sstream>

namespace qv::testkit {

namespace {
GLView* view() { return Director::getInstance()->getOpenGLView(); }

// Sends a one-touch event, with the point first converted to window coordinates.
void touch(void (GLView::*handler)(int, const int[], const float[], const float[]), int id, const Vec2& scenePoint) {
    const Vec2 w = sceneToWindow(scenePoint);
    (view()->*handler)(1, &id, &w.x, &w.y);
}
}  // namespace

void resetDirector() { Director::getInstance()->reset(); }

void runScene(Scene* scene) {
    Director::getInstance()->runWithScene(scene);
    // Steps one frame of zero time, so the scene is processed before the test goes on without
    // advancing any animation.
    Director::getInstance()->stepFrame(0.0f);
}

void stepFrames(int n, float dt) {
    for (int i = 0; i < n; ++i) Director::getInstance()->stepFrame(dt);
}

Node* findNode(const std::string& path, Node* root) {
    Node* node = root ? root : Director::getInstance()->getRunningScene();
    std::stringstream parts(path);
    std::string name;
    // Empty segments are skipped, so "/a//b" finds the same node as "a/b". An unknown name yields
    // null, which ends the walk.
    while (node && std::getline(parts, name, '/')) {
        if (!name.empty()) node = node->getChildByName(name);
    }
    return node;
}

Vec2 sceneToWindow(const Vec2& scenePoint) {
    GLView* v = view();
    const Vec2 inView = Director::getInstance()->convertToUI(scenePoint);
    const Rect& port = v->getViewPortRect();
    // With scale 2 and a viewport origin of (10, 0), the UI point (5, 5) becomes (20, 10).
    return {inView.x * v->getScaleX() + port.origin.x, inView.y * v->getScaleY() + port.origin.y};
}

Vec2 worldCentre(const Node* node) {
    const Size s = node->getContentSize();
    // Uses the middle of the content box, whatever the anchor point.
    return node->convertToWorldSpace(Vec2(s.width / 2.0f, s.height / 2.0f));
}

void touchBegin(int id, const Vec2& p) { touch(&GLView::handleTouchesBegin, id, p); }
void touchMove(int id, const Vec2& p) { touch(&GLView::handleTouchesMove, id, p); }
void touchEnd(int id, const Vec2& p) { touch(&GLView::handleTouchesEnd, id, p); }
void touchCancel(int id, const Vec2& p) { touch(&GLView::handleTouchesCancel, id, p); }

void tapAt(const Vec2& p) {
    // Uses touch id 0, with no frame stepped between the begin and the end.
    touchBegin(0, p);
    touchEnd(0, p);
}

bool tapNode(const Node* node) {
    if (!node) return false;
    tapAt(worldCentre(node));
    return true;
}

bool tapNode(const std::string& path) { return tapNode(findNode(path)); }

void pressKey(KeyCode key) { view()->handleKey(key, true); }
void releaseKey(KeyCode key) { view()->handleKey(key, false); }
void typeKey(KeyCode key) {
    pressKey(key);
    releaseKey(key);
}

void typeText(const std::string& utf8) {
    // Each code point decoded from the UTF-8 goes out as its own character event.
    for (char32_t c : utf8ToUtf32(utf8)) view()->handleChar(static_cast<unsigned int>(c));
}

void mouseMoveTo(const Vec2& p) {
    const Vec2 w = sceneToWindow(p);
    view()->handleMouseMove(w.x, w.y);
}

namespace {
// Moves the cursor only when it is elsewhere, as a window reports no move for no motion.
void moveCursorIfNeeded(const Vec2& p) {
    if (view()->getCursorInView() != Director::getInstance()->convertToUI(p)) mouseMoveTo(p);
}
}  // namespace

void mouseDown(EventMouse::MouseButton button, const Vec2& p) {
    moveCursorIfNeeded(p);
    view()->handleMouseButton(button, true);
}

void mouseUp(EventMouse::MouseButton button, const Vec2& p) {
    moveCursorIfNeeded(p);
    view()->handleMouseButton(button, false);
}

void mouseScroll(float notches) { view()->handleMouseScroll(0.0f, notches); }

}  // namespace qv::testkit
