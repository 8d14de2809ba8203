// The settings that say where the cloud service and the update server are.

#include <gtest/gtest.h>

#include "platform/network/service_settings.h"
#include "platform/user_default.h"

using namespace qv;
using namespace qv::network;

namespace {

// Accepted: a host name or IPv4 address with an optional port from 1 to 65535. Rejected: an empty
// host or port, port 0 or 65536, a scheme, a path, non-digits in the port, a blank or an at sign.
TEST(NetworkSettings, HostsAreTakenOnlyInTheirForm) {
    const struct {
        const char* text;
        bool ok;
    } hosts[] = {
        {"127.0.0.1:8443", true}, {"cloud.example.test", true}, {"a-b.example:1", true},
        {"", false}, {":8443", false}, {"host:", false}, {"host:0", false}, {"host:65536", false},
        {"https://host", false}, {"host/path", false}, {"host:84a3", false}, {"ho st", false},
        {"host@evil", false},
    };
    for (const auto& h : hosts) EXPECT_EQ(isHostWithPort(h.text), h.ok) << h.text;
}

// Writes to the shared UserDefault store, so the keys are deleted at the end.
TEST(NetworkSettings, StoredValuesOfAnotherFormGiveTheDefaults) {
    auto* settings = UserDefault::getInstance();
    settings->setStringForKey(kCloudHostKey, "127.0.0.1:9443");
    settings->setStringForKey(kUpdateServerKey, "http://127.0.0.1:9480/");
    // A bare host under the cloud key gains an https scheme; the update server keeps http and
    // loses its trailing slash.
    EXPECT_EQ(cloudServiceAddress(), "https://127.0.0.1:9443");
    EXPECT_EQ(updateServerSetting(), "http://127.0.0.1:9480");
    settings->setStringForKey(kCloudHostKey, "https://127.0.0.1:9443/user");
    settings->setStringForKey(kUpdateServerKey, "ftp://127.0.0.1");
    // A cloud value with a scheme and path, or an update server with ftp, is not taken, and the
    // defaults come back.
    EXPECT_EQ(cloudHostSetting(), kDefaultCloudHost);
    EXPECT_EQ(updateServerSetting(), kDefaultUpdateServer);
    settings->deleteValueForKey(kCloudHostKey);
    settings->deleteValueForKey(kUpdateServerKey);
    EXPECT_EQ(caFileSetting(), "");
}

}  // namespace
