#pragma once
// The print screen: a copy of the design's bodies on the bed of the selected printer. The
// person picks which bodies form the current print task (the model tree's check boxes),
// lays them out (by hand with the gizmo, word for word, broken up into pieces, turned over
// onto a face), and starts the print flow: plate checks, the task's STL files and
// thumbnail, the print-parameter dialog, then the slicing job.
//
// Everything here works on the screen's own copy of the design's model list: nothing done
// on this screen changes the design. Like the design screen it is built and driven without
// a GL context; every control it uses is bound by its layout name.
//
// The screen is given the design it prints as a const value and the session it was opened
// in (the project's name, the pen width); both belong to the program and outlive the screen.
// What else it needs from above (a slicing starter, the word layout's number source) comes
// in its Services record from the program's wiring.
//
// Work that finishes after the screen has gone or while it leaves (slicing progress, cloud
// replies) reaches the UI thread through postToUi, which drops it unless this screen is on
// stage by then.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/design_editor.h"
#include "platform/math/aabb.h"
#include "platform/math/quaternion.h"
#include "platform/math/vec.h"
#include "print/cloud/cloud_reply.h"
#include "print/cloud/cloud_request.h"
#include "print/cloud/job_info.h"
#include "print/cloud/printer_info.h"
#include "print/cloud_panel.h"
#include "print/word_layout.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui_poster.h"
#include "shell/view3d/base_scene.h"
#include "slicing/print_params.h"
#include "slicing/print_task.h"
#include "slicing/slice_job.h"
#include "slicing/slicing_job.h"

namespace qv {

class DrawNode3D;
class EventCustom;
class EventMouse;
class MySprite3D;
class MyTreeListView;
class PrintBackGround;
class PrintSliceResultDlg;
class Touch;
class TransCtrlSphere;
namespace ui {
class Button;
class Layout;
class ListView;
class Text;
class Widget;
}  // namespace ui

// Bodies are matched to tree rows, sprites and word boxes by name: a repeated name gets
// " (2)", " (3)", ... so that each body can be reached.
void makeModelNamesUnique(std::vector<ModelItem>& models);

// The model and face a lay-on-face touch picked; both -1 when empty.
struct FacePick {
    std::int32_t model = -1;
    std::int32_t face = -1;
};

class PrintScene : public BaseScene, private CloudPanelHost {
public:
    static constexpr int kModeNone = 0;
    static constexpr int kModeRotate = 100;
    static constexpr int kModeMove = 102;
    static constexpr int kModeFace = 113;
    static constexpr float kStartCameraDistance = 1050.0f;
    // The eye between 20 mm and 200 m of the bed's centre (a large bed starts far out), 20 mm
    // a wheel notch.
    static constexpr OrbitCamera::Limits kEyeLimits{20.0f, 200000.0f, 20.0f};

    // Called with the snapshot when the parameter dialog's OK starts a slicing run.
    using SliceStarter = std::function<void(PrintScene*, SliceJob)>;
    // What the screen needs from above; an empty field is the screen's own behaviour.
    struct Services {
        // Empty: the screen starts its own slicing job.
        SliceStarter sliceStarter;
        // The number source of the word-for-word layout (empty: seeded from the clock); tests
        // give a seeded one so that a layout can be repeated.
        LayoutRandom wordLayoutRandom;
    };

    // design and session must outlive the screen; nothing the screen does changes them.
    static PrintScene* create(const Design& design, const DesignSession& session, Services services = {});
    bool init() override;
    ~PrintScene() override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;

    // --- scene-base hooks
    void initLights(Ref* unused) override;
    void selectModelItem(int i) override;
    // The window changed width: the printer panels and the print button keep to the right
    // edge, the mode buttons and the size panel to the middle.
    void onVisibleWidthChanged(float dx) override;
    // The move, rotate and face buttons right of the middle, but never under the print button.
    void keepModeButtonsClear();
    // The size panel between the model list and the printer panel, at every window width.
    void keepSizePanelClear();
    void checkPlatformOverrun() override;
    std::vector<ModelItem>& modelItems() override { return _models; }
    Vec3 viewDirection() const override;
    bool usesPlateGizmo() const override { return true; }
    Vec3 getBuildVolume() const override;

