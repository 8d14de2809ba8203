#pragma once
// Reads the first page of an SVG page file (the XHTML page that CorelDRAW and CMX drawings
// are rendered into): every path element becomes a ShapePath of curve segments, and each
// path is placed into a letter group by comparing bounding rectangles and oriented boxes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/loaders/loader_base.h"
#include "geometry/spline.h"
#include "platform/math/vec.h"
#include "platform/math/obb2d.h"

namespace tinyxml2 {
class XMLElement;
}

namespace qv {

// One path element never yields more segments than this; data beyond it is refused like
// unparsable data.
inline constexpr std::size_t kMaxPathSegments = 500000;

// Page units per millimetre: a page unit is 1/72 inch (25.4/72 in single precision).
inline constexpr float kMmPerPageUnit = 0.35277778f;

// One SVG path element.
struct ShapePath {
    // Closed sub-paths, each a list of segments in drawing order; page coordinates
    // (points of 1/72 inch, y growing downwards), z = 0.
    std::vector<std::vector<CSpline>> subPaths;
    // The polygon library's fill types: 0 even-odd, 1 non-zero, 2 positive, 3 negative.
    std::int32_t fillRule = 0;
};

// One letter being collected from the page.
struct ShapeGroup {
    std::vector<ShapePath> paths;
    // (min x, min y, max x, max y) in page coordinates.
    Vec4 bounds;
    OBB2D box;
};

// Looks up key in a CSS-like style text; on a hit the style text is shortened to what
// follows the value. Empty when the key is absent or has no value.
std::string getStyleValue(std::string& style, const std::string& key);

// The path's rough outline points in page coordinates: the stored points of every segment
// (a segment's first point left out when it repeats the last one), arcs sampled.
std::vector<Vec2> pathOutlinePoints(const ShapePath& path);
// pointListBounds of the outline points; (0, 0, 0, 0) without points.
Vec4 pathBounds(const ShapePath& path);
// The oriented box of the outline points; a default box without points.
OBB2D pathBox(const ShapePath& path);
// Upper estimate of the points that flattening the path yields.
double flattenedPointEstimate(const ShapePath& path);

// Fills a ShapePath from SVG path data. On text that does not parse (or beyond
// kMaxPathSegments segments), writes "parse failed at "<rest>"" to the standard error
// stream and keeps what was stored so far; returns false then.
bool parsePathData(const char* data, ShapePath& out);

class SvgLoader : public LoaderBase {
public:
    // Reads an SVG page file.
    bool load(std::string path) override;
    // Reads SVG page text held in memory.
    bool loadText(const std::string& text);

    void parseGroup(const tinyxml2::XMLElement* element);
    void addPath(const tinyxml2::XMLElement* element);
    // Fill rule from the element's style and sub-paths from its "d" attribute.
    static void parsePathData(const tinyxml2::XMLElement* element, ShapePath& out);
    // First group with paths whose bounds strictly contain or lie strictly inside bounds.
    int findGroup(const Vec4& bounds) const;

    std::vector<ShapeGroup> groups;

private:
    // Points that flattening the paths read so far will yield (bounded per load).
    double pointBudgetUsed_ = 0.0;
    bool overBudget_ = false;
};

}  // namespace qv
