/*
 * Tests pltFileName, which appends ".plt" unless the last name already ends in it, and
 * exportOutlinesWithSaveDialog. The export is driven through scripted dialog answers: a chosen
 * path, a path inside a missing folder, a cancel and a dialog tool that fails. For each answer it
 * checks the return value, the title and text keys sent to a recording sink, the single save
 * request with its one PLT filter, and the file written. The missing-folder case must not leave a
 * file under any shortened name.
 */
#include "shell/ui/outline_export_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::TempDir;

namespace {

class RecordingSink : public MessageSink {
public:
    // Joins the title and text keys into one string, so one comparison checks both.
    void showMessage(const std::string& titleKey, const std::string& textKey) override {
        messages.push_back(titleKey + "/" + textKey);
    }
    std::vector<std::string> messages;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(OutlineExportFile, OnlyANameEndingInPltKeepsItsName) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/home/u/sign", "/home/u/sign.plt"},
        {"/home/u/sign.plt", "/home/u/sign.plt"},
        {"/home/u/x.plt.d/out", "/home/u/x.plt.d/out.plt"},  // ".plt" inside the path is not the extension
        {"/home/u/a.pltx", "/home/u/a.pltx.plt"},
        {"/home/u/.plt", "/home/u/.plt"},
    };
    // A name of just ".plt" counts as ending in the extension; "a.pltx" does not and gets ".plt"
    // added.
    for (const auto& c : cases) EXPECT_EQ(pltFileName(c.chosen), c.written) << c.chosen;
}

TEST(OutlineExportFile, EveryOutcomeOfTheSaveDialogIsTold) {
    TempDir dir;
    OutlineExportOptions options;
    options.up2 = true;
    const struct {
        const char* name;
        int answer;  // 0 choose, 1 cancel, 2 dialog fails
        std::string path;
        bool written;
        std::vector<std::string> messages;
        std::string file;  // the file that must exist afterwards
    } cases[] = {
        {"chosen without extension", 0, dir.file("sign"), true, {"TIP_TIP/TIP_SAVESUC"}, dir.file("sign.plt")},
        {"chosen in a folder named like a plot", 0, dir.file("x.plt.d/out"), false, {"TIP_WARNING/TIP_SAVEFAIL"}, ""},
        {"cancelled", 1, "", false, {}, ""},
        {"no dialog program", 2, "", false, {"TIP_WARNING/FILEDLG_NOTOOL"}, ""},
    };
    for (const auto& c : cases) {
        ScriptedFileDialogs dialogs;
        std::vector<ModelItem> models;
        // Each case queues exactly one scripted answer on fresh dialogs and a fresh sink.
        if (c.answer == 0) dialogs.chooseNext(c.path);
        if (c.answer == 1) dialogs.cancelNext();
        if (c.answer == 2) dialogs.failNext("zenity is missing");
        RecordingSink sink;
        EXPECT_EQ(exportOutlinesWithSaveDialog(options, models, dialogs, &sink), c.written) << c.name;
        EXPECT_EQ(sink.messages, c.messages) << c.name;
        // Every outcome, including a cancel or a failing tool, issues exactly one save request.
        ASSERT_EQ(dialogs.requests().size(), 1u) << c.name;
        const FileDialogRequest& r = dialogs.requests()[0];
        EXPECT_TRUE(r.save) << c.name;
        ASSERT_EQ(r.filters.size(), 1u);
        EXPECT_EQ(r.filters[0].label, "PLT File(*.plt)");
        EXPECT_EQ(r.filters[0].patterns, std::vector<std::string>{"*.plt"});
        if (!c.file.empty()) {
            // A written file begins with the plotter's initialise and absolute-position commands.
            EXPECT_EQ(readAll(c.file).substr(0, 8), "IN;\nPA;\n") << c.name;
        }
    }
    // The folder "x.plt.d" does not exist: nothing may appear under a cut-down name.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.plt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}
