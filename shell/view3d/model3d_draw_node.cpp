/*
 * Keeps one MySprite3D child per model item, tagged with the item's id, so lookups, updates and
 * removals go through getChildByTag. Removal either drops the child at once or flies it towards a
 * point up and to the right of the centre before removing it. In both cases the matching ModelItem
 * is erased from the caller's list straight away, so the list no longer holds the item while its
 * sprite may still be animating.
 */
#include "shell/view3d/model3d_draw_node.h"

#include <algorithm>
#include <memory>
#include <new>

#include "builders/model_item.h"
#include "platform/actions/action.h"
#include "platform/scene/director.h"
#include "shell/view3d/my_effect3d.h"
#include "shell/view3d/my_sprite3d.h"

namespace qv {

namespace {

void eraseFirstItemWithId(int id, std::vector<ModelItem>& models) {
    // Only the first item with that id goes; duplicates stay.
    auto it = std::find_if(models.begin(), models.end(), [id](const ModelItem& m) { return m.id == id; });
    if (it != models.end()) models.erase(it);
}

}  // namespace

Model3DDrawNode* Model3DDrawNode::create() {
    auto* node = new (std::nothrow) Model3DDrawNode();
    if (node && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

void Model3DDrawNode::addModel(const ModelItem& item) {
    MySprite3D* sprite = MySprite3D::create(item);
    if (!sprite) return;
    const Color4F color(item.color);
    sprite->setModelColor(color);
    sprite->setSelectedColor(color);
    sprite->setOpacity(255);
    sprite->setName(item.name);
    MyEffect3DOutline* outline = MyEffect3DOutline::create();
    outline->setOutlineColor(Vec3(1.0f, 0.0f, 0.0f));
    outline->setOutlineWidth(kOutlineWidth);
    // Every sprite carries a red outline effect of kOutlineWidth, and its child tag is item.id at
    // z order 1.
    sprite->addEffect(outline, -1);
    addChild(sprite, 1, item.id);
}

// Null when no child has that tag or the child is not a MySprite3D.
MySprite3D* Model3DDrawNode::getModelSprite(int id) const { return dynamic_cast<MySprite3D*>(getChildByTag(id)); }

void Model3DDrawNode::removeModel(int id, std::vector<ModelItem>& models) {
    removeChildByTag(id, true);
    eraseFirstItemWithId(id, models);
}

void Model3DDrawNode::removeAllModels(std::vector<ModelItem>& models) {
    for (ModelItem& item : models) {
        removeChildByTag(item.id, true);
        item.mainMesh.clearBodyMesh();
    }
    models.clear();
    // Removing all children afterwards also drops any child whose item was already erased, such as
    // a sprite still flying away.
    removeAllChildrenWithCleanup(true);
}

Vec2 Model3DDrawNode::deleteAnimationTarget() {
    // Up and to the right of the plate's centre, a fifth of the visible width out.
    const float half = Director::getInstance()->getVisibleSize().width / 2.0f;
    // Example: a visible width of 1920 gives half 960 and a target of (192, 192).
    return Vec2(half * 0.2f, half * 0.2f);
}

void Model3DDrawNode::animateModel(const ModelItem& item, std::vector<ModelItem>& models,
                                   std::function<void()> finished) {
    // The id is copied first because item may be an element of models, which the erase at the end
    // would invalidate.
    const int id = item.id;
    MySprite3D* sprite = getModelSprite(id);
    if (!sprite) {
        // Nothing will play: whoever waits for the end must not wait forever.
        if (finished) finished();
        eraseFirstItemWithId(id, models);
        return;
    }
    const Vec2 b = sprite->getBoundingBox().origin;
    const Vec2 target = deleteAnimationTarget();
    // The end of the flight and the sprite's cleanup both report; the caller hears once.
    auto clearBusy = [finished = std::move(finished), done = std::make_shared<bool>(false)] {
        if (*done) return;
        *done = true;
        if (finished) finished();
    };
    sprite->setCleanupHook(clearBusy);
    // The sprite moves from its bounding box origin to the target in 0.8 s, shrinks to 0.001 of
    // its size in the first 0.4 s and turns three full times (1080 degrees).
    auto* fly = Spawn::create(MoveBy::create(0.8f, Vec2(target.x - b.x, target.y - b.y)), ScaleTo::create(0.4f, 0.001f),
                              RotateBy::create(0.8f, 1080.0f));
    // The end callback reports first, then removes the sprite, whose cleanup hook then finds the
    // flag already set.
    auto* finish = CallFunc::create([sprite, clearBusy] {
        clearBusy();
        sprite->removeFromParentAndCleanup(true);
    });
    sprite->runAction(Sequence::create(fly, finish));
    eraseFirstItemWithId(id, models);
}

void Model3DDrawNode::updateModelMesh(const ModelItem& item) {
    if (MySprite3D* sprite = getModelSprite(item.id)) sprite->updateVertices(item);
}

void Model3DDrawNode::updateModelLayerColors(const ModelItem& item) {
    if (MySprite3D* sprite = getModelSprite(item.id)) sprite->applyLayerColors(item);
}

}  // namespace qv
