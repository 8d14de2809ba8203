/*
 * Implements the action types. Create functions autorelease a built action, or delete it and
 * return null. Interval actions turn summed seconds into progress t in step and pass t to update.
 * Instant actions apply t = 1 in one step. Spawn, Sequence and ActionEase retain their children
 * and set themselves as each child's parent, so a cancelled composite reads as cancelled to its
 * children. They drive children through update, not step, converting their own t back into seconds
 * on a shared time line. Each startWithTarget records the target's current state, so interpolation
 * starts from the value at start.
 */
#include "platform/actions/action.h"

#include <algorithm>
#include <new>

#include "platform/scene/node.h"

namespace qv {

namespace {
// Shared tail of every create: on success the action goes to the autorelease pool and is returned.
// Otherwise it is deleted (deleting null does nothing) and null is returned, so a caller never
// gets a half-built action.
template <class T>
T* finishCreate(T* action, bool ok) {
    if (action && ok) {
        action->autorelease();
        return action;
    }
    delete action;
    return nullptr;
}

// Composites refuse an empty list or one holding null, so their loops dereference every child
// without checks.
bool allPresent(const std::vector<FiniteTimeAction*>& actions) {
    return !actions.empty() &&
           std::none_of(actions.begin(), actions.end(), [](const FiniteTimeAction* a) { return a == nullptr; });
}
}  // namespace

// ---------------------------------------------------------------- Action

void Action::startWithTarget(Node* target) {
    _target = target;
    _originalTarget = target;
    // Cleared on each start, so a restarted action is not treated as cancelled.
    _cancelled = false;
}

// Only the current target is cleared; getOriginalTarget still reports the node it was started on.
void Action::stop() { _target = nullptr; }
void Action::step(float) {}
void Action::update(float) {}

bool ActionInterval::initWithDuration(float duration) {
    // A negative duration becomes 0, which step treats as complete on the first step.
    _duration = std::max(0.0f, duration);
    _elapsed = 0.0;
    _done = false;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0;
    _done = false;
}

void ActionInterval::step(float dt) {
    _elapsed += dt;
    // Progress is elapsed over duration, clamped to 1; a zero duration gives 1 at once. Example:
    // duration 2 and four steps of 0.5 give t = 0.25, 0.5, 0.75, 1. Elapsed time is summed as a
    // double.
    const float t = _duration > 0.0f ? static_cast<float>(std::min(1.0, _elapsed / _duration)) : 1.0f;
    update(t);
    // Done is set only after update has applied the final progress, so the runner stops the action
    // once its end state is in place.
    if (t >= 1.0f) _done = true;
}

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _done = false;
}

void ActionInstant::step(float) {
    // One step applies full progress and finishes, whatever dt is.
    update(1.0f);
    _done = true;
}

// ---------------------------------------------------------------- instant and delay

CallFunc* CallFunc::create(std::function<void()> func) {
    auto* action = new (std::nothrow) CallFunc();
    if (action) action->_function = std::move(func);
    return finishCreate(action, action != nullptr);
}

void CallFunc::update(float) {
    // An empty function makes this a no-op.
    if (_function) _function();
}

DelayTime* DelayTime::create(float duration) {
    auto* action = new (std::nothrow) DelayTime();
    return finishCreate(action, action && action->initWithDuration(duration));
}

// ---------------------------------------------------------------- move

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition) {
    auto* action = new (std::nothrow) MoveBy();
    if (action) {
        // A 2-D move keeps a zero z delta, and update writes only x and y, so the node's z is
        // untouched.
        action->_delta = Vec3(deltaPosition.x, deltaPosition.y, 0.0f);
        action->_is3D = false;
    }
    return finishCreate(action, action && action->initWithDuration(duration));
}

MoveBy* MoveBy::create(float duration, const Vec3& deltaPosition) {
    auto* action = new (std::nothrow) MoveBy();
    if (action) {
        action->_delta = deltaPosition;
        action->_is3D = true;
    }
    return finishCreate(action, action && action->initWithDuration(duration));
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The start is taken when the action runs, not when it is created, so the move is relative to
    // the node's position at that moment.
    _start = target->getPosition3D();
}

void MoveBy::update(float t) {
    if (!_target) return;
    // Example: start (10, 0), delta (20, 0), t = 0.25 gives (15, 0).
    const Vec3 p = _start + _delta * t;
    if (_is3D)
        _target->setPosition3D(p);
    else
        _target->setPosition(Vec2(p.x, p.y));
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    auto* action = new (std::nothrow) MoveTo();
    if (action) {
        action->_end = Vec3(position.x, position.y, 0.0f);
        action->_is3D = false;
    }
    return finishCreate(action, action && action->initWithDuration(duration));
}

