#pragma once
// Textures by file, loaded once (PNG or JPEG through the resource search path).

#include <map>
#include <string>

namespace qv {

class Texture2D;

class TextureCache {
public:
    static TextureCache* getInstance();
    // The texture of the file; null when it is missing or not a readable image.
    Texture2D* addImage(const std::string& path);
    Texture2D* getTextureForKey(const std::string& path) const;
    void removeTextureForKey(const std::string& path);
    void removeAllTextures();
    std::size_t getTextureCount() const { return _textures.size(); }

private:
    TextureCache() = default;
    ~TextureCache() { removeAllTextures(); }
    std::map<std::string, Texture2D*> _textures;  // by full path, retained
};

}  // namespace qv
