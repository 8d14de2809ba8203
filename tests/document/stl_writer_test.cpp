#include <gtest/gtest.h>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "document/stl_writer.h"
#include "document_fixture.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace qv::doctest {
namespace {

using StlWriterTest = DocumentTest;

std::uint32_t u32At(const std::string& s, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[off + static_cast<std::size_t>(i)]);
    return v;
}

float f32At(const std::string& s, std::size_t off) {
    const std::uint32_t bits = u32At(s, off);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A flat strip of n triangles (2n faces would be a closed body; the writers don't care).
BodyMesh strip(int faces, float z) {
    BodyMesh m;
    for (int i = 0; i < faces + 2; ++i) {
        MeshVertex v;
        v.position = Vec3(static_cast<float>(i / 2), static_cast<float>(i % 2), z);
        m.vertices.push_back(v);
    }
    for (int i = 0; i < faces; ++i) {
        MeshFace f;
        f.vertices[0] = i;
        f.vertices[1] = i + 1;
        f.vertices[2] = i + 2;
        f.normal = Vec3(0.0f, 0.0f, static_cast<float>(i));
        m.faces.push_back(f);
    }
    return m;
}

// admesh's figure for a label in its report ("Number of facets : 12 ...").
int admeshFigure(const std::string& report, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(label + R"(\s*:\s*(-?\d+))"))) return -1;
    return std::stoi(m[1]);
}

TEST_F(StlWriterTest, BinaryLayoutMainThenSupport) {
    fixClock(7, 10, 15, 30);
    ModelItem item = makeItem(1, strip(10, 1.0f));
    item.supportMesh = strip(4, -2.0f);
    ByteWriter out;
    writeStlBinary(item, out, 1.0f);
    const std::string bytes(out.data().begin(), out.data().end());
    ASSERT_EQ(bytes.size(), 80u + 4u + 14u * 50u);
    const std::string header = "keldarwood stl export: 07101530";
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    EXPECT_EQ(bytes.substr(header.size(), 80 - header.size()), std::string(80 - header.size(), '\0'));
    EXPECT_EQ(u32At(bytes, 80), 14u);
    for (std::size_t k = 0; k < 14; ++k) {
        const std::size_t at = 84 + k * 50;
        const bool main = k < 10;
        const BodyMesh& mesh = main ? item.mainMesh : item.supportMesh;
        const MeshFace& face = mesh.faces[main ? k : k - 10];
        EXPECT_EQ(f32At(bytes, at + 8), face.normal.z) << k;
        for (int c = 0; c < 3; ++c) {
            const Vec3& p = mesh.vertices[static_cast<std::size_t>(face.vertices[c])].position;
            EXPECT_EQ(f32At(bytes, at + 12 + 12 * static_cast<std::size_t>(c)), p.x) << k;
            EXPECT_EQ(f32At(bytes, at + 20 + 12 * static_cast<std::size_t>(c)), p.z) << k;
        }
        EXPECT_EQ(bytes[at + 48], '\0');
        EXPECT_EQ(bytes[at + 49], '\0');
    }

    ByteWriter empty;
    writeStlBinary(makeItem(2, BodyMesh()), empty, 1.0f);
    EXPECT_EQ(empty.size(), 84u);
    EXPECT_EQ(u32At(std::string(empty.data().begin(), empty.data().end()), 80), 0u);
}

