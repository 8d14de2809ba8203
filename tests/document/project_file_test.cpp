#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builders/model3d_base.h"
#include "document/model_item_fields.h"
#include "document/project_file.h"
#include "document_fixture.h"
#include "testkit/mesh_audit.h"
#include "testkit/recording_write_calls.h"
#include "testkit/temp_dir.h"
#include "testkit/fixture_block.h"

namespace qv::doctest {
namespace {

class ProjectFileTest : public DocumentTest {
protected:
    // The design screen's size factor the outlines are saved with.
    float outlineScale = 1.0f;
};

// Little-endian bytes, built by hand for files of older versions.
struct Bytes {
    std::string s;
    Bytes& u8(std::uint8_t v) { s.push_back(static_cast<char>(v)); return *this; }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return *this;
    }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& i64(std::int64_t v) {
        for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff));
        return *this;
    }
    Bytes& f32(float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        return u32(b);
    }
    Bytes& header(const std::string& text) {
        std::string h = text;
        h.resize(64, '\0');
        s += h;
        return *this;
    }
    Bytes& text(const std::string& t) { s += t; return *this; }
    // A tetrahedron: 4 vertices (position, then a stored normal), 4 faces.
    Bytes& tetraMesh(Color4B c) {
        u32(4).u32(4).u8(c.r).u8(c.g).u8(c.b).u8(c.a);
        const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const auto& v : p) f32(v[0]).f32(v[1]).f32(v[2]).f32(0).f32(0).f32(0);
        const std::uint32_t f[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
        for (const auto& t : f) u32(t[0]).u32(t[1]).u32(t[2]);
        return *this;
    }
    // The fields every version has, up to the flags.
    Bytes& itemStart(std::int32_t id) {
        i32(id);
        for (int i = 0; i < 10; ++i) f32(0.1f * static_cast<float>(i)).f32(0.5f).f32(1.0f).f32(1.0f);
        for (int i = 0; i < 10; ++i) i32(i % 2);
        for (int i = 0; i < 10; ++i) f32(0.1f * static_cast<float>(i + 1));
        return *this;
    }
};

std::int64_t i64At(const std::string& s, std::size_t off) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[off + static_cast<std::size_t>(i)]);
    return static_cast<std::int64_t>(v);
}

float f32At(const std::string& s, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[off + static_cast<std::size_t>(i)]);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

BodySection makeSection(float z, std::int32_t kind, std::int64_t shift) {
    return {.pathCount = 2, .kind = kind, .z0 = z, .offset0 = -0.5f, .width0 = 1.2f, .extraOffset = 0.25f,
            .z1 = z - 1.0f, .offset1 = 0.75f, .width1 = 2.5f, .bandFlag = true, .pathPieces = {0, -1},
            .paths = {{{0 + shift, 0}, {5000 + shift, 0}, {5000 + shift, 5000}}, {{1, 2}, {3, 4}, {5, -6}}}};
}

// Gives item the recorded fields of `fields` but keeps what makeItem chose for its id,
// colour, name and layer bands.
void setRecordedFields(ModelItem& item, ModelItemRecord fields) {
    fields.id = item.id;
    fields.color = item.color;
    fields.name = item.name;
    fields.layerBands = item.layerBands;
    item.record() = std::move(fields);
}

