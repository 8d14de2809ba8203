// The program's own wiring: every slot the screens declare is filled by it, and what the
// screens report reaches the screen through it.
#include "app/wiring.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "design/save_question.h"
#include "document/design_editor.h"
#include "testkit/design_kit.h"
#include "document/loaders/text_outliner.h"
#include "platform/application.h"
#include "platform/memory.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/menu.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "print/print_scene.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/message_dlg.h"
#include "shell/navigator.h"
#include "shell/start_scene.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"
#include "slicing/ui/layer_color_setting.h"
#include "testkit/mesh_shapes.h"
#include "testkit/process.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Slots whose empty value is the program's own behaviour; only tests put something there.
const std::set<std::string> kTestSeams = {
    "StartScene::setLoadingWorkerGate",  // a gate the loading worker waits at
    "PrintScene::setSliceStarter",       // empty: the print screen starts its own slicing job
    "PrintScene::setWordLayoutRandom",   // empty: every layout is seeded from the clock
    "FileDialogs::setInstance",          // empty: the zenity dialogs
};

// The start of the process lets the heap keep what a build frees: a block of a few MiB (a
// letter's mesh) comes from the heap, not a mapping of its own, and stays there when freed.
TEST(ProcessStart, TheHeapKeepsWhatABuildFreesForTheNextLetter) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for the heap";
#elif !defined(__GLIBC__)
    GTEST_SKIP() << "the heap is tuned for the GNU C library only";
#else
    prepareProcess();
    constexpr std::size_t kBlock = 8u << 20;
    const struct mallinfo2 before = mallinfo2();
    auto* block = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    // Read through volatile: a block written and freed unread may be left out by the compiler.
    EXPECT_EQ(static_cast<volatile char*>(block)[kBlock - 1], 1);
    EXPECT_EQ(mallinfo2().hblks, before.hblks) << "the block was mapped on its own";
    std::free(block);
    EXPECT_GE(mallinfo2().fordblks, kBlock) << "the freed block was handed back to the system";
    returnFreeMemoryToSystem();
#endif
}

class ProgramWiring : public ::testing::Test {
protected:
    void TearDown() override { wireProgram(Services{}); }
};

TEST_F(ProgramWiring, FillsEverySlotOfEveryScreen) {
    wireProgram(Services{});
    for (const WiredSlot& slot : wiredSlots()) EXPECT_FALSE(slot.filled) << slot.name << " reads another slot";
    DesignEditor editor;
    const Services program = programServices(editor);
    wireProgram(program);
    for (const WiredSlot& slot : wiredSlots()) EXPECT_TRUE(slot.filled) << slot.name << " is left empty";
    // What the design screen is handed with the editor.
    EXPECT_TRUE(program.design.layerColorDialog);
    EXPECT_TRUE(program.design.account.requestLogout && program.design.account.autoLogin &&
                program.design.account.savedPassword && program.design.account.createLoginDialog);
    ASSERT_TRUE(program.design.updateReady);
    program.updateReady();
    EXPECT_TRUE(program.design.updateReady->load()) << "the update check reaches the flag the screen reads";
}

// The program opens web pages through the opener of Debian's xdg-utils by its absolute
// path: the stand-in openers the tests put in its place are no part of the program.
TEST_F(ProgramWiring, OpensPagesThroughXdgUtilsXdgOpen) {
    DesignEditor editor;
    wireProgram(programServices(editor));
    EXPECT_EQ(Application::openerPath(), "/usr/bin/xdg-open");
}

