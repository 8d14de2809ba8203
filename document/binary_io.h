#pragma once
// Little-endian field-by-field writing into a byte buffer and bounds-checked reading from
// one. Files are written whole through writeFileAtomically once the buffer is complete,
// and read whole before parsing, so neither side ever dumps or maps a struct.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

// Thrown by ByteReader when a field or a stored count does not fit the bytes left.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    void u8(std::uint8_t v) { _bytes.push_back(v); }
    void u16(std::uint16_t v) { raw(v); }
    void u32(std::uint32_t v) { raw(v); }
    void i32(std::int32_t v) { raw(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { raw(static_cast<std::uint64_t>(v)); }
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        raw(bits);
    }
    // A list length as the formats store it (unsigned 32-bit); longer lists cannot be stored.
    void count(std::size_t n) {
        if (n > 0xffffffffu) throw std::length_error("list too long for a 32-bit count");
        u32(static_cast<std::uint32_t>(n));
    }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        _bytes.insert(_bytes.end(), b, b + n);
    }
    void text(const std::string& s) { bytes(s.data(), s.size()); }

    void reserve(std::size_t n) { _bytes.reserve(n); }
    std::size_t size() const { return _bytes.size(); }
    const std::vector<unsigned char>& data() const { return _bytes; }
    std::vector<unsigned char>& data() { return _bytes; }

private:
    template <typename U>
    void raw(U v) {
        unsigned char b[sizeof(U)];
        for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        _bytes.insert(_bytes.end(), b, b + sizeof(U));
    }

    std::vector<unsigned char> _bytes;
};

class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) : _p(data), _left(size) {}

    std::size_t left() const { return _left; }
    std::size_t offset() const { return _offset; }

    std::uint8_t u8() { return static_cast<std::uint8_t>(raw<std::uint8_t>()); }
    std::uint16_t u16() { return raw<std::uint16_t>(); }
    std::uint32_t u32() { return raw<std::uint32_t>(); }
    std::int32_t i32() { return static_cast<std::int32_t>(raw<std::uint32_t>()); }
    std::int64_t i64() { return static_cast<std::int64_t>(raw<std::uint64_t>()); }
    float f32() {
        const std::uint32_t bits = raw<std::uint32_t>();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A stored count whose records take at least minRecordBytes each; a count that the
    // bytes left cannot hold is refused before anything is allocated for it.
    std::size_t count(std::size_t minRecordBytes, const char* what) {
        const std::uint32_t n = u32();
        if (minRecordBytes > 0 && n > _left / minRecordBytes) {
            throw FormatError(std::string(what) + " count " + std::to_string(n) + " exceeds the " +
                              std::to_string(_left) + " bytes left at offset " + std::to_string(_offset));
        }
        return n;
    }
    void bytes(void* out, std::size_t n) {
        need(n);
        std::memcpy(out, _p, n);
        advance(n);
    }
    void skip(std::size_t n) {
        need(n);
        advance(n);
    }

private:
    void need(std::size_t n) const {
        if (n > _left) {
            throw FormatError("the data ends at offset " + std::to_string(_offset + _left) + " inside a field of " +
                              std::to_string(n) + " bytes at offset " + std::to_string(_offset));
        }
    }
    void advance(std::size_t n) {
        _p += n;
        _left -= n;
        _offset += n;
    }
    template <typename U>
    U raw() {
        need(sizeof(U));
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v | (static_cast<U>(_p[i]) << (8 * i)));
        advance(sizeof(U));
        return v;
    }

    const unsigned char* _p;
    std::size_t _left;
    std::size_t _offset = 0;
};

}  // namespace qv
