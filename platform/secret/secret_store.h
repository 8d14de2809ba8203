#pragma once
// The store for the saved cloud password. The real store is the desktop session's Secret
// Service (libsecret); when the session provides none, nothing is saved and lookups find
// nothing, so automatic login simply does nothing. Secrets are never written in clear,
// never into UserDefault and never under a key of our own.

#include <memory>
#include <optional>
#include <string>

namespace qv {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Whether secrets can be saved at all.
    virtual bool isAvailable() = 0;
    // Saves the secret under name (replacing an earlier one); false when it was not saved.
    virtual bool store(const std::string& name, const std::string& secret) = 0;
    virtual std::optional<std::string> lookup(const std::string& name) = 0;
    // True when nothing is stored under name afterwards.
    virtual bool remove(const std::string& name) = 0;

    // The process-wide store: the Secret Service store unless a test installed another.
    static SecretStore* getInstance();
    // Installs store as the process-wide one (null: back to the Secret Service store).
    static void setInstance(std::shared_ptr<SecretStore> store);
};

// The Secret Service through libsecret. Unavailable when there is no session bus or no
// Secret Service on it; it never starts a bus or a service of its own.
class SessionSecretStore : public SecretStore {
public:
    bool isAvailable() override;
    bool store(const std::string& name, const std::string& secret) override;
    std::optional<std::string> lookup(const std::string& name) override;
    bool remove(const std::string& name) override;
};

}  // namespace qv
