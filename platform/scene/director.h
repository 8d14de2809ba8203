#pragma once
// The director: owns the scheduler, the action manager, the event dispatcher and the
// renderer, holds the view and the running scene, and runs one frame per stepFrame.
//
// A frame (stepFrame(dt)):
//  1. a scene handed to runWithScene/replaceScene since the last frame becomes the running
//     scene (the old one leaves: onExitTransitionDidStart, onExit, cleanup; the new one
//     enters: onEnter, onEnterTransitionDidFinish; for transitions see transition.h);
//  2. the scheduler's updates and timers;
//  3. the actions;
//  4. the functions posted with performFunctionInCocosThread;
//  5. the running scene is drawn, camera by camera, through the renderer;
//  6. the autorelease pool is drained.
// UI thread only (except Scheduler::performFunctionInCocosThread).

#include <functional>
#include <memory>
#include <vector>

#include "platform/math/color.h"
#include "platform/math/rect.h"

namespace qv {

class ActionManager;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;
class WorkerThreads;

class Director {
public:
    static Director* getInstance();

    Scheduler* getScheduler() const { return _scheduler.get(); }
    ActionManager* getActionManager() const { return _actionManager.get(); }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher.get(); }
    // The threads that work off the UI thread; reset stops and waits for every one.
    WorkerThreads* getWorkerThreads() const { return _workerThreads.get(); }
    Renderer* getRenderer() const { return _renderer.get(); }
    // Replaces the renderer (the GL renderer replaces the recording one).
    void setRenderer(std::unique_ptr<Renderer> renderer);

    GLView* getOpenGLView() const { return _view; }
    // Retains the view. A GL view (GLViewImpl) brings the GL renderer with it; going back
    // to a headless view brings back the recording renderer.
    void setOpenGLView(GLView* view);
    // The design resolution (1920 x 1080 without a view).
    Size getWinSize() const;
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // View point (origin top left) <-> scene point (origin bottom left).
    Vec2 convertToGL(const Vec2& viewPoint) const;
    Vec2 convertToUI(const Vec2& scenePoint) const;

    float getContentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float scale);
    double getAnimationInterval() const { return _animationInterval; }
    void setAnimationInterval(double interval);
    bool isDisplayStats() const { return _displayStats; }
    void setDisplayStats(bool show) { _displayStats = show; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& color) { _clearColor = color; }
    // Whether the main loop should step frames (the window is in the foreground).
    void startAnimation() { _animating = true; }
    void stopAnimation() { _animating = false; }
    bool isAnimating() const { return _animating; }

    // Both take effect at the start of the next frame; a later call before that frame wins.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    bool hasPendingScene() const { return _nextScene != nullptr; }
    Scene* getRunningScene() const { return _runningScene; }
    // The scenes whose nodes take part in input dispatch (both scenes of a transition).
    std::vector<Node*> getStageRoots() const;

    // Ends the program's scene at the start of the next frame and stops the main loop.
    void end() { _endRequested = true; }
    bool hasEnded() const { return _ended; }
    // The window's close button: true when the program may close now. A screen with work
    // that would be lost sets a guard; a guard that answers false has asked the person
    // first and calls end() itself once they choose to quit.
    using CloseGuard = std::function<bool()>;
    void setCloseGuard(CloseGuard guard) { _closeGuard = std::move(guard); }
    bool requestClose() { return !_closeGuard || _closeGuard(); }
    bool hasCloseGuard() const { return static_cast<bool>(_closeGuard); }

    // The view's frame changed size (the window was resized, or the desktop gave it another
    // size than asked): the scenes on stage and the one coming next take the new window
    // size, then the custom event GLView::EVENT_WINDOW_RESIZED tells the screens. The view
    // calls it; tests may too.
    void onViewResized();

    void stepFrame(float dt);
    unsigned int getTotalFrames() const { return _totalFrames; }
    float getDeltaTime() const { return _deltaTime; }

    // Back to the state of a fresh start: scenes left and released, every worker thread
    // cancelled and waited for, every timer, action, listener and posted function dropped
    // (what the workers posted too), the pool drained, a headless 1920 x 1080 view with a
    // 1920 x 1080 fixed-height design resolution, default settings. The program's exit runs
    // it, so nothing the screens started outlives the program.
    void reset();

private:
    Director();
    void setNextScene();
    void leaveRunningScene();

    std::unique_ptr<Scheduler> _scheduler;
    std::unique_ptr<ActionManager> _actionManager;
    std::unique_ptr<EventDispatcher> _eventDispatcher;
    std::unique_ptr<WorkerThreads> _workerThreads;
    std::unique_ptr<Renderer> _renderer;
    GLView* _view = nullptr;
    CloseGuard _closeGuard;

    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;

    float _contentScaleFactor = 1.0f;
    double _animationInterval = 1.0 / 60.0;
    bool _displayStats = false;
    Color4F _clearColor{0.0f, 0.0f, 0.0f, 1.0f};
    bool _animating = true;
    bool _endRequested = false;
    bool _ended = false;
    unsigned int _totalFrames = 0;
    float _deltaTime = 0.0f;
};

}  // namespace qv
