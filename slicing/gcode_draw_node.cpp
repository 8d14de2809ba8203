#include "slicing/gcode_draw_node.h"

#include <cstdlib>
#include <new>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_program_state.h"
#include "platform/renderer/gl_state.h"
#include "slicing/gcode_model.h"

namespace qv::graph {

const Color4B GcodeDrawNode::kExtruder1Color(20, 125, 255, 255);
const Color4B GcodeDrawNode::kOtherColor(80, 200, 100, 255);

namespace {

constexpr const char* kShaderKey = "gcode_shader";
constexpr int kStride = static_cast<int>(sizeof(GcodeVertex));

// The unit box's triangles turned so that each ends on a corner that carries the
// triangle's face normal (flat shading takes the last vertex's value). The winding of
// every triangle is kept.
constexpr int kProvokingTriangles[8][3] = {{1, 2, 0}, {2, 3, 0}, {6, 5, 4}, {7, 6, 4},
                                           {2, 6, 3}, {6, 7, 3}, {1, 0, 5}, {0, 4, 5}};
// The face normal each corner carries: corners 0, 4, 3 and 5 close the faces -y, +y, top
// and bottom; the others take a face of their own.
const Vec3 kCornerNormals[8] = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, 0, 1},
                                {0, 1, 0},  {0, 0, -1}, {0, 1, 0},  {0, 1, 0}};

}  // namespace

GcodeDrawNode* GcodeDrawNode::create(const GcodePreviewMesh& mesh) {
    auto* node = new (std::nothrow) GcodeDrawNode();
    if (node && node->initFromPreviewMesh(mesh)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

GcodeDrawNode::~GcodeDrawNode() {
    std::free(_vertices);
    std::free(_indices);
    if (_generation == gl::contextGeneration() && gl::isAvailable()) {
        if (_vbo) glDeleteBuffers(1, &_vbo);
        if (_ibo) glDeleteBuffers(1, &_ibo);
    }
    if (_programState) _programState->release();
}

bool GcodeDrawNode::initFromPreviewMesh(const GcodePreviewMesh& mesh) {
    if (!Node::init()) return false;
    setCameraMask(kCameraMask);
    const std::size_t segments = mesh.drawnSegments();
    // Index values and GL counts are 32-bit signed.
    if (segments > static_cast<std::size_t>(0x7fffffff / kGcodeIndicesPerSegment)) return false;
    if (segments > 0) {
        _vertices = static_cast<GcodeVertex*>(std::malloc(segments * kGcodeVerticesPerSegment * sizeof(GcodeVertex)));
        _indices = static_cast<std::uint32_t*>(std::malloc(segments * kGcodeIndicesPerSegment * sizeof(std::uint32_t)));
        if (!_vertices || !_indices) return false;
    }
    GcodeVertex* v = _vertices;
    std::uint32_t* i = _indices;
    std::uint32_t base = 0;
    for (const PreviewSegmentGroup& group : mesh.groups) {
        for (const PreviewSegment& s : group.segments) {
            const Color4B color = s.extruderCode == kExtruder1Code ? kExtruder1Color : kOtherColor;
            // The segment's transform applied to the unit box corners, written out: along
            // the direction by length, across it by width, up by height.
            const Vec3 along(s.dirX * s.length, s.dirY * s.length, 0.0f);
            const Vec3 across(-s.dirY * s.width, s.dirX * s.width, 0.0f);
            for (int c = 0; c < 8; ++c) {
                const Vec3& u = kUnitBoxCorners[c];
                const Vec3& n = kCornerNormals[c];
                // Only the rotation about z turns a normal; the scale would bend it.
                *v++ = GcodeVertex{Vec3(s.start.x + along.x * u.x + across.x * u.y,
                                        s.start.y + along.y * u.x + across.y * u.y, s.start.z + s.height * u.z),
                                   Vec3(s.dirX * n.x - s.dirY * n.y, s.dirY * n.x + s.dirX * n.y, n.z), color};
            }
            for (const auto& t : kProvokingTriangles)
                for (int k : t) *i++ = base + static_cast<std::uint32_t>(k);
            base += kGcodeVerticesPerSegment;
        }
    }
    _vertexCount = static_cast<int>(segments) * kGcodeVerticesPerSegment;
    _indexCount = static_cast<int>(segments) * kGcodeIndicesPerSegment;

    GLProgram* program = loadGcodeShader();
    if (!program) return false;
    _programState = GLProgramState::create(program);
    if (!_programState) return false;
    _programState->retain();
    _programState->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, false, kStride, 0);
    _programState->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_NORMAL, 3, GL_FLOAT, false, kStride, 12);
    _programState->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_COLOR, 4, GL_UNSIGNED_BYTE, true, kStride, 24);
    setLightUniforms(this);
    return true;
}

