// Picking: the nearest accepted face along a ray, over a list of meshes some of which are
// hidden. The two filters are the two screens' rules: either side of a face (design) and
// only faces turned towards the eye (print).
#include "geometry/ray_pick.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testkit/mesh_shapes.h"

namespace qv {
namespace {

// Outward face normals from the winding, as the builders store them.
BodyMesh withNormals(BodyMesh mesh) {
    for (MeshFace& face : mesh.faces) {
        if (face.vertices[0] < 0) continue;
        const Vec3& a = mesh.vertices[static_cast<std::size_t>(face.vertices[0])].position;
        const Vec3& b = mesh.vertices[static_cast<std::size_t>(face.vertices[1])].position;
        const Vec3& c = mesh.vertices[static_cast<std::size_t>(face.vertices[2])].position;
        face.normal = Vec3::cross(b - a, c - a).getNormalized();
    }
    return mesh;
}

BodyMesh box(float zLow, float zHigh) {
    return withNormals(testkit::makeBox(Vec3(-5.0f, -5.0f, zLow), Vec3(5.0f, 5.0f, zHigh)));
}

// A box without its top: seen from above, the eye looks onto the inside of its bottom.
BodyMesh openBox(float zLow, float zHigh) {
    BodyMesh mesh = box(zLow, zHigh);
    mesh.faces.erase(mesh.faces.begin() + 2, mesh.faces.begin() + 4);
    return mesh;
}

const Ray kDown(Vec3(0.0f, 0.0f, 100.0f), Vec3(0.0f, 0.0f, -1.0f));
const FaceFilter kFront = FaceFilter::facing(Vec3(0.0f, 0.0f, 1.0f));

struct PickCase {
    std::string name;
    std::vector<BodyMesh> meshes;
    std::vector<bool> hidden;  // per mesh; missing = shown
    Ray ray;
    FaceFilter filter;
    int target;          // -1: no hit
    float distance;      // when hit
    float normalZ;       // the hit face's normal z
};

TEST(RayPick, NearestAcceptedFaceOverTheTargets) {
    BodyMesh brokenFace = box(0.0f, 10.0f);
    brokenFace.faces[2].vertices[0] = -1;  // a removed face of the top
    brokenFace.faces[3].vertices[2] = 99;  // an index outside the mesh
    const std::vector<PickCase> cases = {
        {"the upper of two stacked bodies", {box(0, 10), box(20, 30)}, {}, kDown, FaceFilter::anySide(), 1, 70, 1},
        {"same with front faces only", {box(0, 10), box(20, 30)}, {}, kDown, kFront, 1, 70, 1},
        {"a hidden body is looked through", {box(0, 10), box(20, 30)}, {false, true}, kDown, FaceFilter::anySide(), 0,
         90, 1},
        {"nothing under the ray", {box(0, 10)}, {}, Ray(Vec3(50, 0, 100), Vec3(0, 0, -1)), FaceFilter::anySide(), -1,
         0, 0},
        {"a ray pointing away", {box(0, 10)}, {}, Ray(Vec3(0, 0, 100), Vec3(0, 0, 1)), FaceFilter::anySide(), -1, 0,
         0},
        {"equal distances: the earlier body", {box(0, 10), box(0, 10)}, {}, kDown, FaceFilter::anySide(), 0, 90, 1},
        {"open top, either side: the inside of the bottom", {openBox(0, 10)}, {}, kDown, FaceFilter::anySide(), 0, 100,
         -1},
        {"open top, front only: nothing", {openBox(0, 10)}, {}, kDown, kFront, -1, 0, 0},
        {"open top, front only: the body beneath", {openBox(0, 10), box(-20, -10)}, {}, kDown, kFront, 1, 110, 1},
        {"faces without valid corners are skipped", {brokenFace}, {}, kDown, kFront, -1, 0, 0},
        {"from inside a body: the face ahead", {box(0, 10)}, {}, Ray(Vec3(0, 0, 5), Vec3(0, 0, -1)),
         FaceFilter::anySide(), 0, 5, -1},
        {"from inside a body, front only: nothing", {box(0, 10)}, {}, Ray(Vec3(0, 0, 5), Vec3(0, 0, -1)), kFront, -1,
         0, 0},
    };
    for (PickCase c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PickTarget> targets;
        for (std::size_t i = 0; i < c.meshes.size(); ++i) {
            const bool hidden = i < c.hidden.size() && c.hidden[i];
            BodyMesh& mesh = c.meshes[i];
            targets.push_back({hidden ? nullptr : &mesh, mesh.getMeshBounds()});
        }
        const std::optional<PickHit> hit = pickNearest(targets, c.ray, c.filter);
        if (c.target < 0) {
            EXPECT_FALSE(hit.has_value());
            continue;
        }
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->target, c.target);
        EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
        EXPECT_NEAR(hit->normal.z, c.normalZ, 1e-5f);
        // The point lies on the ray at that distance, and on the face picked.
        const Vec3 expected = c.ray._origin + c.ray._direction * c.distance;
        EXPECT_NEAR(hit->point.z, expected.z, 1e-3f);
        const BodyMesh& mesh = c.meshes[static_cast<std::size_t>(hit->target)];
        ASSERT_GE(hit->face, 0);
        ASSERT_LT(static_cast<std::size_t>(hit->face), mesh.faces.size());
        EXPECT_EQ(mesh.faces[static_cast<std::size_t>(hit->face)].normal.z, hit->normal.z);
    }
}

// The bounds are the early exit: a ray that misses them never reaches the faces.
TEST(RayPick, BoundsTheRayMissesSkipTheMesh) {
    BodyMesh mesh = box(0.0f, 10.0f);
    const PickTarget far{&mesh, AABB(Vec3(100, 100, 0), Vec3(110, 110, 10))};
    EXPECT_FALSE(pickNearest(std::span<const PickTarget>(&far, 1), kDown, FaceFilter::anySide()).has_value());
}

}  // namespace
}  // namespace qv
