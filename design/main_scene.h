#pragma once
// The design screen: outlines come in, the letter-body parameters are set in the left-hand
// draw panel, bodies are built and then viewed, moved, turned and scaled in the 3D view.
//
// The screen is built and driven without a GL context (the null renderer): every widget is
// looked up by its layout name, every handler can be reached through the widgets, the
// keyboard, the mouse and touches. Only drawing needs GL.
//
// The letter-body parameters are the draw panel's BodyParamsPanel (design/body_params_panel.h):
// the screen makes it, hands it the outlines' bounds and shows the messages of its check.
//
// The screen is a view of the program's DesignEditor (document/design_editor.h): it turns
// input into editor calls and applies the Changes they return to its sprites, its outline
// node and its controls. It owns no design state and no history of its own.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builders/body_params.h"
#include "design/body_params_panel.h"
#include "document/outline_set.h"
#include "document/design_editor.h"
#include "platform/math/mat4.h"
#include "platform/math/quaternion.h"
#include "platform/math/vec.h"
#include "shell/account_reply.h"
#include "shell/view3d/base_scene.h"
#include "builders/layer_color_data.h"

namespace qv {

class Button;
class DrawNode3D;
class EventCustom;
class EventMouse;
class SketchSpline;
class Touch;
class TransCtrlSphere;

namespace ui {
class Button;
class CheckBox;
class Layout;
class Slider;
class Text;
class TextField;
class Widget;
}  // namespace ui

struct ImportedFile;
struct OutlineExportOptions;
class DialogLayer;


class MainScene : public BaseScene {
public:
    // Interaction modes.
    static constexpr int kModeStart = 50;
    static constexpr int kModeRotate = 100;
    static constexpr int kModeScale = 101;
    static constexpr int kModeMove = 102;
    static constexpr int kModeSketchDrag = 5;

    // The cloud account lives in a library above this one; the program's wiring hands the
    // screen what the login button and the automatic login need. Unset members do nothing.
    struct AccountHooks {
        std::function<void()> requestLogout;
        std::function<void(const std::string& userName, const std::string& password)> autoLogin;
        std::function<std::string()> savedPassword;
        std::function<Node*()> createLoginDialog;
    };
    // The layer-colour dialog lives beside this library. The dialog answers OK with the
    // chosen colours through `chosen`; a null dialog means the record cannot be edited (no
    // height).
    using LayerColorChosen = std::function<void(const LayerColorData&)>;
    using LayerColorDialogFactory = std::function<DialogLayer*(const LayerColorData&, LayerColorChosen chosen)>;
    // What the screen reaches above its library, handed in by the program's wiring.
    struct Services {
        AccountHooks account;
        LayerColorDialogFactory layerColorDialog;
        // Raised by the update check (any thread) before "EVENT_UPDATEREADY"; the screen
        // clears it when it shows the update dialog, which the navigator makes. Null: none.
        std::shared_ptr<std::atomic<bool>> updateReady;
    };

    // The screen views and edits the editor it is handed, which must outlive it.
    static MainScene* create(DesignEditor& editor, Services services);
    // The eye between 30 mm and 3 m of the orbit centre, 10 mm a wheel notch.
    static constexpr OrbitCamera::Limits kEyeLimits{30.0f, 3000.0f, 10.0f};

    // The print screen lives in a library above this one: the print button hands over
    // through the program's navigator (shell/navigator.h).
    bool init() override;
    ~MainScene() override;
    void onEnter() override;
    void onExit() override;

    // --- scene-base hooks
    void initLights(Ref* unused) override;
    void selectModelItem(int i) override;
    void recordUndoStep() override;
    // The window changed width: the bars and panels at the right edge go with it, the top
    // bar stays centred.
    void onVisibleWidthChanged(float dx) override;
    // The top bar centred on the window, but never under the left panel.
    void keepTopBarClear();
    std::vector<ModelItem>& modelItems() override;
    Vec3 viewDirection() const override;

