#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/design_history.h"
#include "document_fixture.h"
#include "testkit/mesh_audit.h"

namespace qv::doctest {
namespace {

class DesignHistoryTest : public DocumentTest {
protected:
    DesignHistory& history() { return _history; }

    // Records the design's items as one step; mask as a command would pass it.
    void pushModels(std::vector<bool> mask) { history().record(DesignHistory::capture("step", doc(), 1.0f, std::move(mask))); }
    void pushAllMeshes() { pushModels(std::vector<bool>(doc().models.size(), true)); }
    void pushNoMeshes() { pushModels(std::vector<bool>(doc().models.size(), false)); }
    void undo() { last = history().undo(doc()); }
    void redo() { last = history().redo(doc()); }

    const std::vector<ItemChange>& lastChanges() { return last.items; }

    Restored last;

private:
    DesignHistory _history;
};

using K = ItemChange::Kind;

void expectMeshOf(const BodyMesh& got, const BodyMesh& want) {
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    ASSERT_EQ(got.faces.size(), want.faces.size());
    for (std::size_t i = 0; i < want.vertices.size(); ++i) EXPECT_EQ(got.vertices[i].position, want.vertices[i].position);
    for (std::size_t i = 0; i < want.faces.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got.faces[i].vertices[c], want.faces[i].vertices[c]);
    const auto topo = testkit::auditTopology(got);
    EXPECT_TRUE(topo.ok) << topo.message;
}

TEST_F(DesignHistoryTest, NothingToUndoOrRedoAtTheEnds) {
    undo();
    redo();
    EXPECT_EQ(history().current(), -1);

    doc().models = {makeItem(0, boxAt(0))};
    pushAllMeshes();
    undo();
    redo();
    EXPECT_EQ(history().current(), 0);
    pushNoMeshes();
    redo();
    EXPECT_EQ(history().current(), 1);
    EXPECT_FALSE(last.moved);

    history().clear();
    EXPECT_EQ(history().current(), -1);
    EXPECT_EQ(history().stepCount(), 0u);
}

TEST_F(DesignHistoryTest, TwentyFivePushesKeep21StepsWithTheirMeshes) {
    const std::vector<BodyMesh> meshes = {boxAt(0), testkit::makeTetrahedron(), boxAt(40, 3)};
    doc().models = {makeItem(0, meshes[0]), makeItem(1, meshes[1]), makeItem(2, meshes[2])};
    pushAllMeshes();
    for (int k = 1; k < 25; ++k) {
        for (ModelItem& item : doc().models) item.name = "v" + std::to_string(k);
        pushNoMeshes();
    }
    EXPECT_EQ(history().stepCount(), 21u);
    EXPECT_EQ(history().current(), 20);
    ASSERT_TRUE(history().steps()[0].items.has_value());
    const ItemsState* oldest = &*history().steps()[0].items;
    EXPECT_EQ(oldest->meshMask, std::vector<bool>({true, true, true}));
    // The meshes were handed on; the step's own fields stay as that step recorded them.
    EXPECT_EQ(oldest->snapshots[0].name, "v4");
    EXPECT_EQ(oldest->snapshots[1].mainMeshPositions.size(), 4u);

    for (ModelItem& item : doc().models) item.mainMesh = BodyMesh();
    for (int k = 0; k < 20; ++k) undo();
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
TEST_F(DesignHistoryTest, DroppingTheOldestStepKeepsTheNextStepsOwnMesh) {
    const std::vector<BodyMesh> meshes = {boxAt(0), testkit::makeTetrahedron(), boxAt(40, 3)};
    doc().models = {makeItem(0, meshes[0]), makeItem(1, meshes[1]), makeItem(2, meshes[2])};
    pushAllMeshes();
    const BodyMesh ownMesh = boxAt(70, 5);
    doc().models[1].mainMesh = ownMesh;
    pushModels({false, true, false});
    for (int k = 2; k < 25; ++k) pushNoMeshes();
    ASSERT_EQ(history().stepCount(), 21u);

    for (ModelItem& item : doc().models) item.mainMesh = BodyMesh();
    for (int k = 0; k < 20; ++k) undo();
    ASSERT_EQ(history().current(), 0);
    ASSERT_EQ(doc().models.size(), 3u);
    expectMeshOf(doc().models[0].mainMesh, meshes[0]);
    expectMeshOf(doc().models[1].mainMesh, ownMesh);
    expectMeshOf(doc().models[2].mainMesh, meshes[2]);
}

TEST_F(DesignHistoryTest, PushAfterUndoCutsTheRedoTail) {
    doc().models = {makeItem(0, boxAt(0))};
    pushAllMeshes();
    for (int k = 0; k < 3; ++k) pushNoMeshes();
    undo();
    undo();
    EXPECT_EQ(history().current(), 1);
    pushNoMeshes();
    EXPECT_EQ(history().stepCount(), 3u);
    EXPECT_EQ(history().current(), 2);
    redo();
    EXPECT_EQ(history().current(), 2);
    EXPECT_FALSE(last.moved);
}

TEST_F(DesignHistoryTest, UndoAndRedoOfABuild) {
    const BodyMesh c = boxAt(20, 4), d = testkit::makeTetrahedron();
    doc().models = {makeItem(0, boxAt(0)), makeItem(1, boxAt(12, 5))};
    pushAllMeshes();
    doc().models.push_back(makeItem(2, c));
    doc().models.push_back(makeItem(3, d));
    pushModels({false, false, true, true});

    undo();
    ASSERT_EQ(doc().models.size(), 2u);
    EXPECT_TRUE(last.itemsRestored);
    EXPECT_EQ(lastChanges(), std::vector<ItemChange>({{0, "item0", K::Refreshed},
                                                       {1, "item1", K::Refreshed},
                                                       {2, "item2", K::Removed},
                                                       {3, "item3", K::Removed}}));

    redo();
    ASSERT_EQ(doc().models.size(), 4u);
    EXPECT_EQ(lastChanges(), std::vector<ItemChange>({{0, "item0", K::Refreshed},
                                                       {1, "item1", K::Refreshed},
                                                       {2, "", K::Added},
                                                       {3, "", K::Added}}));
    expectMeshOf(doc().models[2].mainMesh, c);
    expectMeshOf(doc().models[3].mainMesh, d);
    EXPECT_EQ(doc().models[3].name, "item3");
}

// After a deletion the items move up; a restored mesh is compared with the mesh the same
// model held before, not with whatever item held that position.
TEST_F(DesignHistoryTest, RestoredMeshComparedWithTheSameModel) {
    doc().models = {makeItem(0, boxAt(0)), makeItem(1, testkit::makeTetrahedron()), makeItem(2, boxAt(30))};
    pushAllMeshes();
    doc().models.erase(doc().models.begin());
    pushNoMeshes();

    undo();
    EXPECT_EQ(lastChanges(), std::vector<ItemChange>({{1, "item1", K::Refreshed},
                                                       {2, "item2", K::Refreshed},
                                                       {0, "", K::Added}}));
    expectMeshOf(doc().models[0].mainMesh, boxAt(0));
    expectMeshOf(doc().models[1].mainMesh, testkit::makeTetrahedron());

    // A model whose mesh was replaced by one of another size: kind 8 both ways.
    history().clear();
    doc().models = {makeItem(5, boxAt(0))};
    pushAllMeshes();
    doc().models[0].mainMesh = testkit::makeTetrahedron();
    pushAllMeshes();
    undo();
    EXPECT_EQ(lastChanges(), std::vector<ItemChange>({{5, "item5", K::Replaced}}));
    expectMeshOf(doc().models[0].mainMesh, boxAt(0));
    redo();
    EXPECT_EQ(lastChanges(), std::vector<ItemChange>({{5, "item5", K::Replaced}}));
    expectMeshOf(doc().models[0].mainMesh, testkit::makeTetrahedron());
}

// A step puts back everything it recorded: the outlines in both forms with their size
// factor, the items and the sketch curve.
TEST_F(DesignHistoryTest, AStepRestoresOutlinesItemsAndSketch) {
    doc().models = {makeItem(0, boxAt(0))};
    doc().outlines = {{{{1, 2}, {3, 4}, {5, 0}}}};
    doc().contours = {{Vec2(0.001f, 0.002f), Vec2(0.003f, 0.004f), Vec2(0.005f, 0.0f)}};
    doc().sketch.points.assign(2, Vec3(1, 1, 0));
    history().record(DesignHistory::capture("text", doc(), 1.5f, {true}));
    doc().outlines.clear();
    doc().contours.clear();
    doc().sketch.points.clear();
    doc().models.clear();
    history().record(DesignHistory::capture("build", doc(), 1.0f, {}));

    undo();
    EXPECT_TRUE(last.moved);
    EXPECT_EQ(last.stepName, "build");
    EXPECT_TRUE(last.outlinesRestored);
    EXPECT_FLOAT_EQ(last.sizeFactor, 1.5f);
    ASSERT_EQ(doc().outlines.size(), 1u);
    EXPECT_EQ(doc().outlines[0][0][1], IntPoint(3, 4));
    ASSERT_EQ(doc().contours.size(), 1u);
    EXPECT_TRUE(last.sketchRestored);
    EXPECT_EQ(doc().sketch.points.size(), 2u);
    ASSERT_EQ(doc().models.size(), 1u);
    EXPECT_EQ(lastChanges(), std::vector<ItemChange>({{0, "", K::Added}}));
    expectMeshOf(doc().models[0].mainMesh, boxAt(0));

    redo();
    EXPECT_EQ(last.stepName, "build");
    EXPECT_TRUE(doc().outlines.empty());
    EXPECT_TRUE(doc().models.empty());
    EXPECT_FLOAT_EQ(last.sizeFactor, 1.0f);
}

TEST_F(DesignHistoryTest, CaptureGuardsTheMask) {
    doc().models = {makeItem(0, boxAt(0)), makeItem(1, boxAt(20)), makeItem(2, boxAt(40))};
    doc().models[1].supportMesh = testkit::makeTetrahedron();
    HistoryStep step = DesignHistory::capture("s", doc(), 1.0f, {false, true});  // one entry short
    ASSERT_TRUE(step.items.has_value());
    const ItemsState& e = *step.items;
    ASSERT_EQ(e.snapshots.size(), 3u);
    EXPECT_EQ(e.meshMask, std::vector<bool>({false, true, false}));
    EXPECT_TRUE(e.snapshots[0].mainMeshPositions.empty());
    EXPECT_EQ(e.snapshots[1].mainMeshPositions.size(), 8u);
    EXPECT_EQ(e.snapshots[1].supportMeshFaces.size(), 4u);
    EXPECT_EQ(e.snapshots[1].supportMeshFaces[0], (ItemSnapshot::FaceCorners{0, 2, 1}));
    EXPECT_TRUE(e.snapshots[2].mainMeshFaces.empty());
    EXPECT_EQ(e.snapshots[2].name, "item2");

    step = DesignHistory::capture("s", doc(), 1.0f, std::vector<bool>(7, true));  // surplus entries
    EXPECT_EQ(step.items->meshMask.size(), 3u);
}

// "Modified" is whether the current step is the one saved: undoing back to it is
// unmodified again, and neither dropping old steps nor cutting the redo tail fools it.
TEST_F(DesignHistoryTest, ModifiedIsTheDistanceFromTheSavedStep) {
    EXPECT_FALSE(history().modified());
    doc().models = {makeItem(0, boxAt(0))};
    pushAllMeshes();
    history().markSaved();
    EXPECT_FALSE(history().modified());
    pushNoMeshes();
    EXPECT_TRUE(history().modified());
    undo();
    EXPECT_FALSE(history().modified());
    redo();
    EXPECT_TRUE(history().modified());
    // Undone, then another step: the saved step is behind, the design differs from it.
    undo();
    pushNoMeshes();
    EXPECT_TRUE(history().modified());
    undo();
    EXPECT_FALSE(history().modified());
    // Saved, then so many steps that the saved one is dropped: modified however far back.
    redo();
    history().markSaved();
    for (int k = 0; k < 30; ++k) pushNoMeshes();
    for (int k = 0; k < 30; ++k) undo();
    EXPECT_EQ(history().current(), 0);
    EXPECT_TRUE(history().modified());
    history().clear();
    EXPECT_FALSE(history().modified());
}

}  // namespace
}  // namespace qv::doctest
