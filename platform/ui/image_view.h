#pragma once
// ui::ImageView: one image, the image's size until a size of its own is given.
// ui::LoadingBar: an image shown from one side up to a percentage (0 to 100) of its width.

#include <string>

#include "platform/renderer/renderer.h"
#include "platform/ui/widget.h"

namespace qv::ui {

class Scale9Sprite;

class ImageView : public Widget {
public:
    static ImageView* create();
    static ImageView* create(const std::string& file, TextureResType type = TextureResType::LOCAL);
    bool init() override;

    void loadTexture(const std::string& file, TextureResType type = TextureResType::LOCAL);
    // The name given to loadTexture (what callers swap "_h.png" suffixes on).
    const std::string& getTextureFile() const { return _file; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9; }
    void setCapInsets(const Rect& insets);
    Size getVirtualRendererSize() const override;
    Scale9Sprite* getVirtualRenderer() const { return _image; }

protected:
    ImageView() = default;
    void onSizeChanged() override;
    Widget* createCloneInstance() override { return ImageView::create(); }
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _image = nullptr;  // a renderer
    std::string _file;
    TextureResType _type = TextureResType::LOCAL;
    bool _scale9 = false;
};

class LoadingBar : public Widget {
public:
    enum class Direction { LEFT, RIGHT };

    static LoadingBar* create();
    static LoadingBar* create(const std::string& file, float percent = 0.0f);
    bool init() override;
    ~LoadingBar() override;

    void loadTexture(const std::string& file, TextureResType type = TextureResType::LOCAL);
    // Clamped to 0..100.
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    // LEFT: the bar grows from the left edge; RIGHT: from the right edge.
    void setDirection(Direction direction) { _direction = direction; }
    Direction getDirection() const { return _direction; }
    void setScale9Enabled(bool enabled) { _scale9 = enabled; }
    void setCapInsets(const Rect& insets) { _capInsets = insets; }
    Size getVirtualRendererSize() const override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    LoadingBar() = default;
    Widget* createCloneInstance() override { return LoadingBar::create(); }
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _image = nullptr;  // holds the texture; drawn by draw()
    std::string _file;
    float _percent = 0.0f;
    Direction _direction = Direction::LEFT;
    bool _scale9 = false;
    Rect _capInsets;
    CustomCommand _command;
};

}  // namespace qv::ui
