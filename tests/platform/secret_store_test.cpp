// The saved-password store: without a Secret Service in the session nothing is saved.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process/child_process.h"
#include "platform/secret/secret_store.h"
#include "testkit/fake_secret_store.h"
#include "testkit/temp_dir.h"

using namespace qv;

namespace {

class SessionBusVariable {
public:
    explicit SessionBusVariable(const char* value) {
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (old) _old = old;
        if (value) {
            setenv("DBUS_SESSION_BUS_ADDRESS", value, 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    ~SessionBusVariable() {
        if (_old.empty()) {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            setenv("DBUS_SESSION_BUS_ADDRESS", _old.c_str(), 1);
        }
    }

private:
    std::string _old;
};

void expectNothingSaved(SecretStore& store) {
    EXPECT_FALSE(store.isAvailable());
    EXPECT_FALSE(store.store("Password", "secret12"));
    EXPECT_FALSE(store.lookup("Password").has_value());
    EXPECT_TRUE(store.remove("Password"));
}

TEST(SessionSecretStore, WithoutASessionBusNothingIsSaved) {
    SessionBusVariable none(nullptr);
    SessionSecretStore store;
    expectNothingSaved(store);
}

TEST(SessionSecretStore, ABusWithoutSecretServiceSavesNothing) {
    testkit::TempDir dir;
    const std::string socket = dir.file("bus");
    // A private session bus with the system's session configuration, on which no
    // Secret Service is installed.
    ChildProcess bus;
    ASSERT_TRUE(bus.start("/usr/bin/dbus-daemon", {"--session", "--address=unix:path=" + socket, "--nofork", "--print-address"}));
    std::string output;  // warnings may come before the address
    while (output.find("unix:path=") == std::string::npos) ASSERT_TRUE(bus.read(output, 50)) << output;
    SessionBusVariable variable(("unix:path=" + socket).c_str());
    SessionSecretStore store;
    expectNothingSaved(store);
    bus.stop();
}

TEST(SecretStore, TheProcessWideStoreCanBeReplaced) {
    auto fake = std::make_shared<testkit::FakeSecretStore>();
    SecretStore::setInstance(fake);
    EXPECT_TRUE(SecretStore::getInstance()->store("Password", "secret12"));
    EXPECT_EQ(SecretStore::getInstance()->lookup("Password"), "secret12");
    EXPECT_EQ(fake->secrets().size(), 1u);
    SecretStore::setInstance(nullptr);
    EXPECT_NE(SecretStore::getInstance(), fake.get());
}

}  // namespace
