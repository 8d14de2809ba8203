#pragma once
// A GL shader program made from our own GLSL files.
//
// The sources are read at creation, so a missing file fails at once, even without a GL
// context; compiling and linking wait for the first use on the UI thread with a context.
// Attributes have fixed locations (below), bound before linking, so one vertex layout
// works with every program.
//
// Built-in uniforms, set by setUniformsForBuiltins(world) from the pass matrices:
//   u_MVPMatrix (projection * view * world), u_MVMatrix (view * world), u_MMatrix (world),
//   u_PMatrix (projection), u_VMatrix (view), u_NormalMatrix (mat3, inverse transpose of
//   the world's linear part: normals in world space), u_viewportSize (vec2, pixels).

#include <map>
#include <string>

#include "platform/base/ref.h"
#include "platform/math/mat4.h"

namespace qv {

class GLProgram : public Ref {
public:
    // Attribute names and their fixed locations.
    static constexpr const char* ATTRIBUTE_NAME_POSITION = "a_position";
    static constexpr const char* ATTRIBUTE_NAME_COLOR = "a_color";
    static constexpr const char* ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
    static constexpr const char* ATTRIBUTE_NAME_NORMAL = "a_normal";
    static constexpr const char* ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
    static constexpr const char* ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";
    enum VertexAttrib {
        VERTEX_ATTRIB_POSITION = 0,
        VERTEX_ATTRIB_COLOR = 1,
        VERTEX_ATTRIB_TEX_COORD = 2,
        VERTEX_ATTRIB_NORMAL = 3,
        VERTEX_ATTRIB_BLEND_WEIGHT = 4,
        VERTEX_ATTRIB_BLEND_INDEX = 5,
        VERTEX_ATTRIB_MAX = 6,
    };
    // Location of a named attribute, -1 for a name that is not one of the above.
    static int attributeLocation(const std::string& name);

    // Reads both files through the resource search path; null when either is missing.
    static GLProgram* createWithFilenames(const std::string& vertexFile, const std::string& fragmentFile);
    static GLProgram* createWithByteArrays(const std::string& vertexSource, const std::string& fragmentSource);

    bool initWithFilenames(const std::string& vertexFile, const std::string& fragmentFile);
    bool initWithByteArrays(const std::string& vertexSource, const std::string& fragmentSource);
    ~GLProgram() override;

    const std::string& getVertexSource() const { return _vertexSource; }
    const std::string& getFragmentSource() const { return _fragmentSource; }
    const std::string& getVertexFile() const { return _vertexFile; }

    // Compiles and links when needed (needs a context); false with the log when it fails.
    bool link();
    bool isLinked() const;
    const std::string& getErrorLog() const { return _errorLog; }
    unsigned getProgram() const { return _program; }
    // Links when needed and makes the program current; false without a context or when
    // the program does not link.
    bool use();
    // -1 when the uniform does not exist (or the program is not linked).
    int getUniformLocation(const std::string& name);
    void setUniformsForBuiltins(const Mat4& world);

protected:
    GLProgram() = default;

private:
    std::string _vertexSource, _fragmentSource, _vertexFile;
    std::string _errorLog;
    unsigned _program = 0;
    unsigned _generation = 0;
    bool _linkFailed = false;
    std::map<std::string, int> _uniformLocations;
};

// Named programs shared by the nodes.
class GLProgramCache {
public:
    static constexpr const char* SHADER_POSITION_COLOR = "ShaderPositionColor";
    static constexpr const char* SHADER_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
    static constexpr const char* SHADER_3D_LAYERS = "Shader3DLayers";

    static GLProgramCache* getInstance();
    // The named program; the built-in names are made on first request. Null when unknown.
    GLProgram* getGLProgram(const std::string& key);
    void addGLProgram(GLProgram* program, const std::string& key);
    // Releases every program (GL objects included when a context exists).
    void clear();

private:
    GLProgramCache() = default;
    ~GLProgramCache() { clear(); }
    std::map<std::string, GLProgram*> _programs;
};

}  // namespace qv
