#pragma once
// A hash map from a position to a vertex index, used to weld equal positions: the mesh
// merge keys exact vertex positions, the tie of section paths to mesh pieces keys
// positions rounded to whole micrometres (vertexKey).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/math/vec.h"

namespace qv {

// Keys compare component by component, with -0.0 equal to 0.0 (and, so that equality
// stays an equivalence, every NaN equal to every other NaN).
struct VertexKeyEqual {
    bool operator()(const Vec3& a, const Vec3& b) const;
};

// Any good mix of the three components works: results never depend on the hash. It is
// consistent with VertexKeyEqual (-0.0 and 0.0 hash alike, so do all NaNs) and defined for
// every float, however large.
struct VertexKeyHash {
    std::size_t operator()(const Vec3& k) const;
};

class VertexKeyMap {
public:
    VertexKeyMap();

    // The key of a vertex position: each component in path units (multiplied by
    // kPathUnitsPerMm, 1000) and rounded to the nearest whole number (halves away from
    // zero), i.e. whole micrometres, so that a point of an integer path finds its vertex.
    static Vec3 vertexKey(const Vec3& position);

    // Inserts when the key is absent; the first vertex at a position wins.
    void insertVertexKey(const Vec3& key, std::int32_t vertex);
    std::optional<std::int32_t> findVertexKey(const Vec3& key) const;
    // The vertex recorded at key; when there is none yet, records vertex there and returns
    // it. One probe where a look-up followed by an insert takes two.
    std::int32_t findOrInsertVertexKey(const Vec3& key, std::int32_t vertex);
    // Room for count entries without rehashing.
    void rehashVertexKeys(std::size_t count);
    void destroyVertexKeyMap();
    std::size_t size() const { return count_; }

private:
    // Open addressing with linear probing in one array: a merge welds tens of thousands of
    // positions per letter, and a node per entry would cost an allocation each.
    struct Slot {
        Vec3 key;
        std::int32_t vertex = 0;
        bool used = false;
    };

    // The slot holding key, or the empty slot where it would go.
    std::size_t probe(const Vec3& key) const;
    void grow(std::size_t count);

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
};

}  // namespace qv
