#pragma once
// The GPU side of a mesh's data: one vertex buffer and one 32-bit index buffer per
// sub-mesh. The data is kept on the CPU and uploaded at the next draw after it changed,
// into the existing buffers (they are only re-allocated when the data outgrew them).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/3d/bundle_data.h"
#include "platform/base/ref.h"
#include "platform/math/aabb.h"

namespace qv {

class MeshVertexData;

class MeshIndexData : public Ref {
public:
    static MeshIndexData* create(const std::string& id, MeshVertexData* vertexData, const IndexArray& indices,
                                 const AABB& aabb);
    ~MeshIndexData() override;

    const std::string& getId() const { return _id; }
    const IndexArray& getIndices() const { return _indices; }
    std::size_t getIndexCount() const { return _indices.size(); }
    unsigned getPrimitiveType() const { return _primitiveType; }
    void setPrimitiveType(unsigned type) { _primitiveType = type; }
    unsigned getIndexFormat() const;  // GL_UNSIGNED_INT
    const AABB& getAABB() const { return _aabb; }
    void setAABB(const AABB& aabb) { _aabb = aabb; }
    MeshVertexData* getMeshVertexData() const { return _vertexData; }

    // Replaces the indices (uploaded at the next draw).
    void setIndices(const IndexArray& indices);
    // Lowest and highest z of the vertices the indices use (model space).
    float getMinZ() const { return _minZ; }
    float getMaxZ() const { return _maxZ; }
    // Also finds whether every index names a vertex of the vertex data.
    void updateZRange();
    // Whether every index names a vertex of the vertex data: drawing indices past the
    // vertex buffer's end would make GL read outside it.
    bool indicesInRange() const { return _inRange; }

    // Uploads when needed and binds the index buffer; 0 without a context.
    unsigned bindIndexBuffer();

private:
    MeshIndexData() = default;

    std::string _id;
    MeshVertexData* _vertexData = nullptr;  // the owner; not retained
    IndexArray _indices;
    AABB _aabb;
    unsigned _primitiveType = 0x0004;  // GL_TRIANGLES
    float _minZ = 0.0f, _maxZ = 0.0f;
    bool _inRange = false;
    unsigned _buffer = 0;
    unsigned _generation = 0;
    std::size_t _bufferBytes = 0;
    bool _dirty = true;
};

class MeshVertexData : public Ref {
public:
    static MeshVertexData* create(const MeshData& meshData);
    ~MeshVertexData() override;

    const std::vector<float>& getVertexData() const { return _vertex; }
    int getSizePerVertex() const { return _sizePerVertex; }  // bytes
    std::size_t getVertexCount() const;
    const std::vector<MeshVertexAttrib>& getAttributes() const { return _attribs; }
    bool hasVertexAttrib(int attrib) const;
    std::size_t getMeshIndexDataCount() const { return _indices.size(); }
    MeshIndexData* getMeshIndexDataByIndex(std::size_t index) const {
        return index < _indices.size() ? _indices[index] : nullptr;
    }
    MeshIndexData* getMeshIndexDataById(const std::string& id) const;

    // Refills the vertex data and each sub-mesh's indices from changed data of the same
    // layout (same attributes, same number of sub-meshes). False, with nothing changed,
    // when the layout differs; a sub-mesh whose index list in the data is empty keeps its
    // indices. Uploaded at the next draw into the existing buffers.
    bool updateBufData(const MeshData& meshData);

    // Uploads when needed and binds the vertex buffer; 0 without a context.
    unsigned bindVertexBuffer();
    // Number of uploads so far (tests check that unchanged data is not sent again).
    int getUploadCount() const { return _uploads; }

private:
    MeshVertexData() = default;
    friend class MeshIndexData;

    std::vector<float> _vertex;
    int _sizePerVertex = 0;
    std::vector<MeshVertexAttrib> _attribs;
    std::vector<MeshIndexData*> _indices;  // retained
    unsigned _buffer = 0;
    unsigned _generation = 0;
    std::size_t _bufferBytes = 0;
    bool _dirty = true;
    int _uploads = 0;
};

}  // namespace qv
