#pragma once
// A node that draws coloured vertices as separate lines (mode 0), indexed filled
// triangles (mode 1) or one line strip (mode 2) with the position-colour program.
//
// Arrays grow by at least doubling and are uploaded at most once per frame, only after a
// change. GL buffers are made at the first draw, so nodes can be built and filled
// without a GL context.

#include <cstdint>
#include <utility>

#include "platform/math/color.h"
#include "platform/math/vec.h"
#include "platform/renderer/blend_func.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"

namespace qv {

// The vertex format of the line nodes' buffers: position at byte 0, colour at byte 12.
struct DrawVertex {
    Vec3 position;
    Color4B color;
};
static_assert(sizeof(DrawVertex) == 16, "DrawVertex is the 16-byte GL vertex format");

class DrawNode3D : public Node {
public:
    enum Mode { MODE_LINES = 0, MODE_TRIANGLES = 1, MODE_LINE_STRIP = 2 };

    static DrawNode3D* create(int mode);
    virtual bool initWithMode(int mode);
    ~DrawNode3D() override;

    void drawLine(const Vec3& from, const Vec3& to, const Color4F& color);
    // Replaces the content by one filled rectangle in the plane z = 0.
    void drawRect(const Vec3& a, const Vec3& b, const Color4B& color);
    // Positions of vertex 0 and vertex 2; two zero points with fewer than three vertices.
    std::pair<Vec3, Vec3> getRectCorners() const;
    void setVertexColor(const Color4B& color);
    // Replaces the vertex list by n records; false (nothing changed) when memory runs out.
    bool setVertices(const DrawVertex* vertices, int n);
    // Replaces the index list by n indices (triangle mode); false (nothing changed) when
    // memory runs out.
    bool setIndices(const std::uint32_t* indices, int n);
    // Room for v more vertices and i more indices.
    bool ensureCapacity(int v, int i);
    bool ensureVertexCapacity(int v);
    bool ensureIndexCapacity(int i);

    int getMode() const { return _mode; }
    // Owners switch the mode back after a lost context so the buffers are remade to match.
    void setMode(int mode) { _mode = mode; }
    const DrawVertex* getVertices() const { return _vertices; }
    int getVertexCount() const { return _vertexCount; }
    int getVertexCapacity() const { return _vertexCapacity; }
    const std::uint32_t* getIndices() const { return _indices; }
    int getIndexCount() const { return _indexCount; }
    int getIndexCapacity() const { return _indexCapacity; }
    // Owners clear a node by setting both counts to 0 and marking it dirty.
    void setVertexCount(int count);
    void setIndexCount(int count);
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
    float getLineWidth() const { return _lineWidth; }
    void setLineWidth(float width) { _lineWidth = width; }
    bool isDepthTest() const { return _depthTest; }
    void setDepthTest(bool on) { _depthTest = on; }

    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    DrawNode3D() = default;
    void onDraw(const Mat4& transform);

    unsigned _vao = 0;
    unsigned _vbo = 0;
    unsigned _ibo = 0;
    unsigned _generation = 0;
    int _vertexCapacity = 0;
    int _indexCapacity = 0;
    int _vertexCount = 0;
    int _indexCount = 0;
    DrawVertex* _vertices = nullptr;
    std::uint32_t* _indices = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _customCommand;
    bool _dirty = true;
    float _lineWidth = 1.0f;
    int _mode = MODE_LINES;
    bool _depthTest = true;
};

// The ground grid: 600 x 600 mm around the origin, a grey line every 10 mm, and the x,
// y and z axes from the origin, 300 mm long, in red, green and blue.
class BackGroundDrawNode3d : public DrawNode3D {
public:
    static BackGroundDrawNode3d* create();
    bool initGrid();

protected:
    BackGroundDrawNode3d() = default;
};

}  // namespace qv
