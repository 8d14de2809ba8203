/*
 * Keeps a mesh's vertices and each sub-mesh's 32-bit indices on the CPU and mirrors them in GL
 * buffers through the shared upload helper. A vertex data set owns its index data sets. Each index
 * data set reads its owner's vertices to find the z range of the vertices it uses and whether
 * every index is in range. Changes only mark the data dirty: the bind calls upload at the next
 * draw, and a buffer made under an earlier GL context is replaced rather than reused.
 */
#include "platform/3d/mesh_vertex_data.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"

namespace qv {

namespace {

// Uploads bytes into buffer (created when 0 or made in an earlier context), re-allocating
// only when they outgrew it.
void upload(GLenum target, unsigned* buffer, unsigned* generation, std::size_t* capacity, const void* data,
            std::size_t bytes) {
    // A buffer id from an earlier context does not name a buffer in the current one, so it is
    // dropped, not deleted, and a fresh one is made.
    if (*buffer != 0 && *generation != gl::contextGeneration()) *buffer = 0;
    if (*buffer == 0) {
        glGenBuffers(1, buffer);
        *generation = gl::contextGeneration();
        *capacity = 0;
    }
    glBindBuffer(target, *buffer);
    // Allocation takes at least one byte, so an empty list still gets a real buffer store. Smaller
    // data later goes into the front of the existing store with glBufferSubData.
    if (bytes > *capacity || *capacity == 0) {
        glBufferData(target, static_cast<GLsizeiptr>(std::max<std::size_t>(bytes, 1)), data, GL_STATIC_DRAW);
        *capacity = std::max<std::size_t>(bytes, 1);
    } else if (bytes > 0) {
        glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    }
}

}  // namespace

MeshIndexData* MeshIndexData::create(const std::string& id, MeshVertexData* vertexData, const IndexArray& indices,
                                     const AABB& aabb) {
    auto* data = new (std::nothrow) MeshIndexData();
    if (!data) return nullptr;
    data->_id = id;
    data->_vertexData = vertexData;
    data->_indices = indices;
    data->_aabb = aabb;
    data->updateZRange();
    data->autorelease();
    return data;
}

MeshIndexData::~MeshIndexData() {
    // Only a buffer made in the current context, with GL still available, is deleted; ids from an
    // earlier context are left alone.
    if (_buffer != 0 && _generation == gl::contextGeneration() && gl::isAvailable()) glDeleteBuffers(1, &_buffer);
}

unsigned MeshIndexData::getIndexFormat() const { return GL_UNSIGNED_INT; }

void MeshIndexData::setIndices(const IndexArray& indices) {
    _indices = indices;
    _dirty = true;
    updateZRange();
}

void MeshIndexData::updateZRange() {
    // Both bounds stay 0 when there is no vertex data, no position attribute or no index that
    // names a vertex.
    _minZ = _maxZ = 0.0f;
    const std::size_t vertexCount = _vertexData ? _vertexData->getVertexCount() : 0;
    // With no vertex data the count is 0, so any index is out of range, while an empty index list
    // counts as in range.
    _inRange = std::all_of(_indices.begin(), _indices.end(), [vertexCount](std::uint32_t i) { return i < vertexCount; });
    if (!_vertexData || _vertexData->_sizePerVertex <= 0) return;
    // Position is the first attribute of every mesh the program makes; look it up anyway.
    int offset = -1, at = 0;
    for (const MeshVertexAttrib& a : _vertexData->_attribs) {
        // Offsets add up each attribute's byte size in order; if several position attributes have
        // at least three components, the last one wins.
        if (a.vertexAttrib == GLProgram::VERTEX_ATTRIB_POSITION && a.size >= 3) offset = at;
        at += a.attribSizeBytes;
    }
    if (offset < 0) return;
    const std::size_t stride = static_cast<std::size_t>(_vertexData->_sizePerVertex) / sizeof(float);
    // The z is the third float of the position. For example, a 32-byte vertex is a stride of 8
    // floats; with position at offset 0, vertex 5's z is float 5*8+2 = 42.
    const std::size_t zAt = static_cast<std::size_t>(offset) / sizeof(float) + 2;
    const std::size_t count = _vertexData->getVertexCount();
    float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    for (std::uint32_t index : _indices) {
        // Indices past the vertex count are skipped here; indicesInRange reports them.
        if (index >= count) continue;
        const float z = _vertexData->_vertex[index * stride + zAt];
        lo = std::min(lo, z);
        hi = std::max(hi, z);
    }
    // lo stays above hi only when no index was used, and then both bounds stay at 0.
    if (lo <= hi) {
        _minZ = lo;
        _maxZ = hi;
    }
}

unsigned MeshIndexData::bindIndexBuffer() {
    if (!gl::isAvailable()) return 0;
    // Uploads when the indices changed, no buffer exists yet or the context changed; otherwise it
    // only binds.
    if (_dirty || _buffer == 0 || _generation != gl::contextGeneration()) {
        upload(GL_ELEMENT_ARRAY_BUFFER, &_buffer, &_generation, &_bufferBytes, _indices.data(),
               _indices.size() * sizeof(std::uint32_t));
        _dirty = false;
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffer);
    }
    return _buffer;
}

