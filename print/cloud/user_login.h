#pragma once
// The cloud account: login, automatic login and logout.
//
// The requests are sent by a short-lived UserLogin; the replies are judged here and raise
// the custom events "USER_LOGIN" and "USER_LOGOUT" with a LoginEventData as user data
// (valid during the dispatch only). The logged-in state is the account state
// (shell/account_state.h), which only this client changes, before it raises the event; the
// user name is a setting too; the password is kept only in the secret store.
// Whether this run may still log in by itself is the client's own state (autoLoginAllowed).

#include <atomic>
#include <optional>
#include <string>

#include "shell/account_reply.h"
#include "platform/base/ref.h"
#include "print/cloud/cloud_reply.h"

namespace qv::cloud {

class ReplyGuard;

inline constexpr const char* kUserLoginEvent = "USER_LOGIN";
inline constexpr const char* kUserLogoutEvent = "USER_LOGOUT";
inline constexpr const char* kUserLoginKey = "UserLogin";
inline constexpr const char* kUserNameKey = "UserName";
inline constexpr const char* kNickNameKey = "NickName";
// Name of the saved password in the secret store (never a settings key).
inline constexpr const char* kPasswordSecret = "Password";

// The design screen listens to the same events: one record type for every listener.
using LoginEventData = AccountReply;

// True until the person logs out in this run (a logout the service confirmed, or one it
// could not be asked about): after that the program never logs in by itself again until
// it restarts. Any thread.
std::atomic<bool>& autoLoginAllowed();

// True when the whole text reads as one number, blanks around it allowed.
bool isNumericText(const std::string& text);
// Whether the dialog accepts the name: an e-mail address (contains "@") or a number.
bool isAcceptableUserName(const std::string& name);
// Whether automatic login may use the name: an "@" after the first character.
bool isAutoLoginUserName(const std::string& name);

// The event a login reply raises; none for a reply that is not a JSON object.
std::optional<LoginEventData> loginOutcome(const Reply& reply);
// The event an automatic login raises: only a full success; none otherwise.
std::optional<LoginEventData> autoLoginOutcome(const Reply& reply);
// The event a logout reply raises. Any answer of the service is a logout (a refusal says
// that it no longer knew the session); only a reply that never came from it reports a
// failure, with "\nerror:%d".
LoginEventData logoutOutcome(const Reply& reply);

// The refusal's "Message" when the service does not know the session a request carried.
inline constexpr const char* kSessionLostMessage = "server_user_err5";
// True when the service refused a request because it does not know its session (it may
// have restarted: it keeps sessions in memory).
bool sessionLost(const Reply& reply);

class UserLogin : public Ref {
public:
    ~UserLogin() override = default;

    // guard: when given, the reply is dropped once the guard is.
    void requestLogin(const std::string& userName, const std::string& password, const ReplyGuard* guard = nullptr);
    // Ends the session: the local cookies are dropped whatever the service answers.
    void requestLogout();
    // The service no longer knows the session: its cookie goes and the person is logged
    // out here too (no event: the screen that found it out tells the person).
    static void forgetLostSession();
    // Logs in with the saved name and password once per run, when not logged in.
    void autoLogin();
    // The automatic login's request with the given name and password; only a full success
    // raises "USER_LOGIN". Nothing is sent once autoLoginAllowed() is false.
    void sendAutoLogin(const std::string& userName, const std::string& password);

    // The saved password (secret store), "" when there is none.
    static std::string savedPassword();
    // Saves the password in the secret store; nothing is saved where no store exists.
    static void savePassword(const std::string& password);
};

}  // namespace qv::cloud