// A design with two outline groups and three items: a box with a support body, height
// bands and outline sets; two separate boxes in one mesh; a tetrahedron.
void fillDesign(Design& d) {
    d.outlines = {{{{0, 0}, {10000, 0}, {10000, 10000}}, {{2000, 2000}, {3000, 2000}, {2500, 2500}}},
                  {{{-5000, -7000}, {-1000, -7000}, {-1000, -1}, {-5000, 1234567}}}};
    d.contours = {{{0, 0}, {10, 0}, {10, 10}}, {{-5, -7}, {-1, -7}, {-1.5f, 0.25f}}};
    d.nextModelNumber = 3;
    d.projectTailValue = 77;

    ModelItem a = makeItem(0, withFaceNormals(boxAt(0)), "Letter A");
    a.supportMesh = withFaceNormals(boxAt(0, 2.0f));
    setRecordedFields(a, {.bottomOutline = {{{0, 0}, {10, 0}, {10, 10}}},
                          .topOutline = {{{0.5f, 0.5f}, {9.5f, 0.5f}, {9.5f, 9.5f}}, {}},
                          .bottomInnerOutline = {{{1, 1}, {9, 1}, {9, 9}}},
                          .topInnerOutline = {{{2, 2}, {8, 2}, {8, 8}, {2, 8}}},
                          .topBoardOffset = 3.0f, .bottomBoardOffset = 2.0f, .topStepLevels = {8.5f, 9.5f},
                          .profileAngle = 0.3f, .profileKind = 7, .leanFlag = 1, .reservedFlag = 1,
                          .bottomStepAccepted = 1, .bottomStepLevels = {1.5f, 2.5f},
                          .interiorPoints = {{5, 5}, {-1.25f, 3}},
                          .sections = {.bands = {makeSection(10.0f, 0, 0), makeSection(20.0f, 1, 7)},
                                       .leading = makeSection(0.0f, 0, 3)}});

    BodyMesh two = boxAt(0);
    const BodyMesh second = boxAt(30);
    for (MeshFace f : second.faces) {
        for (std::int32_t& c : f.vertices) c += 8;
        two.faces.push_back(f);
    }
    two.vertices.insert(two.vertices.end(), second.vertices.begin(), second.vertices.end());
    ModelItem b = makeItem(1, withFaceNormals(two), "B");
    ModelItem c = makeItem(2, withFaceNormals(testkit::makeTetrahedron()), "C");
    // Stored normals are replaced by fresh ones on reading.
    for (MeshVertex& v : c.mainMesh.vertices) v.normal = Vec3(9, 9, 9);
    d.models = {a, b, c};
}

void expectSameSection(const BodySection& a, const BodySection& b) {
    EXPECT_EQ(a.pathCount, b.pathCount);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.z0, b.z0);
    EXPECT_EQ(a.offset0, b.offset0);
    EXPECT_EQ(a.width0, b.width0);
    EXPECT_EQ(a.extraOffset, b.extraOffset);
    EXPECT_EQ(a.z1, b.z1);
    EXPECT_EQ(a.offset1, b.offset1);
    EXPECT_EQ(a.width1, b.width1);
    EXPECT_EQ(a.bandFlag, b.bandFlag);
    EXPECT_EQ(a.pathPieces, b.pathPieces);
    EXPECT_EQ(a.paths, b.paths);
}

void expectSameMeshGeometry(const BodyMesh& a, const BodyMesh& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) EXPECT_EQ(a.vertices[i].position, b.vertices[i].position);
    for (std::size_t i = 0; i < a.faces.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.faces[i].vertices[c], b.faces[i].vertices[c]);
}

template <class T>
void expectSameValue(const T& a, const T& b) {
    EXPECT_EQ(a, b);
}
template <class T, std::size_t N>
void expectSameValue(const T (&a)[N], const T (&b)[N]) {
    for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(a[i], b[i]) << "index " << i;
}
void expectSameValue(const BodySectionSet& a, const BodySectionSet& b) {
    ASSERT_EQ(a.bands.size(), b.bands.size());
    for (std::size_t i = 0; i < a.bands.size(); ++i) expectSameSection(a.bands[i], b.bands[i]);
    expectSameSection(a.leading, b.leading);
}

// Every recorded field, named in the failure, then the meshes.
void expectSameItem(const ModelItem& a, const ModelItem& b) {
    SCOPED_TRACE("item " + std::to_string(a.id));
    forEachRecordedField(
        [](const auto& field, const auto& x, const auto& y) {
            SCOPED_TRACE(field.name);
            expectSameValue(x, y);
        },
        a.record(), b.record());
    expectSameMeshGeometry(a.mainMesh, b.mainMesh);
    expectSameMeshGeometry(a.supportMesh, b.supportMesh);
}

void expectRebuilt(const BodyMesh& mesh) {
    if (mesh.faces.empty()) return;
    const auto topo = testkit::auditTopology(mesh);
    EXPECT_TRUE(topo.ok) << topo.message;
    EXPECT_FALSE(mesh.edges.empty());
    for (const MeshVertex& v : mesh.vertices) EXPECT_NEAR(v.normal.length(), 1.0f, 1e-5f);
    for (const MeshFace& f : mesh.faces) EXPECT_NEAR(f.normal.length(), 1.0f, 1e-5f);
    EXPECT_FALSE(mesh.boundsValid);
    EXPECT_FALSE(mesh.meanEdgeLengthValid);
}

