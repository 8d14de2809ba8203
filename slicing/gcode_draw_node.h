#pragma once
// Draws one layer of the G-code preview: the layer's drawn segments as lit boxes, blue for
// extruder 1 and green for extruder 0, in one vertex buffer, one index buffer and one draw
// call.
//
// A box has 8 corners and 8 triangles. Its faces are flat-shaded through the last
// (provoking) vertex of each triangle, so each corner is stored once with the normal of
// the face it closes: 8 vertices of 28 bytes and 24 indices a segment. A layer of a large
// print holds hundreds of thousands of segments, and three times as many vertices would
// not fit the preview of a long print into memory.
//
// The arrays are filled when the node is made (no GL needed); the buffers are made and
// uploaded at the first draw, on the UI thread, and made again after a context loss.

#include <cstdint>

#include "platform/math/color.h"
#include "platform/math/vec.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"

namespace qv {

class GLProgram;
class GLProgramState;
struct GcodePreviewMesh;

namespace graph {

struct GcodeVertex {
    Vec3 position;   // byte 0
    Vec3 normal;     // byte 12
    Color4B color;   // byte 24
};
static_assert(sizeof(GcodeVertex) == 28, "the preview's GL vertex format is 28 bytes");

inline constexpr int kGcodeVerticesPerSegment = 8;
inline constexpr int kGcodeIndicesPerSegment = 24;

class GcodeDrawNode : public Node {
public:
    static const Color4B kExtruder1Color;  // (20, 125, 255, 255)
    static const Color4B kOtherColor;      // (80, 200, 100, 255)
    // The preview is seen by the print screen's model camera.
    static constexpr unsigned short kCameraMask = 2;

    static GcodeDrawNode* create(const GcodePreviewMesh& mesh);
    ~GcodeDrawNode() override;

    bool initFromPreviewMesh(const GcodePreviewMesh& mesh);
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

    int getVertexCount() const { return _vertexCount; }
    int getIndexCount() const { return _indexCount; }
    const GcodeVertex* getVertices() const { return _vertices; }
    const std::uint32_t* getIndices() const { return _indices; }
    GLProgramState* getProgramState() const { return _programState; }

protected:
    GcodeDrawNode() = default;
    void onDraw(const Mat4& transform);
    void upload();

    unsigned _vbo = 0;
    unsigned _ibo = 0;
    unsigned _generation = 0;
    bool _uploaded = false;
    int _vertexCount = 0;
    GcodeVertex* _vertices = nullptr;
    int _indexCount = 0;
    std::uint32_t* _indices = nullptr;
    GLProgramState* _programState = nullptr;
    CustomCommand _customCommand;
};

// The preview's program (made from shaders/gcode.vert and shaders/gcode.frag and cached
// under "gcode_shader").
GLProgram* loadGcodeShader();
// The fixed lights of the preview, set on the node's program state.
void setLightUniforms(GcodeDrawNode* node);

}  // namespace graph
}  // namespace qv