    // --- construction, view and lifecycle
    void applyViewTransform(const Quaternion& q);
    void onReturnClicked(Ref* sender);
    // Runs fn on the UI thread unless this screen is gone by then.
    void postToUi(std::function<void()> fn);

    // --- controls
    void initPrintUi();
    void initModelTree();

    // --- tasks and plate layout
    // leaveOut[i] keeps body i out of the task with its row unticked (the bodies the person
    // had unticked before the plate is laid out again).
    void layoutPlate(const std::vector<bool>& leaveOut = {});
    // One entry per body: true where its row is unticked.
    std::vector<bool> untickedRows() const;
    void commitCurrentTask();
    void completeSentTask();
    void takeFreeModelsIntoTask();
    void resetTasks();
    void addModelToTask(const std::string& name);
    void removeModelFromTask(const std::string& name);
    // The task changed: the bodies that joined it, and those of it that lie off the bed, are
    // placed on the bed where they fit beside the others, which stay where they are (word
    // for word the task is first arranged afresh when that lays all of it on the bed).
    // Returns the bodies of joined that found no room.
    std::vector<std::int32_t> fitTaskOnBed(const std::vector<std::int32_t>& joined);
    // fitTaskOnBed for the bodies that joined since the task held before, and a notice
    // naming those without room.
    void settleTask(const std::vector<std::int32_t>& before);

    // --- print flow
    void onPrintClicked(Ref* sender);
    bool checkPlateBeforePrint();
    // The listed bodies that reach beyond the bed (the sides the bed marks), in list order.
    std::vector<int> bodiesOffBed(const std::vector<std::int32_t>& indices);
    // "A, B, C" of the bodies' names, shortened after a few.
    std::string bodyNames(const std::vector<int>& models) const;
    // The word key filled with the bodies' names and the bed's size, in its form for one
    // body (key + "_ONE") or for several: the sentence agrees with the names in number.
    std::string namedWord(const std::string& key, const std::vector<int>& models) const;
    // "230 x 150": the bed's width and depth in millimetres.
    std::string bedSizeText() const;
    // The warning text the plate check chooses ("" when none applies), without a dialog.
    std::string plateWarning();
    // The warning's OK: the bodies off the bed are left out of the task (unticked, named in
    // the warning) and the others go on to the parameter dialog.
    void continuePrintAfterWarning(DialogAnswer answer);
    void leaveOutBodiesOffBed();
    // The task's per-body STL files; false (and a message) when one cannot be written.
    bool writeModelStls(const PrintTask& task);
    // The plate's picture as the task's thumbnail file.
    bool renderThumbnail(const PrintTask& task);
    void storeWasteWallPosition();
    void openParameterDialog();
    // The parameter dialog's OK: slices the first queued task with these parameters.
    void onPrintParamsChosen(const PrintParams& params);
    // The parameter dialog's Cancel: nothing is sliced.
    void onPrintCancelled();
    // Everything the slicing job reads, copied from the first queued task.
    SliceJob makeSliceJob() const;
    // Deletes the files of the first queued task (never the slicer configuration).
    void removeTempFiles();

    // --- slicing run (the job works on a snapshot off the UI thread)
    void startSlicing(SliceJob job);
    void onSliceFinished(const SliceJobResult& result);
    // The estimates into the task and the dialog, and the preview model under its node.
    void showSliceFigures(const SliceJobResult& result);
    void onResultDialogButton(DialogAnswer answer);
    void onPreviewSlider(Node* slider, int value);
    // Send: the cloud panel uploads the first queued task to the selected printer.
    void uploadPrintJob();
    SlicingJob* slicingJob() const { return _slicingJob.get(); }
    PrintSliceResultDlg* resultDialog() const { return _resultDialog; }
    const std::shared_ptr<GcodeModel>& previewModel() const { return _previewModel; }

    // --- bed and plate checks
    void checkBrimOverrun();
    void resizePlatform(const std::string& measure);
    // Tells the person which bodies of the task the layout left off the bed, if any.
    void reportBodiesOffBed();

