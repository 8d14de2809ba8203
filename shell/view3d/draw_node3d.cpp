/*
 * Implements the coloured line and triangle node. Vertex and index arrays live in realloc-managed
 * memory that grow enlarges, and the draw and fill methods write them and set _dirty. draw queues
 * a custom command whose onDraw later binds the position-colour program, uploads the arrays when
 * dirty and issues one draw call. GL buffer names are tied to the context generation current when
 * they were made, so a new context leads to fresh buffers and a fresh upload, and the destructor
 * deletes them only in that same context. BackGroundDrawNode3d fills one such node in line mode
 * with the ground grid and axes at init.
 */
#include "shell/view3d/draw_node3d.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"

namespace qv {

namespace {

// Room for 256 separate lines at the start; the ground grid's 250 vertices fit without growing.
constexpr int kInitialVertexCapacity = 512;

// Grows array to hold count + n elements: by the larger of n and the old capacity.
template <class T>
bool grow(T*& array, int& capacity, int count, int n) {
    if (n < 0 || count < 0) return false;
    // The sum is taken in long long so a count near INT_MAX cannot overflow; when it fits nothing
    // is reallocated and the array keeps its address.
    if (static_cast<long long>(count) + n <= capacity) return true;
    // Example: capacity 512, count 510, n 4 needs 514, so next is 512 + max(4, 512) = 1024; from
    // capacity 0 with n 512, next is 512, which is the initial allocation.
    long long next = static_cast<long long>(capacity) + std::max(n, capacity);
    if (next < static_cast<long long>(count) + n) next = static_cast<long long>(count) + n;
    // The byte size must stay within int range, else it fails with array and capacity untouched;
    // realloc keeps the old block on failure, so a false return leaves the node as it was.
    if (next > INT_MAX / static_cast<long long>(sizeof(T))) return false;
    void* memory = std::realloc(array, static_cast<std::size_t>(next) * sizeof(T));
    if (!memory) return false;
    array = static_cast<T*>(memory);
    capacity = static_cast<int>(next);
    return true;
}

}  // namespace

DrawNode3D* DrawNode3D::create(int mode) {
    auto* node = new (std::nothrow) DrawNode3D();
    if (node && node->initWithMode(mode)) {
        node->autorelease();
        return node;
    }
    // A failed init deletes the node here; delete on null does nothing, which covers a failed
    // nothrow allocation.
    delete node;
    return nullptr;
}

bool DrawNode3D::initWithMode(int mode) {
    if (!Node::init()) return false;
    _mode = mode;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Only the vertex array is allocated up front; the index array stays null until something asks
    // for index room.
    if (!ensureVertexCapacity(kInitialVertexCapacity)) return false;
    _dirty = true;
    return true;
}

DrawNode3D::~DrawNode3D() {
    std::free(_vertices);
    std::free(_indices);
    // Buffer names belong to the context that made them, so after a context change they are
    // dropped without glDeleteBuffers.
    if (_generation == gl::contextGeneration() && gl::isAvailable()) {
        if (_vbo) glDeleteBuffers(1, &_vbo);
        if (_ibo) glDeleteBuffers(1, &_ibo);
    }
}

bool DrawNode3D::ensureVertexCapacity(int v) { return grow(_vertices, _vertexCapacity, _vertexCount, v); }
bool DrawNode3D::ensureIndexCapacity(int i) { return grow(_indices, _indexCapacity, _indexCount, i); }

// Index room is sought only once vertex room was granted; a false result can still leave the
// vertex array enlarged, which changes no counts.
bool DrawNode3D::ensureCapacity(int v, int i) { return ensureVertexCapacity(v) && ensureIndexCapacity(i); }

void DrawNode3D::setVertexCount(int count) {
    // Clamped to 0..capacity so the count never points past the allocated records; raising it
    // exposes whatever the array already holds there.
    _vertexCount = std::clamp(count, 0, _vertexCapacity);
}

void DrawNode3D::setIndexCount(int count) { _indexCount = std::clamp(count, 0, _indexCapacity); }

void DrawNode3D::drawLine(const Vec3& from, const Vec3& to, const Color4F& color) {
    // If growth fails, the line is dropped silently.
    if (!ensureVertexCapacity(2)) return;
    const Color4B c(color);
    _vertices[_vertexCount++] = DrawVertex{from, c};
    _vertices[_vertexCount++] = DrawVertex{to, c};
    _dirty = true;
}

void DrawNode3D::drawRect(const Vec3& a, const Vec3& b, const Color4B& color) {
    // Counts go to zero first, so the capacity check asks for 4 and 6 from an empty node, and the
    // old content is discarded even if growth fails.
    _vertexCount = 0;
    _indexCount = 0;
    if (!ensureCapacity(4, 6)) return;
    _vertices[0] = DrawVertex{Vec3(a.x, a.y, 0.0f), color};
    _vertices[1] = DrawVertex{Vec3(a.x, b.y, 0.0f), color};
    _vertices[2] = DrawVertex{Vec3(b.x, b.y, 0.0f), color};
    _vertices[3] = DrawVertex{Vec3(b.x, a.y, 0.0f), color};
    // Vertices 0 and 2 are the corners a and b with z forced to 0; the indices form triangles
    // 1-0-2 and 0-3-2, which share that diagonal.
    static const std::uint32_t order[6] = {1, 0, 2, 0, 3, 2};
    std::memcpy(_indices, order, sizeof order);
    _vertexCount = 4;
    _indexCount = 6;
    _dirty = true;
}

std::pair<Vec3, Vec3> DrawNode3D::getRectCorners() const {
    // Vertex 2 must exist; the pair gives the rectangle's corners only after drawRect.
    if (_vertexCount < 3) return {Vec3(), Vec3()};
    return {_vertices[0].position, _vertices[2].position};
}

void DrawNode3D::setVertexColor(const Color4B& color) {
    for (int i = 0; i < _vertexCount; ++i) _vertices[i].color = color;
    _dirty = true;
}

bool DrawNode3D::setVertices(const DrawVertex* vertices, int n) {
    if (n < 0 || (n > 0 && !vertices)) return false;
    const int old = _vertexCount;
    // Zeroing the count makes grow size the array for n records alone instead of appending; on
    // failure the old count is restored and the data are kept.
    _vertexCount = 0;
    if (!ensureVertexCapacity(n)) {
        _vertexCount = old;
        return false;
    }
    if (n > 0) std::memcpy(_vertices, vertices, static_cast<std::size_t>(n) * sizeof(DrawVertex));
    _vertexCount = n;
    _dirty = true;
    return true;
}

bool DrawNode3D::setIndices(const std::uint32_t* indices, int n) {
    if (n < 0 || (n > 0 && !indices)) return false;
    // Same scheme as setVertices, for the index array.
    const int old = _indexCount;
    _indexCount = 0;
    if (!ensureIndexCapacity(n)) {
        _indexCount = old;
        return false;
    }
    if (n > 0) std::memcpy(_indices, indices, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
    _indexCount = n;
    _dirty = true;
    return true;
}

void DrawNode3D::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    // An empty node queues nothing, so no buffers are made for it.
    if (_vertexCount <= 0) return;
    _customCommand.init(_globalZOrder, transform, this);
    // transform is captured by value because the command runs later, when the renderer executes
    // its queue.
    _customCommand.func = [this, transform] { onDraw(transform); };
    renderer.addCommand(&_customCommand);
}

void DrawNode3D::onDraw(const Mat4& transform) {
    if (!gl::isAvailable()) return;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_COLOR);
    if (!program || !program->use()) return;
    program->setUniformsForBuiltins(transform);

