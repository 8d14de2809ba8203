#pragma once
// A 2-D texture. It keeps its pixels until the first draw uploads them, so sizes are
// known and textures can be made without a GL context.

#include <string>

#include "platform/base/ref.h"
#include "platform/image/image.h"
#include "platform/math/rect.h"

namespace qv {

class Texture2D : public Ref {
public:
    struct TexParams {
        unsigned minFilter = 0x2601;  // GL_LINEAR
        unsigned magFilter = 0x2601;
        unsigned wrapS = 0x812F;  // GL_CLAMP_TO_EDGE
        unsigned wrapT = 0x812F;
    };

    static Texture2D* createWithImage(const Image& image);
    bool initWithImage(const Image& image);
    // An empty RGBA texture of that size (render targets).
    bool initEmpty(int width, int height);
    ~Texture2D() override;

    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    Size getContentSize() const { return Size(static_cast<float>(_width), static_cast<float>(_height)); }
    bool hasAlpha() const { return _hasAlpha; }
    const std::string& getPath() const { return _path; }
    void setPath(const std::string& path) { _path = path; }
    void setTexParameters(const TexParams& params);
    const TexParams& getTexParameters() const { return _params; }

    // The GL texture name, uploading the pixels first when needed; 0 without a context.
    unsigned getName();
    // The pixels not yet uploaded (empty once uploaded).
    const Image& getPendingImage() const { return _pending; }

private:
    int _width = 0;
    int _height = 0;
    bool _hasAlpha = true;
    bool _empty = false;
    std::string _path;
    Image _pending;
    TexParams _params;
    bool _paramsDirty = true;
    unsigned _name = 0;
    unsigned _generation = 0;
    Image _uploaded;  // kept to upload again into a later context
};

}  // namespace qv
