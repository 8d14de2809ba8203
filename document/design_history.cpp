/*
 * Stores and restores the design's undo steps. capture copies outlines, contours, size factor,
 * sketch and each item's record fields into a step, plus meshes only for the items the mask
 * selects. record appends a step after cutting any redo tail, and at the cap drops the oldest step
 * after handing its meshes on. undo and redo move _current and restore that step; an item whose
 * meshes the step lacks takes them from the nearest earlier step that stored them. A serial per
 * step lets modified compare the current step with the saved one.
 */
#include "document/design_history.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace qv {

namespace {

// Faces keep only their corner indices and vertices only their positions; restoreMesh rebuilds the
// rest.
void captureMesh(const BodyMesh& mesh, std::vector<ItemSnapshot::FaceCorners>& faces, std::vector<Vec3>& positions) {
    positions.resize(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) positions[i] = mesh.vertices[i].position;
    faces.resize(mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        for (int c = 0; c < 3; ++c) faces[i][c] = static_cast<std::uint32_t>(mesh.faces[i].vertices[c]);
    }
}

// Vertices added at the end get the record defaults; kept vertices keep their other fields.
void restoreMesh(BodyMesh& mesh, const std::vector<ItemSnapshot::FaceCorners>& faces,
                 const std::vector<Vec3>& positions) {
    mesh.vertices.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) mesh.vertices[i].position = positions[i];
    mesh.faces.resize(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int c = 0; c < 3; ++c) mesh.faces[i].vertices[c] = static_cast<std::int32_t>(faces[i][c]);
    }
    // Topology and normals are rebuilt from the restored faces and positions, so steps need not
    // store them; this must follow setting both.
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    mesh.boundsValid = false;
}

// Entries past the mask's end count as false.
bool maskEntry(const std::vector<bool>& mask, std::size_t i) { return i < mask.size() && mask[i]; }

}  // namespace

// ---- Snapshots ------------------------------------------------------------------------

void ItemSnapshot::captureFrom(const ModelItem& item, bool withMeshes) {
    if (withMeshes) {
        captureMesh(item.mainMesh, mainMeshFaces, mainMeshPositions);
        captureMesh(item.supportMesh, supportMeshFaces, supportMeshPositions);
    } else {
        // Without meshes the vectors are emptied, so a reused snapshot keeps no stale mesh.
        mainMeshFaces.clear();
        mainMeshPositions.clear();
        supportMeshFaces.clear();
        supportMeshPositions.clear();
    }
    // Assigning through the record base leaves the snapshot's mesh vectors untouched.
    static_cast<ModelItemRecord&>(*this) = item.record();
}

void ItemSnapshot::applyFieldsTo(ModelItem& item) const { item.record() = *this; }

void ItemSnapshot::applyMeshesTo(ModelItem& item) const {
    restoreMesh(item.mainMesh, mainMeshFaces, mainMeshPositions);
    restoreMesh(item.supportMesh, supportMeshFaces, supportMeshPositions);
}

// ---- History --------------------------------------------------------------------------

HistoryStep DesignHistory::capture(std::string name, const Design& design, float sizeFactor,
                                   std::vector<bool> meshMask) {
    HistoryStep step;
    step.name = std::move(name);
    step.outlines = OutlineState{design.outlines, design.contours, sizeFactor};
    ItemsState items;
    const std::size_t n = design.models.size();
    // A short mask is padded with false and a long one is cut, so the stored mask matches the
    // snapshots in size.
    meshMask.resize(n, false);
    items.snapshots.resize(n);
    for (std::size_t i = 0; i < n; ++i) items.snapshots[i].captureFrom(design.models[i], meshMask[i]);
    items.meshMask = std::move(meshMask);
    step.items = std::move(items);
    step.sketch = design.sketch;
    return step;
}

