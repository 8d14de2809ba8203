// The parameter block, the layer colour record and the model item as values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "builder_fixtures.h"
#include "builders/body_params.h"
#include "builders/layer_color_data.h"
#include "builders/model_item.h"
#include "geometry/triangulate.h"

using namespace qv;
using namespace qv::buildertest;

// Copying `d` into `e` and then editing `e` must leave `d` alone. That only holds if the band
// tops, extruders and colours are stored in the record by value, so each copy owns its own arrays.
TEST(LayerColorData, DefaultsAndCopies) {
    LayerColorData d;
    EXPECT_EQ(d.bandMode, 0);
    EXPECT_EQ(d.totalHeight, 20.0f);
    EXPECT_EQ(d.leftColor, Color3B(255, 255, 0));
    EXPECT_EQ(d.rightColor, Color3B(255, 0, 255));
    // Every band starts with top 1.0, extruder 0 and colour (1, 0, 1, 1). The copy checks below
    // and the `BodyParams` test compare against these same defaults.
    for (int i = 0; i < kLayerBandCount; ++i) {
        EXPECT_EQ(d.layerBands.tops[i], 1.0f);
        EXPECT_EQ(d.layerBands.extruders[i], 0);
        EXPECT_EQ(d.layerBands.colors[i], Color4F(1, 0, 1, 1));
    }
    LayerColorData e = d;
    e.layerBands.tops[3] = 0.5f;
    e.layerBands.colors[9] = Color4F(0, 1, 0, 1);
    EXPECT_EQ(d.layerBands.tops[3], 1.0f);
    EXPECT_EQ(d.layerBands.colors[9], Color4F(1, 0, 1, 1));
}

// The first-start values come from the parameter table (body_params_check_test.cpp); the
// fields no person chooses start empty.
TEST(BodyParams, DefaultsAndOwnCopyOfTheColours) {
    const BodyParams p;
    EXPECT_EQ(p.kind, kProfilePlain);
    EXPECT_EQ(p.reservedFlag, 0);
    EXPECT_EQ(p.bottomStepAccepted, 0);
    EXPECT_EQ(p.contourBounds, Vec4(0, 0, 0, 0));
    EXPECT_EQ(p.leanOn, 0);
    // The byte the other subsystems copy sits between the bottom step width and the
    // accepted flag.
    EXPECT_LT(offsetof(BodyParams, downStepWidth), offsetof(BodyParams, reservedFlag));
    EXPECT_LT(offsetof(BodyParams, reservedFlag), offsetof(BodyParams, bottomStepAccepted));
    EXPECT_LT(offsetof(BodyParams, bottomStepAccepted), offsetof(BodyParams, upMode));

    // `q` gets a new first band colour while `p` keeps the default. So the colour record nested in
    // `BodyParams` is held by value, not shared between copies.
    BodyParams q = p;
    q.partColours.layerBands.colors[0] = Color4F(0, 0, 1, 1);
    EXPECT_EQ(p.partColours.layerBands.colors[0], Color4F(1, 0, 1, 1));
}

namespace {

// A small item with something in every field the transforms touch.
ModelItem sampleItem() {
    ModelItem item;
    std::vector<Contour> square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    // Triangulates the 10 mm square, in mm, into the main mesh with the cap switches from the
    // fixtures.
    triangulateContours(square, item.mainMesh, kCapSwitches);
    // Lifting every main vertex to z 1 lets the translate test tell the two meshes apart. After a
    // z shift of 3, main vertices read 4 and support vertices read 3.
    for (MeshVertex& v : item.mainMesh.vertices) v.position.z = 1.0f;
    triangulateContours(square, item.supportMesh, kCapSwitches);
    item.pointsA = {{1, 2, 3}};
    item.pointsB = {{4, 5, 6}};
    item.curve.points = {{1, 1, 0}, {2, 2, 0}};
    item.bottomOutline = square;
    item.topOutline = square;
    item.bottomInnerOutline = square;
    item.topInnerOutline = square;
    item.interiorPoints = {{5, 5}};
    BodySection band;
    // With z0 at 4 and z1 at 1, a z shift of 3 gives 7 and 4. This shows both band heights are
    // shifted independently.
    band.z0 = 4.0f;
    band.z1 = 1.0f;
    // The band path is in integer path units. After a shift of (5, -2) mm its first point reads
    // (5000, -2000), so one mm is 1000 units here.
    band.paths = {rect(0, 0, 10, 10)};
    band.pathCount = 1;
    item.sections.bands.push_back(band);
    item.sections.leading.paths = {rect(0, 0, 10, 10)};
    return item;
}

}  // namespace

