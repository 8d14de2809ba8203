// Fuzz target: what the external slicer prints, as the slicing job reads it. The input is
// the slicer's whole output; a stand-in program (cat) prints it through the same pipe, and
// the job's loop reads it: progress values chunk by chunk, the reason of a failed run from
// its "error: " line.
//
// Whatever the output: every progress value is a finite number from 0 to 100 (the screen
// turns it into a whole percent), and the error line is one line of bounded length.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/log.h"
#include "slicing/slicer_command.h"
#include "slicing/slicer_process.h"

namespace {

void checkValue(float value) {
    if (!std::isfinite(value) || value < 0.0f || value > 100.0f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    // The chunk reader on its own, on the whole output as one chunk.
    float whole = 0.0f;
    qv::parseProgressChunk(std::string(reinterpret_cast<const char*>(data), size), whole);
    checkValue(whole);

    const std::string path = qv::fuzz::writeInput("slicer_output", data, size);
    qv::SlicerProcess slicer;
    if (!slicer.start("/bin/cat", {path})) std::abort();
    for (;;) {
        const int state = slicer.poll();
        if (state < 0) break;
        float value = 0.0f;
        if (slicer.readProgress(value)) checkValue(value);
    }
    if (!slicer.waitForExit(5000)) std::abort();
    float value = 0.0f;
    while (slicer.readProgress(value)) checkValue(value);
    const std::string& error = slicer.errorLine();
    if (error.size() > 4096 || error.find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
