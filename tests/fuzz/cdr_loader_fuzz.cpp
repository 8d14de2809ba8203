// Fuzz target: the CorelDRAW/CMX import, through libcdr, the page file it writes and the
// page reader, to the letter outlines. libcdr reads from a file, so every input is written
// to one in a folder of this process, which is also the writable folder for the page file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/loaders/cdr_file_loader.h"
#include "platform/file_utils.h"
#include "platform/log.h"

namespace {

const std::string& workFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qv_cdr_fuzz_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        const std::string f = std::string(made) + "/";
        qv::FileUtils::getInstance()->setWritablePath(f);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The import's diagnostic lines would only slow the fuzzer down.
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    const std::string path = workFolder() + "input.cdr";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    qv::CdrFileLoader loader;
    if (loader.load(path)) {
        qv::OutlineSet out;
        loader.getOutlines(out);
    }
    return 0;
}
