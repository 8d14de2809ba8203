/*
 * Mesh draws one set of indexed vertices. Mesh::draw writes the colour, mode, height-layer and
 * light uniforms into the mesh's program state and queues its one MeshCommand. When the renderer
 * runs MeshCommand::execute, it sets the GL depth, cull, blend and stencil state, binds the mesh's
 * buffers, applies the program state with the transform, and issues one glDrawElements of 32-bit
 * indices. The mesh retains its index data, skin, program state and texture, and releases them on
 * destruction. Lights come from the scene being visited, capped per kind and scaled together so
 * that their sum stays within white.
 */
#include "platform/3d/mesh.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/3d/light.h"
#include "platform/3d/mesh_vertex_data.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_program_state.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/texture2d.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"
#include "platform/scene/scene.h"

namespace qv {

namespace {
// In setLightUniforms, lights of one kind beyond this many are skipped, so the directional, point
// and spot counts sent to the program never exceed it.
constexpr int kMaxLightsPerKind = 4;
}

// ---------------------------------------------------------------- MeshCommand

void MeshCommand::execute() {
    // Without a GL context the command returns before touching any GL state.
    if (!_mesh || !gl::isAvailable()) return;
    GLProgramState* state = _mesh->getGLProgramState();
    // Skips a mesh that has no program state, no indices, or index data that fails its range
    // check.
    if (!state || !_mesh->hasDrawableIndices()) return;

    // Each command starts from the default render state and sets only its own fields, so no
    // earlier command's state carries over.
    gl::RenderStateCache rs = gl::defaultRenderState();
    rs.depthTest = _depthTest;
    rs.depthWrite = _depthWrite;
    rs.cullFace = _cullFace;
    rs.cullFaceSide = GL_BACK;
    // Blending is on only for a transparent mesh whose blend function is not disabled. A
    // transparent mesh with blending disabled draws as if opaque.
    rs.blend = isTransparent() && !_blend.isDisabled();
    gl::applyRenderState(rs);
    if (rs.blend) glBlendFunc(_blend.src, _blend.dst);

    // A mirrored transform turns the winding over; keep the outside as the front.
    const Mat4& m = getTransform();
    // The determinant of the upper-left 3×3 of the column-major matrix (m[0..2], m[4..6],
    // m[8..10]). Worked example: a scale of (-1, 1, 1) gives -1, so clockwise triangles are taken
    // as the front.
    const float det3 = m.m[0] * (m.m[5] * m.m[10] - m.m[9] * m.m[6]) - m.m[4] * (m.m[1] * m.m[10] - m.m[9] * m.m[2]) +
                       m.m[8] * (m.m[1] * m.m[6] - m.m[5] * m.m[2]);
    glFrontFace(det3 < 0.0f ? GL_CW : GL_CCW);

    if (_stencilMark) {
        // For a selected mesh, each pixel that passes the depth test gets kSelectionStencil
        // written into the stencil buffer. Pixels that fail keep their value.
        glEnable(GL_STENCIL_TEST);
        glStencilMask(0xff);
        glStencilFunc(GL_ALWAYS, kSelectionStencil, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    // The return values are not used; these calls are made for their binding. The vertex buffer is
    // bound before state->apply, and the index buffer only when apply succeeds. With an element
    // buffer bound, the null pointer passed to glDrawElements is an offset of 0 into that buffer.
    _mesh->getVertexBuffer();
    if (state->apply(m)) {
        _mesh->getIndexBuffer();
        glDrawElements(_mesh->getPrimitiveType(), static_cast<GLsizei>(_mesh->getIndexCount()),
                       _mesh->getIndexFormat(), nullptr);
        gl::addDrawnBatches(1, _mesh->getIndexCount());
    }
    if (_stencilMark) {
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glDisable(GL_STENCIL_TEST);
    }
    // Unbinds both buffers and restores counter-clockwise winding, so the next command starts from
    // GL's defaults whatever this mesh's transform was.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glFrontFace(GL_CCW);
}

// ---------------------------------------------------------------- Mesh

Mesh* Mesh::create(const std::string& name, MeshIndexData* indexData, MeshSkin* skin) {
    // create returns null when there is no index data and also when allocation fails.
    if (!indexData) return nullptr;
    auto* mesh = new (std::nothrow) Mesh();
    if (!mesh) return nullptr;
    mesh->_name = name;
    mesh->_indexData = indexData;
    // Retained here and released in ~Mesh, so the index data lives at least as long as the mesh.
    indexData->retain();
    mesh->_skin = skin;
    safeRetain(skin);
    mesh->_command.setMesh(mesh);
    // The box is computed once at creation, from the vertices the index data reaches.
    mesh->calculateAABB();
    mesh->autorelease();
    return mesh;
}

Mesh::~Mesh() {
    safeRelease(_indexData);
    safeRelease(_skin);
    safeRelease(_programState);
    safeRelease(_texture);
}

MeshVertexData* Mesh::getMeshVertexData() const { return _indexData ? _indexData->getMeshVertexData() : nullptr; }

void Mesh::setGLProgramState(GLProgramState* state) {
    if (state == _programState) return;
    // Retain comes before release, so a state held only through this mesh is not freed between the
    // two calls.
    safeRetain(state);
    safeRelease(_programState);
    _programState = state;
}

void Mesh::setTexture(Texture2D* texture) {
    if (texture == _texture) return;
    safeRetain(texture);
    safeRelease(_texture);
    _texture = texture;
}

int Mesh::getVertexSizeInBytes() const {
    MeshVertexData* data = getMeshVertexData();
    return data ? data->getSizePerVertex() : 0;
}

std::size_t Mesh::getMeshVertexAttribCount() const {
    MeshVertexData* data = getMeshVertexData();
    return data ? data->getAttributes().size() : 0;
}

const MeshVertexAttrib& Mesh::getMeshVertexAttribute(std::size_t index) const {
    return getMeshVertexData()->getAttributes().at(index);
}

std::size_t Mesh::getIndexCount() const { return _indexData ? _indexData->getIndexCount() : 0; }

bool Mesh::hasDrawableIndices() const {
    return _indexData && _indexData->getIndexCount() > 0 && _indexData->indicesInRange();
}
unsigned Mesh::getPrimitiveType() const { return _indexData ? _indexData->getPrimitiveType() : GL_TRIANGLES; }
// Always 32-bit, matching the uint32_t indices of IndexArray.
unsigned Mesh::getIndexFormat() const { return GL_UNSIGNED_INT; }

unsigned Mesh::getVertexBuffer() {
    MeshVertexData* data = getMeshVertexData();
    return data ? data->bindVertexBuffer() : 0;
}

unsigned Mesh::getIndexBuffer() { return _indexData ? _indexData->bindIndexBuffer() : 0; }

void Mesh::calculateAABB() {
    // The box stays in its reset state when there is no vertex data, the vertex size is zero, or
    // no position attribute has three or more components.
    _aabb.reset();
    MeshVertexData* data = getMeshVertexData();
    if (!data || data->getSizePerVertex() <= 0) return;
    int offset = -1, at = 0;
    // The byte offset of the last position attribute with at least three components. Worked
    // example: a 12-byte normal followed by a 12-byte position gives offset 12 and a stride of 24
    // bytes. Vertex 2's position then starts at v[2 * 6 + 3], which is v[15].
    for (const MeshVertexAttrib& a : data->getAttributes()) {
        if (a.vertexAttrib == GLProgram::VERTEX_ATTRIB_POSITION && a.size >= 3) offset = at;
        at += a.attribSizeBytes;
    }
    if (offset < 0) return;
    const std::vector<float>& v = data->getVertexData();
    const std::size_t stride = static_cast<std::size_t>(data->getSizePerVertex()) / sizeof(float);
    const std::size_t first = static_cast<std::size_t>(offset) / sizeof(float);
    const std::size_t count = data->getVertexCount();
    // Only indexed vertices widen the box, so unused vertices are left out. Indices past the
    // vertex count are skipped instead of read.
    for (std::uint32_t index : _indexData->getIndices()) {
        if (index >= count) continue;
        const float* p = &v[index * stride + first];
        const Vec3 point(p[0], p[1], p[2]);
        _aabb.updateMinMax(&point, 1);
    }
}

void Mesh::setLayerHeightColor(const float heights[kLayerCount], const Vec4 colors[kLayerCount]) {
    for (int i = 0; i < kLayerCount; ++i) {
        // A height that is not a number would fail every comparison in the shader.
        _layerHeights[static_cast<std::size_t>(i)] = std::isfinite(heights[i]) ? heights[i] : 1.0f;
        _layerColors[static_cast<std::size_t>(i)] = colors[i];
    }
    // Once set, layers stay on, and every later draw sends a layer count of kLayerCount.
    _hasLayers = true;
}

void Mesh::draw(Renderer* renderer, float globalZOrder, const Mat4& transform, std::uint32_t flags,
                unsigned lightMask, const Vec4& color, bool forceDepthWrite, bool force2DQueue, int mode) {
    // color2 inverts each colour channel and keeps the alpha. Worked example: (0.2, 0.5, 1, 0.8)
    // gives (0.8, 0.5, 0, 0.8).
    const Vec4 inverse(1.0f - color.x, 1.0f - color.y, 1.0f - color.z, color.w);
    draw(renderer, globalZOrder, transform, flags, lightMask, color, inverse, forceDepthWrite, force2DQueue, mode);
}

void Mesh::draw(Renderer* renderer, float globalZOrder, const Mat4& transform, std::uint32_t, unsigned lightMask,
                const Vec4& color, const Vec4& color2, bool forceDepthWrite, bool force2DQueue, int mode) {
    // A draw that returns here queues nothing and leaves the last mode and colours as they were.
    if (!renderer || !_visible || !_programState || !hasDrawableIndices()) return;
    _lastMode = mode;
    _lastColor = color;
    _lastColor2 = color2;
    // An alpha below 1 makes even an opaque mesh transparent. It then skips depth writes unless
    // forceDepthWrite is set, and blends in execute.
    const bool transparent = _isTransparent || color.w < 1.0f;

    GLProgramState* s = _programState;
    s->setUniformVec4("u_color", color);
    s->setUniformVec4("u_color2", color2);
    s->setUniformInt("u_mode", mode);
    s->setUniformInt("u_layerCount", _hasLayers ? kLayerCount : 0);
    s->setUniformFloatv("u_layerHeights", _layerHeights.data(), kLayerCount);
    s->setUniformVec4v("u_layerColors", _layerColors.data(), kLayerCount);
    const float zMin = _indexData ? _indexData->getMinZ() : 0.0f;
    const float zMax = _indexData ? _indexData->getMaxZ() : 0.0f;
    s->setUniformFloat("u_layerZMin", zMin);
    // The layer range spans the index data's z extent, so a flat mesh sends a range of 0.
    s->setUniformFloat("u_layerZRange", zMax - zMin);
    setLightUniforms(lightMask);

    // The same member command is set up again on every draw and queued by address.
    _command.init(globalZOrder, transform, _owner);
    // force2DQueue sends the command to the non-3D queue.
    _command.set3D(!force2DQueue);
    _command.setTransparent(transparent);
    _command.setDepthTestEnabled(true);
    _command.setDepthWriteEnabled(!transparent || forceDepthWrite);
    _command.setCullFaceEnabled(true);
    _command.setStencilMark(mode == MODE_SELECTED);
    _command.setBlendFunc(_blend);
    renderer->addCommand(&_command);
}

void Mesh::setLightUniforms(unsigned lightMask) {
    Scene* scene = nullptr;
    // The scene is the visiting camera's scene, falling back to the running scene. With neither,
    // no light is gathered and u_lit is 0.
    if (Camera* camera = Camera::getVisitingCamera()) scene = camera->getScene();
    if (!scene) scene = Director::getInstance()->getRunningScene();

    Vec3 ambient;
    std::vector<Vec3> dirDirection, dirColor, pointPosition, pointColor, spotPosition, spotDirection, spotColor;
    std::vector<float> pointRangeInverse, spotRangeInverse, spotInner, spotOuter;
    bool any = false;
    if (scene) {
        for (BaseLight* light : scene->getLights()) {
            // Worked example: a light with flag LIGHT2 (4) and a mask of 3 shares no bit with the
            // mask, so it is skipped.
            if (!light->isEnabled() || (static_cast<unsigned>(light->getLightFlag()) & lightMask) == 0) continue;
            any = true;
            const Vec3 c = light->getEffectiveColor();
            // Taken for every light, although only point and spot lights use the position.
            const Vec3 position = light->getNodeToWorldTransform().getTranslation();
            switch (light->getLightType()) {
            case LightType::AMBIENT:
                ambient += c;
                break;
            case LightType::DIRECTIONAL:
                if (dirColor.size() < kMaxLightsPerKind) {
                    dirDirection.push_back(static_cast<DirectionLight*>(light)->getDirectionInWorld());
                    dirColor.push_back(c);
                }
                break;
            case LightType::POINT:
                if (pointColor.size() < kMaxLightsPerKind) {
                    const float range = static_cast<PointLight*>(light)->getRange();
                    pointPosition.push_back(position);
                    pointColor.push_back(c);
                    pointRangeInverse.push_back(range > 0.0f ? 1.0f / range : 0.0f);
                }
                break;
            case LightType::SPOT:
                if (spotColor.size() < kMaxLightsPerKind) {
                    auto* spot = static_cast<SpotLight*>(light);
                    spotPosition.push_back(position);
                    spotDirection.push_back(spot->getDirectionInWorld());
                    spotColor.push_back(c);
                    spotRangeInverse.push_back(spot->getRange() > 0.0f ? 1.0f / spot->getRange() : 0.0f);
                    // Cosines are sent, not angles. A smaller inner angle has a larger cosine than
                    // the outer angle.
                    spotInner.push_back(std::cos(spot->getInnerAngle()));
                    spotOuter.push_back(std::cos(spot->getOuterAngle()));
                }
                break;
            }
        }
    }
    // The most light a face can get is every light's full colour added up; when that is
    // above white, all colours are scaled down alike, so that strongly coloured bodies keep
    // the difference between their faces instead of saturating to one flat colour.
    Vec3 total = ambient;
    for (const std::vector<Vec3>* colors : {&dirColor, &pointColor, &spotColor})
        for (const Vec3& c : *colors) total += c;
    // Worked example: lights of (0.8, 0.8, 0.8) and (0.6, 0.4, 0.2) add up to (1.4, 1.2, 1.0), so
    // every colour is scaled by 1/1.4. When the sum stays within white, the 1.0f floor makes the
    // scale 1.
    const float scale = 1.0f / std::max({total.x, total.y, total.z, 1.0f});
    ambient *= scale;
    for (std::vector<Vec3>* colors : {&dirColor, &pointColor, &spotColor})
        for (Vec3& c : *colors) c *= scale;
    GLProgramState* s = _programState;
    // 1 whenever any light passed the filter, even one whose colour is black.
    s->setUniformInt("u_lit", any ? 1 : 0);
    s->setUniformVec3("u_ambientColor", ambient);
    s->setUniformInt("u_dirCount", static_cast<int>(dirColor.size()));
    s->setUniformInt("u_pointCount", static_cast<int>(pointColor.size()));
    s->setUniformInt("u_spotCount", static_cast<int>(spotColor.size()));
    // When a kind's count is zero, its arrays are not written and keep whatever values the program
    // state last held.
    if (!dirColor.empty()) {
        s->setUniformVec3v("u_dirDirection", dirDirection.data(), dirDirection.size());
        s->setUniformVec3v("u_dirColor", dirColor.data(), dirColor.size());
    }
    if (!pointColor.empty()) {
        s->setUniformVec3v("u_pointPosition", pointPosition.data(), pointPosition.size());
        s->setUniformVec3v("u_pointColor", pointColor.data(), pointColor.size());
        s->setUniformFloatv("u_pointRangeInverse", pointRangeInverse.data(), pointRangeInverse.size());
    }
    if (!spotColor.empty()) {
        s->setUniformVec3v("u_spotPosition", spotPosition.data(), spotPosition.size());
        s->setUniformVec3v("u_spotDirection", spotDirection.data(), spotDirection.size());
        s->setUniformVec3v("u_spotColor", spotColor.data(), spotColor.size());
        s->setUniformFloatv("u_spotRangeInverse", spotRangeInverse.data(), spotRangeInverse.size());
        s->setUniformFloatv("u_spotInnerCos", spotInner.data(), spotInner.size());
        s->setUniformFloatv("u_spotOuterCos", spotOuter.data(), spotOuter.size());
    }
}

}  // namespace qv
