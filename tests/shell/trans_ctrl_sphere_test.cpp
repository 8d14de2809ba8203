/*
 * Tests TransCtrlSphere, the transform gizmo on the selected item in a test 3D view. For each type
 * (move, rotate, plane move, scale) it builds handle meshes in DrawNode3D nodes along with pick
 * boxes. A touch picks a handle, and the moves that follow turn into a move, rotation or scale of
 * the item's mesh. The owning view counts what it is told in selectCalls, undoCalls and
 * overrunCalls. The fixture's drag projects world points to the view, so every drag is written in
 * world units. Arrow-key nudges, restored graphics contexts and the gizmo radius are covered too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/event/ime_dispatcher.h"
#include "platform/text/label.h"
#include "platform/ui/text_field.h"
#include "shell/ui/dialog_layer.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "testkit/expect_near.h"
#include "testkit/scene_kit.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using testkit::TestViewScene;

// A box 20 x 20 x 20 standing on the ground at the origin, seen straight down from the
// design screen's camera height 350: the ground plane (the depth of the world origin, where
// drag points are taken) is then parallel to the view, so a drag between the projections
// of two ground points moves exactly their difference.
class GizmoTest : public testkit::SceneTest {
protected:
    // Each call replaces view with a fresh scene that is already running, so the camera and gizmo
    // exist before an item is added. Tests that loop reset the director between calls.
    TestViewScene* makeScene(bool plate = false, const Vec3& eye = Vec3(0, 0, 350)) {
        Scene* scene = Scene::create();
        view = TestViewScene::create(eye, Vec3(), plate);
        scene->addChild(view);
        testkit::runScene(scene);
        return view;
    }
    // The default box is 20 × 20 × 20, centred on the origin, with its base on the ground.
    int addBox(const Vec3& lo = Vec3(-10, -10, 0), const Vec3& hi = Vec3(10, 10, 20)) {
        return view->addAndSelect(testkit::boxModelItem(lo, hi));
    }
    // reattach follows the type change so that the handles are built again for the selected item
    // under the new type.
    void setType(int type) {
        view->gizmo()->setGizmoType(type);
        view->reattach();
    }
    // Projects a world point through the view's camera into view coordinates, where the touch
    // helpers act.
    Vec2 at(const Vec3& world) const { return view->camera()->project(world); }
    // One drag through the projections of the given world points.
    void drag(std::initializer_list<Vec3> points) {
        auto it = points.begin();
        testkit::touchBeginView(at(*it));
        Vec3 last = *it;
        for (++it; it != points.end(); ++it) {
            testkit::touchMoveView(at(*it));
            last = *it;
        }
        testkit::touchEndView(at(last));
    }
    // Every test checks the first model, which is the one added and selected.
    AABB bounds() { return view->models[0].mainMesh.getMeshBounds(); }
    TransCtrlSphere* gizmo() const { return view->gizmo(); }

    TestViewScene* view = nullptr;
};

// s = zoom × 10 and Li = trunc(zoom × 80) are the handle sizes. Arrows have 37 vertices and 180
// indices. Rings have 361 vertices, one per degree with the last closing on the first, and ticks
// have 722 = 2 × 361. Move has 3 pick boxes; plane move and scale have 4 each.
TEST_F(GizmoTest, EachTypeBuildsItsHandlesAndPickBoxes) {
    makeScene();
    addBox();
    const float zoom = view->zoomFactor();
    const float s = zoom * 10.0f, Li = std::trunc(zoom * 80.0f);
    const struct {
        int type;
        int arrows, cube, scale, ring, ticks, boxes;
    } rows[] = {
        {TransCtrlSphere::TYPE_MOVE, 37, 0, 0, 0, 0, 3},
        {TransCtrlSphere::TYPE_ROTATE, 0, 0, 0, 361, 722, 0},
        {TransCtrlSphere::TYPE_PLANE_MOVE, 37, 0, 0, 0, 0, 4},
        {TransCtrlSphere::TYPE_SCALE, 0, 8, 50, 0, 0, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        setType(row.type);
        TransCtrlSphere* g = gizmo();
        EXPECT_EQ(g->arrowNode(0)->getVertexCount(), row.arrows);
        EXPECT_EQ(g->arrowNode(1)->getVertexCount(), row.arrows);
        EXPECT_EQ(g->arrowNode(0)->getIndexCount(), row.arrows ? 180 : 0);
        EXPECT_EQ(g->arrowNode(2)->getVertexCount(), 0);  // the Z arrow is never drawn
        EXPECT_EQ(g->cubeNode()->getVertexCount(), row.cube);
        EXPECT_EQ(g->cubeNode()->getIndexCount(), row.cube ? 36 : 0);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(g->scaleNode(axis)->getVertexCount(), row.scale);
            EXPECT_EQ(g->scaleNode(axis)->getIndexCount(), row.scale ? 288 : 0);
        }
        EXPECT_EQ(g->ringNode(0)->getVertexCount(), row.ring);
        EXPECT_EQ(g->tickNode(0)->getVertexCount(), row.ticks);
        EXPECT_EQ(g->ringNode(1)->getVertexCount(), 0);
        // Only the first ring and tick nodes carry vertices, and only for the rotate type.
        EXPECT_EQ(g->getPickBoxes().size(), static_cast<std::size_t>(row.boxes));
        // Every index names one of the node's vertices.
        for (DrawNode3D* node : {g->cubeNode(), g->arrowNode(0), g->scaleNode(2)})
            for (int i = 0; i < node->getIndexCount(); ++i)
                ASSERT_LT(node->getIndices()[i], static_cast<std::uint32_t>(node->getVertexCount()));
    }

    // The arrows point along their axes: move type tip at Li + 2s, shaft from 3s.
    setType(TransCtrlSphere::TYPE_MOVE);
    // Vertex 36, the last one, is the arrow tip. arrowVertices still holds the Z arrow's points
    // even though its node is given none.
    testkit::expectNear(gizmo()->arrowVertices(0)[36].position, Vec3(Li + 2 * s, 0, 0), 1e-3f);
    testkit::expectNear(gizmo()->arrowVertices(1)[36].position, Vec3(0, Li + 2 * s, 0), 1e-3f);
    testkit::expectNear(gizmo()->arrowVertices(2)[36].position, Vec3(0, 0, Li + 2 * s), 1e-3f);
    // The X arrow's pick box starts at 3s, past the item's middle.
    EXPECT_NEAR(gizmo()->getPickBoxes()[0]._min.x, 3 * s, 1e-3f);
    // The plane-move cone is half as tall.
    setType(TransCtrlSphere::TYPE_PLANE_MOVE);
    // The fourth pick box is the plane square, reaching (Li + 2s, Li + 2s) in the ground.
    testkit::expectNear(gizmo()->arrowVertices(0)[36].position, Vec3(Li + s, 0, 0), 1e-3f);
    testkit::expectNear(gizmo()->getPickBoxes()[3]._max, Vec3(Li + 2 * s, Li + 2 * s, 0), 1e-3f);
    // The scale cube is drawn at half its pick box.
    setType(TransCtrlSphere::TYPE_SCALE);
    testkit::expectNear(gizmo()->getPickBoxes()[0]._max, Vec3(s, s, s), 1e-4f);
    // The cube node is scaled to 0.5, so it appears half the size of its pick box, which reaches
    // (s, s, s).
    EXPECT_EQ(gizmo()->cubeNode()->getScale(), 0.5f);
    // Vertex 49, the last of the 50, is the far end of the X scale handle, at 2.5s + trunc(8s).
    testkit::expectNear(gizmo()->scaleVertices(0)[49].position, Vec3(2.5f * s + std::trunc(8 * s), 0, 0), 1e-3f);
    // Rotate: ring at radius + 10, long ticks from the radius every ten degrees.
    setType(TransCtrlSphere::TYPE_ROTATE);
    const float R = gizmo()->getRadius();
    // Ring vertex 90 lies at 90 degrees, so its y equals the ring radius R + 10.
    EXPECT_NEAR(gizmo()->ringVertices(0)[90].position.y, R + 10.0f, 1e-3f);
    testkit::expectNear(gizmo()->ringVertices(0)[0].position, gizmo()->ringVertices(0)[360].position, 1e-3f);
    // Tick vertex 2k starts the tick for degree k: at radius R for degree 10, R + 3.33 for degree
    // 5 and R + 5 for degree 7.
    EXPECT_NEAR(gizmo()->tickVertices(0)[2 * 10].position.x, R * std::cos(10 * 3.14159265f / 180), 1e-3f);
    EXPECT_NEAR(gizmo()->tickVertices(0)[2 * 5].position.length(), R + 3.3333333f, 1e-3f);
    EXPECT_NEAR(gizmo()->tickVertices(0)[2 * 7].position.length(), R + 5.0f, 1e-3f);
}

TEST_F(GizmoTest, ARestoredGraphicsContextUploadsTheHandlesAgain) {
    makeScene();
    addBox();
    TransCtrlSphere* g = gizmo();
    // The arrow's mode is spoiled first so that the event has to reset it.
    g->arrowNode(0)->setMode(DrawNode3D::MODE_LINES);
    for (DrawNode3D* node : {g->cubeNode(), g->arrowNode(0), g->scaleNode(1), g->ringNode(0), g->tickNode(0)})
        node->setDirty(false);
    // A foreground event builds the triangle and strip nodes again: their modes are reset and they
    // are marked dirty for upload. Line nodes such as the ticks keep their clean state.
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("event_come_to_foreground");
    EXPECT_EQ(g->arrowNode(0)->getMode(), DrawNode3D::MODE_TRIANGLES);
    EXPECT_EQ(g->ringNode(0)->getMode(), DrawNode3D::MODE_LINE_STRIP);
    for (DrawNode3D* node : {g->cubeNode(), g->arrowNode(0), g->scaleNode(1), g->ringNode(0)})
        EXPECT_TRUE(node->isDirty());
    EXPECT_FALSE(g->tickNode(0)->isDirty());  // line nodes are left alone
}

// At distance 1050 the zoom is 3, so a small item gets 3 × 80 = 240. A 400-long item gets half its
// largest extent, 200. The 300 cube gets 0.717 × 259.8 ≈ 186.3, where 259.8 is half its diagonal.
TEST_F(GizmoTest, RadiusCoversTheItemAndNeverShrinksBelowTheHandles) {
    const struct {
        Vec3 lo, hi;
        float distance;
        float radius;
    } rows[] = {
        // small and far away: zoom x 80
        {Vec3(-5, -5, 0), Vec3(5, 5, 10), 1050.0f, 240.0f},
        // long and thin: half the largest extent
        {Vec3(-200, -5, 0), Vec3(200, 5, 10), 350.0f, 200.0f},
        // a cube: 0.717 x half the diagonal
        {Vec3(-150, -150, 0), Vec3(150, 150, 300), 350.0f, 0.717f * std::sqrt(3.0f) * 150.0f},
    };
    for (const auto& row : rows) {
        makeScene();
        view->setCameraDistance(row.distance);
        addBox(row.lo, row.hi);
        EXPECT_NEAR(gizmo()->getRadius(), row.radius, 1e-2f);
        testkit::resetDirector();
    }
    // Without a camera an attach keeps the previous radius.
    makeScene();
    addBox();
    const float before = gizmo()->getRadius();
    view->setCameraDistance(3500.0f);
    // With no camera, attachGizmoToModel cannot work out a new radius, and it keeps the old one
    // although the distance changed.
    gizmo()->camera = nullptr;
    gizmo()->attachGizmoToModel(0);
    EXPECT_EQ(gizmo()->getRadius(), before);
}

TEST_F(GizmoTest, EachTypeShowsItsOwnNodes) {
    makeScene();
    addBox();
    TransCtrlSphere* g = gizmo();
    // The current type again changes nothing: the (empty) scale nodes stay as set up.
    g->setGizmoType(TransCtrlSphere::TYPE_MOVE);
    EXPECT_TRUE(g->scaleNode(0)->isVisible());
    EXPECT_FALSE(g->ringNode(0)->isVisible());
    // Type 1 shows the rings, 3 shows the scale handles and cube, and 0 and 2 show the arrows.
    // Ticks and the guide line stay hidden outside a drag.
    const struct {
        int type;
        bool arrows, rings, scale;
    } rows[] = {
        {1, false, true, false},
        {2, true, false, false},
        {3, false, false, true},
        {0, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        g->setGizmoType(row.type);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(g->arrowNode(axis)->isVisible(), row.arrows);
            EXPECT_EQ(g->ringNode(axis)->isVisible(), row.rings);
            EXPECT_EQ(g->scaleNode(axis)->isVisible(), row.scale);
            EXPECT_FALSE(g->tickNode(axis)->isVisible());
        }
        EXPECT_EQ(g->cubeNode()->isVisible(), row.scale);
        EXPECT_FALSE(g->guideLineNode()->isVisible());
    }
    // An unknown type is kept but shows nothing new.
    g->setGizmoType(7);
    EXPECT_EQ(g->getGizmoType(), 7);
    EXPECT_TRUE(g->arrowNode(0)->isVisible());
}

// The drag starts inside the X arrow's pick box and runs 20 along X, so the box moves from -10 to
// 10. One drag brings two selection calls and a single undo step.
TEST_F(GizmoTest, ArrowDragMovesAlongItsAxisAndTellsTheOwnerOnce) {
    makeScene();
    addBox();
    drag({Vec3(95, 0, 0), Vec3(105, 0, 0), Vec3(115, 0, 0)});
    EXPECT_NEAR(bounds()._min.x, 10.0f, 1e-2f);
    EXPECT_NEAR(bounds()._min.y, -10.0f, 1e-3f);
    EXPECT_EQ(view->selectCalls, 2);
    EXPECT_EQ(view->undoCalls, 1);
    EXPECT_EQ(view->overrunCalls, 0);  // only the plane-move type checks the plate
    // The arrows followed the item inside the gizmo, and the pick boxes with them.
    EXPECT_NEAR(gizmo()->getLocalOrigin().x, 20.0f, 1e-2f);
    EXPECT_NEAR(gizmo()->getPickBoxes()[0]._min.x, gizmo()->arrowVertices(0)[0].position.x, 1e-3f);

    // A drag straight across the axis moves back by the drag length.
    drag({Vec3(115, 0, 0), Vec3(115, 20, 0)});
    EXPECT_NEAR(bounds()._min.x, -10.0f, 1e-2f);
    EXPECT_EQ(view->undoCalls, 2);

    // A touch that picks a handle but does not move records nothing.
    drag({Vec3(95, 0, 0), Vec3(95, 0, 0)});
    EXPECT_EQ(view->undoCalls, 2);
    // A cancelled touch keeps the highlight until the next touch ends.
    testkit::touchBeginView(at(Vec3(95, 0, 0)));
    testkit::touchCancel(0, testkit::viewToScene(at(Vec3(95, 0, 0))));
    EXPECT_EQ(gizmo()->arrowNode(0)->getVertices()[0].color, Color4B(230, 70, 70, 255));
    EXPECT_FALSE(gizmo()->arrowNode(1)->isVisible());
    drag({Vec3(95, 0, 0), Vec3(95, 0, 0)});
    EXPECT_EQ(gizmo()->arrowNode(0)->getVertices()[0].color, Color4B::WHITE);
    EXPECT_TRUE(gizmo()->arrowNode(1)->isVisible());
    // A touch beside every handle is not claimed.
    testkit::touchBeginView(at(Vec3(60, 60, 0)));
    EXPECT_EQ(gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_NONE);
    testkit::touchEndView(at(Vec3(60, 60, 0)));
}

// When the view runs along X, the arrow points at the eye and the step is refused. The drag anchor
// stays at 95, so the next move to 125 with the view straight down goes the full 30: -10 + 30 =
// 20.
TEST_F(GizmoTest, LookingAlongTheAxisRefusesTheStepAndKeepsItsDistance) {
    makeScene();
    addBox();
    testkit::touchBeginView(at(Vec3(95, 0, 0)));
    ASSERT_EQ(gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_MOVE_X);
    view->view = Vec3(1, 0, 0);
    testkit::touchMoveView(at(Vec3(105, 0, 0)));
    EXPECT_NEAR(bounds()._min.x, -10.0f, 1e-4f);
    EXPECT_FALSE(gizmo()->isChangedDuringDrag());
    // The refused 10 mm come with the next step.
    view->view = Vec3(0, 0, -1);
    testkit::touchMoveView(at(Vec3(125, 0, 0)));
    EXPECT_NEAR(bounds()._min.x, 20.0f, 1e-2f);
    testkit::touchEndView(at(Vec3(125, 0, 0)));

    // A foreshortened axis: the drag length is divided by the sine.
    const float sine = 0.5f;
    view->view = Vec3(std::sqrt(1 - sine * sine), 0, -sine);
    drag({Vec3(125, 0, 0), Vec3(130, 0, 0)});
    EXPECT_NEAR(bounds()._min.x, 30.0f, 2e-2f);
}

// In plane-move type, a touch on the item's top face claims the plane handle even though no pick
// box covers it.
TEST_F(GizmoTest, PlaneHandleAndBodyDragMoveInTheGround) {
    makeScene();
    addBox();
    setType(TransCtrlSphere::TYPE_PLANE_MOVE);
    // On the body itself, away from every box (the middle's Z-arrow box picks nothing).
    testkit::touchBeginView(at(Vec3(-5, -5, 20)));
    ASSERT_EQ(gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_PLANE);
    testkit::touchMoveView(at(Vec3(-5, -5, 20) + Vec3(10, 20, 0)));
    testkit::touchEndView(at(Vec3(-5, -5, 20) + Vec3(10, 20, 0)));
    // Drag points lie in the ground: a move at the top face's height is enlarged by
    // 350 / (350 - 20), the ratio of the two planes' distances from the eye.
    const float k = 350.0f / 330.0f;
    EXPECT_NEAR(bounds()._min.x, -10.0f + 10.0f * k, 1e-2f);
    EXPECT_NEAR(bounds()._min.y, -10.0f + 20.0f * k, 1e-2f);
    EXPECT_EQ(bounds()._min.z, 0.0f);
    EXPECT_EQ(view->overrunCalls, 1);
    EXPECT_EQ(view->undoCalls, 1);
    // Beside the body and every handle: not claimed.
    testkit::touchBeginView(at(Vec3(-60, -60, 0)));
    EXPECT_EQ(gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_NONE);
    testkit::touchEndView(at(Vec3(-60, -60, 0)));
}

// An X drag of 10 scales by 1 + 20/350, taking 20 to 21.14, while a uniform drag of 10 scales by 1
// + 10/350. Dragging right or up grows the item, and left or down shrinks it. On the X axis, an
// extent below 10 may only grow and one above 3500 only shrink. A uniform scale looks only at the
// smallest extent, with limits of 5 and 3200: a 3400 × 3400 × 100 box still grows.
TEST_F(GizmoTest, ScaleDragsStopAtTheSizeLimits) {
    const struct {
        const char* what;
        int type;
        Vec3 lo, hi;
        Vec3 from, to;  // ground points of the drag
        Vec3 size;      // expected box extent after it
    } rows[] = {
        {"X grows", 3, Vec3(-10, -10, 0), Vec3(10, 10, 20), Vec3(100, 0, 0), Vec3(110, 0, 0),
         Vec3(20 * (1 + 20.0f / 350), 20, 20)},
        {"X shrinks", 3, Vec3(-10, -10, 0), Vec3(10, 10, 20), Vec3(100, 0, 0), Vec3(90, 0, 0),
         Vec3(20 * (1 - 20.0f / 350), 20, 20)},
        {"X below 10 does not shrink", 3, Vec3(-4, -10, 0), Vec3(4, 10, 20), Vec3(100, 0, 0), Vec3(90, 0, 0),
         Vec3(8, 20, 20)},
        {"X below 10 still grows", 3, Vec3(-4, -10, 0), Vec3(4, 10, 20), Vec3(100, 0, 0), Vec3(110, 0, 0),
         Vec3(8 * (1 + 20.0f / 350), 20, 20)},
        {"X above 3500 does not grow", 3, Vec3(-1760, -10, 0), Vec3(1760, 10, 20), Vec3(100, 0, 0),
         Vec3(110, 0, 0), Vec3(3520, 20, 20)},
        {"uniform grows to the right", 3, Vec3(-10, -10, 0), Vec3(10, 10, 20), Vec3(0, 0, 0), Vec3(10, 0, 0),
         Vec3(20, 20, 20) * (1 + 10.0f / 350)},
        {"uniform shrinks downward", 3, Vec3(-10, -10, 0), Vec3(10, 10, 20), Vec3(0, 0, 0), Vec3(0, -10, 0),
         Vec3(20, 20, 20) * (1 - 10.0f / 350)},
        {"uniform, smallest below 5, does not shrink", 3, Vec3(-2, -10, 0), Vec3(2, 10, 20), Vec3(0, 0, 0),
         Vec3(-10, 0, 0), Vec3(4, 20, 20)},
        {"uniform, smallest above 3200, does not grow", 3, Vec3(-1650, -1650, 0), Vec3(1650, 1650, 3300),
         Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(3300, 3300, 3300)},
        {"uniform, only the smallest counts", 3, Vec3(-1700, -1700, 0), Vec3(1700, 1700, 100), Vec3(0, 0, 0),
         Vec3(10, 0, 0), Vec3(3400, 3400, 100) * (1 + 10.0f / 350)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makeScene();
        addBox(row.lo, row.hi);
        setType(row.type);
        drag({row.from, row.to});
        const AABB b = bounds();
        // The tolerance widens for extents over 100, where float error grows.
        testkit::expectNear(b._max - b._min, row.size, 2e-2f * std::max(1.0f, row.size.x / 100.0f));
        EXPECT_NEAR(b._min.z, 0.0f, 1e-3f);  // scaled on its base
        testkit::resetDirector();
    }
}

// With the camera at height 0, the scale step is refused: the box keeps its size and no undo step
// is recorded.
TEST_F(GizmoTest, ScaleWithTheCameraAtZeroHeightIsRefused) {
    makeScene();
    addBox();
    setType(TransCtrlSphere::TYPE_SCALE);
    testkit::touchBeginView(at(Vec3(100, 0, 0)));
    ASSERT_EQ(gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_SCALE_X);
    view->camera()->setPositionZ(0.0f);
    testkit::touchMoveView(at(Vec3(110, 0, 0)));
    testkit::touchEndView(at(Vec3(110, 0, 0)));
    testkit::expectNear(bounds()._max, Vec3(10, 10, 20), 1e-4f);
    EXPECT_EQ(view->undoCalls, 0);
}

// The ring is followed from 0 to 370 degrees in steps of 10. That is 38 moves, but the first one
// repeats the start point and turns nothing, so 37 steps are applied. The label shows the total
// modulo a full turn, "10", and the value board and ticks are shown only while the drag lasts.
TEST_F(GizmoTest, RotationLabelWrapsAfterAFullTurn) {
    makeScene();
    addBox();
    setType(TransCtrlSphere::TYPE_ROTATE);
    const Vec3 centre = gizmo()->getCentre();
    const float ring = gizmo()->getRadius() + 10.0f;
    auto ringPoint = [&](int degrees) {
        const float a = static_cast<float>(degrees) * 3.14159265f / 180.0f;
        return centre + Vec3(ring * std::cos(a), ring * std::sin(a), 0.0f);
    };
    testkit::touchBeginView(at(ringPoint(0)));
    ASSERT_EQ(gizmo()->getActiveHandle(), TransCtrlSphere::HANDLE_RING_Z);
    EXPECT_TRUE(gizmo()->getValueBoard()->isVisible());
    EXPECT_TRUE(gizmo()->tickNode(0)->isVisible());
    for (int d = 0; d <= 370; d += 10) testkit::touchMoveView(at(ringPoint(d)));
    ASSERT_NE(gizmo()->getValueLabel(), nullptr);
    EXPECT_EQ(gizmo()->getValueLabel()->getString(), "10");
    // The item turned 370 degrees: its corner (10, 10) went to 10 degrees past (10, 10).
    const Vec3 corner = view->models[0].mainMesh.vertices[6].position;
    const float turned = 3.14159265f / 4.0f + 10.0f * 3.14159265f / 180.0f;
    testkit::expectNear(corner, Vec3(std::sqrt(200.0f) * std::cos(turned), std::sqrt(200.0f) * std::sin(turned), 20),
                        0.05f);
    EXPECT_EQ(view->overrunCalls, 37);  // every applied step; the first, still one, is none
    testkit::touchEndView(at(ringPoint(10)));
    EXPECT_FALSE(gizmo()->getValueBoard()->isVisible());
    EXPECT_FALSE(gizmo()->tickNode(0)->isVisible());
    EXPECT_EQ(view->undoCalls, 1);

    // Turning back the other way shows a negative angle.
    drag({ringPoint(0), ringPoint(0), ringPoint(-30)});
    EXPECT_EQ(gizmo()->getValueLabel()->getString(), "-30");
}

// The item sits away from the origin and the drag starts at 90 degrees. The first step still turns
// by just the 10 degrees dragged, about the gizmo's centre, not by the start point's angle.
TEST_F(GizmoTest, FirstRotationStepAwayFromTheOriginTurnsByTheDragOnly) {
    makeScene();
    addBox(Vec3(140, 50, 0), Vec3(160, 70, 20));
    setType(TransCtrlSphere::TYPE_ROTATE);
    const Vec3 centre = gizmo()->getCentre();
    const float ring = gizmo()->getRadius() + 10.0f;
    auto ringPoint = [&](int degrees) {
        const float a = static_cast<float>(degrees) * 3.14159265f / 180.0f;
        return centre + Vec3(ring * std::cos(a), ring * std::sin(a), 0.0f);
    };
    drag({ringPoint(90), ringPoint(100)});
    EXPECT_EQ(gizmo()->getValueLabel()->getString(), "10");
    const Vec3 corner = view->models[0].mainMesh.vertices[6].position - Vec3(centre.x, centre.y, 0);
    const float turned = 3.14159265f / 4.0f + 10.0f * 3.14159265f / 180.0f;
    testkit::expectNear(corner, Vec3(std::sqrt(200.0f) * std::cos(turned), std::sqrt(200.0f) * std::sin(turned), 20),
                        0.05f);
}

// On the design screen a key moves the item by 1 with no bounds, while on the plate it moves by
// 0.05 inside a bed of 200 × 150 centred on the origin. A move that ends within 0.1 of an edge
// lands on it: -99.93 - 0.05 gives -100, not -99.98. A box already at an edge stays put.
TEST_F(GizmoTest, ArrowKeysMoveByTheScreensStep) {
    const struct {
        const char* what;
        bool plate;
        Vec3 lo, hi;
        KeyCode key;
        Vec3 expectedMin;
    } rows[] = {
        {"design right", false, Vec3(-10, -10, 0), Vec3(10, 10, 20), KeyCode::KEY_RIGHT_ARROW, Vec3(-9, -10, 0)},
        {"design down", false, Vec3(-10, -10, 0), Vec3(10, 10, 20), KeyCode::KEY_DOWN_ARROW, Vec3(-10, -11, 0)},
        {"design has no bed", false, Vec3(990, -10, 0), Vec3(1010, 10, 20), KeyCode::KEY_RIGHT_ARROW,
         Vec3(991, -10, 0)},
        {"plate step", true, Vec3(-10, -10, 0), Vec3(10, 10, 20), KeyCode::KEY_LEFT_ARROW, Vec3(-10.05f, -10, 0)},
        {"plate up", true, Vec3(-10, -10, 0), Vec3(10, 10, 20), KeyCode::KEY_UP_ARROW, Vec3(-10, -9.95f, 0)},
        // Within 0.1 of the bed edge (200 x 150): onto the edge exactly.
        {"plate right edge", true, Vec3(79.95f, -10, 0), Vec3(99.95f, 10, 20), KeyCode::KEY_RIGHT_ARROW,
         Vec3(80, -10, 0)},
        {"plate stays at the edge", true, Vec3(80, -10, 0), Vec3(100, 10, 20), KeyCode::KEY_RIGHT_ARROW,
         Vec3(80, -10, 0)},
        {"plate left edge", true, Vec3(-99.93f, -10, 0), Vec3(-79.93f, 10, 20), KeyCode::KEY_LEFT_ARROW,
         Vec3(-100, -10, 0)},
        {"plate front edge", true, Vec3(-10, -74.98f, 0), Vec3(10, -54.98f, 20), KeyCode::KEY_DOWN_ARROW,
         Vec3(-10, -75, 0)},
        {"plate back edge", true, Vec3(-10, 55, 0), Vec3(10, 75, 20), KeyCode::KEY_UP_ARROW, Vec3(-10, 55, 0)},
        {"other keys do nothing", false, Vec3(-10, -10, 0), Vec3(10, 10, 20), KeyCode::KEY_ENTER,
         Vec3(-10, -10, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makeScene(row.plate);
        // Setting buildVolume before the item is added gives the plate its bed bounds.
        view->buildVolume = Vec3(200, 150, 200);
        addBox(row.lo, row.hi);
        testkit::typeKey(row.key);
        testkit::expectNear(bounds()._min, row.expectedMin, 1e-4f);
        // The key's release ends one nudge: one undo step on the design screen; the plate
        // keeps no undo history.
        EXPECT_EQ(view->undoCalls, !row.plate && row.key != KeyCode::KEY_ENTER ? 1 : 0);
        testkit::resetDirector();
    }
}

// The keys are ignored for the rotate and scale types, for a hidden gizmo, while a visible dialog
// is on the view, and while a text field holds the keyboard.
TEST_F(GizmoTest, ArrowKeysAreIgnoredWhenNotForTheGizmo) {
    enum class Holder { None, Dialog, HiddenDialog, Field, LeftField };
    const struct {
        const char* what;
        int type;
        bool hidden;
        Holder holder;
        bool moves;
    } rows[] = {
        {"rotate type", TransCtrlSphere::TYPE_ROTATE, false, Holder::None, false},
        {"scale type", TransCtrlSphere::TYPE_SCALE, false, Holder::None, false},
        {"hidden", TransCtrlSphere::TYPE_MOVE, true, Holder::None, false},
        // The screen itself says nothing: a dialog on it or a field anywhere holds the keys.
        {"a dialog is open", TransCtrlSphere::TYPE_MOVE, false, Holder::Dialog, false},
        {"a hidden dialog holds nothing", TransCtrlSphere::TYPE_MOVE, false, Holder::HiddenDialog, true},
        {"a text field holds the keyboard", TransCtrlSphere::TYPE_MOVE, false, Holder::Field, false},
        {"a text field that was left holds nothing", TransCtrlSphere::TYPE_MOVE, false, Holder::LeftField, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makeScene();
        addBox();
        setType(row.type);
        gizmo()->setVisible(!row.hidden);
        if (row.holder == Holder::Dialog || row.holder == Holder::HiddenDialog) {
            DialogLayer* dialog = DialogLayer::create("", Size(100, 100));
            ASSERT_NE(dialog, nullptr);
            dialog->setVisible(row.holder == Holder::Dialog);
            view->addChild(dialog);
        }
        if (row.holder == Holder::Field || row.holder == Holder::LeftField) {
            ui::TextField* field = ui::TextField::create();
            ASSERT_NE(field, nullptr);
            view->addChild(field);
            field->attachWithIME();
            if (row.holder == Holder::LeftField) field->detachWithIME();
        }
        testkit::typeKey(KeyCode::KEY_RIGHT_ARROW);
        EXPECT_EQ(bounds()._min.x, row.moves ? -9.0f : -10.0f);
        // Detaching every field keeps an attached field from holding the keyboard into the next
        // row.
        IMEDispatcher::getInstance()->detachAll();
        testkit::resetDirector();
    }
    // Plane-move type takes the keys as well.
    makeScene();
    addBox();
    setType(TransCtrlSphere::TYPE_PLANE_MOVE);
    testkit::typeKey(KeyCode::KEY_RIGHT_ARROW);
    EXPECT_EQ(bounds()._min.x, -9.0f);
}

// The plate's X arrow is shorter, so the drag starts at zoom × 25 × 0.8. A drag of 10 moves the
// mesh from -10 to 0. No undo step is recorded, and bottomOutline keeps its points.
TEST_F(GizmoTest, PlateGizmoRecordsNoUndoStepAndMovesMeshesOnly) {
    makeScene(true);
    ModelItem item = testkit::boxModelItem(Vec3(-10, -10, 0), Vec3(10, 10, 20));
    item.bottomOutline.push_back(Contour{Vec2(-10, -10), Vec2(10, -10), Vec2(10, 10)});
    view->addAndSelect(item);
    const float zoom = view->zoomFactor();
    const float x = zoom * 25.0f * 0.8f;  // along the plate's smaller X arrow
    drag({Vec3(x, 0, 0), Vec3(x + 10, 0, 0)});
    EXPECT_NEAR(bounds()._min.x, 0.0f, 1e-2f);
    EXPECT_EQ(view->undoCalls, 0);
    EXPECT_EQ(view->models[0].bottomOutline[0][0].x, -10.0f);
}

// A hidden gizmo claims no touch, so the box stays where it is. With the models cleared, a touch
// on the handle area selects nothing.
TEST_F(GizmoTest, TouchesWithoutAnItemOrOnAHiddenGizmoAreNotClaimed) {
    makeScene();
    addBox();
    gizmo()->setVisible(false);
    testkit::touchBeginView(at(Vec3(95, 0, 0)));
    testkit::touchMoveView(at(Vec3(115, 0, 0)));
    testkit::touchEndView(at(Vec3(115, 0, 0)));
    EXPECT_EQ(bounds()._min.x, -10.0f);
    gizmo()->setVisible(true);
    view->models.clear();
    testkit::touchBeginView(at(Vec3(95, 0, 0)));
    testkit::touchMoveView(at(Vec3(115, 0, 0)));
    testkit::touchEndView(at(Vec3(115, 0, 0)));
    EXPECT_EQ(view->selectCalls, 0);
}

}  // namespace
}  // namespace qv
