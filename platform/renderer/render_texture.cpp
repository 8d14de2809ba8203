/*
 * A node that renders into its own texture through an offscreen framebuffer. begin() opens a
 * render group and queues a command with the lowest order value; end() queues one with the highest
 * and closes the group. When the renderer executes these commands, onBegin and onEnd bind the
 * framebuffer, load the saved matrices and the texture-sized viewport, clear on request, and then
 * restore everything. The framebuffer and its depth-stencil renderbuffer are made on first need
 * and made again after the context generation changes. Saving to a file is also a queued command,
 * so the pixels are read while a context is current.
 */
#include "platform/renderer/render_texture.h"

#include <cfloat>
#include <new>
#include <vector>

#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_renderer.h"
#include "platform/renderer/texture2d.h"
#include "platform/scene/director.h"

namespace qv {

RenderTexture* RenderTexture::create(int width, int height) {
    auto* rt = new (std::nothrow) RenderTexture();
    if (rt && rt->initWithWidthAndHeight(width, height)) {
        rt->autorelease();
        return rt;
    }
    delete rt;
    return nullptr;
}

bool RenderTexture::initWithWidthAndHeight(int width, int height) {
    if (!Node::init()) return false;
    // The node owns this reference and releases it in the destructor, also when initEmpty fails.
    _texture = new (std::nothrow) Texture2D();
    if (!_texture || !_texture->initEmpty(width, height)) return false;
    Texture2D::TexParams params;
    params.minFilter = params.magFilter = GL_NEAREST;
    _texture->setTexParameters(params);
    _width = width;
    _height = height;
    setContentSize(Size(static_cast<float>(width), static_cast<float>(height)));
    return true;
}

RenderTexture::~RenderTexture() {
    // Names are deleted only when they belong to the current context and this thread owns it. A
    // name from an earlier context is stale and is left alone.
    if (_framebuffer != 0 && _generation == gl::contextGeneration() && gl::isAvailable()) {
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_depthStencil);
    }
    safeRelease(_texture);
}

bool RenderTexture::ensureFramebuffer() {
    if (!gl::isAvailable()) return false;
    // Reused while it belongs to the current context. After a new context it is built again, and
    // the old name is dropped without being deleted.
    if (_framebuffer != 0 && _generation == gl::contextGeneration()) return true;
    _framebuffer = 0;
    const unsigned color = _texture->getName();
    // The colour texture has no GL name yet, so nothing can be attached; the next call tries
    // again.
    if (color == 0) return false;
    GLint previous = 0;
    // The caller's framebuffer binding is saved and restored at the end, so building one mid-frame
    // does not redirect later draws.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glGenRenderbuffers(1, &_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
    // One combined depth-stencil buffer of the texture's size gives draws into the texture depth
    // and stencil tests.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, _width, _height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    _generation = gl::contextGeneration();
    if (!complete) qvLog("RenderTexture: framebuffer incomplete");
    return complete;
}

void RenderTexture::begin() {
    Renderer* renderer = Director::getInstance()->getRenderer();
    // Captured now and reloaded in onBegin, so the commands in the group draw with the matrices of
    // when begin() was called.
    _matrices = gl::currentMatrices();
    _groupCommand.init(_globalZOrder, Mat4(), this);
    renderer->pushGroup(&_groupCommand);
    // The lowest and highest float order values go to the begin and end commands, so they come
    // first and last if the group is ordered by that value.
    _beginCommand.init(-FLT_MAX, Mat4(), this);
    // The lambda captures this, so the node must outlive the queued command.
    _beginCommand.func = [this] { onBegin(); };
    renderer->addCommand(&_beginCommand);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depth, int stencil) {
    // The clear request is stored and carried out once in onBegin, which resets it. begin() alone
    // draws over the previous content.
    _clear = true;
    _clearColor[0] = r;
    _clearColor[1] = g;
    _clearColor[2] = b;
    _clearColor[3] = a;
    _clearDepth = depth;
    _clearStencil = stencil;
    begin();
}

void RenderTexture::end() {
    Renderer* renderer = Director::getInstance()->getRenderer();
    _endCommand.init(FLT_MAX, Mat4(), this);
    _endCommand.func = [this] { onEnd(); };
    renderer->addCommand(&_endCommand);
    // The end command is added before the pop, so it lands inside the same group.
    renderer->popGroup();
}

