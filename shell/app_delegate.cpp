/*
 * Sets up the one window. The GL context attributes are fixed first; at launch a view is created
 * only if the director has none. Then come the frame interval, the design resolution and the
 * content scale, a listener that re-applies the scale on every resize, and the first scene. Going
 * to the background stops the director's animation, and coming back starts it again.
 */
#include "shell/app_delegate.h"

#include <algorithm>

#include "platform/event/event_dispatcher.h"
#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/scene/glview.h"
#include "platform/scene/scene.h"
#include "platform/window/glview_impl.h"
#include "shell/navigator.h"

namespace qv {

namespace {

// For large, 2048/1920 = 1.0667 beats 1536/1080 = 1.4222, so the scale is 1.0667. Medium gives
// 1.0; small gives min(0.5926, 0.5) = 0.5.
float scaleFor(const Size& resolution) {
    const Size& design = AppDelegate::designResolutionSize;
    return std::min(resolution.height / design.height, resolution.width / design.width);
}

}  // namespace


// The comparisons are strict: h 1080 gives 1.0, h 1081 gives 1.0667, h 640 gives 0.5.
float AppDelegate::contentScaleForFrameHeight(float h) {
    if (h > mediumResolutionSize.height) return scaleFor(largeResolutionSize);
    if (h > smallResolutionSize.height) return scaleFor(mediumResolutionSize);
    return scaleFor(smallResolutionSize);
}

void AppDelegate::applyFrameSize(GLView* view) {
    // A null view is ignored, which matters to the resize listener when the director has no view.
    if (!view) return;
    // Set before the design size is read back, because with FIXED_HEIGHT the width logged below
    // follows the frame's aspect rather than staying 1920.
    view->setDesignResolutionSize(designResolutionSize.width, designResolutionSize.height,
                                  ResolutionPolicy::FIXED_HEIGHT);
    const Size frame = view->getFrameSize();
    const float scale = contentScaleForFrameHeight(frame.height);
    Director::getInstance()->setContentScaleFactor(scale);
    const Size design = view->getDesignResolutionSize();
    qvLog("window frame %.0f x %.0f: design %.0f x %.0f, content scale %.4g", frame.width, frame.height,
          design.width, design.height, scale);
}

void AppDelegate::initGLContextAttrs() {
    // 8-bit RGBA with a 24-bit depth buffer and an 8-bit stencil; these apply to views created
    // after this call.
    GLContextAttrs attrs;
    attrs.redBits = 8;
    attrs.greenBits = 8;
    attrs.blueBits = 8;
    attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    GLView::setGLContextAttrs(attrs);
}

bool AppDelegate::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    if (!view) {
        view = GLViewImpl::createWithRect("Quorvel",
                                          Rect(0.0f, 0.0f, designResolutionSize.width, designResolutionSize.height),
                                          1.0f, false);
        // Without a display there is no window; run() reports it.
        if (!view) return true;
        director->setOpenGLView(view);
    }
    director->setDisplayStats(false);
    // Sixty frames per second.
    setAnimationInterval(1.0 / 60.0);
    applyFrameSize(view);
    // The desktop may give the window another size than asked, at once or later; the
    // screens follow (the view keeps the fixed-height policy, the scale is chosen anew).
    director->getEventDispatcher()->addCustomEventListener(GLView::EVENT_WINDOW_RESIZED, [](EventCustom*) {
        applyFrameSize(Director::getInstance()->getOpenGLView());
    });

    // If the navigator yields no scene, nothing runs, yet launching still reports success.
    if (Scene* scene = Navigator::program().firstScene()) director->runWithScene(scene);
    return true;
}

void AppDelegate::applicationDidEnterBackground() { Director::getInstance()->stopAnimation(); }

void AppDelegate::applicationWillEnterForeground() { Director::getInstance()->startAnimation(); }

}  // namespace qv
