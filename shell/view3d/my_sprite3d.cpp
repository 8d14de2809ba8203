/*
 * Builds and keeps the render mesh of one model item's sprite. create runs the base init and then
 * initFromModelItem, which fills mesh, material and node data through buildMeshData and passes
 * them to the base initFrom. The mesh data is kept in _meshDatas, so refreshMesh and
 * updateVertices can refill it and upload it again. Effects added with addEffect are retained,
 * queued as custom commands ahead of the meshes while the sprite is selected, and released in the
 * destructor. A cleanup hook runs once, before the base cleanup.
 */
#include "shell/view3d/my_sprite3d.h"

#include <algorithm>
#include <new>

#include "builders/model_item.h"
#include "platform/3d/mesh.h"
#include "platform/3d/mesh_vertex_data.h"
#include "platform/renderer/gl_program.h"
#include "shell/view3d/my_effect3d.h"

namespace qv {

namespace {

constexpr unsigned kGlFloat = 0x1406;
constexpr unsigned kClampToEdge = 0x812F;

// Main and support faces are counted together, and every vertex and index list below is sized from
// this sum.
std::size_t faceCount(const ModelItem& item) { return item.mainMesh.faces.size() + item.supportMesh.faces.size(); }

// Writes the flat-shaded corners of every face of the mesh at out and grows the box. A
// corner index outside the vertex list (a damaged mesh) gives the origin, so the face
// still takes its three slots and the index list stays valid.
float* writeFaces(const BodyMesh& mesh, float* out, AABB& box) {
    const std::size_t count = mesh.vertices.size();
    for (const MeshFace& face : mesh.faces) {
        const Vec3& n = face.normal;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = face.vertices[k];
            const Vec3 p = v >= 0 && static_cast<std::size_t>(v) < count ? mesh.vertices[static_cast<std::size_t>(v)].position
                                                                          : Vec3();
            // The box grows with every corner, including origin corners that come from indices
            // outside the vertex list.
            box.updateMinMax(&p, 1);
            *out++ = p.x;
            *out++ = p.y;
            *out++ = p.z;
            *out++ = n.x;
            *out++ = n.y;
            *out++ = n.z;
        }
    }
    return out;
}

// Vertex list (18 floats a face, main mesh first) and box; the list is grown, never shrunk.
void fillVertices(const ModelItem& item, std::vector<float>& vertex, AABB& box) {
    // For example, 10 main and 2 support faces need 12 * 3 corners * 6 floats = 216 floats.
    const std::size_t need = faceCount(item) * 18;
    // A longer list left from a larger item keeps its tail; only the leading entries are
    // overwritten.
    if (vertex.size() < need) vertex.resize(need);
    // The box starts empty, so it ends up holding only this item's corners.
    box.reset();
    float* out = vertex.data();
    out = writeFaces(item.mainMesh, out, box);
    writeFaces(item.supportMesh, out, box);
}

void fillIndices(const ModelItem& item, IndexArray& indices) {
    // Corners are never shared, so index i names corner i; for example, 12 faces give indices 0 to
    // 35.
    indices.resize(faceCount(item) * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
}

}  // namespace

MySprite3D* MySprite3D::create(const ModelItem& item) {
    auto* sprite = new (std::nothrow) MySprite3D();
    // Both init and the item's mesh must succeed. On failure, the sprite is deleted directly,
    // since it was never autoreleased.
    if (sprite && sprite->init() && sprite->initFromModelItem(item)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

MySprite3D::~MySprite3D() {
    // Releases the retain that addEffect took on each effect; each entry's command is freed along
    // with the entry.
    for (EffectEntry& entry : _effects) safeRelease(entry.effect);
}

bool MySprite3D::buildMeshData(const ModelItem& item, MeshDatas& meshDatas, MaterialDatas& materialDatas,
                               NodeDatas& nodeDatas) {
    // Only the main mesh's vertices are checked, so an item whose main mesh is empty gives no
    // sprite even if it has a support mesh.
    if (item.mainMesh.vertices.empty()) return false;
    auto mesh = std::make_unique<MeshData>();
    AABB box;
    fillVertices(item, mesh->vertex, box);
    IndexArray indices;
    fillIndices(item, indices);
    mesh->subMeshIndices.push_back(std::move(indices));
    mesh->subMeshIds.push_back("");
    mesh->subMeshAABB.push_back(box);
    mesh->numIndex = 1;
    // There are two attributes of three floats (12 bytes) each, position and then normal, matching
    // the six-float corners that writeFaces writes.
    mesh->attribs.push_back({3, kGlFloat, GLProgram::VERTEX_ATTRIB_POSITION, 12});
    mesh->attribs.push_back({3, kGlFloat, GLProgram::VERTEX_ATTRIB_NORMAL, 12});
    mesh->attribCount = 2;
    mesh->vertexSizeInFloat = 6;

    NMaterialData material;
    NTextureData texture;
    texture.type = NTextureData::Usage::Diffuse;
    texture.wrapS = kClampToEdge;
    texture.wrapT = kClampToEdge;
    material.textures.push_back(texture);

    auto node = std::make_unique<NodeData>();
    auto part = std::make_unique<ModelData>();
    node->modelParts.push_back(part.release());

    // The unique pointers give up ownership here, because the lists hold raw pointers.
    meshDatas.meshDatas.push_back(mesh.release());
    materialDatas.materials.push_back(std::move(material));
    nodeDatas.nodes.push_back(node.release());
    return true;
}

bool MySprite3D::initFromModelItem(const ModelItem& item) {
    setAABBDirty();
    releaseMeshes();
    // _meshDatas is emptied before the rebuild, so after a failure it stays null, and refreshMesh
    // and updateVertices then do nothing.
    _meshDatas.reset();
    auto meshDatas = std::make_unique<MeshDatas>();
    MaterialDatas materialDatas;
    NodeDatas nodeDatas;
    if (!buildMeshData(item, *meshDatas, materialDatas, nodeDatas)) return false;
    if (!initFrom(nodeDatas, *meshDatas, materialDatas)) return false;
    // The data is kept only once initFrom has succeeded; later refills write into it in place.
    _meshDatas = std::move(meshDatas);
    applyLayerColors(item);
    return true;
}

void MySprite3D::applyLayerColors(const ModelItem& item) {
    // The band colours are copied into Vec4 values, and every mesh gets the same tops and colours.
    Vec4 colors[kLayerBandCount];
    for (int i = 0; i < kLayerBandCount; ++i) {
        const Color4F& c = item.layerBands.colors[i];
        colors[i] = Vec4(c.r, c.g, c.b, c.a);
    }
    for (Mesh* mesh : _meshes) mesh->setLayerHeightColor(item.layerBands.tops, colors);
}

void MySprite3D::refreshMesh(const ModelItem& item) {
    // The sprite is hidden during the rebuild and shown again at the end, even when there was
    // nothing to rebuild.
    setVisible(false);
    if (_meshDatas && !_meshDatas->meshDatas.empty() && !_meshVertexDatas.empty()) {
        MeshData* data = _meshDatas->meshDatas.back();
        AABB box;
        fillVertices(item, data->vertex, box);
        // Unlike fillVertices alone, this trims the list to the new size. For example, 12 faces
        // after 20 leave 216 floats, not 360.
        data->vertex.resize(faceCount(item) * 18);
        // An empty index or box list gets one entry first, so front() has something to write into.
        if (data->subMeshIndices.empty()) data->subMeshIndices.emplace_back();
        fillIndices(item, data->subMeshIndices.front());
        if (data->subMeshAABB.empty()) data->subMeshAABB.emplace_back();
        data->subMeshAABB.front() = box;
        // The upload includes the new index list, since the number of faces may have changed.
        _meshVertexDatas.back()->updateBufData(*data);
        for (Mesh* mesh : _meshes) mesh->calculateAABB();
        setAABBDirty();
    }
    setVisible(true);
}

void MySprite3D::updateVertices(const ModelItem& item) {
    // Only a sprite built from exactly one mesh data is refilled.
    if (!_meshDatas || _meshDatas->meshDatas.size() != 1 || _meshVertexDatas.empty()) return;
    MeshData* data = _meshDatas->meshDatas.front();
    AABB box;
    fillVertices(item, data->vertex, box);
    if (!data->subMeshAABB.empty()) data->subMeshAABB.front() = box;
    // The index list stays; only the vertices go up again.
    IndexArray indices;
    // The index list is moved out around the upload, so updateBufData sees an empty list, and it
    // is put back afterwards.
    std::swap(indices, data->subMeshIndices.front());
    _meshVertexDatas.front()->updateBufData(*data);
    std::swap(indices, data->subMeshIndices.front());
    setAABBDirty();
    for (Mesh* mesh : _meshes) mesh->calculateAABB();
}

// The order argument is not used: every entry gets -1, so the stable sort keeps effects in the
// order they were added, and draw queues all of them.
void MySprite3D::addEffect(MyEffect3D* effect, int) {
    if (!effect) return;
    effect->retain();
    // The effect is pointed at this sprite before it is stored, and it keeps that pointer without
    // retaining the sprite.
    effect->setTarget(this);
    EffectEntry entry;
    entry.command = std::make_unique<CustomCommand>();
    entry.effect = effect;
    entry.order = -1;
    _effects.push_back(std::move(entry));
    std::stable_sort(_effects.begin(), _effects.end(),
                     [](const EffectEntry& a, const EffectEntry& b) { return a.order < b.order; });
}

void MySprite3D::cleanup() {
    // The hook is moved out and cleared before it runs, so it runs at most once. A new hook set
    // from inside it stays in place.
    if (_cleanupHook) {
        auto hook = std::move(_cleanupHook);
        _cleanupHook = nullptr;
        hook();
    }
    Sprite3D::cleanup();
}

void MySprite3D::draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) {
    if (_selected) {
        for (EffectEntry& entry : _effects) {
            // Entries are sorted by order, so the first non-negative order ends the run of effects
            // drawn before the model.
            if (entry.order >= 0) break;
            MyEffect3D* effect = entry.effect;
            // The command is set up again on every frame. The lambda copies the transform, and the
            // effect stays alive through the entry's retain.
            entry.command->init(_globalZOrder, transform, this);
            entry.command->func = [effect, transform] { effect->drawEffect(transform); };
            renderer.addCommand(entry.command.get());
        }
    }
    // Culling skips only the model itself; its effects were already queued above.
    if (isCulledByVisitingCamera(transform)) return;
    if (lightsChanged()) genMaterial();
    const float a = getDisplayedOpacity() / 255.0f;
    if (_selected) {
        const Vec4 color(_selectedColor.r, _selectedColor.g, _selectedColor.b, a);
        // The second colour is the complement of the selected colour; for example, (0.5, 0.5, 1)
        // gives (0.5, 0.5, 0), both at the displayed opacity.
        const Vec4 second(1.0f - _selectedColor.r, 1.0f - _selectedColor.g, 1.0f - _selectedColor.b, a);
        for (Mesh* mesh : _meshes)
            mesh->draw(&renderer, _globalZOrder, transform, flags, _lightMask, color, second, _forceDepthWrite,
                       _force2DQueue, Mesh::MODE_SELECTED);
    } else {
        // An unselected model uses its own colour and draw mode, while a selected one always uses
        // the selected mode.
        const Vec4 color(_color.r, _color.g, _color.b, a);
        for (Mesh* mesh : _meshes)
            mesh->draw(&renderer, _globalZOrder, transform, flags, _lightMask, color, _forceDepthWrite, _force2DQueue,
                       _drawMode);
    }
}

}  // namespace qv
