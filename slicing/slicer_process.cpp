#include "slicing/slicer_process.h"

#include "slicing/slicer_command.h"

namespace qv {

namespace {
// A slicer that floods its output must not make the job hold all of it for one line.
constexpr std::size_t kMostLineBytes = 4096;
}  // namespace

bool SlicerProcess::start(const std::string& program, const std::vector<std::string>& args) {
    _started = _process.start(program, args);
    _ended = false;
    _left.clear();
    _partial.clear();
    _errorLine.clear();
    _warningLine.clear();
    return _started;
}

void SlicerProcess::drain() {
    // What an ended slicer left in its pipe: at most the pipe's size, read without waiting.
    std::string rest;
    while (rest.size() < (std::size_t{1} << 20) && _process.read(rest, 0)) {
    }
    scan(rest);
    // A last line without a line end.
    takeLine();
    _left += rest;
}

int SlicerProcess::poll() {
    if (!_started || _ended) return -1;
    // The end is taken without closing the pipe (ChildProcess::poll would drop what is
    // still in it), so the slicer's last lines, its reason for failing among them, are read.
    if (!_process.waitForExit(30)) return 1;
    drain();
    _ended = true;
    return 0;
}

bool SlicerProcess::waitForExit(int timeoutMs) {
    if (!_process.waitForExit(timeoutMs)) return false;
    if (!_ended) {
        drain();
        _ended = true;
    }
    return true;
}

void SlicerProcess::scan(const std::string& chunk) {
    for (char c : chunk) {
        if (c == '\n' || c == '\r') {
            takeLine();
            _partial.clear();
        } else if (_partial.size() < kMostLineBytes) {
            _partial += c;
        }
    }
}

void SlicerProcess::takeLine() {
    if (_partial.rfind("error: ", 0) == 0) _errorLine = _partial.substr(7);
    if (_partial.rfind("warning: ", 0) == 0) _warningLine = _partial.substr(9);
}

bool SlicerProcess::readProgress(float& value) {
    std::string chunk;
    if (!_left.empty()) {
        chunk.swap(_left);  // looked through when it was read
    } else {
        if (!_process.read(chunk, 10)) return false;
        scan(chunk);
    }
    return parseProgressChunk(chunk, value);
}

}  // namespace qv
