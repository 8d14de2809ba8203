// The program's exit with its workers busy: the real program (program_exit_helper runs
// runProgram as it ships) is closed while it reads a large STL model and while the start
// screen's loader is held, each time with the update check waiting for a server that never
// answers. It must end cleanly and soon: exit code 0, no report of the sanitizers it is
// built with (the leak check included), no thread left once runProgram has returned, and
// the reading stopped instead of waited out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/large_stl.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Runs the helper under a time limit (a hang is killed and fails the test instead of the
// whole run), with a settings folder of its own.
testkit::ProcessResult runHelper(const testkit::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> command{"timeout", "-s", "KILL", "600", QV_PROGRAM_EXIT_HELPER};
    command.insert(command.end(), args.begin(), args.end());
    return testkit::runProcess(command, {"XDG_DATA_HOME=" + dir.file("data")});
}

void expectCleanEnd(const testkit::ProcessResult& r) {
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << "137: killed after 10 minutes, the exit hung\n" << r.output;
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer"})
        EXPECT_EQ(r.output.find(report), std::string::npos) << report << "\n" << r.output;
    EXPECT_NE(r.output.find("threads left: 1\n"), std::string::npos) << r.output;
}

TEST(ProgramExit, ClosedWhileALargeModelIsReadItStopsTheReadingAndEndsCleanly) {
    testkit::TempDir dir;
    // 960,000 triangles (48 MB), under the import's face limit: seconds of reading.
    const std::string model = dir.file("large.stl");
    ASSERT_GT(testkit::writeTorusStl(model, 960, 500), 0u);
    const testkit::ProcessResult r = runHelper(dir, {"import", model});
    expectCleanEnd(r);
    EXPECT_NE(r.output.find("closing the program while the import reads"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the import of large.stl was stopped"), std::string::npos) << r.output;
}

TEST(ProgramExit, ClosedWhileTheStartScreenLoadsItWaitsForTheLoader) {
    testkit::TempDir dir;
    const testkit::ProcessResult r = runHelper(dir, {"start"});
    expectCleanEnd(r);
    EXPECT_NE(r.output.find("closing the program while the start screen loads"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the loader had ended at the exit: yes"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace qv
