/*
 * The print screen: a Layer that shows its own copy of the design's models on the selected
 * printer's bed, with move, rotate and face modes and a gizmo, and hands tasks to a cloud panel
 * that lists printers and sends to them. The constructor stores the design and services; init then
 * builds the camera, bed, model node, gizmo, lights and layout, and fails when the cloud panel
 * cannot be made. A shared atomic _onStage flag, set true in onEnter and false on leaving, goes to
 * the poster and the cloud panel so late work can see the screen has gone. applyViewTransform
 * turns the orbit rotation into the camera transform, the light directions and the cached view
 * direction. Leaving stops polling, destroys the HTTP client instance and removes temporary job
 * files.
 */
#include "print/print_scene.h"

#include <algorithm>
#include <new>

#include "platform/3d/light.h"
#include "platform/application.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/network/http_client.h"
#include "platform/network/service_settings.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "print/print_back_ground.h"
#include "print/tree_list_view.h"
#include "shell/navigator.h"
#include "shell/ui/layout_binding.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"
#include "slicing/job_files.h"

namespace qv {

PrintScene::PrintScene(const Design& design, const DesignSession& session, Services services)
    : _design(&design),
      _session(&session),
      _services(std::move(services)),
      _onStage(std::make_shared<std::atomic<bool>>(false)),
      _poster(screenPoster(_onStage)) {
    setName("printScene");
    _orbit = OrbitCamera(kEyeLimits);
    _orbit.distance = kStartCameraDistance;
    _orbit.rotation = Quaternion::identity();
    _plateBox.reset();
}

// If init fails, the scene is deleted instead of autoreleased and null is returned.
PrintScene* PrintScene::create(const Design& design, const DesignSession& session, Services services) {
    auto* scene = new (std::nothrow) PrintScene(design, session, std::move(services));
    if (scene && scene->init()) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

PrintScene::~PrintScene() {
    // The flag is cleared before the job is abandoned, so anything still holding it sees the
    // screen gone.
    _onStage->store(false);
    // Nothing of a running job reaches a screen that is gone; the worker is stopped.
    if (_slicingJob) _slicingJob->abandon();
    _slicingJob.reset();
    _conversionCamera = nullptr;
}

void PrintScene::postToUi(std::function<void()> fn) { _poster(std::move(fn)); }

Vec3 PrintScene::viewDirection() const { return _viewDirectionCache; }

// Width, depth and height as floats; without a cloud panel these come from the default BedSpec.
Vec3 PrintScene::getBuildVolume() const {
    const cloud::BedSpec bed = bedSpec();
    return Vec3(static_cast<float>(bed.width), static_cast<float>(bed.depth), static_cast<float>(bed.height));
}

std::string PrintScene::jobFolder() const {
    return FileUtils::getInstance()->getWritablePath();
}

bool PrintScene::init() {
    Director* director = Director::getInstance();
    director->setClearColor(Color4F(100.0f / 255.0f, 100.0f / 255.0f, 100.0f / 255.0f, 1.0f));
    if (!Layer::init()) return false;

    bindTouchAllAtOnce();
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseScroll = [this](EventMouse* e) { onMouseScroll(e); };
    mouse->onMouseMove = [this](EventMouse* e) { onMouseMove(e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(mouse, this);
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("USER_LOGIN", [this](EventCustom* e) { if (_cloud) _cloud->onUserLogin(e); }), this);
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("USER_LOGOUT", [this](EventCustom* e) { if (_cloud) _cloud->onUserLogout(e); }), this);

    _layer3D = Layer::create();
    addChild(_layer3D, 1);
    _orbit.rotation = Quaternion::identity();
    // The camera is made only once. It ends up tilted 60° about x (1.0471976 rad); the z factor is
    // a zero-angle rotation.
    if (!_camera) {
        const Size win = director->getWinSize();
        _camera = Camera::createPerspective(60.0f, win.width / win.height, 0.1f, 10000.0f);
        _camera->setPosition3D(Vec3(0.0f, 0.0f, _orbit.distance));
        _camera->lookAt(Vec3(), Vec3(0.0f, 1.0f, 0.0f));
        _camera->setCameraFlag(CameraFlag::USER1);
        _camera->setName("camera1");
        _layer3D->addChild(_camera, 0);
        _orbit.rotation = Quaternion(Vec3(1.0f, 0.0f, 0.0f), 1.0471976f) * Quaternion(Vec3(0.0f, 0.0f, 1.0f), 0.0f);
    }

    // Without a selected printer the default record's bed: 600 x 600 x 100.
    const cloud::BedSpec bed = isPrinterSelected() ? bedSpec() : cloud::BedSpec{};
    _bed = PrintBackGround::create(bed.width, bed.depth, bed.height);
    if (_bed) _layer3D->addChild(_bed);
    _modelDrawNode = Model3DDrawNode::create();
    if (_modelDrawNode) _layer3D->addChild(_modelDrawNode);
    _gizmo = TransCtrlSphere::create(this, _models);
    if (_gizmo) {
        _gizmo->setPosition3D(Vec3());
        _gizmo->setGizmoPosition(Vec3());
        _gizmo->setVisible(false);
        _gizmo->handleLengthBase = 25.0f;
        _gizmo->handleSizeBase = 5.0f;
        _gizmo->camera = _camera;
        _layer3D->addChild(_gizmo);
    }
    _overlayLines = DrawNode3D::create(DrawNode3D::MODE_LINES);
    if (_overlayLines) {
        _overlayLines->setVisible(false);
        _layer3D->addChild(_overlayLines);
    }
    _gcodePreview = Node::create();
    if (_gcodePreview) {
        _gcodePreview->setVisible(false);
        _layer3D->addChild(_gcodePreview);
    }
    _wordBoxNode = Node::create();
    if (_wordBoxNode) _layer3D->addChild(_wordBoxNode);
    // Rendered only through _camera (USER1); the UI camera added below uses USER3.
    _layer3D->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    setConversionCamera(_camera);

    initLights(nullptr);
    applyViewTransform(_orbit.rotation);

    // The screen's own copy of the bodies it was given.
    _models = _design->models;
    _models.saveVertexPositions();
    makeModelNamesUnique(_models);

    // initPrintUi sets _cloud only when every named control is found, so a missing control makes
    // init fail here.
    initPrintUi();
    // Without its cloud panel the screen could neither show nor send to a printer.
    if (!_cloud) return false;
    initModelTree();
    if (Camera* uiCamera = Camera::create()) {
        uiCamera->setDepth(1);
        uiCamera->setCameraFlag(CameraFlag::USER3);
        addChild(uiCamera);
    }
    _busy = false;
    _currentModel = -1;
    // The layout is drawn for a width of 1920; what it places on the right keeps to the
    // right edge of the width the window really has.
    shiftWithWidth(_layoutRoot, {{"BtnModelPrint", 1.0f}, {"Panel_Printer", 1.0f}, {"PanelSize", 0.5f}},
                   director->getVisibleSize().width - kLayoutWidth);
    keepModeButtonsClear();
    followWindowSize();
    return true;
}

// dx is the change in visible width; here the items init left out move too.
void PrintScene::onVisibleWidthChanged(float dx) {
    shiftWithWidth(_layoutRoot,
                   {{"PannelPrintTaskList", 1.0f}, {"Button_Login", 1.0f}, {"Text_Username", 1.0f},
                    {"BtnModelPrint", 1.0f}, {"Panel_Printer", 1.0f}, {"PanelSize", 0.5f}},
                   dx);
    keepModeButtonsClear();
}

void PrintScene::keepModeButtonsClear() {
    Node* modes = layout::optionalNode<Node>(_layoutRoot, "Panel_1");
    if (!modes) return;
    // Right of the middle, but in a narrow window (4:3, 5:4) left of the print button.
    float x = Director::getInstance()->getVisibleSize().width * 0.5f + 290.0f;
    if (Node* print = layout::optionalNode<Node>(_layoutRoot, "BtnModelPrint")) {
        const float printLeft = print->getBoundingBox().getMinX();
        x = std::min(x, printLeft - modes->getContentSize().width - 10.0f);
    }
    modes->setPosition(Vec2(x, modes->getPosition().y));
    // The size panel is re-placed every time the mode buttons move.
    keepSizePanelClear();
}

void PrintScene::keepSizePanelClear() {
    Node* sizes = layout::optionalNode<Node>(_layoutRoot, "PanelSize");
    Node* printers = layout::optionalNode<Node>(_layoutRoot, "Panel_Printer");
    if (!sizes || !printers) return;
    // Left of the middle as drawn for 1920, but in a narrow window (4:3, 5:4) left of the
    // printer panel, whose current-printer part reaches out to the left of its own box.
    float printersLeft = printers->getBoundingBox().getMinX();
    // Child boxes are in the panel's own space, so the panel's x is added to compare them with the
    // layout.
    for (Node* part : printers->getChildren()) {
        if (part->isVisible()) printersLeft = std::min(printersLeft, printers->getPositionX() + part->getBoundingBox().getMinX());
    }
    const float middle = Director::getInstance()->getVisibleSize().width * 0.5f;
    float x = std::min(middle, printersLeft - sizes->getContentSize().width - 10.0f);
    // Never under the model list on the left.
    if (Node* tree = layout::optionalNode<Node>(_layoutRoot, "PannelModelTree"))
        x = std::max(x, tree->getBoundingBox().getMaxX() + 10.0f);
    sizes->setPositionX(x);
}

void PrintScene::initLights(Ref*) {
    AmbientLight* ambient = AmbientLight::create(Color3B(160, 160, 160));
    DirectionLight* direction = DirectionLight::create(Vec3(1.0f, 1.0f, -1.0f), Color3B(160, 160, 160));
    PointLight* point = PointLight::create(Vec3(0.0f, 0.0f, 500.0f), Color3B(50, 50, 50), 10000.0f);
    SpotLight* spot = SpotLight::create(Vec3(0.5f, 0.5f, -2.0f), Vec3(-500.0f, -500.0f, 2000.0f),
                                        Color3B(60, 60, 60), 0.0f, 1.57f, 10000.0f);
    // If any of the four lights fails to create, none of them is used.
    if (!ambient || !direction || !point || !spot) return;
    setLights(ambient, direction, point, spot);
    addChild(ambient);
    addChild(direction);
    addChild(spot);
}

// q is applied to a copy of the orbit, so _orbit.rotation itself is left unchanged.
void PrintScene::applyViewTransform(const Quaternion& q) {
    if (!_camera) return;
    OrbitCamera shown = _orbit;
    shown.rotation = q;
    const Mat4 m = shown.transform();
    _camera->setNodeToParentTransform(m);
    // The point light follows the camera's position.
    if (_pointLight) _pointLight->setPosition3D(m.transformVector(_camera->getPosition3D()));
    // The screen's own view direction: the design document's belongs to the design screen.
    _viewDirectionCache = m.transformVector(Vec3(0.0f, 0.0f, -1.0f)).getNormalized();
    // Aimed through the view, so that they shine from the viewer's side onto the faces in
    // view (taken in the camera's own frame they shone towards the viewer and lit only
    // faces turned away from it).
    if (_directionLight) _directionLight->setDirection(-directionThroughView(Vec3(-1.0f, 1.0f, -1.0f)));
    if (_spotLight) _spotLight->setDirection(-directionThroughView(Vec3(0.5f, 0.5f, -2.0f)));
    // The gizmo is re-attached and re-centred on the current model's bounds only while it is
    // visible and the index is in range.
    if (_gizmo && _gizmo->isVisible() && _currentModel >= 0 && _currentModel < static_cast<int>(_models.size())) {
        _gizmo->camera = _camera;
        _gizmo->attachGizmoToModel(_currentModel);
        _gizmo->setGizmoPosition(_models[static_cast<std::size_t>(_currentModel)].mainMesh.getMeshBounds().getCenter());
    }
}

void PrintScene::onEnter() {
    Layer::onEnter();
    _currentModel = -1;
    _onStage->store(true);
    // The task queue and current task are reset on every entry, so no task carries over from an
    // earlier visit.
    _taskQueue.clear();
    _currentTask.modelIndices.clear();
    layoutPlate();
    if (!_models.empty()) _currentModel = 0;
    // Ends by selecting move mode, as if BtnMove had been clicked.
    onMoveClicked(layout::optionalNode<ui::Widget>(layout::optionalNode<Node>(_layoutRoot, "Panel_1"), "BtnMove"));
}

void PrintScene::onEnterTransitionDidFinish() { Layer::onEnterTransitionDidFinish(); }

void PrintScene::onExit() {
    _onStage->store(false);
    if (_slicingJob) _slicingJob->abandon();
    network::HttpClient::destroyInstance();
    unschedule("pollPrinterList");
    unscheduleAllCallbacks();
    // A task closed neither sent nor cancelled would otherwise leave its files behind.
    removeTempFiles();
    Layer::onExit();
}

void PrintScene::onReturnClicked(Ref*) {
    // Ignored while busy. Otherwise it does the same cleanup as onExit before leaving the screen.
    if (_busy) return;
    unschedule("pollPrinterList");
    unscheduleAllCallbacks();
    _onStage->store(false);
    network::HttpClient::destroyInstance();
    removeTempFiles();
    Navigator::program().returnFromPrint(1.0f);
}

// ---------------------------------------------------------------- controls

void PrintScene::initPrintUi() {
    const Size visible = Director::getInstance()->getVisibleSize();
    _layoutRoot = CSLoader::createNode("printlayer.csb");
    if (!_layoutRoot) {
        qvLog("print screen: layout printlayer missing");
        return;
    }
    addChild(_layoutRoot, 10);
    // Every control the screen needs is bound by name once; a layout without one of them
    // is reported and the screen is not made (init fails without its cloud panel).
    try {
        using layout::need;
        using layout::onClick;
        using layout::setTitleWord;
        // onClick, setTitleWord and need throw LayoutError for a missing control. Controls bound
        // before the throw stay bound.
        onClick(_layoutRoot, "BtnReturn", [this](Ref* s) { onReturnClicked(s); });
        setTitleWord(_layoutRoot, "BtnReturn", "PRINT_RETURN");
        // setTitleWord returns the button, whose address is kept.
        _printButton = &setTitleWord(_layoutRoot, "BtnModelPrint", "PRINT_GENJOB");
        onClick(_layoutRoot, "BtnModelPrint", [this](Ref* s) { onPrintClicked(s); });
        refreshPrintButton();

        Node* modes = &need<Node>(_layoutRoot, "Panel_1");
        modes->setPosition(Vec2(visible.width * 0.5f + 290.0f, 0.0f));
        onClick(modes, "BtnMove", [this](Ref* s) { onMoveClicked(s); });
        onClick(modes, "BtnRotate", [this](Ref* s) { onRotateClicked(s); });
        onClick(modes, "BtnFace", [this](Ref* s) { onFaceClicked(s); });
        setTitleWord(modes, "BtnMove", "PRINT_MOVE");
        setTitleWord(modes, "BtnRotate", "PRINT_ROTATE");
        setTitleWord(modes, "BtnFace", "PRINT_FACE");

        onClick(_layoutRoot, "Btn_BreakUp", [this](Ref* s) { onBreakUpClicked(s); });
        _breakUpButton = &setTitleWord(_layoutRoot, "Btn_BreakUp", "PRINT_BREAKUP");
        // Placed at the visible width here, which is why init's shift leaves it out.
        need<Node>(_layoutRoot, "PannelPrintTaskList").setPosition(Vec2(visible.width, 0.0f));
        _sizePanel = &need<ui::Layout>(_layoutRoot, "PanelSize");
        _sizePanel->setVisible(false);
        layout::setCaptionWord(_sizePanel, "TextLength", "TIP_LENGTH");
        layout::setCaptionWord(_sizePanel, "TextWidth", "TIP_WIDTH");
        layout::setCaptionWord(_sizePanel, "TextHeight", "TIP_HEIGHT");
        _sizeButtons = {&need<ui::Button>(_sizePanel, "ButtonL"), &need<ui::Button>(_sizePanel, "ButtonW"),
                        &need<ui::Button>(_sizePanel, "ButtonH")};
        _modelTreePanel = &need<Node>(_layoutRoot, "PannelModelTree");
        _jobList = &need<Node>(&need<Node>(_layoutRoot, "Panel_Printer"), "ListJob");
        need<ui::Widget>(_layoutRoot, "Button_Login").setPosition(Vec2(visible.width - 10.0f, visible.height - 30.0f));
        need<ui::Widget>(_layoutRoot, "Text_Username").setPosition(Vec2(visible.width - 80.0f, visible.height - 30.0f));
        _oneWordButton = &setTitleWord(_layoutRoot, "Btn_OneWord", "PRINT_ONEWORD");
        _oneWordButton->setHighlighted(true);
        _wordForWord = true;
        if (_wordBoxNode) _wordBoxNode->setVisible(true);
        onClick(_layoutRoot, "Btn_OneWord", [this](Ref* s) { onOneWordClicked(s); });

        // Made last in the try, so a missing control leaves _cloud null.
        _cloud = std::make_unique<CloudPanel>(cloudHost(), _layoutRoot, _onStage);
    } catch (const LayoutError& e) {
        qvLog("print screen: %s", e.what());
        return;
    }
    // Scheduled only when every control was bound, so _cloud is non-null in the lambda. It first
    // runs after 0.6 s and then repeats every kPollPeriod. onExit and onReturnClicked unschedule
    // it by the name "pollPrinterList".
    schedule([this](float dt) { _cloud->pollPrinterList(dt); }, CloudPanel::kPollPeriod, Scheduler::kRepeatForever, 0.6f,
             "pollPrinterList");
}

// The default BedSpec is used when there is no cloud panel.
cloud::BedSpec PrintScene::bedSpec() const { return _cloud ? cloud::bedOf(_cloud->printer()) : cloud::BedSpec{}; }

bool PrintScene::isPrinterSelected() const { return _cloud && _cloud->isPrinterSelected(); }

// ---------------------------------------------------------------- the cloud panel's host

void PrintScene::tellPerson(const std::string& text) { showMessage(lookupWord("TIP_TIP"), text); }

bool PrintScene::isLeaving() const { return !isOnStage(); }

// Lists are accepted only while the screen is on stage, running, has a view and is not busy.
bool PrintScene::canTakeLists() const { return isOnStage() && isRunning() && hasView() && !_busy; }

const PrintTask& PrintScene::taskToSend() const {
    // The slicing job worked on the first task of the queue: its files are the ones sent.
    return _taskQueue.empty() ? _currentTask : _taskQueue.front();
}

void PrintScene::taskSent() {
    // The busy flag is cleared first, then the job files are removed and the sent task completed.
    _busy = false;
    removeTempFiles();
    completeSentTask();
}

}  // namespace qv
