/*
 * Builds the design screen and ties it to the DesignEditor it views. The constructor only sets the
 * orbit camera's defaults. `create` then runs `init`, which binds the mouse, keyboard and account
 * events and fills a 3D layer with its own camera, grid, outline and sketch nodes, model sprites
 * and gizmo. It then lights that layer, loads the 2D layout through `initMainUi` (which makes the
 * draw panel's BodyParamsPanel) and pulls the editor's start view, undo state, design name and
 * layer colours into the controls. Width changes move the right-hand panels and keep the top bar
 * clear of the left panel. Leaving the screen saves the parameters, and destroying it clears
 * `_alive` and raises `_importCancel` so a worker's late import result is dropped.
 */
#include "design/main_scene.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "design/save_question.h"
#include "platform/3d/light.h"
#include "platform/application.h"
#include "platform/memory.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "geometry/polygon_ops.h"
#include "shell/text_utils.h"
#include "shell/ui/layout_binding.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/sketch_spline.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/account_state.h"
#include "shell/word_table.h"

namespace qv {

// The eye starts 350 from the orbit centre (inside kEyeLimits' 30..3000), and the pinch's start
// distance matches it so a first pinch scales from the same value.
MainScene::MainScene(DesignEditor& editor, Services services) : _editor(editor), _services(std::move(services)) {
    setName("mainScene");
    _orbit = OrbitCamera(kEyeLimits);
    _orbit.distance = 350.0f;
    _pinchStartDistance = 350.0f;
    _interactionMode = kModeStart;
    _orbit.rotation = Quaternion::identity();
}

// Two-phase creation: a failed `new` yields null and a failed `init` deletes the half-built scene,
// so callers get either a working autoreleased scene or null.
MainScene* MainScene::create(DesignEditor& editor, Services services) {
    auto* scene = new (std::nothrow) MainScene(editor, std::move(services));
    if (scene && scene->init()) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

// Workers hold shared copies of these flags: clearing `_alive` drops a result posted after the
// screen is gone, and the cancel flag (null until the first import) stops a reading still in
// progress.
MainScene::~MainScene() {
    _alive->store(false);
    if (_importCancel) _importCancel->store(true);
    _conversionCamera = nullptr;
}

// The same live item list was handed to the gizmo in `init`, so the gizmo and the base scene edit
// the editor's items, not a copy.
std::vector<ModelItem>& MainScene::modelItems() { return _editor.liveItems(); }

Vec3 MainScene::viewDirection() const { return _viewDirection; }

bool MainScene::init() {
    Director* director = Director::getInstance();
    director->setClearColor(Color4F(100.0f / 255.0f, 100.0f / 255.0f, 100.0f / 255.0f, 1.0f));
    // A false return here makes `create` delete the scene.
    if (!Layer::init()) return false;

    // Input. Widgets, dialogs and the gizmo take touches one by one and swallow them first,
    // so a click on a control never also turns the view.
    bindTouchAllAtOnce();
    bindKeyboard();
    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [this](EventMouse* e) { onMouseDown(e); };
    mouse->onMouseMove = [this](EventMouse* e) { onMouseMove(e); };
    // Releasing any mouse button ends a pan and clears the camera-moved flag for the next press.
    mouse->onMouseUp = [this](EventMouse*) {
        _panning = false;
        _cameraMoved = false;
    };
    mouse->onMouseScroll = [this](EventMouse* e) { onMouseScroll(e); };
    // Listeners added with scene-graph priority go away with this node, so none fire into a
    // destroyed screen.
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(mouse, this);
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("USER_LOGIN", [this](EventCustom* e) { onUserLogin(e); }), this);
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("USER_LOGOUT", [this](EventCustom* e) { onUserLogout(e); }), this);
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create("EVENT_UPDATEREADY", [this](EventCustom*) { showUpdateDialogIfReady(); }), this);

    _layer3D = Layer::create();
    _layer3D->setGlobalZOrder(0.0f);
    addChild(_layer3D);

    _orbit.rotation = Quaternion::identity();
    // The 3D camera is made only once; its aspect is the window's width over height, with near and
    // far planes at 0.1 and 10000.
    if (!_camera) {
        const Size win = director->getWinSize();
        _camera = Camera::createPerspective(60.0f, win.width / win.height, 0.1f, 10000.0f);
        _camera->setPosition3D(Vec3(0.0f, 0.0f, _orbit.distance));
        _camera->lookAt(Vec3(), Vec3(0.0f, 1.0f, 0.0f));
        _orbit.lookAt = Vec3(0.0f, 50.0f, 0.0f);
        _camera->setCameraFlag(CameraFlag::USER1);
        // The starting tilt is 1.0471976 rad about the x axis; the second factor, a turn of 0
        // about z, leaves it unchanged.
        _orbit.rotation = Quaternion(Vec3(1.0f, 0.0f, 0.0f), 1.0471976f) * Quaternion(Vec3(0.0f, 0.0f, 1.0f), 0.0f);
        _camera->setName("camera1");
        _layer3D->addChild(_camera, 0);
    }

    if (BackGroundDrawNode3d* grid = BackGroundDrawNode3d::create()) _layer3D->addChild(grid, 1);
    // Depth test is off and the order is 1000, so the outlines draw over the bodies rather than
    // being hidden by them.
    _outlineNode = DrawNode3D::create(0);
    if (_outlineNode) {
        _outlineNode->setLineWidth(2.0f);
        _outlineNode->setDepthTest(false);
        _layer3D->addChild(_outlineNode, 1000);
    }
    _sketch = SketchSpline::create();
    if (_sketch) _layer3D->addChild(_sketch, 1000);
    _secondLineNode = DrawNode3D::create(2);
    if (_secondLineNode) {
        _secondLineNode->setLineWidth(2.0f);
        _secondLineNode->setDepthTest(false);
        _layer3D->addChild(_secondLineNode, 1000);
    }
    _modelDrawNode = Model3DDrawNode::create();
    if (_modelDrawNode) _layer3D->addChild(_modelDrawNode);
    // The gizmo stays hidden until a model is selected; it records an undo step when released and
    // projects with the 3D camera.
    _gizmo = TransCtrlSphere::create(this, _editor.liveItems());
    if (_gizmo) {
        _gizmo->setPosition3D(Vec3());
        _gizmo->setGizmoPosition(Vec3());
        _gizmo->setVisible(false);
        _gizmo->recordUndoOnRelease = true;
        _gizmo->camera = _camera;
        _layer3D->addChild(_gizmo, 1000);
    }
    // Set after every 3D child is added, and recursively, so all of them draw only through the
    // USER1 camera; models added later need the mask again (as at 185).
    _layer3D->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);

    // The lights and the conversion camera come before `updateCameraTransform`, which applies the
    // tilt chosen above.
    initLights(nullptr);
    setConversionCamera(_camera);
    updateCameraTransform(_orbit.rotation);

    // `initMainUi` makes `_paramsPanel` (through `initLeftPanel`), so every use of the panel below
    // must stay after this call.
    initMainUi();

    // The UI camera has depth 1, so it draws after the 3D camera; its USER3 flag keeps it apart
    // from the 3D layer.
    if (Camera* uiCamera = Camera::create()) {
        uiCamera->setDepth(1);
        uiCamera->setCameraFlag(CameraFlag::USER3);
        addChild(uiCamera);
    }
    if (_secondLineNode) _secondLineNode->setGlobalZOrder(2000.0f);

    _editor.setItemNamePrefix(lookupWord("STR_MODE_NAME"));
    // The design's first step holds the view it is first shown in, for undo to come back to.
    _editor.setStartView(startView());
    // The editor's history outlives the screen: a rebuilt screen shows what it allows.
    refreshUndoButtons();

    if (_modelDrawNode) {
        for (const ModelItem& item : design().models) _modelDrawNode->addModel(item);
        _modelDrawNode->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    }
    // Automatic login is tried only when no account is logged in yet.
    if (!accountState().loggedIn) autoLoginAtStart();

    // An opened or returned-to project keeps its name (it is the save target and the
    // print job's name); only a design without one gets a fresh name.
    if (session().designName.empty()) {
        // The new name is the time stamp, an underscore and a number from 0 to 1000, e.g.
        // "<stamp>_417".
        const int r = RandomHelper::random_int(0, 1000);
        session().designName = StringUtils::format("%s_%d", makeTimeStamp().c_str(), r);
    }

    // The panel shows the design's part colours before its top and bottom mode tabs are refreshed.
    _paramsPanel->params().partColours = design().layerColorData;
    _paramsPanel->updateTopModeTabs();
    _paramsPanel->updateBottomModeTabs();
    // The outer raise is offered by the outlines the screen starts with (none counts as
    // offering it), as it is after New.
    _outerRaiseFlag = _editor.allLettersHaveOuter();
    updateOuterRaiseControls(true);
    // The layout is drawn for a width of 1920; the right-hand panels it places itself keep
    // to the right edge of the width the window really has.
    shiftWithWidth(_layoutRoot, {{"PanelDarw2", 1.0f}, {"PanelSize", 1.0f}},
                   director->getVisibleSize().width - kLayoutWidth);
    keepTopBarClear();
    followWindowSize();
    // Started after `restore` ran in `initMainUi`, so the restored values are not saved back as a
    // change.
    _paramsPanel->startSavingChanges();
    return true;
}

