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
};

}  // namespace qv
