/*
 * Draws widget primitives straight through GL: a coloured quad, a textured quad, a nine-slice made
 * of nine textured quads, and a textured fan that sweeps like a clock hand. It also turns a node
 * rectangle into a scissor box. Each direct draw checks its inputs, takes a shared program from
 * the cache, loads the built-in uniforms from the given transform, and turns on alpha blending. It
 * then disables every vertex attribute with resetAttributes, enables only the ones it feeds from
 * client-side arrays, and counts one batch. drawNineSlice adds no GL calls of its own; it only
 * cuts rectangles and hands each slice to drawTexture.
 */
#include "platform/ui/ui_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"
#include "platform/renderer/texture2d.h"
#include "platform/scene/director.h"
#include "platform/scene/glview.h"
#include "platform/window/glview_impl.h"

namespace qv::uidraw {

namespace {

// Interleaved vertex layout of position, colour and texture coordinate. The attribute pointers use
// sizeof(TexVertex) as the stride and the address of each field in the first element as its start.
struct TexVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

// Unbinding the array buffer makes glVertexAttribPointer read its last argument as a client memory
// address. Disabling every attribute up to VERTEX_ATTRIB_MAX keeps an attribute left on by an
// earlier draw from reading a stale pointer.
void resetAttributes() {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (int i = 0; i < GLProgram::VERTEX_ATTRIB_MAX; ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
}

}  // namespace

// The quad is a four-vertex triangle strip: bottom-left, bottom-right, top-left, top-right. A
// fully transparent colour, or a rectangle with no width or height, draws nothing.
void drawColorRect(const Mat4& transform, const Rect& rect, const Color4F& color) {
    if (!gl::isAvailable() || color.a <= 0.0f || rect.size.width <= 0.0f || rect.size.height <= 0.0f) return;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_COLOR);
    if (!program || !program->use()) return;
    program->setUniformsForBuiltins(transform);
    const float x0 = rect.getMinX(), x1 = rect.getMaxX(), y0 = rect.getMinY(), y1 = rect.getMaxY();
    // Seven floats per vertex: position with z at 0, then colour. The stride is sizeof(quad[0]),
    // 28 bytes, and colour starts at index 3.
    const float quad[4][7] = {{x0, y0, 0, color.r, color.g, color.b, color.a},
                              {x1, y0, 0, color.r, color.g, color.b, color.a},
                              {x0, y1, 0, color.r, color.g, color.b, color.a},
                              {x1, y1, 0, color.r, color.g, color.b, color.a}};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    resetAttributes();
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(quad[0]), &quad[0][0]);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(quad[0]), &quad[0][3]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl::addDrawnBatches(1, 4);
}

// rect is in node space with y up, while uv has v from the top. So the bottom vertices (y0) take
// vBottom = uv.getMaxY(), and the top ones take vTop. A texture whose name is 0 has no GL object
// and is skipped.
void drawTexture(const Mat4& transform, Texture2D* texture, const Rect& rect, const Rect& uv, const Color4F& tint) {
    if (!gl::isAvailable() || !texture || tint.a <= 0.0f) return;
    if (rect.size.width <= 0.0f || rect.size.height <= 0.0f) return;
    const unsigned name = texture->getName();
    if (name == 0) return;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
    if (!program || !program->use()) return;
    program->setUniformsForBuiltins(transform);
    const float x0 = rect.getMinX(), x1 = rect.getMaxX(), y0 = rect.getMinY(), y1 = rect.getMaxY();
    const float u0 = uv.getMinX(), u1 = uv.getMaxX(), vTop = uv.getMinY(), vBottom = uv.getMaxY();
    const TexVertex quad[4] = {{x0, y0, 0, tint.r, tint.g, tint.b, tint.a, u0, vBottom},
                               {x1, y0, 0, tint.r, tint.g, tint.b, tint.a, u1, vBottom},
                               {x0, y1, 0, tint.r, tint.g, tint.b, tint.a, u0, vTop},
                               {x1, y1, 0, tint.r, tint.g, tint.b, tint.a, u1, vTop}};
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    // A location below zero means the program has no such uniform, so the sampler is left alone.
    const int sampler = program->getUniformLocation("u_texture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    resetAttributes();
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(TexVertex), &quad[0].x);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(TexVertex), &quad[0].r);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(TexVertex), &quad[0].u);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Only the texture-coordinate attribute and the texture binding are undone here. Position and
    // colour stay enabled until the next resetAttributes.
    glDisableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl::addDrawnBatches(1, 4);
}

