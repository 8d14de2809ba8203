#pragma once
// The interface every outline loader implements: read a file, then hand over its letters
// as an outline set together with the flat list of the same outlines in millimetres.

#include <cstddef>
#include <string>
#include <vector>

#include "document/outline_set.h"
#include "geometry/contour.h"
#include "platform/math/vec.h"

namespace qv {

// Everything a loader reads comes from outside. Point counts are bounded so that a hostile
// or broken file cannot make the program allocate without limit: one loader never collects
// more than this many points in all (a file beyond that fails to load); one curve never
// yields more than the kernel's sample limit.
inline constexpr std::size_t kMaxLoaderPoints = 5000000;

// The union of one letter's paths costs far more than reading them: a letter group of more
// points than this is refused (and logged by its loader) instead of holding the program for
// seconds. Real letters have a few thousand points; the largest real drawings stay far below.
inline constexpr std::size_t kMaxUnionPoints = 200000;

// True when the paths' points fit the union budget.
bool unionWithinBudget(const IntPaths& paths);

class LoaderBase {
public:
    virtual ~LoaderBase() = default;

    // Reads the file (UTF-8 path); true when the file could be read.
    virtual bool load(std::string path) = 0;
    // Empties out, then fills it; true when a result was produced.
    virtual bool getOutlines(OutlineSet& out) = 0;

    // Every outline the loader read, in millimetres.
    std::vector<Contour> contours;
    // Extent of the drawing as the loader records it.
    float width = 0.0f;
    float height = 0.0f;
    // The centre the loader subtracts; z stays 0.
    Vec3 centre;
    // The drawing holds text objects. Text is not outlines: a drawing whose only content
    // is text yields none, and the import says why.
    bool heldText = false;
};

// The finishing steps loaders share: the extent of what was read, and each contour moved
// onto the centre and converted to path units.
struct DrawingExtent {
    float width = 0.0f;
    float height = 0.0f;
    Vec3 centre;
};

// Extent of the contours that have at least minPoints points (at least one); all zero when
// none has.
DrawingExtent measureContours(const std::vector<Contour>& contours, std::size_t minPoints);

// Moves c by -centre in place and returns it in path units, repeated points dropped.
IntPath centredPath(Contour& c, const Vec3& centre);

}  // namespace qv
