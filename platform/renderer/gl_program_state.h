#pragma once
// A program with the values of its uniforms and the layout of its vertex attributes.
//
// Values are kept by name on the CPU side, so they can be set (and read back by tests)
// before any GL exists; apply() hands them to GL when drawing.

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/ref.h"
#include "platform/math/mat4.h"
#include "platform/math/vec.h"

namespace qv {

class GLProgram;
class Texture2D;

class GLProgramState : public Ref {
public:
    // An attribute pointer into the currently bound vertex buffer.
    struct VertexAttribPointer {
        int size = 0;          // components
        unsigned type = 0;     // GL_FLOAT, GL_UNSIGNED_BYTE, ...
        bool normalized = false;
        int stride = 0;        // bytes
        std::size_t offset = 0;  // bytes
    };
    struct TextureUnit {
        int unit = 0;
        Texture2D* texture = nullptr;  // not retained; the owner keeps it alive
    };
    using UniformValue = std::variant<int, float, Vec2, Vec3, Vec4, Mat4, std::vector<float>, std::vector<Vec3>,
                                      std::vector<Vec4>, TextureUnit>;

    static GLProgramState* create(GLProgram* program);
    bool init(GLProgram* program);
    ~GLProgramState() override;

    GLProgram* getGLProgram() const { return _program; }

    void setUniformInt(const std::string& name, int value) { _uniforms[name] = value; }
    void setUniformFloat(const std::string& name, float value) { _uniforms[name] = value; }
    void setUniformVec2(const std::string& name, const Vec2& value) { _uniforms[name] = value; }
    void setUniformVec3(const std::string& name, const Vec3& value) { _uniforms[name] = value; }
    void setUniformVec4(const std::string& name, const Vec4& value) { _uniforms[name] = value; }
    void setUniformMat4(const std::string& name, const Mat4& value) { _uniforms[name] = value; }
    void setUniformFloatv(const std::string& name, const float* values, std::size_t count);
    void setUniformVec3v(const std::string& name, const Vec3* values, std::size_t count);
    void setUniformVec4v(const std::string& name, const Vec4* values, std::size_t count);
    void setUniformTexture(const std::string& name, Texture2D* texture, int unit = 0) {
        _uniforms[name] = TextureUnit{unit, texture};
    }
    // Null when not set.
    const UniformValue* getUniform(const std::string& name) const;
    template <class T>
    const T* getUniformAs(const std::string& name) const {
        const UniformValue* v = getUniform(name);
        return v ? std::get_if<T>(v) : nullptr;
    }

    // name must be one of GLProgram's attribute names.
    void setVertexAttribPointer(const std::string& name, int size, unsigned type, bool normalized, int stride,
                                std::size_t offset);
    const std::map<std::string, VertexAttribPointer>& getVertexAttribPointers() const { return _attributes; }

    // Uses the program, sets the built-in matrices for the world transform, the uniforms
    // and the attribute pointers (into the bound vertex buffer). False when the program
    // cannot be used (no context, compile error).
    bool apply(const Mat4& world);
    bool applyGLProgram(const Mat4& world);
    void applyUniforms();
    void applyAttributes();

private:
    GLProgram* _program = nullptr;
    std::map<std::string, UniformValue> _uniforms;
    std::map<std::string, VertexAttribPointer> _attributes;
};

}  // namespace qv
