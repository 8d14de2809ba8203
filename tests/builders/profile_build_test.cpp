// Letter bodies of the slope, up-bump and side-bump profiles: closed and outward at the
// builders' own weld key, shapes probed against the formulas, volumes computed from
// outside, and the bands the slicer prints from compared with slices of the mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "builder_fixtures.h"
#include "builders/model3d_side_bump.h"
#include "builders/model3d_slope.h"
#include "builders/model3d_up_bump.h"
#include "builders/part_operations.h"
#include "geometry/body_section.h"
#include "glyph_outline.h"
#include "testkit/fixture_block.h"
#include "testkit/mesh_audit.h"

using namespace qv;
using namespace qv::buildertest;

namespace {

constexpr float kHeight = 20.0f;

struct Built {
    bool ok = false;
    ModelItem item;
    std::string failure;
};

Built buildOne(const IntPaths& letter, const BodyParams& p) {
    Built b;
    std::vector<ModelItem> models;
    std::vector<std::string> failures;
    b.ok = buildLetterModels({letter}, models, p, &failures);
    if (b.ok) b.item = models.at(0);
    b.failure = failures.at(0);
    return b;
}

BodyParams profileParams(int kind, float pen, float wall, int up, int down) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kind;
    p.penWidth = pen;
    p.wallWidth = wall;
    p.letterHeight = kHeight;
    p.upMode = up;
    p.downMode = down;
    p.downStepHeight = 3.0f;
    p.upBumpHeight = 2.0f;
    p.slopeHeight = 10.0f;
    return p;
}

// Closed, outward, one vertex per position (the builders weld by exact position).
void expectSoundBody(const BodyMesh& mesh) {
    auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withMinVolume(0.0));
    EXPECT_TRUE(body.ok) << body.message;
    auto welded = testkit::auditClosedBody(testkit::weldedByPosition(mesh), testkit::ClosedBodyExpectation());
    EXPECT_TRUE(welded.ok) << welded.message;
    EXPECT_EQ(welded.vertexCount, body.vertexCount);
    EXPECT_EQ(closedMeshFault(mesh), "");
}

