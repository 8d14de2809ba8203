#pragma once
// An owned byte buffer (file contents, binary settings).

#include <cstddef>
#include <vector>

namespace qv {

class Data {
public:
    static const Data Null;

    Data() = default;
    Data(const unsigned char* bytes, std::size_t size) { copy(bytes, size); }
    explicit Data(std::vector<unsigned char> bytes) : _bytes(std::move(bytes)) {}

    bool operator==(const Data& o) const { return _bytes == o._bytes; }
    bool operator!=(const Data& o) const { return _bytes != o._bytes; }

    // Null when empty; the pointer is then null too.
    unsigned char* getBytes() { return _bytes.empty() ? nullptr : _bytes.data(); }
    const unsigned char* getBytes() const { return _bytes.empty() ? nullptr : _bytes.data(); }
    std::size_t getSize() const { return _bytes.size(); }
    bool isNull() const { return _bytes.empty(); }

    // Copies size bytes; a null pointer or zero size leaves the buffer empty.
    void copy(const unsigned char* bytes, std::size_t size);
    void clear() { _bytes.clear(); _bytes.shrink_to_fit(); }

    const std::vector<unsigned char>& bytes() const { return _bytes; }

private:
    std::vector<unsigned char> _bytes;
};

}  // namespace qv
