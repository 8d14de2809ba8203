#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <tuple>

#include "platform/stl_loader.h"
#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

using Tri = std::array<Vec3, 3>;

// The 12 triangles of a unit cube (outward faces), 8 distinct corners.
std::vector<Tri> cube() {
    const Vec3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Tri> t;
    for (const auto& i : f) t.push_back({p[i[0]], p[i[1]], p[i[2]]});
    return t;
}

void putFloat(std::string& s, float f) {
    unsigned char b[4];
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));  // little-endian
    s.append(reinterpret_cast<const char*>(b), 4);
}

std::string binaryStl(const std::vector<Tri>& tris, std::uint32_t statedCount, const std::string& header = "binary") {
    std::string s = header;
    s.resize(80, ' ');
    for (int i = 0; i < 4; ++i) s += static_cast<char>((statedCount >> (8 * i)) & 0xFF);
    for (const Tri& t : tris) {
        for (int k = 0; k < 3; ++k) putFloat(s, 0.0f);
        for (const Vec3& v : t) {
            putFloat(s, v.x);
            putFloat(s, v.y);
            putFloat(s, v.z);
        }
        s += std::string("\0\0", 2);
    }
    return s;
}

std::string asciiStl(const std::vector<Tri>& tris) {
    std::string s = "solid cube exported\n";
    for (const Tri& t : tris) {
        s += "  facet normal 0 0 -1.0e+00\n    outer loop\n";
        for (const Vec3& v : t) s += "      vertex " + std::to_string(v.x) + " " + std::to_string(v.y) + " +" + std::to_string(v.z) + "\n";
        s += "    endloop\n  endfacet\n";
    }
    return s + "endsolid cube exported\n";
}

// Every triangle comes back in order with its corners at the right positions, and the
// corners are welded: 8 vertices for the cube.
void expectCube(const StlShape& shape) {
    const auto tris = cube();
    ASSERT_EQ(shape.indices.size(), tris.size() * 3);
    EXPECT_EQ(shape.positions.size(), 8u);
    EXPECT_EQ(shape.normals.size(), shape.positions.size());
    for (std::size_t i = 0; i < tris.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(shape.indices[i * 3 + k], shape.positions.size());
            EXPECT_EQ(shape.positions[shape.indices[i * 3 + k]], tris[i][k]);
        }
    }
}

}  // namespace

TEST(StlLoader, ReadsBinaryAndAsciiAndWeldsSharedCorners) {
    TempDir dir;
    StlShape shape;
    EXPECT_EQ(StlLoader::LoadStl(shape, dir.write("b.stl", binaryStl(cube(), 12))), "");
    expectCube(shape);
    // A binary file whose header starts with "solid" is still binary.
    EXPECT_EQ(StlLoader::LoadStl(shape, dir.write("bs.stl", binaryStl(cube(), 12, "solid but binary"))), "");
    expectCube(shape);
    EXPECT_EQ(StlLoader::LoadStl(shape, dir.write("a.stl", asciiStl(cube()))), "");
    expectCube(shape);
    // CRLF line ends and extra blanks are fine.
    std::string crlf;
    for (char c : asciiStl(cube())) {
        if (c == '\n') crlf += "\r\n";
        else crlf += c;
    }
    EXPECT_EQ(StlLoader::LoadStl(shape, dir.write("crlf.stl", crlf)), "");
    expectCube(shape);
    // Trailing bytes after the stated triangles are tolerated.
    EXPECT_EQ(StlLoader::LoadStl(shape, dir.write("tail.stl", binaryStl(cube(), 12) + "xyz")), "");
    expectCube(shape);
    const std::string longestTail(StlLoader::kMaxTrailingBytes, 'x');
    EXPECT_EQ(StlLoader::LoadStl(shape, dir.write("tail.stl", binaryStl(cube(), 12) + longestTail)), "");
    expectCube(shape);
}

// Exporters that compute in double precision write tiny normal components such as
// 1e-50; below the float range they read as zero. Too large stays an error.
TEST(StlLoader, AsciiNumbersBelowTheFloatRangeReadAsZero) {
    TempDir dir;
    const std::string tri = "solid t\nfacet normal 1e-50 -2.5e-310 1\nouter loop\nvertex 0 0 1e-60\n"
                            "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    StlShape shape;
    ASSERT_EQ(StlLoader::LoadStl(shape, dir.write("tiny.stl", tri)), "");
    ASSERT_EQ(shape.positions.size(), 3u);
    EXPECT_EQ(shape.positions[0], Vec3(0, 0, 0));
    EXPECT_EQ(shape.normals[0], Vec3(0, 0, 1));
    std::string huge = tri;
    huge.replace(huge.find("1e-60"), 5, "1e60");
    EXPECT_NE(StlLoader::LoadStl(shape, dir.write("huge.stl", huge)).find("finite coordinates"), std::string::npos);
}