// What the slicer prints at height z, read from the item's bands by the section reader: a
// ring band is its ring; a filled band is printed as its outline's perimeter, one pen wide.
ClipperLib::Paths printedAt(const ModelItem& item, float z, float pen) {
    BodySectionSet set = item.sections;
    std::stable_sort(set.bands.begin(), set.bands.end(),
                     [](const BodySection& a, const BodySection& b) { return a.z0 < b.z0; });
    std::vector<BodySection> found;
    sectionOutlineAt(set, z, found);
    ClipperLib::Clipper c;
    for (const BodySection& s : found) {
        if (s.kind == BodySection::kRing) {
            c.AddPaths(s.paths, ClipperLib::ptSubject, true);
        } else {
            ClipperLib::ClipperOffset o(2.0, 0.25);
            o.AddPaths(s.paths, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            ClipperLib::Paths inner;
            o.Execute(inner, -static_cast<double>(pen) * 1000.0);
            c.AddPaths(testkit::ringRegion(s.paths, inner), ClipperLib::ptSubject, true);
        }
    }
    ClipperLib::Paths printed;
    c.Execute(ClipperLib::ctUnion, printed, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return printed;
}

// At each height, what the bands print agrees with the mesh's slice to within one pen width
// along the outline (the mesh's region may differ from the printed lines by up to a pen
// width on either side of every outline).
void expectBandsMatchSlices(const ModelItem& item, const IntPaths& letter, float pen, std::initializer_list<float> zs) {
    ASSERT_FALSE(item.sections.bands.empty());
    const double tolerance = perimeter(unitedOf(letter)) * 2.0 * pen;
    for (float z : zs) {
        ClipperLib::Paths region;
        std::string error;
        ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(item.mainMesh), z, region, &error)) << error;
        const ClipperLib::Paths printed = printedAt(item, z, pen);
        EXPECT_GT(testkit::regionArea(printed), 0.0) << "nothing printed at z " << z;
        EXPECT_LT(testkit::xorArea(region, printed), tolerance) << "bands and slice differ at z " << z;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Slope

TEST(SlopeProfile, WorkedAngleAndPlane) {
    // 40 mm deep, 20 high, falling to 10 at the front: atan(10 / 40).
    const IntPaths letter{rect(0, 0, 8, 40)};
    struct Case {
        const char* what;
        std::uint8_t direction;
        float slopeHeight;
        float angle;
        float lowEnd, highEnd;  // top height at min y and at max y
    } cases[] = {
        {"rising towards max y", 1, 10.0f, 0.2449787f, 10.0f, 20.0f},
        {"falling towards max y", 0, 10.0f, -0.2449787f, 20.0f, 10.0f},
        {"slope height above the body tilts the other way", 1, 30.0f, -0.2449787f, 30.0f, 20.0f},
        {"slope height equal to the body: flat", 1, 20.0f, 0.0f, 20.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = profileParams(kProfileSlope, 0.8f, 1.0f, kUpPlain, kDownPlain);
        p.slopeDirection = c.direction;
        p.slopeHeight = c.slopeHeight;
        Built b = buildOne(letter, p);
        ASSERT_TRUE(b.ok) << b.failure;
        EXPECT_NEAR(b.item.profileAngle, c.angle, 1e-6f);
        expectSoundBody(b.item.mainMesh);
        // Every vertex not on the bed lies on the plane or below it, scaled from the bed.
        float maxOff = 0.0f;
        for (const MeshVertex& v : b.item.mainMesh.vertices) {
            const float plane = c.lowEnd + (c.highEnd - c.lowEnd) * v.position.y / 40.0f;
            if (v.position.z > 0.0f) maxOff = std::max(maxOff, v.position.z - plane);
        }
        EXPECT_LT(maxOff, 1e-3f);
        // The top's own vertices (the outer outline's top row) are exactly on it.
        for (const MeshVertex& v : b.item.mainMesh.vertices) {
            if (v.position.z <= 0.0f || (v.position.x != 0.0f && v.position.x != 8.0f)) continue;
            const float plane = c.lowEnd + (c.highEnd - c.lowEnd) * v.position.y / 40.0f;
            if (std::fabs(v.position.z - plane) < 1e-3f) continue;
            // Otherwise it is a wall row below the top, scaled in proportion.
            EXPECT_LT(v.position.z, plane);
        }
        // The kept top outline lies flat at its true size: depth / cos(angle).
        ASSERT_FALSE(b.item.topOutline.empty());
        float y0 = 1e9f, y1 = -1e9f;
        for (const Contour& contour : b.item.topOutline)
            for (const Vec2& pt : contour) {
                y0 = std::min(y0, pt.y);
                y1 = std::max(y1, pt.y);
            }
        EXPECT_NEAR(y1 - y0, 40.0f / std::cos(c.angle), 2e-3f);
        // The slicer takes the sloped body as a mesh: no bands.
        EXPECT_TRUE(b.item.sections.bands.empty());
    }
}

// The volume of a sloped square from outside: the wall ring under a plane (mean height of
// the plane over a ring symmetric in y is the middle height).
TEST(SlopeProfile, VolumeUnderThePlane) {
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = profileParams(kProfileSlope, 0.8f, 1.0f, kUpPlain, kDownPlain);
    Built b = buildOne(square, p);
    ASSERT_TRUE(b.ok) << b.failure;
    const double ring = 20.0 * 20.0 - 18.0 * 18.0;
    const double expected = ring * (10.0 + 20.0) / 2.0;
    EXPECT_NEAR(testkit::signedVolume(testkit::soupOf(b.item.mainMesh)), expected, 0.01 * expected);
}

// A letter without depth or height keeps its top as it is, with no angle.
TEST(SlopeProfile, DegenerateLetterKeepsItsTop) {
    class Open : public Model3DSlope {
    public:
        using Model3DSlope::Model3DSlope;
    };
    BodyParams p = profileParams(kProfileSlope, 0.8f, 1.0f, kUpPlain, kDownPlain);
    Open builder(p);
    BodyMesh flat;
    flat.vertices.resize(3);
    flat.vertices[0].position = Vec3(0, 5, 0);
    flat.vertices[1].position = Vec3(3, 5, 2);
    flat.vertices[2].position = Vec3(1, 5, 4);
    LetterOutlines o;
    o.topIn = {rect(0, 0, 1, 1)};
    const IntPaths before = o.topIn;
    EXPECT_EQ(builder.applySlope(flat, o, 4.0f), 0.0f);
    EXPECT_EQ(flat.vertices[2].position.z, 4.0f);
    EXPECT_EQ(o.topIn, before);
}

// Every fixture in the modes the design screen offers the slope (plain top, plain bottom),
// with and without the support, and one smoke build of every other top and bottom.
TEST(SlopeProfile, FixturesAndOtherModes) {
    for (const Fixture& f : letterFixtures()) {
        for (std::uint8_t support : {0, 1}) {
            SCOPED_TRACE(f.name + (support ? " with support" : ""));
            BodyParams p = profileParams(kProfileSlope, 0.8f, 1.0f, kUpPlain, kDownPlain);
            p.withSupport = support;
            Built b = buildOne(f.letter, p);
            ASSERT_EQ(b.ok, f.mustBuild) << b.failure;
            if (!b.ok) continue;
            expectSoundBody(b.item.mainMesh);
            if (support && f.pieceHoles.size() > 1) {
                EXPECT_FALSE(b.item.supportMesh.faces.empty());
            }
        }
    }
    const IntPaths square{rect(0, 0, 20, 20)};
    for (int up : {kUpStep, kUpBoard, kUpFillet, kUpArched})
        for (int down : {kDownPlain, kDownBoard, kDownWidened, kDownStep}) {
            SCOPED_TRACE("top " + std::to_string(up) + " bottom " + std::to_string(down));
            BodyParams p = profileParams(kProfileSlope, 0.8f, 1.0f, up, down);
            p.filletRadius = 1.0f;
            p.upStepWidth = 0.8f;
            Built b = buildOne(square, p);
            // Built closed, or failed with a reason: never an open body.
            if (b.ok) {
                expectSoundBody(b.item.mainMesh);
            } else {
                EXPECT_NE(b.failure.find(": "), std::string::npos);
            }
        }
}

// ---------------------------------------------------------------------------------------
// Up-bump

TEST(UpBumpProfile, BuilderChoice) {
    struct Case { float pen, wall; bool narrow; } cases[] = {
        {0.8f, 1.0f, true}, {0.8f, 2.0f, false}, {0.8f, 1.99f, true}, {0.6f, 1.8f, false}, {0.4f, 1.6f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Model3DUpBump::narrowWall(c.pen, c.wall), c.narrow) << c.pen << " " << c.wall;
}

// The rim's shape on a square: top at H only on the rim, the low ring exactly at H - hB,
// the outer wall ending where the builder says, volume from outside.
TEST(UpBumpProfile, RimShapeOnASquare) {
    const IntPaths square{rect(0, 0, 20, 20)};
    const float hB = 2.0f;
    struct Case {
        const char* what;
        float pen, wall;
        float rimIn, rimOut;  // insets of the rim top's edges
    } cases[] = {
        {"narrow", 0.8f, 1.0f, 1.2f, 2.0f},
        {"wide, thinner than 2", 0.6f, 1.85f, 1.2f, 2.0f},
        {"wide", 0.8f, 2.5f, 1.2f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = profileParams(kProfileUpBump, c.pen, c.wall, kUpPlain, kDownPlain);
        p.upBumpHeight = hB;
        Built b = buildOne(square, p);
        ASSERT_TRUE(b.ok) << b.failure;
        const BodyMesh& mesh = b.item.mainMesh;
        expectSoundBody(mesh);
        auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withZRange(0.0f, kHeight));
        EXPECT_TRUE(body.ok) << body.message;
        // Faces at H lie on the rim only; faces at H - hB include the low ring at the edge.
        bool lowRingAtEdge = false;
        for (const MeshFace& face : mesh.faces) {
            const Vec3& a = mesh.vertices[face.vertices[0]].position;
            const Vec3& q = mesh.vertices[face.vertices[1]].position;
            const Vec3& r = mesh.vertices[face.vertices[2]].position;
            if (a.z != q.z || a.z != r.z) continue;
            const float cx = (a.x + q.x + r.x) / 3.0f, cy = (a.y + q.y + r.y) / 3.0f;
            const float inset = std::min(std::min(cx, 20.0f - cx), std::min(cy, 20.0f - cy));
            if (a.z == kHeight) {
                EXPECT_GT(inset, c.rimIn - 1e-3f);
                EXPECT_LT(inset, c.rimOut + 1e-3f);
            }
            if (a.z == kHeight - hB && inset < c.rimIn) lowRingAtEdge = true;
        }
        EXPECT_TRUE(lowRingAtEdge);
        // A slice just under H is the rim ring itself.
        ClipperLib::Paths rim = testkit::ringRegion({rect(c.rimIn, c.rimIn, 20 - c.rimIn, 20 - c.rimIn)},
                                                    {rect(c.rimOut, c.rimOut, 20 - c.rimOut, 20 - c.rimOut)});
        ClipperLib::Paths region;
        ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), kHeight - 0.5f, region));
        EXPECT_LT(testkit::xorArea(region, rim), 0.05);
        // Below the rim's ceiling the wall is a plain ring of wall width.
        ClipperLib::Paths wall = testkit::ringRegion({rect(0, 0, 20, 20)},
                                                     {rect(c.wall, c.wall, 20 - c.wall, 20 - c.wall)});
        ASSERT_TRUE(testkit::sliceRegion(testkit::soupOf(mesh), 10.3f, region));
        EXPECT_LT(testkit::xorArea(region, wall), 0.05);
        expectBandsMatchSlices(b.item, square, c.pen, {5.3f, 10.3f, 16.1f, 17.3f, 18.5f, 19.5f});
    }
}

// The narrow builder ends the outer wall at H - hB - 1.56 and the bands say so.
TEST(UpBumpProfile, NarrowLevelsAndBands) {
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = profileParams(kProfileUpBump, 0.8f, 1.0f, kUpPlain, kDownPlain);
    p.upBumpHeight = 2.0f;
    Model3DUpBump builder(p);
    ModelItem item;
    ASSERT_TRUE(builder.build(square, item)) << builder.lastLetter().failure;
    const float zT = 18.0f - static_cast<float>(1.2000000476837158 * 1.2999999523162842);
    EXPECT_EQ(builder.lastLetter().levels.totalHeight, zT);
    EXPECT_EQ(builder.lastLetter().levels.topStart, zT);
    const auto& bands = builder.lastLetter().bands;
    ASSERT_GE(bands.size(), 5u);
    const BodySection& rim = bands[bands.size() - 5];
    EXPECT_EQ(rim.z0, kHeight);
    EXPECT_EQ(rim.kind, BodySection::kFilled);
    EXPECT_EQ(rim.offset0, -1.2f);
    EXPECT_EQ(rim.width0, -0.8f);
    EXPECT_EQ(bands.back().z0, zT);
    EXPECT_EQ(bands.back().kind, BodySection::kFilled);  // 1.35 pen is wider than the wall
}

// Every fixture in the modes the design screen offers the up-bump (plain top, every
// bottom), both wall kinds; a zero bump height; the step top (not offered) smoke-built.
TEST(UpBumpProfile, FixturesAndModes) {
    for (const Fixture& f : letterFixtures()) {
        for (const WallSet& w : {WallSet{"narrow", 0.8f, 1.0f}, WallSet{"wide", 0.6f, 2.2f}}) {
            for (int down : {kDownPlain, kDownBoard, kDownWidened, kDownStep}) {
                SCOPED_TRACE(f.name + "/" + w.name + "/bottom " + std::to_string(down));
                BodyParams p = profileParams(kProfileUpBump, w.pen, w.wall, kUpPlain, down);
                Built b = buildOne(f.letter, p);
                if (!f.mustBuild) {
                    EXPECT_FALSE(b.ok);
                    continue;
                }
                // Only the bottom part may refuse a stroke too thin for its wall or tread.
                if (!b.ok) {
                    EXPECT_EQ(b.failure.rfind("bottom part: ", 0), 0u) << b.failure;
                    continue;
                }
                expectSoundBody(b.item.mainMesh);
            }
        }
    }
    const IntPaths square{rect(0, 0, 20, 20)};
    for (int up : {kUpStep, kUpBoard}) {
        BodyParams p = profileParams(kProfileUpBump, 0.8f, 1.0f, up, kDownPlain);
        p.upStepWidth = 0.8f;
        Built b = buildOne(square, p);
        if (b.ok) {
            expectSoundBody(b.item.mainMesh);
        } else {
            EXPECT_NE(b.failure.find(": "), std::string::npos);
        }
    }
    BodyParams flat = profileParams(kProfileUpBump, 0.6f, 2.2f, kUpPlain, kDownPlain);
    flat.upBumpHeight = 0.0f;
    Built b = buildOne(square, flat);
    ASSERT_TRUE(b.ok) << b.failure;
    expectSoundBody(b.item.mainMesh);
}

// ---------------------------------------------------------------------------------------
// The profiles on real glyphs, in modes the design screen offers, built as one line.

TEST(ProfileGlyphs, LineBuildsSoundBodiesWithTheSameBands) {
    if (!std::filesystem::exists(glyphs::kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::vector<IntPaths> line = glyphs::lineOfText(U"AaBbOo&%8@", 60.0);
    struct Case {
        const char* what;
        int kind, down;
        float pen, wall;
        int up = kUpPlain;
    } cases[] = {
        {"slope", kProfileSlope, kDownPlain, 0.8f, 1.0f},
        {"up-bump narrow, plain bottom", kProfileUpBump, kDownPlain, 0.8f, 1.0f},
        {"up-bump narrow, board bottom", kProfileUpBump, kDownBoard, 0.8f, 1.0f},
        {"up-bump wide, plain bottom", kProfileUpBump, kDownPlain, 0.6f, 2.0f},
        {"up-bump narrow, step bottom", kProfileUpBump, kDownStep, 0.8f, 1.0f},
        {"side-bump arc, plain parts", kProfileSideBumpArc, kDownPlain, 0.8f, 1.0f},
        {"side-bump tent, step top", kProfileSideBumpTriangle, kDownPlain, 0.8f, 1.0f, kUpStep},
        {"side-bump arc, boards", kProfileSideBumpArc, kDownBoard, 0.8f, 1.0f, kUpBoard},
        {"side-bump arc, step top over a step bottom", kProfileSideBumpArc, kDownStep, 0.8f, 1.0f, kUpStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = profileParams(c.kind, c.pen, c.wall, c.up, c.down);
        p.sideBumpRadius = 1.5f;
        p.sideBumpLowerHeight = 4.0f;
        p.sideBumpUpperHeight = 4.0f;
        std::vector<ModelItem> models;
        std::vector<std::string> failures;
        buildLetterModels(line, models, p, &failures);
        for (std::size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i], "") << "letter " << i;
        ASSERT_EQ(models.size(), line.size());
        for (std::size_t i = 0; i < models.size(); ++i) {
            SCOPED_TRACE("letter " + std::to_string(i));
            expectSoundBody(models[i].mainMesh);
            if (c.kind == kProfileSlope) continue;
            // Every letter of a line has the same band heights.
            ASSERT_EQ(models[i].sections.bands.size(), models[0].sections.bands.size());
            for (std::size_t k = 0; k < models[i].sections.bands.size(); ++k) {
                EXPECT_EQ(models[i].sections.bands[k].z0, models[0].sections.bands[k].z0);
                EXPECT_EQ(models[i].sections.bands[k].z1, models[0].sections.bands[k].z1);
            }
            if (c.down == kDownPlain) expectBandsMatchSlices(models[i], line[i], c.pen, {7.3f, 16.9f, 19.5f});
        }
    }
}

// ---------------------------------------------------------------------------------------
// Side-bump

TEST(SideBumpProfile, WorkedArcAndTentValues) {
    struct Case { float d, r, depth, radius; int slices; } cases[] = {
        {10.0f, 5.0f, 3.0f, 5.6666665f, 16},   // depth lowered to 0.3 d
        {10.0f, 0.1f, 0.55f, 0.0f, 16},        // raised to 0.055 d
        {40.0f, 4.0f, 4.0f, 0.0f, 40},
    };
    for (const Case& c : cases) {
        const auto arc = Model3DSideBump::arcFor(c.d, c.r);
        EXPECT_NEAR(arc.depth, c.depth, 1e-6f) << c.d << " " << c.r;
        if (c.radius > 0.0f) {
            EXPECT_EQ(arc.radius, c.radius);
        }
        EXPECT_EQ(arc.slices, c.slices);
    }
    EXPECT_EQ(Model3DSideBump::tentDepth(10.0f, 0.1f), 0.1f);  // small depths kept
    EXPECT_EQ(Model3DSideBump::tentDepth(10.0f, 5.0f), 3.0f);
}

// The builder keeps the radius to the panel's range whoever filled the block (a project
// file can hold 0): below the least, or no number, it builds the bump of the least radius,
// above the greatest that of the greatest. At 0 the tent had no depth and a bold E was
// refused as a fault ("a slice of the bulge did not build").
TEST(SideBumpProfile, ARadiusOutsideThePanelsRangeBuildsAsTheRangesEnd) {
    if (!std::filesystem::exists(glyphs::kDejaVuSansBold)) GTEST_SKIP() << "DejaVu Sans Bold is not installed";
    const glyphs::Font face(glyphs::kDejaVuSansBold);
    ASSERT_TRUE(face.ok());
    IntPaths letter;
    ASSERT_TRUE(face.glyph(U'E', 56.4, letter));
    for (const int kind : {kProfileSideBumpArc, kProfileSideBumpTriangle}) {
        BodyParams p = profileParams(kind, 0.6f, 0.6f, kUpPlain, kDownPlain);
        p.letterHeight = 30.0f;
        p.sideBumpUpperHeight = p.sideBumpLowerHeight = 2.0f;
        std::map<float, Built> rangeEnds;
        for (const float end : {1.0f, 10.0f}) {
            p.sideBumpRadius = end;
            rangeEnds[end] = buildOne(letter, p);
            ASSERT_TRUE(rangeEnds[end].ok) << rangeEnds[end].failure;
        }
        for (const auto& [radius, asRadius] : {std::pair{0.0f, 1.0f}, std::pair{-3.0f, 1.0f},
                                               std::pair{std::nanf(""), 1.0f}, std::pair{25.0f, 10.0f}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", radius " << radius);
            p.sideBumpRadius = radius;
            const Built given = buildOne(letter, p);
            ASSERT_TRUE(given.ok) << given.failure;
            expectSoundBody(given.item.mainMesh);
            const Built& inRange = rangeEnds.at(asRadius);
            EXPECT_EQ(given.item.mainMesh.vertices.size(), inRange.item.mainMesh.vertices.size());
            EXPECT_EQ(testkit::auditClosedBody(given.item.mainMesh).volume,
                      testkit::auditClosedBody(inRange.item.mainMesh).volume);
        }
    }
}

// The bulge on a square: closed body, the extent at mid height grown by the depth on every
// side, the straight bands untouched, the volume integrated from outside.
TEST(SideBumpProfile, BulgeShapeAndVolume) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case { const char* what; int kind; int up; int down; } cases[] = {
        {"arc, plain", kProfileSideBumpArc, kUpPlain, kDownPlain},
        {"tent, plain", kProfileSideBumpTriangle, kUpPlain, kDownPlain},
        {"arc, boards", kProfileSideBumpArc, kUpBoard, kDownBoard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = profileParams(c.kind, 0.8f, 1.0f, c.up, c.down);
        p.sideBumpRadius = 2.0f;
        p.sideBumpLowerHeight = 3.0f;
        p.sideBumpUpperHeight = 3.0f;
        Built b = buildOne(square, p);
        ASSERT_TRUE(b.ok) << b.failure;
        expectSoundBody(b.item.mainMesh);
        const bool boards = c.up == kUpBoard;
        const float zLo = boards ? 3.0f : 3.0f, zHi = boards ? 17.0f : 17.0f;
        const float d = zHi - zLo, depth = 2.0f;
        auto extentAt = [&](float z) {
            ClipperLib::Paths region;
            EXPECT_TRUE(testkit::sliceRegion(testkit::soupOf(b.item.mainMesh), z, region));
            double lo = 1e30, hi = -1e30;
            for (const auto& path : region)
                for (const auto& pt : path) {
                    lo = std::min(lo, pt.X / 1000.0);
                    hi = std::max(hi, pt.X / 1000.0);
                }
            return hi - lo;
        };
        EXPECT_NEAR(extentAt((zLo + zHi) / 2 + 0.013f), 20.0 + 2.0 * depth, 0.05);
        EXPECT_NEAR(extentAt(zLo - 0.51f), 20.0, 1e-3);
        EXPECT_NEAR(extentAt(zHi + 0.51f), 20.0, 1e-3);
        if (boards) continue;
        // Volume: straight ring bands plus the integral of the bulging ring (round joins).
        auto area = [](double s, double delta) {
            return delta >= 0 ? s * s + 4 * s * delta + M_PI * delta * delta : (s + 2 * delta) * (s + 2 * delta);
        };
        const auto arc = Model3DSideBump::arcFor(d, 2.0f);
        double v = (area(20, 0) - area(20, -1)) * (zLo + (20.0 - zHi));
        const int steps = 2000;
        for (int k = 0; k < steps; ++k) {
            const double c2 = (k + 0.5) * d / steps;
            const double F = c.kind == kProfileSideBumpTriangle
                                 ? (d / 2 - std::fabs(c2 - d / 2)) * depth / (d / 2)
                                 : std::sqrt(double(arc.radius) * arc.radius - (c2 - d / 2) * (c2 - d / 2)) -
                                       (arc.radius - arc.depth);
            v += (area(20, F) - area(20, F - 1)) * d / steps;
        }
        EXPECT_NEAR(testkit::signedVolume(testkit::soupOf(b.item.mainMesh)), v, 0.02 * v);
        expectBandsMatchSlices(b.item, square, 0.8f, {1.3f, 10.013f, 18.7f});
    }
}

// A bulge tall enough that slices near its widest part are less than 0.01 mm apart: they
// are nudged (up to the middle slice outwards, after it inwards), and the slices of the
// body there lie at the nudged offsets. The offsets are worked out here from the arc and
// the nudge rule in single precision; the body's slices just under each slice height are
// measured by the area of their outer outline (a square grown by g has (20 + 2g)^2 -
// (4 - pi) g^2).
TEST(SideBumpProfile, TallBulgeNudgesItsNearPeakSlices) {
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = profileParams(kProfileSideBumpArc, 0.6f, 0.6f, kUpPlain, kDownPlain);
    p.letterHeight = 100.0f;
    p.sideBumpRadius = 1.0f;  // raised to 0.055 d = 4.4 mm
    p.sideBumpLowerHeight = 10.0f;
    p.sideBumpUpperHeight = 10.0f;
    Built b = buildOne(square, p);
    ASSERT_TRUE(b.ok) << b.failure;
    expectSoundBody(b.item.mainMesh);

    const float zLo = 10.0f, d = 80.0f;
    const auto arc = Model3DSideBump::arcFor(d, p.sideBumpRadius);
    ASSERT_EQ(arc.slices, 80);
    std::vector<float> offsets{0.0f};
    int nudgedInward = 0;
    for (int i = 1; i <= arc.slices; ++i) {
        const float c = static_cast<float>(i) * d / static_cast<float>(arc.slices);
        float F = std::sqrt(arc.radius * arc.radius - (c - d / 2.0f) * (c - d / 2.0f)) - (arc.radius - arc.depth);
        const float F0 = offsets.back();
        if (std::fabs(F - F0) < 0.01f) {
            if (F > F0) {
                F += 0.01f;
            } else {
                F = i - 1 > arc.slices / 2 ? F0 - 0.01f : F0 + 0.01f;
                nudgedInward += i - 1 > arc.slices / 2;
            }
        }
        offsets.push_back(F);
    }
    ASSERT_GT(nudgedInward, 0) << "no slice of this bulge is nudged inwards";

    const testkit::TriangleSoup soup = testkit::soupOf(b.item.mainMesh);
    for (int i = 36; i <= 46; ++i) {
        const float z = zLo + static_cast<float>(i) * d / static_cast<float>(arc.slices) - 0.002f;
        ClipperLib::Paths region;
        ASSERT_TRUE(testkit::sliceRegion(soup, z, region));
        double outer = 0.0;
        for (const auto& path : region) outer = std::max(outer, ClipperLib::Area(path) / 1e6);
        const double g = offsets[static_cast<std::size_t>(i)];
        EXPECT_NEAR(outer, (20.0 + 2.0 * g) * (20.0 + 2.0 * g) - (4.0 - M_PI) * g * g, 0.3) << "slice " << i;
    }
}

// Straight bands taller than the body leave no room for the bulge: no item. Boards taller
// than the straight bands shorten them to nothing.
TEST(SideBumpProfile, StraightBandsAgainstTheBody) {
    const IntPaths square{rect(0, 0, 20, 20)};
    BodyParams p = profileParams(kProfileSideBumpArc, 0.8f, 1.0f, kUpPlain, kDownPlain);
    p.sideBumpRadius = 2.0f;
    p.sideBumpLowerHeight = 12.0f;
    p.sideBumpUpperHeight = 9.0f;
    Built b = buildOne(square, p);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.failure.rfind("side: ", 0), 0u) << b.failure;

    p.upMode = kUpBoard;
    p.downMode = kDownBoard;
    p.sideBumpLowerHeight = 1.0f;
    p.sideBumpUpperHeight = 1.5f;
    Model3DSideBump builder(p);
    ModelItem item;
    ASSERT_TRUE(builder.build(square, item)) << builder.lastLetter().failure;
    EXPECT_EQ(builder.workingParams().sideBumpLowerHeight, 0.0f);
    EXPECT_EQ(builder.workingParams().sideBumpUpperHeight, 0.0f);
    expectSoundBody(item.mainMesh);
    // The next letter starts from the caller's heights again.
    builder.restoreParams();
    EXPECT_EQ(builder.workingParams().sideBumpLowerHeight, 1.0f);
}

// The fixtures in every top and bottom mode the design screen offers the side bump, both
// kinds, both wall kinds.
TEST(SideBumpProfile, Fixtures) {
    for (const Fixture& f : letterFixtures())
        for (int kind : {kProfileSideBumpArc, kProfileSideBumpTriangle})
            for (const WallSet& w : wallSets())
                for (int up : {kUpPlain, kUpStep, kUpBoard})
                    for (int down : {kDownPlain, kDownBoard, kDownStep}) {
                        SCOPED_TRACE(f.name + "/" + w.name + "/kind " + std::to_string(kind) + "/top " +
                                     std::to_string(up) + "/bottom " + std::to_string(down));
                        BodyParams p = profileParams(kind, w.pen, w.wall, up, down);
                        p.sideBumpRadius = 1.5f;
                        p.sideBumpLowerHeight = 4.0f;
                        p.sideBumpUpperHeight = 4.0f;
                        Built b = buildOne(f.letter, p);
                        // The steps refuse strokes too thin for their treads, with a reason. On
                        // the frame (5 mm strokes) the thick wall's top ledges, 2.5 mm in from
                        // either side, meet in the middle, as under the plain profile: refused.
                        const bool stepped = up == kUpStep || down == kDownStep;
                        if (stepped && !b.ok && f.mustBuild) {
                            const bool partFailed =
                                b.failure.rfind("bottom part: ", 0) == 0 || b.failure.rfind("top part: ", 0) == 0;
                            const bool ledgesMeet = f.name == "Framed" && up == kUpStep && w.wall > 1.35f * w.pen &&
                                                    b.failure.rfind("body: pieces of the body touch", 0) == 0;
                            EXPECT_TRUE(partFailed || ledgesMeet) << b.failure;
                            continue;
                        }
                        ASSERT_EQ(b.ok, f.mustBuild) << b.failure;
                        if (b.ok) {
                            expectSoundBody(b.item.mainMesh);
                        }
                    }
}

// The step top drops the outer wall to the step's foot; the upper straight band goes on
// below it for what is left of its height, never less than 0.3 mm (a band shorter than the
// step once left the bulge starting above the foot: an open, overlapping body). The bulge's
// last slice ends exactly on the step's outlines.
TEST(SideBumpProfile, StepTopUpperBand) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case {
        const char* what;
        int kind;
        float pen, wall, stepHeight, upper;
    } cases[] = {
        {"band shorter than the step", kProfileSideBumpArc, 0.6f, 1.6f, 2.0f, 3.0f},
        {"band longer than the step", kProfileSideBumpTriangle, 0.6f, 1.6f, 2.0f, 6.0f},
        {"no band", kProfileSideBumpArc, 0.8f, 1.0f, 1.5f, 0.0f},
        {"thin wall, band just short", kProfileSideBumpTriangle, 0.8f, 1.0f, 2.0f, 3.0f},
        {"thin wall, band longer", kProfileSideBumpArc, 0.8f, 1.0f, 1.0f, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = profileParams(c.kind, c.pen, c.wall, kUpStep, kDownPlain);
        p.upStepHeight = c.stepHeight;
        p.sideBumpRadius = 2.0f;
        p.sideBumpLowerHeight = 3.0f;
        p.sideBumpUpperHeight = c.upper;
        Model3DSideBump builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item)) << builder.lastLetter().failure;
        expectSoundBody(item.mainMesh);

        // The step's levels from its geometry: the slope under the ledge runs 0.5 mm inwards
        // (the 0.6 mm ledge less its 0.1 mm clearance), less what a thin wall's printed
        // width (1.35 pens) takes beyond the wall, at 40 degrees; the foot is 0.5 mm lower.
        const double excess = std::max(0.0, 1.35 * c.pen - c.wall);
        const double run = 0.5 - excess < 0.4 ? 0.5 : 0.5 - excess;
        const double zs = kHeight - c.stepHeight;
        const double z2 = zs - run / std::tan(40.0 * M_PI / 180.0) - 0.5;
        EXPECT_NEAR(item.topStepLevels[0], z2, 1e-4);
        EXPECT_NEAR(item.topStepLevels[1], zs, 1e-4);
        const double expectedUpper = std::max(0.3, c.upper - (kHeight - z2));
        const float upper = builder.workingParams().sideBumpUpperHeight;
        EXPECT_NEAR(upper, expectedUpper, 1e-4);
        const double zHi = z2 - upper, zLo = 3.0;
        ASSERT_GT(zHi, zLo);

        auto extentAt = [&](double z) {
            ClipperLib::Paths region;
            EXPECT_TRUE(testkit::sliceRegion(testkit::soupOf(item.mainMesh), static_cast<float>(z), region));
            double lo = 1e30, hi = -1e30;
            for (const auto& path : region)
                for (const auto& pt : path) {
                    lo = std::min(lo, pt.X / 1000.0);
                    hi = std::max(hi, pt.X / 1000.0);
                }
            return hi - lo;
        };
        const float d = static_cast<float>(zHi - zLo);
        const float depth = c.kind == kProfileSideBumpTriangle ? Model3DSideBump::tentDepth(d, 2.0f)
                                                               : Model3DSideBump::arcFor(d, 2.0f).depth;
        EXPECT_NEAR(extentAt((zLo + zHi) / 2 + 0.013), 20.0 + 2.0 * depth, 0.05);
        // Straight between the bulge and the step's foot, and along the step's outer wall.
        EXPECT_NEAR(extentAt(zHi + 0.5 * upper), 20.0, 1e-3);
        EXPECT_NEAR(extentAt(kHeight - 0.25), 20.0, 1e-3);
        auto body = testkit::auditClosedBody(item.mainMesh, testkit::ClosedBodyExpectation().withZRange(0.0f, kHeight));
        EXPECT_TRUE(body.ok) << body.message;
        expectBandsMatchSlices(item, square, c.pen,
                               {1.3f, static_cast<float>((zLo + zHi) / 2 + 0.013), static_cast<float>(zHi + 0.5 * upper),
                                static_cast<float>(zs - 0.1), kHeight - 0.25f});
    }
}