std::string saved(const Design& design, float outlineScale, const std::string& path) {
    EXPECT_TRUE(saveProjectFile(path, design, outlineScale));
    return testkit::readFile(path);
}

TEST_F(ProjectFileTest, EmptyDesignIs84Bytes) {
    doc().nextModelNumber = 5;
    const std::string bytes = saved(doc(), outlineScale, dir.file("empty.qvp"));
    std::string want = "Quorvel V1012";
    want.resize(64, '\0');
    Bytes rest;
    rest.u32(0).u32(0).u32(0).i32(5).i32(-1);
    EXPECT_EQ(bytes, want + rest.s);
    EXPECT_EQ(bytes.size(), 84u);
}

// A project holds the user's work: it is saved with the durable kind of atomic write.
TEST_F(ProjectFileTest, SaveSyncsTheFileAndItsFolder) {
    fillDesign(doc());
    testkit::RecordingWriteCalls calls;
    ASSERT_TRUE(saveProjectFile(dir.file("synced.qvp"), doc(), outlineScale));
    EXPECT_EQ(calls.names, (std::vector<std::string>{"create", "write", "syncFile", "close", "rename", "syncFolder"}));
}

TEST_F(ProjectFileTest, RoundTripRebuildsTopology) {
    fillDesign(doc());
    const OutlineSet outlines = doc().outlines;
    const std::vector<Contour> contours = doc().contours;
    const ModelItemList items = doc().models;
    ASSERT_TRUE(saveProjectFile("design.qvp", doc(), outlineScale));  // relative: in the writable directory

    freshDesign();
    doc().outlines = {{{{1, 1}}}};  // replaced by the file's
    ASSERT_TRUE(loadProjectFile(writable() + "design.qvp", doc()));
    EXPECT_EQ(doc().outlines, outlines);
    EXPECT_EQ(doc().contours, contours);
    EXPECT_EQ(doc().nextModelNumber, 3);
    EXPECT_EQ(doc().projectTailValue, 77);
    ASSERT_EQ(doc().models.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        expectSameItem(doc().models[i], items[i]);
        expectRebuilt(doc().models[i].mainMesh);
        expectRebuilt(doc().models[i].supportMesh);
    }
    EXPECT_EQ(doc().models[0].mainMesh.pieceCount, 1);
    EXPECT_EQ(doc().models[1].mainMesh.pieceCount, 2);
    EXPECT_NE(doc().models[1].mainMesh.vertices[0].label, doc().models[1].mainMesh.vertices[8].label);
}

TEST_F(ProjectFileTest, OutlineScaleDoublesStoredCoordinates) {
    doc().outlines = {{{{1234, -5678}, {7, 9}, {1, 0}}}};
    doc().contours = {{{1.5f, -2.25f}}};
    outlineScale = 2.0f;
    const std::string bytes = saved(doc(), outlineScale, dir.file("scaled.qvp"));
    // header, group count, path count, point count, then X and Y.
    EXPECT_EQ(i64At(bytes, 76), 2468);
    EXPECT_EQ(i64At(bytes, 84), -11356);
    // after the three points: contour count, point count, x, y
    EXPECT_EQ(f32At(bytes, 76 + 48 + 8), 3.0f);
    EXPECT_EQ(f32At(bytes, 76 + 48 + 12), -4.5f);

    freshDesign();
    ASSERT_TRUE(loadProjectFile(dir.file("scaled.qvp"), doc()));
    EXPECT_EQ(doc().outlines[0][0][0], IntPoint(2468, -11356));
    EXPECT_EQ(doc().contours[0][0], Vec2(3.0f, -4.5f));
}

