/*
 * Writes the JSON bodies of the cloud commands and sends requests through the shared HTTP client.
 * Command bodies go through envelope(), which wraps a parameter-writing callable in the Cmd and
 * Parameters object. Strings in a body pass through putString and reals through putReal. A send
 * attaches a preparer that judges the reply, and optionally reads it, on the network thread, plus
 * a callback that hands the result to the handler. ReplyGuard::wrap lets an owner cut off its own
 * handlers by replacing the shared token they watch.
 */
#include "print/cloud/cloud_request.h"

#include <charconv>
#include <cmath>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/network/http_client.h"
#include "platform/network/http_response.h"
#include "platform/network/service_settings.h"

namespace qv::cloud {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void putString(Writer& w, const std::string& text) {
    // Text is repaired to valid UTF-8 before the writer escapes it.
    const std::string clean = repairUtf8(text);
    w.String(clean.c_str(), static_cast<rapidjson::SizeType>(clean.size()));
}

// Non-finite values become 0. to_chars gives the shortest form, so 12.0f prints "12" and is
// extended to "12.0" to stay a JSON real, while "1.5" and "1e+20" are kept as they are. RawValue
// writes the text unchanged.
void putReal(Writer& w, float value) {
    if (!std::isfinite(value)) value = 0.0f;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer) - 3, value);
    if (ec != std::errc()) {
        w.Double(0.0);
        return;
    }
    std::string text(buffer, end);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    w.RawValue(text.c_str(), text.size(), rapidjson::kNumberType);
}

template <class Params>
std::string envelope(const char* cmd, Params&& params) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("Cmd");
    w.String(cmd);
    w.Key("Parameters");
    w.StartObject();
    params(w);
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The job id becomes the single element of JobList.
std::string jobListCommand(const char* cmd, const std::string& code, const std::string& jobId) {
    return envelope(cmd, [&](Writer& w) {
        w.Key("RegistrationCode");
        putString(w, code);
        w.Key("JobList");
        w.StartArray();
        putString(w, jobId);
        w.EndArray();
    });
}

}  // namespace

const char* jobCommandName(JobCommand command) {
    switch (command) {
        case JobCommand::Pause: return "Pause";
        case JobCommand::Resume: return "resume";
        case JobCommand::Cancel: return "Cancel";
    }
    // Reached only by a value outside the enum, which gives an empty command name.
    return "";
}

std::string printerListBody() {
    return envelope("GetPrinterList", [](Writer&) {});
}

std::string addPrinterBody(const std::string& name, const std::string& registrationCode) {
    return envelope("AddPrinter", [&](Writer& w) {
        w.Key("PrinterName");
        putString(w, name);
        w.Key("RegistrationCode");
        putString(w, registrationCode);
    });
}

std::string jobListBody(const std::string& registrationCode) {
    return envelope("GetJobList", [&](Writer& w) {
        w.Key("RegistrationCode");
        putString(w, registrationCode);
    });
}

std::string deleteJobBody(const std::string& registrationCode, const std::string& jobId) {
    return jobListCommand("DelJob", registrationCode, jobId);
}

std::string setSequenceBody(const std::string& registrationCode, const std::string& jobId) {
    return jobListCommand("SetSequence", registrationCode, jobId);
}

std::string jobCommandBody(JobCommand command, const std::string& registrationCode, const std::string& jobId) {
    return envelope(jobCommandName(command), [&](Writer& w) {
        w.Key("RegistrationCode");
        putString(w, registrationCode);
        w.Key("JobID");
        putString(w, jobId);
    });
}

std::string loginBody(const std::string& user, const std::string& password) {
    // Login is a flat object, not a command envelope.
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("UserID");
    putString(w, user);
    w.Key("Password");
    putString(w, password);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string createJobBody(const std::string& registrationCode, const std::string& packageName, float estimateTime,
                          float filamentTotal, long long fileSize) {
    return envelope("CreateJob", [&](Writer& w) {
        w.Key("RegistrationCode");
        putString(w, registrationCode);
        w.Key("GcodeName");
        putString(w, packageName);
        w.Key("EstimateTime");
        putReal(w, estimateTime);
        w.Key("EstimateLengthRight");
        putReal(w, filamentTotal);
        w.Key("EstimateLengthLeft");
        // EstimateLengthLeft is fixed at 0 and Compressed at true; FileSize is written as a 64-bit
        // integer.
        w.Int(0);
        w.Key("Compressed");
        w.Bool(true);
        w.Key("FileSize");
        w.Int64(fileSize);
    });
}

std::string serviceUrl(const char* path) { return network::cloudServiceAddress() + path; }

ReplyHandler ReplyGuard::wrap(ReplyHandler handler) const {
    // The wrapper holds only a weak_ptr to the current token. drop() replaces the token, so
    // wrappers made before the drop see it expired and skip the handler, while wrappers made
    // afterwards watch the new token.
    std::weak_ptr<int> alive = _alive;
    return [alive, handler = std::move(handler)](Reply& reply, network::HttpResponse* response) {
        if (!alive.expired() && handler) handler(reply, response);
    };
}

namespace detail {

namespace {

// What the network thread hands over: the verdict and what the request's reader made of it.
struct Judged {
    Reply reply;
    std::shared_ptr<void> read;
};

}  // namespace

network::HttpRequest* jsonRequest(const char* path, const std::string& body, const std::string& tag) {
    auto* request = new network::HttpRequest();
    request->setUrl(serviceUrl(path));
    request->setRequestType(network::HttpRequest::Type::POST);
    request->setRequestData(body.data(), body.size());
    request->setTag(tag);
    return request;
}

void send(network::HttpRequest* request, ReplyReader reader, ReadHandler handler) {
    request->setResponsePreparer(
        [reader = std::move(reader)](long code, const std::vector<char>& body) -> std::shared_ptr<void> {
            // Runs on the network thread. The body is judged there and, when a reader is given,
            // turned into records there too, so the UI thread receives finished data.
            auto judged = std::make_shared<Judged>(Judged{judgeReply(code, std::string_view(body.data(), body.size())), {}});
            if (reader) judged->read = reader(judged->reply);
            return judged;
        });
    request->setResponseCallback([handler = std::move(handler)](network::HttpClient*, network::HttpResponse* response) {
        if (!response) return;
        // On the UI thread the prepared Judged is cast back. A missing response, missing prepared
        // data or an empty handler ends the call without effect.
        auto judged = std::static_pointer_cast<Judged>(response->getPrepared());
        if (!judged || !handler) return;
        handler(judged->reply, judged->read.get(), response);
    });
    auto* client = network::HttpClient::getInstance();
    client->enableCookies(nullptr);
    client->send(request);
    // The reference taken by new in jsonRequest is released once the request has been handed to
    // the client.
    request->release();
}

}  // namespace detail

void sendPrepared(network::HttpRequest* request, ReplyHandler handler) {
    // Without a reader, the read pointer is null and ignored.
    detail::send(request, nullptr, [handler = std::move(handler)](Reply& reply, void*, network::HttpResponse* response) {
        if (handler) handler(reply, response);
    });
}

void postJson(const char* path, const std::string& body, const std::string& tag, ReplyHandler handler) {
    sendPrepared(detail::jsonRequest(path, body, tag), std::move(handler));
}

}  // namespace qv::cloud
