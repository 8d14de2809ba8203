// Fuzz target: every reader of the stand-in cloud service for what a client sends it: the
// request's JSON body, its Cookie header and an upload's parts (the "Cmd" field, the
// zipped package and the thumbnail). A fresh service with the seed data answers each input.
//
// The input: a first byte choosing the endpoint (and, for an upload, whether its "Cmd" is
// a well-formed one that states the package's true size, so that the package itself is
// read), then the cookie, the body, the package and the thumbnail, separated by the two
// bytes FF FE. A cookie "@" is replaced by a valid session of the seed account.
//
// Whatever the request: the answer is HTTP 200 with the service's JSON object, a 400 with
// its refusal, or a 404; its body is JSON with an integer "ErrorCode"; and nothing but a
// login of the right password opens a session.
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/log.h"
#include "tools/cloud_service.h"

namespace {

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find("\xff\xfe", start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos || parts.size() == 4) break;
        start = at + 2;
    }
    parts.resize(4);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qv::setLogSink([](const std::string&) {}), true);
    (void)quiet;
    if (size < 1) return 0;
    static const char* const paths[] = {"/user/login", "/user/logout", "/user/printer", "/job/command",
                                        "/job/create4gcode", "/job/create4gcode", "/no/such"};
    const int choice = data[0] % 7;
    std::vector<std::string> parts = split(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    qv::tools::CloudServiceConfig config;
    config.clockFactor = 0;
    config.spoolDir = qv::fuzz::privateFolder();
    qv::tools::CloudService service(config);
    service.loadState();
    if (parts[0] == "@") {
        const auto login = service.answerOffline("/user/login", "", R"({"UserID":"ann@shop.test","Password":"secret12"})");
        const std::size_t at = login.second.find("\nQVSID=");
        if (login.first != 200 || at == std::string::npos) std::abort();
        parts[0] = login.second.substr(at + 1, login.second.find(';', at) - at - 1);
    }
    if (choice == 5) {
        parts[1] = R"({"Cmd":"CreateJob","Parameters":{"RegistrationCode":"QV0001","GcodeName":"a.gx",)"
                   R"("EstimateTime":1,"EstimateLengthRight":1,"EstimateLengthLeft":0,"Compressed":true,"FileSize":)" +
                   std::to_string(parts[2].size()) + "}}";
    }
    const auto [status, body] = service.answerOffline(paths[choice], parts[0], parts[1], parts[2], parts[3]);
    if (status == 404) {
        if (choice != 6) std::abort();
        return 0;
    }
    if (status != 200 && status != 400) std::abort();
    rapidjson::Document doc;
    doc.Parse(body.substr(0, body.find('\n')).c_str());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("ErrorCode") || !doc["ErrorCode"].IsInt()) std::abort();
    const bool opened = body.find("\nQVSID=") != std::string::npos && body.find("\nQVSID=;") == std::string::npos;
    if (opened && (choice != 0 || parts[1].find("secret12") == std::string::npos)) std::abort();
    return 0;
}
