// Extruder bands, prime lengths and the slicer's command line; its progress lines.

#include <gtest/gtest.h>

#include <fstream>

#include "slicing/extruder_bands.h"
#include "slicing/slicer_command.h"
#include "slice_job_fixture.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;

// Writes one character so the file exists; buildSlicerCommand leaves out any body whose file is
// not on disk.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(ExtruderBands, BandListRows) {
    const float tops[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::int32_t ones[10], zeros[10], mixed[10];
    for (int i = 0; i < 10; ++i) {
        ones[i] = 1;
        zeros[i] = 0;
        mixed[i] = 1;
    }
    mixed[9] = 2;
    // When every band uses the same extruder, the list stays empty and only firstExtruder records
    // that extruder.
    ExtruderBands b = bandsFromTops(tops, ones);
    EXPECT_TRUE(b.bands.empty());
    EXPECT_EQ(b.firstExtruder, 1);
    b = bandsFromTops(tops, zeros);
    EXPECT_TRUE(b.bands.empty());
    EXPECT_EQ(b.firstExtruder, 0);
    // With tops 1..10 and only the tenth band on extruder 2, there are eleven rows. Row i starts
    // at the top of band i-1, and row 0 starts at 0. So row 9 is at z 9 with extruder 2, and row
    // 10 closes the list at the last top, 10.
    b = bandsFromTops(tops, mixed);
    ASSERT_EQ(b.bands.size(), 11u);
    EXPECT_EQ(b.bands[0].z, 0.0f);
    EXPECT_EQ(b.bands[0].extruder, 1);
    EXPECT_EQ(b.bands[9].z, 9.0f);
    EXPECT_EQ(b.bands[9].extruder, 2);
    EXPECT_EQ(b.bands[10].z, 10.0f);
    EXPECT_EQ(b.lastExtruder, 2);
    // Only ones and zeros are counted, so the 2 in the tenth band falls in neither count.
    EXPECT_EQ(countExtruders(mixed).ones, 9);
    EXPECT_EQ(countExtruders(mixed).zeros, 0);
}

TEST(ExtruderBands, PrimeLengthsFollowThePreviousBody) {
    ExtruderBands one{{}, 1, 1};
    ExtruderBands zero{{}, 0, 0};
    ExtruderBands oneToZero{{{0, 1}, {5, 0}}, 1, 0};
    // last is -1 before any body. preExtrudeFor reads and updates it, so the prime lengths depend
    // on the order of the calls.
    std::int32_t last = -1;
    PreExtrude p = preExtrudeFor(one, last);
    EXPECT_EQ(p.length0, 70.0f);
    EXPECT_EQ(p.length1, 650.0f);
    // On the second body with the same extruder, nozzle 0 gets no prime and nozzle 1 gets the
    // shorter 200.
    p = preExtrudeFor(one, last);
    EXPECT_EQ(p.length0, 0.0f);
    EXPECT_EQ(p.length1, 200.0f);
    // Restarting the sequence. The oneToZero result is dropped, but the call leaves last at its
    // final extruder 0, so the next body on 0 primes nozzle 0 with 200.
    last = -1;
    preExtrudeFor(oneToZero, last);
    p = preExtrudeFor(zero, last);
    EXPECT_EQ(p.length0, 200.0f);
    EXPECT_EQ(p.length1, 0.0f);
    // platePreExtrude has no previous-body state. It gives 650 to the body's extruder.
    EXPECT_EQ(platePreExtrude(zero).length0, 650.0f);
    EXPECT_EQ(platePreExtrude(one).length1, 650.0f);
}

// Two bodies with brim off: a 20 mm square 20 high with topBoardOffset 2, and a 10 by 30 body 10
// high with two interior points. No files are written here; each test touches the ones the command
// should find.
class SlicerCommandTest : public ::testing::Test {
protected:
    testkit::TempDir dir;
    SliceJob job;

    void SetUp() override {
        ModelItem a = letterBody({rectPath(0, 0, 20, 20)}, 20.0f);
        ModelItem b = letterBody({rectPath(0, 0, 10, 30)}, 10.0f);
        a.topBoardOffset = 2.0f;
        b.interiorPoints = {{1.5f, 2.25f}, {-3.0f, 4.0f}};
        job = jobOver({a, b}, dir);
        job.params.brim = false;
    }
    // Each body's file adds _index and an extension to this prefix.
    std::string base() const { return dir.path() + "Task01_07"; }
};

