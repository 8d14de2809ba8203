/*
 * Tests SketchSpline, a node that turns control points and a curve kind into polylines in
 * rebuildSketch, then has redrawSketch write those polylines and one disc per control point into
 * vertex arrays for drawing. The fixture's sketch helper fills curve.points and curve.kind before
 * it rebuilds, so each test starts from polylines derived from exactly those inputs. The cases
 * cover polyline counts per kind, step counts that follow segment length, segment tension, vertex
 * writing, discs facing the camera, and a draw that queues a command only after a redraw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shell/view3d/sketch_spline.h"
#include "testkit/expect_near.h"
#include "testkit/scene_kit.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

// Float pi, for the corner angles passed to segmentTension.
constexpr float kPi = 3.14159265f;

class SketchSplineTest : public testkit::SceneTest {
protected:
    // The polylines are derived only in rebuildSketch, so it must run after points and kind are
    // set; changing curve later leaves polylines stale until the next rebuild.
    SketchSpline* sketch(std::vector<Vec3> points, int kind) {
        SketchSpline* node = SketchSpline::create();
        node->curve.points = std::move(points);
        node->curve.kind = kind;
        node->rebuildSketch();
        return node;
    }
};

// kSquare serves as a closed four-point shape and kTriangle as a three-point shape, drawn closed
// or open depending on the kind.
const std::vector<Vec3> kSquare = {Vec3(0, 0, 0), Vec3(40, 0, 0), Vec3(40, 40, 0), Vec3(0, 40, 0)};
const std::vector<Vec3> kTriangle = {Vec3(0, 0, 0), Vec3(60, 0, 0), Vec3(20, 30, 0)};

// Polyline e runs from point e to point e + 1. With three points, the closed kind 2 gives 3
// polylines and the open kind 1 gives 2. Kind 5 draws open as well. Kinds 3 and 0 give straight
// two-point lines. One point gives nothing, and two points give a single straight line whatever
// the kind.
TEST_F(SketchSplineTest, PolylinesByPointCountAndKind) {
    const struct {
        const char* what;
        std::vector<Vec3> points;
        int kind;
        std::size_t polylines;
        bool straight;  // every polyline is just its two ends
        bool closed;    // the last polyline ends at the first point
    } rows[] = {
        {"one point", {Vec3(1, 2, 0)}, 2, 0, false, false},
        {"two points, closed kind", {Vec3(0, 0, 0), Vec3(10, 0, 0)}, 2, 1, true, false},
        {"two points, polygon kind", {Vec3(0, 0, 0), Vec3(10, 0, 0)}, 3, 1, true, false},
        {"closed curve", kTriangle, 2, 3, false, true},
        {"open curve", kTriangle, 1, 2, false, false},
        {"arc kind draws open", kTriangle, 5, 2, false, false},
        {"polygon kind", kSquare, 3, 4, true, true},
        {"straight kind", kSquare, 0, 4, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SketchSpline* node = sketch(row.points, row.kind);
        // ASSERT stops the row when the count is wrong, before the loop indexes row.points with e.
        ASSERT_EQ(node->polylines.size(), row.polylines);
        for (std::size_t e = 0; e < node->polylines.size(); ++e) {
            const auto& line = node->polylines[e];
            if (row.straight) ASSERT_EQ(line.size(), 2u);
            else EXPECT_GE(line.size(), 4u);  // at least 3 steps
            // The curve runs through its control points in order.
            testkit::expectNear(line.front(), row.points[e], 1e-4f);
            // The modulo sends the last polyline of a closed shape back to point 0. Open rows have
            // n - 1 polylines, so e + 1 never reaches n for them.
            testkit::expectNear(line.back(), row.points[(e + 1) % row.points.size()], 1e-4f);
        }
        if (row.closed) testkit::expectNear(node->polylines.back().back(), row.points.front(), 1e-4f);
    }
}

// The factor 120 is the total length, 100 + 20. The 100 mm side expects int(100/120 × 2 × 5 + 3) +
// 1 = int(11.33) + 1 = 12 vertices, and the 20 mm side int(4.67) + 1 = 5 vertices.
TEST_F(SketchSplineTest, LongerSegmentsGetMoreSteps) {
    // Three equal steps over a 100 mm and a 20 mm side: int(len / L x m x 5 + 3) points - 1.
    SketchSpline* node = sketch({Vec3(0, 0, 0), Vec3(100, 0, 0), Vec3(100, 20, 0)}, 1);
    ASSERT_EQ(node->polylines.size(), 2u);
    EXPECT_EQ(node->polylines[0].size(), static_cast<std::size_t>(int(100.0f / 120.0f * 2 * 5 + 3) + 1));
    EXPECT_EQ(node->polylines[1].size(), static_cast<std::size_t>(int(20.0f / 120.0f * 2 * 5 + 3) + 1));
}

// Expected values follow 1 - sqrt(sin(a / 2)). Equal neighbours at right angles give 1 -
// sqrt(sin(π/4)) = 1 - 0.841 = 0.159. A straight corner is capped at 3.0717795 rad. A segment
// shorter than a neighbour scales the angle by the smaller length ratio: 3 against 10 and 5 gives
// 0.3, not 0.6. A neighbour of length 0 does not lower it, and a ratio of 0.95 leaves only the
// cap. The sharper of the two end angles is the one used.
TEST_F(SketchSplineTest, TensionRisesForShortSegmentsAndSharpCorners) {
    const struct {
        const char* what;
        float len, previous, next, startAngle, endAngle, tension;
    } rows[] = {
        {"equal neighbours at right angles", 10, 10, 10, kPi / 2, kPi / 2, 0.159f},
        {"straight on: the 176 degree floor", 10, 10, 10, kPi, kPi, 1 - std::sqrt(std::sin(3.0717795f / 2))},
        {"half as long as the next", 5, 0, 10, kPi, kPi, 1 - std::sqrt(std::sin(0.5f * kPi / 2))},
        {"shorter than the previous counts too", 3, 10, 5, kPi, kPi, 1 - std::sqrt(std::sin(0.3f * kPi / 2))},
        {"nine tenths or more is no neighbour effect", 9.5f, 10, 10, kPi, kPi, 1 - std::sqrt(std::sin(3.0717795f / 2))},
        {"a sharp corner at either end", 10, 10, 10, kPi, kPi / 6, 1 - std::sqrt(std::sin(kPi / 12))},
    };
    for (const auto& row : rows) {
        // segmentTension is static, so it is called with raw lengths and angles, without a node.
        EXPECT_NEAR(SketchSpline::segmentTension(row.len, row.previous, row.next, row.startAngle, row.endAngle),
                    row.tension, 1e-3f)
            << row.what;
    }
}

// Each polyline's first vertex repeats the previous polyline's last one, so the curve vertices
// number 1 plus the sum of (size - 1). The point vertices hold one disc of kDiscVertices per
// control point.
TEST_F(SketchSplineTest, RedrawWritesEachCurvePointOnceAndADiscPerControlPoint) {
    SketchSpline* node = sketch(kTriangle, 2);
    node->redrawSketch(10.0f, Color4B(31, 162, 255, 255), Color4B(0, 131, 224, 255));
    // The 1 counts the very first vertex of the first polyline; each polyline then adds only its
    // new vertices.
    std::size_t expected = 1;
    for (const auto& line : node->polylines) expected += line.size() - 1;
    ASSERT_EQ(node->getCurveVertices().size(), expected);
    EXPECT_EQ(node->getPointVertices().size(), 3u * SplineDrawNode::kDiscVertices);
    EXPECT_EQ(node->getCurveVertices().front().color, Color4B(31, 162, 255, 255));
    EXPECT_EQ(node->getPointVertices().back().color, Color4B(0, 131, 224, 255));
    // Redrawing marks the node dirty so that the new vertices get uploaded.
    EXPECT_TRUE(node->isDirty());
    // Consecutive curve vertices never repeat a point: shared segment ends are written once.
    for (std::size_t i = 1; i < node->getCurveVertices().size(); ++i)
        EXPECT_GT(node->getCurveVertices()[i].position.distance(node->getCurveVertices()[i - 1].position), 1e-4f);

    // Fewer than two control points: nothing to draw, the curve vertices left alone.
    node->curve.points.resize(1);
    // With a single control point, redrawing empties the disc vertices.
    node->redrawSketch(10.0f, Color4B::RED, Color4B::RED);
    EXPECT_TRUE(node->getPointVertices().empty());

    // clearSketch empties the points, polylines and curve vertices, sets sketchMode to 102 and
    // clears restored.
    node->clearSketch();
    EXPECT_TRUE(node->curve.points.empty());
    EXPECT_TRUE(node->polylines.empty());
    EXPECT_TRUE(node->getCurveVertices().empty());
    EXPECT_EQ(node->sketchMode, 102);
    EXPECT_FALSE(node->restored);
}

// The expected disc radius is 10 × eye distance / 1000. For the eye (0, -300, 400) the distance is
// 500, so the radius is 5. Every third vertex lies on the rim, perpendicular to the viewing
// direction, and the vertex two places after it is the disc's centre.
TEST_F(SketchSplineTest, DiscsFaceTheCameraAndKeepTheirSizeOnScreen) {
    for (const Vec3& eye : {Vec3(0, -300, 400), Vec3(250, 80, 120)}) {
        Scene* scene = Scene::create();
        testkit::TestViewScene* view = testkit::TestViewScene::create(eye, Vec3());
        scene->addChild(view);
        testkit::runScene(scene);
        SketchSpline* node = sketch(kSquare, 2);
        node->setCamera(view->camera());
        node->redrawSketch(10.0f, Color4B::WHITE, Color4B::BLUE);
        const float radius = 10.0f * eye.length() / 1000.0f;
        const Vec3 forward = (Vec3() - eye).getNormalized();
        const auto& v = node->getPointVertices();
        ASSERT_EQ(v.size(), 4u * SplineDrawNode::kDiscVertices);
        for (std::size_t d = 0; d < 4; ++d) {
            const Vec3 centre = kSquare[d];
            for (std::size_t i = 0; i < SplineDrawNode::kDiscVertices; i += 3) {
                const Vec3 rim = v[d * SplineDrawNode::kDiscVertices + i].position - centre;
                EXPECT_NEAR(rim.length(), radius, 1e-3f);
                EXPECT_NEAR(rim.dot(forward) / radius, 0.0f, 1e-3f);  // across the view
                EXPECT_EQ(v[d * SplineDrawNode::kDiscVertices + i + 2].position, centre);
            }
        }
        // The director is reset for each eye so that the next scene starts with no leftover camera
        // or nodes.
        testkit::resetDirector();
    }
}

// Before redrawSketch there are no vertices, and draw queues no render command. After it, draw
// queues exactly one.
TEST_F(SketchSplineTest, DrawsOnlyWithPoints) {
    SketchSpline* node = sketch(kTriangle, 2);
    Renderer renderer;
    node->draw(renderer, Mat4(), 0);
    EXPECT_EQ(renderer.getPendingCommandCount(), 0u);
    node->redrawSketch(10.0f, Color4B::WHITE, Color4B::BLUE);
    node->draw(renderer, Mat4(), 0);
    EXPECT_EQ(renderer.getPendingCommandCount(), 1u);
}

}  // namespace
}  // namespace qv
