// The print screen driven headless: plate layout, tasks, the model tree, input, the plate
// checks and the print flow up to the parameter dialog, break-up and word-for-word layout.
#include "print/print_scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <functional>
#include <thread>

#include "document/design_editor.h"
#include "document/project_file.h"
#include "platform/event/ime_dispatcher.h"
#include "platform/file_utils.h"
#include "platform/scene_graph.h"
#include "platform/stl_loader.h"
#include "platform/text/label.h"
#include "platform/ui/menu.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "print/print_back_ground.h"
#include "print/tree_list_view.h"
#include "shell/ui/dialog_layer.h"
#include "shell/word_table.h"
#include "platform/string_utils.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "slicing/ui/print_para_setting_dlg.h"
#include "slicing/ui/print_slice_result_dlg.h"
#include "testkit/mesh_shapes.h"
#include "testkit/process.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using testkit::TempDir;

const Color4F kBlue(0.1f, 0.3f, 0.9f, 1.0f);

ModelItem letter(const std::string& name, int id, const Vec3& lo, const Vec3& hi) {
    ModelItem m = testkit::boxModelItem(lo, hi);
    m.name = name;
    m.id = id;
    m.layerBands.fill(1.0f, 0, kBlue);
    return m;
}

// One body made of the given boxes, each a separate solid.
ModelItem solids(const std::string& name, int id, const std::vector<std::pair<Vec3, Vec3>>& boxes) {
    ModelItem m = letter(name, id, boxes.front().first, boxes.front().second);
    BodyMesh mesh;
    for (const auto& [lo, hi] : boxes) {
        BodyMesh b = testkit::makeBox(lo, hi);
        const auto offset = static_cast<std::int32_t>(mesh.vertices.size());
        for (MeshFace& f : b.faces)
            for (std::int32_t& v : f.vertices) v += offset;
        mesh.vertices.insert(mesh.vertices.end(), b.vertices.begin(), b.vertices.end());
        mesh.faces.insert(mesh.faces.end(), b.faces.begin(), b.faces.end());
    }
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    m.mainMesh = mesh;
    return m;
}

class PrintScreenTest : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        _savedWritable = FileUtils::getInstance()->getWritablePath();
        FileUtils::getInstance()->setWritablePath(jobs.path());
        services.wordLayoutRandom = seededLayoutRandom(11);
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            lastMessageNode = Node::create();
            return lastMessageNode;
        });
    }
    void TearDown() override {
        SceneTest::TearDown();
        BaseScene::setMessageBoxFactory(nullptr);
        UserDefault::getInstance()->setFilePath(_savedSettings);
        FileUtils::getInstance()->setWritablePath(_savedWritable);
    }
    // The design the screen is given, the session it is opened in and its services.
    Design designValue;
    DesignSession session;
    PrintScene::Services services;
    ModelItemList& design() { return designValue.models; }

    PrintScene* open(bool wordForWord = true) {
        Scene* scene = Scene::create();
        PrintScene* s = PrintScene::create(designValue, session, services);
        EXPECT_NE(s, nullptr);
        // Plate mode from the start: the entry layout is then the plain plate layout.
        if (!wordForWord) s->onOneWordClicked(nullptr);
        scene->addChild(s);
        testkit::runScene(scene);
        screen = s;
        return s;
    }
    Node* node(const std::string& path) const { return testkit::findNode(path, screen->layoutRoot()); }
    AABB box(int i) { return screen->models().at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds(); }
    // Presses a dialog's button the way its menu does.
    void press(DialogLayer* dlg, int tag) {
        ASSERT_NE(dlg, nullptr);
        Node* button = Node::create();
        button->setTag(tag);
        dlg->onDialogButton(button);
    }
    DialogLayer* dialog(const char* name) { return dynamic_cast<DialogLayer*>(screen->getChildByName(name)); }
    MySprite3D* sprite(const char* name) const {
        return dynamic_cast<MySprite3D*>(screen->getModelDrawNode()->getChildByName(name));
    }
    // The bodies drawn as selected: one at most, and the current one.
    std::vector<std::string> selectedSprites() const {
        std::vector<std::string> out;
        for (Node* n : screen->getModelDrawNode()->getChildren()) {
            if (auto* s = dynamic_cast<MySprite3D*>(n); s && s->isSelected()) out.push_back(s->getName());
        }
        return out;
    }
    void clickRowName(int row) {
        ui::Button* name = screen->modelTree()->rowButton(row);
        ASSERT_NE(name, nullptr);
        Touch touch;
        name->setHighlighted(true);  // pressed, as the list requires of a row's button
        screen->modelTree()->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, name, &touch);
        name->setHighlighted(false);
    }
    void clickRowBox(int row) {
        Touch touch;
        screen->modelTree()->interceptTouchEvent(ui::Widget::TouchEventType::ENDED,
                                                 screen->modelTree()->rowCheckBox(row), &touch);
    }
    // A printer reported by the cloud: what the printer list applies before the bed resize.
    void selectPrinter(int width, int depth) {
        cloud::Printer p;
        p.name = "Front";
        p.printerType = cloud::kPreferredPrinterType;
        p.volumeX = width;
        p.volumeY = depth;
        p.volumeZ = 140;
        p.extruderWidthValue = 60;
        p.extruderLengthValue = 50;
        screen->cloud().printers() = {p};
        screen->cloud().printer() = p;
        screen->cloud().setSelectedPrinter(1);
        screen->resizePlatform(StringUtils::format("%dX%dX140", width, depth));
    }
    bool onBed(int i) { return screen->bodiesOffBed({i}).empty(); }
    // Print, OK in the parameter dialog with the given slicer program, and frames until the
    // run has ended; the result dialog.
    PrintSliceResultDlg* sliceWith(const std::string& slicer) {
        UserDefault::getInstance()->setStringForKey("SlicerPath", slicer);
        open(true);
        screen->onPrintClicked(nullptr);
        press(dialog("printParaDialog"), PrintParaTag::kOk);
        if (!screen->slicingJob()) return nullptr;
        for (int i = 0; i < 500 && !(screen->slicingJob()->finished() && screen->printButton()->isEnabled()); ++i) {
            testkit::stepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testkit::stepFrames(2);
        return screen->resultDialog();
    }
    std::vector<std::string> jobFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(jobs.path())) {
            const std::string n = e.path().filename().string();
            if (n != "settings.json") out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    TempDir jobs;
    std::string _savedSettings;
    std::string _savedWritable;
    std::vector<std::string> messages;
    Node* lastMessageNode = nullptr;
    PrintScene* screen = nullptr;
};

// ---------------------------------------------------------------- construction

TEST_F(PrintScreenTest, EmptyScreenLaysOutNothing) {
    open();
    EXPECT_EQ(screen->getName(), "printScene");
    EXPECT_EQ(screen->currentModel(), -1);
    EXPECT_FALSE(screen->printButton()->isEnabled());
    EXPECT_EQ(screen->getBuildVolume(), Vec3(600, 600, 100));
    EXPECT_TRUE(screen->wordForWord());
    EXPECT_TRUE(dynamic_cast<ui::Widget*>(node("Btn_OneWord"))->isHighlighted());
    EXPECT_TRUE(screen->isOnStage());
    EXPECT_EQ(screen->getCameraDistance(), 1050.0f);
}

TEST_F(PrintScreenTest, LoggedOutStartLeavesAccountControlsIdle) {
    open();
    EXPECT_EQ(dynamic_cast<ui::Text*>(node("Text_Username"))->getString(), "");
    EXPECT_FALSE(dynamic_cast<ui::Widget*>(node("Panel_Printer/Button_Add"))->isEnabled());
    EXPECT_NE(node("Panel_Printer/Panel_CurPrinter/start"), nullptr) << "the pause button is renamed";
    EXPECT_NE(node("PannelModelTree/modelTreeView"), nullptr);
}

// ---------------------------------------------------------------- plate layout

TEST_F(PrintScreenTest, PlateLandsHalfAMarginInsideTheFrontLeftCorner) {
    struct Case {
        int width, depth, marginX, marginY;
        float x, y;
    };
    for (const Case& c : std::vector<Case>{{600, 600, 60, 50, -270, -275}, {301, 401, 60, 50, -120, -175},
                                           {300, 300, 61, 51, -120, -125}}) {
        design().clear();
        design().push_back(letter("A", 1, {100, 200, 5}, {130, 260, 15}));
        design().push_back(letter("B", 2, {150, 210, 5}, {170, 230, 25}));
        PrintScene* s = PrintScene::create(designValue, session, services);
        ASSERT_NE(s, nullptr);
        s->cloud().printer() = cloud::Printer{};
        s->cloud().printer().volumeX = c.width;
        s->cloud().printer().volumeY = c.depth;
        s->cloud().printer().extruderWidthValue = c.marginX;
        s->cloud().printer().extruderLengthValue = c.marginY;
        s->onOneWordClicked(nullptr);
        s->layoutPlate();
        EXPECT_EQ(s->plateBox()._min, Vec3(c.x, c.y, 0.0f)) << c.width;
        const AABB a = s->models()[0].mainMesh.getMeshBounds();
        EXPECT_EQ(a._min, Vec3(c.x, c.y, 0.0f));
        EXPECT_EQ(s->currentTask().modelIndices, (std::vector<std::int32_t>{0, 1}));
        EXPECT_EQ(s->currentTask().name, "Task00");
        EXPECT_EQ(s->currentTask().suffix.size(), 2u);
        EXPECT_EQ(s->modelTree()->isRowChecked(2), 1);
        EXPECT_EQ(s->currentTask().bandHeights[9], 20.0f) << "the tallest body's bands";
    }
}