    // The depth test state is saved and restored at the end; with _depthTest off it stays as the
    // caller left it.
    const GLboolean depthWasOn = glIsEnabled(GL_DEPTH_TEST);
    if (_depthTest) glEnable(GL_DEPTH_TEST);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    if (_blendFunc.isDisabled()) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(_blendFunc.src, _blendFunc.dst);
    }
    glLineWidth(_lineWidth);

    // A new context since the buffers were made: the old names are forgotten and the data marked
    // for upload.
    if (_generation != gl::contextGeneration()) {
        _vbo = _ibo = 0;
        _dirty = true;
    }
    if (_vbo == 0) {
        glGenBuffers(1, &_vbo);
        _generation = gl::contextGeneration();
    }
    // Only triangle mode needs an index buffer, made lazily, possibly in a later frame than the
    // vertex buffer.
    if (_mode == MODE_TRIANGLES && _ibo == 0) glGenBuffers(1, &_ibo);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (_dirty) {
        // The whole capacity is uploaded, 16 bytes per vertex record and 4 per index, so the
        // buffer size follows the arrays' growth rather than the counts.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_vertexCapacity) * 16, _vertices, GL_STREAM_DRAW);
        if (_mode == MODE_TRIANGLES) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indexCapacity) * 4, _indices,
                         GL_STREAM_DRAW);
        }
        _dirty = false;
    }
    // Every attribute array is disabled first so none left on by earlier draws reads past this
    // buffer; then position (3 floats at byte 0) and colour (4 normalised bytes at byte 12) use
    // DrawVertex's 16-byte stride.
    for (int i = 0; i < GLProgram::VERTEX_ATTRIB_MAX; ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16,
                          reinterpret_cast<const void*>(12));

    if (_mode == MODE_TRIANGLES) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
        glDrawElements(GL_TRIANGLES, _indexCount, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else if (_mode == MODE_LINE_STRIP) {
        glDrawArrays(GL_LINE_STRIP, 0, _vertexCount);
    } else {
        glDrawArrays(GL_LINES, 0, _vertexCount);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl::addDrawnBatches(1, static_cast<std::uint64_t>(_vertexCount));

    // Line smoothing and width go back to off and 1 so later draws do not inherit this node's
    // settings.
    glDisable(GL_LINE_SMOOTH);
    if (depthWasOn) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
}

BackGroundDrawNode3d* BackGroundDrawNode3d::create() {
    auto* node = new (std::nothrow) BackGroundDrawNode3d();
    if (node && node->initGrid()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool BackGroundDrawNode3d::initGrid() {
    if (!initWithMode(MODE_LINES)) return false;
    setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    setLineWidth(1.0f);
    const Color4F grid(Color4B(135, 135, 135, 255));
    // Example: -300 to 300 in steps of 10 gives 61 lines per direction, 244 vertices; the three
    // axes add 6, for 250 in all.
    for (int y = -300; y <= 300; y += 10)
        drawLine(Vec3(-300.0f, static_cast<float>(y), 0.0f), Vec3(300.0f, static_cast<float>(y), 0.0f), grid);
    for (int x = -300; x <= 300; x += 10)
        drawLine(Vec3(static_cast<float>(x), -300.0f, 0.0f), Vec3(static_cast<float>(x), 300.0f, 0.0f), grid);
    drawLine(Vec3(), Vec3(300.0f, 0.0f, 0.0f), Color4F(Color4B(255, 0, 0, 255)));
    drawLine(Vec3(), Vec3(0.0f, 300.0f, 0.0f), Color4F(Color4B(0, 255, 0, 255)));
    drawLine(Vec3(), Vec3(0.0f, 0.0f, 300.0f), Color4F(Color4B(0, 0, 255, 255)));
    return true;
}

}  // namespace qv
