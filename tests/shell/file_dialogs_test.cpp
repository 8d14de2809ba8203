/*
 * Tests the file dialogs. The zenity-backed one is run against a fake shell script, checking how
 * exit codes and output map to results and that every argument arrives intact. The scripted one
 * answers from a queue and records each request.
 */
#include "shell/file_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

// A stand-in for zenity: records its arguments one per line, prints the answer, exits with
// the code given.
std::string fakeZenity(const TempDir& dir, const std::string& answer, int exitCode) {
    // The answer serves as printf's format string, so a backslash followed by n in it prints a
    // trailing newline. Quoting $@ writes each argument on its own line.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.file("args") + "'\nprintf '" + answer +
                               "'\nexit " + std::to_string(exitCode) + "\n";
    const std::string path = dir.write("zenity", script);
    ::chmod(path.c_str(), 0755);
    return path;
}

std::vector<std::string> recordedArgs(const TempDir& dir) {
    std::ifstream in(dir.file("args"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::vector<FileFilter> kPlt{{"PLT File(*.plt)", {"*.plt"}}};

}  // namespace

TEST(ZenityFileDialogs, AnswersByExitCodeAndOutput) {
    // Exit 0 with a path is Chosen, with the trailing newline stripped, and 1 is Cancelled. Any
    // other code, or 0 with no path, is Failed, and only a Failed result carries an error.
    const struct {
        const char* answer;
        int exitCode;
        FileDialogResult::Status status;
        const char* path;
    } cases[] = {
        {"/home/u/sign.plt\\n", 0, FileDialogResult::Status::Chosen, "/home/u/sign.plt"},
        {"/home/u/中文 名.plt\\n", 0, FileDialogResult::Status::Chosen, "/home/u/中文 名.plt"},
        {"", 1, FileDialogResult::Status::Cancelled, ""},
        {"", 5, FileDialogResult::Status::Failed, ""},
        {"", 0, FileDialogResult::Status::Failed, ""},  // success without a path
    };
    for (const auto& c : cases) {
        TempDir dir;
        ZenityFileDialogs dialogs(fakeZenity(dir, c.answer, c.exitCode));
        const FileDialogResult r = dialogs.saveFile("Export", kPlt, "out.plt");
        EXPECT_EQ(r.status, c.status) << c.answer << " " << c.exitCode;
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.error.empty(), c.status != FileDialogResult::Status::Failed);
    }
}

// Titles and names come from word tables and from the user: each reaches zenity as one
// argument, untouched by any shell.
TEST(ZenityFileDialogs, PassesTitleFiltersAndNameAsSingleArguments) {
    TempDir dir;
    ZenityFileDialogs dialogs(fakeZenity(dir, "", 1));
    // The title holds a command substitution and backticks. If any shell expanded it, the file
    // named owned would be created.
    const std::string title = "导出 $(touch " + dir.file("owned") + "); `id`";
    dialogs.saveFile(title, {{"PLT File(*.plt)", {"*.plt"}}, {"a|b", {"*.x", "*.y"}}}, "my sign's name.plt");
    EXPECT_FALSE(std::filesystem::exists(dir.file("owned")));
    // The expected order is selection, title, save, overwrite confirmation, suggested name, then
    // one argument per filter. A | inside a filter name becomes /, and the patterns follow ' | ',
    // separated by spaces.
    EXPECT_EQ(recordedArgs(dir),
              (std::vector<std::string>{"--file-selection", "--title=" + title, "--save", "--confirm-overwrite",
                                        "--filename=my sign's name.plt", "--file-filter=PLT File(*.plt) | *.plt",
                                        "--file-filter=a/b | *.x *.y"}));

    // Open asks for an existing file: no save, overwrite or name arguments.
    dialogs.openFile("Open project", {{"QVP File(*.qvp)", {"*.qvp"}}});
    EXPECT_EQ(recordedArgs(dir), (std::vector<std::string>{"--file-selection", "--title=Open project",
                                                           "--file-filter=QVP File(*.qvp) | *.qvp"}));
}

TEST(ZenityFileDialogs, MissingProgramIsAClearFailure) {
    TempDir dir;
    // One path does not exist and the other is a directory. Both must fail with an error that
    // mentions zenity.
    for (const std::string& program : {dir.file("no-zenity"), dir.path()}) {
        ZenityFileDialogs dialogs(program);
        const FileDialogResult r = dialogs.openFile("Open", {});
        EXPECT_EQ(r.status, FileDialogResult::Status::Failed);
        EXPECT_NE(r.error.find("zenity"), std::string::npos) << r.error;
    }
}

TEST(ScriptedFileDialogs, AnswersInOrderThenCancels) {
    ScriptedFileDialogs fake;
    // Queued answers are used up one per call, whatever the kind of dialog. Once the queue is
    // empty a call gives Cancelled, and every call, the third included, is recorded.
    fake.chooseNext("/tmp/a.plt");
    fake.failNext("broken");
    EXPECT_EQ(fake.saveFile("T", kPlt, "x.plt").path, "/tmp/a.plt");
    EXPECT_EQ(fake.openFile("T", kPlt).error, "broken");
    EXPECT_EQ(fake.openFile("T", kPlt).status, FileDialogResult::Status::Cancelled);
    ASSERT_EQ(fake.requests().size(), 3u);
    EXPECT_TRUE(fake.requests()[0].save);
    EXPECT_EQ(fake.requests()[0].suggestedName, "x.plt");
    EXPECT_FALSE(fake.requests()[1].save);
}