    // --- input and placement
    void onTouchesBegan(const std::vector<Touch*>& touches, Event* event) override;
    void onTouchesMoved(const std::vector<Touch*>& touches, Event* event) override;
    void onTouchesEnded(const std::vector<Touch*>& touches, Event* event) override;
    void onMouseScroll(EventMouse* event);
    void onMouseMove(EventMouse* event);
    // Draws, in the overlay, the rim of the faces that laying body `model` over puts on the
    // bed (-1: nothing).
    void previewFaceDown(int model);
    int faceDownPreview() const { return _faceDownPreview; }
    void rotateViewByTouch(Touch* touch);
    int pickModel(const Vec2& locationInView);
    FacePick pickModelFace(const Vec2& locationInView);
    void onMoveClicked(Ref* sender);
    void onRotateClicked(Ref* sender);
    void onFaceClicked(Ref* sender);
    void showGizmoAt(const Vec3& point);
    void highlightModel(int i);
    void showModelSize(int i);
    void layFaceOnBed(const FacePick& pick);

    // --- model tree
    void onModelTreeEvent(Ref* list, int eventType);
    void onRootCheckToggled(Ref* list, ui::Button* rootBox);
    // placeOnBed false: the task changes, the bodies stay where they are.
    void onModelRowToggled(int row, bool placeOnBed = true);

    // --- break-up and word for word
    void onBreakUpClicked(Ref* sender);
    void onOneWordClicked(Ref* sender);
    void addWordBox(int model);
    void updateWordBox(int model, const Color4B& colour);
    // The per-word layout of the task; with onlyWhenAllFit it is applied only when it lays
    // every body of the task on the bed. True when it was applied.
    bool checkWordLayout(std::vector<std::int32_t> indices, bool onlyWhenAllFit = false);
    bool modelsOverlap(int model);

    // --- cloud side: the panel of account, printers, jobs and upload
    CloudPanel& cloud() { return *_cloud; }
    const CloudPanel& cloud() const { return *_cloud; }
    // The selected printer's bed (the default 600 x 600 x 100 while none is selected).
    cloud::BedSpec bedSpec() const;
    bool isPrinterSelected() const;
    // The panel's list was applied or a printer selected: the bed and the print button
    // follow.
    void refreshPrintButton();
    // A screen with its 3D view: the panel's lists may be applied.
    bool hasView() const { return _layer3D != nullptr; }
    // The host the cloud panel sees (this screen, through the few calls it needs).
    CloudPanelHost& cloudHost() { return *this; }

    // --- state read by tests and by the cloud and slicing sides
    std::vector<ModelItem>& models() { return _models; }
    const PrintTask& currentTask() const { return _currentTask; }
    PrintTask& currentTask() { return _currentTask; }
    std::vector<PrintTask>& taskQueue() { return _taskQueue; }
    int taskCounter() const { return _taskCounter; }
    const AABB& plateBox() const { return _plateBox; }
    PrintBackGround* bed() const { return _bed; }
    MyTreeListView* modelTree() const { return _modelTree; }
    TransCtrlSphere* gizmo() const { return _gizmo; }
    Node* layoutRoot() const { return _layoutRoot; }
    Node* wordBoxNode() const { return _wordBoxNode; }
    DrawNode3D* wordBox(int model) const;
    DrawNode3D* overlayLineNode() const { return _overlayLines; }
    Node* gcodePreviewNode() const { return _gcodePreview; }
    ui::Button* printButton() const { return _printButton; }
    int currentModel() const { return _currentModel; }
    int pickedModel() const { return _pickedModel; }
    int transformMode() const { return _transformMode; }
    bool isBusy() const { return _busy; }
    void setBusy(bool busy) { _busy = busy; }
    bool wordForWord() const { return _wordForWord; }
    bool brokenUp() const { return _brokenUp; }
    const FacePick& facePick() const { return _facePick; }
    ui::Widget* markedTreeButton() const { return _markedTreeButton; }
    const PrintParams& printParams() const { return _printParams; }
    void setPrintParams(const PrintParams& params) { _printParams = params; }
    Camera* camera() const { return _camera; }
    // Folder of the job's files: the program's writable folder.
    std::string jobFolder() const;
    // True from entering the stage until the screen leaves it (exit, return, destructor);
    // late work tests it before it touches the screen.
    bool isOnStage() const { return _onStage->load(); }
    // The design this screen prints and the session it was opened in.
    const Design& design() const { return *_design; }
    const DesignSession& session() const { return *_session; }

private:
    PrintScene(const Design& design, const DesignSession& session, Services services);
    // --- CloudPanelHost
    Node& panelStage() override { return *this; }
    void tellPerson(const std::string& text) override;
    bool isLeaving() const override;
    bool canTakeLists() const override;
    bool inPrintFlow() const override { return _busy; }
    void selectedBedChanged(const std::string& measure) override { resizePlatform(measure); }
    void printerListShown() override { refreshPrintButton(); }
    const PrintTask& taskToSend() const override;
    void taskSent() override;

