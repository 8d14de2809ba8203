#pragma once
// Render commands and the renderer that orders them.
//
// Nodes add commands while they are visited; at the end of each camera pass the renderer
// puts them into queue groups and processes them group by group:
//   1. global z < 0, by global z (ties in visit order);
//   2. 3-D opaque commands with global z 0 (depth test and depth write on);
//   3. 3-D transparent commands with global z 0, back to front (farthest first);
//   4. 2-D commands with global z 0, in visit order (no depth write);
//   5. global z > 0, by global z (ties in visit order).
// This base renderer draws nothing: it records what would be drawn, in the final order,
// so that the draw order can be checked without a GL context. A GL renderer derives from
// it and executes the commands in processCommand.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/math/mat4.h"

namespace qv {

class Node;

enum class RenderQueueGroup { GLOBALZ_NEG, OPAQUE_3D, TRANSPARENT_3D, GLOBALZ_ZERO, GLOBALZ_POS };

class RenderCommand {
public:
    enum class Type { UNKNOWN, CUSTOM, MESH, PRIMITIVE };

    explicit RenderCommand(Type type) : _type(type) {}
    virtual ~RenderCommand() = default;

    // Called by the node while drawing, with its world transform; the depth is measured
    // from the camera of the current pass (0 when there is none).
    void init(float globalZOrder, const Mat4& worldTransform, Node* owner = nullptr);

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    // Distance in front of the visiting camera; transparent 3-D commands sort by it.
    float getDepth() const { return _depth; }
    bool is3D() const { return _is3D; }
    void set3D(bool value) { _is3D = value; }
    bool isTransparent() const { return _isTransparent; }
    void setTransparent(bool value) { _isTransparent = value; }
    Node* getOwner() const { return _owner; }
    const Mat4& getTransform() const { return _transform; }

    // What the GL renderer does with the command; the recording renderer never calls it.
    virtual void execute() {}

private:
    Type _type;
    float _globalOrder = 0.0f;
    float _depth = 0.0f;
    bool _is3D = false;
    bool _isTransparent = false;
    Node* _owner = nullptr;
    Mat4 _transform;
};

// A command that runs a function when drawn.
class CustomCommand : public RenderCommand {
public:
    CustomCommand() : RenderCommand(Type::CUSTOM) {}
    std::function<void()> func;
    void execute() override {
        if (func) func();
    }
};

// One drawn command as the renderer recorded it.
struct DrawRecord {
    const Node* node = nullptr;  // identity only; the node may be gone later
    std::string nodeName;
    RenderCommand::Type type = RenderCommand::Type::UNKNOWN;
    RenderQueueGroup group = RenderQueueGroup::GLOBALZ_ZERO;
    float globalZ = 0.0f;
    float depth = 0.0f;
    bool is3D = false;
    bool transparent = false;
    bool depthWrite = false;   // depth writes on while drawing it
    unsigned short cameraFlag = 0;  // camera of the pass (0: no camera)
    int pass = 0;                   // index of the camera pass within the frame
};

class Renderer {
public:
    Renderer() = default;
    virtual ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    static RenderQueueGroup groupOf(const RenderCommand& command);

    // Starts a frame: the records of the previous frame are dropped.
    virtual void beginFrame();
    // Starts a camera pass.
    void beginPass(unsigned short cameraFlag);
    // The command must stay alive until render() has run.
    void addCommand(RenderCommand* command);
    // Sorts and processes the commands added since the last render().
    void render();
    virtual void endFrame() {}

    const std::vector<DrawRecord>& getFrameRecords() const { return _records; }
    int getPassCount() const { return _passCount; }
    std::size_t getPendingCommandCount() const { return _queue.size(); }
    void clearRecords() { _records.clear(); }

protected:
    // Draws one command (the recording renderer only records).
    virtual void processCommand(RenderCommand& command, RenderQueueGroup group);

private:
    std::vector<RenderCommand*> _queue;
    std::vector<DrawRecord> _records;
    unsigned short _passCameraFlag = 0;
    int _passCount = 0;
};

}  // namespace qv
