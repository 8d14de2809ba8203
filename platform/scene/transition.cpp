/*
 * Runs a timed switch between two scenes. The transition retains the incoming scene, and also the
 * outgoing one once the director sets it, and drives both through their enter and exit calls
 * itself. Each tick adds time and passes the progress to applyProgress; at progress 1 it asks the
 * director to show the new scene. finishTransition, or onExit and cleanup when the transition is
 * left early, then settles both scenes.
 */
#include "platform/scene/transition.h"

#include <algorithm>

#include "platform/event/event_dispatcher.h"
#include "platform/scene/director.h"

namespace qv {

namespace {
const char* const kTickKey = "TransitionScene::tick";
}

TransitionScene* TransitionScene::create(float duration, Scene* scene) {
    auto* t = new (std::nothrow) TransitionScene();
    if (t && t->initWithDuration(duration, scene)) {
        t->autorelease();
        return t;
    }
    delete t;
    return nullptr;
}

bool TransitionScene::initWithDuration(float duration, Scene* scene) {
    if (!scene || !Scene::init()) return false;
    // A negative duration becomes zero, which getProgress treats as already complete, so the first
    // tick ends the transition.
    _duration = std::max(0.0f, duration);
    _inScene = scene;
    // Released in the destructor; a null scene fails before any reference is taken.
    _inScene->retain();
    return true;
}

TransitionScene::~TransitionScene() {
    safeRelease(_inScene);
    safeRelease(_outScene);
}

float TransitionScene::getProgress() const {
    // Example: duration 2 and elapsed 0.5 give 0.25; elapsed time past the duration is capped at
    // 1.
    if (_duration <= 0.0f) return 1.0f;
    return static_cast<float>(std::min(1.0, _elapsed / _duration));
}

void TransitionScene::setOutScene(Scene* scene) {
    if (scene == _outScene) return;
    safeRetain(scene);
    safeRelease(_outScene);
    _outScene = scene;
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    getEventDispatcher()->setEnabled(false);
    if (_outScene) _outScene->onExitTransitionDidStart();
    if (!_inScene->isRunning()) _inScene->onEnter();
    // The pose for progress 0 is set before the first frame, so the first drawn frame already
    // shows the starting look.
    applyProgress(0.0f);
    schedule([this](float dt) { tick(dt); }, kTickKey);
}

void TransitionScene::tick(float dt) {
    _elapsed += dt;
    const float p = getProgress();
    applyProgress(p);
    if (p >= 1.0f) {
        unschedule(kTickKey);
        Director* director = Director::getInstance();
        // Skipped when another scene is already queued, so a replaceScene issued during the
        // transition is not overridden.
        if (!director->hasPendingScene()) director->replaceScene(_inScene);
    }
}

void TransitionScene::finishTransition() {
    // Guards against finishing twice; a set flag also makes onExit and cleanup leave both scenes
    // alone afterwards.
    if (_finished) return;
    _finished = true;
    resetScenes();
    Scene::onExit();
    Scene::cleanup();
    getEventDispatcher()->setEnabled(true);
    if (_outScene) {
        if (_outScene->isRunning()) _outScene->onExit();
        _outScene->cleanup();
    }
    _inScene->onEnterTransitionDidFinish();
}

void TransitionScene::onExit() {
    Scene::onExit();
    getEventDispatcher()->setEnabled(true);
    // When left before finishing, the old scene gets onExit and the new one gets
    // onExitTransitionDidStart then onExit, each only if it is still running.
    if (_finished) return;
    resetScenes();
    if (_outScene && _outScene->isRunning()) _outScene->onExit();
    if (_inScene->isRunning()) {
        _inScene->onExitTransitionDidStart();
        _inScene->onExit();
    }
}

void TransitionScene::cleanup() {
    Scene::cleanup();
    if (_finished) return;
    if (_outScene) _outScene->cleanup();
    _inScene->cleanup();
}

void TransitionScene::render(Renderer& renderer) {
    // The old scene is drawn only in the first half, when TransitionFlipX turns it edge-on at 0.5.
    if (_outScene && getProgress() < 0.5f)
        _outScene->render(renderer);
    else
        _inScene->render(renderer);
}

void TransitionScene::applyProgress(float) {}

void TransitionScene::resetScenes() {
    if (_outScene) _outScene->setRotation3D(Vec3::ZERO);
    _inScene->setRotation3D(Vec3::ZERO);
}

TransitionFlipX* TransitionFlipX::create(float duration, Scene* scene) {
    auto* t = new (std::nothrow) TransitionFlipX();
    if (t && t->initWithDuration(duration, scene)) {
        t->autorelease();
        return t;
    }
    delete t;
    return nullptr;
}

void TransitionFlipX::applyProgress(float progress) {
    // First half: the old scene turns edge-on; second half: the new one turns in.
    if (progress < 0.5f) {
        // Example: at progress 0.25 the old scene stands at 45 degrees and the new one waits
        // edge-on at -90; at 0.75 the new one is at -45, and at 1 it is at 0.
        if (_outScene) _outScene->setRotation3D(Vec3(0.0f, 180.0f * progress, 0.0f));
        _inScene->setRotation3D(Vec3(0.0f, -90.0f, 0.0f));
    } else {
        if (_outScene) _outScene->setRotation3D(Vec3(0.0f, 90.0f, 0.0f));
        _inScene->setRotation3D(Vec3(0.0f, -90.0f + 180.0f * (progress - 0.5f), 0.0f));
    }
}

}  // namespace qv
