// Fuzz target: qvslicer's reader of the slicer configuration file ("config-fdm.cfg")
// through its public entry. The input is a file's bytes.
//
// Every setting read has a key of the form "section.key" with the section that was open.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "tools/qvslicer/qvslicer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::qvslicer;
    const std::string path = qv::fuzz::writeInput("config-fdm.cfg", data, size);
    Config config;
    std::string error;
    const bool ok = readConfig(path, config, error);
    if (!ok && error.empty()) std::abort();
    for (const auto& [key, value] : config) {
        if (key.find('.') == std::string::npos || key.size() + value.size() > size + 1) std::abort();
    }
    return 0;
}
