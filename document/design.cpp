/*
 * Reads the two stored extruder colours into a design's layer colour data, then fills every height
 * band with the right colour. It also copies each item's main-mesh vertex positions into their
 * source positions.
 */
#include "document/design.h"

#include <algorithm>

#include "platform/data.h"
#include "platform/user_default.h"

namespace qv {

namespace {

// Stored colour bytes replace the leading components, at most three.
void applyStoredColor(const char* key, Color3B& color) {
    const unsigned char current[3] = {color.r, color.g, color.b};
    const Data stored = UserDefault::getInstance()->getDataForKey(key, Data(current, 3));
    // A stored value shorter than three bytes replaces only its leading components. For example,
    // two bytes set r and g and leave b as it was.
    const std::size_t n = std::min<std::size_t>(stored.getSize(), 3);
    const unsigned char* b = stored.getBytes();
    if (n > 0) color.r = b[0];
    if (n > 1) color.g = b[1];
    if (n > 2) color.b = b[2];
}

}  // namespace

void ModelItemList::saveVertexPositions() {
    for (ModelItem& item : *this)
        for (MeshVertex& v : item.mainMesh.vertices) v.sourcePosition = v.position;
}

void Design::loadLayerColors() {
    applyStoredColor("LYCOLOR_LEFT", layerColorData.leftColor);
    applyStoredColor("LYCOLOR_RIGHT", layerColorData.rightColor);
    // The bands take the right colour, so this fill must come after that colour has been read.
    layerColorData.layerBands.fill(1.0f, 0, Color4F(layerColorData.rightColor, 1.0f));
}

}  // namespace qv
