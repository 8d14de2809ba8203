#pragma once
// A secret store in memory for tests: available or not as the test says, and it tells
// what was saved.

#include <map>
#include <optional>
#include <string>

#include "platform/secret/secret_store.h"

namespace qv::testkit {

class FakeSecretStore : public SecretStore {
public:
    explicit FakeSecretStore(bool available = true) : _available(available) {}

    bool isAvailable() override { return _available; }
    bool store(const std::string& name, const std::string& secret) override {
        if (!_available) return false;
        _secrets[name] = secret;
        return true;
    }
    std::optional<std::string> lookup(const std::string& name) override {
        const auto it = _secrets.find(name);
        if (!_available || it == _secrets.end()) return std::nullopt;
        return it->second;
    }
    bool remove(const std::string& name) override {
        _secrets.erase(name);
        return true;
    }

    const std::map<std::string, std::string>& secrets() const { return _secrets; }

private:
    bool _available;
    std::map<std::string, std::string> _secrets;
};

}  // namespace qv::testkit
