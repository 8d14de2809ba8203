#pragma once
// Helpers for tests that drive the scene graph without a window: reset the director, step
// frames, find nodes by name path and feed input through the view's entry points (the
// same ones the window's callbacks use).

#include <gtest/gtest.h>

#include <string>

#include "platform/scene_graph.h"

namespace qv::testkit {

// A fresh director with a headless 1920 x 1080 view (see Director::reset).
void resetDirector();
// runWithScene and one frame of dt 0, so that the scene is running when this returns.
void runScene(Scene* scene);
// Runs n frames of dt seconds each.
void stepFrames(int n, float dt = 1.0f / 60.0f);

// Follows "a/b/c" by node names through direct children, starting at root (the running
// scene when root is null); null when a step is missing.
Node* findNode(const std::string& path, Node* root = nullptr);

// Scene point (origin bottom left) -> window pixels (origin top left) of the current view.
Vec2 sceneToWindow(const Vec2& scenePoint);
// The world (scene) point at the middle of the node's content rectangle.
Vec2 worldCentre(const Node* node);

void touchBegin(int id, const Vec2& scenePoint);
void touchMove(int id, const Vec2& scenePoint);
void touchEnd(int id, const Vec2& scenePoint);
void touchCancel(int id, const Vec2& scenePoint);
// Touch began and ended (id 0) at the scene point.
void tapAt(const Vec2& scenePoint);
// Tap at the world centre of the node; false when the node is null.
bool tapNode(const Node* node);
bool tapNode(const std::string& path);

void pressKey(KeyCode key);
void releaseKey(KeyCode key);
// Pressed, then released.
void typeKey(KeyCode key);
// Characters as the window's character callback delivers them, one code point at a time
// (UTF-8 text in, CJK included).
void typeText(const std::string& utf8);

void mouseMoveTo(const Vec2& scenePoint);
void mouseDown(EventMouse::MouseButton button, const Vec2& scenePoint);
void mouseUp(EventMouse::MouseButton button, const Vec2& scenePoint);
// Wheel notches as the windowing system reports them (positive: away from the user).
void mouseScroll(float notches);

// Resets the director before and after each test.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override { resetDirector(); }
    void TearDown() override { resetDirector(); }
};

}  // namespace qv::testkit