    // --- lifecycle helpers
    // Refreshes the undo and redo buttons from the history.
    void refreshUndoButtons();

    // --- panels (letter-body parameters)
    void initMainUi();
    void initMoreMenu();
    void initLeftPanel();

    // The outer raise's controls show where wanted and offered by the outlines.
    void updateOuterRaiseControls(bool wanted);
    void saveParameters();
    // The checked parameter block of the panel, its messages shown; the document takes the
    // pen width.
    const BodyParams& gatherBodyParams();

    // --- input and camera
    void onTouchesBegan(const std::vector<Touch*>& touches, Event* event) override;
    void onTouchesMoved(const std::vector<Touch*>& touches, Event* event) override;
    void onTouchesEnded(const std::vector<Touch*>& touches, Event* event) override;
    void onKeyPressed(KeyCode key, Event* event) override;
    void onKeyReleased(KeyCode key, Event* event) override;
    void onMouseDown(EventMouse* event);
    void onMouseMove(EventMouse* event);
    void onMouseScroll(EventMouse* event);
    void updateCameraTransform(const Quaternion& rotation);
    int pickModel(const Vec2& locationInView);
    // Pans by a pointer movement in view points: the scene at the orbit centre follows the
    // pointer.
    void panBy(const Vec2& delta);

    // --- view and transform modes
    void setTransformMode(int mode);
    // The rotate, scale and move buttons: the mode, the gizmo and the pressed button lit.
    void onTransformButton(Ref* sender, int mode);
    void toggleViewPanel(Ref* sender);
    void onViewButton(Ref* sender);
    void animateViewStep(float dt);
    void enterView3D();
    // The view a new or opened design is first shown in (once the entry animation ended).
    static DesignView startView();
    // Puts the camera where view says at once, ending a view animation that still runs.
    void showView(const DesignView& view);
    void deselectModel();
    void deleteSelectedModel(Ref* sender);
    void showGizmoAt(int index);

    // --- files, import, building, undo and redo (main_scene_files.cpp, main_scene_build.cpp)
    void undo(Ref* sender);
    void redo(Ref* sender);
    void onNewClicked(Ref* sender);
    void showOpenDialog(Ref* sender);
    void importFile(Ref* sender);
    void buildModels(Ref* sender);
    // The Build button: shows the busy notice ("buildBusy") and builds on the frame after
    // it is on screen.
    void onBuildButton(Ref* sender);
    static constexpr const char* kBuildBusyName = "buildBusy";
    // Starts an empty design with a fresh name (the editor's history starts over).
    void startNewProject();
    // Opens the project at path, asking first when unsaved work would be lost.
    void confirmOpenProject(const std::string& path);
    void openProject(const std::string& path);
    // Asks for a name and writes the project; false when cancelled or not written.
    bool saveProjectAs();
    bool importOutlines(const std::string& path);
    bool importStlModel(const std::string& path);
    // Adds what was read: a drawing's outlines (replacing the design's), a model (unless
    // the design's face limit refuses it).
    void importOutlines(OutlineSet outlines, std::vector<Contour> contours);
    bool importStlModel(ModelItem item);
    // The import reads its file on a worker (readImportFile) behind a busy notice of this
    // name, and takes the result when it is posted back; while it reads, Import does nothing.
    // The worker is one of the director's (Director::getWorkerThreads): the screen's going
    // away, or the program's exit, stops its reading early.
    static constexpr const char* kImportBusyName = "importBusy";
    bool importBusy() const { return getChildByName(kImportBusyName) != nullptr; }
    static constexpr std::size_t kDesignFaceLimit = DesignEditor::kFaceLimit;
    void drawOutlines(const std::vector<Contour>& contours);
    // Shows what an editor command changed: sprites made, dropped or refreshed, the
    // outline node and the size controls, the start view after New and Open, and the view
    // an undo or redo came back to.
    void applyChanges(const Changes& changes);
    void updateSizeControls(bool enable);
    const std::string& importPath() const { return _importPath; }
    float sizeScale() const { return _editor.outlineScale(); }
    const Vec4& outlineBounds() const { return _outlineBounds; }
    DrawNode3D* outlineNode() const { return _outlineNode; }

