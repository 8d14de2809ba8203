#pragma once
// Where the program finds the cloud print service and the update server, and the CA file
// that their certificates are checked against. Each is a setting of its own (UserDefault);
// the defaults point at the stand-in service on this machine (tools/, see the README).

#include <cstddef>
#include <string>

namespace qv::network {

// Setting keys.
inline constexpr const char* kCloudHostKey = "CloudServiceHost";
inline constexpr const char* kUpdateServerKey = "UpdateServer";
inline constexpr const char* kCaFileKey = "NetworkCAFile";
// Limits of every transfer: the most bytes a reply may bring (headers and body), the
// seconds a request or download may take as a whole, and the seconds an upload may take.
inline constexpr const char* kReplyLimitKey = "NetworkReplyLimit";
inline constexpr const char* kDeadlineKey = "NetworkDeadline";
inline constexpr const char* kUploadDeadlineKey = "NetworkUploadDeadline";

// Defaults: the stand-in's ports on loopback.
inline constexpr const char* kDefaultCloudHost = "127.0.0.1:8443";
inline constexpr const char* kDefaultUpdateServer = "http://127.0.0.1:8480";

// The service's replies are small JSON objects and the update server's texts smaller
// still: 16 MiB is far above any of them and far below what hurts the program.
inline constexpr std::size_t kDefaultReplyLimit = std::size_t{16} << 20;
inline constexpr int kDefaultDeadline = 60;
// A package of tens of megabytes over a slow shop line.
inline constexpr int kDefaultUploadDeadline = 1800;

// The cloud service host: a host name, optionally with ":port" (no scheme, no path). A
// stored value that is not of that form gives the default.
std::string cloudHostSetting();
// "https://" + the host: the requests' paths are appended to it.
std::string cloudServiceAddress();
// Scheme and host of the update server ("http://host[:port]" or "https://..."), without
// a trailing slash. A stored value of another form gives the default.
std::string updateServerSetting();
// The CA file (PEM) that TLS peers are verified against; empty: the system trust store.
std::string caFileSetting();

// The limits above. A stored value that is not a positive number gives the default; a
// deadline is at least one second.
std::size_t replyLimitSetting();
int deadlineSetting();
int uploadDeadlineSetting();

// Whether text is a host name or address with an optional port and nothing else.
bool isHostWithPort(const std::string& text);

}  // namespace qv::network