TEST(ModelItem, ConstructionAndDeepCopy) {
    ModelItem fresh;
    EXPECT_EQ(fresh.color, Color4B(0, 0, 0, 0));
    EXPECT_EQ(fresh.upright, 1);
    EXPECT_EQ(fresh.tiltAxis, Vec3(1, 0, 0));
    EXPECT_EQ(fresh.curve.kind, 2);
    EXPECT_EQ(fresh.topStepLevels[0], 0.0f);
    EXPECT_EQ(fresh.layerBands.extruders[9], 0);

    ModelItem original = sampleItem();
    original.name = "A";
    // Each kind of container in the copy is then edited or cleared: name, meshes, band and leading
    // paths, outlines, curve and interior points. The original must keep every one of them.
    ModelItem copy = original;
    copy.name = "B";
    copy.mainMesh.vertices[0].position.x = 99.0f;
    copy.supportMesh.faces.clear();
    copy.sections.bands[0].paths[0][0].X = 12345;
    copy.sections.leading.paths.clear();
    copy.bottomOutline[0][0].x = 42.0f;
    copy.curve.points.clear();
    copy.interiorPoints[0].x = -1.0f;
    EXPECT_EQ(original.name, "A");
    EXPECT_NE(original.mainMesh.vertices[0].position.x, 99.0f);
    EXPECT_FALSE(original.supportMesh.faces.empty());
    EXPECT_EQ(original.sections.bands[0].paths[0][0].X, 0);
    EXPECT_EQ(original.sections.leading.paths.size(), 1u);
    EXPECT_EQ(original.bottomOutline[0][0].x, 0.0f);
    EXPECT_EQ(original.curve.points.size(), 2u);
    EXPECT_EQ(original.interiorPoints[0].x, 5.0f);

    std::vector<ModelItem> list;
    // The list receives its own copy. Clearing the stored item's vertices leaves `original`
    // untouched.
    pushBackModelItem(list, original);
    list[0].mainMesh.vertices.clear();
    EXPECT_FALSE(original.mainMesh.vertices.empty());
}

TEST(ModelItem, TranslateMovesWhatTheFlagSays) {
    // Meshes, interior points, bands and band heights move for both flag values. The outline sets,
    // `pointsA` and the curve points move only when the flag is true.
    for (bool alsoOutlines : {false, true}) {
        ModelItem item = sampleItem();
        // Bounds are computed before the move, so the translate has to shift them. Min (0, 0, 1)
        // plus (5, -2, 3) gives (5, -2, 4), and the bounds stay valid. The cached mean edge length
        // is marked stale instead.
        item.mainMesh.getMeshBounds();
        item.translateModelItem(Vec3(5, -2, 3), alsoOutlines);
        EXPECT_EQ(item.mainMesh.vertices[0].position.z, 4.0f);
        EXPECT_EQ(item.supportMesh.vertices[0].position.z, 3.0f);
        // Interior point (5, 5) plus (5, -2) gives (10, 3); only x and y of the shift apply.
        EXPECT_EQ(item.interiorPoints[0], Vec2(10, 3));
        EXPECT_EQ(item.sections.bands[0].paths[0][0], IntPoint(5000, -2000));
        EXPECT_EQ(item.sections.leading.paths[0][0], IntPoint(5000, -2000));
        EXPECT_EQ(item.sections.bands[0].z0, 7.0f);
        EXPECT_EQ(item.sections.bands[0].z1, 4.0f);
        EXPECT_TRUE(item.mainMesh.boundsValid);
        EXPECT_EQ(item.mainMesh.bounds._min, Vec3(5, -2, 4));
        EXPECT_FALSE(item.mainMesh.meanEdgeLengthValid);
        const Vec2 outlinePoint = item.bottomOutline[0][0];
        if (alsoOutlines) {
            EXPECT_EQ(outlinePoint, Vec2(5, -2));
            EXPECT_EQ(item.topInnerOutline[0][0], Vec2(5, -2));
            EXPECT_EQ(item.pointsA[0], Vec3(6, 0, 6));
            EXPECT_EQ(item.curve.points[0], Vec3(6, -1, 3));
        } else {
            EXPECT_EQ(outlinePoint, Vec2(0, 0));
            EXPECT_EQ(item.pointsB[0], Vec3(4, 5, 6));
            EXPECT_EQ(item.curve.points[0], Vec3(1, 1, 0));
        }
    }
}

