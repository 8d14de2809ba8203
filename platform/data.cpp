/*
 * Stores the bytes in a vector and treats null or empty input as an empty buffer.
 */
#include "platform/data.h"

namespace qv {

const Data Data::Null;

void Data::copy(const unsigned char* bytes, std::size_t size) {
    if (!bytes || size == 0) {
        _bytes.clear();
        return;
    }
    _bytes.assign(bytes, bytes + size);
}

}  // namespace qv
