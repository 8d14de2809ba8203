#pragma once
// A 3-D sprite: a node that draws meshes made from mesh, material and node data.
//
// initFrom builds one MeshVertexData per mesh data and one Mesh per model part of the
// node data, each with its own program state of the height-band shader. The sprite's
// box (getAABB) is the union of its meshes' boxes in the sprite's world space; it is
// recomputed lazily after setAABBDirty or a change of the sprite's transform.

#include <cstdint>
#include <vector>

#include "platform/3d/bundle_data.h"
#include "platform/math/aabb.h"
#include "platform/math/rect.h"
#include "platform/scene/node.h"

namespace qv {

class Mesh;
class MeshVertexData;
class Skeleton3D;

class Sprite3D : public Node {
public:
    static Sprite3D* create();
    bool init() override;
    ~Sprite3D() override;

    // Builds meshes from the data sets (nothing is read from files). False, with the
    // sprite left without meshes, when a model part refers to a missing sub-mesh.
    bool initFrom(const NodeDatas& nodeDatas, const MeshDatas& meshDatas, const MaterialDatas& materialDatas);

    const std::vector<Mesh*>& getMeshes() const { return _meshes; }
    std::size_t getMeshCount() const { return _meshes.size(); }
    Mesh* getMesh() const { return _meshes.empty() ? nullptr : _meshes.front(); }
    Mesh* getMeshByIndex(std::size_t index) const { return index < _meshes.size() ? _meshes[index] : nullptr; }
    const std::vector<MeshVertexData*>& getMeshVertexDatas() const { return _meshVertexDatas; }
    // The program's sprites have no skeleton.
    Skeleton3D* getSkeleton() const { return nullptr; }

    // Drops meshes, vertex data and attached nodes.
    void releaseMeshes();

    const AABB& getAABB() const;
    void setAABBDirty() { _aabbDirty = true; }
    // The box's x-y extent in the parent's space (origin and size).
    Rect getBoundingBox() const override;

    unsigned getLightMask() const { return _lightMask; }
    void setLightMask(unsigned mask) { _lightMask = mask; }
    bool isForceDepthWrite() const { return _forceDepthWrite; }
    void setForceDepthWrite(bool force) { _forceDepthWrite = force; }
    bool isForce2DQueue() const { return _force2DQueue; }
    void setForce2DQueue(bool force) { _force2DQueue = force; }

    // Gives every mesh its program state for the scene's lights.
    void genMaterial();

    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    Sprite3D() = default;
    // Whether the box lies outside the visiting camera's view (nothing to draw).
    bool isCulledByVisitingCamera(const Mat4& transform) const;
    // Tracks the presence of matching lights; true when it changed since the last call.
    bool lightsChanged();

    std::vector<Mesh*> _meshes;                    // retained
    std::vector<MeshVertexData*> _meshVertexDatas;  // retained
    mutable AABB _aabb;
    mutable bool _aabbDirty = true;
    mutable Mat4 _aabbTransform;
    unsigned _lightMask = 0xffff;
    bool _forceDepthWrite = false;
    bool _force2DQueue = false;
    bool _hadLights = false;
};

}  // namespace qv