TEST(StlLoader, NegativeZeroWeldsWithZero) {
    TempDir dir;
    std::vector<Tri> tris = {{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {Vec3(-0.0f, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)}};
    StlShape shape;
    ASSERT_EQ(StlLoader::LoadStl(shape, dir.write("z.stl", binaryStl(tris, 2))), "");
    EXPECT_EQ(shape.positions.size(), 3u);
    EXPECT_EQ(shape.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}));
}

TEST(StlLoader, BadFilesGiveAClearErrorAndAnEmptyShape) {
    TempDir dir;
    const std::string good = binaryStl(cube(), 12);
    std::string nanTri = binaryStl({{Vec3(NAN, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}}, 1);
    std::string fourVertices = asciiStl({cube()[0]});
    fourVertices.replace(fourVertices.find("    endloop"), 0, "      vertex 1 1 1\n");
    const struct {
        const char* what;
        std::string bytes;
        const char* expect;  // part of the error text
    } cases[] = {
        {"truncated binary", good.substr(0, good.size() - 20), "holds only 11"},
        {"lying count", binaryStl(cube(), 0xFFFFFFFFu), "states 4294967295 triangles"},
        {"count beyond a short file", binaryStl({}, 1000), "holds only 0"},
        {"header only", std::string(50, 'x'), "shorter than its 84-byte header"},
        {"no triangles", binaryStl({}, 0), "no triangles"},
        {"empty", "", "empty"},
        {"truncated ascii", asciiStl(cube()).substr(0, 300), "line"},
        {"ascii without endsolid", asciiStl(cube()).substr(0, asciiStl(cube()).find("endsolid")), "endsolid"},
        {"four vertices", fourVertices, "exactly three vertices"},
        {"bad number", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2 zz\n", "finite coordinates"},
        {"ascii nan", "solid x\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\n", "finite coordinates"},
        {"nan in binary", nanTri, "not a finite number"},
        {"solid header, damaged binary", binaryStl(cube(), 13, "solid"), "holds only 12"},
    };
    for (const auto& c : cases) {
        StlShape shape;
        shape.positions.push_back(Vec3(1, 2, 3));  // replaced, even on failure
        const std::string err = StlLoader::LoadStl(shape, dir.write("bad.stl", c.bytes));
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(shape.positions.empty() && shape.indices.empty() && shape.normals.empty()) << c.what;
    }
    StlShape shape;
    EXPECT_NE(StlLoader::LoadStl(shape, dir.file("missing.stl")).find("cannot open"), std::string::npos);
}

namespace {

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

struct Measured {
    long peakGrowthKiB = -1;  // highest resident memory during the call, over that before it
    double seconds = 0;
    std::string error;  // what the call returned
};

// Runs call in a child process whose peak resident memory is reset first, so that what
// the process held before does not hide what the call takes.
Measured measureInChild(const std::function<std::string()>& call) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKiB("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        const std::string error = call();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long growth = statusKiB("VmHWM:") - before;
        const std::string report = std::to_string(growth) + " " + std::to_string(seconds) + " " + error;
        (void)!write(fds[1], report.data(), report.size());
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Measured m;
    std::FILE* parse = fmemopen(report.data(), report.size(), "r");
    if (!parse) return m;
    char rest[400] = {};
    if (std::fscanf(parse, "%ld %lf %399[^\n]", &m.peakGrowthKiB, &m.seconds, rest) >= 2) m.error = rest;
    std::fclose(parse);
    return m;
}

}  // namespace

// A file far longer than its triangles is read only as far as they go: a binary one whose
// count leaves a huge tail is refused unread, an ASCII one stops at "endsolid", and text
// that never comes to a word is refused at a bound. Sparse files of 1.9 GB take no disk.
TEST(StlLoader, AFileFarLargerThanItsTrianglesIsNotReadWhole) {
    TempDir dir;
    constexpr std::uint64_t kSparseSize = 1900ull * 1000 * 1000;
    const auto tri = cube()[0];
    const std::string binary = dir.write("big.stl", binaryStl({tri, cube()[1]}, 2));
    std::filesystem::resize_file(binary, kSparseSize);
    const std::string facetText = asciiStl({tri});
    const std::string ascii = dir.write("big_ascii.stl", facetText);
    std::filesystem::resize_file(ascii, kSparseSize);
    // One facet, then only blanks: never "endsolid", nor any word.
    const std::string blanks = dir.write(
        "blanks.stl", facetText.substr(0, facetText.find("endsolid")) + std::string((std::size_t{1} << 20) + 10, ' '));
    const std::string longWord = dir.write("word.stl", "solid w\nfacet normal " + std::string(5000, '1') + " 0 0\n");

    const struct {
        std::string path;
        const char* expect;  // part of the error, or "" for read
        std::size_t indices;
    } cases[] = {
        {binary, "bytes more than they take", 0},
        {ascii, "", 3},
        {blanks, "blank bytes in a row", 0},
        {longWord, "a word longer than 4096 bytes", 0},
        {dir.write("tail.stl", binaryStl(cube(), 12) + std::string(StlLoader::kMaxTrailingBytes + 1, 'x')),
         "has 1025 bytes more", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Measured m = measureInChild([&] {
            StlShape shape;
            const std::string error = StlLoader::LoadStl(shape, c.path);
            return error + (error.empty() && shape.indices.size() != c.indices ? "wrong count" : "");
        });
        std::cout << c.path << ": peak memory +" << m.peakGrowthKiB << " KiB, " << m.seconds << " s\n";
        ASSERT_GE(m.peakGrowthKiB, 0);
        // The reader's buffer is 1 MiB; the sanitizer's bookkeeping adds some more.
        EXPECT_LT(m.peakGrowthKiB, 64 * 1024);
        if (*c.expect == 0) EXPECT_EQ(m.error, "");
        else EXPECT_NE(m.error.find(c.expect), std::string::npos) << m.error;
    }
}

// A word split across two of the reader's pieces (1 MiB) reads as one: 600 facets, the
// first one's "endloop" across the first piece's end, refused by a limit of 599 only.
TEST(StlLoader, WordsAcrossTheReadersPiecesReadWhole) {
    TempDir dir;
    const std::string padded = dir.file("padded.stl");
    const std::string one = "facet normal 0 0 0 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n";
    {
        std::ofstream out(padded, std::ios::binary);
        out << "solid p\n";
        out << std::string((std::size_t{1} << 20) - 8 - one.find("endloop") - 3, ' ');
        for (int i = 0; i < 600; ++i) out << one;
        out << "endsolid p\n";
    }
    StlShape shape;
    EXPECT_NE(StlLoader::LoadStl(shape, padded, 599).find("too many triangles"), std::string::npos);
    EXPECT_EQ(StlLoader::LoadStl(shape, padded, 600), "");
    EXPECT_EQ(shape.indices.size(), 1800u);
    EXPECT_EQ(shape.positions.size(), 3u);
}

namespace qv {
namespace {

TEST(StlLoader, ATriangleLimitRefusesBinaryAndAsciiFilesAlike) {
    // The cube's 12 triangles against limits below, at and above it.
    const std::string binary = binaryStl(cube(), 12);
    const std::string ascii = asciiStl(cube());
    for (const std::string* file : {&binary, &ascii}) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
        for (std::uint64_t limit : {11u, 12u, 13u}) {
            StlShape shape;
            const std::string error = StlLoader::LoadStlFromMemory(shape, bytes, file->size(), limit);
            EXPECT_EQ(error.empty(), limit >= 12) << limit << ": " << error;
            EXPECT_EQ(shape.indices.size(), limit >= 12 ? 36u : 0u);
        }
    }
}

// A cancelled read stops with kStopped and an empty shape, binary or ASCII, whereas the same
// files read whole without a cancel.
TEST(StlLoader, ACancelledReadStopsEmpty) {
    TempDir dir;
    std::vector<Tri> many;
    for (int i = 0; i < 10000; ++i) {
        const float x = static_cast<float>(i);
        many.push_back({Vec3(x, 0, 0), Vec3(x + 1, 0, 0), Vec3(x, 1, 0)});
    }
    const std::string files[] = {dir.write("many.stl", binaryStl(many, 10000)),
                                 dir.write("many_ascii.stl", asciiStl(many))};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::atomic<bool> cancel{false};
        StlShape shape;
        EXPECT_EQ(StlLoader::LoadStl(shape, file, StlLoader::kMaxTriangles, &cancel), "");
        EXPECT_EQ(shape.indices.size(), 30000u);
        cancel = true;
        EXPECT_EQ(StlLoader::LoadStl(shape, file, StlLoader::kMaxTriangles, &cancel), StlLoader::kStopped);
        EXPECT_TRUE(shape.indices.empty() && shape.positions.empty());
    }
}

}  // namespace
}  // namespace qv