MeshVertexData* MeshVertexData::create(const MeshData& meshData) {
    auto* data = new (std::nothrow) MeshVertexData();
    if (!data) return nullptr;
    // The vertices, attributes and vertex size must be set before the sub-meshes are made, because
    // MeshIndexData::create reads them to find its z range.
    data->_vertex = meshData.vertex;
    data->_attribs = meshData.attribs;
    data->_sizePerVertex = meshData.getPerVertexSize();
    for (std::size_t i = 0; i < meshData.subMeshIndices.size(); ++i) {
        // A sub-mesh with no id or box in the data gets an empty id and a default box.
        const std::string id = i < meshData.subMeshIds.size() ? meshData.subMeshIds[i] : std::string();
        const AABB aabb = i < meshData.subMeshAABB.size() ? meshData.subMeshAABB[i] : AABB();
        MeshIndexData* index = MeshIndexData::create(id, data, meshData.subMeshIndices[i], aabb);
        if (!index) {
            // Deleting runs the destructor, which releases the index data already retained.
            delete data;
            return nullptr;
        }
        index->retain();
        data->_indices.push_back(index);
    }
    data->autorelease();
    return data;
}

MeshVertexData::~MeshVertexData() {
    for (MeshIndexData* index : _indices) index->release();
    if (_buffer != 0 && _generation == gl::contextGeneration() && gl::isAvailable()) glDeleteBuffers(1, &_buffer);
}

std::size_t MeshVertexData::getVertexCount() const {
    if (_sizePerVertex <= 0) return 0;
    // Bytes of vertex data over bytes per vertex: for example, 24 floats (96 bytes) at 32 bytes
    // each gives 3 vertices. A zero or negative size gives 0.
    return _vertex.size() * sizeof(float) / static_cast<std::size_t>(_sizePerVertex);
}

bool MeshVertexData::hasVertexAttrib(int attrib) const {
    for (const MeshVertexAttrib& a : _attribs)
        if (a.vertexAttrib == attrib) return true;
    return false;
}

MeshIndexData* MeshVertexData::getMeshIndexDataById(const std::string& id) const {
    for (MeshIndexData* index : _indices)
        if (index->getId() == id) return index;
    return nullptr;
}

bool MeshVertexData::updateBufData(const MeshData& meshData) {
    // The whole layout is checked before anything is written, so a mismatch changes nothing.
    if (meshData.attribs.size() != _attribs.size() || meshData.subMeshIndices.size() != _indices.size()) return false;
    for (std::size_t i = 0; i < _attribs.size(); ++i) {
        const MeshVertexAttrib& a = meshData.attribs[i];
        const MeshVertexAttrib& b = _attribs[i];
        if (a.size != b.size || a.type != b.type || a.vertexAttrib != b.vertexAttrib ||
            a.attribSizeBytes != b.attribSizeBytes)
            return false;
    }
    _vertex = meshData.vertex;
    _dirty = true;
    for (std::size_t i = 0; i < _indices.size(); ++i) {
        if (!meshData.subMeshIndices[i].empty()) _indices[i]->setIndices(meshData.subMeshIndices[i]);
        else _indices[i]->updateZRange();
        // A box is only replaced when the data carries one for that sub-mesh.
        if (i < meshData.subMeshAABB.size()) _indices[i]->setAABB(meshData.subMeshAABB[i]);
    }
    return true;
}

unsigned MeshVertexData::bindVertexBuffer() {
    if (!gl::isAvailable()) return 0;
    if (_dirty || _buffer == 0 || _generation != gl::contextGeneration()) {
        upload(GL_ARRAY_BUFFER, &_buffer, &_generation, &_bufferBytes, _vertex.data(), _vertex.size() * sizeof(float));
        _dirty = false;
        // Counted only on an actual upload, not on a plain bind.
        ++_uploads;
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffer);
    }
    return _buffer;
}

}  // namespace qv
