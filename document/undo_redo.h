#pragma once
// The undo history of the design screen: at most 21 steps, each a list of snapshot
// entities (model items, outlines, camera, sketch curve). Undo and redo move the current
// step and restore the design document and, through DesignSceneHooks, the screen.
//
// Model snapshots carry meshes only where a step changed them; a restore takes a model's
// mesh from the newest step at or before the restored one that carries it, and when the
// oldest step is dropped its meshes are handed on to the next one. Process-wide singleton,
// UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/design.h"
#include "document/outline_set.h"
#include "geometry/body_section.h"
#include "geometry/contour.h"
#include "geometry/spline.h"
#include "platform/math.h"

namespace qv {

// Base of the step entities. Kinds are told apart by their run-time type; typeName is
// what assign compares.
class CtrlEntity {
public:
    CtrlEntity() = default;
    CtrlEntity(const CtrlEntity&) = default;
    virtual ~CtrlEntity() = default;

    // A new entity of the same kind and content, owned by the caller.
    virtual std::unique_ptr<CtrlEntity> clone() const = 0;
    // Copies typeName and id (the kinds copy their own content when the other's typeName
    // names their kind).
    virtual void assign(const CtrlEntity& other);

    std::string typeName = "None";
    std::int32_t id = -1;  // copied, never interpreted

protected:
    CtrlEntity& operator=(const CtrlEntity&) = default;
};

using UndoStep = std::vector<std::unique_ptr<CtrlEntity>>;

// Snapshot of one model item: its recorded fields (the record, copied whole) and, where
// the owning entity's mask says so, its meshes as vertex positions and face corners.
class SubModelUndoRedoData : public ModelItemRecord {
public:
    using FaceCorners = std::array<std::uint32_t, 3>;

    SubModelUndoRedoData() = default;
    SubModelUndoRedoData(const SubModelUndoRedoData&) = default;
    SubModelUndoRedoData& operator=(const SubModelUndoRedoData&) = default;

    std::unique_ptr<SubModelUndoRedoData> clone() const { return std::make_unique<SubModelUndoRedoData>(*this); }
    // Copies every field, mesh lists included.
    void assign(const SubModelUndoRedoData& other) {
        if (this != &other) *this = other;
    }

    // Fills the recorded fields from item; with meshes, also the four mesh lists (else
    // they are emptied).
    void captureFrom(const ModelItem& item, bool withMeshes);
    // Copies the recorded fields (not the meshes) into item.
    void applyFieldsTo(ModelItem& item) const;
    // Rebuilds item's two meshes from the four lists.
    void applyMeshesTo(ModelItem& item) const;

    std::vector<FaceCorners> mainMeshFaces;
    std::vector<Vec3> mainMeshPositions;
    std::vector<FaceCorners> supportMeshFaces;
    std::vector<Vec3> supportMeshPositions;
};

class ModelUndoRedoData : public CtrlEntity {
public:
    static constexpr const char* kTypeName = "ModelUndoRedoData";
    ModelUndoRedoData() { typeName = kTypeName; }
    ModelUndoRedoData(const ModelUndoRedoData&) = default;

    std::unique_ptr<CtrlEntity> clone() const override { return std::make_unique<ModelUndoRedoData>(*this); }
    void assign(const CtrlEntity& other) override;

    // One per model item, in list order.
    std::vector<SubModelUndoRedoData> snapshots;
    // One per snapshot: true when it carries the item's meshes.
    std::vector<bool> meshMask;
    // The design screen's interaction mode; carried along, not interpreted here.
    std::int32_t interactionMode = 102;
};

class ClipPathUndoRedoData : public CtrlEntity {
public:
    static constexpr const char* kTypeName = "ClipPathUndoRedoData";
    ClipPathUndoRedoData() { typeName = kTypeName; }
    ClipPathUndoRedoData(const ClipPathUndoRedoData&) = default;

    std::unique_ptr<CtrlEntity> clone() const override { return std::make_unique<ClipPathUndoRedoData>(*this); }
    // Copies the whole content when the other is of this kind.
    void assign(const CtrlEntity& other) override;

    OutlineSet outlines;
    std::vector<Contour> contours;
    float sizeFactor = 1.0f;
};

class ViewDirUndoRedoData : public CtrlEntity {
public:
    static constexpr const char* kTypeName = "ViewDirUndoRedoData";
    ViewDirUndoRedoData() { typeName = kTypeName; }
    ViewDirUndoRedoData(const ViewDirUndoRedoData&) = default;

    std::unique_ptr<CtrlEntity> clone() const override { return std::make_unique<ViewDirUndoRedoData>(*this); }
    // Copies the whole content when the other is of this kind.
    void assign(const CtrlEntity& other) override;

