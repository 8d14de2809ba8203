#pragma once
// A camera node. Every scene has a default camera (flag DEFAULT, depth 0); further cameras
// join the scene when they enter it. Each frame the scene is drawn once per visible
// camera, lowest depth first (equal depths in the order the cameras joined), and a node is
// drawn in a camera's pass only when its camera mask holds the camera's flag.
//
// View matrix: the inverse of the camera node's world transform (the camera looks along
// its local -z). Screen points for project/unproject are in design points with the origin
// at the top left of the window.

#include "platform/scene/node.h"

namespace qv {

class Camera : public Node {
public:
    enum class Type { PERSPECTIVE, ORTHOGRAPHIC };

    // A perspective camera of 60 degrees looking at the middle of the window from the
    // distance at which one unit is one design point at z = 0; depth -1.
    static Camera* create();
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    bool initDefault();
    bool initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    bool initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    Type getType() const { return _type; }
    CameraFlag getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(CameraFlag flag) { _cameraFlag = flag; }
    // Passes run from the lowest depth to the highest.
    std::int8_t getDepth() const { return _depth; }
    void setDepth(std::int8_t depth) { _depth = depth; }

    // Turns the camera to look at target (world point) with the given up direction.
    void lookAt(const Vec3& target, const Vec3& up = Vec3::UNIT_Y);

    const Mat4& getProjectionMatrix() const { return _projection; }
    Mat4 getViewMatrix() const;
    Mat4 getViewProjectionMatrix() const;
    float getFOV() const { return _fieldOfView; }
    float getNearPlane() const { return _nearPlane; }
    float getFarPlane() const { return _farPlane; }
    float getAspectRatio() const { return _aspectRatio; }
    // A perspective camera keeps its field of view and planes and takes a new aspect (the
    // window's width over its height after the window changed size).
    void setAspectRatio(float aspectRatio);
    // Whether the camera was made by initDefault: it then follows the window's size when
    // its scene hears of a new one.
    bool followsWindowSize() const { return _followsWindowSize; }

    // World point -> screen point (origin top left).
    Vec2 project(const Vec3& worldPoint) const;
    // Screen point (origin top left) with z from 0 (near plane) to 1 (far plane) -> world point.
    Vec3 unproject(const Vec3& screenPoint) const;
    // Distance of the transform's origin in front of the camera.
    float getDepthInView(const Mat4& worldTransform) const;

    void onEnter() override;
    void onExit() override;
    ~Camera() override;

    // The camera whose pass is being drawn (null outside drawing).
    static Camera* getVisitingCamera() { return s_visitingCamera; }
    static void setVisitingCamera(Camera* camera) { s_visitingCamera = camera; }

protected:
    Camera() = default;
    friend class Scene;

    Type _type = Type::PERSPECTIVE;
    CameraFlag _cameraFlag = CameraFlag::DEFAULT;
    std::int8_t _depth = -1;
    float _fieldOfView = 60.0f, _aspectRatio = 1.0f, _nearPlane = 1.0f, _farPlane = 1000.0f;
    float _zoomX = 0.0f, _zoomY = 0.0f;
    bool _followsWindowSize = false;
    Mat4 _projection;
    Scene* _registeredScene = nullptr;

    static Camera* s_visitingCamera;
};

}  // namespace qv
