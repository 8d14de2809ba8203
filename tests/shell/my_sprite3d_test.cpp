/*
 * Tests MySprite3D and the STL loader. The sprite cases cover building one flat-shaded mesh from
 * an item's main and support meshes, and refusing an item with no vertices. They also cover
 * refilling vertices in place and rebuilding indices when faces change, passing layer bands to the
 * mesh, and queueing and drawing a selection outline effect. The STL cases write ASCII or binary
 * files into a temporary folder and check what loadStlModel keeps and what it refuses. boxItem
 * gives the sprite tests their shared starting item, and SceneTest gives them a running scene.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "builders/model_item.h"
#include "platform/3d/mesh.h"
#include "platform/3d/mesh_vertex_data.h"
#include "platform/renderer/gl_program_state.h"
#include "platform/scene_graph.h"
#include "shell/view3d/my_effect3d.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/stl_model.h"
#include "testkit/mesh_shapes.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Builds an item whose main mesh is the box between lo and hi, with topology and vertex normals
// already computed, so every test starts from the same prepared mesh.
ModelItem boxItem(const Vec3& lo, const Vec3& hi) {
    ModelItem item;
    item.mainMesh = testkit::makeBox(lo, hi);
    item.mainMesh.buildMeshTopology();
    item.mainMesh.computeVertexNormals();
    return item;
}

class MySprite3DTest : public testkit::SceneTest {};

TEST_F(MySprite3DTest, OneFlatShadedMeshFromTheMainAndSupportMeshes) {
    ModelItem item = boxItem(Vec3(0, 0, 0), Vec3(10, 20, 30));
    item.supportMesh = testkit::makeTetrahedron();
    item.supportMesh.computeVertexNormals();
    // Scaling by 5 and shifting by (-5, -5, -1) moves the tetrahedron below and beside the box, so
    // the combined bounding box must take its minimum from the support mesh.
    for (MeshVertex& v : item.supportMesh.vertices) v.position = v.position * 5.0f + Vec3(-5, -5, -1);

    MySprite3D* sprite = MySprite3D::create(item);
    ASSERT_NE(sprite, nullptr);
    // Both meshes are merged into a single MeshData rather than one per body.
    ASSERT_EQ(sprite->getMeshDatas()->meshDatas.size(), 1u);
    const MeshData& data = *sprite->getMeshDatas()->meshDatas[0];
    const std::size_t faces = 12 + 4;
    // Corners are not shared between faces: each of the 16 faces (12 box triangles plus 4
    // tetrahedron faces) gets three corners of six floats, so 16 × 3 × 6 = 288 floats.
    ASSERT_EQ(data.vertex.size(), faces * 3 * 6);
    // Six floats of 4 bytes each (position then normal) give 24 bytes per vertex.
    EXPECT_EQ(data.getPerVertexSize(), 24);
    ASSERT_EQ(data.subMeshIndices.size(), 1u);
    ASSERT_EQ(data.subMeshIndices[0].size(), faces * 3);
    // Because every corner is its own vertex, the index list is just 0, 1, 2, … 47 in order.
    for (std::size_t i = 0; i < faces * 3; ++i) EXPECT_EQ(data.subMeshIndices[0][i], i);
    // Box of all corners: the box and the support tetrahedron below and beside it.
    EXPECT_EQ(data.subMeshAABB[0]._min, Vec3(-5, -5, -1));
    EXPECT_EQ(data.subMeshAABB[0]._max, Vec3(10, 20, 30));
    // Main mesh first, in face order, each corner with its face's normal.
    for (std::size_t f = 0; f < faces; ++f) {
        // Faces 0 to 11 come from the box and 12 to 15 from the tetrahedron, in that order.
        const MeshFace& face = f < 12 ? item.mainMesh.faces[f] : item.supportMesh.faces[f - 12];
        const BodyMesh& mesh = f < 12 ? item.mainMesh : item.supportMesh;
        for (int k = 0; k < 3; ++k) {
            // Corner k of face f starts at float (f·3 + k)·6; for example, face 2, corner 1 starts
            // at float 42.
            const float* v = &data.vertex[(f * 3 + static_cast<std::size_t>(k)) * 6];
            const Vec3& p = mesh.vertices[static_cast<std::size_t>(face.vertices[k])].position;
            EXPECT_EQ(Vec3(v[0], v[1], v[2]), p);
            EXPECT_EQ(Vec3(v[3], v[4], v[5]), face.normal);
        }
    }
    // The Mesh built from this data draws all 48 indices.
    EXPECT_EQ(sprite->getMesh()->getIndexCount(), faces * 3);
    EXPECT_EQ(sprite->getAABB()._min, Vec3(-5, -5, -1));

    // The plain 3 x faces also without a support mesh.
    MySprite3D* plain = MySprite3D::create(boxItem(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    ASSERT_NE(plain, nullptr);
    // A box of 12 triangles without a support mesh gives 12 × 3 = 36 vertices.
    EXPECT_EQ(plain->getMeshVertexDatas()[0]->getVertexCount(), 36u);
}

TEST_F(MySprite3DTest, AnItemWithoutVerticesGivesNoSprite) {
    ModelItem empty;
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    // buildMeshData reports failure and adds nothing to the mesh table; create then yields no
    // sprite at all.
    EXPECT_FALSE(MySprite3D::buildMeshData(empty, meshes, materials, nodes));
    EXPECT_TRUE(meshes.meshDatas.empty());
    EXPECT_EQ(MySprite3D::create(empty), nullptr);
}

TEST_F(MySprite3DTest, VerticesAreRefilledInPlaceAndFacesRebuiltOnRefresh) {
    ModelItem item = boxItem(Vec3(0, 0, 0), Vec3(10, 10, 10));
    MySprite3D* sprite = MySprite3D::create(item);
    ASSERT_NE(sprite, nullptr);
    // The vertex data pointer is kept so the test can check that the update reuses the same
    // object.
    MeshVertexData* vertexData = sprite->getMeshVertexDatas()[0];
    // Moving by (100, 0, 5) takes the box's minimum corner from the origin to (100, 0, 5).
    item.translateModelItem(Vec3(100, 0, 5), false);
    sprite->updateVertices(item);
    EXPECT_EQ(sprite->getMeshVertexDatas()[0], vertexData);  // same buffers
    EXPECT_EQ(sprite->getAABB()._min, Vec3(100, 0, 5));
    EXPECT_EQ(sprite->getMesh()->getIndexCount(), 36u);
    // The index data's lowest z follows the moved vertices: 0 + 5 = 5.
    EXPECT_EQ(sprite->getMesh()->getMeshIndexData()->getMinZ(), 5.0f);

    // Faces changed: two faces dropped.
    item.mainMesh.faces.resize(10);
    // With 10 faces left, the rebuild gives 30 indices and 30 vertices, and the last index is 29.
    sprite->refreshMesh(item);
    EXPECT_TRUE(sprite->isVisible());
    EXPECT_EQ(sprite->getMesh()->getIndexCount(), 30u);
    EXPECT_EQ(vertexData->getVertexCount(), 30u);
    const IndexArray& indices = sprite->getMesh()->getMeshIndexData()->getIndices();
    EXPECT_EQ(indices.back(), 29u);

    // All faces gone: the old indices would name vertices that are no longer there, so
    // nothing is drawn (not the stale buffer, nor past its end).
    item.mainMesh.faces.clear();
    sprite->refreshMesh(item);
    EXPECT_EQ(vertexData->getVertexCount(), 0u);
    Renderer queue;
    // Selection is switched on so that the selected drawing path is also visited, and it still
    // must queue no mesh command.
    sprite->setSelected(true);
    sprite->visit(queue, Mat4(), 0);
    for (const RenderCommand* command : queue.getPendingCommands())
        EXPECT_NE(command->getType(), RenderCommand::Type::MESH);
}

// Ten band tops run 0.1 to 1.0 and band reds run 0.0 to 0.9, so band 4's top is 0.5 and band 3's
// red is 0.3.
TEST_F(MySprite3DTest, LayerBandsReachEveryMesh) {
    ModelItem item = boxItem(Vec3(0, 0, 0), Vec3(10, 10, 10));
    for (int i = 0; i < 10; ++i) {
        item.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
        item.layerBands.colors[i] = Color4F(0.1f * static_cast<float>(i), 0.5f, 0.25f, 1.0f);
    }
    MySprite3D* sprite = MySprite3D::create(item);
    ASSERT_NE(sprite, nullptr);
    Mesh* mesh = sprite->getMesh();
    EXPECT_TRUE(mesh->hasLayerColors());
    EXPECT_FLOAT_EQ(mesh->getLayerHeights()[4], 0.5f);
    EXPECT_FLOAT_EQ(mesh->getLayerColors()[3].x, 0.3f);
    item.layerBands.colors[3] = Color4F(1, 0, 0, 1);
    // The changed band colour reaches the existing mesh without building the sprite again.
    sprite->applyLayerColors(item);
    EXPECT_EQ(mesh->getLayerColors()[3], Vec4(1, 0, 0, 1));
}

TEST_F(MySprite3DTest, ASelectedSpriteQueuesItsEffectBeforeItsMesh) {
    Scene* scene = Scene::create();
    Camera* camera = Camera::createPerspective(60.0f, 16.0f / 9.0f, 0.1f, 10000.0f);
    camera->setCameraFlag(CameraFlag::USER1);
    camera->setPosition3D(Vec3(0, -100, 100));
    camera->lookAt(Vec3(0, 0, 0), Vec3(0, 0, 1));
    scene->addChild(camera);
    MySprite3D* sprite = MySprite3D::create(boxItem(Vec3(-5, -5, 0), Vec3(5, 5, 10)));
    ASSERT_NE(sprite, nullptr);
    sprite->setName("model");
    sprite->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1));
    // Adding a null effect is ignored, and the effect count stays 0.
    sprite->addEffect(nullptr, -1);
    EXPECT_EQ(sprite->getEffectCount(), 0u);
    MyEffect3DOutline* outline = MyEffect3DOutline::create();
    sprite->addEffect(outline, 7);
    ASSERT_EQ(sprite->getEffectCount(), 1u);
    EXPECT_EQ(outline->getTarget(), sprite);
    // After addEffect the outline points back to the sprite and holds one more reference.
    EXPECT_EQ(outline->getReferenceCount(), 2u);  // the pool's and the sprite's
    scene->addChild(sprite);
    // The unselected sprite draws as one MESH record with draw mode 0.
    testkit::runScene(scene);

    const auto& unselected = Director::getInstance()->getRenderer()->getFrameRecords();
    ASSERT_EQ(unselected.size(), 1u);
    EXPECT_EQ(unselected[0].type, RenderCommand::Type::MESH);
    EXPECT_EQ(sprite->getMesh()->getLastDrawMode(), 0);

    sprite->setSelected(true);
    sprite->setSelectedColor(Color4F(0.2f, 0.4f, 0.6f, 1.0f));
    // Queued: the effect first, then the mesh.
    Renderer queue;
    // The sprite's camera mask is USER1, so the manual visit is made with that camera as the
    // visiting one; the camera is cleared again afterwards.
    Camera::setVisitingCamera(camera);
    sprite->visit(queue, Mat4(), 0);
    Camera::setVisitingCamera(nullptr);
    ASSERT_EQ(queue.getPendingCommands().size(), 2u);
    EXPECT_EQ(queue.getPendingCommands()[0]->getType(), RenderCommand::Type::CUSTOM);
    EXPECT_EQ(queue.getPendingCommands()[1]->getType(), RenderCommand::Type::MESH);
    // Drawn: the opaque mesh with depth writes, then the rim against its depth.
    testkit::stepFrames(1);
    const auto& selected = Director::getInstance()->getRenderer()->getFrameRecords();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].type, RenderCommand::Type::MESH);
    EXPECT_EQ(selected[0].group, RenderQueueGroup::OPAQUE_3D);
    EXPECT_EQ(selected[1].type, RenderCommand::Type::CUSTOM);
    EXPECT_EQ(selected[1].node, sprite);
    Mesh* mesh = sprite->getMesh();
    // Mode 2 draws the selected colour, and its second colour is one minus each channel: 1 − 0.2 =
    // 0.8, 1 − 0.4 = 0.6, 1 − 0.6 = 0.4.
    EXPECT_EQ(mesh->getLastDrawMode(), 2);
    EXPECT_EQ(mesh->getLastDrawColor(), Vec4(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_FLOAT_EQ(mesh->getLastDrawColor2().x, 0.8f);
    EXPECT_FLOAT_EQ(mesh->getLastDrawColor2().y, 0.6f);
    EXPECT_FLOAT_EQ(mesh->getLastDrawColor2().z, 0.4f);

    // The sprite's opacity is the alpha of both colours.
    sprite->setOpacity(51);
    // An opacity of 51 is 51 / 255 = 0.2, which becomes the alpha of both draw colours.
    testkit::stepFrames(1);
    EXPECT_FLOAT_EQ(mesh->getLastDrawColor().w, 0.2f);
    EXPECT_FLOAT_EQ(mesh->getLastDrawColor2().w, 0.2f);
}

TEST_F(MySprite3DTest, OutlineSettingsMadeBeforeTheTargetApplyWhenItIsSet) {
    MyEffect3DOutline* outline = MyEffect3DOutline::create();
    EXPECT_EQ(outline->getOutlineColor(), Vec3(1, 1, 1));
    EXPECT_EQ(outline->getOutlineWidth(), 0.5f);
    outline->setOutlineColor(Vec3(1, 0, 0));
    outline->setOutlineWidth(0.005f);
    // Settings made before a target are only stored: there is no program state yet.
    EXPECT_EQ(outline->getGLProgramState(), nullptr);
    MySprite3D* sprite = MySprite3D::create(boxItem(Vec3(0, 0, 0), Vec3(1, 1, 1)));
    sprite->setColor(Color3B(255, 0, 0));
    sprite->setOpacity(128);
    // Setting the target creates the program state and fills it with the stored colour and width,
    // plus u_color taken from the sprite's colour and opacity (128 / 255 ≈ 0.502).
    sprite->addEffect(outline, -1);
    const GLProgramState* state = outline->getGLProgramState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(*state->getUniformAs<Vec3>("OutLineColor"), Vec3(1, 0, 0));
    EXPECT_EQ(*state->getUniformAs<float>("OutlineWidth"), 0.005f);
    const Vec4 color = *state->getUniformAs<Vec4>("u_color");
    EXPECT_EQ(color.x, 1.0f);
    EXPECT_NEAR(color.w, 128.0f / 255.0f, 1e-6f);
    // Position and normal from the mesh's 24-byte layout.
    const auto& pointers = state->getVertexAttribPointers();
    // Only position and normal are bound: the normal starts after three 4-byte floats (offset 12),
    // and the stride is the full 24-byte vertex.
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers.at("a_position").offset, 0u);
    EXPECT_EQ(pointers.at("a_normal").offset, 12u);
    EXPECT_EQ(pointers.at("a_normal").stride, 24);
    // Once a target is set, the setter writes straight into the uniform.
    outline->setOutlineColor(Vec3(0, 1, 0));
    EXPECT_EQ(*state->getUniformAs<Vec3>("OutLineColor"), Vec3(0, 1, 0));
}

// ---------------------------------------------------------------- STL files

std::string stlTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    // Each corner becomes one ASCII "vertex" line; std::to_string prints six decimals. The facet
    // normal is fixed at 0 0 1 because the loader recomputes normals.
    auto v = [](const Vec3& p) {
        return "vertex " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    };
    return "facet normal 0 0 1\nouter loop\n" + v(a) + v(b) + v(c) + "endloop\nendfacet\n";
}

TEST(LoadStlModel, RepeatedCornersAreDroppedAndTheRestKeepsItsOrder) {
    testkit::TempDir dir;
    // A tetrahedron with a degenerate triangle (two corners at one position) in the middle.
    const Vec3 p0(0, 0, 0), p1(10, 0, 0), p2(0, 10, 0), p3(0, 0, 10);
    // Five triangles over four distinct points, where the third triangle (p1, p1, p3) collapses to
    // a line.
    const std::string text = "solid t\n" + stlTriangle(p0, p2, p1) + stlTriangle(p0, p1, p3) +
                             stlTriangle(p1, p1, p3) + stlTriangle(p1, p2, p3) + stlTriangle(p0, p3, p2) +
                             "endsolid t\n";
    const std::string path = dir.write("t.stl", text);
    ModelItem item;
    // The offset (100, 200, 0) is added to every loaded position.
    ASSERT_TRUE(loadStlModel(item, Vec3(100, 200, 0), path));
    const BodyMesh& mesh = item.mainMesh;
    // Corners at equal positions are merged, so four points give four vertices.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.faces.size(), 4u);
    auto corner = [&](std::size_t f, int k) {
        return mesh.vertices[static_cast<std::size_t>(mesh.faces[f].vertices[k])].position;
    };
    // Face 0 is the file's first triangle (p0, p2, p1); (p2 − p0) × (p1 − p0) = (0,10,0) ×
    // (10,0,0) = (0, 0, −100), so its normal points down the z axis.
    EXPECT_EQ(corner(0, 1), p2 + Vec3(100, 200, 0));
    EXPECT_EQ(corner(1, 2), p3 + Vec3(100, 200, 0));
    // Face 2 is the file's fourth triangle, because the collapsed third one was dropped.
    EXPECT_EQ(corner(2, 0), p1 + Vec3(100, 200, 0));  // the degenerate one is gone
    EXPECT_EQ(corner(3, 1), p3 + Vec3(100, 200, 0));
    EXPECT_FALSE(mesh.edges.empty());  // topology built
    EXPECT_TRUE(mesh.meanEdgeLengthValid);
    // Normals computed from the corners (the file's are not used): the first face points down.
    EXPECT_NEAR(mesh.faces[0].normal.z, -1.0f, 1e-6f);
}

// A missing file, a truncated ASCII file and an oversized binary file must each fail without
// touching the item's existing box.
TEST(LoadStlModel, FailuresLeaveTheItemUnchanged) {
    testkit::TempDir dir;
    ModelItem item = boxItem(Vec3(0, 0, 0), Vec3(1, 1, 1));
    const std::size_t faces = item.mainMesh.faces.size();
    EXPECT_FALSE(loadStlModel(item, Vec3(), dir.file("missing.stl")));
    EXPECT_FALSE(loadStlModel(item, Vec3(), dir.write("bad.stl", "solid x\nfacet normal\nend")));
    // A binary file that claims 1,000,001 triangles (sparse: no disk space used) is
    // refused before it is read.
    const std::string big = dir.file("big.stl");
    {
        std::ofstream out(big, std::ios::binary);
        // A binary STL starts with an 80-byte header followed by a 4-byte triangle count.
        char header[84] = {};
        const std::uint32_t count = 1000001;
        // The count is written least significant byte first.
        for (int i = 0; i < 4; ++i) header[80 + i] = static_cast<char>((count >> (8 * i)) & 0xff);
        out.write(header, sizeof header);
    }
    // The file size is set to 84 header bytes plus 50 bytes per triangle, so it matches the
    // claimed count and only the count itself is out of range.
    std::filesystem::resize_file(big, 84 + 50ull * 1000001);
    EXPECT_FALSE(loadStlModel(item, Vec3(), big));
    // The box's face count is unchanged after all three failures.
    EXPECT_EQ(item.mainMesh.faces.size(), faces);
}

}  // namespace
}  // namespace qv
