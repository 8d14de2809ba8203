#pragma once
// Scene lights: ambient, directional, point and spot. A light that enters a scene joins
// the scene's light list; 3-D meshes are lit by the enabled lights whose flag is in
// their light mask (positions and directions taken in world space).

#include <cstdint>

#include "platform/math/color.h"
#include "platform/math/vec.h"
#include "platform/scene/node.h"

namespace qv {

enum class LightType { DIRECTIONAL = 0, POINT = 1, SPOT = 2, AMBIENT = 3 };

enum class LightFlag : unsigned {
    LIGHT0 = 1,
    LIGHT1 = 1 << 1,
    LIGHT2 = 1 << 2,
    LIGHT3 = 1 << 3,
    LIGHT4 = 1 << 4,
    LIGHT5 = 1 << 5,
    LIGHT6 = 1 << 6,
    LIGHT7 = 1 << 7,
};

class BaseLight : public Node {
public:
    virtual LightType getLightType() const = 0;
    float getIntensity() const { return _intensity; }
    void setIntensity(float intensity) { _intensity = intensity; }
    LightFlag getLightFlag() const { return _lightFlag; }
    void setLightFlag(LightFlag flag) { _lightFlag = flag; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    // Colour times intensity, each channel 0..1 per unit of intensity.
    Vec3 getEffectiveColor() const;

    void onEnter() override;
    void onExit() override;
    ~BaseLight() override;
    // The scene the light joined is going away.
    void forgetScene(Scene* scene) {
        if (_joinedScene == scene) _joinedScene = nullptr;
    }

protected:
    BaseLight() = default;
    float _intensity = 1.0f;
    LightFlag _lightFlag = LightFlag::LIGHT0;
    bool _enabled = true;
    Scene* _joinedScene = nullptr;
};

class DirectionLight : public BaseLight {
public:
    // direction: where the light shines to (node space of the light's parent).
    static DirectionLight* create(const Vec3& direction, const Color3B& color);
    LightType getLightType() const override { return LightType::DIRECTIONAL; }
    // The light looks along its node's -z; setDirection turns the node.
    void setDirection(const Vec3& direction);
    Vec3 getDirection() const;
    Vec3 getDirectionInWorld() const;

protected:
    DirectionLight() = default;
};

class PointLight : public BaseLight {
public:
    static PointLight* create(const Vec3& position, const Color3B& color, float range);
    LightType getLightType() const override { return LightType::POINT; }
    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }

protected:
    PointLight() = default;
    float _range = 0.0f;
};

class SpotLight : public BaseLight {
public:
    // Angles in radians: full light inside innerAngle of the axis, none outside outerAngle.
    static SpotLight* create(const Vec3& direction, const Vec3& position, const Color3B& color, float innerAngle,
                             float outerAngle, float range);
    LightType getLightType() const override { return LightType::SPOT; }
    void setDirection(const Vec3& direction);
    Vec3 getDirection() const;
    Vec3 getDirectionInWorld() const;
    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }
    float getInnerAngle() const { return _innerAngle; }
    float getOuterAngle() const { return _outerAngle; }
    void setInnerAngle(float a) { _innerAngle = a; }
    void setOuterAngle(float a) { _outerAngle = a; }

protected:
    SpotLight() = default;
    float _range = 0.0f, _innerAngle = 0.0f, _outerAngle = 0.0f;
};

class AmbientLight : public BaseLight {
public:
    static AmbientLight* create(const Color3B& color);
    LightType getLightType() const override { return LightType::AMBIENT; }

protected:
    AmbientLight() = default;
};

}  // namespace qv
