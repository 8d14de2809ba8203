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

std::uint64_t readCount(const unsigned char* head) {
    const unsigned char* c = head + kHeaderBytes;
    return std::uint64_t(c[0]) | (std::uint64_t(c[1]) << 8) | (std::uint64_t(c[2]) << 16) | (std::uint64_t(c[3]) << 24);
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Whether a read asked to stop, looked at once every few thousand triangles.
bool stopAsked(const std::atomic<bool>* cancel, std::uint64_t triangle) {
    constexpr std::uint64_t kEvery = 4096;
    return cancel && triangle % kEvery == 0 && cancel->load(std::memory_order_relaxed);
}

// The file's bytes from the start, either all in memory or read from the file one piece
// at a time into a buffer of fixed size, so that reading a file never takes more memory
// than the triangles it yields (and the buffer) whatever its size. Never reads past limit.
class ByteStream {
public:
    ByteStream(const unsigned char* bytes, std::size_t size) : _memory(bytes), _size(size), _limit(size), _end(size) {}
    ByteStream(FILE* file, std::uint64_t size) : _file(file), _size(size), _limit(size), _buffer(kPiece) {}

    std::uint64_t size() const { return _size; }
    // Bytes past limit (from the start) are never read.
    void setLimit(std::uint64_t limit) { _limit = std::min(limit, _size); }
    // Makes up to n (at most kPiece) bytes from the current position available at data();
    // returns how many are: fewer only at the limit, the end of the file or a read error.
    std::size_t ensure(std::size_t n) {
        if (_end - _begin >= n) return n;
        if (_file) refill();
        return static_cast<std::size_t>(std::min<std::uint64_t>(n, _end - _begin));
    }
    const unsigned char* data() const { return (_memory ? _memory : _buffer.data()) + _begin; }
    void advance(std::size_t n) { _begin += n; }
    bool readFailed() const { return _readFailed; }

    static constexpr std::size_t kPiece = std::size_t{1} << 20;

private:
    void refill() {
        // Keep the unread bytes, move them to the front, then read as much as fits.
        const std::size_t kept = _end - _begin;
        std::memmove(_buffer.data(), _buffer.data() + _begin, kept);
        _begin = 0;
        _end = kept;
        const std::uint64_t wanted = std::min<std::uint64_t>(_buffer.size() - kept, _limit - std::min(_limit, _consumed));
        if (wanted == 0) return;
        const std::size_t got = std::fread(_buffer.data() + kept, 1, static_cast<std::size_t>(wanted), _file);
        if (got < wanted && std::ferror(_file)) _readFailed = true;
        _end += got;
        _consumed += got;
    }

    const unsigned char* _memory = nullptr;
    FILE* _file = nullptr;
    std::uint64_t _size = 0;
    std::uint64_t _limit = 0;
    std::uint64_t _consumed = 0;  // bytes taken from the file so far
    std::vector<unsigned char> _buffer;
    std::size_t _begin = 0, _end = 0;  // unread bytes: memory or buffer [_begin, _end)
    bool _readFailed = false;
};

std::string loadBinary(StlShape& shape, ByteStream& in, std::uint64_t maxTriangles, const std::atomic<bool>* cancel) {
    const std::uint64_t size = in.size();
    if (size < kHeaderBytes + 4 || in.ensure(kHeaderBytes + 4) < kHeaderBytes + 4) {
        return "binary STL is shorter than its 84-byte header";
    }
    const std::uint64_t count = readCount(in.data());
    in.advance(kHeaderBytes + 4);
    const std::uint64_t available = (size - kHeaderBytes - 4) / kTriangleBytes;
    if (count > available) {
        return "binary STL states " + std::to_string(count) + " triangles but holds only " + std::to_string(available);
    }
    if (count == 0) return "STL file holds no triangles";
    if (count > maxTriangles) return "STL file has too many triangles";
    // Some exporters append a few bytes after the triangles; they are ignored, unread. A
    // longer tail means the count is wrong or the file is not an STL model: refused, unread.
    const std::uint64_t needed = kHeaderBytes + 4 + count * kTriangleBytes;
    if (size - needed > StlLoader::kMaxTrailingBytes) {
        return "binary STL states " + std::to_string(count) + " triangles but has " + std::to_string(size - needed) +
               " bytes more than they take";
    }
    in.setLimit(needed);
    shape.indices.reserve(static_cast<std::size_t>(count) * 3);
    Welder welder(shape);
    for (std::uint64_t i = 0; i < count; ++i, in.advance(kTriangleBytes)) {
        if (stopAsked(cancel, i)) return StlLoader::kStopped;
        if (in.ensure(kTriangleBytes) < kTriangleBytes) return "binary STL could not be read to its end";
        const unsigned char* p = in.data();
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

// Longest word an ASCII file may hold (a number in full double precision takes about 25
// characters) and longest run of blanks, or solid name, between two words. Bounds on what
// is scanned before the file is refused, so that text that never ends (a file padded with
// gigabytes of blanks) is not read through.
constexpr std::size_t kMaxWordBytes = 4096;
constexpr std::uint64_t kMaxBlankBytes = std::uint64_t{1} << 20;

class AsciiScanner {
public:
    explicit AsciiScanner(ByteStream& in) : _in(in) {}
    // Next blank-separated word; empty at the end or when a bound is passed (failure()
    // then says which). The view lasts until the next call.
    std::string_view word() {
        std::uint64_t blanks = 0;
        for (;;) {
            if (_in.ensure(1) == 0) return {};
            const char c = static_cast<char>(*_in.data());
            if (!isBlank(c)) break;
            if (c == '\n') ++_line;
            _in.advance(1);
            if (++blanks > kMaxBlankBytes) {
                _failure = "more than " + std::to_string(kMaxBlankBytes) + " blank bytes in a row";
                return {};
            }
        }
        std::size_t n = 0;
        for (;;) {
            const std::size_t have = _in.ensure(n + 1);
            if (have <= n || isBlank(static_cast<char>(_in.data()[n]))) break;
            if (++n > kMaxWordBytes) {
                _failure = "a word longer than " + std::to_string(kMaxWordBytes) + " bytes";
                return {};
            }
        }
        const std::string_view w(reinterpret_cast<const char*>(_in.data()), n);
        _in.advance(n);
        return w;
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
    // Skips to the end of the line, no further than the blank bound.
    void skipLine() {
        for (std::uint64_t skipped = 0; _in.ensure(1) == 1 && *_in.data() != '\n'; _in.advance(1)) {
            if (++skipped > kMaxBlankBytes) {
                _failure = "a line longer than " + std::to_string(kMaxBlankBytes) + " bytes";
                return;
            }
        }
    }
    int line() const { return _line; }
    const std::string& failure() const { return _failure; }

private:
    // Whether a number that is out of range is so because it is too small: its exponent
    // is negative.
    static bool underflows(std::string_view w) {
        const std::size_t exp = w.find_first_of("eE");
        return exp != std::string_view::npos && exp + 1 < w.size() && w[exp + 1] == '-';
    }
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
    ByteStream& _in;
    int _line = 1;
    std::string _failure;
};

// Reads up to "endsolid"; whatever follows it is not read.
std::string loadAscii(StlShape& shape, ByteStream& stream, std::uint64_t maxTriangles,
                      const std::atomic<bool>* cancel) {
    AsciiScanner in(stream);
    const auto fail = [&](const std::string& what) {
        return "ASCII STL, line " + std::to_string(in.line()) + ": " + (in.failure().empty() ? what : in.failure());
    };
    if (in.word() != "solid") return fail("expected \"solid\"");
    in.skipLine();  // the solid's name
    if (!in.failure().empty()) return fail("");
    Welder welder(shape);
    std::uint64_t triangles = 0;
    for (;;) {
        if (stopAsked(cancel, triangles)) return StlLoader::kStopped;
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

bool isLeadingBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the file from its first byte: ASCII or binary, as LoadStlFromMemory describes.
// makeStream gives a new stream at the first byte.
template <class MakeStream>
std::string loadShape(StlShape& shape, std::uint64_t size, MakeStream makeStream, std::uint64_t maxTriangles,
                      const std::atomic<bool>* cancel = nullptr) {
    maxTriangles = std::min(maxTriangles, StlLoader::kMaxTriangles);
    shape = StlShape();
    if (size == 0) return "STL file is empty";
    std::string error;
    unsigned char head[kHeaderBytes + 4] = {};
    std::size_t headSize = 0;
    {
        ByteStream in = makeStream();
        headSize = in.ensure(sizeof head);
        std::memcpy(head, in.data(), headSize);
        if (in.readFailed()) return "cannot read the STL file";
    }
    // A binary file whose size matches its triangle count exactly is binary even when
    // its header starts with "solid", as many exporters write.
    const bool binary = headSize == sizeof head && kHeaderBytes + 4 + readCount(head) * kTriangleBytes == size;
    std::size_t start = 0;
    while (start < headSize && isLeadingBlank(head[start])) ++start;
    const bool asciiStart = headSize - start >= 5 && std::memcmp(head + start, "solid", 5) == 0;
    ByteStream in = makeStream();
    if (!binary && asciiStart) {
        error = loadAscii(shape, in, maxTriangles, cancel);
        // Text never holds zero bytes: a failed "solid" file with them in its header and
        // count is a damaged binary file, and the binary reader says better what is wrong.
        if (!error.empty() && error != StlLoader::kStopped && std::memchr(head, 0, headSize) != nullptr) {
            shape = StlShape();
            ByteStream again = makeStream();
            error = loadBinary(shape, again, maxTriangles, cancel);
            if (again.readFailed()) error = "cannot read the STL file";
        }
    } else {
        error = loadBinary(shape, in, maxTriangles, cancel);
    }
    if (in.readFailed()) error = "cannot read the STL file";
    if (!error.empty()) shape = StlShape();
    return error;
}

}  // namespace

std::string StlLoader::LoadStlFromMemory(StlShape& shape, const unsigned char* bytes, std::size_t size,
                                         std::uint64_t maxTriangles) {
    if (!bytes) size = 0;
    return loadShape(shape, size, [&] { return ByteStream(bytes, size); }, maxTriangles);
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
    while (start < got && isLeadingBlank(head[start])) ++start;
    const bool asciiStart = got - start >= 5 && std::memcmp(head + start, "solid", 5) == 0;
    if (got != sizeof head) return false;
    const std::uint64_t count = readCount(head);
    const std::uint64_t available = (size - kHeaderBytes - 4) / kTriangleBytes;
    // Read as binary (see LoadStlFromMemory): refused by its count when that fits the file.
    // An ASCII file is refused by LoadStl at its first triangle past the limit: it reads the
    // file a piece at a time, so that needs no count beforehand.
    if (kHeaderBytes + 4 + count * kTriangleBytes == size || !asciiStart) return count > maxTriangles && count <= available;
    return false;
}

std::string StlLoader::LoadStl(StlShape& shape, const std::string& path, std::uint64_t maxTriangles,
                               const std::atomic<bool>* cancel) {
    shape = StlShape();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open " + path;
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0) return "cannot read " + path;
    const long end = std::ftell(f);
    if (end < 0) return "cannot read " + path;
    const std::uint64_t size = static_cast<std::uint64_t>(end);
    const auto fromStart = [f, size] {
        std::rewind(f);
        return ByteStream(f, size);
    };
    const std::string error = loadShape(shape, size, fromStart, maxTriangles, cancel);
    if (error == "cannot read the STL file") return "cannot read " + path;
    return error;
}

}  // namespace qv
