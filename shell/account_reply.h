#pragma once
// What the account events "USER_LOGIN" and "USER_LOGOUT" carry as user data. The cloud
// client raises them with this very type and both screens listen, so the record sits
// below both of them and every listener reads the same one.

#include <string>

namespace qv {

struct AccountReply {
    bool success = false;
    std::string text;  // the nickname after a login, else the message to show
};

}  // namespace qv
