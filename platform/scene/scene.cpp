/*
 * Implements the root node of a scene, which covers the window and owns a default camera. It keeps
 * lists of the cameras and lights registered with it. It renders by visiting the whole tree once
 * for each visible camera, in depth order. The destructor tells each light to forget the scene and
 * clears each camera's back pointer.
 */
#include "platform/scene/scene.h"

#include <algorithm>

#include "platform/3d/light.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/camera.h"
#include "platform/scene/director.h"

namespace qv {

Scene::Scene() {
    // Centre anchor, but the scene is placed by its bottom-left corner, so position (0, 0) covers
    // the window from the origin.
    _ignoreAnchorPointForPosition = true;
    _anchorPoint = Vec2(0.5f, 0.5f);
}

Scene* Scene::create() {
    auto* scene = new (std::nothrow) Scene();
    if (scene && scene->init()) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool Scene::init() {
    setContentSize(Director::getInstance()->getWinSize());
    // If Camera::create fails, init fails and so does create. The retain keeps the default camera
    // alive through _defaultCamera, since registering it in _cameras takes no reference.
    _defaultCamera = Camera::create();
    if (!_defaultCamera) return false;
    _defaultCamera->retain();
    _defaultCamera->setDepth(0);
    _defaultCamera->setCameraFlag(CameraFlag::DEFAULT);
    addCamera(_defaultCamera);
    return true;
}

Scene::~Scene() {
    for (BaseLight* light : _lights) light->forgetScene(this);
    _lights.clear();
    // addCamera does not retain cameras, so only their back pointers are cleared here.
    for (Camera* camera : _cameras) camera->_registeredScene = nullptr;
    _cameras.clear();
    if (_defaultCamera) _defaultCamera->release();
}

void Scene::onViewResized() {
    setContentSize(Director::getInstance()->getWinSize());
    // Only cameras that follow the window size are reset to their default setup.
    for (Camera* camera : _cameras)
        if (camera->followsWindowSize()) camera->initDefault();
}

void Scene::addCamera(Camera* camera) {
    // A camera already registered is ignored.
    if (std::find(_cameras.begin(), _cameras.end(), camera) != _cameras.end()) return;
    _cameras.push_back(camera);
    camera->_registeredScene = this;
}

void Scene::removeCamera(Camera* camera) {
    std::erase(_cameras, camera);
    // The back pointer is cleared only if it still names this scene.
    if (camera->_registeredScene == this) camera->_registeredScene = nullptr;
}

void Scene::addLight(BaseLight* light) {
    if (light && std::find(_lights.begin(), _lights.end(), light) == _lights.end()) _lights.push_back(light);
}

void Scene::removeLight(BaseLight* light) { std::erase(_lights, light); }

void Scene::render(Renderer& renderer) {
    // Sorting a copy leaves _cameras in registration order, and stable_sort keeps cameras of equal
    // depth in that order.
    std::vector<Camera*> cameras = _cameras;
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->getDepth() < b->getDepth(); });
    for (Camera* camera : cameras) {
        if (!camera->isVisible()) continue;
        // The visiting camera makes isVisitableByVisitingCamera draw only nodes whose mask holds
        // this camera's flag.
        Camera::setVisitingCamera(camera);
        renderer.beginPass(static_cast<unsigned short>(camera->getCameraFlag()));
        visit(renderer, Mat4::IDENTITY, 0);
        renderer.render();
    }
    // Cleared afterwards so visits outside render are not filtered by a camera.
    Camera::setVisitingCamera(nullptr);
}

}  // namespace qv
