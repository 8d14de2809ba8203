/*
 * Loads image files into textures once each, keyed by the resolved full path, so different
 * relative names for the same file share one texture. The cache holds one retain per entry;
 * removing an entry releases it, and the texture survives only if something else retained it.
 */
#include "platform/renderer/texture_cache.h"

#include "platform/file_utils.h"
#include "platform/image/image.h"
#include "platform/log.h"
#include "platform/renderer/texture2d.h"

namespace qv {

TextureCache* TextureCache::getInstance() {
    static TextureCache cache;
    return &cache;
}

Texture2D* TextureCache::addImage(const std::string& path) {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    if (full.empty()) return nullptr;
    // A cached texture is returned without reading the file again.
    if (auto it = _textures.find(full); it != _textures.end()) return it->second;
    Image image;
    if (!image.initWithImageFile(full)) {
        qvLog("TextureCache: %s: %s", path.c_str(), image.getLastError().c_str());
        return nullptr;
    }
    Texture2D* texture = Texture2D::createWithImage(image);
    if (!texture) return nullptr;
    texture->setPath(full);
    // Balances the autorelease from createWithImage, so this reference belongs to the cache until
    // removal.
    texture->retain();
    _textures.emplace(full, texture);
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& path) const {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    auto it = _textures.find(full);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& path) {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    auto it = _textures.find(full);
    if (it == _textures.end()) return;
    it->second->release();
    _textures.erase(it);
}

void TextureCache::removeAllTextures() {
    for (auto& entry : _textures) entry.second->release();
    _textures.clear();
}

}  // namespace qv
