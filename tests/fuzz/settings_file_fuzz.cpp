// Fuzz target: the settings file ("UserDefault.json") as the settings store reads it. The
// input is the file's bytes.
//
// Whatever the file, the store comes up (a file it cannot read is set aside and the store
// starts empty), the typed getters give a value for every key, and what the store writes is
// its own normal form: read again and written once more, it gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/log.h"
#include "platform/user_default.h"

namespace {

// Writes the store's file by one change and its undoing.
void writeThrough(qv::UserDefault& store) {
    store.setBoolForKey("qv fuzz", true);
    store.deleteValueForKey("qv fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    std::error_code ec;
    const std::string folder = qv::fuzz::privateFolder() + "settings/";
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "UserDefault.json";
    const std::string again = folder + "again.json";
    {
        std::string name = "settings/UserDefault.json";
        qv::fuzz::writeInput(name, data, size);
    }
    qv::UserDefault store(path);
    // Keys the program reads, of every kind.
    store.getBoolForKey("UserLogin");
    store.getIntegerForKey("LANGUAGE");
    store.getFloatForKey("3DPARA_PEN_WIDTH");
    store.getDoubleForKey("NetworkReplyLimit");
    store.getStringForKey("CloudServiceHost");
    store.getDataForKey("LYCOLOR_LEFT");
    writeThrough(store);

    std::filesystem::copy_file(path, again, ec);
    if (ec) std::abort();
    qv::UserDefault reread(again);
    writeThrough(reread);
    std::string first, second;
    for (auto [file, text] : {std::pair{path, &first}, std::pair{again, &second}}) {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) std::abort();
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
        std::fclose(f);
    }
    if (first != second) std::abort();
    return 0;
}