TEST_F(PrintScreenTest, BedSizedModelOverrunsRightAndBack) {
    design().push_back(letter("A", 1, {0, 0, 0}, {600, 600, 10}));
    open(false);
    EXPECT_EQ(box(0)._max.x, 330.0f);
    EXPECT_EQ(box(0)._max.y, 325.0f);
    const PrintBackGround* bed = screen->bed();
    EXPECT_TRUE(bed->isSideMarked(PrintBackGround::kRight));
    EXPECT_TRUE(bed->isSideMarked(PrintBackGround::kBack));
    EXPECT_FALSE(bed->isSideMarked(PrintBackGround::kLeft));
    EXPECT_FALSE(bed->isSideMarked(PrintBackGround::kFront));
    EXPECT_EQ(screen->plateWarning(), "PRINT_OUT");
}

TEST_F(PrintScreenTest, BedRedrawsWhenTheMeasureChangesNotTheType) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    open(false);
    screen->cloud().printer().volumeX = 400;
    screen->resizePlatform("400*600*100");
    EXPECT_EQ(screen->bed()->bedBox()._max.x, 200.0f);
    EXPECT_EQ(box(0)._min.x, -170.0f);
    // The same measure again neither redraws nor lays out: a hand move stays.
    screen->models()[0].translateModelItem(Vec3(5, 0, 0), false);
    screen->models()[0].mainMesh.boundsValid = false;
    screen->cloud().printer().volumeX = 500;
    screen->resizePlatform("400*600*100");
    EXPECT_EQ(screen->bed()->bedBox()._max.x, 200.0f);
    EXPECT_EQ(box(0)._min.x, -165.0f);
    screen->resizePlatform("");
    EXPECT_EQ(box(0)._min.x, -165.0f);
}

TEST_F(PrintScreenTest, BrimCheckWidensTheBoxOnlyForLayerLoopsWithBrim) {
    design().push_back(letter("A", 1, {0, 0, 0}, {569, 20, 10}));  // ends 1 mm inside the right edge
    open(false);
    ASSERT_FALSE(screen->bed()->isOverrun());
    PrintParams params;
    params.slicerMode = 1;
    params.brim = true;
    screen->setPrintParams(params);
    screen->checkBrimOverrun();
    EXPECT_FALSE(screen->bed()->isOverrun()) << "STL mode has no brim loops";
    params.slicerMode = 0;
    params.brim = false;
    screen->setPrintParams(params);
    screen->checkBrimOverrun();
    EXPECT_FALSE(screen->bed()->isOverrun());
    params.brim = true;
    screen->setPrintParams(params);
    screen->checkBrimOverrun();
    EXPECT_TRUE(screen->bed()->isSideMarked(PrintBackGround::kRight));
    EXPECT_FALSE(screen->bed()->isSideMarked(PrintBackGround::kLeft));
}

// ---------------------------------------------------------------- tasks

TEST_F(PrintScreenTest, CommitSendAndTakeTheFreeModels) {
    for (int i = 0; i < 3; ++i) design().push_back(letter(std::string(1, static_cast<char>('A' + i)), i + 1, {0, 0, 0}, {20, 10, 10}));
    open(false);
    screen->commitCurrentTask();
    ASSERT_EQ(screen->taskQueue().size(), 1u);
    EXPECT_TRUE(screen->taskQueue().front().committed);
    EXPECT_EQ(screen->taskCounter(), 1);
    screen->completeSentTask();
    EXPECT_TRUE(screen->taskQueue().empty());
    EXPECT_TRUE(screen->currentTask().modelIndices.empty()) << "the task held every body";
    EXPECT_FALSE(screen->printButton()->isEnabled());
    EXPECT_EQ(screen->currentTask().name, "Task01");
    EXPECT_EQ(screen->modelTree()->isRowChecked(0), 0);
    screen->completeSentTask();  // nothing queued: nothing happens
    EXPECT_EQ(screen->currentTask().name, "Task01");

    // Checking the root shows the sent bodies again and takes them into the task.
    Touch touch;
    screen->modelTree()->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, screen->modelTree()->rowCheckBox(0), &touch);
    EXPECT_EQ(screen->currentTask().modelIndices, (std::vector<std::int32_t>{0, 1, 2}));

    // Send A and B; C, left out, forms the next task.
    screen->modelTree()->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, screen->modelTree()->rowCheckBox(3), &touch);
    screen->commitCurrentTask();
    EXPECT_EQ(screen->taskQueue().front().modelIndices, (std::vector<std::int32_t>{0, 1}));
    screen->completeSentTask();
    EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{2});
    EXPECT_EQ(screen->currentTask().name, "Task02");
    EXPECT_EQ(screen->modelTree()->isRowChecked(1), 0);
    EXPECT_EQ(screen->modelTree()->isRowChecked(3), 1);
    EXPECT_EQ(screen->models()[0].printMark, 0);
    EXPECT_EQ(screen->getModelDrawNode()->getChildByName("A"), nullptr) << "sent bodies leave the bed";
    EXPECT_TRUE(screen->printButton()->isEnabled());
}

TEST_F(PrintScreenTest, RepeatedNamesAreMadeReachable) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("A", 2, {0, 0, 0}, {20, 10, 10}));
    open(false);
    EXPECT_EQ(screen->models()[1].name, "A (2)");
    screen->removeModelFromTask("A (2)");
    EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{0});
    screen->addModelToTask("A");
    EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{0}) << "already in: not added again";
    screen->addModelToTask("A (2)");
    EXPECT_EQ(screen->currentTask().modelIndices, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(design()[1].name, "A") << "the design keeps its names";
}

TEST_F(PrintScreenTest, AddingTakesTheTallestBodysBands) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 30}));
    open(false);
    screen->removeModelFromTask("B");
    EXPECT_EQ(screen->currentTask().bandHeights[9], 10.0f) << "bodies passed before the removed one";
    screen->addModelToTask("B");
    EXPECT_EQ(screen->currentTask().bandHeights[9], 30.0f);
    screen->resetTasks();
    EXPECT_EQ(screen->modelTree()->isRowChecked(0), 0);
    EXPECT_EQ(screen->taskCounter(), 0);
}

TEST_F(PrintScreenTest, ThePlateTakesItsTallestBodysBands) {
    // The plate's layers and colour bands come from its tallest body, on entry and after a
    // body is taken out (not from the last body laid out or the one before the removed one).
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 20}));
    design().push_back(letter("B", 2, {30, 0, 0}, {50, 10, 30}));  // tallest, but not last
    design().push_back(letter("C", 3, {60, 0, 0}, {80, 10, 20}));
    design().push_back(letter("D", 4, {90, 0, 0}, {110, 10, 20}));
    open(false);
    ASSERT_EQ(screen->currentTask().modelIndices.size(), 4u);
    EXPECT_EQ(screen->currentTask().bandHeights[9], 30.0f) << "laid out on entry";
    screen->removeModelFromTask("D");
    EXPECT_EQ(screen->currentTask().bandHeights[9], 30.0f);
    screen->removeModelFromTask("B");
    EXPECT_EQ(screen->currentTask().bandHeights[9], 20.0f) << "the tallest left";
}

// ---------------------------------------------------------------- model tree

TEST_F(PrintScreenTest, RootUncheckHidesEverythingAndRecheckBringsItBack) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open();
    MyTreeListView* tree = screen->modelTree();
    ui::Button* root = tree->rowCheckBox(0);
    ASSERT_EQ(root->getTag(), 1);
    Touch touch;
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, root, &touch);
    EXPECT_TRUE(screen->currentTask().modelIndices.empty());
    EXPECT_FALSE(screen->printButton()->isEnabled());
    EXPECT_FALSE(screen->getModelDrawNode()->getChildByName("A")->isVisible());
    EXPECT_FALSE(screen->wordBox(1)->isVisible());
    EXPECT_EQ(tree->isRowChecked(2), 0);
    EXPECT_FALSE(screen->gizmo()->isVisible());

    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, root, &touch);
    EXPECT_EQ(screen->currentTask().modelIndices.size(), 2u);
    EXPECT_TRUE(screen->getModelDrawNode()->getChildByName("B")->isVisible());
    EXPECT_TRUE(screen->printButton()->isEnabled());
}

