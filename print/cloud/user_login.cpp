/*
 * Turns the cloud service's replies to login, automatic login and logout into account-state
 * changes and the custom events USER_LOGIN and USER_LOGOUT. Each request goes out through
 * postJson. Its handler judges the Reply with loginOutcome, autoLoginOutcome or logoutOutcome. A
 * successful login updates the account state before dispatching, so listeners already see it. A
 * logout clears cookies and account state whatever the answer and turns autoLoginAllowed off for
 * the rest of the run; autoLogin and sendAutoLogin both check that flag.
 */
#include "print/cloud/user_login.h"

#include <cstdio>
#include <sstream>

#include "platform/event/event_dispatcher.h"
#include "platform/log.h"
#include "platform/network/http_client.h"
#include "platform/scene/director.h"
#include "platform/secret/secret_store.h"
#include "platform/user_default.h"
#include "print/cloud/cloud_request.h"
#include "shell/account_state.h"
#include "shell/word_table.h"

namespace qv::cloud {

namespace {

// The event carries the address of the caller's local record, so a listener must copy whatever it
// keeps.
void dispatch(const char* event, LoginEventData& data) {
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(event, &data);
}

// A login the service accepted: the account state says so before any screen hears of it.
void dispatchLogin(LoginEventData& data) {
    if (data.success) setAccountState({true, data.text});
    dispatch(kUserLoginEvent, data);
}

}  // namespace

// A function-local static: created on first use, shared by every caller and thread, starting true.
std::atomic<bool>& autoLoginAllowed() {
    static std::atomic<bool> allowed{true};
    return allowed;
}

bool isNumericText(const std::string& text) {
    // The classic locale makes "1.5" a number whatever the user's locale. For example, " 42 "
    // passes because both extractions skip blanks, while "42abc" and "1,5" fail because a
    // character is left over.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    if (!(in >> value)) return false;
    char more = 0;
    return !(in >> more);
}

bool isAcceptableUserName(const std::string& name) {
    return name.find('@') != std::string::npos || isNumericText(name);
}

bool isAutoLoginUserName(const std::string& name) {
    // The search starts at index 1, so "a@b" passes, while "@b" and a one-character name fail.
    return name.size() > 1 && name.find('@', 1) != std::string::npos;
}

std::optional<LoginEventData> loginOutcome(const Reply& reply) {
    LoginEventData data;
    switch (reply.kind) {
        // Transport raises the generic word; Unreadable raises nothing; NoErrorCode raises a
        // failure with empty text.
        case ReplyKind::Transport: data.text = WordTable::lookupWord("server_user_err6"); break;
        case ReplyKind::Unreadable: return std::nullopt;
        case ReplyKind::NoErrorCode: break;
        case ReplyKind::Success:
            data.success = true;
            data.text = stringOr(reply.root(), "NickName");
            break;
        case ReplyKind::Refused:
            if (reply.message) {
                data.text = *reply.message;
                // A refusal message that holds a word-table key is replaced by its translation;
                // any other message is shown as sent.
                if (data.text.find("server_user_err") != std::string::npos)
                    data.text = WordTable::lookupWord(data.text.c_str());
            }
            break;
    }
    return data;
}

std::optional<LoginEventData> autoLoginOutcome(const Reply& reply) {
    // Anything short of ok() is silent, so a failed automatic login never tells the person.
    if (!reply.ok()) return std::nullopt;
    return LoginEventData{true, stringOr(reply.root(), "NickName")};
}

LoginEventData logoutOutcome(const Reply& reply) {
    LoginEventData data;
    if (reply.kind == ReplyKind::Transport) {
        char text[32];
        std::snprintf(text, sizeof(text), "\nerror:%ld", reply.status);
        data.text = text;
    } else {
        // The service answered: whether it confirmed the logout or no longer knew the
        // session, none is left, here or there.
        data.success = true;
    }
    return data;
}

bool sessionLost(const Reply& reply) {
    // Matches only a refusal whose message equals kSessionLostMessage exactly; a refusal without a
    // message never matches.
    return reply.kind == ReplyKind::Refused && reply.message && *reply.message == kSessionLostMessage;
}

void UserLogin::requestLogin(const std::string& userName, const std::string& password, const ReplyGuard* guard) {
    ReplyHandler handler = [](Reply& reply, network::HttpResponse*) {
        if (auto data = loginOutcome(reply)) dispatchLogin(*data);
    };
    postJson(kLoginPath, loginBody(userName, password), kLoginPath, guard ? guard->wrap(handler) : handler);
}

void UserLogin::requestLogout() {
    postJson(kLogoutPath, "", "user/logout", [](Reply& reply, network::HttpResponse*) {
        // Whatever the service says, this machine holds no session afterwards.
        network::HttpClient::clearCookies();
        setAccountState({});
        LoginEventData data = logoutOutcome(reply);
        // Set before the event, so a listener reacting to USER_LOGOUT already finds automatic
        // login off.
        autoLoginAllowed() = false;
        if (!data.success) qvLog("cloud: logout failed (status %ld)", reply.status);
        dispatch(kUserLogoutEvent, data);
    });
}

void UserLogin::forgetLostSession() {
    network::HttpClient::clearCookies();
    setAccountState({});
}

void UserLogin::autoLogin() {
    UserDefault* settings = UserDefault::getInstance();
    if (accountState().loggedIn || !autoLoginAllowed()) return;
    const std::string name = settings->getStringForKey(kUserNameKey, "");
    const std::string password = savedPassword();
    // A name without an "@" after its first character, or a password of five characters or fewer
    // (the empty one included), sends nothing.
    if (!isAutoLoginUserName(name) || password.size() <= 5) return;
    sendAutoLogin(name, password);
}

void UserLogin::sendAutoLogin(const std::string& userName, const std::string& password) {
    // The design screen asks at every start; a logout on either screen ends that.
    if (!autoLoginAllowed()) return;
    postJson(kLoginPath, loginBody(userName, password), kLoginPath, [](Reply& reply, network::HttpResponse*) {
        if (auto data = autoLoginOutcome(reply)) dispatchLogin(*data);
    });
}

std::string UserLogin::savedPassword() {
    SecretStore* store = SecretStore::getInstance();
    // A missing or unavailable store reads as "", which autoLogin then rejects.
    if (!store || !store->isAvailable()) return "";
    return store->lookup(kPasswordSecret).value_or("");
}

void UserLogin::savePassword(const std::string& password) {
    SecretStore* store = SecretStore::getInstance();
    // A failed save is only logged; the caller is not told.
    if (!store || !store->isAvailable() || !store->store(kPasswordSecret, password))
        qvLog("cloud: no secret store; the password is not saved");
}

}  // namespace qv::cloud
