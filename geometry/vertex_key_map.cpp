#include "geometry/vertex_key_map.h"

#include <bit>
#include <cmath>
#include <limits>

namespace qv {

namespace {

bool sameComponent(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::uint32_t componentBits(float v) {
    if (v == 0.0f) return 0u;  // -0.0 and 0.0 alike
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
    const std::uint64_t xy = (static_cast<std::uint64_t>(componentBits(k.x)) << 32) | componentBits(k.y);
    return static_cast<std::size_t>(mix64(xy ^ mix64(componentBits(k.z) + 0x9e3779b97f4a7c15ull)));
}

VertexKeyMap::VertexKeyMap() {
    map_.max_load_factor(1.0f);
    map_.rehash(8);
}

Vec3 VertexKeyMap::vertexKey(const Vec3& position) {
    return Vec3(std::round(position.x * 1000.0f), std::round(position.y * 1000.0f), std::round(position.z * 1000.0f));
}

void VertexKeyMap::insertVertexKey(const Vec3& key, std::int32_t vertex) { map_.emplace(key, vertex); }

std::optional<std::int32_t> VertexKeyMap::findVertexKey(const Vec3& key) const {
    const auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

void VertexKeyMap::rehashVertexKeys(std::size_t count) { map_.reserve(count); }

void VertexKeyMap::destroyVertexKeyMap() {
    decltype(map_) empty;
    map_.swap(empty);
}

}  // namespace qv
