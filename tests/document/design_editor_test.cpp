// The design editor without a screen: every command is one named step, says what changed,
// and "unsaved work" is the editor's one answer.
#include "document/design_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/project_file.h"
#include "document_fixture.h"
#include "testkit/mesh_audit.h"

namespace qv::doctest {
namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

IntPath square(float x0, float y0, float w, float h) {
    const auto u = [](float mm) { return static_cast<ClipperLibX::cInt>(mm * 1000.0f); };
    return {{u(x0), u(y0)}, {u(x0 + w), u(y0)}, {u(x0 + w), u(y0 + h)}, {u(x0), u(y0 + h)}};
}

// A design of letters, one square path each, with its contours.
Design lettersOf(const std::vector<IntPath>& letters) {
    Design d;
    for (const IntPath& p : letters) {
        d.outlines.push_back({p});
        Contour c;
        for (const IntPoint& q : p) c.push_back(Vec2(q.X / 1000.0f, q.Y / 1000.0f));
        d.contours.push_back(c);
    }
    return d;
}

// The x extent of an item's main mesh, measured on a copy (the mesh caches its bounds).
float widthOf(ModelItem item) {
    const AABB b = item.mainMesh.getMeshBounds();
    return b._max.x - b._min.x;
}

class DesignEditorTest : public DocumentTest {
protected:
    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        std::ofstream(path) << text;
        return path;
    }
    const HistoryStep& currentStep() const {
        return editor.history().steps()[static_cast<std::size_t>(editor.history().current())];
    }

    DesignEditor editor;
};

TEST_F(DesignEditorTest, StartsEmptyUnmodifiedWithOneStep) {
    EXPECT_TRUE(editor.design().models.empty());
    EXPECT_EQ(editor.history().stepCount(), 1u);
    EXPECT_FALSE(editor.canUndo());
    EXPECT_FALSE(editor.canRedo());
    EXPECT_FALSE(editor.modified());
    EXPECT_FALSE(editor.hasUnsavedWork());
}

// Import, build, undo, redo: each is one step, and what comes back names what changed.
TEST_F(DesignEditorTest, ImportBuildUndoAndRedo) {
    Changes imported;
    ASSERT_TRUE(editor.importOutlines(
        writeFile("square.nc", "T2\nG0 X0 Y0\nG1 X10 Y0\nG1 X10 Y10\nG1 X0 Y10\nG1 X0 Y0\n"), &imported));
    EXPECT_TRUE(imported.outlinesChanged);
    EXPECT_EQ(currentStep().name, "import");
    ASSERT_EQ(editor.design().outlines.size(), 1u);
    EXPECT_TRUE(editor.hasUnsavedWork()) << "unbuilt outlines are work to lose";

    BodyParams params;
    const BuildReport built = editor.build(params, Color4B(0, 133, 210, 255));
    EXPECT_TRUE(built.refused.empty());
    ASSERT_EQ(built.built, 1u);
    ASSERT_EQ(editor.design().models.size(), 1u);
    const ModelItem& body = editor.design().models[0];
    EXPECT_EQ(built.changes.added, std::vector<std::int32_t>({body.id}));
    EXPECT_TRUE(built.changes.outlinesChanged);
    EXPECT_TRUE(editor.design().outlines.empty()) << "a built letter leaves the outlines";
    EXPECT_EQ(body.name, "Model" + std::to_string(body.id));
    const auto audit = testkit::auditTopology(body.mainMesh);
    EXPECT_TRUE(audit.ok) << audit.message;
    EXPECT_EQ(currentStep().name, "build");
    EXPECT_EQ(editor.history().stepCount(), 3u);
    const std::size_t faces = body.mainMesh.faces.size();
    const std::int32_t id = body.id;

    const Changes undone = editor.undo();
    EXPECT_EQ(undone.removed, std::vector<std::int32_t>({id}));
    EXPECT_TRUE(undone.outlinesChanged);
    EXPECT_TRUE(undone.itemsRestored);
    EXPECT_TRUE(editor.design().models.empty());
    EXPECT_EQ(editor.design().outlines.size(), 1u);
    EXPECT_TRUE(editor.canRedo());

    const Changes redone = editor.redo();
    EXPECT_EQ(redone.added, std::vector<std::int32_t>({id}));
    ASSERT_EQ(editor.design().models.size(), 1u);
    EXPECT_EQ(editor.design().models[0].mainMesh.faces.size(), faces);
    EXPECT_TRUE(editor.design().outlines.empty());
    EXPECT_FALSE(editor.redo().any()) << "nothing past the last step";
}