// These nine nodes are kept on the right edge by dx, the change in visible width; the top bar is
// then placed again, because its centre and the room left of it have changed.
void MainScene::onVisibleWidthChanged(float dx) {
    shiftWithWidth(_layoutRoot,
                   {{"RightPannel", 1.0f}, {"Button_Login", 1.0f}, {"Text_Username", 1.0f}, {"BtnMore", 1.0f},
                    {"PanelMore", 1.0f}, {"PanelSize", 1.0f}, {"PanelDarw2", 1.0f}, {"PanelModelTree", 1.0f},
                    {"PanelModelList", 1.0f}},
                   dx);
    keepTopBarClear();
}

void MainScene::keepTopBarClear() {
    Node* bar = layout::optionalNode<Node>(_layoutRoot, "PanelMenu");
    if (!bar) return;
    // The layout's height is recorded on the first call only, so a bar lowered for a narrow window
    // goes back up when the window widens.
    if (_topBarY < 0.0f) _topBarY = bar->getPosition().y;
    // Centred on the window, unless the window is so narrow (4:3, 5:4) that the bar would
    // slide under the left panel: then just right of it, and one bar lower, clear of the
    // greeting and the login button in the top right corner.
    const float half = bar->getContentSize().width * 0.5f;
    float x = Director::getInstance()->getVisibleSize().width * 0.5f;
    float y = _topBarY;
    const float clearLeft = _drawPanel ? _drawPanel->getPosition().x + _drawPanel->getContentSize().width + 8.0f : 0.0f;
    // Example: width 1024 and bar width 600 give x 512 and a left edge at 212; a draw panel at x 0
    // that is 300 wide gives clearLeft 308, so x becomes 608 and the bar drops by its own height.
    if (x - half < clearLeft) {
        x = clearLeft + half;
        y = _topBarY - bar->getContentSize().height;
    }
    bar->setPosition(Vec2(x, y));
}

