// Fuzz target: replies of the cloud print service with any HTTP status, as the program reads
// them. The input's first four bytes are the status (little-endian, signed: curl's codes
// and nonsense alike), the rest is the body.
//
// Whatever the reply: only a 200 can be a success; every other status gives no lists, no
// login, no sent job, and texts that are valid UTF-8; and every reader copes with it as
// with a 200 (cloud_reply_checks.h).
#include <cstdint>
#include <cstring>
#include <string>

#include "cloud_reply_checks.h"
#include "platform/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    using namespace qv::cloud;
    if (size < 4) return 0;
    std::int32_t status = 0;
    std::memcpy(&status, data, 4);  // the machine is little-endian like the seeds
    const std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
    const ReplyKind kind = qv::fuzz::readCloudReply(status, body);
    if (status == 200) return 0;
    if (kind != ReplyKind::Transport) std::abort();
    const Reply reply = judgeReply(status, body);
    if (reply.status != status || reply.message || printerListOfReply(reply) || jobListOfReply(reply)) std::abort();
    const auto login = loginOutcome(reply);
    if (login && login->success) std::abort();
    const auto again = autoLoginOutcome(reply);
    if (again && again->success) std::abort();
    if (judgeUpload(reply, "").sent) std::abort();
    return 0;
}