// Several items in one file read as one item holding all their meshes in list order, main
// before support: a whole sign line goes to the slicer as one file.
TEST_F(StlWriterTest, SeveralItemsAsOneFile) {
    fixClock(7, 10, 15, 30);
    std::vector<ModelItem> items{makeItem(1, strip(3, 1.0f)), makeItem(2, strip(5, 4.0f)), makeItem(3, BodyMesh())};
    items[0].supportMesh = strip(2, -1.0f);
    items[2].supportMesh = strip(1, -3.0f);
    ModelItem joined = makeItem(9, BodyMesh());
    for (const ModelItem& item : items)
        for (const BodyMesh* mesh : {&item.mainMesh, &item.supportMesh})
            for (const MeshFace& face : mesh->faces) {
                MeshFace copy = face;
                for (std::int32_t& v : copy.vertices) {
                    joined.mainMesh.vertices.push_back(mesh->vertices[static_cast<std::size_t>(v)]);
                    v = static_cast<std::int32_t>(joined.mainMesh.vertices.size() - 1);
                }
                joined.mainMesh.faces.push_back(copy);
            }
    ByteWriter several, one;
    writeStlBinary(items, several, 2.0f);
    writeStlBinary(joined, one, 2.0f);
    EXPECT_EQ(u32At(std::string(several.data().begin(), several.data().end()), 80), 11u);
    EXPECT_EQ(several.data(), one.data());
}

TEST_F(StlWriterTest, PerModelFilesNamedByPosition) {
    std::vector<ModelItem> models;
    for (int i = 0; i < 6; ++i) models.push_back(makeItem(i, strip(i + 1, 0.0f)));
    models[3].sections.bands.resize(1);

    ASSERT_TRUE(exportStlPerModel({5, 2}, "task_word", models));
    EXPECT_EQ(u32At(testkit::readFile(writable() + "task_word_0.stl"), 80), 6u);  // item 5
    EXPECT_EQ(u32At(testkit::readFile(writable() + "task_word_1.stl"), 80), 3u);  // item 2

    // With the skip flag an item with height bands gets no file; the numbering goes on.
    ASSERT_TRUE(exportStlPerModel({3, 1}, "skip", models, true));
    EXPECT_FALSE(FileUtils::getInstance()->isFileExist(writable() + "skip_0.stl"));
    EXPECT_EQ(u32At(testkit::readFile(writable() + "skip_1.stl"), 80), 2u);

    // An index outside the list, and a file that cannot be created, end with false.
    EXPECT_FALSE(exportStlPerModel({0, 6}, "bad", models));
    EXPECT_TRUE(FileUtils::getInstance()->isFileExist(writable() + "bad_0.stl"));
    EXPECT_FALSE(exportStlPerModel({-1}, "neg", models));
    EXPECT_FALSE(exportStlPerModel({0, 1}, "no/such/dir", models));
}

TEST_F(StlWriterTest, AsciiExactForm) {
    BodyMesh mesh = testkit::makeMesh({{1, 2.5f, 0}, {-3, 0.125f, 7}, {0, 0, 1e6f}}, {{0, 1, 2}});
    mesh.faces[0].normal = Vec3(0, -1, 0.5f);
    std::vector<ModelItem> models = {makeItem(1, mesh), makeItem(2, BodyMesh())};
    models[0].supportMesh = strip(3, 0.0f);  // not written in this form

    const std::string path = dir.file("out.stl");
    ASSERT_TRUE(exportStlAscii(path, models));
    EXPECT_EQ(testkit::readFile(path),
              "solid Default\n"
              "  facet normal 0.000000 -1.000000 0.500000\n"
              "    outer loop\n"
              "      vertex 1.000000 2.500000 0.000000\n"
              "      vertex -3.000000 0.125000 7.000000\n"
              "      vertex 0.000000 0.000000 1000000.000000\n"
              "    endloop\n"
              "  endfacet\n"
              "endsolid Default\n"
              "solid Default\n"
              "endsolid Default\n");

    // An empty list gives an empty file; a relative name lands in the writable directory.
    ASSERT_TRUE(exportStlAscii("empty.stl", {}));
    EXPECT_TRUE(FileUtils::getInstance()->isFileExist(writable() + "empty.stl"));
    EXPECT_EQ(testkit::readFile(writable() + "empty.stl"), "");
    EXPECT_FALSE(exportStlAscii(dir.file("missing/out.stl"), models));
}