TEST(ModelItem, ManySmallMovesKeepTheBandsOnTheMesh) {
    ModelItem item = sampleItem();
    const Vec3 start = item.mainMesh.vertices[0].position;
    // Each step is 0.4 and -0.7 path units, which round to 0 or to ±1. Over 500 steps the bands
    // must still add up to 500 × 0.4 = 200 and 500 × -0.7 = -350 units. Dropping or rounding each
    // step's remainder separately would miss that total.
    for (int i = 0; i < 500; ++i) item.translateModelItem(Vec3(0.0004f, -0.0007f, 0.0f), false);
    const Vec3 moved = item.mainMesh.vertices[0].position - start;
    // 500 moves of less than a path unit each: the bands followed the mesh to within a unit.
    const IntPoint band = item.sections.bands[0].paths[0][0];
    EXPECT_NEAR(static_cast<double>(band.X), moved.x * 1000.0, 1.0);
    EXPECT_NEAR(static_cast<double>(band.Y), moved.y * 1000.0, 1.0);
    EXPECT_NEAR(static_cast<double>(band.X), 200.0, 1.0);
    EXPECT_NEAR(static_cast<double>(band.Y), -350.0, 1.0);
    EXPECT_EQ(item.sections.leading.paths[0][0], band);
}

TEST(ModelItem, TransformsAboutPointsAndOnTheBase) {
    const float halfPi = 1.57079632679f;
    {
        // About a point: meshes, interior points, bands and tilt axis turn; outlines only with the flag.
        ModelItem item = sampleItem();
        // A quarter turn about the origin takes vertex (10, 0) to (0, 10), interior point (5, 5)
        // to (-5, 5) and tilt axis (1, 0, 0) to (0, 1, 0). Without the flag, the outline corner
        // (10, 0) stays where it is.
        item.transformModelItemAbout(Mat4::createRotationZ(halfPi), Vec3(0, 0, 0), false);
        EXPECT_NEAR(item.mainMesh.vertices[1].position.y, 10.0f, 1e-4f);
        EXPECT_NEAR(item.interiorPoints[0].x, -5.0f, 1e-4f);
        EXPECT_NEAR(item.tiltAxis.y, 1.0f, 1e-6f);
        EXPECT_EQ(item.bottomOutline[0][1], Vec2(10, 0));
        ModelItem flagged = sampleItem();
        flagged.transformModelItemAbout(Mat4::createRotationZ(halfPi), Vec3(0, 0, 0), true);
        EXPECT_NEAR(flagged.bottomOutline[0][1].y, 10.0f, 1e-4f);
    }
    {
        // About the mesh centre: the outline sets stay.
        ModelItem item = sampleItem();
        // Turned about the square's own centre (5, 5), the square maps onto itself. So the new
        // bounds again span 0 to 10, but the cached bounds must be marked invalid first.
        item.transformModelItemAtCenter(Mat4::createRotationZ(halfPi));
        EXPECT_EQ(item.bottomOutline[0][1], Vec2(10, 0));
        EXPECT_FALSE(item.mainMesh.boundsValid);
        const AABB box = item.mainMesh.getMeshBounds();
        EXPECT_NEAR(box._min.x, 0.0f, 1e-4f);
        EXPECT_NEAR(box._max.y, 10.0f, 1e-4f);
    }
    {
        // A 90 degree turn about x stands the body on z = 0 where its old lowest corner lands.
        ModelItem item;
        std::vector<Contour> square{{{0, 0}, {10, 0}, {10, 4}, {0, 4}}};
        triangulateContours(square, item.mainMesh, kCapSwitches);
        item.mainMesh.vertices[0].position.z = 2.0f;  // a body 2 high
        // A quarter turn about x sends each vertex's old y to its new z. The old y range 0 to 4
        // becomes the height, and the lowest point is already on z 0.
        item.transformModelItemOnBase(Mat4::createRotationX(halfPi), false);
        float minZ = 1e9f, maxZ = -1e9f;
        for (const MeshVertex& v : item.mainMesh.vertices) {
            minZ = std::min(minZ, v.position.z);
            maxZ = std::max(maxZ, v.position.z);
        }
        // The old lowest corner (0, 0, 0) lands on z = 0; the y extent became the height.
        EXPECT_NEAR(minZ, 0.0f, 1e-5f);
        EXPECT_NEAR(maxZ, 4.0f, 1e-4f);
        EXPECT_FALSE(item.mainMesh.boundsValid);
    }
}

TEST(ModelItem, SameLayerSettings) {
    ModelItem a, b;
    EXPECT_TRUE(a.sameLayerSettings(b));
    // Changing any single band field has to make the settings differ: first one extruder, then one
    // colour's alpha.
    b.layerBands.extruders[7] = 1;
    EXPECT_FALSE(a.sameLayerSettings(b));
    // Resetting `b` from `a` between cases means each check changes exactly one field.
    b = a;
    b.layerBands.colors[2].a = 0.5f;
    EXPECT_FALSE(a.sameLayerSettings(b));
    b = a;
    // Both items get the same NaN top, yet they compare as different. So tops are compared with
    // float equality, not by their bits.
    a.layerBands.tops[0] = b.layerBands.tops[0] = std::nanf("");
    EXPECT_FALSE(a.sameLayerSettings(b));
}
