/*
 * Keeps a texture's pixels in memory until getName is first called with a GL context, then creates
 * the GL texture and uploads them. The context generation recorded at upload tells getName and the
 * destructor whether the name still belongs to the current context; when it does not, the kept
 * copy is queued again and a new texture is made. Parameters set at any time are applied on the
 * next getName.
 */
#include "platform/renderer/texture2d.h"

#include <new>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"

namespace qv {

Texture2D* Texture2D::createWithImage(const Image& image) {
    auto* texture = new (std::nothrow) Texture2D();
    // On failure the object is deleted directly, never autoreleased; on success the caller gets an
    // autoreleased texture and must retain it to keep it.
    if (texture && texture->initWithImage(image)) {
        texture->autorelease();
        return texture;
    }
    delete texture;
    return nullptr;
}

bool Texture2D::initWithImage(const Image& image) {
    if (image.isEmpty()) return false;
    _width = image.getWidth();
    _height = image.getHeight();
    _hasAlpha = image.hasAlpha();
    // Size and alpha are taken here, so they are known before any upload.
    _pending = image;
    return true;
}

bool Texture2D::initEmpty(int width, int height) {
    if (width <= 0 || height <= 0 || width > Image::kMaxSide || height > Image::kMaxSide) return false;
    _width = width;
    _height = height;
    _hasAlpha = true;
    // No pixels are kept; getName allocates storage from a null pointer, so the content is
    // undefined until something draws into it.
    _empty = true;
    return true;
}

Texture2D::~Texture2D() {
    // A name from an earlier context is left alone, since deleting it could remove an unrelated
    // texture with the same number in the current context.
    if (_name != 0 && _generation == gl::contextGeneration() && gl::isAvailable()) glDeleteTextures(1, &_name);
}

void Texture2D::setTexParameters(const TexParams& params) {
    _params = params;
    _paramsDirty = true;
}

unsigned Texture2D::getName() {
    if (!gl::isAvailable()) return 0;
    // The context changed since upload: the old name is dropped and, for image textures, the kept
    // copy becomes pending again so the block below uploads it into this context.
    if (_name != 0 && _generation != gl::contextGeneration()) {
        _name = 0;
        if (!_empty) _pending = _uploaded;
    }
    if (_name == 0 && (_empty || !_pending.isEmpty())) {
        _generation = gl::contextGeneration();
        glGenTextures(1, &_name);
        glBindTexture(GL_TEXTURE_2D, _name);
        // Rows are tightly packed: an RGB image 3 pixels wide has 9-byte rows, which the default
        // alignment of 4 would read as 12.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (_empty) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, _width, _height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        } else {
            const GLenum format = _pending.hasAlpha() ? GL_RGBA : GL_RGB;
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), _width, _height, 0, format, GL_UNSIGNED_BYTE,
                         _pending.getData().data());
            _uploaded = std::move(_pending);
            _pending = Image();
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // A new GL texture starts with GL's default parameters, so the stored ones must be applied
        // even when they have not changed.
        _paramsDirty = true;
    }
    if (_name != 0 && _paramsDirty) {
        glBindTexture(GL_TEXTURE_2D, _name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(_params.minFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(_params.magFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(_params.wrapS));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(_params.wrapT));
        _paramsDirty = false;
    }
    return _name;
}

}  // namespace qv
