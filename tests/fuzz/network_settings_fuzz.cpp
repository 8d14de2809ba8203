// Fuzz target: the network settings as the program reads them from the settings file
// ("UserDefault.json"): the cloud service's host, the update server, the CA file and the
// limits of every transfer. The input is the file's bytes.
//
// Whatever the file: the host is a host name with an optional port and nothing else, the
// addresses start with their scheme and carry no blank, slash-ended path or control
// character, the reply limit is positive and the deadlines are at least one second.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/log.h"
#include "platform/network/service_settings.h"
#include "platform/user_default.h"

namespace {

bool hasControlOrBlank(const std::string& text) {
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7f) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    using namespace qv::network;
    const std::string path = qv::fuzz::writeInput("network.json", data, size);
    qv::UserDefault::getInstance()->setFilePath(path);

    const std::string host = cloudHostSetting();
    if (host.empty() || !isHostWithPort(host) || hasControlOrBlank(host)) std::abort();
    const std::string address = cloudServiceAddress();
    if (address != "https://" + host) std::abort();
    const std::string update = updateServerSetting();
    if ((update.rfind("http://", 0) != 0 && update.rfind("https://", 0) != 0) || update.back() == '/' ||
        hasControlOrBlank(update))
        std::abort();
    const std::string ca = caFileSetting();
    for (unsigned char c : ca)
        if (c < ' ') std::abort();
    if (replyLimitSetting() == 0) std::abort();
    if (deadlineSetting() < 1 || uploadDeadlineSetting() < 1) std::abort();
    return 0;
}
