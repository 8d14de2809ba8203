#include "shell/account_state.h"

#include "platform/user_default.h"

namespace qv {

namespace {
constexpr const char* kLoggedInKey = "UserLogin";
constexpr const char* kNicknameKey = "NickName";
}  // namespace

AccountState accountState() {
    UserDefault* store = UserDefault::getInstance();
    AccountState state;
    state.loggedIn = store->getBoolForKey(kLoggedInKey, false);
    if (state.loggedIn) state.nickname = store->getStringForKey(kNicknameKey, "");
    return state;
}

void setAccountState(const AccountState& state) {
    UserDefault* store = UserDefault::getInstance();
    store->setBoolForKey(kLoggedInKey, state.loggedIn);
    // The nickname stays stored after a logout: the login dialog's name is a key of its own.
    if (state.loggedIn) store->setStringForKey(kNicknameKey, state.nickname);
}

}  // namespace qv