TEST_F(PrintScreenTest, RowUncheckHidesTheGizmoOnlyForItsModel) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open();
    screen->highlightModel(0);
    screen->showGizmoAt(box(0).getCenter());
    MyTreeListView* tree = screen->modelTree();
    Touch touch;
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, tree->rowCheckBox(2), &touch);
    EXPECT_TRUE(screen->gizmo()->isVisible()) << "another row";
    EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{0});
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, tree->rowCheckBox(1), &touch);
    EXPECT_FALSE(screen->gizmo()->isVisible());
    // Touching the name of an unchecked row marks it and shows that body's size.
    ui::Button* name = tree->rowButton(2);
    name->setHighlighted(true);
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, name, &touch);
    EXPECT_EQ(screen->markedTreeButton(), name);
    EXPECT_EQ(screen->currentModel(), 1);
    EXPECT_TRUE(node("PanelSize")->isVisible());
    EXPECT_EQ(dynamic_cast<ui::Button*>(node("PanelSize/ButtonL"))->getTitleText(), "20.00");
}

TEST_F(PrintScreenTest, ABodyJoiningTheTaskWithoutABoxGetsOne) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open(false);
    MyTreeListView* tree = screen->modelTree();
    Touch touch;
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, tree->rowCheckBox(2), &touch);
    screen->onOneWordClicked(nullptr);  // on: boxes for the task's bodies only
    ASSERT_NE(screen->wordBox(0), nullptr);
    ASSERT_EQ(screen->wordBox(1), nullptr);
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, tree->rowCheckBox(2), &touch);
    EXPECT_NE(screen->wordBox(1), nullptr);
    EXPECT_EQ(screen->currentTask().modelIndices.size(), 2u);
    tree->interceptTouchEvent(ui::Widget::TouchEventType::ENDED, tree->rowCheckBox(1), &touch);
    EXPECT_FALSE(screen->wordBox(0)->isVisible());
}

// ---------------------------------------------------------------- input

TEST_F(PrintScreenTest, PinchAndWheelZoom) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    open();
    const Vec2 c(960, 900);
    testkit::touchBegin(0, c);
    testkit::touchBegin(1, c + Vec2(200, 0));
    testkit::touchMove(1, c + Vec2(200, 0));  // the pinch starts
    testkit::touchMove(1, c + Vec2(400, 0));
    EXPECT_FLOAT_EQ(screen->getCameraDistance(), 525.0f);
    testkit::touchMove(1, c + Vec2(400000, 0));
    EXPECT_FLOAT_EQ(screen->getCameraDistance(), 20.0f) << "the pinch is bounded like the wheel";
    testkit::touchEnd(0, c);
    testkit::touchEnd(1, c);

    struct Case {
        float from, notches, to;
    };
    for (const Case& k : std::vector<Case>{{25, 1, 5}, {5, 1, 5}, {199990, -1, 200010}, {200010, -1, 200010}, {1050, -1, 1070}}) {
        screen->setCameraDistance(k.from);
        testkit::mouseScroll(k.notches);
        EXPECT_FLOAT_EQ(screen->getCameraDistance(), k.to) << k.from;
    }
}

TEST_F(PrintScreenTest, PickingFindsTheNearestVisibleBody) {
    design().push_back(letter("A", 1, {0, 0, 0}, {40, 40, 10}));
    design().push_back(letter("B", 2, {300, 0, 0}, {340, 40, 30}));  // clear of the gizmo on A
    open(false);
    const Vec2 onA = screen->worldToScreen(box(0).getCenter() + Vec3(0, 0, 5));
    const Vec2 onB = screen->worldToScreen(box(1).getCenter() + Vec3(0, 0, 15));
    EXPECT_EQ(screen->pickModel(onA), 0);
    EXPECT_EQ(screen->pickModel(onB), 1);
    EXPECT_EQ(screen->pickModel(Vec2(5, 5)), -1);
    screen->getModelDrawNode()->getChildByName("A")->setVisible(false);
    EXPECT_EQ(screen->pickModel(onA), -1) << "hidden bodies are not picked";
    // A tap on a body in move mode makes it current with the gizmo at its centre; a tap on
    // empty space deselects.
    screen->getModelDrawNode()->getChildByName("A")->setVisible(true);
    testkit::touchBeginView(onB);
    testkit::touchEndView(onB);
    EXPECT_EQ(screen->currentModel(), 1);
    EXPECT_TRUE(screen->gizmo()->isVisible());
    EXPECT_TRUE(dynamic_cast<MySprite3D*>(screen->getModelDrawNode()->getChildByName("B"))->isSelected());
    testkit::touchBeginView(Vec2(5, 5));
    testkit::touchEndView(Vec2(5, 5));
    EXPECT_EQ(screen->currentModel(), -1);
    EXPECT_FALSE(screen->gizmo()->isVisible());
}

TEST_F(PrintScreenTest, LayOnFaceFlipsBandsAndTwiceRestores) {
    ModelItem a = letter("A", 1, {0, 0, 0}, {20, 10, 10});
    const float tops[10] = {0.3f, 0.6f, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 10; ++i) {
        a.layerBands.tops[i] = tops[i];
        a.layerBands.extruders[i] = i % 2;
        a.layerBands.colors[i] = Color4F(0.1f * i, 0, 0, 1);
    }
    design().push_back(a);
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));  // one band
    open(false);
    const std::vector<Vec3> before = [&] {
        std::vector<Vec3> p;
        for (const MeshVertex& v : screen->models()[0].mainMesh.vertices) p.push_back(v.position);
        return p;
    }();
    const LayerBands single = screen->models()[1].layerBands;
    screen->layFaceOnBed(FacePick{0, 2});
    screen->layFaceOnBed(FacePick{1, 2});
    const LayerBands& flipped = screen->models()[0].layerBands;
    EXPECT_NEAR(flipped.tops[0], 0.4f, 1e-6f);
    EXPECT_NEAR(flipped.tops[1], 0.7f, 1e-6f);
    for (int i = 2; i < 10; ++i) EXPECT_EQ(flipped.tops[i], 1.0f);
    EXPECT_EQ(flipped.colors[0], Color4F(0.2f, 0, 0, 1));
    EXPECT_EQ(flipped.colors[1], Color4F(0.1f, 0, 0, 1));
    EXPECT_EQ(flipped.colors[2], Color4F(0.0f, 0, 0, 1));
    EXPECT_EQ(flipped.extruders[0], 0);
    EXPECT_EQ(flipped.extruders[2], 0);
    EXPECT_EQ(flipped.extruders[1], 1);
    EXPECT_EQ(screen->models()[0].upright, 0);
    EXPECT_NEAR(box(0)._min.z, 0.0f, 1e-4f) << "stands on the bed";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(screen->models()[1].layerBands.tops[i], single.tops[i]);

    screen->layFaceOnBed(FacePick{0, 2});
    EXPECT_EQ(screen->models()[0].upright, 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(screen->models()[0].layerBands.tops[i], tops[i], 1e-6f) << i;
        EXPECT_EQ(screen->models()[0].layerBands.colors[i], Color4F(0.1f * i, 0, 0, 1)) << i;
    }
    for (std::size_t v = 0; v < before.size(); ++v) {
        EXPECT_NEAR(screen->models()[0].mainMesh.vertices[v].position.distance(before[v]), 0.0f, 1e-3f) << v;
    }
    EXPECT_EQ(design()[0].layerBands.tops[0], 0.3f) << "the design is untouched";
}

TEST_F(PrintScreenTest, LayOnFaceDragTurnsTheBodyWhenTheFingerLifts) {
    design().push_back(letter("A", 1, {0, 0, 0}, {40, 40, 10}));
    open(false);
    screen->onFaceClicked(node("Panel_1/BtnFace"));
    ASSERT_EQ(screen->transformMode(), PrintScene::kModeFace);
    const Vec2 onA = screen->worldToScreen(box(0).getCenter() + Vec3(0, 0, 5));
    const Quaternion view = screen->getViewRotation();
    testkit::touchBeginView(onA);
    testkit::touchMoveView(onA + Vec2(40, 0));
    testkit::touchEndView(onA + Vec2(40, 0));
    EXPECT_FALSE(screen->getViewRotation() == view) << "the drag turned the view";
    EXPECT_EQ(screen->models()[0].upright, 0) << "and the body was laid over";
    EXPECT_EQ(screen->currentModel(), 0);
}

// ---------------------------------------------------------------- plate checks and print flow

