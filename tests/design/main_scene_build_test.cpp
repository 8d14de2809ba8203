// Building letter bodies from the outlines, and undo and redo of the screen's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builders/letter_build.h"
#include "design/build_reasons.h"
#include "design/main_scene.h"
#include "testkit/design_kit.h"
#include "document/loaders/text_outliner.h"
#include "shell/ui/dialog_layer.h"
#include "design_files_fixture.h"
#include "platform/ui/slider.h"
#include "platform/ui/text_field.h"
#include "shell/view3d/my_sprite3d.h"
#include "testkit/mesh_audit.h"

namespace qv::designtest {
namespace {

// A drawing of closed polylines (millimetres) as an R12 DXF file; the drawing's letters
// are its layers, named here by the polylines' layer numbers.
void writeDxf(const std::string& path, const std::vector<std::vector<Vec2>>& polylines,
              const std::vector<int>& layers = {}) {
    std::ostringstream s;
    s << "0\nSECTION\n2\nENTITIES\n";
    for (std::size_t i = 0; i < polylines.size(); ++i) {
        const int layer = i < layers.size() ? layers[i] : 0;
        s << "0\nPOLYLINE\n8\n" << layer << "\n66\n1\n70\n1\n";
        for (const Vec2& p : polylines[i]) s << "0\nVERTEX\n8\n" << layer << "\n10\n" << p.x << "\n20\n" << p.y << "\n";
        s << "0\nSEQEND\n";
    }
    s << "0\nENDSEC\n0\nEOF\n";
    std::ofstream(path) << s.str();
}

std::vector<Vec2> rect(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Two letters: an "O" (a square with a square hole) and an "I" (a bar).
std::string twoLetterDrawing(const testkit::TempDir& dir) {
    const std::string path = dir.file("oi.dxf");
    writeDxf(path, {rect(0, 0, 30, 40), rect(8, 8, 22, 32), rect(40, 0, 48, 40)}, {0, 0, 1});
    return path;
}

class BuildTest : public DesignFilesTest {};

TEST_F(BuildTest, TwoLettersBuildInEveryProfile) {
    struct Row {
        const char* profileButton;  // null: plain
        int kind;
        const char* topButton;      // null: none
        const char* bottomButton;
    };
    const Row rows[] = {
        {nullptr, kProfilePlain, nullptr, nullptr},
        {nullptr, kProfilePlain, "BtnUpFill", "BtnDownFill"},
        {"BtnSlope", kProfileSlope, nullptr, nullptr},
        {"BtnUpBump", kProfileUpBump, nullptr, nullptr},
        {"BtnSideBumpArc", kProfileSideBumpArc, nullptr, nullptr},
        {"BtnSideBumpTri", kProfileSideBumpTriangle, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.profileButton ? r.profileButton : "plain") + (r.topButton ? " boards" : ""));
        testkit::freshEditor(editor);
        messages.clear();
        open();
        if (r.profileButton) press(std::string("PanelDraw/") + r.profileButton);
        if (r.topButton) press(std::string("PanelDraw/") + r.topButton);
        if (r.bottomButton) press(std::string("PanelDraw/") + r.bottomButton);
        importThrough(twoLetterDrawing(dir));
        ASSERT_EQ(doc()->outlines.size(), 2u);
        const std::size_t steps = history()->stepCount();
        build();

        EXPECT_TRUE(messages.empty()) << messages.front();
        ASSERT_EQ(doc()->models.size(), 2u);
        const BodyParams& p = screen->bodyParams();
        ASSERT_EQ(p.kind, r.kind);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const ModelItem& item = doc()->models[static_cast<std::size_t>(i)];
            EXPECT_EQ(item.id, i);
            EXPECT_EQ(item.name, word("STR_MODE_NAME") + std::to_string(i));
            EXPECT_EQ(item.color, Color4B(0, 133, 210, 255));
            EXPECT_EQ(item.profileKind, r.kind);
            for (int b = 0; b < kLayerBandCount; ++b) {
                const Color4F& want = p.partColours.layerBands.colors[b];
                EXPECT_EQ(item.layerBands.colors[b], Color4F(want.r, want.g, want.b, 1.0f));
                EXPECT_EQ(item.layerBands.tops[b], p.partColours.layerBands.tops[b]);
                EXPECT_EQ(item.layerBands.extruders[b], p.partColours.layerBands.extruders[b]);
            }
            // Some profiles bring a bottom board of their own; the boards chosen here must show.
            EXPECT_EQ(item.bottomBoardOffset, p.downMode == kDownBoard ? p.bottomBoardHeight : 0.0f);
            EXPECT_EQ(item.topBoardOffset,
                      (p.upMode == kUpBoard || p.upMode == kUpArched) ? p.topBoardHeight : 0.0f);
            if (r.topButton) {
                EXPECT_GT(item.topBoardOffset, 0.0f);
            }
            if (r.bottomButton) {
                EXPECT_GT(item.bottomBoardOffset, 0.0f);
            }
            EXPECT_TRUE(hasSprite(item.id));
            // Walls, boards and bumps may be pieces of their own: any number of shells.
            const testkit::MeshAuditResult body = testkit::auditClosedBody(item.mainMesh);
            EXPECT_TRUE(body.ok) << body.message;
            EXPECT_GT(body.volume, 0.0);
            EXPECT_NEAR(body.minZ, 0.0f, 1e-4f);
        }
        EXPECT_EQ(doc()->nextModelNumber, 2);
        // The outlines are consumed and the size controls wait for new ones.
        EXPECT_TRUE(doc()->outlines.empty());
        EXPECT_TRUE(doc()->contours.empty());
        EXPECT_EQ(screen->outlineNode()->getVertexCount(), 0);
        EXPECT_FALSE(enabled("PanelDraw/ButtonExtrude"));
        EXPECT_FALSE(enabled("PanelDraw/Slider_Len"));
        EXPECT_TRUE(screen->isModified());
        // One step: empty outlines, and the meshes of exactly the new bodies.
        ASSERT_EQ(history()->stepCount(), steps + 1);
        const HistoryStep& step = history()->steps().back();
        EXPECT_EQ(step.name, "build");
        ASSERT_TRUE(step.items.has_value());
        EXPECT_EQ(step.items->meshMask, (std::vector<bool>{true, true}));
        ASSERT_TRUE(step.outlines.has_value());
        EXPECT_TRUE(step.outlines->outlines.empty());

        // A second build without new outlines does nothing.
        screen->buildModels(nullptr);
        EXPECT_EQ(history()->stepCount(), steps + 1);
        EXPECT_EQ(doc()->models.size(), 2u);
    }
}

TEST_F(BuildTest, TouchingPiecesBuildWithoutAWarningAndARefusedLetterStays) {
    open();
    // The hole of the "O" touches its outer contour at a corner: joined, built, no message.
    writeDxf(dir.file("touch.dxf"), {rect(0, 0, 30, 40), {{0, 0}, {15, 10}, {10, 20}}});
    importThrough(dir.file("touch.dxf"));
    OutlineSet probe = doc()->outlines;
    ASSERT_TRUE(repairRepeatedVertices(probe));  // the fixture does need the repair
    messages.clear();
    build();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(doc()->models.size(), 1u);

    // A letter of no area fails: the other body is built, the refused letter's outline
    // stays for another try, the user is told, and the step marks the one new body.
    writeDxf(dir.file("flat.dxf"), {rect(0, 0, 30, 40), {{50, 0}, {60, 0}, {70, 0}}}, {0, 1});
    importThrough(dir.file("flat.dxf"));
    ASSERT_EQ(doc()->outlines.size(), 2u);
    build();
    // A drawing's letters have no characters: the letter is named by its place.
    EXPECT_EQ(messages, std::vector<std::string>{word("CTEATE_MODELERR") + "/" +
                                                 lookupWordFilled("BUILDERR_TOOSMALL",
                                                                  {lookupWordFilled("BUILDERR_LETTER_N", {"2"})})});
    EXPECT_EQ(doc()->models.size(), 2u);
    EXPECT_EQ(doc()->outlines.size(), 1u);
    ASSERT_TRUE(history()->steps().back().items.has_value());
    EXPECT_EQ(history()->steps().back().items->meshMask, (std::vector<bool>{false, true}));
}

// A fillet too large for the letters: the message names the fillet radius as what stands in
// the way, and the refused letters' outlines stay on the screen, with their names and the
// size controls, so that a smaller radius builds them with no undo between.
TEST_F(BuildTest, ARefusedFilletKeepsTheOutlinesAndNamesTheRadius) {
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    open();
    press("PanelDraw/BtnUpFiled");
    auto* radius = dynamic_cast<ui::TextField*>(node("PanelDraw/TabUpField/TFUpFiled"));
    ASSERT_NE(radius, nullptr);
    radius->setString("8");
    TextRequest request{font, "OPEN 24h", 142, 0};
    screen->onTextEntered(request);
    const std::vector<std::string> names = editor->letterNames();
    ASSERT_EQ(names.size(), doc()->outlines.size());
    const std::size_t letters = doc()->outlines.size();
    build();
    ASSERT_EQ(screen->bodyParams().upMode, kUpFillet);
    ASSERT_EQ(screen->bodyParams().filletRadius, 8.0f);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("fillet radius smaller"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("wall thinner"), std::string::npos) << messages[0];
    // Every letter that was not built is still there, drawn and named, ready to build again.
    const std::size_t built = doc()->models.size();
    ASSERT_LT(built, letters);
    ASSERT_EQ(doc()->outlines.size(), letters - built);
    EXPECT_EQ(editor->letterNames().size(), letters - built);
    EXPECT_GT(screen->outlineNode()->getVertexCount(), 0);
    EXPECT_FALSE(doc()->contours.empty());
    EXPECT_TRUE(enabled("PanelDraw/ButtonExtrude"));
    EXPECT_TRUE(enabled("PanelDraw/Slider_Len"));

    // The smallest radius builds them.
    messages.clear();
    radius->setString("1");
    build();
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(doc()->models.size(), letters);
    EXPECT_TRUE(doc()->outlines.empty());
    EXPECT_EQ(screen->outlineNode()->getVertexCount(), 0);
    EXPECT_FALSE(enabled("PanelDraw/ButtonExtrude"));
    // Undo goes back step by step: the refused letters, then (when the first build made
    // bodies, and so a step) the whole line.
    undo();
    EXPECT_EQ(doc()->outlines.size(), letters - built);
    EXPECT_EQ(doc()->models.size(), built);
    if (built > 0) {
        undo();
        EXPECT_EQ(doc()->outlines.size(), letters);
    }
}

// A typed line in which one letter cannot be built: the others are built, and the message
// names the letter by its character, says why and what to change. The names hold only for
// the outlines they were typed as.
TEST_F(BuildTest, ARefusedTypedLetterIsNamedWithItsReason) {
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(font)) GTEST_SKIP() << "DejaVu Sans is not installed";
    UserDefault::getInstance()->setIntegerForKey("LANGUAGE", 0);
    open();
    // At 142 points the hyphen's stroke is about 3.7 mm wide, the others' widest strokes
    // wider than 4.2 mm, which walls of 2.1 mm need.
    auto* wall = dynamic_cast<ui::TextField*>(node("PanelDraw/TFWallWidth"));
    ASSERT_NE(wall, nullptr);
    wall->attachWithIME();
    while (!wall->getString().empty()) wall->deleteBackward();
    testkit::typeText("2.1");
    testkit::typeKey(KeyCode::KEY_ENTER);
    wall->detachWithIME();
    TextRequest request{font, "SIGN-26", 142, 0};
    screen->onTextEntered(request);
    ASSERT_EQ(doc()->outlines.size(), 7u);
    build();
    EXPECT_EQ(messages, std::vector<std::string>{
                            "Some letters could not be built./The strokes of \u201c-\u201d are at most 3.6 mm wide; "
                            "this profile needs at least 4.2 mm: make the letters larger or the wall thinner."});
    EXPECT_EQ(doc()->models.size(), 6u);

