/*
 * Implements the editor's commands. Each one changes the design it owns, records one named history
 * step through DesignHistory::capture and returns a Changes telling the view what to redraw. The
 * mask passed to record chooses which items' meshes a step stores; items left out find theirs in
 * earlier steps when restored. New items are numbered from nextModelNumber. newProject, startFrom
 * and open reset the scale, the typed-letter names and the history, so modified is false
 * afterwards. Undo and redo hand the history's Restored result to fromRestored, which turns it
 * into Changes.
 */
#include "document/design_editor.h"

#include <algorithm>
#include <utility>

#include "document/loaders/outline_importer.h"
#include "document/project_file.h"
#include "geometry/polygon_ops.h"

namespace qv {

DesignEditor::DesignEditor() {
    _design.loadLayerColors();
    startHistory();
}

void DesignEditor::startHistory() {
    _history.clear();
    // The start step stores every item's meshes through an all-true mask, so later steps that
    // store none can find them by searching back. _startView may still be empty here and is filled
    // later by setStartView.
    record("start", std::vector<bool>(_design.models.size(), true), _startView);
    // Marking the start step saved keeps modified() false until the next recorded step.
    _history.markSaved();
}

void DesignEditor::setStartView(const DesignView& view) {
    _startView = view;
    // The history writes the view into its first step only while that is still the start step.
    // Once the cap has dropped the start step, this changes nothing there.
    _history.setStartView(view);
}

void DesignEditor::record(const std::string& name, std::vector<bool> meshMask, std::optional<DesignView> view) {
    // capture pads the mask with false up to the item count, so an empty mask stores no meshes at
    // all.
    HistoryStep step = DesignHistory::capture(name, _design, _outlineScale, std::move(meshMask));
    step.view = view;
    _history.record(std::move(step));
}

void DesignEditor::recordItem(const std::string& name, std::size_t i) {
    std::vector<bool> mask(_design.models.size(), false);
    // An index past the end leaves the mask all false, so the step records item fields only;
    // itemEdited depends on this.
    if (i < mask.size()) mask[i] = true;
    record(name, std::move(mask));
}

std::int32_t DesignEditor::nextId() const { return _design.nextModelNumber; }

bool DesignEditor::hasUnsavedWork() const {
    // A modified but empty design, for example after deleting the last item, gives false, so
    // closing asks nothing.
    return modified() && (!_design.contours.empty() || !_design.models.empty());
}

// ---------------------------------------------------------------- outlines

bool DesignEditor::importOutlines(const std::string& path, Changes* changes) {
    // The outlines are replaced only by a drawing that holds at least one point.
    OutlineSet outlines;
    std::vector<Contour> contours;
    // On failure the design and history stay as they were and changes is not written.
    if (!qv::importOutlines(path, outlines, contours)) return false;
    const Changes adopted = adoptOutlines(std::move(outlines), std::move(contours));
    if (changes) *changes = adopted;
    return true;
}

Changes DesignEditor::adoptOutlines(OutlineSet outlines, std::vector<Contour> contours) {
    _design.outlines = std::move(outlines);
    _design.contours = std::move(contours);
    // The scale restarts at 1 before record, because the step stores the size factor in use.
    _outlineScale = 1.0f;
    record("import", {});
    Changes changes;
    changes.outlinesChanged = true;
    return changes;
}

TextReport DesignEditor::typeText(const TextRequest& request) {
    TextReport report;
    std::vector<std::string> names;
    report.outlined = outlineText(request, _design.outlines, _design.contours, &report.missing, &names);
    if (!report.outlined) return report;
    // Names are kept only after a successful outline. They are kept with a copy of the outlines
    // they belong to, so letterNames can later match groups by value.
    _letterNames = std::move(names);
    _namedOutlines = _design.outlines;
    _outlineScale = 1.0f;
    record("text", {});
    report.changes.outlinesChanged = true;
    return report;
}

Changes DesignEditor::mirrorOutlines() {
    const Vec4 bounds = contoursBounds(_design.contours);
    mirrorTopToBottom(_design.outlines, _design.contours, bounds.y, bounds.w);
    record("mirror", {});
    Changes changes;
    changes.outlinesChanged = true;
    return changes;
}

Changes DesignEditor::scaleOutlines(float factor) {
    Changes changes;
    // The exact comparison means an unchanged factor records no step and leaves modified() as it
    // was.
    if (factor == _outlineScale) return changes;
    _outlineScale = factor;
    record("size", {});
    changes.outlinesChanged = true;
    return changes;
}

std::vector<std::string> DesignEditor::letterNames() const {
    // Every letter must be one of the typed ones as it was typed (a build that refused some
    // letters leaves a part of them; an undo brings them all back).
    if (_letterNames.size() != _namedOutlines.size() || _design.outlines.empty()) return {};
    std::vector<std::string> names;
    for (const LetterGroup& group : _design.outlines) {
        // Groups are matched by value, so a group typed twice takes the name of its first typed
        // copy.
        const auto typed = std::find(_namedOutlines.begin(), _namedOutlines.end(), group);
        if (typed == _namedOutlines.end()) return {};
        // In range: the list sizes were checked equal above.
        names.push_back(_letterNames[static_cast<std::size_t>(typed - _namedOutlines.begin())]);
    }
    return names;
}

bool DesignEditor::allLettersHaveOuter() const {
    return std::all_of(_design.outlines.begin(), _design.outlines.end(),
                       [](const LetterGroup& group) { return findOuterContour(group) >= 0; });
}

BuildReport DesignEditor::build(const BodyParams& params, const Color4B& colour) {
    BuildReport report;
    // With no outlines nothing is built, the report's count stays 0 and no step is recorded.
    if (_design.outlines.empty()) return report;
    report.letterNames = letterNames();
    BuiltLetters built = buildLetters(_design.outlines, _outlineScale, params, colour);
    report.refused = built.refused;
    report.repaired = built.repaired;
    report.lastLetterBuilt = built.lastLetterBuilt;
    report.built = built.items.size();

    // The built letters leave the outlines; a refused letter's outline stays, so the person
    // sees which one it was and can change it and build again.
    OutlineSet kept;
    for (const RefusedLetter& r : built.refused) {
        // A refused index outside the outlines is skipped.
        if (r.letter < _design.outlines.size()) kept.push_back(_design.outlines[r.letter]);
    }
    // Only sizes are compared. If every letter was refused, the kept list has the same size and
    // the outlines and contours stay untouched. For example, with 5 letters and 2 refused, 2
    // groups are kept and the contours are rebuilt from them group by group.
    if (kept.size() != _design.outlines.size()) {
        std::vector<Contour> contours;
        for (const LetterGroup& group : kept) {
            std::vector<Contour> c = contoursFromPaths(group);
            contours.insert(contours.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
        }
        _design.outlines = std::move(kept);
        _design.contours = std::move(contours);
        report.changes.outlinesChanged = true;
    }

    for (ModelItem& item : built.items) {
        // Each built item takes the next id, so ids rise in the order the letters were built.
        item.id = _design.nextModelNumber++;
        item.name = _itemNamePrefix + std::to_string(item.id);
        report.changes.added.push_back(item.id);
        _design.models.push_back(std::move(item));
    }
    std::vector<bool> mask(_design.models.size(), false);
    // The new items are the last built.items.size() entries. For example, 3 old items and 2 built
    // give a mask that is true only at 3 and 4, so the step stores just the new meshes.
    for (std::size_t i = _design.models.size() - built.items.size(); i < _design.models.size(); ++i) mask[i] = true;
    // When every letter was refused nothing changed, and no step is recorded.
    if (report.changes.any()) record("build", std::move(mask));
    return report;
}

// ---------------------------------------------------------------- items

std::size_t DesignEditor::faceCount() const {
    std::size_t faces = 0;
    for (const ModelItem& item : _design.models) faces += item.mainMesh.faces.size();
    return faces;
}

bool DesignEditor::addImportedItem(ModelItem item, const LayerBands& bands, const Color4B& colour, Changes* changes) {
    // The limit counts the faces of all items plus the new one. For example, 999,000 held plus
    // 2,000 new exceeds 1,000,000, and the item is refused before anything changes.
    if (faceCount() + item.mainMesh.faces.size() > kFaceLimit) return false;
    // On the bed: centred on the origin in x and y, lowest point at height 0. The move goes
    // through the item so that its cached box follows.
    const AABB box = item.mainMesh.getMeshBounds();
    const Vec3 centre = (box._min + box._max) * 0.5f;
    item.translateModelItem(Vec3(-centre.x, -centre.y, -box._min.z), false);
    item.mainMesh.boundsValid = false;
    item.supportMesh.boundsValid = false;

    item.id = _design.nextModelNumber++;
    item.name = _itemNamePrefix + std::to_string(item.id);
    item.color = colour;
    for (int i = 0; i < kLayerBandCount; ++i) {
        item.layerBands.tops[i] = bands.tops[i];
        const Color4F& c = bands.colors[i];
        // Band colours are stored opaque, whatever alpha the caller passed.
        item.layerBands.colors[i] = Color4F(c.r, c.g, c.b, 1.0f);
        item.layerBands.extruders[i] = bands.extruders[i];
    }
    // An imported item starts with no profile, board offsets or flags, whatever the file gave it.
    item.profileKind = 0;
    item.profileAngle = 0.0f;
    item.topBoardOffset = 0.0f;
    item.bottomBoardOffset = 0.0f;
    item.leanFlag = 0;
    item.reservedFlag = 0;
    // The id is read before the move, after which item is moved-from.
    const std::int32_t id = item.id;
    _design.models.push_back(std::move(item));
    recordItem("add", _design.models.size() - 1);
    if (changes) changes->added.push_back(id);
    return true;
}

Changes DesignEditor::transformItem(std::size_t i, const Mat4& transform, const std::string& stepName) {
    Changes changes;
    if (i >= _design.models.size()) return changes;
    ModelItem& item = _design.models[i];
    item.transformModelItemOnBase(transform, false);
    recordItem(stepName, i);
    // Reported as moved because a transform keeps the mesh size, so the view only refreshes
    // positions.
    changes.moved.push_back(item.id);
    return changes;
}

Changes DesignEditor::itemEdited(std::size_t i, const std::string& stepName) {
    // The view showed the drag as it went: nothing is left for it to redraw.
    recordItem(stepName, i);
    return {};
}

Changes DesignEditor::setItemLayerBands(std::size_t i, const LayerBands& bands) {
    Changes changes;
    if (i >= _design.models.size()) return changes;
    ModelItem& item = _design.models[i];
    for (int k = 0; k < kLayerBandCount; ++k) {
        const Color4F& c = bands.colors[k];
        // As in addImportedItem, the alpha is forced to 1.
        item.layerBands.colors[k] = Color4F(c.r, c.g, c.b, 1.0f);
        item.layerBands.tops[k] = bands.tops[k];
        item.layerBands.extruders[k] = bands.extruders[k];
    }
    recordItem("colours", i);
    changes.recoloured.push_back(item.id);
    return changes;
}

Changes DesignEditor::deleteItem(std::size_t i) {
    Changes changes;
    if (i >= _design.models.size()) return changes;
    changes.removed.push_back(_design.models[i].id);
    _design.models.erase(_design.models.begin() + static_cast<std::ptrdiff_t>(i));
    // The step stores no meshes. On undo, the deleted item's meshes are found in the step that
    // last stored them.
    record("delete", {});
    return changes;
}

// ---------------------------------------------------------------- project

Changes DesignEditor::newProject(const std::string& name) {
    Changes changes;
    // Every old id is reported removed before the list is released, so the view drops all their
    // sprites.
    for (const ModelItem& item : _design.models) changes.removed.push_back(item.id);
    _design.outlines.clear();
    _design.contours.clear();
    _design.models.releaseItems();
    _design.sketch.points.clear();
    _design.nextModelNumber = 0;
    _outlineScale = 1.0f;
    _letterNames.clear();
    _namedOutlines.clear();
    _session.designName = name;
    // The old steps are dropped and the empty design becomes the saved start step.
    startHistory();
    changes.outlinesChanged = true;
    changes.sketchChanged = true;
    changes.view = true;
    return changes;
}

void DesignEditor::startFrom(Design design) {
    _design = std::move(design);
    std::int32_t largest = -1;
    for (const ModelItem& item : _design.models) largest = std::max(largest, item.id);
    // The counter is raised past the largest id but never lowered. For example, ids 0 and 4 with a
    // stored 2 give 5, while a stored 9 stays 9.
    _design.nextModelNumber = std::max(_design.nextModelNumber, largest + 1);
    _outlineScale = 1.0f;
    _letterNames.clear();
    _namedOutlines.clear();
    startHistory();
}

bool DesignEditor::open(const std::string& path, Changes* changes) {
    // This empties the design under its current name; its removed ids become part of the reported
    // changes.
    Changes dropped = newProject(_session.designName);
    // A file that cannot be read leaves the design empty (the reader fills it as it goes).
    const bool read = loadProjectFile(path, _design);
    std::int32_t largest = -1;
    for (const ModelItem& item : _design.models) largest = std::max(largest, item.id);
    // Unlike startFrom, only the items read count: no items give 0, and ids 2 and 7 give 8.
    _design.nextModelNumber = largest + 1;
    // Stored outlines are already scaled: an opened design starts at its own size.
    _outlineScale = 1.0f;
    // The opened design is where its history starts: the empty design it was read into is
    // no step of it, so undo right after opening has nothing to go back to and nothing
    // that was read can vanish by it. What was read is on disk.
    startHistory();

    // The name loses its folder and any .qvp ending in any letter case. For example,
    // "/work/Sign.QVP" gives "Sign" and "a.stl" stays "a.stl". Only '/' is taken as a folder
    // separator.
    std::string name = path;
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& ch : tail) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        if (tail == ".qvp") name.resize(name.size() - 4);
    }
    const std::size_t slash = name.find_last_of('/');
    _session.designName = slash == std::string::npos ? name : name.substr(slash + 1);

