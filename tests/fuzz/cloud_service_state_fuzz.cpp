// Fuzz target: the stand-in cloud service's state file as the service reads it at start.
// The input is the file's bytes.
//
// Whatever the file: the service goes on from it, and the state it then writes reads back
// as the same state, with nothing found wrong; or, when it cannot read it, it keeps the file
// aside, says so, and neither takes the seed data nor writes anything in its place.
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
        if (!service.foundWholeState()) {
            if (service.stateReport().find("cannot be read; it is kept as") == std::string::npos) std::abort();
            service.saveState();
            if (std::filesystem::exists(config.stateFile)) std::abort();
            return 0;
        }
        service.saveState();
        first = service.stateJson();
    }
    qv::tools::CloudService again(config);
    again.loadState();
    if (!again.stateReport().empty()) std::abort();
    if (again.stateJson() != first) std::abort();
    return 0;
}
