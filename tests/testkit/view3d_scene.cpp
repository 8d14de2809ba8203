/*
 * Builds TestViewScene: create allocates without throwing, runs initScene and hands the scene to
 * autorelease, deleting it when either step fails. initScene sets up a perspective camera as
 * conversion camera, a draw node for the models, and a gizmo whose handle sizes, undo flag and
 * draw order depend on plate mode. addAndSelect and reattach then point the gizmo at a model in
 * models and at its mesh centre. The free helpers build a box item and turn view locations (origin
 * top left) into the scene points that scene_kit's touch helpers take.
 */
#include "testkit/view3d_scene.h"

#include <new>

#include "shell/view3d/model3d_draw_node.h"
#include "testkit/mesh_shapes.h"
#include "testkit/scene_kit.h"

namespace qv::testkit {

TestViewScene* TestViewScene::create(const Vec3& eye, const Vec3& target, bool plate) {
    auto* scene = new (std::nothrow) TestViewScene();
    if (scene && scene->initScene(eye, target, plate)) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool TestViewScene::initScene(const Vec3& eye, const Vec3& target, bool plateMode) {
    if (!Layer::init()) return false;
    plate = plateMode;
    const Size win = Director::getInstance()->getWinSize();
    // The aspect comes from the director's window, which the test kit resets to 1920 × 1080
    // headless.
    _camera = Camera::createPerspective(60.0f, win.width / win.height, 0.1f, 10000.0f);
    _camera->setCameraFlag(CameraFlag::USER1);
    _camera->setPosition3D(eye);
    // Looking straight down needs another up direction than z.
    const Vec3 forward = (target - eye).getNormalized();
    // Within about 2.6 degrees of vertical (|forward.z| > 0.999), the y axis is used as up instead
    // of z.
    const Vec3 up = std::fabs(forward.z) > 0.999f ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
    _camera->lookAt(target, up);
    addChild(_camera);
    setConversionCamera(_camera);
    _modelDrawNode = Model3DDrawNode::create();
    addChild(_modelDrawNode, 1);
    _gizmo = TransCtrlSphere::create(this, models);
    if (!_gizmo) return false;
    _gizmo->setPosition3D(Vec3());
    _gizmo->setGizmoPosition(Vec3());
    _gizmo->setVisible(false);
    // In plate mode the gizmo gets smaller handles and the default draw order. Otherwise it
    // records an undo step on release and is added at order 1000, above the model node at 1.
    if (plate) {
        _gizmo->handleLengthBase = 25.0f;
        _gizmo->handleSizeBase = 5.0f;
        addChild(_gizmo);
    } else {
        _gizmo->recordUndoOnRelease = true;
        addChild(_gizmo, 1000);
    }
    return true;
}

void TestViewScene::selectModelItem(int i) {
    // The call is counted before delegating, so tests can see each selection the base scene makes.
    ++selectCalls;
    BaseScene::selectModelItem(i);
}

int TestViewScene::addAndSelect(const ModelItem& item) {
    models.push_back(item);
    _modelDrawNode->addModel(item);
    const int index = static_cast<int>(models.size()) - 1;
    // The camera is set before attaching, so the gizmo's placement uses this scene's camera.
    _gizmo->camera = _camera;
    _gizmo->attachGizmoToModel(index);
    _gizmo->setVisible(true);
    _gizmo->setGizmoPosition(models.back().mainMesh.getMeshCenter());
    return index;
}

void TestViewScene::reattach() {
    const int index = _gizmo->getModelIndex();
    _gizmo->camera = _camera;
    _gizmo->attachGizmoToModel(index);
    // The index comes from the gizmo's current attachment, so reattach needs an earlier
    // addAndSelect.
    _gizmo->setGizmoPosition(models[static_cast<std::size_t>(index)].mainMesh.getMeshCenter());
}

ModelItem boxModelItem(const Vec3& lo, const Vec3& hi) {
    ModelItem item;
    item.id = 1;
    item.name = "box";
    item.color = Color4B(0, 133, 210, 255);
    item.mainMesh = makeBox(lo, hi);
    // Topology is built before normals are computed from it.
    item.mainMesh.buildMeshTopology();
    item.mainMesh.computeVertexNormals();
    return item;
}

Vec2 viewToScene(const Vec2& viewLocation) {
    const Size win = Director::getInstance()->getWinSize();
    // Flips y against the window height. Example: with a height of 1080, view y 100 becomes scene
    // y 980.
    return Vec2(viewLocation.x, win.height - viewLocation.y);
}

void touchBeginView(const Vec2& viewLocation) { touchBegin(0, viewToScene(viewLocation)); }
void touchMoveView(const Vec2& viewLocation) { touchMove(0, viewToScene(viewLocation)); }
void touchEndView(const Vec2& viewLocation) { touchEnd(0, viewToScene(viewLocation)); }

}  // namespace qv::testkit