    if (changes) {
        *changes = std::move(dropped);
        // The old items are reported removed and every item read is reported added, even when the
        // read failed.
        for (const ModelItem& item : _design.models) changes->added.push_back(item.id);
    }
    // A failed read still leaves whatever the reader filled, with a fresh history.
    return read;
}

bool DesignEditor::save(const std::string& path) {
    // A failed write leaves the saved mark where it was, so the work still counts as modified.
    if (!saveProjectFile(path, _design, _outlineScale)) return false;
    _history.markSaved();
    return true;
}

// ---------------------------------------------------------------- history

Changes DesignEditor::fromRestored(const Restored& r) {
    Changes changes;
    // An undo or redo that had nowhere to go returns a Restored without moved; it maps to empty
    // Changes.
    if (!r.moved) return changes;
    changes.itemsRestored = r.itemsRestored;
    for (const ItemChange& c : r.items) {
        switch (c.kind) {
        case ItemChange::Kind::Removed: changes.removed.push_back(c.id); break;
        case ItemChange::Kind::Added: changes.added.push_back(c.id); break;
        case ItemChange::Kind::Replaced: changes.replaced.push_back(c.id); break;
        // Refreshed means the mesh kept its vertex and face counts, so the view only refreshes
        // positions.
        case ItemChange::Kind::Refreshed: changes.moved.push_back(c.id); break;
        case ItemChange::Kind::Unchanged: break;
        }
    }
    if (r.outlinesRestored) {
        // The scale comes back with the outlines, because each step stores the size factor in use
        // when it was recorded.
        _outlineScale = r.sizeFactor;
        changes.outlinesChanged = true;
    }
    changes.sketchChanged = r.sketchRestored;
    changes.restoredView = r.view;
    return changes;
}

Changes DesignEditor::undo() { return fromRestored(_history.undo(_design)); }

Changes DesignEditor::redo() { return fromRestored(_history.redo(_design)); }

}  // namespace qv
