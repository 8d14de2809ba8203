/*
 * Tests the loader for .cdr and .cmx drawings, which renders a drawing's page into tmp.svg under
 * the writable path and then gives outlines and contours. The fixture points the writable path at
 * a temporary folder for the test and restores it afterwards. importOutlines is checked both ways:
 * it replaces the design on success and leaves it unchanged on failure. The last test spawns
 * libcdr's command-line tools and compares their printed page with the loader's tmp.svg byte for
 * byte.
 */
#include "document/loaders/cdr_file_loader.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/loaders/outline_importer.h"
#include "document/loaders/shape_contour_builder.h"
#include "geometry/polygon_ops.h"
#include "platform/file_utils.h"

// posix_spawn takes the environment explicitly; passing environ gives the child the test's own
// environment.
extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;

// Joins the corpus folder with its cdr subfolder.
std::string corpus(const std::string& name) { return std::string(QV_CORPUS_DIR) + "/cdr/" + name; }

// Each test writes its page file into a directory of its own.
class CdrImport : public testing::Test {
protected:
    // If probe.cdr is missing the test is skipped before dir_ is set, and TearDown then sees an
    // empty dir_ and does nothing.
    void SetUp() override {
        if (!fs::exists(corpus("probe.cdr"))) GTEST_SKIP() << "corpus folder " << QV_CORPUS_DIR << " is absent";
        // The folder is named by process id and removed in TearDown, so each test starts without a
        // tmp.svg; NotADrawingFails relies on that.
        dir_ = fs::temp_directory_path() / ("qv_cdr_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Saved so TearDown can put back the writable path that other tests expect.
        previousWritable_ = FileUtils::getInstance()->getWritablePath();
        // The loader writes tmp.svg under the writable path, which is why the tests look for it at
        // dir_ / "tmp.svg".
        FileUtils::getInstance()->setWritablePath(dir_.string() + "/");
    }
    void TearDown() override {
        if (dir_.empty()) return;
        FileUtils::getInstance()->setWritablePath(previousWritable_);
        // The error_code overload reports a failed removal instead of throwing from TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::string previousWritable_;
};

// Read in binary mode so the comparison with a tool's output is byte for byte; a missing file
// gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a program with one argument and returns what it prints.
bool runAndCapture(const std::string& program, const std::string& arg, std::string& out) {
    // The child's stdout is duplicated onto the write end, and the child closes its copy of the
    // read end.
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a full path.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    // The pipe is drained before waitpid, so a child with more output than the pipe holds cannot
    // stall waiting for a reader.
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Success requires a normal exit with status 0; out may still hold partial output when this
    // returns false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CdrImport, ProbeDrawingsGiveOneFourCornerLetter) {
    struct Case {
        const char* file;
        float width;
        float height;
    };
    for (const Case& c : {Case{"probe.cdr", 106.271f, 94.783f}, Case{"probe.cmx", 119.675f, 81.379f}}) {
        SCOPED_TRACE(c.file);
        CdrFileLoader loader;
        ASSERT_TRUE(loader.load(corpus(c.file)));
        EXPECT_TRUE(fs::exists(dir_ / "tmp.svg"));
        OutlineSet outlines;
        ASSERT_TRUE(loader.getOutlines(outlines));
        ASSERT_EQ(outlines.size(), 1u);
        ASSERT_EQ(outlines[0].size(), 1u);
        EXPECT_EQ(outlines[0][0].size(), 4u);
        ASSERT_EQ(loader.contours.size(), 1u);
        // contoursBounds gives the minimum corner in x, y and the maximum in z, w, so z - x is the
        // width and w - y the height.
        const Vec4 b = contoursBounds(loader.contours);
        EXPECT_NEAR(b.z - b.x, c.width, 0.01f);
        EXPECT_NEAR(b.w - b.y, c.height, 0.01f);
        // Moved by the centre of the drawing's points, y turned upwards.
        const Vec3 centre = shapeCentre(loader.groups);
        const Vec4 page = pathBounds(loader.groups[0].paths[0]);
        EXPECT_NEAR(b.x, page.x * kMmPerPageUnit - centre.x, 1e-3f);
        // The top edge w comes from the page's smallest y, because the flip negates it.
        EXPECT_NEAR(b.w, -(page.y * kMmPerPageUnit - centre.y), 1e-3f);
    }
}

TEST_F(CdrImport, ImportReplacesTheDesign) {
    // The design starts with two outline groups and two contours; afterwards there is one of each,
    // so the import replaces the old content rather than appending to it.
    OutlineSet outlines{{IntPath{{0, 0}, {1000, 0}, {0, 1000}}}, {}};
    std::vector<Contour> contours{{{0, 0}, {1, 0}, {0, 1}}, {{5, 5}, {6, 5}, {5, 6}}};
    ASSERT_TRUE(importOutlines(corpus("probe.cdr"), outlines, contours));
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].size(), 1u);
    EXPECT_EQ(contours.size(), 1u);
}

TEST_F(CdrImport, TextOnlyDrawingsFailAndKeepTheDesign) {
    const OutlineSet previous{{IntPath{{0, 0}, {1000, 0}, {0, 1000}}}};
    const std::vector<Contour> previousContours{{{0, 0}, {1, 0}, {0, 1}}};
    for (const char* file : {"test1.cdr", "test2.cdr"}) {
        SCOPED_TRACE(file);
        OutlineSet outlines = previous;
        std::vector<Contour> contours = previousContours;
        CdrFileLoader loader;
        // These drawings load, yet importOutlines fails on them and must leave both inputs equal
        // to the saved copies.
        EXPECT_TRUE(loader.load(corpus(file)));
        EXPECT_FALSE(importOutlines(corpus(file), outlines, contours));
        EXPECT_EQ(outlines, previous);
        EXPECT_EQ(contours, previousContours);
    }
}

TEST_F(CdrImport, NotADrawingFails) {
    const fs::path bogus = dir_ / "bogus.cdr";
    // A text file with no drawing in it and a path that does not exist must both fail, and neither
    // may leave a page file behind.
    std::ofstream(bogus) << "this is no drawing";
    CdrFileLoader loader;
    EXPECT_FALSE(loader.load(bogus.string()));
    EXPECT_FALSE(loader.load((dir_ / "missing.cdr").string()));
    EXPECT_FALSE(fs::exists(dir_ / "tmp.svg"));
}

TEST_F(CdrImport, PageFileMatchesLibcdrTools) {
    // Debian's cdr2xhtml and cmx2xhtml render the same pages with the same generator and
    // wrap them the same way: the page file must be the very same text.
    struct Case {
        const char* file;
        const char* tool;
    };
    for (const Case& c : {Case{"probe.cdr", "/usr/bin/cdr2xhtml"}, Case{"test2.cdr", "/usr/bin/cdr2xhtml"},
                          Case{"probe.cmx", "/usr/bin/cmx2xhtml"}}) {
        SCOPED_TRACE(c.file);
        // GTEST_SKIP returns from the whole test, so a missing tool also skips the cases that
        // follow it.
        if (!fs::exists(c.tool)) GTEST_SKIP() << c.tool << " is absent (package libcdr-tools)";
        std::string expected;
        ASSERT_TRUE(runAndCapture(c.tool, corpus(c.file), expected));
        CdrFileLoader loader;
        ASSERT_TRUE(loader.load(corpus(c.file)));
        EXPECT_EQ(readFile(dir_ / "tmp.svg"), expected);
    }
}

}  // namespace
}  // namespace qv
