#pragma once
// The undo history of a design: at most 21 named steps, each a snapshot of the letter
// outlines (with their size factor), the model items and the sketch curve; the step a
// design starts with also holds the view it was first shown in. Undo and redo move the
// current step and put its snapshot back into the design they are handed; what changed
// comes back as a value for whoever shows the design. The history holds no pointer into a
// design and knows no screen: its owner (the design editor, document/design_editor.h)
// hands the design in on every call.
//
// Item snapshots carry meshes only where a step changed them; a restore takes an item's
// mesh from the newest step at or before the restored one that carries it, and when the
// oldest step is dropped its meshes are handed on to the next one.
//
// "Modified" is the history's own answer: whether the current step is another than the
// one that was current when the design was last saved (or opened, or started).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/design.h"
#include "document/outline_set.h"
#include "geometry/contour.h"
#include "geometry/spline.h"
#include "platform/math.h"

namespace qv {

// Snapshot of one model item: its recorded fields (the record, copied whole) and, where
// the step's mask says so, its meshes as vertex positions and face corners.
class ItemSnapshot : public ModelItemRecord {
public:
    using FaceCorners = std::array<std::uint32_t, 3>;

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

// The letter outlines in both forms and the size factor the next build gives them.
struct OutlineState {
    OutlineSet outlines;
    std::vector<Contour> contours;
    float sizeFactor = 1.0f;
};

// How the view that shows the design looks at it: the orbit camera's eye distance, its turn
// and the point it circles. The camera's place and direction follow from these three.
struct DesignView {
    float distance = 0.0f;
    Quaternion rotation;
    Vec3 lookAt;

    bool operator==(const DesignView& o) const {
        return distance == o.distance && rotation == o.rotation && lookAt == o.lookAt;
    }
};

// The item list: one snapshot per item in list order, and per snapshot whether it carries
// the item's meshes.
struct ItemsState {
    std::vector<ItemSnapshot> snapshots;
    std::vector<bool> meshMask;
};

// One step: its name (what the person did, e.g. "build") and the parts it recorded. A part
// left out is not touched when the step is restored.
struct HistoryStep {
    std::string name;
    std::optional<OutlineState> outlines;
    std::optional<ItemsState> items;
    std::optional<CSpline> sketch;
    std::optional<DesignView> view;
};

// What a restore did to one item, for the view that shows it.
struct ItemChange {
    enum class Kind {
        Unchanged,  // existed before, meshes not restored
        Removed,    // no longer exists
        Added,      // did not exist before (empty name)
        Replaced,   // meshes restored with other counts
        Refreshed,  // meshes restored with the same counts
    };
    std::int32_t id = 0;
    std::string name;
    Kind kind = Kind::Unchanged;

    bool operator==(const ItemChange& o) const { return id == o.id && name == o.name && kind == o.kind; }
};

// What an undo or redo put back.
struct Restored {
    bool moved = false;          // false at either end of the history: nothing was done
    std::string stepName;        // the name of the step that was undone or redone
    bool itemsRestored = false;  // the item list was restored (items lists what it did)
    std::vector<ItemChange> items;
    bool outlinesRestored = false;
    float sizeFactor = 1.0f;  // the restored outlines' size factor
    bool sketchRestored = false;
    std::optional<DesignView> view;  // the restored step's view, when it holds one
};

class DesignHistory {
public:
    static constexpr std::size_t kMaxSteps = 21;

    // A step of the design: its outlines (with sizeFactor), its items (meshes where mask
    // says so; missing entries count as false, surplus ones are ignored) and its sketch.
    static HistoryStep capture(std::string name, const Design& design, float sizeFactor, std::vector<bool> meshMask);

    // Records a step: cuts the redo tail, drops the oldest step (handing its meshes on)
    // when 21 are held, appends the step and makes it current.
    void record(HistoryStep step);
    // Puts the step before (after) the current one back into design; nothing at the ends.
    Restored undo(Design& design);
    Restored redo(Design& design);
    bool canUndo() const { return _current > 0; }
    bool canRedo() const { return _current + 1 < static_cast<std::int32_t>(_steps.size()); }
    // Removes every step; the history becomes empty (and unmodified).
    void clear();
    // Gives the start step (the first one recorded since the history was last cleared) the
    // view, while the history still holds that step: the view may become known only after
    // the design was begun. Nothing else changes (not "modified" either).
    void setStartView(const DesignView& view);

    // The design as it stands now is what is on disk (or a fresh start).
    void markSaved();
    // Whether the current step differs from the one current at the last markSaved (an
    // empty history is unmodified).
    bool modified() const;

    std::int32_t current() const { return _current; }
    std::size_t stepCount() const { return _steps.size(); }
    const std::vector<HistoryStep>& steps() const { return _steps; }

private:
    Restored restore(std::size_t index, std::size_t meshSearchStart, Design& design) const;
    std::vector<ItemChange> restoreItems(const ItemsState& state, std::size_t meshSearchStart,
                                         ModelItemList& models) const;
    const ItemSnapshot* findMeshSnapshot(std::int32_t id, std::size_t meshSearchStart) const;
    void handOnMeshes();

    std::vector<HistoryStep> _steps;
    // One serial number per step, never reused: "modified" compares the current step's
    // with the one saved, so dropping old steps or cutting the redo tail cannot fool it.
    std::vector<std::uint64_t> _serials;
    std::uint64_t _nextSerial = 1;
    std::uint64_t _savedSerial = 0;  // 0: saved at the empty history
    std::uint64_t _startSerial = 0;  // 0: nothing recorded since the last clear
    std::int32_t _current = -1;
};

}  // namespace qv
