/*
 * Builds Sprite3D models from hand-made mesh data and checks what reaches the renderer: the mesh
 * layout, boxes and height range, refills through updateBufData, which indices may draw, the
 * uniforms and queue group set by Mesh::draw, lights gathered by a running scene, culling by the
 * camera's view, command order around a RenderTexture, and camera projection. The helpers
 * triangles and fill make the data, and each test builds its own. initFrom turns that data into a
 * sprite with one mesh, whose commands are then checked through the renderer's pending count and
 * frame records.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/3d/light.h"
#include "platform/3d/mesh.h"
#include "platform/3d/mesh_vertex_data.h"
#include "platform/3d/sprite3d.h"
#include "platform/renderer/gl_program.h"
#include "platform/renderer/gl_program_state.h"
#include "platform/renderer/render_texture.h"
#include "platform/scene_graph.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

// Flat-shaded triangles as mesh data with node and material data.
struct Data {
    MeshDatas meshes;
    // Left empty by fill, so the sprites here are built without material data.
    MaterialDatas materials;
    NodeDatas nodes;
};

// Each corner becomes six floats, its position and then the normal (0, 0, 1). The indices 0 to n-1
// make each run of three corners a triangle, all in one sub-mesh.
MeshData* triangles(const std::vector<Vec3>& corners) {
    auto* mesh = new MeshData();
    AABB box;
    for (const Vec3& p : corners) {
        mesh->vertex.insert(mesh->vertex.end(), {p.x, p.y, p.z, 0.0f, 0.0f, 1.0f});
        // The default box starts empty, so the first corner sets both of its corners.
        box.updateMinMax(&p, 1);
    }
    IndexArray indices(corners.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
    mesh->subMeshIndices.push_back(indices);
    mesh->subMeshIds.push_back("");
    mesh->subMeshAABB.push_back(box);
    // Two attributes of three components in 12 bytes each, which makes the 24-byte vertex checked
    // below.
    mesh->attribs.push_back({3, 0x1406, GLProgram::VERTEX_ATTRIB_POSITION, 12});
    mesh->attribs.push_back({3, 0x1406, GLProgram::VERTEX_ATTRIB_NORMAL, 12});
    return mesh;
}

void fill(Data& d, const std::vector<Vec3>& corners) {
    d.meshes.meshDatas.push_back(triangles(corners));
    auto* node = new NodeData();
    node->modelParts.push_back(new ModelData());
    d.nodes.nodes.push_back(node);
}

// Two triangles: one flat at z 2 and one spanning z 7 to 12, so the box runs from (0, 0, 2) to
// (10, 10, 12).
const std::vector<Vec3> kTwoTriangles = {{0, 0, 2}, {10, 0, 2}, {0, 10, 2}, {0, 0, 12}, {10, 0, 12}, {0, 10, 7}};

class Render3D : public testkit::SceneTest {};

TEST_F(Render3D, SpriteFromDataHasOneMeshWithItsBoxAndHeightRange) {
    Data d;
    fill(d, kTwoTriangles);
    Sprite3D* sprite = Sprite3D::create();
    ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
    ASSERT_EQ(sprite->getMeshCount(), 1u);
    Mesh* mesh = sprite->getMesh();
    // Six corners give six 32-bit indices, and six 4-byte floats give 24 bytes per vertex.
    EXPECT_EQ(mesh->getIndexCount(), 6u);
    EXPECT_EQ(mesh->getVertexSizeInBytes(), 24);
    EXPECT_EQ(mesh->getIndexFormat(), 0x1405u);  // GL_UNSIGNED_INT: 32-bit indices
    EXPECT_EQ(mesh->getAABB()._min, Vec3(0, 0, 2));
    EXPECT_EQ(mesh->getAABB()._max, Vec3(10, 10, 12));
    EXPECT_EQ(mesh->getMeshIndexData()->getMinZ(), 2.0f);
    EXPECT_EQ(mesh->getMeshIndexData()->getMaxZ(), 12.0f);
    EXPECT_NE(mesh->getGLProgramState(), nullptr);

    // The sprite's box follows its transform.
    sprite->setPosition3D(Vec3(100, 0, 0));
    // Moving by 100 along x shifts the box; the 2-D bounding box drops z and stays 10 by 10, now
    // at (100, 0).
    EXPECT_EQ(sprite->getAABB()._min, Vec3(100, 0, 2));
    const Rect box = sprite->getBoundingBox();
    EXPECT_EQ(box.origin, Vec2(100, 0));
    EXPECT_EQ(box.size, Size(10, 10));

    // A model part that names a sub-mesh nobody has fails the build.
    Data bad;
    fill(bad, kTwoTriangles);
    bad.nodes.nodes[0]->modelParts[0]->subMeshId = "missing";
    Sprite3D* other = Sprite3D::create();
    EXPECT_FALSE(other->initFrom(bad.nodes, bad.meshes, bad.materials));
    EXPECT_EQ(other->getMeshCount(), 0u);
}

TEST_F(Render3D, UpdateBufDataRefillsDataOfTheSameLayoutOnly) {
    Data d;
    fill(d, kTwoTriangles);
    Sprite3D* sprite = Sprite3D::create();
    ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
    MeshVertexData* vertexData = sprite->getMeshVertexDatas().at(0);

    // Three corners with z from -4 to 20 replace the six, and the vertex count, index count and z
    // range follow the refill.
    std::unique_ptr<MeshData> moved(triangles({{0, 0, -4}, {1, 0, 0}, {0, 1, 20}}));
    ASSERT_TRUE(vertexData->updateBufData(*moved));
    EXPECT_EQ(vertexData->getVertexCount(), 3u);
    Mesh* mesh = sprite->getMesh();
    EXPECT_EQ(mesh->getIndexCount(), 3u);
    EXPECT_EQ(mesh->getMeshIndexData()->getMinZ(), -4.0f);
    EXPECT_EQ(mesh->getMeshIndexData()->getMaxZ(), 20.0f);
    mesh->calculateAABB();
    EXPECT_EQ(mesh->getAABB()._max, Vec3(1, 1, 20));

    // Empty index lists keep the indices; a different layout is refused untouched.
    std::unique_ptr<MeshData> sameIndices(triangles({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
    sameIndices->subMeshIndices[0].clear();
    ASSERT_TRUE(vertexData->updateBufData(*sameIndices));
    EXPECT_EQ(mesh->getIndexCount(), 3u);
    std::unique_ptr<MeshData> otherLayout(triangles({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
    // Dropping the normal attribute makes 12-byte vertices, which do not match the mesh's 24, so
    // the refill is refused and the size stays.
    otherLayout->attribs.pop_back();
    EXPECT_FALSE(vertexData->updateBufData(*otherLayout));
    EXPECT_EQ(vertexData->getSizePerVertex(), 24);
}

TEST_F(Render3D, IndicesPastTheLastVertexAreNeverDrawn) {
    // Each case leaves the mesh with indices; only those naming existing vertices draw.
    struct Case {
        const char* what;
        std::size_t vertices;     // of the refill
        bool keepIndices;         // empty index list in the refill: the old ones stay
        std::uint32_t lastIndex;  // of the refill's indices otherwise
        bool drawn;
    };
    // The old indices run up to 5, so a three-vertex refill that keeps them names missing
    // vertices; an index of 3 is one past the last of 0, 1 and 2.
    const Case cases[] = {
        {"same size", 6, true, 0, true},
        {"fewer vertices, old indices kept", 3, true, 0, false},
        {"index names the last vertex", 3, false, 2, true},
        {"index past the last vertex", 3, false, 3, false},
    };
    for (const Case& c : cases) {
        Data d;
        fill(d, kTwoTriangles);
        Sprite3D* sprite = Sprite3D::create();
        ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
        std::unique_ptr<MeshData> refill(
            triangles(std::vector<Vec3>(kTwoTriangles.begin(), kTwoTriangles.begin() + static_cast<long>(c.vertices))));
        if (c.keepIndices) refill->subMeshIndices[0].clear();
        else refill->subMeshIndices[0] = {0, 1, c.lastIndex};
        ASSERT_TRUE(sprite->getMeshVertexDatas()[0]->updateBufData(*refill)) << c.what;
        Renderer queue;
        sprite->visit(queue, Mat4(), 0);
        // Visiting into a fresh queue adds one command when the mesh draws and none when it does
        // not, in line with hasDrawableIndices.
        EXPECT_EQ(queue.getPendingCommandCount(), c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ(sprite->getMesh()->hasDrawableIndices(), c.drawn) << c.what;
    }
}

TEST_F(Render3D, MeshDrawSetsModeColoursAndHeightBands) {
    Data d;
    fill(d, kTwoTriangles);
    Sprite3D* sprite = Sprite3D::create();
    ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
    Mesh* mesh = sprite->getMesh();
    // The NaN height comes back as 1.0, the top; the colours after the first are left
    // default-made.
    float heights[10] = {0.25f, NAN, 1, 1, 1, 1, 1, 1, 1, 1};
    Vec4 colors[10];
    colors[0] = Vec4(1, 0, 0, 1);
    mesh->setLayerHeightColor(heights, colors);
    EXPECT_EQ(mesh->getLayerHeights()[0], 0.25f);
    EXPECT_EQ(mesh->getLayerHeights()[1], 1.0f);  // not a number: the top

    Renderer renderer;
    renderer.beginFrame();
    mesh->draw(&renderer, 0.0f, Mat4(), 0, 0xffff, Vec4(0.2f, 0.4f, 0.6f, 1.0f), false, false, Mesh::MODE_SELECTED);
    const GLProgramState* state = mesh->getGLProgramState();
    EXPECT_EQ(*state->getUniformAs<int>("u_mode"), 2);
    EXPECT_EQ(*state->getUniformAs<int>("u_layerCount"), 10);
    // The second colour is the complement of the passed colour with alpha kept: 1 - 0.2 = 0.8, 1 -
    // 0.4 = 0.6 and 1 - 0.6 = 0.4.
    const Vec4 second = *state->getUniformAs<Vec4>("u_color2");
    EXPECT_FLOAT_EQ(second.x, 0.8f);
    EXPECT_FLOAT_EQ(second.y, 0.6f);
    EXPECT_FLOAT_EQ(second.z, 0.4f);
    EXPECT_EQ(second.w, 1.0f);
    // The height band comes from the mesh's z range: a minimum of 2 and a range of 12 - 2 = 10.
    EXPECT_EQ(*state->getUniformAs<float>("u_layerZMin"), 2.0f);
    EXPECT_EQ(*state->getUniformAs<float>("u_layerZRange"), 10.0f);
    EXPECT_EQ(*state->getUniformAs<int>("u_lit"), 0);
    renderer.render();
    ASSERT_EQ(renderer.getFrameRecords().size(), 1u);
    // With alpha 1 the command goes to the opaque 3-D group and is recorded against the sprite.
    EXPECT_EQ(renderer.getFrameRecords()[0].group, RenderQueueGroup::OPAQUE_3D);
    EXPECT_EQ(renderer.getFrameRecords()[0].node, sprite);

    // Opacity below 1 makes it a transparent 3-D command.
    renderer.beginFrame();
    mesh->draw(&renderer, 0.0f, Mat4(), 0, 0xffff, Vec4(1, 1, 1, 0.5f), false, false);
    renderer.render();
    EXPECT_EQ(renderer.getFrameRecords()[0].group, RenderQueueGroup::TRANSPARENT_3D);
}

TEST_F(Render3D, LightsJoinTheirSceneAndLightMatchingSprites) {
    Scene* scene = Scene::create();
    AmbientLight* ambient = AmbientLight::create(Color3B(51, 102, 153));
    DirectionLight* sun = DirectionLight::create(Vec3(0, 0, -1), Color3B::WHITE);
    sun->setLightFlag(LightFlag::LIGHT1);
    scene->addChild(ambient);
    scene->addChild(sun);
    // Lights are collected only once the scene runs, so both appear after runScene.
    EXPECT_TRUE(scene->getLights().empty());  // not running yet
    testkit::runScene(scene);
    ASSERT_EQ(scene->getLights().size(), 2u);
    const Vec3 down = sun->getDirectionInWorld();
    EXPECT_NEAR(down.z, -1.0f, 1e-6f);

    Data d;
    fill(d, kTwoTriangles);
    Sprite3D* sprite = Sprite3D::create();
    ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
    // The mask takes only LIGHT0, so the sun, flagged LIGHT1, is left out.
    sprite->setLightMask(static_cast<unsigned>(LightFlag::LIGHT0));
    scene->addChild(sprite);
    testkit::stepFrames(1);
    const GLProgramState* state = sprite->getMesh()->getGLProgramState();
    EXPECT_EQ(*state->getUniformAs<int>("u_lit"), 1);
    EXPECT_EQ(*state->getUniformAs<int>("u_dirCount"), 0);  // LIGHT1 is not in the mask
    const Vec3 amb = *state->getUniformAs<Vec3>("u_ambientColor");
    // 51 / 255 = 0.2 and 153 / 255 = 0.6.
    EXPECT_NEAR(amb.x, 0.2f, 1e-6f);
    EXPECT_NEAR(amb.z, 0.6f, 1e-6f);

    sprite->setLightMask(0xffff);
    testkit::stepFrames(1);
    // With every bit of the mask set, the sun counts as one direction light.
    EXPECT_EQ(*sprite->getMesh()->getGLProgramState()->getUniformAs<int>("u_dirCount"), 1);

    sun->removeFromParent();
    EXPECT_EQ(scene->getLights().size(), 1u);
}

TEST_F(Render3D, SpritesOutsideTheViewAreNotQueued) {
    Scene* scene = Scene::create();
    Camera* camera = Camera::createPerspective(60.0f, 16.0f / 9.0f, 1.0f, 1000.0f);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition3D(Vec3(0, 0, 100));
    camera->lookAt(Vec3(0, 0, 0), Vec3(0, 1, 0));
    scene->addChild(camera);
    for (const char* name : {"seen", "behind", "aside"}) {
        Data d;
        fill(d, kTwoTriangles);
        Sprite3D* sprite = Sprite3D::create();
        ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
        sprite->setName(name);
        // The sprites carry the USER1 mask and the camera carries the USER1 flag, so this camera
        // is the one that draws them.
        sprite->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
        scene->addChild(sprite);
    }
    scene->getChildByName("behind")->setPosition3D(Vec3(0, 0, 200));
    // Seen from z 100 toward the origin, "behind" at z 200 lies behind the camera and "aside" at x
    // 500 lies far outside the 60-degree view, so only "seen" is queued.
    scene->getChildByName("aside")->setPosition3D(Vec3(500, 0, 0));
    testkit::runScene(scene);
    const auto& records = Director::getInstance()->getRenderer()->getFrameRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].nodeName, "seen");
}

TEST_F(Render3D, RenderTextureGroupsItsCommandsBetweenItsBeginAndEnd) {
    RenderTexture* rt = RenderTexture::create(256, 256);
    ASSERT_NE(rt, nullptr);
    rt->setName("rt");
    Data d;
    fill(d, kTwoTriangles);
    Sprite3D* sprite = Sprite3D::create();
    ASSERT_TRUE(sprite->initFrom(d.nodes, d.meshes, d.materials));
    sprite->setName("model");
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->beginFrame();
    rt->beginWithClear(1, 1, 1, 1);
    sprite->visit(*renderer, Mat4(), 0);
    rt->end();
    EXPECT_TRUE(rt->saveToFile("thumb.bmp", 256, 256, true, nullptr));
    renderer->render();
    const auto& records = renderer->getFrameRecords();
    // Five records: a group command, the texture's begin, the model, the texture's end, and then
    // the save as a custom command outside the group.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].type, RenderCommand::Type::GROUP);
    EXPECT_EQ(records[1].nodeName, "rt");  // begin
    EXPECT_EQ(records[2].nodeName, "model");
    EXPECT_EQ(records[3].nodeName, "rt");  // end
    EXPECT_EQ(records[4].type, RenderCommand::Type::CUSTOM);  // the save, after the group
    EXPECT_EQ(renderer->getPendingCommandCount(), 0u);
}

TEST_F(Render3D, CameraProjectsAndUnprojectsViewCoordinates) {
    Camera* camera = Camera::createPerspective(60.0f, 1920.0f / 1080.0f, 0.1f, 10000.0f);
    camera->setPosition3D(Vec3(0, -300, 200));
    camera->lookAt(Vec3(0, 0, 0), Vec3(0, 0, 1));
    // The target is in the middle of the view; view coordinates start at the top left.
    const Vec2 centre = camera->project(Vec3(0, 0, 0));
    // The camera looks at the origin from (0, -300, 200) with z up, so the origin lands in the
    // middle of the view, at (960, 540).
    EXPECT_NEAR(centre.x, 960.0f, 1e-2f);
    EXPECT_NEAR(centre.y, 540.0f, 1e-2f);
    const Vec2 up = camera->project(Vec3(0, 0, 50));
    // View y grows downward, so a point higher in z gets a smaller y.
    EXPECT_LT(up.y, centre.y);
    const Vec2 right = camera->project(Vec3(50, 0, 0));
    EXPECT_GT(right.x, centre.x);
    for (const Vec3& p : {Vec3(10, 20, 30), Vec3(-100, 50, 0), Vec3(0, 0, 0)}) {
        const Vec2 s = camera->project(p);
        // The point lies on the ray between the near and far unprojections.
        const Vec3 nearPoint = camera->unproject(Vec3(s.x, s.y, 0.0f));
        const Vec3 farPoint = camera->unproject(Vec3(s.x, s.y, 1.0f));
        const Vec3 dir = (farPoint - nearPoint).getNormalized();
        const Vec3 toP = p - nearPoint;
        // The distance from the line is what is left of toP once its part along dir is removed.
        const float off = (toP - dir * toP.dot(dir)).length();
        EXPECT_LT(off, 0.05f) << p.x << " " << p.y << " " << p.z;
    }
}

}  // namespace
}  // namespace qv