    // Undone, the typed outlines are back and keep their names; mirrored, they are other
    // outlines and the letter is named by its place.
    messages.clear();
    undo();
    ASSERT_EQ(doc()->outlines.size(), 7u);
    EXPECT_EQ(editor->letterNames(), (std::vector<std::string>{"S", "I", "G", "N", "-", "2", "6"}));
    press("PanelDraw/ButtonMirrorOutline");
    EXPECT_TRUE(editor->letterNames().empty());
    build();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("The strokes of letter 5 are at most"), std::string::npos) << messages[0];
}

TEST_F(BuildTest, NothingToBuildDoesNothing) {
    open();
    const std::size_t steps = history()->stepCount();
    screen->buildModels(nullptr);
    EXPECT_EQ(history()->stepCount(), steps);
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- undo and redo

class UndoTest : public DesignFilesTest {};

TEST_F(UndoTest, ImportBuildAndStlStepsGoBackAndForth) {
    open();
    writeStl(dir.file("box.stl"), boxTriangles(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    importThrough(twoLetterDrawing(dir));  // step 1
    build();                               // step 2
    importThrough(dir.file("box.stl"));    // step 3
    ASSERT_EQ(history()->stepCount(), 4u);

    struct Row {
        const char* action;  // "undo" or "redo"
        std::size_t models;
        std::size_t letters;
        bool undoOn, redoOn, buildOn;
    };
    const Row rows[] = {
        {"undo", 2, 0, true, true, false},   // the STL model goes
        {"undo", 0, 2, true, true, true},    // the bodies go, the outlines come back
        {"undo", 0, 0, false, true, false},  // the empty start
        {"undo", 0, 0, false, true, false},  // nothing before the start
        {"redo", 0, 2, true, true, true},
        {"redo", 2, 0, true, true, false},   // the bodies again, nothing built anew
        {"redo", 3, 0, true, false, false},
        {"redo", 3, 0, true, false, false},  // nothing after the end
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.action) + " -> step " + std::to_string(history()->current()));
        if (std::string(r.action) == "undo") screen->undo(widget("PanelMenu/BtnUndo"));
        else screen->redo(widget("PanelMenu/BtnRedo"));
        EXPECT_EQ(doc()->models.size(), r.models);
        EXPECT_EQ(doc()->outlines.size(), r.letters);
        for (const ModelItem& item : doc()->models) EXPECT_TRUE(hasSprite(item.id)) << item.id;
        EXPECT_EQ(screen->getModelDrawNode()->getChildrenCount(), r.models);
        EXPECT_EQ(screen->outlineNode()->getVertexCount() > 0, r.letters > 0);
        EXPECT_EQ(enabled("PanelMenu/BtnUndo"), r.undoOn);
        EXPECT_EQ(enabled("PanelMenu/BtnRedo"), r.redoOn);
        EXPECT_EQ(enabled("PanelDraw/ButtonExtrude"), r.buildOn);
        EXPECT_EQ(screen->isModified(), r.models > 0 || r.letters > 0);
        EXPECT_EQ(screen->selectedModelIndex(), -1);
        EXPECT_FALSE(screen->gizmo()->isVisible());
    }
    EXPECT_EQ(doc()->nextModelNumber, 3);
}

TEST_F(UndoTest, KeysUndoAndRedoButNotDuringARemoval) {
    open();
    writeStl(dir.file("box.stl"), boxTriangles(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    importThrough(dir.file("box.stl"));  // step 1, the box selected
    testkit::typeKey(KeyCode::KEY_DELETE);
    ASSERT_TRUE(screen->animationBusy());   // the removal animation runs
    EXPECT_EQ(history()->current(), 2);
    testkit::pressKey(KeyCode::KEY_LEFT_CTRL);
    testkit::typeKey(KeyCode::KEY_Z);
    EXPECT_EQ(history()->current(), 2);  // ignored while the box flies off
    testkit::stepFrames(120);
    ASSERT_FALSE(screen->animationBusy());
    testkit::typeKey(KeyCode::KEY_Z);
    EXPECT_EQ(history()->current(), 1);
    ASSERT_EQ(doc()->models.size(), 1u);
    EXPECT_TRUE(hasSprite(doc()->models[0].id));
    testkit::typeKey(KeyCode::KEY_Y);
    testkit::releaseKey(KeyCode::KEY_LEFT_CTRL);
    EXPECT_EQ(history()->current(), 2);
    EXPECT_TRUE(doc()->models.empty());
}

TEST_F(UndoTest, TwentyFiveEditsLeaveTwentyOneSteps) {
    open();
    const std::string drawing = twoLetterDrawing(dir);
    for (int i = 0; i < 25; ++i) importThrough(drawing);
    EXPECT_EQ(history()->stepCount(), 21u);
    int undos = 0;
    while (enabled("PanelMenu/BtnUndo") && undos < 30) {
        undo();
        ++undos;
    }
    EXPECT_EQ(undos, 20);
    EXPECT_EQ(history()->current(), 0);
    undo();
    EXPECT_EQ(history()->current(), 0);
    EXPECT_TRUE(enabled("PanelMenu/BtnRedo"));
}

TEST_F(UndoTest, GizmoEditStepCarriesTheSelectedMeshOnly) {
    open();
    writeStl(dir.file("box.stl"), boxTriangles(Vec3(0, 0, 0), Vec3(10, 10, 10)));
    importThrough(dir.file("box.stl"));
    importThrough(dir.file("box.stl"));
    // The gizmo's drag moved the selected item, then calls the hook once.
    doc()->models[1].translateModelItem(Vec3(30, 0, 0), false);
    doc()->models[1].mainMesh.boundsValid = false;
    screen->recordUndoStep();
    ASSERT_TRUE(history()->steps().back().items.has_value());
    EXPECT_EQ(history()->steps().back().items->meshMask, (std::vector<bool>{false, true}));
    undo();
    EXPECT_NEAR(doc()->models[1].mainMesh.getMeshBounds()._min.x, -5.0f, 1e-5f);
    EXPECT_TRUE(hasSprite(doc()->models[1].id));
    redo();
    EXPECT_NEAR(doc()->models[1].mainMesh.getMeshBounds()._min.x, 25.0f, 1e-5f);
}

}  // namespace
}  // namespace qv::designtest
