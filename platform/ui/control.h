#pragma once
// Controls: small input widgets that report through target-action pairs rather than
// widget listeners.
//
// Control: enabled/selected/highlighted state, a swallowing touch listener at scene-graph
// priority while enabled, and the list of targets per control event. Handlers run in the
// order they were added; sendActionsForControlEvents calls them at once.
//
// ControlStepper: a minus and a plus half. A touch on a half steps the value down or up
// (wrapping round when wraps is on, else clamped) and raises VALUE_CHANGED. setValue
// clamps the value and raises VALUE_CHANGED inside the call, even when the value stays
// the same (handlers are written to be idempotent); setValueWithSendingEvent(v, false)
// and the minimum, maximum and step setters raise nothing.
//
// ControlPotentiometer: a round gauge from minimum to maximum (progress drawn as a
// clockwise sector of the progress image, the thumb on its edge); dragging turns it when
// enabled. setValue raises VALUE_CHANGED like the stepper.
//
// ControlColourPicker: a saturation/brightness square beside a hue bar; a touch on
// either picks a colour and raises VALUE_CHANGED; setColor raises nothing.

#include <functional>
#include <string>
#include <vector>

#include "platform/math/color.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"

namespace qv {

class EventListenerTouchOneByOne;
class Sprite;
class Touch;
class Event;

class Control : public Node {
public:
    enum class EventType : int {
        TOUCH_DOWN = 1 << 0,
        DRAG_INSIDE = 1 << 1,
        DRAG_OUTSIDE = 1 << 2,
        DRAG_ENTER = 1 << 3,
        DRAG_EXIT = 1 << 4,
        TOUCH_UP_INSIDE = 1 << 5,
        TOUCH_UP_OUTSIDE = 1 << 6,
        TOUCH_CANCEL = 1 << 7,
        VALUE_CHANGED = 1 << 8,
    };
    using Handler = std::function<void(Ref* sender, EventType event)>;

    bool init() override;
    ~Control() override;

    void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
    template <class T>
    void addTargetWithActionForControlEvents(T* target, void (T::*action)(Ref*, EventType), EventType events) {
        addTargetWithActionForControlEvents(
            target, [target, action](Ref* sender, EventType event) { (target->*action)(sender, event); }, events);
    }
    // Drops every action of target for the events (null target: of every target).
    void removeTargetWithActionForControlEvents(Ref* target, EventType events);
    void sendActionsForControlEvents(EventType events);

    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    virtual void setSelected(bool selected) { _selected = selected; }
    bool isSelected() const { return _selected; }
    virtual void setHighlighted(bool highlighted) { _highlighted = highlighted; }
    bool isHighlighted() const { return _highlighted; }
    bool isTouchInside(Touch* touch) const;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    void onEnter() override;

protected:
    Control() = default;
    // Whether the node and its ancestors are all visible.
    bool isShown() const;

    struct Action {
        Ref* target;
        Handler handler;
        int events;
    };
    std::vector<Action> _actions;
    bool _enabled = true, _selected = false, _highlighted = false;
    EventListenerTouchOneByOne* _listener = nullptr;  // retained
};

class ControlStepper : public Control {
public:
    // Sprites or image names (sheet frame names are found under "image/").
    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);
    static ControlStepper* create(const std::string& minusImage, const std::string& plusImage);
    bool initWithSprites(Sprite* minusSprite, Sprite* plusSprite);
    ~ControlStepper() override;

    void setValue(double value) { setValueWithSendingEvent(value, true); }
    void setValueWithSendingEvent(double value, bool send);
    double getValue() const { return _value; }
    // Raise nothing; a value outside the new range is brought into it quietly.
    void setMinimumValue(double minimum);
    void setMaximumValue(double maximum);
    void setStepValue(double step);
    double getMinimumValue() const { return _minimumValue; }
    double getMaximumValue() const { return _maximumValue; }
    double getStepValue() const { return _stepValue; }
    void setWraps(bool wraps) { _wraps = wraps; }
    bool isWraps() const { return _wraps; }
    void setContinuous(bool continuous) { _continuous = continuous; }
    void setAutorepeat(bool autorepeat) { _autorepeat = autorepeat; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    Sprite* getMinusSprite() const { return _minus; }
    Sprite* getPlusSprite() const { return _plus; }

protected:
    ControlStepper() = default;
    void updateButtons();

    Sprite* _minus = nullptr;  // children
    Sprite* _plus = nullptr;
    double _value = 0.0, _minimumValue = 0.0, _maximumValue = 100.0, _stepValue = 1.0;
    bool _wraps = false, _continuous = true, _autorepeat = true;
};

class ControlPotentiometer : public Control {
public:
    static ControlPotentiometer* create(const std::string& track, const std::string& progress,
                                        const std::string& thumb);
    bool initWithFiles(const std::string& track, const std::string& progress, const std::string& thumb);
    ~ControlPotentiometer() override;

    void setValue(float value) { setValueWithSendingEvent(value, true); }
    void setValueWithSendingEvent(float value, bool send);
    float getValue() const { return _value; }
    void setMinimumValue(float minimum);
    void setMaximumValue(float maximum);
    float getMinimumValue() const { return _minimumValue; }
    float getMaximumValue() const { return _maximumValue; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    ControlPotentiometer() = default;
    void setValueFromTouch(Touch* touch);

    Sprite* _track = nullptr;  // retained, drawn by draw()
    Sprite* _progress = nullptr;
    Sprite* _thumb = nullptr;
    float _value = 0.0f, _minimumValue = 0.0f, _maximumValue = 1.0f;
    CustomCommand _command;
};

class ControlColourPicker : public Control {
public:
    static ControlColourPicker* create();
    bool init() override;

    // Sets the colour without raising VALUE_CHANGED.
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const { return _picked; }
    // Hue in degrees (0..360), saturation and brightness 0..1.
    float getHue() const { return _hue; }
    float getSaturation() const { return _saturation; }
    float getBrightness() const { return _brightness; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

    // The square and the hue bar in the picker's space.
    static constexpr float kSquare = 150.0f, kBarGap = 10.0f, kBarWidth = 24.0f;

protected:
    ControlColourPicker() = default;
    void pickAt(const Vec2& local, bool fromBar);

    Color3B _picked = Color3B::WHITE;
    float _hue = 0.0f, _saturation = 0.0f, _brightness = 1.0f;
    int _dragging = 0;  // 1 square, 2 bar
    CustomCommand _command;
};

// HSV (hue degrees, saturation and value 0..1) to RGB and back.
Color3B colorFromHsv(float hue, float saturation, float value);
void hsvFromColor(const Color3B& color, float* hue, float* saturation, float* value);

}  // namespace qv
