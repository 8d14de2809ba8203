#pragma once
// Reader of STL models, ASCII or binary. Corners at equal positions become one shared
// vertex, so the triangles of a closed model link up into one surface.
//
// A file is read a piece at a time and only as far as its triangles go: a binary file to
// its stated count, an ASCII one to "endsolid". Memory stays bounded by the triangles
// read, never by the file's size.

#include <atomic>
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
    // Most triangles a file may hold: three indices each must fit in 32 bits.
    static constexpr std::uint64_t kMaxTriangles = 0xffffffffu / 3;

    // Reads the file at path into shape (replacing its contents). Returns "" on success,
    // otherwise a description of what is wrong; shape is then left empty. A file with more
    // than maxTriangles triangles is refused as soon as that shows: a binary one by its
    // stated count, before any triangle is read; an ASCII one at the first triangle
    // past the limit. A binary file longer than its stated triangles by more than
    // kMaxTrailingBytes is refused without reading the rest; a shorter tail is ignored. An
    // ASCII file is refused at a word longer than 4 KiB or a blank run (or solid name) longer
    // than 1 MiB. When cancel is given and turns true, the read stops within a few thousand
    // triangles with kStopped.
    static std::string LoadStl(StlShape& shape, const std::string& path, std::uint64_t maxTriangles = kMaxTriangles,
                               const std::atomic<bool>* cancel = nullptr);
    // What LoadStl answers when it was cancelled.
    static constexpr const char* kStopped = "reading was stopped";

    // Whether the file at path holds more than maxTriangles triangles, told from its size
    // and header alone: a binary file by the count it states; a file larger than
    // kMaxBytesPerTriangle for each triangle allowed counts as too many as well. An ASCII
    // file within that size is left to LoadStl, which refuses it at its first triangle past
    // the limit. False when the file cannot be opened (LoadStl then says so).
    static bool TooManyTriangles(const std::string& path, std::uint64_t maxTriangles = kMaxTriangles);
    // No exporter writes a triangle in more bytes (an ASCII facet of full-precision numbers
    // with generous indentation takes about 300).
    static constexpr std::uint64_t kMaxBytesPerTriangle = 2048;

    // Bytes a binary file may hold after its stated triangles (padding, a line of text that
    // some exporters add); fewer than 21 triangles' worth, so a wrong count is not taken.
    static constexpr std::uint64_t kMaxTrailingBytes = 1024;

    // The same for bytes already in memory (tests, fuzzing).
    static std::string LoadStlFromMemory(StlShape& shape, const unsigned char* bytes, std::size_t size,
                                         std::uint64_t maxTriangles = kMaxTriangles);
};

}  // namespace qv