TEST_F(PrintScreenTest, PlateCheckRules) {
    struct Case {
        const char* what;
        bool wordForWord;
        std::vector<ModelItem> models;
        std::string warning;
    };
    ModelItem other = letter("B", 2, {0, 0, 0}, {20, 10, 10});
    other.layerBands.colors[3] = Color4F(1, 0, 0, 1);
    std::vector<Case> cases = {
        {"one body, word for word", true, {letter("A", 1, {0, 0, 0}, {20, 10, 10})}, ""},
        {"laid-out letters", true, {letter("A", 1, {0, 0, 0}, {20, 10, 10}), letter("B", 2, {0, 0, 0}, {20, 10, 10})}, ""},
        {"plate, same bands", false, {letter("A", 1, {0, 0, 0}, {20, 10, 10}), letter("B", 2, {0, 0, 0}, {20, 10, 10})}, ""},
        {"plate, top 1/128 mm off", false, {letter("A", 1, {0, 0, 0}, {20, 10, 10}), letter("B", 2, {0, 0, 0}, {20, 10, 10.0078125f})}, ""},
        {"plate, top 1/64 mm off", false, {letter("A", 1, {0, 0, 0}, {20, 10, 10}), letter("B", 2, {0, 0, 0}, {20, 10, 10.015625f})}, "PRINT_EXTRUDE"},
        {"plate, other colours", false, {letter("A", 1, {0, 0, 0}, {20, 10, 10}), other}, "PRINT_EXTRUDE"},
    };
    for (Case& c : cases) {
        designValue = Design{};
        for (const ModelItem& m : c.models) design().push_back(m);
        open(c.wordForWord);
        EXPECT_EQ(screen->plateWarning(), c.warning) << c.what;
    }
    // Word for word: a box moved onto another overlaps, and turns red.
    designValue = Design{};
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open(true);
    const Vec3 onto = box(0).getCenter() - box(1).getCenter() + Vec3(5, 0, 0);
    screen->models()[1].translateModelItem(onto, false);
    screen->models()[1].mainMesh.boundsValid = false;
    screen->updateWordBox(1, Color4B(60, 80, 150, 80));
    EXPECT_EQ(screen->plateWarning(), "PRINT_OVERLAP");
}

// "Print anyway?" names the body that lies off the bed, and its buttons show their titles
// whole; the parameter dialog then opens where the direct path opens it.
TEST_F(PrintScreenTest, TheOffBedWarningNamesTheBodyAndShowsWholeButtons) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("O", 2, {700, 0, 0}, {740, 40, 10}));  // past the right edge
    open(false);
    screen->onPrintClicked(nullptr);
    DialogLayer* warning = dialog("printWarning");
    ASSERT_NE(warning, nullptr);
    ASSERT_NE(warning->getContentLabel(), nullptr);
    EXPECT_EQ(warning->getContentLabel()->getString(), lookupWordFilled("PRINT_OUT_NAMED_ONE", {"O", "600 x 600"}));
    for (int tag : {dialogTag(DialogAnswer::Ok), dialogTag(DialogAnswer::Cancel)}) {
        Node* item = warning->getMenu()->getChildByTag(tag);
        ASSERT_NE(item, nullptr);
        auto* title = dynamic_cast<Label*>(item->getChildren().back());
        ASSERT_NE(title, nullptr);
        EXPECT_LE(title->getContentSize().width + 16.0f, item->getContentSize().width) << title->getString();
    }
    press(warning, dialogTag(DialogAnswer::Ok));
    Node* fromWarning = dialog("printParaDialog");
    ASSERT_NE(fromWarning, nullptr);
    // OK printed the others: O is out of the task, A goes on.
    EXPECT_EQ(screen->taskQueue().front().modelIndices, (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(screen->bed()->isOverrun());
    // A notice raised while a dialog is open lies above it, where it can be read and answered.
    screen->showMessage("t", "x");
    ASSERT_NE(lastMessageNode, nullptr);
    EXPECT_EQ(lastMessageNode->getParent(), screen);
    EXPECT_GT(lastMessageNode->getLocalZOrder(), fromWarning->getLocalZOrder());
    const Vec2 at = fromWarning->getPosition();
    press(dialog("printParaDialog"), PrintParaTag::kCancel);
    screen->models()[1].translateModelItem(Vec3(-600, 0, 0), false);
    screen->models()[1].mainMesh.boundsValid = false;
    screen->checkPlatformOverrun();
    screen->onPrintClicked(nullptr);
    ASSERT_EQ(dialog("printWarning"), nullptr);
    ASSERT_NE(dialog("printParaDialog"), nullptr);
    EXPECT_EQ(dialog("printParaDialog")->getPosition(), at) << "one place for both ways in";
    press(dialog("printParaDialog"), PrintParaTag::kCancel);
}

// A run that fails ends without the finished mark beside its red reason, on the screen's
// own way from the job to the dialog.
TEST_F(PrintScreenTest, AFailedRunShowsNoFinishedMark) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    open(false);
    SliceJob job = screen->makeSliceJob();
    job.task.modelIndices.clear();  // nothing to slice: the run fails at once
    screen->startSlicing(std::move(job));
    PrintSliceResultDlg* result = screen->resultDialog();
    ASSERT_NE(result, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (result->tipText().rfind(lookupWord(kSlicingErrorWord), 0) != 0 && std::chrono::steady_clock::now() < end) {
        testkit::stepFrames(1, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(result->tipText().rfind(lookupWord(kSlicingErrorWord), 0), 0u) << result->tipText();
    EXPECT_GE(result->getProgress(), PrintSliceResultDlg::kFinishedAt) << "the run came to its end";
    EXPECT_FALSE(result->finishedMarkShown()) << "a success mark beside a failure";
}

// With every body of the task off the bed there is nothing that could be printed: no
// "print anyway", a message that names them in a sentence that agrees with them in number,
// and nothing written or committed.
TEST_F(PrintScreenTest, NothingOnTheBedOffersNoPrintAnyway) {
    struct Row {
        std::vector<const char*> names;
        const char* english;
    };
    const Row rows[] = {
        {{"O"}, "Nothing to print: O lies outside the 600 x 600 mm print bed. Move it onto the bed or choose a "
                "larger printer."},
        {{"O", "P"}, "Nothing to print: O, P lie outside the 600 x 600 mm print bed. Move them onto the bed or "
                     "choose a larger printer."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.names.size());
        design().clear();
        for (std::size_t i = 0; i < r.names.size(); ++i) {
            const float y = 50.0f * static_cast<float>(i);
            design().push_back(letter(r.names[i], static_cast<int>(i) + 1, {0, y, 0}, {700, y + 40, 10}));  // wider than the bed
        }
        messages.clear();
        open(false);
        screen->onPrintClicked(nullptr);
        EXPECT_EQ(dialog("printWarning"), nullptr);
        EXPECT_EQ(dialog("printParaDialog"), nullptr);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), lookupWord("TIP_TIP") + "/" + r.english);
        EXPECT_TRUE(screen->taskQueue().empty());
        EXPECT_TRUE(jobFiles().empty());
        EXPECT_FALSE(screen->isBusy());
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
}

TEST_F(PrintScreenTest, WarningCancelWritesNothingAndOkWritesTheJobFiles) {
    design().push_back(letter("A", 1, {0, 0, 0}, {600, 560, 10}));  // past the right edge, near the back
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open(false);
    screen->onPrintClicked(nullptr);
    press(dialog("printWarning"), dialogTag(DialogAnswer::Cancel));
    EXPECT_EQ(dialog("printWarning"), nullptr);
    EXPECT_TRUE(screen->taskQueue().empty());
    EXPECT_FALSE(screen->currentTask().committed);
    EXPECT_TRUE(jobFiles().empty());
    EXPECT_FALSE(screen->isBusy());

    screen->onPrintClicked(nullptr);
    press(dialog("printWarning"), dialogTag(DialogAnswer::Ok));
    // A, which can never be printed on this bed, is left out of the task (its row unticked,
    // kept for a later task); B goes on alone.
    ASSERT_EQ(screen->taskQueue().size(), 1u);
    EXPECT_EQ(screen->taskQueue().front().modelIndices, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(screen->modelTree()->isRowChecked(1), 0);
    EXPECT_EQ(screen->modelTree()->isRowChecked(2), 1);
    EXPECT_EQ(screen->models().size(), 2u);
    const std::string base = screen->taskQueue().front().baseName();
    EXPECT_EQ(jobFiles(), (std::vector<std::string>{base + "_0.stl", "Task00thumb.bmp"}));
    EXPECT_EQ(std::filesystem::file_size(jobs.file("Task00thumb.bmp")), 196662u);
    EXPECT_EQ(std::filesystem::file_size(jobs.file(base + "_0.stl")), 84u + 12u * 50u) << "binary STL of the box";
    // Read back by the STL reader: body i of the task, where it stands on the bed.
    for (int i = 0; i < 1; ++i) {
        StlShape shape;
        ASSERT_EQ(StlLoader::LoadStl(shape, jobs.file(base + "_" + std::to_string(i) + ".stl")), "");
        EXPECT_EQ(shape.indices.size(), 36u);
        AABB read;
        read.updateMinMax(shape.positions.data(), shape.positions.size());
        EXPECT_EQ(read._min, box(screen->taskQueue().front().modelIndices[static_cast<std::size_t>(i)])._min) << i;
    }
    EXPECT_TRUE(screen->isBusy());
    EXPECT_NE(dialog("printParaDialog"), nullptr);
    // The waste wall is placed on this path too, from the plate that is printed: x from its
    // centre, y 50 mm behind its back edge.
    const AABB plate = box(1);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("PRINT_PARA_WASTE_WALLX", ""),
              StringUtils::format("%.0f", std::fmin(600.0f, std::fmax(0.0f, plate.getCenter().x + 300.0f))));
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("PRINT_PARA_WASTE_WALLY", ""),
              StringUtils::format("%.0f", std::fmin(600.0f, std::fmax(0.0f, plate._max.y + 300.0f + 50.0f))));

    // The return button waits for the dialog.
    screen->onReturnClicked(nullptr);
    EXPECT_TRUE(screen->isOnStage());
    // Cancelled, nothing is sliced: the task's files go.
    press(dialog("printParaDialog"), PrintParaTag::kCancel);
    EXPECT_FALSE(screen->isBusy());
    EXPECT_TRUE(jobFiles().empty());
}

TEST_F(PrintScreenTest, DirectPrintStoresTheWallAndHandsTheSnapshotToTheSlicer) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    std::vector<SliceJob> started;
    services.sliceStarter = [&started](PrintScene*, SliceJob job) { started.push_back(std::move(job)); };
    session.penWidth = 0.4f;
    open(true);
    const AABB plate = [&] {
        AABB b = box(0);
        b.merge(box(1));
        return b;
    }();
    screen->onPrintClicked(nullptr);
    ASSERT_EQ(dialog("printWarning"), nullptr);
    const float y = std::fmin(600.0f, std::fmax(0.0f, plate._max.y + 300.0f + 50.0f));
    const float x = std::fmin(600.0f, std::fmax(0.0f, plate.getCenter().x + 300.0f));
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("PRINT_PARA_WASTE_WALLY", ""), StringUtils::format("%.0f", y));
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("PRINT_PARA_WASTE_WALLX", ""), StringUtils::format("%.0f", x));
    EXPECT_EQ(jobFiles().size(), 3u);
    press(dialog("printParaDialog"), PrintParaTag::kOk);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].task.committed);
    EXPECT_TRUE(started[0].wordForWord);
    EXPECT_EQ(started[0].writablePath, FileUtils::getInstance()->getWritablePath());
    EXPECT_EQ(started[0].models.size(), 2u);
    EXPECT_EQ(started[0].penWidth, 0.4f) << "the walls are sliced for the session's pen";
    EXPECT_TRUE(screen->isBusy()) << "until the slicing run ends";
}

