#include "platform/stl_loader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace qv {

namespace {

constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kTriangleBytes = 50;  // normal, three corners (12 floats), 2 attribute bytes

struct PositionKey {
    std::uint32_t x, y, z;
    bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PositionHash {
    std::size_t operator()(const PositionKey& k) const {
        std::uint64_t h = k.x;
        h = h * 0x9E3779B97F4A7C15ull ^ k.y;
        h = h * 0x9E3779B97F4A7C15ull ^ k.z;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

std::uint32_t floatBits(float f) {
    if (f == 0.0f) f = 0.0f;  // -0 and +0 are the same position
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

class Welder {
public:
    explicit Welder(StlShape& shape) : _shape(shape) {}
    void addTriangle(const Vec3& normal, const Vec3 corners[3]) {
        for (int i = 0; i < 3; ++i) _shape.indices.push_back(vertexFor(corners[i], normal));
    }

private:
    std::uint32_t vertexFor(const Vec3& p, const Vec3& normal) {
        const PositionKey key{floatBits(p.x), floatBits(p.y), floatBits(p.z)};
        const auto [it, inserted] = _index.try_emplace(key, static_cast<std::uint32_t>(_shape.positions.size()));
        if (inserted) {
            _shape.positions.push_back(p);
            _shape.normals.push_back(normal);
        }
        return it->second;
    }
    StlShape& _shape;
    std::unordered_map<PositionKey, std::uint32_t, PositionHash> _index;
};

float readFloatLE(const unsigned char* p) {
    const std::uint32_t u = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                            (std::uint32_t(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string loadBinary(StlShape& shape, const unsigned char* bytes, std::size_t size, std::uint64_t maxTriangles) {
    if (size < kHeaderBytes + 4) return "binary STL is shorter than its 84-byte header";
    const unsigned char* c = bytes + kHeaderBytes;
    const std::uint64_t count = std::uint64_t(c[0]) | (std::uint64_t(c[1]) << 8) | (std::uint64_t(c[2]) << 16) |
                                (std::uint64_t(c[3]) << 24);
    const std::uint64_t available = (size - kHeaderBytes - 4) / kTriangleBytes;
    if (count > available) {
        return "binary STL states " + std::to_string(count) + " triangles but holds only " + std::to_string(available);
    }
    if (count == 0) return "STL file holds no triangles";
    if (count > maxTriangles) return "STL file has too many triangles";
    shape.indices.reserve(static_cast<std::size_t>(count) * 3);
    Welder welder(shape);
    const unsigned char* p = bytes + kHeaderBytes + 4;
    for (std::uint64_t i = 0; i < count; ++i, p += kTriangleBytes) {
        const Vec3 normal(readFloatLE(p), readFloatLE(p + 4), readFloatLE(p + 8));
        Vec3 corners[3];
        for (int k = 0; k < 3; ++k) {
            const unsigned char* q = p + 12 + 12 * k;
            corners[k] = Vec3(readFloatLE(q), readFloatLE(q + 4), readFloatLE(q + 8));
            if (!finite(corners[k])) return "triangle " + std::to_string(i + 1) + " has a coordinate that is not a finite number";
        }
        welder.addTriangle(finite(normal) ? normal : Vec3::ZERO, corners);
    }
    return {};
}

class AsciiScanner {
public:
    AsciiScanner(const char* b, const char* e) : _p(b), _end(e) {}
    // Next blank-separated word; empty at the end.
    std::string_view word() {
        while (_p < _end && isBlank(*_p)) {
            if (*_p == '\n') ++_line;
            ++_p;
        }
        const char* s = _p;
        while (_p < _end && !isBlank(*_p)) ++_p;
        return std::string_view(s, static_cast<std::size_t>(_p - s));
    }
    bool number(float& out) {
        const std::string_view w = word();
        if (w.empty()) return false;
        const char* b = w.data();
        const char* e = b + w.size();
        if (*b == '+') ++b;  // from_chars takes no leading plus
        const auto r = std::from_chars(b, e, out);
        if (r.ec == std::errc::result_out_of_range && r.ptr == e && underflows(w)) {
            // Below the float range (1e-50, as double-precision exporters write): zero.
            out = (*b == '-') ? -0.0f : 0.0f;
            return true;
        }
        return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
    }
    void skipLine() {
        while (_p < _end && *_p != '\n') ++_p;
    }
    int line() const { return _line; }

private:
    // Whether a number that is out of range is so because it is too small: its exponent
    // is negative.
    static bool underflows(std::string_view w) {
        const std::size_t exp = w.find_first_of("eE");
        return exp != std::string_view::npos && exp + 1 < w.size() && w[exp + 1] == '-';
    }
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
    const char* _p;
    const char* _end;
    int _line = 1;
};

std::string loadAscii(StlShape& shape, const unsigned char* bytes, std::size_t size, std::uint64_t maxTriangles) {
    const char* b = reinterpret_cast<const char*>(bytes);
    AsciiScanner in(b, b + size);
    const auto fail = [&](const std::string& what) { return "ASCII STL, line " + std::to_string(in.line()) + ": " + what; };
    if (in.word() != "solid") return fail("expected \"solid\"");
    in.skipLine();  // the solid's name
    Welder welder(shape);
    std::uint64_t triangles = 0;
    for (;;) {
        const std::string_view w = in.word();
        if (w == "endsolid") break;
        if (w.empty()) return fail("missing \"endsolid\"");
        if (w != "facet") return fail("expected \"facet\" or \"endsolid\"");
        Vec3 normal;
        if (in.word() != "normal" || !in.number(normal.x) || !in.number(normal.y) || !in.number(normal.z)) {
            return fail("malformed facet normal");
        }
        if (in.word() != "outer" || in.word() != "loop") return fail("expected \"outer loop\"");
        Vec3 corners[3];
        for (Vec3& c : corners) {
            if (in.word() != "vertex" || !in.number(c.x) || !in.number(c.y) || !in.number(c.z)) {
                return fail("expected a vertex with three finite coordinates");
            }
        }
        if (in.word() != "endloop") return fail("a facet must have exactly three vertices");
        if (in.word() != "endfacet") return fail("expected \"endfacet\"");
        if (++triangles > maxTriangles) return fail("too many triangles");
        welder.addTriangle(normal, corners);
    }
    if (triangles == 0) return "STL file holds no triangles";
    return {};
}

}  // namespace

std::string StlLoader::LoadStlFromMemory(StlShape& shape, const unsigned char* bytes, std::size_t size,
                                         std::uint64_t maxTriangles) {
    maxTriangles = std::min(maxTriangles, kMaxTriangles);
    shape = StlShape();
    if (!bytes || size == 0) return "STL file is empty";
    std::string error;
    // A binary file whose size matches its triangle count exactly is binary even when
    // its header starts with "solid", as many exporters write.
    bool binary = false;
    if (size >= kHeaderBytes + 4) {
        const unsigned char* c = bytes + kHeaderBytes;
        const std::uint64_t count = std::uint64_t(c[0]) | (std::uint64_t(c[1]) << 8) | (std::uint64_t(c[2]) << 16) |
                                    (std::uint64_t(c[3]) << 24);
        binary = (kHeaderBytes + 4 + count * kTriangleBytes == size);
    }
    std::size_t start = 0;
    while (start < size && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\r' || bytes[start] == '\n')) ++start;
    const bool asciiStart = size - start >= 5 && std::memcmp(bytes + start, "solid", 5) == 0;
    if (!binary && asciiStart) {
        error = loadAscii(shape, bytes, size, maxTriangles);
        // Text never holds zero bytes: a failed "solid" file with them is a damaged
        // binary file, and the binary reader says better what is wrong with it.
        if (!error.empty() && std::memchr(bytes, 0, size) != nullptr) {
            shape = StlShape();
            error = loadBinary(shape, bytes, size, maxTriangles);
        }
    } else {
        error = loadBinary(shape, bytes, size, maxTriangles);
    }
    if (!error.empty()) shape = StlShape();
    return error;
}

bool StlLoader::TooManyTriangles(const std::string& path, std::uint64_t maxTriangles) {
    maxTriangles = std::min(maxTriangles, kMaxTriangles);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f);
    if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(end);
    if (size > kHeaderBytes + 4 + (maxTriangles + 1) * kMaxBytesPerTriangle) return true;

    unsigned char head[kHeaderBytes + 4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::size_t start = 0;
    while (start < got && (head[start] == ' ' || head[start] == '\t' || head[start] == '\r' || head[start] == '\n')) ++start;
    const bool asciiStart = got - start >= 5 && std::memcmp(head + start, "solid", 5) == 0;
    if (got == sizeof head) {
        const unsigned char* c = head + kHeaderBytes;
        const std::uint64_t count = std::uint64_t(c[0]) | (std::uint64_t(c[1]) << 8) | (std::uint64_t(c[2]) << 16) |
                                    (std::uint64_t(c[3]) << 24);
        const std::uint64_t available = (size - kHeaderBytes - 4) / kTriangleBytes;
        // Read as binary (see LoadStlFromMemory): refused by its count when that fits the file.
        if (kHeaderBytes + 4 + count * kTriangleBytes == size || !asciiStart) return count > maxTriangles && count <= available;
    }
    if (!asciiStart) return false;
    // Every facet takes at least this many bytes ("facet normal 0 0 0 outer loop vertex
    // 0 0 0 ... endloop endfacet" with single blanks): a smaller file cannot hold more.
    constexpr std::uint64_t kLeastFacetBytes = 80;
    if (size / kLeastFacetBytes <= maxTriangles) return false;
    // Each facet has one "endloop": count them a piece at a time, with the word's first
    // bytes carried over between pieces.
    static constexpr char kWord[] = "endloop";
    constexpr std::size_t kWordLength = sizeof kWord - 1;
    std::vector<char> piece(std::size_t{1} << 20);
    std::size_t carried = 0;
    std::uint64_t facets = 0;
    std::rewind(f);
    for (;;) {
        const std::size_t n = std::fread(piece.data() + carried, 1, piece.size() - carried, f);
        if (n == 0) break;
        const std::size_t filled = carried + n;
        std::string_view text(piece.data(), filled);
        for (std::size_t at = text.find(kWord); at != std::string_view::npos; at = text.find(kWord, at + kWordLength)) {
            if (++facets > maxTriangles) return true;
        }
        carried = std::min(filled, kWordLength - 1);
        std::memmove(piece.data(), piece.data() + filled - carried, carried);
    }
    return false;
}

std::string StlLoader::LoadStl(StlShape& shape, const std::string& path, std::uint64_t maxTriangles) {
    shape = StlShape();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) return "cannot read " + path;
    return LoadStlFromMemory(shape, bytes.data(), bytes.size(), maxTriangles);
}

}  // namespace qv
