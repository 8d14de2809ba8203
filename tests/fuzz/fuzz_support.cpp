// The private folder of a fuzz run (fuzz_support.h). Every variable through which the
// program or its libraries find the user's folders points into it: the settings file, the
// writable folder, caches and configuration. It is removed when the run ends normally; a
// crash leaves it in the temporary folder with the input that caused it.

#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/file_utils.h"
#include "platform/user_default.h"

namespace qv::fuzz {

namespace {

std::string g_folder;

void removeFolder() {
    std::error_code ec;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

const std::string& privateFolder() {
    if (g_folder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/qv_fuzz_XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        g_folder = pattern + "/";
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            ::setenv(variable, g_folder.c_str(), 1);
        }
        std::atexit(removeFolder);
        UserDefault::getInstance()->setFilePath(g_folder + "quorvel/UserDefault.json");
        FileUtils::getInstance()->setWritablePath(g_folder + "quorvel/");
    }
    return g_folder;
}

std::string writeInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = privateFolder() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace qv::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv::fuzz::privateFolder();
    return 0;
}
