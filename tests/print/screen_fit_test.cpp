// The screens in the window a desktop really gives: the frame drives the design resolution
// (fixed height, the width follows the frame's aspect) and the content scale, at start and
// when the frame changes; every control stays inside the window and a click lands on what
// is drawn there. Window pixels are worked out here from the frame alone (scale = frame
// height / 1080), not through the view's own conversion, so a wrong mapping shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "design/main_scene.h"
#include "document/design_editor.h"
#include "document/design_editor.h"
#include "platform/scene/glview.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "design/text3d_dlg.h"
#include "print/cloud/cloud_dialogs.h"
#include "shell/app_delegate.h"
#include "shell/ui/message_dlg.h"
#include "shell/ui/outline_export_setting.h"
#include "shell/word_table.h"
#include "slicing/ui/layer_color_setting.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

struct Frame {
    float width, height;
};

// The frames of the finding (a smaller desktop), a 16:10 screen, a narrow 5:4 one, a 4:3
// one (1440 x 1080 design points) and a wide one.
const Frame kFrames[] = {{1280, 720}, {1366, 768}, {1680, 1050}, {1280, 1024}, {1024, 768}, {2560, 1080}};

class ScreenFitTest : public testkit::SceneTest {
protected:
    // The design the print screen is handed and the session it was opened in.
    Design design;
    DesignSession session;

protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        editor = std::make_unique<DesignEditor>();
    }
    void TearDown() override {
        SceneTest::TearDown();
        UserDefault::getInstance()->setFilePath(_savedSettings);
    }

    // The program's start on a view whose window got this frame.
    void startWithFrame(const Frame& f) {
        GLView* view = GLView::createHeadless("Quorvel", Size(f.width, f.height));
        ASSERT_NE(view, nullptr);
        Director::getInstance()->setOpenGLView(view);
        frame = f;
        AppDelegate app;
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        testkit::stepFrames(1);
    }
    // The desktop changes the window's size while the program runs.
    void resizeFrame(const Frame& f) {
        frame = f;
        Director::getInstance()->getOpenGLView()->setFrameSize(f.width, f.height);
    }
    float scale() const { return frame.height / 1080.0f; }
    // The design screen's editor, as the program's wiring owns it.
    std::unique_ptr<DesignEditor> editor;
    float designWidth() const { return frame.width / scale(); }

    template <class Screen, class... Args>
    Screen* show(Args&... given) {
        Scene* scene = Scene::create();
        Screen* s = nullptr;
        if constexpr (std::is_same_v<Screen, MainScene>) s = MainScene::create(*editor, {});
        else s = Screen::create(given...);
        EXPECT_NE(s, nullptr);
        if (s) scene->addChild(s);
        Director::getInstance()->replaceScene(scene);
        testkit::stepFrames(2);
        return s;
    }

    // Mouse click at a world (design) point, in window pixels of the frame.
    void clickAt(const Vec2& world) {
        const float x = world.x * scale();
        const float y = frame.height - world.y * scale();
        GLView* view = Director::getInstance()->getOpenGLView();
        view->handleMouseMove(x, y);
        view->handleMouseButton(EventMouse::MouseButton::BUTTON_LEFT, true);
        view->handleMouseButton(EventMouse::MouseButton::BUTTON_LEFT, false);
    }
    void click(const Node* node) {
        ASSERT_NE(node, nullptr);
        const Size s = node->getContentSize();
        clickAt(node->convertToWorldSpace(Vec2(s.width / 2.0f, s.height / 2.0f)));
    }

    static Rect worldRect(const Node* n) {
        const Size s = n->getContentSize();
        const Vec2 a = n->convertToWorldSpace(Vec2::ZERO);
        const Vec2 b = n->convertToWorldSpace(Vec2(s.width, s.height));
        return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    }
    static bool overlap(const Rect& a, const Rect& b) {
        return a.getMinX() < b.getMaxX() - 0.5f && b.getMinX() < a.getMaxX() - 0.5f && a.getMinY() < b.getMaxY() - 0.5f &&
               b.getMinY() < a.getMaxY() - 0.5f;
    }
    // No two visible buttons overlap, no text runs into a button, and no visible button lies
    // under a filled panel that is not its own (a narrow window once slid the top bar under
    // the left panel). The rows of a list lay their own buttons over each other.
    void expectNothingCovered(Node* root, const std::string& where) {
        std::vector<std::pair<std::string, Node*>> buttons, panels, texts;
        std::function<void(Node*, const std::string&)> walk = [&](Node* n, const std::string& path) {
            if (!n->isVisible() || dynamic_cast<ui::ListView*>(n)) return;
            const std::string here = path + "/" + n->getName();
            if (dynamic_cast<ui::Button*>(n)) buttons.emplace_back(here, n);
            if (auto* t = dynamic_cast<ui::Text*>(n); t && !t->getString().empty()) texts.emplace_back(here, n);
            if (auto* l = dynamic_cast<ui::Layout*>(n); l && l->getBackGroundColorType() != ui::Layout::BackGroundColorType::NONE)
                panels.emplace_back(here, n);
            for (Node* c : n->getChildren()) walk(c, here);
        };
        walk(root, "");
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            for (std::size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(overlap(worldRect(buttons[i].second), worldRect(buttons[j].second)))
                    << where << buttons[i].first << " and " << buttons[j].first;
            for (const auto& [name, text] : texts)
                EXPECT_FALSE(overlap(worldRect(buttons[i].second), worldRect(text)))
                    << where << buttons[i].first << " and the text " << name;
            for (const auto& [name, panel] : panels) {
                bool inside = false;
                for (const Node* p = buttons[i].second; p && !inside; p = p->getParent()) inside = p == panel;
                if (inside) continue;
                EXPECT_FALSE(overlap(worldRect(buttons[i].second), worldRect(panel)))
                    << where << buttons[i].first << " under " << name;
            }
        }
    }

    // What a group of controls takes on screen: the union of its visible buttons, fields,
    // texts with words, lists and filled panels (a list counts whole, not row by row).
    static Rect footprint(Node* group) {
        Rect all;
        bool any = false;
        std::function<void(Node*)> walk = [&](Node* n) {
            if (!n->isVisible()) return;
            bool shown = dynamic_cast<ui::Button*>(n) || dynamic_cast<ui::TextField*>(n) ||
                         dynamic_cast<ui::CheckBox*>(n) || dynamic_cast<ui::ScrollView*>(n);
            if (auto* t = dynamic_cast<ui::Text*>(n)) shown = !t->getString().empty();
            if (auto* l = dynamic_cast<ui::Layout*>(n); l && l->getBackGroundColorType() != ui::Layout::BackGroundColorType::NONE)
                shown = true;
            if (shown) {
                const Rect r = worldRect(n);
                all = any ? all.unionWithRect(r) : r;
                any = true;
            }
            if (dynamic_cast<ui::ScrollView*>(n)) return;
            for (Node* c : n->getChildren()) walk(c);
        };
        walk(group);
        return any ? all : Rect();
    }
    // No two of the named groups share a point: each is one thing a person reads or presses
    // (the size fields once lay over the printer panel at 4:3).
    void expectGroupsApart(Node* root, const std::vector<std::string>& names, const std::string& where) {
        std::vector<std::pair<std::string, Rect>> rects;
        for (const std::string& name : names) {
            Node* n = testkit::findNode(name, root);
            ASSERT_NE(n, nullptr) << name;
            const Rect r = footprint(n);
            if (r.size.width > 0 && r.size.height > 0) rects.emplace_back(name, r);
        }
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(overlap(rects[i].second, rects[j].second))
                    << where << ": " << rects[i].first << " and " << rects[j].first;
    }

    // Every control a person sees (buttons, fields, boxes, sliders, texts with words)
    // lies inside the visible design area, so inside the window.
    void expectAllInside(Node* root, const std::string& where) {
        const float w = designWidth();
        std::function<void(Node*, const std::string&)> walk = [&](Node* n, const std::string& path) {
            if (!n->isVisible()) return;
            const std::string here = path + "/" + n->getName();
            bool control = dynamic_cast<ui::Button*>(n) || dynamic_cast<ui::CheckBox*>(n) ||
                           dynamic_cast<ui::TextField*>(n) || dynamic_cast<ui::Slider*>(n);
            if (auto* t = dynamic_cast<ui::Text*>(n)) control = !t->getString().empty();
            if (control) {
                const Size s = n->getContentSize();
                const Vec2 lo = n->convertToWorldSpace(Vec2::ZERO);
                const Vec2 hi = n->convertToWorldSpace(Vec2(s.width, s.height));
                EXPECT_GE(std::min(lo.x, hi.x), -0.5f) << where << here;
                EXPECT_LE(std::max(lo.x, hi.x), w + 0.5f) << where << here << " (width " << w << ")";
                EXPECT_GE(std::min(lo.y, hi.y), -0.5f) << where << here;
                EXPECT_LE(std::max(lo.y, hi.y), 1080.5f) << where << here;
            }
            for (Node* c : n->getChildren()) walk(c, here);
        };
        walk(root, "");
    }

    static ModelItem letter(const std::string& name, int id, float x) {
        ModelItem m = testkit::boxModelItem(Vec3(x, 0, 0), Vec3(x + 30, 40, 12));
        m.name = name;
        m.id = id;
        return m;
    }

    testkit::TempDir dir;
    Frame frame{1920, 1080};

