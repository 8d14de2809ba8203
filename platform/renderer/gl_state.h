#pragma once
// State shared by the GL drawing code of the UI thread: whether a GL context exists,
// the matrices of the camera pass being drawn, the viewport, the draw statistics and the
// render state the drawing code believes GL to be in.
//
// Without a context (logic-only runs) nothing here touches GL; nodes still queue their
// commands, and the recording renderer never executes them.

#include <cstdint>
#include <vector>

#include "platform/math/mat4.h"

namespace qv {

namespace gl {

// True once a GL context is current and its entry points are loaded, and only on the
// thread that made it current (the UI thread): an object released on another thread
// makes no GL call.
bool isAvailable();
void setAvailable(bool available);
// Counts the contexts made so far. GL objects remember the generation they were made in;
// a name from an earlier context is stale and is made again (never deleted).
unsigned contextGeneration();

// Matrices of the pass being drawn. view * world is the model-view matrix, projection *
// view the view-projection. A pass that only knows a combined matrix loads it as the
// projection with an identity view.
struct PassMatrices {
    Mat4 view;
    Mat4 projection;
};
const PassMatrices& currentMatrices();
void setCurrentMatrices(const Mat4& view, const Mat4& projection);
void pushMatrices();
void popMatrices();

// Size of the GL viewport in pixels.
struct ViewportSize {
    int width = 0;
    int height = 0;
};
ViewportSize viewportSize();
void setViewport(int x, int y, int width, int height);

// Draw statistics of the current frame.
struct DrawStats {
    std::uint64_t drawCalls = 0;
    std::uint64_t drawnVertices = 0;
};
DrawStats& stats();
void addDrawnBatches(std::uint64_t calls, std::uint64_t vertices);

// The render state the renderer's cache holds. Code that changes GL state behind the
// renderer records what it left behind here so the cache matches GL again.
struct RenderStateCache {
    bool depthTest = false;
    bool depthWrite = false;
    bool cullFace = false;
    unsigned cullFaceSide = 0x0405;  // GL_BACK
    bool blend = false;
};
RenderStateCache& defaultRenderState();

// Applies a whole render state to GL and records it (needs a context).
void applyRenderState(const RenderStateCache& state);

}  // namespace gl

}  // namespace qv
