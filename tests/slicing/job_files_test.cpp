// Files around a print job: per-body STL files, removing temporary files, floating bodies.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_utils.h"
#include "slicing/job_files.h"
#include "slice_job_fixture.h"

namespace qv {
namespace {

using slicingtest::jobOver;
using slicingtest::letterBody;
using slicingtest::rectPath;

// Writes one byte so the file exists for the removal checks.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

// The removed names are those derived from the task for a two-body job, bodies 0 and 1, plus the
// sign files; with no body 2, Task01_07_2.stl stays, as do the configuration and the unrelated
// G-code.
TEST(JobFiles, RemoveListKeepsTheConfigurationAndOtherFiles) {
    testkit::TempDir dir;
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 10, 10)}), letterBody({rectPath(0, 0, 5, 5)})}, dir);
    const std::vector<std::string> removed = {
        "Task01_07.stl", "sign.gzip", "Task01_07.g", "Task01_07.gx", "sign.g", "Task01thumb.bmp",
        "Task01_07_0.stl", "Task01_07_1.stl", "Task01_07_0.gp", "Task01_07_1.gp"};
    const std::vector<std::string> kept = {"config-fdm.cfg", "Task01_07_2.stl", "other.g"};
    for (const auto& f : removed) touch(dir.file(f));
    for (const auto& f : kept) touch(dir.file(f));
    removeTempFiles(job.writablePath, job.task);
    for (const auto& f : removed) EXPECT_FALSE(std::filesystem::exists(dir.file(f))) << f;
    for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    removeTempFiles(job.writablePath, job.task);  // twice is harmless
}

TEST(JobFiles, TypedNamesNeverLeaveTheJobFolder) {
    testkit::TempDir dir;
    std::filesystem::create_directories(dir.file("jobs"));
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 10, 10)})}, dir);
    job.writablePath = dir.file("jobs/");
    // A G-code name that climbs out of jobs/ would make derived names point beside the folder,
    // where the two look-alike files must survive the removal.
    job.task.gcodeFileName = "../victim";
    touch(dir.file("victim"));
    touch(dir.file("victimzip"));
    removeTempFiles(job.writablePath, job.task);
    EXPECT_TRUE(std::filesystem::exists(dir.file("victim")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("victimzip")));
    // Nothing is named after such a name: no zip to send, no G-code to keep, no job name.
    const TaskFiles files = taskFiles(job.writablePath, job.task);
    EXPECT_EQ(files.zipPath + files.keptGcodePath + files.packageName, "");
    EXPECT_EQ(files.gcodePath, dir.file("jobs/Task01_07.g"));
    // Empty and dot-only names, either slash and control characters are refused; non-ASCII letters
    // and a name that merely starts with two dots pass.
    for (const char* bad : {"", ".", "..", "a/b", "..\\x", "tab\there"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
    for (const char* good : {"sign.g", "Schild Müller.g", "..g", "看板.g"}) EXPECT_TRUE(isPlainFileName(good)) << good;
}

TEST(JobFiles, FloatingBodiesAndBuildVolume) {
    testkit::TempDir dir;
    ModelItem a = letterBody({rectPath(0, 0, 10, 10)});
    SliceJob job = jobOver({a}, dir);
    EXPECT_FALSE(hasFloatingModel(job));
    // A lift of 0.005 mm is not floating and 0.02 mm is, so the threshold lies between the two.
    for (const float lift : {0.005f, 0.02f}) {
        SliceJob j = job;
        for (MeshVertex& v : j.models[0].mainMesh.vertices) v.position.z += lift;
        j.models[0].mainMesh.boundsValid = false;
        EXPECT_EQ(hasFloatingModel(j), lift > 0.01f) << lift;
    }
    job.task.modelIndices = {3};
    // A model index past the one-body list throws std::out_of_range.
    EXPECT_THROW(hasFloatingModel(job), std::out_of_range);

    float x = 0, y = 0, z = 0;
    // With no printer selected the volume is 600 in x and 100 in z; once a printer is selected the
    // job's buildVolume is reported.
    getBuildVolume(job, x, y, z);
    EXPECT_EQ(x, 600.0f);
    EXPECT_EQ(z, 100.0f);
    job.printerSelected = true;
    job.buildVolume[0] = 200;
    job.buildVolume[1] = 150;
    job.buildVolume[2] = 180;
    getBuildVolume(job, x, y, z);
    EXPECT_EQ(y, 150.0f);
    EXPECT_EQ(z, 180.0f);
}

TEST(JobFiles, PerBodyStlFiles) {
    testkit::TempDir dir;
    FileUtils::getInstance()->setWritablePath(dir.path());
    SliceJob job = jobOver({letterBody({rectPath(0, 0, 10, 10)}), letterBody({rectPath(0, 0, 5, 5)})}, dir);
    job.task.modelIndices = {1, 0};
    EXPECT_TRUE(writeModelStls(job));
    // 84 bytes is what a binary STL takes for its header and triangle count with no triangles, so
    // a larger file holds geometry.
    EXPECT_GT(std::filesystem::file_size(dir.file("Task01_07_0.stl")), 84u);
    EXPECT_GT(std::filesystem::file_size(dir.file("Task01_07_1.stl")), std::filesystem::file_size(dir.file("Task01_07_0.stl")) / 2);
    // The writable path lives on a process-wide singleton, so it is reset for later tests; failed
    // EXPECTs above do not skip this line.
    FileUtils::getInstance()->setWritablePath("");
}

}  // namespace
}  // namespace qv