private:
    std::string _savedSettings;
};

TEST_F(ScreenFitTest, FrameChoosesDesignWidthAndContentScale) {
    // Content scale by the frame height: above 1080 the large factor, above 640 1.0, else 0.5.
    const struct {
        Frame frame;
        float width;
        float contentScale;
    } cases[] = {{{1280, 720}, 1920, 1.0f},          {{1366, 768}, 1921, 1.0f},
                 {{1920, 1200}, 1728, 1.0666667f},   {{960, 600}, 1728, 0.5f},
                 {{1366, 705}, 2093, 1.0f}};
    for (const auto& c : cases) {
        testkit::resetDirector();
        startWithFrame(c.frame);
        Director* d = Director::getInstance();
        EXPECT_EQ(d->getVisibleSize().height, 1080.0f);
        EXPECT_NEAR(d->getVisibleSize().width, c.width, 1.0f) << c.frame.width << "x" << c.frame.height;
        EXPECT_NEAR(d->getContentScaleFactor(), c.contentScale, 1e-5f) << c.frame.width << "x" << c.frame.height;
    }
    // A later frame keeps the policy and gets its own content scale.
    resizeFrame({1920, 1200});
    EXPECT_NEAR(Director::getInstance()->getVisibleSize().width, 1728.0f, 1.0f);
    EXPECT_NEAR(Director::getInstance()->getContentScaleFactor(), 1.0666667f, 1e-5f);
    EXPECT_NEAR(Director::getInstance()->getRunningScene()->getContentSize().width, 1728.0f, 1.0f);
}

