/*
 * Tests the event dispatcher: touch order with claiming and swallowing, pausing of listeners whose
 * nodes are not running, removal on cleanup, fixed and scene-graph priorities, keys, the mouse,
 * custom and focus events, and the testkit's tapping helpers. The fixture runs a scene with three
 * overlapping 400x400 nodes named bottom, middle and top at local z 0, 1 and 2, so one tap near
 * the origin lands on all of them. Listeners record name and phase strings into a local log, and
 * each test compares the log with the exact expected order, in which scene-graph listeners are
 * reached topmost first.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "testkit/scene_kit.h"

using namespace qv;
using qv::testkit::SceneTest;

namespace {

using Log = std::vector<std::string>;

EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }

// Only a touch whose began handler returns claim receives the moved, ended and cancelled calls
// later. The log is captured by reference, so it must outlive the taps it records; the name is
// copied.
EventListenerTouchOneByOne* addTouchLogger(Node* node, Log& log, bool claim, bool swallow) {
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(swallow);
    const std::string name = node->getName();
    l->onTouchBegan = [&log, name, claim](Touch*, Event*) {
        log.push_back(name + ":began");
        return claim;
    };
    l->onTouchMoved = [&log, name](Touch*, Event*) { log.push_back(name + ":moved"); };
    l->onTouchEnded = [&log, name](Touch*, Event*) { log.push_back(name + ":ended"); };
    l->onTouchCancelled = [&log, name](Touch*, Event*) { log.push_back(name + ":cancelled"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, node);
    return l;
}

class EventsTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scene = Scene::create();
        for (int i = 0; i < 3; ++i) {
            Node* n = Node::create();
            n->setName(std::array{"bottom", "middle", "top"}[i]);
            n->setContentSize(Size(400, 400));
            // The node with the higher z is drawn above and is offered touches first.
            scene->addChild(n, i);  // stacked: later z on top
            nodes.push_back(n);
        }
        testkit::runScene(scene);
    }
    Scene* scene = nullptr;
    std::vector<Node*> nodes;  // bottom, middle, top
};

// Swallowing hides a touch from lower listeners only when the swallowing listener also claims it.
// The all-at-once listener on the scene gets the touch only when no claiming swallower stopped it:
// with middle claiming and swallowing, bottom and the scene listener never hear of it.
TEST_F(EventsTest, OneByOneTouchesGoTopmostFirstWithClaimingAndSwallowing) {
    struct Case {
        const char* what;
        bool claim[3];    // bottom, middle, top
        bool swallow[3];
        Log expected;
        bool allAtOnceGetsIt;
    } cases[] = {
        {"nobody claims", {false, false, false}, {false, false, false},
         {"top:began", "middle:began", "bottom:began"}, true},
        {"all claim, none swallows", {true, true, true}, {false, false, false},
         {"top:began", "middle:began", "bottom:began", "top:ended", "middle:ended", "bottom:ended"}, true},
        {"middle claims and swallows", {false, true, false}, {false, true, false},
         {"top:began", "middle:began", "middle:ended"}, false},
        {"top claims and swallows", {true, true, true}, {false, false, true}, {"top:began", "top:ended"}, false},
        {"swallowing without claiming hides nothing", {false, false, false}, {true, true, true},
         {"top:began", "middle:began", "bottom:began"}, true},
        {"top claims, middle swallows", {false, true, true}, {false, true, false},
         {"top:began", "middle:began", "top:ended", "middle:ended"}, false},
    };
    for (const Case& c : cases) {
        Log log;
        std::vector<EventListener*> added;
        for (int i = 0; i < 3; ++i) added.push_back(addTouchLogger(nodes[i], log, c.claim[i], c.swallow[i]));
        int allAtOnce = 0;
        auto* all = EventListenerTouchAllAtOnce::create();
        all->onTouchesBegan = [&](const std::vector<Touch*>&, Event*) { ++allAtOnce; };
        dispatcher()->addEventListenerWithSceneGraphPriority(all, scene);
        added.push_back(all);

        // tapAt sends one begin and one end for the same touch.
        testkit::tapAt(Vec2(100, 100));
        EXPECT_EQ(log, c.expected) << c.what;
        EXPECT_EQ(allAtOnce, c.allAtOnceGetsIt ? 1 : 0) << c.what;
        // Each case removes its listeners so the next one starts from an empty dispatcher.
        for (EventListener* l : added) dispatcher()->removeEventListener(l);
    }
}

// A higher global Z is reached first, whatever the visit order: bottom at 1, middle at 0, top at
// -1.
TEST_F(EventsTest, GlobalZOrderComesBeforeVisitOrder) {
    Log log;
    for (Node* n : nodes) addTouchLogger(n, log, false, false);
    nodes[0]->setGlobalZOrder(1.0f);   // bottom in visit order, but drawn last
    nodes[2]->setGlobalZOrder(-1.0f);  // top in visit order, drawn first
    testkit::tapAt(Vec2(10, 10));
    EXPECT_EQ(log, (Log{"bottom:began", "middle:began", "top:began"}));
}

// Within top, the child at z 1 comes before its parent and the child at -1 after it but still
// before the next sibling below.
TEST_F(EventsTest, ChildrenWithNegativeZAreBelowTheirParent) {
    Log log;
    Node* under = Node::create();
    under->setName("under");
    nodes[2]->addChild(under, -1);
    Node* over = Node::create();
    over->setName("over");
    nodes[2]->addChild(over, 1);
    for (Node* n : {nodes[1], nodes[2], under, over}) addTouchLogger(n, log, false, false);
    testkit::tapAt(Vec2(10, 10));
    EXPECT_EQ(log, (Log{"over:began", "top:began", "under:began", "middle:began"}));
}

// Removing without cleanup keeps the listeners but pauses them; the retain keeps middle alive
// while it has no parent.
TEST_F(EventsTest, ListenersOfNodesThatAreNotRunningArePaused) {
    Log log;
    for (Node* n : nodes) addTouchLogger(n, log, false, false);
    Node* middle = nodes[1];
    middle->retain();
    middle->removeFromParentAndCleanup(false);
    testkit::tapAt(Vec2(10, 10));
    EXPECT_EQ(log, (Log{"top:began", "bottom:began"}));

    log.clear();
    // Adding the node back resumes its listeners, and the release returns ownership to the scene.
    scene->addChild(middle, 1);
    middle->release();
    testkit::tapAt(Vec2(10, 10));
    EXPECT_EQ(log, (Log{"top:began", "middle:began", "bottom:began"})) << "listeners resume with the node";

    // A node built but never added: its listener is paused too.
    log.clear();
    Node* loose = Node::create();
    loose->setName("loose");
    addTouchLogger(loose, log, true, true);
    testkit::tapAt(Vec2(10, 10));
    // The loose node's listener would claim and swallow, yet the others still hear the tap because
    // it is paused.
    EXPECT_EQ(log, (Log{"top:began", "middle:began", "bottom:began"}));
}

// Removing with cleanup takes away the listeners of the node and of its child, 4 down to 2.
TEST_F(EventsTest, CleanupRemovesTheListenersOfTheSubtree) {
    Log log;
    Node* child = Node::create();
    child->setName("child");
    nodes[1]->addChild(child);
    for (Node* n : {nodes[0], nodes[1], nodes[2], child}) addTouchLogger(n, log, false, false);
    EXPECT_EQ(dispatcher()->getListenerCount(), 4u);
    nodes[1]->removeFromParent();
    EXPECT_EQ(dispatcher()->getListenerCount(), 2u);
    testkit::tapAt(Vec2(10, 10));
    EXPECT_EQ(log, (Log{"top:began", "bottom:began"}));
}

// The ended handler removes its own node while the dispatcher is still delivering; the zero-length
// frame lets any deferred release happen before the checks.
TEST_F(EventsTest, RemovingTheNodeInsideItsOwnHandlerIsSafe) {
    Log log;
    auto* l = addTouchLogger(nodes[2], log, true, true);
    l->onTouchEnded = [&](Touch*, Event*) {
        log.push_back("top:ended");
        nodes[2]->removeFromParent();  // the dialog pattern: a button press removes the dialog
    };
    testkit::tapAt(Vec2(10, 10));
    Director::getInstance()->stepFrame(0.0f);
    EXPECT_EQ(log, (Log{"top:began", "top:ended"}));
    EXPECT_EQ(scene->getChildByName("top"), nullptr);
}

// With id 3, top and bottom claim and middle does not, so moves and the cancel reach only those
// two; after the cancel the id is unknown and its move is dropped.
TEST_F(EventsTest, MovesAndEndsReachOnlyTheClaimingListeners) {
    Log log;
    addTouchLogger(nodes[0], log, true, false);
    addTouchLogger(nodes[1], log, false, false);
    addTouchLogger(nodes[2], log, true, false);
    testkit::touchBegin(3, Vec2(10, 10));
    testkit::touchMove(3, Vec2(20, 20));
    testkit::touchCancel(3, Vec2(20, 20));
    testkit::touchMove(3, Vec2(30, 30));  // unknown id after the cancel: ignored
    EXPECT_EQ(log, (Log{"top:began", "middle:began", "bottom:began", "top:moved", "bottom:moved", "top:cancelled",
                        "bottom:cancelled"}));

    // A listener that misses the end (disabled meanwhile) does not keep the touch claimed.
    log.clear();
    // The claimer is disabled between begin and end and so never gets the end, yet its claim on
    // touch 4 is still gone.
    auto* claimer = addTouchLogger(nodes[1], log, true, true);
    testkit::touchBegin(4, Vec2(10, 10));
    claimer->setEnabled(false);
    testkit::touchEnd(4, Vec2(10, 10));
    EXPECT_TRUE(claimer->getClaimedTouches().empty());
}

// View coordinates have their origin top left, scene coordinates bottom left with a 1080 high
// scene, so view y 260 is scene y 820. The delta is taken in scene space: (130 - 100, 820 - 880) =
// (30, -60).
TEST_F(EventsTest, TouchCarriesItsLocations) {
    std::vector<Vec2> seen;
    int id = -1;
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](Touch* t, Event*) {
        id = t->getID();
        return true;
    };
    l->onTouchMoved = [&](Touch* t, Event*) {
        seen = {t->getLocation(), t->getLocationInView(), t->getPreviousLocation(), t->getStartLocation(),
                t->getPreviousLocationInView(), t->getDelta()};
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, nodes[0]);
    GLView* view = Director::getInstance()->getOpenGLView();
    const int ids[] = {7};
    // One-element arrays because the view takes parallel arrays of ids and coordinates with a
    // count.
    const float x0[] = {100}, y0[] = {200}, x1[] = {130}, y1[] = {260};
    view->handleTouchesBegin(1, ids, x0, y0);
    view->handleTouchesMove(1, ids, x1, y1);
    view->handleTouchesEnd(1, ids, x1, y1);
    EXPECT_EQ(id, 7);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], Vec2(130, 1080 - 260)) << "scene location, origin bottom left";
    EXPECT_EQ(seen[1], Vec2(130, 260)) << "in view, origin top left";
    EXPECT_EQ(seen[2], Vec2(100, 1080 - 200));
    EXPECT_EQ(seen[3], Vec2(100, 1080 - 200));
    EXPECT_EQ(seen[4], Vec2(100, 200));
    EXPECT_EQ(seen[5], Vec2(30, -60));
    EXPECT_EQ(view->getActiveTouchCount(), 0u);
}

// Negative fixed priorities come before the scene graph and positive ones after it, each lower
// value first; within the scene graph top comes before bottom.
TEST_F(EventsTest, FixedPrioritiesWrapTheSceneGraph) {
    Log log;
    auto addKeyLogger = [&](const std::string& name, Node* node, int priority) {
        auto* l = EventListenerKeyboard::create();
        l->onKeyPressed = [&log, name](KeyCode, Event*) { log.push_back(name); };
        if (node)
            dispatcher()->addEventListenerWithSceneGraphPriority(l, node);
        else
            dispatcher()->addEventListenerWithFixedPriority(l, priority);
    };
    addKeyLogger("fixed+2", nullptr, 2);
    addKeyLogger("fixed+1", nullptr, 1);
    addKeyLogger("bottom", nodes[0], 0);
    addKeyLogger("fixed-1", nullptr, -1);
    addKeyLogger("top", nodes[2], 0);
    addKeyLogger("fixed-5", nullptr, -5);
    testkit::pressKey(KeyCode::KEY_A);
    EXPECT_EQ(log, (Log{"fixed-5", "fixed-1", "top", "bottom", "fixed+1", "fixed+2"}));
}

// The key codes are compared as their numeric values, so the expected list pins them. Escape stops
// propagation, so behind hears only the six earlier presses; it has no release handler, so the
// release does not count.
TEST_F(EventsTest, KeysCarryTheirCodesAndPropagationCanStop) {
    std::vector<std::pair<int, bool>> seen;
    auto* first = EventListenerKeyboard::create();
    first->onKeyPressed = [&](KeyCode k, Event* e) {
        seen.emplace_back(static_cast<int>(k), true);
        if (k == KeyCode::KEY_ESCAPE) e->stopPropagation();
    };
    first->onKeyReleased = [&](KeyCode k, Event*) { seen.emplace_back(static_cast<int>(k), false); };
    dispatcher()->addEventListenerWithSceneGraphPriority(first, nodes[2]);
    int second = 0;
    auto* behind = EventListenerKeyboard::create();
    behind->onKeyPressed = [&](KeyCode, Event*) { ++second; };
    dispatcher()->addEventListenerWithSceneGraphPriority(behind, nodes[0]);

    for (KeyCode k : {KeyCode::KEY_LEFT_ARROW, KeyCode::KEY_RIGHT_ARROW, KeyCode::KEY_UP_ARROW, KeyCode::KEY_DOWN_ARROW,
                      KeyCode::KEY_KP_ENTER, KeyCode::KEY_ENTER})
        testkit::pressKey(k);
    testkit::releaseKey(KeyCode::KEY_ENTER);
    testkit::pressKey(KeyCode::KEY_ESCAPE);
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{
                        {26, true}, {27, true}, {28, true}, {29, true}, {35, true}, {164, true}, {164, false}, {6, true}}));
    EXPECT_EQ(second, 6) << "the stopped key did not reach the listener behind";
}

// A left-button press also acts as a touch with id 0, delivered before the mouse handlers; the
// right button produces mouse events only.
TEST_F(EventsTest, MouseEventsAndTheLeftButtonAsTouch) {
    Log log;
    std::vector<EventMouse::MouseButton> moveButtons;
    std::vector<Vec2> downInView;
    float scroll = 0.0f;
    auto* touch = EventListenerTouchOneByOne::create();
    touch->onTouchBegan = [&](Touch* t, Event*) {
        log.push_back("touch began " + std::to_string(t->getID()));
        return true;
    };
    touch->onTouchMoved = [&](Touch*, Event*) { log.push_back("touch moved"); };
    touch->onTouchEnded = [&](Touch*, Event*) { log.push_back("touch ended"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(touch, nodes[2]);
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [&](EventMouse* e) {
        log.push_back("down " + std::to_string(static_cast<int>(e->getMouseButton())));
        downInView.push_back(e->getLocationInView());
    };
    mouse->onMouseUp = [&](EventMouse* e) { log.push_back("up " + std::to_string(static_cast<int>(e->getMouseButton()))); };
    mouse->onMouseMove = [&](EventMouse* e) { moveButtons.push_back(e->getMouseButton()); };
    mouse->onMouseScroll = [&](EventMouse* e) { scroll = e->getScrollY(); };
    dispatcher()->addEventListenerWithSceneGraphPriority(mouse, nodes[1]);

    testkit::mouseDown(EventMouse::MouseButton::BUTTON_LEFT, Vec2(50, 1000));
    testkit::mouseMoveTo(Vec2(60, 990));
    testkit::mouseUp(EventMouse::MouseButton::BUTTON_LEFT, Vec2(60, 990));
    testkit::mouseDown(EventMouse::MouseButton::BUTTON_RIGHT, Vec2(70, 990));
    testkit::mouseMoveTo(Vec2(80, 990));
    testkit::mouseUp(EventMouse::MouseButton::BUTTON_RIGHT, Vec2(80, 990));
    testkit::mouseScroll(1.0f);  // wheel turned away from the user

    // In the expected log the left button is 0 and the right 1.
    EXPECT_EQ(log, (Log{"touch began 0", "down 0", "touch moved", "touch ended", "up 0", "down 1", "up 1"}));
    ASSERT_EQ(downInView.size(), 2u);
    // The testkit takes scene coordinates, so scene y 1000 comes out as view y 1080 - 1000 = 80.
    EXPECT_EQ(downInView[0], Vec2(50, 80)) << "origin top left";
    using B = EventMouse::MouseButton;
    // Moves: to the left-down point, while left is held, to the right-down point, while
    // right is held.
    EXPECT_EQ(moveButtons, (std::vector<B>{B::BUTTON_UNSET, B::BUTTON_LEFT, B::BUTTON_UNSET, B::BUTTON_RIGHT}));
    // A scroll of 1.0 sent by the testkit is read back as -1.0.
    EXPECT_EQ(scroll, -1.0f);
}

// Handlers run before dispatchCustomEvent returns. The listener on top runs first, and removes the
// fixed one before its turn, so "fixed" is never logged. A listener added during a dispatch is
// heard only from the next dispatch on.
TEST_F(EventsTest, CustomEventsAreSynchronousAndSafeToChangeDuringDispatch) {
    Log log;
    int payload = 42;
    auto* fixed = dispatcher()->addCustomEventListener("USER_LOGIN", [&](EventCustom* e) {
        log.push_back("fixed " + std::to_string(*static_cast<int*>(e->getUserData())));
    });
    EventListenerCustom* late = nullptr;
    auto* first = EventListenerCustom::create("USER_LOGIN", [&](EventCustom*) {
        log.push_back("top");
        dispatcher()->removeEventListener(fixed);  // removed before its turn: not called
        if (!late) {
            late = EventListenerCustom::create("USER_LOGIN", [&](EventCustom*) { log.push_back("late"); });
            dispatcher()->addEventListenerWithFixedPriority(late, 5);  // added now: heard next time
        }
    });
    dispatcher()->addEventListenerWithSceneGraphPriority(first, nodes[2]);
    auto* other = EventListenerCustom::create("USER_LOGOUT", [&](EventCustom*) { log.push_back("logout"); });
    dispatcher()->addEventListenerWithSceneGraphPriority(other, nodes[0]);

    dispatcher()->dispatchCustomEvent("USER_LOGIN", &payload);
    log.push_back("returned");
    dispatcher()->dispatchCustomEvent("USER_LOGIN", &payload);
    EXPECT_EQ(log, (Log{"top", "returned", "top", "late"}));

    // Custom events still arrive while input is blocked (as during a scene transition).
    log.clear();
    // A disabled dispatcher still delivers custom events but drops the key press.
    dispatcher()->setEnabled(false);
    dispatcher()->dispatchCustomEvent("USER_LOGOUT");
    testkit::pressKey(KeyCode::KEY_A);
    dispatcher()->setEnabled(true);
    EXPECT_EQ(log, Log{"logout"});
}

// The panel is at (300, 200) with scale 2, the button at (10, 10) inside it, 40x20. tapNode taps
// the button's world centre, which converts back into button space as (20, 10), half of its
// content size.
TEST_F(EventsTest, TestKitTapsANamedNodeAtItsWorldCentre) {
    Node* panel = Node::create();
    panel->setName("panel");
    panel->setPosition(300, 200);
    panel->setScale(2.0f);
    Node* button = Node::create();
    button->setName("button");
    button->setContentSize(Size(40, 20));
    button->setPosition(10, 10);
    panel->addChild(button);
    nodes[2]->addChild(panel);
    Vec2 hit(-1, -1);
    int ended = 0;
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(true);
    l->onTouchBegan = [&](Touch* t, Event* e) {
        Node* target = e->getCurrentTarget();
        hit = target->convertTouchToNodeSpace(t);
        return Rect(Vec2::ZERO, target->getContentSize()).containsPoint(hit);
    };
    l->onTouchEnded = [&](Touch*, Event*) { ++ended; };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, button);

    EXPECT_EQ(testkit::findNode("top/panel/button"), button);
    EXPECT_TRUE(testkit::tapNode("top/panel/button"));
    EXPECT_NEAR(hit.x, 20.0f, 1e-3f);
    EXPECT_NEAR(hit.y, 10.0f, 1e-3f);
    EXPECT_EQ(ended, 1);
    // A path that names no node makes tapNode return false.
    EXPECT_FALSE(testkit::tapNode("top/panel/missing"));
}

// A focus event is delivered to a fixed-priority focus listener as the node that lost focus, then
// the one that gained it.
TEST_F(EventsTest, FocusChangesReachFocusListeners) {
    Node* lost = nullptr;
    Node* got = nullptr;
    auto* l = EventListenerFocus::create();
    l->onFocusChanged = [&](Node* a, Node* b) {
        lost = a;
        got = b;
    };
    dispatcher()->addEventListenerWithFixedPriority(l, 1);
    EventFocus event(nodes[0], nodes[1]);
    dispatcher()->dispatchEvent(&event);
    EXPECT_EQ(lost, nodes[0]);
    EXPECT_EQ(got, nodes[1]);
}

}  // namespace
