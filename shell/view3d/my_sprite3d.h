#pragma once
// The 3-D sprite of one model item: one mesh built from the item's main and support
// meshes (flat shaded: three vertices a face, each with the face's normal; indices
// 0..n-1 as 32-bit indices), coloured by the item's ten height bands, drawn in its
// colour, and outlined while selected.

#include <functional>
#include <memory>
#include <vector>

#include "platform/3d/bundle_data.h"
#include "platform/3d/sprite3d.h"
#include "platform/math/color.h"
#include "platform/renderer/renderer.h"

namespace qv {

class ModelItem;
class MyEffect3D;

class MySprite3D : public Sprite3D {
public:
    // Null when the item's main mesh has no vertices.
    static MySprite3D* create(const ModelItem& item);
    bool initFromModelItem(const ModelItem& item);
    ~MySprite3D() override;

    // Fills one mesh data (position and normal, 24 bytes a vertex), one material with one
    // diffuse texture entry without a file, and one node data whose model part refers to
    // both. False, with nothing added, when the main mesh has no vertices.
    static bool buildMeshData(const ModelItem& item, MeshDatas& meshDatas, MaterialDatas& materialDatas,
                              NodeDatas& nodeDatas);

    // After the item's faces changed: vertices and indices rebuilt and uploaded.
    void refreshMesh(const ModelItem& item);
    // After the item's vertices moved (same faces): vertices refilled in place.
    void updateVertices(const ModelItem& item);
    // The item's ten band tops and colours to every mesh.
    void applyLayerColors(const ModelItem& item);
    // Effects are drawn before the model while it is selected (all have order -1).
    void addEffect(MyEffect3D* effect, int order);
    std::size_t getEffectCount() const { return _effects.size(); }
    MyEffect3D* getEffect(std::size_t index) const { return index < _effects.size() ? _effects[index].effect : nullptr; }

    bool isSelected() const { return _selected; }
    void setSelected(bool selected) { _selected = selected; }
    int getDrawMode() const { return _drawMode; }
    void setDrawMode(int mode) { _drawMode = mode; }
    const Color4F& getModelColor() const { return _color; }
    void setModelColor(const Color4F& color) { _color = color; }
    const Color4F& getSelectedColor() const { return _selectedColor; }
    void setSelectedColor(const Color4F& color) { _selectedColor = color; }
    const MeshDatas* getMeshDatas() const { return _meshDatas.get(); }

    // Runs once when the sprite is cleaned up (removed with cleanup, or its scene left).
    void setCleanupHook(std::function<void()> hook) { _cleanupHook = std::move(hook); }
    void cleanup() override;

    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    MySprite3D() = default;

    struct EffectEntry {
        std::unique_ptr<CustomCommand> command;
        MyEffect3D* effect = nullptr;  // retained
        int order = -1;
    };

    int _drawMode = 0;
    bool _selected = false;
    Color4F _color{1.0f, 0.8f, 0.0f, 1.0f};
    Color4F _selectedColor{0.5f, 0.5f, 1.0f, 1.0f};
    std::unique_ptr<MeshDatas> _meshDatas;
    std::vector<EffectEntry> _effects;
    std::function<void()> _cleanupHook;
};

}  // namespace qv
