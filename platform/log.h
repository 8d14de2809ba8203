#pragma once
// The program's diagnostic log: one line per call on standard error. Safe from any
// thread; lines from different threads never interleave.

#include <functional>
#include <string>

namespace qv {

// printf-style; a line end is added.
void qvLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Routes log lines (without the line end) to sink instead of standard error; an empty
// function restores standard error. Meant for tests that check what was logged.
void setLogSink(std::function<void(const std::string&)> sink);

}  // namespace qv