TEST_F(ScreenFitTest, DesignScreenFitsAndClicksLandOnTheirButtons) {
    for (const Frame& f : kFrames) {
        testkit::resetDirector();
        // Logged in: the greeting takes its room left of the login button.
        UserDefault::getInstance()->setBoolForKey("UserLogin", true);
        UserDefault::getInstance()->setStringForKey("NickName", "Sign Studio Ann");
        startWithFrame(f);
        const std::string where = std::to_string(int(f.width)) + "x" + std::to_string(int(f.height));
        MainScene* s = show<MainScene>();
        ASSERT_NE(s, nullptr);
        expectAllInside(s->layoutRoot(), where);
        expectNothingCovered(s->layoutRoot(), where);

        // The view panel opens from its button in the top right corner.
        Node* views = testkit::findNode("RightPannel/PanelView", s->layoutRoot());
        ASSERT_NE(views, nullptr);
        click(testkit::findNode("RightPannel/BtnView", s->layoutRoot()));
        EXPECT_TRUE(views->isVisible()) << where;
        expectAllInside(s->layoutRoot(), where + " views open");

        // The More menu slides in to the window's right edge, all of it visible.
        click(testkit::findNode("BtnMore", s->layoutRoot()));
        testkit::stepFrames(60);
        Node* more = testkit::findNode("PanelMore", s->layoutRoot());
        ASSERT_TRUE(more->isVisible()) << where;
        expectAllInside(s->layoutRoot(), where + " More open");

        // The top bar's button does what it shows.
        click(testkit::findNode("PanelMenu/BtnTransRot", s->layoutRoot()));
        EXPECT_EQ(s->interactionMode(), 100) << where;
    }
}

