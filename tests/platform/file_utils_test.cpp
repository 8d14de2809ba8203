#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_utils.h"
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
        FileUtils::getInstance()->setWritablePath("");
    }
    FileUtils* fu = FileUtils::getInstance();

private:
    std::vector<std::string> _saved;
};

}  // namespace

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

TEST_F(FileUtilsTest, WritablePathEndsInSlashAndIsCreated) {
    TempDir dir;
    fu->setWritablePath(dir.path() + "deep/er");
    const std::string w = fu->getWritablePath();
    EXPECT_EQ(w, dir.path() + "deep/er/");
    EXPECT_TRUE(fu->isDirectoryExist(w));
    fu->setWritablePath("");
    EXPECT_EQ(fu->getWritablePath().back(), '/');
}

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
    std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(fu->writeDataToFile(Data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), p));
    EXPECT_EQ(testkit::readFile(p), bytes);
    ASSERT_TRUE(fu->writeStringToFile("second", p));
    EXPECT_EQ(testkit::readFile(p), "second");
    ASSERT_TRUE(fu->writeStringToFile("", dir.file("empty")));
    EXPECT_EQ(testkit::readFile(dir.file("empty")), "");

    EXPECT_TRUE(fu->renameFile(p, dir.file("g.bin")));
    EXPECT_FALSE(fu->isFileExist(p));
    EXPECT_FALSE(fu->renameFile(p, dir.file("h.bin")));
    EXPECT_TRUE(fu->removeFile(dir.file("g.bin")));
    EXPECT_FALSE(fu->removeFile(dir.file("g.bin")));

    // A write that cannot happen leaves the old file as it was.
    const std::string keep = dir.write("keep.txt", "old");
    const std::string roDir = dir.path() + "ro";
    ASSERT_TRUE(fu->createDirectory(roDir));
    const std::string inRo = dir.write("ro/keep.txt", "old");
    ::chmod(roDir.c_str(), 0500);
    if (::access(roDir.c_str(), W_OK) != 0) {  // root can write anyway
        EXPECT_FALSE(fu->writeStringToFile("new", inRo));
        EXPECT_EQ(testkit::readFile(inRo), "old");
    }
    ::chmod(roDir.c_str(), 0700);
    EXPECT_FALSE(fu->writeStringToFile("new", dir.path() + "no/such/dir/x"));
    EXPECT_FALSE(fu->writeStringToFile("new", dir.path()));  // a directory name
    EXPECT_EQ(testkit::readFile(keep), "old");
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

TEST_F(FileUtilsTest, ExistingFilePermissionsAreKeptByRewrites) {
    TempDir dir;
    const std::string p = dir.write("perm.txt", "x");
    ::chmod(p.c_str(), 0640);
    ASSERT_TRUE(fu->writeStringToFile("y", p));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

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

    const ValueVector v = fu->getValueVectorFromFile("vec.plist");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].asValueMap().at("K").asString(), "V");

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
            EXPECT_EQ(calls.folders, Names({dir.path().substr(0, dir.path().size() - 1)}));
        }
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename().string(), "work.qvp");
        }
    }
}
