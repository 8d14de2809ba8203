#pragma once
// The container of a screen's model sprites: one MySprite3D per model item, tagged with
// the item's id, named with its name, local z 1. Removing a model also removes its item
// from the model list the caller hands in (the design's).

#include <functional>
#include <string>
#include <vector>

#include "platform/math/vec.h"
#include "platform/scene/node.h"

namespace qv {

class ModelItem;
class MySprite3D;

class Model3DDrawNode : public Node {
public:
    static Model3DDrawNode* create();

    // Outline of an added sprite: colour and width (a fraction of the view's height).
    static constexpr float kOutlineWidth = 0.005f;

    // Adds the item's sprite (nothing when the item's main mesh is empty).
    void addModel(const ModelItem& item);
    MySprite3D* getModelSprite(int id) const;
    // Removes the sprite tagged id (with cleanup) and the first item with that id from
    // models; the items behind it move down.
    void removeModel(int id, std::vector<ModelItem>& models);
    // Removes the sprite of every item of models and empties the list.
    void removeAllModels(std::vector<ModelItem>& models);
    // Plays the delete animation of the item's sprite (it flies towards a point of the
    // view while it shrinks and turns) and removes the item from models at once. finished
    // is called once when the animation ends, also when the sprite is cleaned up before
    // that (a scene change stops the animation), and at once when the item has no sprite;
    // it may outlive the caller, so it must hold what it touches.
    void animateModel(const ModelItem& item, std::vector<ModelItem>& models, std::function<void()> finished);
    void updateModelMesh(const ModelItem& item);
    void updateModelLayerColors(const ModelItem& item);

    // Where the delete animation's move ends (world x and y).
    static Vec2 deleteAnimationTarget();

protected:
    Model3DDrawNode() = default;
};

}  // namespace qv
