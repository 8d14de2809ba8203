/*
 * Keeps the design screen's undo history as a list of steps, each a list of cloned snapshot
 * entities. pushStep records a step, and undoStep or redoStep move the current index and replay
 * that step's entities. Model entities go into the attached model list; the other kinds reach the
 * screen only through the hooks. A model snapshot holds each item's record and, only where the
 * entity's mask is set, its meshes as positions and face corners. A snapshot without meshes takes
 * them from the newest step, at or below a start index, that carries that id, so dropping the
 * oldest step first copies its meshes forward. Each model restore rebuilds _changes, the per-id
 * refresh list handed to the screen.
 */
#include "document/undo_redo.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace qv {

namespace {

void captureMesh(const BodyMesh& mesh, std::vector<SubModelUndoRedoData::FaceCorners>& faces,
                 std::vector<Vec3>& positions) {
    // Only each vertex's position is stored; restoreMesh derives topology and normals again
    // instead of storing them.
    positions.resize(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) positions[i] = mesh.vertices[i].position;
    faces.resize(mesh.faces.size());
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        // Corner indices are narrowed to uint32 here and cast back to int32 by restoreMesh.
        for (int c = 0; c < 3; ++c) faces[i][c] = static_cast<std::uint32_t>(mesh.faces[i].vertices[c]);
    }
}

// Vertices added at the end get the record defaults; kept vertices keep their other fields.
void restoreMesh(BodyMesh& mesh, const std::vector<SubModelUndoRedoData::FaceCorners>& faces,
                 const std::vector<Vec3>& positions) {
    mesh.vertices.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) mesh.vertices[i].position = positions[i];
    mesh.faces.resize(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        for (int c = 0; c < 3; ++c) mesh.faces[i].vertices[c] = static_cast<std::int32_t>(faces[i][c]);
    }
    // Topology and normals depend on the restored faces and positions, so they are rebuilt here;
    // the bounds are only flagged stale.
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    mesh.boundsValid = false;
}

// The mask may be shorter than the snapshot list: a missing entry counts as false, so such
// snapshots never supply meshes.
bool maskEntry(const std::vector<bool>& mask, std::size_t i) { return i < mask.size() && mask[i]; }

}  // namespace

// ---- Entities -------------------------------------------------------------------------

void CtrlEntity::assign(const CtrlEntity& other) {
    // The kinds' overrides call this first, so typeName and id take the other's values even when
    // the other is a different kind and no content follows.
    if (this == &other) return;
    typeName = other.typeName;
    id = other.id;
}

void ModelUndoRedoData::assign(const CtrlEntity& other) {
    CtrlEntity::assign(other);
    const auto* o = dynamic_cast<const ModelUndoRedoData*>(&other);
    // Content is copied only when other is this kind both by run-time type and by typeName.
    if (!o || o == this || other.typeName != kTypeName) return;
    snapshots = o->snapshots;
    meshMask = o->meshMask;
    interactionMode = o->interactionMode;
}

void ClipPathUndoRedoData::assign(const CtrlEntity& other) {
    CtrlEntity::assign(other);
    const auto* o = dynamic_cast<const ClipPathUndoRedoData*>(&other);
    if (!o || o == this || other.typeName != kTypeName) return;
    outlines = o->outlines;
    contours = o->contours;
    sizeFactor = o->sizeFactor;
}

void ViewDirUndoRedoData::assign(const CtrlEntity& other) {
    CtrlEntity::assign(other);
    const auto* o = dynamic_cast<const ViewDirUndoRedoData*>(&other);
    if (!o || o == this || other.typeName != kTypeName) return;
    interactionMode = o->interactionMode;
    cameraDistance = o->cameraDistance;
    rotation = o->rotation;
    lookAtOffset = o->lookAtOffset;
    viewMatrix = o->viewMatrix;
}

void SketchUndoRedoData::assign(const CtrlEntity& other) {
    CtrlEntity::assign(other);
    const auto* o = dynamic_cast<const SketchUndoRedoData*>(&other);
    if (!o || o == this || other.typeName != kTypeName) return;
    curve = o->curve;
    guideLineShown = o->guideLineShown;
    sketchMode = o->sketchMode;
    rotation = o->rotation;
}

void SubModelUndoRedoData::captureFrom(const ModelItem& item, bool withMeshes) {
    if (withMeshes) {
        captureMesh(item.mainMesh, mainMeshFaces, mainMeshPositions);
        captureMesh(item.supportMesh, supportMeshFaces, supportMeshPositions);
    } else {
        mainMeshFaces.clear();
        mainMeshPositions.clear();
        supportMeshFaces.clear();
        supportMeshPositions.clear();
    }
    // Assigning through the base reference overwrites only the ModelItemRecord part, id included,
    // so the four mesh lists stay as set above.
    static_cast<ModelItemRecord&>(*this) = item.record();
}

void SubModelUndoRedoData::applyFieldsTo(ModelItem& item) const {
    // Assigning *this slices to the record part, so the item's meshes are untouched.
    item.record() = *this;
}

