// A slicer run through SlicerProcess: progress read from the pipe while the slicer runs,
// then the wait for its end, since the file may come after the last progress line.

#include <gtest/gtest.h>

#include "slicing/slicer_process.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

TEST(SlicerProcess, ReadsProgressAndWaitsForTheFileAfterTheLastLine) {
    testkit::TempDir dir;
    const std::string out = dir.file("out put.g");
    SlicerProcess slicer;
    // A stand-in slicer: progress lines, then the file written after the last one.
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
    EXPECT_EQ(slicer.poll(), -1) << "the end was taken by the wait";

    SlicerProcess missing;
    EXPECT_FALSE(missing.start("/nonexistent/qvslicer", {}));
}

}  // namespace
}  // namespace qv