// Body 0 has a .gp layer file, so it goes in as gp, while body 1 has only an STL. The decShellZ
// values match height minus topBoardOffset: 20-2 = 18 and 10-0 = 10. Body 1's interior points give
// no hole field here, unlike the next test, which sets meshShape 0.
TEST_F(SlicerCommandTest, WordModeGolden) {
    touch(base() + "_0.gp");
    touch(base() + "_1.stl");
    const SlicerCommand c = buildSlicerCommand(job, "/cfg/config-fdm.cfg", "/out/B.g");
    const std::string expected = "qvslicer -G /out/B.g --config /cfg/config-fdm.cfg --maxsize 600x600x100 "
                                 "--model file:" + base() + "_0.gp*extruder:1*type:model*format:gp*sequence:0"
                                 "*preExtrudeLen0:70*preExtrudeLen1:650*decShellZ:18 "
                                 "--model file:" + base() + "_1.stl*extruder:1*type:model*format:stl*sequence:1"
                                 "*preExtrudeLen0:0*preExtrudeLen1:200*decShellZ:10 ";
    EXPECT_EQ(c.text, expected);
    // The eleven arguments are the program, -G and its path, --config and its path, --maxsize and
    // its size, then two pairs of --model and spec.
    ASSERT_EQ(c.args.size(), 11u);
    EXPECT_EQ(c.args[0], "qvslicer");
    EXPECT_EQ(c.args[7], "--model");
}

TEST_F(SlicerCommandTest, BandsHolesAndBrim) {
    touch(base() + "_0.stl");
    touch(base() + "_1.gp");
    touch(base() + "_1.stl");
    job.params.slicerMode = 1;  // STL even where a layer file exists
    job.params.meshShape = 0;
    job.params.brim = true;
    job.models[0].interiorPoints.clear();
    // Tops are fractions of the body's own height. 0.1 to 1.0 on a 10 mm body become rows at 0, 1
    // … 10 mm, and band 5 on extruder 0 shows as the row 5,0.
    for (int i = 0; i < 10; ++i) job.models[1].layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
    job.models[1].layerBands.extruders[5] = 0;
    const SlicerCommand c = buildSlicerCommand(job, "c", "g");
    // The first body has no interior points: no hole field. The second body's bands run on
    // its own height (10 mm).
    EXPECT_NE(c.text.find("_0.stl*extruder:1*type:model*format:stl*sequence:0*preExtrudeLen0:70*preExtrudeLen1:650"
                          "*decShellZ:18*brimExtruder:1 "),
              std::string::npos)
        << c.text;
    EXPECT_EQ(c.text.find("_1.gp"), std::string::npos);
    EXPECT_NE(c.text.find("*zExtruders:0,1;1,1;2,1;3,1;4,1;5,0;6,1;7,1;8,1;9,1;10,1;"
                          "*holePoints:1.5,2.25;-3,4;*brimExtruder:1 "),
              std::string::npos)
        << c.text;
}

TEST_F(SlicerCommandTest, MissingFilesAndIndicesOutsideTheList) {
    touch(base() + "_1.stl");
    SlicerCommand c = buildSlicerCommand(job, "c", "g");
    // Position 0 has no file: no argument, and position 1 keeps its own sequence number.
    EXPECT_EQ(c.text.find("_0."), std::string::npos);
    EXPECT_NE(c.text.find("*sequence:1*preExtrudeLen0:70*preExtrudeLen1:650"), std::string::npos) << c.text;
    // An index outside the model list leaves no --model argument at all, even for index 1, whose
    // file exists.
    job.task.modelIndices = {7, 1};
    touch(base() + "_0.stl");
    c = buildSlicerCommand(job, "c", "g");
    EXPECT_EQ(c.text, "qvslicer -G g --config c --maxsize 600x600x100 ");
}

