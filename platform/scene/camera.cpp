/*
 * Builds camera projections and converts points between world and screen space. The view matrix is
 * recomputed from the node's world transform on each call, so moving or rotating the node moves
 * the view; the projection is stored and rebuilt only by the init methods and setAspectRatio. A
 * camera registers with its scene when it enters and leaves it on exit or destruction, and the
 * static visiting camera is what RenderCommand::init reads to measure depth.
 */
#include "platform/scene/camera.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/director.h"
#include "platform/scene/scene.h"

namespace qv {

Camera* Camera::s_visitingCamera = nullptr;

Camera* Camera::create() {
    auto* camera = new (std::nothrow) Camera();
    if (camera && camera->initDefault()) {
        camera->autorelease();
        return camera;
    }
    delete camera;
    return nullptr;
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane) {
    auto* camera = new (std::nothrow) Camera();
    if (camera && camera->initPerspective(fieldOfView, aspectRatio, nearPlane, farPlane)) {
        camera->autorelease();
        return camera;
    }
    delete camera;
    return nullptr;
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane) {
    auto* camera = new (std::nothrow) Camera();
    if (camera && camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane)) {
        camera->autorelease();
        return camera;
    }
    delete camera;
    return nullptr;
}

bool Camera::initDefault() {
    const Size size = Director::getInstance()->getWinSize();
    // Distance at which a 60-degree view spans exactly the window height: for a height of 1080,
    // zEye = 540 / tan 30° ≈ 935.3, so one unit at z 0 is one design point.
    const float zEye = (size.height / 2.0f) / std::tan(30.0f * 3.14159265358979f / 180.0f);
    // The far plane is zEye plus half the height, about 1475.3 in that example, leaving room
    // behind z 0; the aspect for 1920 x 1080 is about 1.778.
    if (!initPerspective(60.0f, size.width / size.height, 10.0f, zEye + size.height / 2.0f)) return false;
    setPosition3D(Vec3(size.width / 2.0f, size.height / 2.0f, zEye));
    lookAt(Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f), Vec3::UNIT_Y);
    // Set after initPerspective, which clears it, so among the init methods only initDefault
    // leaves it true.
    _followsWindowSize = true;
    return true;
}

bool Camera::initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane) {
    _followsWindowSize = false;
    _type = Type::PERSPECTIVE;
    _fieldOfView = fieldOfView;
    _aspectRatio = aspectRatio;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    _projection = Mat4::createPerspective(fieldOfView, aspectRatio, nearPlane, farPlane);
    return true;
}

bool Camera::initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane) {
    _followsWindowSize = false;
    _type = Type::ORTHOGRAPHIC;
    _zoomX = zoomX;
    _zoomY = zoomY;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    // The view volume runs from 0 to zoomX and 0 to zoomY, so the camera's position sits at the
    // left and bottom edges, not the centre.
    _projection = Mat4::createOrthographicOffCenter(0.0f, zoomX, 0.0f, zoomY, nearPlane, farPlane);
    return true;
}

void Camera::setAspectRatio(float aspectRatio) {
    // The negated comparison also rejects NaN; orthographic cameras ignore the call.
    if (_type != Type::PERSPECTIVE || !(aspectRatio > 0.0f)) return;
    _aspectRatio = aspectRatio;
    _projection = Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane);
}

void Camera::lookAt(const Vec3& target, const Vec3& up) {
    const Vec3 eye = getPosition3D();
    // Looking at the eye's own position gives no direction, so the rotation is left unchanged.
    if ((target - eye).isZero()) return;
    Mat4 world = Mat4::createLookAt(eye, target, up);
    // createLookAt gives a view matrix; its inverse is the camera's world orientation, and
    // clearing the translation leaves the pure rotation to turn into the node's quaternion.
    world.inverse();
    world.m[12] = world.m[13] = world.m[14] = 0.0f;
    setRotationQuat(Quaternion::createFromRotationMatrix(world).getNormalized());
}

Mat4 Camera::getViewMatrix() const { return getNodeToWorldTransform().getInversed(); }

Mat4 Camera::getViewProjectionMatrix() const { return _projection * getViewMatrix(); }

Vec2 Camera::project(const Vec3& worldPoint) const {
    const Size size = Director::getInstance()->getWinSize();
    const Vec4 clip = getViewProjectionMatrix().transformVector(Vec4(worldPoint.x, worldPoint.y, worldPoint.z, 1.0f));
    // A w of 0, a point in the eye's plane, is treated as 1 to avoid dividing by zero.
    const float w = clip.w != 0.0f ? clip.w : 1.0f;
    const float ndcX = clip.x / w, ndcY = clip.y / w;
    // NDC -1..1 maps to 0..width and, flipped, to height..0: NDC (0, 0) lands at (960, 540) in a
    // 1920 x 1080 window.
    return {(ndcX + 1.0f) * 0.5f * size.width, (1.0f - (ndcY + 1.0f) * 0.5f) * size.height};
}

Vec3 Camera::unproject(const Vec3& screenPoint) const {
    const Size size = Director::getInstance()->getWinSize();
    // y is flipped to bottom-up, then all three coordinates go from 0..1 to NDC -1..1 before the
    // inverse view-projection is applied.
    Vec4 v(screenPoint.x / size.width, (size.height - screenPoint.y) / size.height, screenPoint.z, 1.0f);
    v.x = v.x * 2.0f - 1.0f;
    v.y = v.y * 2.0f - 1.0f;
    v.z = v.z * 2.0f - 1.0f;
    const Vec4 r = getViewProjectionMatrix().getInversed().transformVector(v);
    if (r.w != 0.0f) return {r.x / r.w, r.y / r.w, r.z / r.w};
    return {r.x, r.y, r.z};
}

float Camera::getDepthInView(const Mat4& worldTransform) const {
    // The camera looks along its local -z, so a point in front has a negative view z; negating
    // makes it a positive distance.
    return -getViewMatrix().transformPoint(worldTransform.getTranslation()).z;
}

Camera::~Camera() {
    // Leaves the scene's camera list, so the scene is not left holding a pointer to a destroyed
    // camera.
    if (_registeredScene) _registeredScene->removeCamera(this);
}

void Camera::onEnter() {
    Node::onEnter();
    Scene* scene = getScene();
    // Entering the same scene again does not register twice; moving to another scene first leaves
    // the old one.
    if (scene && scene != _registeredScene) {
        if (_registeredScene) _registeredScene->removeCamera(this);
        scene->addCamera(this);
    }
}

void Camera::onExit() {
    if (_registeredScene) _registeredScene->removeCamera(this);
    Node::onExit();
}

}  // namespace qv