void GcodeDrawNode::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    if (_vertexCount <= 0) return;
    _customCommand.init(_globalZOrder, transform, this);
    _customCommand.set3D(true);
    _customCommand.func = [this, transform] { onDraw(transform); };
    renderer.addCommand(&_customCommand);
}

void GcodeDrawNode::upload() {
    if (_generation != gl::contextGeneration()) {
        // Names from an earlier context are stale: make them again.
        _vbo = _ibo = 0;
        _uploaded = false;
    }
    if (_uploaded) return;
    if (_vbo == 0) glGenBuffers(1, &_vbo);
    if (_ibo == 0) glGenBuffers(1, &_ibo);
    _generation = gl::contextGeneration();
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_vertexCount) * kStride, _vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_indexCount) * 4, _indices, GL_STATIC_DRAW);
    _uploaded = true;
}

void GcodeDrawNode::onDraw(const Mat4& transform) {
    if (!gl::isAvailable() || !_programState) return;
    gl::RenderStateCache rs = gl::defaultRenderState();
    rs.depthTest = true;
    rs.depthWrite = true;
    // The boxes have open ends: their inner faces show through them.
    rs.cullFace = false;
    rs.blend = false;
    gl::applyRenderState(rs);

    upload();
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    if (_programState->apply(transform)) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
        glDrawElements(GL_TRIANGLES, _indexCount, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl::addDrawnBatches(1, static_cast<std::uint64_t>(_vertexCount));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

GLProgram* loadGcodeShader() {
    GLProgramCache* cache = GLProgramCache::getInstance();
    if (GLProgram* cached = cache->getGLProgram(kShaderKey)) return cached;
    GLProgram* program = GLProgram::createWithFilenames("shaders/gcode.vert", "shaders/gcode.frag");
    if (program) cache->addGLProgram(program, kShaderKey);
    return program;
}

void setLightUniforms(GcodeDrawNode* node) {
    GLProgramState* s = node ? node->getProgramState() : nullptr;
    if (!s) return;
    s->setUniformVec3("u_AmbientLightSourceColor", Vec3(0.6f, 0.6f, 0.6f));
    s->setUniformVec3("u_DirLightSourceColor", Vec3(100.0f / 255.0f, 100.0f / 255.0f, 100.0f / 255.0f));
    s->setUniformVec3("u_DirLightSourceDirection", Vec3(1.0f, -1.0f, -1.0f));
    s->setUniformVec3("u_PointLightSourceColor", Vec3(1.0f, 125.0f / 255.0f, 125.0f / 255.0f));
    s->setUniformVec3("u_PointLightSourcePosition", Vec3(0.0f, 0.0f, 2000.0f));
    s->setUniformFloat("u_PointLightSourceRangeInverse", 0.0001f);
    s->setUniformVec3("u_SpotLightSourcePosition", Vec3(-1000.0f, -1000.0f, 2000.0f));
    s->setUniformVec3("u_SpotLightSourceColor", Vec3(225.0f / 255.0f, 155.0f / 255.0f, 50.0f / 255.0f));
    s->setUniformVec3("u_SpotLightSourceDirection", Vec3(0.5f, 0.5f, -1.0f));
    s->setUniformFloat("u_SpotLightSourceRangeInverse", 0.0001f);
    // Kept as the preview has always lit it, though it is no cosine: the cone then fades
    // in smoothly over the whole half-space instead of ending at an edge.
    s->setUniformFloat("u_SpotLightSourceInnerAngleCos", 1.57f);
    s->setUniformFloat("u_SpotLightSourceOuterAngleCos", 0.0f);
}

}  // namespace qv::graph
