// The widget kit drawn for real: dialogs and widgets over a plain screen, in English and
// Chinese, saved under gl_frames/ for a person to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_kit.h"
#include "platform/file_utils.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/ui/drop_down_list.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

// Small images of our own for the widgets that need artwork: a flat colour with a darker
// one-pixel frame.
void writeImage(const std::string& path, int w, int h, Rgba fill, Rgba frame) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const Rgba c = edge ? frame : fill;
            std::uint8_t* p = &data[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
            p[3] = static_cast<std::uint8_t>(c.a);
        }
    Image image;
    ASSERT_TRUE(image.initWithRawData(data.data(), data.size(), w, h, Image::Format::RGBA8888));
    ASSERT_TRUE(image.saveToFile(path));
}

class UiRender : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        std::filesystem::create_directories(dir.path() + "image");
        writeImage(dir.path() + "image/t_box.png", 24, 24, {255, 255, 255, 255}, {120, 120, 120, 255});
        writeImage(dir.path() + "image/t_cross.png", 24, 24, {0, 151, 249, 255}, {0, 151, 249, 0});
        writeImage(dir.path() + "image/t_bar.png", 60, 12, {220, 220, 220, 255}, {160, 160, 160, 255});
        writeImage(dir.path() + "image/t_fill.png", 60, 12, {40, 180, 90, 255}, {30, 140, 70, 255});
        writeImage(dir.path() + "image/t_ball.png", 18, 18, {0, 151, 249, 255}, {0, 100, 170, 255});
        writeImage(dir.path() + "image/t_btn.png", 180, 32, {245, 245, 245, 255}, {150, 150, 150, 255});
        writeImage(dir.path() + "image/t_btn_on.png", 180, 32, {210, 230, 250, 255}, {0, 151, 249, 255});
        FileUtils::getInstance()->addSearchPath(dir.path(), true);
        scene = Scene::create();
        auto* screen = ui::Layout::create();
        screen->setContentSize(Director::getInstance()->getWinSize());
        screen->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        screen->setBackGroundColor(Color3B(100, 100, 100));
        scene->addChild(screen);
        testkit::runScene(scene);
    }
    void TearDown() override {
        auto paths = FileUtils::getInstance()->getSearchPaths();
        paths.erase(paths.begin());
        FileUtils::getInstance()->setSearchPaths(paths);
        setLanguage(0);
        GlTest::TearDown();
    }
    static void setLanguage(int language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
    }
    // Whether some pixel in the view rectangle is dark (text) on a light dialog.
    static bool hasDarkPixels(const Image& image, const Rect& viewRect) {
        for (int y = static_cast<int>(viewRect.getMinY()); y < static_cast<int>(viewRect.getMaxY()); ++y)
            for (int x = static_cast<int>(viewRect.getMinX()); x < static_cast<int>(viewRect.getMaxX()); ++x) {
                const Rgba p = pixel(image, x, y);
                if (p.r < 140 && p.g < 140 && p.b < 140) return true;
            }
        return false;
    }
    // A colour channel under n dialog veils.
    static int veiled(int c, int n) {
        float v = static_cast<float>(c);
        for (int i = 0; i < n; ++i) v *= 1.0f - DialogLayer::kVeilOpacity;
        return static_cast<int>(std::lround(v));
    }
    // The node's content rectangle in view pixels (origin top left).
    static Rect viewRectOf(const Node* node) {
        const Vec2 a = node->convertToWorldSpace(Vec2::ZERO);
        const Vec2 b = node->convertToWorldSpace(Vec2(node->getContentSize().width, node->getContentSize().height));
        const float h = Director::getInstance()->getWinSize().height;
        return Rect(std::min(a.x, b.x), h - std::max(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    }

    void buildAndCheck(const std::string& suffix, const std::string& message) {
        AboutLayer* about = AboutLayer::create("", Size(400, 370));
        ASSERT_NE(about, nullptr);
        about->setPosition(Vec2(40, 85));
        scene->addChild(about);
        MessageDlg* box = MessageDlg::create(lookupWord("TIP_TIP").empty() ? "Tip" : lookupWord("TIP_TIP"), message);
        ASSERT_NE(box, nullptr);
        box->setPosition(Vec2(490, 200));
        scene->addChild(box);

        // A few widgets on the free strip at the bottom right.
        auto* field = ui::TextField::create("0", "fonts/arial.ttf", 18);
        field->ignoreContentAdaptWithSize(false);
        field->setContentSize(Size(120, 28));
        field->setTextColor(Color4B(20, 20, 20, 255));
        field->setCursorEnabled(true);
        field->setCursorColor(Color4B(66, 66, 66, 255));
        field->setPosition(Vec2(560, 150));
        scene->addChild(field);
        field->attachWithIME();
        testkit::typeText(suffix == "zh" ? "高度12" : "Height12");
        auto* check = ui::CheckBox::create("image/t_box.png", "image/t_cross.png");
        check->setPosition(Vec2(660, 150));
        check->setSelected(true);
        scene->addChild(check);
        auto* bar = ui::LoadingBar::create("image/t_fill.png", 50.0f);
        bar->ignoreContentAdaptWithSize(false);
        bar->setContentSize(Size(200, 12));
        bar->setPosition(Vec2(800, 150));
        scene->addChild(bar);
        auto* slider = ui::Slider::create("image/t_bar.png", "image/t_ball.png");
        slider->loadProgressBarTexture("image/t_fill.png");
        slider->ignoreContentAdaptWithSize(false);
        slider->setContentSize(Size(200, 12));
        slider->setPercent(25);
        slider->setPosition(Vec2(800, 110));
        scene->addChild(slider);
        DropDownList* drop = DropDownList::create(suffix == "zh" ? "宋体" : "Arial", "image/t_btn.png", "image/t_btn_on.png");
        drop->setPosition(Vec2(500, 60));
        for (const char* name : {"Arial", "DejaVu Sans", "宋体", "微软雅黑"}) drop->addItem(name, "", 16);
        scene->addChild(drop);

        const Image frame = renderFrame();
        saveFrame(frame, "ui_dialogs_" + suffix);
        // The title strips of both dialogs (blue), text inside their bodies (dark).
        // Each dialog dims what was drawn before it: the message box, added last, dims the
        // About dialog once and the screen twice.
        EXPECT_TRUE(near(pixel(frame, viewRectOf(about->getLayoutRoot()->getChildByName("PanelTitle")).origin + Vec2(30, 5)),
                         0, veiled(151, 1), veiled(249, 1)));
        EXPECT_TRUE(hasDarkPixels(frame, viewRectOf(box->getLayoutRoot()->getChildByName("TextContent"))));
        EXPECT_TRUE(hasDarkPixels(frame, viewRectOf(about->getLayoutRoot()->getChildByName("TextTel"))));
        EXPECT_TRUE(hasDarkPixels(frame, viewRectOf(field)));
        // The bar shows its left half only.
        const Rect barRect = viewRectOf(bar);
        EXPECT_TRUE(near(pixel(frame, barRect.origin + Vec2(50, 6)), 40, 180, 90));
        EXPECT_TRUE(near(pixel(frame, barRect.origin + Vec2(150, 6)), veiled(100, 2), veiled(100, 2), veiled(100, 2)));
        // The check box's cross.
        EXPECT_TRUE(near(pixel(frame, viewRectOf(check).origin + Vec2(12, 12)), 0, 151, 249));
        // Nothing outside the dialogs but the grey screen, dimmed, at the top right.
        EXPECT_TRUE(near(pixel(frame, 940, 20), veiled(100, 2), veiled(100, 2), veiled(100, 2)));
    }
    testkit::TempDir dir;
    Scene* scene = nullptr;
};

TEST_F(UiRender, DialogsAndWidgetsInEnglish) {
    setLanguage(0);
    buildAndCheck("en", "The outline file could not be read. Check that it exists and try again.");
}

TEST_F(UiRender, DialogsAndWidgetsInChinese) {
    setLanguage(1);
    buildAndCheck("zh", "无法读取轮廓文件。请检查文件是否存在,然后再试一次。");
}

TEST_F(UiRender, NineSliceKeepsTheFrameThin) {
    // The same 180 x 32 framed image stretched to 360 x 150, once plainly and once in nine
    // slices: stretched plainly, its one-pixel top edge grows almost five pixels tall.
    auto* plain = ui::ImageView::create("image/t_btn.png");
    auto* sliced = ui::ImageView::create("image/t_btn.png");
    sliced->setScale9Enabled(true);
    sliced->setCapInsets(Rect(2, 2, 176, 28));
    int i = 0;
    for (ui::ImageView* view : {plain, sliced}) {
        view->ignoreContentAdaptWithSize(false);
        view->setContentSize(Size(360, 150));
        view->setAnchorPoint(Vec2::ZERO);
        view->setPosition(Vec2(40.0f + 440.0f * static_cast<float>(i++), 200));
        scene->addChild(view);
    }
    const Image frame = renderFrame();
    saveFrame(frame, "ui_nine_slice");
    const Rect p = viewRectOf(plain), s = viewRectOf(sliced);
    // The second row: still the frame when stretched, already the fill when sliced.
    EXPECT_TRUE(near(pixel(frame, p.origin + Vec2(180, 1)), 150, 150, 150, 20));
    EXPECT_TRUE(near(pixel(frame, s.origin + Vec2(180, 1)), 245, 245, 245));
    EXPECT_TRUE(near(pixel(frame, s.origin + Vec2(180, 0)), 150, 150, 150, 20));
}

TEST_F(UiRender, ClippingListAndOpenDropDown) {
    DropDownList* drop = DropDownList::create("Arial", "image/t_btn.png", "image/t_btn_on.png");
    drop->setPosition(Vec2(100, 400));
    for (int i = 0; i < 8; ++i) drop->addItem("Font " + std::to_string(i), "", 16);
    scene->addChild(drop);
    testkit::tapNode(drop->getButton());
    ASSERT_TRUE(drop->isOpen());
    const Image frame = renderFrame();
    saveFrame(frame, "ui_dropdown_open");
    const Rect list = viewRectOf(drop->getList());
    // Five rows show in the white box; the sixth row lies below it and is clipped away.
    EXPECT_TRUE(near(pixel(frame, list.origin + Vec2(list.size.width - 5, list.size.height - 5)), 255, 255, 255));
    EXPECT_TRUE(near(pixel(frame, list.origin + Vec2(20, list.size.height + 10)), 100, 100, 100));
    // The current row is drawn in the highlight colour.
    EXPECT_TRUE(nearSomewhere(frame, list.origin + Vec2(40, 18), 14, 0, 151, 249, 40));
}

}  // namespace
}  // namespace qv
