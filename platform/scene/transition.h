#pragma once
// Scene transitions. While a transition runs, both scenes are entered and input is
// blocked; the order the screens rely on:
//  - when the director switches to the transition (start of the next frame after
//    replaceScene): the old scene gets onExitTransitionDidStart, the new scene onEnter;
//  - after the duration the director switches to the new scene (start of the next frame):
//    the old scene gets onExit and cleanup, the new one onEnterTransitionDidFinish, and
//    input is delivered again.
// Scene-graph listeners of both scenes keep their order meanwhile (new scene on top), so
// custom events still reach them.

#include "platform/scene/scene.h"

namespace qv {

class TransitionScene : public Scene {
public:
    static TransitionScene* create(float duration, Scene* scene);
    bool initWithDuration(float duration, Scene* scene);
    ~TransitionScene() override;

    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }
    // Progress in [0, 1].
    float getProgress() const;
    bool isFinished() const { return _finished; }

    void onEnter() override;
    // Left before its end (director reset or end): both scenes leave.
    void onExit() override;
    void cleanup() override;
    void render(Renderer& renderer) override;

protected:
    TransitionScene() = default;
    friend class Director;
    // Set by the director when it switches to the transition.
    void setOutScene(Scene* scene);
    // Ends the transition; the director calls it when it switches to the new scene.
    void finishTransition();
    // Applies the look of the given progress to the two scenes.
    virtual void applyProgress(float progress);
    // Undoes what applyProgress changed.
    virtual void resetScenes();
    void tick(float dt);

    float _duration = 0.0f;
    double _elapsed = 0.0;
    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    bool _finished = false;
};

// Flips the old scene away about the vertical axis during the first half and the new one
// in during the second half.
class TransitionFlipX : public TransitionScene {
public:
    static TransitionFlipX* create(float duration, Scene* scene);

protected:
    void applyProgress(float progress) override;
};

}  // namespace qv
