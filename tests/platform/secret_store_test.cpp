// The saved-password store: without a Secret Service in the session nothing is saved.
// The bus is one the tests start themselves, never the session the tests run in.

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

// A session bus of the test's own: its configuration names no service folder, so nothing
// can be started on it, whatever the machine has installed or running on its own bus.
class PrivateSessionBus {
public:
    bool start() {
        const std::string socket = _dir.file("bus");
        _address = "unix:path=" + socket;
        _dir.write("session.conf",
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>" + _address + "</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        if (!_bus.start("/usr/bin/dbus-daemon",
                        {"--config-file=" + _dir.file("session.conf"), "--nofork", "--print-address"})) {
            return false;
        }
        std::string output;  // warnings may come before the address
        while (output.find("unix:path=") == std::string::npos) {
            if (!_bus.read(output, 50)) return false;
        }
        return true;
    }
    ~PrivateSessionBus() { _bus.stop(); }
    const std::string& address() const { return _address; }

private:
    testkit::TempDir _dir;
    ChildProcess _bus;
    std::string _address;
};

TEST(SessionSecretStore, ABusWithoutSecretServiceSavesNothing) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    SessionBusVariable variable(bus.address().c_str());
    SessionSecretStore store;
    expectNothingSaved(store);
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
