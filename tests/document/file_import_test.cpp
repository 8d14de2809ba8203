// What an import reads, below the screen: a model, a drawing's outlines, or the reason
// the file is refused, for every kind of file that is offered and the ways it can fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "document/file_import.h"
#include "document_fixture.h"
#include "platform/stl_loader.h"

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
