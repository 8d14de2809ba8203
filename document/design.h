#pragma once
// The design: what the user draws, builds and saves (the model items, the letter outlines
// in both forms, the sketch curve, the id of the next item, the layer colours and the
// value a project file keeps at its end). A plain value: the program holds one and hands
// it to the screens that work on it; a test makes a fresh one.
//
// View state (camera, animations) belongs to the screen that shows the design, and what
// outlives a change of screen to the session (design_editor.h).

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "builders/layer_color_data.h"
#include "builders/model_item.h"
#include "document/outline_set.h"
#include "geometry/contour.h"
#include "geometry/spline.h"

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

struct Design {
    CSpline sketch;
    ModelItemList models;
    // The imported or typed letters as integer paths (path units), the builders' input.
    OutlineSet outlines;
    // The same letters as millimetre contours, in the producer's order.
    std::vector<Contour> contours;
    // The id the next new model item takes.
    std::int32_t nextModelNumber = 0;
    // Stored as the last field of a project file and read back; nothing else uses it.
    std::int32_t projectTailValue = -1;
    // The colours and height bands new bodies are built with.
    LayerColorData layerColorData;

    // Reads the two extruder colours from the settings ("LYCOLOR_LEFT", "LYCOLOR_RIGHT";
    // stored bytes replace at most the first three components, missing keys keep the
    // current colour) and gives all ten bands top 1.0, extruder 0 and the right colour.
    void loadLayerColors();
};

}  // namespace qv
