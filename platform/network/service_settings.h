#pragma once
// Where the program finds the cloud print service and the update server, and the CA file
// that their certificates are checked against. Each is a setting of its own (UserDefault);
// the defaults point at the stand-in service on this machine (tools/, see the README).

#include <string>

namespace qv::network {

// Setting keys.
inline constexpr const char* kCloudHostKey = "CloudServiceHost";
inline constexpr const char* kUpdateServerKey = "UpdateServer";
inline constexpr const char* kCaFileKey = "NetworkCAFile";

// Defaults: the stand-in's ports on loopback.
inline constexpr const char* kDefaultCloudHost = "127.0.0.1:8443";
inline constexpr const char* kDefaultUpdateServer = "http://127.0.0.1:8480";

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

// Whether text is a host name or address with an optional port and nothing else.
bool isHostWithPort(const std::string& text);

}  // namespace qv::network
