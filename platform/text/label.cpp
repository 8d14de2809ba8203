/*
 * Shows text from a font file or an installed family: creation resolves and loads a shared
 * FontFace, and each change to text, size or dimensions lays the text out again at once and
 * updates the content size. Rasterising waits for onDraw, which rebuilds the texture only when
 * _textureDirty is set or none exists, then draws it as one textured quad placed by the
 * alignments. Colour and alignment changes only mark the texture dirty.
 */
#include "platform/text/label.h"

#include <cmath>
#include <new>

#include "platform/file_utils.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/texture2d.h"

namespace qv {

namespace {

// Rounds to the nearest whole pixel and never goes below 1: 12.4 gives 12, 0.3 gives 1.
int pixelSizeOf(float fontSize) { return std::max(1, static_cast<int>(std::lround(fontSize))); }

}  // namespace

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    const std::string path = FileUtils::getInstance()->fullPathForFilename(fontFile);
    // A file name that does not resolve gives null before any font is opened.
    if (path.empty()) return nullptr;
    auto face = FontFace::load(path);
    return createWithFace(face, text, fontSize, dimensions, hAlignment, vAlignment);
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    int index = 0;
    const std::string file = findSystemFontFile(fontName, &index);
    // No fontconfig match gives a null face, which createWithFace turns into a null label.
    auto face = file.empty() ? nullptr : FontFace::load(file, index);
    return createWithFace(face, text, fontSize, dimensions, hAlignment, vAlignment);
}

Label* Label::createWithFace(const std::shared_ptr<FontFace>& face, const std::string& text, float fontSize,
                             const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    if (!face) return nullptr;
    // On success the label goes to autorelease; an allocation or init failure deletes it and
    // returns null.
    auto* label = new (std::nothrow) Label();
    if (label && label->initWithFace(face, text, fontSize, dimensions, hAlignment, vAlignment)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label::~Label() { safeRelease(_texture); }

bool Label::initWithFace(const std::shared_ptr<FontFace>& face, const std::string& text, float fontSize,
                         const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    if (!Node::init() || !face) return false;
    _face = face;
    _text = text;
    _fontSize = fontSize;
    _dimensions = dimensions;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    // Opacity cascades into getDisplayedOpacity, which onDraw multiplies into the quad's alpha.
    _cascadeOpacityEnabled = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Lays out now so the content size is valid before the first draw.
    relayout();
    return true;
}

void Label::setString(const std::string& text) {
    if (text == _text) return;
    _text = text;
    relayout();
}

void Label::setTextColor(const Color4B& color) {
    if (color == _textColor) return;
    _textColor = color;
    // Colour affects only rasterising, so the layout is kept and only the texture is rebuilt.
    _textureDirty = true;
}

void Label::setFontSize(float size) {
    if (size == _fontSize) return;
    _fontSize = size;
    relayout();
}

void Label::setDimensions(float width, float height) {
    _dimensions = Size(width, height);
    relayout();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    _hAlignment = h;
    _vAlignment = v;
    // Horizontal alignment is applied inside renderText, so the texture must be drawn again.
    _textureDirty = true;
}

void Label::relayout() {
    // A positive width wraps lines at that many whole pixels; zero or less leaves lines unwrapped.
    const int wrap = _dimensions.width > 0.0f ? static_cast<int>(_dimensions.width) : 0;
    _layout = layoutText(_text, _face, pixelSizeOf(_fontSize), wrap);
    Size size(static_cast<float>(_layout.width), static_cast<float>(_layout.height));
    // Empty text measures zero; a positive dimension replaces the measured width or height on its
    // own.
    if (_text.empty()) size = Size::ZERO;
    if (_dimensions.width > 0.0f) size.width = _dimensions.width;
    if (_dimensions.height > 0.0f) size.height = _dimensions.height;
    setContentSize(size);
    _textureDirty = true;
}

void Label::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    if (_text.empty() || _layout.width <= 0) return;
    _command.init(_globalZOrder, transform, this);
    // The transform is copied into the lambda because the command runs later, after this call
    // returns.
    _command.func = [this, transform] { onDraw(transform); };
    renderer.addCommand(&_command);
}

void Label::onDraw(const Mat4& transform) {
    if (!gl::isAvailable()) return;
    // After a failed build the texture is missing, so the build is tried again on each draw.
    if (_textureDirty || !_texture) {
        safeRelease(_texture);
        const Image image =
            renderText(_layout, pixelSizeOf(_fontSize), _textColor.r, _textColor.g, _textColor.b, 255, _hAlignment);
        // An empty image leaves the texture released and still dirty, so nothing is drawn.
        if (image.isEmpty()) return;
        _texture = new (std::nothrow) Texture2D();
        if (!_texture || !_texture->initWithImage(image)) {
            safeRelease(_texture);
            return;
        }
        _textureDirty = false;
    }
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
    if (!program || !program->use()) return;
    program->setUniformsForBuiltins(transform);

    // The text image in node space: top-left aligned horizontally by the alignment within
    // the content width, vertically by the vertical alignment within the content height.
    const float w = static_cast<float>(_layout.width), h = static_cast<float>(_layout.height);
    const Size& content = getContentSize();
    float x = 0.0f;
    // Places the layout inside the content box: content 200 wide with a 120-pixel layout, centred,
    // gives x = 40.
    if (_hAlignment == TextHAlignment::CENTER) x = (content.width - w) / 2.0f;
    else if (_hAlignment == TextHAlignment::RIGHT) x = content.width - w;
    float top = content.height;
    // y grows upward in node space, so the top edge is the larger value: content 100 high with a
    // 40-pixel layout, centred, gives top 70 and bottom 30.
    if (_vAlignment == TextVAlignment::CENTER) top = (content.height + h) / 2.0f;
    else if (_vAlignment == TextVAlignment::BOTTOM) top = h;
    const float bottom = top - h;
    // The texture holds non-premultiplied colour; the colour attribute carries opacity.
    const float opacity = getDisplayedOpacity() / 255.0f * (_textColor.a / 255.0f);
    struct V {
        float x, y, z;
        float r, g, b, a;
        float u, v;
    };
    // Image row 0 is the top, so v = 1 goes on the bottom vertices; the order bottom-left,
    // bottom-right, top-left, top-right forms the strip's two triangles.
    const V quad[4] = {{x, bottom, 0, 1, 1, 1, opacity, 0, 1},
                       {x + w, bottom, 0, 1, 1, 1, opacity, 1, 1},
                       {x, top, 0, 1, 1, 1, opacity, 0, 0},
                       {x + w, top, 0, 1, 1, 1, opacity, 1, 0}};
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _texture->getName());
    const int sampler = program->getUniformLocation("u_texture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The vertex data is read from the array on the stack, so no buffer may be bound; every
    // attribute is disabled first so arrays left enabled by other draws are not read.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (int i = 0; i < GLProgram::VERTEX_ATTRIB_MAX; ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(V), &quad[0].x);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(V), &quad[0].r);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(V), &quad[0].u);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl::addDrawnBatches(1, 4);
}

}  // namespace qv