TEST_F(PrintScreenTest, AFailedSliceIsShownAsAFailureAndCancelFreesTheScreen) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    session.designName = "sign";
    PrintSliceResultDlg* result = sliceWith(jobs.file("no-such-slicer"));
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->isVisible());
    // "Slicing failed." and why, in the person's language.
    EXPECT_EQ(result->tipText(), lookupWord("SLICING_ERR") + " " + lookupWord("SLICING_WHY_NO_SLICER"));
    Node* panel = result->getLayoutRoot()->getChildByName("PanelResult");
    for (const char* name : {"ButtonSend", "ButtonExportGcode", "ButtonPreview"}) {
        EXPECT_FALSE(dynamic_cast<ui::Widget*>(panel->getChildByName(name))->isEnabled()) << name;
    }
    EXPECT_EQ(screen->previewModel(), nullptr);
    // Nothing of the failed run can be exported or sent.
    EXPECT_EQ(result->packagePath(), "");
    ASSERT_FALSE(screen->taskQueue().empty());
    EXPECT_EQ(screen->taskQueue().front().slicedFiles.zipPath, "");
    EXPECT_TRUE(screen->isBusy()) << "the dialog stays until it is closed";
    Node* cancel = Node::create();
    cancel->setTag(SliceResultTag::kCancel);
    result->onDialogButton(cancel);
    EXPECT_FALSE(result->isVisible());
    EXPECT_FALSE(screen->isBusy());
    // Nothing was sent: the letter stays in the task, and only the slicer's configuration
    // is left of the job's files.
    EXPECT_EQ(screen->currentTask().modelIndices.size(), 1u);
    for (const std::string& name : jobFiles()) EXPECT_EQ(name, "config-fdm.cfg");
}

// The program closed while the slicer runs: the director's reset (the exit) destroys the
// screen, whose slicing worker stops the slicer and is waited for, so neither outlives the
// program.
TEST_F(PrintScreenTest, ClosingTheProgramWhileSlicingStopsTheSlicerAndItsWorker) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    session.designName = "sign";
    const std::string slicer = jobs.write("hung-slicer.sh", "#!/bin/sh\necho progress:0.1\nexec sleep 600\n");
    ::chmod(slicer.c_str(), 0755);
    UserDefault::getInstance()->setStringForKey("SlicerPath", slicer);
    open(true);
    const int threads = testkit::threadCount();
    screen->onPrintClicked(nullptr);
    press(dialog("printParaDialog"), PrintParaTag::kOk);
    ASSERT_NE(screen->slicingJob(), nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testkit::childProcesses().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(testkit::childProcesses().size(), 1u) << "the slicer never ran";
    screen = nullptr;
    testkit::resetDirector();
    EXPECT_TRUE(testkit::childProcesses().empty()) << "the slicer outlived the program";
    EXPECT_LE(testkit::threadCount(), threads) << "the slicing worker outlived the program";
}

// The estimates and the preview come as soon as the G-code is read, through the screen's
// own wiring, and stay when the package that follows cannot be written: the buttons do not.
TEST_F(PrintScreenTest, TheFiguresComeWithTheGcodeAndTheButtonsWithThePackage) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    session.designName = "sign";
    const std::string slicer = jobs.write("fake-slicer.sh",
                                          "#!/bin/sh\n"
                                          "while [ \"$1\" != \"-G\" ]; do shift; done\n"
                                          "G=\"$2\"\n"
                                          "printf ';layer:0.3\\nG1 X0 Y0 Z0.3 F1200\\nG1 X10 Y0 E1\\nG1 X10 Y10 E2\\n' > \"$G\"\n"
                                          "mkdir -p \"${G}x/blocked\"\n"
                                          "echo progress:1\n");
    ::chmod(slicer.c_str(), 0755);
    PrintSliceResultDlg* result = sliceWith(slicer);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->tipText(), lookupWord("SLICING_ERR") + " " + lookupWord(SliceWhy::kPackage));
    Node* panel = result->getLayoutRoot()->getChildByName("PanelResult");
    auto label = [&](int tag) { return dynamic_cast<Label*>(panel->getChildByTag(tag))->getString(); };
    // Two moves of 10 mm at 1200 mm/min: the figures of this G-code, not the "--" of none.
    EXPECT_NE(label(SliceResultTag::kTimeLabel), PrintSliceResultDlg::kNoEstimate);
    EXPECT_EQ(label(SliceResultTag::kFilamentLabel), PrintSliceResultDlg::metresText(0.002f));
    ASSERT_NE(screen->previewModel(), nullptr);
    EXPECT_EQ(screen->previewModel()->layerCount(), 1);
    for (const char* name : {"ButtonSend", "ButtonExportGcode", "ButtonPreview"}) {
        EXPECT_FALSE(dynamic_cast<ui::Widget*>(panel->getChildByName(name))->isEnabled()) << name;
    }
    EXPECT_EQ(screen->taskQueue().front().slicedFiles.zipPath, "") << "nothing to send";
}

