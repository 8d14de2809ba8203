/*
 * CommandLine builds the logged text and the argument vector in step. SlicerProcess reads chunks
 * from its child and scans each one for a progress marker. The text always ends in one blank,
 * which append removes and then puts back.
 */
#include "platform/process/slicer_process.h"

#include <cstdlib>
#include <cstring>

namespace qv {

CommandLine& CommandLine::add(const std::string& argument) {
    _arguments.push_back(argument);
    _text += argument;
    _text += ' ';
    return *this;
}

CommandLine& CommandLine::append(const std::string& text) {
    if (_arguments.empty()) return add(text);
    _arguments.back() += text;
    // add("--out") then append("=a b") gives the text "--out=a b " and the single argument
    // "--out=a b".
    _text.pop_back();
    _text += text;
    _text += ' ';
    return *this;
}

bool SlicerProcess::start(const std::string& program, const std::vector<std::string>& args) {
    return _process.start(program, args);
}

bool SlicerProcess::parseProgress(const std::string& chunk, float& value) {
    // The chunk is taken as text up to its first zero byte.
    const std::string text(chunk.c_str());
    const auto marker = text.find("progress:");
    if (marker != std::string::npos) {
        const auto begin = marker + std::strlen("progress:");
        const auto end = text.find_first_of("\r\n", begin);
        const std::string number = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // atof yields 0 for unreadable text, so "progress:abc" still returns true, with value 0.
        if (!number.empty()) value = static_cast<float>(std::atof(number.c_str()));
        return true;
    }
    if (text.find("export finished") != std::string::npos) {
        value = 100.0f;
        return true;
    }
    return false;
}

bool SlicerProcess::readProgress(float& value) {
    std::string chunk;
    if (!_process.read(chunk, 10)) return false;
    return parseProgress(chunk, value);
}

}  // namespace qv
