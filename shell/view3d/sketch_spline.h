#pragma once
// The sketch curve of the design view: a smooth line through control points with a small
// disc at every control point that always faces the camera.
//
// SplineDrawNode draws one line strip and a set of filled triangles with the
// position-colour program; SketchSpline owns the curve, resamples it into one polyline per
// segment and fills the node's vertices. Buffers are made at the first draw, so the node can
// be built and filled without a GL context.

#include <vector>

#include "geometry/spline.h"
#include "platform/math/color.h"
#include "platform/math/vec.h"
#include "platform/renderer/blend_func.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"
#include "shell/view3d/draw_node3d.h"

namespace qv {

class Camera;

class SplineDrawNode : public Node {
public:
    // Vertices of one disc: 36 triangles.
    static constexpr int kDiscVertices = 108;

    bool init() override;
    ~SplineDrawNode() override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

    const std::vector<DrawVertex>& getCurveVertices() const { return _curve; }
    const std::vector<DrawVertex>& getPointVertices() const { return _points; }
    const Color4B& getLineColor() const { return _lineColor; }
    const Color4B& getPointColor() const { return _pointColor; }
    bool isDirty() const { return _dirty; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }

protected:
    SplineDrawNode() = default;
    void onDraw(const Mat4& transform);

    bool _dirty = true;
    unsigned _buffers[2] = {0, 0};  // curve, points
    unsigned _generation = 0;
    std::vector<DrawVertex> _curve;
    std::vector<DrawVertex> _points;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _command;
    Color4B _lineColor{255, 200, 0, 255};
    Color4B _pointColor{0, 255, 255, 255};
    Vec2 _unitCircle[36];
};

class SketchSpline : public SplineDrawNode {
public:
    // How the design screen's sketch kinds are drawn. Kinds 0 and 3 are closed polygons of
    // straight lines; 2 is a closed smooth curve; every other kind an open smooth curve.
    static constexpr int kSketchPolygon = 3;
    enum class Shape { Polygon, OpenCurve, ClosedCurve };
    static Shape shapeOfKind(int kind);

    static SketchSpline* create();

    void clearSketch();
    // The polylines from the control points: one per segment.
    void rebuildSketch();
    // Refills the vertices from the polylines and the control points; the discs' radius is
    // discScale times the view factor of the camera.
    void redrawSketch(float discScale, const Color4B& lineColor, const Color4B& pointColor);
    void drawPointDiscs(const Color4B& color, float radius);
    void addPointDisc(float radius, const Vec3& centre, const Color4B& color);

    // The tension of a smooth segment whose straight length is len, with the neighbouring
    // lengths (zero: no neighbour) and the corner angles at both ends (radians, pi: none).
    static float segmentTension(float len, float previous, float next, float startAngle, float endAngle);

    // The camera the discs face and whose distance sizes them; none: discs in the ground
    // plane at the given radius.
    void setCamera(Camera* camera) { _camera = camera; }
    // The factor that keeps the discs' size on screen: the camera's distance from the
    // origin over 1000.
    float viewFactor() const;

    CSpline curve;
    int sketchMode = 102;
    bool hasView = false;
    bool restored = false;
    std::vector<std::vector<Vec3>> polylines;

protected:
    SketchSpline() { curve.kind = CSpline::kClosedCardinal; }
    Camera* _camera = nullptr;
};

}  // namespace qv