void DesignHistory::record(HistoryStep step) {
    // Recording after an undo drops every step above the current one, so redo has nothing left.
    // For example, 5 steps with _current at 2 keep steps 0 to 2.
    const std::size_t keep = static_cast<std::size_t>(_current + 1);
    if (_steps.size() > keep) {
        _steps.erase(_steps.begin() + static_cast<std::ptrdiff_t>(keep), _steps.end());
        _serials.erase(_serials.begin() + static_cast<std::ptrdiff_t>(keep), _serials.end());
    }
    // At the cap the oldest step goes, but its meshes first move to the next step so that later
    // restores can still find them.
    if (_steps.size() >= kMaxSteps) {
        handOnMeshes();
        _steps.erase(_steps.begin());
        _serials.erase(_serials.begin());
    }
    // The first step after clear becomes the start step that setStartView writes into.
    if (_startSerial == 0) _startSerial = _nextSerial;
    _steps.push_back(std::move(step));
    // Serials keep rising across clear and trimming, so a saved serial cannot match a later step.
    _serials.push_back(_nextSerial++);
    _current = static_cast<std::int32_t>(_steps.size()) - 1;
}

void DesignHistory::clear() {
    _steps.clear();
    _serials.clear();
    _current = -1;
    _savedSerial = 0;
    _startSerial = 0;
}

void DesignHistory::setStartView(const DesignView& view) {
    if (!_serials.empty() && _serials.front() == _startSerial) _steps.front().view = view;
}

// With no steps the saved mark is 0.
void DesignHistory::markSaved() { _savedSerial = _current < 0 ? 0 : _serials[static_cast<std::size_t>(_current)]; }

bool DesignHistory::modified() const {
    // Undoing back to the saved step makes this false again; any other step makes it true.
    const std::uint64_t now = _current < 0 ? 0 : _serials[static_cast<std::size_t>(_current)];
    return now != _savedSerial;
}

// Meshes that only the oldest step carries move to the first snapshot of the same item in
// the next step that does not carry its own.
void DesignHistory::handOnMeshes() {
    // Nothing is handed on unless the first two steps both hold items.
    if (_steps.size() < 2 || !_steps[0].items || !_steps[1].items) return;
    const ItemsState& first = *_steps[0].items;
    ItemsState& next = *_steps[1].items;
    if (next.meshMask.size() < next.snapshots.size()) next.meshMask.resize(next.snapshots.size(), false);
    for (std::size_t j = 0; j < first.snapshots.size(); ++j) {
        if (!maskEntry(first.meshMask, j)) continue;
        const ItemSnapshot& source = first.snapshots[j];
        for (std::size_t k = 0; k < next.snapshots.size(); ++k) {
            // Each source goes to at most one target: the first snapshot of the same id without
            // meshes of its own.
            if (next.snapshots[k].id != source.id || next.meshMask[k]) continue;
            // Only the meshes move: the later snapshot's own fields (name, layer colours,
            // bands...) are what that step recorded and must stay.
            ItemSnapshot& target = next.snapshots[k];
            target.mainMeshFaces = source.mainMeshFaces;
            target.mainMeshPositions = source.mainMeshPositions;
            target.supportMeshFaces = source.supportMeshFaces;
            target.supportMeshPositions = source.supportMeshPositions;
            next.meshMask[k] = true;
            break;
        }
    }
}

Restored DesignHistory::undo(Design& design) {
    if (!canUndo()) return {};
    // Undo restores the step below the one it leaves and reports the name of the step it undid.
    // For example, _current 3 becomes 2, step 2 is restored and step 3's name is given.
    --_current;
    const auto index = static_cast<std::size_t>(_current);
    Restored r = restore(index, index, design);
    r.stepName = _steps[index + 1].name;
    return r;
}

Restored DesignHistory::redo(Design& design) {
    if (!canRedo()) return {};
    ++_current;
    const auto index = static_cast<std::size_t>(_current);
    // restoreItems uses the restored step's own masked meshes first, so the search for the rest
    // can start one step lower.
    Restored r = restore(index, index - 1, design);
    r.stepName = _steps[index].name;
    return r;
}

