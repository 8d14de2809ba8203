// Fuzz target: the CorelDRAW/CMX import, through libcdr, the page file it writes and the
// page reader, to the letter outlines. libcdr reads from a file, so every input is written
// to one in the run's private folder, which is also the writable folder for the page file.
#include <cstdint>
#include <string>

#include "document/loaders/cdr_file_loader.h"
#include "fuzz_support.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The import's diagnostic lines would only slow the fuzzer down.
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    const std::string path = qv::fuzz::writeInput("input.cdr", data, size);
    qv::CdrFileLoader loader;
    if (loader.load(path)) {
        qv::OutlineSet out;
        loader.getOutlines(out);
    }
    return 0;
}
