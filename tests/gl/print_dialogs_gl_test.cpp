// The print dialogs drawn for real in each of the four languages, saved under gl_frames/
// for a person to look at: the print-parameter dialog with its advanced panel open, the
// slicing-result dialog with a finished run and the layer-colour chart in every mode. They
// are drawn at the program's 1920 x 1080 design resolution, scaled into the test view, so
// that every dialog is seen whole, as on the screen.

#include <gtest/gtest.h>

#include <string>

#include "gl_kit.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "platform/text/label.h"
#include "shell/ui/drop_down_list.h"
#include "shell/word_table.h"
#include "slicing/slicing_job.h"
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
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(1920, 1080, ResolutionPolicy::FIXED_HEIGHT);
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override {
        UserDefault::getInstance()->setFilePath(saved);
        WordTable::reset();
        // The tests after these draw 1:1 into the view.
        Director::getInstance()->getOpenGLView()->setDesignResolutionSize(kViewWidth, kViewHeight,
                                                                         ResolutionPolicy::FIXED_HEIGHT);
        GlTest::TearDown();
    }
    void setLanguage(int language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
    }
    Scene* screen() { return runPlainScreen(); }
    // Dark pixels (text) somewhere in the node's rectangle (design units scaled to pixels);
    // red ones for a tip.
    static bool hasText(const Image& image, const Node* node, bool red = false) {
        const float k = static_cast<float>(image.getHeight()) / Director::getInstance()->getWinSize().height;
        const Vec2 a = node->convertToWorldSpace(Vec2::ZERO) * k;
        const Vec2 b = node->convertToWorldSpace(Vec2(node->getContentSize().width, node->getContentSize().height)) * k;
        const float h = static_cast<float>(image.getHeight());
        for (int y = static_cast<int>(h - b.y); y < static_cast<int>(h - a.y); ++y)
            for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x) {
                const Rgba p = pixel(image, x, y);
                if (red ? p.r > 150 && p.g < 100 && p.b < 100 : p.r < 140 && p.g < 140 && p.b < 140) return true;
            }
        return false;
    }

    void drawParameters(const std::string& suffix) {
        Scene* scene = screen();
        auto* dlg = PrintParaSettingDlg::create({"PLA", "QVF"}, "", "QUORVEL1", "default", Size(500, 760),
                                                suffix == "en" ? "shop-sign" : suffix == "zh" ? "门店招牌" : suffix == "ja" ? "看板デザイン" : "간판");
        ASSERT_NE(dlg, nullptr);
        const Size win = Director::getInstance()->getWinSize();
        dlg->setPosition(Vec2((win.width - 500) / 2, (win.height - 760) / 2));
        scene->addChild(dlg);
        testkit::stepFrames(1, 0.0f);
        dlg->toggleAdvancedPanel();
        Node* root = dlg->getLayoutRoot();
        const char* tabs[] = {"TabNormal", "TabRetract", "TabChangeColor", "TabOther"};
        Image frame;
        for (int t = 0; t < 4; ++t) {
            dlg->selectTab(t);
            frame = renderFrame();
            saveFrame(frame, "print_params_" + suffix + "_tab" + std::to_string(t));
            EXPECT_TRUE(hasText(frame, testkit::findNode(std::string("advPannel/") + tabs[t], root))) << t;
        }
        for (const char* label : {"TextPrinterType", "TextMaterial", "TextFilename", "TextPlatForm", "TextBrim"})
            EXPECT_TRUE(hasText(frame, root->getChildByName(label))) << label;
    }

    // The dialog as it opens on stored values it has to say something of: the tip line under
    // the material list with three sentences (a quality that names no button, a bed below
    // its range, a print speed the outer walls do not reach).
    void drawParameterTip(const std::string& suffix) {
        UserDefault* store = UserDefault::getInstance();
        store->setIntegerForKey("PRINT_PARA__QUAL", 7);
        store->setIntegerForKey("PRINT_PARA__PTEMP", -5);
        store->setStringForKey("PRINT_PARA_SPEED", "230");
        Scene* scene = screen();
        auto* dlg = PrintParaSettingDlg::create({"PLA", "QVF"}, "", "QUORVEL1", "default", Size(500, 760), "shop-sign");
        store->deleteValueForKey("PRINT_PARA__QUAL");
        store->deleteValueForKey("PRINT_PARA__PTEMP");
        store->deleteValueForKey("PRINT_PARA_SPEED");
        ASSERT_NE(dlg, nullptr);
        const Size win = Director::getInstance()->getWinSize();
        dlg->setPosition(Vec2((win.width - 500) / 2, (win.height - 760) / 2));
        scene->addChild(dlg);
        testkit::stepFrames(1, 0.0f);
        const Image frame = renderFrame();
        saveFrame(frame, "print_params_" + suffix + "_tip");
        auto* tip = dynamic_cast<ui::Text*>(dlg->getLayoutRoot()->getChildByName("Text_ParaTip"));
        ASSERT_NE(tip, nullptr);
        EXPECT_NE(dlg->tipText(), "");
        // The text's box: the widget takes the size of its lines.
        ASSERT_EQ(tip->getContentSize().height, tip->getVirtualRendererSize().height);
        EXPECT_TRUE(hasText(frame, tip, true));
        // All of it between the material list and the quality buttons, overlapping neither.
        auto box = [](const Node* n) {
            const Vec2 a = n->convertToWorldSpace(Vec2::ZERO);
            const Vec2 b = n->convertToWorldSpace(Vec2(n->getContentSize().width, n->getContentSize().height));
            return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
        };
        const Rect text = box(tip);
        EXPECT_GT(box(dlg->materialList()->getButton()).getMinY(), text.getMaxY());
        EXPECT_LT(box(dlg->getLayoutRoot()->getChildByName("SprtZhiliangBg")).getMaxY(), text.getMinY());
        const Rect panel = box(dlg->getLayoutRoot()->getChildByName("PanelSetUp"));
        EXPECT_TRUE(text.getMinX() >= panel.getMinX() && text.getMaxX() <= panel.getMaxX());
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

        // A later run that fails with a long reason (the slicing engine's own words): "Slicing
        // failed." and the reason wrap inside the panel, above the buttons and below the
        // progress bar, where the layer slider of a result is not shown.
        dlg->resetResultView({task});
        dlg->setSliceProgress(1.0f);
        EXPECT_FALSE(dlg->getLayoutRoot()->getChildByName("SliderLayer")->isVisible());
        SliceJobResult failed;
        failed.tipWord = kSlicingErrorWord;
        failed.reasonWord = SliceWhy::kEngine;
        failed.reasonDetail = "Objects could not fit inside the print volume; the object Task01_07_3.gp reaches x 312.4";
        dlg->setSliceTip(sliceResultTip(failed), SliceTipTone::Failure);
        EXPECT_FALSE(dlg->finishedMarkShown()) << "no success mark beside a failure";
        const Image failure = renderFrame();
        saveFrame(failure, "slice_result_" + suffix + "_failed");
        const Label* tip = nullptr;
        for (Node* child : panel->getChildren())
            if (auto* l = dynamic_cast<const Label*>(child); l && l->getString() == sliceResultTip(failed)) tip = l;
        ASSERT_NE(tip, nullptr);
        EXPECT_GT(tip->getStringNumLines(), 1) << "the reason wraps";
        const Rect box = tip->getBoundingBox();
        EXPECT_GE(box.getMinX(), 0.0f);
        EXPECT_LE(box.getMaxX(), panel->getContentSize().width);
        const Node* buttons = panel->getChildByName("ButtonSend");
        EXPECT_GT(box.getMinY(), buttons->getBoundingBox().getMaxY()) << "clear of the buttons";
        EXPECT_LT(box.getMaxY(), panel->getChildByName("LoadingBar_Process")->getBoundingBox().getMinY())
            << "clear of the progress bar";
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

// The word tables in the order of the "LANGUAGE" setting.
const char* const kLanguageSuffixes[] = {"en", "zh", "ja", "ko"};

TEST_F(PrintDialogsRender, LayerColourChartInEachModeAndLanguage) {
    for (int language = 0; language < 4; ++language) {
        setLanguage(language);
        drawLayerChart(kLanguageSuffixes[language]);
    }
}

TEST_F(PrintDialogsRender, ParametersInEachLanguage) {
    for (int language = 0; language < 4; ++language) {
        setLanguage(language);
        drawParameters(kLanguageSuffixes[language]);
    }
}

TEST_F(PrintDialogsRender, ParameterTipInEachLanguage) {
    for (int language = 0; language < 4; ++language) {
        setLanguage(language);
        drawParameterTip(kLanguageSuffixes[language]);
    }
}

TEST_F(PrintDialogsRender, SliceResultInEachLanguage) {
    for (int language = 0; language < 4; ++language) {
        setLanguage(language);
        drawResult(kLanguageSuffixes[language]);
    }
}

}  // namespace
}  // namespace qv
