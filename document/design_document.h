#pragma once
// The design document: the one place where a design's state lives while the program runs
// (model items, the letter outlines in both forms, the sketch curve, a few view values,
// the printer's address, version strings, layer colours and the flags that outlive a
// change of screen). Scenes come and go; the document stays.
//
// A process-wide singleton created on first use. Used on the UI thread only; it has no lock.

#include <cstdint>
#include <string>
#include <vector>

#include "builders/layer_color_data.h"
#include "builders/model_item.h"
#include "document/outline_set.h"
#include "geometry/contour.h"
#include "geometry/spline.h"
#include "platform/math/vec.h"

namespace qv {

// The ordered list of model items, held by value; an item's index is what the design
// screen calls the selected model. Indexing is bounds-checked: an index outside the list
// is a programming error and raises std::out_of_range. Everything else is the vector's
// value semantics (a copy copies every item deep), so builders that append to a
// std::vector<ModelItem> take the list as it is.
class ModelItemList : public std::vector<ModelItem> {
public:
    using std::vector<ModelItem>::vector;

    ModelItem& operator[](std::size_t i) { return at(i); }
    const ModelItem& operator[](std::size_t i) const { return at(i); }
    ModelItem& at(std::size_t i) {
        if (i >= size()) throw std::out_of_range("invalid vector<T> subscript");
        return std::vector<ModelItem>::operator[](i);
    }
    const ModelItem& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("invalid vector<T> subscript");
        return std::vector<ModelItem>::operator[](i);
    }

    // Destroys every item; the storage is kept.
    void clear() { std::vector<ModelItem>::clear(); }
    // Destroys every item and releases the storage.
    void releaseItems() {
        std::vector<ModelItem>().swap(static_cast<std::vector<ModelItem>&>(*this));
    }
    // Copies each main-mesh vertex position into its sourcePosition, so that a later
    // placement can start from the unplaced positions.
    void saveVertexPositions();
};

class DesignDocument {
public:
    // The process-wide document, created (and its layer colours read from the settings)
    // on the first call.
    static DesignDocument* getInstance();

    // Tests only: drops the process-wide document so that the next getInstance builds a
    // fresh one. Pointers obtained before become invalid.
    static void resetInstanceForTesting();

    // Reads the two extruder colours from the settings ("LYCOLOR_LEFT", "LYCOLOR_RIGHT";
    // stored bytes replace at most the first three components, missing keys keep the
    // current colour) and gives all ten bands top 1.0, extruder 0 and the right colour.
    void loadLayerColors();

    // Destroys every item of list in order and empties it.
    static void clearModelList(ModelItemList& list) { list.clear(); }

    DesignDocument(const DesignDocument&) = delete;
    DesignDocument& operator=(const DesignDocument&) = delete;

    // World length of one screen pixel on the ground plane (set by the design screen).
    float basePixelSize = 0.0f;
    CSpline sketch;
    ModelItemList models;
    // The imported or typed letters as integer paths (path units), the builders' input.
    OutlineSet outlines;
    // The same letters as millimetre contours, in the producer's order.
    std::vector<Contour> contours;
    Vec3 viewDirection{0.0f, 0.0f, -1.0f};
    Vec3 cameraPosition{0.0f, 0.0f, 500.0f};
    // The id the next new model item takes.
    std::int32_t nextModelNumber = 0;
    // Set while a deleted model's removal animation runs; undo and redo wait for it.
    bool animationBusy = false;
    Vec3 sketchLineStart;
    Vec3 sketchLineEnd;
    // Stored as the last field of a project file and read back; nothing else uses it.
    std::int32_t projectTailValue = -1;
    // Replaced at start by the stored settings "WifiIp" and "WifiPort".
    std::string printerAddress = "192.168.1.254";
    std::int32_t printerPort = 8899;
    float penWidth = 0.6f;
    bool returningFromPrint = false;
    bool designHasContent = false;
    std::string versionNumber = "1.4.0.0";
    std::string versionLabel = "V1.4.0.0";
    std::string designName;
    bool flatShading = true;
    bool autoLoginAllowed = true;
    // The design screen's size factor, copied here right before a project is saved; the
    // project writer multiplies every outline coordinate by it.
    float outlineScale = 0.0f;
    LayerColorData layerColorData;

private:
    DesignDocument();
    ~DesignDocument() = default;
};

}  // namespace qv
