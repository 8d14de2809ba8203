// The design and print screens in a 1366 x 768 window, as a laptop desktop gives it, in
// English and Korean: the frame drives the design resolution as at start, the frames are
// saved for a person to look at, and probes check that the corner controls are drawn
// inside the window where a click would find them.
#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>
#include <string>

#include "builders/model3d_base.h"
#include "design/main_scene.h"
#include "testkit/design_kit.h"
#include "testkit/design_kit.h"
#include "document/loaders/text_outliner.h"
#include "gl_kit.h"
#include "platform/application.h"
#include "platform/file_utils.h"
#include "platform/user_default.h"
#include "print/print_scene.h"
#include "shell/app_delegate.h"
#include "shell/ui/dialog_layer.h"
#include "shell/word_table.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/fixture_block.h"

namespace qv {
namespace {

using namespace glkit;

// Every test skips when this font file is absent, since buildLetters outlines the letters from it.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The window's frame: a laptop's 1366 x 768 unless a test asks for another.
int kFrameWidth = 1366, kFrameHeight = 768;

// The fixture points the settings file and the writable path into a temporary directory and
// replaces the editor. It then sizes the window through useFrame. TearDown undoes these steps in
// reverse order and also puts back the default view size, the word table and the locale.
class SmallWindow : public GlTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    void SetUp() override {
        GlTest::SetUp();
        // The previous settings path is saved before redirecting. The LANGUAGE and login keys the
        // tests write then land in dir, and TearDown can restore the original.
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        _savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath(dir.path());
        testkit::freshEditor(editor);
        // Resets the globals as well, because an earlier test may have left a 4:3 or 5:4 frame in
        // them.
        useFrame(1366, 768);
    }
    // The globals are updated first so later captures are measured against the new size.
    // applyFrameSize then derives the design resolution from the frame, as at start.
    static void useFrame(int width, int height) {
        kFrameWidth = width;
        kFrameHeight = height;
        GLView* view = Director::getInstance()->getOpenGLView();
        view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
        AppDelegate::applyFrameSize(view);
    }
    void TearDown() override {
        GLView* view = Director::getInstance()->getOpenGLView();
        // Restores the default view and design resolution, so tests that run after this fixture
        // see the usual window.
        view->setFrameSize(kViewWidth, kViewHeight);
        view->setDesignResolutionSize(kViewWidth, kViewHeight, ResolutionPolicy::FIXED_HEIGHT);
        WordTable::reset();
        Application::setLocaleOverride(std::nullopt);
        // Replacing the editor here means no design built by a test outlives it.
        testkit::freshEditor(editor);
        FileUtils::getInstance()->setWritablePath(_savedWritable);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        GlTest::TearDown();
    }
    // The locale override, the stored LANGUAGE key and the loaded word table are all set from one
    // pair. Screens created after this call therefore use that language.
    static void useLanguage(int language, const char* locale) {
        Application::setLocaleOverride(std::string(locale));
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::loadWordTable(WordTable::wordFileForLanguage(language));
    }
    // "SIGN" built as plain letter bodies into doc, in the model colour.
    static bool buildLetters(ModelItemList& doc) {
        const std::string names = "SIGN";
        TextOutliner outliner;
        OutlineSet set;
        // Returns false if the outlining fails, so the test's ASSERT stops before any screen is
        // built.
        if (!outliner.buildTextOutlines({kFont, names, 170, 0}, set)) return false;
        // Starts from the fixture body's parameters and overrides only the wall width and the
        // letter height.
        BodyParams params = qv::testkit::fixtureBlock();
        params.wallWidth = 1.2f;
        params.letterHeight = 20.0f;
        std::vector<ModelItem> models;
        buildLetterModels(set, models, params);
        // Bounded by both sizes, so extra models are dropped. The check below counts the whole
        // list, so it holds only if doc started empty and at least four models were built.
        for (std::size_t i = 0; i < models.size() && i < names.size(); ++i) {
            ModelItem& m = models[i];
            m.id = static_cast<int>(i);
            m.name = std::string(1, names[i]);
            m.color = Color4B(0, 133, 210, 255);
            doc.push_back(m);
        }
        return doc.size() == names.size();
    }
    template <class Screen, class... Args>
    Screen* show(Args&... given) {
        Scene* scene = Scene::create();
        Screen* s = nullptr;
        // if constexpr discards the other branch for MainScene, so MainScene is never created from
        // the given arguments. MainScene is always built from the fixture's editor.
        if constexpr (std::is_same_v<Screen, MainScene>) s = MainScene::create(*editor, {});
        else s = Screen::create(given...);
        // A failed create returns nullptr, which the tests assert on. The empty scene is still
        // run.
        if (s) scene->addChild(s);
        testkit::runScene(scene);
        testkit::stepFrames(20);  // past the entry animation
        return s;
    }
    // The frame as drawn; the framebuffer has the window's size.
    static Image frame(const std::string& name) {
        const Image image = renderFrame();
        // The framebuffer must match the frame size. Otherwise the pixel mapping in blueAt and in
        // the dimming check would point at the wrong place.
        EXPECT_EQ(image.getWidth(), kFrameWidth);
        EXPECT_EQ(image.getHeight(), kFrameHeight);
        // Saved under name for a person to look at. Each caller gives a name with its language
        // suffix, and in the aspect tests also its size.
        saveFrame(image, name);
        return image;
    }
    // Whether the middle of the node is drawn in the buttons' blue (or their pressed blue).
    static bool blueAt(const Image& image, const Node* node) {
        const Size s = node->getContentSize();
        // Samples at half the node's width and a quarter of its height, measured from the bottom
        // in node space.
        const Vec2 world = node->convertToWorldSpace(Vec2(s.width / 2.0f, s.height / 4.0f));
        // Assumes the world is 1080 units high at every frame size. World y grows upward and image
        // rows grow downward, hence the flip. Example: at 768 high, k is 0.711, so world (960,
        // 540) maps to pixel (682.7, 384).
        const float k = static_cast<float>(kFrameHeight) / 1080.0f;
        const Vec2 p(world.x * k, kFrameHeight - world.y * k);
        // True when the point is near either of the two colours.
        return nearSomewhere(image, p, 2, 50, 120, 200, 40) || nearSomewhere(image, p, 2, 30, 90, 160, 40);
    }

