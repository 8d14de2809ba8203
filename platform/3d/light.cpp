/*
 * Creation, direction and scene membership of lights. Each create builds the light with a nothrow
 * new, runs init through finishLight, and only then sets its parameters. A direction is stored as
 * the node's rotation that turns -z towards it, and is read back by rotating -z. A light adds
 * itself to its scene's light list on entering and removes itself on exit or destruction,
 * remembering that scene in _joinedScene.
 */
#include "platform/3d/light.h"

#include <cmath>
#include <new>

#include "platform/scene/scene.h"

namespace qv {

namespace {

// On success the light is autoreleased and returned. If nothrow new gave null or init failed, the
// object is deleted (deleting null does nothing) and null is returned, so each create only has to
// test for null.
template <class T>
T* finishLight(T* light) {
    if (light && light->init()) {
        light->autorelease();
        return light;
    }
    delete light;
    return nullptr;
}

// Rotation that turns the node's -z towards direction.
Quaternion rotationFacing(const Vec3& direction) {
    const Vec3 d = direction.getNormalized();
    // A zero direction has no axis to turn about, so the rotation is left as identity.
    if (d.isZero()) return Quaternion();
    const Vec3 from(0.0f, 0.0f, -1.0f);
    const float c = from.dot(d);
    // Nearly parallel to -z: the cross product is close to zero and gives no usable axis, so no
    // rotation is applied.
    if (c > 0.999999f) return Quaternion();
    // Nearly opposite: any axis perpendicular to -z works, and half a turn about y takes -z to +z.
    if (c < -0.999999f) return Quaternion(Vec3::UNIT_Y, 3.14159265358979f);
    // Worked example: d = +x gives c = 0, so the angle is pi/2 about the cross product (0, -1, 0),
    // which turns -z onto +x.
    return Quaternion(Vec3::cross(from, d), std::acos(c));
}

Vec3 facing(const Quaternion& q) { return q * Vec3(0.0f, 0.0f, -1.0f); }

Vec3 worldFacing(const Node& node) {
    // Uses the full node-to-world transform, so rotations of the parents count. The result is
    // normalized because a scale in the transform would change its length.
    return node.getNodeToWorldTransform().transformVector(Vec3(0.0f, 0.0f, -1.0f)).getNormalized();
}

}  // namespace

Vec3 BaseLight::getEffectiveColor() const {
    const Color3B& c = getDisplayedColor();
    // Worked example: colour (255, 128, 0) at intensity 2 gives about (2, 1.004, 0). Intensity is
    // not clamped, so channels can exceed 1.
    return Vec3(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f) * _intensity;
}

BaseLight::~BaseLight() {
    // Removes the light so the scene's list keeps no pointer to a destroyed light. forgetScene
    // clears _joinedScene when the scene goes first, so this then does nothing.
    if (_joinedScene) _joinedScene->removeLight(this);
}

void BaseLight::onEnter() {
    Node::onEnter();
    // Joins only after Node::onEnter. A light outside any scene joins nothing, and _joinedScene
    // stays null, so onExit has nothing to remove.
    if (Scene* scene = getScene()) {
        scene->addLight(this);
        _joinedScene = scene;
    }
}

void BaseLight::onExit() {
    if (_joinedScene) {
        _joinedScene->removeLight(this);
        _joinedScene = nullptr;
    }
    Node::onExit();
}

DirectionLight* DirectionLight::create(const Vec3& direction, const Color3B& color) {
    auto* light = finishLight(new (std::nothrow) DirectionLight());
    if (!light) return nullptr;
    // The direction and colour are set after init, so init's defaults cannot overwrite them.
    light->setDirection(direction);
    light->setColor(color);
    return light;
}

void DirectionLight::setDirection(const Vec3& direction) { setRotationQuat(rotationFacing(direction)); }
Vec3 DirectionLight::getDirection() const { return facing(getRotationQuat()); }
Vec3 DirectionLight::getDirectionInWorld() const { return worldFacing(*this); }

PointLight* PointLight::create(const Vec3& position, const Color3B& color, float range) {
    auto* light = finishLight(new (std::nothrow) PointLight());
    if (!light) return nullptr;
    light->setPosition3D(position);
    light->setColor(color);
    // The range is stored as given. A range of zero or below reaches the shader as an inverse
    // range of 0.
    light->_range = range;
    return light;
}

SpotLight* SpotLight::create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range) {
    auto* light = finishLight(new (std::nothrow) SpotLight());
    if (!light) return nullptr;
    light->setPosition3D(position);
    light->setDirection(direction);
    light->setColor(color);
    light->_innerAngle = innerAngle;
    light->_outerAngle = outerAngle;
    light->_range = range;
    return light;
}

void SpotLight::setDirection(const Vec3& direction) { setRotationQuat(rotationFacing(direction)); }
Vec3 SpotLight::getDirection() const { return facing(getRotationQuat()); }
Vec3 SpotLight::getDirectionInWorld() const { return worldFacing(*this); }

AmbientLight* AmbientLight::create(const Color3B& color) {
    auto* light = finishLight(new (std::nothrow) AmbientLight());
    if (!light) return nullptr;
    light->setColor(color);
    return light;
}

}  // namespace qv
