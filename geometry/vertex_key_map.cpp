/*
 * Implements the weld map as one array of slots with open addressing and linear probing. The table
 * size is a power of two and is kept at least twice the entry count. The hash, masked by mask_,
 * picks the first slot, and a probe walks forward to the key or to the first empty slot. Equality
 * and hashing treat -0.0 and 0.0 alike, and all NaNs alike, so equal keys always land on the same
 * chain.
 */
#include "geometry/vertex_key_map.h"

#include <bit>
#include <cmath>
#include <limits>

#include "geometry/units.h"

namespace qv {

namespace {

// a == b already makes -0.0 equal 0.0. The NaN clause is needed because NaN != NaN: without it a
// NaN key would never find itself and would be inserted again on every call.
bool sameComponent(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::uint32_t componentBits(float v) {
    // Keys that compare equal must hash alike, and 0.0 and -0.0 differ in their sign bit.
    if (v == 0.0f) return 0u;  // -0.0 and 0.0 alike
    // Every NaN maps to one fixed pattern, since NaNs compare equal in sameComponent but can carry
    // different bits.
    if (std::isnan(v)) return 0x7fc00000u;
    return std::bit_cast<std::uint32_t>(v);
}

std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

}  // namespace

bool VertexKeyEqual::operator()(const Vec3& a, const Vec3& b) const {
    return sameComponent(a.x, b.x) && sameComponent(a.y, b.y) && sameComponent(a.z, b.z);
}

std::size_t VertexKeyHash::operator()(const Vec3& k) const {
    // x fills the high 32 bits and y the low 32, so neither overwrites the other before the mix.
    const std::uint64_t xy = (static_cast<std::uint64_t>(componentBits(k.x)) << 32) | componentBits(k.y);
    // z spread over all 64 bits by one multiplication; one full mix of the whole.
    return static_cast<std::size_t>(mix64(xy ^ (componentBits(k.z) * 0x9e3779b97f4a7c15ull)));
}

VertexKeyMap::VertexKeyMap() = default;

Vec3 VertexKeyMap::vertexKey(const Vec3& position) {
    return Vec3(std::round(position.x * kPathUnitsPerMm), std::round(position.y * kPathUnitsPerMm),
                std::round(position.z * kPathUnitsPerMm));
}

std::size_t VertexKeyMap::probe(const Vec3& key) const {
    const VertexKeyEqual equal;
    // Needs a non-empty table: mask_ is 0 and slots_ is empty until the first grow. The loop ends
    // because the table is never more than half full, so an empty slot always exists.
    std::size_t i = VertexKeyHash()(key) & mask_;
    while (slots_[i].used && !equal(slots_[i].key, key)) i = (i + 1) & mask_;
    return i;
}

// Worked example: count 9 needs at least 18 slots, so the capacity goes 16 then 32. The table only
// grows; a capacity that already fits returns early.
void VertexKeyMap::grow(std::size_t count) {
    // At most half full, so that probes stay short.
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    // Slot positions depend on mask_, so each used slot is probed again under the new mask. Keys
    // are distinct, so each probe ends on an empty slot.
    for (const Slot& s : old)
        if (s.used) slots_[probe(s.key)] = s;
}

void VertexKeyMap::insertVertexKey(const Vec3& key, std::int32_t vertex) {
    // Grows before probing, even when the key turns out to be present already, so count_ + 1 never
    // exceeds half the slots. On the first insert the table is empty and grows to 16 slots.
    if (2 * (count_ + 1) > slots_.size()) grow(count_ + 1);
    Slot& s = slots_[probe(key)];
    if (s.used) return;
    s.key = key;
    s.vertex = vertex;
    s.used = true;
    ++count_;
}

std::optional<std::int32_t> VertexKeyMap::findVertexKey(const Vec3& key) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& s = slots_[probe(key)];
    if (!s.used) return std::nullopt;
    return s.vertex;
}

std::int32_t VertexKeyMap::findOrInsertVertexKey(const Vec3& key, std::int32_t vertex) {
    // The growth must come before s is taken, because a grow moves every slot.
    if (2 * (count_ + 1) > slots_.size()) grow(count_ + 1);
    Slot& s = slots_[probe(key)];
    if (s.used) return s.vertex;
    s.key = key;
    s.vertex = vertex;
    s.used = true;
    ++count_;
    return vertex;
}

// Since grow never shrinks, a count smaller than the current table leaves the table as it is.
void VertexKeyMap::rehashVertexKeys(std::size_t count) { grow(count); }

void VertexKeyMap::destroyVertexKeyMap() {
    // Swapping with an empty vector frees the storage, which clear() would keep. The map is then
    // in its freshly constructed state, and the next insert grows it to 16 slots.
    std::vector<Slot>().swap(slots_);
    count_ = 0;
    mask_ = 0;
}

}  // namespace qv