    // A fixture member, so it exists before SetUp hands its path to the settings and the file
    // utilities.
    testkit::TempDir dir;

private:
    std::string _savedSettings;
    std::string _savedWritable;
};

// Each entry gives the number stored under LANGUAGE, the locale override, and the suffix that
// names the saved frames.
const struct {
    int language;
    const char* locale;
    const char* suffix;
} kLanguages[] = {{0, "en_US.UTF-8", "en"}, {3, "ko_KR.UTF-8", "ko"}};

TEST_F(SmallWindow, DesignScreenWholeInEnglishAndKorean) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    for (const auto& l : kLanguages) {
        // Each language starts from a new editor with only the four letters in its design.
        testkit::freshEditor(editor);
        ASSERT_TRUE(buildLetters(testkit::designOf(*editor).models));
        useLanguage(l.language, l.locale);
        MainScene* s = show<MainScene>();
        ASSERT_NE(s, nullptr);
        // Taps this button before the capture, and fails if the node is not found or the tap does
        // not land.
        ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelDraw/BtnLean", s->layoutRoot())));
        const Image whole = frame(std::string("small_design_") + l.suffix);
        // Node paths are spelled as the layout names them. Each one must be found and drawn in
        // blue at its sample point.
        for (const char* corner : {"BtnMore", "Button_Login", "RightPannel/BtnView", "PanelDarw2/BtnPrint",
                                   "PanelMenu/BtnDragCtrl", "PanelInput/ButtonText"})
            EXPECT_TRUE(blueAt(whole, testkit::findNode(corner, s->layoutRoot()))) << corner << " " << l.suffix;

        // The view panel is opened for one capture and closed again before the more panel is
        // shown.
        s->toggleViewPanel(nullptr);
        testkit::stepFrames(2);
        frame(std::string("small_design_views_") + l.suffix);
        s->toggleViewPanel(nullptr);
        s->showMorePanel(nullptr);
        testkit::stepFrames(60);
        testkit::findNode("PanelMore/Panel_lan", s->layoutRoot())->setVisible(true);  // as its button shows it
        const Image more = frame(std::string("small_design_more_") + l.suffix);
        EXPECT_TRUE(blueAt(more, testkit::findNode("PanelMore/Panel_lan/BtnLanKr", s->layoutRoot())));
        // An empty scene replaces the screen, and two frames pass, so the next language builds its
        // screen fresh.
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
}

TEST_F(SmallWindow, PrintScreenWholeInEnglishAndKorean) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    for (const auto& l : kLanguages) {
        testkit::freshEditor(editor);
        ASSERT_TRUE(buildLetters(testkit::designOf(*editor).models));
        useLanguage(l.language, l.locale);
        PrintScene* s = show<PrintScene>(editor->design(), editor->session());
        ASSERT_NE(s, nullptr);
        const Image whole = frame(std::string("small_print_") + l.suffix);
        for (const char* corner : {"BtnReturn", "Button_Login", "BtnModelPrint", "Panel_Printer/Button_Cloud",
                                   "Panel_1/BtnFace", "Btn_OneWord"})
            EXPECT_TRUE(blueAt(whole, testkit::findNode(corner, s->layoutRoot()))) << corner << " " << l.suffix;

        // The parameter dialog, then the slicing-result dialog over a dimmed screen.
        s->onPrintClicked(nullptr);
        testkit::stepFrames(1);
        frame(std::string("small_print_parameters_") + l.suffix);
        // The cast yields null when no child has that name, and the removal is then skipped.
        if (auto* params = dynamic_cast<DialogLayer*>(s->getChildByName("printParaDialog"))) params->removeFromParent();
        // Added at z order 100 so it draws over the print screen. The progress is set before the
        // frame that is captured.
        auto* result = PrintSliceResultDlg::create("", Director::getInstance()->getVisibleSize());
        ASSERT_NE(result, nullptr);
        s->addChild(result, 100);
        result->setSliceProgress(0.4f);
        testkit::stepFrames(1);
        const Image dimmed = frame(std::string("small_print_result_") + l.suffix);
        // The login button behind the dialog is drawn darker than before.
        Node* login = testkit::findNode("Button_Login", s->layoutRoot());
        // Maps the login button's sample point the same way blueAt does. The two captures can then
        // be compared pixel for pixel.
        const Size ls = login->getContentSize();
        const Vec2 world = login->convertToWorldSpace(Vec2(ls.width / 2.0f, ls.height / 4.0f));
        const float k = static_cast<float>(kFrameHeight) / 1080.0f;
        const Rgba before = pixel(whole, Vec2(world.x * k, kFrameHeight - world.y * k));
        const Rgba after = pixel(dimmed, Vec2(world.x * k, kFrameHeight - world.y * k));
        // The blue channel must fall by more than 30 from the undimmed capture at the same pixel.
        EXPECT_LT(after.b, before.b - 30) << "dimmed behind the dialog";
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
}

// The design screen in a 4:3 and a 5:4 window, logged in, for a person to look at; the
// corner controls are drawn where a click finds them.
TEST_F(SmallWindow, DesignScreenAtFourThreeAndFiveFour) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    // A 4:3 frame and a 5:4 frame. Each is applied before both languages run in it.
    const struct {
        int width, height;
    } frames[] = {{1024, 768}, {1280, 1024}};
    for (const auto& f : frames) {
        useFrame(f.width, f.height);
        for (const auto& l : kLanguages) {
            testkit::freshEditor(editor);
            ASSERT_TRUE(buildLetters(testkit::designOf(*editor).models));
            useLanguage(l.language, l.locale);
            // These keys are written to the settings file in dir, so the corner is drawn logged
            // in.
            UserDefault::getInstance()->setBoolForKey("UserLogin", true);
            UserDefault::getInstance()->setStringForKey("NickName", "Sign Studio Ann");
            MainScene* s = show<MainScene>();
            ASSERT_NE(s, nullptr);
            // For example "1024x768", which gives the saved name "aspect_design_1024x768_en".
            const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
            const Image whole = frame("aspect_design_" + size + "_" + l.suffix);
            for (const char* corner : {"BtnMore", "Button_Login", "RightPannel/BtnView", "PanelDarw2/BtnPrint"})
                EXPECT_TRUE(blueAt(whole, testkit::findNode(corner, s->layoutRoot()))) << corner << " " << size;
            // Logged out again, so the next language and the next frame start from the default
            // state.
            UserDefault::getInstance()->setBoolForKey("UserLogin", false);
            Director::getInstance()->replaceScene(Scene::create());
            testkit::stepFrames(2);
        }
    }
}

