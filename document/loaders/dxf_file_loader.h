#pragma once
// Reads a DXF drawing through dxflib: every line, arc, circle, axis-parallel ellipse,
// polyline and spline becomes a point list (curves sampled at roughly half a drawing unit);
// open pieces of one layer that meet end to end are joined; the drawing is centred and its
// contours are grouped into letters by layer. Drawing units are taken as millimetres.

#include <istream>
#include <string>
#include <vector>

#include <dl_creationadapter.h>

#include "document/loaders/loader_base.h"
#include "platform/math/vec.h"

namespace qv {

// Ends of two pieces closer than this (drawing units, taken as millimetres) are one point:
// exporters write the shared end of a spline and its neighbouring line or polyline through
// different arithmetic, so exact equality would leave real outlines open.
inline constexpr float kDxfJoinTolerance = 0.001f;

// True when two ends are within kDxfJoinTolerance.
bool dxfEndsMeet(const Vec2& a, const Vec2& b);

class DxfFileLoader : public LoaderBase, public DL_CreationAdapter {
public:
    bool load(std::string path) override;
    // Joins, centres and groups the contours. False (and out empty) without any contour.
    bool getOutlines(OutlineSet& out) override;

    // Reads DXF text as load does with the file's text.
    bool loadText(const std::string& text);

    // Joins open contours of one layer whose ends meet (within kDxfJoinTolerance); the
    // shared end point is kept once, and a chain whose ends meet drops its repeated last
    // point. Counts the chains that stay open (of three or more points) and logs them.
    void joinContours();

    void addLine(const DL_LineData& data) override;
    void addArc(const DL_ArcData& data) override;
    void addCircle(const DL_CircleData& data) override;
    void addEllipse(const DL_EllipseData& data) override;
    void addPolyline(const DL_PolylineData& data) override;
    void addVertex(const DL_VertexData& data) override;
    void addSpline(const DL_SplineData& data) override;
    void addControlPoint(const DL_ControlPointData& data) override;
    void addKnot(const DL_KnotData& data) override;
    void endSection() override;
    void endEntity() override;

    // The entity being collected.
    std::vector<Vec2> currentPoints;
    // One layer name per contour of the contour list, in the same order.
    std::vector<std::string> layerNames;
    // Set by joinContours: chains left open, which become outlines closed by the straight
    // line between their ends, and the widest such gap.
    std::size_t openChainsClosed = 0;
    float largestClosingGap = 0.0f;

private:
    // Appends to the current list; false once the loader's point budget is spent.
    bool appendPoint(const Vec2& p);
    // A closed entity (circle, whole ellipse, closed polyline) ends on its first point
    // again, so that the join sees it closed; the join then drops the repeat.
    void closeCurrent();
    // Makes the current list a contour of the given layer.
    void finishCurrent(const std::string& layer);
    // An entity other than a vertex ends a polyline that the file never closed.
    void closeOpenEntity();
    void finishPolyline();
    void finishSpline();
    // The points of a polyline segment's arc from a to b (both left out) for a bulge.
    void appendBulgeArc(const Vec2& a, const Vec2& b, double bulge);

    std::size_t totalPoints_ = 0;
    bool overBudget_ = false;

    // Polyline being read: its vertices arrive one call each until the entity ends.
    bool polylineOpen_ = false;
    bool polylineClosed_ = false;
    std::string polylineLayer_;
    Vec2 polylineFirst_;
    std::size_t polylineVertices_ = 0;
    double lastBulge_ = 0.0;
    Vec2 lastVertex_;

    // Spline being read: degree, control points and knots arrive in separate calls.
    bool splineOpen_ = false;
    bool splineBad_ = false;
    int splineDegree_ = 0;
    bool splineClosed_ = false;
    std::string splineLayer_;
    std::vector<Vec2> splineControl_;
    std::vector<float> splineWeights_;
    std::vector<float> splineKnots_;
};

}  // namespace qv
