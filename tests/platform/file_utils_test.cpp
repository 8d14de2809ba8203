/*
 * Tests the FileUtils singleton and the atomic file writer: extensions, the writable path, the
 * user data folder, search paths, basic file operations, atomic writes and their order of system
 * calls, kept permissions, property lists, and the removal of temporaries left by crashed saves.
 * The fixture restores the search paths and the writable path after each test, because the
 * singleton is shared by every test in the program. testkit::RecordingWriteCalls records each step
 * writeFileAtomically takes and can make a chosen step fail. The crashed-save tests start
 * atomic_save_helper as a child process, so that a save can be killed half-way and cleaned up by a
 * later program.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_utils.h"
#include "testkit/process.h"
#include "testkit/recording_write_calls.h"
#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

// Restores the process-wide file utilities after each test.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { _saved = FileUtils::getInstance()->getSearchPaths(); }
    void TearDown() override {
        FileUtils::getInstance()->setSearchPaths(_saved);
        // An empty string puts back the default writable path, which still ends in a slash.
        FileUtils::getInstance()->setWritablePath("");
    }
    FileUtils* fu = FileUtils::getInstance();

private:
    std::vector<std::string> _saved;
};

}  // namespace

// The extension is taken after the last dot of the final path component, lower-cased with its dot;
// a dot in a folder name does not count, and a name that starts with its only dot is all
// extension.
TEST_F(FileUtilsTest, FileExtensionIsLowerCasedWithItsDot) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"Model.STL", ".stl"},     {"/a/b/archive.tar.GZ", ".gz"}, {"noext", ""},
        {"ends.", "."},            {"/dir.v2/file", ""},          {"/dir.v2/file.Cdr", ".cdr"},
        {"", ""},                  {".hidden", ".hidden"},
    };
    for (const auto& c : cases) EXPECT_EQ(fu->getFileExtension(c.path), c.ext) << c.path;
}

// Missing folders on the way are created and a trailing slash is appended.
TEST_F(FileUtilsTest, WritablePathEndsInSlashAndIsCreated) {
    TempDir dir;
    fu->setWritablePath(dir.path() + "deep/er");
    const std::string w = fu->getWritablePath();
    EXPECT_EQ(w, dir.path() + "deep/er/");
    EXPECT_TRUE(fu->isDirectoryExist(w));
    fu->setWritablePath("");
    EXPECT_EQ(fu->getWritablePath().back(), '/');
}

// An absolute XDG_DATA_HOME is used as it is; a relative one is ignored in favour of
// HOME/.local/share. Both variables are restored afterwards, since later tests share the process
// environment.
TEST_F(FileUtilsTest, DefaultDirectoryFollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", "/some/where", 1);
    EXPECT_EQ(userDataDirectory(), "/some/where/quorvel/");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(userDataDirectory(), "/home/someone/.local/share/quorvel/");
    if (savedHome.empty()) {
        unsetenv("HOME");
    } else {
        setenv("HOME", savedHome.c_str(), 1);
    }
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

// The earlier search path wins for a name found in both. An empty name gives "", and an absolute
// path that does not exist comes back unchanged instead of "".
TEST_F(FileUtilsTest, SearchPathsResolveInOrder) {
    TempDir a, b;
    b.write("both.txt", "from b");
    a.write("both.txt", "from a");
    b.write("only_b.txt", "b");
    fu->setSearchPaths({a.path().substr(0, a.path().size() - 1), b.path()});  // slash added when missing
    EXPECT_EQ(fu->fullPathForFilename("both.txt"), a.file("both.txt"));
    EXPECT_EQ(fu->fullPathForFilename("only_b.txt"), b.file("only_b.txt"));
    EXPECT_EQ(fu->fullPathForFilename("missing.txt"), "");
    EXPECT_EQ(fu->fullPathForFilename(""), "");
    EXPECT_EQ(fu->fullPathForFilename("/abs/not/there"), "/abs/not/there");
    EXPECT_EQ(fu->getStringFromFile("both.txt"), "from a");
    EXPECT_EQ(fu->getStringFromFile(b.file("both.txt")), "from b");
    EXPECT_TRUE(fu->isFileExist("only_b.txt"));
    EXPECT_FALSE(fu->isFileExist("missing.txt"));
    EXPECT_FALSE(fu->isFileExist(a.path()));  // a directory is not a file
    EXPECT_TRUE(fu->getDataFromFile("missing.txt").isNull());
    // With true the path goes in front, so b now wins.
    fu->addSearchPath(b.path(), true);
    EXPECT_EQ(fu->fullPathForFilename("both.txt"), b.file("both.txt"));
    EXPECT_TRUE(fu->isAbsolutePath("/x"));
    EXPECT_FALSE(fu->isAbsolutePath("x/y"));
    EXPECT_FALSE(fu->isAbsolutePath(""));
}

TEST_F(FileUtilsTest, DefaultSearchPathFindsTheWordTables) {
    EXPECT_TRUE(fu->isFileExist("fonts/EnglishWords.plist"));
}

TEST_F(FileUtilsTest, RemoveRenameAndAtomicWrites) {
    TempDir dir;
    const std::string p = dir.file("f.bin");
    // The bytes include a NUL and 0xff, so they round-trip only if written by size, not as a C
    // string.
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(fu->writeDataToFile(Data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), p));
    EXPECT_EQ(testkit::readFile(p), bytes);
    ASSERT_TRUE(fu->writeStringToFile("second", p));
    EXPECT_EQ(testkit::readFile(p), "second");
    ASSERT_TRUE(fu->writeStringToFile("", dir.file("empty")));
    EXPECT_EQ(testkit::readFile(dir.file("empty")), "");

    EXPECT_TRUE(fu->renameFile(p, dir.file("g.bin")));
    EXPECT_FALSE(fu->isFileExist(p));
    // Renaming or removing a file that is already gone returns false.
    EXPECT_FALSE(fu->renameFile(p, dir.file("h.bin")));
    EXPECT_TRUE(fu->removeFile(dir.file("g.bin")));
    EXPECT_FALSE(fu->removeFile(dir.file("g.bin")));

    // A write that cannot happen leaves the old file as it was.
    const std::string keep = dir.write("keep.txt", "old");
    const std::string roDir = dir.path() + "ro";
    ASSERT_TRUE(fu->createDirectory(roDir));
    const std::string inRo = dir.write("ro/keep.txt", "old");
    ::chmod(roDir.c_str(), 0500);
    // The check is skipped when the process can write despite the mode.
    if (::access(roDir.c_str(), W_OK) != 0) {  // root can write anyway
        EXPECT_FALSE(fu->writeStringToFile("new", inRo));
        EXPECT_EQ(testkit::readFile(inRo), "old");
    }
    ::chmod(roDir.c_str(), 0700);
    EXPECT_FALSE(fu->writeStringToFile("new", dir.path() + "no/such/dir/x"));
    EXPECT_FALSE(fu->writeStringToFile("new", dir.path()));  // a directory name
    EXPECT_EQ(testkit::readFile(keep), "old");
    // No failed write may leave a temporary file anywhere in the folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A rewrite goes through a new temporary file, yet the target keeps its 0640 mode.
TEST_F(FileUtilsTest, ExistingFilePermissionsAreKeptByRewrites) {
    TempDir dir;
    const std::string p = dir.write("perm.txt", "x");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(fu->writeStringToFile("y", p));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Blanks around text are kept and entities decoded; 99999999999 does not fit an int, and asInt
// gives 2147483647 for it.
TEST_F(FileUtilsTest, PropertyListsOfEveryKind) {
    TempDir dir;
    dir.write("map.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>s</key><string> two  blanks &amp; more </string>
  <key>empty</key><string></string>
  <key>i</key><integer>-12</integer>
  <key>big</key><integer>99999999999</integer>
  <key>r</key><real>2.5</real>
  <key>t</key><true/>
  <key>f</key><false/>
  <key>a</key><array><string>x</string><integer>1</integer></array>
  <key>d</key><dict><key>inner</key><string>y</string></dict>
  <key>名前</key><string>值</string>
</dict>
</plist>)");
    dir.write("vec.plist", "<plist><array><dict><key>K</key><string>V</string></dict><string>ignored</string></array></plist>");
    dir.write("bad.plist", "<plist><dict><key>x</key><string>unclosed</dict></plist>");
    fu->setSearchPaths({dir.path()});

    const ValueMap m = fu->getValueMapFromFile("map.plist");
    EXPECT_EQ(m.at("s").asString(), " two  blanks & more ");
    EXPECT_EQ(m.at("empty").asString(), "");
    EXPECT_EQ(m.at("i").asInt(), -12);
    EXPECT_EQ(m.at("big").asInt(), 2147483647);
    EXPECT_EQ(m.at("r").asDouble(), 2.5);
    EXPECT_TRUE(m.at("t").asBool());
    EXPECT_FALSE(m.at("f").asBool());
    ASSERT_EQ(m.at("a").asValueVector().size(), 2u);
    EXPECT_EQ(m.at("a").asValueVector()[1].asInt(), 1);
    EXPECT_EQ(m.at("d").asValueMap().at("inner").asString(), "y");
    EXPECT_EQ(m.at("名前").asString(), "值");

    // The array holds a dict and a string, and both count.
    const ValueVector v = fu->getValueVectorFromFile("vec.plist");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].asValueMap().at("K").asString(), "V");

    // Asking for the wrong root type, a malformed file or a missing file each give an empty
    // container.
    EXPECT_TRUE(fu->getValueVectorFromFile("map.plist").empty());  // root is a dict
    EXPECT_TRUE(fu->getValueMapFromFile("vec.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("bad.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("missing.plist").empty());
}

// The order of an atomic write is what keeps the old file safe: the bytes reach the disk
// before the rename can expose them, and the rename itself reaches the disk through the
// folder. A failing step before the rename leaves the old file and no temporary one.
TEST_F(FileUtilsTest, AtomicWriteSyncsFileThenRenamesThenSyncsFolder) {
    using Names = std::vector<std::string>;
    // A non-durable write skips both syncs. A failure before the rename closes and unlinks the
    // temporary file, and failing in the last step still reports success.
    const Names durableWrite = {"create", "write", "syncFile", "close", "rename", "syncFolder"};
    const struct {
        const char* what;
        bool durable;
        const char* failAt;
        bool ok;
        Names names;
    } cases[] = {
        {"durable", true, "", true, durableWrite},
        {"intermediate file", false, "", true, {"create", "write", "close", "rename"}},
        {"write fails", true, "write", false, {"create", "write", "close", "unlink"}},
        {"file sync fails", true, "syncFile", false, {"create", "write", "syncFile", "close", "unlink"}},
        {"close fails", true, "close", false, {"create", "write", "syncFile", "close", "unlink"}},
        {"rename fails", true, "rename", false, {"create", "write", "syncFile", "close", "rename", "unlink"}},
        // The new file is in place and readable: the save stands, the failure is logged.
        {"folder sync fails", true, "syncFolder", true, durableWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string p = dir.write("work.qvp", "old");
        testkit::RecordingWriteCalls calls;
        calls.failAt = c.failAt;
        EXPECT_EQ(writeFileAtomically(p, "new", 3, c.durable), c.ok);
        EXPECT_EQ(calls.names, c.names);
        EXPECT_EQ(testkit::readFile(p), c.ok ? "new" : "old");
        if (c.durable && c.ok) {
            // The folder that was synced is the target's, recorded without its trailing slash.
            EXPECT_EQ(calls.folders, Names({dir.path().substr(0, dir.path().size() - 1)}));
        }
        // After each case the folder holds the target alone, whatever happened.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename().string(), "work.qvp");
        }
    }
}

namespace {

// Sets access and modification time to now plus the offset; with link set it changes the link
// itself, not its target.
void setAge(const std::string& path, int secondsFromNow, bool link = false) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += secondsFromNow;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0);
}

// Collects names that start with the stem plus ".tmp" and have exactly six more characters: for
// "design.qvp", 10 + 4 + 6 = 20 characters.
std::vector<std::string> temporariesOf(const std::string& folder, const std::string& stem) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(stem + ".tmp", 0) == 0 && name.size() == stem.size() + 10) names.push_back(name);
    }
    return names;
}

// A save killed half-way through leaves its temporary file; the next save of the same file,
// by a program started after it, removes it, and nothing that is not such a leftover.
TEST(CrashedSave, ItsLeftoverIsRemovedByTheNextSaveOfThatFile) {
    TempDir dir;
    // The helper runs as a process of its own, so that SIGKILL ends it and not the test.
    const std::string helper = std::string(QV_BINARY_DIR) + "/tests/atomic_save_helper";
    const std::string target = dir.write("design.qvp", "the old design");
    const std::string text(4000, 'n');

    const auto crashed = testkit::runProcess({helper, "crash", target, text});
    ASSERT_TRUE(crashed.started);
    EXPECT_NE(crashed.exitCode, 0);
    const auto leftovers = temporariesOf(dir.path(), "design.qvp");
    ASSERT_EQ(leftovers.size(), 1u) << "the kill leaves the temporary file behind";
    // The helper writes half of the 4000 bytes before it is killed, so the leftover holds 2000.
    EXPECT_EQ(std::filesystem::file_size(dir.file(leftovers[0])), text.size() / 2);
    EXPECT_EQ(testkit::readFile(target), "the old design");

    // Beside it, files the clean-up must leave alone, and one more true leftover.
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {"design.qvp.tmpAb3dEF", true},     // an older leftover
        {"design.qvp.tmp12345", false},     // five characters: not a name the writer makes
        {"design.qvp.tmpABCDEFG", false},   // seven: nor is this
        {"design.qvp.tmpABCDEF.bak", false},
        {"other.qvp.tmpABCDEF", false},     // another file's
        {"design.qvp.tmpFUTURE", false},    // made after the program started
        {"design.qvp.tmpLOCKED", false},    // a save still writing it (holds its lock)
        {"design.qvp.tmpLINKED", false},    // a link, not a file
        {"design.qvp.tmpFOLDER", false},
    };
    for (const auto& f : files) {
        const std::string path = dir.file(f.name);
        if (std::string(f.name).ends_with("LINKED")) {
            std::filesystem::create_symlink(target, path);
            setAge(path, -3600, true);
        } else if (std::string(f.name).ends_with("FOLDER")) {
            std::filesystem::create_directory(path);
            setAge(path, -3600);
        } else {
            dir.write(f.name, "partial");
            setAge(path, std::string(f.name).ends_with("FUTURE") ? 3600 : -3600);
        }
    }
    // The test holds the lock while the save program runs, the way a save still writing would.
    const int locked = ::open(dir.file("design.qvp.tmpLOCKED").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);

    // The crash is older than the next program by more than file times can lag.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto saved = testkit::runProcess({helper, "save", target, "the new design"});
    ::close(locked);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(testkit::readFile(target), "the new design");
    EXPECT_FALSE(std::filesystem::exists(dir.file(leftovers[0])));
    for (const auto& f : files) {
        // symlink_status checks the link itself, so a removed link counts as gone even though its
        // target remains.
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir.file(f.name))), !f.removed) << f.name;
    }
    EXPECT_EQ(testkit::readFile(target), "the new design") << "a link's target is not touched";

    // A leftover younger than this test program is kept by its saves: it may be one of its
    // own still being written.
    dir.write("design.qvp.tmpYoung1", "partial");
    EXPECT_TRUE(writeFileAtomically(target, "again", 5, false));
    EXPECT_TRUE(std::filesystem::exists(dir.file("design.qvp.tmpYoung1")));
}

// A save holds the lock on its own temporary file for as long as it writes it: another
// program's clean-up, finding that file old (the clocks of two machines sharing a folder
// disagree), leaves it alone, and the save ends with the whole file in place.
TEST(CrashedSave, ASaveStillWritingHoldsItsTemporaryAgainstTheCleanUp) {
    // At the first write the temporary file already exists; from a second open file the hook
    // checks that a non-blocking exclusive lock fails with EWOULDBLOCK, ages the file an hour and
    // runs the clean-up itself. Then it lets the write go on.
    struct LookingWriteCalls : testkit::RecordingWriteCalls {
        int createTemporary(std::string& pathTemplate) override {
            const int fd = RecordingWriteCalls::createTemporary(pathTemplate);
            temporary = pathTemplate;
            return fd;
        }
        long write(int fd, const void* bytes, std::size_t size) override {
            if (!looked) {
                looked = true;
                const int other = ::open(temporary.c_str(), O_RDONLY);
                lockedByTheSave = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
                if (other >= 0) ::close(other);
                setAge(temporary, -3600);
                removedMidSave = removeLeftoverTemporaries(target);
                stillThere = std::filesystem::exists(temporary);
            }
            return RecordingWriteCalls::write(fd, bytes, size);
        }
        std::string target, temporary;
        bool looked = false, lockedByTheSave = false, stillThere = false;
        // -1 until the clean-up ran, so 0 means it ran and removed nothing.
        int removedMidSave = -1;
    };
    TempDir dir;
    LookingWriteCalls calls;
    calls.target = dir.write("design.qvp", "the old design");
    const std::string text(100000, 'd');
    ASSERT_TRUE(writeFileAtomically(calls.target, text.data(), text.size(), true));
    ASSERT_TRUE(calls.looked);
    EXPECT_TRUE(calls.lockedByTheSave) << "the temporary file is not locked while the save writes it";
    EXPECT_EQ(calls.removedMidSave, 0);
    EXPECT_TRUE(calls.stillThere);
    EXPECT_EQ(testkit::readFile(calls.target), text);
}

}  // namespace