MoveTo* MoveTo::create(float duration, const Vec3& position) {
    auto* action = new (std::nothrow) MoveTo();
    if (action) {
        action->_end = position;
        action->_is3D = true;
    }
    return finishCreate(action, action && action->initWithDuration(duration));
}

void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    // _delta is kept as end minus start, with z zeroed for 2-D moves. MoveTo's own update
    // interpolates between _start and _end instead.
    _delta = _end - _start;
    if (!_is3D) _delta.z = 0.0f;
}

void MoveTo::update(float t) {
    if (!_target) return;
    // Written so that t = 1 gives the end point exactly.
    const Vec3 p = _start * (1.0f - t) + _end * t;
    if (_is3D)
        _target->setPosition3D(p);
    else
        _target->setPosition(Vec2(p.x, p.y));
}

// ---------------------------------------------------------------- scale and rotate

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale, scale); }

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    // Built with a z end of 1, then _hasZ is cleared so update never writes z and that end value
    // goes unused.
    ScaleTo* action = create(duration, scaleX, scaleY, 1.0f);
    if (action) action->_hasZ = false;
    return action;
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY, float scaleZ) {
    auto* action = new (std::nothrow) ScaleTo();
    if (action) action->_end = Vec3(scaleX, scaleY, scaleZ);
    return finishCreate(action, action && action->initWithDuration(duration));
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = Vec3(target->getScaleX(), target->getScaleY(), target->getScaleZ());
}

void ScaleTo::update(float t) {
    if (!_target) return;
    // Written so that t = 1 gives the end scale exactly.
    const Vec3 s = _start * (1.0f - t) + _end * t;
    _target->setScaleX(s.x);
    _target->setScaleY(s.y);
    if (_hasZ) _target->setScaleZ(s.z);
}

RotateBy* RotateBy::create(float duration, float deltaAngle) {
    auto* action = new (std::nothrow) RotateBy();
    if (action) {
        // A 2-D turn is stored in the z component. update passes start z plus delta z times t to
        // setRotation; for example, start 30, delta 90, t = 0.5 gives 75.
        action->_delta = Vec3(0.0f, 0.0f, deltaAngle);
        action->_is3D = false;
    }
    return finishCreate(action, action && action->initWithDuration(duration));
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D) {
    auto* action = new (std::nothrow) RotateBy();
    if (action) {
        action->_delta = deltaAngle3D;
        action->_is3D = true;
    }
    return finishCreate(action, action && action->initWithDuration(duration));
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target->getRotation3D();
}

void RotateBy::update(float t) {
    if (!_target) return;
    if (_is3D)
        _target->setRotation3D(_start + _delta * t);
    else
        _target->setRotation(_start.z + _delta.z * t);
}

// ---------------------------------------------------------------- Spawn

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    if (!allPresent(actions)) return nullptr;
    auto* action = new (std::nothrow) Spawn();
    if (!action) return nullptr;
    // The spawn lasts as long as its longest child; children of 1 s and 3 s give 3 s.
    float duration = 0.0f;
    for (FiniteTimeAction* a : actions) {
        a->retain();
        a->_parentAction = action;
        duration = std::max(duration, a->getDuration());
    }
    action->_actions = actions;
    return finishCreate(action, action->initWithDuration(duration));
}

Spawn::~Spawn() {
    for (FiniteTimeAction* a : _actions) a->release();
}

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Reset on every start, so a restarted spawn runs every child again.
    _finished.assign(_actions.size(), false);
    for (FiniteTimeAction* a : _actions) a->startWithTarget(target);
}

void Spawn::stop() {
    // Children finished in update were already stopped there, so only the rest are stopped here
    // and none is stopped twice.
    for (std::size_t i = 0; i < _actions.size(); ++i)
        if (i < _finished.size() && !_finished[i]) _actions[i]->stop();
    _finished.assign(_actions.size(), true);
    ActionInterval::stop();
}

