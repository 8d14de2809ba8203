#include "slicing/slicer_process.h"

#include "slicing/slicer_command.h"

namespace qv {

bool SlicerProcess::readProgress(float& value) {
    std::string chunk;
    if (!_process.read(chunk, 10)) return false;
    return parseProgressChunk(chunk, value);
}

}  // namespace qv
