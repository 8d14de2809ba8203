// The slicing dialogs bind every control they use by name and kind: a layout that lost one
// (renamed in the layout editor, or misspelt) is reported with the node's name and the
// dialog is not made, instead of a dialog whose button or field silently does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builders/layer_color_data.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/scene_graph.h"
#include "slicing/ui/layer_color_setting.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Fixture that makes one copy of a layout lose a node, captures the log, and makes the dialog
// again from it.
class DialogBinding : public testkit::SceneTest {
protected:
    // Restores the search paths and the log sink even when an ASSERT stops a case before the
    // loop's own restore runs.
    void TearDown() override {
        setLogSink(nullptr);
        FileUtils::getInstance()->setSearchPaths(savedPaths);
        SceneTest::TearDown();
    }
    // Puts a copy of the layout in which the node `name` is called otherwise in front of the
    // program's own layouts.
    void loseNode(const std::string& layout, const std::string& name) {
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/resources/layouts/" + layout + ".json");
        std::stringstream text;
        text << in.rdbuf();
        std::string json = text.str();
        // The match needs the layout's exact spacing, "name": "X"; only the first match is
        // renamed, to X + "Renamed".
        const std::string from = "\"name\": \"" + name + "\"";
        const std::size_t at = json.find(from);
        // A node name the file does not hold in that form stops the case, rather than testing a
        // layout that lost nothing.
        ASSERT_NE(at, std::string::npos) << layout << " has no node " << name;
        json.replace(at, from.size(), "\"name\": \"" + name + "Renamed\"");
        std::filesystem::create_directories(dir.path() + "layouts");
        std::ofstream(dir.path() + "layouts/" + layout + ".json") << json;
        savedPaths = FileUtils::getInstance()->getSearchPaths();
        // true puts the temporary folder in front, so its copy shadows the program's layout of the
        // same name.
        FileUtils::getInstance()->addSearchPath(dir.path(), true);
        setLogSink([this](const std::string& line) { log.push_back(line); });
    }
    bool logged(const std::string& name) const {
        for (const std::string& line : log)
            if (line.find("\"" + name + "\"") != std::string::npos) return true;
        return false;
    }
    testkit::TempDir dir;
    std::vector<std::string> savedPaths;
    std::vector<std::string> log;
};

TEST_F(DialogBinding, ADialogWhoseLayoutLostAControlIsNotMadeAndNamesIt) {
    // Each layout has two cases, each losing a different node; make builds a fresh dialog every
    // time it is called.
    const struct Case {
        const char* layout;
        const char* node;
        std::function<Node*()> make;
    } cases[] = {
        {"layerSetting", "TextField_R",
         [] {
             LayerColorData record;
             record.totalHeight = 20.0f;
             return static_cast<Node*>(LayerColorSetting::create(record));
         }},
        {"layerSetting", "Check0_4",
         [] {
             LayerColorData record;
             record.totalHeight = 20.0f;
             return static_cast<Node*>(LayerColorSetting::create(record));
         }},
        {"PrintParalayer", "BtnOK",
         [] {
             return static_cast<Node*>(
                 PrintParaSettingDlg::create({"PLA"}, "", "QUORVEL1", "default", Size(500, 760), "sign"));
         }},
        {"PrintParalayer", "TFLayerH",
         [] {
             return static_cast<Node*>(
                 PrintParaSettingDlg::create({"PLA"}, "", "QUORVEL1", "default", Size(500, 760), "sign"));
         }},
        {"SliceResultLayerNew", "ButtonSend",
         [] { return static_cast<Node*>(PrintSliceResultDlg::create("", Size(1920, 1080))); }},
        {"SliceResultLayerNew", "SliderLayer",
         [] { return static_cast<Node*>(PrintSliceResultDlg::create("", Size(1920, 1080))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + "/" + c.node);
        // Made first from the unchanged layout, so a null result after loseNode can come only from
        // the lost node.
        ASSERT_NE(c.make(), nullptr) << "made from the program's own layout";
        loseNode(c.layout, c.node);
        EXPECT_EQ(c.make(), nullptr);
        EXPECT_TRUE(logged(c.node)) << "the report names the lost node";
        // Restores the state between cases, so the next case's first make reads the program's own
        // layout and the log starts empty.
        FileUtils::getInstance()->setSearchPaths(savedPaths);
        setLogSink(nullptr);
        log.clear();
    }
}

}  // namespace
}  // namespace qv