void SubModelUndoRedoData::applyMeshesTo(ModelItem& item) const {
    restoreMesh(item.mainMesh, mainMeshFaces, mainMeshPositions);
    restoreMesh(item.supportMesh, supportMeshFaces, supportMeshPositions);
}

// ---- History --------------------------------------------------------------------------

UndoRedoManager* UndoRedoManager::getInstance() {
    // Created on the first call and never deleted, so the pointer stays valid until exit.
    static UndoRedoManager* instance = new UndoRedoManager();
    return instance;
}

void UndoRedoManager::pushStep(UndoStep step) {
    // Steps after the current one are the redo tail. Example: 5 steps with _current 2 keep 3, and
    // the new step becomes step 3.
    const std::size_t keep = static_cast<std::size_t>(_current + 1);
    if (_steps.size() > keep) _steps.erase(_steps.begin() + static_cast<std::ptrdiff_t>(keep), _steps.end());
    // The meshes must be handed on before the oldest step is erased, or models whose meshes only
    // it carries would lose their source. Example: with 21 steps and current 20, one goes, one is
    // appended and current stays 20.
    if (_steps.size() >= kMaxSteps) {
        handOnMeshes();
        _steps.erase(_steps.begin());
    }
    _steps.push_back(std::move(step));
    _current = static_cast<std::int32_t>(_steps.size()) - 1;
}

// Meshes that only the oldest step carries move to the first snapshot of the same model in
// the next step that does not carry its own.
void UndoRedoManager::handOnMeshes() {
    if (_steps.size() < 2) return;
    for (const auto& e0 : _steps[0]) {
        const auto* m0 = dynamic_cast<const ModelUndoRedoData*>(e0.get());
        if (!m0 || m0->typeName != ModelUndoRedoData::kTypeName) continue;
        for (std::size_t j = 0; j < m0->snapshots.size(); ++j) {
            if (!maskEntry(m0->meshMask, j)) continue;
            const SubModelUndoRedoData& source = m0->snapshots[j];
            for (const auto& e1 : _steps[1]) {
                auto* m1 = dynamic_cast<ModelUndoRedoData*>(e1.get());
                if (!m1 || m1->typeName != ModelUndoRedoData::kTypeName) continue;
                // Pads a short mask with false so meshMask[k] is valid for every snapshot; the
                // next step is changed in place.
                if (m1->meshMask.size() < m1->snapshots.size()) m1->meshMask.resize(m1->snapshots.size(), false);
                for (std::size_t k = 0; k < m1->snapshots.size(); ++k) {
                    // Takes the first same-id snapshot without meshes. The break leaves only this
                    // loop, so another model entity in the next step may also receive a copy.
                    if (m1->snapshots[k].id != source.id || m1->meshMask[k]) continue;
                    // Only the meshes move: the later snapshot's own fields (name, layer
                    // colours, bands...) are what that step recorded and must stay.
                    SubModelUndoRedoData& target = m1->snapshots[k];
                    target.mainMeshFaces = source.mainMeshFaces;
                    target.mainMeshPositions = source.mainMeshPositions;
                    target.supportMeshFaces = source.supportMeshFaces;
                    target.supportMeshPositions = source.supportMeshPositions;
                    m1->meshMask[k] = true;
                    break;
                }
            }
        }
    }
}

ModelItemList& UndoRedoManager::attachedModels() const {
    if (!_models) throw std::logic_error("undo history: no model list attached");
    return *_models;
}

void UndoRedoManager::captureModels(ModelUndoRedoData& entity, std::vector<bool> mask) const {
    const ModelItemList& models = attachedModels();
    const std::size_t n = models.size();
    // Pads missing entries with false and drops surplus ones, so meshMask has exactly one entry
    // per snapshot.
    mask.resize(n, false);
    entity.snapshots.resize(n);
    entity.meshMask = mask;
    for (std::size_t i = 0; i < n; ++i) entity.snapshots[i].captureFrom(models[i], mask[i]);
}

void UndoRedoManager::undoStep() {
    // Undo stops at step 0, the oldest recorded state; an empty history (_current -1) also
    // returns.
    if (_current <= 0) return;
    --_current;
    const auto index = static_cast<std::size_t>(_current);
    // On undo the mesh search starts at the restored step itself.
    applyStep(index, index);
}

void UndoRedoManager::redoStep() {
    if (_steps.empty() || _current >= static_cast<std::int32_t>(_steps.size()) - 1) return;
    ++_current;
    const auto index = static_cast<std::size_t>(_current);
    // On redo the search starts one step below the redone one, e.g. going from 3 to 4 calls
    // applyStep(4, 3); the redone step's masked snapshots are used directly.
    applyStep(index, index - 1);
}

void UndoRedoManager::reset() {
    _steps.clear();
    _current = -1;
}