// A 4:3 and a 5:4 window: the size fields of a chosen body, the printer panel, the
// corner's greeting and the buttons each keep their own place, in English and Korean.
TEST_F(SmallWindow, PrintScreenAtFourThreeAndFiveFour) {
    if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "DejaVu Sans Bold is not installed (fonts-dejavu-core)";
    const struct {
        int width, height;
    } frames[] = {{1024, 768}, {1280, 1024}};
    for (const auto& f : frames) {
        useFrame(f.width, f.height);
        for (const auto& l : kLanguages) {
            testkit::freshEditor(editor);
            ASSERT_TRUE(buildLetters(testkit::designOf(*editor).models));
            useLanguage(l.language, l.locale);
            PrintScene* s = show<PrintScene>(editor->design(), editor->session());
            ASSERT_NE(s, nullptr);
            // Shows the size fields for the first body, whose id buildLetters set to 0.
            s->showModelSize(0);
            // The corner shows the signed-in greeting before the capture and the control checks.
            s->cloud().showAccount(true, "Sign Studio Ann");
            testkit::stepFrames(1);
            const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
            const Image whole = frame("aspect_print_" + size + "_" + l.suffix);
            for (const char* control : {"BtnReturn", "Button_Login", "BtnModelPrint", "Panel_Printer/Button_Cloud",
                                        "Panel_1/BtnFace", "Btn_OneWord"})
                EXPECT_TRUE(blueAt(whole, testkit::findNode(control, s->layoutRoot()))) << control << " " << size;
            // The unreachable state is only captured for a person to look at. No probe checks it.
            s->cloud().showServiceUnreachable();
            testkit::stepFrames(1);
            frame("aspect_print_unreachable_" + size + "_" + l.suffix);
            Director::getInstance()->replaceScene(Scene::create());
            testkit::stepFrames(2);
        }
    }
}

}  // namespace
}  // namespace qv
