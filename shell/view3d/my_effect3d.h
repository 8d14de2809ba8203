#pragma once
// The selection outline of a model sprite: its mesh is drawn once more with the outline
// program and the front faces culled; the back faces are drawn as lines twice the rim
// wide, and only outside the pixels that the selected model marked in the stencil
// buffer, so that along the silhouette the outer half of each line leaves a rim around
// the model. The depth test hides the rim behind models in front.
//
// The rim's width is a fraction of the view's height (0.005: about 5 pixels in a
// 1080-pixel view), the same on screen near and far and along every edge, also where
// the flat-shaded faces meet at sharp edges.

#include "platform/base/ref.h"
#include "platform/math/mat4.h"
#include "platform/math/vec.h"

namespace qv {

class GLProgramState;
class Sprite3D;

class MyEffect3D : public Ref {
public:
    ~MyEffect3D() override;
    virtual void drawEffect(const Mat4& transform) = 0;
    virtual void setTarget(Sprite3D* sprite) = 0;
    GLProgramState* getGLProgramState() const { return _programState; }

protected:
    MyEffect3D() = default;
    GLProgramState* _programState = nullptr;  // retained
};

class MyEffect3DOutline : public MyEffect3D {
public:
    static constexpr const char* kVertexShader = "shaders/OutLine.vert";
    static constexpr const char* kSkinnedVertexShader = "shaders/SkinnedOutline.vert";
    static constexpr const char* kFragmentShader = "shaders/OutLine.frag";

    static MyEffect3DOutline* create();

    void setOutlineColor(const Vec3& color);
    const Vec3& getOutlineColor() const { return _outlineColor; }
    void setOutlineWidth(float width);
    float getOutlineWidth() const { return _outlineWidth; }
    Sprite3D* getTarget() const { return _target; }

    void setTarget(Sprite3D* sprite) override;
    void drawEffect(const Mat4& transform) override;

protected:
    MyEffect3DOutline() = default;
    void setColorUniform();

    Vec3 _outlineColor{1.0f, 1.0f, 1.0f};
    float _outlineWidth = 0.5f;
    Sprite3D* _target = nullptr;  // not retained
};

}  // namespace qv
