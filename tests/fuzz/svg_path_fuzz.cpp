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
    // Flatten and unite as the import does. The union of a heavily self-intersecting path
    // costs the polygon library far more than the flattening; kept to small paths here.
    if (qv::flattenedPointEstimate(path) <= 5000.0) {
        qv::ShapeContourBuilder builder;
        builder.pathToPaths(path);
    }
    return 0;
}
