/*
 * Draws a sketch curve and its control points from two vertex buffers. SplineDrawNode keeps the
 * line-strip vertices in _curve and the disc triangles in _points. It uploads both only while
 * _dirty is set, and makes new buffers when the GL context generation changes. SketchSpline's
 * rebuildSketch turns curve.points into polylines: straight edges for polygon kinds, and
 * cardinal-spline segments with a tension per segment otherwise. redrawSketch then turns those
 * polylines and the control points into the two vertex lists, so it needs rebuildSketch to have
 * run on the current points.
 */
#include "shell/view3d/sketch_spline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/math/mat4.h"
#include "platform/renderer/gl.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_state.h"
#include "platform/scene/camera.h"

namespace qv {

namespace {

constexpr float kPi = 3.14159265358979f;
// Corners flatter than this (176 degrees) do not raise the tension.
constexpr float kFlatCorner = 3.0717795f;
constexpr int kInitialCapacity = 512;

}  // namespace

bool SplineDrawNode::init() {
    if (!Node::init()) return false;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _curve.reserve(kInitialCapacity);
    _points.reserve(kInitialCapacity);
    // Precomputes 36 unit-circle points at 10-degree steps, and every disc is built from this
    // table.
    for (int i = 0; i < 36; ++i) {
        const float a = static_cast<float>(i * 10) * kPi / 180.0f;
        _unitCircle[i] = Vec2(std::cos(a), std::sin(a));
    }
    _dirty = true;
    return true;
}

SplineDrawNode::~SplineDrawNode() {
    // The buffers are deleted only when GL is available and the context generation matches the one
    // in which they were made.
    if (_generation == gl::contextGeneration() && gl::isAvailable() && _buffers[0]) glDeleteBuffers(2, _buffers);
}

void SplineDrawNode::draw(Renderer& renderer, const Mat4& transform, std::uint32_t) {
    // With no disc vertices nothing is queued, so the curve is not drawn either.
    if (_points.empty()) return;
    _command.init(_globalZOrder, transform, this);
    _command.func = [this, transform] { onDraw(transform); };
    renderer.addCommand(&_command);
}

void SplineDrawNode::onDraw(const Mat4& transform) {
    if (!gl::isAvailable()) return;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_COLOR);
    if (!program || !program->use()) return;
    program->setUniformsForBuiltins(transform);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(3.0f);
    glEnable(GL_BLEND);
    glBlendFunc(_blendFunc.src, _blendFunc.dst);
    // A new GL context makes the old buffer ids meaningless, so they are zeroed and both lists are
    // marked for upload again.
    if (_generation != gl::contextGeneration()) {
        _buffers[0] = _buffers[1] = 0;
        _dirty = true;
    }
    if (_buffers[0] == 0) {
        glGenBuffers(2, _buffers);
        _generation = gl::contextGeneration();
    }
    // All attribute arrays are switched off and only position and colour are switched back on.
    // Each 16-byte vertex holds three floats, then four colour bytes at offset 12.
    for (int i = 0; i < GLProgram::VERTEX_ATTRIB_MAX; ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    auto drawArray = [this](unsigned buffer, const std::vector<DrawVertex>& vertices, GLenum primitive) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Data is sent only when the lists have changed; otherwise the buffer keeps its last
        // upload.
        if (_dirty)
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(DrawVertex)),
                         vertices.data(), GL_STREAM_DRAW);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16,
                              reinterpret_cast<const void*>(12));
        if (!vertices.empty()) glDrawArrays(primitive, 0, static_cast<GLsizei>(vertices.size()));
        gl::addDrawnBatches(1, static_cast<std::uint64_t>(vertices.size()));
    };
    drawArray(_buffers[0], _curve, GL_LINE_STRIP);
    drawArray(_buffers[1], _points, GL_TRIANGLES);
    // _dirty is cleared only after both buffers have had their chance to upload.
    _dirty = false;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glLineWidth(1.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
}