void Spawn::update(float t) {
    const float total = t * _duration;
    for (std::size_t i = 0; i < _actions.size(); ++i) {
        if (_finished[i]) continue;
        FiniteTimeAction* a = _actions[i];
        const float d = a->getDuration();
        // A child's progress is the time since the spawn started over the child's own duration.
        // Example: a 3 s spawn with a 1 s child at t = 0.2 has total 0.6, so the child gets 0.6;
        // at t = 0.5 the total is 1.5 and the child gets 1, is stopped and marked finished. When t
        // reaches 1, every unfinished child gets 1; zero-length children finish on the first
        // update.
        const float local = (t >= 1.0f || d <= 0.0f) ? 1.0f : std::min(1.0f, total / d);
        a->update(local);
        // A child's update may lead the runner to drop this spawn; the remaining children are then
        // skipped.
        if (isCancelled()) return;
        if (local >= 1.0f) {
            a->stop();
            _finished[i] = true;
        }
    }
}

// ---------------------------------------------------------------- Sequence

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    if (!allPresent(actions)) return nullptr;
    auto* action = new (std::nothrow) Sequence();
    if (!action) return nullptr;
    float start = 0.0f;
    for (FiniteTimeAction* a : actions) {
        a->retain();
        a->_parentAction = action;
        // _starts holds each child's offset on the shared time line. Durations 1, 0 and 2 give
        // starts 0, 1 and 1 and a total of 3.
        action->_starts.push_back(start);
        start += a->getDuration();
    }
    action->_actions = actions;
    return finishCreate(action, action->initWithDuration(start));
}

Sequence::~Sequence() {
    for (FiniteTimeAction* a : _actions) a->release();
}

void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _current = 0;
    // Children are started lazily in update when reached, so each captures the target's state at
    // that moment; a MoveTo after a MoveBy starts where the move ended.
    _currentStarted = false;
}

void Sequence::stop() {
    // Only the current child has been started, so only it is stopped. Moving _current past the end
    // makes later updates do nothing.
    if (_current < _actions.size() && _currentStarted) _actions[_current]->stop();
    _current = _actions.size();
    _currentStarted = false;
    ActionInterval::stop();
}

void Sequence::update(float t) {
    Node* target = _target;
    const float now = t * _duration;
    // One update may pass several children: each one whose end is at or before now gets update(1),
    // is stopped, and the next is started, all in this call. Example: durations 1, 0, 2 and t =
    // 0.5 give now 1.5. The first child finishes, the instant one runs, and the third starts with
    // (1.5 − 1) / 2 = 0.25.
    while (_current < _actions.size()) {
        FiniteTimeAction* a = _actions[_current];
        if (!_currentStarted) {
            a->startWithTarget(target);
            _currentStarted = true;
        }
        const float start = _starts[_current];
        const float d = a->getDuration();
        // At t = 1 every remaining child is finished, whatever rounding gave now. A zero duration
        // is never divided by.
        const bool finish = t >= 1.0f || d <= 0.0f || now >= start + d;
        if (!finish) {
            a->update((now - start) / d);
            return;
        }
        a->update(1.0f);
        // If the child's update led to this sequence being dropped, return before stopping the
        // child or starting later ones.
        if (isCancelled()) return;
        a->stop();
        ++_current;
        _currentStarted = false;
    }
}

// ---------------------------------------------------------------- easing

bool ActionEase::initWithAction(ActionInterval* action) {
    // A null inner action makes init fail. The inner action is retained and parented, and the ease
    // takes its duration.
    if (!action) return false;
    action->retain();
    action->_parentAction = this;
    _inner = action;
    return initWithDuration(action->getDuration());
}

ActionEase::~ActionEase() {
    if (_inner) _inner->release();
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop() {
    _inner->stop();
    ActionInterval::stop();
}

// t = 1 is passed unchanged, so the inner action always ends exactly on its final value.
void ActionEase::update(float t) { _inner->update(t >= 1.0f ? 1.0f : ease(t)); }

EaseBounceOut* EaseBounceOut::create(ActionInterval* action) {
    auto* ease = new (std::nothrow) EaseBounceOut();
    return finishCreate(ease, ease && ease->initWithAction(action));
}

// Four parabolas share one curvature, each lifted by a smaller offset. Example: t = 0.5 lies in
// the second band: 0.5 − 1.5/2.75 ≈ −0.0455; squared and multiplied by 7.5625 gives 0.015625, plus
// 0.75 gives 0.765625. At t = 1 the last band gives 0.015625 + 0.984375 = 1.
float EaseBounceOut::bounceTime(float t) {
    if (t < 1.0f / 2.75f) return 7.5625f * t * t;
    if (t < 2.0f / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

}  // namespace qv