void MainScene::refreshUndoButtons() {
    // Both buttons stay null when the layout failed to load.
    if (_redoButton) _redoButton->setEnabled(_editor.canRedo());
    if (_undoButton) _undoButton->setEnabled(_editor.canUndo());
}

void MainScene::onEnter() {
    Layer::onEnter();
    // The entry animation plays once per process: a screen rebuilt after printing or a
    // language switch keeps the view the user had.
    enterView3D();
    showUpdateDialogIfReady();
    // Back from the print screen: once its flip has ended, the screen with its copies of
    // the bodies and its sliced preview is gone; give that memory back.
    scheduleOnce([](float) { returnFreeMemoryToSystem(); }, 2.0f, "returnMemory");
    qvLog("design screen entered");
}

void MainScene::onExit() {
    // Unscheduled first so no timer runs while the screen is torn down; the parameters are saved
    // and flushed to storage before the base class exits.
    unscheduleAllCallbacks();
    saveParameters();
    UserDefault::getInstance()->flush();
    Layer::onExit();
}

void MainScene::initLights(Ref*) {
    AmbientLight* ambient = AmbientLight::create(Color3B(100, 100, 100));
    DirectionLight* direction = DirectionLight::create(Vec3(-1.0f, -1.0f, -1.0f), Color3B(160, 60, 160));
    PointLight* point = PointLight::create(Vec3(0.0f, 0.0f, 500.0f), Color3B(150, 150, 150), 10000.0f);
    SpotLight* spot = SpotLight::create(Vec3(0.5f, 0.5f, -2.0f), Vec3(-500.0f, -500.0f, 2000.0f),
                                        Color3B(220, 200, 137), 0.0f, 1.57f, 10000.0f);
    // If any light could not be made, none is added, so the scene never has only some of them.
    if (!ambient || !direction || !point || !spot) return;
    ambient->setEnabled(true);
    direction->setEnabled(true);
    // The point light is made and added but starts switched off.
    point->setEnabled(false);
    spot->setEnabled(true);
    setLights(ambient, direction, point, spot);
    addChild(ambient);
    addChild(direction);
    addChild(point);
    addChild(spot);
}

