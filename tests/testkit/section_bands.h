#pragma once
// A band of a body's sections as the builders lay one out, for section tests and benchmarks.

#include <cstdint>
#include <utility>

#include "geometry/body_section.h"

namespace qv::testkit {

// The band of the given kind from (z0, offset0, width0) to (z1, offset1, width1) over paths.
inline BodySection makeBand(std::int32_t kind, float z0, float offset0, float width0, float z1, float offset1,
                            float width1, IntPaths paths) {
    BodySection b;
    b.initBodySection(z0, offset0, std::move(paths), z1, offset1, width1);
    b.kind = kind;
    b.width0 = width0;
    return b;
}

}  // namespace qv::testkit