TEST_F(ProjectFileTest, Version1003FileKeepsLaterFieldsAtDefaults) {
    Bytes f;
    f.header("Quorvel V1003").u32(0).u32(0).u32(1).i32(5);
    f.itemStart(4).u8(1).u8(0);       // lean and reserved flags (1001)
    f.f32(6.5f).f32(7.5f);            // top step levels (1003)
    f.f32(1.25f).f32(2.75f);          // board offsets (1002)
    f.u32(2).text("Xy");              // name
    f.tetraMesh(Color4B(1, 2, 3, 4));
    f.i32(42);
    ASSERT_TRUE(readProjectData(reinterpret_cast<const unsigned char*>(f.s.data()), f.s.size(), doc()));
    ASSERT_EQ(doc().models.size(), 1u);
    const ModelItem& it = doc().models[0];
    EXPECT_EQ(it.id, 4);
    EXPECT_EQ(it.name, "Xy");
    EXPECT_EQ(it.color, Color4B(1, 2, 3, 4));
    EXPECT_EQ(it.leanFlag, 1);
    EXPECT_EQ(it.topStepLevels[1], 7.5f);
    EXPECT_EQ(it.bottomBoardOffset, 1.25f);
    EXPECT_EQ(it.topBoardOffset, 2.75f);
    EXPECT_EQ(it.layerBands.extruders[1], 1);
    EXPECT_EQ(it.layerBands.tops[9], 1.0f);
    EXPECT_EQ(it.profileAngle, 0.0f);
    EXPECT_EQ(it.bottomStepAccepted, 0);
    EXPECT_EQ(it.profileKind, 0);
    EXPECT_TRUE(it.bottomOutline.empty());
    EXPECT_TRUE(it.topInnerOutline.empty());
    EXPECT_TRUE(it.interiorPoints.empty());
    EXPECT_TRUE(it.sections.bands.empty());
    EXPECT_TRUE(it.supportMesh.vertices.empty());
    EXPECT_EQ(doc().nextModelNumber, 5);
    EXPECT_EQ(doc().projectTailValue, 42);
    expectRebuilt(it.mainMesh);
}

// The current layout, field by field, built by hand: the writer produces exactly these
// bytes and the reader takes every field from its place (a round trip alone would not
// notice two fields swapped on both sides).
TEST_F(ProjectFileTest, Version1012LayoutByteForByte) {
    const BodyMesh tetra = testkit::makeTetrahedron();
    Bytes f;
    f.header("Quorvel V1012");
    f.u32(1).u32(1).u32(2).i64(-3).i64(4).i64(5000).i64(-6000);  // outline set
    f.u32(1).u32(1).f32(1.5f).f32(-2.5f);                         // contour list
    f.u32(1).i32(8);                                               // model count, next number
    f.itemStart(6);
    f.u8(1).u8(2);                          // lean, reserved
    f.f32(3.0f).f32(4.0f);                  // top step levels
    f.f32(5.0f).f32(6.0f);                  // bottom, top board offset
    f.f32(7.0f);                            // angle
    f.u8(1).f32(8.0f).f32(9.0f);            // bottom step accepted, levels
    f.i32(5);                               // kind
    f.u32(3).text("abc");
    f.u32(1).u32(1).f32(10).f32(11);        // bottom outline
    f.u32(1).u32(1).f32(12).f32(13);        // top outline
    f.u32(1).u32(1).f32(14).f32(15);        // bottom inner outline
    f.u32(1).u32(1).f32(16).f32(17);        // top inner outline
    f.u32(1).f32(18).f32(19);               // interior points
    auto section = [&](float z) {
        f.i32(1).i32(1).f32(z).f32(0.5f).f32(0.25f).f32(z - 1).f32(0.75f).f32(1.25f).u8(1);
        f.f32(2.5f);                        // extra offset, after the flag
        f.u32(1).i32(-1);                   // pieces
        f.u32(1).u32(1).i64(7).i64(-8);     // one path of one point
    };
    f.u32(1);
    section(20.0f);
    section(0.0f);                          // leading
    auto mesh = [&](const BodyMesh& m) {
        f.u32(static_cast<std::uint32_t>(m.vertices.size())).u32(static_cast<std::uint32_t>(m.faces.size()));
        f.u8(16).u8(20).u8(30).u8(255);     // the item's colour
        for (const MeshVertex& v : m.vertices)
            f.f32(v.position.x).f32(v.position.y).f32(v.position.z).f32(v.normal.x).f32(v.normal.y).f32(v.normal.z);
        for (const MeshFace& face : m.faces)
            for (std::int32_t c : face.vertices) f.u32(static_cast<std::uint32_t>(c));
    };
    mesh(tetra);
    mesh(BodyMesh());                       // no support body
    f.i32(-9);

    ModelItem it = makeItem(6, tetra, "abc");
    for (int i = 0; i < kLayerBandCount; ++i) it.layerBands.colors[i] = Color4F(0.1f * static_cast<float>(i), 0.5f, 1, 1);
    setRecordedFields(it, {.bottomOutline = {{{10, 11}}}, .topOutline = {{{12, 13}}},
                           .bottomInnerOutline = {{{14, 15}}}, .topInnerOutline = {{{16, 17}}},
                           .topBoardOffset = 6, .bottomBoardOffset = 5, .topStepLevels = {3, 4}, .profileAngle = 7,
                           .profileKind = 5, .leanFlag = 1, .reservedFlag = 2, .bottomStepAccepted = 1,
                           .bottomStepLevels = {8, 9}, .interiorPoints = {{18, 19}}});
    auto makeBand = [](float z) {
        return BodySection{.pathCount = 1, .kind = 1, .z0 = z, .offset0 = 0.5f, .width0 = 0.25f, .extraOffset = 2.5f,
                           .z1 = z - 1, .offset1 = 0.75f, .width1 = 1.25f, .bandFlag = true, .pathPieces = {-1},
                           .paths = {{{7, -8}}}};
    };
    it.sections.bands = {makeBand(20.0f)};
    it.sections.leading = makeBand(0.0f);
    doc().outlines = {{{{-3, 4}, {5000, -6000}}}};
    doc().contours = {{{1.5f, -2.5f}}};
    outlineScale = 1.0f;
    doc().nextModelNumber = 8;
    doc().projectTailValue = -9;
    doc().models = {it};
    const std::vector<unsigned char> written = writeProjectData(doc(), outlineScale);
    EXPECT_EQ(std::string(written.begin(), written.end()), f.s);

    freshDesign();
    ASSERT_TRUE(readProjectData(reinterpret_cast<const unsigned char*>(f.s.data()), f.s.size(), doc()));
    EXPECT_EQ(doc().outlines, OutlineSet({{{{-3, 4}, {5000, -6000}}}}));
    EXPECT_EQ(doc().nextModelNumber, 8);
    EXPECT_EQ(doc().projectTailValue, -9);
    ASSERT_EQ(doc().models.size(), 1u);
    expectSameItem(doc().models[0], it);
}