// ---------------------------------------------------------------- layout and bars

void MainScene::initMainUi() {
    using layout::need;
    using layout::onClick;
    const Size visible = Director::getInstance()->getVisibleSize();
    _layoutRoot = CSLoader::createNode("mainlayer.csb");
    // Without the layout nothing below is built: no panels, fields or params panel.
    if (!_layoutRoot) {
        qvLog("design screen: layout mainlayer missing");
        return;
    }
    addChild(_layoutRoot, 10);

    _menuBar = &need<ui::Layout>(_layoutRoot, "PanelMenu");
    ui::Layout& menu = *_menuBar;
    // Centred horizontally here; `keepTopBarClear` may move it later.
    menu.setPosition(Vec2(visible.width * 0.5f, menu.getPosition().y));
    onClick(&menu, "BtnUndo", [this](Ref* s) { undo(s); });
    onClick(&menu, "BtnRedo", [this](Ref* s) { redo(s); });
    onClick(&menu, "BtnTransRot", [this](Ref* s) { onTransformButton(s, kModeRotate); });
    onClick(&menu, "BtnTransMove", [this](Ref* s) { onTransformButton(s, kModeMove); });
    onClick(&menu, "BtnTransScale", [this](Ref* s) { onTransformButton(s, kModeScale); });
    onClick(&menu, "BtnDel", [this](Ref* s) { deleteSelectedModel(s); });
    _undoButton = &need<ui::Button>(&menu, "BtnUndo");
    _redoButton = &need<ui::Button>(&menu, "BtnRedo");
    // Both start disabled; `refreshUndoButtons` in `init` sets them from the editor's history.
    _undoButton->setEnabled(false);
    _redoButton->setEnabled(false);

    _drawPanel = &need<ui::Layout>(_layoutRoot, "PanelDraw");
    initLeftPanel();
    initMoreMenu();

    auto& right = need<ui::Layout>(_layoutRoot, "RightPannel");
    right.setPosition(Vec2(visible.width - 80.0f, visible.height - 66.0f));
    onClick(&right, "BtnView", [this](Ref* s) { toggleViewPanel(s); });
    auto& views = need<ui::Layout>(&right, "PanelView");
    views.setVisible(false);
    static const char* const viewButtons[] = {"ButtonFront",  "ButtonBack", "ButtonLeft",     "ButtonRight",
                                              "ButtonBottom", "ButtonUp",   "ButtonAsixView", "ButtonOri"};
    // Each view button gets the tag 2000 plus its place in the list (ButtonFront 2000 to ButtonOri
    // 2007), and all share one handler.
    for (int i = 0; i < 8; ++i) onClick(&views, viewButtons[i], [this](Ref* s) { onViewButton(s); }).setTag(2000 + i);

    // A login carried from an earlier screen is used once: it is cleared here and stored as
    // "UserLogin".
    if (session().carriedLogin) {
        session().carriedLogin = false;
        UserDefault::getInstance()->setBoolForKey("UserLogin", true);
    }
    _loginButton = &need<ui::Button>(_layoutRoot, "Button_Login");
    onClick(_layoutRoot, "Button_Login", [this](Ref* s) { onLoginButton(s); });
    _loginButton->setPosition(Vec2(visible.width - 160.0f, visible.height - 20.0f));
    _userText = &need<ui::Text>(_layoutRoot, "Text_Username");
    _userText->setPosition(Vec2(visible.width - 210.0f, visible.height - 40.0f));
    // A screen built while logged in (after printing, after a language switch) greets at
    // once; the text without a blank is how a later screen has always shown it.
    if (const AccountState account = accountState(); account.loggedIn) {
        // The separator is "," with no blank, matching the text shown by later screens.
        showWelcome(",", account.nickname);
    } else {
        _userText->setString("");
    }

    _scalePanel = &need<ui::Layout>(_layoutRoot, "PanelSize");
    layout::setCaptionWord(_scalePanel, "Text_ScaleTile", "MAIN_SCALE");
    layout::setCaptionWord(_scalePanel, "TextWidth", "TIP_WIDTH");
    layout::setCaptionWord(_scalePanel, "TextLength", "TIP_LENGTH");
    layout::setCaptionWord(_scalePanel, "TextHeight", "TIP_HEIGHT");
    layout::setCaptionWord(_scalePanel, "Text_KeepRatio", "MAIN_RATIO");
    static const char* const sizeFields[] = {"TextField_Len", "TextField_w", "TextField_h"};
    // The tags follow the array: Len 0, w 1, h 2.
    for (int i = 0; i < 3; ++i) {
        auto& f = need<ui::TextField>(_scalePanel, sizeFields[i]);
        f.setFontName("fonts/Yuanti.ttf");
        f.setCursorEnabled(true);
        f.setCursorPosition(4);
        f.setCursorColor(Color4B(33, 33, 33, 255));
        f.setNumberOnly(true);
        f.setTag(i);
        // Typed text keeps at most two decimals; leaving the field applies what was typed
        // in it, as Enter does.
        f.addEventListener([this, &f](Ref*, ui::TextField::EventType type) {
            if (type == ui::TextField::EventType::ATTACH_WITH_IME) _scaleTextBefore = f.getString();
            if (type == ui::TextField::EventType::DETACH_WITH_IME && f.getString() != _scaleTextBefore)
                applyScalePanelField(f);
            if (type != ui::TextField::EventType::INSERT_TEXT) return;
            const std::string cut = limitedToTwoDecimals(f.getString());
            if (cut != f.getString()) f.setString(cut);
        });
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyPressed = [this](KeyCode k, Event* e) { onScalePanelKey(k, e); };
        // Tied to the field node, so the key listener lives and dies with its field.
        getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, &f);
    }
    auto& heightPercent = need<ui::TextField>(_scalePanel, "TextField_h");
    // The height field accepts only 1 to 100.
    heightPercent.setMinVal(1.0f);
    heightPercent.setMaxVal(100.0f);
    _scalePanel->setVisible(false);

    // Outlines carried over from an earlier screen are shown with their unscaled size.
    if (!design().contours.empty()) {
        // The fields take the bounds' extents, z minus x and w minus y: bounds (10, 5, 60, 25)
        // give 50.000 and 20.000. `showScaledOutlines` then redraws them at the editor's scale;
        // the fields are non-null here because `initLeftPanel` already ran.
        _outlineBounds = contoursBounds(design().contours);
        if (_lengthField) {
            _lengthField->setString(StringUtils::format("%.3f", _outlineBounds.z - _outlineBounds.x));
            _lengthField->setEnabled(true);
        }
        if (_widthField) {
            _widthField->setString(StringUtils::format("%.3f", _outlineBounds.w - _outlineBounds.y));
            _widthField->setEnabled(true);
        }
        need<ui::Widget>(_drawPanel, "Slider_Len").setEnabled(true);
        need<ui::Widget>(_drawPanel, "ButtonExtrude").setEnabled(true);
        showScaledOutlines(sizeScale());
    }

    labelControls();
    // Restored after the labels are set, so the panel's restored state is what the user sees.
    _paramsPanel->restore();
}

