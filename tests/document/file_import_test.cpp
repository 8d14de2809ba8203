// What an import reads, below the screen: a model, a drawing's outlines, or the reason
// the file is refused, for every kind of file that is offered and the ways it can fail.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "document/file_import.h"
#include "document_fixture.h"
#include "platform/stl_loader.h"
#include "testkit/mesh_audit.h"

namespace qv::doctest {
namespace {

const std::string kDxf = std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/";
const std::string kCorpus = std::string(QV_CORPUS_DIR) + "/cdr/";

// One ASCII facet with the given corners.
std::string facet(const char* a, const char* b, const char* c) {
    return std::string("facet normal 0 0 1\n outer loop\n  vertex ") + a + "\n  vertex " + b + "\n  vertex " + c +
           "\n endloop\nendfacet\n";
}

// An ASCII STL of n facets of the smallest form, written piece by piece.
void writeAsciiStl(const std::string& path, std::size_t n) {
    std::ofstream out(path, std::ios::binary);
    out << "solid big\n";
    const std::string one = "facet normal 0 0 0 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += one;
    for (std::size_t i = 0; i < n / 1000; ++i) out << block;
    for (std::size_t i = 0; i < n % 1000; ++i) out << one;
    out << "endsolid big\n";
}

TEST_F(DocumentTest, EveryImportEitherAddsSomethingOrSaysWhyNot) {
    const std::string tetra = "solid t\n" + facet("0 0 0", "0 10 0", "10 0 0") + facet("0 0 0", "10 0 0", "0 0 10") +
                              facet("10 0 0", "0 10 0", "0 0 10") + facet("0 0 0", "0 0 10", "0 10 0") +
                              "endsolid t\n";
    // Every triangle repeats a corner: the file reads, but no face is left.
    const std::string flat = "solid f\n" + facet("0 0 0", "0 0 0", "1 0 0") + facet("2 2 2", "3 3 3", "3 3 3") +
                             facet("5 5 5", "5 5 5", "5 5 5") + "endsolid f\n";
    // Over the triangle limit by one, in the smallest ASCII form (about 86 MB).
    const std::string overLimit = dir.file("over.stl");
    writeAsciiStl(overLimit, kMaxStlFaces + 1);
    // Larger than any file of a million triangles (sparse: no disk space used).
    const std::string huge = dir.write("huge.stl", "solid huge\n");
    std::filesystem::resize_file(huge, (kMaxStlFaces + 2) * StlLoader::kMaxBytesPerTriangle + 84);

    // Far larger than the triangles they hold (sparse, 1.9 GB): a binary file whose count
    // is 2 is refused unread; an ASCII facet before "endsolid" is read, the rest is not.
    const std::string longBinary = dir.file("long.stl");
    {
        std::ofstream out(longBinary, std::ios::binary);
        const char head[84] = {'b', 'i', 'n'};
        out.write(head, 80);
        out.write("\x02\0\0\0", 4);
    }
    std::filesystem::resize_file(longBinary, 1900ull * 1000 * 1000);
    const std::string longAscii = dir.write("long_ascii.stl", "solid one\n" + facet("0 0 0", "10 0 0", "0 10 0") + "endsolid one\n");
    std::filesystem::resize_file(longAscii, 1900ull * 1000 * 1000);
    // Past 4 GiB: the size that refuses it does not wrap.
    const std::string past4G = dir.write("past4g.stl", "solid huge\n");
    std::filesystem::resize_file(past4G, (std::uint64_t{1} << 32) + 1000);

    struct Row {
        std::string path;
        ImportKind kind;
        std::string refusal;
    };
    std::vector<Row> rows = {
        {dir.write("tetra.stl", tetra), ImportKind::Model, ""},
        {dir.write("flat.stl", flat), ImportKind::Refused, kStlNoFacesWord},
        {overLimit, ImportKind::Refused, kStlTooLargeWord},
        {huge, ImportKind::Refused, kStlTooLargeWord},
        {past4G, ImportKind::Refused, kStlTooLargeWord},
        {longBinary, ImportKind::Refused, kStlUnreadableWord},
        {longAscii, ImportKind::Model, ""},
        {dir.write("broken.stl", "solid x\nfacet normal 0 0 1\n"), ImportKind::Refused, kStlUnreadableWord},
        {dir.file("absent.stl"), ImportKind::Refused, kStlUnreadableWord},
        {kDxf + "r12_polyline.dxf", ImportKind::Drawing, ""},
        {kDxf + "empty.dxf", ImportKind::Refused, kNoOutlinesWord},
        {dir.file("absent.dxf"), ImportKind::Refused, kNoOutlinesWord},
        {dir.write("notes.txt", "text"), ImportKind::Ignored, ""},
    };
    // Drawings that hold only text (their text is not outlines).
    for (const char* name : {"test1.cdr", "test2.cdr"}) {
        if (std::filesystem::exists(kCorpus + name))
            rows.push_back({kCorpus + name, ImportKind::Refused, kOnlyTextWord});
        else
            std::cout << "skipped (outside corpus absent): " << kCorpus + name << "\n";
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        const ImportedFile file = readImportFile(r.path);
        EXPECT_EQ(file.kind, r.kind);
        EXPECT_EQ(file.refusalWord, r.refusal);
        EXPECT_EQ(file.model.mainMesh.faces.empty(), r.kind != ImportKind::Model);
        EXPECT_EQ(file.outlines.empty(), r.kind != ImportKind::Drawing);
        EXPECT_EQ(file.contours.empty(), r.kind != ImportKind::Drawing);
    }
    EXPECT_EQ(readImportFile(dir.file("tetra.stl")).model.mainMesh.faces.size(), 4u);
}

// An import cancelled while it reads (its screen or the program going away) gives nothing
// but Stopped, for a model and for a drawing alike; the same files read uncancelled.
TEST_F(DocumentTest, ACancelledImportIsStopped) {
    const std::string tetra = dir.write("tetra.stl", "solid t\n" + facet("0 0 0", "0 10 0", "10 0 0") +
                                                         facet("0 0 0", "10 0 0", "0 0 10") +
                                                         facet("10 0 0", "0 10 0", "0 0 10") +
                                                         facet("0 0 0", "0 0 10", "0 10 0") + "endsolid t\n");
    const struct {
        std::string path;
        ImportKind read;
    } rows[] = {{tetra, ImportKind::Model}, {kDxf + "r12_polyline.dxf", ImportKind::Drawing}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        std::atomic<bool> cancel{false};
        EXPECT_EQ(readImportFile(r.path, &cancel).kind, r.read);
        cancel = true;
        const ImportedFile file = readImportFile(r.path, &cancel);
        EXPECT_EQ(file.kind, ImportKind::Stopped);
        EXPECT_TRUE(file.model.mainMesh.faces.empty() && file.outlines.empty() && file.contours.empty());
    }
}

// A triangle with no area, whatever its corners' indices, adds nothing: a file of only such
// triangles is refused as empty. Flat means within a few float steps of its coordinates'
// size: a corner 1 um off the line still counts.
TEST_F(DocumentTest, FlatTrianglesAreDroppedAndAFileOfOnlyThemIsRefused) {
    const struct {
        const char* what;
        std::string facets;
        bool model;
    } cases[] = {
        {"collinear", facet("0 0 0", "1 0 0", "2 0 0") + facet("0 0 0", "3 3 3", "1 1 1"), false},
        {"tiny at the origin", facet("0 0 0", "1e-20 0 0", "0 1e-20 0") + facet("1e-9 0 0", "0 1e-9 0", "0 0 1e-9"), false},
        {"tiny far out", facet("100 100 100", "100.00001 100 100", "100 100.00001 100"), false},
        {"corner a float step off the line", facet("0 0 0", "10 0 0", "5 0.000001 0"), false},
        {"repeated corner", facet("0 0 0", "0 0 0", "1 0 0") + facet("5 5 5", "5 5 5", "5 5 5"), false},
        {"all three kinds", facet("0 0 0", "1 0 0", "2 0 0") + facet("0 0 0", "1e-20 0 0", "0 1e-20 0") +
             facet("0 0 0", "0 0 0", "1 0 0"), false},
        {"a corner 1 um off the line", facet("0 0 0", "10 0 0", "5 0.001 0"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportedFile file = readImportFile(dir.write("f.stl", "solid f\n" + c.facets + "endsolid f\n"));
        EXPECT_EQ(file.kind, c.model ? ImportKind::Model : ImportKind::Refused);
        EXPECT_EQ(file.refusalWord, c.model ? "" : kStlNoFacesWord);
        EXPECT_EQ(file.model.mainMesh.faces.size(), c.model ? 1u : 0u);
    }
}

// A closed cube with flat triangles among its faces imports as the closed cube: stray flat
// triangles go, and a needle along an edge and slivers along an edge too short to see are
// removed while the surface stays closed.
TEST_F(DocumentTest, FlatTrianglesLeaveAClosedModelClosed) {
    // The cube's corners 0-7; 8 on the edge from 0 to 1; 9 a float step or so from 6.
    const char* p[10] = {"0 0 0",    "10 0 0",    "10 10 0", "0 10 0", "0 0 10",
                         "10 0 10", "10 10 10", "0 10 10", "5 0 0",  "10 10.000001 10"};
    // The bottom (0 2 1) is split at 8; the needle (0 8 1) closes the edge it leaves against
    // the side (0 1 5). Corner 6 is two positions: 6 for two faces, 9 for the three others,
    // joined by the slivers (7 6 9) and (5 9 6).
    const int f[16][3] = {{0, 2, 8}, {8, 2, 1}, {0, 8, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 9},
                          {1, 9, 5}, {2, 3, 7}, {2, 7, 9}, {3, 0, 4}, {3, 4, 7}, {7, 6, 9}, {5, 9, 6}};
    std::string text = "solid c\n";
    for (const auto& i : f) text += facet(p[i[0]], p[i[1]], p[i[2]]);
    // Stray flat triangles, collinear and tiny, away from the cube.
    text += facet("20 0 0", "21 0 0", "22 0 0") + facet("30 0 0", "30 1e-7 0", "30 0 1e-7") + "endsolid c\n";
    const ImportedFile file = readImportFile(dir.write("cube.stl", text));
    ASSERT_EQ(file.kind, ImportKind::Model) << file.refusalWord;
    const BodyMesh& mesh = file.model.mainMesh;
    EXPECT_EQ(mesh.faces.size(), 14u);  // the cube's 12, the bottom and the side each split at 8
    EXPECT_EQ(mesh.vertices.size(), 9u);
    const auto body = testkit::auditClosedBody(mesh, testkit::ClosedBodyExpectation().withShells(1).withZRange(0, 10));
    EXPECT_TRUE(body.ok) << body.message;
    EXPECT_NEAR(body.volume, 1000.0, 1e-3);
    const auto topo = testkit::auditTopology(mesh);
    EXPECT_TRUE(topo.ok) << topo.message;
}

// The count that refuses an ASCII file is exact: a file of n facets is refused with a
// limit of n - 1 and taken with a limit of n; its size alone refuses no ASCII file that
// could hold the limit.
TEST(StlTriangleCount, AsciiFilesAreCountedToTheLimitExactly) {
    testkit::TempDir dir;
    const std::string path = dir.file("ten.stl");
    writeAsciiStl(path, 10);
    StlShape shape;
    EXPECT_NE(StlLoader::LoadStl(shape, path, 9).find("too many triangles"), std::string::npos);
    EXPECT_EQ(StlLoader::LoadStl(shape, path, 10), "");
    for (std::uint64_t limit : {9u, 10u, 1000u}) EXPECT_FALSE(StlLoader::TooManyTriangles(path, limit));
    EXPECT_FALSE(StlLoader::TooManyTriangles(dir.file("absent.stl"), 1));
}

}  // namespace
}  // namespace qv::doctest