void RenderTexture::onBegin() {
    if (!ensureFramebuffer()) return;
    // Pushed here and popped in onEnd, so the pass's own matrices come back after the texture's
    // commands.
    gl::pushMatrices();
    gl::setCurrentMatrices(_matrices.view, _matrices.projection);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_previousFramebuffer);
    glGetIntegerv(GL_VIEWPORT, _previousViewport);
    // Both GL's rectangle and the recorded width and height are saved, because the recorded
    // viewport holds only a size.
    _previousViewportSize = gl::viewportSize();
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    // The viewport covers the whole texture from its lower-left corner, for example 256x128 for a
    // 256x128 texture.
    gl::setViewport(0, 0, _width, _height);
    if (_clear) {
        glClearColor(_clearColor[0], _clearColor[1], _clearColor[2], _clearColor[3]);
        glDepthMask(GL_TRUE);
        glClearDepth(_clearDepth);
        glClearStencil(_clearStencil);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        _clear = false;
    }
}

void RenderTexture::onEnd() {
    if (_framebuffer == 0 || !gl::isAvailable()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_previousFramebuffer));
    // GL's exact rectangle comes back first, then setViewport restores the recorded size.
    glViewport(_previousViewport[0], _previousViewport[1], _previousViewport[2], _previousViewport[3]);
    gl::setViewport(_previousViewport[0], _previousViewport[1], _previousViewportSize.width,
                    _previousViewportSize.height);
    gl::popMatrices();
}

Image RenderTexture::newImage() {
    Image image;
    if (!ensureFramebuffer()) return image;
    // Four bytes per pixel, so 256x128 needs 131072 bytes. The product is formed in size_t.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(_width) * _height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    // Alignment 1 packs rows tightly, matching width * 4 bytes per row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    image.initWithRawData(pixels.data(), pixels.size(), _width, _height, Image::Format::RGBA8888);
    // GL returns the bottom row first; the flip reverses the row order.
    image.flipVertically();
    return image;
}

bool RenderTexture::saveToFile(const std::string& name, int width, int height, bool isRGBA,
                               std::function<void(RenderTexture*, const std::string&)> callback) {
    // Empty names and sizes outside 1..Image::kMaxSide are refused before anything is stored or
    // queued.
    if (name.empty() || width <= 0 || height <= 0 || width > Image::kMaxSide || height > Image::kMaxSide)
        return false;
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->isAbsolutePath(name) ? name : files->getWritablePath() + name;
    // A later call replaces the stored callback and reinitialises the same command object.
    _saveCallback = std::move(callback);
    _saveCommand.init(_globalZOrder, Mat4(), this);
    // Path and size are captured by value. The read and the write happen when the renderer
    // executes the command.
    _saveCommand.func = [this, path, width, height, isRGBA] { onSave(path, width, height, isRGBA); };
    Director::getInstance()->getRenderer()->addCommand(&_saveCommand);
    return true;
}

void RenderTexture::onSave(const std::string& path, int width, int height, bool isRGBA) {
    Image source = newImage();
    // Without a context or a framebuffer the image is empty, and the save is dropped without
    // calling the callback.
    if (source.isEmpty()) return;
    Image scaled;
    if (width == source.getWidth() && height == source.getHeight()) {
        scaled = std::move(source);
    } else {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            // Nearest-neighbour scaling: target row y reads source row y * sourceHeight / height,
            // computed in long long. Scaling 128 rows to 64 reads rows 0, 2, 4 and so on.
            const int sy = static_cast<int>(static_cast<long long>(y) * source.getHeight() / height);
            for (int x = 0; x < width; ++x) {
                const int sx = static_cast<int>(static_cast<long long>(x) * source.getWidth() / width);
                source.getPixel(sx, sy, &pixels[(static_cast<std::size_t>(y) * width + x) * 4]);
            }
        }
        scaled.initWithRawData(pixels.data(), pixels.size(), width, height, Image::Format::RGBA8888);
    }
    // On failure the image's own error is logged and the callback is not called.
    if (!scaled.saveToFile(path, isRGBA)) {
        qvLog("RenderTexture: cannot save %s: %s", path.c_str(), scaled.getLastError().c_str());
        return;
    }
    if (_saveCallback) _saveCallback(this, path);
}

}  // namespace qv
