/*
 * Implements image nodes that hold one retained texture and draw it over their content rectangle
 * through a queued custom command. The content size tracks the texture until setContentSize marks
 * it custom. Scale9Sprite changes only the drawing step, to nine-slice stretching.
 */
#include "platform/ui/sprite.h"

#include <new>

#include "platform/log.h"
#include "platform/renderer/texture2d.h"
#include "platform/renderer/texture_cache.h"
#include "platform/ui/ui_draw.h"

namespace qv {

Sprite* Sprite::create(const std::string& file) {
    auto* sprite = new (std::nothrow) Sprite();
    // initWithFile succeeds even when the image is missing, so a bad file gives an empty sprite
    // rather than null.
    if (sprite && sprite->initWithFile(file)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    Sprite* sprite = create();
    if (sprite) sprite->setTexture(texture);
    return sprite;
}

Sprite::~Sprite() { safeRelease(_texture); }

bool Sprite::initWithFile(const std::string& file) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _cascadeOpacityEnabled = true;
    _cascadeColorEnabled = true;
    if (!file.empty()) setTexture(file);
    return true;
}

bool Sprite::setTexture(const std::string& file) {
    _file = file;
    Texture2D* texture = file.empty() ? nullptr : TextureCache::getInstance()->addImage(file);
    if (!texture && !file.empty()) qvLog("Sprite: image \"%s\" not found", file.c_str());
    setTexture(texture);
    // setTexture(Texture2D*) rewrites _file with the texture's path, or with an empty string when
    // the image was not found, so the requested name is put back afterwards.
    _file = file;
    return texture != nullptr;
}

void Sprite::setTexture(Texture2D* texture) {
    if (texture != _texture) {
        // The new texture is retained before the old one is released, and nothing changes when the
        // same texture is set again.
        safeRetain(texture);
        safeRelease(_texture);
        _texture = texture;
    }
    _file = texture ? texture->getPath() : std::string();
    // A size set by the caller survives a texture change; otherwise the node resizes to the new
    // texture.
    if (!_customSize) Node::setContentSize(getTextureSize());
}

Size Sprite::getTextureSize() const { return _texture ? _texture->getContentSize() : Size::ZERO; }

void Sprite::setContentSize(const Size& size) {
    _customSize = true;
    Node::setContentSize(size);
}

void Sprite::resetSizeToTexture() {
    _customSize = false;
    Node::setContentSize(getTextureSize());
}

Color4F Sprite::tint() const {
    return Color4F(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                   _displayedOpacity / 255.0f);
}

void Sprite::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    // A sprite with no texture or with an empty rectangle queues no command.
    if (!_texture || _contentSize.width <= 0.0f || _contentSize.height <= 0.0f) return;
    _command.init(_globalZOrder, transform, this);
    _command.func = [this, transform] { drawImage(transform); };
    renderer.addCommand(&_command);
}

void Sprite::drawImage(const Mat4& transform) {
    Rect uv(0.0f, 0.0f, 1.0f, 1.0f);
    // Flipping starts the u or v range at 1 with a negative extent, so the image is sampled
    // mirrored.
    if (_flippedX) uv = Rect(1.0f, uv.origin.y, -1.0f, uv.size.height);
    if (_flippedY) uv = Rect(uv.origin.x, 1.0f, uv.size.width, -1.0f);
    uidraw::drawTexture(transform, _texture, Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height), uv, tint());
}

namespace ui {

Scale9Sprite* Scale9Sprite::create(const std::string& file) { return create(file, Rect::ZERO); }

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& capInsets) {
    auto* sprite = new (std::nothrow) Scale9Sprite();
    if (sprite && sprite->initWithFile(file)) {
        sprite->_capInsets = capInsets;
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

void Scale9Sprite::drawImage(const Mat4& transform) {
    // Nine-slice is on by default; turning it off falls back to the plain stretched draw.
    if (!_scale9) {
        Sprite::drawImage(transform);
        return;
    }
    uidraw::drawNineSlice(transform, _texture, Rect(0.0f, 0.0f, _contentSize.width, _contentSize.height), _capInsets,
                          tint());
}

}  // namespace ui
}  // namespace qv
