/*
 * Sorts queued render commands into five queue groups and turns each one into a DrawRecord instead
 * of drawing it. Commands are added between beginPass calls and are held only as pointers, so they
 * must outlive render(). render() groups, sorts and empties the queue, then processCommand records
 * each command in draw order with the current pass's camera flag and index. beginFrame drops both
 * the records and any commands not yet rendered.
 */
#include "platform/renderer/renderer.h"

#include <algorithm>

#include "platform/scene/camera.h"
#include "platform/scene/node.h"

namespace qv {

void RenderCommand::init(float globalZOrder, const Mat4& worldTransform, Node* owner) {
    _globalOrder = globalZOrder;
    _transform = worldTransform;
    _owner = owner;
    const Camera* camera = Camera::getVisitingCamera();
    // The depth is fixed when the command is initialised, from whichever camera is visiting at
    // that moment; a command initialised outside a pass gets 0, so it ties with every other such
    // command when transparent commands sort.
    _depth = camera ? camera->getDepthInView(worldTransform) : 0.0f;
}

// Global z wins over 3-D: a transparent 3-D command at z 2 goes to GLOBALZ_POS, not
// TRANSPARENT_3D, and a NaN z fails both comparisons and is grouped like z 0.
RenderQueueGroup Renderer::groupOf(const RenderCommand& command) {
    const float z = command.getGlobalOrder();
    if (z < 0.0f) return RenderQueueGroup::GLOBALZ_NEG;
    if (z > 0.0f) return RenderQueueGroup::GLOBALZ_POS;
    if (command.is3D())
        return command.isTransparent() ? RenderQueueGroup::TRANSPARENT_3D : RenderQueueGroup::OPAQUE_3D;
    return RenderQueueGroup::GLOBALZ_ZERO;
}

void Renderer::beginFrame() {
    _records.clear();
    _queue.clear();
    _passCount = 0;
    _passCameraFlag = 0;
}

void Renderer::beginPass(unsigned short cameraFlag) {
    _passCameraFlag = cameraFlag;
    ++_passCount;
}

void Renderer::addCommand(RenderCommand* command) {
    if (command) _queue.push_back(command);
}

void Renderer::render() {
    // Indexed by the enum's value, so the array follows the enum's declaration order, not the draw
    // order used below.
    std::vector<RenderCommand*> groups[5];
    for (RenderCommand* c : _queue) groups[static_cast<int>(groupOf(*c))].push_back(c);
    _queue.clear();

    auto byGlobalZ = [](const RenderCommand* a, const RenderCommand* b) { return a->getGlobalOrder() < b->getGlobalOrder(); };
    std::stable_sort(groups[0].begin(), groups[0].end(), byGlobalZ);
    // Largest depth first, so farther transparent commands are drawn before nearer ones; the
    // opaque and zero-z 2-D groups are not sorted and keep visit order.
    std::stable_sort(groups[2].begin(), groups[2].end(),
                     [](const RenderCommand* a, const RenderCommand* b) { return a->getDepth() > b->getDepth(); });
    std::stable_sort(groups[4].begin(), groups[4].end(), byGlobalZ);

    // Opaque 3-D first after the negative group, then transparent 3-D, then 2-D.
    constexpr RenderQueueGroup order[5] = {RenderQueueGroup::GLOBALZ_NEG, RenderQueueGroup::OPAQUE_3D,
                                           RenderQueueGroup::TRANSPARENT_3D, RenderQueueGroup::GLOBALZ_ZERO,
                                           RenderQueueGroup::GLOBALZ_POS};
    for (RenderQueueGroup g : order)
        for (RenderCommand* c : groups[static_cast<int>(g)]) processCommand(*c, g);
}

void Renderer::processCommand(RenderCommand& command, RenderQueueGroup group) {
    DrawRecord r;
    r.node = command.getOwner();
    if (r.node) r.nodeName = r.node->getName();
    r.type = command.getType();
    r.group = group;
    r.globalZ = command.getGlobalOrder();
    r.depth = command.getDepth();
    r.is3D = command.is3D();
    r.transparent = command.isTransparent();
    r.depthWrite = group == RenderQueueGroup::OPAQUE_3D;
    r.cameraFlag = _passCameraFlag;
    // beginPass increments the count before any command is recorded, so the first pass has index
    // 0; commands rendered before any beginPass in a frame get -1.
    r.pass = _passCount - 1;
    _records.push_back(std::move(r));
}

}  // namespace qv
