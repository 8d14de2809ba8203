// Fuzz target: the SVG path-data parser and what the CorelDRAW import does with a path.
#include <cstdint>
#include <cstdio>
#include <string>

#include "document/loaders/shape_contour_builder.h"
#include "document/loaders/svg_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv::ShapePath path;
    qv::parsePathData(text.c_str(), path);
    qv::pathBounds(path);
    qv::pathBox(path);
    // Flatten and unite as the import does, within the import's point budget.
    if (qv::flattenedPointEstimate(path) <= 200000.0) {
        qv::ShapeContourBuilder builder;
        builder.pathToPaths(path);
    }
    return 0;
}
