/*
 * Checks the application delegate: the content scale it derives from a frame height, what
 * launching does to a view that is already installed and to the director, and how backgrounding,
 * foregrounding and the GL context attributes set the director and the view.
 */
#include <gtest/gtest.h>

#include "platform/scene_graph.h"
#include "shell/app_delegate.h"
#include "shell/navigator.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

TEST(AppDelegateScale, ContentScaleFollowsTheFrameHeight) {
    struct Case {
        float height;
        float scale;
    };
    // The cases sit at the boundaries: heights above 1080 give 1.0666667, 641 through 1080 give
    // 1.0, and 640 or less give 0.5.
    const Case cases[] = {{1536.0f, 1.0666667f}, {1081.0f, 1.0666667f}, {1080.0f, 1.0f},
                          {641.0f, 1.0f},        {640.0f, 0.5f},        {480.0f, 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(AppDelegate::contentScaleForFrameHeight(c.height), c.scale) << c.height;
}

class AppDelegateLaunch : public testkit::SceneTest {};

TEST_F(AppDelegateLaunch, AnExistingViewIsKeptAndGetsTheDesignResolution) {
    Director* director = Director::getInstance();
    GLView* view = GLView::createHeadless("Test view", Size(1600.0f, 1200.0f));
    director->setOpenGLView(view);
    int madeLayers = 0;
    Navigator::Screens screens;
    screens.start = [&madeLayers]() -> Node* {
        ++madeLayers;
        Node* layer = Layer::create();
        layer->setName("start");
        return layer;
    };
    // The navigator is program-wide, so the start factory is installed before launch and cleared
    // again afterwards, which keeps it out of later tests.
    Navigator::program().setScreens(screens);
    {
        AppDelegate app;
        EXPECT_EQ(Application::getInstance(), &app);
        EXPECT_TRUE(app.applicationDidFinishLaunching());
    }
    Navigator::program().setScreens({});

    EXPECT_EQ(director->getOpenGLView(), view);
    EXPECT_EQ(view->getViewName(), "Test view");
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::FIXED_HEIGHT);
    // Fixed height: 1080 high, the width follows the 4:3 frame.
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1440.0f, 1080.0f));
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 1.0666667f);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60.0);
    EXPECT_FALSE(director->isDisplayStats());
    director->stepFrame(0.0f);
    ASSERT_NE(director->getRunningScene(), nullptr);
    // The one launch must have called the start factory exactly once.
    EXPECT_EQ(madeLayers, 1);
    EXPECT_NE(director->getRunningScene()->getChildByName("start"), nullptr);
}

TEST_F(AppDelegateLaunch, BackgroundStopsAndForegroundRestartsTheAnimation) {
    AppDelegate app;
    app.applicationDidEnterBackground();
    EXPECT_FALSE(Director::getInstance()->isAnimating());
    app.applicationWillEnterForeground();
    EXPECT_TRUE(Director::getInstance()->isAnimating());
    app.initGLContextAttrs();
    const GLContextAttrs attrs = GLView::getGLContextAttrs();
    // Only the total of the colour channels is fixed at 32 bits, not how it is split among them.
    EXPECT_EQ(attrs.redBits + attrs.greenBits + attrs.blueBits + attrs.alphaBits, 32);
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
}

}  // namespace
}  // namespace qv
