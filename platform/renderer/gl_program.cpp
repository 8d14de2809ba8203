/*
 * Keeps shader sources in GLProgram objects and compiles and links them lazily on first use. Each
 * link is tied to the current context generation, so after a context change the next use relinks
 * from the kept sources. A failed build is not retried within one context, and uniform locations
 * are cached per link. GLProgramCache holds one reference per stored program and builds three
 * known shaders on demand.
 */
#include "platform/renderer/gl_program.h"

#include <new>
#include <vector>

#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_state.h"

namespace qv {

namespace {

struct AttributeBinding {
    const char* name;
    int location;
};

// Fixed names bound to fixed locations before each link, so all programs share the same vertex
// attribute slots.
const AttributeBinding kAttributes[] = {
    {GLProgram::ATTRIBUTE_NAME_POSITION, GLProgram::VERTEX_ATTRIB_POSITION},
    {GLProgram::ATTRIBUTE_NAME_COLOR, GLProgram::VERTEX_ATTRIB_COLOR},
    {GLProgram::ATTRIBUTE_NAME_TEX_COORD, GLProgram::VERTEX_ATTRIB_TEX_COORD},
    {GLProgram::ATTRIBUTE_NAME_NORMAL, GLProgram::VERTEX_ATTRIB_NORMAL},
    {GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT, GLProgram::VERTEX_ATTRIB_BLEND_WEIGHT},
    {GLProgram::ATTRIBUTE_NAME_BLEND_INDEX, GLProgram::VERTEX_ATTRIB_BLEND_INDEX},
};

// On failure it appends the info log to *log, deletes the shader and returns 0, so callers get
// either 0 or a compiled name.
GLuint compileShader(GLenum type, const std::string& source, std::string* log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one zeroed byte, so data() is a terminated string even when the driver reports
        // no log.
        std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, length, nullptr, text.data());
        *log += text.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

int GLProgram::attributeLocation(const std::string& name) {
    for (const AttributeBinding& a : kAttributes)
        if (name == a.name) return a.location;
    return -1;
}

GLProgram* GLProgram::createWithFilenames(const std::string& vertexFile, const std::string& fragmentFile) {
    // A failed allocation and a failed init both end in nullptr; a success is handed out
    // autoreleased.
    auto* program = new (std::nothrow) GLProgram();
    if (program && program->initWithFilenames(vertexFile, fragmentFile)) {
        program->autorelease();
        return program;
    }
    delete program;
    return nullptr;
}

GLProgram* GLProgram::createWithByteArrays(const std::string& vertexSource, const std::string& fragmentSource) {
    auto* program = new (std::nothrow) GLProgram();
    if (program && program->initWithByteArrays(vertexSource, fragmentSource)) {
        program->autorelease();
        return program;
    }
    delete program;
    return nullptr;
}

// Fails before reading either file when one is missing; only the vertex name is kept, for log
// messages.
bool GLProgram::initWithFilenames(const std::string& vertexFile, const std::string& fragmentFile) {
    FileUtils* files = FileUtils::getInstance();
    const std::string vertexPath = files->fullPathForFilename(vertexFile);
    const std::string fragmentPath = files->fullPathForFilename(fragmentFile);
    if (vertexPath.empty() || fragmentPath.empty() || !files->isFileExist(vertexPath) ||
        !files->isFileExist(fragmentPath)) {
        qvLog("GLProgram: shader file missing: %s / %s", vertexFile.c_str(), fragmentFile.c_str());
        return false;
    }
    _vertexFile = vertexFile;
    return initWithByteArrays(files->getStringFromFile(vertexPath), files->getStringFromFile(fragmentPath));
}

bool GLProgram::initWithByteArrays(const std::string& vertexSource, const std::string& fragmentSource) {
    // Only stores the sources: GL is touched only in link, so a program can be made before a
    // context exists.
    if (vertexSource.empty() || fragmentSource.empty()) return false;
    _vertexSource = vertexSource;
    _fragmentSource = fragmentSource;
    return true;
}

GLProgram::~GLProgram() {
    // The name is deleted only while it belongs to the current context and GL is available; a name
    // from an older context is left alone.
    if (isLinked() && gl::isAvailable()) glDeleteProgram(_program);
}

// A nonzero name counts only while the context generation it was linked under is still current.
bool GLProgram::isLinked() const { return _program != 0 && _generation == gl::contextGeneration(); }

bool GLProgram::link() {
    if (isLinked()) return true;
    if (_program != 0) {
        // Made in an earlier context: the name is gone with it.
        _program = 0;
        // Clearing the failure flag gives the new context one fresh attempt; the cached uniform
        // locations belonged to the old name.
        _linkFailed = false;
        _uniformLocations.clear();
    }
    if (_linkFailed || !gl::isAvailable()) return false;
    _errorLog.clear();
    // Both shaders are compiled even when the first fails, so the log holds the errors of both.
    GLuint vs = compileShader(GL_VERTEX_SHADER, _vertexSource, &_errorLog);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, _fragmentSource, &_errorLog);
    if (vs == 0 || fs == 0) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        _linkFailed = true;
        qvLog("GLProgram: %s does not compile: %s", _vertexFile.c_str(), _errorLog.c_str());
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Locations must be bound before glLinkProgram to take effect.
    for (const AttributeBinding& a : kAttributes) glBindAttribLocation(program, static_cast<GLuint>(a.location), a.name);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(program, length, nullptr, text.data());
        _errorLog += text.data();
        glDeleteProgram(program);
        _linkFailed = true;
        qvLog("GLProgram: %s does not link: %s", _vertexFile.c_str(), _errorLog.c_str());
        return false;
    }
    _program = program;
    // Recording the generation is what lets isLinked detect a later context change.
    _generation = gl::contextGeneration();
    _uniformLocations.clear();
    return true;
}