void drawNineSlice(const Mat4& transform, Texture2D* texture, const Rect& rect, const Rect& capInsets,
                   const Color4F& tint) {
    if (!texture) return;
    const float tw = static_cast<float>(texture->getPixelsWide()), th = static_cast<float>(texture->getPixelsHigh());
    if (tw <= 0.0f || th <= 0.0f) return;
    Rect caps = capInsets;
    // An empty inset becomes the middle third. For a 90 by 60 texture the caps are (30, 20, 30,
    // 20), so each side border is 30 wide and each top and bottom border 20 high.
    if (caps.size.width <= 0.0f || caps.size.height <= 0.0f) caps = Rect(tw / 3.0f, th / 3.0f, tw / 3.0f, th / 3.0f);
    // Texture columns and rows (pixels), then the same cuts in the target rectangle.
    const float tx[4] = {0.0f, caps.getMinX(), caps.getMaxX(), tw};
    const float ty[4] = {0.0f, caps.getMinY(), caps.getMaxY(), th};  // from the top
    // Border sizes in texture pixels: left and top are where the middle slice begins, right and
    // bottom what remains after it ends.
    float left = tx[1], right = tw - tx[2], top = ty[1], bottom = th - ty[2];
    const float w = rect.size.width, h = rect.size.height;
    // Borders that don't fit shrink by one ratio. Borders of 30 + 30 in a target 40 wide give k =
    // 40/60, so each becomes 20 and the middle column has no width. The second test guards the
    // division when both borders are zero.
    if (left + right > w && left + right > 0.0f) {
        const float k = w / (left + right);
        left *= k;
        right *= k;
    }
    if (top + bottom > h && top + bottom > 0.0f) {
        const float k = h / (top + bottom);
        top *= k;
        bottom *= k;
    }
    const float rx[4] = {rect.getMinX(), rect.getMinX() + left, rect.getMaxX() - right, rect.getMaxX()};
    // ry runs from top to bottom, max y first, to match ty, which counts from the texture's top.
    // Row 0 is therefore the top row in both arrays, and every target height ry[row] - ry[row + 1]
    // is positive.
    const float ry[4] = {rect.getMaxY(), rect.getMaxY() - top, rect.getMinY() + bottom, rect.getMinY()};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const Rect target(rx[col], ry[row + 1], rx[col + 1] - rx[col], ry[row] - ry[row + 1]);
            const Rect part(tx[col] / tw, ty[row] / th, (tx[col + 1] - tx[col]) / tw, (ty[row + 1] - ty[row]) / th);
            // drawTexture skips a slice with no width or height, such as a middle column squeezed
            // out by the shrink above.
            drawTexture(transform, texture, target, part, tint);
        }
}

