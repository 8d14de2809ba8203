#pragma once
// Timed changes of a node, run by the ActionManager once per frame while the node runs.
//
// An interval action's progress is the sum of the frame times it has been stepped with,
// divided by its duration; it is stepped from the first frame after runAction (or, when
// started from a timer callback, from the same frame) and is done in the frame in which
// that sum reaches the duration. Instant actions (CallFunc) run in the frame they are
// reached. A Sequence runs its actions one after the other within the same time line, so
// an instant action after a MoveBy runs in the frame the move ends.

#include <functional>
#include <vector>

#include "platform/base/ref.h"
#include "platform/math/vec.h"

namespace qv {

class Node;

class Action : public Ref {
    friend class Spawn;
    friend class Sequence;
    friend class ActionEase;

public:
    static constexpr int INVALID_TAG = -1;

    virtual bool isDone() const { return true; }
    virtual void startWithTarget(Node* target);
    // Called when the action ends or is stopped by its runner.
    virtual void stop();
    // Advances by dt seconds.
    virtual void step(float dt);
    // Applies progress t in [0, 1].
    virtual void update(float t);

    Node* getTarget() const { return _target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    // Set when the runner drops the action (stopped, or its node cleaned up), possibly in
    // the middle of its own step; a composite action then runs none of its remaining parts.
    bool isCancelled() const { return _cancelled || (_parentAction && _parentAction->isCancelled()); }
    void cancel() { _cancelled = true; }

protected:
    Action() = default;
    Node* _target = nullptr;
    Node* _originalTarget = nullptr;
    int _tag = INVALID_TAG;
    bool _cancelled = false;
    Action* _parentAction = nullptr;  // the composite that runs this action, if any
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

protected:
    float _duration = 0.0f;
};

class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float duration);
    bool isDone() const override { return _done; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    float getElapsed() const { return static_cast<float>(_elapsed); }

protected:
    double _elapsed = 0.0;
    bool _done = false;
};

class ActionInstant : public FiniteTimeAction {
public:
    bool isDone() const override { return _done; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;

protected:
    bool _done = false;
};

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> func);
    void update(float t) override;

protected:
    std::function<void()> _function;
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    static MoveBy* create(float duration, const Vec3& deltaPosition);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    bool _is3D = false;
    Vec3 _delta;
    Vec3 _start;
};

class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    static MoveTo* create(float duration, const Vec3& position);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    Vec3 _end;
};

class ScaleTo : public ActionInterval {
public:
    // Uniform: x, y and z.
    static ScaleTo* create(float duration, float scale);
    // x and y; z keeps its value.
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    static ScaleTo* create(float duration, float scaleX, float scaleY, float scaleZ);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    bool _hasZ = true;
    Vec3 _start, _end;
};

class RotateBy : public ActionInterval {
public:
    // Degrees, clockwise like Node::setRotation.
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    bool _is3D = false;
    Vec3 _delta;
    Vec3 _start;
};

// Runs its actions together; lasts as long as the longest.
class Spawn : public ActionInterval {
public:
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    template <class... A>
    static Spawn* create(A*... actions) { return create(std::vector<FiniteTimeAction*>{actions...}); }
    ~Spawn() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    std::vector<FiniteTimeAction*> _actions;
    std::vector<bool> _finished;
};

// Runs its actions one after the other.
class Sequence : public ActionInterval {
public:
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    template <class... A>
    static Sequence* create(A*... actions) { return create(std::vector<FiniteTimeAction*>{actions...}); }
    ~Sequence() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    std::vector<FiniteTimeAction*> _actions;
    std::vector<float> _starts;
    std::size_t _current = 0;
    bool _currentStarted = false;
};

// Wraps an interval action and reshapes its progress.
class ActionEase : public ActionInterval {
public:
    ~ActionEase() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    ActionInterval* getInnerAction() const { return _inner; }

protected:
    bool initWithAction(ActionInterval* action);
    virtual float ease(float t) const = 0;
    ActionInterval* _inner = nullptr;
};

class EaseBounceOut : public ActionEase {
public:
    static EaseBounceOut* create(ActionInterval* action);
    // The bounce curve: 0 at 0, 1 at 1, with three rebounds towards the end.
    static float bounceTime(float t);

protected:
    float ease(float t) const override { return bounceTime(t); }
};

}  // namespace qv
