/*
 * Draws each frame in GL on top of the recording renderer. beginFrame binds the view's
 * framebuffer, sets the viewport and clears it. beginPass loads the visiting camera's matrices and
 * clears depth. processCommand applies the queue group's state before executing each non-group
 * command. Group commands, and every command when no context exists, go to the base class.
 */
#include "platform/renderer/gl_renderer.h"

#include <cmath>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"
#include "platform/window/glview_impl.h"

namespace qv {

GLRenderer::GLRenderer(GLViewImpl* view) : _view(view) {}

void GLRenderer::beginFrame() {
    Renderer::beginFrame();
    // Reset even without a context, so one frame's counts never carry into the next.
    gl::stats() = gl::DrawStats{};
    if (!gl::isAvailable() || !_view) return;
    glBindFramebuffer(GL_FRAMEBUFFER, _view->getFramebuffer());
    // The view port rectangle is in frame units with its origin at the top left; GL wants
    // framebuffer pixels from the bottom left.
    const Rect& vp = _view->getViewPortRect();
    const Size pixels = _view->getFramebufferSize();
    const Size frame = _view->getFrameSize();
    // These are pixels per frame unit; a zero frame size falls back to 1 to avoid a division by
    // zero.
    const float sx = frame.width > 0.0f ? pixels.width / frame.width : 1.0f;
    const float sy = frame.height > 0.0f ? pixels.height / frame.height : 1.0f;
    const int x = static_cast<int>(std::lround(vp.origin.x * sx));
    const int width = static_cast<int>(std::lround(vp.size.width * sx));
    const int height = static_cast<int>(std::lround(vp.size.height * sy));
    // Example: a 400x300 frame on an 800x600 framebuffer gives sx = sy = 2. A viewport at (10,
    // 20), 100x50 in frame units, becomes x 20, width 200, height 100, y = 600 - 40 - 100 = 460.
    const int y = static_cast<int>(pixels.height) - static_cast<int>(std::lround(vp.origin.y * sy)) - height;
    gl::setViewport(x, y, width, height);
    const Color4F& c = Director::getInstance()->getClearColor();
    glClearColor(c.r, c.g, c.b, c.a);
    // The depth mask must be on for glClear to clear depth.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    applyGroupState(RenderQueueGroup::GLOBALZ_ZERO);
}

void GLRenderer::beginPass(unsigned short cameraFlag) {
    Renderer::beginPass(cameraFlag);
    if (const Camera* camera = Camera::getVisitingCamera())
        gl::setCurrentMatrices(camera->getViewMatrix(), camera->getProjectionMatrix());
    if (!gl::isAvailable()) return;
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // The depth mask was changed directly, so the cache is updated to match GL.
    gl::defaultRenderState().depthWrite = true;
}

void GLRenderer::endFrame() {
    if (!gl::isAvailable()) return;
    applyGroupState(RenderQueueGroup::GLOBALZ_ZERO);
    glFlush();
}

void GLRenderer::applyGroupState(RenderQueueGroup group) {
    gl::RenderStateCache s;
    switch (group) {
    case RenderQueueGroup::OPAQUE_3D:
        s.depthTest = true;
        s.depthWrite = true;
        s.cullFace = true;
        s.blend = false;
        break;
    case RenderQueueGroup::TRANSPARENT_3D:
        s.depthTest = true;
        s.depthWrite = false;
        s.cullFace = true;
        s.blend = true;
        break;
    default:
        s.depthTest = false;
        s.depthWrite = false;
        s.cullFace = false;
        s.blend = true;
        break;
    }
    gl::applyRenderState(s);
    // Premultiplied-alpha blending is set for every group, including opaque 3-D, where blending is
    // off.
    if (gl::isAvailable()) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GLRenderer::processCommand(RenderCommand& command, RenderQueueGroup group) {
    if (command.getType() == RenderCommand::Type::GROUP || !gl::isAvailable()) {
        Renderer::processCommand(command, group);
        return;
    }
    // The group state is applied before each command runs, so a command starts from its group's
    // state whatever the previous command left behind.
    recordCommand(command, group);
    applyGroupState(group);
    command.execute();
}

}  // namespace qv
