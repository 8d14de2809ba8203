/*
 * Exercises the writer and reader of a print package that puts a fixed 58-byte header, an optional
 * thumbnail and the G-code into one file. Each test fills a GxHeader with fillGxHeader, writes it
 * with writeGxFile and then checks the result in one of three ways: byte for byte against a golden
 * header, through an independent Python struct reader, or through GcodeParser, which must read a
 * package exactly as it reads the plain G-code. Further tests cover headers whose offsets do not
 * fit the file, a write that fails part way, and how floating-point job values are truncated or
 * clamped into the header's integer fields.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gcode_fixture.h"
#include "slicing/gx_package.h"
#include "slicing/slicer_settings.h"
#include "testkit/process.h"

namespace qv {
namespace {

// Reads in binary mode so the bytes compared are the ones on disk, with no newline translation.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Print values shared by the tests; the golden header and the Python reader both show them in this
// order as 250, 0, 3, 40, 60, 210 and 205, the first two after scaling and truncation.
const GxPrintValues kValues{0.25f, 0.95f, 3, 40, 60, 210, 205};

// The header of a 90.5-minute job on extruder 0 (1.2345 m) and extruder 1 (0.5 m) with the
// settings above and no thumbnail, written out byte by byte.
const unsigned char kGoldenHeader[58] = {
    'x', 'g', 'c', 'o', 'd', 'e', ' ', '1', '.', '0', '\n', 0, 0, 0, 0, 0,  // magic
    58, 0, 0, 0,                                                           // first block
    58, 0, 0, 0,                                                           // thumbnail
    58, 0, 0, 0,                                                           // G-code
    0x36, 0x15, 0, 0,                                                      // 5430 s
    0xd2, 0x04, 0, 0,                                                      // 1234 mm
    0xf4, 0x01, 0, 0,                                                      // 500 mm
    15, 0,                                                                 //
    250, 0,                                                                // 0.25 mm
    0, 0,                                                                  // 0.95 -> 0
    3, 0, 40, 0, 60, 0, 210, 0, 205, 0,                                    //
    1, 1,                                                                  // 257
};

TEST(GxPackage, HeaderBytesAreExactlyTheLayout) {
    testkit::TempDir dir;
    GxHeader h;
    fillGxHeader(h, kValues, "", "", 90.5f, 1.2345, 0.5);
    ASSERT_TRUE(writeGxFile(dir.file("a.gx"), h, "", dir.file("missing.bmp"), dir.file("missing.g")));
    const std::string bytes = readAll(dir.file("a.gx"));
    // The thumbnail and G-code files named above do not exist, so nothing follows the header and
    // the package is the header alone.
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(std::memcmp(bytes.data(), kGoldenHeader, 58), 0);
}

TEST(GxPackage, AnIndependentReaderSeesTheFields) {
    testkit::TempDir dir;
    const std::string thumb(196662, '\x42');
    dir.write("thumb.bmp", thumb);
    dir.write("job.g", "G1 X0 Y0 Z0.2 F1200\nG1 X5 E1\n");
    GxHeader h;
    fillGxHeader(h, kValues, "", dir.file("thumb.bmp"), 90.5f, 1.2345, 0.5);
    ASSERT_TRUE(writeGxFile(dir.file("job.gx"), h, "", dir.file("thumb.bmp"), dir.file("job.g")));
    // Python's struct module reads the file as the printer would.
    const std::string script =
        "import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "f=struct.unpack_from('<16sIIIIII9H',b,0)\n"
        "print(f[0].rstrip(b'\\0').decode().strip(), *f[1:])\n"
        "print(b[f[3]:].decode().replace('\\n','|'))\n"
        "print(b[f[2]:f[3]]==b'\\x42'*196662)\n";
    // The format '<16sIIIIII9H' reads 16 + 6 × 4 + 9 × 2 = 58 little-endian bytes, the whole
    // header; the script prints those fields, the text from the G-code offset on, and whether the
    // bytes between the two offsets are exactly the thumbnail.
    const auto r = testkit::runProcess({"python3", "-c", script, dir.file("job.gx")});
    // A machine that cannot start python3 fails here rather than skipping the test.
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The thumbnail starts right after the header at 58 and the G-code at 58 + 196662 = 196720.
    EXPECT_EQ(r.output,
              "xgcode 1.0 58 58 196720 5430 1234 500 15 250 0 3 40 60 210 205 257\n"
              "G1 X0 Y0 Z0.2 F1200|G1 X5 E1|\n"
              "True\n");
}

TEST(GxPackage, ReadingThePackageEqualsReadingTheGcode) {
    testkit::TempDir dir;
    const std::string gcode =
        ";layer:0.2\nG1 X0 Y0 Z0.2 F1200\nG1 X10 E1\nM108 T1\nG92 E0\nG1 Y10 E0.5\n"
        ";layer:0.2\nG1 Z0.4\n;support-start:\nG1 X0 E1\n;support-end:\nG1 Y0 E2\n";
    dir.write("job.g", gcode);
    // The thumbnail holds text that would parse as moves if it were read as G-code.
    dir.write("thumb.bmp", "G1 X99 Y99 Z9 F100\n");
    GxHeader h;
    fillGxHeader(h, kValues, "", "", 12.0f, 0.1, 0.2);
    ASSERT_TRUE(writeGxFile(dir.file("job.gx"), h, "", dir.file("thumb.bmp"), dir.file("job.g")));

    // One parser is fed the plain G-code and one the package; equal layers and points mean the
    // thumbnail's text was never read as moves.
    GcodeParser plain, package;
    std::vector<GcodeLayer> a, b;
    ASSERT_EQ(plain.loadGcodeFile(dir.file("job.g"), a), 0);
    ASSERT_EQ(package.loadGcodeFile(dir.file("job.gx"), b), 0) << package.lastError();
    const auto pa = slicingtest::allPoints(a), pb = slicingtest::allPoints(b);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t i = 0; i < pa.size(); ++i) {
        // Positions are compared bit for bit with memcmp, so any difference in the parsed floats,
        // even in the last bit, fails.
        EXPECT_EQ(std::memcmp(&pa[i].position, &pb[i].position, sizeof(Vec3)), 0);
        EXPECT_EQ(pa[i].extrusion, pb[i].extrusion);
        EXPECT_EQ(pa[i].extruderCode, pb[i].extruderCode);
        EXPECT_EQ(pa[i].modelFlag, pb[i].modelFlag);
    }
    EXPECT_FLOAT_EQ(package.packageMinutes(), 12.0f);
    EXPECT_DOUBLE_EQ(package.packageFilament0(), 0.1);
    EXPECT_DOUBLE_EQ(package.packageFilament1(), 0.2);

    // A package written without a thumbnail: the G-code follows the header at once, and the
    // reader takes it (the thumbnail and G-code offsets are both 58).
    ASSERT_TRUE(writeGxFile(dir.file("bare.gx"), h, "", "", dir.file("job.g")));
    const std::string bare = testkit::readFile(dir.file("bare.gx"));
    GxHeader decoded;
    std::string reason;
    ASSERT_TRUE(decodeGxHeader(reinterpret_cast<const unsigned char*>(bare.data()), bare.size(), bare.size(), decoded,
                               &reason))
        << reason;
    // With no thumbnail both offsets equal the header size, 58.
    EXPECT_EQ(decoded.thumbnailOffset, 58u);
    EXPECT_EQ(decoded.gcodeOffset, 58u);
    GcodeParser barePackage;
    std::vector<GcodeLayer> d;
    ASSERT_EQ(barePackage.loadGcodeFile(dir.file("bare.gx"), d), 0) << barePackage.lastError();
    EXPECT_EQ(slicingtest::firstDifference(d, a), "");

    // Read in pieces on worker threads, the G-code still starts after the thumbnail.
    for (const std::size_t piece : {1, 5, 16, 64}) {
        SCOPED_TRACE(piece);
        GcodeParser pieces;
        pieces.setPieceBytes(piece);
        std::vector<GcodeLayer> c;
        ASSERT_EQ(pieces.loadGcodeFile(dir.file("job.gx"), c), 0) << pieces.lastError();
        EXPECT_EQ(slicingtest::firstDifference(c, a), "");
    }
}

TEST(GxPackage, OffsetsThatDoNotFitAreRefused) {
    testkit::TempDir dir;
    const std::string body = "G1 X0 Y0 Z0.2 F1200\nG1 X5 E1\n";
    struct Case {
        const char* name;
        std::uint32_t thumb, gcode;
        std::size_t truncateTo;  // 0: keep the whole file
    };
    // The header takes 58 bytes: a thumbnail at 10 lies inside it, a G-code offset of 60 lies
    // before a thumbnail at 70, 1000000 lies past the end of the file, and 40 bytes cannot hold
    // the header.
    const std::vector<Case> cases = {
        {"G-code offset beyond the end", 58, 1000000, 0},
        {"thumbnail inside the header", 10, 58, 0},
        {"G-code before the thumbnail", 70, 60, 0},
        {"shorter than its header", 58, 58, 40},
    };
    // Each file is built by hand from the encoded header with only the two offsets set, 20 filler
    // bytes and a 29-byte G-code body, cut short where truncateTo says.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxHeader h;
        h.thumbnailOffset = c.thumb;
        h.gcodeOffset = c.gcode;
        const auto head = encodeGxHeader(h);
        std::string file(reinterpret_cast<const char*>(head.data()), head.size());
        file += std::string(20, 'x') + body;
        if (c.truncateTo) file.resize(c.truncateTo);
        GcodeParser parser;
        std::vector<GcodeLayer> layers;
        EXPECT_EQ(parser.loadGcodeFile(dir.write("bad.GX", file), layers), -1);
        EXPECT_FALSE(parser.lastError().empty());
    }
}

TEST(GxPackage, AFailedWriteKeepsTheOlderPackage) {
    testkit::TempDir dir;
    dir.write("job.g", std::string(200000, ';') + "\n");
    dir.write("job.gx", "older package");
    // A child process whose file size limit stands in for a full disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, so writeGxFile gets to report the failure.
        signal(SIGXFSZ, SIG_IGN);
        // A 4096-byte limit against 200001 bytes of G-code, so the write must fail long before the
        // package is complete.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        GxHeader h;
        fillGxHeader(h, kValues, "", "", 1.0f, 0, 0);
        // Exit status 0 means writeGxFile reported failure, which the parent expects; _exit leaves
        // without running exit handlers or flushing stdio buffers copied from the parent.
        _exit(writeGxFile(dir.file("job.gx"), h, "", "", dir.file("job.g")) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the truncated package was reported as written";
    EXPECT_EQ(readAll(dir.file("job.gx")), "older package");
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    // The two files are job.g and job.gx.
    EXPECT_EQ(files, 2);
}

TEST(GxPackage, SettingsAreAnnouncedAsTheSlicerGetsThem) {
    SlicerSettings job;
    job.top.layerHeight = 0.4f;  // the top of its range, the float just above 0.4
    job.infill.density = 0.95f;
    job.shell.count = 12;        // beyond what the slicer accepts: it prints 10
    job.top.baseSpeed = 60;
    job.top.platTemp = 55;
    job.top.rightTemp = 215;
    job.top.leftTemp = 190;
    GxHeader h;
    fillGxHeader(h, job, "", "", 10.0f, 0, 0);
    // The float just above 0.4 still gives 400 microns, not 401.
    EXPECT_EQ(h.layerHeightMicrons, 400);
    EXPECT_EQ(h.infillDensity, 0);  // receivers read the integer part of the fraction
    EXPECT_EQ(h.shellCount, 10);
    EXPECT_EQ(h.baseSpeed, 60);
    EXPECT_EQ(h.platformTemperature, 55);
    EXPECT_EQ(h.rightTemperature, 215);
    EXPECT_EQ(h.leftTemperature, 190);
    EXPECT_EQ(job.shell.count, 12);  // the job's own record is left as it was
}

TEST(GxPackage, HeaderValuesAreTruncatedIntoTheirFields) {
    struct Case {
        const char* name;
        float minutes, layerHeight, density;
        double filament0;
        std::uint32_t seconds, millimetres;
        std::uint16_t microns, densityField;
    };
    // Worked values: 90.5 min × 60 = 5430 s; 1.2345 m is 1234.5 mm, truncated to 1234; 0.25 mm is
    // 250 microns; a density of 1.0 gives 100 while 0.15 gives 0; 1e20 minutes and 1e30 m stop at
    // 0xffffffff.
    const std::vector<Case> cases = {
        {"the job's usual values", 90.5f, 0.25f, 0.15f, 1.2345, 5430, 1234, 250, 0},
        {"full infill", 1.0f, 0.1f, 1.0f, 0.0, 60, 0, 100, 100},
        {"negative and NaN values give 0", -3.0f, -0.2f, 0.5f, std::nan(""), 0, 0, 65336, 0},
        {"beyond the field", 1e20f, 0.2f, 0.0f, 1e30, 0xffffffffu, 0xffffffffu, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GxHeader h;
        GxPrintValues v = kValues;
        v.layerHeight = c.layerHeight;
        v.infillDensity = c.density;
        // Only the first filament length is varied; the second stays 0.
        fillGxHeader(h, v, "", "", c.minutes, c.filament0, 0);
        EXPECT_EQ(h.printSeconds, c.seconds);
        EXPECT_EQ(h.filament0Millimetres, c.millimetres);
        EXPECT_EQ(h.layerHeightMicrons, c.microns);
        EXPECT_EQ(h.infillDensity, c.densityField);
    }
}

}  // namespace
}  // namespace qv
