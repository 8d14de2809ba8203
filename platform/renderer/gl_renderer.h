#pragma once
// The renderer that draws: it keeps the recording renderer's order and records, and
// executes each command with the state of its queue group:
//   global z < 0, global z 0 and global z > 0: no depth test, no depth writes, blending
//     on (premultiplied alpha), no culling; nodes that want a depth test switch it on
//     themselves and restore it;
//   opaque 3-D: depth test and depth writes on, blending off, back faces culled;
//   transparent 3-D: depth test on, depth writes off, blending on, back faces culled.
// A frame starts by clearing colour (the director's clear colour), depth and stencil of
// the view's framebuffer; each camera pass clears depth and loads the camera's matrices.

#include "platform/renderer/renderer.h"

namespace qv {

class GLViewImpl;

class GLRenderer : public Renderer {
public:
    explicit GLRenderer(GLViewImpl* view);

    void beginFrame() override;
    void beginPass(unsigned short cameraFlag) override;
    void endFrame() override;

    // Applies the state of a queue group (also used by render textures).
    static void applyGroupState(RenderQueueGroup group);

protected:
    void processCommand(RenderCommand& command, RenderQueueGroup group) override;

private:
    GLViewImpl* _view;  // not retained: the director holds the view
};

}  // namespace qv
