#pragma once
// The one owner of the design below the screens: the design, the session that outlives a
// change of screen and the undo history. Every command a screen offers on the design is
// one call here that records one named step and says what changed, so a screen only turns
// input into calls and shows the answer; whether there is unsaved work is the editor's
// one answer, asked by every screen and by the window's close question.
//
//   DesignEditor editor;                            // the program's (app/) or a test's own
//   editor.typeText(request);                       // outlines in, one step "text"
//   BuildReport built = editor.build(params, colour);  // bodies out, one step "build"
//   Changes undone = editor.undo();                 // the view applies what changed
//   if (editor.hasUnsavedWork()) ... ask before dropping it
//
// No pointer into the design leaves the editor except the item list for a live drag
// (liveItems), which ends with itemEdited. UI thread only; no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builders/body_param_table.h"
#include "builders/body_params.h"
#include "builders/letter_build.h"
#include "builders/layer_color_data.h"
#include "document/design.h"
#include "document/design_history.h"
#include "document/loaders/text_outliner.h"
#include "platform/math/color.h"
#include "platform/math/mat4.h"

namespace qv {

// What outlives a change of screen besides the design itself.
struct DesignSession {
    // The project's name, kept across screens (the print package is named after it).
    std::string designName;
    // The nozzle width the letter walls were built for; the slicing job uses it. Until the
    // panel says otherwise, the pen width's first-start value.
    float penWidth = bodyParamRow("3DPARA_PEN").start;
    // Whether the design screen may log in by itself (cleared by a logout).
    bool autoLoginAllowed = true;
    // The entry view of the 3D scene has played once in this run.
    bool viewEntered = false;
    // Set by a language switch while logged in; the next design screen restores the login.
    bool carriedLogin = false;
};

// What a command changed, for the view that shows the design. Ids are model item ids.
struct Changes {
    std::vector<std::int32_t> added;     // new items: make their sprites
    std::vector<std::int32_t> removed;   // gone: drop their sprites
    std::vector<std::int32_t> replaced;  // meshes of other size: drop and make again
    std::vector<std::int32_t> moved;     // same mesh size, new positions: refresh
    std::vector<std::int32_t> recoloured;  // new layer bands only
    bool outlinesChanged = false;        // outlines, contours or their size factor
    bool sketchChanged = false;
    bool itemsRestored = false;  // an undo or redo put the item list back
    bool view = false;           // a new or opened design: the view starts over
    // An undo or redo came back to a step that holds the view (a design's start): show it.
    std::optional<DesignView> restoredView;
    bool any() const {
        return !added.empty() || !removed.empty() || !replaced.empty() || !moved.empty() || !recoloured.empty() ||
               outlinesChanged ||
               sketchChanged || itemsRestored || view || restoredView.has_value();
    }
};

struct BuildReport {
    Changes changes;
    // The letters that could not be built and why; their outlines stay in the design.
    std::vector<RefusedLetter> refused;
    // The letters whose drawing the build had to change (repeated points moved apart).
    std::vector<RepairedLetter> repaired;
    // The typed names of the letters that were handed to the build (empty names when the
    // outlines were not typed): what the refusal message names.
    std::vector<std::string> letterNames;
    std::size_t built = 0;
    bool lastLetterBuilt = false;
};

struct TextReport {
    Changes changes;
    bool outlined = false;     // the outlines were replaced by the text's
    std::u32string missing;    // characters no installed font has
};

class DesignEditor {
public:
    static constexpr std::size_t kFaceLimit = 1000000;

    // A new, empty design (layer colours read from the settings) with one start step.
    DesignEditor();
    DesignEditor(const DesignEditor&) = delete;
    DesignEditor& operator=(const DesignEditor&) = delete;

    const Design& design() const { return _design; }
    DesignSession& session() { return _session; }
    const DesignSession& session() const { return _session; }
    const DesignHistory& history() const { return _history; }
    // The item list for a drag that changes an item live (the transform gizmo), which ends
    // with itemEdited recording the step, and for what caches in an item (mesh bounds).
    ModelItemList& liveItems() { return _design.models; }

