#pragma once
// The one shape in which every outline source (drawings, NC files, typed text) delivers
// letters: an ordered list of letter groups, each an ordered list of closed integer paths
// (path units, centred on the drawing). One group is one letter.

#include <vector>

#include "geometry/contour.h"

namespace qv {

using LetterGroup = IntPaths;
using OutlineSet = std::vector<LetterGroup>;

// Number of points over all paths of all groups.
inline std::size_t outlinePointCount(const OutlineSet& set) {
    std::size_t n = 0;
    for (const LetterGroup& g : set)
        for (const IntPath& p : g) n += p.size();
    return n;
}

}  // namespace qv
