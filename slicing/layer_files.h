#pragma once
// Layer-loop files (".gp"): letter bodies are made of height bands, so their outline at any
// height is known exactly. Instead of a mesh the slicer then gets, per print layer, its
// height and the closed outline loops there.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "geometry/body_section.h"
#include "slicing/slice_job.h"
#include "slicing/slicer_settings.h"

namespace qv {

struct LayerRecord {
    float z = 0.0f;
    bool useLastLayer = false;
    int loopCount = 0;
    std::vector<BodySection> outlines;
};

// Layer thicknesses in micrometres for a body of heightUm with the given layer and first
// layer thickness (micrometres): the spare height is spread in steps of 10 µm, no layer
// grows by more than a quarter or shrinks by more than a fifth, the first layer is thicker
// by the first-layer surplus.
std::vector<int> plainLayerThicknesses(int heightUm, int layerUm, int firstLayerUm);
// The running sum: each entry the top of one layer, micrometres.
std::vector<int> buildLayerHeights(float heightMm, const SlicerSettings& settings);

// The layers of one body at the given heights (none when its lowest band starts above 0 or
// the list is empty).
std::vector<LayerRecord> cutModelLayers(const ModelItem& model, const std::vector<int>& heights);

// Turns the layers of a body lying upside down: z -> firstHeight + (top - z), order reversed.
void turnLayersOver(std::vector<LayerRecord>& layers, float firstHeightMm, float topMm);

// Appends pathUnitsToMm(units) as the stream prints a float: six significant digits,
// no trailing zeros ("12.5", "-0.001", "1234.57").
void appendMillimetres(std::string& out, std::int64_t units);

// The layer lines; every path written gets its first point appended (the record keeps it).
// Line ends are CRLF.
void writeLayerLoops(std::ostream& out, std::vector<LayerRecord>& layers);

// Writes the ".gp" file of every body of the task that has height bands (with the brim in
// the first layer when the brim is on). In plate mode all bodies share one layer list, up
// to the top of the tallest body or the task's last band, whichever is higher. False with a message when a file cannot be written:
// the bodies after it would otherwise lose their layer file and brim without a word.
bool writeLayerFiles(const SliceJob& job, const SlicerSettings& settings, std::string& error);

// The brim of every body that reaches the slicer as a mesh (no layer file this run: slicer
// mode 1, or a body without height bands) when the brim is on: the loops the layer-loop
// path draws into its first layer, around the same outline (the first layer's outline
// record, or for a body without bands the outline under its roof, see meshFootprint),
// written as a layer-loop file of one layer beside the body's STL (".brim"). The slicer
// prints these loops instead of a brim of its own, so no brim lies in a hollow. False with
// a message when a file cannot be written.
bool writeBrimFiles(const SliceJob& job, const SlicerSettings& settings, std::string& error);

}  // namespace qv
