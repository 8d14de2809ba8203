#pragma once
// ui::Layout: a container widget (panels, layout roots, list rows). Anchor (0, 0), no
// touch by default (a full-screen root that took touches would swallow them from the 3D
// view below). Background: none, a solid colour with its own opacity, or an image
// (stretched or nine-sliced over the layout). Clipping limits the children's drawing and
// their touches to the layout's rectangle.
//
// Layout types: ABSOLUTE leaves the children where they are; VERTICAL stacks them from
// the top down and HORIZONTAL from the left, each by its size (and a margin, for lists).

#include <string>

#include "platform/math/color.h"
#include "platform/renderer/renderer.h"
#include "platform/ui/widget.h"

namespace qv::ui {

class Scale9Sprite;

class Layout : public Widget {
public:
    enum class Type { ABSOLUTE, VERTICAL, HORIZONTAL };
    enum class BackGroundColorType { NONE, SOLID, GRADIENT };

    static Layout* create();
    bool init() override;

    void setLayoutType(Type type);
    Type getLayoutType() const { return _layoutType; }

    void setBackGroundColorType(BackGroundColorType type) { _colorType = type; }
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color);
    // A vertical gradient from start (top) to end (bottom).
    void setBackGroundColor(const Color3B& start, const Color3B& end);
    const Color3B& getBackGroundColor() const { return _bgColor; }
    void setBackGroundColorOpacity(std::uint8_t opacity) { _bgOpacity = opacity; }
    std::uint8_t getBackGroundColorOpacity() const { return _bgOpacity; }
    void setBackGroundImage(const std::string& file, TextureResType type = TextureResType::LOCAL);
    const std::string& getBackGroundImageFile() const { return _bgImageFile; }
    void removeBackGroundImage();
    void setBackGroundImageScale9Enabled(bool enabled);
    void setBackGroundImageCapInsets(const Rect& insets);
    Size getBackGroundImageTextureSize() const;

    void setClippingEnabled(bool enabled) { _clipping = enabled; }
    bool isClippingEnabled() const { return _clipping; }

    // Lays the children out again before the next frame (now, for our purposes).
    void requestDoLayout() { doLayout(); }
    void forceDoLayout() { doLayout(); }
    virtual void doLayout();

    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    Layout() = default;
    void onSizeChanged() override;
    void beginChildren(Renderer& renderer, const Mat4& transform) override;
    void endChildren(Renderer& renderer, const Mat4& transform) override;
    Widget* createCloneInstance() override { return Layout::create(); }
    void copySpecialProperties(Widget* model) override;

    Type _layoutType = Type::ABSOLUTE;
    BackGroundColorType _colorType = BackGroundColorType::NONE;
    Color3B _bgColor = Color3B::WHITE, _bgEndColor = Color3B::WHITE;
    std::uint8_t _bgOpacity = 255;
    std::string _bgImageFile;
    Scale9Sprite* _bgImage = nullptr;  // a renderer, or null
    bool _bgScale9 = false;
    Rect _bgCapInsets;
    bool _clipping = false;
    float _itemMargin = 0.0f;  // between stacked children (list views)
    CustomCommand _colorCommand, _clipBegin, _clipEnd;
};

}  // namespace qv::ui