// Every value the parameter dialog takes slices through the screen's own wiring, the built
// qvslicer and the real engine: the person types the lower end of every range (a 0.1 mm
// layer, a cold bed among them), slices, then types the upper end (a 0.4 mm layer).
TEST_F(PrintScreenTest, TheEndsOfEveryRangeTypedInTheDialogSliceThroughTheEngine) {
    const std::string qvslicer = std::string(QV_BINARY_DIR) + "/qvslicer";
    if (!std::filesystem::exists("/usr/bin/prusa-slicer") || !std::filesystem::exists(qvslicer))
        GTEST_SKIP() << "needs prusa-slicer (scripts/packages.txt) and the built qvslicer";
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 4}));
    session.designName = "sign";
    UserDefault::getInstance()->setStringForKey("SlicerPath", qvslicer);
    open(true);
    auto number = [](float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return std::string(text);
    };
    auto type = [](ui::TextField* f, const std::string& text) {
        ASSERT_NE(f, nullptr);
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        testkit::typeText(text);
        f->detachWithIME();
    };
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper ends" : "lower ends");
        screen->onPrintClicked(nullptr);
        auto* dlg = dynamic_cast<PrintParaSettingDlg*>(dialog("printParaDialog"));
        ASSERT_NE(dlg, nullptr);
        auto field = [dlg](const std::string& name) -> ui::TextField* {
            std::vector<Node*> todo{dlg->getLayoutRoot()};
            while (!todo.empty()) {
                Node* n = todo.back();
                todo.pop_back();
                if (n->getName() == name) return dynamic_cast<ui::TextField*>(n);
                for (Node* c : n->getChildren()) todo.push_back(c);
            }
            return nullptr;
        };
        type(field("TextFieldPlatform"), upper ? "200" : "0");
        type(field("TextFieldExtrude"), upper ? "260" : "0");
        for (int row = 0; row < kAdvancedRowCount; ++row)
            type(dlg->advancedField(row), number(upper ? kAdvancedRows[row].maxVal : kAdvancedRows[row].minVal));
        EXPECT_EQ(dlg->tipText(), "") << "every end is taken as typed";
        press(dlg, PrintParaTag::kOk);
        ASSERT_NE(screen->slicingJob(), nullptr);
        // Frames until the run has ended; the bound only keeps a broken run from hanging.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!(screen->slicingJob()->finished() && screen->printButton()->isEnabled()) &&
               std::chrono::steady_clock::now() < end) {
            testkit::stepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testkit::stepFrames(2);
        PrintSliceResultDlg* result = screen->resultDialog();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->tipText(), "") << "no failure to tell";
        ASSERT_FALSE(screen->taskQueue().empty());
        EXPECT_NE(screen->taskQueue().front().slicedFiles.zipPath, "");
        std::ifstream config(jobs.file("config-fdm.cfg"));
        std::stringstream text;
        text << config.rdbuf();
        EXPECT_NE(text.str().find(upper ? "\nlayerHeight = 0.4\n" : "\nlayerHeight = 0.1\n"), std::string::npos);
        EXPECT_NE(text.str().find(upper ? "\nplatTemp = 200\n" : "\nplatTemp = 0\n"), std::string::npos);
        Node* cancel = Node::create();
        cancel->setTag(SliceResultTag::kCancel);
        result->onDialogButton(cancel);
        EXPECT_FALSE(screen->isBusy());
    }
}

// ---------------------------------------------------------------- break-up and word for word

TEST_F(PrintScreenTest, BreakUpNamesPiecesDropsFlatOnesAndRestores) {
    design().push_back(letter("X", 7, {0, 0, 0}, {20, 10, 10}));
    design().push_back(solids("A", 9, {{{0, 0, 0}, {10, 10, 10}}, {{20, 0, 0}, {30, 10, 8}}, {{40, 0, 0}, {50, 10, 0.4f}}}));
    open();
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    ASSERT_EQ(screen->models().size(), 3u);
    EXPECT_EQ(screen->models()[0].name, "X");
    EXPECT_EQ(screen->models()[1].name, "A_0");
    EXPECT_EQ(screen->models()[2].name, "A_1");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(screen->models()[static_cast<std::size_t>(i)].id, i);
    EXPECT_NEAR(box(2)._max.z - box(2)._min.z, 8.0f, 1e-4f);
    EXPECT_EQ(messages.size(), 1u) << "the person is told about the dropped piece";
    EXPECT_EQ(screen->modelTree()->rowText(3), "A_1");
    EXPECT_EQ(screen->currentTask().modelIndices.size(), 3u);
    EXPECT_TRUE(screen->brokenUp());

    screen->onOneWordClicked(nullptr);
    ASSERT_FALSE(screen->wordForWord());
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    ASSERT_EQ(screen->models().size(), 2u);
    EXPECT_EQ(screen->models()[1].name, "A");
    EXPECT_EQ(screen->models()[1].id, 9);
    EXPECT_FALSE(screen->wordForWord()) << "undoing leaves the mode as it is";
    EXPECT_EQ(design()[1].mainMesh.vertices[0].position, Vec3(0, 0, 0)) << "the design keeps its placement";
}

// Every piece stands on the bed after a break-up, also one that was raised in its body
// (sliced as it lay, it would float).
TEST_F(PrintScreenTest, BreakUpStandsEveryPieceOnTheBed) {
    design().push_back(solids("A", 9, {{{0, 0, 0}, {10, 10, 10}}, {{20, 0, 5}, {30, 10, 15}}}));
    open(false);
    ASSERT_NEAR(box(0)._min.z, 0.0f, 1e-5f);
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    ASSERT_EQ(screen->models().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(box(i)._min.z, 0.0f, 1e-5f) << screen->models()[static_cast<std::size_t>(i)].name;
        EXPECT_NEAR(box(i)._max.z, 10.0f, 1e-4f) << screen->models()[static_cast<std::size_t>(i)].name;
    }
}

TEST_F(PrintScreenTest, BreakUpKeepsUntickedBodiesOutOfTheTask) {
    design().push_back(letter("X", 7, {0, 0, 0}, {20, 10, 10}));
    design().push_back(solids("A", 9, {{{0, 0, 0}, {10, 10, 10}}, {{20, 0, 0}, {30, 10, 8}}}));
    open();
    clickRowBox(2);  // A out of the task
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    ASSERT_EQ(screen->models().size(), 3u);
    MyTreeListView* tree = screen->modelTree();
    EXPECT_EQ(tree->isRowChecked(1), 1);
    EXPECT_EQ(tree->isRowChecked(2), 0) << "A_0";
    EXPECT_EQ(tree->isRowChecked(3), 0) << "A_1";
    EXPECT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{0});
    EXPECT_TRUE(tree->isRootMixed());
    EXPECT_EQ(sprite("A_0"), nullptr) << "not drawn on the bed";
    // Ticking a piece brings it onto the bed; restoring keeps A unticked only while all of
    // its pieces are.
    clickRowBox(3);
    EXPECT_NE(sprite("A_1"), nullptr);
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    EXPECT_EQ(tree->isRowChecked(2), 1);
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    clickRowBox(2);
    clickRowBox(3);
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    ASSERT_EQ(screen->models().size(), 2u);
    EXPECT_EQ(tree->isRowChecked(1), 1);
    EXPECT_EQ(tree->isRowChecked(2), 0);
}

TEST_F(PrintScreenTest, BreakUpSplitsABodyBuiltWithSupportAndSaysTheStripsAreLeftOut) {
    ModelItem a = solids("A", 9, {{{0, 0, 0}, {10, 10, 10}}, {{20, 0, 0}, {30, 10, 8}}});
    a.supportMesh = testkit::makeBox({8, 4, 0}, {22, 6, 0.2f});  // the strip between the pieces
    design().push_back(a);
    design().push_back(letter("X", 7, {40, 0, 0}, {60, 10, 10}));
    open();
    messages.clear();
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    ASSERT_EQ(screen->models().size(), 3u);
    EXPECT_EQ(screen->models()[0].name, "A_0");
    EXPECT_EQ(screen->models()[1].name, "A_1");
    EXPECT_TRUE(screen->models()[0].supportMesh.faces.empty());
    EXPECT_TRUE(screen->models()[1].supportMesh.faces.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], lookupWord("TIP_TIP") + "/" + lookupWordFilled("PRINT_BREAKUP_SUPPORT", {"A"}));
    // Restored, A has its strips again.
    screen->onBreakUpClicked(node("Btn_BreakUp"));
    EXPECT_FALSE(screen->models()[0].supportMesh.faces.empty());
}

TEST_F(PrintScreenTest, WordBoxesAndStrictOverlap) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open(true);
    // The footprint widened by the margins (60 across, 50 deep), whichever way it was turned:
    // 80 x 60 for a 20 x 10 letter.
    const auto corners = screen->wordBox(0)->getRectCorners();
    const Vec3 c = box(0).getCenter();
    const float w = box(0)._max.x - box(0)._min.x, d = box(0)._max.y - box(0)._min.y;
    EXPECT_EQ(std::min(w, d), 10.0f);
    EXPECT_NEAR(std::fabs(corners.second.x - corners.first.x), w + 60.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(corners.second.y - corners.first.y), d + 50.0f, 1e-4f);
    EXPECT_NEAR((corners.first.x + corners.second.x) / 2, c.x, 1e-4f);
    EXPECT_NEAR((corners.first.y + corners.second.y) / 2, c.y, 1e-4f);
    EXPECT_EQ(screen->wordBox(0)->getVertices()[0].color, Color4B(60, 80, 150, 80));
    EXPECT_FALSE(screen->modelsOverlap(0)) << "laid-out boxes share edges at most";
    EXPECT_FALSE(screen->modelsOverlap(1));
    // Side by side exactly: sharing an edge is not an overlap; 0.01 more is.
    ModelItem& b = screen->models()[1];
    const Vec3 toEdge(box(0)._max.x + 60.0f - box(1)._min.x, box(0)._min.y - box(1)._min.y, 0);
    b.translateModelItem(toEdge, false);
    b.mainMesh.boundsValid = false;
    screen->updateWordBox(1, Color4B(60, 80, 150, 80));
    EXPECT_FALSE(screen->modelsOverlap(1));
    b.translateModelItem(Vec3(-0.01f, 0, 0), false);
    b.mainMesh.boundsValid = false;
    screen->updateWordBox(1, Color4B(60, 80, 150, 80));
    EXPECT_TRUE(screen->modelsOverlap(1));
    EXPECT_EQ(screen->wordBox(1)->getVertices()[0].color, Color4B(255, 0, 0, 100));
}

