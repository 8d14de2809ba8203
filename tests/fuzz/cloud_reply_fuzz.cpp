// Fuzz target: the replies of the cloud print service as the program reads them. The input
// is a reply's body (HTTP 200). It is judged once and read by every reader of a reply: the
// printer list with everything the screen derives from a printer, the job list, the login,
// automatic login and logout outcomes and the upload verdict.
//
// Whatever the body: lists stay within what a screen takes, every text that reaches the
// screen is valid UTF-8, and shortened names are short.
#include <cstdint>
#include <string>

#include "cloud_reply_checks.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    qv::fuzz::readCloudReply(200, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