    void showOutlineExportDialog(Ref* sender);
    // The outline export dialog's OK: asks for the ".plt" file and writes the chosen sets.
    void onOutlineExportChosen(const OutlineExportOptions& options);


    // --- size controls, scale panel, account, typed text, layer colours, More panel
    // Titles and captions of the layout's buttons and fields in the current language.
    void labelControls();
    void onSizeSlider(Ref* sender, int type);
    void onSizeFieldKey(KeyCode key, Event* event);
    // The length or width typed into its field scales the outlines (Enter, or leaving the
    // field); a text that is no number is refused and said, a size outside the scale's
    // range is brought into it and said.
    void applySizeField(ui::TextField& field);
    void mirrorOutlines(Ref* sender);
    void fillScalePanel(ModelItem& item);
    void onScalePanelKey(KeyCode key, Event* event);
    // The size typed into a field of the scale panel scales the selected body (Enter, or
    // leaving the field); a text that is no number is refused and said.
    void applyScalePanelField(ui::TextField& field);
    void onLoginButton(Ref* sender);
    void onUserLogin(EventCustom* event);
    void onUserLogout(EventCustom* event);
    void autoLoginAtStart();
    void openTextDialog(Ref* sender);
    // The text dialog's OK: the typed text replaces the outlines.
    void onTextEntered(const TextRequest& request);
    void openLayerColorDialog(Ref* sender);
    void onLayerColorsChosen(const LayerColorData& chosen);
    void showMorePanel(Ref* sender);
    void hideMorePanel();
    void switchLanguage(Ref* sender);
    void exportStl(Ref* sender);
    void showAbout(Ref* sender);
    void gotoPrintScene(Ref* sender);

    void showUpdateDialogIfReady();
    const Services& services() const { return _services; }

    // --- state read by tests and by the later steps of the screen
    DesignEditor& editor() { return _editor; }
    const Design& design() const { return _editor.design(); }
    DesignSession& session() { return _editor.session(); }
    // Set while a deleted model's removal animation runs; undo and redo wait for it.
    bool animationBusy() const { return *_animationBusy; }
    BodyParamsPanel& paramsPanel() { return *_paramsPanel; }
    BodyParams& bodyParams() { return _paramsPanel->params(); }
    const BodyParams& bodyParams() const { return _paramsPanel->params(); }
    int selectedTopMode() const { return _paramsPanel->selectedTopMode(); }
    int selectedBottomMode() const { return _paramsPanel->selectedBottomMode(); }
    int interactionMode() const { return _interactionMode; }
    int selectedModelIndex() const { return _selectedModel; }
    void setSelectedModelIndex(int i) { _selectedModel = i; }
    // Changed since the last save, open or new (the editor's answer).
    bool isModified() const { return _editor.modified(); }
    const std::string& projectName() const { return _editor.session().designName; }
    bool outerRaiseFlag() const { return _outerRaiseFlag; }
    void setOuterRaiseFlag(bool on) { _outerRaiseFlag = on; }
    const Vec3& lookAtOffset() const { return _orbit.lookAt; }
    const Quaternion& currentRotation() const { return _orbit.rotation; }
    const Quaternion& targetRotation() const { return _targetViewRotation; }
    int viewTicks() const { return _viewTicks; }
    const Mat4& viewMatrix() const { return _viewMatrix; }
    Node* layoutRoot() const { return _layoutRoot; }
    ui::Layout* drawPanel() const { return _drawPanel; }
    TransCtrlSphere* gizmo() const { return _gizmo; }
    Camera* camera() const { return _camera; }
    ui::Widget* highlightedTransformButton() const { return _highlightedTransform; }

private:
    MainScene(DesignEditor& editor, Services services);