Restored DesignHistory::restore(std::size_t index, std::size_t meshSearchStart, Design& design) const {
    const HistoryStep& step = _steps[index];
    Restored r;
    // moved tells a restored step apart from the empty Restored of a refused undo or redo.
    r.moved = true;
    // Each part is restored only if the step holds it; otherwise the design keeps that part as it
    // is.
    if (step.items) {
        r.items = restoreItems(*step.items, meshSearchStart, design.models);
        r.itemsRestored = true;
    }
    if (step.outlines) {
        design.outlines = step.outlines->outlines;
        design.contours = step.outlines->contours;
        r.sizeFactor = step.outlines->sizeFactor;
        r.outlinesRestored = true;
    }
    if (step.sketch) {
        design.sketch = *step.sketch;
        r.sketchRestored = true;
    }
    r.view = step.view;
    return r;
}

const ItemSnapshot* DesignHistory::findMeshSnapshot(std::int32_t id, std::size_t meshSearchStart) const {
    if (_steps.empty()) return nullptr;
    // Walks from meshSearchStart, clamped to the last step, down to step 0 and returns the newest
    // snapshot of this id that carries meshes. For example, a start of 4 with 3 steps begins at
    // step 2.
    for (std::size_t s = std::min(meshSearchStart, _steps.size() - 1) + 1; s-- > 0;) {
        if (!_steps[s].items) continue;
        const ItemsState& items = *_steps[s].items;
        for (std::size_t j = 0; j < items.snapshots.size(); ++j) {
            if (items.snapshots[j].id == id && maskEntry(items.meshMask, j)) return &items.snapshots[j];
        }
    }
    return nullptr;
}

std::vector<ItemChange> DesignHistory::restoreItems(const ItemsState& state, std::size_t meshSearchStart,
                                                    ModelItemList& models) const {
    // What each item looked like before: the records, and the mesh size of each id,
    // against which a restored mesh is compared (an item's position may have moved since).
    std::vector<ItemChange> changes;
    std::unordered_map<std::int32_t, std::pair<std::size_t, std::size_t>> sizeBefore;
    for (const ModelItem& item : models) {
        changes.push_back({item.id, item.name, ItemChange::Kind::Unchanged});
        sizeBefore.emplace(item.id, std::make_pair(item.mainMesh.vertices.size(), item.mainMesh.faces.size()));
    }

    // Items match snapshots by position, not id: item l takes snapshot l's fields whatever id it
    // held before. Extra items are dropped and missing ones are default-made.
    models.resize(state.snapshots.size());
    for (std::size_t l = 0; l < state.snapshots.size(); ++l) {
        const ItemSnapshot& snapshot = state.snapshots[l];
        ModelItem& item = models[l];
        snapshot.applyFieldsTo(item);
        const ItemSnapshot* source =
            maskEntry(state.meshMask, l) ? &snapshot : findMeshSnapshot(snapshot.id, meshSearchStart);
        if (!source) continue;  // no step carries this item's meshes: it keeps what it holds

        item.printMark = 1;
        item.mainMesh.meanEdgeLengthValid = false;
        bool known = false;
        // An id present before is Refreshed when the restored mesh has the same vertex and face
        // counts as before, otherwise Replaced. For example, 120 vertices and 200 faces both
        // before and after give Refreshed.
        for (ItemChange& change : changes) {
            if (change.id != item.id) continue;
            known = true;
            const auto before = sizeBefore.find(item.id);
            const bool sameSize = before != sizeBefore.end() &&
                                  before->second.first == source->mainMeshPositions.size() &&
                                  before->second.second == source->mainMeshFaces.size();
            change.kind = sameSize ? ItemChange::Kind::Refreshed : ItemChange::Kind::Replaced;
        }
        if (!known) changes.push_back({item.id, std::string(), ItemChange::Kind::Added});
        source->applyMeshesTo(item);
    }

    // Any earlier id absent from the restored list becomes Removed, overriding the kind set above.
    for (ItemChange& change : changes) {
        const bool present = std::any_of(models.begin(), models.end(),
                                         [&](const ModelItem& item) { return item.id == change.id; });
        if (!present) change.kind = ItemChange::Kind::Removed;
    }
    return changes;
}

}  // namespace qv