TEST_F(ScreenFitTest, PrintScreenFitsAndClicksLandOnTheirButtons) {
    for (const Frame& f : kFrames) {
        testkit::resetDirector();
        design = Design();
        auto& models = design.models;
        models.push_back(letter("A", 0, -60));
        models.push_back(letter("B", 1, 40));
        startWithFrame(f);
        const std::string where = std::to_string(int(f.width)) + "x" + std::to_string(int(f.height));
        PrintScene* s = show<PrintScene>(design, session);
        ASSERT_NE(s, nullptr);
        // With a body chosen (its size fields shown) and a long greeting in the corner.
        s->showModelSize(0);
        ASSERT_TRUE(testkit::findNode("PanelSize", s->layoutRoot())->isVisible()) << where;
        s->cloud().showAccount(true, "Sign Studio Ann");
        expectAllInside(s->layoutRoot(), where);
        expectNothingCovered(s->layoutRoot(), where);
        expectGroupsApart(s->layoutRoot(),
                          {"BtnReturn", "BtnModelPrint", "Panel_1", "Panel_Printer", "Btn_BreakUp", "Btn_OneWord",
                           "PannelModelTree", "PanelSize", "Button_Login", "Text_Username"},
                          where);
        // The same with the service out of reach: the warning in the corner instead.
        s->cloud().showServiceUnreachable();
        expectAllInside(s->layoutRoot(), where + " unreachable");
        expectGroupsApart(s->layoutRoot(), {"Panel_Printer", "PanelSize", "Button_Login", "Text_Username", "BtnReturn"},
                          where + " unreachable");
        s->cloud().showAccount(false, "");

        // A click on a model row stays on the print screen (it once went back to the design).
        ui::Button* row = s->modelTree()->rowButton(1);
        ASSERT_NE(row, nullptr);
        click(row);
        testkit::stepFrames(1);
        EXPECT_FALSE(Director::getInstance()->hasPendingScene()) << where;
        EXPECT_EQ(Director::getInstance()->getRunningScene(), s->getParent()) << where;

        click(testkit::findNode("Panel_1/BtnRotate", s->layoutRoot()));
        EXPECT_EQ(s->transformMode(), 100) << where;
        click(testkit::findNode("Panel_1/BtnMove", s->layoutRoot()));
        EXPECT_EQ(s->transformMode(), 102) << where;

        // The login button in the top right corner opens the login dialog.
        const std::size_t before = s->getChildrenCount();
        click(testkit::findNode("Button_Login", s->layoutRoot()));
        EXPECT_GT(s->getChildrenCount(), before) << where;
    }
}

TEST_F(ScreenFitTest, ScreenFollowsTheFrameWhenItChanges) {
    startWithFrame({1920, 1080});
    MainScene* s = show<MainScene>();
    ASSERT_NE(s, nullptr);
    // A dialog open while the window changes: the program's message box, placed as the
    // screen places it.
    BaseScene::setMessageBoxFactory([](const std::string& title, const std::string& text) -> Node* {
        return MessageDlg::create(title, text);
    });
    s->showMessage("Notice", "Still centred");
    BaseScene::setMessageBoxFactory(nullptr);
    Node* message = nullptr;
    for (Node* c : s->getChildren())
        if (dynamic_cast<MessageDlg*>(c)) message = c;
    ASSERT_NE(message, nullptr);
    auto middleOf = [](const Node* n) { return n->getPosition().x + n->getContentSize().width / 2.0f; };
    EXPECT_NEAR(middleOf(message), 960.0f, 1.0f);
    const Vec2 origin0 = s->worldToScreen(Vec3(0, 0, 0));
    const Vec2 side0 = s->worldToScreen(Vec3(20, 0, 0)) - origin0;
    const Vec2 deep0 = s->worldToScreen(Vec3(0, 20, 0)) - origin0;

    // Narrower (16:10): the right-hand controls come in with the edge, the dialog and the
    // top bar stay centred, the 3D view keeps its proportions.
    resizeFrame({1680, 1050});
    const float w = designWidth();
    ASSERT_NEAR(Director::getInstance()->getVisibleSize().width, w, 1.0f);
    expectAllInside(s->layoutRoot(), "after resize");
    EXPECT_NEAR(middleOf(message), w / 2.0f, 1.0f);
    EXPECT_NEAR(testkit::findNode("PanelMenu", s->layoutRoot())->getPosition().x, w / 2.0f, 1.0f);
    // The same steps on the ground look as long as before, in both directions (a camera
    // left at the old aspect would squeeze them sideways), around the new middle.
    const Vec2 origin = s->worldToScreen(Vec3(0, 0, 0));
    const Vec2 side = s->worldToScreen(Vec3(20, 0, 0)) - origin;
    const Vec2 deep = s->worldToScreen(Vec3(0, 20, 0)) - origin;
    EXPECT_NEAR(origin.x, origin0.x + (w - 1920.0f) / 2.0f, 0.5f);
    EXPECT_NEAR(side.x, side0.x, 0.05f);
    EXPECT_NEAR(side.y, side0.y, 0.05f);
    EXPECT_NEAR(deep.y, deep0.y, 0.05f);

    message->removeFromParent();
    click(testkit::findNode("BtnMore", s->layoutRoot()));
    testkit::stepFrames(60);
    Node* more = testkit::findNode("PanelMore", s->layoutRoot());
    EXPECT_TRUE(more->isVisible());
    EXPECT_NEAR(more->getPosition().x, w, 1.0f) << "slid in to the new right edge";
    expectAllInside(s->layoutRoot(), "More after resize");
}

