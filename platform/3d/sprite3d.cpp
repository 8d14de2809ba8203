/*
 * Builds a 3-D sprite's meshes from loaded node and mesh data and draws them through the renderer.
 * initFrom makes one vertex data set per mesh data and one Mesh per model part of the node tree,
 * linked to its sub-mesh by id. genMaterial then gives each mesh a program state with its vertex
 * attribute pointers. The sprite retains its meshes and vertex data and releases both together.
 * Each draw first skips sprites whose box lies outside the visiting camera, rebuilds materials
 * when matching lights appear or disappear, and queues every mesh in the displayed colour.
 */
#include "platform/3d/sprite3d.h"

#include <map>
#include <new>

#include "platform/3d/light.h"
#include "platform/3d/mesh.h"
#include "platform/3d/mesh_vertex_data.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_program_state.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"
#include "platform/scene/scene.h"

namespace qv {

Sprite3D* Sprite3D::create() {
    auto* sprite = new (std::nothrow) Sprite3D();
    if (sprite && sprite->init()) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

bool Sprite3D::init() {
    _cascadeColorEnabled = true;
    _cascadeOpacityEnabled = true;
    return Node::init();
}

Sprite3D::~Sprite3D() { releaseMeshes(); }

void Sprite3D::releaseMeshes() {
    for (Mesh* mesh : _meshes) {
        // The owner is cleared first, so a mesh still held elsewhere no longer points at this
        // sprite.
        mesh->setOwner(nullptr);
        mesh->release();
    }
    _meshes.clear();
    for (MeshVertexData* data : _meshVertexDatas) data->release();
    _meshVertexDatas.clear();
    _aabbDirty = true;
}

bool Sprite3D::initFrom(const NodeDatas& nodeDatas, const MeshDatas& meshDatas, const MaterialDatas&) {
    // Earlier meshes are dropped first. On any failure below, everything built so far is released
    // and false is returned, which leaves the sprite with no meshes.
    releaseMeshes();
    for (const MeshData* data : meshDatas.meshDatas) {
        if (!data) continue;
        MeshVertexData* vertexData = MeshVertexData::create(*data);
        if (!vertexData) {
            releaseMeshes();
            return false;
        }
        vertexData->retain();
        _meshVertexDatas.push_back(vertexData);
    }
    auto findIndexData = [this](const std::string& id) -> MeshIndexData* {
        for (MeshVertexData* data : _meshVertexDatas)
            if (MeshIndexData* index = data->getMeshIndexDataById(id)) return index;
        return nullptr;
    };
    // Model parts of the node tree become meshes (children after their parents).
    std::vector<const NodeData*> stack(nodeDatas.nodes.rbegin(), nodeDatas.nodes.rend());
    // Roots are stacked in reverse and each node's children in reverse, so popping visits nodes
    // depth-first in listed order: root A with children B and C gives A, then B and its subtree,
    // then C.
    while (!stack.empty()) {
        const NodeData* node = stack.back();
        stack.pop_back();
        for (const ModelData* part : node->modelParts) {
            // The id is searched in every vertex data set; the first match wins.
            MeshIndexData* index = findIndexData(part->subMeshId);
            if (!index) {
                releaseMeshes();
                return false;
            }
            // The mesh takes the node's id as its name.
            Mesh* mesh = Mesh::create(node->id, index);
            if (!mesh) {
                releaseMeshes();
                return false;
            }
            mesh->retain();
            mesh->setOwner(this);
            _meshes.push_back(mesh);
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
    genMaterial();
    _aabbDirty = true;
    return true;
}

void Sprite3D::genMaterial() {
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_3D_LAYERS);
    // Without the program, the meshes keep whatever program state they had.
    if (!program) return;
    for (Mesh* mesh : _meshes) {
        GLProgramState* state = GLProgramState::create(program);
        if (!state) continue;
        MeshVertexData* data = mesh->getMeshVertexData();
        std::size_t offset = 0;
        for (const MeshVertexAttrib& a : data->getAttributes()) {
            static const char* names[] = {GLProgram::ATTRIBUTE_NAME_POSITION, GLProgram::ATTRIBUTE_NAME_COLOR,
                                          GLProgram::ATTRIBUTE_NAME_TEX_COORD, GLProgram::ATTRIBUTE_NAME_NORMAL,
                                          GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT,
                                          GLProgram::ATTRIBUTE_NAME_BLEND_INDEX};
            // Names are looked up by the attribute's value. Attributes outside the table are not
            // bound but still advance the offset, so later attributes keep their byte positions:
            // for example, a 12-byte position and a 12-byte normal put a texture coordinate at 24.
            if (a.vertexAttrib >= 0 && a.vertexAttrib < GLProgram::VERTEX_ATTRIB_MAX)
                state->setVertexAttribPointer(names[a.vertexAttrib], a.size, a.type, false,
                                              data->getSizePerVertex(), offset);
            offset += static_cast<std::size_t>(a.attribSizeBytes);
        }
        mesh->setGLProgramState(state);
    }
}

const AABB& Sprite3D::getAABB() const {
    const Mat4 world = getNodeToWorldTransform();
    // The world box is cached and rebuilt only when the meshes changed or the world transform
    // differs from the one it was built with.
    if (_aabbDirty || world != _aabbTransform) {
        _aabb.reset();
        for (Mesh* mesh : _meshes) {
            // Hidden meshes and meshes with empty boxes add nothing. The union is made in model
            // space and transformed once.
            if (!mesh->isVisible() || mesh->getAABB().isEmpty()) continue;
            _aabb.merge(mesh->getAABB());
        }
        if (!_aabb.isEmpty()) _aabb.transform(world);
        _aabbTransform = world;
        _aabbDirty = false;
    }
    return _aabb;
}

Rect Sprite3D::getBoundingBox() const {
    const AABB& box = getAABB();
    // The rectangle is the world box's x and y extent; an empty box gives a default Rect.
    if (box.isEmpty()) return Rect();
    return Rect(box._min.x, box._min.y, box._max.x - box._min.x, box._max.y - box._min.y);
}

bool Sprite3D::isCulledByVisitingCamera(const Mat4& transform) const {
    const Camera* camera = Camera::getVisitingCamera();
    // With no visiting camera, or nothing to bound, the sprite is not culled.
    if (!camera) return false;
    AABB box;
    for (Mesh* mesh : _meshes)
        if (mesh->isVisible() && !mesh->getAABB().isEmpty()) box.merge(mesh->getAABB());
    if (box.isEmpty()) return false;
    box.transform(transform);
    // Clip-space test: the box is outside when all eight corners lie beyond one plane.
    const Mat4 vp = camera->getViewProjectionMatrix();
    Vec3 corners[8];
    box.getCorners(corners);
    Vec4 clip[8];
    for (int i = 0; i < 8; ++i) clip[i] = vp.transformVector(Vec4(corners[i].x, corners[i].y, corners[i].z, 1.0f));
    for (int plane = 0; plane < 6; ++plane) {
        bool allOutside = true;
        for (int i = 0; i < 8 && allOutside; ++i) {
            const Vec4& c = clip[i];
            float d = 0.0f;
            switch (plane) {
            // A corner is beyond a plane when w plus or minus the coordinate is negative: x = 3, w
            // = 1 gives w - x = -2, past the +x plane. A box that straddles planes without lying
            // wholly beyond one of them is kept.
            case 0: d = c.w + c.x; break;
            case 1: d = c.w - c.x; break;
            case 2: d = c.w + c.y; break;
            case 3: d = c.w - c.y; break;
            case 4: d = c.w + c.z; break;
            default: d = c.w - c.z; break;
            }
            allOutside = d < 0.0f;
        }
        if (allOutside) return true;
    }
    return false;
}

bool Sprite3D::lightsChanged() {
    bool has = false;
    if (Scene* scene = Director::getInstance()->getRunningScene())
        for (BaseLight* light : scene->getLights())
            if (light->isEnabled() && (static_cast<unsigned>(light->getLightFlag()) & _lightMask)) has = true;
    // True only when the state flips between some matching light and none, so materials are not
    // rebuilt every frame.
    const bool changed = has != _hadLights;
    _hadLights = has;
    return changed;
}

void Sprite3D::draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) {
    if (isCulledByVisitingCamera(transform)) return;
    if (lightsChanged()) genMaterial();
    const Color3B& c = getDisplayedColor();
    // Colour and opacity go from 0–255 to 0–1; for example, opacity 128 gives about 0.502.
    const Vec4 color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, getDisplayedOpacity() / 255.0f);
    // Each mesh is queued with the single-colour overload, which draws in mode 0.
    for (Mesh* mesh : _meshes)
        mesh->draw(&renderer, _globalZOrder, transform, flags, _lightMask, color, _forceDepthWrite, _force2DQueue);
}

}  // namespace qv
