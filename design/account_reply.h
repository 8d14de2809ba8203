#pragma once
// What the account events "USER_LOGIN" and "USER_LOGOUT" carry as user data. The cloud
// client above this library raises them with this very type, so every listener reads the
// same record.

#include <string>

namespace qv {

struct AccountReply {
    bool success = false;
    std::string text;  // the nickname after a login, else the message to show
};

}  // namespace qv
