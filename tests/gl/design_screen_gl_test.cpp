// The design screen drawn under Xvfb, in English and Chinese, once with no profile tab and
// once with each profile tab open; the frames are saved for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "design/main_scene.h"
#include "testkit/design_kit.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/user_default.h"
#include "platform/ui/text_field.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using namespace glkit;

class DesignScreenShots : public GlTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    void SetUp() override {
        GlTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
    }
    void TearDown() override {
        // The tests after this one draw 1:1 into the view.
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        testkit::freshEditor(editor);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    // The screen at its design resolution, scaled into the test view.
    MainScene* show() {
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        Scene* scene = Scene::create();
        MainScene* s = MainScene::create(*editor, {});
        if (s) scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(20);  // past the entry animation
        return s;
    }
    testkit::TempDir dir;

private:
    std::string _savedSettings;
};

TEST_F(DesignScreenShots, EachProfileTabInEnglishAndChinese) {
    const struct {
        const char* locale;
        int language;
        const char* suffix;
    } languages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};
    for (const auto& l : languages) {
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        MainScene* s = show();
        ASSERT_NE(s, nullptr);
        Image frame = renderFrame();
        saveFrame(frame, std::string("design_screen_") + l.suffix);
        // The left draw panel is drawn in its own light colour; the 3D view beside it is not.
        EXPECT_TRUE(near(pixel(frame, 40, kViewHeight / 2), 245, 246, 248)) << l.suffix;
        EXPECT_FALSE(near(pixel(frame, kViewWidth / 2, kViewHeight / 2), 245, 246, 248)) << l.suffix;
        for (std::size_t i = 0; i < BodyParamsPanel::profileButtonNames().size(); ++i) {
            Node* button = testkit::findNode("PanelDraw/" + BodyParamsPanel::profileButtonNames()[i], s->layoutRoot());
            ASSERT_TRUE(testkit::tapNode(button)) << BodyParamsPanel::profileButtonNames()[i];
            frame = renderFrame();
            saveFrame(frame, "design_screen_" + BodyParamsPanel::profileTabNames()[i] + "_" + l.suffix);
            EXPECT_TRUE(testkit::findNode("PanelDraw/" + BodyParamsPanel::profileTabNames()[i], s->layoutRoot())->isVisible());
        }
    }
}

// The design screen's answer to a decimal comma typed into Length: the notice that names
// the field and the value it keeps, in English and Chinese.
TEST_F(DesignScreenShots, ADecimalCommaInLengthIsAnsweredInEnglishAndChinese) {
    BaseScene::setMessageBoxFactory(
        [](const std::string& title, const std::string& text) -> Node* { return MessageDlg::create(title, text); });
    const struct {
        const char* locale;
        int language;
        const char* suffix;
    } languages[] = {{"en_US.UTF-8", 0, "en"}, {"zh_CN.UTF-8", 1, "zh"}};
    for (const auto& l : languages) {
        Application::setLocaleOverride(std::string(l.locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", l.language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(l.language));
        testkit::freshEditor(editor);
        Design& d = testkit::designOf(*editor);
        const Contour c = {{-62.5f, -20.0f}, {62.5f, -20.0f}, {62.5f, 20.0f}, {-62.5f, 20.0f}};
        d.contours = {c};
        IntPath p;
        for (const Vec2& v : c) p.push_back(IntPoint(static_cast<std::int64_t>(v.x * 1000.0f), static_cast<std::int64_t>(v.y * 1000.0f)));
        d.outlines = {LetterGroup{p}};
        MainScene* s = show();
        ASSERT_NE(s, nullptr);
        auto* length = dynamic_cast<ui::TextField*>(testkit::findNode("PanelDraw/TFLength", s->layoutRoot()));
        ASSERT_NE(length, nullptr);
        length->attachWithIME();
        while (!length->getString().empty()) length->deleteBackward();
        testkit::typeText("12,5");
        testkit::typeKey(KeyCode::KEY_ENTER);
        length->detachWithIME();
        testkit::stepFrames(2);
        EXPECT_EQ(length->getString(), "125.000");
        ASSERT_NE(s->shownNotice(), nullptr);
        const Image frame = renderFrame();
        saveFrame(frame, std::string("design_decimal_comma_") + l.suffix);
        s->shownNotice()->removeFromParent();
    }
    BaseScene::setMessageBoxFactory(nullptr);
}

// A body in a strong colour under the screen's own lights reads as a solid: its top and
// its two visible sides come out in clearly different shades of its colour, none of them
// clipped to the flat full colour (the lights add up to nearly twice white).
TEST_F(DesignScreenShots, BodiesInAStrongColourShowTheirFaces) {
    // The screen's first view looks at the plate from the front right: the body shows its
    // top, its front and its right side.
    ModelItem body = testkit::boxModelItem(Vec3(60, -20, 0), Vec3(120, 20, 40));
    body.layerBands.fill(1.0f, 0, Color4F(1.0f, 0.0f, 1.0f, 1.0f));
    testkit::designOf(*editor).models.push_back(body);
    MainScene* s = show();
    ASSERT_NE(s, nullptr);
    const Image frame = renderFrame();
    saveFrame(frame, "design_body_shading");
    const float toPixel = static_cast<float>(kViewHeight) / 1080.0f;
    auto at = [&](const Vec3& p) { return pixel(frame, s->worldToScreen(p) * toPixel); };
    const Rgba top = at(Vec3(90, 0, 40)), front = at(Vec3(90, -20, 20)), side = at(Vec3(120, 0, 20));
    const Rgba faces[] = {top, front, side};
    for (const Rgba& f : faces) {
        EXPECT_LT(f.g, 40) << "the body keeps its hue";
        EXPECT_GT(std::max(f.r, f.b), 40) << "lit";
        EXPECT_FALSE(f.r == 255 && f.b == 255) << "not clipped to the flat colour";
    }
    auto apart = [](const Rgba& a, const Rgba& b) { return std::max(std::abs(a.r - b.r), std::abs(a.b - b.b)); };
    EXPECT_GT(apart(top, front), 20) << top.r << "," << top.b << " / " << front.r << "," << front.b;
    // In the first view the top and the right side lean about equally toward the eye, so
    // they differ less; they still must not melt into one.
    EXPECT_GT(apart(top, side), 5) << top.r << "," << top.b << " / " << side.r << "," << side.b;
    EXPECT_GT(apart(front, side), 20) << front.r << "," << front.b << " / " << side.r << "," << side.b;
}

}  // namespace
}  // namespace qv