    DesignEditor& _editor;
    Services _services;
    // Shared with the removal animation, which may end after the screen is gone.
    std::shared_ptr<bool> _animationBusy = std::make_shared<bool>(false);
    // The direction the camera looks along, kept with every camera move.
    Vec3 _viewDirection{0.0f, 0.0f, -1.0f};
    void orbit(const Vec2& from, const Vec2& to);
    void resetPickedFace();
    void clearSecondLineNode();

    int _selectedModel = -1;

    // --- size controls and the panels of the account, typed text, layer colours, More
    // Draws the outline node from the design's contours multiplied by scale and shows
    // their length and width at that scale.
    void showScaledOutlines(float scale);
    void showWelcome(const std::string& separator, const std::string& nickname);
    ui::Slider* _sizeSlider = nullptr;
    ui::Button* _loginButton = nullptr;
    ui::Widget* _highlightedTopButton = nullptr;
    DrawNode3D* _secondLineNode = nullptr;
    Node* _layoutRoot = nullptr;
    float _topBarY = -1.0f;  // the top bar's height in the layout, before a narrow window moves it
    ui::Layout* _menuBar = nullptr;  // "PanelMenu": undo, redo, the transform modes, delete
    ui::Layout* _scalePanel = nullptr;
    ui::Layout* _drawPanel = nullptr;
    ui::Button* _undoButton = nullptr;
    ui::Button* _redoButton = nullptr;
    DrawNode3D* _outlineNode = nullptr;
    ui::Widget* _highlightedTransform = nullptr;
    Vec3 _pickedNormal;
    Vec3 _pickedPoint;
    SketchSpline* _sketch = nullptr;
    TransCtrlSphere* _gizmo = nullptr;
    Mat4 _viewMatrix;
    int _viewTicks = 0;
    bool _sketchDrag = false;
    int _pickedIndex = -1;
    Color4B _modelColor{0, 133, 210, 255};
    bool _panning = false;
    Vec2 _panLocation;
    bool _ctrlDown = false;
    bool _pinching = false;
    float _pinchStartDistance = 350.0f;  // the fingers' distance as two touches began
    bool _cameraMoved = false;
    // Where the last orbit step was applied; a slow drag adds up until it reaches the
    // threshold instead of being dropped event by event.
    Vec2 _orbitAnchor;
    bool _orbitAnchorSet = false;
    int _interactionMode = kModeStart;

    ui::TextField* _lengthField = nullptr;
    ui::TextField* _widthField = nullptr;
    std::string _sizeTextBefore;   // the size field's text when it took the keyboard
    std::string _scaleTextBefore;  // the same for the scale panel's fields
    ui::Text* _userText = nullptr;
    std::unique_ptr<BodyParamsPanel> _paramsPanel;
    Vec4 _outlineBounds;
    bool _outerRaiseFlag = false;
    std::string _importPath;
    // Takes a file read on the worker: adds its model or outlines, or says why not.
    void takeImportedFile(ImportedFile& file);
    // Cleared when the screen goes: a reading that ends later is dropped.
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
    // Stops the import's reading when the screen goes (null before the first import).
    std::shared_ptr<std::atomic<bool>> _importCancel;
};

// Size slider percent (0..100) to the size scale, and back: 50 % is 1, 0 % is 0.01,
// 100 % is 50.5; the way back is the inverse of the way there, capped at 100.
float sliderPercentToScale(int percent);
int scaleToSliderPercent(float scale);
// The text cut two characters after its last "." (what the scale panel's fields accept).
std::string limitedToTwoDecimals(const std::string& text);
// Whether the automatic login may be tried: an at sign after the first character of the
// user name and a password of at least 6 bytes.
bool autoLoginPossible(const std::string& userName, const std::string& password);
// The STL export's file name: ".stl" appended unless the name already ends with it.
std::string stlExportPath(const std::string& chosen);

}  // namespace qv
