/*
 * Backs the functions of gl_state.h with file-local globals. Availability, owner thread and
 * generation are atomics that any thread may read. The matrices, matrix stack, viewport, stats and
 * render-state cache are plain globals used by the drawing thread. Only setViewport and
 * applyRenderState call GL, and only when isAvailable() holds.
 */
#include "platform/renderer/gl_state.h"

#include <atomic>
#include <thread>

#include "platform/renderer/gl.h"

namespace qv::gl {

namespace {
// Read from any thread (objects may be released anywhere); GL belongs to the thread that
// made the context current.
std::atomic<bool> g_available{false};
std::atomic<std::thread::id> g_owner{};
std::atomic<unsigned> g_generation{0};
PassMatrices g_matrices;
std::vector<PassMatrices> g_matrixStack;
ViewportSize g_viewport;
DrawStats g_stats;
RenderStateCache g_renderState;
}  // namespace

// Both checks must hold: a context exists and the calling thread is the one that made it
// available.
bool isAvailable() { return g_available.load() && g_owner.load() == std::this_thread::get_id(); }
void setAvailable(bool available) {
    // The generation only grows on a change from unavailable to available, so two contexts made
    // one after the other get generations 1 and 2.
    if (available && !g_available.load()) ++g_generation;
    if (available) g_owner.store(std::this_thread::get_id());
    g_available.store(available);
}

unsigned contextGeneration() { return g_generation; }

const PassMatrices& currentMatrices() { return g_matrices; }

void setCurrentMatrices(const Mat4& view, const Mat4& projection) {
    g_matrices.view = view;
    g_matrices.projection = projection;
}

void pushMatrices() { g_matrixStack.push_back(g_matrices); }

void popMatrices() {
    // A pop with no matching push is ignored and leaves the current matrices as they are.
    if (g_matrixStack.empty()) return;
    g_matrices = g_matrixStack.back();
    g_matrixStack.pop_back();
}

ViewportSize viewportSize() { return g_viewport; }

void setViewport(int x, int y, int width, int height) {
    g_viewport.width = width;
    g_viewport.height = height;
    if (isAvailable()) glViewport(x, y, width, height);
}

DrawStats& stats() { return g_stats; }

void addDrawnBatches(std::uint64_t calls, std::uint64_t vertices) {
    g_stats.drawCalls += calls;
    g_stats.drawnVertices += vertices;
}

RenderStateCache& defaultRenderState() { return g_renderState; }

void applyRenderState(const RenderStateCache& state) {
    // The cache is recorded before the context check, so it holds the requested state even when GL
    // is not touched.
    g_renderState = state;
    if (!isAvailable()) return;
    if (state.depthTest) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
    if (state.cullFace) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    glCullFace(state.cullFaceSide);
    if (state.blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
}

}  // namespace qv::gl