// A build that refuses letters keeps their outlines (with their typed names) for another
// try; the built ones become bodies.
TEST_F(DesignEditorTest, RefusedLettersKeepTheirOutlines) {
    Design d = lettersOf({square(0, 0, 10, 10), square(20, 0, 10, 0.3f), square(40, 0, 10, 10)});
    editor.startFrom(d);
    BodyParams params;
    params.wallWidth = 1.2f;
    const BuildReport built = editor.build(params, Color4B(0, 133, 210, 255));
    ASSERT_EQ(built.refused.size(), 1u);
    EXPECT_EQ(built.refused[0].letter, 1u);
    EXPECT_EQ(built.built, 2u);
    EXPECT_EQ(editor.design().models.size(), 2u);
    ASSERT_EQ(editor.design().outlines.size(), 1u);
    EXPECT_EQ(editor.design().outlines[0], d.outlines[1]);
    ASSERT_EQ(editor.design().contours.size(), 1u);
    EXPECT_TRUE(built.changes.outlinesChanged);
    // Undo brings all three outlines back and takes both bodies away.
    editor.undo();
    EXPECT_EQ(editor.design().outlines, d.outlines);
    EXPECT_TRUE(editor.design().models.empty());
}

TEST_F(DesignEditorTest, TypedTextNamesItsLettersAndAnUnusableFontChangesNothing) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    const TextReport typed = editor.typeText({kDejaVu, "AB", 72, 0});
    ASSERT_TRUE(typed.outlined);
    EXPECT_TRUE(typed.changes.outlinesChanged);
    EXPECT_EQ(editor.design().outlines.size(), 2u);
    EXPECT_EQ(editor.letterNames(), std::vector<std::string>({"A", "B"}));
    EXPECT_EQ(currentStep().name, "text");
    const std::size_t steps = editor.history().stepCount();

    const TextReport bad = editor.typeText({dir.file("none.ttf"), "C", 72, 0});
    EXPECT_FALSE(bad.outlined);
    EXPECT_FALSE(bad.changes.any());
    EXPECT_EQ(editor.design().outlines.size(), 2u);
    EXPECT_EQ(editor.history().stepCount(), steps);

    // Mirrored outlines are no longer the typed ones: their names go.
    editor.mirrorOutlines();
    EXPECT_TRUE(editor.letterNames().empty());
    EXPECT_EQ(currentStep().name, "mirror");
}

// Save marks the design saved; open reads it back into a fresh design, unmodified, whose
// history starts with it: undo right after opening changes nothing.
TEST_F(DesignEditorTest, SaveAndOpen) {
    editor.startFrom(lettersOf({square(0, 0, 10, 10), square(20, 0, 10, 10)}));
    editor.scaleOutlines(2.0f);
    BodyParams params;
    ASSERT_EQ(editor.build(params, Color4B(0, 133, 210, 255)).built, 2u);
    ModelItem extra = editor.design().models[0];
    ASSERT_TRUE(editor.addImportedItem(extra, LayerBands(), Color4B(255, 0, 0, 255)));
    EXPECT_TRUE(editor.hasUnsavedWork());

    const std::string path = dir.file("sign.qvp");
    ASSERT_TRUE(editor.save(path));
    EXPECT_FALSE(editor.modified());
    EXPECT_FALSE(editor.hasUnsavedWork());
    EXPECT_FALSE(editor.save(dir.path() + "missing/folder/sign.qvp"));

    const Design saved = editor.design();
    DesignEditor other;
    Changes opened;
    ASSERT_TRUE(other.open(path, &opened));
    EXPECT_TRUE(opened.view);
    EXPECT_EQ(opened.added.size(), 3u);
    EXPECT_EQ(other.session().designName, "sign");
    ASSERT_EQ(other.design().models.size(), saved.models.size());
    for (std::size_t i = 0; i < saved.models.size(); ++i) {
        EXPECT_EQ(other.design().models[i].id, saved.models[i].id);
        EXPECT_EQ(other.design().models[i].mainMesh.faces.size(), saved.models[i].mainMesh.faces.size());
    }
    EXPECT_FALSE(other.modified());
    EXPECT_EQ(other.design().nextModelNumber, 3);

    EXPECT_FALSE(other.canUndo());
    EXPECT_FALSE(other.undo().any());
    EXPECT_EQ(other.design().models.size(), saved.models.size());
    EXPECT_FALSE(other.modified());
    EXPECT_FALSE(other.redo().any());
    EXPECT_FALSE(other.modified());

    // A file that is no project leaves an empty, unmodified design.
    EXPECT_FALSE(other.open(writeFile("junk.qvp", "junk"), &opened));
    EXPECT_TRUE(other.design().models.empty());
    EXPECT_FALSE(other.hasUnsavedWork());
}

// Saved, one step undone, then another change: the saved step was the undone one and is
// cut away with the redo tail, so the design differs from the file whichever step is current.
TEST_F(DesignEditorTest, AChangeInPlaceOfTheSavedStepIsUnsavedWork) {
    editor.startFrom(lettersOf({square(0, 0, 10, 10)}));
    editor.scaleOutlines(2.0f);
    ASSERT_TRUE(editor.save(dir.file("sign.qvp")));
    ASSERT_FALSE(editor.hasUnsavedWork());
    editor.undo();
    EXPECT_TRUE(editor.hasUnsavedWork());
    editor.mirrorOutlines();
    EXPECT_FALSE(editor.canRedo());
    EXPECT_TRUE(editor.hasUnsavedWork()) << "closing now must ask";
    editor.undo();
    EXPECT_TRUE(editor.hasUnsavedWork());
    editor.redo();
    EXPECT_TRUE(editor.hasUnsavedWork());
}