// A lean body carries its lean angle in degrees, in memory and in the file (field 10, from
// version 1005, as the files of every maker hold it); the slope keeps its angle in radians.
// Files of this system never held the lean angle otherwise in a released version, so a file
// is read as it stands.
TEST_F(ProjectFileTest, LeanAngleIsStoredInDegrees) {
    BodyParams p = qv::testkit::fixtureBlock();
    p.kind = kProfileLean;
    p.leanOn = 1;
    p.leanAngle = 7.0f;
    const IntPath square{{0, 0}, {20000, 0}, {20000, 20000}, {0, 20000}};
    ASSERT_TRUE(buildLetterModels({{square}}, doc().models, p));
    ASSERT_EQ(doc().models.size(), 1u);
    EXPECT_EQ(doc().models[0].profileAngle, 7.0f);
    const std::string bytes = saved(doc(), outlineScale, dir.file("lean.qvp"));
    // Header 64, two empty outline lists 8, model count and next number 8; then the item's
    // id 4, ten colours 160, extruders 40, tops 40, two flags 2, top step levels 8, board
    // offsets 8: the angle at byte 342.
    float stored = 0.0f;
    ASSERT_GT(bytes.size(), 346u);
    std::memcpy(&stored, bytes.data() + 342, 4);
    EXPECT_EQ(stored, 7.0f);
    freshDesign();
    ASSERT_TRUE(loadProjectFile(dir.file("lean.qvp"), doc()));
    ASSERT_EQ(doc().models.size(), 1u);
    EXPECT_EQ(doc().models[0].profileAngle, 7.0f);
}

