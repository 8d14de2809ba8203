// Fuzz target: the stand-in cloud service's state file as the service reads it at start.
// The input is the file's bytes.
//
// Whatever the file: the service comes up (a file it cannot read is moved aside and the
// seed data taken), and the state it then writes reads back as the same state, with
// nothing found wrong.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/log.h"
#include "tools/cloud_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    std::error_code ec;
    const std::string folder = qv::fuzz::privateFolder() + "state/";
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    qv::fuzz::writeInput("state/state.json", data, size);

    qv::tools::CloudServiceConfig config;
    config.clockFactor = 0;
    config.stateFile = folder + "state.json";
    std::string first;
    {
        qv::tools::CloudService service(config);
        service.loadState();
        service.saveState();
        first = service.stateJson();
    }
    qv::tools::CloudService again(config);
    again.loadState();
    if (!again.stateReport().empty()) std::abort();
    if (again.stateJson() != first) std::abort();
    return 0;
}
