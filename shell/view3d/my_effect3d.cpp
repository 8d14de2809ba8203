/*
 * Implements the outline effect that a selected model sprite queues before drawing itself. The
 * base class owns the retained program state, while the outlined sprite is only pointed to.
 * setTarget builds a fresh program state for the sprite's mesh, choosing the skinned or plain
 * vertex shader, resends the stored colour and width, and binds each mesh vertex attribute at its
 * running byte offset. drawEffect then refreshes the colour uniform from the sprite and draws the
 * mesh's back faces as wide lines outside the stencil-marked pixels.
 */
#include "shell/view3d/my_effect3d.h"

#include <algorithm>
#include <new>

#include "platform/3d/mesh.h"
#include "platform/3d/sprite3d.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_program_state.h"
#include "platform/renderer/gl_state.h"

namespace qv {

// Only the program state is released here; the target sprite was never retained.
MyEffect3D::~MyEffect3D() { safeRelease(_programState); }

MyEffect3DOutline* MyEffect3DOutline::create() {
    auto* effect = new (std::nothrow) MyEffect3DOutline();
    if (effect) effect->autorelease();
    return effect;
}

void MyEffect3DOutline::setOutlineColor(const Vec3& color) {
    // An equal colour returns early, so the uniform is not resent. Before setTarget has made a
    // program state, the colour is only stored, and setTarget sends it later.
    if (color == _outlineColor) return;
    _outlineColor = color;
    if (_programState) _programState->setUniformVec3("OutLineColor", color);
}

void MyEffect3DOutline::setOutlineWidth(float width) {
    // The width follows the same rule as the colour: it is stored now and sent to a program state
    // that setTarget creates later.
    if (width == _outlineWidth) return;
    _outlineWidth = width;
    if (_programState) _programState->setUniformFloat("OutlineWidth", width);
}

void MyEffect3DOutline::setColorUniform() {
    if (!_programState || !_target) return;
    // u_color gets the displayed colour and opacity as values from 0 to 1. For example, colour
    // (255, 128, 0) at opacity 255 gives about (1, 0.502, 0, 1).
    const Color3B& c = _target->getDisplayedColor();
    _programState->setUniformVec4(
        "u_color", Vec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, _target->getDisplayedOpacity() / 255.0f));
}

void MyEffect3DOutline::setTarget(Sprite3D* sprite) {
    // Setting the same sprite again keeps the current program state and attribute pointers.
    if (sprite == _target) return;
    Mesh* mesh = sprite ? sprite->getMesh() : nullptr;
    const bool skinned = mesh && mesh->getSkin();
    // Each new target gets its own program, picked by whether its mesh has a skin. With no sprite
    // or no mesh, the plain shader is used.
    GLProgram* program = GLProgram::createWithFilenames(skinned ? kSkinnedVertexShader : kVertexShader, kFragmentShader);
    GLProgramState* state = program ? GLProgramState::create(program) : nullptr;
    // The new state is retained before the old one is released, and it gets the stored colour and
    // width because the setters only reached the old state. If creation fails, the previous state
    // stays.
    if (state) {
        state->retain();
        safeRelease(_programState);
        _programState = state;
        _programState->setUniformVec3("OutLineColor", _outlineColor);
        _programState->setUniformFloat("OutlineWidth", _outlineWidth);
    }
    _target = sprite;
    // _target is already set at this point; without a mesh there is nothing to bind.
    if (!_programState || !mesh) return;
    // offset walks one interleaved vertex. For the model sprites, position and normal take 12
    // bytes each, so the normal starts at 12 and the stride is 24.
    std::size_t offset = 0;
    static const char* names[] = {GLProgram::ATTRIBUTE_NAME_POSITION, GLProgram::ATTRIBUTE_NAME_COLOR,
                                  GLProgram::ATTRIBUTE_NAME_TEX_COORD, GLProgram::ATTRIBUTE_NAME_NORMAL,
                                  GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT, GLProgram::ATTRIBUTE_NAME_BLEND_INDEX};
    for (std::size_t i = 0; i < mesh->getMeshVertexAttribCount(); ++i) {
        const MeshVertexAttrib& a = mesh->getMeshVertexAttribute(i);
        // An attribute index outside the program's range is skipped, but its bytes still advance
        // the offset, so the attributes after it keep their place.
        if (a.vertexAttrib >= 0 && a.vertexAttrib < GLProgram::VERTEX_ATTRIB_MAX)
            _programState->setVertexAttribPointer(names[a.vertexAttrib], a.size, a.type, false,
                                                  mesh->getVertexSizeInBytes(), offset);
        offset += static_cast<std::size_t>(a.attribSizeBytes);
    }
    setColorUniform();
}

void MyEffect3DOutline::drawEffect(const Mat4& transform) {
    // The colour is read again on every draw, since the sprite's displayed colour and opacity can
    // change between frames.
    setColorUniform();
    Mesh* mesh = _target ? _target->getMesh() : nullptr;
    if (!mesh || !mesh->hasDrawableIndices() || !_programState || !gl::isAvailable()) return;

    // The product of the three scales is negative when an odd number of axes are mirrored; for
    // example, scales (-1, 1, 1) give -1.
    const float p = _target->getScaleX() * _target->getScaleY() * _target->getScaleZ();
    glEnable(GL_CULL_FACE);
    // A model mirrored an odd number of times shows its back faces where the front ones
    // were.
    glCullFace(p < 0.0f ? GL_BACK : GL_FRONT);
    glEnable(GL_DEPTH_TEST);

    mesh->getVertexBuffer();
    // Skinned meshes send their bone matrix palette, so the skinned vertex shader places the
    // vertices where the model draws them.
    if (MeshSkin* skin = mesh->getSkin())
        _programState->setUniformVec4v("u_matrixPalette", skin->getMatrixPalette().data(),
                                       skin->getMatrixPaletteSize());
    // The back faces as lines twice the rim wide: their outer halves along the silhouette
    // are the rim, whatever the faces' normals (flat-shaded letters have sharp edges). The
    // model marked its own pixels in the stencil buffer; the lines stay outside them, so
    // inner edges seen through the open top of a body get no rim.
    const float rimPixels = _outlineWidth * static_cast<float>(gl::viewportSize().height);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, MeshCommand::kSelectionStencil, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // The lines are at least one pixel wide. With width 0.005 in a 1080-pixel viewport, the rim is
    // 5.4 pixels and the lines are 10.8.
    glLineWidth(std::max(1.0f, 2.0f * rimPixels));
    // If the state cannot be applied, nothing is drawn, but the GL state below is still restored.
    if (_programState->apply(transform)) {
        mesh->getIndexBuffer();
        glDrawElements(mesh->getPrimitiveType(), static_cast<GLsizei>(mesh->getIndexCount()), mesh->getIndexFormat(),
                       nullptr);
        gl::addDrawnBatches(1, mesh->getIndexCount());
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glDisable(GL_STENCIL_TEST);

    // Unbinds the buffers and turns depth test and culling back off, with the back side selected
    // for culling.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    // The renderer's state cache gets the same values, so it does not keep assuming the ones this
    // draw set.
    gl::RenderStateCache& state = gl::defaultRenderState();
    state.depthTest = false;
    state.cullFaceSide = GL_BACK;
    state.cullFace = false;
}

}  // namespace qv