// A setter of a factory or hook that a screen declares: a static member "set...(" taking a
// function, factory, hook or instance, or a free "set...Hook(" function.
TEST_F(ProgramWiring, EverySlotTheScreensDeclareIsWired) {
    std::set<std::string> wired;
    for (const WiredSlot& slot : wiredSlots()) wired.insert(slot.name);
    const std::regex memberSetter(R"(static\s+void\s+(set\w+)\s*\(\s*(\w+))");
    const std::regex freeHook(R"(^void\s+(set\w+Hook)\s*\()");
    const std::regex classDecl(R"(^class\s+(\w+)\b[^;]*$)");
    std::set<std::string> declared;
    for (const char* folder : {"shell", "design", "slicing", "print"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(QV_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::string line, currentClass;
            const bool cloud = entry.path().parent_path().filename() == "cloud";
            while (std::getline(in, line)) {
                std::smatch m;
                if (std::regex_search(line, m, classDecl)) currentClass = m[1];
                if (std::regex_search(line, m, memberSetter)) {
                    declared.insert(currentClass + "::" + m[1].str());
                } else if (std::regex_search(line, m, freeHook)) {
                    declared.insert((cloud ? "cloud::" : "") + m[1].str());
                }
            }
        }
    }
    ASSERT_FALSE(declared.empty());
    for (const std::string& name : declared) {
        EXPECT_TRUE(wired.count(name) || kTestSeams.count(name)) << name << " is declared but not wired";
    }
    for (const std::string& name : wired) {
        // The navigator's screens (below) and the window's close button (the platform's).
        if (name.rfind("Navigator::", 0) == 0 || name.rfind("Director::", 0) == 0) continue;
        EXPECT_TRUE(declared.count(name)) << name << " is wired but not declared";
    }
}


class ProgramScreens : public testkit::SceneTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
        wireProgram(programServices(*editor));
    }
    void TearDown() override {
        SceneTest::TearDown();
        wireProgram(Services{});
        UserDefault::getInstance()->setFilePath(_savedSettings);
    }
    testkit::TempDir dir;

private:
    std::string _savedSettings;
};

TEST_F(ProgramScreens, AWarningOfTheDesignScreenIsAMessageBoxOnTopThatOkCloses) {
    // The design screen as the start screen hands over to it.
    Scene* scene = Scene::create();
    auto* screen = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    ASSERT_NE(screen, nullptr);
    scene->addChild(screen);
    testkit::runScene(scene);

    // Typed text in a file that is no font.
    TextRequest request;
    request.fontFile = dir.file("not-a-font.ttf");
    std::ofstream(request.fontFile) << "nothing";
    request.text = "AB";
    request.size = 360;
    screen->onTextEntered(request);
    testkit::stepFrames(1);

    MessageDlg* box = nullptr;
    for (Node* child : screen->getChildren())
        if (auto* m = dynamic_cast<MessageDlg*>(child)) box = m;
    ASSERT_NE(box, nullptr) << "no message box on the design screen";
    EXPECT_TRUE(box->isVisible());
    auto* text = dynamic_cast<ui::Text*>(box->getLayoutRoot()->getChildByName("TextContent"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), lookupWord("TEXTDLG_NOFONT"));
    // It lies above the screen's own panels: a tap on its OK reaches it and closes it.
    ASSERT_TRUE(testkit::tapNode(box->getLayoutRoot()->getChildByName("ButtonOK")));
    testkit::stepFrames(1);
    for (Node* child : screen->getChildren()) EXPECT_EQ(dynamic_cast<MessageDlg*>(child), nullptr);
}

// Notices raised one after the other come one at a time, in that order: the program's
// message box closed with its OK brings the next one on screen.
TEST_F(ProgramScreens, NoticesComeOneAtATimeInTheOrderRaised) {
    Scene* scene = Scene::create();
    auto* screen = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    ASSERT_NE(screen, nullptr);
    scene->addChild(screen);
    testkit::runScene(scene);
    const auto shown = [screen] {
        std::vector<std::string> texts;
        for (Node* child : screen->getChildren()) {
            auto* box = dynamic_cast<MessageDlg*>(child);
            if (!box) continue;
            auto* text = dynamic_cast<ui::Text*>(box->getLayoutRoot()->getChildByName("TextContent"));
            texts.push_back(text ? text->getString() : std::string());
        }
        return texts;
    };
    screen->showMessage(lookupWord("TIP_TIP"), "first");
    screen->showMessage(lookupWord("TIP_TIP"), "second");
    testkit::stepFrames(2);
    EXPECT_EQ(shown(), std::vector<std::string>{"first"});
    for (const char* next : {"second", ""}) {
        auto* box = dynamic_cast<MessageDlg*>(screen->shownNotice());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(testkit::tapNode(box->getLayoutRoot()->getChildByName("ButtonOK")));
        testkit::stepFrames(2);
        EXPECT_EQ(shown(), *next ? std::vector<std::string>{next} : std::vector<std::string>{});
    }
}