// The step a design starts with holds the view it was first shown in: undoing back to it
// brings that view back; the steps after it leave the view alone.
TEST_F(DesignEditorTest, UndoingToTheStartBringsItsViewBack) {
    const DesignView first{350.0f, Quaternion(Vec3(0, 0, 1), 0.78f), Vec3(0, 50, 0)};
    const DesignView later{200.0f, Quaternion(Vec3(1, 0, 0), 1.2f), Vec3(5, 0, 0)};
    const std::string path = dir.file("sign.qvp");
    ASSERT_TRUE(editor.save(path));

    struct Row {
        const char* name;
        std::function<void()> start;
    };
    const Row rows[] = {
        // The program's first design is begun before its screen tells the view.
        {"first design", [&] { editor.setStartView(first); }},
        {"new", [&] { editor.newProject("n"); }},
        {"open", [&] { ASSERT_TRUE(editor.open(path)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.start();
        editor.scaleOutlines(3.0f);
        EXPECT_EQ(editor.undo().restoredView, std::optional<DesignView>(first));
        EXPECT_FALSE(editor.canUndo());
        EXPECT_FALSE(editor.redo().restoredView.has_value()) << "a later step keeps the view as it is";
    }

    // Once the start step has left the history, the oldest step is an ordinary one.
    editor.newProject("m");
    for (int k = 0; k < 25; ++k) editor.scaleOutlines(2.0f + static_cast<float>(k));
    editor.setStartView(later);
    while (editor.canUndo()) EXPECT_FALSE(editor.undo().restoredView.has_value());
}

// The item commands: an imported body lands on the bed, the face limit refuses without
// adding, a scale and a delete are one step each and undo brings the body back.
TEST_F(DesignEditorTest, ItemCommands) {
    ModelItem box = makeItem(7, testkit::makeBox(Vec3(30, 40, 5), Vec3(50, 50, 25)));
    Changes added;
    ASSERT_TRUE(editor.addImportedItem(box, LayerBands(), Color4B(1, 2, 3, 255), &added));
    ASSERT_EQ(added.added.size(), 1u);
    ModelItem placed = editor.design().models[0];
    const AABB b = placed.mainMesh.getMeshBounds();
    EXPECT_NEAR(b._min.x, -10.0f, 1e-4);
    EXPECT_NEAR(b._max.y, 5.0f, 1e-4);
    EXPECT_NEAR(b._min.z, 0.0f, 1e-4);
    EXPECT_EQ(placed.color, Color4B(1, 2, 3, 255));
    EXPECT_EQ(currentStep().name, "add");

    ModelItem huge;
    huge.mainMesh.faces.resize(DesignEditor::kFaceLimit);
    EXPECT_FALSE(editor.addImportedItem(huge, LayerBands(), Color4B()));
    EXPECT_EQ(editor.design().models.size(), 1u);

    const Changes scaled = editor.transformItem(0, Mat4::createScale(Vec3(2, 1, 1)));
    EXPECT_EQ(scaled.moved, std::vector<std::int32_t>({placed.id}));
    EXPECT_NEAR(widthOf(editor.design().models[0]), 40.0f, 1e-3);

    const std::int32_t id = placed.id;
    const Changes deleted = editor.deleteItem(0);
    EXPECT_EQ(deleted.removed, std::vector<std::int32_t>({id}));
    EXPECT_TRUE(editor.design().models.empty());
    EXPECT_TRUE(editor.modified());
    EXPECT_FALSE(editor.hasUnsavedWork());
    const Changes back = editor.undo();
    EXPECT_EQ(back.added, std::vector<std::int32_t>({id}));
    ASSERT_EQ(editor.design().models.size(), 1u);
    EXPECT_NEAR(widthOf(editor.design().models[0]), 40.0f, 1e-3);
    EXPECT_FALSE(editor.deleteItem(5).any());
}

TEST_F(DesignEditorTest, NewProjectStartsOverUnmodified) {
    editor.startFrom(lettersOf({square(0, 0, 10, 10)}));
    editor.mirrorOutlines();
    EXPECT_TRUE(editor.hasUnsavedWork());
    const Changes fresh = editor.newProject("20261215_0042");
    EXPECT_TRUE(fresh.view);
    EXPECT_TRUE(editor.design().outlines.empty());
    EXPECT_EQ(editor.session().designName, "20261215_0042");
    EXPECT_EQ(editor.history().stepCount(), 1u);
    EXPECT_FALSE(editor.modified());
}

}  // namespace
}  // namespace qv::doctest