TEST_F(ProjectFileTest, Version1009SectionsWithoutExtraOffset) {
    Bytes f;
    f.header("Quorvel V1009").u32(0).u32(0).u32(1).i32(1);
    f.itemStart(9).u8(0).u8(1).f32(1).f32(2).f32(3).f32(4);
    f.f32(0.5f);                                        // angle (1005)
    f.u32(1).text("S");
    f.u32(1).u32(3).f32(0).f32(0).f32(4).f32(0).f32(4).f32(4);  // bottom outline (1004)
    f.u32(0);                                           // top outline
    f.u32(0).u32(1).u32(0);                             // inner outlines (1006): none, one empty contour
    f.u32(1).f32(2).f32(1);                             // interior points (1007)
    auto section = [&](std::int32_t kind, float z) {
        f.i32(1).i32(kind).f32(z).f32(-0.5f).f32(1).f32(z - 1).f32(0.5f).f32(2).u8(1);
        f.u32(1).i32(0);                                // pieces
        f.u32(1).u32(2).i64(-3).i64(4).i64(5).i64(-6);  // one path of two points
    };
    f.u32(1);
    section(1, 5.0f);
    section(0, 0.0f);                                   // leading
    f.tetraMesh(Color4B(5, 6, 7, 8));
    f.tetraMesh(Color4B(5, 6, 7, 8));                   // support (1009)
    f.i32(-1);
    ASSERT_TRUE(readProjectData(reinterpret_cast<const unsigned char*>(f.s.data()), f.s.size(), doc()));
    ASSERT_EQ(doc().models.size(), 1u);
    const ModelItem& it = doc().models[0];
    EXPECT_EQ(it.profileAngle, 0.5f);
    EXPECT_EQ(it.bottomStepAccepted, 0);
    EXPECT_EQ(it.profileKind, 0);
    ASSERT_EQ(it.bottomOutline.size(), 1u);
    EXPECT_EQ(it.bottomOutline[0][2], Vec2(4, 4));
    EXPECT_TRUE(it.bottomInnerOutline.empty());
    ASSERT_EQ(it.topInnerOutline.size(), 1u);
    EXPECT_TRUE(it.topInnerOutline[0].empty());
    EXPECT_EQ(it.interiorPoints, std::vector<Vec2>({{2, 1}}));
    ASSERT_EQ(it.sections.bands.size(), 1u);
    const BodySection fresh;
    EXPECT_EQ(it.sections.bands[0].extraOffset, fresh.extraOffset);
    EXPECT_EQ(it.sections.bands[0].kind, 1);
    EXPECT_EQ(it.sections.bands[0].z1, 4.0f);
    EXPECT_EQ(it.sections.bands[0].width1, 2.0f);
    EXPECT_TRUE(it.sections.bands[0].bandFlag);
    EXPECT_EQ(it.sections.bands[0].paths, IntPaths({{{-3, 4}, {5, -6}}}));
    EXPECT_EQ(it.sections.leading.z0, 0.0f);
    EXPECT_EQ(it.supportMesh.faces.size(), 4u);
    expectRebuilt(it.supportMesh);
}

TEST_F(ProjectFileTest, FacelessItemDroppedAndNamesUpTo127Bytes) {
    const std::string name127(127, 'n');
    std::string name200(200, 'm');
    name200[150] = 'X';
    outlineScale = 1.0f;
    ModelItem faceless = makeItem(1, BodyMesh());
    faceless.mainMesh.vertices.resize(3);
    doc().models = {makeItem(0, boxAt(0), name127), faceless, makeItem(2, boxAt(0), name200),
                    makeItem(3, boxAt(0), std::string("ab\0cd", 5))};
    ASSERT_TRUE(saveProjectFile(dir.file("names.qvp"), doc(), outlineScale));
    freshDesign();
    ASSERT_TRUE(loadProjectFile(dir.file("names.qvp"), doc()));
    ASSERT_EQ(doc().models.size(), 3u);
    EXPECT_EQ(doc().models[0].name, name127);
    EXPECT_EQ(doc().models[1].id, 2);
    EXPECT_EQ(doc().models[1].name, name200.substr(0, 127));  // cut, and the file reads on
    EXPECT_EQ(doc().models[2].id, 3);
    EXPECT_EQ(doc().models[2].name, "ab");
}