// With one body standing at the back of the bed, a body that needs a place gets the free
// front, and nothing is said of "no room": here the person has put both at the back, one on
// the other, and ticks the second again.
TEST_F(PrintScreenTest, OneBodyAtTheBackLeavesTheFrontToTheNext) {
    for (bool wordForWord : {false, true}) {
        SCOPED_TRACE(wordForWord ? "by letter" : "plate");
        design().clear();
        design().push_back(letter("A", 1, {0, 0, 0}, {40, 60, 10}));
        design().push_back(letter("B", 2, {100, 0, 0}, {140, 60, 10}));
        open(wordForWord);
        ASSERT_TRUE(onBed(0) && onBed(1));
        const float backY = screen->bed()->bedBox()._max.y - 70.0f;  // 600 x 600 bed
        for (int i : {0, 1}) {
            ModelItem& m = screen->models()[static_cast<std::size_t>(i)];
            m.translateModelItem(Vec3(-20.0f - box(i)._min.x, backY - box(i)._min.y, 0), false);
            m.mainMesh.boundsValid = false;
        }
        clickRowBox(2);
        ASSERT_EQ(screen->currentTask().modelIndices, std::vector<std::int32_t>{0});
        messages.clear();
        clickRowBox(2);
        ASSERT_EQ(screen->currentTask().modelIndices.size(), 2u);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_TRUE(onBed(1));
        const AABB a = box(0), b = box(1);
        // On a plate the body at the back stays; word for word the two are laid out afresh.
        if (!wordForWord) {
            EXPECT_EQ(a._min.y, backY) << "the body at the back stays";
            EXPECT_LT(b._max.y, a._min.y) << "the second goes in front of it";
        }
        // Clear of each other by the printer's gaps in x or in y.
        const bool apart = a._max.x + 60.0f <= b._min.x + 0.01f || b._max.x + 60.0f <= a._min.x + 0.01f ||
                           a._max.y + 50.0f <= b._min.y + 0.01f || b._max.y + 50.0f <= a._min.y + 0.01f;
        EXPECT_TRUE(apart) << "A " << a._min.x << ", " << a._min.y << "; B " << b._min.x << ", " << b._min.y;
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
}

TEST_F(PrintScreenTest, LetterLargerThanTheBedIsNeverArranged) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 610, 10}));
    design().push_back(letter("B", 2, {0, 0, 0}, {20, 10, 10}));
    open(true);
    EXPECT_EQ(messages.back(), "Notice/" + lookupWordFilled("WORDFORWORD_ERR_NAMED", {"A", "600 x 600"}));
    const AABB before = box(1);
    screen->checkWordLayout(screen->currentTask().modelIndices);
    EXPECT_EQ(box(1)._min, before._min) << "nothing moves";
}

// ---------------------------------------------------------------- a smaller bed

// Twenty 30 x 40 letters in a row, made for the default 600 x 600 bed. The printer that
// logs in has a 230 x 150 bed: the bodies are laid out again on it; those that cannot be
// placed are named, and the ones the person had unticked stay out.
TEST_F(PrintScreenTest, ANewBedLaysTheBodiesOutAgainAndNamesThoseOffIt) {
    for (bool wordForWord : {true, false}) {
        SCOPED_TRACE(wordForWord ? "by letter" : "plate");
        design().clear();
        for (int i = 0; i < 20; ++i) {
            const float x = 35.0f * static_cast<float>(i);
            design().push_back(letter(StringUtils::format("L%02d", i), i + 1, {x, 0, 0}, {x + 30, 40, 10}));
        }
        messages.clear();
        open(wordForWord);
        clickRowBox(20);  // L19 is taken out of the task by hand
        ASSERT_EQ(screen->currentTask().modelIndices.size(), 19u);
        messages.clear();
        selectPrinter(230, 150);
        EXPECT_EQ(screen->bed()->bedBox()._max.x, 115.0f);
        EXPECT_EQ(screen->modelTree()->isRowChecked(20), 0) << "the unticked row stays unticked";
        EXPECT_EQ(screen->currentTask().modelIndices.size(), 19u);
        std::vector<int> on, off;
        for (std::int32_t i : screen->currentTask().modelIndices) (onBed(i) ? on : off).push_back(i);
        EXPECT_FALSE(on.empty()) << "the layout used the new bed";
        ASSERT_FALSE(off.empty()) << "19 letters with their gaps cannot all fit";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], lookupWord("TIP_TIP") + "/" +
                                   lookupWordFilled("PRINT_BED_NOFIT", {screen->bodyNames(off), "230 x 150"}));
        EXPECT_NE(messages[0].find(screen->models()[static_cast<std::size_t>(off[0])].name), std::string::npos);
        // The same bed again changes nothing and says nothing.
        screen->resizePlatform("230X150X140");
        EXPECT_EQ(messages.size(), 1u);
        Director::getInstance()->replaceScene(Scene::create());
        testkit::stepFrames(2);
    }
}

TEST_F(PrintScreenTest, ALetterLargerThanTheNewBedIsNamed) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("W", 2, {30, 0, 0}, {290, 60, 10}));
    open(true);
    messages.clear();
    selectPrinter(230, 150);
    ASSERT_EQ(messages.size(), 1u) << "one message, not a second one for the bodies off the bed";
    EXPECT_EQ(messages[0], lookupWord("TIP_TIP") + "/" + lookupWordFilled("WORDFORWORD_ERR_NAMED", {"W", "230 x 150"}));
}

// ---------------------------------------------------------------- selection and the tree

TEST_F(PrintScreenTest, ARowSelectsItsBodyAndOnlyOneBodyLooksSelected) {
    design().push_back(letter("A", 1, {0, 0, 0}, {40, 40, 10}));
    design().push_back(letter("B", 2, {300, 0, 0}, {340, 40, 30}));
    design().push_back(letter("C", 3, {400, 0, 0}, {440, 40, 10}));
    open(false);
    clickRowName(2);
    EXPECT_EQ(screen->currentModel(), 1);
    EXPECT_EQ(selectedSprites(), std::vector<std::string>{"B"});
    EXPECT_TRUE(screen->gizmo()->isVisible()) << "move mode: the gizmo comes with the selection";
    EXPECT_EQ(screen->markedTreeButton(), screen->modelTree()->rowButton(2));
    EXPECT_TRUE(node("PanelSize")->isVisible());
    clickRowName(1);
    EXPECT_EQ(screen->currentModel(), 0);
    EXPECT_EQ(selectedSprites(), std::vector<std::string>{"A"});
    // A touch on another body, a row again, then By letter on and a tap on empty space:
    // never more than the current body drawn selected.
    const Vec2 onC = screen->worldToScreen(box(2).getCenter() + Vec3(0, 0, 5));
    testkit::touchBeginView(onC);
    testkit::touchEndView(onC);
    EXPECT_EQ(selectedSprites(), std::vector<std::string>{"C"});
    clickRowName(2);
    EXPECT_EQ(selectedSprites(), std::vector<std::string>{"B"});
    screen->onOneWordClicked(nullptr);
    EXPECT_TRUE(selectedSprites().empty());
    EXPECT_EQ(screen->currentModel(), -1);
    clickRowName(3);
    testkit::touchBeginView(Vec2(5, 5));
    testkit::touchEndView(Vec2(5, 5));
    EXPECT_TRUE(selectedSprites().empty());
    // In rotate mode the row brings the gizmo too; an unticked row only marks its body.
    screen->onRotateClicked(node("Panel_1/BtnRotate"));
    clickRowName(1);
    EXPECT_TRUE(screen->gizmo()->isVisible());
    clickRowBox(2);
    clickRowName(2);
    EXPECT_EQ(screen->currentModel(), 1);
    EXPECT_FALSE(screen->gizmo()->isVisible()) << "an unticked body is not on the bed";
}

