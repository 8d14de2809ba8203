/*
 * Tests the preview side of slicing. addPreviewSegment turns two consecutive points into a
 * box-shaped segment and decides when to skip it. GcodeModel::prepare trims layers that are travel
 * only and splits paths without markers by height, and splitPathByHeight reports those steps.
 * GcodeDrawNode builds vertices and indices from a prepared model, with a colour per extruder and
 * outward normals. The model is prepared on a worker thread and handed over whole; the draw nodes
 * are created on the test thread.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "gcode_fixture.h"
#include "platform/base/ref.h"
#include "platform/scene/node.h"
#include "slicing/gcode_draw_node.h"
#include "slicing/gcode_model.h"

namespace qv {
namespace {

using slicingtest::point;

// E for a line of width w over d mm at height h: w d h / (pi 0.875²).
double eFor(float w, float d, float h) { return w * d * h / (3.14159265358979 * 0.875 * 0.875); }

// A tolerance of 1e-4 is used because box edges such as 10 + 0.2 come out of float arithmetic.
void expectBox(const AABB& box, const Vec3& mn, const Vec3& mx) {
    EXPECT_NEAR(box._min.x, mn.x, 1e-4f);
    EXPECT_NEAR(box._min.y, mn.y, 1e-4f);
    EXPECT_NEAR(box._min.z, mn.z, 1e-4f);
    EXPECT_NEAR(box._max.x, mx.x, 1e-4f);
    EXPECT_NEAR(box._max.y, mx.y, 1e-4f);
    EXPECT_NEAR(box._max.z, mx.z, 1e-4f);
}

// The width follows from E. For example, E = eFor(0.4, 10, 0.2) gives a width of 0.4. The box then
// reaches w/2 to each side and past each end, and goes down h from the points' z.
TEST(PreviewSegments, BoxesRunHalfAWidthPastBothEnds) {
    struct Case {
        const char* name;
        GcodePoint a, b;
        float h;
        Vec3 min, max;
    };
    const std::vector<Case> cases = {
        // 0.4 wide, 0.2 high, from x -0.2 to 10.2; the bottom stops at the bed.
        {"along +x on the first layer", point(0, 0, 0.2f, 0), point(10, 0, 0.2f, eFor(0.4f, 10, 0.2f)), 0.2f,
         {-0.2f, -0.2f, 0.0f}, {10.2f, 0.2f, 0.2f}},
        // Turned a quarter about z: x and y of the box swap.
        {"along +y higher up", point(5, 0, 1.0f, 2), point(5, 10, 1.0f, 2 + eFor(0.5f, 10, 0.25f)), 0.25f,
         {4.75f, -0.25f, 0.75f}, {5.25f, 10.25f, 1.0f}},
        {"backwards along -x", point(10, 3, 0.4f, 0), point(0, 3, 0.4f, eFor(0.4f, 10, 0.2f)), 0.2f,
         {-0.2f, 2.8f, 0.2f}, {10.2f, 3.2f, 0.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcodePreviewMesh mesh;
        PreviewSegmentGroup group;
        addPreviewSegment(c.a, c.b, c.h, mesh, group);
        ASSERT_EQ(group.segments.size(), 1u);
        EXPECT_FALSE(mesh.allTravel);
        // The segment went into group, not mesh, so the group is pushed into mesh.groups before
        // bounds() is read.
        mesh.groups.push_back(group);
        expectBox(mesh.bounds(), c.min, c.max);
    }
}

// A kept segment lands in group.segments, and a rejected one raises mesh.skippedSegments.
// allTravel stays true until a segment is kept or counted as drawn. A zero-length step moves
// neither count, and neither does a step between support and model. A support-only step clears
// allTravel without being kept.
TEST(PreviewSegments, SkipRules) {
    struct Case {
        const char* name;
        GcodePoint a, b;
        int drawn, skipped;
        bool allTravel;
    };
    const double e = eFor(0.4f, 10, 0.2f);
    const std::vector<Case> cases = {
        {"travel", point(0, 0, 0.2f, 3), point(10, 0, 0.2f, 3), 0, 1, true},
        {"retraction", point(0, 0, 0.2f, 3), point(10, 0, 0.2f, 2.5), 0, 1, true},
        {"extruder change", point(0, 0, 0.2f, 0), point(10, 0, 0.2f, e, 1200, kExtruder1Code), 0, 1, true},
        {"extrusion in place (wider than 10x its length)", point(0, 0, 0.2f, 0), point(0.01f, 0, 0.2f, 1), 0, 1,
         true},
        {"same place: nothing recorded", point(1, 1, 0.2f, 0), point(1, 1, 0.2f, 1), 0, 0, true},
        {"support: counts as drawn but is not kept", point(0, 0, 0.2f, 0, 1200, 2, 0),
         point(10, 0, 0.2f, e, 1200, 2, 0), 0, 0, false},
        {"into or out of support: not considered", point(0, 0, 0.2f, 0, 1200, 2, 0), point(10, 0, 0.2f, e), 0, 0,
         true},
        {"extruder 1 line", point(0, 0, 0.2f, 0, 1200, 1), point(10, 0, 0.2f, e, 1200, 1), 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GcodePreviewMesh mesh;
        PreviewSegmentGroup group;
        addPreviewSegment(c.a, c.b, 0.2f, mesh, group);
        EXPECT_EQ(static_cast<int>(group.segments.size()), c.drawn);
        EXPECT_EQ(mesh.skippedSegments, c.skipped);
        EXPECT_EQ(mesh.allTravel, c.allTravel);
    }
}

TEST(PreviewSegments, ThinLinesAreOneAndAHalfTimesAsWideAsHigh) {
    // Below 0.001 mm of line height the width comes from the volume alone: w = 1.5 h' and
    // v = w h' d, so v = 0.6 mm³ over 10 mm gives h' = 0.2 and w = 0.3.
    GcodePreviewMesh mesh;
    PreviewSegmentGroup group;
    // Giving E as 0.6 / kFilamentCrossSection makes the segment volume exactly 0.6 mm³, and a line
    // height of 0 selects the thin-line rule.
    addPreviewSegment(point(0, 0, 1, 0), point(10, 0, 1, 0.6 / kFilamentCrossSection), 0.0f, mesh, group);
    ASSERT_EQ(group.segments.size(), 1u);
    EXPECT_NEAR(group.segments[0].width, 0.3f, 1e-5f);
}

// Five points go around a 10 mm square and close at the start, which makes four segments. e is
// advanced in place, so successive squares keep one rising extrusion total and no step reads as a
// retraction.
GcodePointList square(float z, double& e, std::uint8_t code = kExtruder0Code) {
    GcodePointList pts;
    const float xs[5] = {0, 10, 10, 0, 0}, ys[5] = {0, 0, 10, 10, 0};
    for (int i = 0; i < 5; ++i) {
        if (i > 0) e += eFor(0.4f, 10, 0.2f);
        pts.push_back(point(xs[i], ys[i], z, e, 1800, code));
    }
    return pts;
}

// Of the six layers, the leading and trailing travel layers and the empty layer are gone. The
// travel layer between two drawn layers stays.
TEST(GcodeModelLayers, TravelLayersAreTrimmedAtBothEndsOnly) {
    double e = 0;
    auto travel = [](float z) {
        return GcodeLayer{GcodePath{0.2f, {point(0, 0, z, 0), point(50, 50, z, 0)}}};
    };
    std::vector<GcodeLayer> layers = {travel(0.2f), GcodeLayer{GcodePath{0.2f, square(0.2f, e)}}, travel(0.4f),
                                      GcodeLayer{}, GcodeLayer{GcodePath{0.2f, square(0.4f, e)}}, travel(0.6f)};
    GcodeModel model("x.g");
    ASSERT_EQ(model.prepare(layers), 0);
    ASSERT_EQ(model.layerCount(), 3);  // drawn, travel kept in the middle, drawn
    EXPECT_FALSE(model.meshes()[0]->allTravel);
    EXPECT_TRUE(model.meshes()[1]->allTravel);
    // The four sides of the first square.
    EXPECT_EQ(model.meshes()[0]->drawnSegments(), 4u);
    ASSERT_NE(model.estimate(), nullptr);
    EXPECT_GT(model.estimate()->minutes, 0.0f);
    // Only drawn segments count toward the bounds. The travel moves out to (50, 50) leave the box
    // at 10 mm plus half the 0.4 width.
    expectBox(model.bounds(), {-0.2f, -0.2f, 0.0f}, {10.2f, 10.2f, 0.4f});
}

TEST(GcodeModelLayers, APathWithoutMarkersIsSplitByHeight) {
    struct Case {
        const char* name;
        std::vector<float> zs;  // one square per entry, in order
        int layers;
    };
    const std::vector<Case> cases = {
        {"one layer per height", {0.2f, 0.4f, 0.6f, 0.8f}, 4},
        {"a step of more than 1 mm makes no layer of its own", {0.2f, 1.5f, 1.7f}, 2},
        {"a change below 0.0001 mm is the same layer", {0.2f, 0.20005f, 0.4f}, 2},
        // 0.6f - 0.4f and 0.4f - 0.2f differ in the last bit: still equal steps.
        {"equal steps of float heights stay apart", {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}, 5},
        {"a second layer of another thickness joins the first", {0.2f, 0.5f, 0.7f, 0.9f, 1.1f}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double e = 0;
        // The path opens with a copy of the first square's first point, a zero-length step.
        GcodePath path{0.2f, {point(0, 0, c.zs[0], 0)}};
        for (float z : c.zs) {
            auto sq = square(z, e);
            path.points.insert(path.points.end(), sq.begin(), sq.end());
        }
        GcodeModel model("x.g");
        model.prepare({GcodeLayer{path}});
        EXPECT_EQ(model.layerCount(), c.layers);
    }
}

TEST(GcodeModelLayers, SplitLayersCarryTheirHeightSteps) {
    double e = 0;
    GcodePath path{0.2f, {}};
    for (float z : {0.3f, 0.5f, 0.7f}) {
        auto sq = square(z, e);
        path.points.insert(path.points.end(), sq.begin(), sq.end());
    }
    float base = 0;
    std::size_t tail = 0;
    const auto layers = splitPathByHeight(path, base, tail);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_FLOAT_EQ(layers[0][0].lineHeight, 0.3f);
    // The step from 0.3 to 0.5, which floats make only nearly 0.2.
    EXPECT_NEAR(layers[1][0].lineHeight, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(base, 0.5f);
    EXPECT_EQ(tail, 10u);  // the last square is the tail
}

TEST(GcodeDrawNodes, OneNodePerLayerWithColoursAndTurnedNormals) {
    double e = 0;
    std::vector<GcodeLayer> layers = {GcodeLayer{GcodePath{0.2f, square(0.2f, e)}},
                                      GcodeLayer{GcodePath{0.2f, square(0.4f, e, kExtruder1Code)}}};
    // The model is prepared on a worker and handed over; the nodes are made here.
    auto future = std::async(std::launch::async, [layers] {
        auto model = std::make_unique<GcodeModel>("x.g");
        model->prepare(layers);
        return model;
    });
    std::unique_ptr<GcodeModel> model = future.get();
    // This retain is balanced by the release before the pool is cleared at the end.
    Node* parent = Node::create();
    parent->retain();
    model->attachDrawNode(parent);
    // There is one child per layer, tagged 0 and 1 in layer order.
    ASSERT_EQ(parent->getChildrenCount(), 2u);
    for (int tag = 0; tag < 2; ++tag) {
        auto* node = dynamic_cast<graph::GcodeDrawNode*>(parent->getChildByTag(tag));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getCameraMask(), 2);
        // Each square has four segments, each with 8 vertices and 24 indices.
        EXPECT_EQ(node->getVertexCount(), 4 * 8);
        EXPECT_EQ(node->getIndexCount(), 4 * 24);
        // The extruder-0 layer and the extruder-1 layer expect different colours.
        const Color4B want = tag == 0 ? Color4B(80, 200, 100, 255) : Color4B(20, 125, 255, 255);
        const graph::GcodeVertex* v = node->getVertices();
        EXPECT_EQ(v[0].color.r, want.r);
        EXPECT_EQ(v[0].color.g, want.g);
        EXPECT_EQ(v[0].color.b, want.b);
        // The second segment runs along +y: its -y side faces +x once turned.
        const graph::GcodeVertex& side = v[8 + 0];
        EXPECT_NEAR(side.normal.x, 1.0f, 1e-6f);
        EXPECT_NEAR(side.normal.y, 0.0f, 1e-6f);
        // Every triangle ends on a corner that carries its outward normal.
        for (int t = 0; t < node->getIndexCount() / 3; ++t) {
            const auto* idx = node->getIndices() + 3 * t;
            const Vec3 a = v[idx[0]].position, b = v[idx[1]].position, c = v[idx[2]].position;
            // The cross product of the winding gives the face direction. A positive dot product
            // with the third corner's normal shows that winding and normal agree.
            const Vec3 n = Vec3::cross(b - a, c - a);
            const Vec3 flat = v[idx[2]].normal;
            EXPECT_GT(n.dot(flat), 0.0f) << "triangle " << t;
            EXPECT_LT(idx[2], static_cast<std::uint32_t>(node->getVertexCount()));
        }
    }
    parent->release();
    AutoreleasePool::getInstance().clear();
}

TEST(GcodeDrawNodes, ALayerWithNothingDrawnMakesAnEmptyNode) {
    GcodePreviewMesh mesh;
    mesh.skippedSegments = 5;
    // A mesh whose segments were all skipped still yields a node, just an empty one.
    auto* node = graph::GcodeDrawNode::create(mesh);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getVertexCount(), 0);
    EXPECT_EQ(node->getIndexCount(), 0);
    AutoreleasePool::getInstance().clear();
}

}  // namespace
}  // namespace qv
