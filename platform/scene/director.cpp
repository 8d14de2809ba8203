/*
 * Owns the subsystems a frame uses and steps each frame: pending scene change, scheduler, actions,
 * rendering, then draining the autorelease pool. Scenes are swapped only at the start of a frame,
 * from the scene queued by replaceScene, so a change requested during a frame takes effect on the
 * next one. Ending and reset both leave the running scene; reset also stops workers, clears
 * scheduled work and listeners, and restores a headless view and default settings.
 */
#include "platform/scene/director.h"

#include <algorithm>

#include "platform/actions/action_manager.h"
#include "platform/base/ref.h"
#include "platform/base/scheduler.h"
#include "platform/base/worker_threads.h"
#include "platform/event/event_dispatcher.h"
#include "platform/renderer/gl_renderer.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/glview.h"
#include "platform/scene/scene.h"
#include "platform/scene/transition.h"
#include "platform/window/glview_impl.h"

namespace qv {

namespace {
constexpr float kDesignWidth = 1920.0f;
constexpr float kDesignHeight = 1080.0f;
}  // namespace

Director* Director::getInstance() {
    // Never destroyed: nodes released during static destruction still reach it.
    static Director* instance = new Director();
    return instance;
}

Director::Director()
    : _scheduler(std::make_unique<Scheduler>()),
      _actionManager(std::make_unique<ActionManager>()),
      _eventDispatcher(std::make_unique<EventDispatcher>()),
      _workerThreads(std::make_unique<WorkerThreads>()),
      _renderer(std::make_unique<Renderer>()) {
    // The dispatcher is given a function rather than a list, so each time it calls it the roots
    // follow the scene running at that moment.
    _eventDispatcher->setSceneGraphRootsProvider([this] { return getStageRoots(); });
}

void Director::setRenderer(std::unique_ptr<Renderer> renderer) {
    // A null renderer is ignored, keeping the current one.
    if (renderer) _renderer = std::move(renderer);
}

void Director::setOpenGLView(GLView* view) {
    if (view == _view) return;
    // Retained before the old view is released, so the new view stays alive through the swap.
    safeRetain(view);
    // A GL view draws through the GL renderer; a headless one records only. The renderer
    // changes before the old view goes, so it never points at a view that is gone.
    if (auto* glView = dynamic_cast<GLViewImpl*>(view)) _renderer = std::make_unique<GLRenderer>(glView);
    else if (dynamic_cast<GLRenderer*>(_renderer.get())) _renderer = std::make_unique<Renderer>();
    safeRelease(_view);
    _view = view;
}

Size Director::getWinSize() const {
    return _view ? _view->getDesignResolutionSize() : Size(kDesignWidth, kDesignHeight);
}

Size Director::getWinSizeInPixels() const { return getWinSize() * _contentScaleFactor; }

Size Director::getVisibleSize() const { return _view ? _view->getVisibleSize() : getWinSize(); }

Vec2 Director::getVisibleOrigin() const { return _view ? _view->getVisibleOrigin() : Vec2::ZERO; }

// Flips y against the design height: in a window 1080 high, view y 100 becomes scene y 980;
// convertToUI applies the same flip back.
Vec2 Director::convertToGL(const Vec2& viewPoint) const { return {viewPoint.x, getWinSize().height - viewPoint.y}; }

Vec2 Director::convertToUI(const Vec2& scenePoint) const { return {scenePoint.x, getWinSize().height - scenePoint.y}; }

void Director::setContentScaleFactor(float scale) {
    if (scale > 0.0f) _contentScaleFactor = scale;
}

void Director::setAnimationInterval(double interval) {
    if (interval > 0.0) _animationInterval = interval;
}

void Director::runWithScene(Scene* scene) { replaceScene(scene); }

void Director::replaceScene(Scene* scene) {
    // Queuing the already queued scene does nothing; a different one takes its place and the
    // earlier pending scene is released.
    if (!scene || scene == _nextScene) return;
    scene->retain();
    safeRelease(_nextScene);
    _nextScene = scene;
}

std::vector<Node*> Director::getStageRoots() const {
    std::vector<Node*> roots;
    // During an unfinished transition both of its scenes are roots, the outgoing one first when
    // there is one; a finished transition is treated like any other scene.
    if (auto* transition = dynamic_cast<TransitionScene*>(_runningScene); transition && !transition->isFinished()) {
        if (transition->getOutScene()) roots.push_back(transition->getOutScene());
        roots.push_back(transition->getInScene());
    } else if (_runningScene) {
        roots.push_back(_runningScene);
    }
    return roots;
}

void Director::onViewResized() {
    std::vector<Scene*> scenes;
    auto add = [&scenes](Scene* scene) {
        if (scene && std::find(scenes.begin(), scenes.end(), scene) == scenes.end()) scenes.push_back(scene);
    };
    // Both the running and the pending scene hear of the resize, together with the scenes inside
    // either one when it is a transition; the find keeps any scene from being told twice.
    for (Scene* scene : {_runningScene, _nextScene}) {
        add(scene);
        if (auto* transition = dynamic_cast<TransitionScene*>(scene)) {
            add(transition->getInScene());
            add(transition->getOutScene());
        }
    }
    for (Scene* scene : scenes) scene->onViewResized();
    _eventDispatcher->dispatchCustomEvent(GLView::EVENT_WINDOW_RESIZED);
}

void Director::setNextScene() {
    Scene* next = _nextScene;
    _nextScene = nullptr;

    // The scene the user sees leaving; a running transition first ends, leaving its new scene.
    Scene* outgoing = _runningScene;
    _runningScene = nullptr;
    // A transition still running when replaced is finished at once and its in-scene counts as the
    // outgoing scene; the in-scene is retained before the transition is released, so releasing the
    // transition cannot free it.
    if (auto* transition = dynamic_cast<TransitionScene*>(outgoing)) {
        transition->finishTransition();
        Scene* shown = transition->getInScene();
        shown->retain();
        transition->release();
        outgoing = shown;
    }

    auto* nextTransition = dynamic_cast<TransitionScene*>(next);
    if (outgoing && outgoing != next) {
        if (nextTransition) {
            // The new transition takes over the outgoing scene and its exit; without a transition
            // the scene exits and is cleaned up here.
            nextTransition->setOutScene(outgoing);
        } else {
            outgoing->onExitTransitionDidStart();
            outgoing->onExit();
            outgoing->cleanup();
        }
    }
    // Replacing a scene with itself skips both exit and enter; the release below drops only the
    // reference held while it ran, and next keeps the one taken by replaceScene.
    const bool alreadyEntered = outgoing == next;
    safeRelease(outgoing);

    _runningScene = next;  // keeps the reference taken by replaceScene
    if (!alreadyEntered) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

void Director::leaveRunningScene() {
    safeRelease(_nextScene);
    if (_runningScene) {
        Scene* scene = _runningScene;
        _runningScene = nullptr;
        // A scene that never entered, or has already left, is not exited again but is still
        // cleaned up and released.
        if (scene->isRunning()) {
            scene->onExitTransitionDidStart();
            scene->onExit();
        }
        scene->cleanup();
        scene->release();
    }
}

void Director::stepFrame(float dt) {
    if (_ended) return;
    _deltaTime = dt;
    // Ending runs at the start of the frame after it was requested, and from then on every
    // stepFrame returns at once.
    if (_endRequested) {
        _endRequested = false;
        leaveRunningScene();
        _scheduler->unscheduleAll();
        _actionManager->removeAllActions();
        AutoreleasePool::getInstance().clear();
        if (_view) _view->end();
        _ended = true;
        return;
    }
    // The swap comes before the updates, so the new scene is updated and drawn in the same frame
    // it becomes current.
    if (_nextScene) setNextScene();

    _scheduler->update(dt);
    // Actions follow the scheduler's time scale: dt 0.016 at scale 0.5 advances them by 0.008.
    _actionManager->update(dt * _scheduler->getTimeScale());
    _scheduler->runFunctionsToBePerformed();

    _renderer->beginFrame();
    if (_runningScene) _runningScene->render(*_renderer);
    _renderer->endFrame();

    ++_totalFrames;
    // Objects autoreleased during the frame are freed only after the scene has rendered.
    AutoreleasePool::getInstance().clear();
}

void Director::reset() {
    leaveRunningScene();
    // The screens are gone; their workers stop (a long read at its next piece) and are
    // waited for before what they posted is dropped below. They never wait for this thread.
    _workerThreads->stopAll();
    _closeGuard = nullptr;
    _scheduler->unscheduleAll();
    _scheduler->removeAllFunctionsToBePerformed();
    _actionManager->removeAllActions();
    _eventDispatcher->removeAllEventListeners();
    _eventDispatcher->setEnabled(true);
    // Releasing objects can autorelease others; drain until nothing is left.
    for (int i = 0; i < 8 && AutoreleasePool::getInstance().size() > 0; ++i) AutoreleasePool::getInstance().clear();
    _scheduler->update(0.0f);  // drops the unscheduled entries
    _scheduler->setTimeScale(1.0f);
    // A camera left visiting would make RenderCommand::init measure depth against it; with null,
    // commands get depth 0.
    Camera::setVisitingCamera(nullptr);

    // A fresh recording renderer drops any queued commands and records; setOpenGLView below may
    // replace it again depending on the view.
    _renderer = std::make_unique<Renderer>();
    GLView* view = GLView::createHeadless("Quorvel", Size(kDesignWidth, kDesignHeight));
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::FIXED_HEIGHT);
    setOpenGLView(view);
    AutoreleasePool::getInstance().clear();

    _contentScaleFactor = 1.0f;
    _animationInterval = 1.0 / 60.0;
    _displayStats = false;
    _clearColor = Color4F(0.0f, 0.0f, 0.0f, 1.0f);
    _animating = true;
    _endRequested = false;
    _ended = false;
    _totalFrames = 0;
    _deltaTime = 0.0f;
}

}  // namespace qv
