#pragma once
// Plain data from which 3-D sprites are made: vertex data with its attribute layout and
// 32-bit index lists (MeshData), materials and the node tree that ties meshes to
// materials. The program builds them from its own meshes; nothing is read from files.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/aabb.h"
#include "platform/math/mat4.h"

namespace qv {

// One vertex attribute of a mesh: vertexAttrib is a GLProgram::VertexAttrib location.
struct MeshVertexAttrib {
    int size = 0;           // components
    unsigned type = 0;      // GL_FLOAT
    int vertexAttrib = 0;
    int attribSizeBytes = 0;
};

using IndexArray = std::vector<std::uint32_t>;

struct MeshData {
    std::vector<float> vertex;
    int vertexSizeInFloat = 0;
    std::vector<IndexArray> subMeshIndices;
    std::vector<std::string> subMeshIds;
    std::vector<AABB> subMeshAABB;
    int numIndex = 0;
    std::vector<MeshVertexAttrib> attribs;
    int attribCount = 0;

    // Bytes per vertex: the sum of the attributes' sizes.
    int getPerVertexSize() const;
    bool hasVertexAttrib(int attrib) const;
    void resetData();
};

struct MeshDatas {
    std::vector<MeshData*> meshDatas;  // owned
    MeshDatas() = default;
    MeshDatas(const MeshDatas&) = delete;
    MeshDatas& operator=(const MeshDatas&) = delete;
    ~MeshDatas() { resetData(); }
    void resetData();
};

struct NTextureData {
    enum class Usage { Unknown, None, Diffuse, Emissive, Ambient, Specular, Shininess, Normal, Bump, Transparency,
                       Reflection };
    std::string id;
    std::string filename;
    Usage type = Usage::Unknown;
    unsigned wrapS = 0x812F;  // GL_CLAMP_TO_EDGE
    unsigned wrapT = 0x812F;
};

struct NMaterialData {
    std::vector<NTextureData> textures;
    std::string id;
};

struct MaterialDatas {
    std::vector<NMaterialData> materials;
    void resetData() { materials.clear(); }
};

struct ModelData {
    std::string subMeshId;
    std::string materialId;
};

struct NodeData {
    std::string id;
    Mat4 transform;
    std::vector<ModelData*> modelParts;  // owned
    std::vector<NodeData*> children;     // owned
    NodeData() = default;
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    ~NodeData() { resetData(); }
    void resetData();
};

struct NodeDatas {
    std::vector<NodeData*> skeleton;  // owned
    std::vector<NodeData*> nodes;     // owned
    NodeDatas() = default;
    NodeDatas(const NodeDatas&) = delete;
    NodeDatas& operator=(const NodeDatas&) = delete;
    ~NodeDatas() { resetData(); }
    void resetData();
};

}  // namespace qv