// A link opened by the program goes to the real xdg-open, which is watched to its end: here
// it takes its generic way (no desktop, no display) to a browser of the test's that holds
// until the test lets it go, ten seconds on, and then fails, so xdg-open gives up late with
// exit 3 ("no method available"). The address then comes as a notice of the screen, in its queue
// behind the notice already open.
TEST_F(ProgramScreens, ALinkTheRealOpenerFailsLateIsToldInTheScreensNoticeQueue) {
    ASSERT_EQ(::access(Application::kDefaultOpener, X_OK), 0) << "the set-up installs xdg-utils";
    Scene* scene = Scene::create();
    auto* screen = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    ASSERT_NE(screen, nullptr);
    scene->addChild(screen);
    testkit::runScene(scene);

    // xdg-open tries the browser twice before it gives up: the first try holds.
    const std::string browser = dir.file("browser");
    std::ofstream(browser) << "#!/bin/sh\n[ -e \"$0.ran\" ] && exit 1\nprintf '%s' \"$1\" > \"$0.ran\"\n"
                              "read line < \"$0.gate\"\nexit 1\n";
    fs::permissions(browser, fs::perms::owner_all);
    ASSERT_EQ(::mkfifo((browser + ".gate").c_str(), 0600), 0);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    ::setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
    ::setenv("BROWSER", browser.c_str(), 1);

    screen->showMessage(lookupWord("TIP_TIP"), "first");
    const std::string address = "https://example.com/register.html";
    ASSERT_TRUE(openAddressOrTell(address));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(browser + ".ran") && std::chrono::steady_clock::now() < until) testkit::stepFrames(1);
    ASSERT_TRUE(fs::exists(browser + ".ran")) << "xdg-open did not reach the browser";
    // Ten seconds and their frames with xdg-open waiting for the browser.
    const auto late = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int frames = 0; frames < 700 || std::chrono::steady_clock::now() < late; ++frames) {
        testkit::stepFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(screen->waitingNotices(), 0u) << "told before the opener had ended";
    EXPECT_EQ(testkit::childProcesses().size(), 1u) << "xdg-open is still looking";
    std::ofstream(browser + ".gate") << "go\n";
    while (!testkit::childProcesses().empty() && std::chrono::steady_clock::now() < until) testkit::stepFrames(1);
    ASSERT_TRUE(testkit::childProcesses().empty()) << "xdg-open was not reaped";
    EXPECT_EQ(testkit::readFile(browser + ".ran"), address);
    ::unsetenv("BROWSER");
    ::unsetenv("XDG_CURRENT_DESKTOP");

    ASSERT_EQ(screen->waitingNotices(), 1u) << "the address did not join the screen's notices";
    auto* first = dynamic_cast<MessageDlg*>(screen->shownNotice());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(testkit::tapNode(first->getLayoutRoot()->getChildByName("ButtonOK")));
    testkit::stepFrames(2);
    auto* box = dynamic_cast<MessageDlg*>(screen->shownNotice());
    ASSERT_NE(box, nullptr);
    auto* text = dynamic_cast<ui::Text*>(box->getLayoutRoot()->getChildByName("TextContent"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), lookupWordFilled("OPEN_NOBROWSER", {address}));
}

// The program's layer-colour dialog answers the design screen: OK in the real dialog the
// wiring makes hands the chosen colours to the screen (a factory that dropped the answer
// would leave the colours unchanged).
TEST_F(ProgramScreens, TheProgramsLayerColourDialogAnswersTheDesignScreen) {
    Scene* scene = Scene::create();
    auto* screen = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    ASSERT_NE(screen, nullptr);
    scene->addChild(screen);
    testkit::runScene(scene);
    auto* height = dynamic_cast<ui::TextField*>(testkit::findNode("PanelDraw/TFHeight", screen->layoutRoot()));
    ASSERT_NE(height, nullptr);
    height->setString("30");
    ASSERT_EQ(screen->bodyParams().partColours.bandMode, 0);
    ASSERT_TRUE(testkit::tapNode(testkit::findNode("PanelDraw/ButtonLayerColor", screen->layoutRoot())));
    testkit::stepFrames(1);
    LayerColorSetting* dialog = nullptr;
    for (Node* child : screen->getChildren())
        if (auto* d = dynamic_cast<LayerColorSetting*>(child)) dialog = d;
    ASSERT_NE(dialog, nullptr) << "no layer-colour dialog on the design screen";
    // Two bands, then OK.
    ASSERT_TRUE(testkit::tapNode(dialog->getLayoutRoot()->getChildByName("Button_2")));
    ASSERT_TRUE(testkit::tapNode(dialog->getLayoutRoot()->getChildByName("ButtonOK")));
    testkit::stepFrames(1);
    EXPECT_EQ(screen->bodyParams().partColours.bandMode, 1);
    EXPECT_EQ(testkit::designOf(*editor).layerColorData.bandMode, 1);
}