bool GLProgram::use() {
    if (!link()) return false;
    glUseProgram(_program);
    return true;
}

int GLProgram::getUniformLocation(const std::string& name) {
    if (!isLinked()) return -1;
    auto it = _uniformLocations.find(name);
    // Locations are cached by name, including -1 for a uniform the shader lacks, so each name is
    // queried at most once per link.
    if (it != _uniformLocations.end()) return it->second;
    const int location = glGetUniformLocation(_program, name.c_str());
    _uniformLocations.emplace(name, location);
    return location;
}

void GLProgram::setUniformsForBuiltins(const Mat4& world) {
    if (!isLinked()) return;
    const gl::PassMatrices& pass = gl::currentMatrices();
    const Mat4 modelView = pass.view * world;
    const Mat4 mvp = pass.projection * modelView;
    auto setMat4 = [this](const char* name, const Mat4& m) {
        const int location = getUniformLocation(name);
        if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, m.m);
    };
    setMat4("u_MVPMatrix", mvp);
    setMat4("u_MVMatrix", modelView);
    setMat4("u_MMatrix", world);
    setMat4("u_PMatrix", pass.projection);
    setMat4("u_VMatrix", pass.view);
    const int normalLocation = getUniformLocation("u_NormalMatrix");
    if (normalLocation >= 0) {
        Mat4 inverse = world;
        // A world matrix without an inverse falls back to a default Mat4.
        if (!inverse.inverse()) inverse = Mat4();
        // Inverse transpose of the linear part: row r of the inverse becomes column r.
        float n[9];
        // n is filled column by column: n[c*3+r] takes m[r*4+c], so n[1] comes from m[4].
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) n[c * 3 + r] = inverse.m[r * 4 + c];
        glUniformMatrix3fv(normalLocation, 1, GL_FALSE, n);
    }
    const int viewportLocation = getUniformLocation("u_viewportSize");
    if (viewportLocation >= 0) {
        const gl::ViewportSize vp = gl::viewportSize();
        glUniform2f(viewportLocation, static_cast<float>(vp.width), static_cast<float>(vp.height));
    }
}

GLProgramCache* GLProgramCache::getInstance() {
    static GLProgramCache cache;
    return &cache;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) {
    auto it = _programs.find(key);
    // A cached program is returned without retaining it; the cache keeps its own reference.
    if (it != _programs.end()) return it->second;
    GLProgram* program = nullptr;
    // Only these three keys are known; any other uncached key gives nullptr and nothing is stored.
    if (key == SHADER_POSITION_COLOR) {
        program = GLProgram::createWithFilenames("shaders/position_color.vert", "shaders/position_color.frag");
    } else if (key == SHADER_POSITION_TEXTURE_COLOR) {
        program = GLProgram::createWithFilenames("shaders/position_texture_color.vert",
                                                 "shaders/position_texture_color.frag");
    } else if (key == SHADER_3D_LAYERS) {
        program = GLProgram::createWithFilenames("shaders/mesh_layers.vert", "shaders/mesh_layers.frag");
    }
    // A failed build is not cached, so the next call tries the files again.
    if (program) addGLProgram(program, key);
    return program;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
    if (!program) return;
    // Retaining before the lookup means that re-adding the same program under its key does not
    // drop it to zero.
    program->retain();
    auto it = _programs.find(key);
    if (it != _programs.end()) {
        it->second->release();
        it->second = program;
    } else {
        _programs.emplace(key, program);
    }
}

void GLProgramCache::clear() {
    for (auto& entry : _programs) entry.second->release();
    _programs.clear();
}

}  // namespace qv
