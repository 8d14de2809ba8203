#pragma once
// The program's application delegate: opens the one window, fixes the GL context
// attributes, the frame interval, the design resolution and the content scale, and runs
// the first scene (the program's navigator makes it).

#include "platform/application.h"
#include "platform/math/rect.h"

namespace qv {

class GLView;

class AppDelegate : public Application {
public:
    static constexpr Size designResolutionSize{1920.0f, 1080.0f};
    static constexpr Size smallResolutionSize{960.0f, 640.0f};
    static constexpr Size mediumResolutionSize{1920.0f, 1080.0f};
    static constexpr Size largeResolutionSize{2048.0f, 1536.0f};

    AppDelegate() = default;
    ~AppDelegate() override = default;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void initGLContextAttrs() override;

    // The content scale for a frame of height h (points): the large resolution above 1080,
    // the medium one above 640, the small one otherwise, each as the smaller of its
    // height and width ratios to the design resolution.
    static float contentScaleForFrameHeight(float h);

    // The design resolution (fixed height: the width follows the frame's aspect) and the
    // content scale of the frame the view has now. Run at start and again whenever the
    // frame changes size, so that the screens always fill the window they really got.
    static void applyFrameSize(GLView* view);
};

}  // namespace qv
