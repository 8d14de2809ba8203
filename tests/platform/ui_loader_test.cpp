/*
 * Tests that CSLoader builds widget trees from JSON text, gives each type its defaults, reads the
 * properties screens use, and reports bad input through the log instead of failing hard. The
 * fixture sends every log line into a vector for the length of each test, so a test can check both
 * the tree it got back and exactly what was logged. Trees come from inline JSON strings or, in the
 * last test, from a file found on a search path. Checks use direct-child lookups by name or tag,
 * then dynamic_cast to the expected widget class.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/ui/ui.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

class UiLoader : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The sink lambda holds this, which is why TearDown must reset it before the fixture and
        // its vector are destroyed.
        setLogSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        setLogSink({});
        SceneTest::TearDown();
    }
    // Holds one entry per logged line. Tests compare its size and search its text, so it must
    // start empty for each case.
    std::vector<std::string> log;
};

// One of each type, with no optional keys: the defaults the code relies on.
constexpr const char* kEveryType = R"({
  "type": "Layout", "name": "root", "size": [400, 300],
  "children": [
    {"type": "Node", "name": "node"},
    {"type": "Panel", "name": "panel", "size": [10, 10]},
    {"type": "Button", "name": "button", "size": [80, 30]},
    {"type": "Text", "name": "text", "text": "Hi"},
    {"type": "TextField", "name": "field", "size": [80, 30]},
    {"type": "CheckBox", "name": "check", "size": [20, 20]},
    {"type": "RadioButtonGroup", "name": "group", "children": [
      {"type": "RadioButton", "name": "r0", "size": [20, 20]},
      {"type": "RadioButton", "name": "r1", "size": [20, 20]}]},
    {"type": "Slider", "name": "slider", "size": [100, 10]},
    {"type": "LoadingBar", "name": "bar", "size": [100, 10]},
    {"type": "ImageView", "name": "image", "size": [10, 10]},
    {"type": "Sprite", "name": "sprite"},
    {"type": "ScrollView", "name": "scroll", "size": [100, 100]},
    {"type": "ListView", "name": "list", "size": [100, 100]}
  ]})";

// Every node omits its optional keys, so each row records what the loader sets by itself. Anchor 0
// applies to plain Node and Layout; "Panel" in the JSON becomes a Layout. The other types get 0.5,
// and only the interactive widgets have touch on.
TEST_F(UiLoader, DefaultsOfEveryType) {
    Node* root = CSLoader::createNodeFromJson(kEveryType);
    ASSERT_NE(root, nullptr);
    struct Row {
        const char* name;
        const char* typeCheck;
        bool touch;
        float anchor;
    };
    const Row rows[] = {
        {"node", "Node", false, 0.0f},      {"panel", "Layout", false, 0.0f},   {"button", "Button", true, 0.5f},
        {"text", "Text", false, 0.5f},      {"field", "TextField", true, 0.5f}, {"check", "CheckBox", true, 0.5f},
        {"group", "Group", false, 0.5f},    {"slider", "Slider", true, 0.5f},   {"bar", "LoadingBar", false, 0.5f},
        {"image", "ImageView", false, 0.5f}, {"sprite", "Sprite", false, 0.5f}, {"scroll", "ScrollView", true, 0.5f},
        {"list", "ListView", true, 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // getChildByName sees direct children only, so every row names a child of root. The radio
        // buttons under the group are checked through the group instead.
        Node* n = root->getChildByName(row.name);
        ASSERT_NE(n, nullptr);
        // A tag-0 default would collide with look-ups by tag 0.
        EXPECT_EQ(n->getTag(), -1);
        EXPECT_EQ(n->getAnchorPoint().x, row.anchor);
        EXPECT_EQ(n->getAnchorPoint().y, row.anchor);
        auto* w = dynamic_cast<ui::Widget*>(n);
        // A non-widget such as Node or Sprite counts as not touch-enabled here, so its row expects
        // false.
        EXPECT_EQ(w && w->isTouchEnabled(), row.touch);
    }
    EXPECT_NE(dynamic_cast<ui::ListView*>(root->getChildByName("list")), nullptr);
    EXPECT_NE(dynamic_cast<ui::RadioButtonGroup*>(root->getChildByName("group")), nullptr);
    // A Sprite given no image comes back with zero width rather than null.
    EXPECT_EQ(dynamic_cast<Sprite*>(root->getChildByName("sprite"))->getContentSize().width, 0.0f);
    // The group's buttons joined it: exactly one is selected.
    auto* group = dynamic_cast<ui::RadioButtonGroup*>(root->getChildByName("group"));
    EXPECT_EQ(group->getNumberOfRadioButtons(), 2);
    EXPECT_EQ(group->getSelectedButtonIndex(), 0);
    EXPECT_EQ(root->getContentSize().width, 400.0f);
    // The streamed message is evaluated only when the check fails, that is when log is non-empty,
    // so front() always has an element.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(UiLoader, ReadsThePropertiesTheScreensLookAt) {
    Node* root = CSLoader::createNodeFromJson(R"({
      "type": "Layout", "name": "root", "size": [400, 300], "bgColor": [10, 20, 30], "bgOpacity": 100,
      "clipping": true,
      "children": [
        {"type": "Button", "name": "ButtonOK", "tag": 101, "position": [50, 60], "size": [80, 30],
         "text": "OK", "fontSize": 18, "textColor": [1, 2, 3], "enabled": false, "zOrder": 3},
        {"type": "Text", "name": "TextTitle", "tag": 0, "text": "Title", "anchor": [0, 1], "visible": false,
         "scale": [2, 3], "rotation": 90, "opacity": 128, "color": [200, 100, 50]},
        {"type": "TextField", "name": "TextField_Scale", "size": [90, 30], "placeholder": "0",
         "maxLength": 4, "password": true, "numbersOnly": true, "text": "1.5"},
        {"type": "LoadingBar", "name": "LoadingBar_1", "percent": 40},
        {"type": "ListView", "name": "list", "size": [100, 90], "direction": "horizontal", "itemMargin": 4,
         "children": [{"type": "Layout", "name": "row", "size": [30, 90]}]}
      ]})");
    ASSERT_NE(root, nullptr);
    auto* layout = dynamic_cast<ui::Layout*>(root);
    // Giving bgColor also switches the background type to solid. Without that switch the colour
    // and opacity would not be drawn.
    EXPECT_EQ(layout->getBackGroundColorType(), ui::Layout::BackGroundColorType::SOLID);
    EXPECT_EQ(layout->getBackGroundColor(), Color3B(10, 20, 30));
    EXPECT_EQ(layout->getBackGroundColorOpacity(), 100);
    EXPECT_TRUE(layout->isClippingEnabled());

    auto* ok = root->getChildByName<ui::Button*>("ButtonOK");
    ASSERT_NE(ok, nullptr);
    // Look-up by tag finds the same object as look-up by name, which shows the tag from the JSON
    // was applied.
    EXPECT_EQ(root->getChildByTag(101), ok);
    EXPECT_EQ(ok->getPosition(), Vec2(50, 60));
    EXPECT_EQ(ok->getContentSize(), Size(80, 30));
    EXPECT_EQ(ok->getTitleText(), "OK");
    EXPECT_EQ(ok->getTitleFontSize(), 18.0f);
    EXPECT_EQ(ok->getTitleColor(), Color3B(1, 2, 3));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(ok->getLocalZOrder(), 3);

    auto* title = root->getChildByName<ui::Text*>("TextTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(root->getChildByTag(0), title);  // an explicit tag 0 is kept
    EXPECT_EQ(title->getString(), "Title");
    EXPECT_EQ(title->getAnchorPoint(), Vec2(0, 1));
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(title->getScaleX(), 2.0f);
    EXPECT_EQ(title->getScaleY(), 3.0f);
    EXPECT_EQ(title->getRotation(), 90.0f);
    EXPECT_EQ(title->getOpacity(), 128);
    EXPECT_EQ(title->getColor(), Color3B(200, 100, 50));

    auto* field = root->getChildByName<ui::TextField*>("TextField_Scale");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getPlaceHolder(), "0");
    EXPECT_TRUE(field->isMaxLengthEnabled());
    EXPECT_EQ(field->getMaxLength(), 4);
    EXPECT_TRUE(field->isPasswordEnabled());
    EXPECT_TRUE(field->isNumberOnly());
    EXPECT_EQ(field->getString(), "1.5");
    EXPECT_EQ(field->getContentSize(), Size(90, 30));

    // The integer percent 40 in the JSON is read as the float 40.0.
    EXPECT_EQ(root->getChildByName<ui::LoadingBar*>("LoadingBar_1")->getPercent(), 40.0f);
    auto* list = root->getChildByName<ui::ListView*>("list");
    EXPECT_EQ(list->getDirection(), ui::ScrollView::Direction::HORIZONTAL);
    EXPECT_EQ(list->getItemsMargin(), 4.0f);
    ASSERT_EQ(list->getItems().size(), 1u);
    // A child declared inside a ListView becomes one of its items and is also an ordinary named
    // child, so both look-ups return the same node.
    EXPECT_EQ(list->getChildByName("row"), list->getItem(0));
}

TEST_F(UiLoader, LookUpsSeeDirectChildrenOnly) {
    Node* root = CSLoader::createNodeFromJson(R"({"type": "Node", "children": [
      {"type": "Layout", "name": "Panel", "tag": 7, "children": [{"type": "Button", "name": "Deep", "tag": 8}]}]})");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getChildByName("Deep"), nullptr);
    EXPECT_EQ(root->getChildByTag(8), nullptr);
    EXPECT_NE(root->getChildByName("Panel")->getChildByName("Deep"), nullptr);
    // findNode walks a slash-separated path one level at a time, which is how nested widgets are
    // reached.
    EXPECT_NE(testkit::findNode("Panel/Deep", root), nullptr);
}

TEST_F(UiLoader, FaultsAreLoggedNotFatal) {
    struct Case {
        const char* json;
        bool loads;
        const char* logged;  // a part of the expected log line
    };
    // The first three cases hit a bad key, an unknown child type or a non-array children value;
    // they still return a tree, with the bad part skipped. The last three return null: broken
    // JSON, a top level that is not an object, or a root type the loader does not build.
    const Case cases[] = {
        {R"({"type": "Node", "wobble": 1, "children": [{"type": "Node", "wobble": 2}]})", true, "wobble"},
        {R"({"type": "Node", "children": [{"type": "Gizmo"}]})", true, "Gizmo"},
        {R"({"type": "Node", "children": 5})", true, "children"},
        {R"({"type": "Node", )", false, "malformed"},
        {R"([1, 2])", false, "not a JSON object"},
        {R"({"type": "PageView"})", false, "PageView"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Cleared for each case so the one-line count applies to that case alone.
        log.clear();
        Node* node = CSLoader::createNodeFromJson(c.json);
        EXPECT_EQ(node != nullptr, c.loads);
        ASSERT_EQ(log.size(), 1u);  // one line, also for a key repeated in the file
        EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
    }
}

TEST_F(UiLoader, StemOfTheStudioNameFindsTheJsonFile) {
    // Only the last extension is replaced, and the result goes under layouts/. For example,
    // "x.plt.csb" keeps ".plt" and becomes "layouts/x.plt.json".
    EXPECT_EQ(CSLoader::layoutFileFor("messageDlg.csb"), "layouts/messageDlg.json");
    EXPECT_EQ(CSLoader::layoutFileFor("AboutLayer.csd"), "layouts/AboutLayer.json");
    EXPECT_EQ(CSLoader::layoutFileFor("x.plt.csb"), "layouts/x.plt.json");
    testkit::TempDir dir;
    std::filesystem::create_directories(dir.path() + "layouts");
    std::ofstream(dir.path() + "layouts/probeLayer.json") << R"({"type": "Layout", "name": "probe"})";
    FileUtils::getInstance()->addSearchPath(dir.path(), true);
    // The .csb name is mapped to layouts/probeLayer.json and resolved through the search path just
    // added.
    Node* node = CSLoader::createNode("probeLayer.csb");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getName(), "probe");
    // A missing layout gives null plus one log line that names the requested stem.
    EXPECT_EQ(CSLoader::createNode("noSuchLayer.csb"), nullptr);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("noSuchLayer"), std::string::npos);
    auto paths = FileUtils::getInstance()->getSearchPaths();
    // Drops the first search path, which this test takes to be the one it added, so later tests do
    // not resolve files from this test's directory.
    paths.erase(paths.begin());
    FileUtils::getInstance()->setSearchPaths(paths);
}

}  // namespace
}  // namespace qv