// With the move gizmo on a body, pressing Rotate shows the ring at once (it used to appear
// only with the next zoom, which rebuilt the gizmo).
TEST_F(PrintScreenTest, RotateShowsItsRingAtOnce) {
    design().push_back(letter("A", 1, {0, 0, 0}, {40, 40, 10}));
    open(false);
    clickRowName(1);
    ASSERT_TRUE(screen->gizmo()->isVisible());
    screen->onRotateClicked(node("Panel_1/BtnRotate"));
    EXPECT_TRUE(screen->gizmo()->isVisible());
    EXPECT_TRUE(screen->gizmo()->ringNode(0)->isVisible());
    EXPECT_GT(screen->gizmo()->ringNode(0)->getVertexCount(), 0);
}

// Keys typed while a dialog is open on the print screen belong to the dialog: with a body
// selected for Move, no arrow key, Delete, Backspace, Home or End typed into any of its
// dialogs (into a tapped field or into the dialog itself) moves, turns or removes the body.
TEST_F(PrintScreenTest, KeysTypedIntoADialogNeverMoveTheSelectedBody) {
    std::function<Node*(Node*, const std::string&)> descendant = [&](Node* n, const std::string& name) -> Node* {
        for (Node* c : n->getChildren()) {
            if (c->getName() == name) return c;
            if (Node* found = descendant(c, name)) return found;
        }
        return nullptr;
    };
    // Each arrow alone, never with its opposite (a pair would bring the body back), and
    // away from the bed's edges the body stands at.
    const KeyCode keys[] = {KeyCode::KEY_RIGHT_ARROW, KeyCode::KEY_UP_ARROW, KeyCode::KEY_DELETE,
                            KeyCode::KEY_BACKSPACE,   KeyCode::KEY_HOME,     KeyCode::KEY_END};
    const struct {
        const char* what;
        const char* dialog;  // the dialog's name on the screen; "" for none
        const char* field;   // the field tapped before typing; "" for none
    } rows[] = {
        {"Add printer, Name field", "AddPrinterDlg", "TextField_Name"},
        {"Add printer, no field", "AddPrinterDlg", ""},
        {"login, user field", "UserLoginDlg", "TextField_Name"},
        {"login, password field", "UserLoginDlg", "TextField_psw"},
        {"print parameters, file name", "printParaDialog", "TextFieldFileName"},
        {"print parameters, platform temperature", "printParaDialog", "TextFieldPlatform"},
        {"print parameters, no field", "printParaDialog", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        design().clear();
        design().push_back(letter("A", 1, {0, 0, 0}, {40, 40, 10}));
        open(false);
        clickRowName(1);
        ASSERT_TRUE(screen->gizmo()->isVisible());
        const AABB before = box(0);
        const std::string dialogName = row.dialog;
        if (dialogName == "AddPrinterDlg") screen->cloud().onAddPrinterClicked(nullptr);
        if (dialogName == "UserLoginDlg") screen->cloud().onLoginButton(nullptr);
        if (dialogName == "printParaDialog") screen->onPrintClicked(nullptr);
        auto* dlg = dynamic_cast<DialogLayer*>(screen->getChildByName(dialogName));
        ASSERT_NE(dlg, nullptr);
        if (*row.field) {
            auto* f = dynamic_cast<ui::TextField*>(descendant(dlg, row.field));
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(testkit::tapNode(f));
            ASSERT_TRUE(f->isAttachedWithIME());
            testkit::typeText("Shop");
        }
        for (KeyCode key : keys)
            for (int i = 0; i < 100; ++i) testkit::typeKey(key);
        EXPECT_EQ(box(0)._min, before._min);
        EXPECT_EQ(box(0)._max, before._max);
        EXPECT_EQ(screen->models().size(), 1u);
        EXPECT_TRUE(onBed(0));
        IMEDispatcher::getInstance()->detachAll();
        dlg->removeFromParent();
        testkit::resetDirector();
    }
    // The same keys without a dialog reach the body: Right moves it about 5 mm.
    design().clear();
    design().push_back(letter("A", 1, {0, 0, 0}, {40, 40, 10}));
    open(false);
    clickRowName(1);
    const AABB before = box(0);
    for (int i = 0; i < 100; ++i) testkit::typeKey(KeyCode::KEY_RIGHT_ARROW);
    EXPECT_GT(box(0)._min.x, before._min.x + 4.0f);
}

TEST_F(PrintScreenTest, TheModelsHeaderShowsWhetherAllSomeOrNoneAreTicked) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(letter("B", 2, {30, 0, 0}, {50, 10, 10}));
    open();
    MyTreeListView* tree = screen->modelTree();
    ui::Button* root = tree->rowCheckBox(0);
    EXPECT_EQ(root->getTag(), 1);
    EXPECT_FALSE(tree->isRootMixed());
    clickRowBox(1);
    EXPECT_TRUE(tree->isRootMixed());
    EXPECT_EQ(root->getTag(), 0) << "touching a mixed header ticks every row";
    clickRowBox(2);
    EXPECT_FALSE(tree->isRootMixed());
    EXPECT_EQ(root->getTag(), 0);
    clickRowBox(1);
    EXPECT_TRUE(tree->isRootMixed());
    clickRowBox(0);
    EXPECT_FALSE(tree->isRootMixed());
    EXPECT_EQ(root->getTag(), 1);
    EXPECT_EQ(tree->isRowChecked(2), 1);
    EXPECT_EQ(screen->currentTask().modelIndices.size(), 2u);
}

// ---------------------------------------------------------------- lay on face

TEST_F(PrintScreenTest, LayOnFaceShowsTheFaceThatWillGoDownBeforeTheTurn) {
    design().push_back(letter("A", 1, {0, 0, 0}, {40, 30, 10}));
    design().push_back(letter("B", 2, {100, 0, 0}, {140, 30, 20}));
    open(false);
    screen->onFaceClicked(node("Panel_1/BtnFace"));
    const Vec2 onB = screen->worldToScreen(box(1).getCenter() + Vec3(0, 0, 10));
    testkit::mouseMoveTo(testkit::viewToScene(onB));
    EXPECT_EQ(screen->faceDownPreview(), 1);
    DrawNode3D* lines = screen->overlayLineNode();
    EXPECT_TRUE(lines->isVisible());
    // The rim of B's top (the face the half turn puts on the bed): its four edges, just
    // above the top, nothing of A and nothing inside the face.
    ASSERT_EQ(lines->getVertexCount(), 8);
    for (int v = 0; v < lines->getVertexCount(); ++v) {
        const Vec3& p = lines->getVertices()[v].position;
        EXPECT_NEAR(p.z, box(1)._max.z + 0.3f, 1e-4f);
        EXPECT_TRUE(std::fabs(p.x - box(1)._min.x) < 1e-3f || std::fabs(p.x - box(1)._max.x) < 1e-3f);
    }
    testkit::mouseMoveTo(Vec2(5, 5));
    EXPECT_EQ(screen->faceDownPreview(), -1);
    EXPECT_EQ(lines->getVertexCount(), 0);
    // Pressing on a body shows it too; lifting turns it over.
    testkit::touchBeginView(onB);
    EXPECT_EQ(lines->getVertexCount(), 8);
    testkit::touchEndView(onB);
    EXPECT_EQ(screen->models()[1].upright, 0);
    EXPECT_FALSE(lines->isVisible());
    // Other modes show nothing under the pointer.
    screen->onMoveClicked(node("Panel_1/BtnMove"));
    testkit::mouseMoveTo(testkit::viewToScene(onB));
    EXPECT_EQ(lines->getVertexCount(), 0);
}

// ---------------------------------------------------------------- lifecycle

TEST_F(PrintScreenTest, DesignIsTheSameByteForByteAfterASession) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    design().push_back(solids("B", 2, {{{0, 0, 0}, {10, 10, 10}}, {{20, 0, 0}, {30, 10, 8}}}));
    const std::vector<unsigned char> before = writeProjectData(designValue, 1.0f);
    open(true);
    screen->layFaceOnBed(FacePick{0, 2});
    screen->onBreakUpClicked(nullptr);
    screen->onOneWordClicked(nullptr);
    screen->resizePlatform("400*400*100");
    screen->onBreakUpClicked(nullptr);
    screen->layFaceOnBed(FacePick{1, 2});
    screen->commitCurrentTask();
    screen->completeSentTask();
    EXPECT_EQ(writeProjectData(designValue, 1.0f), before);
}

TEST_F(PrintScreenTest, LateWorkAfterTheScreenHasGoneChangesNothing) {
    design().push_back(letter("A", 1, {0, 0, 0}, {20, 10, 10}));
    open();
    int ran = 0;
    screen->postToUi([&ran] { ++ran; });
    testkit::stepFrames(1);
    EXPECT_EQ(ran, 1);
    screen->postToUi([&ran] { ++ran; });
    Director::getInstance()->replaceScene(Scene::create());
    testkit::stepFrames(3);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(design()[0].mainMesh.vertices[0].position, Vec3(0, 0, 0)) << "the design is untouched";
}

}  // namespace
}  // namespace qv