void drawTextureSector(const Mat4& transform, Texture2D* texture, const Rect& rect, float fraction,
                       const Color4F& tint) {
    // Written as !(fraction > 0) so that NaN is refused along with zero and negatives; anything
    // above 1 is clamped to the full turn.
    if (!gl::isAvailable() || !texture || tint.a <= 0.0f || !(fraction > 0.0f)) return;
    fraction = std::min(fraction, 1.0f);
    const unsigned name = texture->getName();
    if (name == 0) return;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
    if (!program || !program->use()) return;
    program->setUniformsForBuiltins(transform);
    // A fan from the centre; the rim runs along the rectangle's edge (a ray from the
    // centre cut by the rectangle), so a square image fills up like a clock hand sweeps.
    const float cx = rect.getMidX(), cy = rect.getMidY(), hw = rect.size.width / 2.0f, hh = rect.size.height / 2.0f;
    std::vector<TexVertex> fan;
    // u and v come from the vertex's place in rect. u runs 0..1 left to right; v is flipped so the
    // rectangle's top has v = 0, matching texture rows counted from the top.
    auto add = [&](float x, float y) {
        fan.push_back({x, y, 0, tint.r, tint.g, tint.b, tint.a, (x - rect.getMinX()) / rect.size.width,
                       1.0f - (y - rect.getMinY()) / rect.size.height});
    };
    add(cx, cy);
    // About 64 steps per full turn, never fewer than 2. A fraction of 0.25 gives ceil(16) = 16
    // steps: 17 rim points plus the centre.
    const int steps = std::max(2, static_cast<int>(std::ceil(fraction * 64.0f)));
    for (int i = 0; i <= steps; ++i) {
        // Angle clockwise from twelve o'clock: sin feeds x and cos feeds y. So a = 0 points
        // straight up and a quarter turn points right.
        const float a = fraction * 6.2831853f * static_cast<float>(i) / static_cast<float>(steps);
        const float dx = std::sin(a), dy = std::cos(a);
        // t is the distance along the ray to the rectangle's edge. It is the nearer of the hits on
        // a vertical side (hw/|dx|) and a horizontal side (hh/|dy|); a near-zero component gives
        // 1e30, so that side is never chosen. For a square with hw = hh = 50 at 45 degrees, t is
        // about 70.7 and the point lands on the corner.
        const float t = std::min(std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : 1e30f,
                                 std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : 1e30f);
        add(cx + dx * t, cy + dy * t);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    const int sampler = program->getUniformLocation("u_texture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    resetAttributes();
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(TexVertex), &fan[0].x);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(TexVertex), &fan[0].r);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(TexVertex), &fan[0].u);
    glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(fan.size()));
    glDisableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl::addDrawnBatches(1, fan.size());
}

bool scissorBoxOf(const Mat4& transform, const Rect& rect, int box[4]) {
    GLView* view = Director::getInstance()->getOpenGLView();
    if (!view) return false;
    // The box is taken around all four transformed corners, so a rotated or flipped rectangle
    // still gets an upright box with positive extents.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    const Vec3 corners[4] = {{rect.getMinX(), rect.getMinY(), 0}, {rect.getMaxX(), rect.getMinY(), 0},
                             {rect.getMinX(), rect.getMaxY(), 0}, {rect.getMaxX(), rect.getMaxY(), 0}};
    for (const Vec3& c : corners) {
        const Vec3 p = transform.transformPoint(c);
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // Design points -> framebuffer pixels (the viewport rectangle is in window pixels,
    // origin top left; the framebuffer may be larger on a zoomed window).
    const Rect& vp = view->getViewPortRect();
    float fbScale = 1.0f;
    // fbScale is the ratio of framebuffer width to frame width; a frame 800 wide with a
    // framebuffer 1600 wide gives 2. It stays 1 for other views or a zero-width frame.
    if (auto* impl = dynamic_cast<GLViewImpl*>(view); impl && view->getFrameSize().width > 0.0f)
        fbScale = impl->getFramebufferSize().width / view->getFrameSize().width;
    const float frameH = view->getFrameSize().height;
    const float sx = view->getScaleX() * fbScale, sy = view->getScaleY() * fbScale;
    const float left = vp.origin.x * fbScale + x0 * sx;
    // The viewport origin counts from the top, so its bottom edge, counted from the bottom, is
    // frameH - origin.y - height. A frame 600 high with a viewport at y 50, 500 high, gives 50,
    // then times fbScale.
    const float bottom = (frameH - vp.origin.y - vp.size.height) * fbScale + y0 * sy;
    // The origin is rounded down and the size rounded up; a negative size becomes 0.
    box[0] = static_cast<int>(std::floor(left));
    box[1] = static_cast<int>(std::floor(bottom));
    box[2] = std::max(0, static_cast<int>(std::ceil((x1 - x0) * sx)));
    box[3] = std::max(0, static_cast<int>(std::ceil((y1 - y0) * sy)));
    return true;
}

}  // namespace qv::uidraw
