#pragma once
// Reader of STL models, ASCII or binary. Corners at equal positions become one shared
// vertex, so the triangles of a closed model link up into one surface.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/vec.h"

namespace qv {

struct StlShape {
    std::vector<Vec3> positions;       // one per distinct corner position
    std::vector<Vec3> normals;         // per position: the facet normal where it first appeared
    std::vector<std::uint32_t> indices;  // three per triangle, in file order
};

class StlLoader {
public:
    // Reads the file at path into shape (replacing its contents). Returns "" on success,
    // otherwise a description of what is wrong; shape is then left empty.
    static std::string LoadStl(StlShape& shape, const std::string& path);

    // The same for bytes already in memory (tests, fuzzing).
    static std::string LoadStlFromMemory(StlShape& shape, const unsigned char* bytes, std::size_t size);
};

}  // namespace qv