    AABB taskBox();
    bool onBed(std::int32_t model) { return bodiesOffBed({model}).empty(); }
    // Moves the body so its footprint's lower-left corner lies at corner, turned a quarter
    // first when asked; its sprite and word box follow.
    void moveBodyTo(int model, const Vec2& corner, bool turn);
    void redrawWordBox(int model);
    void copyBandsIntoTask(int model);
    void setRowChecked(int model, bool checked);
    void addSprite(int model);
    MySprite3D* spriteOf(int model) const;
    void showWarning(const std::string& message);
    void hideGizmo();
    void clearOverlayLines();
    void unmarkTreeButton();
    void reportFailure(const std::string& word);
    int firstModelNamed(const std::string& name) const;

    const Design* _design;
    const DesignSession* _session;
    Services _services;
    ModelItemList _models;
    int _currentModel = -1;
    int _pickedModel = -1;
    int _transformMode = kModeNone;
    bool _rotatedByTouch = false;
    bool _pinching = false;
    FacePick _facePick;
    int _faceDownPreview = -1;

    std::string _lastMeasure;

    std::vector<PrintTask> _taskQueue;
    PrintTask _currentTask;
    int _taskCounter = 0;
    AABB _plateBox;

    PrintParams _printParams;
    bool _busy = false;
    bool _wordForWord = false;
    bool _brokenUp = false;
    // The last word-for-word layout stopped at a letter larger than the bed.
    bool _wordLayoutRefused = false;
    // While broken up: the design body each of the screen's bodies came from.
    std::vector<int> _pieceSource;

    Node* _layoutRoot = nullptr;
    PrintBackGround* _bed = nullptr;
    TransCtrlSphere* _gizmo = nullptr;
    DrawNode3D* _overlayLines = nullptr;
    Node* _gcodePreview = nullptr;
    Node* _wordBoxNode = nullptr;
    MyTreeListView* _modelTree = nullptr;
    ui::Button* _printButton = nullptr;
    ui::Widget* _highlightedModeButton = nullptr;
    ui::Widget* _markedTreeButton = nullptr;
    ui::Layout* _sizePanel = nullptr;
    // Bound with the controls: the length, width and height buttons of the size panel, the
    // word-for-word and break-up buttons, the model tree's panel and the cloud's job list.
    std::array<ui::Button*, 3> _sizeButtons{};
    ui::Widget* _oneWordButton = nullptr;
    ui::Widget* _breakUpButton = nullptr;
    Node* _modelTreePanel = nullptr;
    Node* _jobList = nullptr;
    std::string _selectedModelName;
    // True while the screen is on stage; shared with every closure posted through postToUi
    // and with the cloud panel's replies. Leaving and the destructor clear it.
    std::shared_ptr<std::atomic<bool>> _onStage;
    // The one way this screen's workers reach the UI thread (postToUi, the slicing job):
    // nothing arrives once the screen is gone or leaving.
    UiPoster _poster;
    Vec3 _viewDirectionCache{0.0f, 0.0f, -1.0f};
    std::unique_ptr<SlicingJob> _slicingJob;
    PrintSliceResultDlg* _resultDialog = nullptr;  // a child of the screen once made
    std::shared_ptr<GcodeModel> _previewModel;
    // Made with the controls; lives exactly as long as the screen.
    std::unique_ptr<CloudPanel> _cloud;
};

}  // namespace qv
