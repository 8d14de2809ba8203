// The process runner: programs by absolute path with an argument vector, output through a
// pipe, the end noticed by poll, hung processes stopped, no zombie left; and the slicer's
// progress lines.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/process/child_process.h"
#include "platform/process/slicer_process.h"
#include "testkit/temp_dir.h"

using namespace qv;

namespace {

// Reads until the child's end: poll drops unread output with the pipe, so the reader
// empties the pipe first, as the slicing job does with its progress lines.
std::string readAll(ChildProcess& p) {
    std::string out;
    while (p.read(out, 20)) {
    }
    return out;
}

bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ChildProcess, OutputIsReadToTheEndAndTheEndIsSeenOnce) {
    ChildProcess p;
    // 20000 bytes: more than one read and more than the pipe holds at once.
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "head -c 20000 /dev/zero | tr '\\0' x; echo; echo err >&2; exit 3"}));
    const pid_t pid = p.pid();
    const std::string out = readAll(p);
    EXPECT_EQ(out, std::string(20000, 'x') + "\nerr\n");
    int first = 1;
    for (int i = 0; i < 200 && first == 1; ++i) first = p.poll();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(p.poll(), -1);
    EXPECT_EQ(p.poll(), -1);
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_TRUE(isGone(pid)) << "the child must be reaped";
}

TEST(ChildProcess, ArgumentsReachTheChildWhole) {
    // Blanks, quotes and shell characters: one argument each, nothing interpreted.
    const std::vector<std::string> args = {"%s|\n", "a b", "$(touch /tmp/qv-never)", "*", "x;y", "'q'\"", ""};
    ChildProcess p;
    ASSERT_TRUE(p.start("/usr/bin/printf", args));
    std::string expected;
    for (std::size_t i = 1; i < args.size(); ++i) expected += args[i] + "|\n";
    EXPECT_EQ(readAll(p), expected);
    EXPECT_TRUE(p.waitForExit(5000));
}

TEST(ChildProcess, RefusesWhatCannotBeStartedSafely) {
    testkit::TempDir dir;
    const std::string notExecutable = dir.write("tool", "#!/bin/sh\necho hi\n");
    const struct {
        const char* what;
        std::string program;
    } cases[] = {
        {"missing program", "/nonexistent/qvslicer"},
        {"not executable", notExecutable},
        {"relative path (no PATH lookup)", "sh"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        ChildProcess p;
        EXPECT_FALSE(p.start(c.program, {})) << c.what;
        EXPECT_FALSE(p.isRunning());
        EXPECT_EQ(p.poll(), -1) << c.what;
    }
}

TEST(ChildProcess, AHungProcessIsStoppedAndReaped) {
    ChildProcess p;
    ASSERT_TRUE(p.start("/bin/sleep", {"100"}));
    const pid_t pid = p.pid();
    EXPECT_EQ(p.poll(), 1);
    std::string out;
    EXPECT_FALSE(p.read(out, 1)) << "nothing written: the read gives up";
    EXPECT_FALSE(p.waitForExit(50));
    p.stop();
    EXPECT_FALSE(p.isRunning());
    EXPECT_TRUE(isGone(pid));

    // A child that ignores SIGTERM is killed after the grace time.
    ChildProcess stubborn;
    ASSERT_TRUE(stubborn.start("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}));
    std::string ready;
    ASSERT_TRUE(stubborn.read(ready));
    const pid_t stubbornPid = stubborn.pid();
    stubborn.stop(200);
    EXPECT_TRUE(isGone(stubbornPid));

    // The destructor stops a running child too.
    pid_t dropped = 0;
    {
        ChildProcess q;
        ASSERT_TRUE(q.start("/bin/sleep", {"100"}));
        dropped = q.pid();
    }
    EXPECT_TRUE(isGone(dropped));
}

TEST(ChildProcess, StandardInputIsTheNullDevice) {
    ChildProcess p;
    ASSERT_TRUE(p.start("/bin/cat", {}));
    EXPECT_TRUE(p.waitForExit(5000)) << "cat ends at once on the null device";
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(SlicerProcess, ProgressOfOneChunk) {
    const struct {
        std::string chunk;
        float before;
        bool found;
        float after;
    } cases[] = {
        {"progress:0.25\nprogress:0.5\n", 0, true, 0.25f},  // only the first marker counts
        {"progress:0.75", 0, true, 0.75f},                   // no line end
        {"progress:0.4\r\n", 0, true, 0.4f},
        {"progress:0.6\nexport finished\n", 0, true, 0.6f},  // progress wins over the end word
        {"slicing...\nexport finished\n", 0.3f, true, 100.0f},
        {"progress:\n", 0.3f, true, 0.3f},                   // nothing after the marker
        {"layer 3 of 9\n", 0.3f, false, 0.3f},
        {std::string("junk\0progress:0.9\n", 19), 0.1f, false, 0.1f},  // text ends at a zero byte
    };
    for (const auto& c : cases) {
        float value = c.before;
        EXPECT_EQ(SlicerProcess::parseProgress(c.chunk, value), c.found) << c.chunk;
        EXPECT_FLOAT_EQ(value, c.after) << c.chunk;
    }
}

TEST(SlicerProcess, ReadsProgressFromARunningSlicerAndWaitsForItsEnd) {
    testkit::TempDir dir;
    const std::string out = dir.file("out put.g");
    SlicerProcess slicer;
    // A stand-in slicer: progress lines, then the file written after the last line.
    ASSERT_TRUE(slicer.start("/bin/sh", {"-c", "echo progress:0.5; sleep 0.3; echo progress:1; sleep 0.3; echo G1 > \"$1\"",
                                         "slicer", out}));
    std::vector<float> seen;
    float value = 0;
    while (value < 1.0f) {
        if (slicer.readProgress(value)) seen.push_back(value);
        ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_TRUE(slicer.waitForExit(5000));
    EXPECT_EQ(testkit::readFile(out), "G1\n");
}

TEST(CommandLine, TextAndArgumentsShareTheFieldBoundaries) {
    CommandLine cmd;
    cmd.add("qvslicer").add("-G").add("/home/a b/o$ut.g").add("--model").add("file:").append("/w d/x_0.stl").append("*extruder:1");
    EXPECT_EQ(cmd.text(), "qvslicer -G /home/a b/o$ut.g --model file:/w d/x_0.stl*extruder:1 ");
    EXPECT_EQ(cmd.arguments(),
              (std::vector<std::string>{"qvslicer", "-G", "/home/a b/o$ut.g", "--model", "file:/w d/x_0.stl*extruder:1"}));
}

}  // namespace