// A user's locale with a decimal comma must not reach the file.
TEST_F(StlWriterTest, AsciiNumbersIgnoreTheLocale) {
    testkit::TempDir locales;
    const auto made = testkit::runProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", locales.file("de_DE.UTF-8")});
    if (!made.started || made.exitCode != 0) GTEST_SKIP() << "localedef could not build de_DE: " << made.output;
    setenv("LOCPATH", locales.path().c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!set) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "de_DE.UTF-8 not usable";
    }
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 2.5);
    EXPECT_STREQ(probe, "2,500000");  // the locale is really in force

    BodyMesh mesh = testkit::makeMesh({{1, 2.5f, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}});
    const std::string path = dir.file("locale.stl");
    const bool ok = exportStlAscii(path, {makeItem(1, mesh)});
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(ok);
    const std::string text = testkit::readFile(path);
    EXPECT_NE(text.find("      vertex 1.000000 2.500000 0.000000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(','), std::string::npos);
}

// admesh reads both forms as STL and finds closed bodies of the right size. (It reads one
// solid per ASCII file, so the ASCII file here holds one item; it is run with exact edge
// matching only, since its normal-direction repair does not finish on two bodies.)
TEST_F(StlWriterTest, AdmeshReadsOurFiles) {
    if (!testkit::runProcess({"admesh", "--version"}).started) GTEST_SKIP() << "admesh not installed";
    ModelItem item = makeItem(1, withFaceNormals(boxAt(0.0f, 10.0f)));
    item.supportMesh = withFaceNormals(boxAt(20.0f, 4.0f));

    const std::string ascii = dir.file("one.stl");
    ASSERT_TRUE(exportStlAscii(ascii, {item}));
    auto r = testkit::runProcess({"timeout", "60", "admesh", "-c", ascii});
    ASSERT_TRUE(r.started);
    EXPECT_NE(r.output.find("ASCII STL file"), std::string::npos) << r.output;
    EXPECT_EQ(admeshFigure(r.output, "Number of facets"), 12) << r.output;
    r = testkit::runProcess({"timeout", "60", "admesh", "-e", ascii});
    EXPECT_EQ(admeshFigure(r.output, "Total disconnected facets"), 0) << r.output;
    EXPECT_NE(r.output.find("Volume   :  1000.0"), std::string::npos) << r.output;

    ASSERT_TRUE(exportStlPerModel({0}, "bin", {item}));
    r = testkit::runProcess({"timeout", "60", "admesh", "-e", writable() + "bin_0.stl"});
    EXPECT_NE(r.output.find("Binary STL file"), std::string::npos) << r.output;
    EXPECT_EQ(admeshFigure(r.output, "Number of facets"), 24) << r.output;
    EXPECT_EQ(admeshFigure(r.output, "Total disconnected facets"), 0) << r.output;
    EXPECT_NE(r.output.find("Volume   :  1064.0"), std::string::npos) << r.output;
}

// A write that stops short (here: the file-size limit) is a failure, and the file that was
// there before stays as it was.
TEST_F(StlWriterTest, ShortWriteFailsAndKeepsTheOldFile) {
    const std::string path = dir.file("keep.stl");
    ASSERT_TRUE(exportStlAscii(path, {makeItem(1, boxAt(0))}));
    const std::string before = testkit::readFile(path);

    std::vector<ModelItem> big = {makeItem(2, testkit::makeTorus(60, 40))};
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = old;
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const bool asciiOk = exportStlAscii(path, big);
    const bool binaryOk = exportStlPerModel({0}, "limited", big);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(asciiOk);
    EXPECT_FALSE(binaryOk);
    EXPECT_EQ(testkit::readFile(path), before);
    EXPECT_FALSE(FileUtils::getInstance()->isFileExist(writable() + "limited_0.stl"));
}

}  // namespace
}  // namespace qv::doctest
