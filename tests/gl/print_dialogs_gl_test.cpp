// The print dialogs drawn for real in English and Japanese, saved under gl_frames/ for a
// person to look at: the print-parameter dialog with its advanced panel open and the
// slicing-result dialog with a finished run.

#include <gtest/gtest.h>

#include <string>

#include "gl_kit.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/word_table.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/layer_color_setting.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using namespace glkit;

class PrintDialogsRender : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override {
        UserDefault::getInstance()->setFilePath(saved);
        WordTable::reset();
        GlTest::TearDown();
    }
    void setLanguage(int language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
    }
    Scene* screen() {
        Scene* scene = Scene::create();
        auto* back = ui::Layout::create();
        back->setContentSize(Director::getInstance()->getWinSize());
        back->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        back->setBackGroundColor(Color3B(100, 100, 100));
        scene->addChild(back);
        testkit::runScene(scene);
        return scene;
    }
    // Dark pixels (text) somewhere in the node's rectangle.
    static bool hasText(const Image& image, const Node* node) {
        const Vec2 a = node->convertToWorldSpace(Vec2::ZERO);
        const Vec2 b = node->convertToWorldSpace(Vec2(node->getContentSize().width, node->getContentSize().height));
        const float h = Director::getInstance()->getWinSize().height;
        for (int y = static_cast<int>(h - b.y); y < static_cast<int>(h - a.y); ++y)
            for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x) {
                const Rgba p = pixel(image, x, y);
                if (p.r < 140 && p.g < 140 && p.b < 140) return true;
            }
        return false;
    }

    void drawParameters(const std::string& suffix) {
        Scene* scene = screen();
        auto* dlg = PrintParaSettingDlg::create({"PLA", "QVF"}, "", "QUORVEL1", "default", Size(500, 760),
                                                suffix == "ja" ? "看板デザイン" : "shop-sign");
        ASSERT_NE(dlg, nullptr);
        // The view is 960 x 540 and drawn 1:1: the 760 units of the open dialog are shown
        // in two frames, its upper part with each tab, then its lower part with the buttons.
        const Size win = Director::getInstance()->getWinSize();
        dlg->setPosition(Vec2((win.width - 500) / 2, win.height - 760));
        scene->addChild(dlg);
        testkit::stepFrames(1, 0.0f);
        dlg->toggleAdvancedPanel();
        Node* root = dlg->getLayoutRoot();
        const char* tabs[] = {"TabNormal", "TabRetract", "TabChangeColor", "TabOther"};
        for (int t = 0; t < 4; ++t) {
            dlg->selectTab(t);
            const Image frame = renderFrame();
            saveFrame(frame, "print_params_" + suffix + "_tab" + std::to_string(t));
            EXPECT_TRUE(hasText(frame, testkit::findNode(std::string("advPannel/") + tabs[t], root))) << t;
        }
        dlg->setPositionY(0);
        const Image frame = renderFrame();
        saveFrame(frame, "print_params_" + suffix + "_lower");
        for (const char* label : {"TextPrinterType", "TextMaterial", "TextFilename", "TextPlatForm", "TextBrim"})
            EXPECT_TRUE(hasText(frame, root->getChildByName(label))) << label;
    }

    void drawResult(const std::string& suffix) {
        Scene* scene = screen();
        auto* dlg = PrintSliceResultDlg::create("", Size(1920, 1080));
        ASSERT_NE(dlg, nullptr);
        const Size win = Director::getInstance()->getWinSize();
        dlg->getLayoutRoot()->setPosition(Vec2((win.width - 520) / 2, (win.height - 420) / 2));
        scene->addChild(dlg);
        PrintTask task;
        task.name = "Task01";
        task.suffix = "07";
        task.gcodeFileName = "shop-sign07.g";
        task.committed = 1;
        dlg->resetResultView({task});
        dlg->setSliceProgress(0.62f);
        saveFrame(renderFrame(), "slice_result_" + suffix + "_running");
        dlg->setSliceProgress(1.0f);
        dlg->showSliceResult(95, 12.344f);
        dlg->setTipText(lookupWord("PRINT_SLICE"), Color4B(0, 120, 60, 255));
        dlg->onDialogButton(dlg->getLayoutRoot()->getChildByName("PanelResult")->getChildByName("ButtonPreview"));
        const Image frame = renderFrame();
        saveFrame(frame, "slice_result_" + suffix + "_done");
        Node* panel = dlg->getLayoutRoot()->getChildByName("PanelResult");
        for (const char* label : {"TextTitle", "TextPrintTime", "TextPrintMaterial"})
            EXPECT_TRUE(hasText(frame, panel->getChildByName(label))) << label;
    }

    void drawLayerChart(const std::string& suffix) {
        Scene* scene = screen();
        LayerColorData record;
        record.totalHeight = 40.0f;
        auto* dlg = LayerColorSetting::create(record);
        ASSERT_NE(dlg, nullptr);
        const Size win = Director::getInstance()->getWinSize();
        const Size size = dlg->getContentSize();
        dlg->setPosition(Vec2((win.width - size.width) / 2, (win.height - size.height) / 2));
        scene->addChild(dlg);
        testkit::stepFrames(1, 0.0f);
        for (int m = 1; m <= 5; ++m) {
            auto* button = dynamic_cast<ui::Button*>(dlg->getLayoutRoot()->getChildByName("Button_" + std::to_string(m)));
            ASSERT_NE(button, nullptr);
            dlg->onModeButton(button);
            if (m == 4) dlg->stepper(1)->setValue(16.0);
            const Image frame = renderFrame();
            saveFrame(frame, "layer_colors_" + suffix + "_mode" + std::to_string(m - 1));
            EXPECT_TRUE(hasText(frame, dlg->getLayoutRoot()->getChildByName("Text_Title"))) << m;
        }
    }

    testkit::TempDir dir;
    std::string saved;
};

TEST_F(PrintDialogsRender, LayerColourChartInEachModeInEnglishAndJapanese) {
    setLanguage(0);
    drawLayerChart("en");
    setLanguage(2);
    drawLayerChart("ja");
}

TEST_F(PrintDialogsRender, ParametersInEnglishAndJapanese) {
    setLanguage(0);
    drawParameters("en");
    setLanguage(2);
    drawParameters("ja");
}

TEST_F(PrintDialogsRender, SliceResultInEnglishAndJapanese) {
    setLanguage(0);
    drawResult("en");
    setLanguage(2);
    drawResult("ja");
}

}  // namespace
}  // namespace qv
