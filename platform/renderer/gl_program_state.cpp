/*
 * Keeps uniform values and attribute layouts by name on the CPU and sends them to GL in apply().
 * init() retains the program and the destructor releases it, so the state keeps its program alive.
 * apply() works in a fixed order: make the program current and set its built-in matrices, then the
 * attribute pointers, then the uniforms. It stops before attributes and uniforms when the program
 * cannot be used. Uniform locations are looked up by name on every apply, so a value whose name
 * the program lacks is skipped.
 */
#include "platform/renderer/gl_program_state.h"

#include <new>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/texture2d.h"

namespace qv {

// When init fails (null program), the object is deleted instead of autoreleased and create returns
// null.
GLProgramState* GLProgramState::create(GLProgram* program) {
    auto* state = new (std::nothrow) GLProgramState();
    if (state && state->init(program)) {
        state->autorelease();
        return state;
    }
    delete state;
    return nullptr;
}

bool GLProgramState::init(GLProgram* program) {
    if (!program) return false;
    program->retain();
    _program = program;
    return true;
}

GLProgramState::~GLProgramState() { safeRelease(_program); }

void GLProgramState::setUniformFloatv(const std::string& name, const float* values, std::size_t count) {
    // The values are copied, so the caller's buffer may be freed after the call. Setting a name
    // again replaces its value, even with one of another type.
    _uniforms[name] = std::vector<float>(values, values + count);
}

void GLProgramState::setUniformVec3v(const std::string& name, const Vec3* values, std::size_t count) {
    _uniforms[name] = std::vector<Vec3>(values, values + count);
}

void GLProgramState::setUniformVec4v(const std::string& name, const Vec4* values, std::size_t count) {
    _uniforms[name] = std::vector<Vec4>(values, values + count);
}

// Points into the map, so a later set for the same name changes what this pointer sees.
const GLProgramState::UniformValue* GLProgramState::getUniform(const std::string& name) const {
    auto it = _uniforms.find(name);
    return it == _uniforms.end() ? nullptr : &it->second;
}

void GLProgramState::setVertexAttribPointer(const std::string& name, int size, unsigned type, bool normalized,
                                            int stride, std::size_t offset) {
    // The name is resolved to a location only in applyAttributes, so an unknown name is stored
    // here but ignored there.
    _attributes[name] = VertexAttribPointer{size, type, normalized, stride, offset};
}

bool GLProgramState::apply(const Mat4& world) {
    if (!applyGLProgram(world)) return false;
    applyAttributes();
    applyUniforms();
    return true;
}

bool GLProgramState::applyGLProgram(const Mat4& world) {
    // The short-circuit order makes sure use(), which links on demand, is never called without a
    // context or a program.
    if (!gl::isAvailable() || !_program || !_program->use()) return false;
    _program->setUniformsForBuiltins(world);
    return true;
}

void GLProgramState::applyUniforms() {
    if (!_program || !_program->isLinked()) return;
    for (auto& [name, value] : _uniforms) {
        const int location = _program->getUniformLocation(name);
        if (location < 0) continue;
        // Each alternative goes to the glUniform call for its type. Arrays pass an element count:
        // three Vec3 values go as count 3, which is nine floats.
        if (auto* v = std::get_if<int>(&value)) glUniform1i(location, *v);
        else if (auto* v = std::get_if<float>(&value)) glUniform1f(location, *v);
        else if (auto* v = std::get_if<Vec2>(&value)) glUniform2f(location, v->x, v->y);
        else if (auto* v = std::get_if<Vec3>(&value)) glUniform3f(location, v->x, v->y, v->z);
        else if (auto* v = std::get_if<Vec4>(&value)) glUniform4f(location, v->x, v->y, v->z, v->w);
        else if (auto* v = std::get_if<Mat4>(&value)) glUniformMatrix4fv(location, 1, GL_FALSE, v->m);
        else if (auto* v = std::get_if<std::vector<float>>(&value))
            glUniform1fv(location, static_cast<GLsizei>(v->size()), v->data());
        else if (auto* v = std::get_if<std::vector<Vec3>>(&value))
            glUniform3fv(location, static_cast<GLsizei>(v->size()), reinterpret_cast<const float*>(v->data()));
        else if (auto* v = std::get_if<std::vector<Vec4>>(&value))
            glUniform4fv(location, static_cast<GLsizei>(v->size()), reinterpret_cast<const float*>(v->data()));
        else if (auto* v = std::get_if<TextureUnit>(&value)) {
            // The texture is bound on its own unit, and the active unit goes back to 0 afterwards.
            // A null texture unbinds that unit. The sampler uniform receives the unit number, not
            // the texture name.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(v->unit));
            glBindTexture(GL_TEXTURE_2D, v->texture ? v->texture->getName() : 0);
            glActiveTexture(GL_TEXTURE0);
            glUniform1i(location, v->unit);
        }
    }
}

void GLProgramState::applyAttributes() {
    if (!gl::isAvailable()) return;
    // Marks the fixed locations this state set. Every other location is disabled below, so an
    // array left enabled by an earlier draw is not read by this one.
    bool used[GLProgram::VERTEX_ATTRIB_MAX] = {};
    for (const auto& [name, a] : _attributes) {
        const int location = GLProgram::attributeLocation(name);
        if (location < 0) continue;
        used[location] = true;
        // The offset goes in as a pointer because, with a vertex buffer bound, GL reads that
        // argument as a byte offset into the buffer.
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        glVertexAttribPointer(static_cast<GLuint>(location), a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE,
                              a.stride, reinterpret_cast<const void*>(a.offset));
    }
    for (int i = 0; i < GLProgram::VERTEX_ATTRIB_MAX; ++i)
        if (!used[i]) glDisableVertexAttribArray(static_cast<GLuint>(i));
}

}  // namespace qv
