// Projects (new, open, save) and the import of drawings and STL models, driven through the
// screen's buttons with scripted file dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <regex>

#include "design/main_scene.h"
#include "design/save_question.h"
#include "testkit/design_kit.h"
#include "design_files_fixture.h"
#include "document/project_file.h"
#include "geometry/polygon_ops.h"
#include "platform/base/worker_threads.h"
#include "platform/log.h"
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "testkit/large_stl.h"
#include "testkit/view3d_scene.h"

namespace qv::designtest {
namespace {

const std::string kDxfFixtures = std::string(QV_SOURCE_DIR) + "/tests/document/data/dxf/";
const std::string kCorpus = std::string(QV_CORPUS_DIR) + "/cdr/";

float fieldValue(MainScene* s, const char* name) {
    auto* f = dynamic_cast<ui::TextField*>(s->drawPanel()->getChildByName(name));
    return f ? std::stof(f->getString()) : -1.0f;
}

// ---------------------------------------------------------------- drawings

TEST_F(DesignFilesTest, DrawingImportFillsOutlinesFieldsAndOneUndoStep) {
    struct Row {
        std::string path;
        float width, height, tolerance;  // the drawing's extent in mm
    };
    // The CorelDRAW extent comes from the corpus notes (an independent renderer's page).
    const Row rows[] = {{kDxfFixtures + "r12_polyline.dxf", 20.0f, 20.0f, 0.001f},
                        {kDxfFixtures + "layers.dxf", 100.0f, 10.0f, 0.02f},  // flattened circles
                        {kCorpus + "probe.cdr", 106.271f, 94.783f, 0.01f}};
    open();
    std::size_t steps = history()->stepCount();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        if (!std::filesystem::exists(r.path)) {
            std::cout << "skipped (outside corpus absent): " << r.path << "\n";
            continue;
        }
        importThrough(r.path);
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_FALSE(doc()->outlines.empty());
        EXPECT_FALSE(doc()->contours.empty());
        EXPECT_EQ(screen->importPath(), r.path);
        EXPECT_NEAR(fieldValue(screen, "TFLength"), r.width, r.tolerance);
        EXPECT_NEAR(fieldValue(screen, "TFWidth"), r.height, r.tolerance);
        EXPECT_FLOAT_EQ(screen->sizeScale(), 1.0f);
        EXPECT_EQ(dynamic_cast<ui::Slider*>(node("PanelDraw/Slider_Len"))->getPercent(), 50);
        for (const char* b : {"PanelDraw/ButtonExtrude", "PanelDraw/ButtonMirrorOutline", "PanelDraw/Slider_Len"})
            EXPECT_TRUE(enabled(b)) << b;
        EXPECT_TRUE(screen->isModified());
        EXPECT_GT(screen->outlineNode()->getVertexCount(), 0);
        // One step: the outlines and all items, no meshes.
        EXPECT_EQ(history()->stepCount(), ++steps);
        const HistoryStep& step = history()->steps().back();
        EXPECT_EQ(step.name, "import");
        ASSERT_TRUE(step.outlines.has_value());
        EXPECT_EQ(step.outlines->outlines, doc()->outlines);
        ASSERT_TRUE(step.items.has_value());
        EXPECT_TRUE(enabled("PanelMenu/BtnUndo"));
        EXPECT_FALSE(enabled("PanelMenu/BtnRedo"));
    }
}

TEST_F(DesignFilesTest, FailedDrawingImportKeepsTheDesignAndSaysSo) {
    open();
    importThrough(kDxfFixtures + "r12_polyline.dxf");
    const OutlineSet outlines = doc()->outlines;
    const std::size_t steps = history()->stepCount();
    const int shown = screen->outlineNode()->getVertexCount();
    std::ofstream(dir.file("garbage.nc")) << "\x01\x02 not a program";
    std::vector<std::string> failing = {kDxfFixtures + "empty.dxf", dir.file("missing.dxf"), dir.file("garbage.nc")};
    std::vector<std::string> onlyText;
    for (const char* name : {"test1.cdr", "test2.cdr"}) {
        if (std::filesystem::exists(kCorpus + name)) {
            failing.push_back(kCorpus + name);
            onlyText.push_back(kCorpus + name);
        } else {
            std::cout << "skipped (outside corpus absent): " << kCorpus + name << "\n";
        }
    }
    for (const std::string& path : failing) {
        SCOPED_TRACE(path);
        messages.clear();
        importThrough(path);
        // A drawing of text alone says that its text is not outlines.
        const bool text = std::find(onlyText.begin(), onlyText.end(), path) != onlyText.end();
        EXPECT_EQ(messages, std::vector<std::string>{message("TIP_WARNING", text ? "IMPORT_ONLYTEXT" : "IMPORT_CONTOURLINEERR")});
        EXPECT_EQ(doc()->outlines, outlines);
        EXPECT_EQ(history()->stepCount(), steps);
        EXPECT_EQ(screen->outlineNode()->getVertexCount(), shown);
        EXPECT_TRUE(enabled("PanelDraw/ButtonExtrude"));
    }
    // Another extension, and a cancelled dialog: nothing at all.
    messages.clear();
    importThrough(dir.file("notes.txt"));
    dialogs->cancelNext();
    press("PanelInput/ButtonImport");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(history()->stepCount(), steps);
}

TEST_F(DesignFilesTest, ImportDialogOffersTheDrawingAndModelTypes) {
    open();
    dialogs->cancelNext();
    press("PanelInput/ButtonImport");
    ASSERT_EQ(dialogs->requests().size(), 1u);
    const FileDialogRequest& r = dialogs->requests()[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, word("FILEDLG_IMPORT"));
    ASSERT_EQ(r.filters.size(), 5u);
    EXPECT_EQ(r.filters[0].patterns, (std::vector<std::string>{"*.cdr", "*.stl", "*.nc", "*.dxf"}));
    EXPECT_EQ(r.filters[4].label, "DXF File(*.dxf)");
}

// ---------------------------------------------------------------- STL models

// The screen works on the editor it is handed: an import and its undo land in that
// editor's design, and another editor is left alone.
class HandedEditorTest : public DesignFilesTest {
protected:
    // A member, so that it outlives the screen (the director lets it go in TearDown).
    DesignEditor handed;
};

TEST_F(HandedEditorTest, ImportAndUndoChangeTheHandedEditorOnly) {
    Scene* scene = Scene::create();
    screen = MainScene::create(handed, {});
    ASSERT_NE(screen, nullptr);
    scene->addChild(screen);
    testkit::runScene(scene);
    EXPECT_EQ(&screen->modelItems(), static_cast<std::vector<ModelItem>*>(&handed.liveItems()));

    writeStl(dir.file("box.stl"), boxTriangles(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    importThrough(dir.file("box.stl"));
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(handed.design().models.size(), 1u);
    EXPECT_EQ(handed.design().nextModelNumber, 1);
    EXPECT_TRUE(doc()->models.empty());
    EXPECT_EQ(doc()->nextModelNumber, 0);

    screen->undo(nullptr);
    EXPECT_TRUE(handed.design().models.empty());
    screen->redo(nullptr);
    EXPECT_EQ(handed.design().models.size(), 1u);
    EXPECT_TRUE(doc()->models.empty());

    // The work and the name stay in the handed editor when the screen goes.
    testkit::resetDirector();
    EXPECT_TRUE(handed.hasUnsavedWork());
    EXPECT_FALSE(handed.session().designName.empty());
    EXPECT_TRUE(editor->session().designName.empty());
    EXPECT_FALSE(editor->modified());
}

TEST_F(DesignFilesTest, StlModelIsPlacedOnTheBedSelectedAndRecorded) {
    open();
    writeStl(dir.file("first.stl"), boxTriangles(Vec3(10, 20, -5), Vec3(30, 50, 15)));
    // An upper-case extension counts: the extension is compared in lower case.
    writeStl(dir.file("SECOND.STL"), boxTriangles(Vec3(-100, -100, 7), Vec3(-90, -60, 9)));

    importThrough(dir.file("first.stl"));
    importThrough(dir.file("SECOND.STL"));
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(doc()->models.size(), 2u);
    struct Expect {
        float sx, sy, sz;
    };
    const Expect sizes[] = {{20, 30, 20}, {10, 40, 2}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ModelItem& item = doc()->models[i];
        // Measured from the vertices, not from the mesh's cached box.
        Vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (const MeshVertex& v : item.mainMesh.vertices) {
            lo = Vec3(std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z));
            hi = Vec3(std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z));
        }
        EXPECT_NEAR(lo.z, 0.0f, 1e-5f);
        EXPECT_NEAR((lo.x + hi.x) / 2, 0.0f, 1e-5f);
        EXPECT_NEAR((lo.y + hi.y) / 2, 0.0f, 1e-5f);
        EXPECT_NEAR(hi.z - lo.z, sizes[i].sz, 1e-5f);
        EXPECT_NEAR(hi.x - lo.x, sizes[i].sx, 1e-5f);
        EXPECT_EQ(item.id, static_cast<int>(i));
        EXPECT_EQ(item.name, word("STR_MODE_NAME") + std::to_string(i));
        EXPECT_EQ(item.color, Color4B(0, 133, 210, 255));
        EXPECT_TRUE(hasSprite(item.id));
    }
    EXPECT_EQ(doc()->nextModelNumber, 2);
    // The selection, the mode and the gizmo went to the newest model.
    EXPECT_EQ(screen->selectedModelIndex(), 1);
    EXPECT_TRUE(screen->getModelDrawNode()->getModelSprite(1)->isSelected());
    EXPECT_FALSE(screen->getModelDrawNode()->getModelSprite(0)->isSelected());
    EXPECT_EQ(screen->interactionMode(), MainScene::kModeMove);
    EXPECT_EQ(screen->highlightedTransformButton(), widget("PanelMenu/BtnTransMove"));
    ASSERT_TRUE(screen->gizmo()->isVisible());
    EXPECT_EQ(screen->gizmo()->getGizmoType(), 0);  // moves on the ground only
    EXPECT_EQ(screen->gizmo()->getModelIndex(), 1);
    const Vec3 gizmoAt = screen->gizmo()->getCentre();
    EXPECT_NEAR(gizmoAt.x, 0.0f, 1e-5f);
    EXPECT_NEAR(gizmoAt.y, 0.0f, 1e-5f);
    EXPECT_NEAR(gizmoAt.z, 1.0f, 1e-5f);  // half of the second model's 2 mm height
    // Its step carries the new model's meshes only.
    ASSERT_TRUE(history()->steps().back().items.has_value());
    EXPECT_EQ(history()->steps().back().items->meshMask, (std::vector<bool>{false, true}));
    EXPECT_TRUE(screen->isModified());
}

TEST_F(DesignFilesTest, UnreadableStlIsReportedAndChangesNothing) {
    open();
    std::ofstream(dir.file("broken.stl")) << "solid x\n facet normal 0 0 1\n outer loop\n vertex 0 0";
    const std::size_t steps = history()->stepCount();
    importThrough(dir.file("broken.stl"));
    importThrough(dir.file("absent.stl"));
    EXPECT_EQ(messages, std::vector<std::string>(2, message("TIP_WARNING", "IMPORT_STLERR")));
    EXPECT_TRUE(doc()->models.empty());
    EXPECT_EQ(history()->stepCount(), steps);
}

// An STL import that would add nothing, or more than a design takes, is refused with its
// reason and adds nothing; the file is read off the interface thread, which keeps drawing
// frames with the busy notice up while it reads.
TEST_F(DesignFilesTest, EmptyAndOversizedStlAreRefusedWhileTheInterfaceStaysFree) {
    open();
    // Every triangle has two corners at one position.
    writeStl(dir.file("flat.stl"), {{Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)},
                                    {Vec3(2, 2, 2), Vec3(3, 3, 3), Vec3(2, 2, 2)}});
    // One triangle over the limit, in the smallest ASCII form (about 86 MB).
    {
        std::ofstream out(dir.file("over.stl"), std::ios::binary);
        out << "solid big\n";
        const std::string one = "facet normal 0 0 0 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet\n";
        std::string block;
        for (int i = 0; i < 1000; ++i) block += one;
        for (int i = 0; i < 1000; ++i) out << block;
        out << one << "endsolid big\n";
    }
    const std::size_t steps = history()->stepCount();
    const struct {
        const char* file;
        const char* word;
    } rows[] = {{"flat.stl", "IMPORT_STL_NOFACES"}, {"over.stl", "IMPORT_STL_TOOBIG"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        messages.clear();
        dialogs->chooseNext(dir.file(r.file));
        press("PanelInput/ButtonImport");
        // The press came back with the file still being read: the notice shows it.
        ASSERT_TRUE(screen->importBusy());
        EXPECT_NE(screen->getChildByName(MainScene::kImportBusyName), nullptr);
        // Import again while it reads: nothing (the file dialog is not even asked).
        const std::size_t asked = dialogs->requests().size();
        press("PanelInput/ButtonImport");
        EXPECT_EQ(dialogs->requests().size(), asked);
        waitForImport();
        EXPECT_EQ(messages, std::vector<std::string>{message("TIP_WARNING", r.word)});
        EXPECT_TRUE(doc()->models.empty());
        EXPECT_FALSE(hasSprite(0));
        EXPECT_EQ(history()->stepCount(), steps);
        EXPECT_FALSE(screen->isModified());
    }
}

// A large model still being read when the screen goes (another screen, or the program's
// exit): the reading stops instead of running on, and nothing of it reaches any screen. At
// the exit the worker has ended when the director's reset returns.
TEST_F(DesignFilesTest, ALargeReadStopsWhenTheScreenGoes) {
    // 200,000 triangles (10 MB): far longer to read than the steps below take.
    const std::string model = dir.file("large.stl");
    ASSERT_GT(testkit::writeTorusStl(model, 200, 500), 0u);
    std::vector<std::string> log;
    std::mutex logMutex;
    setLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(line);
    });
    struct SinkBack {
        ~SinkBack() { setLogSink(nullptr); }
    } sinkBack;
    WorkerThreads* workers = Director::getInstance()->getWorkerThreads();
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "the program exits" : "another screen comes");
        testkit::freshEditor(editor);
        open();
        {
            std::lock_guard<std::mutex> lock(logMutex);
            log.clear();
        }
        messages.clear();
        dialogs->chooseNext(model);
        press("PanelInput/ButtonImport");
        ASSERT_TRUE(screen->importBusy());
        screen = nullptr;
        if (exit) {
            testkit::resetDirector();
        } else {
            Director::getInstance()->replaceScene(Scene::create());
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (workers->running() > 0 && std::chrono::steady_clock::now() < until) {
                testkit::stepFrames(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        EXPECT_EQ(workers->running(), 0u);
        testkit::stepFrames(2);
        std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_NE(std::find(log.begin(), log.end(), "design screen: the import of large.stl was stopped"), log.end());
        EXPECT_TRUE(doc()->models.empty());
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(DesignFilesTest, FaceLimitAcceptsAMillionFacesAndRefusesOneMore) {
    writeStl(dir.file("1000.stl"), stripTriangles(1000));
    auto t1001 = stripTriangles(1000);
    t1001.push_back({Vec3(0, 0, 5), Vec3(1, 0, 5), Vec3(0, 1, 5)});
    writeStl(dir.file("1001.stl"), t1001);
    struct Row {
        const char* file;
        bool accepted;
    };
    for (const Row& r : {Row{"1000.stl", true}, Row{"1001.stl", false}}) {
        SCOPED_TRACE(r.file);
        testkit::freshEditor(editor);
        open();
        // A design of 999,000 faces (a face list only; it is never drawn).
        ModelItem big;
        big.id = 0;
        big.mainMesh.faces.resize(999000);
        doc()->models.push_back(big);
        doc()->nextModelNumber = 1;
        const std::size_t steps = history()->stepCount();

        importThrough(dir.file(r.file));
        EXPECT_EQ(doc()->models.size(), r.accepted ? 2u : 1u);
        EXPECT_EQ(history()->stepCount(), r.accepted ? steps + 1 : steps);
        EXPECT_EQ(dialogNamed("faceLimit") != nullptr, !r.accepted);
        if (!r.accepted) {
            EXPECT_EQ(doc()->nextModelNumber, 1);
            EXPECT_EQ(editor->faceCount(), 999000u);
        }
        doc()->models.clear();  // the big face list is not a mesh the next screen could draw
    }
}

// ---------------------------------------------------------------- new, open, save

class ProjectFilesTest : public DesignFilesTest {
protected:
    // Shows the More panel on screen so its buttons can be tapped.
    void pressMore(const char* button) {
        Node* more = node("PanelMore");
        ASSERT_NE(more, nullptr);
        more->setVisible(true);
        const Size visible = Director::getInstance()->getVisibleSize();
        more->setPosition(Vec2(visible.width - more->getContentSize().width, visible.height - 60.0f));
        press(std::string("PanelMore/") + button);
    }
    // A design with three boxes of the given ids, marked as changed.
    void makeDesign(const std::vector<int>& ids) {
        for (int id : ids) {
            ModelItem item = testkit::boxModelItem(Vec3(id * 20.0f, 0, 0), Vec3(id * 20.0f + 10, 10, 10));
            item.id = id;
            item.name = "Model" + std::to_string(id);
            doc()->models.push_back(item);
            screen->getModelDrawNode()->addModel(item);
        }
        screen->recordUndoStep();  // as a drag would
    }
};

TEST_F(ProjectFilesTest, NewProjectStartsEmptyWithAFreshNameAndView) {
    open();
    makeDesign({0, 1});
    doc()->models.clear();  // modified, but nothing in it: no question
    screen->recordUndoStep();
    pressMore("BtnNew");
    EXPECT_EQ(dialogNamed("saveQuestion"), nullptr);
    EXPECT_TRUE(dialogs->requests().empty());
    EXPECT_TRUE(std::regex_match(screen->projectName(), std::regex(R"(^\d{8}_\d{4,5}$)"))) << screen->projectName();
    EXPECT_EQ(editor->session().designName, screen->projectName());
    EXPECT_EQ(doc()->nextModelNumber, 0);
    EXPECT_EQ(history()->stepCount(), 1u);
    EXPECT_FALSE(screen->isModified());
    EXPECT_FLOAT_EQ(screen->getCameraDistance(), 350.0f);
    EXPECT_EQ(screen->lookAtOffset(), Vec3(0, 50, 0));
    const Quaternion expected = Quaternion(Vec3(0, 0, 1), 0.7853982f) * Quaternion(Vec3(1, 0, 0), 1.0471976f);
    EXPECT_NEAR(screen->targetRotation().x, expected.x, 1e-6f);
    EXPECT_NEAR(screen->targetRotation().w, expected.w, 1e-6f);
    // Undo right after a new project does nothing.
    EXPECT_FALSE(enabled("PanelMenu/BtnUndo"));
    screen->undo(widget("PanelMenu/BtnUndo"));
    EXPECT_EQ(history()->current(), 0);
}

TEST_F(ProjectFilesTest, SaveQuestionAnswers) {
    struct Row {
        const char* name;
        int answer;
        bool saveDialogChooses;   // when a save dialog is shown: a name (else cancel)
        bool saveDialogShown;
        bool designDropped;
    };
    const Row rows[] = {
        {"save first, saved", int(SaveAnswer::SaveFirst), true, true, true},
        {"save first, save dialog cancelled", int(SaveAnswer::SaveFirst), false, true, false},
        {"don't save", int(SaveAnswer::Discard), false, false, true},
        {"cancel", int(SaveAnswer::KeepEditing), false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testkit::freshEditor(editor);
        open();
        makeDesign({0, 1});
        const std::size_t requestsBefore = dialogs->requests().size();
        const std::string target = dir.file(std::string("answer") + std::to_string(r.answer) + (r.saveDialogChooses ? "s" : "c"));
        if (r.saveDialogChooses) dialogs->chooseNext(target);
        else if (r.saveDialogShown) dialogs->cancelNext();
        pressMore("BtnNew");
        ASSERT_NE(dialogNamed("saveQuestion"), nullptr);
        answer(r.answer);
        EXPECT_EQ(dialogNamed("saveQuestion"), nullptr);
        EXPECT_EQ(dialogs->requests().size() - requestsBefore, r.saveDialogShown ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(target + ".qvp"), r.saveDialogChooses);
        EXPECT_EQ(doc()->models.empty(), r.designDropped);
        EXPECT_EQ(screen->isModified(), !r.designDropped);
    }
}

TEST_F(ProjectFilesTest, ClosingTheWindowAsksLikeNew) {
    struct Row {
        const char* name;
        bool bodies, outlines;  // what the modified design holds
        int answer;             // -1: no question expected
        bool saveDialogChooses;
        bool ends;
    };
    const Row rows[] = {
        {"nothing to lose", false, false, -1, false, true},
        {"unbuilt outlines, don't save", false, true, int(SaveAnswer::Discard), false, true},
        {"bodies, cancel", true, false, int(SaveAnswer::KeepEditing), false, false},
        {"bodies, save first, saved", true, false, int(SaveAnswer::SaveFirst), true, true},
        {"bodies, save first, save dialog cancelled", true, false, int(SaveAnswer::SaveFirst), false, false},
    };
    int rowNumber = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++rowNumber;
        testkit::freshEditor(editor);
        open();
        if (r.bodies) makeDesign({0});
        if (r.outlines) {
            doc()->contours = {{{0, 0}, {10, 0}, {10, 10}}};
            doc()->outlines = {LetterGroup{IntPath{{0, 0}, {10000, 0}, {10000, 10000}}}};
        }
        screen->recordUndoStep();
        // The program's close guard (its wiring installs the same one on every screen).
        Director::getInstance()->setCloseGuard([this] { return allowCloseOrAsk(*editor); });
        const std::string target = dir.file("closing" + std::to_string(rowNumber));
        if (r.saveDialogChooses) dialogs->chooseNext(target);
        else if (r.answer == int(SaveAnswer::SaveFirst)) dialogs->cancelNext();

        Director* director = Director::getInstance();
        const bool closesAtOnce = director->requestClose();
        EXPECT_EQ(closesAtOnce, r.answer < 0);
        if (r.answer >= 0) {
            ASSERT_NE(dialogNamed("saveQuestion"), nullptr);
            EXPECT_FALSE(director->requestClose()) << "pressed again while it asks";
            answer(r.answer);
            EXPECT_EQ(dialogNamed("saveQuestion"), nullptr);
            testkit::stepFrames(1);
            EXPECT_EQ(director->hasEnded(), r.ends);
            EXPECT_EQ(std::filesystem::exists(target + ".qvp"), r.saveDialogChooses);
        }
        testkit::resetDirector();
    }
}

// Saved, one step undone and another change made in its place: the saved step is cut from
// the history with the redo tail, so closing the window still asks.
TEST_F(ProjectFilesTest, ClosingAfterAChangeInPlaceOfTheSavedStepAsks) {
    open();
    makeDesign({0});
    makeDesign({1});
    dialogs->chooseNext(dir.file("sign"));
    pressMore("BtnSave");
    ASSERT_FALSE(screen->isModified());
    undo();
    ASSERT_EQ(doc()->models.size(), 1u);
    makeDesign({2});
    Director::getInstance()->setCloseGuard([this] { return allowCloseOrAsk(*editor); });
    Director* director = Director::getInstance();
    EXPECT_FALSE(director->requestClose());
    ASSERT_NE(dialogNamed("saveQuestion"), nullptr);
    answer(int(SaveAnswer::KeepEditing));
    testkit::stepFrames(1);
    EXPECT_FALSE(director->hasEnded());
    testkit::resetDirector();
}

// Where the camera is and where it looks.
struct SeenView {
    Vec3 eye;
    Vec3 direction;
};

// Undoing back to a design's first step brings back the view it was first shown in: at
// the program's start, after New and after Open, whatever the person did to the view since.
TEST_F(ProjectFilesTest, UndoToTheFirstStepBringsTheFirstViewBack) {
    const std::string project = dir.file("box.qvp");
    {
        Design boxes;
        boxes.models.push_back(testkit::boxModelItem(Vec3(0, 0, 0), Vec3(10, 10, 10)));
        DesignEditor other;
        other.startFrom(std::move(boxes));
        ASSERT_TRUE(other.save(project));
    }
    open();
    testkit::stepFrames(20);  // the entry animation ends on the first view
    const auto seen = [this] { return SeenView{screen->viewMatrix().transformPoint(Vec3()), screen->viewDirection()}; };
    const SeenView first = seen();

    struct Row {
        const char* name;
        std::function<void()> start;
    };
    const Row rows[] = {
        {"program start", [] {}},
        {"new", [this] { pressMore("BtnNew"); }},
        {"open",
         [this, &project] {
             dialogs->chooseNext(project);
             pressMore("BtnOpen");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.start();
        ASSERT_EQ(dialogNamed("saveQuestion"), nullptr);
        // Turned, zoomed and panned as a person would, then a change.
        testkit::touchBeginView(Vec2(500, 300));
        testkit::touchMoveView(Vec2(650, 380));
        testkit::touchEndView(Vec2(650, 380));
        testkit::mouseScroll(4);
        testkit::mouseDown(EventMouse::MouseButton::BUTTON_RIGHT, testkit::viewToScene(Vec2(500, 300)));
        testkit::mouseMoveTo(testkit::viewToScene(Vec2(540, 330)));
        testkit::mouseUp(EventMouse::MouseButton::BUTTON_RIGHT, testkit::viewToScene(Vec2(540, 330)));
        ASSERT_GT(seen().eye.distance(first.eye), 1.0f);
        ASSERT_GT(seen().direction.distance(first.direction), 0.01f);
        makeDesign({7});
        undo();
        EXPECT_FALSE(enabled("PanelMenu/BtnUndo"));
        const SeenView back = seen();
        EXPECT_NEAR(back.eye.distance(first.eye), 0.0f, 1e-3f);
        EXPECT_NEAR(back.direction.distance(first.direction), 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(screen->getCameraDistance(), 350.0f);
        EXPECT_EQ(screen->lookAtOffset(), Vec3(0, 50, 0));
        // Redo goes forward in the design and leaves the view where it is.
        redo();
        EXPECT_NEAR(seen().eye.distance(first.eye), 0.0f, 1e-3f);
        undo();
    }
}

// Opening a project starts its history with the opened design: Ctrl+Z right after Open
// leaves the design as it was read, with nothing unsaved, and so does Ctrl+Y; after a change,
// Ctrl+Z comes back to the opened design.
TEST_F(ProjectFilesTest, UndoRightAfterOpenKeepsTheOpenedDesign) {
    open();
    makeDesign({0, 3});
    dialogs->chooseNext(dir.file("sign"));
    pressMore("BtnSave");
    pressMore("BtnNew");
    ASSERT_TRUE(doc()->models.empty());
    dialogs->chooseNext(dir.file("sign.qvp"));
    pressMore("BtnOpen");
    ASSERT_TRUE(messages.empty());
    ASSERT_EQ(doc()->models.size(), 2u);
    const auto withCtrl = [](KeyCode key) {
        testkit::pressKey(KeyCode::KEY_LEFT_CTRL);
        testkit::typeKey(key);
        testkit::releaseKey(KeyCode::KEY_LEFT_CTRL);
    };
    const auto expectOpenedDesign = [this] {
        EXPECT_EQ(doc()->models.size(), 2u);
        EXPECT_TRUE(hasSprite(0));
        EXPECT_TRUE(hasSprite(3));
        EXPECT_FALSE(screen->isModified());
        EXPECT_FALSE(editor->hasUnsavedWork());
        EXPECT_FALSE(enabled("PanelMenu/BtnUndo"));
    };
    for (KeyCode key : {KeyCode::KEY_Z, KeyCode::KEY_Y, KeyCode::KEY_Z}) {
        SCOPED_TRACE(key == KeyCode::KEY_Z ? "Ctrl+Z" : "Ctrl+Y");
        withCtrl(key);
        expectOpenedDesign();
        EXPECT_FALSE(enabled("PanelMenu/BtnRedo"));
    }
    makeDesign({7});
    ASSERT_TRUE(screen->isModified());
    withCtrl(KeyCode::KEY_Z);
    EXPECT_FALSE(hasSprite(7));
    expectOpenedDesign();
    EXPECT_TRUE(enabled("PanelMenu/BtnRedo")) << "the change can be made again";
}

TEST_F(ProjectFilesTest, SaveAndOpenRoundTripWithNextIdAndHistory) {
    open();
    makeDesign({0, 3, 7});
    // "plate" and "plate.qvp" both write plate.qvp.
    for (const char* chosen : {"plate", "plate.qvp"}) {
        std::filesystem::remove(dir.file("plate.qvp"));
        dialogs->chooseNext(dir.file(chosen));
        screen->recordUndoStep();
        pressMore("BtnSave");
        EXPECT_TRUE(std::filesystem::exists(dir.file("plate.qvp"))) << chosen;
        EXPECT_FALSE(std::filesystem::exists(dir.file("plate.qvp.qvp"))) << chosen;
        EXPECT_FALSE(screen->isModified());
    }
    const FileDialogRequest& save = dialogs->requests().back();
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, word("FILEDLG_SAVE"));

    // Open it into a fresh screen state.
    std::filesystem::copy_file(dir.file("plate.qvp"), dir.file("shop sign.qvp"));
    dialogs->chooseNext(dir.file("shop sign.qvp"));
    pressMore("BtnOpen");
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(doc()->models.size(), 3u);
    for (int i : {0, 1, 2}) EXPECT_TRUE(hasSprite(doc()->models[static_cast<std::size_t>(i)].id));
    EXPECT_EQ(doc()->nextModelNumber, 8);
    EXPECT_EQ(screen->projectName(), "shop sign");
    EXPECT_EQ(editor->session().designName, "shop sign");
    EXPECT_FALSE(screen->isModified());
    EXPECT_FLOAT_EQ(screen->sizeScale(), 1.0f);

    // The opened design is the first step of its history.
    EXPECT_EQ(history()->stepCount(), 1u);

    // The next body takes id 8.
    writeStl(dir.file("next.stl"), boxTriangles(Vec3(0, 0, 0), Vec3(5, 5, 5)));
    importThrough(dir.file("next.stl"));
    EXPECT_EQ(doc()->models.back().id, 8);
}

TEST_F(ProjectFilesTest, OpenTakesTheChosenFileAsIsAndReportsAFailure) {
    open();
    makeDesign({0});
    dialogs->chooseNext(dir.file("keep.qvp"));
    pressMore("BtnSave");
    // A project file without the extension opens itself, not a ".qvp" neighbour.
    std::filesystem::copy_file(dir.file("keep.qvp"), dir.file("noext"));
    dialogs->chooseNext(dir.file("noext"));
    pressMore("BtnOpen");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(doc()->models.size(), 1u);
    EXPECT_EQ(screen->projectName(), "noext");

    // Short and unreadable paths: a message, then whatever the document holds is shown.
    for (const std::string& bad : {std::string("ab"), dir.file("broken.qvp")}) {
        SCOPED_TRACE(bad);
        std::ofstream(dir.file("broken.qvp")) << "Quorvel V1012 but nothing after";
        messages.clear();
        dialogs->chooseNext(bad);
        pressMore("BtnOpen");
        EXPECT_EQ(messages, std::vector<std::string>{message("TIP_WARNING", "TIP_OPENFAIL")});
        EXPECT_TRUE(doc()->models.empty());
        EXPECT_EQ(history()->stepCount(), 1u);
    }
}

TEST_F(ProjectFilesTest, AFailedSaveIsReportedAndKeepsTheChangedFlag) {
    open();
    makeDesign({0});
    dialogs->chooseNext(dir.file("no such folder/plate"));
    pressMore("BtnSave");
    EXPECT_EQ(messages, std::vector<std::string>{message("TIP_WARNING", "TIP_SAVEFAIL")});
    EXPECT_TRUE(screen->isModified());

    // Saving first before opening: a failed save keeps the design and opens nothing.
    dialogs->chooseNext(dir.file("other.qvp"));
    dialogs->chooseNext(dir.file("no such folder/again"));
    pressMore("BtnOpen");
    answer(int(SaveAnswer::SaveFirst));
    EXPECT_EQ(doc()->models.size(), 1u);
    EXPECT_TRUE(screen->isModified());
    // And nothing was written beside the file that was to be opened.
    EXPECT_FALSE(std::filesystem::exists(dir.file(screen->projectName() + ".qvp")));
}

}  // namespace
}  // namespace qv::designtest
