#include "platform/renderer/gl_renderer.h"

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"
#include "platform/window/glview_impl.h"

namespace qv {

GLRenderer::GLRenderer(GLViewImpl* view) : _view(view) {}

void GLRenderer::beginFrame() {
    Renderer::beginFrame();
    gl::stats() = gl::DrawStats{};
    if (!gl::isAvailable() || !_view) return;
    glBindFramebuffer(GL_FRAMEBUFFER, _view->getFramebuffer());
    const Rect& vp = _view->getViewPortRect();
    const Size frame = _view->getFramebufferSize();
    // The view port rectangle has its origin at the top left; GL's at the bottom left.
    const int height = static_cast<int>(vp.size.height);
    const int y = static_cast<int>(frame.height) - static_cast<int>(vp.origin.y) - height;
    gl::setViewport(static_cast<int>(vp.origin.x), y, static_cast<int>(vp.size.width), height);
    const Color4F& c = Director::getInstance()->getClearColor();
    glClearColor(c.r, c.g, c.b, c.a);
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
    if (gl::isAvailable()) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GLRenderer::processCommand(RenderCommand& command, RenderQueueGroup group) {
    if (command.getType() == RenderCommand::Type::GROUP || !gl::isAvailable()) {
        Renderer::processCommand(command, group);
        return;
    }
    recordCommand(command, group);
    applyGroupState(group);
    command.execute();
}

}  // namespace qv
