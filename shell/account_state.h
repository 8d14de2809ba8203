#pragma once
// The one answer to "is the person logged in to the print service, and as whom", read by
// every screen. The cloud client alone changes it: a login the service accepted, a logout,
// a session the service no longer knows. It is kept in the settings ("UserLogin",
// "NickName"), and the program's start clears the logged-in flag, since the session's
// cookie lives only as long as the process. Any thread.

#include <string>

namespace qv {

struct AccountState {
    bool loggedIn = false;
    std::string nickname;  // the service's name for the person; "" while logged out
};

AccountState accountState();
// For the cloud client: the session began (with this nickname) or ended.
void setAccountState(const AccountState& state);

}  // namespace qv