TEST_F(ProjectFileTest, HeaderVersionTable) {
    struct Case {
        std::string header;
        std::int32_t version;
    };
    const std::vector<Case> cases = {
        {"Quorvel V1012", 1012}, {"Quorvel V1003", 1003}, {"Quorvel V10123", 1012}, {"Quorvel V10", 10},
        {"Quorvel Vx", 0},       {"1009 no vee", 1009},   {"", 0},                  {"A V 1008", 100},
    };
    for (const Case& c : cases) {
        std::string h = c.header;
        h.resize(64, '\0');
        EXPECT_EQ(projectHeaderVersion(reinterpret_cast<const unsigned char*>(h.data()), h.size()), c.version)
            << c.header;
    }
}

// Every cut of a sound file, and files with impossible counts or corners, are refused with
// false, without reading outside the data (the sanitizers watch) and with whatever items
// were complete before the fault rebuilt.
TEST_F(ProjectFileTest, TruncatedAndCorruptFilesFail) {
    fillDesign(doc());
    const std::vector<unsigned char> good = writeProjectData(doc(), outlineScale);
    for (std::size_t n = 0; n < good.size(); ++n) {
        freshDesign();
        ASSERT_FALSE(readProjectData(good.data(), n, doc())) << n;
        for (const ModelItem& item : doc().models) {
            EXPECT_FALSE(item.mainMesh.faces.empty());
            EXPECT_FALSE(item.mainMesh.edges.empty()) << n;
        }
    }

    // A vertex count far beyond the file, then a corner outside the vertices.
    Bytes f;
    f.header("Quorvel V1003").u32(0).u32(0).u32(2).i32(0);
    f.itemStart(0).u8(0).u8(0).f32(0).f32(0).f32(0).f32(0).u32(0);
    f.tetraMesh(Color4B());
    f.itemStart(1).u8(0).u8(0).f32(0).f32(0).f32(0).f32(0).u32(0);
    Bytes huge = f;
    huge.u32(0xffffffffu).u32(1).u32(0);
    freshDesign();
    EXPECT_FALSE(readProjectData(reinterpret_cast<const unsigned char*>(huge.s.data()), huge.s.size(), doc()));
    ASSERT_EQ(doc().models.size(), 1u);  // the first item was complete
    EXPECT_FALSE(doc().models[0].mainMesh.edges.empty());

    Bytes badCorner = f;
    badCorner.tetraMesh(Color4B());
    badCorner.s[badCorner.s.size() - 4] = 4;  // last corner of the last face: vertex 4 of 4
    badCorner.i32(0);
    freshDesign();
    EXPECT_FALSE(readProjectData(reinterpret_cast<const unsigned char*>(badCorner.s.data()), badCorner.s.size(), doc()));
    EXPECT_EQ(doc().models.size(), 1u);

    Bytes manyGroups;
    manyGroups.header("Quorvel V1012").u32(0x40000000u);
    EXPECT_FALSE(readProjectData(reinterpret_cast<const unsigned char*>(manyGroups.s.data()), manyGroups.s.size(), doc()));
    Bytes nameBeyond;
    nameBeyond.header("Quorvel V1003").u32(0).u32(0).u32(1).i32(0);
    nameBeyond.itemStart(0).u8(0).u8(0).f32(0).f32(0).f32(0).f32(0).u32(1000).text("short");
    EXPECT_FALSE(readProjectData(reinterpret_cast<const unsigned char*>(nameBeyond.s.data()), nameBeyond.s.size(), doc()));
}

TEST_F(ProjectFileTest, OpenAndSaveFailures) {
    doc().outlines = {{{{5, 5}}}};
    EXPECT_FALSE(loadProjectFile(dir.file("missing.qvp"), doc()));
    EXPECT_EQ(doc().outlines, OutlineSet({{{{5, 5}}}}));  // nothing changed
    EXPECT_FALSE(loadProjectFile(dir.path(), doc()));            // a folder, not a file
    EXPECT_FALSE(saveProjectFile(dir.file("no/such/folder/x.qvp"), doc(), outlineScale));

    // A write that stops short leaves the previous file as it was.
    outlineScale = 1.0f;
    const std::string path = dir.file("keep.qvp");
    ASSERT_TRUE(saveProjectFile(path, doc(), outlineScale));
    const std::string before = testkit::readFile(path);
    doc().models = {makeItem(1, testkit::makeTorus(60, 40))};
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = old;
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool ok = saveProjectFile(path, doc(), outlineScale);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(testkit::readFile(path), before);
}

}  // namespace
}  // namespace qv::doctest
