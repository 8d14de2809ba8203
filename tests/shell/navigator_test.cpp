// The navigator: each change lands on the screen its factory makes, a screen that cannot be
// made leaves the user where they are, and the stand-ins of empty factories still lead on.
#include "shell/navigator.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/scene_graph.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

// Makes an empty node with a name, so each screen can be found by name in the running scene.
Node* named(const char* name) {
    Node* n = Node::create();
    n->setName(name);
    return n;
}

class NavigatorTest : public testkit::SceneTest {
protected:
    // Every test starts on a running scene holding a node named "current"; if a change fails, that
    // node is still shown.
    void SetUp() override {
        SceneTest::SetUp();
        Scene* scene = Scene::create();
        scene->addChild(named("current"));
        testkit::runScene(scene);
    }
    void TearDown() override {
        // The factories are cleared so the navigator holds none of the test's lambdas after it
        // ends.
        navigator.setScreens({});
        SceneTest::TearDown();
    }
    static Node* shown(const char* name) { return Director::getInstance()->getRunningScene()->getChildByName(name); }
    Navigator navigator;
};

TEST_F(NavigatorTest, EachChangeShowsTheScreenOfItsFactory) {
    Navigator::Screens screens;
    screens.start = [] { return named("start"); };
    screens.design = [] { return named("design"); };
    screens.print = [] { return named("print"); };
    navigator.setScreens(screens);
    struct Step {
        const char* name;
        std::function<void()> change;
        int frames;  // past a flip
    };
    const Step steps[] = {
        {"start", [&] { navigator.showStart(); }, 1},
        {"design", [&] { navigator.showDesign(); }, 1},
        {"print", [&] { navigator.showPrint(0.5f); }, 40},
        // The design screen shows the program's design whichever way it is reached.
        {"design", [&] { navigator.returnFromPrint(1.0f); }, 70},
    };
    // Each change runs first, then enough frames pass for its transition to finish (40 for print,
    // 70 for the return) before the named screen is looked up.
    for (const Step& step : steps) {
        step.change();
        testkit::stepFrames(step.frames);
        EXPECT_NE(shown(step.name), nullptr) << step.name;
    }
}

TEST_F(NavigatorTest, AScreenThatCannotBeMadeChangesNothing) {
    Navigator::Screens screens;
    // Factories that return null must leave the current scene in place.
    screens.design = []() -> Node* { return nullptr; };
    screens.print = []() -> Node* { return nullptr; };
    navigator.setScreens(screens);
    navigator.showDesign();
    navigator.showPrint(0.5f);
    testkit::stepFrames(40);
    EXPECT_NE(shown("current"), nullptr);
}

TEST_F(NavigatorTest, WithoutAPrintScreenItsStandInLeadsBackToTheDesign) {
    Navigator::Screens screens;
    screens.design = [] { return named("design"); };
    navigator.setScreens(screens);
    // No update dialog factory was given, so none is made.
    EXPECT_EQ(navigator.makeUpdateDialog(), nullptr);
    navigator.showPrint(0.0f);
    testkit::stepFrames(1);
    Node* standIn = shown("printPlaceholder");
    ASSERT_NE(standIn, nullptr);
    ASSERT_TRUE(testkit::tapNode(standIn->getChildByName("ButtonBack")));
    testkit::stepFrames(1);
    EXPECT_NE(shown("design"), nullptr) << "without its own factory the way back makes the design screen";
}

}  // namespace
}  // namespace qv