SketchSpline* SketchSpline::create() {
    auto* node = new (std::nothrow) SketchSpline();
    if (node && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

SketchSpline::Shape SketchSpline::shapeOfKind(int kind) {
    // Lines and sketch polygons become straight edges, the closed cardinal kind becomes a closed
    // curve, and every other kind becomes an open curve.
    if (kind == CSpline::kLine || kind == kSketchPolygon) return Shape::Polygon;
    if (kind == CSpline::kClosedCardinal) return Shape::ClosedCurve;
    return Shape::OpenCurve;
}

void SketchSpline::clearSketch() {
    restored = false;
    polylines.clear();
    sketchMode = 102;
    curve.points.clear();
    _curve.clear();
    _points.clear();
    _dirty = true;
}

float SketchSpline::segmentTension(float len, float previous, float next, float startAngle, float endAngle) {
    // A short segment between long ones, or a sharp corner, needs a tighter curve so that
    // it does not overshoot.
    float r = 1.0f;
    // r is the smaller ratio of this segment to a longer neighbour, taken only when it is below
    // 0.9. For example, a 5 mm segment after a 10 mm one gives r = 0.5.
    if (next > 0.0f && len / next < 0.9f) r = len / next;
    if (previous > 0.0f && len / previous < 0.9f && len / previous < r) r = len / previous;
    float a = kFlatCorner;
    if (endAngle < a) a = endAngle;
    if (startAngle < a) a = startAngle;
    // With r = 1 and a nearly flat corner, the tension is close to 0. Both r = 0.5 and a 90-degree
    // corner give 1 - sqrt(sin 45 degrees), about 0.16.
    return std::max(1.0f - std::sqrt(std::sin(r * kPi / 2.0f)), 1.0f - std::sqrt(std::sin(a / 2.0f)));
}

void SketchSpline::rebuildSketch() {
    polylines.clear();
    const std::vector<Vec3>& p = curve.points;
    const int n = static_cast<int>(p.size());
    // Fewer than two points give no polylines, and two points give one straight segment whatever
    // the kind.
    if (n < 2) return;
    if (n == 2) {
        polylines.push_back({p[0], p[1]});
        return;
    }
    const Shape shape = shapeOfKind(curve.kind);
    if (shape == Shape::Polygon) {
        // Polygons close back to the first point, so n points give n edges.
        for (int i = 0; i < n; ++i) polylines.push_back({p[i], p[(i + 1) % n]});
        return;
    }
    const bool closed = shape == Shape::ClosedCurve;
    // The evaluation reads only the cardinal kinds; the sketch's own kinds map onto them here.
    CSpline smooth = curve;
    smooth.kind = closed ? CSpline::kClosedCardinal : CSpline::kOpenCardinal;
    // Closed curves have one segment per point, and open curves have one fewer.
    const int m = closed ? n : n - 1;
    auto segLength = [&](int e) { return p[e].distance(p[(e + 1) % n]); };
    float total = 0.0f;
    for (int e = 0; e < m; ++e) total += segLength(e);
    // When all points coincide, the total would be zero and the step count below would divide by
    // it.
    if (!(total > 0.0f)) total = 1.0f;
    for (int e = 0; e < m; ++e) {
        const float len = segLength(e);
        // Each segment gets 3 steps plus up to 5 per average segment length. For example, with 4
        // segments, one that is a quarter of the total gets 0.25 * 4 * 5 + 3 = 8 steps.
        const int steps = static_cast<int>(len / total * static_cast<float>(m) * 5.0f + 3.0f);
        float next = 0.0f, previous = 0.0f;
        // The ends of an open curve have no neighbour: they get length 0 and a flat angle of pi,
        // so only their other side can tighten them.
        float endAngle = kPi, startAngle = kPi;
        if (e < m - 1) {
            next = p[e + 1].distance(p[(e + 2) % n]);
            endAngle = Vec3::angle(p[e] - p[e + 1], p[(e + 2) % n] - p[e + 1]);
        } else if (closed) {
            next = p[0].distance(p[1]);
            // For the last segment of a closed curve, the far corner is the first point, taken
            // between the last point and the second.
            endAngle = Vec3::angle(p[n - 1] - p[0], p[1] - p[0]);
        }
        if (e > 0) {
            previous = p[e - 1].distance(p[e]);
            startAngle = Vec3::angle(p[e - 1] - p[e], p[(e + 1) % n] - p[e]);
        } else if (closed) {
            previous = p[n - 1].distance(p[0]);
            startAngle = Vec3::angle(p[n - 1] - p[0], p[1] - p[0]);
        }
        const float tension = segmentTension(len, previous, next, startAngle, endAngle);
        std::vector<Vec3> line;
        line.reserve(static_cast<std::size_t>(steps) + 1);
        // There are steps + 1 samples, from t = 0 to t = 1 inclusive, because redrawSketch drops
        // each polyline's last sample except the final one.
        for (int i = 0; i <= steps; ++i)
            line.push_back(pointOnSpline(smooth, e, tension, static_cast<float>(i) / static_cast<float>(steps)));
        polylines.push_back(std::move(line));
    }
}

float SketchSpline::viewFactor() const {
    if (!_camera) return 1.0f;
    // Divides the camera's distance from the world origin by 1000, so discs grow with distance; an
    // eye 2000 away doubles the radius.
    return _camera->getNodeToWorldTransform().getTranslation().length() / 1000.0f;
}

void SketchSpline::redrawSketch(float discScale, const Color4B& lineColor, const Color4B& pointColor) {
    if (curve.points.size() < 2) {
        _points.clear();
        return;
    }
    _lineColor = lineColor;
    _pointColor = pointColor;
    std::size_t curvePoints = 0;
    for (const auto& line : polylines) curvePoints += line.size();
    _curve.clear();
    _curve.reserve(curvePoints);
    _points.clear();
    _points.reserve(curve.points.size() * kDiscVertices);
    // Neighbouring polylines share their end and start point: each is written once so the
    // strip stays continuous.
    for (const auto& line : polylines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i) _curve.push_back(DrawVertex{line[i], lineColor});
    // The final polyline's last point ends the strip.
    if (!polylines.empty() && !polylines.back().empty())
        _curve.push_back(DrawVertex{polylines.back().back(), lineColor});
    drawPointDiscs(pointColor, discScale * viewFactor());
    _dirty = true;
}

void SketchSpline::drawPointDiscs(const Color4B& color, float radius) {
    // Each control point gets 36 triangles, which is 108 vertices.
    _points.clear();
    for (const Vec3& p : curve.points) addPointDisc(radius, p, color);
}

void SketchSpline::addPointDisc(float radius, const Vec3& centre, const Color4B& color) {
    // The camera's own rotation turns the disc from the ground plane to face the viewer.
    Mat4 turn;
    if (_camera) {
        // The inverse view matrix with its translation zeroed keeps only the camera's rotation;
        // without a camera, the disc stays in the x-y plane.
        turn = _camera->getViewMatrix().getInversed();
        turn.m[12] = turn.m[13] = turn.m[14] = 0.0f;
    }
    Vec3 q[36];
    for (int i = 0; i < 36; ++i)
        q[i] = turn.transformVector(Vec3(_unitCircle[i].x * radius, _unitCircle[i].y * radius, 0.0f)) + centre;
    for (int i = 0; i < 36; ++i) {
        // Each triangle joins two neighbouring rim points to the centre, and the modulo closes the
        // disc between point 35 and point 0.
        _points.push_back(DrawVertex{q[i], color});
        _points.push_back(DrawVertex{q[(i + 1) % 36], color});
        _points.push_back(DrawVertex{centre, color});
    }
    _dirty = true;
}

}  // namespace qv
