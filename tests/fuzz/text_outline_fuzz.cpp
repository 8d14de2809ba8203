// Fuzz target: typed text outlined from arbitrary font bytes (FreeType, or our compact-glyph
// decoder for fonts of that format), to the united letter outlines. The font is read from
// a file, so every input is written to one in a folder of this process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/loaders/text_outliner.h"
#include "platform/log.h"

namespace {

const std::string& fontPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/qv_text_fuzz_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        static const std::string folder = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return folder + "/font.ttf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The import's diagnostic lines would only slow the fuzzer down.
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    std::FILE* f = std::fopen(fontPath().c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    qv::TextRequest request;
    request.fontFile = fontPath();
    // Capitals, lower case with descenders, a digit, a blank and letters beyond ASCII.
    request.text = "AQg8 \xC3\xA4\xC8\xB8";
    request.size = 72;
    qv::OutlineSet outlines;
    std::vector<qv::Contour> contours;
    qv::outlineText(request, outlines, contours);
    return 0;
}