// Plate mode takes the size from buildVolume and the bands from the task, with heights used as
// given rather than scaled. Every body gets sequence 0 and the same band text. The first band on
// extruder 0 gives the 650 prime to nozzle 0.
TEST_F(SlicerCommandTest, PlateModeSharesTheTaskBands) {
    touch(base() + "_0.stl");
    touch(base() + "_1.stl");
    job.task.bandExtruders[0] = 0;
    job.task.bandHeights[0] = 2.5f;
    job.buildVolume[0] = 300;
    job.buildVolume[1] = 200;
    job.buildVolume[2] = 150;
    const SlicerCommand c = buildPlateSlicerCommand(job, "c", "g");
    EXPECT_NE(c.text.find("--maxsize 300x200x150 "), std::string::npos);
    const std::string bandText = "*zExtruders:0,0;2.5,1;20,1;20,1;20,1;20,1;20,1;20,1;20,1;20,1;20,1;";
    std::size_t first = c.text.find("sequence:0*preExtrudeLen0:650*preExtrudeLen1:70*decShellZ:18" + bandText);
    std::size_t second = c.text.find("sequence:0*preExtrudeLen0:650*preExtrudeLen1:70*decShellZ:10" + bandText);
    EXPECT_NE(first, std::string::npos) << c.text;
    EXPECT_NE(second, std::string::npos) << c.text;
}

// Arguments stay separate list entries, so a blank in the folder name needs no quoting. A '*',
// which separates the fields of a model spec, makes a folder unusable.
TEST_F(SlicerCommandTest, PathWithBlanksStaysOneArgument) {
    testkit::TempDir other;
    const std::string folder = other.path() + "my jobs/";
    std::filesystem::create_directories(folder);
    job.writablePath = folder;
    touch(folder + "Task01_07_0.stl");
    const SlicerCommand c = buildSlicerCommand(job, folder + "config-fdm.cfg", folder + "B.g");
    EXPECT_EQ(c.args[2], folder + "B.g");
    // args[8] is the first model spec, right after the first --model.
    EXPECT_EQ(c.args[8].rfind("file:" + folder + "Task01_07_0.stl*", 0), 0u);
    EXPECT_TRUE(slicerFolderUsable(folder));
    EXPECT_FALSE(slicerFolderUsable("/tmp/a*b/"));
}

TEST(SlicerProgress, ChunkTable) {
    struct Row {
        const char* chunk;
        float before;
        bool result;
        float value;
    };
    // The first progress line decides the value, ahead of a later one or of export finished. An
    // empty or non-numeric number gives no new value or gives 0. 1e300 is held at 100, while 1e999
    // and negatives give 0.
    const Row rows[] = {
        {"progress:0.25\nprogress:0.5\n", 0.0f, true, 0.25f},
        {"progress:0.75", 0.0f, true, 0.75f},
        {"progress:0.3\nexport finished\n", 0.0f, true, 0.3f},
        {"slicing...\nexport finished\n", 0.0f, true, 100.0f},
        {"progress:", 0.4f, true, 0.4f},
        {"progress:\n0.9", 0.4f, true, 0.4f},
        {"other text", 0.4f, false, 0.4f},
        {"", 0.4f, false, 0.4f},
        {"progress:abc\n", 0.4f, true, 0.0f},
        // Whatever the number, the value stays a finite one from 0 to 100.
        {"progress:1e300\n", 0.4f, true, 100.0f},
        {"progress:1e999\n", 0.4f, true, 0.0f},
        {"progress:-0.5\n", 0.4f, true, 0.0f},
    };
    for (const Row& r : rows) {
        float v = r.before;
        EXPECT_EQ(parseProgressChunk(r.chunk, v), r.result) << r.chunk;
        EXPECT_FLOAT_EQ(v, r.value) << r.chunk;
    }
    float v = 0.0f;
    // The length is passed explicitly so the string keeps the NUL and the text after it; the
    // progress line before the NUL still sets 0.5.
    static const char withZero[] = "progress:0.5\n\0export finished";
    EXPECT_TRUE(parseProgressChunk(std::string(withZero, sizeof withZero - 1), v));
    EXPECT_FLOAT_EQ(v, 0.5f);
}

}  // namespace
}  // namespace qv
