#pragma once
// A scene: the root of what the director shows. It covers the window (content size = the
// window size, placed by its bottom-left corner) and owns a default camera (flag DEFAULT,
// depth 0) that draws the nodes whose camera mask holds bit 1.

#include <vector>

#include "platform/scene/node.h"

namespace qv {

class BaseLight;
class Camera;
class Renderer;

class Scene : public Node {
public:
    static Scene* create();
    bool init() override;
    ~Scene() override;

    Camera* getDefaultCamera() const { return _defaultCamera; }
    // The cameras of the scene in the order they joined (default camera first).
    const std::vector<Camera*>& getCameras() const { return _cameras; }
    // The lights that are in the scene, in the order they entered (not retained: a light
    // joins when it enters the scene and leaves when it exits).
    const std::vector<BaseLight*>& getLights() const { return _lights; }
    void addLight(BaseLight* light);
    void removeLight(BaseLight* light);
    // Draws the scene once per visible camera, lowest depth first, and lets the renderer
    // process each pass.
    virtual void render(Renderer& renderer);
    // The window changed size: the scene takes the new window size and its cameras made by
    // initDefault look at the new middle.
    virtual void onViewResized();

protected:
    Scene();
    friend class Camera;
    void addCamera(Camera* camera);
    void removeCamera(Camera* camera);

    Camera* _defaultCamera = nullptr;
    std::vector<Camera*> _cameras;
    std::vector<BaseLight*> _lights;
};

}  // namespace qv
