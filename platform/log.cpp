/*
 * Formats each message before taking the lock, then, under one process-wide mutex, hands it to the
 * installed sink or writes it plus a newline to standard error in a single fwrite.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/string_utils.h"

namespace qv {
namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& logSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}
}  // namespace

void qvLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = StringUtils::vformat(format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(logMutex());
    // The sink runs with the non-recursive mutex held, so a sink must not call qvLog or
    // setLogSink.
    if (logSink()) {
        logSink()(line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void setLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(logMutex());
    logSink() = std::move(sink);
}

}  // namespace qv