void MainScene::initMoreMenu() {
    using layout::need;
    using layout::onClick;
    const Size visible = Director::getInstance()->getVisibleSize();
    onClick(_layoutRoot, "BtnMore", [this](Ref* s) { showMorePanel(s); })
        .setPosition(Vec2(visible.width - 20.0f, visible.height - 20.0f));
    auto& panel = need<ui::Layout>(_layoutRoot, "PanelMore");
    // Placed its own width beyond the right edge of the window and hidden, until More shows it.
    panel.setPosition(Vec2(panel.getContentSize().width + visible.width, visible.height - 60.0f));
    panel.setVisible(false);
    onClick(&panel, "BtnNew", [this](Ref* s) { onNewClicked(s); });
    onClick(&panel, "BtnOpen", [this](Ref* s) { showOpenDialog(s); });
    onClick(&panel, "BtnSave", [this](Ref*) { saveProjectAs(); });
    onClick(&panel, "BtnExport", [this](Ref* s) { exportStl(s); });
    onClick(&panel, "BtnImport", [this](Ref* s) { importFile(s); });
    // Help opens the language panel inside the More panel.
    onClick(&panel, "BtnHelp", [&panel](Ref*) { layout::need<Node>(&panel, "Panel_lan").setVisible(true); });
    onClick(&panel, "BtnAbout", [this](Ref* s) { showAbout(s); });
    layout::setCaptionWord(&panel, "Text_new", "MORE_NEW");
    layout::setCaptionWord(&panel, "Text_open", "MORE_OPEN");
    layout::setCaptionWord(&panel, "Text_save", "MORE_SAVE");
    layout::setCaptionWord(&panel, "Text_import", "MORE_IMPORT");
    layout::setCaptionWord(&panel, "Text_help", "MORE_HELP");
    layout::setCaptionWord(&panel, "Text_about", "MORE_ABOUT");

    int language = UserDefault::getInstance()->getIntegerForKey("LANGUAGE", -1);
    // With no saved language (-1), the system language picks the index: Chinese 1, Japanese 2,
    // Korean 3, any other 0; the order matches the buttons below.
    if (language < 0) {
        switch (Application::getCurrentLanguage()) {
        case LanguageType::CHINESE: language = 1; break;
        case LanguageType::JAPANESE: language = 2; break;
        case LanguageType::KOREAN: language = 3; break;
        default: language = 0; break;
        }
    }
    auto& lan = need<ui::Layout>(&panel, "Panel_lan");
    static const char* const buttons[] = {"BtnLanEn", "BtnLanCh", "BtnLanJa", "BtnLanKr"};
    static const char* const words[] = {"LANG_EN", "LANG_CH", "LANG_JA", "LANG_KR"};
    for (int i = 0; i < 4; ++i) {
        auto& b = layout::setTitleWord(&lan, buttons[i], words[i]);
        // The tag is the language index that the shared `switchLanguage` handler is given; only
        // the current language shows its ImageSelect mark.
        b.setTag(i);
        need<Node>(&b, "ImageSelect").setVisible(i == language);
        onClick(&lan, buttons[i], [this](Ref* s) { switchLanguage(s); });
    }
}

