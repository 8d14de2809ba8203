/*
 * Reads network settings through UserDefault and falls back to built-in defaults whenever a stored
 * value is malformed or out of range. isHostWithPort is the shared validator for the cloud host
 * and, after its scheme, for the update server; numeric limits accept only values of at least one.
 */
#include "platform/network/service_settings.h"

#include <cctype>

#include "platform/user_default.h"

namespace qv::network {

bool isHostWithPort(const std::string& text) {
    // 253 for the host name plus 6 for a colon and five port digits.
    if (text.empty() || text.size() > 253 + 6) return false;
    const auto colon = text.find(':');
    const std::string host = text.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    }
    if (colon == std::string::npos) return true;
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    // At most five digits, so stol cannot overflow; "0" or "70000" still fail the range check.
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

std::string cloudHostSetting() {
    const std::string host = UserDefault::getInstance()->getStringForKey(kCloudHostKey, kDefaultCloudHost);
    return isHostWithPort(host) ? host : std::string(kDefaultCloudHost);
}

std::string cloudServiceAddress() { return "https://" + cloudHostSetting(); }

std::string updateServerSetting() {
    std::string server = UserDefault::getInstance()->getStringForKey(kUpdateServerKey, kDefaultUpdateServer);
    while (!server.empty() && server.back() == '/') server.pop_back();
    for (const char* scheme : {"http://", "https://"}) {
        const std::string prefix = scheme;
        if (server.compare(0, prefix.size(), prefix) == 0 && isHostWithPort(server.substr(prefix.size()))) {
            return server;
        }
    }
    return kDefaultUpdateServer;
}

std::size_t replyLimitSetting() {
    const double stored = UserDefault::getInstance()->getDoubleForKey(kReplyLimitKey, 0.0);
    // Up to 1 GiB: beyond that the limit would no longer protect anything.
    if (!(stored >= 1.0) || stored > 1073741824.0) return kDefaultReplyLimit;
    return static_cast<std::size_t>(stored);
}

namespace {

int secondsSetting(const char* key, int fallback) {
    const int stored = UserDefault::getInstance()->getIntegerForKey(key, 0);
    // Missing keys read as 0, so they fall back just as negative values do.
    return stored >= 1 ? stored : fallback;
}

}  // namespace

int deadlineSetting() { return secondsSetting(kDeadlineKey, kDefaultDeadline); }
int uploadDeadlineSetting() { return secondsSetting(kUploadDeadlineKey, kDefaultUploadDeadline); }

std::string caFileSetting() { return UserDefault::getInstance()->getStringForKey(kCaFileKey, ""); }

}  // namespace qv::network
