#pragma once
// Requests to the cloud print service: the fixed paths, the bodies of every command and
// one way of sending them.
//
// Bodies are written compactly with the members in a fixed order; the command requests
// carry the envelope {"Cmd": ..., "Parameters": {...}}. Text that goes into a body is
// escaped by the JSON writer and repaired to valid UTF-8 first, so no typed name can
// change the shape of a request.

#include <functional>
#include <memory>
#include <string>

#include "platform/network/http_request.h"
#include "print/cloud/cloud_reply.h"

namespace qv::network {
class HttpResponse;
}

namespace qv::cloud {

inline constexpr const char* kLoginPath = "/user/login";
inline constexpr const char* kLogoutPath = "/user/logout";
inline constexpr const char* kPrinterPath = "/user/printer";
inline constexpr const char* kJobCommandPath = "/job/command";
inline constexpr const char* kUploadPath = "/job/create4gcode";
inline constexpr const char* kRegisterPagePath = "/register.html";

// Job commands that act on the printer's current job; "resume" is spelt in lower case
// by the service.
enum class JobCommand { Pause, Resume, Cancel };
const char* jobCommandName(JobCommand command);

std::string printerListBody();
std::string addPrinterBody(const std::string& name, const std::string& registrationCode);
std::string jobListBody(const std::string& registrationCode);
// "DelJob" or "SetSequence": the job id as the one element of "JobList".
std::string deleteJobBody(const std::string& registrationCode, const std::string& jobId);
std::string setSequenceBody(const std::string& registrationCode, const std::string& jobId);
std::string jobCommandBody(JobCommand command, const std::string& registrationCode, const std::string& jobId);
std::string loginBody(const std::string& user, const std::string& password);
// The "Cmd" form field of an upload. Reals keep a decimal point so that they stay JSON
// reals; "EstimateLengthLeft" is the integer 0 and "Compressed" true.
std::string createJobBody(const std::string& registrationCode, const std::string& packageName, float estimateTime,
                          float filamentTotal, long long fileSize);

// The service address ("https://host[:port]") + path.
std::string serviceUrl(const char* path);

// Called with the judged reply and the raw response (for its error text).
using ReplyHandler = std::function<void(Reply& reply, network::HttpResponse* response)>;

// Lets an owner that goes away drop the replies of its own requests without touching
// anybody else's: every handler wrapped by a guard is skipped once the guard is
// dropped or destroyed.
class ReplyGuard {
public:
    ReplyGuard() : _alive(std::make_shared<int>(0)) {}
    ~ReplyGuard() = default;
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;

    ReplyHandler wrap(ReplyHandler handler) const;
    void drop() { _alive = std::make_shared<int>(0); }

private:
    std::shared_ptr<int> _alive;
};

// Sends a JSON POST the common way (cookies on, no header). The reply is judged on the
// client's network thread; the handler then runs on the UI thread. Called on the UI thread.
void postJson(const char* path, const std::string& body, const std::string& tag, ReplyHandler handler);

// The common sending steps for a request the caller has filled (the upload).
void sendPrepared(network::HttpRequest* request, ReplyHandler handler);

namespace detail {
using ReplyReader = std::function<std::shared_ptr<void>(const Reply&)>;
using ReadHandler = std::function<void(Reply&, void* read, network::HttpResponse*)>;
network::HttpRequest* jsonRequest(const char* path, const std::string& body, const std::string& tag);
void send(network::HttpRequest* request, ReplyReader reader, ReadHandler handler);
}  // namespace detail

// As postJson, and the judged reply is also read by `read` on the network thread (a long
// list becomes records there, never on the UI thread); the handler gets both.
template <class T>
void postJsonRead(const char* path, const std::string& body, const std::string& tag,
                  std::function<T(const Reply&)> read, std::function<void(Reply&, T&)> handler) {
    detail::send(
        detail::jsonRequest(path, body, tag),
        [read = std::move(read)](const Reply& reply) -> std::shared_ptr<void> { return std::make_shared<T>(read(reply)); },
        [handler = std::move(handler)](Reply& reply, void* read, network::HttpResponse*) {
            if (handler && read) handler(reply, *static_cast<T*>(read));
        });
}

}  // namespace qv::cloud
