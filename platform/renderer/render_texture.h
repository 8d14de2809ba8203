#pragma once
// Draws a subtree into a texture of its own.
//
//   rt->beginWithClear(1, 1, 1, 1);   // queues a group: target bound, cleared
//   node->visit(renderer, ...);        // the subtree's commands go into the group
//   rt->end();                         // queues the switch back to the previous target
//   rt->saveToFile("thumb.bmp", 256, 256, true, nullptr);  // queued after the group
//   renderer->render();                // everything above happens here
//
// The group draws with the pass matrices that were current at begin (gl_state.h), in the
// texture's own viewport. Its begin and end run first and last within the group whatever
// the global z of the commands inside. Without a GL context the commands are queued and
// recorded but nothing is drawn or saved.

#include <functional>
#include <string>

#include "platform/image/image.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"

namespace qv {

class Texture2D;

class RenderTexture : public Node {
public:
    // Only RGBA8888 is offered; the depth buffer is 24 bits with 8 bits of stencil.
    static RenderTexture* create(int width, int height);
    bool initWithWidthAndHeight(int width, int height);
    ~RenderTexture() override;

    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    Texture2D* getTexture() const { return _texture; }

    // Queued on the director's renderer.
    void begin();
    void beginWithClear(float r, float g, float b, float a, float depth = 1.0f, int stencil = 0);
    void end();

    // Writes the texture's content scaled to width x height (nearest pixel) as ".png" (with
    // alpha when isRGBA) or ".bmp" (24 bits) by the name's extension. A relative name goes
    // into the writable directory. Queued: the file is written when the renderer renders,
    // after what was queued before; then callback(this, full path) runs when given. False
    // when the name or size cannot be saved.
    bool saveToFile(const std::string& name, int width, int height, bool isRGBA,
                    std::function<void(RenderTexture*, const std::string&)> callback);
    bool saveToFile(const std::string& name, bool isRGBA = true) {
        return saveToFile(name, _width, _height, isRGBA, nullptr);
    }

    // Reads the texture now (GL only; empty image without a context), top row first.
    Image newImage();

private:
    RenderTexture() = default;
    bool ensureFramebuffer();
    void onBegin();
    void onEnd();
    void onSave(const std::string& path, int width, int height, bool isRGBA);

    int _width = 0;
    int _height = 0;
    Texture2D* _texture = nullptr;  // retained
    unsigned _framebuffer = 0;
    unsigned _depthStencil = 0;
    unsigned _generation = 0;
    bool _clear = false;
    float _clearColor[4] = {0, 0, 0, 0};
    float _clearDepth = 1.0f;
    int _clearStencil = 0;
    gl::PassMatrices _matrices;
    int _previousFramebuffer = 0;
    int _previousViewport[4] = {0, 0, 0, 0};
    gl::ViewportSize _previousViewportSize;
    GroupCommand _groupCommand;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    CustomCommand _saveCommand;
    std::function<void(RenderTexture*, const std::string&)> _saveCallback;
};

}  // namespace qv
