/*
 * Keeps one process-wide SecretStore behind a mutex; the libsecret store is created lazily unless
 * setInstance installed another. Each store, lookup and remove call first checks isAvailable,
 * which connects to the Secret Service again. It then calls the synchronous libsecret password
 * function with one schema, whose single string attribute, name, keys the entry. Failures go
 * through logError, which also frees the GError.
 */
#include "platform/secret/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

#include "platform/log.h"

namespace qv {

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<SecretStore> g_instance;

const SecretSchema* schema() {
    // Built once, on first use; the attribute list ends with a null-named entry, as libsecret
    // requires.
    static const SecretSchema s = {
        "org.quorvel.Password",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void logError(const char* what, GError* error) {
    // The message names the failing call, never the secret.
    qvLog("SecretStore: %s failed: %s", what, error ? error->message : "unknown error");
    // Takes ownership of error, so callers must not touch it afterwards.
    if (error) g_error_free(error);
}

}  // namespace

SecretStore* SecretStore::getInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_shared<SessionSecretStore>();
    return g_instance.get();
}

void SecretStore::setInstance(std::shared_ptr<SecretStore> store) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::move(store);
}

bool SessionSecretStore::isAvailable() {
    // Without a session bus libsecret would try to launch one: never do that.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset address and an empty one both count as no session bus.
    if (!bus || !*bus) return false;
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION), nullptr, &error);
    if (!service) {
        logError("connecting to the Secret Service", error);
        return false;
    }
    // Only reaching the service matters here, so the reference it returned is dropped at once.
    g_object_unref(service);
    return true;
}

bool SessionSecretStore::store(const std::string& name, const std::string& secret) {
    if (!isAvailable()) return false;
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quorvel cloud password",
                                                   secret.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
    if (!ok) logError("saving", error);
    return ok;
}

std::optional<std::string> SessionSecretStore::lookup(const std::string& name) {
    if (!isAvailable()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
    // A missing entry comes back as null with no error, so both a read failure and a missing entry
    // give nullopt, but only the failure is logged.
    if (error) {
        logError("reading", error);
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    std::string result(secret);
    // The secret is copied out first, because secret_password_free clears the password memory
    // before freeing it.
    secret_password_free(secret);
    return result;
}

bool SessionSecretStore::remove(const std::string& name) {
    if (!isAvailable()) return true;  // nothing can be stored there
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
    // Only a set error counts as failure; the boolean return is ignored, so clearing a name with
    // no entry still yields true.
    if (error) {
        logError("removing", error);
        return false;
    }
    return true;
}

}  // namespace qv
