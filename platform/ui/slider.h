#pragma once
// ui::Slider: a bar with a progress part and a ball, percent 0..max percent (100 unless
// set). A touch on it moves the ball there: the percentage-changed event (0) is raised on
// the touch's began and on each move, the ball-up event (2) when the touch ends (1 ball
// down on began, 3 cancel). setPercent raises nothing.

#include <functional>
#include <string>

#include "platform/renderer/renderer.h"
#include "platform/ui/widget.h"

namespace qv::ui {

class Scale9Sprite;

class Slider : public Widget {
public:
    enum class EventType { ON_PERCENTAGE_CHANGED = 0, ON_SLIDEBALL_DOWN = 1, ON_SLIDEBALL_UP = 2,
                           ON_SLIDEBALL_CANCEL = 3 };
    using ccSliderCallback = std::function<void(Ref*, EventType)>;

    static Slider* create();
    static Slider* create(const std::string& bar, const std::string& ball, TextureResType type = TextureResType::LOCAL);
    bool init() override;
    ~Slider() override;

    void loadBarTexture(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadProgressBarTexture(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed = "",
                              const std::string& disabled = "", TextureResType type = TextureResType::LOCAL);
    void setScale9Enabled(bool enabled);
    void setCapInsets(const Rect& insets) { _capInsets = insets; }

    // Clamped to 0..max percent.
    void setPercent(int percent);
    int getPercent() const { return _percent; }
    void setMaxPercent(int maxPercent);
    int getMaxPercent() const { return _maxPercent; }
    void addEventListener(const ccSliderCallback& callback) { _sliderCallback = callback; }

    bool hitTest(const Vec2& worldPoint) const override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    Size getVirtualRendererSize() const override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;
    // The ball's centre in the slider's space.
    Vec2 getBallPosition() const;

protected:
    Slider() = default;
    int percentAt(const Vec2& worldPoint) const;
    void raise(EventType type);
    Widget* createCloneInstance() override { return Slider::create(); }
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _bar = nullptr;  // textures only; drawn by draw()
    Scale9Sprite* _progress = nullptr;
    Scale9Sprite* _ball = nullptr;
    std::string _barFile, _progressFile, _ballFile;
    bool _scale9 = false;
    Rect _capInsets;
    int _percent = 0;
    int _maxPercent = 100;
    ccSliderCallback _sliderCallback;
    CustomCommand _command;
};

}  // namespace qv::ui