    // The design screen's interaction mode; carried along, not interpreted here.
    std::int32_t interactionMode = 0;
    float cameraDistance = 0.0f;
    Quaternion rotation;
    Vec3 lookAtOffset;
    Mat4 viewMatrix;
};

class SketchUndoRedoData : public CtrlEntity {
public:
    static constexpr const char* kTypeName = "XSketchUndoRedoData";
    SketchUndoRedoData() { typeName = kTypeName; }
    SketchUndoRedoData(const SketchUndoRedoData&) = default;

    std::unique_ptr<CtrlEntity> clone() const override { return std::make_unique<SketchUndoRedoData>(*this); }
    // Copies curve, guide-line flag, mode and rotation (not the line points) when the
    // other is of this kind.
    void assign(const CtrlEntity& other) override;

    CSpline curve;
    std::uint8_t guideLineShown = 0;
    std::int32_t sketchMode = -1;
    Vec3 lineStart;
    Vec3 lineEnd;
    Quaternion rotation;
};

// One record of the refresh list a model restore hands to the design screen.
struct ModelChange {
    static constexpr std::int32_t kUnchanged = 0;     // existed before, meshes not restored
    static constexpr std::int32_t kRemoved = 1;       // no longer exists
    static constexpr std::int32_t kAdded = 2;         // did not exist before (empty name)
    static constexpr std::int32_t kMeshChanged = 4;   // (the design screen's own kind)
    static constexpr std::int32_t kReplaced = 8;      // meshes restored with other counts
    static constexpr std::int32_t kRefreshed = 16;    // meshes restored with the same counts

    std::int32_t id = 0;
    std::string name;
    std::int32_t kind = kUnchanged;

    bool operator==(const ModelChange& o) const { return id == o.id && name == o.name && kind == o.kind; }
};

// What the history needs of the design screen to show a restored state. The design
// screen implements it; tests use a recording fake.
class DesignSceneHooks {
public:
    virtual ~DesignSceneHooks() = default;
    // Switches the interaction mode (0 after every model restore: leaves the transform modes).
    virtual void setTransformMode(std::int32_t mode) = 0;
    virtual void applyModelChanges(std::vector<ModelChange> changes) = 0;
    virtual void applyViewState(const ViewDirUndoRedoData& state) = 0;
    virtual void applySketchState(const SketchUndoRedoData& state) = 0;
    virtual void applyContourState(const ClipPathUndoRedoData& state) = 0;
    virtual void enterDragControlMode() = 0;
};

class UndoRedoManager {
public:
    static constexpr std::size_t kMaxSteps = 21;

    static UndoRedoManager* getInstance();

    // The running design screen (null: restores change the document only). Not owned.
    void setSceneHooks(DesignSceneHooks* hooks) { _hooks = hooks; }
    DesignSceneHooks* sceneHooks() const { return _hooks; }
    // The model list that steps are captured from and restored into: the design the
    // running design screen works on (null: none). Not owned. Capturing or restoring models
    // without one is a programming error (std::logic_error).
    void setModels(ModelItemList* models) { _models = models; }
    ModelItemList* models() const { return _models; }

    // Records a step: cuts the redo tail, drops the oldest step (handing its meshes on)
    // when 21 are held, appends the step and makes it current. Takes ownership.
    void pushStep(UndoStep step);
    // Fills entity from the attached model list; mask has one entry per item (missing
    // entries count as false, surplus ones are ignored).
    void captureModels(ModelUndoRedoData& entity, std::vector<bool> mask) const;
    void undoStep();
    void redoStep();
    // Removes every step; the history becomes empty.
    void reset();

    std::int32_t current() const { return _current; }
    std::size_t stepCount() const { return _steps.size(); }
    const std::vector<UndoStep>& steps() const { return _steps; }
    // The refresh list of the last model restore.
    const std::vector<ModelChange>& changes() const { return _changes; }

    UndoRedoManager() = default;
    UndoRedoManager(const UndoRedoManager&) = delete;
    UndoRedoManager& operator=(const UndoRedoManager&) = delete;

private:
    void applyStep(std::size_t index, std::size_t meshSearchStart);
    void applyModels(const ModelUndoRedoData& entity, std::size_t meshSearchStart);
    const SubModelUndoRedoData* findMeshSnapshot(std::int32_t id, std::size_t meshSearchStart) const;
    void handOnMeshes();
    ModelItemList& attachedModels() const;

    std::vector<ModelChange> _changes;
    std::vector<UndoStep> _steps;
    std::int32_t _current = -1;
    DesignSceneHooks* _hooks = nullptr;
    ModelItemList* _models = nullptr;
};

}  // namespace qv
