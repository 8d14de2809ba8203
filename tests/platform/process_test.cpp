// The process runner: programs by absolute path with an argument vector, output through a
// pipe, the end noticed by poll, hung processes stopped, no zombie left.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/process/child_process.h"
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

// A descriptor the program holds without close-on-exec (a library's file or socket) is not
// left open in the child: only its three standard streams are.
TEST(ChildProcess, OnlyTheStandardStreamsReachTheChild) {
    testkit::TempDir dir;
    const int held = ::open(dir.write("held", "x").c_str(), O_RDONLY);
    ASSERT_GE(held, 3);
    ChildProcess p;
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "ls /proc/$$/fd"}));
    const std::string out = readAll(p);
    ::close(held);
    EXPECT_EQ(out, "0\n1\n2\n") << "the child's descriptors";
}

}  // namespace