    // The name new items get before their id ("Model" unless the screen gives its word).
    void setItemNamePrefix(std::string prefix) { _itemNamePrefix = std::move(prefix); }

    // --- outlines
    // Replaces the outlines with a drawing's (DXF, NC, CorelDRAW); false, with the design
    // untouched, when the file holds no outline.
    bool importOutlines(const std::string& path, Changes* changes = nullptr);
    // Takes a drawing already read (on a worker, by readImportFile) as the design's
    // outlines: one "import" step.
    Changes adoptOutlines(OutlineSet outlines, std::vector<Contour> contours);
    // Replaces the outlines with the text's letters (they keep their names for a build's
    // refusal message); an unusable font leaves the design as it was.
    TextReport typeText(const TextRequest& request);
    // Mirrors the outlines top to bottom about their middle.
    Changes mirrorOutlines();
    // The size factor the next build gives the outlines.
    Changes scaleOutlines(float factor);
    float outlineScale() const { return _outlineScale; }
    // Builds one body per letter: built letters become items (numbered and named), the
    // outlines of refused letters stay in the design for another try.
    BuildReport build(const BodyParams& params, const Color4B& colour);
    // The name of every letter group of the outlines; empty names when the outlines are not
    // the typed ones (drawings, mirrored or restored outlines).
    std::vector<std::string> letterNames() const;
    // Whether every letter has an outer contour (no outlines counts as yes).
    bool allLettersHaveOuter() const;

    // --- items
    // Puts an item read from a file on the bed (centred, lowest point at 0), numbers,
    // names and colours it and appends it; false (nothing added) when the design would
    // hold more than kFaceLimit faces.
    bool addImportedItem(ModelItem item, const LayerBands& bands, const Color4B& colour, Changes* changes = nullptr);
    std::size_t faceCount() const;
    // Transforms item i about its base (the scale panel's exact sizes).
    Changes transformItem(std::size_t i, const Mat4& transform, const std::string& stepName = "scale");
    // Item i was changed in place through liveItems (a drag moved, turned or scaled it);
    // an index outside the list records the list as it stands.
    Changes itemEdited(std::size_t i, const std::string& stepName);
    Changes setItemLayerBands(std::size_t i, const LayerBands& bands);
    Changes deleteItem(std::size_t i);
    // The colours and bands new bodies are built with.
    void setLayerColors(const LayerColorData& colors) { _design.layerColorData = colors; }

    // --- project
    // The view a new or opened design is first shown in, as the screen that shows it
    // knows it. The step a design starts with holds it (an opened design's first step as
    // well), so undoing back to the start shows the design as it was first seen; a design
    // begun before the view was known (the program's first) gets it in its start step now.
    void setStartView(const DesignView& view);
    // An empty design named name with a fresh history.
    Changes newProject(const std::string& name);
    // Starts over from a design made elsewhere (a bench's or a test's fixture): a fresh
    // history whose one step is that design, unmodified.
    void startFrom(Design design);
    // Reads a project file into a fresh design whose history starts with it (one step:
    // undo right after opening does nothing); false when it could not be read.
    bool open(const std::string& path, Changes* changes = nullptr);
    // Writes the project; true marks the design saved.
    bool save(const std::string& path);

    // --- history
    Changes undo();
    Changes redo();
    bool canUndo() const { return _history.canUndo(); }
    bool canRedo() const { return _history.canRedo(); }
    // Changed since the last save, open or new.
    bool modified() const { return _history.modified(); }
    // What the save question asks about: modified, and there are outlines or bodies to lose.
    bool hasUnsavedWork() const;

private:
    void record(const std::string& name, std::vector<bool> meshMask, std::optional<DesignView> view = {});
    void recordItem(const std::string& name, std::size_t i);
    void startHistory();
    std::int32_t nextId() const;
    Changes fromRestored(const Restored& r);

    Design _design;
    DesignSession _session;
    DesignHistory _history;
    float _outlineScale = 1.0f;
    std::optional<DesignView> _startView;
    std::string _itemNamePrefix = "Model";
    // The characters of the typed outlines and the outlines they belong to.
    std::vector<std::string> _letterNames;
    OutlineSet _namedOutlines;
};

}  // namespace qv