// Modes the design screen does not offer the side bump: a widened bottom, the fillet and
// the arched tops (built as a plain top at the letter's height). Each builds a closed body
// or fails with its reason, never an open body reported as built.
TEST(SideBumpProfile, ModesNotOffered) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case { const char* what; int up, down; bool outward; } cases[] = {
        {"widened outward", kUpPlain, kDownWidened, true},
        {"widened inward", kUpPlain, kDownWidened, false},
        {"fillet top", kUpFillet, kDownPlain, false},
        {"arched top", kUpArched, kDownPlain, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BodyParams p = profileParams(kProfileSideBumpArc, 0.8f, 1.0f, c.up, c.down);
        p.widenOutward = c.outward;
        p.filletRadius = 2.0f;
        p.topBoardHeight = 2.0f;
        p.sideBumpRadius = 2.0f;
        p.sideBumpLowerHeight = 3.0f;
        p.sideBumpUpperHeight = 3.0f;
        Built b = buildOne(square, p);
        if (b.ok) {
            expectSoundBody(b.item.mainMesh);
        } else {
            EXPECT_NE(b.failure.find(": "), std::string::npos) << b.failure;
        }
    }
}

// Under a step bottom the lower straight band reaches at least the top of the step's tread.
TEST(SideBumpProfile, StepBottomLowerBand) {
    const IntPaths square{rect(0, 0, 20, 20)};
    struct Case { float lower, expected; } cases[] = {{0.0f, 0.4f}, {2.0f, 0.4f}, {6.0f, 2.4f}};
    for (const Case& c : cases) {
        BodyParams p = profileParams(kProfileSideBumpArc, 0.8f, 1.0f, kUpPlain, kDownStep);
        p.sideBumpRadius = 1.0f;
        p.sideBumpLowerHeight = c.lower;
        p.sideBumpUpperHeight = 3.0f;
        Model3DSideBump builder(p);
        ModelItem item;
        ASSERT_TRUE(builder.build(square, item)) << builder.lastLetter().failure;
        EXPECT_NEAR(builder.workingParams().sideBumpLowerHeight, c.expected, 1e-5f) << c.lower;
        expectSoundBody(item.mainMesh);
        expectBandsMatchSlices(item, square, 0.8f, {1.3f, 10.013f, 18.7f});
    }
}
