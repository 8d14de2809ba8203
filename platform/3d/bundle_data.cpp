/*
 * Size and attribute queries on mesh data, and resets that empty each container. Containers that
 * own heap objects delete every pointed-to object before clearing their lists, and their
 * destructors run the same reset.
 */
#include "platform/3d/bundle_data.h"

namespace qv {

int MeshData::getPerVertexSize() const {
    int bytes = 0;
    for (const MeshVertexAttrib& a : attribs) bytes += a.attribSizeBytes;
    return bytes;
}

bool MeshData::hasVertexAttrib(int attrib) const {
    for (const MeshVertexAttrib& a : attribs)
        if (a.vertexAttrib == attrib) return true;
    return false;
}

void MeshData::resetData() {
    vertex.clear();
    subMeshIndices.clear();
    subMeshIds.clear();
    subMeshAABB.clear();
    attribs.clear();
    vertexSizeInFloat = 0;
    numIndex = 0;
    attribCount = 0;
}

void MeshDatas::resetData() {
    for (MeshData* d : meshDatas) delete d;
    meshDatas.clear();
}

void NodeData::resetData() {
    for (ModelData* m : modelParts) delete m;
    modelParts.clear();
    // Deleting a child runs its destructor, which resets its own parts and children, so one reset
    // frees the whole subtree.
    for (NodeData* c : children) delete c;
    children.clear();
}

void NodeDatas::resetData() {
    for (NodeData* n : skeleton) delete n;
    skeleton.clear();
    for (NodeData* n : nodes) delete n;
    nodes.clear();
}

}  // namespace qv
