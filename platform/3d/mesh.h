#pragma once
// One drawable part of a 3-D sprite: a sub-mesh (index list) of a vertex data set, with
// its program state, its colouring by height band and its render command.
//
// Height bands: setLayerHeightColor takes ten band tops as fractions of the mesh's
// height (0 at its lowest vertex, 1 at its highest; ascending) and ten colours. A point
// gets the colour of the first band whose top is at or above its height; above the tenth
// top the tenth colour. A band colour with alpha 0 means "no band colour": the draw
// colour is used there, and so it is everywhere while no bands are set.
//
// Draw modes (the shader's u_mode): 0 normal; 2 selected: the band colour is tinted a
// third of the way towards the first colour, and faces seen from behind are filled with
// the second colour; the mesh also marks its pixels in the stencil buffer for the
// outline. Opacity is the first colour's alpha in every mode.

#include <array>
#include <cstdint>
#include <string>

#include "platform/3d/bundle_data.h"
#include "platform/base/ref.h"
#include "platform/math/aabb.h"
#include "platform/math/mat4.h"
#include "platform/math/vec.h"
#include "platform/renderer/blend_func.h"
#include "platform/renderer/renderer.h"

namespace qv {

class GLProgramState;
class MeshIndexData;
class MeshVertexData;
class Mesh;
class Node;
class Texture2D;

// A skin of bones (not used by the program's own meshes, which have none).
class MeshSkin : public Ref {
public:
    const std::vector<Vec4>& getMatrixPalette() const { return _palette; }
    std::size_t getMatrixPaletteSize() const { return _palette.size(); }

private:
    std::vector<Vec4> _palette;
};

// Draws a mesh with its program state and the depth, cull and blend state it needs.
class MeshCommand : public RenderCommand {
public:
    MeshCommand() : RenderCommand(Type::MESH) {}
    void setMesh(Mesh* mesh) { _mesh = mesh; }
    void setDepthTestEnabled(bool on) { _depthTest = on; }
    void setDepthWriteEnabled(bool on) { _depthWrite = on; }
    void setCullFaceEnabled(bool on) { _cullFace = on; }
    void setBlendFunc(const BlendFunc& blend) { _blend = blend; }
    bool isDepthWriteEnabled() const { return _depthWrite; }
    // Writes kSelectionStencil into the stencil buffer where the mesh is drawn (selected
    // models), so that their outline is drawn only outside them.
    void setStencilMark(bool mark) { _stencilMark = mark; }
    bool isStencilMark() const { return _stencilMark; }
    static constexpr int kSelectionStencil = 1;
    void execute() override;

private:
    Mesh* _mesh = nullptr;
    bool _depthTest = true;
    bool _depthWrite = true;
    bool _cullFace = true;
    bool _stencilMark = false;
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
};

class Mesh : public Ref {
public:
    static constexpr int kLayerCount = 10;
    enum DrawMode { MODE_NORMAL = 0, MODE_SELECTED = 2 };

    static Mesh* create(const std::string& name, MeshIndexData* indexData, MeshSkin* skin = nullptr);
    ~Mesh() override;

    const std::string& getName() const { return _name; }
    MeshIndexData* getMeshIndexData() const { return _indexData; }
    MeshVertexData* getMeshVertexData() const;
    MeshSkin* getSkin() const { return _skin; }
    bool isVisible() const { return _visible; }
    void setVisible(bool visible) { _visible = visible; }
    // The sprite that draws the mesh (not retained); render commands carry it as owner.
    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner) { _owner = owner; }

    GLProgramState* getGLProgramState() const { return _programState; }
    void setGLProgramState(GLProgramState* state);
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blend; }
    void setBlendFunc(const BlendFunc& blend) { _blend = blend; }
    void setTransparent(bool transparent) { _isTransparent = transparent; }
    bool isTransparent() const { return _isTransparent; }

    // Vertex layout and index list of the mesh (through its data).
    int getVertexSizeInBytes() const;
    std::size_t getMeshVertexAttribCount() const;
    const MeshVertexAttrib& getMeshVertexAttribute(std::size_t index) const;
    std::size_t getIndexCount() const;
    // Whether there is something to draw: indices, each naming a vertex of the data.
    bool hasDrawableIndices() const;
    unsigned getPrimitiveType() const;
    unsigned getIndexFormat() const;
    // Upload when needed and bind (GL only); 0 without a context.
    unsigned getVertexBuffer();
    unsigned getIndexBuffer();

    // The box of the vertices the mesh's indices use, in model space.
    const AABB& getAABB() const { return _aabb; }
    void calculateAABB();

    void setLayerHeightColor(const float heights[kLayerCount], const Vec4 colors[kLayerCount]);
    bool hasLayerColors() const { return _hasLayers; }
    const std::array<float, kLayerCount>& getLayerHeights() const { return _layerHeights; }
    const std::array<Vec4, kLayerCount>& getLayerColors() const { return _layerColors; }

    // Queues the mesh in one colour.
    void draw(Renderer* renderer, float globalZOrder, const Mat4& transform, std::uint32_t flags,
              unsigned lightMask, const Vec4& color, bool forceDepthWrite, bool force2DQueue, int mode = 0);
    // Queues the mesh with a second colour (mode 2).
    void draw(Renderer* renderer, float globalZOrder, const Mat4& transform, std::uint32_t flags,
              unsigned lightMask, const Vec4& color, const Vec4& color2, bool forceDepthWrite, bool force2DQueue,
              int mode);

    // What the last draw queued (tests).
    int getLastDrawMode() const { return _lastMode; }
    const Vec4& getLastDrawColor() const { return _lastColor; }
    const Vec4& getLastDrawColor2() const { return _lastColor2; }
    MeshCommand& getMeshCommand() { return _command; }

private:
    Mesh() = default;
    void setLightUniforms(unsigned lightMask);

    std::string _name;
    MeshIndexData* _indexData = nullptr;  // retained
    MeshSkin* _skin = nullptr;            // retained
    GLProgramState* _programState = nullptr;  // retained
    Texture2D* _texture = nullptr;            // retained
    Node* _owner = nullptr;
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    bool _visible = true;
    bool _isTransparent = false;
    AABB _aabb;
    bool _hasLayers = false;
    std::array<float, kLayerCount> _layerHeights{};
    std::array<Vec4, kLayerCount> _layerColors{};
    MeshCommand _command;
    int _lastMode = 0;
    Vec4 _lastColor, _lastColor2;
};

}  // namespace qv