void MainScene::initLeftPanel() {
    using layout::need;
    using layout::onClick;
    Node* panel = _drawPanel;
    // The hooks store the pen width in the session, report the outer-raise flag and show the
    // panel's check messages under the TIP_TIP title.
    _paramsPanel = std::make_unique<BodyParamsPanel>(
        need<ui::Layout>(_layoutRoot, "PanelDraw"),
        BodyParamsPanel::Hooks{[this](float pen) { session().penWidth = pen; }, [this] { return _outerRaiseFlag; },
                               [this](const std::string& sentence) { showMessage(lookupWord("TIP_TIP"), sentence); }});
    layout::setCaptionWord(panel, "TextCloseUp", "MAIN_TOP");
    layout::setCaptionWord(panel, "TextCloseDown", "MAIN_BUTTOM");
    layout::setCaptionWord(panel, "Text_Unit", "MAIN_UNIT");
    // The length and width fields of the outlines' size; leaving one applies what was typed
    // in it, as Enter does.
    for (const char* name : {"TFLength", "TFWidth"}) {
        ui::TextField& field = need<ui::TextField>(panel, name);
        styleNumberField(field);
        field.addEventListener([this, &field](Ref*, ui::TextField::EventType type) {
            const int t = static_cast<int>(type);
            // In the TextField event enum, 0 is ATTACH_WITH_IME and 1 is DETACH_WITH_IME; insert
            // and delete events are ignored here.
            if (t != 0 && t != 1) return;
            highlightFieldBackground(field, t == 0);
            if (t == 0) _sizeTextBefore = field.getString();
            if (t == 1) {
                // Leaving the field with the text unchanged only redraws at the current scale
                // instead of applying a new size.
                if (field.getString() != _sizeTextBefore) applySizeField(field);
                else showScaledOutlines(sizeScale());
            }
        });
        // Both fields read "0" and are disabled until outlines exist.
        field.setString("0");
        field.setEnabled(false);
    }
    _lengthField = &need<ui::TextField>(panel, "TFLength");
    _widthField = &need<ui::TextField>(panel, "TFWidth");
    _sizeSlider = &need<ui::Slider>(panel, "Slider_Len");
    _sizeSlider->setTag(2000);
    _sizeSlider->addEventListener(
        [this](Ref* sender, ui::Slider::EventType type) { onSizeSlider(sender, static_cast<int>(type)); });
    _sizeSlider->setPercent(50);
    // The slider ends at 0 percent, which `sliderPercentToScale` maps to 0.01, and stays disabled
    // until outlines come in.
    _sizeSlider->setPercent(0);
    _sizeSlider->setEnabled(false);
    for (ui::TextField* f : {_lengthField, _widthField}) {
        if (!f) continue;
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyPressed = [this](KeyCode k, Event* e) { onSizeFieldKey(k, e); };
        getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, f);
    }
    // Mirror and Build start disabled; carried-over outlines enable Build in `initMainUi`.
    layout::setTitleWord(panel, "ButtonMirrorOutline", "MAIN_MIRROR").setEnabled(false);
    onClick(panel, "ButtonMirrorOutline", [this](Ref* s) { mirrorOutlines(s); });
    layout::setTitleWord(panel, "ButtonExtrude", "MAIN_3D").setEnabled(false);
    onClick(panel, "ButtonExtrude", [this](Ref* s) { onBuildButton(s); });
    onClick(panel, "ButtonLayerColor", [this](Ref* s) { openLayerColorDialog(s); });
    auto& input = need<ui::Layout>(_layoutRoot, "PanelInput");
    layout::setTitleWord(&input, "ButtonText", "MAIN_TEXT");
    onClick(&input, "ButtonText", [this](Ref* s) { openTextDialog(s); });
    layout::setTitleWord(&input, "ButtonImport", "MAIN_IMPORT");
    // This button and the More panel's BtnImport call the same `importFile`.
    onClick(&input, "ButtonImport", [this](Ref* s) { importFile(s); });
    auto& out = need<ui::Layout>(_layoutRoot, "PanelDarw2");
    layout::setTitleWord(&out, "ButtonExportOutline", "MAIN_OUTLINE");
    onClick(&out, "ButtonExportOutline", [this](Ref* s) { showOutlineExportDialog(s); });
    layout::setTitleWord(&out, "BtnPrint", "MAIN_PRINT");
    onClick(&out, "BtnPrint", [this](Ref* s) { gotoPrintScene(s); });
}

}  // namespace qv