// Every button title, in every language, stays clear of its button's edges: room on both
// sides and above and below (Korean and Japanese titles once touched the toolbar's edges,
// "Bottom" ran over its view button).
TEST_F(ScreenFitTest, ButtonTitlesFitInEveryLanguage) {
    constexpr float kSideRoom = 5.0f;
    std::function<void(Node*, const std::string&, const std::string&)> walk = [&](Node* n, const std::string& where,
                                                                              const std::string& path) {
        const std::string here = path + "/" + n->getName();
        if (auto* b = dynamic_cast<ui::Button*>(n); b && b->getTitleLabel() && !b->getTitleText().empty()) {
            const Size title = b->getTitleLabel()->getContentSize();
            const Size box = b->getContentSize();
            EXPECT_LE(title.width + 2.0f * kSideRoom, box.width)
                << where << here << " \"" << b->getTitleText() << "\" is " << title.width << " wide";
            EXPECT_LE(title.height, box.height) << where << here << " \"" << b->getTitleText() << "\"";
        }
        for (Node* c : n->getChildren()) walk(c, where, here);
    };
    for (int language = 0; language < 4; ++language) {
        testkit::resetDirector();
        design = Design();
        WordTable::loadWordTable(WordTable::wordFileForLanguage(language));
        const std::string where = "language " + std::to_string(language) + ": ";
        // Each screen while it is on stage (the next one replaces it), logged out and in
        // (the login button's title changes).
        for (const bool loggedIn : {false, true}) {
            UserDefault::getInstance()->setBoolForKey("UserLogin", loggedIn);
            UserDefault::getInstance()->setStringForKey("NickName", "Ann");
            const std::string state = loggedIn ? "logged in: " : "";
            if (MainScene* s = show<MainScene>()) walk(s, where + state, "design");
            if (PrintScene* s = show<PrintScene>(design, session)) walk(s, where + state, "print");
        }
        std::vector<Node*> roots;
        roots.push_back(PrintParaSettingDlg::create({}, "", "QUORVEL1", "default", Size(500, 760)));
        roots.push_back(PrintSliceResultDlg::create("", Size(1920, 1080)));
        roots.push_back(LayerColorSetting::create(LayerColorData()));
        roots.push_back(Text3DDlg::create());
        roots.push_back(UserLoginDlg::create());
        roots.push_back(PrinterAddDlg::create());
        roots.push_back(UpdateDlg::create());
        roots.push_back(OutlineExportSetting::create());
        roots.push_back(MessageDlg::create("Notice", "Text"));
        roots.push_back(AboutLayer::create("", Size(400, 370)));
        for (Node* root : roots) {
            ASSERT_NE(root, nullptr) << where;
            walk(root, where, "");
        }
    }
    WordTable::reset();
}

}  // namespace
}  // namespace qv