void UndoRedoManager::applyStep(std::size_t index, std::size_t meshSearchStart) {
    // Entities are applied from copies, so a screen callback that records or resets the
    // history cannot pull the step from under the loop.
    std::vector<std::unique_ptr<CtrlEntity>> copies;
    copies.reserve(_steps[index].size());
    for (const auto& e : _steps[index]) copies.push_back(e->clone());

    for (const auto& e : copies) {
        // Kinds are told apart by run-time type, not typeName; without hooks only model entities
        // change anything.
        if (const auto* model = dynamic_cast<const ModelUndoRedoData*>(e.get())) {
            applyModels(*model, meshSearchStart);
        } else if (const auto* view = dynamic_cast<const ViewDirUndoRedoData*>(e.get())) {
            if (_hooks) _hooks->applyViewState(*view);
        } else if (const auto* sketch = dynamic_cast<const SketchUndoRedoData*>(e.get())) {
            if (_hooks) {
                _hooks->applySketchState(*sketch);
                // A sketch with curve points also switches the screen to drag control, after its
                // state is applied.
                if (!sketch->curve.points.empty()) _hooks->enterDragControlMode();
            }
        } else if (const auto* clip = dynamic_cast<const ClipPathUndoRedoData*>(e.get())) {
            if (_hooks) _hooks->applyContourState(*clip);
        }
    }
}

const SubModelUndoRedoData* UndoRedoManager::findMeshSnapshot(std::int32_t id, std::size_t meshSearchStart) const {
    if (_steps.empty()) return nullptr;
    // Counts s down from the clamped start to 0 inclusive without unsigned wrap. Example: start 3
    // with 10 steps visits 3, 2, 1, 0; start 50 is clamped to 9.
    for (std::size_t s = std::min(meshSearchStart, _steps.size() - 1) + 1; s-- > 0;) {
        for (const auto& e : _steps[s]) {
            const auto* m = dynamic_cast<const ModelUndoRedoData*>(e.get());
            if (!m) continue;
            for (std::size_t j = 0; j < m->snapshots.size(); ++j) {
                // The returned pointer points into _steps and is valid only until the history
                // changes.
                if (m->snapshots[j].id == id && maskEntry(m->meshMask, j)) return &m->snapshots[j];
            }
        }
    }
    return nullptr;
}

void UndoRedoManager::applyModels(const ModelUndoRedoData& entity, std::size_t meshSearchStart) {
    ModelItemList& models = attachedModels();

    // What each model looked like before: the records, and the mesh size of each id,
    // against which a restored mesh is compared (an item's position may have moved since).
    _changes.clear();
    // With duplicate ids, emplace keeps the first item's counts.
    std::unordered_map<std::int32_t, std::pair<std::size_t, std::size_t>> sizeBefore;
    for (const ModelItem& item : models) {
        _changes.push_back({item.id, item.name, ModelChange::kUnchanged});
        sizeBefore.emplace(item.id, std::make_pair(item.mainMesh.vertices.size(), item.mainMesh.faces.size()));
    }

    // The list takes the snapshot count: surplus items are dropped and new slots are default items
    // until their fields are applied.
    models.resize(entity.snapshots.size());
    for (std::size_t l = 0; l < entity.snapshots.size(); ++l) {
        const SubModelUndoRedoData& snapshot = entity.snapshots[l];
        ModelItem& item = models[l];
        snapshot.applyFieldsTo(item);
        const SubModelUndoRedoData* source =
            maskEntry(entity.meshMask, l) ? &snapshot : findMeshSnapshot(snapshot.id, meshSearchStart);
        if (!source) continue;  // no step carries this model's meshes: it keeps what it holds

        // printMark and the cached mean edge length are reset only for items whose meshes are
        // restored.
        item.printMark = 1;
        item.mainMesh.meanEdgeLengthValid = false;
        bool known = false;
        for (ModelChange& change : _changes) {
            if (change.id != item.id) continue;
            known = true;
            const auto before = sizeBefore.find(item.id);
            // Only the main mesh's counts are compared. Example: 1200 vertices and 2400 faces
            // before against a source of 1200 positions and 2400 faces gives kRefreshed; 1300
            // positions gives kReplaced.
            const bool sameSize = before != sizeBefore.end() &&
                                  before->second.first == source->mainMeshPositions.size() &&
                                  before->second.second == source->mainMeshFaces.size();
            change.kind = sameSize ? ModelChange::kRefreshed : ModelChange::kReplaced;
        }
        // An id not present before is recorded as kAdded with an empty name; an added item with no
        // mesh source gets no record.
        if (!known) _changes.push_back({item.id, std::string(), ModelChange::kAdded});
        source->applyMeshesTo(item);
    }

    for (ModelChange& change : _changes) {
        // An earlier id missing from the resized list becomes kRemoved.
        const bool present = std::any_of(models.begin(), models.end(),
                                         [&](const ModelItem& item) { return item.id == change.id; });
        if (!present) change.kind = ModelChange::kRemoved;
    }

    if (_hooks) {
        // The transform mode is reset to 0 before the changes are handed over; applyModelChanges
        // receives a copy of _changes.
        _hooks->setTransformMode(0);
        _hooks->applyModelChanges(_changes);
    }
}

}  // namespace qv
