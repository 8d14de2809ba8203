/*
 * Exercises the undo history singleton against a document fixture. Each test fills doc().models,
 * records steps through captureModels and pushStep, then moves current() with undoStep and
 * redoStep. A RecordingHooks object installed in SetUp logs every scene call in order, so a test
 * can compare both the call sequence and the ModelChange lists it received. expectMeshOf checks
 * each restored mesh against the expected one, vertex by vertex and face by face, and audits its
 * topology. The manager is shared by all tests, so a test that reuses it calls reset() first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/undo_redo.h"
#include "document_fixture.h"
#include "testkit/mesh_audit.h"

namespace qv::doctest {
namespace {

// Records every call the history makes into the design screen, in order.
class RecordingHooks : public DesignSceneHooks {
public:
    // The mode number is folded into the name, so expected sequences say "mode0" rather than just
    // "mode".
    void setTransformMode(std::int32_t mode) override { calls.push_back("mode" + std::to_string(mode)); }
    // The list itself is kept next to the call name, so lastChanges can inspect what the most
    // recent model apply reported.
    void applyModelChanges(std::vector<ModelChange> changes) override {
        calls.push_back("models");
        changeLists.push_back(std::move(changes));
    }
    void applyViewState(const ViewDirUndoRedoData& s) override {
        calls.push_back("view");
        views.push_back(s);
    }
    void applySketchState(const SketchUndoRedoData& s) override {
        calls.push_back("sketch");
        sketches.push_back(s);
    }
    void applyContourState(const ClipPathUndoRedoData& s) override {
        calls.push_back("contours");
        clips.push_back(s);
    }
    void enterDragControlMode() override { calls.push_back("drag"); }

    // Holds the name of every hook call in order. Each vector below keeps one payload copy per
    // call of its own kind.
    std::vector<std::string> calls;
    std::vector<std::vector<ModelChange>> changeLists;
    std::vector<ViewDirUndoRedoData> views;
    std::vector<SketchUndoRedoData> sketches;
    std::vector<ClipPathUndoRedoData> clips;
};

class UndoRedoTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // The history keeps only this pointer, so hooks must outlive every undo or redo made in
        // the test.
        history().setSceneHooks(&hooks);
    }
    // Every call goes through the one process-wide manager, so state pushed in one test remains
    // until reset().
    UndoRedoManager& history() { return *UndoRedoManager::getInstance(); }

    // Records the document's items as one step; mask as the design screen would pass it.
    void pushModels(std::vector<bool> mask) {
        // Each helper push makes a step with exactly one entity, the model snapshot.
        auto e = std::make_unique<ModelUndoRedoData>();
        history().captureModels(*e, std::move(mask));
        UndoStep step;
        step.push_back(std::move(e));
        history().pushStep(std::move(step));
    }
    // The mask is sized to the current model count. True captures every mesh; false records the
    // step without meshes of its own.
    void pushAllMeshes() { pushModels(std::vector<bool>(doc().models.size(), true)); }
    void pushNoMeshes() { pushModels(std::vector<bool>(doc().models.size(), false)); }

    // Precondition: at least one applyModelChanges call has been recorded.
    const std::vector<ModelChange>& lastChanges() { return hooks.changeLists.back(); }

    RecordingHooks hooks;
};

// ASSERT_EQ returns from this void helper on a size mismatch, so the loops below never index past
// either mesh.
void expectMeshOf(const BodyMesh& got, const BodyMesh& want) {
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    ASSERT_EQ(got.faces.size(), want.faces.size());
    for (std::size_t i = 0; i < want.vertices.size(); ++i) EXPECT_EQ(got.vertices[i].position, want.vertices[i].position);
    for (std::size_t i = 0; i < want.faces.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got.faces[i].vertices[c], want.faces[i].vertices[c]);
    const auto topo = testkit::auditTopology(got);
    EXPECT_TRUE(topo.ok) << topo.message;
}

TEST_F(UndoRedoTest, NothingToUndoOrRedoAtTheEnds) {
    // On an empty history both calls are no-ops and current stays at -1.
    history().undoStep();
    history().redoStep();
    EXPECT_EQ(history().current(), -1);

    doc().models = {makeItem(0, boxAt(0))};
    pushAllMeshes();
    // With one step, undo cannot go below step 0 and redo cannot go past the top, so current stays
    // 0.
    history().undoStep();
    history().redoStep();
    EXPECT_EQ(history().current(), 0);
    pushNoMeshes();
    history().redoStep();
    EXPECT_EQ(history().current(), 1);
    // No hook was called in this test, because no undo or redo ever had a step to move to.
    EXPECT_TRUE(hooks.calls.empty());

    history().reset();
    EXPECT_EQ(history().current(), -1);
    EXPECT_EQ(history().stepCount(), 0u);
}

// Twenty-five pushes against a 21-step limit drop the first four steps, 25 - 21 = 4. The oldest
// remaining step is push 4, with names "v4", and current is 20.
TEST_F(UndoRedoTest, TwentyFivePushesKeep21StepsWithTheirMeshes) {
    const std::vector<BodyMesh> meshes = {boxAt(0), testkit::makeTetrahedron(), boxAt(40, 3)};
    doc().models = {makeItem(0, meshes[0]), makeItem(1, meshes[1]), makeItem(2, meshes[2])};
    pushAllMeshes();
    for (int k = 1; k < 25; ++k) {
        for (ModelItem& item : doc().models) item.name = "v" + std::to_string(k);
        pushNoMeshes();
    }
    EXPECT_EQ(history().stepCount(), 21u);
    EXPECT_EQ(history().current(), 20);
    const auto* oldest = dynamic_cast<const ModelUndoRedoData*>(history().steps()[0][0].get());
    ASSERT_NE(oldest, nullptr);
    // Push 4 captured no meshes, yet its mask is all true: the dropped step's meshes were passed
    // on to it.
    EXPECT_EQ(oldest->meshMask, std::vector<bool>({true, true, true}));
    // The meshes were handed on; the step's own fields stay as that step recorded them.
    EXPECT_EQ(oldest->snapshots[0].name, "v4");
    // The tetrahedron has 4 vertices, so model 1's positions came from the original mesh.
    EXPECT_EQ(oldest->snapshots[1].mainMeshPositions.size(), 4u);

    // Clearing every live mesh proves that the meshes seen after undo come from the history.
    // Twenty undos take current from 20 down to 0.
    for (ModelItem& item : doc().models) item.mainMesh = BodyMesh();
    for (int k = 0; k < 20; ++k) history().undoStep();
    EXPECT_EQ(history().current(), 0);
    ASSERT_EQ(doc().models.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(doc().models[i].name, "v4");
        expectMeshOf(doc().models[i].mainMesh, meshes[i]);
        EXPECT_EQ(doc().models[i].printMark, 1);
    }
}

// As above, but step 1 records one model's mesh itself: dropping step 0 may hand its
// meshes only to snapshots that carry none, so step 1's own mesh survives and is what the
// oldest step restores at the end.
TEST_F(UndoRedoTest, DroppingTheOldestStepKeepsTheNextStepsOwnMesh) {
    const std::vector<BodyMesh> meshes = {boxAt(0), testkit::makeTetrahedron(), boxAt(40, 3)};
    doc().models = {makeItem(0, meshes[0]), makeItem(1, meshes[1]), makeItem(2, meshes[2])};
    pushAllMeshes();
    const BodyMesh ownMesh = boxAt(70, 5);
    doc().models[1].mainMesh = ownMesh;
    // Step 1 captures only model 1, holding a different box, so it already owns a mesh when step 0
    // is dropped.
    pushModels({false, true, false});
    for (int k = 2; k < 25; ++k) pushNoMeshes();
    ASSERT_EQ(history().stepCount(), 21u);

    // If the dropped step's mesh had overwritten step 1's own, model 1 would come back as the
    // tetrahedron instead of ownMesh.
    for (ModelItem& item : doc().models) item.mainMesh = BodyMesh();
    for (int k = 0; k < 20; ++k) history().undoStep();
    ASSERT_EQ(history().current(), 0);
    ASSERT_EQ(doc().models.size(), 3u);
    expectMeshOf(doc().models[0].mainMesh, meshes[0]);
    expectMeshOf(doc().models[1].mainMesh, ownMesh);
    expectMeshOf(doc().models[2].mainMesh, meshes[2]);
}

TEST_F(UndoRedoTest, PushAfterUndoCutsTheRedoTail) {
    doc().models = {makeItem(0, boxAt(0))};
    // Four steps, with current at 3. Two undos bring it to 1, and the push then discards steps 2
    // and 3 before appending, leaving 3 steps with current at 2.
    pushAllMeshes();
    for (int k = 0; k < 3; ++k) pushNoMeshes();
    history().undoStep();
    history().undoStep();
    EXPECT_EQ(history().current(), 1);
    pushNoMeshes();
    EXPECT_EQ(history().stepCount(), 3u);
    EXPECT_EQ(history().current(), 2);
    hooks.calls.clear();
    // Redo at the new top applies nothing and calls no hook.
    history().redoStep();
    EXPECT_EQ(history().current(), 2);
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(UndoRedoTest, UndoAndRedoOfABuild) {
    const BodyMesh c = boxAt(20, 4), d = testkit::makeTetrahedron();
    doc().models = {makeItem(0, boxAt(0)), makeItem(1, boxAt(12, 5))};
    pushAllMeshes();
    doc().models.push_back(makeItem(2, c));
    doc().models.push_back(makeItem(3, d));
    // The second step captures only the two newly built models.
    pushModels({false, false, true, true});

    history().undoStep();
    ASSERT_EQ(doc().models.size(), 2u);
    // An undo of a model step first sets transform mode 0, then applies the model changes.
    EXPECT_EQ(hooks.calls, std::vector<std::string>({"mode0", "models"}));
    // Models present in both states are refreshed by id. The two that exist only in the live
    // document are removed.
    EXPECT_EQ(lastChanges(), std::vector<ModelChange>({{0, "item0", ModelChange::kRefreshed},
                                                       {1, "item1", ModelChange::kRefreshed},
                                                       {2, "item2", ModelChange::kRemoved},
                                                       {3, "item3", ModelChange::kRemoved}}));

    history().redoStep();
    ASSERT_EQ(doc().models.size(), 4u);
    // On redo the re-created models are reported as added, with an empty name in the change entry,
    // while the model itself gets its name back.
    EXPECT_EQ(lastChanges(), std::vector<ModelChange>({{0, "item0", ModelChange::kRefreshed},
                                                       {1, "item1", ModelChange::kRefreshed},
                                                       {2, "", ModelChange::kAdded},
                                                       {3, "", ModelChange::kAdded}}));
    expectMeshOf(doc().models[2].mainMesh, c);
    expectMeshOf(doc().models[3].mainMesh, d);
    EXPECT_EQ(doc().models[3].name, "item3");
}

// After a deletion the items move up; a restored mesh is compared with the mesh the same
// model held before, not with whatever item held that position.
TEST_F(UndoRedoTest, RestoredMeshComparedWithTheSameModel) {
    doc().models = {makeItem(0, boxAt(0)), makeItem(1, testkit::makeTetrahedron()), makeItem(2, boxAt(30))};
    pushAllMeshes();
    // Erasing the first item moves items 1 and 2 up one position.
    doc().models.erase(doc().models.begin());
    pushNoMeshes();

    history().undoStep();
    // The survivors are listed first, then the missing id 0 as added, and the restored item ends
    // up back at index 0.
    EXPECT_EQ(lastChanges(), std::vector<ModelChange>({{1, "item1", ModelChange::kRefreshed},
                                                       {2, "item2", ModelChange::kRefreshed},
                                                       {0, "", ModelChange::kAdded}}));
    expectMeshOf(doc().models[0].mainMesh, boxAt(0));
    expectMeshOf(doc().models[1].mainMesh, testkit::makeTetrahedron());

    // A model whose mesh was replaced by one of another size: kind 8 both ways.
    history().reset();
    doc().models = {makeItem(5, boxAt(0))};
    pushAllMeshes();
    doc().models[0].mainMesh = testkit::makeTetrahedron();
    pushAllMeshes();
    history().undoStep();
    EXPECT_EQ(lastChanges(), std::vector<ModelChange>({{5, "item5", ModelChange::kReplaced}}));
    expectMeshOf(doc().models[0].mainMesh, boxAt(0));
    history().redoStep();
    EXPECT_EQ(lastChanges(), std::vector<ModelChange>({{5, "item5", ModelChange::kReplaced}}));
    expectMeshOf(doc().models[0].mainMesh, testkit::makeTetrahedron());
}

// A single step holding four entity kinds shows that undo applies them in the order they were
// pushed.
TEST_F(UndoRedoTest, EntitiesApplyInStepOrder) {
    struct Case {
        const char* name;
        std::size_t sketchPoints;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"SketchWithPoints", 2, {"contours", "mode0", "models", "view", "sketch", "drag"}},
        {"SketchWithoutPoints", 0, {"contours", "mode0", "models", "view", "sketch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history().reset();
        // Assigning replaces the recorded data in place, so the pointer held by the history still
        // points at these hooks.
        hooks = RecordingHooks();
        doc().models = {makeItem(0, boxAt(0))};

        UndoStep step;
        auto clip = std::make_unique<ClipPathUndoRedoData>();
        clip->outlines = {{{{1, 2}, {3, 4}, {5, 0}}}};
        clip->sizeFactor = 1.5f;
        step.push_back(std::move(clip));
        auto model = std::make_unique<ModelUndoRedoData>();
        history().captureModels(*model, {true});
        step.push_back(std::move(model));
        auto view = std::make_unique<ViewDirUndoRedoData>();
        view->cameraDistance = 300.0f;
        view->interactionMode = 101;
        step.push_back(std::move(view));
        auto sketch = std::make_unique<SketchUndoRedoData>();
        sketch->curve.points.assign(c.sketchPoints, Vec3(1, 1, 0));
        sketch->sketchMode = 3;
        step.push_back(std::move(sketch));
        history().pushStep(std::move(step));
        // The second step gives the undo something to move back from, to the four-entity step.
        pushNoMeshes();

        history().undoStep();
        EXPECT_EQ(hooks.calls, c.calls);
        ASSERT_EQ(hooks.clips.size(), 1u);
        EXPECT_EQ(hooks.clips[0].sizeFactor, 1.5f);
        EXPECT_EQ(hooks.clips[0].outlines[0][0][1], IntPoint(3, 4));
        ASSERT_EQ(hooks.views.size(), 1u);
        EXPECT_EQ(hooks.views[0].cameraDistance, 300.0f);
        EXPECT_EQ(hooks.views[0].interactionMode, 101);
        EXPECT_EQ(hooks.sketches[0].sketchMode, 3);
    }
}

// captureModels fits the mask to the model count, padding a short mask with false and trimming
// surplus entries.
TEST_F(UndoRedoTest, CaptureModelsGuardsTheMask) {
    doc().models = {makeItem(0, boxAt(0)), makeItem(1, boxAt(20)), makeItem(2, boxAt(40))};
    doc().models[1].supportMesh = testkit::makeTetrahedron();
    ModelUndoRedoData e;
    history().captureModels(e, {false, true});  // one entry short
    ASSERT_EQ(e.snapshots.size(), 3u);
    EXPECT_EQ(e.meshMask, std::vector<bool>({false, true, false}));
    EXPECT_TRUE(e.snapshots[0].mainMeshPositions.empty());
    // Only the masked model is captured: the box has 8 vertices, and its tetrahedron support mesh
    // contributes 4 faces, the first with corners 0, 2, 1.
    EXPECT_EQ(e.snapshots[1].mainMeshPositions.size(), 8u);
    EXPECT_EQ(e.snapshots[1].supportMeshFaces.size(), 4u);
    EXPECT_EQ(e.snapshots[1].supportMeshFaces[0], (SubModelUndoRedoData::FaceCorners{0, 2, 1}));
    EXPECT_TRUE(e.snapshots[2].mainMeshFaces.empty());
    EXPECT_EQ(e.snapshots[2].name, "item2");

    // Capturing again into the same entity replaces its mask, which again has one entry per model.
    history().captureModels(e, std::vector<bool>(7, true));  // surplus entries
    EXPECT_EQ(e.meshMask.size(), 3u);
}

TEST_F(UndoRedoTest, EntityCopiesAndAssignment) {
    ModelUndoRedoData model;
    model.id = 4;
    model.interactionMode = 100;
    model.snapshots.resize(2);
    model.meshMask = {true, false};
    // clone produces the same derived type with every field copied.
    const auto modelCopy = model.clone();
    const auto* mc = dynamic_cast<const ModelUndoRedoData*>(modelCopy.get());
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->typeName, "ModelUndoRedoData");
    EXPECT_EQ(mc->id, 4);
    EXPECT_EQ(mc->interactionMode, 100);
    EXPECT_EQ(mc->meshMask, model.meshMask);

    ModelUndoRedoData target;
    target.assign(model);
    EXPECT_EQ(target.snapshots.size(), 2u);
    EXPECT_EQ(target.interactionMode, 100);
    ViewDirUndoRedoData view;
    view.cameraDistance = 5.0f;
    view.lookAtOffset = Vec3(1, 2, 3);
    view.id = 9;
    // Assigning from a different kind copies only the base fields, such as id, and leaves the
    // snapshots untouched.
    target.assign(view);  // another kind: only the base fields move
    EXPECT_EQ(target.snapshots.size(), 2u);
    EXPECT_EQ(target.id, 9);

    ViewDirUndoRedoData viewTarget;
    viewTarget.assign(view);
    EXPECT_EQ(viewTarget.cameraDistance, 5.0f);
    EXPECT_EQ(viewTarget.lookAtOffset, Vec3(1, 2, 3));

    SketchUndoRedoData sketch;
    sketch.curve.points = {Vec3(1, 2, 3)};
    sketch.guideLineShown = 1;
    sketch.sketchMode = 6;
    sketch.lineStart = Vec3(7, 7, 7);
    sketch.rotation = Quaternion(0, 0, 1, 0);
    SketchUndoRedoData sketchTarget;
    sketchTarget.assign(sketch);
    EXPECT_EQ(sketchTarget.curve.points, sketch.curve.points);
    EXPECT_EQ(sketchTarget.guideLineShown, 1);
    EXPECT_EQ(sketchTarget.sketchMode, 6);
    EXPECT_EQ(sketchTarget.rotation, sketch.rotation);
    // A sketch's assign leaves lineStart at its default, while clone below copies it.
    EXPECT_EQ(sketchTarget.lineStart, Vec3());  // line points are not copied
    const auto sketchCopy = sketch.clone();
    EXPECT_EQ(dynamic_cast<const SketchUndoRedoData&>(*sketchCopy).lineStart, Vec3(7, 7, 7));
    // The sketch's typeName carries the leading X as written in its class.
    EXPECT_EQ(sketchCopy->typeName, "XSketchUndoRedoData");

    // These are the default values of newly constructed entities.
    const SketchUndoRedoData fresh;
    EXPECT_EQ(fresh.sketchMode, -1);
    EXPECT_EQ(fresh.guideLineShown, 0);
    EXPECT_EQ(fresh.rotation, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(fresh.curve.kind, CSpline::kClosedCardinal);
    EXPECT_EQ(ModelUndoRedoData().interactionMode, 102);
}

TEST_F(UndoRedoTest, RestoresTheDocumentWithoutAScreen) {
    // With no hooks set, undo still rebuilds the document. The change list is then read from
    // changes() instead of from a hook.
    history().setSceneHooks(nullptr);
    doc().models = {makeItem(0, boxAt(0))};
    pushAllMeshes();
    doc().models.clear();
    pushNoMeshes();
    history().undoStep();
    ASSERT_EQ(doc().models.size(), 1u);
    expectMeshOf(doc().models[0].mainMesh, boxAt(0));
    EXPECT_EQ(history().changes(), std::vector<ModelChange>({{0, "", ModelChange::kAdded}}));
}

}  // namespace
}  // namespace qv::doctest