// Design -> print -> design through the program's own navigator: each hand-over lands on
// the program's real screen, and the way back keeps the design's items.
TEST_F(ProgramScreens, TheScreensHandOverThroughTheProgramsNavigator) {
    EXPECT_NE(dynamic_cast<StartScene*>(Navigator::program().makeStart()), nullptr);
    Scene* scene = Scene::create();
    auto* design = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    ASSERT_NE(design, nullptr);
    scene->addChild(design);
    testkit::runScene(scene);
    ModelItem item;
    item.id = 1;
    item.name = "A";
    item.mainMesh = testkit::makeBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    testkit::designOf(*editor).models.push_back(item);

    design->gotoPrintScene(nullptr);
    testkit::stepFrames(40);  // past the flip
    auto* print = dynamic_cast<PrintScene*>(Director::getInstance()->getRunningScene()->getChildByName("printScene"));
    ASSERT_NE(print, nullptr) << "the print button does not reach the print screen";

    print->onReturnClicked(nullptr);
    testkit::stepFrames(80);  // past the longer flip back
    auto* back = dynamic_cast<MainScene*>(Director::getInstance()->getRunningScene()->getChildByName("mainScene"));
    ASSERT_NE(back, nullptr) << "the print screen's return does not reach the design screen";
    ASSERT_EQ(testkit::designOf(*editor).models.size(), 1u);
    EXPECT_NE(back->getModelDrawNode()->getModelSprite(1), nullptr);
}

// The window's close button asks the save question on whichever screen is showing, from
// the editor's one answer: on the print screen too, where Cancel keeps the program and
// the design, and Don't save ends it.
TEST_F(ProgramScreens, ClosingFromEitherScreenAsksAboutTheEditorsUnsavedWork) {
    Director* director = Director::getInstance();
    Scene* scene = Scene::create();
    auto* design = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    ASSERT_NE(design, nullptr);
    scene->addChild(design);
    testkit::runScene(scene);
    EXPECT_TRUE(director->requestClose()) << "nothing to lose";

    ModelItem item;
    item.mainMesh = testkit::makeBox(Vec3(0, 0, 0), Vec3(10, 10, 10));
    ASSERT_TRUE(editor->addImportedItem(item, LayerBands(), Color4B(0, 133, 210, 255)));
    auto answer = [](Node* screen, SaveAnswer a) {
        auto* question = dynamic_cast<DialogLayer*>(screen->getChildByName(kSaveQuestionName));
        ASSERT_NE(question, nullptr) << "no save question on " << screen->getName();
        const DialogAnswer pressed = a == SaveAnswer::SaveFirst ? DialogAnswer::Save
                                     : a == SaveAnswer::Discard ? DialogAnswer::DontSave
                                                                : DialogAnswer::Cancel;
        question->onDialogButton(question->getMenu()->getChildByTag(dialogTag(pressed)));
    };
    EXPECT_FALSE(director->requestClose());
    answer(design, SaveAnswer::KeepEditing);

    design->gotoPrintScene(nullptr);
    testkit::stepFrames(40);  // past the flip
    Node* print = Director::getInstance()->getRunningScene()->getChildByName("printScene");
    ASSERT_NE(dynamic_cast<PrintScene*>(print), nullptr);
    EXPECT_FALSE(director->requestClose()) << "the print screen drops the design silently";
    answer(print, SaveAnswer::KeepEditing);
    testkit::stepFrames(1);
    EXPECT_FALSE(director->hasEnded());
    EXPECT_EQ(print->getChildByName(kSaveQuestionName), nullptr);
    ASSERT_EQ(editor->design().models.size(), 1u);
    EXPECT_TRUE(editor->hasUnsavedWork());

    EXPECT_FALSE(director->requestClose());
    answer(print, SaveAnswer::Discard);
    testkit::stepFrames(1);
    EXPECT_TRUE(director->hasEnded());
}

}  // namespace
}  // namespace qv
