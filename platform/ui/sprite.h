#pragma once
// 2-D image nodes.
//
// Sprite: a texture drawn over the node's content rectangle. Its content size is the
// texture's size until the caller sets another one, which stretches the image. A sprite
// whose image is missing has no texture and a zero size, draws nothing, and is still a
// valid node (a layout that names artwork not yet drawn still loads).
//
// ui::Scale9Sprite: the same with nine-slice stretching when enabled (corners keep their
// size; capInsets is the middle slice in texture pixels, origin top left).

#include <string>

#include "platform/math/color.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"

namespace qv {

class Texture2D;

class Sprite : public Node {
public:
    // The image file through the resource search path (e.g. "image/btn_ok.png"). A file
    // that cannot be read gives an empty sprite, not null, so that layouts still load.
    static Sprite* create(const std::string& file = "");
    static Sprite* createWithTexture(Texture2D* texture);
    ~Sprite() override;
    bool initWithFile(const std::string& file);

    // false when the file cannot be read (the sprite is empty then).
    bool setTexture(const std::string& file);
    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }
    const std::string& getTextureFile() const { return _file; }
    Size getTextureSize() const;
    void setContentSize(const Size& size) override;
    // Whether the content size follows the texture (true until a size is set).
    bool isSizeFromTexture() const { return !_customSize; }
    void resetSizeToTexture();
    void setFlippedX(bool flipped) { _flippedX = flipped; }
    void setFlippedY(bool flipped) { _flippedY = flipped; }

    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    Sprite() = default;
    virtual void drawImage(const Mat4& transform);
    Color4F tint() const;

    Texture2D* _texture = nullptr;  // retained
    std::string _file;
    bool _customSize = false;
    bool _flippedX = false, _flippedY = false;
    CustomCommand _command;
};

namespace ui {

class Scale9Sprite : public Sprite {
public:
    static Scale9Sprite* create(const std::string& file = "");
    static Scale9Sprite* create(const std::string& file, const Rect& capInsets);
    void setScale9Enabled(bool enabled) { _scale9 = enabled; }
    bool isScale9Enabled() const { return _scale9; }
    void setCapInsets(const Rect& insets) { _capInsets = insets; }
    const Rect& getCapInsets() const { return _capInsets; }
    void setPreferredSize(const Size& size) { setContentSize(size); }
    Size getPreferredSize() const { return getContentSize(); }

protected:
    Scale9Sprite() = default;
    void drawImage(const Mat4& transform) override;

    bool _scale9 = true;
    Rect _capInsets;
};

}  // namespace ui
}  // namespace qv
