/*
 * Exercises the 3D draw nodes: the fixed background grid with its coloured axes, rectangles that
 * replace a node's content, the corner and render behaviour of small and empty nodes, and how the
 * vertex array grows, refuses bad sizes and is replaced wholesale.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/scene_graph.h"
#include "shell/view3d/draw_node3d.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

class DrawNode3DTest : public testkit::SceneTest {};

// The layout checked is: vertices 0 to 121 are 61 grey lines along x, 122 to 243 are 61 lines
// along y, and 244 to 249 are the three axes, 250 in all.
TEST_F(DrawNode3DTest, GridHas250VerticesOnATenMillimetrePitchWithColouredAxes) {
    BackGroundDrawNode3d* grid = BackGroundDrawNode3d::create();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->getVertexCount(), 250);
    EXPECT_EQ(grid->getMode(), DrawNode3D::MODE_LINES);
    EXPECT_EQ(grid->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_EQ(grid->getLineWidth(), 1.0f);
    const DrawVertex* v = grid->getVertices();
    std::set<float> ys, xs;
    // Stepping by two visits each line's start, and i + 1 is its end.
    for (int i = 0; i < 244; i += 2) {
        EXPECT_EQ(v[i].color, Color4B(135, 135, 135, 255));
        EXPECT_EQ(v[i + 1].color, Color4B(135, 135, 135, 255));
        EXPECT_EQ(v[i].position.z, 0.0f);
        if (i < 122) {  // lines along x at fixed y
            EXPECT_EQ(v[i].position.y, v[i + 1].position.y);
            EXPECT_EQ(v[i].position.x, -300.0f);
            EXPECT_EQ(v[i + 1].position.x, 300.0f);
            ys.insert(v[i].position.y);
        } else {  // lines along y at fixed x
            EXPECT_EQ(v[i].position.x, v[i + 1].position.x);
            EXPECT_EQ(v[i].position.y, -300.0f);
            EXPECT_EQ(v[i + 1].position.y, 300.0f);
            xs.insert(v[i].position.x);
        }
    }
    ASSERT_EQ(ys.size(), 61u);
    ASSERT_EQ(xs.size(), 61u);
    // The set is sorted, so the y values must run -300, -290 and so on up to 300, 61 values in
    // all.
    float expected = -300.0f;
    for (float y : ys) {
        EXPECT_EQ(y, expected);
        expected += 10.0f;
    }
    EXPECT_EQ(*xs.begin(), -300.0f);
    EXPECT_EQ(*xs.rbegin(), 300.0f);
    // Each axis runs from the origin 300 mm along x, y or z, in red, green and blue.
    const struct {
        Vec3 end;
        Color4B color;
    } axes[3] = {{Vec3(300, 0, 0), Color4B(255, 0, 0, 255)},
                 {Vec3(0, 300, 0), Color4B(0, 255, 0, 255)},
                 {Vec3(0, 0, 300), Color4B(0, 0, 255, 255)}};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(v[244 + 2 * a].position, Vec3());
        EXPECT_EQ(v[245 + 2 * a].position, axes[a].end);
        EXPECT_EQ(v[244 + 2 * a].color, axes[a].color);
        EXPECT_EQ(v[245 + 2 * a].color, axes[a].color);
    }
}

TEST_F(DrawNode3DTest, DrawRectReplacesTheContent) {
    DrawNode3D* node = DrawNode3D::create(DrawNode3D::MODE_TRIANGLES);
    node->drawLine(Vec3(1, 2, 3), Vec3(4, 5, 6), Color4F(1, 0, 0, 1));
    // The earlier line and this first rectangle are both thrown away by the next drawRect, so only
    // its four vertices and six indices remain.
    node->drawRect(Vec3(0, 0, 5), Vec3(10, 20, 5), Color4B(1, 2, 3, 4));
    node->drawRect(Vec3(-5, -6, 7), Vec3(5, 6, 7), Color4B(9, 9, 9, 255));
    ASSERT_EQ(node->getVertexCount(), 4);
    ASSERT_EQ(node->getIndexCount(), 6);
    const DrawVertex* v = node->getVertices();
    // The rectangle is flattened, so the z of 7 in the corners becomes 0, and the corners go
    // min/min, min/max, max/max, then max/min.
    EXPECT_EQ(v[0].position, Vec3(-5, -6, 0));
    EXPECT_EQ(v[1].position, Vec3(-5, 6, 0));
    EXPECT_EQ(v[2].position, Vec3(5, 6, 0));
    EXPECT_EQ(v[3].position, Vec3(5, -6, 0));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].color, Color4B(9, 9, 9, 255));
    // Two triangles over the four corners: 1-0-2 and 0-3-2.
    const std::uint32_t expected[6] = {1, 0, 2, 0, 3, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(node->getIndices()[i], expected[i]);
    const auto corners = node->getRectCorners();
    EXPECT_EQ(corners.first, Vec3(-5, -6, 0));
    EXPECT_EQ(corners.second, Vec3(5, 6, 0));
    EXPECT_TRUE(node->isDirty());

    // The new colour is checked on the last vertex.
    node->setVertexColor(Color4B(7, 7, 7, 7));
    EXPECT_EQ(node->getVertices()[3].color, Color4B(7, 7, 7, 7));
}

TEST_F(DrawNode3DTest, SmallNodesGiveZeroCornersAndEmptyNodesQueueNothing) {
    DrawNode3D* node = DrawNode3D::create(DrawNode3D::MODE_LINE_STRIP);
    node->drawLine(Vec3(1, 1, 1), Vec3(2, 2, 2), Color4F(0.5f, 0.5f, 0.5f, 1.0f));
    // Two vertices are too few for a rectangle, so the corners come back as two zero vectors.
    EXPECT_EQ(node->getRectCorners(), std::make_pair(Vec3(), Vec3()));
    // 0.5 of 255 is 127.5, which lands on 128.
    EXPECT_EQ(node->getVertices()[0].color, Color4B(128, 128, 128, 255));

    Scene* scene = Scene::create();
    DrawNode3D* empty = DrawNode3D::create(DrawNode3D::MODE_LINES);
    empty->setName("empty");
    node->setName("strip");
    scene->addChild(empty);
    scene->addChild(node);
    testkit::runScene(scene);
    const auto& records = Director::getInstance()->getRenderer()->getFrameRecords();
    // The empty node records no render command, so only the strip appears in the frame.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].nodeName, "strip");
    EXPECT_EQ(records[0].type, RenderCommand::Type::CUSTOM);

    // Owners clear a node by zeroing its counts.
    node->setVertexCount(0);
    node->setIndexCount(0);
    node->setDirty(true);
    // Once the counts are zeroed and the node is marked dirty, the next frame records nothing for
    // it.
    testkit::stepFrames(1);
    EXPECT_TRUE(Director::getInstance()->getRenderer()->getFrameRecords().empty());
}

TEST_F(DrawNode3DTest, ArraysGrowByAtLeastDoublingAndKeepTheirContent) {
    DrawNode3D* node = DrawNode3D::create(DrawNode3D::MODE_LINES);
    EXPECT_EQ(node->getVertexCapacity(), 512);
    for (int i = 0; i < 300; ++i)
        node->drawLine(Vec3(static_cast<float>(i), 0, 0), Vec3(0, static_cast<float>(i), 0), Color4F(1, 1, 1, 1));
    EXPECT_EQ(node->getVertexCount(), 600);
    // 600 vertices exceed the initial 512, so the capacity doubles once to 1024. Vertex 598 is the
    // start of the last line, where i = 299.
    EXPECT_EQ(node->getVertexCapacity(), 1024);
    EXPECT_EQ(node->getVertices()[598].position, Vec3(299, 0, 0));
    EXPECT_TRUE(node->ensureVertexCapacity(5000));
    EXPECT_EQ(node->getVertexCapacity(), 1024 + 5000);  // grown by n, the larger
    // A negative request and one at the int maximum are both refused and leave the count of 600
    // untouched.
    EXPECT_FALSE(node->ensureVertexCapacity(-1));
    EXPECT_FALSE(node->ensureVertexCapacity(0x7fffffff));
    EXPECT_EQ(node->getVertexCount(), 600);

    std::vector<DrawVertex> replacement(3, DrawVertex{Vec3(1, 2, 3), Color4B(4, 5, 6, 7)});
    EXPECT_TRUE(node->setVertices(replacement.data(), 3));
    EXPECT_EQ(node->getVertexCount(), 3);
    // A null source fails and keeps the three vertices just set.
    EXPECT_FALSE(node->setVertices(nullptr, 2));
    EXPECT_EQ(node->getVertexCount(), 3);
}

}  // namespace
}  // namespace qv
